// TImagingMIO, the input/output companion of a thumbnail view: one parameter
// record per image of the view, kept in the view's order, pictures delivered
// by acquisition appended to the view, and the save-parameters preview for
// one image or all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/io/imagingio.h"

namespace imaging {

// What the multi-image component needs of a thumbnail view, as an interface
// the thumbnail view implements.
class TIEAttachedMView {
 public:
  virtual ~TIEAttachedMView() = default;

  // The view calls the callback after each change of its image list
  // (Destroying false) and once from its destructor (Destroying true).
  virtual void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent callback, void* owner) = 0;
  virtual void RemoveBitmapChangeEvent(void* registration) = 0;
  virtual int GetImageCount() = 0;
  // The last change of the image list: 0 none, 1 an image inserted at
  // Index, 2 the image at Index deleted, 3 an image moved from Index to
  // Index2, 4 the images at Index and Index2 exchanged.
  virtual int GetChangeKind() = 0;
  virtual int GetChangeIndex() = 0;
  virtual int GetChangeIndex2() = 0;
  // An empty image at Index (appended at or past the end); reports change 1.
  virtual void InsertImage(int index) = 0;
  virtual void SetImage(int index, TIEBitmap* bitmap) = 0;
  virtual void SetImageDelayTime(int index, int milliseconds) = 0;
  virtual int SelectedImage() = 0;  // -1 when none is
  virtual void SetSelectedImage(int index) = 0;
  // The selected image as a framework bitmap; null without one.
  virtual platform::TBitmap* GetTBitmap() = 0;
  virtual void Update() = 0;
  virtual void ImageChange() = 0;
};

using TIEAfterAcquireBitmapEvent = std::function<void(platform::TObject* sender, int index)>;

class TImagingMIO : public platform::TObject {
 public:
  explicit TImagingMIO(platform::TObject* owner = nullptr);
  ~TImagingMIO() override;
  TImagingMIO(const TImagingMIO&) = delete;
  TImagingMIO& operator=(const TImagingMIO&) = delete;

  platform::TObject* Owner() const { return owner_; }
  TIEAttachedMView* AttachedMView() const { return view_; }
  // Follows the view from now on, with a record for each of its images.
  void SetAttachedMView(TIEAttachedMView* view);

  int ParamsCount() const { return static_cast<int>(params_.size()); }
  // The record of an image; null outside 0 .. ParamsCount() - 1.
  TIOParamsVals* GetParams(int index) const;

  // The save-parameters preview for image Index, or with a negative Index
  // for image 0 with its choices then given to every image (also when the
  // dialog was cancelled). True when the dialog closed with OK or
  // OnDoPreviews handled it; false without a view or a selected picture.
  // Raises EInvalidOperation when the library has no such dialog.
  virtual bool DoPreviews(int index, uint16_t pages);
  // A picture from an acquisition source: inserted into the view at the
  // insertion point (which then moves on), unless OnAcquireBitmap handles
  // it or no view is attached; Params receives its record.
  virtual void ReceiveAcquiredBitmap(TIEBitmap* bitmap, TIOParamsVals*& params);
  virtual void ResetInternalState() { internalState_ = 0; }
  virtual void DoFinishWork();
  // The image-device object, made on first use; its progress goes to
  // OnProgress and it is told to stop while Aborting is raised.
  virtual TIEWia& GetWIAParams();

  TIETWainParams& TWainParams() { return twainParams_; }
  TIOPrintPreviewParams& PrintPreviewParams() { return printPreviewParams_; }
  platform::TFont& PreviewFont() { return previewFont_; }
  void SetPreviewFont(const platform::TFont& font) { previewFont_.Assign(font); }
  uint8_t MonoConversionMode() const { return monoConversionMode_; }

  TIEProgressEvent OnProgress;
  TIEAcquireBitmapEvent OnAcquireBitmap;
  TIEAfterAcquireBitmapEvent OnAfterAcquireBitmap;
  platform::TNotifyEvent OnFinishWork;
  TIEDoPreviewsEvent OnDoPreviews;
  TMsgLanguage MsgLanguage = msSystem;
  uint8_t PreviewsParams = 0;  // TIOPreviewsParamsItems bits
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  bool SimplifiedParamsDialogs = true;
  TIEDialogsMeasureUnit DialogsMeasureUnit = TIEDialogsMeasureUnit::ieduInches;
  TIEAbortFlag Aborting;

 private:
  void ViewChanged(bool destroying);
  void Unregister();

  platform::TObject* owner_;
  TIEAttachedMView* view_ = nullptr;
  void* registration_ = nullptr;
  // A record is made when first asked for (a grid of thousands of pictures
  // would otherwise make them all at once); until then the image has the
  // defaults.
  mutable std::vector<std::unique_ptr<TIOParamsVals>> params_;
  int insertPosition_ = 0;
  int internalState_ = 0;
  uint8_t monoConversionMode_ = 1;
  TIETWainParams twainParams_{this, true};
  TIOPrintPreviewParams printPreviewParams_;
  platform::TFont previewFont_;
  std::unique_ptr<TIEWia> wia_;
};

}  // namespace imaging

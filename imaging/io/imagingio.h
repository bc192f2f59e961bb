// TImagingIO, the component through which pictures are loaded and saved by
// file name, stream and buffer: it picks the format by extension or content,
// runs the format's reader or writer with progress and abort, keeps the
// parameter record and tells an attached view about the new picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/iedefs_Messages.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_contract.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/io/imagingio_settings.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace platform {
class TBitmap;
}

namespace imaging {

class TIEBitmap;

// Options of the parameters-preview dialog.
enum TIOPreviewsParamsItems : uint8_t { ioppDefaultLockPreview = 1, ioppApplyButton = 2 };
enum class TIEDialogsMeasureUnit : uint8_t {
  ieduInches,
  ieduCm,
  ieduSelectableDefInches,
  ieduSelectableDefCm
};

using TIEAcquireBitmapEvent =
    std::function<void(platform::TObject* sender, TIEBitmap* bitmap, bool& handled)>;

class TImagingIO : public platform::TObject {
 public:
  explicit TImagingIO(platform::TObject* owner = nullptr);
  // A component working on the caller's bitmap.
  static std::unique_ptr<TImagingIO> CreateForBitmap(TIEBitmap* bitmap);
  ~TImagingIO() override;
  TImagingIO(const TImagingIO&) = delete;
  TImagingIO& operator=(const TImagingIO&) = delete;

  // ---- Target and attachment ----
  TIEBitmap* TargetBitmap() const { return target_; }
  TIEAttachedView* AttachedImaging() const { return view_; }
  void SetAttachedImaging(TIEAttachedView* view);
  void SetAttachedBitmap(TIEBitmap* bitmap);
  void SetIEBitmap(TIEBitmap* bitmap);
  // The target's own framework bitmap when it lives in one, else the attached one.
  platform::TBitmap* GetTBitmap();

  // ---- Properties ----
  TIOParamsVals& Params() { return *params_; }
  TIETWainParams& TWainParams() { return twainParams_; }
  TIOPrintPreviewParams& PrintPreviewParams() { return printPreviewParams_; }
  platform::TColor Background() const;
  void SetBackground(platform::TColor color);
  uint8_t MonoConversionMode() const { return monoConversionMode_; }
  void SetMonoConversionMode(uint8_t mode);
  bool NativePixelFormat() const { return params_ && params_->NativePixelFormat; }
  void SetNativePixelFormat(bool v) { params_->NativePixelFormat = v; }
  // Settings of the picture dialogs, which read them from here.
  TMsgLanguage MsgLanguage = msSystem;
  uint8_t PreviewsParams = 0;  // TIOPreviewsParamsItems bits
  bool SimplifiedParamsDialogs = true;
  TIEDialogsMeasureUnit DialogsMeasureUnit = TIEDialogsMeasureUnit::ieduInches;
  platform::TFont& PreviewFont() { return previewFont_; }
  void SetPreviewFont(const platform::TFont& font) { previewFont_.Assign(font); }
  bool StreamHeaders = false;
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  // The failure flag of every operation: readers, writers and callers raise
  // it; callers test it afterwards.
  bool Aborting = false;
  // Worker-thread loads are not offered: every operation runs on the caller's
  // thread whatever this says.
  bool AsyncMode = false;

  TIEProgressEvent OnProgress;
  platform::TNotifyEvent OnFinishWork;
  TIEAcquireBitmapEvent OnAcquireBitmap;

  // ---- Loading ----
  virtual void LoadFromFile(const std::string& fileName);
  virtual void LoadFromFileAuto(const std::string& fileName);
  virtual void LoadFromFileFormat(const std::string& fileName, int fileType);
  virtual void LoadFromStream(platform::TStream& stream);
  virtual void LoadFromStreamFormat(platform::TStream& stream, int fileType);
  virtual void LoadFromBuffer(const void* buffer, int64_t size, int fileType);

  // ---- Saving ----
  virtual void SaveToFile(const std::string& fileName);
  virtual void SaveToStream(platform::TStream& stream, int fileType);

  // ---- The library's own formats, one operation per source and target ----
  void LoadFromFileJpeg(const std::string& fileName);
  void LoadFromStreamJpeg(platform::TStream& stream);
  void SaveToFileJpeg(const std::string& fileName);
  void SaveToStreamJpeg(platform::TStream& stream);
  void LoadFromFileBMP(const std::string& fileName);
  void LoadFromStreamBMP(platform::TStream& stream);
  void SaveToFileBMP(const std::string& fileName);
  void SaveToStreamBMP(platform::TStream& stream);
  void LoadFromFilePNG(const std::string& fileName);
  void LoadFromStreamPNG(platform::TStream& stream);
  void SaveToFilePNG(const std::string& fileName);
  void SaveToStreamPNG(platform::TStream& stream);
  // An animation loads frames 0 to GifImageIndex composed (all of them for a
  // negative index); the result is the file's frame count.
  int LoadFromFileGIF(const std::string& fileName);
  int LoadFromStreamGIF(platform::TStream& stream);
  void SaveToFileGIF(const std::string& fileName);
  void SaveToStreamGIF(platform::TStream& stream);

  // ---- Parameters only ----
  virtual void ParamsFromFile(const std::string& fileName);
  virtual void ParamsFromFileFormat(const std::string& fileName, int fileType);
  virtual void ParamsFromStream(platform::TStream& stream);
  virtual void ParamsFromStreamFormat(platform::TStream& stream, int fileType);
  virtual void ParamsFromBuffer(const void* buffer, int64_t size, int fileType);

  // ---- Progress, completion, views ----
  virtual void DoProgress(platform::TObject* sender, int percent);
  virtual void DoFinishWork();
  virtual void UpdateViewDPI();
  void UpdateAttached();
  void WaitThreads(bool raiseAbort);
  bool IsInsideIOThread() const { return false; }

  // ---- Acquisition ----
  virtual void ReceiveAcquiredBitmap(TIEBitmap* acquired, TIOParamsVals*& paramsRef);
  virtual void DoAcquireBitmap(TIEBitmap* bitmap, bool& handled);

  // ---- Resolution ----
  void ApplyDefaultDPI();
  void AdjustDPI();

 protected:
  // The steps every per-format load and save shares. Read runs the format's
  // reader on the prepared stream; Write its writer. The file variants open
  // or create the file themselves (a file that cannot be opened raises).
  using TReadStep = std::function<void(platform::TStream& stream, TIEProgressRecord& progress)>;
  using TWriteStep = std::function<void(platform::TStream& stream, TIEProgressRecord& progress)>;
  void LoadFrameFile(const std::string& fileName, int fileType, bool buffered,
                     const TReadStep& read);
  void LoadFrameStream(platform::TStream& stream, int fileType, bool buffered,
                       const TReadStep& read);
  void SaveFrameFile(const std::string& fileName, int fileType, bool convertTo24,
                     const TWriteStep& write);
  void SaveFrameStream(platform::TStream& stream, int fileType, bool convertTo24,
                       const TWriteStep& write);

  // The library's own per-format operations, by type id; false when the
  // format has none yet, so the caller falls back to what the registry offers.
  virtual bool LoadInternalFile(int fileType, const std::string& fileName);
  virtual bool LoadInternalStream(int fileType, platform::TStream& stream);
  virtual bool SaveInternalFile(int fileType, const std::string& fileName);
  virtual bool SaveInternalStream(int fileType, platform::TStream& stream);
  virtual bool ParamsInternal(int fileType, platform::TStream& stream);

  TIEProgressRecord MakeProgress();
  int ComposeGifFrames(platform::TStream& stream, TIEProgressRecord& progress);
  // False (after DoFinishWork when asked) when there is no target.
  bool CheckTargetBitmap(bool finishWhenMissing = true);
  void ConvertTargetTo24();

 private:
  void ViewBitmapChanged(platform::TObject* sender, bool destroying);
  void Unregister();
  void FreeOwnTarget();
  void RegistryLoadFile(const std::string& fileName, const TIEFileFormatInfo& info);
  void ParamsFromStreamWith(platform::TStream& stream, int fileType);
  void SetGifBackground();

  platform::TObject* owner_;
  TIEBitmap* target_ = nullptr;
  bool ownsTarget_ = false;
  platform::TBitmap* attachedTBitmap_ = nullptr;
  TIEAttachedView* view_ = nullptr;
  void* viewRegistration_ = nullptr;
  platform::TColor background_ = 0;
  uint8_t monoConversionMode_ = 1;
  std::unique_ptr<TIOParamsVals> params_;
  TIETWainParams twainParams_{this, false};
  TIOPrintPreviewParams printPreviewParams_;
  platform::TFont previewFont_;
};

}  // namespace imaging

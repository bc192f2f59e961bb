/*
 * Keeps a list of parameter records in step with the images of an attached view. The view reports
 * each change of its image list through a registered callback, and the same insertion, deletion,
 * move or exchange is applied to the records. Acquired pictures rely on this path: inserting an
 * image into the view makes the callback add the record that is then looked up and filled. Records
 * may be null until GetParams creates them, so other code must allow for empty places.
 */
#include "imaging/io/iemio.h"

#include <algorithm>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/SysUtils.h"

namespace imaging {

TImagingMIO::TImagingMIO(platform::TObject* owner) : owner_(owner) {}

TImagingMIO::~TImagingMIO() {
  // The callback holds a pointer to this object, so it must be withdrawn before the object goes
  // away.
  Unregister();
  while (!params_.empty()) params_.pop_back();
}

void TImagingMIO::Unregister() {
  if (view_ && registration_) view_->RemoveBitmapChangeEvent(registration_);
  registration_ = nullptr;
}

void TImagingMIO::SetAttachedMView(TIEAttachedMView* view) {
  Unregister();
  view_ = view;
  if (!view) return;
  registration_ = view->RegisterBitmapChangeEvent(
      [this](platform::TObject*, bool destroying) { ViewChanged(destroying); }, this);
  // The new places are null records. The list only grows here; records beyond the new view's image
  // count stay.
  if (ParamsCount() < view->GetImageCount()) params_.resize(view->GetImageCount());
}

TIOParamsVals* TImagingMIO::GetParams(int index) const {
  if (index < 0 || index >= ParamsCount()) return nullptr;
  // Creating the record inside a const method is possible because the list is mutable.
  if (!params_[index]) params_[index] = std::make_unique<TIOParamsVals>();
  return params_[index].get();
}

void TImagingMIO::ViewChanged(bool destroying) {
  if (!view_) return;
  if (destroying) {
    // The view frees its registrations itself.
    view_ = nullptr;
    registration_ = nullptr;
    return;
  }
  const int count = ParamsCount();
  const int i = view_->GetChangeIndex(), j = view_->GetChangeIndex2();
  switch (view_->GetChangeKind()) {
    case 1: {
      // A new image takes the saving choices of the one whose place it takes
      // (of the last when appended); the first keeps the defaults.
      const int at = std::clamp(i, 0, count);
      std::unique_ptr<TIOParamsVals> record;
      if (const TIOParamsVals* from =
              count > 0 ? params_[std::min(at, count - 1)].get() : nullptr) {
        // When the neighbour's record was never made, the new place stays null too and so has the
        // defaults.
        record = std::make_unique<TIOParamsVals>();
        record->AssignCompressionInfo(*from);
      }
      params_.insert(params_.begin() + at, std::move(record));
      break;
    }
    case 2:
      if (i >= 0 && i < count) params_.erase(params_.begin() + i);
      break;
    case 3: {
      // After the erase only count - 1 records are left, so that is the last valid place to
      // insert. With four records, moving 0 to 3 inserts at the end of the remaining three.
      if (i < 0 || i >= count || j < 0 || j == i) break;
      auto record = std::move(params_[i]);
      params_.erase(params_.begin() + i);
      params_.insert(params_.begin() + std::min(j, count - 1), std::move(record));
      break;
    }
    case 4:
      if (i >= 0 && i < count && j >= 0 && j < count) std::swap(params_[i], params_[j]);
      break;
    default:
      break;
  }
}

void TImagingMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

TIEWia& TImagingMIO::GetWIAParams() {
  if (!wia_) {
    wia_ = std::make_unique<TIEWia>(this);
    wia_->ProgressCallback = [this](platform::TObject*, int percent) {
      if (OnProgress) OnProgress(this, percent);
      // A false result tells the device to stop.
      return !Aborting;
    };
  }
  return *wia_;
}

void TImagingMIO::ReceiveAcquiredBitmap(TIEBitmap* bitmap, TIOParamsVals*& params) {
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, bitmap, handled);
  if (handled || !view_) return;
  const int position = std::clamp(insertPosition_, 0, view_->GetImageCount());
  // This call runs ViewChanged, which adds the record that GetParams fetches next; the order
  // cannot be reversed.
  view_->InsertImage(position);
  params = GetParams(position);
  if (!params) throw platform::EInvalidOperation("The thumbnail view did not report the new image");
  std::unique_ptr<TIEBitmap> adjusted;
  TIEBitmap* picture = bitmap;
  if (AutoAdjustDPI) {
    picture = AdjustBitmapDPI(bitmap, *params, FilteredAdjustDPI);
    // An adjusted picture is a separate bitmap that this method owns and frees on return, so it
    // must outlive SetImage.
    if (picture != bitmap) adjusted.reset(picture);
  }
  view_->SetImage(position, picture);
  view_->SetImageDelayTime(position, 100);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, position);
  // The next picture lands behind this one, which keeps a batch in the order received.
  insertPosition_ = position + 1;
}

bool TImagingMIO::DoPreviews(int index, uint16_t pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  if (!view_) return false;
  // Without a selection GetTBitmap would give null and no preview could open.
  if (view_->GetImageCount() > 0 && view_->SelectedImage() < 0) view_->SetSelectedImage(0);
  platform::TBitmap* current = view_->GetTBitmap();
  TIOParamsVals* record = GetParams(std::max(index, 0));
  if (!current || !record) return false;
  if (!IEPreviewsDialog)
    throw platform::EInvalidOperation("The save-parameters preview dialog is not available");
  TIEBitmap picture;
  picture.CopyFromTBitmap(current);
  TIEPreviewsRequest r;
  r.Owner = this;
  r.Picture = &picture;
  r.Params = record;
  r.Pages = pages;
  r.LockPreview = PreviewsParams & ioppDefaultLockPreview;
  r.ApplyButton = PreviewsParams & ioppApplyButton;
  r.Simplified = SimplifiedParamsDialogs;
  r.MonoConversionMode = monoConversionMode_;
  r.Language = MsgLanguage;
  r.Font = &previewFont_;
  r.SimplifiedHeightInches = 3.4375;
  bool accepted = false;
  try {
    accepted = IEPreviewsDialog(r);
  } catch (...) {
    // The view is refreshed even when the dialog fails, before the exception goes on.
    view_->Update();
    view_->ImageChange();
    throw;
  }
  if (index < 0) {
    TIOParamsVals choices;
    choices.AssignCompressionInfo(*GetParams(0));
    // GetParams makes the records that do not exist yet, so afterwards every image has its own.
    for (int k = 1; k < ParamsCount(); ++k) GetParams(k)->AssignCompressionInfo(choices);
  }
  view_->Update();
  view_->ImageChange();
  return accepted;
}

}  // namespace imaging

// The image control as the component's target, apart from the rest so that
// callers who never attach one link no control.
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/ExtCtrls.h"

namespace imaging {

void TImagingIO::SetAttachedTImage(platform::TImage* image) {
  WaitThreads(false);
  Unregister();
  view_ = nullptr;
  DetachTImage();
  attachedTBitmap_ = nullptr;
  if (!image) {
    // The target was bound to the control's bitmap; its pixels stay there.
    NewOwnTarget();
    return;
  }
  // Only a picture of our own is bound to the control; a caller's bitmap is
  // never taken over.
  if (!ownsTarget_) NewOwnTarget();
  tImage_ = image;
  attachedTBitmap_ = &image->Picture().Bitmap();
  target_->AttachTBitmap(attachedTBitmap_, true);
  void* notification = image->FreeNotification([this] {
    detachTImage_ = nullptr;
    tImage_ = nullptr;
    attachedTBitmap_ = nullptr;
    NewOwnTarget();
  });
  detachTImage_ = [image, notification] { image->RemoveFreeNotification(notification); };
}

}  // namespace imaging

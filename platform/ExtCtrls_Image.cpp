// The image control, apart from the timer so that code which only needs a
// timer links no control.
#include "platform/ExtCtrls.h"

namespace platform {

TImage::TImage(TWinControl* parent) : TCustomControl(parent) {
  picture_.OnChange = [this](TObject*) { Invalidate(); };
}

TImage::~TImage() {
  picture_.OnChange = nullptr;
  auto notifications = std::move(freeNotifications_);
  for (auto& n : notifications) (*n)();
}

void TImage::SetStretch(bool s) {
  if (s == stretch_) return;
  stretch_ = s;
  Invalidate();
}

void* TImage::FreeNotification(std::function<void()> notify) {
  freeNotifications_.push_back(std::make_unique<std::function<void()>>(std::move(notify)));
  return freeNotifications_.back().get();
}

void TImage::RemoveFreeNotification(void* handle) {
  std::erase_if(freeNotifications_, [handle](const auto& n) { return n.get() == handle; });
}

void TImage::Paint() {
  TGraphic* g = picture_.Graphic();
  if (!g || g->Empty()) return;
  const TRect r = stretch_ ? ClientRect() : Rect(0, 0, g->Width(), g->Height());
  g->Draw(Canvas(), r);
}

}  // namespace platform

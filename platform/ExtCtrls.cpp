#include "platform/ExtCtrls.h"

#include <QTimer>
#include <algorithm>
#include <climits>

namespace platform {

TTimer::TTimer() : timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    if (OnTimer) RunHandler([this] { OnTimer(this); });
  });
  Update();
}

TTimer::~TTimer() = default;

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}

void TTimer::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  Update();
}

void TTimer::Update() {
  timer_->stop();
  if (enabled_ && interval_ > 0)
    timer_->start(static_cast<int>(std::min<unsigned>(interval_, INT_MAX)));
}

// --- TImage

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

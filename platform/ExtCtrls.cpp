/*
 * Runs a QTimer from an interval and an enabled flag; each setter that changes its value calls
 * Update, which begins the countdown anew.
 */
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
  // QTimer takes an int, so larger intervals are cut to INT_MAX.
  if (enabled_ && interval_ > 0)
    timer_->start(static_cast<int>(std::min<unsigned>(interval_, INT_MAX)));
}

}  // namespace platform

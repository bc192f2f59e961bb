// The framework's timer over QTimer (needs the GUI application).
#pragma once

#include <memory>

#include "platform/Classes.h"

class QTimer;

namespace platform {

// Fires OnTimer every Interval milliseconds while Enabled; an Interval of 0
// stops it. Created enabled with 1000 ms, as the framework's.
class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);

  TNotifyEvent OnTimer;

 private:
  void Update();
  std::unique_ptr<QTimer> timer_;
  unsigned interval_ = 1000;
  bool enabled_ = true;
};

}  // namespace platform

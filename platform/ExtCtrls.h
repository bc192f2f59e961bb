// The framework's timer over QTimer (needs the GUI application) and its
// picture control.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/Controls.h"
#include "platform/Graphics.h"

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

// A control that shows its picture at its top left, or stretched over the
// whole control; it repaints whenever the picture changes.
class TImage : public TCustomControl {
 public:
  explicit TImage(TWinControl* parent = nullptr);
  ~TImage() override;

  TPicture& Picture() { return picture_; }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool s);

  // Calls Notify once when the control is destroyed, unless the handle was
  // given back first (the framework's free notification).
  void* FreeNotification(std::function<void()> notify);
  void RemoveFreeNotification(void* handle);

 protected:
  void Paint() override;

 private:
  TPicture picture_;
  bool stretch_ = false;
  std::vector<std::unique_ptr<std::function<void()>>> freeNotifications_;
};

}  // namespace platform

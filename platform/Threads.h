// Calls handed from worker threads to the thread that owns a component (the
// platform's messages posted to a window of the GUI thread).
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace platform {

// A receiver of calls posted from any thread. The calls run on the thread
// that made the receiver, from its event loop (or ProcessMessages), one after
// another in the order they were posted; what a call raises goes to the
// application's exception handler (RunHandler). Calls still waiting when the receiver is
// destroyed are dropped, so a component that owns one never sees a call
// after its end. Destroy it on the thread that made it.
class TPostTarget {
 public:
  TPostTarget();
  ~TPostTarget();
  TPostTarget(const TPostTarget&) = delete;
  TPostTarget& operator=(const TPostTarget&) = delete;

  void Post(std::function<void()> call);
  // True on the thread the posted calls run on.
  bool OnOwnerThread() const;

 private:
  std::unique_ptr<QObject> receiver_;
};

}  // namespace platform

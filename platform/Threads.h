// Calls handed from worker threads to the thread that owns a component (the
// platform's messages posted to a window of the GUI thread).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSocketNotifier;

namespace platform {

// A receiver of calls posted from any thread. The calls run on the thread
// that made the receiver, from its event loop (or ProcessMessages), one after
// another in the order they were posted; what a call raises goes to the
// application's exception handler (RunHandler). Calls still waiting when the
// receiver is destroyed are dropped, so a component that owns one never sees
// a call after its end. Destroy it on the thread that made it.
class TPostTarget {
 public:
  TPostTarget();
  ~TPostTarget();
  TPostTarget(const TPostTarget&) = delete;
  TPostTarget& operator=(const TPostTarget&) = delete;

  void Post(std::function<void()> call);
  // True on the thread the posted calls run on.
  bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

 private:
  void RunPosted();

  std::thread::id owner_;
  // The calls cross threads only through this queue and its lock; the
  // owner's event loop is woken through a descriptor, so no object of the
  // event loop is touched by a worker thread.
  std::mutex lock_;
  std::deque<std::function<void()>> calls_;
  int wakeFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace platform

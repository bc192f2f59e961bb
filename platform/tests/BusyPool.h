// Qt's global thread pool kept busy, for tests of code that must never wait
// for it.
#pragma once

#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

namespace platform::testing {

// How the pool's tasks wait: to be let go, or for a result that the thread
// under test gives once it has drawn, as tasks that wait for the window's
// thread do.
enum class TPoolWaiting { ToBeLetGo, ForTheDrawing };

// Every thread of Qt's global pool taken, at a limit of Limit threads (0: as
// it is), by a task that waits, and Queued more tasks waiting in the pool's
// queue. Code that waits for the pool meanwhile never returns. A guard lets
// the tasks go after a minute, however loaded the machine, so that such code
// returns and the test fails (Hung) instead of hanging: code that does not
// wait for the pool returns long before, and the verdict is whether it
// returned while the tasks held the pool, not how fast.
class TBusyPool {
 public:
  TBusyPool(int limit, int queued, TPoolWaiting how)
      : pool_(*QThreadPool::globalInstance()), kept_(pool_.maxThreadCount()) {
    if (limit > 0) pool_.setMaxThreadCount(limit);
    limit_ = pool_.maxThreadCount();
    const std::shared_future<void> result = result_.get_future().share();
    for (int i = 0; i < limit_ + queued; ++i)
      pool_.start([this, how, result] {
        ++started_;
        running_.release();
        if (how == TPoolWaiting::ToBeLetGo)
          gate_.acquire();
        else
          result.wait();
      });
    running_.acquire(limit_);
    guard_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      if (letGo_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; })) return;
      hung_ = true;
      std::fprintf(stderr, "Still waiting after 60 s with Qt's pool busy: its tasks are let go\n");
      std::fflush(stderr);
      LetGo();
    });
  }
  ~TBusyPool() {
    Release();
    guard_.join();
    pool_.waitForDone();
    pool_.setMaxThreadCount(kept_);
  }
  TBusyPool(const TBusyPool&) = delete;
  TBusyPool& operator=(const TBusyPool&) = delete;

  // Lets the tasks go: the drawing is done.
  void Release() {
    const std::lock_guard<std::mutex> lock(m_);
    LetGo();
  }
  // Whether the guard had to let the tasks go for the code under test to
  // return: it waited for the pool.
  bool Hung() const {
    const std::lock_guard<std::mutex> lock(m_);
    return hung_;
  }
  int Limit() const { return limit_; }
  int Started() const { return started_; }

 private:
  // Under m_.
  void LetGo() {
    if (released_) return;
    released_ = true;
    gate_.release(limit_ + 1000);
    result_.set_value();
    letGo_.notify_all();
  }

  QThreadPool& pool_;
  const int kept_;
  int limit_ = 0;
  std::promise<void> result_;
  QSemaphore gate_;
  std::atomic<int> started_{0};
  QSemaphore running_;
  mutable std::mutex m_;
  std::condition_variable letGo_;
  bool released_ = false, hung_ = false;
  std::thread guard_;
};

}  // namespace platform::testing

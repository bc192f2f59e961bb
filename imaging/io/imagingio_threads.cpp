// TImagingIO: the worker threads of asynchronous loads and saves, and the
// hand-off of events from them to the component's own thread.
//
// A component runs one operation at a time. Each handed-off operation gets
// its own thread and a ticket; threads wait for their turn, so operations run
// in the order they were asked for and never share the target and the
// parameter record. Results reach the component's thread only as posted calls.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/io/imagingio.h"
#include "platform/SysUtils.h"
#include "platform/Threads.h"

namespace imaging {

class TIEIOThread;

namespace {
// The operation this worker thread runs, for holding back its finish event.
thread_local TIEIOThread* tRunning = nullptr;

std::string MessageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const platform::Exception& x) {
    return x.Message();
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
  }
  return "The operation failed with an exception of unknown kind";
}
}  // namespace

struct TImagingIO::TThreadList {
  std::mutex lock;
  std::condition_variable changed;  // a thread ended or its turn came
  std::vector<TIEIOThread*> list;
  uint64_t nextTicket = 0;
  uint64_t serving = 0;      // the ticket whose operation may run
  uint64_t cancelBelow = 0;  // tickets below this skip their operation
};

// One handed-off operation on its own thread.
class TIEIOThread {
 public:
  TIEIOThread(TImagingIO* owner, std::function<void()> operation)
      : owner_(owner), threads_(owner->threads_), operation_(std::move(operation)) {}

  // Lists the thread, then starts it; it frees itself when done. The list's
  // lock is held until the thread exists, so no later ticket is handed out
  // before this one is sure to be served.
  static void Start(TImagingIO* owner, std::function<void()> operation) {
    auto* t = new TIEIOThread(owner, std::move(operation));
    auto& s = *t->threads_;
    std::lock_guard<std::mutex> l(s.lock);
    t->ticket_ = s.nextTicket;
    s.list.push_back(t);
    try {
      std::thread([t] { t->Execute(); }).detach();
    } catch (...) {
      s.list.pop_back();
      delete t;
      throw;
    }
    ++s.nextTicket;
  }

  std::thread::id Id() const { return id_; }

  // The finish events the operation sent, held back until its end, so that
  // the reason it failed goes with them. False when the caller is not an
  // operation of Owner's.
  static bool HoldFinish(const TImagingIO* owner) {
    if (!tRunning || tRunning->owner_ != owner) return false;
    ++tRunning->finishes_;
    return true;
  }

 private:
  void Execute() {
    // Keeps the list alive until this thread has left it.
    std::shared_ptr<TImagingIO::TThreadList> keep = threads_;
    auto& s = *keep;
    bool cancelled;
    {
      std::unique_lock<std::mutex> l(s.lock);
      id_ = std::this_thread::get_id();
      s.changed.wait(l, [&] { return s.serving == ticket_; });
      cancelled = ticket_ < s.cancelBelow;
    }
    std::string failure;
    tRunning = this;
    try {
      if (cancelled) {
        owner_->Aborting = true;
        owner_->DoFinishWork();
      } else {
        operation_();
      }
    } catch (...) {
      owner_->Aborting = true;
      failure = MessageOf(std::current_exception());
    }
    tRunning = nullptr;
    // The operation's copies of its arguments go before the owner may.
    operation_ = nullptr;
    // One that raised before finishing is finished here: nobody else would
    // tell its caller.
    if (!failure.empty() && finishes_ == 0) finishes_ = 1;
    for (int i = 0; i < finishes_; ++i) owner_->PostFinish(failure);
    {
      std::lock_guard<std::mutex> l(s.lock);
      std::erase(s.list, this);
      ++s.serving;
      s.changed.notify_all();
    }
    delete this;
  }

  TImagingIO* owner_;
  std::shared_ptr<TImagingIO::TThreadList> threads_;
  std::function<void()> operation_;
  uint64_t ticket_ = 0;
  int finishes_ = 0;
  std::thread::id id_;
};

std::shared_ptr<TImagingIO::TThreadList> TImagingIO::NewThreadList() {
  return std::make_shared<TThreadList>();
}

bool TImagingIO::IsInsideIOThread() const {
  std::lock_guard<std::mutex> l(threads_->lock);
  const auto me = std::this_thread::get_id();
  for (const TIEIOThread* t : threads_->list)
    if (t->Id() == me) return true;
  return false;
}

int TImagingIO::ThreadCount() const {
  std::lock_guard<std::mutex> l(threads_->lock);
  return static_cast<int>(threads_->list.size());
}

void TImagingIO::WaitThreads(bool raiseAbort) {
  auto& s = *threads_;
  std::unique_lock<std::mutex> l(s.lock);
  if (raiseAbort) s.cancelBelow = s.nextTicket;
  while (!s.list.empty()) {
    if (raiseAbort) {
      // Raised again on every round: an operation clears the flag when it
      // starts, and it may have started after the last raise.
      Aborting = true;
      s.changed.wait_for(l, std::chrono::milliseconds(10));
    } else {
      s.changed.wait(l);
    }
  }
}

bool TImagingIO::HandOff(std::function<void()> operation) {
  if (IsInsideIOThread()) return false;
  if (AsyncMode && !ownsTarget_) {
    if (!poster_) poster_ = std::make_unique<platform::TPostTarget>();
    TIEIOThread::Start(this, std::move(operation));
    return true;
  }
  WaitThreads(false);
  return false;
}

bool TImagingIO::HoldFinish() const {
  return TIEIOThread::HoldFinish(this);
}

void TImagingIO::PostFinish(const std::string& failure) {
  poster_->Post([this, failure] {
    workerFailure_ = failure;
    if (OnFinishWork) OnFinishWork(this);
  });
}

void TImagingIO::OnOwnThread(std::function<void()> call) {
  if (poster_ && IsInsideIOThread())
    poster_->Post(std::move(call));
  else
    call();
}

}  // namespace imaging

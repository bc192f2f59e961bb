// The band runner of the image library: the calling thread and helper
// threads do the rows, and only the calling thread reports progress, so a
// progress handler never runs on a helper.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

int BandWorkerLimit = 0;

namespace {
thread_local int threadBandLimit = 0;  // 0: none
}  // namespace

TBandLimitOnThisThread::TBandLimitOnThisThread(int workers) : saved_(threadBandLimit) {
  threadBandLimit = std::max(1, workers);
}

TBandLimitOnThisThread::~TBandLimitOnThisThread() {
  threadBandLimit = saved_;
}

int PassWorkers(TIEBitmap* a, TIEBitmap* b, int rows) {
  if ((a && a->Location() == ieFile) || (b && b->Location() == ieFile)) return 1;
  int n = BandWorkerLimit > 0 ? BandWorkerLimit : GetProcessorCoreCount();
  return std::max(1, std::min(n, rows));
}

TRowTable::TRowTable(TIEBitmap* bitmap, bool gather) : bitmap_(bitmap) {
  if (!gather || bitmap->Location() == ieFile) return;
  const int h = bitmap->Height();
  rows_.resize(h);
  for (int y = 0; y < h; ++y) rows_[y] = bitmap->GetScanline(y);
}

uint8_t* TRowTable::Row(int y) {
  return rows_.empty() ? bitmap_->GetScanline(y) : rows_[y];
}

THeldRows::THeldRows(TIEBitmap* bitmap) : bitmap_(bitmap) {
  const int h = bitmap->Height();
  rows_.reserve(h);
  mapped_ = bitmap->Location() == ieFile;
  for (int y = 0; y < h; ++y) rows_.push_back(mapped_ ? bitmap->GetRow(y) : bitmap->GetScanline(y));
}

void THeldRows::Release() {
  if (!mapped_) return;
  mapped_ = false;
  // The last row mapped is the first the bitmap finds again.
  for (int y = static_cast<int>(rows_.size()); y-- > 0;) bitmap_->FreeRow(y);
  rows_.clear();
}

THeldRows::~THeldRows() {
  try {
    Release();
  } catch (...) {
    // Only reached while another exception travels; that one is the report.
  }
}

namespace {

// What the threads of one pass share. Each helper holds it by a shared
// pointer: one that comes only after the pass has ended finds no rows left
// and leaves without touching anything of the caller's.
struct TBandPass {
  int rows = 0, chunk = 1;
  const std::function<void(int, int)>* doRow = nullptr;  // valid while rows are handed out
  std::atomic<int> next{0};                              // the first row not handed out yet
  std::atomic<int> done{0};                              // rows finished
  std::atomic<bool> stop{false};
  std::atomic<int> helpers{0};  // helpers that have joined
  std::mutex lock;
  std::condition_variable changed;
  int busy = 0;  // threads between taking rows and finishing them (under Lock)
  std::exception_ptr error;

  // Rows are handed out in runs of consecutive rows as threads come free,
  // not as one fixed band each: on a busy machine a thread that gets less
  // processor time does fewer rows instead of holding up the whole pass.
  // False when none are left.
  bool Take(int& first, int& last) {
    {
      std::lock_guard<std::mutex> g(lock);
      ++busy;
    }
    first = next.fetch_add(chunk);
    if (first < rows && !stop) {
      last = std::min(rows, first + chunk);
      return true;
    }
    Leave();
    return false;
  }
  void Leave() {
    {
      std::lock_guard<std::mutex> g(lock);
      --busy;
    }
    changed.notify_all();
  }
  // No more rows for anyone (after a failure).
  void Close() {
    stop = true;
    next.store(rows);
  }
  // Does a run of rows for Worker; a failure closes the pass and is kept.
  void Run(int first, int last, int worker, bool notify) {
    try {
      for (int y = first; y < last && !stop.load(std::memory_order_relaxed); ++y) {
        (*doRow)(y, worker);
        done.fetch_add(1, std::memory_order_release);
        if (notify) changed.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> g(lock);
      if (!error) error = std::current_exception();
      Close();
    }
  }
};

// Helper threads kept for every pass: started as passes first need them
// and then waiting for the next, so that a pass costs no thread start-up.
// A pass asks for helpers by queueing itself once per helper it could use;
// a helper takes an entry, joins that pass while it has rows, and comes
// back. Entries of passes that have ended are taken and found empty.
// Never destroyed: helpers may wait on it while the process ends.
class THelpers {
 public:
  void Ask(const std::shared_ptr<TBandPass>& pass, int helpers, bool notify) {
    {
      std::lock_guard<std::mutex> g(lock_);
      for (int i = 0; i < helpers; ++i) queue_.push_back({pass, notify});
      // Enough waiting helpers for every entry, as far as threads are had.
      while (idle_ < helpers && started_ < kMostHelpers) {
        try {
          std::thread([this] { Serve(); }).detach();
        } catch (const std::system_error&) {
          break;  // no more threads to be had: the ones there do the rows
        }
        ++started_;
        ++idle_;
      }
    }
    wake_.notify_all();
  }

 private:
  static constexpr int kMostHelpers = 64;
  struct TEntry {
    std::shared_ptr<TBandPass> pass;
    bool notify;
  };

  void Serve() {
    for (;;) {
      TEntry e;
      {
        std::unique_lock<std::mutex> g(lock_);
        wake_.wait(g, [&] { return !queue_.empty(); });
        e = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
      }
      const int worker = e.pass->helpers.fetch_add(1) + 1;
      int first, last;
      while (e.pass->Take(first, last)) {
        e.pass->Run(first, last, worker, e.notify);
        e.pass->Leave();
      }
      e.pass.reset();
      std::lock_guard<std::mutex> g(lock_);
      ++idle_;
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<TEntry> queue_;
  int started_ = 0, idle_ = 0;
};

THelpers& Helpers() {
  static THelpers* helpers = new THelpers;
  return *helpers;
}

}  // namespace

void RunRowBands(int rows, int workers, const std::function<void(int row, int worker)>& doRow,
                 const std::function<void(int done)>& rowsDone) {
  if (rows <= 0) return;
  workers = std::max(1, std::min(workers, rows));
  if (threadBandLimit > 0) workers = std::min(workers, threadBandLimit);
  if (workers == 1) {
    for (int y = 0; y < rows; ++y) {
      doRow(y, 0);
      if (rowsDone) rowsDone(y + 1);
    }
    return;
  }

  auto pass = std::make_shared<TBandPass>();
  pass->rows = rows;
  // Eight runs per thread keep the end short; a run stays long enough that
  // neighbouring rows share their reads.
  pass->chunk = std::max(1, rows / (workers * 8));
  pass->doRow = &doRow;
  const bool notify = static_cast<bool>(rowsDone);
  // The helpers are worker 1 and up; the calling thread is worker 0 and
  // works too, so the pass never waits for a helper that has not started.
  Helpers().Ask(pass, workers - 1, notify);

  int reported = 0;
  auto report = [&] {
    const int d = pass->done.load(std::memory_order_acquire);
    if (rowsDone && d != reported) {
      rowsDone(d);
      reported = d;
    }
  };
  try {
    int first, last;
    while (pass->Take(first, last)) {
      pass->Run(first, last, 0, false);
      pass->Leave();
      report();
    }
    // The runs still in other hands.
    std::unique_lock<std::mutex> guard(pass->lock);
    while (pass->busy > 0) {
      pass->changed.wait_for(guard, std::chrono::milliseconds(20));
      guard.unlock();
      report();
      guard.lock();
    }
    guard.unlock();
    report();
  } catch (...) {
    // From RowsDone: stop the others and wait until no one uses DoRow.
    pass->Close();
    std::unique_lock<std::mutex> guard(pass->lock);
    pass->changed.wait(guard, [&] { return pass->busy == 0; });
    throw;
  }
  std::lock_guard<std::mutex> g(pass->lock);
  if (pass->error) std::rethrow_exception(pass->error);
}

}  // namespace imaging

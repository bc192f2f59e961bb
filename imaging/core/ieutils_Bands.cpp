// The band runner of the image library: workers do the rows, the calling
// thread reports progress, so a progress handler never runs on a worker.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

int BandWorkerLimit = 0;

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

void RunRowBands(int rows, int workers, const std::function<void(int row, int worker)>& doRow,
                 const std::function<void(int done)>& rowsDone) {
  if (rows <= 0) return;
  workers = std::max(1, std::min(workers, rows));
  if (workers == 1) {
    for (int y = 0; y < rows; ++y) {
      doRow(y, 0);
      if (rowsDone) rowsDone(y + 1);
    }
    return;
  }

  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable changed;
  int finished = 0;
  // Rows are handed out in runs of consecutive rows as workers come free,
  // not as one fixed band each: on a busy machine a worker that gets less
  // processor time does fewer rows instead of holding up the whole pass.
  // Eight runs per worker keep the end short; a run stays long enough that
  // neighbouring rows share their reads.
  const int chunk = std::max(1, rows / (workers * 8));
  std::atomic<int> next{0};
  TIEThreadPool pool;
  try {
    for (int k = 0; k < workers; ++k) {
      pool.Add([&, k] {
        struct Leave {
          std::mutex& m;
          std::condition_variable& cv;
          int& n;
          ~Leave() {
            std::lock_guard<std::mutex> g(m);
            ++n;
            cv.notify_all();
          }
        } leave{lock, changed, finished};
        try {
          while (!stop.load(std::memory_order_relaxed)) {
            const int first = next.fetch_add(chunk, std::memory_order_relaxed);
            if (first >= rows) break;
            const int last = std::min(rows, first + chunk);
            for (int y = first; y < last && !stop.load(std::memory_order_relaxed); ++y) {
              doRow(y, k);
              done.fetch_add(1, std::memory_order_release);
              if (rowsDone) changed.notify_all();
            }
          }
        } catch (...) {
          stop = true;
          throw;
        }
      });
    }
    int reported = 0;
    std::unique_lock<std::mutex> guard(lock);
    while (finished < workers) {
      changed.wait_for(guard, std::chrono::milliseconds(20));
      const int d = done.load(std::memory_order_acquire);
      if (rowsDone && d != reported) {
        guard.unlock();
        rowsDone(d);
        reported = d;
        guard.lock();
      }
    }
    guard.unlock();
    pool.WaitAll();
    const int d = done.load(std::memory_order_acquire);
    if (rowsDone && d != reported) rowsDone(d);
  } catch (...) {
    stop = true;
    try {
      pool.WaitAll();
    } catch (...) {
      // The first failure is the one that travels.
    }
    throw;
  }
}

}  // namespace imaging

// The band runner of the processing unit: workers do the rows, the calling
// thread reports progress, so a progress handler never runs on a worker.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_p.h"

namespace imaging {

// Splits a pass over picture rows into contiguous bands, one per worker. PassWorkers picks the
// worker count, TRowTable hands out row pointers, and RunRowBands runs the row callback and
// returns once the rows are done or a failure has stopped them. A limit above 0 here replaces the
// processor core count.
int ResampleWorkerLimit = 0;

int PassWorkers(TIEBitmap* a, TIEBitmap* b, int rows) {
  if ((a && a->Location() == ieFile) || (b && b->Location() == ieFile)) return 1;
  int n = ResampleWorkerLimit > 0 ? ResampleWorkerLimit : GetProcessorCoreCount();
  // Never more workers than rows: 8 cores and 3 rows give 3, and 0 rows still give 1.
  return std::max(1, std::min(n, rows));
}

TRowTable::TRowTable(TIEBitmap* bitmap, bool gather) : bitmap_(bitmap) {
  // An empty table makes Row ask the bitmap on each call.
  if (!gather || bitmap->Location() == ieFile) return;
  const int h = bitmap->Height();
  rows_.resize(h);
  for (int y = 0; y < h; ++y) rows_[y] = bitmap->GetScanline(y);
}

uint8_t* TRowTable::Row(int y) {
  return rows_.empty() ? bitmap_->GetScanline(y) : rows_[y];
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
  TIEThreadPool pool;
  const int band = rows / workers;
  try {
    for (int k = 0; k < workers; ++k) {
      const int first = k * band;
      // The last band takes the remainder: 10 rows on 4 workers give 2, 2, 2 and 4.
      const int count = k == workers - 1 ? rows - first : band;
      pool.Add([&, first, count, k] {
        struct Leave {
          std::mutex& m;
          std::condition_variable& cv;
          int& n;
          // Runs on a throw as well, so finished reaches workers and the waiting loop can end.
          ~Leave() {
            std::lock_guard<std::mutex> g(m);
            ++n;
            cv.notify_all();
          }
        } leave{lock, changed, finished};
        try {
          for (int y = first; y < first + count && !stop.load(std::memory_order_relaxed); ++y) {
            doRow(y, k);
            done.fetch_add(1, std::memory_order_release);
            if (rowsDone) changed.notify_all();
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
      // Row notifications are sent without the lock and can slip past the wait; the timeout bounds
      // the delay.
      changed.wait_for(guard, std::chrono::milliseconds(20));
      const int d = done.load(std::memory_order_acquire);
      if (rowsDone && d != reported) {
        // Unlocked so that a slow handler does not hold up workers that are leaving.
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
    // The tasks hold references to this function's locals, so they must end before the exception
    // leaves.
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

// The band runner of the image library: a pass over the rows of a picture
// shared among workers in runs of consecutive rows, and the row access the
// workers use. A pixel routine takes rows and knows nothing of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace imaging {

class TIEBitmap;

// How many workers a band pass may start: 0 (the default) means one per
// processor core. Tests and benchmarks set it to compare thread counts.
extern int BandWorkerLimit;

// Runs DoRow(row, worker) for rows 0..Rows-1 on up to Workers threads (the
// calling thread and helper threads kept between passes), each taking the
// next run of consecutive rows whenever it is free, and waits for all of
// them. Worker is the index (0..Workers-1) of the thread doing the row, for
// scratch space of its own; which rows a worker does is not fixed. RowsDone(count) is called on the
// calling thread only, whenever more rows have been finished; an exception
// from it or from a worker stops the other workers between rows and is raised
// again once every worker has ended. With one worker everything runs on the
// calling thread.
void RunRowBands(int rows, int workers, const std::function<void(int row, int worker)>& doRow,
                 const std::function<void(int done)>& rowsDone);

// For its life, band passes started on the thread that made it use at most
// Workers threads (1: that thread alone); the limit before comes back at
// its end. For threads that run side by side with others of their kind,
// such as a thumbnail grid's loads: their passes spreading as well would
// only add threads, each with memory of its own.
class TBandLimitOnThisThread {
 public:
  explicit TBandLimitOnThisThread(int workers);
  ~TBandLimitOnThisThread();
  TBandLimitOnThisThread(const TBandLimitOnThisThread&) = delete;
  TBandLimitOnThisThread& operator=(const TBandLimitOnThisThread&) = delete;

 private:
  int saved_;
};

// Worker count for a pass over these bitmaps: one when either keeps its
// pixels in the temporary file (its rows are mapped one at a time), else the
// core count (or BandWorkerLimit), never more than Rows.
int PassWorkers(TIEBitmap* a, TIEBitmap* b, int rows);

// Row pointers gathered on the calling thread, so that workers never call
// into the container; for a file-kept bitmap it stays empty and rows are
// fetched one at a time through GetScanline.
class TRowTable {
 public:
  TRowTable(TIEBitmap* bitmap, bool gather);
  uint8_t* Row(int y);

 private:
  TIEBitmap* bitmap_;
  std::vector<uint8_t*> rows_;
};

// Every row of a bitmap at hand at once, for passes that read or write rows
// in any order: the row addresses of a bitmap in memory, or, for one kept in
// the temporary file, all its rows mapped (GetRow) until Release, which
// writes them back and raises when that fails. Without Release (an exception
// on its way) the rows are let go without a word.
class THeldRows {
 public:
  explicit THeldRows(TIEBitmap* bitmap);
  ~THeldRows();
  void Release();
  THeldRows(const THeldRows&) = delete;
  THeldRows& operator=(const THeldRows&) = delete;
  uint8_t* operator[](int y) const { return rows_[y]; }

 private:
  TIEBitmap* bitmap_;
  bool mapped_ = false;
  std::vector<uint8_t*> rows_;
};

}  // namespace imaging

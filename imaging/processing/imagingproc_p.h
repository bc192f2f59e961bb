// Helpers private to the processing unit.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace imaging {

class TIEBitmap;

// Runs DoRow(row, worker) for rows 0..Rows-1 split into one contiguous band
// per worker, and waits for all of them. RowsDone(count) is called on the
// calling thread only, whenever more rows have been finished; an exception
// from it or from a worker stops the other workers between rows and is raised
// again once every worker has ended. With one worker everything runs on the
// calling thread.
void RunRowBands(int rows, int workers, const std::function<void(int row, int worker)>& doRow,
                 const std::function<void(int done)>& rowsDone);

// Worker count for a pass over these bitmaps: one when either keeps its
// pixels in the temporary file (its rows are mapped one at a time), else the
// core count (or ResampleWorkerLimit), never more than Rows.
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

// The kernel resampler's row loops: portable, or with AVX2 and FMA (the
// start-up choice where the processor has both).
void SelectResampleRowLoops(bool useAvx2);

}  // namespace imaging

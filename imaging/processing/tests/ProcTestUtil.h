// Shared fixtures of the processing tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"

namespace imaging::test {

// A picture of seeded noise, so that no pass can shortcut flat areas.
inline std::unique_ptr<TIEBitmap> NoiseBitmap(int w, int h, TIEPixelFormat f = ie24RGB,
                                              uint32_t seed = 1) {
  auto b = std::make_unique<TIEBitmap>(w, h, f);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int i = 0; i < b->RowLen(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
  return b;
}

inline std::unique_ptr<TIEBitmap> FilledBitmap(int w, int h, TIEPixelFormat f, uint8_t v) {
  auto b = std::make_unique<TIEBitmap>(w, h, f);
  for (int y = 0; y < h; ++y) std::memset(b->GetScanline(y), v, b->RowLen());
  return b;
}

// The pixel bytes of every row (no padding), for byte-for-byte comparisons.
inline std::vector<uint8_t> PixelBytes(TIEBitmap* b) {
  std::vector<uint8_t> out;
  const size_t n = (static_cast<size_t>(b->Width()) * b->BitCount() + 7) / 8;
  for (int y = 0; y < b->Height(); ++y) {
    const uint8_t* r = b->GetScanline(y);
    out.insert(out.end(), r, r + n);
  }
  return out;
}

// Worker count of the band passes for the length of one test.
struct WorkerLimit {
  explicit WorkerLimit(int n) : saved(BandWorkerLimit) { BandWorkerLimit = n; }
  ~WorkerLimit() { BandWorkerLimit = saved; }
  WorkerLimit(const WorkerLimit&) = delete;
  WorkerLimit& operator=(const WorkerLimit&) = delete;
  int saved;
};

}  // namespace imaging::test

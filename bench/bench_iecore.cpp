/*
 * Times how fast a large bitmap is allocated and its rows are reached, with the pixels in memory
 * or in a file. Each benchmark takes the location as its first argument and gets its bitmap from
 * Make. The allocation run builds a new bitmap on every pass, while the row runs build one before
 * the timing, set its Access mode and walk it from top to bottom.
 */
#include <benchmark/benchmark.h>

#include <cstring>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"

// A 100-megapixel ie24RGB picture (10,000 x 10,000), in one memory block or
// in the temporary file, allocated and then written and read row by row.
namespace {

constexpr int kSide = 10000;

std::unique_ptr<imaging::TIEBitmap> Make(imaging::TIELocation where) {
  auto b = std::make_unique<imaging::TIEBitmap>();
  // Threshold and location are set before Allocate, so both are in force when the pixels are
  // placed, and they point to the same choice.
  b->SetMemoryThreshold(where == imaging::ieFile ? 0 : INT64_MAX);
  b->SetLocation(imaging::ieMemory);
  if (where == imaging::ieFile) b->SetLocation(imaging::ieFile);
  b->Allocate(kSide, kSide, imaging::ie24RGB);
  return b;
}

void BM_Allocate100MP(benchmark::State& state) {
  const auto where = static_cast<imaging::TIELocation>(state.range(0));
  for (auto _ : state) {
    auto b = Make(where);
    if (b->Location() != where) state.SkipWithError("wrong location");
    benchmark::DoNotOptimize(b->GetScanline(0));
  }
}
BENCHMARK(BM_Allocate100MP)
    ->Arg(imaging::ieMemory)
    ->Arg(imaging::ieFile)
    ->Unit(benchmark::kMillisecond);

// Every row mapped in turn and written whole (write-only access).
void BM_WriteRows100MP(benchmark::State& state) {
  auto b = Make(static_cast<imaging::TIELocation>(state.range(0)));
  b->Access = imaging::iefbWrite;
  const int len = b->RowLen();
  for (auto _ : state) {
    for (int y = 0; y < kSide; ++y) std::memset(b->GetScanline(y), y & 0xFF, len);
    // Going back to row 0 moves the access off the last row while the clock still runs.
    b->GetScanline(0);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSide,
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len) * kSide);
}
BENCHMARK(BM_WriteRows100MP)
    ->Arg(imaging::ieMemory)
    ->Arg(imaging::ieFile)
    ->Unit(benchmark::kMillisecond);

// Every row mapped in turn and read (default read and write-back access).
void BM_ReadRows100MP(benchmark::State& state) {
  auto b = Make(static_cast<imaging::TIELocation>(state.range(0)));
  b->Access = static_cast<uint8_t>(state.range(1));
  const int len = b->RowLen();
  uint64_t sum = 0;
  for (auto _ : state) {
    for (int y = 0; y < kSide; ++y) {
      const uint8_t* p = b->GetScanline(y);
      // Touching both ends of the row makes the pass read real data, and the sum, used after the
      // loop, keeps the compiler from dropping the loads.
      sum += p[0] + p[len - 1];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSide,
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len) * kSide);
}
BENCHMARK(BM_ReadRows100MP)
    ->Args({imaging::ieMemory, 3})
    ->Args({imaging::ieFile, imaging::iefbRead})
    ->Args({imaging::ieFile, imaging::iefbRead | imaging::iefbWrite})
    ->Unit(benchmark::kMillisecond);

}  // namespace

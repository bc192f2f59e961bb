// Pixels per second of the row mixing routines over a 4096-pixel row, for the
// portable and the SSE2 variant, and of a whole-bitmap fill against memset.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"

namespace {

using namespace bm32;

constexpr int kRow = 4096;

// A row with every kind of alpha: clear, opaque and in between.
std::vector<TColor32> RandomRow(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<TColor32> row(kRow);
  for (auto& c : row) c = rng();
  return row;
}

template <typename Fn>
void RunRow(benchmark::State& state, Fn fn) {
  const std::vector<TColor32> src = RandomRow(1), dst0 = RandomRow(2);
  std::vector<TColor32> dst = dst0;
  for (auto _ : state) {
    fn(src.data(), dst.data());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRow);
}

void BlendRowPortable(benchmark::State& s) {
  RunRow(s, [](auto a, auto b) { BlendRowRef(a, b, kRow); });
}
void BlendRowSimd(benchmark::State& s) {
  RunRow(s, [](auto a, auto b) { BlendRowSse2(a, b, kRow); });
}
void CombineRowPortable(benchmark::State& s) {
  RunRow(s, [](auto a, auto b) { CombineRowRef(a, b, kRow, 100); });
}
void CombineRowSimd(benchmark::State& s) {
  RunRow(s, [](auto a, auto b) { CombineRowSse2(a, b, kRow, 100); });
}
// The merge has one variant; only its opaque-background case goes through
// the blend in use, so both selections are measured.
void MergeRowPortable(benchmark::State& s) {
  SelectBlendRoutines(false);
  RunRow(s, [](auto a, auto b) { MergeRow(a, b, kRow); });
  SelectBlendRoutines(ProcessorHasSSE2());
}
void MergeRowSimd(benchmark::State& s) {
  SelectBlendRoutines(true);
  RunRow(s, [](auto a, auto b) { MergeRow(a, b, kRow); });
  SelectBlendRoutines(ProcessorHasSSE2());
}

BENCHMARK(BlendRowPortable);
BENCHMARK(BlendRowSimd);
BENCHMARK(MergeRowPortable);
BENCHMARK(MergeRowSimd);
BENCHMARK(CombineRowPortable);
BENCHMARK(CombineRowSimd);

// FillRect over a 4K bitmap (3840 x 2160) and memset over the same bytes.
constexpr int kW = 3840, kH = 2160;

void FillRect4K(benchmark::State& state, TFillDWordsProc fill) {
  TBitmap32 b;
  b.SetSize(kW, kH);
  const TFillDWordsProc saved = FillDWords;
  FillDWords = fill;
  uint32_t c = 0xFF102030;
  for (auto _ : state) {
    b.FillRectUnclipped(0, 0, kW, kH, c++);
    benchmark::DoNotOptimize(b.Bits());
    benchmark::ClobberMemory();
  }
  FillDWords = saved;
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
void FillRectPortable(benchmark::State& s) {
  FillRect4K(s, FillDWordsRef);
}
void FillRectSimd(benchmark::State& s) {
  FillRect4K(s, FillDWordsSse2);
}

void Memset4K(benchmark::State& state) {
  std::vector<TColor32> buf(size_t(kW) * kH);
  int v = 0;
  for (auto _ : state) {
    std::memset(buf.data(), v++ & 0xFF, buf.size() * 4);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

BENCHMARK(FillRectPortable);
BENCHMARK(FillRectSimd);
BENCHMARK(Memset4K);

}  // namespace

// The image library's kernel resampler with every core: Lanczos and triangle
// resizes of a 24-megapixel picture to 25 % and to one pixel per 40 x 40
// block (the mosaic's cell colours), and the same with one worker.
// bench/resize-peers.sh runs these beside libvips, ImageMagick and Pillow. The
// picture is the one bench_resize writes with --write-ppm.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/bench_peer_timing.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"

namespace {

using imaging::TIEBitmap;

// Builds the picture from a fixed seed, so each run resamples the same pixels: a horizontal ramp,
// a vertical ramp and a checkerboard, one per channel, all sharing the pixel's noise.
std::unique_ptr<TIEBitmap> TestPicture(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, imaging::ie24RGB);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      // A linear congruential step that relies on unsigned wrap at 2^32. The noise comes from the
      // top byte because the low bits of such a generator repeat after short periods.
      seed = seed * 1664525u + 1013904223u;
      const uint32_t noise = (seed >> 24) & 31;
      // The mask wraps bright sums: at x = 5999 of 6000 the ramp gives 254, and noise of 31 makes
      // 285, stored as 29.
      row[3 * x + 2] = static_cast<uint8_t>((x * 255 / w + noise) & 255);
      row[3 * x + 1] = static_cast<uint8_t>((y * 255 / h + noise) & 255);
      // Cells are 37 x 23 pixels. The values stay within 40 to 71 or 200 to 231, so no mask is
      // needed.
      row[3 * x] = static_cast<uint8_t>((((x / 37) ^ (y / 23)) & 1) ? 200 + noise : 40 + noise);
    }
  }
  return b;
}

TIEBitmap* BigPicture() {
  // Made on the first call and then shared by all the benchmarks, so it must stay unaltered
  // between them. The caller doesn't own the pointer.
  static std::unique_ptr<TIEBitmap> picture = TestPicture(6000, 4000);
  return picture.get();
}

void Resize(benchmark::State& state, int dstW, int dstH, imaging::TResampleFilter filter,
            int workers) {
  // Fetching the source and allocating the target before the loop keeps both out of the timed
  // iterations.
  TIEBitmap* src = BigPicture();
  TIEBitmap dst(dstW, dstH, imaging::ie24RGB);
  imaging::BandWorkerLimit = workers;
  for (auto _ : state) {
    imaging::ResampleBitmap(src, &dst, filter, nullptr, nullptr);
    benchmark::DoNotOptimize(dst.GetScanline(0));
  }
  imaging::BandWorkerLimit = 0;
  // Counts source pixels, 24,000,000 an iteration, so rates compare across target sizes. The
  // numbers must match the size in BigPicture.
  state.SetItemsProcessed(state.iterations() * int64_t{6000} * 4000);
}

// A quarter of each side leaves a sixteenth of the pixels, 1.5 million.
void BM_Lanczos24MpTo25PercentAllCores(benchmark::State& s) {
  Resize(s, 1500, 1000, imaging::rfLanczos3, 0);
}
void BM_Triangle24MpTo25PercentAllCores(benchmark::State& s) {
  Resize(s, 1500, 1000, imaging::rfTriangle, 0);
}
void BM_Lanczos24MpToBlocksOf40AllCores(benchmark::State& s) {
  Resize(s, 150, 100, imaging::rfLanczos3, 0);
}
void BM_Triangle24MpToBlocksOf40AllCores(benchmark::State& s) {
  Resize(s, 150, 100, imaging::rfTriangle, 0);
}
void BM_Lanczos24MpTo25PercentOneWorker(benchmark::State& s) {
  Resize(s, 1500, 1000, imaging::rfLanczos3, 1);
}
void BM_Triangle24MpTo25PercentOneWorker(benchmark::State& s) {
  Resize(s, 1500, 1000, imaging::rfTriangle, 1);
}
void BM_Lanczos24MpToBlocksOf40OneWorker(benchmark::State& s) {
  Resize(s, 150, 100, imaging::rfLanczos3, 1);
}
void BM_Triangle24MpToBlocksOf40OneWorker(benchmark::State& s) {
  Resize(s, 150, 100, imaging::rfTriangle, 1);
}

BENCHMARK(BM_Lanczos24MpTo25PercentAllCores)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Triangle24MpTo25PercentAllCores)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Lanczos24MpToBlocksOf40AllCores)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Triangle24MpToBlocksOf40AllCores)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Lanczos24MpTo25PercentOneWorker)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Triangle24MpTo25PercentOneWorker)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Lanczos24MpToBlocksOf40OneWorker)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Triangle24MpToBlocksOf40OneWorker)->Apply(benchtiming::PeerTimed);

}  // namespace

BENCHMARK_MAIN();

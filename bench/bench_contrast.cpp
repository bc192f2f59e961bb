// Contrast over a poster-sized mosaic (9600 x 6444, a 40 x 27 inch print at
// 240 dots per inch), as "Use a single cell" raises it after the blend: the
// program's whole step (the mosaic into a view of the image library, the
// library's Contrast, the result back), and the library's Contrast on the
// view alone with the view's automatic undo step on and off. The undo step
// copies the whole picture into the library's temporary file first; the
// program switches it off on its views.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingview.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Functions32.h"

namespace {

constexpr int kWidth = 9600, kHeight = 6444;

// Cells of 48 pixels in many flat colours with a soft gradient across, as a
// blended mosaic of flat tiles looks.
void Poster(bm32::TBitmap32& b) {
  b.SetSize(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    bm32::TColor32* row = b.RowPointer(y);
    for (int x = 0; x < kWidth; ++x) {
      const int cell = (x / 48) * 7 + (y / 48) * 13;
      row[x] = bm32::MakeColor32(static_cast<uint8_t>((cell * 37 + x / 40) % 256),
                                 static_cast<uint8_t>((cell * 59 + y / 30) % 256),
                                 static_cast<uint8_t>((cell * 83) % 256));
    }
  }
}

void Megapixels(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

// The program's step on a fresh copy of the mosaic each time (the copy is
// not timed).
void BM_MosaicContrastPoster(benchmark::State& state) {
  bm32::TBitmap32 original, mosaic;
  Poster(original);
  for (auto _ : state) {
    state.PauseTiming();
    mosaic.SetSize(kWidth, kHeight);
    std::copy_n(original.Bits(), size_t(kWidth) * kHeight, mosaic.Bits());
    state.ResumeTiming();
    mosaic::AdjustContrast(mosaic, 40);
    benchmark::DoNotOptimize(mosaic.Bits());
  }
  Megapixels(state);
}
BENCHMARK(BM_MosaicContrastPoster)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's Contrast on a view holding the mosaic, with the view's
// automatic undo step (1) and without it (0); the undo list is emptied
// between rounds, untimed.
void BM_ViewContrastPoster(benchmark::State& state) {
  bm32::TBitmap32 mosaic;
  Poster(mosaic);
  imaging::TImagingView view;
  mosaic::CopyToImageView(mosaic, view);
  imaging::TImagingProc* proc = view.GetProc();
  proc->AutoUndo = state.range(0) != 0;
  for (auto _ : state) {
    proc->Contrast(5);
    benchmark::DoNotOptimize(view.GetIEBitmap()->GetScanline(0));
    state.PauseTiming();
    proc->ClearAllUndo();
    state.ResumeTiming();
  }
  Megapixels(state);
}
BENCHMARK(BM_ViewContrastPoster)
    ->ArgName("undo")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

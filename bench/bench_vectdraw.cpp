#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "bench_viewhost.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingvect.h"

// Small vector objects drawn into a picture (DrawObjectsOnBitmap, with and
// without the antialiasing switch) and by the view's own paint of its back
// buffer at 100 % (offscreen): 1,000, 10,000 and 100,000 of them on a 64 x 48
// and on a 2000 x 2000 picture. The objects are boxes of 5 x 3 pixels; boxes
// of 5 x 64 (a record's default height; on the small picture they reach
// from its top row past its bottom), whose antialiased outlines are many one-pixel spans
// each; or a mix of small lines, filled boxes, ellipses, polylines, half
// see-through boxes and boxes with a soft shadow, spread over the picture.
// The first draw, which makes the view's layers and back buffer, is not
// timed. The boxes are also drawn, from none to 100,000 of them, while every
// thread of Qt's global pool is taken by a task that waits until the
// benchmark ends ("busy" 1), as in a program whose own work fills that pool.
namespace {

// Every thread of Qt's global pool taken, from construction until
// destruction, by a task that waits to be let go.
class TBusyPool {
 public:
  TBusyPool() : pool_(*QThreadPool::globalInstance()), count_(pool_.maxThreadCount()) {
    for (int i = 0; i < count_; ++i)
      pool_.start([this] {
        started_.release();
        gate_.acquire();
      });
    started_.acquire(count_);
  }
  ~TBusyPool() {
    gate_.release(count_);
    pool_.waitForDone();
  }
  TBusyPool(const TBusyPool&) = delete;
  TBusyPool& operator=(const TBusyPool&) = delete;

 private:
  QThreadPool& pool_;
  const int count_;
  QSemaphore started_, gate_;
};

enum Mix { kBoxes, kTallBoxes, kMixed };

void AddObjects(imaging::TImagingVect& view, int count, int w, int h, Mix mix) {
  uint32_t seed = 2024;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    imaging::TIEVRecord r;
    r.X1 = int((seed >> 8) % uint32_t(w - 6));
    r.Y1 = int((seed >> 20) % uint32_t(mix == kTallBoxes ? std::max(h - 64, 1) : h - 4));
    r.X2 = r.X1 + 4;
    r.Y2 = r.Y1 + (mix == kTallBoxes ? 63 : 2);
    r.Kind = imaging::vkBox;
    r.PenColor = platform::TColor(seed & 0xFFFFFF);
    if (mix == kMixed) {
      r.BrushStyle = platform::bsSolid;
      r.BrushColor = platform::TColor((seed >> 4) & 0xFFFFFF);
      switch (i % 6) {
        case 0:
          r.Kind = imaging::vkLine;
          break;
        case 1:
          r.Kind = imaging::vkEllipse;
          break;
        case 2:
          r.Kind = imaging::vkPolyline;
          r.Points = {{0, 0}, {4, 1}, {2, 2}};
          r.PointBounds = platform::TRect{0, 0, 4, 2};
          break;
        case 3:
          r.Transparency = 128;
          break;
        case 4:
          r.Shadow.Enabled = true;
          r.Shadow.Radius = 1;
          r.Shadow.OffsetX = r.Shadow.OffsetY = 1;
          break;
        default:
          break;
      }
    }
    view.AddObject(r);
  }
}

// The pool taken for the benchmark when its third argument says so.
std::unique_ptr<TBusyPool> PoolAsAsked(const benchmark::State& state) {
  return state.range(2) ? std::make_unique<TBusyPool>() : nullptr;
}

void OnBitmap(benchmark::State& state, Mix mix, bool antialias) {
  const int count = int(state.range(0)), side = int(state.range(1));
  const int w = side == 0 ? 64 : 2000, h = side == 0 ? 48 : 2000;
  imaging::TImagingVect view;
  AddObjects(view, count, w, h, mix);
  imaging::TIEBitmap picture(w, h, imaging::ie24RGB);
  picture.Fill(0xFFFFFF);
  const auto busy = PoolAsAsked(state);
  // The view's layers are made by the first draw and kept.
  view.DrawObjectsOnBitmap(&picture, imaging::IEV_ALL, antialias);
  for (auto _ : state) {
    view.DrawObjectsOnBitmap(&picture, imaging::IEV_ALL, antialias);
    benchmark::DoNotOptimize(picture.GetScanline(0));
  }
  state.counters["us_per_object"] =
      benchmark::Counter(double(std::max(count, 1)), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void ViewPaint(benchmark::State& state, Mix mix) {
  const int count = int(state.range(0)), side = int(state.range(1));
  const int w = side == 0 ? 64 : 2000, h = side == 0 ? 48 : 2000;
  benchviewhost::BenchViewHost host(w, h);
  imaging::TImagingVect view;
  view.SetHost(&host);
  view.GetIEBitmap()->Allocate(w, h, imaging::ie24RGB);
  view.GetIEBitmap()->Fill(0xFFFFFF);
  view.SetZoom(100);
  AddObjects(view, count, w, h, mix);
  QImage window(w, h, QImage::Format_RGB32);
  const auto busy = PoolAsAsked(state);
  host.HostInvalidate();
  host.PaintPending(view, window);
  for (auto _ : state) {
    view.Update();
    host.HostInvalidate();
    host.PaintPending(view, window);
    benchmark::DoNotOptimize(window.constBits());
  }
  state.counters["us_per_object"] =
      benchmark::Counter(double(std::max(count, 1)), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  view.SetHost(nullptr);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int side : {0, 1})
    for (int count : {1000, 10000, 100000}) b->Args({count, side, 0});
  b->ArgNames({"objects", "large", "busy"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// From no object to 100,000, with Qt's global pool idle and busy.
void SizesAndPool(benchmark::internal::Benchmark* b) {
  for (int side : {0, 1})
    for (int busy : {0, 1})
      for (int count : {0, 1, 20, 1000, 10000, 100000}) b->Args({count, side, busy});
  b->ArgNames({"objects", "large", "busy"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_BoxesOnBitmap(benchmark::State& state) {
  OnBitmap(state, kBoxes, false);
}
BENCHMARK(BM_BoxesOnBitmap)->Apply(SizesAndPool);

void BM_TallBoxesOnBitmap(benchmark::State& state) {
  OnBitmap(state, kTallBoxes, false);
}
BENCHMARK(BM_TallBoxesOnBitmap)->Apply(Sizes);

void BM_MixedOnBitmap(benchmark::State& state) {
  OnBitmap(state, kMixed, false);
}
BENCHMARK(BM_MixedOnBitmap)->Apply(Sizes);

// The antialiasing switch: without the vector painter every object is drawn
// at twice the size and scaled down.
void BM_MixedOnBitmapSupersampled(benchmark::State& state) {
  const bool allowed = imaging::GdiPlusAllowed;
  imaging::GdiPlusAllowed = false;
  OnBitmap(state, kMixed, true);
  imaging::GdiPlusAllowed = allowed;
}
BENCHMARK(BM_MixedOnBitmapSupersampled)->Apply(Sizes);

void BM_BoxesViewPaint(benchmark::State& state) {
  ViewPaint(state, kBoxes);
}
BENCHMARK(BM_BoxesViewPaint)->Apply(SizesAndPool);

void BM_TallBoxesViewPaint(benchmark::State& state) {
  ViewPaint(state, kTallBoxes);
}
BENCHMARK(BM_TallBoxesViewPaint)->Apply(Sizes);

void BM_MixedViewPaint(benchmark::State& state) {
  ViewPaint(state, kMixed);
}
BENCHMARK(BM_MixedViewPaint)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  return benchviewhost::RunViewBenchmarks(argc, argv);
}

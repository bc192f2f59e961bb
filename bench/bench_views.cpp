#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_viewhost.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "platform/Graphics.h"
#include "platform/tests/BusyPool.h"

// One paint of an image view showing a 24-megapixel picture (6,000 x 4,000)
// in a 1920 x 1080 window: the back buffer composed again (as after a zoom
// or a scroll) and handed to the window, at fit and at 100 %; and one tick
// of the animated selection outline, which repaints only the outline.
// The window is a 1920 x 1080 picture painted as the widget paints. Besides,
// a transition over that window, from what it shows to a picture of
// 1280 x 720 that the start scales: the start (start_ms) and each of four
// ticks to its end (tick_ms), with Qt's global pool idle ("busy" 0), every
// thread of it taken by a task that waits to be let go (1), or by one that
// waits for the window's thread to have drawn (2).
namespace {

constexpr int kW = 6000, kH = 4000, kClientW = 1920, kClientH = 1080;

struct Scene {
  benchviewhost::BenchViewHost host{kClientW, kClientH};
  imaging::TImagingView view;
  QImage window{kClientW, kClientH, QImage::Format_RGB32};

  Scene() {
    view.SetHost(&host);
    imaging::TIEBitmap* p = view.GetIEBitmap();
    p->Allocate(kW, kH, imaging::ie24RGB);
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = p->GetScanline(y);
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x * 3] = static_cast<uint8_t>((x * 255 / kW + (seed >> 28)) & 255);
        row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / kH + (seed >> 29)) & 255);
        row[x * 3 + 2] = static_cast<uint8_t>(((x + y) * 127 / kW + (seed >> 27)) & 255);
      }
    }
    view.Update();
  }

  void PaintPending() { host.PaintPending(view, window); }
};

void FullPaints(benchmark::State& state, bool fit) {
  Scene s;
  if (fit)
    s.view.Fit();
  else
    s.view.SetZoom(100);
  for (auto _ : state) {
    s.view.InvalidateViewRect(platform::TRect{0, 0, kClientW, kClientH});
    s.host.HostInvalidate();
    s.PaintPending();
    benchmark::DoNotOptimize(s.window.constBits());
  }
}

void BM_PaintAtFit(benchmark::State& state) {
  FullPaints(state, true);
}
BENCHMARK(BM_PaintAtFit)->Unit(benchmark::kMillisecond);

void BM_PaintAt100(benchmark::State& state) {
  FullPaints(state, false);
}
BENCHMARK(BM_PaintAt100)->Unit(benchmark::kMillisecond);

// One step of the marching outline of a selection (rectangle or ellipse
// over most of the picture) at fit; the counter is the timer's interval,
// so the time of one tick over it is the processor share of the animation.
void OutlineTicks(benchmark::State& state, bool ellipse) {
  Scene s;
  s.view.Fit();
  s.view.SetSelectionBase(imaging::iesbBitmap);
  if (ellipse) {
    s.view.SetMouseInteract(imaging::miSelectCircle);
    // An ellipse is the polygon the circle drag leaves.
    const int ox = s.view.BitmapToScreenX(500), oy = s.view.BitmapToScreenY(400);
    const int ex = s.view.BitmapToScreenX(5500), ey = s.view.BitmapToScreenY(3600);
    s.view.MouseDown(imaging::iembLeft, imaging::iessLeft, ox, oy);
    s.view.MouseMove(imaging::iessLeft, ex, ey);
    s.view.MouseUp(imaging::iembLeft, 0, ex, ey);
  } else {
    s.view.SelectRect(500, 400, 5500, 3600);
  }
  s.host.HostInvalidate();
  s.PaintPending();
  for (auto _ : state) {
    s.view.SelectionTimerTick();
    s.PaintPending();
    benchmark::DoNotOptimize(s.window.constBits());
  }
  state.counters["interval_ms"] = s.view.SelectionTimerInterval();
}

void BM_OutlineTickRectangle(benchmark::State& state) {
  OutlineTicks(state, false);
}
BENCHMARK(BM_OutlineTickRectangle)->Unit(benchmark::kMicrosecond);

void BM_OutlineTickEllipse(benchmark::State& state) {
  OutlineTicks(state, true);
}
BENCHMARK(BM_OutlineTickEllipse)->Unit(benchmark::kMicrosecond);

void BM_Transition(benchmark::State& state) {
  const imaging::TIETransitionType effect =
      state.range(0) == 0 ? imaging::iettCrossDissolve : imaging::iettCircularWipeFromCenter;
  Scene s;
  s.view.Fit();
  s.host.HostInvalidate();
  s.PaintPending();
  platform::TBitmap before;
  before.AssignImage(s.view.BackBufferImage());
  platform::TBitmap after;
  after.SetPixelFormat(platform::pf24bit);
  after.SetSize(1280, 720);
  for (int y = 0; y < 720; ++y) {
    uint8_t* row = after.ScanLine(y);
    for (int x = 0; x < 1280 * 3; ++x) row[x] = uint8_t(x ^ y);
  }
  s.view.SetOnTransitionStop([](imaging::TIETransitionView*) {});
  imaging::TIETransitionEffects& t = *s.view.TransitionEffects();
  uint32_t now = 0;
  t.Clock = [&] { return now; };
  std::unique_ptr<platform::testing::TBusyPool> busy;
  if (state.range(1) > 0)
    busy = std::make_unique<platform::testing::TBusyPool>(
        0, 0,
        state.range(1) == 1 ? platform::testing::TPoolWaiting::ToBeLetGo
                            : platform::testing::TPoolWaiting::ForTheDrawing);
  using Clock = std::chrono::steady_clock;
  Clock::duration starting{}, ticking{};
  int64_t ticks = 0;
  for (auto _ : state) {
    now = 1000;
    const Clock::time_point a = Clock::now();
    t.Start(before, after, effect, 400);
    t.Timer().SetEnabled(false);
    const Clock::time_point b = Clock::now();
    for (uint32_t elapsed : {100u, 200u, 300u, 400u}) {
      now = 1000 + elapsed;
      t.Tick();
      ++ticks;
    }
    ticking += Clock::now() - b;
    starting += b - a;
  }
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  state.counters["start_ms"] = ms(starting) / double(state.iterations());
  state.counters["tick_ms"] = ms(ticking) / double(ticks);
  if (busy) {
    busy->Release();
    if (busy->Hung()) state.SkipWithError("the transition waited for Qt's pool");
  }
}
BENCHMARK(BM_Transition)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"wipe", "busy"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return benchviewhost::RunViewBenchmarks(argc, argv);
}

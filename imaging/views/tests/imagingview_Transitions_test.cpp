#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"
#include "imaging/views/tests/GrabbedPixels.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/tests/BusyPool.h"

namespace imaging {
namespace {

using platform::TBitmap;

void Fill(TImagingView& view, int w, int h, TRGB colour) {
  TIEBitmap* bmp = view.GetIEBitmap();
  bmp->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bmp->SetPixel24(x, y, colour);
  view.Update();
}

// A framework bitmap holding what the view's window shows now.
std::unique_ptr<TBitmap> Shown(const TImagingView& view) {
  auto b = std::make_unique<TBitmap>();
  b->AssignImage(view.BackBufferImage());
  return b;
}

// The first transition event set makes the object; reading one before that
// makes nothing.
TEST(ImagingViewTransitions, ObjectIsMadeWhenAnEventIsFirstSet) {
  const std::vector<std::pair<std::string, std::function<void(TImagingView&)>>> setters = {
      {"stop", [](TImagingView& v) { v.SetOnTransitionStop([](TIETransitionView*) {}); }},
      {"step", [](TImagingView& v) { v.SetOnTransitionStep([](TIETransitionView*, int) {}); }},
      {"paint",
       [](TImagingView& v) {
         v.SetOnTransitionPaint([](TIETransitionView*, TBitmap&, TIETransitionEffects&, int) {});
       }},
  };
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    TImagingView view;
    EXPECT_FALSE(view.GetOnTransitionStop());
    EXPECT_FALSE(view.GetOnTransitionStep());
    EXPECT_FALSE(view.GetOnTransitionPaint());
    EXPECT_EQ(view.TransitionEffects(), nullptr);
    set(view);
    TIETransitionEffects* made = view.TransitionEffects();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(name == "stop", static_cast<bool>(view.GetOnTransitionStop()));
    EXPECT_EQ(name == "step", static_cast<bool>(view.GetOnTransitionStep()));
    EXPECT_EQ(name == "paint", static_cast<bool>(view.GetOnTransitionPaint()));
    // The other events go to the same object.
    view.SetOnTransitionStop([](TIETransitionView*) {});
    view.SetOnTransitionStep([](TIETransitionView*, int) {});
    EXPECT_EQ(view.TransitionEffects(), made);
    EXPECT_TRUE(view.GetOnTransitionStop());
    EXPECT_TRUE(view.GetOnTransitionStep());
  }
}

// A cross dissolve from a white picture to a black one, played in the
// view's window: halfway the window shows grey, the events carry the view,
// and at the end the view paints itself again with the new picture.
TEST(ImagingViewTransitions, WindowShowsTheFramesAndThenThePicture) {
  platform::EnsureWidgetApplication();
  TImagingView view;
  view.SetBorderStyle(bsNone);
  TImagingViewWidget widget(&view);
  widget.resize(120, 90);
  widget.show();
  Fill(view, 40, 30, TRGB{255, 255, 255});
  view.SetBackground(platform::clBlack);
  ASSERT_TRUE(view.PrepareBackBuffer());
  const auto before = Shown(view);
  Fill(view, 40, 30, TRGB{0, 0, 0});
  ASSERT_TRUE(view.PrepareBackBuffer());
  const auto after = Shown(view);

  std::vector<int> steps;
  int stops = 0;
  TIETransitionView* sender = nullptr;
  view.SetOnTransitionPaint([&](TIETransitionView* s, TBitmap&, TIETransitionEffects&, int step) {
    sender = s;
    steps.push_back(step);
  });
  view.SetOnTransitionStop([&](TIETransitionView*) { ++stops; });
  TIETransitionEffects& t = *view.TransitionEffects();
  uint32_t now = 1000;
  t.Clock = [&] { return now; };
  t.Start(*before, *after, iettCrossDissolve, 400);
  EXPECT_EQ(view.PaintLockCount(), 1);
  t.Timer().SetEnabled(false);  // the test ticks by hand
  t.Tick();                     // step 0: the picture before
  now += 200;
  t.Tick();  // shows step 0 again, prepares step 512
  t.Tick();  // step 512: halfway
  EXPECT_EQ(sender, &view);
  ASSERT_EQ(steps.back(), 512);
  const QImage half = widget.viewport()->grab().toImage();
  const QRgb centre = viewtest::WindowPixel(half, 60, 45);
  EXPECT_NEAR(qRed(centre), 127, 2);
  EXPECT_EQ(qRed(centre), qGreen(centre));
  // Outside the picture the background shows unchanged.
  EXPECT_EQ(viewtest::WindowPixel(half, 2, 2), qRgb(0, 0, 0));
  now += 200;
  t.Tick();  // the end: the target and the stop
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(steps.back(), 1024);
  EXPECT_EQ(view.PaintLockCount(), 0);
  const QImage end = widget.viewport()->grab().toImage();
  EXPECT_EQ(viewtest::WindowPixel(end, 60, 45), qRgb(0, 0, 0));
}

// Each of the two stops: the transition ends at once, gives back the paint
// lock and tells its stop event once.
TEST(ImagingViewTransitions, ResizeAndBlankStopARunningTransition) {
  platform::EnsureWidgetApplication();
  const std::vector<std::pair<std::string, std::function<void(TImagingView&, QWidget&)>>> stops = {
      {"resize", [](TImagingView&, QWidget& w) { w.resize(w.width() + 30, w.height()); }},
      {"blank", [](TImagingView& v, QWidget&) { v.Blank(); }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    TImagingView view;
    TImagingViewWidget widget(&view);
    widget.resize(100, 80);
    widget.show();
    Fill(view, 30, 20, TRGB{10, 200, 30});
    ASSERT_TRUE(view.PrepareBackBuffer());
    const auto shown = Shown(view);
    int stopped = 0;
    view.SetOnTransitionStop([&](TIETransitionView*) { ++stopped; });
    TIETransitionEffects& t = *view.TransitionEffects();
    t.Start(*shown, *shown, iettLeftRight1, 60000);
    t.Timer().SetEnabled(false);
    t.Tick();
    ASSERT_TRUE(t.Running());
    stop(view, widget);
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(view.PaintLockCount(), 0);
    if (name == "blank") {
      EXPECT_TRUE(view.IsEmptyImage());
    }
  }
}

// The view's own updates show and hide scroll bars, which resize the client
// area: those resizes leave a transition running.
TEST(ImagingViewTransitions, ResizeDuringAnUpdateKeepsTheTransition) {
  struct BarsResizeHost : viewtest::FakeHost {
    TImagingView* view = nullptr;
    int resizes = 0;
    void HostShowScrollBar(bool horizontal, bool show) override {
      FakeHost::HostShowScrollBar(horizontal, show);
      ++resizes;
      view->ClientResized();
    }
  } host;
  TImagingView view;
  host.view = &view;
  view.SetHost(&host);
  Fill(view, 30, 20, TRGB{1, 2, 3});
  ASSERT_TRUE(view.PrepareBackBuffer());
  const auto shown = Shown(view);
  view.SetOnTransitionStop([](TIETransitionView*) {});
  TIETransitionEffects& t = *view.TransitionEffects();
  t.Start(*shown, *shown, iettCrossDissolve, 60000);
  t.Timer().SetEnabled(false);
  const int before = host.resizes;
  Fill(view, 400, 300, TRGB{1, 2, 3});  // the bars come
  EXPECT_GT(host.resizes, before);
  EXPECT_TRUE(t.Running());
  view.ClientResized();
  EXPECT_FALSE(t.Running());
  view.SetHost(nullptr);
}

// What a view's window shows through a transition of Effect and once it
// ended (a checksum a frame), ticked by hand on a clock the test drives:
// from the view's picture to one of another size, which the start scales,
// on a window of 360 x 280, so that every copy, scaling and fill of the
// frames is one that Qt's painter would hand to its pool in pieces.
std::vector<uint32_t> PlayedFrames(TIETransitionType effect) {
  TImagingView view;
  view.SetBorderStyle(bsNone);
  TImagingViewWidget widget(&view);
  widget.resize(360, 280);
  widget.show();
  TIEBitmap* picture = view.GetIEBitmap();
  picture->Allocate(360, 280, ie24RGB);
  for (int y = 0; y < 280; ++y)
    for (int x = 0; x < 360; ++x)
      picture->SetPixel24(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t((x * y) >> 6)});
  view.Update();
  EXPECT_TRUE(view.PrepareBackBuffer());
  const auto before = Shown(view);
  TBitmap after;
  after.SetPixelFormat(platform::pf24bit);
  after.SetSize(170, 130);
  for (int y = 0; y < 130; ++y)
    for (int x = 0; x < 170; ++x) {
      uint8_t* p = after.ScanLine(y) + x * 3;
      p[0] = uint8_t(255 - x);
      p[1] = uint8_t(3 * y);
      p[2] = uint8_t(x ^ y);
    }
  view.SetOnTransitionStop([](TIETransitionView*) {});
  TIETransitionEffects& t = *view.TransitionEffects();
  uint32_t now = 1000;
  t.Clock = [&] { return now; };
  if (effect == iettPanZoom)
    t.StartPanZoom(*picture, {-40, -30, 200, 150}, {100, 80, 380, 300}, 360, 280, 400);
  else
    t.Start(*before, after, effect, 400);
  t.Timer().SetEnabled(false);
  std::vector<uint32_t> sums;
  for (uint32_t elapsed : {0u, 100u, 200u, 300u, 400u}) {
    now = 1000 + elapsed;
    t.Tick();
    // Read a row at a time: a call for each pixel took a good part of the
    // case's time.
    const QImage shown = widget.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    uint32_t h = 2166136261u;
    for (int y = 0; y < shown.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
      for (int x = 0, w = shown.width(); x < w; ++x) h = (h ^ (row[x] & 0xFFFFFF)) * 16777619u;
    }
    sums.push_back(h);
  }
  EXPECT_FALSE(t.Running());
  return sums;
}

// With every thread of Qt's pool busy on tasks that wait to be let go, or
// for the window's thread to give them a result once it has drawn, a
// transition starts and ticks, and its window is painted, showing what it
// shows with an idle pool: a blend, a zoom, figures cut through regions,
// bars and a pan and zoom. The pool's guard turns a wait for the pool into
// a failure.
TEST(ImagingViewTransitions, ATransitionStartsAndTicksWithQtsPoolBusy) {
  platform::EnsureWidgetApplication();
  const TIETransitionType effects[] = {iettCrossDissolve,          iettCenterZoom1,
                                       iettCircularWipeFromCenter, iettHeartWipeOut,
                                       iettBarsInFromRight,        iettPanZoom};
  std::vector<std::vector<uint32_t>> idle;
  for (TIETransitionType e : effects) idle.push_back(PlayedFrames(e));
  const struct {
    const char* name;
    int limit, queued;
    platform::testing::TPoolWaiting how;
  } cases[] = {
      {"tasks that wait to be let go", 0, 0, platform::testing::TPoolWaiting::ToBeLetGo},
      {"tasks that wait for the window's thread", 0, 2,
       platform::testing::TPoolWaiting::ForTheDrawing},
      {"a pool of one thread", 1, 2, platform::testing::TPoolWaiting::ToBeLetGo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TBusyPool busy(c.limit, c.queued, c.how);
    for (size_t i = 0; i < std::size(effects); ++i)
      EXPECT_EQ(PlayedFrames(effects[i]), idle[i]) << TransitionName(effects[i]);
    busy.Release();
    EXPECT_FALSE(busy.Hung());
  }
}

}  // namespace
}  // namespace imaging

#include "imaging/processing/imagingproc_Transitions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/iexcanvasutils.h"
#include "imaging/processing/iextratransitions.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"

namespace imaging {
namespace {

using platform::TBitmap;

// Two pictures that differ at every pixel and in every channel.
std::unique_ptr<TBitmap> Picture(int w, int h, bool second) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(platform::pf24bit);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      row[x * 3 + 0] = static_cast<uint8_t>(second ? 200 + x % 40 : 10 + y % 50);
      row[x * 3 + 1] = static_cast<uint8_t>(second ? 30 : 180 + x % 60);
      row[x * 3 + 2] = static_cast<uint8_t>(second ? 90 + y % 30 : 240 - x % 20);
    }
  }
  return b;
}

// Pixels of the frame that differ from the picture.
// (A row's address is asked for once: asked for each pixel, it took much of
// the time of the cases that compare every frame.)
int Differing(TBitmap& a, TBitmap& b) {
  int n = 0;
  const int w = a.Width();
  for (int y = 0; y < a.Height(); ++y) {
    const uint8_t* ra = a.ScanLine(y);
    const uint8_t* rb = b.ScanLine(y);
    for (int x = 0; x < w * 3; x += 3)
      n += ra[x] != rb[x] || ra[x + 1] != rb[x + 1] || ra[x + 2] != rb[x + 2];
  }
  return n;
}

class CanvasView : public TIETransitionView {
 public:
  CanvasView() {
    screen.SetPixelFormat(platform::pf24bit);
    screen.SetSize(64, 48);
  }
  platform::TCanvas* GetControlCanvas() override { return &screen.Canvas(); }
  platform::TColor Background() const override { return platform::RGB(0, 128, 255); }
  void LockPaint() override { ++locks; }
  int UnlockPaintNoUpdate() override { return --locks; }
  void Update() override { ++updates; }
  TBitmap screen;
  int locks = 0, updates = 0;
};

// The engine's timer needs an application object: the widget application,
// which the program's other tests need as well, whichever runs first.
void EnsureApp() {
  platform::EnsureWidgetApplication();
}

// Frames that by design are not exactly the two pictures.
struct Ends {
  int firstSlack = 0;              // pixels of the first frame allowed to differ from the source
  int lastSlack = 0;               // percent of the last frame allowed to differ from the target
  bool throughBackground = false;  // a fade that starts or ends on the background
};

Ends ExpectedEnds(int effect, int W, int H) {
  switch (effect) {
    case iettFadeOut:
    case iettFadeIn:
      return {0, 0, true};
    case iettLeftRight2:  // the red edge line is drawn from the first frame on
    case iettRightLeft2:
    case iettUpDown2:
    case iettDownUp2:
      return {std::max(W, H), 3, false};
    case iettRandomPoints:  // random picks leave a few pixels or boxes behind
    case iettRandomBoxes:
      return {0, 5, false};
    default:
      break;
  }
  // Figures and bands that stop short of the frame's edges or corners, and
  // the page flip's edge line (values 180, 187, 192, 196 to 209, 211, 212
  // play "Zigzag Wipe from Vertical Center", "Page Flip 2", "Random Hearts",
  // the expanding figures, the figure wipes from and to the centre and two
  // in-and-out wipes): the final refresh shows the exact target.
  if (effect == 180 || effect == 187 || effect == 192 || (effect >= 196 && effect <= 209) ||
      effect == 211 || effect == 212)
    return {0, 20, false};
  return {};
}

TEST(Transitions, EveryEffectGoesFromSourceToTargetThroughAMix) {
  EnsureApp();
  const int W = 64, H = 48;
  auto S = Picture(W, H, false), T = Picture(W, H, true);
  int played = 0;
  for (int v = iettCrossDissolve; v < iettPanZoom; ++v) {
    auto effect = static_cast<TIETransitionType>(v);
    if (!TransitionAvailable(effect)) continue;
    ++played;
    SCOPED_TRACE(std::to_string(v) + " " + TransitionName(effect));
    CanvasView view;
    TIETransitionEffects e(&view);
    e.Clock = [] { return 7u; };  // the random effects' seed
    e.Start(*S, *T, effect, 1000);
    const Ends ends = ExpectedEnds(v, W, H);
    e.PaintFrame(0);
    if (!ends.throughBackground) {
      EXPECT_LE(Differing(e.Frame(), *S), ends.firstSlack);
    }
    e.PaintFrame(512);
    EXPECT_GT(Differing(e.Frame(), *S), 0);
    EXPECT_GT(Differing(e.Frame(), *T), 0);
    for (int step = 576; step <= 1024; step += 64) e.PaintFrame(step);
    if (!ends.throughBackground) {
      EXPECT_LE(Differing(e.Frame(), *T) * 100, ends.lastSlack * W * H);
    }
    e.Stop();
  }
  EXPECT_EQ(played, iettPanZoom - 1);  // every value but none and pan and zoom
}

TEST(Transitions, MiddleFramesMatchProbePixels) {
  const int W = 64, H = 48;
  auto S = Picture(W, H, false), T = Picture(W, H, true);
  struct Probe {
    TIETransitionType effect;
    int x, y;
    char shows;  // 'S', 'T', 'M' for an even mix or 'B' for the background (black)
  };
  const Probe probes[] = {
      {iettLeftRight1, 10, 20, 'T'},
      {iettLeftRight1, 50, 20, 'S'},
      {iettUpDown1, 30, 5, 'T'},
      {iettUpDown1, 30, 40, 'S'},
      {iettCenter1, 32, 24, 'T'},
      {iettCenter1, 2, 2, 'S'},
      {iettCrossDissolve, 7, 9, 'M'},
      {iettFadeOutIn, 7, 9, 'B'},
      {iettWipeFromTopLeft, 5, 5, 'T'},
      {iettWipeFromTopLeft, 60, 44, 'S'},
      {iettDiamondWipeFromCenter, 32, 24, 'T'},
      {iettDiamondWipeFromCenter, 1, 1, 'S'},
      {iettSweepClockwise, 40, 10, 'T'},
      {iettSweepClockwise, 20, 10, 'S'},
      {iettCircularWipeFromCenter, 32, 24, 'T'},
  };
  EnsureApp();
  for (const Probe& p : probes) {
    SCOPED_TRACE(TransitionName(p.effect));
    TIETransitionEffects e(nullptr);
    e.Start(*S, *T, p.effect, 1000);
    e.PaintFrame(0);
    e.PaintFrame(512);
    const uint8_t* f = e.Frame().ScanLine(p.y) + p.x * 3;
    const uint8_t* s = S->ScanLine(p.y) + p.x * 3;
    const uint8_t* t = T->ScanLine(p.y) + p.x * 3;
    for (int c = 0; c < 3; ++c) {
      int want = p.shows == 'S'   ? s[c]
                 : p.shows == 'T' ? t[c]
                 : p.shows == 'B' ? 0
                                  : (s[c] + t[c]) / 2;
      EXPECT_EQ(f[c], want) << "channel " << c;
    }
  }
}

TEST(Transitions, TablePaintersMatchProbePixels) {
  struct Case {
    int record, progress, x, y;
    char shows;  // 'S' or 'T'
  };
  const Case cases[] = {
      // "Bars in from Right": even rows (3 high) show columns 50..100 at 25 ...
      {85, 25, 60, 1, 'T'},
      {85, 25, 40, 1, 'S'},
      {85, 25, 60, 4, 'S'},
      // ... and are full at 75, when the odd rows show columns 50..100.
      {85, 75, 10, 1, 'T'},
      {85, 75, 60, 4, 'T'},
      {85, 75, 40, 4, 'S'},
      // "Horizontal Blinds" at 40: slats 3 high open one row each side.
      {158, 40, 50, 2, 'T'},
      {158, 40, 50, 0, 'S'},
      // "Random Big Boxes": all at 100, none at 0.
      {184, 100, 99, 99, 'T'},
      {184, 0, 50, 50, 'S'},
      // "Wipe diagonal from Top Left" at 50 covers the upper left half.
      {132, 50, 10, 80, 'T'},
      {132, 50, 80, 30, 'S'},
      // "Unroll from Left" at 10: the target up to column 10, the roll beyond.
      {60, 10, 5, 50, 'T'},
      {60, 10, 30, 50, 'S'},
  };
  for (const Case& c : cases) {
    auto S = Picture(100, 100, false), T = Picture(100, 100, true);
    const TEffect& fx = Effect(c.record);
    SCOPED_TRACE(std::string(fx.Name) + " at " + std::to_string(c.progress));
    TBitmap frame;
    frame.Assign(S.get());
    fx.Painter(frame.Canvas(), *S, *T, {0, 0, 100, 100}, 1, c.progress);
    frame.Canvas().Flush();
    const uint8_t* want = (c.shows == 'T' ? *T : *S).ScanLine(c.y) + c.x * 3;
    EXPECT_EQ(std::memcmp(frame.ScanLine(c.y) + c.x * 3, want, 3), 0) << c.x << "," << c.y;
  }
}

TEST(Transitions, TimingCurvesStayWithinSteps) {
  struct Case {
    TIETransitionTiming timing;
    uint32_t elapsed;
    int step;
  };
  const Case cases[] = {
      {iettLinear, 500, 512},       {iettLinear, 10, 10},    {iettLinear, 1000, 1024},
      {iettExponential, 500, 82},   {iettExponential, 0, 6}, {iettLogarithmic, 500, 886},
      {iettLogarithmic, 990, 1024}, {iettLogarithmic, 0, 0}, {iettLogarithmic, 3, 0},
      {iettLinear, 5000, 1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TIETransitionEffects::StepAt(c.elapsed, 1000, c.timing, 0), c.step)
        << int(c.timing) << " at " << c.elapsed;
  EXPECT_EQ(TIETransitionEffects::StepAt(0, 0, iettLinear, 0), 1024);
}

TEST(Transitions, TicksShowFramesAndTheTargetAtTheEnd) {
  EnsureApp();
  auto S = Picture(64, 48, false), T = Picture(64, 48, true);
  CanvasView view;
  TIETransitionEffects e(&view);
  uint32_t now = 0xFFFFFF00u;  // the tick counter wraps during the transition
  e.Clock = [&] { return now; };
  std::vector<int> painted;
  int stops = 0;
  e.SetOnTransitionPaint([&](TIETransitionView*, TBitmap&, TIETransitionEffects&, int step) {
    painted.push_back(step);
  });
  e.OnTransitionStop = [&](TIETransitionView*) { ++stops; };
  e.Start(*S, *T, iettLeftRight1, 1000);
  EXPECT_EQ(view.locks, 1);
  e.Tick();
  now += 500;
  e.Tick();
  EXPECT_EQ(e.Step(), 512);
  now += 600;
  e.Tick();
  EXPECT_FALSE(e.Running());
  EXPECT_EQ(painted, (std::vector<int>{0, 0, 512, 1024}));
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(view.locks, 0);
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(Differing(view.screen, *T), 0);
  EXPECT_EQ(e.Frame().Width(), 1);
  e.Stop();
  e.Tick();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(painted.size(), 4u);
}

TEST(Transitions, TheTimerPlaysATransitionToItsEnd) {
  EnsureApp();
  auto S = Picture(64, 48, false), T = Picture(64, 48, true);
  CanvasView view;
  TIETransitionEffects e(&view);
  e.Start(*S, *T, iettCrossDissolve, 20);
  QElapsedTimer waited;
  waited.start();
  while (e.Running() && waited.elapsed() < 60000) QCoreApplication::processEvents();
  EXPECT_FALSE(e.Running());
  EXPECT_GT(e.Ticks(), 0);
  EXPECT_EQ(Differing(view.screen, *T), 0);
}

TEST(Transitions, PanZoomShowsThePictureRectangleAndClearsAroundAClippedOne) {
  EnsureApp();
  TIEBitmap pic(64, 48, ie24RGB);
  auto src = Picture(64, 48, true);
  for (int y = 0; y < 48; ++y) std::memcpy(pic.GetScanline(y), src->ScanLine(y), 64 * 3);
  CanvasView view;
  TIETransitionEffects e(&view);
  e.StartPanZoom(pic, {0, 0, 64, 48}, {0, 0, 64, 48}, 64, 48, 1000);
  e.PaintFrame(512);
  EXPECT_EQ(Differing(e.Frame(), *src), 0);
  // Starting 10 pixels left of the picture: the 54 x 48 part that exists is
  // centred, and the view's background shows beside it.
  e.StartPanZoom(pic, {-10, 0, 54, 48}, {0, 0, 64, 48}, 64, 48, 1000);
  e.PaintFrame(0);
  const uint8_t* left = e.Frame().ScanLine(10);
  EXPECT_EQ((std::array{left[0], left[1], left[2]}), (std::array<uint8_t, 3>{255, 128, 0}));
  EXPECT_EQ(std::memcmp(e.Frame().ScanLine(10) + 5 * 3, src->ScanLine(10), 3), 0);
  EXPECT_THROW(e.StartPanZoom(pic, {0, 0, 0, 48}, {0, 0, 64, 48}, 64, 48, 1000),
               platform::EInvalidOperation);
}

TEST(Transitions, RefusesWhatItCannotPlay) {
  auto S = Picture(8, 8, false);
  TBitmap empty;
  TIETransitionEffects e(nullptr);
  EXPECT_THROW(e.Start(*S, *S, iettNone, 1000), platform::EInvalidOperation);
  EXPECT_THROW(e.Start(*S, empty, iettCrossDissolve, 1000), platform::EInvalidOperation);
  EXPECT_THROW(e.Start(*S, *S, iettCrossDissolve, 0), platform::EInvalidOperation);
  EXPECT_FALSE(e.Running());
}

TEST(Transitions, DegenerateProgressAndTinyFramesDrawNothing) {
  // Sweeps at no progress and random figures on frames too small for their
  // grid: no division by zero, no endless loop, the frame keeps the source.
  struct Case {
    int record, size, progress;
  };
  const Case cases[] = {{138, 64, 0},  {139, 64, 0},  {191, 3, 100},
                        {192, 3, 100}, {193, 3, 100}, {194, 3, 100}};
  for (const Case& c : cases) {
    auto S = Picture(c.size, c.size, false), T = Picture(c.size, c.size, true);
    const TEffect& fx = Effect(c.record);
    ASSERT_NE(fx.Painter, nullptr);
    TBitmap frame;
    frame.Assign(S.get());
    fx.Painter(frame.Canvas(), *S, *T, {0, 0, c.size, c.size}, 1, c.progress);
    frame.Canvas().Flush();
    EXPECT_EQ(Differing(frame, *S), 0) << fx.Name;
  }
  EXPECT_FALSE(FanRegion(5, 5, 10, 0, 0, 0).has_value());
}

TEST(Transitions, TableAndRegionsKeepTheirShapes) {
  EXPECT_STREQ(TransitionName(iettCrossDissolve), "Cross Fade");
  EXPECT_STREQ(TransitionName(iettDiagonalBoxWipe), "Diamond Wipe In and Out");
  EXPECT_STREQ(Effect(iettZigzagWipeToHorizon - 1).Name, "Reverse Page Flip");
  EXPECT_FALSE(CreateShapeRegion(16, 0, 0, 10, 10).has_value());
  auto cross = CreateShapeRegion(128 + 10, 0, 0, 100, 100);
  ASSERT_TRUE(cross.has_value());
  EXPECT_EQ(cross->boundingRect(), QRect(12, 0, 75, 100));
  EXPECT_TRUE(cross->contains(QPoint(20, 30)));  // horizontal bar from y = 28
  EXPECT_FALSE(cross->contains(QPoint(20, 20)));
  auto heart = CreateShapeRegion(15, 0, 0, 100, 100);
  ASSERT_TRUE(heart.has_value());
  EXPECT_TRUE(heart->contains(QPoint(50, 97)));  // near the tip
  EXPECT_FALSE(heart->contains(QPoint(5, 95)));
  TComplexRegion list;
  EXPECT_FALSE(list.CreateRegion().has_value());
  for (int i = 0; i < 501; ++i) list.AddRect(i, 0, i + 1, 1);
  EXPECT_EQ(list.Capacity(), 1000);
  EXPECT_EQ(list.CreateRegion()->boundingRect(), QRect(0, 0, 501, 1));
  int fx, fy, fw, fh;
  FitRect(200, 100, 100, 100, fx, fy, fw, fh);
  EXPECT_EQ((std::array{fx, fy, fw, fh}), (std::array{0, 25, 100, 50}));
  int W, H, X, Y;
  ProgressExtent({0, 0, 300, 400}, 50, W, H, X, Y);
  EXPECT_EQ((std::array{X, Y}), (std::array{150, 200}));
}

}  // namespace
}  // namespace imaging

/*
 * Checks how a TImagingView turns picture size, zoom and view origin into client coordinates and
 * back. Tests that need a window attach a FakeHost of a chosen size, load a picture with
 * MakePattern, set zoom or origin, then compare the view's answers with values worked out by hand.
 * The host is a local declared before the view, so it outlives it, and is detached by
 * SetHost(nullptr) at the end of the test. Picture, centring and host size all feed the same
 * mapping, so changing one of them in a test shifts the expected numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/views/imagingview.h"
#include "imaging/views/tests/ViewTestUtil.h"

namespace imaging {
namespace {

using viewtest::FakeHost;
using viewtest::MakePattern;

// Largest origin expected for a 200 x 100 picture in a 150 x 150 window under one scroll bar
// setting.
struct MaxCase {
  TIEScrollStyle bars;
  int maxX, maxY;
};

TEST(ImagingViewGeometryTest, MaximumOriginAndClamping) {
  // Across, 200 - 150 leaves 50 columns to scroll, and one more with both bars on; down, 100 rows
  // fit into 150, so the maximum stays 0.
  for (const MaxCase& c : {MaxCase{ssNone, 50, 0}, MaxCase{ssBoth, 51, 0}}) {
    FakeHost host;  // 150 x 150
    TImagingView view;
    view.SetHost(&host);
    view.SetScrollBars(c.bars);
    MakePattern(view, 200, 100);
    int mx, my;
    view.GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, c.maxX) << int(c.bars);
    EXPECT_EQ(my, c.maxY) << int(c.bars);
    // Both requests lie outside the range on purpose: 80 has to come back as the maximum, -10 as
    // 0.
    view.SetViewXY(80, 30);
    EXPECT_EQ(view.ViewX(), c.maxX);
    EXPECT_EQ(view.ViewY(), 0);
    view.SetViewXY(-10, -10);
    EXPECT_EQ(view.ViewX(), 0);
    EXPECT_EQ(view.ViewY(), 0);
    view.SetHost(nullptr);
  }
}

TEST(ImagingViewGeometryTest, CentredImageMapsBothWays) {
  FakeHost host;
  host.clientW = host.clientH = host.controlW = host.controlH = 200;
  TImagingView view;
  view.SetHost(&host);
  MakePattern(view, 100, 100);
  view.SetZoom(50);
  // At 50 percent the picture is 50 pixels wide, so centring leaves (200 - 50) / 2 = 75 on each
  // side. One client pixel then spans two bitmap pixels, which is why client row 76 below gives
  // bitmap row 2.
  EXPECT_EQ(view.ImageOriginX(), 75);
  EXPECT_EQ(view.ImageOriginY(), 75);
  EXPECT_EQ(view.ScreenToBitmapX(75), 0);
  EXPECT_EQ(view.BitmapToScreenX(0), 75);
  EXPECT_EQ(view.ScreenToBitmapY(76), 2);
  view.SetHost(nullptr);
}

// A layer of its own size maps every screen pixel of the picture to the
// same pixel as the view does: 230 / 360 * 360 taken in floating point
// falls short of 230, which once moved grips and picks a row up.
TEST(ImagingViewGeometryTest, ALayerOfItsOwnSizeMapsAsTheView) {
  FakeHost host;
  host.clientW = host.clientH = host.controlW = host.controlH = 560;
  TImagingView view;
  view.SetHost(&host);
  MakePattern(view, 480, 360);
  view.SetZoom(100);
  const TIELayer* layer = view.GetLayer(0);
  // The picture is centred at (560 - 480) / 2 = 40 across and (560 - 360) / 2 = 100 down, so the
  // layer's mapping has to take off that origin as well as agree on scale. ASSERT stops at the
  // first pixel that differs.
  for (int x = 0; x < 480; ++x) ASSERT_EQ(layer->ScreenToLayerX(view.BitmapToScreenX(x)), x) << x;
  for (int y = 0; y < 360; ++y) ASSERT_EQ(layer->ScreenToLayerY(view.BitmapToScreenY(y)), y) << y;
  view.SetHost(nullptr);
}

struct ZoomCase {
  double zoom;
  int step;  // client columns per bitmap column, 0 when not uniform
};

TEST(ImagingViewGeometryTest, ZoomTablesTable) {
  for (const ZoomCase& c : {ZoomCase{300, 3}, ZoomCase{200, 2}, ZoomCase{100, 1}}) {
    FakeHost host;
    host.clientW = host.clientH = host.controlW = host.controlH = 100;
    TImagingView view;
    view.SetHost(&host);
    // At 100 and 200 percent the picture is narrower than the window. Without centring, client
    // column 0 still shows bitmap column 0, which the plain division below relies on.
    view.SetCenter(false);
    MakePattern(view, 40, 40);
    view.SetZoom(c.zoom);
    view.SetViewXY(0, 0);
    for (int b = 0; b < 10; ++b)
      EXPECT_EQ(view.BitmapToScreenX(b + 1) - view.BitmapToScreenX(b), c.step) << c.zoom;
    // At 300 percent client columns 0 to 2 show bitmap column 0 and 3 to 5 show column 1. The step
    // is a divisor here, so a new row needs a nonzero one.
    for (int s = 0; s < 30; ++s)
      EXPECT_EQ(view.ScreenToBitmapX(s), s / c.step) << c.zoom << " " << s;
    view.SetHost(nullptr);
  }
}

TEST(ImagingViewGeometryTest, ShrunkZoomSkipsColumns) {
  FakeHost host;
  TImagingView view;
  view.SetHost(&host);
  view.SetCenter(false);
  MakePattern(view, 300, 300);
  // One client column advances 100 / 33, about 3.03 bitmap columns, so neighbours differ by more
  // than one and column s is never before s * 3.
  view.SetZoom(33);
  view.SetViewXY(0, 0);
  bool skipped = false;
  for (int s = 0; s < 40; ++s) {
    const int b = view.ScreenToBitmapX(s);
    if (s > 0 && b - view.ScreenToBitmapX(s - 1) > 1) skipped = true;
    EXPECT_GE(b, s * 3);  // every client column shows a later column
  }
  EXPECT_TRUE(skipped);
  view.SetHost(nullptr);
}

TEST(ImagingViewGeometryTest, InvalidOrSameZoomOnlyAnnounces) {
  TImagingView view;
  std::vector<std::pair<int, double>> changing;
  int changed = 0;
  view.OnViewChanging = [&](platform::TObject*, int kind, double v) {
    changing.push_back({kind, v});
  };
  view.OnViewChange = [&](platform::TObject*, int) { ++changed; };
  // Zero and a negative zoom are invalid, and 100 is the zoom the view already has. Each still
  // raises OnViewChanging with the requested value, but none reaches OnViewChange.
  for (double z : {0.0, -5.0, 100.0}) view.SetZoom(z);
  EXPECT_EQ(changing.size(), 3u);
  EXPECT_EQ(changing[2], (std::pair<int, double>{2, 100.0}));
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(view.Zoom(), 100);
  view.SetZoom(200);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(view.ZoomY(), 200);
}

// A zoom past what the coordinate tables and 32-bit sizes hold is lowered
// to the axis' bound: 2.5e8 percent once left ZoomedWidth at -2147483648.
TEST(ImagingViewGeometryTest, ZoomStopsAtTheZoomedSizeBound) {
  // The picture is 2000 x 10, so when both axes zoom together the width meets the bound first and
  // the height ends at 1/200 of it. A single-axis setter leaves the other axis at its 100 percent
  // size.
  constexpr int kMax = TImagingView::kMaxZoomedExtent;
  const struct {
    const char* setter;
    double zoom;
    int width, height;  // expected zoomed size
  } cases[] = {
      {"SetZoom", 2.5e8, kMax, kMax / 200},
      {"SetZoomX", 2.5e8, kMax, 10},
      {"SetZoomY", 2.5e8, 2000, kMax},
      {"SetZoom", 1e300, kMax, kMax / 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setter) + " " + std::to_string(c.zoom));
    FakeHost host;
    TImagingView view;
    view.SetHost(&host);
    MakePattern(view, 2000, 10);
    if (std::string(c.setter) == "SetZoom")
      view.SetZoom(c.zoom);
    else if (std::string(c.setter) == "SetZoomX")
      view.SetZoomX(c.zoom);
    else
      view.SetZoomY(c.zoom);
    EXPECT_NEAR(view.ZoomedWidth(), c.width, 1);
    EXPECT_NEAR(view.ZoomedHeight(), c.height, 1);
    // The maps stay exact at the bound: the last pixels come back as themselves.
    view.SetViewXY(1 << 30, 1 << 30);
    const int x = view.ScreenToBitmapX(view.ImageOriginX() + 1);
    EXPECT_EQ(view.ScreenToBitmapX(view.BitmapToScreenX(x)), x);
    EXPECT_EQ(view.ScreenToBitmapX(view.BitmapToScreenX(1999)), 1999);
    view.SetHost(nullptr);
  }
}

// A picture that grows under a large zoom brings the zoom down with it.
TEST(ImagingViewGeometryTest, AGrownPictureLowersTheZoomToItsBound) {
  FakeHost host;
  TImagingView view;
  view.SetHost(&host);
  MakePattern(view, 100, 10);
  view.SetZoom(1e6);
  ASSERT_EQ(view.Zoom(), 1e6);
  int zoomChanges = 0;
  // Set after the first zoom, so that only a change brought about by the larger picture is
  // counted.
  view.OnViewChange = [&](platform::TObject*, int change) { zoomChanges += change == 1; };
  // At 1e6 percent 100 columns make a zoomed width of 1,000,000, which was accepted; 8000 columns
  // would make 80,000,000.
  MakePattern(view, 8000, 10);
  EXPECT_LE(view.ZoomedWidth(), TImagingView::kMaxZoomedExtent);
  EXPECT_GE(view.ZoomedWidth(), TImagingView::kMaxZoomedExtent - 1);
  EXPECT_EQ(view.ZoomY(), view.ZoomX());
  EXPECT_EQ(zoomChanges, 1);
  view.SetHost(nullptr);
}

// Every layer bounds the zoom, not only layer 0: a layer reaching a
// thousand widths of layer 0 from its origin once took its screen edge out
// of the int range at layer 0's bound, so it was not drawn over the picture
// it covers.
TEST(ImagingViewGeometryTest, AFarReachingLayerBoundsTheZoomAndIsDrawn) {
  const TRGB red{0, 0, 255};
  const struct { int offsetX, width; } cases[] = {{0, 4000}, {-3996, 4000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offsetX);
    FakeHost host;
    host.clientW = host.clientH = host.controlW = host.controlH = 100;
    TImagingView view;
    view.SetHost(&host);
    view.SetCenter(false);
    MakePattern(view, 4, 4);
    auto* picture = new TIEBitmap(c.width, 4, ie24RGB);
    picture->Fill(0x0000FF);
    view.AddLayerWithBitmap(picture, false);
    TIELayer* layer = view.GetCurrentLayer();
    layer->OffsetX = c.offsetX;
    view.Update();
    view.SetZoom(1e300);
    // Reach is the distance of the offset plus the full width, whatever the offset's sign: the
    // second case counts 3996 + 4000 = 7996, though its layer ends at column 4, the picture's
    // right edge.
    const double reach = std::abs(c.offsetX) + c.width;
    EXPECT_DOUBLE_EQ(view.Zoom(), TImagingView::kMaxZoomedExtent * 100.0 / reach);
    view.SetViewXY(0, 0);
    TIEBitmap out(100, 100, ie24RGB);
    view.ComposeLayers(&out, true, true);
    const double scale = view.Zoom() / 100;
    EXPECT_NEAR(layer->ScreenRect.Left, c.offsetX * scale, 1);
    EXPECT_NEAR(layer->ScreenRect.Right, (c.offsetX + c.width) * scale, 1);
    EXPECT_NEAR(layer->ScreenRect.Bottom, 4 * scale, 1);
    // One bitmap pixel is wider than the whole output at this zoom, so the point lies in the first
    // pixel of layer 0, which both test layers cover.
    EXPECT_EQ(out.GetPixel24(50, 50), red);
    view.SetHost(nullptr);
  }
}

TEST(ImagingViewGeometryTest, WithoutWindowTheExtentIs50) {
  TImagingView view;
  EXPECT_EQ(view.GetExtentWidth(), 50);
  EXPECT_EQ(view.GetExtentHeight(), 50);
  MakePattern(view, 20, 10);
  // Centring works against the fallback extent: (50 - 20) / 2 = 15 and (50 - 10) / 2 = 20.
  EXPECT_EQ(view.ImageOriginX(), 15);
  EXPECT_EQ(view.ImageOriginY(), 20);
}

TEST(ImagingViewGeometryTest, FitZooms) {
  FakeHost host;
  host.clientW = host.clientH = host.controlW = host.controlH = 200;
  TImagingView view;
  view.SetHost(&host);
  MakePattern(view, 400, 200);
  // Width asks for 200 / 400 = 50 percent and height for 100; the smaller one wins so that the
  // whole picture shows.
  EXPECT_DOUBLE_EQ(view.GetFitZoom(), 50);
  view.SetBorderStyle(bsNone);
  view.Fit();
  EXPECT_DOUBLE_EQ(view.Zoom(), 50);
  view.SetHost(nullptr);
}

TEST(ImagingViewGeometryTest, EmptyPictureFitsAt100WithoutDividingByZero) {
  TImagingView view;
  view.SetExternalBitmap(nullptr);  // a bitmap with no pixels at all
  view.Update();
  EXPECT_EQ(view.ImageWidth(), 0);
  EXPECT_EQ(view.GetFitZoom(), 100);
  EXPECT_EQ(view.GetFitZoomInClient(), 100);
  // The same empty picture now goes through the automatic fit in Update, and then through an
  // explicit Fit.
  view.AutoFit = true;
  view.Update();
  EXPECT_EQ(view.Zoom(), 100);
  view.Fit();
  EXPECT_EQ(view.Zoom(), 100);
}

TEST(ImagingViewGeometryTest, AutoFitTable) {
  struct Case {
    bool fit, shrink;
    int w, h;
    TIEBackgroundStyle style;
    double zoom;
  };
  // The 1 x 1 picture stays at 100 instead of growing to 32000 percent. The soft shadow takes 18
  // of the 320 pixels, giving 302 / 300. AutoShrink leaves a picture that fits alone and halves
  // the 640 wide one.
  const Case cases[] = {
      {true, false, 1, 1, iebsSolid, 100},
      {true, false, 300, 150, iebsSoftShadow, (320 - 18) / 3.0},
      {false, true, 50, 50, iebsSolid, 100},
      {false, true, 640, 320, iebsSolid, 50},
      {true, false, 64000, 10, iebsSolid, 1},  // below 1 percent stored as 1
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.clientW = host.clientH = host.controlW = host.controlH = 320;
    TImagingView view;
    view.SetBorderStyle(bsNone);
    view.SetBackgroundStyle(c.style);
    view.SetHost(&host);
    view.AutoFit = c.fit;
    view.AutoShrink = c.shrink;
    view.SetLegacyBitmap(false);
    view.GetIEBitmap()->Allocate(c.w, c.h, ie8g);
    // The bitmap was allocated directly, and the automatic fit is expected to be in place once
    // Update has run.
    view.Update();
    EXPECT_NEAR(view.Zoom(), c.zoom, 1e-9) << c.w << "x" << c.h;
    EXPECT_EQ(view.ZoomY(), view.ZoomX());
    view.SetHost(nullptr);
  }
}

TEST(ImagingViewGeometryTest, ZoomAtKeepsTheClickedPixelUnderTheCursor) {
  FakeHost host;
  TImagingView view;
  view.SetHost(&host);
  view.SetCenter(false);
  MakePattern(view, 400, 400);
  const int x = 40, y = 30;
  const int bx = view.ScreenToBitmapX(x), by = view.ScreenToBitmapY(y);
  view.ZoomAt(x, y, false, 200);
  // From origin 0 at 100 percent, bx is 40, so the new origin is 80 - 40 + 2 = 42. Client column
  // 41 is then zoomed column 83, which belongs to bitmap column 41, or bx + 1.
  EXPECT_EQ(view.ViewX(), 2 * bx - x + 2);
  EXPECT_EQ(view.ViewY(), 2 * by - y + 2);
  EXPECT_EQ(view.ScreenToBitmapX(x + 1), bx + 1);
  view.SetHost(nullptr);
}

TEST(ImagingViewGeometryTest, ScrollCodesMoveTheOrigin) {
  FakeHost host;
  TImagingView view;
  view.SetHost(&host);
  MakePattern(view, 400, 400);
  EXPECT_TRUE(host.hShown);
  view.DoScroll(true, 1, 0);  // line right
  EXPECT_EQ(view.ViewX(), 1);
  // A page is the window's width: 1 + 150 = 151.
  view.DoScroll(true, 3, 0);  // page right
  EXPECT_EQ(view.ViewX(), 151);
  view.DoScroll(true, 7, 0);  // to the end
  int mx, my;
  view.GetMaxViewXY(mx, my);
  EXPECT_EQ(view.ViewX(), mx);
  view.HScrollBarParams.ThumbTracking = false;
  view.DoScroll(true, 5, 0);  // thumb track ignored
  EXPECT_EQ(view.ViewX(), mx);
  // Position 0 is taken here even with ThumbTracking off, which holds back only the tracking code
  // above.
  view.DoScroll(true, 4, 0);  // thumb position
  EXPECT_EQ(view.ViewX(), 0);
  view.SetScrollBars(ssNone);
  EXPECT_FALSE(host.hShown);
  EXPECT_FALSE(host.vShown);
  // Hiding the bars does not stop the origin from being set in code.
  view.SetViewXY(20, 20);
  EXPECT_EQ(view.ViewX(), 20);
  view.SetHost(nullptr);
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST(ImagingViewGeometryTest, SmoothScrollMovesAnEighthPerStepAndZoomStopsIt) {
  viewtest::FakeHost host;
  TImagingView view;
  view.SetHost(&host);
  viewtest::MakePattern(view, 600, 600);
  // An eighth of the way is 400 / 8 = 50 and 80 / 8 = 10. The target lies within the 600 - 150 =
  // 450 pixels of scroll range, so clamping plays no part.
  view.SmoothScrollTo(400, 80);
  EXPECT_EQ(view.ViewX(), 50);  // the first step at once
  EXPECT_EQ(view.ViewY(), 10);
  EXPECT_TRUE(view.SmoothScrolling());
  view.SetZoom(200);
  EXPECT_FALSE(view.SmoothScrolling());
  view.SetHost(nullptr);
}

}  // namespace
}  // namespace imaging

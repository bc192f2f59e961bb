#include "imaging/views/imagingview_Widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

TEST(ImagingViewWidgetTest, PaintsThePictureAtHalfZoom) {
  platform::EnsureWidgetApplication();
  TImagingView view;
  view.SetBorderStyle(bsNone);
  viewtest::MakePattern(view, 100, 80);
  TImagingViewWidget widget(&view);
  widget.resize(200, 200);
  widget.show();
  view.SetZoom(50);
  int painted = 0;
  view.OnPaint = [&](platform::TObject*) { ++painted; };
  const QImage shot = widget.viewport()->grab().toImage();
  EXPECT_GT(painted, 0);
  ASSERT_EQ(view.ImageOriginX(), (200 - 50) / 2);
  ASSERT_EQ(view.ImageOriginY(), (200 - 40) / 2);
  for (const auto& [cx, cy] : {std::pair{0, 0}, std::pair{10, 7}, std::pair{49, 39}}) {
    const int sx = view.ImageOriginX() + cx, sy = view.ImageOriginY() + cy;
    const int bx = view.ScreenToBitmapX(sx), by = view.ScreenToBitmapY(sy);
    EXPECT_EQ(bx, cx * 2);
    const TRGB want = view.GetIEBitmap()->GetPixel24(bx, by);
    const QRgb got = shot.pixel(sx, sy);
    EXPECT_EQ(qRed(got), want.r) << cx << "," << cy;
    EXPECT_EQ(qGreen(got), want.g);
    EXPECT_EQ(qBlue(got), want.b);
  }
  // Outside the picture: the background colour.
  uint8_t r, g, b;
  const QRgb bg = shot.pixel(2, 2);
  const uint32_t c = static_cast<uint32_t>(platform::ColorToRGB(view.Background()));
  r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  EXPECT_EQ(qRed(bg), r);
  EXPECT_EQ(qGreen(bg), g);
  EXPECT_EQ(qBlue(bg), b);
}

// A 200 x 200 gray picture filling a borderless 200 x 200 view on screen.
struct ShownGrayView {
  ShownGrayView() {
    view.SetBorderStyle(bsNone);
    view.SetScrollBars(ssNone);
    view.GetIEBitmap()->Allocate(200, 200, ie24RGB);
    view.GetIEBitmap()->Fill(0x808080);
    view.Update();
    widget.resize(200, 200);
    widget.show();
    QApplication::processEvents();
  }
  QImage Shot() { return widget.viewport()->grab().toImage(); }
  // The application is made before the widget, which needs it.
  struct TApplication {
    TApplication() { platform::EnsureWidgetApplication(); }
  } application;
  TImagingView view;
  TImagingViewWidget widget{&view};
};

int CountPixels(const QImage& shot, const QRect& area, QRgb color) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += (shot.pixel(x, y) & 0xFFFFFF) == color;
  return n;
}

// What the paint draws besides the picture: the back-buffer and canvas
// handlers' drawing and the version text in the bottom-right corner.
TEST(ImagingViewWidgetTest, PaintHooksAndTheVersionText) {
  const QRgb gray = 0x808080, red = 0xFF0000, lime = 0x00FF00, black = 0;
  const QRect square(10, 10, 10, 10), corner(80, 180, 120, 20);
  const struct {
    const char* what;
    QRgb inSquare;
    bool version;
  } cases[] = {{"nothing", gray, false},
               {"back buffer", red, false},
               {"canvas", lime, false},
               {"version", gray, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShownGrayView v;
    const std::string what = c.what;
    int backBufferDraws = 0;
    if (what == "back buffer")
      v.view.OnDrawBackBuffer = [&](platform::TObject*) {
        ++backBufferDraws;
        TIEBitmap* b = v.view.BackBuffer();
        for (int y = 10; y < 20; ++y)
          for (int x = 10; x < 20; ++x) b->SetPixel24(x, y, TRGB{0, 0, 255});
      };
    if (what == "canvas")
      v.view.OnDrawCanvas = [](platform::TObject*, platform::TCanvas* canvas,
                               const platform::TRect& r) {
        EXPECT_EQ(r, (platform::TRect{0, 0, 200, 200}));
        canvas->Brush().SetColor(platform::clLime);
        canvas->FillRect(platform::TRect{10, 10, 20, 20});
      };
    if (what == "version") v.view.SetDrawVersion(true);
    v.view.Update();
    const QImage shot = v.Shot();
    EXPECT_EQ(CountPixels(shot, square, c.inSquare), 100);
    EXPECT_EQ(CountPixels(shot, corner, black) > 20, c.version);
    EXPECT_EQ(CountPixels(shot, QRect(0, 0, 80, 170), gray),
              80 * 170 - (c.inSquare == gray ? 0 : 100));
    if (what == "back buffer") {
      EXPECT_GE(backBufferDraws, 1);
    }
  }
}

// Under a paint lock a paint fires OnPaint but brings nothing new to the
// window; the unlock shows the change.
TEST(ImagingViewWidgetTest, APaintUnderALockTransfersNothing) {
  ShownGrayView v;
  int painted = 0;
  v.view.OnPaint = [&](platform::TObject*) { ++painted; };
  EXPECT_EQ(v.Shot().pixel(100, 100) & 0xFFFFFF, 0x808080u);
  v.view.LockPaint();
  v.view.GetIEBitmap()->Fill(0x0000FF);  // red
  v.view.Update();
  const int before = painted;
  EXPECT_EQ(v.Shot().pixel(100, 100) & 0xFFFFFF, 0x808080u);
  EXPECT_GT(painted, before);
  v.view.UnlockPaint();
  EXPECT_EQ(v.Shot().pixel(100, 100) & 0xFFFFFF, 0xFF0000u);
}

TEST(ImagingViewWidgetTest, ViewFreedBeforeItsWidgetLeavesItEmpty) {
  platform::EnsureWidgetApplication();
  auto* view = new TImagingView();
  TImagingViewWidget widget(view);
  widget.resize(60, 60);
  delete view;
  EXPECT_EQ(widget.View(), nullptr);
  widget.viewport()->grab();  // paints without the view
}

}  // namespace
}  // namespace imaging

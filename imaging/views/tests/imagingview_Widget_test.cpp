#include "imaging/views/imagingview_Widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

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

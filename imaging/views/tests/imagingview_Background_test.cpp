#include "imaging/views/imagingview_Background.h"

#include <gtest/gtest.h>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/tests/ViewTestUtil.h"

namespace imaging {
namespace {

TIEBackgroundPaint Paint(uint8_t style, platform::TRect image = {}) {
  TIEBackgroundPaint p;
  p.Style = style;
  p.Color = 0x102030;  // red 0x30, green 0x20, blue 0x10
  p.Area = platform::TRect{0, 0, 120, 80};
  p.Image = image;
  return p;
}

constexpr TRGB kColor{0x10, 0x20, 0x30};
constexpr TRGB kComplement{0xEF, 0xDF, 0xCF};

TEST(ViewBackgroundTest, ChessboardStartsWithTheColourInSixteenPixelSquares) {
  TIEBitmap t(120, 80, ie24RGB);
  DrawViewBackground(&t, Paint(iebsChessboard));
  EXPECT_EQ(t.GetPixel24(0, 0), kColor);
  EXPECT_EQ(t.GetPixel24(15, 15), kColor);
  EXPECT_EQ(t.GetPixel24(16, 0), kComplement);
  EXPECT_EQ(t.GetPixel24(0, 16), kComplement);
  EXPECT_EQ(t.GetPixel24(16, 16), kColor);
  EXPECT_EQ(t.GetPixel24(119, 79), kComplement);  // square (7, 4), cut by the area
}

TEST(ViewBackgroundTest, PhotoLikeFramesTheImageOnGrey) {
  TIEBitmap t(120, 80, ie24RGB);
  DrawViewBackground(&t, Paint(iebsPhotoLike, platform::TRect{10, 10, 110, 60}));
  EXPECT_EQ(t.GetPixel24(2, 2), (TRGB{176, 176, 176}));
  EXPECT_EQ(t.GetPixel24(9, 9), (TRGB{0, 0, 0}));
  EXPECT_EQ(t.GetPixel24(110, 60), (TRGB{0, 0, 0}));
  EXPECT_EQ(t.GetPixel24(10, 10), kColor);  // chessboard from the image's corner
  EXPECT_EQ(t.GetPixel24(26, 10), kComplement);
}

TEST(ViewBackgroundTest, CroppedIgnoresTheColourAndTinyImagesGetNoShadow) {
  TIEBitmap t(120, 80, ie24RGB);
  DrawViewBackground(&t, Paint(iebsCropped));
  const uint32_t face = static_cast<uint32_t>(platform::ColorToRGB(platform::clBtnFace));
  EXPECT_EQ(t.GetPixel24(50, 50).r, face & 0xFF);
  DrawViewBackground(&t, Paint(iebsCropShadow, platform::TRect{10, 10, 11, 11}));
  for (int x = 0; x < 120; ++x) EXPECT_EQ(t.GetPixel24(x, 12), kColor);
}

// The soft shadow is a blurred rectangle around the image, heavier to the
// right and below, fading within five pixels; it once was two strips on
// the right and the bottom only. A clipped paint shades as the whole one.
TEST(ViewBackgroundTest, SoftShadowSurroundsTheImage) {
  const platform::TRect image{30, 20, 90, 60};
  TIEBitmap whole(120, 80, ie24RGB);
  TIEBackgroundPaint p = Paint(iebsSoftShadow, image);
  p.Color = platform::clWhite;
  DrawViewBackground(&whole, p);
  const auto shade = [&](int x, int y) { return 255 - whole.GetPixel24(x, y).g; };
  const struct {
    const char* where;
    int x, y;
    bool shaded;
  } points[] = {
      {"left", 28, 40, true},
      {"top", 60, 18, true},
      {"right", 91, 40, true},
      {"below", 60, 61, true},
      {"corner below right", 91, 61, true},
      {"far left", 20, 40, false},
      {"far right", 100, 40, false},
      {"far above", 60, 10, false},
      {"far below", 60, 70, false},
  };
  for (const auto& c : points) {
    SCOPED_TRACE(c.where);
    if (c.shaded)
      EXPECT_GT(shade(c.x, c.y), 0);
    else
      EXPECT_EQ(shade(c.x, c.y), 0);
  }
  EXPECT_GT(shade(91, 40), shade(28, 40)) << "heavier on the right";
  EXPECT_GT(shade(91, 40), shade(94, 40)) << "fading outwards";
  // The background's colour is darkened, not replaced.
  const TRGB right = whole.GetPixel24(91, 40);
  EXPECT_EQ(right.r, right.g);
  EXPECT_EQ(right.g, right.b);

  TIEBitmap clipped(120, 80, ie24RGB);
  DrawViewBackground(&clipped, p);
  p.Area = platform::TRect{85, 35, 100, 65};
  DrawViewBackground(&clipped, p);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x)
      ASSERT_EQ(clipped.GetPixel24(x, y), whole.GetPixel24(x, y)) << x << "," << y;
}

TEST(ViewBackgroundTest, TiledWallpaperRepeatsOverTheStyle) {
  TIEBitmap t(120, 80, ie24RGB);
  QImage wall(7, 5, QImage::Format_ARGB32);
  wall.fill(qRgba(0, 0, 0, 0));
  wall.setPixel(0, 0, qRgba(250, 1, 2, 255));
  TIEBackgroundPaint p = Paint(iebsSolid);
  p.WallPaper = &wall;
  p.WallPaperStyle = iewoTile;
  DrawViewBackground(&t, p);
  EXPECT_EQ(t.GetPixel24(0, 0), (TRGB{2, 1, 250}));
  EXPECT_EQ(t.GetPixel24(14, 10), (TRGB{2, 1, 250}));
  EXPECT_EQ(t.GetPixel24(1, 0), kColor);
}

// The single view's client, 40 x 40 without a picture, in each hatch style:
// lines of the colour eight pixels apart over white, and for the diagonals
// style the colour crossed corner to corner by its complement.
TEST(ViewBackgroundTest, TheViewPaintsHatchesAndDiagonals) {
  viewtest::FakeHost host;
  host.clientW = host.clientH = host.controlW = host.controlH = 40;
  TImagingView view;
  view.SetHost(&host);
  view.SetBackground(0x102030);
  auto painted = [&](TIEBackgroundStyle style) {
    view.SetBackgroundStyle(style);
    EXPECT_TRUE(view.PrepareBackBuffer());
    return view.BackBuffer();
  };
  constexpr TRGB kWhite{255, 255, 255};
  // On a row line, on a column line, on a line falling to the right, on one
  // rising to the right, and on none.
  const std::pair<int, int> points[] = {{3, 8}, {8, 3}, {5, 13}, {5, 11}, {3, 6}};
  const struct {
    TIEBackgroundStyle style;
    bool on[5];
  } hatches[] = {{iebsHorizontal, {true, false, false, false, false}},
                 {iebsVertical, {false, true, false, false, false}},
                 {iebsFDiagonal, {false, false, true, false, false}},
                 {iebsBDiagonal, {false, false, false, true, false}},
                 {iebsCross, {true, true, false, false, false}},
                 {iebsDiagCross, {false, false, true, true, false}}};
  for (const auto& h : hatches) {
    SCOPED_TRACE(int(h.style));
    TIEBitmap* b = painted(h.style);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(b->GetPixel24(points[i].first, points[i].second), h.on[i] ? kColor : kWhite)
          << "point " << i;
  }
  TIEBitmap* b = painted(iebsDiagonals);
  for (auto [x, y] : {std::pair{10, 10}, {39, 39}, {30, 10}, {1, 39}})
    EXPECT_EQ(b->GetPixel24(x, y), kComplement) << x << "," << y;
  for (auto [x, y] : {std::pair{20, 5}, {5, 20}, {0, 39}})
    EXPECT_EQ(b->GetPixel24(x, y), kColor) << x << "," << y;
  view.SetHost(nullptr);
}

}  // namespace
}  // namespace imaging

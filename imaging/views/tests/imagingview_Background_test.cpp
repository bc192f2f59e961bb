#include "imaging/views/imagingview_Background.h"

#include <gtest/gtest.h>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"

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

}  // namespace
}  // namespace imaging

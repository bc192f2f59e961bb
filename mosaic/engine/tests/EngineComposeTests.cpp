#include <gtest/gtest.h>

#include <cstdlib>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Color.h"
#include "mosaic/engine/Engine_Compose.h"

namespace mosaic {
namespace {

using bm32::MakeColor32;

constexpr TColor32 White = 0xFFFFFFFF, Black = 0xFF000000;
constexpr TColor32 Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, Yellow = 0xFFFFFF00;

void FillComposed(TBitmap32& b, int w, int h, TColor32 c) {
  b.SetSize(w, h);
  b.Clear(c);
}

// Left half Left, right half Right.
void Halves(TBitmap32& b, int w, int h, TColor32 left, TColor32 right) {
  FillComposed(b, w, h, right);
  b.FillRectUnclipped(0, 0, w / 2, h, left);
}

// Four flat quadrants: top-left, top-right, bottom-left, bottom-right.
void Quadrants(TBitmap32& b, int n, TColor32 tl, TColor32 tr, TColor32 bl, TColor32 br) {
  FillComposed(b, n, n, tl);
  b.FillRectUnclipped(n / 2, 0, n, n / 2, tr);
  b.FillRectUnclipped(0, n / 2, n / 2, n, bl);
  b.FillRectUnclipped(n / 2, n / 2, n, n, br);
}

TEST(EngineCompose, ColorizeLevelsAndKeptLightness) {
  const TColor32 tile = MakeColor32(200, 40, 90), cell = MakeColor32(10, 120, 250);
  TBitmap32 b;
  FillComposed(b, 2, 2, tile);
  ColorizeTile(b, 255, cell);
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), tile);
  ColorizeTile(b, 0, cell);
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), cell);

  // With the lightness kept, level 0 takes the cell's hue and saturation and
  // the pixel's own lightness.
  const TColor32 dark = MakeColor32(40, 10, 20), light = MakeColor32(250, 230, 240);
  b.SetPixelUnchecked(0, 0, dark);
  b.SetPixelUnchecked(1, 0, light);
  ColorizeKeepLuminance(b, 0, cell);
  float h, s, l, hc, sc, lc;
  bm32::Color32ToHSL(cell, hc, sc, lc);
  for (TColor32 before : {dark, light}) {
    float h0, s0, l0;
    bm32::Color32ToHSL(before, h0, s0, l0);
    bm32::Color32ToHSL(b.GetPixelUnchecked(before == dark ? 0 : 1, 0), h, s, l);
    EXPECT_NEAR(l, l0, 0.01f);
    EXPECT_NEAR(h, hc, 0.02f);
  }
  EXPECT_EQ(bm32::AlphaOf(b.GetPixelUnchecked(0, 0)), 255);
}

// Resampled pixels may differ from the flat colour by a few levels.
bool NearColour(TColor32 a, TColor32 b) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 3) return false;
  return true;
}

TEST(EngineCompose, EqualAnglesGiveEveryVariantThatAngle) {
  TBitmap32 base;
  Quadrants(base, 16, Red, Green, Blue, Yellow);
  TShapeSettings shapes;
  shapes.Rotate = true;
  shapes.AngleFrom = shapes.AngleTo = 90;
  TShapeTable table;
  FillShapeTable(base, table, skMask, shapes);
  for (int a = 0; a < ShapeSteps; ++a) {
    const TBitmap32& e = *table[3 * ShapeSteps + a];
    EXPECT_EQ(e.GetPixelUnchecked(4, 4), Blue) << a;
    EXPECT_EQ(e.GetPixelUnchecked(11, 4), Red) << a;
  }
  // Resized variants shrink about the centre down to the smallest size.
  shapes.Rotate = false;
  shapes.Resize = true;
  shapes.SmallestSize = 50;
  EXPECT_FLOAT_EQ(ShapeScale(shapes, 15), 0.5f);
  FillShapeTable(base, table, skOverlay, shapes);
  const TBitmap32& smallest = *table[15 * ShapeSteps];
  EXPECT_EQ(smallest.Width(), 16);
  EXPECT_EQ(smallest.GetPixelUnchecked(1, 1), 0x00000000u);  // transparent black around
  EXPECT_TRUE(NearColour(smallest.GetPixelUnchecked(5, 5), Red));
  EXPECT_TRUE(NearColour(smallest.GetPixelUnchecked(10, 10), Yellow));
}

// A plain mask makes the tile opaque where it is bright; an overlay mask
// where its alpha is low, and only the overlay mask keeps its colours.
TEST(EngineCompose, MaskPicturesOfPlainAndOverlayMasks) {
  EXPECT_TRUE(IsOverlayMaskName("o32_star.bmp"));
  EXPECT_FALSE(IsOverlayMaskName("a_round.jpg"));
  EXPECT_TRUE(TilesAreFlat(true, 0, false));
  EXPECT_FALSE(TilesAreFlat(true, 0, true));

  TBitmap32 loaded, mask, overlay, work, tile;
  Halves(loaded, 16, 8, White, Black);
  PrepareMaskPictures(loaded, false, 8, 4, mask, overlay);
  ASSERT_EQ(mask.Width(), 8);
  ASSERT_EQ(mask.Height(), 4);
  EXPECT_EQ(overlay.GetPixelUnchecked(0, 0), 0x00FFFFFFu);
  FillComposed(work, 8, 4, Blue);
  FillComposed(tile, 8, 4, Red);
  ComposeTile(work, tile, mask, 0, 0, true);
  EXPECT_TRUE(NearColour(work.GetPixelUnchecked(0, 1), Red));
  EXPECT_TRUE(NearColour(work.GetPixelUnchecked(7, 1), Blue));

  Halves(loaded, 16, 8, bm32::WithAlpha(Green, 0), Green);
  PrepareMaskPictures(loaded, true, 8, 4, mask, overlay);
  EXPECT_TRUE(NearColour(overlay.GetPixelUnchecked(7, 0), Green));
  FillComposed(work, 8, 4, Blue);
  ComposeTile(work, tile, mask, 0, 0, true);
  EXPECT_TRUE(NearColour(work.GetPixelUnchecked(0, 1), Red));
  EXPECT_TRUE(NearColour(work.GetPixelUnchecked(7, 1), Blue));
}

TEST(EngineCompose, ShadowOffsetHalvesTowardsTheTopLeftAndDoublesTowardsTheBottomRight) {
  EXPECT_EQ(ShadowOffset(-4), -2);
  EXPECT_EQ(ShadowOffset(4), 8);
  EXPECT_EQ(ShadowOffset(0), 0);
}

TEST(EngineCompose, AddMaskWhitensAndComposeWithoutMaskIsOpaque) {
  TBitmap32 b, m;
  FillComposed(b, 2, 1, MakeColor32(100, 100, 100));
  Halves(m, 2, 1, White, Black);
  AddMask(b, m);
  EXPECT_EQ(b.GetPixelUnchecked(0, 0), White);
  EXPECT_EQ(b.GetPixelUnchecked(1, 0), MakeColor32(100, 100, 100));

  TBitmap32 work, tile, none;
  FillComposed(work, 6, 6, Blue);
  FillComposed(tile, 2, 2, bm32::WithAlpha(Red, 0));
  ComposeTile(work, tile, none, 2, 2, false);
  // Opaque, whatever the tile's own alpha.
  EXPECT_EQ(work.GetPixelUnchecked(2, 3), Red);
  EXPECT_EQ(work.GetPixelUnchecked(1, 2), Blue);
  EXPECT_EQ(work.GetPixelUnchecked(4, 4), Blue);
}

// A mask's soft edge lays the tile over the canvas in part: where the
// canvas is opaque it stays opaque (half tile, half canvas), where it is
// transparent it shows as much of the tile as the mask lets through.
TEST(EngineCompose, SoftMaskEdgesNeverMakeTheCanvasLessOpaque) {
  const TColor32 grey = MakeColor32(127, 127, 127);
  for (uint8_t canvasAlpha : {uint8_t(255), uint8_t(128), uint8_t(0)}) {
    SCOPED_TRACE(int(canvasAlpha));
    TBitmap32 work, tile, mask;
    FillComposed(work, 4, 4, bm32::WithAlpha(Blue, canvasAlpha));
    FillComposed(tile, 4, 4, Red);
    FillComposed(mask, 4, 4, grey);
    ComposeTile(work, tile, mask, 0, 0, true);
    const TColor32 c = work.GetPixelUnchecked(2, 2);
    // Over: the tile's 128 and the canvas's share of what is left.
    EXPECT_NEAR(int(bm32::AlphaOf(c)), 128 + canvasAlpha * 127 / 255, 1);
    if (canvasAlpha == 255) {
      EXPECT_NEAR(int(bm32::RedOf(c)), 128, 1);
      EXPECT_NEAR(int(bm32::BlueOf(c)), 127, 1);
    }
    if (canvasAlpha == 0) {
      EXPECT_EQ(c & 0xFFFFFF, Red & 0xFFFFFF);
    }
  }
}

// The shadow darkens the colours under it and leaves the canvas's alpha,
// where it is white too.
TEST(EngineCompose, ShadowDarkensAndKeepsTheAlpha) {
  const TColor32 light = MakeColor32(200, 200, 200);
  TBitmap32 work, shadow;
  FillComposed(work, 6, 6, light);
  work.SetPixelUnchecked(5, 5, bm32::WithAlpha(light, 128));
  FillComposed(shadow, 4, 4, White);
  shadow.SetPixelUnchecked(1, 1, MakeColor32(128, 128, 128));
  AddShadow(work, shadow, 2, 2);
  const TColor32 dark = work.GetPixelUnchecked(3, 3);
  EXPECT_NEAR(int(bm32::RedOf(dark)), 100, 1);
  EXPECT_EQ(bm32::AlphaOf(dark), 255u);
  EXPECT_EQ(bm32::AlphaOf(work.GetPixelUnchecked(4, 4)), 255u);
  EXPECT_EQ(bm32::AlphaOf(work.GetPixelUnchecked(5, 5)), 128u);
  EXPECT_EQ(work.GetPixelUnchecked(1, 1), light);
}

TEST(EngineCompose, RotateTurnsClockwiseAndKeepsTheSize) {
  TBitmap32 src, dst;
  Quadrants(src, 20, Red, Green, Blue, Yellow);
  RotateBitmap32(dst, src, 0x00FFFFFF, 90);
  ASSERT_EQ(dst.Width(), 20);
  ASSERT_EQ(dst.Height(), 20);
  EXPECT_EQ(dst.GetPixelUnchecked(5, 5), Blue);
  EXPECT_EQ(dst.GetPixelUnchecked(14, 5), Red);
  EXPECT_EQ(dst.GetPixelUnchecked(14, 14), Green);
  EXPECT_EQ(dst.GetPixelUnchecked(5, 14), Yellow);
  // The caller's picture keeps a transparent outline.
  EXPECT_EQ(bm32::AlphaOf(src.GetPixelUnchecked(0, 7)), 0);
  EXPECT_EQ(bm32::AlphaOf(src.GetPixelUnchecked(1, 7)), 255);
}

TEST(EngineCompose, ShadowIsDenseUnderTheOpaquePart) {
  TBitmap32 tile, mask, shadow;
  FillComposed(tile, 24, 24, Red);
  Halves(mask, 24, 24, Black, White);
  MakeShadowBitmap(shadow, tile, mask, 3, false);
  ASSERT_GE(shadow.Width(), 24);
  const int cx = shadow.Width() / 2, cy = shadow.Height() / 2;
  EXPECT_LT(bm32::RedOf(shadow.GetPixelUnchecked(cx, cy)), 64);
  EXPECT_GT(bm32::RedOf(shadow.GetPixelUnchecked(0, 0)), 128);
  EXPECT_EQ(bm32::AlphaOf(shadow.GetPixelUnchecked(cx, cy)), 255);

  // With the mask only its opaque left half casts a shadow.
  MakeShadowBitmap(shadow, tile, mask, 3, true);
  const int w = shadow.Width(), h = shadow.Height();
  EXPECT_LT(bm32::RedOf(shadow.GetPixelUnchecked(w / 4, h / 2)),
            bm32::RedOf(shadow.GetPixelUnchecked(w * 3 / 4, h / 2)));
}

// One 8 x 8 tile turned by 90 degrees, cut by a mask whose left half is
// opaque, multiplied by a grey overlay, over a grey shadow three steps deep.
TEST(EngineCompose, PlaceTileWithRotationMaskOverlayAndShadow) {
  TCompositor c;
  Quadrants(c.CurrentTile32, 8, Red, Green, Blue, Yellow);
  TShapeSettings shapes;
  shapes.Rotate = true;
  shapes.AngleFrom = shapes.AngleTo = 90;
  TBitmap32 mask, overlay, shadow;
  Halves(mask, 8, 8, Black, White);
  FillComposed(overlay, 8, 8, MakeColor32(128, 128, 128));
  FillComposed(shadow, 8, 8, MakeColor32(128, 128, 128));
  FillShapeTable(mask, c.MaskShapes, skMask, shapes);
  FillShapeTable(overlay, c.OverlayShapes, skOverlay, shapes);
  FillShapeTable(shadow, c.ShadowShapes, skShadow, shapes);

  TPlaceOptions o;
  o.RotateMasks = o.RotateTile = o.Mask = o.Overlay = o.Shadow = true;
  o.AngleFrom = o.AngleTo = 90;
  o.ShadowDepthX = o.ShadowDepthY = 3;  // offset 6: the shadow covers 10..17
  o.ShadowMarginX = o.ShadowMarginY = 4;
  TBitmap32 canvas;
  FillComposed(canvas, 24, 24, White);
  ASSERT_TRUE(PlaceTile(c, o, canvas, 8, 8, 1, Black));  // the tile covers 8..15

  // The turned mask keeps the top half; the turned tile has blue top-left
  // and red top-right; the overlay halves every channel ((v x 128) shr 8).
  EXPECT_EQ(canvas.GetPixelUnchecked(9, 9), MakeColor32(0, 0, 127));
  EXPECT_EQ(canvas.GetPixelUnchecked(14, 9), MakeColor32(127, 0, 0));
  // Below the mask the canvas shows, darkened where the shadow lies: white
  // times grey 128, and as opaque as it was.
  const TColor32 shaded = MakeColor32(127, 127, 127);
  EXPECT_EQ(canvas.GetPixelUnchecked(9, 13), White);
  EXPECT_EQ(canvas.GetPixelUnchecked(12, 13), shaded);
  // The shadow falls past the tile into the margin.
  EXPECT_EQ(canvas.GetPixelUnchecked(16, 16), shaded);
  EXPECT_EQ(canvas.GetPixelUnchecked(19, 16), White);
  EXPECT_EQ(canvas.GetPixelUnchecked(9, 7), White);
  // A cell whose margins leave the canvas is not placed.
  EXPECT_FALSE(PlaceTile(c, o, canvas, 2, 8, 1, Black));
}

// The turned mask of a wide cell is as tall as the cell is wide; it must still
// cover exactly the cell and never paint beyond it.
TEST(EngineCompose, AlternateMaskOfAWideCellStaysOnTheCell) {
  TCompositor c;
  FillComposed(c.CurrentTile32, 32, 16, Red);
  Halves(c.MaskPicture32, 32, 16, Black, White);
  TPlaceOptions o;
  o.Mask = o.AlternateMask = true;
  o.ShadowMarginX = o.ShadowMarginY = 2;

  TBitmap32 canvas;
  FillComposed(canvas, 36, 20, Blue);
  ASSERT_TRUE(PlaceTile(c, o, canvas, 2, 2, 2, Black));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 36; ++x) {
      SCOPED_TRACE(testing::Message() << "even cell, " << x << "," << y);
      const TColor32 p = canvas.GetPixelUnchecked(x, y);
      const bool inCell = x >= 2 && x < 34 && y >= 2 && y < 18;
      if (!inCell) {
        EXPECT_EQ(p, Blue);
      } else if (y < 4) {  // the turned mask's top half, across the whole width
        EXPECT_GE(bm32::RedOf(p), 250);
        EXPECT_LE(bm32::BlueOf(p), 5);
      } else if (y >= 16) {
        EXPECT_LE(bm32::RedOf(p), 5);
        EXPECT_GE(bm32::BlueOf(p), 250);
      }
    }
  EXPECT_EQ(c.MaskPicture32.Width(), 32);

  // Odd cells use the mask as it stands: the left half.
  FillComposed(canvas, 36, 20, Blue);
  ASSERT_TRUE(PlaceTile(c, o, canvas, 2, 2, 3, Black));
  EXPECT_EQ(canvas.GetPixelUnchecked(5, 15), Red);
  EXPECT_EQ(canvas.GetPixelUnchecked(30, 5), Blue);
}

}  // namespace
}  // namespace mosaic

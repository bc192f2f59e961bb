/*
 * Draws small pictures with known pixels onto other bitmaps and compares single results with
 * values worked out by hand. Coords writes each pixel's own position into its colour, so a drawn
 * pixel tells which source pixel it was taken from. The tests go through scaling, clipping,
 * transparency, alpha, display range, contrast and blending, then the lookup tables a caller may
 * keep between draws. Expected values depend on the rounding down in the drawing code, so a change
 * of rounding there shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Blend.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

// A 24-bit picture whose red channel holds the column and green the row.
void Coords(TIEBitmap& b, int w, int h) {
  // Positions are stored in 8 bits, so the picture must stay within 256 columns and rows to keep
  // them distinct.
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel24(x, y, TRGB{0, uint8_t(y), uint8_t(x)});
}

TEST(RenderTest, StretchNegativeOriginAndClip) {
  TIEBitmap src, dst(20, 20, ie24RGB);
  Coords(src, 40, 40);
  dst.Fill(0);
  // Half size, starting 10 columns left of the destination.
  src.DrawToTIEBitmap(&dst, -10, 0, 20, 20, 0, 0, 40, 40, 255, 0, 0);
  EXPECT_EQ(dst.GetPixel24(0, 0).r, 20);  // SrcX + nearest(10 * 2)
  // Destination column 3 is column 13 of the drawn area, and at half size that is source column
  // 26. Row 5 comes from source row 10 in the same way.
  EXPECT_EQ(dst.GetPixel24(3, 5).r, 26);
  EXPECT_EQ(dst.GetPixel24(3, 5).g, 10);
  EXPECT_EQ(dst.GetPixel24(12, 0), (TRGB{}));  // beyond the drawn width
  TIEBitmap d2(20, 20, ie24RGB);
  d2.Fill(0);
  // The right and bottom edges of this clip count as inside, so equal corners leave exactly one
  // pixel, (4, 6), to be drawn.
  const platform::TRect clip = platform::Rect(4, 6, 4, 6);
  src.RenderToTIEBitmap(&d2, nullptr, nullptr, nullptr, &clip, 0, 0, 20, 20, 0, 0, 20, 20, false,
                        false, 255, 0, true, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(d2.GetPixel24(x, y), (x == 4 && y == 6 ? TRGB{0, 6, 4} : TRGB{})) << x << y;
}

TEST(RenderTest, TransparencyAndAlphaChannel) {
  TIEBitmap src(2, 1, ie24RGB), dst(2, 1, ie24RGB);
  src.Fill(platform::clWhite);
  dst.Fill(0);
  src.DrawToTIEBitmap(&dst, 0, 0, 2, 1, 0, 0, 2, 1, 128, 0, 0);
  // White at 128 over black is 255 x 128 / 256 = 127.5, rounded down.
  EXPECT_EQ(dst.GetPixel24(0, 0), (TRGB{127, 127, 127}));
  // A full alpha channel is ignored when opaque; a partial one is used.
  src.SetAlphaPixel(1, 0, 255);
  // The full mark lets an opaque draw skip the channel and keep 255 exactly, where blending with
  // alpha 255 would give 254.
  src.AlphaChannel()->SetFull(true);
  dst.Fill(0);
  src.DrawToTIEBitmap(&dst, 0, 0, 2, 1, 0, 0, 2, 1, 255, 0, 0);
  EXPECT_EQ(dst.GetPixel24(0, 0).r, 255);
  // Writing a partial value has to end the full state set above, otherwise the channel would go on
  // being ignored. The pixel then becomes 255 x 64 / 256 = 63.75, rounded down.
  src.SetAlphaPixel(0, 0, 64);
  dst.Fill(0);
  src.DrawToTIEBitmap(&dst, 0, 0, 2, 1, 0, 0, 2, 1, 255, 0, 0);
  EXPECT_EQ(dst.GetPixel24(0, 0).r, 63);
  EXPECT_EQ(dst.GetPixel24(1, 0).r, 254);  // 255 x 255 / 256, rounded down
}

TEST(RenderTest, DisplayRangeContrastAndBlend) {
  TIEBitmap g(3, 1, ie16g), dst(3, 1, ie24RGB);
  g.SetPixel16(0, 0, 1500);
  g.SetPixel16(1, 0, 2000);
  g.SetPixel16(2, 0, 60000);
  g.BlackValue = 1000;
  g.WhiteValue = 2000;
  g.DrawToTIEBitmap(&dst, 0, 0, 3, 1, 0, 0, 3, 1, 255, 0, 0);
  // The range 1000 to 2000 is spread over 0 to 255: 500 x 255 / 1000 = 127.5, rounded down.
  // Samples above WhiteValue, such as 60000, stop at 255.
  EXPECT_EQ(dst.GetPixel24(0, 0).r, 127);
  EXPECT_EQ(dst.GetPixel24(1, 0).r, 255);
  EXPECT_EQ(dst.GetPixel24(2, 0).r, 255);

  TIEBitmap c(1, 1, ie24RGB);
  c.SetPixel24(0, 0, TRGB{200, 200, 200});
  c.Contrast = 10;
  c.DrawToTIEBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, 0, 0);
  EXPECT_EQ(dst.GetPixel24(0, 0), (TRGB{255, 255, 255}));
  c.Contrast = -100;
  c.DrawToTIEBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, 0, 0);
  // A contrast of -100 flattens 200 to the middle grey, while 10 was enough to push it to 255.
  EXPECT_EQ(dst.GetPixel24(0, 0), (TRGB{128, 128, 128}));
  // Linear burn, the mosaic's operation.
  c.Contrast = 0;
  dst.SetPixel24(0, 0, TRGB{100, 150, 250});
  c.DrawToTIEBitmap(&dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, 0, ieboLinearBurn);
  // The burn adds source and destination and takes off 256, not 255: 200 + 100 - 256 = 44.
  // Contrast must be back at 0 for the source to enter as 200.
  EXPECT_EQ(dst.GetPixel24(0, 0), (TRGB{44, 94, 194}));
}

TEST(RenderTest, FormatsOntoThirtyTwoBitFrameworkBitmap) {
  platform::TBitmap tb;
  tb.SetPixelFormat(platform::pf32bit);
  tb.SetSize(30, 30);
  // The filler value makes it visible whether a draw touches the fourth byte of a pixel.
  for (int y = 0; y < 30; ++y) std::memset(tb.ScanLine(y), 0x11, 30 * 4);
  TIEBitmap src;
  Coords(src, 90, 90);
  src.DrawToTBitmap(&tb, 0, 0, 30, 30, 0, 0, 90, 90, 255, 0, 0);
  EXPECT_EQ(tb.ScanLine(4)[5 * 4 + 2], 15);    // red: column 5 * 3
  EXPECT_EQ(tb.ScanLine(4)[5 * 4 + 1], 12);    // green: row 4 * 3
  EXPECT_EQ(tb.ScanLine(4)[5 * 4 + 3], 0x11);  // the fourth byte is left alone
  // Other formats convert each sample on the way.
  struct Case {
    TIEPixelFormat f;
    uint8_t expected;
  } cases[] = {{ie8g, 90}, {ie1g, 255}, {ie32f, 90}, {ieRGB48, 90}, {ie8p, 90}};
  for (const auto& k : cases) {
    TIEBitmap b(1, 1, k.f);
    switch (k.f) {
      case ie8g:
        b.SetPixel8(0, 0, 90);
        break;
      case ie1g:
        // The leftmost pixel is the top bit of the byte, and a set bit is drawn as white.
        b.GetScanline(0)[0] = 0x80;
        break;
      case ie32f:
        // The small addition keeps the float from landing just below 90 / 255, which would come
        // out as 89 when rounded down.
        b.SetPixelFloat(0, 0, 90 / 255.0f + 1e-6f);
        break;
      case ieRGB48:
        // 90 x 257 repeats the byte 90 in both halves of the 16-bit sample, so reducing it to 8
        // bits gives exactly 90.
        b.SetPixel48(0, 0, TRGB48{90 * 257, 90 * 257, 90 * 257});
        break;
      default:
        b.SetPaletteEntry(3, TRGB{90, 90, 90});
        b.SetPixel8(0, 0, 3);
        break;
    }
    b.DrawToTBitmap(&tb, 0, 0, 1, 1, 0, 0, 1, 1, 255, 0, 0);
    EXPECT_EQ(tb.ScanLine(0)[0], k.expected) << int(k.f);
  }
}

TEST(RenderTest, CachedTablesAndReusedRows) {
  TIEBitmap src, dst(8, 8, ie24RGB);
  Coords(src, 4, 4);
  std::vector<uint8_t*> rows;
  std::vector<int> xt, yt;
  src.RenderToTIEBitmap(&dst, &rows, &xt, &yt, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, false, true, 255, 0,
                        false, 0);
  EXPECT_EQ(xt.size(), 8u);
  // Four source rows over eight give 5 x 4 / 8 = 2.5, rounded down to source row 2.
  EXPECT_EQ(yt[5], 2);
  EXPECT_EQ(dst.GetPixel24(7, 7), (TRGB{0, 3, 3}));
  dst.Fill(0);
  // The second draw gets the filled tables and has to reach the same mapping: column 5 comes from
  // source column 2, row 3 from source row 1.
  src.RenderToTIEBitmap(&dst, &rows, &xt, &yt, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, false, true, 255, 0,
                        false, 0);
  EXPECT_EQ(dst.GetPixel24(5, 3), (TRGB{0, 1, 2}));
}

TEST(RenderTest, ResampleRectToWritesPixelsAndAlpha) {
  TIEBitmap src, dst(4, 4, ie24RGB);
  Coords(src, 2, 2);
  dst.Fill(0);
  src.ResampleRectTo(&dst, 0, 0, 4, 4, 0, 0, 2, 2, 0, 77);
  EXPECT_EQ(dst.GetPixel24(3, 3), (TRGB{0, 1, 1}));
  // The destination had no alpha channel; the draw creates one and writes the given 77 into it.
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlphaPixel(2, 2), 77);
  src.SetAlphaPixel(1, 1, 200);
  src.ResampleRectTo(&dst, 0, 0, 4, 4, 0, 0, 2, 2, 0, 150);
  // The given 150 is written as it stands, not multiplied with the source's 200, which would give
  // 117, and it replaces the earlier 77.
  EXPECT_EQ(dst.GetAlphaPixel(3, 3), 150);
  EXPECT_EQ(dst.GetAlphaPixel(0, 0), 150);
}

// The resamplers belong to the processing library, which this program does
// not start: a filtered draw says so instead of drawing unfiltered.
TEST(RenderTest, AFilteredDrawWithoutTheResamplersRaises) {
  TIEBitmap src, dst(4, 4, ie24RGB);
  Coords(src, 8, 8);
  EXPECT_THROW(src.DrawToTIEBitmap(&dst, 0, 0, 4, 4, 0, 0, 8, 8, 255, 1, 0),
               platform::EInvalidOperation);
  EXPECT_THROW(src.ResampleRectTo(&dst, 0, 0, 4, 4, 0, 0, 8, 8, 1, 255),
               platform::EInvalidOperation);
  // Unfiltered and 1:1 draws need nothing of it.
  src.DrawToTIEBitmap(&dst, 0, 0, 4, 4, 0, 0, 8, 8, 255, 0, 0);
  src.DrawToTIEBitmap(&dst, 0, 0, 4, 4, 0, 0, 4, 4, 255, 1, 0);
}

}  // namespace
}  // namespace imaging

/*
 * Tests the selection mask in 1-bit and 8-bit form, and the bit-run copying in BitRowsTest. A mask
 * keeps its pixels bottom-up together with a bounding box (X1, Y1, X2, Y2, both ends included) and
 * a Full flag; writes update these, and emptiness is judged by the box, so box and pixels are
 * checked side by side. The first tests cover writing, filling, moving and resizing, the later
 * ones how a mask steers copying, shading and drawing on a bitmap. The drawing tests work out each
 * expected pixel on their own and compare it with an untouched copy of the background.
 */
#include "imaging/core/iemask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

using platform::TPoint;

// Counts the pixels themselves and ignores the box, so the two can be checked against each other.
// A set pixel need not read as 1, hence the comparison with 0.
int CountSet(const TIEMask& m) {
  int n = 0;
  for (int y = 0; y < m.Height; ++y)
    for (int x = 0; x < m.Width; ++x) n += m.GetPixel(x, y) != 0;
  return n;
}

TEST(TIEMaskTest, NewMaskIsEmptyAndPixelsKeepTheBox) {
  TIEMask m;
  EXPECT_TRUE(m.IsEmpty());
  m.AllocateBits(20, 10, 1);
  // 20 one-bit pixels need 3 bytes, and the row is padded to 4.
  EXPECT_EQ(m.RowLen, 4);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetPixel(3, 3), 0);
  m.SetPixel(-1, 0, 1);
  m.SetPixel(20, 0, 1);
  EXPECT_TRUE(m.IsEmpty());
  m.SetPixel(3, 4, 1);
  EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{3, 4, 3, 4}));
  m.SetPixel(9, 1, 1);
  // A 1-bit pixel is returned as its bit within the byte: column 9 is bit 1 of the second byte,
  // 0x80 >> 1 = 64. Callers must test for non-zero, not for 1.
  EXPECT_EQ(m.GetPixel(9, 1), 64);
  EXPECT_TRUE(m.IsPointInside(9, 1));
  // The box grows to cover both pixels, (3, 4) and (9, 1), which takes the smaller and the larger
  // of each coordinate.
  EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{3, 1, 9, 4}));
  // Rows lie bottom-up.
  EXPECT_EQ(m.Scanline(9), m.Bits);
}

TEST(TIEMaskTest, FillSpanClipsColumnsAndClampsRows) {
  TIEMask m;
  m.AllocateBits(16, 4, 1);
  // The arguments are value, first column, last column and row, and the result is the number of
  // pixels covered. Columns -5..2 are cut to 0..2, three pixels or 0xE0, while row -3 becomes row
  // 0.
  EXPECT_EQ(m.FillSpan(1, -5, 2, -3), 3);
  EXPECT_EQ(m.Scanline(0)[0], 0xE0);
  // A span whose last column lies before its first is empty; the ends are not swapped.
  EXPECT_EQ(m.FillSpan(1, 5, 2, 0), 0);
  EXPECT_EQ(m.FillSpan(1, 6, 40, 9), 10);  // row clamped to 3, columns to 15
  EXPECT_EQ(m.Scanline(3)[0], 0x03);
  EXPECT_EQ(m.Scanline(3)[1], 0xFF);
  EXPECT_EQ(m.Scanline(3)[2], 0);  // padding untouched
  // Clearing columns 7..9 crosses a byte border: 0x03 loses its last bit and 0xFF its first two,
  // giving 0x02 and 0x3F.
  EXPECT_EQ(m.FillSpan(0, 7, 9, 3), 3);
  EXPECT_EQ(m.Scanline(3)[0], 0x02);
  EXPECT_EQ(m.Scanline(3)[1], 0x3F);
}

TEST(TIEMaskTest, PolygonAreaAndBoundingBox) {
  for (int bpp : {1, 8}) {
    SCOPED_TRACE(bpp);
    TIEMask m;
    m.AllocateBits(40, 30, bpp);
    const TPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    m.FillPolygon(bpp == 1 ? 1 : 200, square, 4);
    EXPECT_EQ(CountSet(m), 100);
    // The right and bottom edges of a polygon are exclusive: corners at 0 and 10 fill columns and
    // rows 0..9, 10 * 10 = 100 pixels.
    EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{0, 0, 9, 9}));
    if (bpp == 8) {
      EXPECT_EQ(m.GetPixel(5, 5), 200);
    }
    // A right triangle: rows y = 0..19 hold 20 - y pixels.
    m.Clear();
    const TPoint tri[] = {{10, 5}, {30, 25}, {10, 25}};
    m.FillPolygon(bpp == 1 ? 1 : 255, tri, 3);
    EXPECT_EQ(CountSet(m), 190);  // 0 + 1 + ... + 19
    EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{10, 5, 29, 24}));
  }
}

TEST(TIEMaskTest, PolygonsSeparatedByMarkerAndEmptyPolygon) {
  TIEMask m;
  m.AllocateBits(30, 30, 1);
  // A point with x = 1048575 ends one polygon and starts the next; it counts towards the 9 points
  // passed but is no corner. The squares give 5 * 5 + 10 * 10 = 125 pixels.
  const TPoint two[] = {{0, 0},   {5, 0},   {5, 5},   {0, 5},  {1048575, 0},
                        {10, 10}, {20, 10}, {20, 20}, {10, 20}};
  m.FillPolygons(1, two, 9);
  EXPECT_EQ(CountSet(m), 125);
  EXPECT_FALSE(m.Full);
  // A polygon that covers no pixel empties the box, even over set pixels.
  const TPoint line[] = {{3, 3}, {3, 8}, {3, 12}};
  // IsEmpty goes by the box alone, so it reports true here although the 125 pixels from before
  // have not been cleared.
  m.FillPolygon(1, line, 3);
  EXPECT_TRUE(m.IsEmpty());
  // A full polygon makes the mask full.
  const TPoint all[] = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
  m.FillPolygons(1, all, 4);
  EXPECT_TRUE(m.Full);
}

TEST(TIEMaskTest, PolygonRowsOutsideTheMaskAreNotFoldedOntoTheEdge) {
  TIEMask m;
  m.AllocateBits(20, 10, 1);
  // A wide band above the mask and a narrow tip inside it.
  const TPoint tri[] = {{0, -20}, {20, -20}, {10, 4}};
  m.FillPolygon(1, tri, 3);
  int row0 = 0;
  for (int x = 0; x < 20; ++x) row0 += m.GetPixel(x, 0) != 0;
  // The sides close from 20 columns at y = -20 to none at y = 4, so at row 0 the triangle is 20 *
  // 4 / 24, about 3.3 columns wide. Clamping the rows above to row 0, as FillSpan does with a row,
  // would fill all 20.
  EXPECT_LE(row0, 4);  // only the tip's own width, not the band's 20
  EXPECT_GT(row0, 0);
}

TEST(TIEMaskTest, SelfCrossingPolygonFillsByEvenOdd) {
  TIEMask m;
  m.AllocateBits(30, 30, 1);
  // A bow tie: two triangles meeting at (10, 10).
  const TPoint bow[] = {{0, 0}, {20, 20}, {20, 0}, {0, 20}};
  m.FillPolygon(1, bow, 4);
  // Each row holds the two wedges: never the middle above the crossing.
  EXPECT_EQ(m.GetPixel(10, 2), 0);
  // At row 2 the edges cross at x = 0, 2, 18 and 20. Filling between the first and second and
  // between the third and fourth leaves the middle clear.
  EXPECT_NE(m.GetPixel(1, 2), 0);
  EXPECT_NE(m.GetPixel(18, 2), 0);
  // Below the crossing the edges have changed places.
  EXPECT_EQ(m.GetPixel(10, 15), 0);
  // At row 15 the crossings are 0, 5, 15 and 20, but the diagonal that was on the left is now on
  // the right. Edges kept in their order from the top would pair up wrongly here.
  EXPECT_NE(m.GetPixel(1, 15), 0);
  EXPECT_NE(m.GetPixel(18, 15), 0);
}

TEST(TIEMaskTest, TranslateAtTheRightEdge) {
  for (int bpp : {1, 8}) {
    SCOPED_TRACE(bpp);
    TIEMask m;
    m.AllocateBits(20, 10, bpp);
    for (int x = 10; x < 20; ++x) m.SetPixel(x, 2, bpp == 1 ? 1 : 255);
    int dx = 5, dy = 0;
    // The offsets are passed by reference and come back as the move really made. With false the
    // selection may not leave the mask: it already ends at column 19, so dx becomes 0 and no pixel
    // is lost.
    m.Translate(dx, dy, false);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(CountSet(m), 10);
    EXPECT_NE(m.GetPixel(10, 2), 0);
    dx = 5;
    dy = 3;
    // With true the offset is kept and what passes the edge is dropped: columns 10..19 move to
    // 15..24, of which 15..19 remain, and the box is cut to match.
    m.Translate(dx, dy, true);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(CountSet(m), 5);
    for (int x = 15; x < 20; ++x) EXPECT_NE(m.GetPixel(x, 5), 0) << x;
    EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{15, 5, 19, 5}));
  }
}

TEST(TIEMaskTest, ResizeKeepsTopLeftAndClipsTheBox) {
  TIEMask m;
  m.AllocateBits(20, 10, 1);
  for (int y = 0; y < 10; ++y) m.SetPixel(12, y, 1);
  m.SetPixel(2, 1, 1);
  m.Resize(12, 5);
  EXPECT_EQ(m.Width, 12);
  // Column 2 is the bit 0x80 >> 2 = 32, so the pixel kept its place from the top left although
  // rows are stored from the bottom.
  EXPECT_EQ(m.GetPixel(2, 1), 32);
  EXPECT_EQ(CountSet(m), 1);
  // The box is only cut to the new size, not measured again: (2, 0)-(12, 9) becomes (2, 0)-(11,
  // 4), while the one pixel left is (2, 1). It may therefore be larger than the selection.
  EXPECT_EQ((std::vector<int>{m.X1, m.Y1, m.X2, m.Y2}), (std::vector<int>{2, 0, 11, 4}));
  // The one-column box at the right edge stays inside as well.
  TIEMask n;
  n.AllocateBits(20, 10, 8);
  n.SetPixel(15, 3, 9);
  // The single column 15 lies wholly outside the new width of 10, so both ends of the box must be
  // pulled to column 9; moving only X2 would leave X1 beyond it.
  n.Resize(10, 10);
  EXPECT_EQ(n.X1, 9);
  EXPECT_EQ(n.X2, 9);
  n.Resize(30, 10);
  EXPECT_EQ(n.GetPixel(15, 3), 0);  // the dropped column does not come back
}

TEST(TIEMaskTest, FullFlagFollowsWrites) {
  TIEMask m;
  m.AllocateBits(9, 2, 8);
  m.Fill(255);
  EXPECT_TRUE(m.Full);
  // For 8 bits only 255 counts as full, so 254 is enough to drop the flag. UpdateFull then looks
  // at the pixels again and raises it only when all of them are 255.
  m.SetPixel(0, 0, 254);
  EXPECT_FALSE(m.Full);
  m.UpdateFull();
  EXPECT_FALSE(m.Full);
  m.SetPixel(0, 0, 255);
  m.UpdateFull();
  EXPECT_TRUE(m.Full);
  TIEMask b;
  b.AllocateBits(9, 2, 1);
  b.Fill(255);
  EXPECT_TRUE(b.Full);
  b.SetPixel(8, 1, 0);  // a cleared pixel ends fullness for 1 bit too
  EXPECT_FALSE(b.Full);
  b.Clear();
  EXPECT_TRUE(b.IsEmpty());
}

TEST(TIEMaskTest, CopyBitmapThroughMask) {
  TIEBitmap src(4, 2, ie24RGB), dst(4, 2, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      src.SetPixel24(x, y, TRGB{255, 255, 255});
      dst.SetPixel24(x, y, TRGB{0, 0, 0});
    }
  TIEMask m;
  m.AllocateBits(4, 2, 8);
  m.SetPixel(1, 0, 128);
  m.SetPixel(2, 1, 255);
  m.CopyBitmap(&dst, &src, false, false, true);
  // With a black destination the results fit a blend divided by 256: 255 * 128 / 256 gives 127 and
  // 255 * 255 / 256 gives 254. Even the strongest mask value does not quite reach the source
  // colour.
  EXPECT_EQ(dst.GetPixel24(1, 0), (TRGB{127, 127, 127}));
  EXPECT_EQ(dst.GetPixel24(2, 1), (TRGB{254, 254, 254}));
  EXPECT_EQ(dst.GetPixel24(0, 0), (TRGB{0, 0, 0}));
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlphaPixel(1, 0), 128);
  // The mask's box is (1, 0)-(2, 1). Inside it the mask value becomes the alpha, even where it is
  // 0; outside it the alpha is opaque.
  EXPECT_EQ(dst.GetAlphaPixel(1, 1), 0);    // inside the box, mask 0
  EXPECT_EQ(dst.GetAlphaPixel(0, 1), 255);  // outside the box
  EXPECT_FALSE(dst.AlphaChannel()->Full());
  // A 1-bit mask copies whole pixels; at box origins the source starts at 0.
  TIEBitmap s8(2, 1, ie8g), d8(5, 5, ie8g);
  s8.SetPixel8(0, 0, 7);
  s8.SetPixel8(1, 0, 8);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) d8.SetPixel8(x, y, 0);
  TIEMask b;
  b.AllocateBits(5, 5, 1);
  b.SetPixel(3, 4, 1);
  b.SetPixel(4, 4, 1);
  // The box starts at (3, 4), so source pixel (0, 0) lands there. This is what lets a source of
  // only 2 by 1 pixels fill a selection anywhere in the larger picture.
  b.CopyBitmap(&d8, &s8, false, true, false);
  EXPECT_EQ(d8.GetPixel8(3, 4), 7);
  EXPECT_EQ(d8.GetPixel8(4, 4), 8);
  // Different formats copy nothing.
  TIEBitmap g(5, 5, ie16g);
  b.CopyBitmap(&g, &s8, false, true, false);
}

TEST(TIEMaskTest, ShadeOutsideAndStretchRows) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  m.SetPixel(1, 1, 1);
  m.SetPixel(2, 2, 1);
  platform::TBitmap bmp;
  bmp.SetPixelFormat(platform::pf24bit);
  bmp.SetSize(8, 8);
  for (int y = 0; y < 8; ++y) std::memset(bmp.ScanLine(y), 0, 8 * 3);
  // A strength of -1 asks for a pattern that colours alternate pixels outside the selection; 255,
  // used further down, covers them fully with the given colour.
  m.ShadeOutside(bmp, 0, 0, 8, 8, 0, 0, 4, 4, -1, platform::clWhite);
  // Zoom 2: mask pixel (1, 1) covers (2..3, 2..3) and stays untouched.
  EXPECT_EQ(bmp.ScanLine(2)[2 * 3], 0);
  EXPECT_EQ(bmp.ScanLine(3)[3 * 3], 0);
  EXPECT_EQ(bmp.ScanLine(0)[0], 255);  // even: shaded
  EXPECT_EQ(bmp.ScanLine(0)[3], 0);    // odd: left
  // The ground is 100 rather than 0 because the colour is now black, and pixels left alone must be
  // told from shaded ones.
  for (int y = 0; y < 8; ++y) std::memset(bmp.ScanLine(y), 100, 8 * 3);
  m.ShadeOutside(bmp, 0, 0, 8, 8, 0, 0, 4, 4, 255, platform::clBlack);
  EXPECT_EQ(bmp.ScanLine(0)[0], 0);
  EXPECT_EQ(bmp.ScanLine(2)[6], 100);

  // The same on a 24-bit picture of the library, pixel for pixel.
  for (int y = 0; y < 8; ++y) std::memset(bmp.ScanLine(y), 0, 8 * 3);
  m.ShadeOutside(bmp, 0, 0, 8, 8, 0, 0, 4, 4, -1, platform::clWhite);
  TIEBitmap pic(8, 8, ie24RGB);
  pic.Fill(0);
  m.ShadeOutside(pic, 0, 0, 8, 8, 0, 0, 4, 4, -1, platform::clWhite);
  for (int y = 0; y < 8; ++y)
    EXPECT_EQ(std::memcmp(pic.GetScanline(y), bmp.ScanLine(y), 8 * 3), 0) << y;

  uint8_t plane[8 * 4] = {};
  // Mask pixel (1, 1) becomes columns and rows 2..3 of the 8 by 8 plane. Columns 2 and 3 are the
  // bits 0x20 and 0x10, and row 2 from the top is stored row 7 - 2 = 5.
  TIEMask::StretchRows(1, plane, 8, 8, 0, 0, 4, 4, m.Bits, 4, 4, m.X1, m.Y1, m.X2, m.Y2);
  // Row 2 from the top is plane row 5 (bottom-up); bits 2 and 3 set.
  EXPECT_EQ(plane[5 * 4], 0x30);
}

// A mask from rows of '#' (set) and '.' (clear).
void FillFromRows(TIEMask& m, const std::vector<std::string>& rows, int bitsPerPixel = 1) {
  // The first row sets the width, so the picture must hold at least one row.
  m.AllocateBits(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), bitsPerPixel);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] == '#') m.SetPixel(int(x), int(y), bitsPerPixel == 1 ? 1 : 255);
}

// A 24-bit bitmap whose pixel (x, y) is B = x * 9, G = y * 13, R = 77.
void FillGround(platform::TBitmap& bmp, int w, int h) {
  bmp.SetPixelFormat(platform::pf24bit);
  bmp.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Neighbouring pixels differ, so a pixel drawn in the wrong place shows. Values wrap beyond
      // 255: x = 35 gives 315 - 256 = 59.
      uint8_t* p = bmp.ScanLine(y) + x * 3;
      p[0] = uint8_t(x * 9), p[1] = uint8_t(y * 13), p[2] = 77;
    }
}

// Blue ends up in the low byte, the reverse of TColor, where red is lowest.
uint32_t Bgr(platform::TBitmap& bmp, int x, int y) {
  const uint8_t* p = bmp.ScanLine(y) + x * 3;
  return p[0] | p[1] << 8 | p[2] << 16;
}

// Its box is (1, 1)-(5, 4). The shape has no symmetry, so a mirrored or turned result cannot pass.
const std::vector<std::string> kLShape = {
    "........",  //
    ".##.....",  //
    ".##.....",  //
    ".#####..",  //
    ".#####..",  //
    "........",  //
};

TEST(TIEMaskDrawTest, StretchDrawInvertsTheSelectedPixelsOnly) {
  TIEMask m;
  FillFromRows(m, kLShape);
  struct Case {
    const char* name;
    int xDst, yDst, dstW, dstH, xSrc, ySrc, srcW, srcH;
  };
  const Case cases[] = {
      {"whole mask 1:1", 3, 2, 8, 6, 0, 0, 8, 6},
      {"whole mask zoom 2", 1, 1, 16, 12, 0, 0, 8, 6},
      {"upper left part zoom 3", 0, 2, 12, 9, 0, 0, 4, 3},
      {"lower part 1:1", 2, 0, 6, 3, 1, 2, 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TBitmap bmp, ground;
    FillGround(bmp, 20, 16);
    FillGround(ground, 20, 16);
    m.StretchDraw(bmp.Canvas(), c.xDst, c.yDst, c.dstW, c.dstH, c.xSrc, c.ySrc, c.srcW, c.srcH);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) {
        bool selected = false;
        if (x >= c.xDst && x < c.xDst + c.dstW && y >= c.yDst && y < c.yDst + c.dstH) {
          // Each destination pixel takes the mask pixel found by rounding down. In the zoom 3
          // case, x = 5 gives 5 * 4 / 12 = 1 and y = 8 gives (8 - 2) * 3 / 9 = 2, a set pixel, so
          // the ground there must be inverted.
          const int mx = c.xSrc + (x - c.xDst) * c.srcW / c.dstW;
          const int my = c.ySrc + (y - c.yDst) * c.srcH / c.dstH;
          selected = kLShape[my][mx] == '#';
        }
        const uint32_t want = selected ? Bgr(ground, x, y) ^ 0xFFFFFFu : Bgr(ground, x, y);
        ASSERT_EQ(Bgr(bmp, x, y), want) << x << "," << y;
      }
  }
  // An 8-bit mask and an empty one leave the canvas alone.
  TIEMask grey, empty;
  FillFromRows(grey, kLShape, 8);
  empty.AllocateBits(8, 6, 1);
  platform::TBitmap bmp, ground;
  FillGround(bmp, 20, 16);
  FillGround(ground, 20, 16);
  grey.StretchDraw(bmp.Canvas(), 0, 0, 8, 6, 0, 0, 8, 6);
  empty.StretchDraw(bmp.Canvas(), 0, 0, 8, 6, 0, 0, 8, 6);
  for (int y = 0; y < 16; ++y) ASSERT_EQ(std::memcmp(bmp.ScanLine(y), ground.ScanLine(y), 60), 0);
}

TEST(TIEMaskDrawTest, OutlineMarksTheEdgePixelsInMarchingColours) {
  TIEMask m;
  FillFromRows(m, kLShape);
  // As TColor these are red and blue. Read back through Bgr they appear the other way round,
  // 0xFF0000 and 0x0000FF, which is how the expected values below are written.
  constexpr platform::TColor kColor1 = 0x0000FF, kColor2 = 0xFF0000;
  struct Case {
    const char* name;
    int xDst, yDst, zoom, phase;
  };
  const Case cases[] = {
      {"1:1", 2, 3, 1, 0},
      {"1:1 phase 3", 2, 3, 1, 3},
      {"zoom 2", 1, 1, 2, 0},
      {"zoom 4 phase 5", 0, 0, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int dstW = 8 * c.zoom, dstH = 6 * c.zoom;
    platform::TBitmap bmp, ground;
    FillGround(bmp, 36, 28);
    FillGround(ground, 36, 28);
    platform::TRect out{};
    m.DrawOutline(bmp.Canvas(), c.xDst, c.yDst, dstW, dstH, 0, 0, 8, 6, c.phase, kColor1, kColor2,
                  &out);
    // The enlarged mask, and its pixels that touch a clear one.
    auto set = [&](int dx, int dy) {
      // The range check must come first: it keeps the index inside the shape, and -1 / 2 is 0 in
      // C++, so a position left of the rectangle would otherwise read column 0.
      return dx >= 0 && dy >= 0 && dx < dstW && dy < dstH &&
             kLShape[dy / c.zoom][dx / c.zoom] == '#';
    };
    int edges = 0;
    for (int y = 0; y < 28; ++y)
      for (int x = 0; x < 36; ++x) {
        const int dx = x - c.xDst, dy = y - c.yDst;
        bool edge = false;
        if (set(dx, dy))
          for (int ny = dy - 1; ny <= dy + 1; ++ny)
            for (int nx = dx - 1; nx <= dx + 1; ++nx) edge = edge || !set(nx, ny);
        // A set pixel is an edge if one of its eight neighbours in the enlarged picture is clear.
        // Its colour depends on the canvas position: at (3, 4) with phase 3 the sum 10 & 7 is 2,
        // below 4, so kColor2 is expected.
        uint32_t want = Bgr(ground, x, y);
        if (edge) {
          ++edges;
          // TColor is $00BBGGRR; the bitmap reads blue, green, red.
          want = ((x + y + c.phase) & 7) < 4 ? 0x0000FF : 0xFF0000;
        }
        ASSERT_EQ(Bgr(bmp, x, y), want) << x << "," << y;
      }
    // Without this, a helper that found no edges would expect plain ground everywhere and accept a
    // call that draws nothing.
    EXPECT_GT(edges, 10);
    // The box of the drawn outline, one pixel inside the visible range.
    EXPECT_EQ(out.Left, c.xDst + 1 * c.zoom + 1);
    EXPECT_EQ(out.Top, c.yDst + 1 * c.zoom + 1);
    EXPECT_EQ(out.Right, c.xDst + std::min(6 * c.zoom + 1, dstW - 1) - 1);
    EXPECT_EQ(out.Bottom, c.yDst + std::min(5 * c.zoom + 1, dstH - 1) - 1);
  }
}

// A selection that meets the mask's border, or runs on beyond the part shown,
// is outlined only where it ends: the pictures give the drawn pixels ('o') of
// the destination rectangle.
TEST(TIEMaskDrawTest, OutlineRunsWhereTheSelectionEndsAtEveryBorder) {
  const std::vector<std::string> all(6, "########");
  const std::vector<std::string> topRight = {
      "..######", "..######", "..######", "..######", "........", "........",
  };
  const std::vector<std::string> bottomLeft = {
      "........", "........", "######..", "######..", "######..", "######..",
  };
  struct Case {
    const char* name;
    const std::vector<std::string>& shape;
    int dstW, dstH, xSrc, ySrc, srcW, srcH;
    std::vector<std::string> drawn;
  };
  // The middle part draws nothing, since the selection goes on past all four sides of it. The
  // upper part of topRight does get a bottom line: row 4 is not shown, but it is clear, so the
  // drawing has to look beyond the part.
  const Case cases[] = {
      {"all, whole mask 1:1",
       all,
       8,
       6,
       0,
       0,
       8,
       6,
       {"oooooooo", "o......o", "o......o", "o......o", "o......o", "oooooooo"}},
      {"all, whole mask at half size", all, 4, 3, 0, 0, 8, 6, {"oooo", "o..o", "oooo"}},
      {"all, middle part zoom 2",
       all,
       8,
       6,
       2,
       1,
       4,
       3,
       {"........", "........", "........", "........", "........", "........"}},
      {"all, right half 1:1",
       all,
       4,
       6,
       4,
       0,
       4,
       6,
       {".ooo", "...o", "...o", "...o", "...o", ".ooo"}},
      {"top and right border, whole mask 1:1",
       topRight,
       8,
       6,
       0,
       0,
       8,
       6,
       {"..oooooo", "..o....o", "..o....o", "..oooooo", "........", "........"}},
      {"top and right border, upper part 1:1",
       topRight,
       8,
       4,
       0,
       0,
       8,
       4,
       {"..oooooo", "..o....o", "..o....o", "..oooooo"}},
      {"bottom and left border, whole mask zoom 2",
       bottomLeft,
       16,
       12,
       0,
       0,
       8,
       6,
       {"................", "................", "................", "................",
        "oooooooooooo....", "o..........o....", "o..........o....", "o..........o....",
        "o..........o....", "o..........o....", "o..........o....", "oooooooooooo...."}},
  };
  // An origin away from (0, 0) exposes a drawing that ignores it, and leaves ground on the left
  // and top to check for stray pixels.
  constexpr int kX = 2, kY = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMask m;
    FillFromRows(m, c.shape);
    platform::TBitmap bmp, ground;
    FillGround(bmp, 20, 16);
    FillGround(ground, 20, 16);
    // The phase of 1 has to match the + 1 in the expected colour below.
    m.DrawOutline(bmp.Canvas(), kX, kY, c.dstW, c.dstH, c.xSrc, c.ySrc, c.srcW, c.srcH, 1, 0x0000FF,
                  0xFF0000, nullptr);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) {
        const int dx = x - kX, dy = y - kY;
        const bool drawn =
            dx >= 0 && dy >= 0 && dx < c.dstW && dy < c.dstH && c.drawn[dy][dx] == 'o';
        const uint32_t want = !drawn                  ? Bgr(ground, x, y)
                              : ((x + y + 1) & 7) < 4 ? 0x0000FF
                                                      : 0xFF0000;
        ASSERT_EQ(Bgr(bmp, x, y), want) << x << "," << y;
      }
  }
}

TEST(BitRowsTest, CopyBitRunKeepsBitsOutsideTheRun) {
  uint8_t dest[2] = {0, 0};
  const uint8_t src[1] = {0xF8};
  // The arguments after the buffers are destination bit, source size in bytes, bit count and
  // source bit. Five set bits go to bits 6..10: two end the first byte (0x03), three start the
  // second (0xE0).
  CopyBitRun(dest, src, 6, 1, 5, 0);
  EXPECT_EQ(dest[0], 0x03);
  EXPECT_EQ(dest[1], 0xE0);
  uint8_t d2[3] = {0xFF, 0xFF, 0xFF};
  const uint8_t s2[2] = {0x0F, 0x0F};
  CopyBitRun(d2, s2, 3, 2, 14, 1);  // bits 1..14 of the source
  uint8_t d3[3] = {0xFF, 0xFF, 0xFF};
  // The bit-by-bit copy serves as reference for a run that is aligned in neither buffer and
  // reaches into three bytes. The ones in d2 and d3 show whether bits 0..2 and 17..23 survive.
  CopyBitsOneByOne(d3, s2, 3, 14, 1);
  EXPECT_EQ(std::vector<uint8_t>(d2, d2 + 3), std::vector<uint8_t>(d3, d3 + 3));
  // Nothing beyond SourceSize is read: those bits count as clear.
  uint8_t d4[2] = {0xFF, 0xFF};
  // The size is given as 1 although 16 bits are asked for, so the second byte is written as 0 and
  // not as the 0x0F that follows in s2.
  CopyBitRun(d4, s2, 0, 1, 16, 0);
  EXPECT_EQ(d4[0], 0x0F);
  EXPECT_EQ(d4[1], 0x00);
  CopyBitRun(d4, s2, -1, 2, 4, 0);  // negative position: nothing
  EXPECT_EQ(d4[0], 0x0F);
}

}  // namespace
}  // namespace imaging

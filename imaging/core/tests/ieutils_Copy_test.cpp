/*
 * Checks how TIEBitmap moves pixels: between bitmaps, into resized storage, and to and from
 * framework bitmaps, DIBs and masks. Most tests fill a small picture with known values, run one
 * copy or fill, and read single pixels or raw row bytes back. Clipping, alignment and row order
 * show up as a shift in those values. Alpha and palette are checked beside the pixels because they
 * are stored apart from them and must follow the same operation.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestUtil.h"
#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Dib.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

// Each value tells where its pixel came from: 29 is column 9 of row 2. This holds for pictures up
// to 10 columns wide whose values stay below 256.
void Ramp8(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie8g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel8(x, y, static_cast<uint8_t>(x + 10 * y));
}

TEST(CopyTest, CopyRectClipsAndCopiesOnlyMatchingFormats) {
  TIEBitmap src, dst(10, 10, ie8g);
  Ramp8(src, 10, 10);
  dst.Fill(0);
  // The target starts at column -5, so five columns are cut from the left: the source start moves
  // from 2 to 7 and the width falls from 8 to 3. Target (2, 1) therefore gets column 9 of row 2,
  // which is 29.
  src.CopyRectTo(&dst, 2, 1, -5, 0, 8, 2);
  EXPECT_EQ(dst.GetPixel8(0, 0), 17);  // source column 2 + 5 of row 1
  EXPECT_EQ(dst.GetPixel8(2, 1), 29);
  EXPECT_EQ(dst.GetPixel8(3, 0), 0);  // the width shrank by 5 as well
  TIEBitmap rgb(10, 10, ie24RGB);
  rgb.Fill(0);
  // An 8-bit source and a 24-bit target do not match, so the call leaves the target black.
  src.CopyRectTo(&rgb, 0, 0, 0, 0, 10, 10);
  EXPECT_EQ(rgb.GetPixel24(5, 5), (TRGB{0, 0, 0}));
  // 1 bit into 24 bits: white and black.
  TIEBitmap bits(12, 1, ie1g);
  bits.Fill(0);
  bits.GetScanline(0)[1] = 0x80;  // pixel 8
  bits.CopyRectTo(&rgb, 7, 0, 0, 0, 3, 1);
  EXPECT_EQ(rgb.GetPixel24(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(rgb.GetPixel24(1, 0), (TRGB{255, 255, 255}));
  // 1 bit into 1 bit at an odd position.
  TIEBitmap bd(16, 1, ie1g);
  bd.Fill(0);
  // Pixel 8 is the top bit of its byte and lands on pixel 3, so the bit must shift within the
  // byte: 0x80 becomes 0x10.
  bits.CopyRectTo(&bd, 8, 0, 3, 0, 1, 1);
  EXPECT_EQ(bd.GetScanline(0)[0], 0x10);
}

TEST(CopyTest, AlphaRectKeepsTheLargerValue) {
  TIEBitmap a(2, 1, ie24RGB), b(2, 1, ie24RGB);
  a.SetAlphaPixel(0, 0, 10);
  b.SetAlphaPixel(0, 0, 200);
  b.SetAlphaPixel(1, 0, 5);
  // The second pixel of a was never set and counts as opaque, 255, so it wins over the 5 in b.
  a.CopyAlphaRectTo(&b, 0, 0, 0, 0, 2, 1);
  EXPECT_EQ(b.GetAlphaPixel(0, 0), 200);
  EXPECT_EQ(b.GetAlphaPixel(1, 0), 255);
}

TEST(CopyTest, FillAndFillRectByFormat) {
  TIEBitmap g(3, 2, ie8g);
  g.Fill(255);
  EXPECT_TRUE(g.Full());
  g.Fill(254);
  EXPECT_FALSE(g.Full());
  TIEBitmap f(3, 2, ie32f);
  f.Fill(0.5);
  EXPECT_FLOAT_EQ(f.GetPixelFloat(2, 1), 0.5f);
  f.FillRect(0, 0, 0, 0, 0.5);
  EXPECT_FLOAT_EQ(f.GetPixelFloat(0, 0), 0.0f);
  TIEBitmap c(2, 1, ie32RGB);
  c.SetPixel32(0, 0, 0x7F000000);
  c.SetPixel32(1, 0, 0x11000000);
  c.Fill(platform::clWhite);
  // Fill replaces the three colour bytes and keeps the top byte of each pixel. Full ignores that
  // byte too, as it holds 0x7F and 0x11 here.
  EXPECT_EQ(c.GetPixel32(0, 0), 0x7FFFFFFFu);
  EXPECT_EQ(c.GetPixel32(1, 0), 0x11FFFFFFu);
  EXPECT_TRUE(c.Full());
  TIEBitmap rgb(4, 4, ie24RGB);
  rgb.Fill(platform::clRed);
  EXPECT_EQ(rgb.GetPixel24(3, 3), (TRGB{0, 0, 255}));
  // The corners are inclusive and clipped to the picture: -3 to 1 paints columns and rows 0 and 1,
  // so column 2 stays red.
  rgb.FillRect(-3, -3, 1, 1, platform::clBlue);
  EXPECT_EQ(rgb.GetPixel24(1, 1), (TRGB{255, 0, 0}));
  EXPECT_EQ(rgb.GetPixel24(2, 1), (TRGB{0, 0, 255}));
  TIEBitmap one(10, 1, ie1g);
  one.Fill(0);
  one.FillRect(2, 0, 4, 0, 1);
  EXPECT_EQ(one.GetScanline(0)[0], 0x38);
}

TEST(CopyTest, ResizeAlignsOldContent) {
  TIEBitmap b;
  Ramp8(b, 10, 10);
  b.SetAlphaPixel(3, 0, 7);
  // The arguments after the size are the fill value, the alpha for new pixels, and the horizontal
  // and vertical alignment: 0 keeps the left or top, 1 centres, 2 keeps the right or bottom. Ten
  // extra columns, centred, put the old picture at columns 5 to 14.
  b.Resize(20, 10, 99, 0, 1, 0);
  ASSERT_EQ(b.Width(), 20);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(b.GetPixel8(x, 3), 99) << x;
  for (int x = 5; x < 15; ++x) EXPECT_EQ(b.GetPixel8(x, 3), x - 5 + 30) << x;
  for (int x = 15; x < 20; ++x) EXPECT_EQ(b.GetPixel8(x, 3), 99) << x;
  EXPECT_EQ(b.GetAlphaPixel(8, 0), 7);
  EXPECT_EQ(b.GetAlphaPixel(1, 0), 0);
  TIEBitmap c;
  Ramp8(c, 10, 4);
  c.Resize(4, 4, 0, 0, 2, 0);
  EXPECT_EQ(c.GetPixel8(0, 1), 16);  // the rightmost columns 6..9 stay
  EXPECT_EQ(c.GetPixel8(3, 1), 19);
  TIEBitmap d;
  Ramp8(d, 4, 10);
  d.Resize(4, 14, 1, 0, 0, 2);
  EXPECT_EQ(d.GetPixel8(2, 4), 2);
  EXPECT_EQ(d.GetPixel8(2, 0), 1);
}

TEST(CopyTest, SetHeightKeepsTopRowsAlphaAndPalette) {
  TIEBitmap b(3, 4, ie8p);
  b.SetPaletteEntry(9, TRGB{1, 2, 3});
  for (int y = 0; y < 4; ++y) b.SetPixel8(0, y, static_cast<uint8_t>(y));
  b.SetAlphaPixel(0, 1, 33);
  b.SetHeight(2);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.GetPixel8(0, 1), 1);
  EXPECT_EQ(b.GetAlphaPixel(0, 1), 33);
  EXPECT_EQ(b.AlphaChannel()->Height(), 2);
  EXPECT_EQ(b.GetPaletteEntry(9), (TRGB{1, 2, 3}));
  // Aligning rows to 8 bits packs three one-byte pixels into 3 bytes, where 32-bit alignment would
  // need 4. The rows move, but pixels and palette must survive.
  b.SetRowAlignment(8);
  EXPECT_EQ(b.RowLen(), 3);
  EXPECT_EQ(b.GetPixel8(0, 1), 1);
  EXPECT_EQ(b.GetPaletteEntry(9), (TRGB{1, 2, 3}));
}

TEST(CopyTest, FrameworkBitmapExchange) {
  TIEBitmap cmyk(2, 2, ieCMYK);
  platform::TBitmap tb;
  try {
    cmyk.CopyToTBitmap(&tb);
    // FAIL returns from the test, so it is reached only if the copy did not throw.
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "CMYK to TBitmap not supported");
  }
  TIEBitmap g16(3, 1, ie16g);
  g16.SetPixel16(1, 0, 0xAB12);
  g16.CopyToTBitmap(&tb);
  EXPECT_EQ(tb.PixelFormat(), platform::pf8bit);
  // The 8-bit copy keeps the high byte of each 16-bit sample, 0xAB of 0xAB12.
  EXPECT_EQ(tb.ScanLine(0)[1], 0xAB);
  TIEBitmap rgb(3, 2, ie24RGB);
  rgb.Fill(platform::clLime);
  rgb.CopyToTBitmap(&tb);
  TIEBitmap back;
  back.CopyFromTBitmap(&tb);
  EXPECT_EQ(back.PixelFormat(), ie24RGB);
  EXPECT_EQ(back.GetPixel24(2, 1), (TRGB{0, 255, 0}));
  tb.SetPixelFormat(platform::pf4bit);
  back.CopyFromTBitmap(&tb);
  EXPECT_EQ(back.PixelFormat(), ie8p);
  // The colour is looked up through the palette because the index given to it is not fixed.
  EXPECT_EQ(back.GetPaletteEntry(back.GetPixel8(2, 1)), (TRGB{0, 255, 0}));
}

TEST(CopyTest, DibAndMaskExchange) {
  TIEDibbitmap dib;
  ASSERT_TRUE(dib.AllocateDib(10, 3, 1));
  EXPECT_EQ(dib.GetRowLen(), 4);
  // Rows are stored bottom up: with three rows of 4 bytes, the top one starts 2 * 4 = 8 bytes in.
  EXPECT_EQ(dib.GetScanline(0), dib.Bits() + 8);
  uint8_t* keep = dib.Bits();
  // A refused allocation must leave the existing pixel memory in place.
  EXPECT_FALSE(dib.Allocate(5, 5, ie8g));
  EXPECT_EQ(dib.Bits(), keep);
  std::memset(dib.Bits(), 0, 12);
  dib.GetScanline(0)[0] = 0x40;
  TIEBitmap b;
  b.CopyFromDib(&dib);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_EQ(b.GetScanline(0)[0], 0x40);
  EXPECT_EQ(dib.WrapMemory().width(), 10);

  TIEWorkBitmap work(0, 5, 8);
  EXPECT_EQ(work.Bits, nullptr);
  work.Allocate(4, 2, 24);
  uint8_t* rows = work.Bits;
  work.Allocate(4, 2, 24);
  // Asking again for the same size and depth reuses the buffer, so pointers into it stay valid.
  EXPECT_EQ(work.Bits, rows);
  EXPECT_EQ(work.Scanline(1), work.Bits);

  TIEMask m;
  m.AllocateBits(5, 2, 8);
  m.SetPixel(4, 1, 200);
  TIEBitmap a;
  a.CopyFromMask(&m);
  EXPECT_EQ(a.PixelFormat(), ie8g);
  EXPECT_EQ(a.GetPixel8(4, 1), 200);
  TIEBitmap rgb(2, 1, ie24RGB);
  rgb.Fill(platform::clWhite);
  TIEMask m2;
  rgb.CopyToMask(&m2);
  EXPECT_EQ(m2.BitsPerPixel, 8);
  EXPECT_EQ(m2.GetPixel(1, 0), 63);
  // The mask was 2 by 1 after the previous copy and has to grow to 5 by 2 for this pixel to exist.
  a.CopyToMask(&m2);
  EXPECT_EQ(m2.GetPixel(4, 1), 200);
}

TEST(CopyTest, AssignImageKeepsOwnAlpha) {
  TIEBitmap src;
  Ramp8(src, 4, 4);
  TIEBitmap dst(2, 2, ie24RGB);
  dst.SetAlphaPixel(0, 0, 9);
  dst.AssignImage(&src);
  EXPECT_EQ(dst.PixelFormat(), ie8g);
  EXPECT_EQ(dst.GetPixel8(3, 3), 33);
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_FALSE(dst.Full());
  TIEBitmap empty;
  // An empty source is ignored, so the picture assigned before keeps its width of 4.
  dst.AssignImage(&empty);
  EXPECT_EQ(dst.Width(), 4);
}

}  // namespace
}  // namespace imaging

#include "imaging/core/ieutils_Convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "TestUtil.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/ieutils_Threshold.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

constexpr TIEPixelFormat kFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                       ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// Grey levels a multiple of 51 apart, so that grey rules are exact.
uint8_t Level(int x, int y) {
  return static_cast<uint8_t>(((x + y * 6) % 6) * 51);
}

void MakeGrey24(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel24(x, y, TRGB{Level(x, y), Level(x, y), Level(x, y)});
}

// How far a grey level may move on the way through a format and back.
int Tolerance(TIEPixelFormat f) {
  switch (f) {
    case ie32f:
      return 1;
    case ieCIELab:
      return 7;  // L is kept in 2.5 steps
    case ie8p:
      return 43;  // the quantizer may answer with a coarser grey ramp
    default:
      return 0;
  }
}

TEST(ConvertTest, EveryPairThereAndBack) {
  SetDefaultGrayWeights();
  for (TIEPixelFormat from : kFormats) {
    for (TIEPixelFormat to : kFormats) {
      SCOPED_TRACE(testing::Message() << int(from) << " -> " << int(to));
      TIEBitmap b;
      MakeGrey24(b, 12, 5);
      b.BWConversion = 0;
      b.SetPixelFormat(from);
      ASSERT_EQ(b.PixelFormat(), from);
      b.SetPixelFormat(to);
      ASSERT_EQ(b.PixelFormat(), to);
      ASSERT_EQ(b.Width(), 12);
      ASSERT_EQ(b.Height(), 5);
      b.SetPixelFormat(ie24RGB);
      const int tol = std::max(Tolerance(from), Tolerance(to));
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x) {
          const TRGB p = b.GetPixel24(x, y);
          const int v = Level(x, y);
          if (from == ie1g || to == ie1g) {
            if (v == 0) {
              EXPECT_LE(p.g, tol);
            }
            // Only an exact white reaches dither level 63.
            if (v == 255 && tol == 0 && !((x & 7) == 7 && (y & 7) == 0)) {
              EXPECT_EQ(p.g, 255);
            }
            continue;
          }
          EXPECT_LE(std::abs(p.r - v), tol) << x << "," << y;
          EXPECT_LE(std::abs(p.g - v), tol) << x << "," << y;
          EXPECT_LE(std::abs(p.b - v), tol) << x << "," << y;
        }
    }
  }
}

TEST(ConvertTest, ValuesOfSinglePairs) {
  SetDefaultGrayWeights();
  TIEBitmap g(1, 1, ie8g);
  g.SetPixel8(0, 0, 200);
  TIEBitmap g16(1, 1, ie16g), f(1, 1, ie32f), rgb48(1, 1, ieRGB48), rgb32(1, 1, ie32RGB);
  g16.ConvertFrom(&g);
  f.ConvertFrom(&g);
  rgb48.ConvertFrom(&g);
  rgb32.ConvertFrom(&g);
  EXPECT_EQ(g16.GetPixel16(0, 0), 51400);
  EXPECT_FLOAT_EQ(f.GetPixelFloat(0, 0), 200.0f / 255);
  EXPECT_EQ(rgb48.GetPixel48(0, 0), (TRGB48{51400, 51400, 51400}));
  EXPECT_EQ(rgb32.GetPixel32(0, 0), 0xFFC8C8C8u);

  TIEBitmap red(1, 1, ie24RGB);
  red.SetPixel24(0, 0, TRGB{0, 0, 255});
  TIEBitmap g8(1, 1, ie8g), r16(1, 1, ie16g), r48(1, 1, ieRGB48), cmyk(1, 1, ieCMYK);
  g8.ConvertFrom(&red);
  r16.ConvertFrom(&red);
  r48.ConvertFrom(&red);
  cmyk.ConvertFrom(&red);
  EXPECT_EQ(g8.GetPixel8(0, 0), 53);
  EXPECT_EQ(r16.GetPixel16(0, 0), 13893);
  EXPECT_EQ(r48.GetPixel48(0, 0), (TRGB48{65535, 0, 0}));
  EXPECT_EQ(cmyk.GetPixel32(0, 0), 0xFF0000FFu);  // C 255, M 0, Y 0, K 255

  // The display range of the ie24RGB target spreads a 16-bit window.
  TIEBitmap w16(3, 1, ie16g), out(3, 1, ie24RGB);
  w16.SetPixel16(0, 0, 500);
  w16.SetPixel16(1, 0, 1500);
  w16.SetPixel16(2, 0, 2500);
  out.BlackValue = 1000;
  out.WhiteValue = 2000;
  out.ConvertFrom(&w16);
  EXPECT_EQ(out.GetPixel24(0, 0).r, 0);
  EXPECT_EQ(out.GetPixel24(1, 0).r, 127);
  EXPECT_EQ(out.GetPixel24(2, 0).r, 255);

  // Float samples outside 0..1 are limited rather than wrapped.
  TIEBitmap fl(2, 1, ie32f), g2(2, 1, ie8g);
  fl.SetPixelFloat(0, 0, 3.0f);
  fl.SetPixelFloat(1, 0, -2.0f);
  g2.ConvertFrom(&fl);
  EXPECT_EQ(g2.GetPixel8(0, 0), 255);
  EXPECT_EQ(g2.GetPixel8(1, 0), 0);
}

TEST(ConvertTest, OrderedDitherOfWhiteAndBlack) {
  TIEBitmap white(16, 16, ie24RGB), black(16, 16, ie24RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      white.SetPixel24(x, y, TRGB{255, 255, 255});
      black.SetPixel24(x, y, TRGB{0, 0, 0});
    }
  TIEBitmap bw(16, 16, ie1g), bb(16, 16, ie1g);
  bw.BWConversion = 0;
  bb.BWConversion = 0;
  bw.ConvertFrom(&white);
  bb.ConvertFrom(&black);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool expected = !((x % 8) == 7 && (y % 8) == 0);
      EXPECT_EQ(GetBit(bw.GetScanline(y), x) != 0, expected) << x << "," << y;
      EXPECT_EQ(GetBit(bb.GetScanline(y), x), 0);
    }
  // Any other BWConversion writes nothing.
  TIEBitmap none(16, 16, ie1g);
  none.Fill(0);
  none.BWConversion = 7;
  none.ConvertFrom(&white);
  EXPECT_TRUE(none.IsAllZero());
}

TEST(ConvertTest, ThresholdToOneBitSetsTheLevelsAtOrAboveTheMean) {
  // The core's own conversion, with no processing library linked: levels
  // 0, 100, 200 and 255 have the mean 138, so the last two are set, in
  // every source format that holds these greys.
  SetDefaultGrayWeights();
  const uint8_t levels[] = {0, 100, 200, 255};
  for (TIEPixelFormat f : {ie24RGB, ie8g, ie16g, ie32f, ieRGB48, ie32RGB}) {
    SCOPED_TRACE(testing::Message() << "format " << int(f));
    TIEBitmap grey(4, 1, ie8g);
    for (int x = 0; x < 4; ++x) grey.GetScanline(0)[x] = levels[x];
    TIEBitmap source(4, 1, f);
    if (f == ie8g)
      std::memcpy(source.GetScanline(0), levels, 4);
    else
      source.ConvertFrom(&grey);
    TIEBitmap bw(4, 1, ie1g);
    ASSERT_EQ(bw.BWConversion, 1) << "the threshold is the default";
    bw.ConvertFrom(&source);
    EXPECT_EQ(bw.GetScanline(0)[0] & 0xF0, 0x30);
  }
  // A uniform picture is all at its mean: every bit set, where the ordered
  // dither would set half of them.
  TIEBitmap mid(8, 8, ie24RGB);
  for (int y = 0; y < 8; ++y) std::memset(mid.GetScanline(y), 128, mid.RowLen());
  TIEBitmap bw(8, 8, ie1g);
  bw.ConvertFrom(&mid);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(bw.GetScanline(y)[0], 0xFF) << y;
}

// Large pictures and undo copies live in temporary files: the threshold reads
// each of their rows as a whole, in every format, and leaves them as they were.
TEST(ConvertTest, ThresholdOfAPictureInAFile) {
  SetDefaultGrayWeights();
  test::TempFolder tmp;
  constexpr int kW = 41, kH = 3;
  const uint8_t levels[] = {0, 100, 200, 255};
  TIEBitmap grey(kW, kH, ie8g);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) grey.GetScanline(y)[x] = levels[(x + y) % 4];
  for (TIEPixelFormat f : {ie8p, ie8g, ie16g, ie24RGB, ie32f, ieRGB48, ie32RGB}) {
    SCOPED_TRACE(testing::Message() << "format " << int(f));
    TIEBitmap source, bw, kept;
    source.SetMemoryThreshold(0);
    bw.SetMemoryThreshold(0);
    ASSERT_TRUE(source.Allocate(kW, kH, f));
    ASSERT_EQ(source.Location(), ieFile);
    source.ConvertFrom(&grey);
    kept.Assign(&source);
    ASSERT_TRUE(bw.Allocate(kW, kH, ie1g));
    // A level of its own and the entropy level read the file as memory does.
    for (int threshold : {100, -2}) {
      TIEBitmap inMemory(kW, kH, ie1g), fromMemory(&source);
      ASSERT_EQ(fromMemory.Location(), ieMemory);
      ThresholdRowsTo1Bit(&source, &bw, threshold, {});
      ThresholdRowsTo1Bit(&fromMemory, &inMemory, threshold, {});
      for (int y = 0; y < kH; ++y)
        ASSERT_EQ(std::memcmp(bw.GetScanline(y), inMemory.GetScanline(y), 6), 0) << threshold;
    }
    int r = 0, g = 0, b = 0;
    ChannelMeans(&source, r, g, b);
    EXPECT_NEAR(g, 137, 1) << "the mean of the row means";
    EXPECT_EQ(source.Access, iefbRead | iefbWrite);
    EXPECT_EQ(bw.Access, iefbRead | iefbWrite);
    for (int y = 0; y < kH; ++y)
      ASSERT_EQ(std::memcmp(source.GetScanline(y), kept.GetScanline(y), source.RowLen()), 0);
    // The 1-bit conversion thresholds at the mean level (a 48-bit source
    // turns into 24 bits on the way).
    bw.ConvertFrom(&source);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(GetBit(bw.GetScanline(y), x) != 0, levels[(x + y) % 4] >= 200) << x << "," << y;
  }
}

TEST(ConvertTest, PairsThroughTwentyFourBitsChangeTheSource) {
  TIEBitmap one(9, 2, ie1g);
  std::memset(one.GetScanline(0), 0xFF, one.RowLen());
  std::memset(one.GetScanline(1), 0, one.RowLen());
  TIEBitmap lab(9, 2, ieCIELab);
  lab.ConvertFrom(&one);
  EXPECT_EQ(one.PixelFormat(), ie24RGB);
  TIEBitmap c32(3, 1, ie32RGB);
  c32.SetPixel32(0, 0, 0x00102030);
  TIEBitmap g(3, 1, ie8g);
  g.ConvertFrom(&c32);
  EXPECT_EQ(c32.PixelFormat(), ie24RGB);
  // Different sizes leave the target alone.
  TIEBitmap big(4, 1, ie8g);
  big.Fill(9);
  big.ConvertFrom(&c32);
  EXPECT_EQ(big.GetPixel8(0, 0), 9);
}

// Asking for the format a picture already has, in memory or in a file, keeps
// its pixels; and filling a bitmap from one of its own format copies them.
TEST(ConvertTest, TheOwnFormatKeepsThePixels) {
  for (TIEPixelFormat f : kFormats) {
    for (bool inFile : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(f) << (inFile ? " in a file" : " in memory"));
      TIEBitmap b;
      if (inFile) {
        b.SetMemoryThreshold(0);
        b.SetLocation(ieFile);
      }
      MakeGrey24(b, 11, 4);
      b.SetPixelFormat(f);
      TIEBitmap want;
      want.Assign(&b);
      b.ConvertInPlace(f);
      ASSERT_EQ(b.PixelFormat(), f);
      TIEBitmap copy(11, 4, f);
      copy.ConvertFrom(&b);
      for (TIEBitmap* got : {&b, &copy}) {
        SCOPED_TRACE(got == &b ? "converted in place" : "filled from it");
        for (int y = 0; y < 4; ++y)
          ASSERT_EQ(std::memcmp(got->GetScanline(y), want.GetScanline(y),
                                static_cast<size_t>(11) * IEBitsPerPixel[f] / 8),
                    0)
              << "row " << y;
      }
      if (f == ie8p) {
        ASSERT_EQ(copy.GetPaletteLength(), want.GetPaletteLength());
        EXPECT_EQ(std::memcmp(copy.GetPaletteBuffer(), want.GetPaletteBuffer(),
                              want.GetPaletteLength() * sizeof(TRGB)),
                  0);
      }
    }
  }
}

TEST(ConvertTest, AlphaChannelFollowsAndFileStorageConverts) {
  TIEBitmap b;
  MakeGrey24(b, 7, 3);
  b.SetAlphaPixel(2, 1, 77);
  b.SetPixelFormat(ie8g);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlphaPixel(2, 1), 77);
  EXPECT_EQ(b.GetPixel8(3, 2), Level(3, 2));

  TIEBitmap f;
  f.SetMemoryThreshold(0);
  f.SetLocation(ieFile);
  MakeGrey24(f, 7, 3);
  ASSERT_EQ(f.Location(), ieFile);
  f.SetPixelFormat(ieRGB48);
  f.SetPixelFormat(ie8g);
  EXPECT_EQ(f.Location(), ieFile);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(f.GetPixel8(x, y), Level(x, y));
}

TEST(ConvertTest, FrameworkBitmapLocation) {
  platform::TBitmap tb;
  tb.SetPixelFormat(platform::pf24bit);
  tb.SetSize(9, 2);
  for (int y = 0; y < 2; ++y) std::memset(tb.ScanLine(y), y ? 0 : 255, 27);
  TIEBitmap b;
  b.AttachTBitmap(&tb, true);
  b.SetPixelFormat(ie8p);  // not a conversion this location has
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(tb.PixelFormat(), platform::pf8bit);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.GetPixel8(4, 0), 255);
  TIEBitmap c;
  platform::TBitmap tc;
  tc.SetPixelFormat(platform::pf24bit);
  tc.SetSize(9, 2);
  for (int y = 0; y < 2; ++y) std::memset(tc.ScanLine(y), y ? 0 : 255, 27);
  c.AttachTBitmap(&tc, true);
  c.BWConversion = 0;
  c.SetPixelFormat(ie1g);
  EXPECT_EQ(tc.PixelFormat(), platform::pf1bit);
  EXPECT_EQ(c.PixelFormat(), ie1g);
  EXPECT_EQ(c.GetScanline(1)[0], 0);
  c.SetPixelFormat(ie24RGB);
  EXPECT_EQ(tc.PixelFormat(), platform::pf24bit);
  EXPECT_EQ(c.GetPixel24(0, 1), (TRGB{0, 0, 0}));
}

}  // namespace
}  // namespace imaging

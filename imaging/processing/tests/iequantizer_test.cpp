/*
 * Checks the colour quantizer and the reductions to one bit on small made-up pictures whose
 * results can be worked out by hand. A typical test fills a bitmap, builds a quantizer that writes
 * into the test's own palette buffer, then compares the strategy, the palette and the index given
 * for a packed colour. Where exact colours cannot be foretold, the mean error is bounded instead.
 * The quantizer method is global, so the tests that change it put the old value back. TRGB values
 * are written blue first, while packed colours are 0x00RRGGBB.
 */
#include "imaging/processing/iequantizer.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "imaging/core/ieboxquant.h"
#include "imaging/core/ieneuquant.h"
#include "imaging/core/ieutils_Convert.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/processing/iedither.h"

namespace imaging {
namespace {

uint32_t PackRgb(TRGB c) {
  return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// A colourful picture with many distinct colours.
void MakeColourful(TIEBitmap& b, int w, int h) {
  // For sides up to 255 each column has its own blue and each row its own green, so no two pixels
  // share a colour: 64 by 64 gives 4096 colours.
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel24(
          x, y, TRGB{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x * 7 + y * 3) & 255)});
}

TEST(QuantizerTest, ExactPaletteInOrderOfAppearance) {
  const TRGB cols[] = {{1, 2, 3}, {200, 10, 10}, {5, 250, 5}};
  TIEBitmap b(6, 2, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) b.SetPixel24(x, y, cols[(x + y) % 3]);
  // The filler matches none of the three colours, so an entry left unwritten would show.
  std::vector<TRGB> pal(3, TRGB{9, 9, 9});
  TIEQuantizer q(&b, pal.data(), 3);
  EXPECT_EQ(q.Strategy(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pal[i], cols[i]);
    EXPECT_EQ(q.RGBToIndex(PackRgb(cols[i])), i);
  }
  // A colour the palette does not hold takes its nearest entry.
  EXPECT_EQ(q.RGBToIndex(0x0A0AC0), 1);  // red 10, green 10, blue 192
  // Black is nearest to the first entry, whose channels are only 1, 2 and 3 away.
  EXPECT_EQ(q.RGBToIndex(0x000000), 0);
}

TEST(QuantizerTest, GreyRampAndMethodChoice) {
  TIEBitmap g(16, 1, ie24RGB);
  for (int x = 0; x < 16; ++x)
    g.SetPixel24(x, 0, TRGB{uint8_t(x * 17), uint8_t(x * 17), uint8_t(x * 17)});
  std::vector<TRGB> pal(16);
  TIEQuantizer q(&g, pal.data(), 16);
  // Sixteen greys would also fit an exact palette of 16, but the grey ramp takes precedence.
  EXPECT_EQ(q.Strategy(), 1);
  // The ramp is evenly stepped and not taken from the picture: its entries are 0, 16, up to 240,
  // while the pixels hold multiples of 17. White therefore lands on entry 15, which is 240.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pal[i].r, i * 16);
  EXPECT_EQ(q.RGBToIndex(0xFFFFFF), 15);

  TIEBitmap c;
  MakeColourful(c, 64, 64);
  const int keep = IEQuantizerMethod;
  IEQuantizerMethod = -1;
  std::vector<TRGB> p(256);
  // With method -1 the size decides: up to 127 entries the box quantizer is expected, from 128 the
  // neural network. Method 1 forces boxes even at 200.
  EXPECT_EQ(TIEQuantizer(&c, p.data(), 127).Strategy(), 3);
  EXPECT_EQ(TIEQuantizer(&c, p.data(), 128).Strategy(), 2);
  IEQuantizerMethod = 1;
  EXPECT_EQ(TIEQuantizer(&c, p.data(), 200).Strategy(), 3);
  IEQuantizerMethod = keep;
}

TEST(QuantizerTest, BoxQuantizerOnTwoColoursMakesTwoBoxes) {
  TIEBitmap b(10, 10, ie24RGB);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) b.SetPixel24(x, y, x < 5 ? TRGB{0, 0, 255} : TRGB{255, 0, 0});
  std::vector<TRGB> pal(8, TRGB{7, 7, 7});
  TBoxQuantizer box(&b, pal.data(), 8);
  EXPECT_EQ(box.BoxCount(), 2);
  // Two colours cannot fill eight boxes, and the entries past the box count keep what the caller
  // put there.
  EXPECT_EQ(pal[2], (TRGB{7, 7, 7}));
  const int red = box.Lookup(0xFF0000), blue = box.Lookup(0x0000FF);
  EXPECT_NE(red, blue);
  // The entry is 248 and not 255, which is 255 with its lowest three bits cleared.
  EXPECT_EQ(pal[red], (TRGB{0, 0, 248}));
  EXPECT_EQ(pal[blue], (TRGB{248, 0, 0}));
}

TEST(QuantizerTest, QuantizersKeepColoursClose) {
  TIEBitmap c;
  MakeColourful(c, 80, 60);
  for (int method : {0, 1}) {
    SCOPED_TRACE(method);
    const int keep = IEQuantizerMethod;
    IEQuantizerMethod = method;
    TIEBitmap copy(&c);
    QuantizeInPlace(&copy, 64, nullptr, nullptr);
    // The old method is put back before any check runs.
    IEQuantizerMethod = keep;
    std::set<uint32_t> distinct;
    int64_t err = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        const TRGB a = c.GetPixel24(x, y), q = copy.GetPixel24(x, y);
        distinct.insert(PackRgb(q));
        err += std::abs(a.r - q.r) + std::abs(a.g - q.g) + std::abs(a.b - q.b);
      }
    EXPECT_LE(distinct.size(), 64u);
    EXPECT_LT(err / (80 * 60), 40);  // mean error per pixel, all three channels
  }
}

TEST(QuantizerTest, NeuQuantSamplingFactor) {
  // With -1 the factor follows the first argument, stepping from 1 to 2 at 2000 and stopping at
  // 30. A second argument from 0 to 100 overrides it: 100 gives the finest factor 1, 0 the
  // coarsest 30.
  EXPECT_EQ(TNeuQuant::SamplingFactor(1999, -1), 1);
  EXPECT_EQ(TNeuQuant::SamplingFactor(2000, -1), 2);
  EXPECT_EQ(TNeuQuant::SamplingFactor(100000000, -1), 30);
  EXPECT_EQ(TNeuQuant::SamplingFactor(5, 100), 1);
  EXPECT_EQ(TNeuQuant::SamplingFactor(5, 0), 30);
}

TEST(QuantizerTest, CoreConversionToPaletteUsesTheQuantizer) {
  TIEBitmap c;
  MakeColourful(c, 40, 30);
  TIEBitmap p(40, 30, ie8p);
  p.PaletteUsed = 256;
  p.ConvertFrom(&c);
  int64_t err = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // The converted picture holds indexes, so each one goes through its palette before it is
      // compared.
      const TRGB a = c.GetPixel24(x, y), q = p.GetPaletteEntry(p.GetPixel8(x, y));
      err += std::abs(a.r - q.r) + std::abs(a.g - q.g) + std::abs(a.b - q.b);
    }
  EXPECT_LT(err / (40 * 30), 30);
  // The threshold conversion to 1 bit at the mean level.
  TIEBitmap g(4, 1, ie24RGB);
  const uint8_t levels[] = {0, 100, 200, 255};
  for (int x = 0; x < 4; ++x) g.SetPixel24(x, 0, TRGB{levels[x], levels[x], levels[x]});
  TIEBitmap bw(4, 1, ie1g);
  bw.BWConversion = 1;
  bw.ConvertFrom(&g);
  // The mask keeps the four pixels of the row; the low half of the byte lies beyond its width.
  EXPECT_EQ(bw.GetScanline(0)[0] & 0xF0, 0x30);  // mean 138: 200 and 255 set
}

TEST(DitherTest, ThresholdsAndDither) {
  // Grey levels depend on weights shared by the process, so the test begins from the defaults.
  SetDefaultGrayWeights();
  TIEBitmap u(8, 8, ie24RGB);
  u.Fill(0x808080);
  TIEBitmap bw(8, 8, ie1g);
  ConvertToBWThreshold(&u, &bw, -2, nullptr);  // no positive score: every bit set
  for (int y = 0; y < 8; ++y) EXPECT_EQ(bw.GetScanline(y)[0], 0xFF);
  TIEBitmap white(16, 8, ie24RGB);
  white.Fill(0xFFFFFF);
  OrderedDitherTo1Bit(&white, nullptr);
  ASSERT_EQ(white.PixelFormat(), ie1g);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(white.GetScanline(y)[1], 0xFF);  // level 64
  TIEBitmap t(2, 1, ie24RGB);
  t.SetPixel24(0, 0, TRGB{10, 10, 10});
  t.SetPixel24(1, 0, TRGB{99, 99, 99});
  ThresholdTo1Bit(&t, 99, nullptr);
  // A level equal to the threshold counts as white: 99 sets its bit, 10 does not.
  EXPECT_EQ(t.GetScanline(0)[0] & 0xC0, 0x40);
}

TEST(DitherTest, TwoColoursRowBitsAndNearest) {
  TIEBitmap b(3, 1, ie24RGB);
  b.SetPixel24(0, 0, TRGB{0, 0, 255});  // red, grey 54
  b.SetPixel24(1, 0, TRGB{255, 0, 0});  // blue, grey 20
  b.SetPixel24(2, 0, TRGB{0, 0, 255});
  TRGB c1, c2;
  TIEBitmap* one = ConvertTwoColorsTo1Bit(&b, c1, c2);
  ASSERT_NE(one, nullptr);
  // The first colour is the darker one, not the first met: blue at grey 20 comes before red at 54.
  // Its pixels get clear bits, so red, blue, red reads 101, or 0xA0.
  EXPECT_EQ(c1, (TRGB{255, 0, 0}));
  EXPECT_EQ(one->GetScanline(0)[0] & 0xE0, 0xA0);
  // The returned bitmap belongs to the caller.
  delete one;
  b.SetPixel24(2, 0, TRGB{0, 255, 0});
  // A third colour makes the conversion impossible, and the answer is null.
  EXPECT_EQ(ConvertTwoColorsTo1Bit(&b, c1, c2), nullptr);

  const TRGB pal[] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 200}};
  EXPECT_EQ(NearestPaletteIndex(pal, 3, 0xC00000), 2);
  // An empty palette still answers 0.
  EXPECT_EQ(NearestPaletteIndex(pal, 0, 0xC00000), 0);
  const uint8_t s32[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t d24[6] = {};
  // The result is the number of bytes written. The fourth byte of each source pixel is dropped, so
  // the second target pixel starts with source byte 5.
  EXPECT_EQ(ConvertRowBits(s32, d24, 32, 24, 2, nullptr, nullptr), 6);
  EXPECT_EQ(d24[3], 5);
  const uint8_t s4[1] = {0x2A};
  uint8_t d8[2] = {};
  EXPECT_EQ(ConvertRowBits(s4, d8, 4, 8, 2, nullptr, nullptr), 2);
  // The high half of the byte is the left pixel: 0x2A gives 2, then 10.
  EXPECT_EQ(d8[0], 2);
  EXPECT_EQ(d8[1], 10);
}

}  // namespace
}  // namespace imaging

/*
 * Checks the colour routines directly on small bitmaps: grey, contrast, brightness and saturation,
 * negative, channel order, histogram matching, 3 x 3 filters, HSL and progress reports. Several
 * tests share the six colours of kPixels and compare the result with values worked out again in
 * the test, where the order of truncating, rounding and clamping matters as much as the formula.
 * The routines change their bitmap in place, so a test compares against the constants or a copy
 * taken beforehand, and builds a new picture when the last call has spoiled the old one.
 */
#include "imaging/processing/imagingproc_Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {
namespace {

// Clears the rows over their full length, padding included, so that pixels a test does not set are
// known to be 0.
std::unique_ptr<TIEBitmap> MakeBitmap(int w, int h, TIEPixelFormat f) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  EXPECT_TRUE(b->Allocate(w, h, f));
  for (int y = 0; y < h; ++y) std::memset(b->GetScanline(y), 0, b->RowLen());
  return b;
}

// A 3 x 2 picture with colours spread over the range (stored B, G, R).
const TRGB kPixels[6] = {{10, 200, 30}, {255, 255, 255}, {0, 0, 0},
                         {90, 60, 240}, {128, 128, 128}, {33, 177, 99}};

std::unique_ptr<TIEBitmap> MakeSample() {
  auto b = MakeBitmap(3, 2, ie24RGB);
  for (int i = 0; i < 6; ++i) b->SetPixel24(i % 3, i / 3, kPixels[i]);
  return b;
}

// In the default rounding mode nearbyint takes ties to the even number: 2.5 gives 2 and 3.5 gives
// 4. Adding a half and truncating would differ on such ties.
int Round(double v) {
  return static_cast<int>(std::nearbyint(v));
}
int Clamp(int v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

TEST(ColorAdjust, GrayFollowsTheWeights) {
  auto b = MakeSample();
  ConvertToGrayBox(b.get(), 0, 0, 3, 2);
  for (int i = 0; i < 6; ++i) {
    const TRGB p = kPixels[i];
    // The weights add up to 100, so white stays 255. The first sample gives (630 + 14200 + 80) /
    // 100 = 149.
    const uint8_t v = static_cast<uint8_t>((p.r * 21 + p.g * 71 + p.b * 8) / 100);
    EXPECT_EQ(b->GetPixel24(i % 3, i / 3), (TRGB{v, v, v})) << i;
  }
}

TEST(ColorAdjust, ContrastStretchesAboutTheWholePictureMeans) {
  for (double amount : {0.0, 35.0, -25.0, -100.0}) {
    auto b = MakeSample();
    int mr, mg, mb;
    // Has to run before ContrastBox, which changes the first row and with it the means.
    ChannelMeans(b.get(), mr, mg, mb);
    // Only the first row changes, but the means are still the whole picture's.
    ContrastBox(b.get(), amount, 0, 0, 3, 1);
    // The factor is 1 for 0, 4.5 for 35, 0.5 for -25 and 0 for -100, where each channel falls onto
    // its mean. With a red mean of 125, a red of 255 becomes 190 at -25 and is clamped to 255 at
    // 35.
    const double k = amount >= 0 ? amount / 10 + 1 : 1 - std::sqrt(-amount) / 10;
    for (int i = 0; i < 6; ++i) {
      const TRGB p = kPixels[i];
      TRGB want = p;
      if (i < 3)
        want = TRGB{static_cast<uint8_t>(Clamp(Round((p.b - mb) * k + mb))),
                    static_cast<uint8_t>(Clamp(Round((p.g - mg) * k + mg))),
                    static_cast<uint8_t>(Clamp(Round((p.r - mr) * k + mr)))};
      EXPECT_EQ(b->GetPixel24(i % 3, i / 3), want) << amount << " pixel " << i;
    }
  }
}

TEST(ColorAdjust, ChannelMeansAverageRowMeans) {
  auto b = MakeSample();
  int r, g, bl;
  ChannelMeans(b.get(), r, g, bl);
  // Row means (div) first, then their mean (div).
  EXPECT_EQ(r, ((30 + 255 + 0) / 3 + (240 + 128 + 99) / 3) / 2);
  EXPECT_EQ(g, ((200 + 255 + 0) / 3 + (60 + 128 + 177) / 3) / 2);
  // Blue shows that both divisions truncate: 265 / 3 = 88 and 251 / 3 = 83 average to 85, while
  // one division over all six pixels would give 516 / 6 = 86.
  EXPECT_EQ(bl, ((10 + 255 + 0) / 3 + (90 + 128 + 33) / 3) / 2);
  auto gray = MakeBitmap(2, 1, ie8g);
  gray->GetScanline(0)[0] = 100;
  gray->GetScanline(0)[1] = 51;
  ChannelMeans(gray.get(), r, g, bl);
  EXPECT_EQ(r, 75);
  EXPECT_EQ(bl, 75);
}

// The adjustment computed straight from its formulas, pixel by pixel.
TRGB BcsReference(TRGB p, int br, int co, int sa) {
  // Brightness and saturation become fixed-point factors in which 256 means unchanged; 30 gives
  // 332.8, cut to 332.
  const int bf = static_cast<int>(std::trunc((br / 100.0 + 1) * 256));
  const int sf = static_cast<int>(std::trunc((sa / 100.0 + 1) * 256));
  // At 100 the cosine below would be practically 0 and its inverse enormous, so 100 counts as 99,
  // a factor of about 64.
  if (co == 100) co = 99;
  const double f = co > 0 ? 1 / std::cos(co * M_PI / 200) : std::cos(co * 0.015708);
  // Brightness comes first and is clamped before contrast stretches about 170. With a factor of
  // 332, level 100 becomes (33200 + 256 - 332) / 256 = 129.
  auto level = [&](int j) {
    const int q = Clamp((j * bf + 256 - bf) / 256);
    return static_cast<uint8_t>(Clamp(Round((q - 170) * f + 170)));
  };
  // The added 1 cancels out at neutral saturation: d is then -1 and weight(p.b) is p.b + 1, so the
  // channel comes back exactly. At -100 every weight is 0 and only the mean s / 3 remains, which
  // is grey.
  auto weight = [&](int i) { return (sf * (i + 1)) >> 8; };
  const int s = p.r + p.g + p.b;
  const int d = s / 3 - weight(s / 3);
  // Saturation is clamped to 0..255 before level sees it, so overshoot is lost before brightness
  // and contrast apply.
  return TRGB{level(Clamp(d + weight(p.b))), level(Clamp(d + weight(p.g))),
              level(Clamp(d + weight(p.r)))};
}

TEST(ColorAdjust, BrightnessContrastSaturationMatchesFormulas) {
  // Covers neutral settings, single extremes, mixed signs, and contrast 100 with its special case.
  const int cases[][3] = {{0, 0, 0},     {0, -100, 0}, {0, 0, -100},   {30, 20, -40},
                          {-50, 60, 80}, {0, 100, 0},  {100, -30, 100}};
  for (const auto& c : cases) {
    auto b = MakeSample();
    AdjustBrightnessContrastSaturationBitmap(b.get(), c[0], c[1], c[2]);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(b->GetPixel24(i % 3, i / 3), BcsReference(kPixels[i], c[0], c[1], c[2]))
          << c[0] << "," << c[1] << "," << c[2] << " pixel " << i;
  }
}

TEST(ColorAdjust, BrightnessContrastSaturationLandmarks) {
  auto b = MakeSample();
  AdjustBrightnessContrastSaturationBitmap(b.get(), 0, 0, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b->GetPixel24(i % 3, i / 3), kPixels[i]);
  // Can reuse the picture, because the neutral call before it has just been shown to change
  // nothing. The next step needs a new sample, as all pixels are 170 by then.
  AdjustBrightnessContrastSaturationBitmap(b.get(), 0, -100, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b->GetPixel24(i % 3, i / 3), (TRGB{170, 170, 170}));
  b = MakeSample();
  AdjustBrightnessContrastSaturationBitmap(b.get(), 0, 0, -100);
  for (int i = 0; i < 6; ++i) {
    const uint8_t v = static_cast<uint8_t>((kPixels[i].r + kPixels[i].g + kPixels[i].b) / 3);
    EXPECT_EQ(b->GetPixel24(i % 3, i / 3), (TRGB{v, v, v}));
  }
  auto c100 = MakeSample(), c99 = MakeSample();
  AdjustBrightnessContrastSaturationBitmap(c100.get(), 0, 100, 0);
  AdjustBrightnessContrastSaturationBitmap(c99.get(), 0, 99, 0);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(c100->GetPixel24(i % 3, i / 3), c99->GetPixel24(i % 3, i / 3));
}

TEST(ColorAdjust, NegativeTwiceRestoresEveryIntegerFormat) {
  for (TIEPixelFormat f : {ie1g, ie8g, ie16g, ie24RGB, ieRGB48, ie32RGB}) {
    auto b = MakeBitmap(13, 3, f);
    for (int y = 0; y < 3; ++y)
      for (int i = 0; i < b->RowLen(); ++i) b->GetScanline(y)[i] = static_cast<uint8_t>(i * 37 + y);
    // The copy keeps the bytes from before the first negative, as NegativeBox works in place.
    auto orig = std::make_unique<TIEBitmap>(b.get());
    NegativeBox(b.get(), 0, 0, 13, 3);
    // Without this check a routine that did nothing would pass the comparison after the second
    // call.
    EXPECT_NE(std::memcmp(b->GetScanline(1), orig->GetScanline(1), 4), 0) << int(f);
    NegativeBox(b.get(), 0, 0, 13, 3);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(std::memcmp(b->GetScanline(y), orig->GetScanline(y), 13 * b->BitCount() / 8), 0)
          << int(f) << " row " << y;
  }
}

TEST(ColorAdjust, NegativeOfABoxAndOfAPalette) {
  // A 1-bit box from column 3 to 12 leaves columns 0-2 and 13-15 alone.
  auto b = MakeBitmap(16, 1, ie1g);
  // The right edge is exclusive. Columns 3 to 7 are the low five bits of the first byte, 0x1F, and
  // columns 8 to 12 the high five bits of the second, 0xF8.
  NegativeBox(b.get(), 3, 0, 13, 1);
  EXPECT_EQ(b->GetScanline(0)[0], 0x1F);
  EXPECT_EQ(b->GetScanline(0)[1], 0xF8);
  auto rgb = MakeSample();
  NegativeBox(rgb.get(), 1, 0, 2, 2);
  EXPECT_EQ(rgb->GetPixel24(0, 0), kPixels[0]);
  // Column 1 of the second row holds 128 in each channel, and 255 - 128 = 127.
  EXPECT_EQ(rgb->GetPixel24(1, 1), (TRGB{127, 127, 127}));
  auto p = MakeBitmap(2, 1, ie8p);
  p->SetPaletteCount(2);
  p->SetPaletteEntry(0, TRGB{1, 2, 3});
  p->GetScanline(0)[0] = 0;
  p->GetScanline(0)[1] = 1;
  NegativeBox(p.get(), 0, 0, 2, 1);
  EXPECT_EQ(p->GetPaletteEntry(0), (TRGB{254, 253, 252}));
  // Entry 1 was never set here, so its white shows that it started black and that the whole
  // palette is inverted, not just entry 0.
  EXPECT_EQ(p->GetPaletteEntry(1), (TRGB{255, 255, 255}));
  EXPECT_EQ(p->GetScanline(0)[1], 1);
}

TEST(ColorAdjust, ReorderChannels) {
  // The letters name the sources for blue, green and red in that order. "RGB" therefore swaps red
  // and blue, 0 clears a channel, and a channel whose letter is absent or unknown keeps its value.
  struct Case {
    const char* order;
    TRGB want;  // from B=10, G=200, R=30
  } cases[] = {{"BGR", {10, 200, 30}}, {"bgr", {10, 200, 30}}, {"RGB", {30, 200, 10}},
               {"00R", {0, 0, 30}},    {"R00", {30, 0, 0}},    {"BG", {10, 200, 30}},
               {"BGX", {10, 200, 30}}};
  for (const Case& c : cases) {
    auto b = MakeSample();
    ReorderChannels(b.get(), c.order, nullptr, {});
    EXPECT_EQ(b->GetPixel24(0, 0), c.want) << c.order;
  }
  auto w = MakeBitmap(1, 1, ieRGB48);
  // TRGB48 lists red first, the reverse of TRGB: red is 1000 and blue 3000 here. The swap makes
  // red 3000 and blue 1000, and "0GB" then moves that 1000 to red.
  w->SetPixel48(0, 0, TRGB48{1000, 2000, 3000});
  ReorderChannels(w.get(), "RGB", nullptr, {});
  EXPECT_EQ(w->GetPixel48(0, 0), (TRGB48{3000, 2000, 1000}));
  ReorderChannels(w.get(), "0GB", nullptr, {});  // red := old blue, blue := 0
  EXPECT_EQ(w->GetPixel48(0, 0), (TRGB48{1000, 2000, 0}));
}

TEST(ColorAdjust, MatchHistogramAgainstItselfNearlyUnchanged) {
  auto b = MakeBitmap(32, 16, ie24RGB);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      b->SetPixel24(x, y,
                    TRGB{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 16 + x),
                         static_cast<uint8_t>((x * y) & 255)});
  auto ref = std::make_unique<TIEBitmap>(b.get());
  // The first argument is the reference and the second is the picture that gets changed, so the
  // copy in ref stays valid for the later comparisons.
  MatchHistogram(ref.get(), b.get());
  int worst = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const TRGB p = b->GetPixel24(x, y), q = ref->GetPixel24(x, y);
      worst = std::max({worst, std::abs(p.b - q.b), std::abs(p.g - q.g), std::abs(p.r - q.r)});
    }
  // Equalizing truncates, so a level may land a few steps from where it was.
  EXPECT_LE(worst, 4);
  // A flat picture ends up at the reference's brightest level of each channel.
  auto flat = MakeBitmap(4, 4, ie24RGB);
  for (int y = 0; y < 4; ++y) std::memset(flat->GetScanline(y), 10, 12);
  MatchHistogram(ref.get(), flat.get());
  // Blue is x * 8 and peaks at 31 * 8 = 248. Green reaches 255 at y = 14, x = 31, and red at 15 *
  // 17.
  EXPECT_EQ(flat->GetPixel24(3, 3), (TRGB{248, 255, 255}));
  // A 48-bit target takes whole 8-bit levels times 257.
  auto w = MakeBitmap(2, 1, ieRGB48);
  w->SetPixel48(0, 0, TRGB48{0, 0, 0});
  w->SetPixel48(1, 0, TRGB48{65535, 65535, 65535});
  MatchHistogram(ref.get(), w.get());
  EXPECT_EQ(w->GetPixel48(1, 0).r % 257, 0);
}

TEST(ColorAdjust, Convolve3x3Gray) {
  auto b = MakeBitmap(5, 4, ie8g);
  for (int y = 0; y < 4; ++y) std::memset(b->GetScanline(y), 77, 5);
  Convolve3x3Gray(b.get(), PredefinedFilter(2), 0, 0, 5, 4);  // Edges
  // The zeros at the rim depend on the repeated edge pixels: neighbours taken as 0 would show up
  // as an edge there.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b->GetPixel8(x, y), 0) << x << "," << y;
  EXPECT_STREQ(PredefinedFilterName(2), "Edges");

  // Blur of one bright corner pixel: the corner sees itself four times
  // through the repeated edge.
  b = MakeBitmap(3, 3, ie8g);
  b->SetPixel8(0, 0, 90);
  b->SetPixel8(2, 2, 200);
  // The right and bottom bounds are exclusive, so pixel 2, 2 is not written but is still read as a
  // neighbour.
  Convolve3x3Gray(b.get(), PredefinedFilter(1), 0, 0, 2, 2);
  EXPECT_EQ(b->GetPixel8(0, 0), 90 * 4 / 9);
  // The filter reads the old values: 290 / 9 = 32. Had it read the corner already blurred to 40,
  // the result would be 240 / 9 = 26.
  EXPECT_EQ(b->GetPixel8(1, 1), (90 + 200) / 9);
  EXPECT_EQ(b->GetPixel8(2, 2), 200);  // outside the rectangle
}

TEST(ColorAdjust, HSL) {
  double h, s, l;
  RGBToHSL(0x808080, h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_DOUBLE_EQ(l, 128 / 255.0);
  EXPECT_EQ(HSLToRGB(0.3, 0, 0.5), (TRGB{128, 128, 128}));
  RGBToHSL(0x0000FF, h, s, l);  // pure blue
  // Hue runs from 0 to 1 over six sectors, and pure blue stands at the start of the fifth.
  EXPECT_DOUBLE_EQ(h, 4.0 / 6);
  EXPECT_DOUBLE_EQ(s, 1);
  for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x123456u, 0xFEDCBAu, 0x7F3F00u}) {
    RGBToHSL(c, h, s, l);
    const TRGB p = HSLToRGB(h, s, l);
    EXPECT_EQ(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b, c) << std::hex << c;
  }
  EXPECT_EQ(HSLToRGB(1.5, 1, 0.5), HSLToRGB(0.5, 1, 0.5));  // hue wraps
  EXPECT_EQ(HSLToRGB(0, 2, 7), (TRGB{255, 255, 255}));      // clamped
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST(ColorAdjust, ProgressRisesAndLeavesTheHundredToTheCaller) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  ASSERT_TRUE(b->Allocate(4, 7, ie24RGB));
  std::vector<int> seen;
  TIEProgressRecord progress;
  progress.OnProgress = [&](platform::TObject*, int per) { seen.push_back(per); };
  ConvertToGrayBox(b.get(), 0, 0, 4, 7, &progress);
  ASSERT_FALSE(seen.empty());
  // A strict rise also means that no percentage is reported twice.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_LT(seen.back(), 100);
  // For 7 rows the first report is 100 / 6.5, cut to 15. The adjustment below reports differently,
  // from 0 up to 600 / 7 = 85, which is why the list is cleared in between.
  EXPECT_EQ(seen.front(), static_cast<int>(100 / 6.5));
  seen.clear();
  AdjustBrightnessContrastSaturationBitmap(b.get(), 1, 2, 3, &progress);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 6 * 100 / 7);
}

}  // namespace
}  // namespace imaging

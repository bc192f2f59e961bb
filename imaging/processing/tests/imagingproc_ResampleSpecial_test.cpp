// The resamplers beside the kernel path, the dispatch of every filter to its
// own path, and the pixel container's filtered drawing through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_BitRows.h"
#include "imaging/processing/tests/ProcTestUtil.h"

namespace imaging {
namespace {

using test::FilledBitmap;
using test::NoiseBitmap;
using test::PixelBytes;

// A one-row grey picture of the given values.
std::unique_ptr<TIEBitmap> GreyRow(const std::vector<uint8_t>& v, int height = 1) {
  auto b = std::make_unique<TIEBitmap>(static_cast<int>(v.size()), height, ie8g);
  for (int y = 0; y < height; ++y) std::memcpy(b->GetScanline(y), v.data(), v.size());
  return b;
}

// Returns only the bytes that hold pixels, without row padding. The division suits depths of whole
// bytes; a 1-bit row of 4 pixels would give no bytes.
std::vector<uint8_t> Row(TIEBitmap* b, int y = 0) {
  const uint8_t* r = b->GetScanline(y);
  return std::vector<uint8_t>(r, r + b->Width() * b->BitCount() / 8);
}

// A 1-bit picture from rows of '#' (set) and '.' (clear).
std::unique_ptr<TIEBitmap> Bits(const std::vector<std::string>& rows) {
  auto b = std::make_unique<TIEBitmap>(static_cast<int>(rows[0].size()),
                                       static_cast<int>(rows.size()), ie1g);
  for (int y = 0; y < b->Height(); ++y) {
    // Clears the entire row first, so the bits behind the last pixel are zero too. The strings
    // must all be as long as the first, which sets the width.
    std::memset(b->GetScanline(y), 0, b->RowLen());
    for (int x = 0; x < b->Width(); ++x) PutRowBit(b->GetScanline(y), x, rows[y][x] == '#');
  }
  return b;
}

// ---- Dispatch ----

TEST(ResampleDispatch, EveryFilterReachesItsPathInTheRightFormat) {
  // The format of the result tells the path: ie1g only from a projection,
  // the source's 16 bits only from the area resampler.
  const struct {
    TIEPixelFormat src;
    TResampleFilter filter;
    TIEPixelFormat result;
  } cases[] = {
      {ie24RGB, rfNone, ie24RGB},
      {ie8p, rfNone, ie8p},
      {ie1g, rfNone, ie1g},
      {ie24RGB, rfLanczos3, ie24RGB},
      {ie8p, rfTriangle, ie24RGB},
      {ie8g, rfMitchell, ie8g},
      {ie24RGB, rfFastLinear, ie24RGB},
      {ie8g, rfFastLinear, ie8g},
      {ie1g, rfFastLinear, ie24RGB},
      {ie24RGB, rfBilinear, ie24RGB},
      {ie8g, rfBicubic, ie8g},
      {ieRGB48, rfBilinear, ieRGB48},
      {ie16g, rfBicubic, ie16g},
      {ieRGB48, rfTriangle, ie24RGB},
      {ie8p, rfBilinear, ie24RGB},
      {ie24RGB, rfProjectBW, ie1g},
      {ie24RGB, rfProjectWB, ie1g},
      {ie8g, rfProjectBW, ie1g},
      {ie1g, rfProjectWB, ie1g},
      {ie1g, rfTriangle, ie24RGB},
      {ieCMYK, rfBicubic, ie24RGB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.src) << " filter " << int(c.filter));
    // Going from 23 x 17 to 11 x 31 shrinks one axis and enlarges the other, so each filter meets
    // both directions in one call.
    auto src = NoiseBitmap(23, 17, c.src);
    if (c.src == ie8p) src->SetPaletteCount(256);
    // The destination starts in the source's format. Where the table expects another one, the
    // resampler itself has to change it.
    TIEBitmap dst(11, 31, c.src);
    ResampleBitmap(src.get(), &dst, c.filter, nullptr, nullptr);
    EXPECT_EQ(dst.PixelFormat(), c.result);
    EXPECT_EQ(dst.Width(), 11);
    EXPECT_EQ(dst.Height(), 31);
  }
}

TEST(ResampleDispatch, AreaFiltersOnOtherFormatsUseTheAreaResamplerOnA24BitCopy) {
  auto rgb = NoiseBitmap(20, 12);
  TIEBitmap cmyk(20, 12, ieCMYK);
  cmyk.ConvertFrom(rgb.get());
  TIEBitmap copy(20, 12, ie24RGB);
  // The reference copy is made from the CMYK picture and not from the original, because a trip
  // through CMYK can change the colours and both sides must start from the same values.
  copy.ConvertFrom(&cmyk);
  TIEBitmap a(7, 30, ieCMYK), b(7, 30, ie24RGB);
  ResampleBitmap(&cmyk, &a, rfBicubic, nullptr, nullptr);
  // Mode 1 selects the bicubic form and mode 0 the bilinear one, so 1 is the counterpart of
  // rfBicubic above.
  ResampleBilinear8(&copy, &b, 1, nullptr, nullptr);
  EXPECT_EQ(PixelBytes(&a), PixelBytes(&b));
}

TEST(ResampleDispatch, AlphaTakesTheFastStretchForAreaFiltersAndTheKernelOtherwise) {
  auto src = NoiseBitmap(30, 20);
  auto alpha = NoiseBitmap(30, 20, ie8g, 5);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) src->SetAlphaPixel(x, y, alpha->GetPixel8(x, y));
  const struct {
    TResampleFilter filter;
    bool fast;
  } cases[] = {{rfBicubic, true}, {rfProjectBW, true}, {rfLanczos3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.filter));
    // The expected alpha is an 8-bit picture stretched on its own. With rfProjectBW it must match
    // as well, although that filter turns colours into pure black and white.
    TIEBitmap dst(45, 13, ie24RGB), expected(45, 13, ie8g);
    ResampleBitmap(src.get(), &dst, c.filter, nullptr, nullptr);
    if (c.fast)
      ResampleFastLinear8(alpha.get(), &expected, nullptr, nullptr);
    else
      ResampleGray8(alpha.get(), &expected, c.filter);
    ASSERT_TRUE(dst.HasAlphaChannel());
    EXPECT_EQ(PixelBytes(dst.AlphaChannel()), PixelBytes(&expected));
  }
}

TEST(ResampleDispatch, ASourceWithoutAPathRaises) {
  auto rgb = NoiseBitmap(4, 4);
  TIEBitmap dst(2, 2, ie8g);
  EXPECT_THROW(ResampleGray8(rgb.get(), &dst, rfTriangle), platform::EInvalidOperation);
  EXPECT_THROW(Resample1Bit(rgb.get(), &dst, rfTriangle), platform::EInvalidOperation);
  // A palette picture also has 8 bits per pixel, but averaging its indices would not average its
  // colours, so the 8-bit area resampler has to refuse it.
  auto pal = NoiseBitmap(4, 4, ie8p);
  EXPECT_THROW(ResampleBilinear8(pal.get(), &dst, 0, nullptr, nullptr),
               platform::EInvalidOperation);
  EXPECT_THROW(ResampleBitmap(rgb.get(), &dst, static_cast<TResampleFilter>(14), nullptr, nullptr),
               platform::EInvalidOperation);
}

// ---- Fast linear ----

// The stretch by its definition, one destination sample at a time.
int RefLinearAxis(const std::function<int(int)>& at, int srcLen, int dstLen, int i, bool last) {
  // Destination sample i starts at source position i / s. Above a scale of 1 it is interpolated
  // between two neighbours; otherwise, a scale of exactly 1 included, it is the mean of a run of
  // source pixels.
  const double s = double(dstLen) / srcLen, p = i / s;
  const int l = int(p);
  if (s > 1) {
    const int a = at(l), b = at(std::min(l + 1, srcLen - 1));
    // The fraction is held in 17 bits (131072 = 2^17) and the product is floored. Going from 255
    // to 0 at one half gives -127.5, floored to -128, hence 127.
    const int f = int((p - l) * 131072);
    return a + int(std::floor((b - a) * double(f) / 131072));
  }
  // The run ends on the pixel where the next sample starts, so neighbours share it. Shrinking ten
  // to five, sample 1 averages pixels 2, 3 and 4, while the last sample is held to pixel 8 alone.
  // The tiny addend keeps a quotient just below a whole number from losing that pixel; only the
  // horizontal pass uses it.
  const int e = int(std::min(i + 1, dstLen - 1) / s + (last ? 1e-10 : 0));
  int sum = 0;
  for (int k = l; k <= e; ++k) sum += at(k);
  return sum / (e - l + 1);
}

int RefFastLinear(TIEBitmap* src, int dw, int dh, int x, int y) {
  auto column = [&](int sy) {
    return RefLinearAxis([&](int sx) { return int(src->GetPixel8(sx, sy)); }, src->Width(), dw, x,
                         true);
  };
  // Each source row is reduced to a whole number along x before the rows are combined along y.
  // Swapping the passes would round at other places and could change results by a level.
  return RefLinearAxis(column, src->Height(), dh, y, false);
}

TEST(FastLinear, SmallCases) {
  const struct {
    const char* name;
    std::vector<uint8_t> in;
    int width;
    std::vector<uint8_t> out;
  } cases[] = {
      {"enlarge 0, 255 to four", {0, 255}, 4, {0, 127, 255, 255}},
      {"halfway down rounds toward minus infinity", {255, 0}, 4, {255, 127, 0, 0}},
      {"shrink ten to five shares boundary pixels",
       {0, 10, 20, 30, 40, 50, 60, 70, 80, 90},
       5,
       {10, 30, 50, 70, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = GreyRow(c.in);
    TIEBitmap dst(c.width, 1, ie8g);
    ResampleFastLinear8(src.get(), &dst, nullptr, nullptr);
    EXPECT_EQ(Row(&dst), c.out);
  }
}

TEST(FastLinear, MatchesItsDefinitionAndTheColourPathMatchesTheGreyOne) {
  // Source width and height, then destination width and height: both axes enlarged, both shrunk,
  // and one of each in either order.
  const int sizes[][4] = {{37, 23, 100, 51}, {64, 48, 13, 7}, {50, 9, 17, 40}, {5, 60, 40, 6}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " to " << s[2] << "x" << s[3]);
    auto grey = NoiseBitmap(s[0], s[1], ie8g, s[2]);
    TIEBitmap g(s[2], s[3], ie8g);
    ResampleFastLinear8(grey.get(), &g, nullptr, nullptr);
    for (int y = 0; y < s[3]; ++y)
      for (int x = 0; x < s[2]; ++x)
        ASSERT_EQ(g.GetPixel8(x, y), RefFastLinear(grey.get(), s[2], s[3], x, y)) << x << "," << y;
    // Converted from grey, the three channels are equal, so checking green against the grey result
    // is enough to compare the two paths.
    TIEBitmap rgb(s[0], s[1], ie24RGB), c(s[2], s[3], ie24RGB);
    rgb.ConvertFrom(grey.get());
    ResampleBitmap(&rgb, &c, rfFastLinear, nullptr, nullptr);
    for (int y = 0; y < s[3]; ++y)
      for (int x = 0; x < s[2]; ++x) ASSERT_EQ(c.GetPixel24(x, y).g, g.GetPixel8(x, y));
  }
}

TEST(FastLinear, ThreadCountsGiveIdenticalPixels) {
  auto src = NoiseBitmap(301, 157);
  std::vector<uint8_t> one;
  for (int n : {1, 2, 3, 8}) {
    // The limit lasts for one turn of the loop. The single-threaded result, taken first, is the
    // reference for the others, so 1 must stay at the head of the list.
    test::WorkerLimit limit(n);
    TIEBitmap dst(700, 80, ie24RGB);
    ResampleFastLinear24(src.get(), &dst, nullptr, nullptr);
    if (n == 1)
      one = PixelBytes(&dst);
    else
      EXPECT_EQ(PixelBytes(&dst), one) << n;
  }
}

TEST(FastLinear, OneBitEnlargedInterpolatesAndReducedTakesTheShareOfSetBits) {
  auto b = Bits({"#.", ".."});
  TIEBitmap up(4, 2, ie24RGB);
  Resample1Bit(b.get(), &up, rfFastLinear);
  ASSERT_EQ(up.PixelFormat(), ie24RGB);
  EXPECT_EQ(up.GetPixel24(0, 0), (TRGB{255, 255, 255}));
  // Column 1 samples halfway between a set and a clear pixel, 127.5, and the fraction is dropped.
  EXPECT_EQ(up.GetPixel24(1, 0), (TRGB{127, 127, 127}));
  EXPECT_EQ(up.GetPixel24(2, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(up.GetPixel24(0, 1), (TRGB{0, 0, 0}));
  auto full = Bits({"####", "####", "####", "####"});
  TIEBitmap down(2, 2, ie24RGB);
  Resample1Bit(full.get(), &down, rfBicubic);
  for (uint8_t v : PixelBytes(&down)) EXPECT_EQ(v, 255);
}

// ---- Black and white to grey ----

TEST(StretchBWToGray, CheckerboardHalvedGivesTheShareOfEachOverlappingBlock) {
  std::vector<std::string> rows(8, std::string(8, '.'));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) rows[y][x] = (x + y) % 2 ? '.' : '#';
  auto b = Bits(rows);
  TIEBitmap dst(4, 4, ie24RGB);
  // The corners are inclusive, so 7 and not 8 names the last column and row.
  StretchBWToGray(b.get(), 0, 0, 7, 7, &dst);
  EXPECT_EQ(dst.GetPixel24(0, 0).r, 127);  // a 2 x 2 block at the corner
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 4; ++x) {
      // Away from the left and top edges a block spans source pixels 2x - 1 to 2x + 1 on each
      // axis, nine in all. Four set pixels give 4 * 255 / 9 = 113 and five give 141.
      const uint8_t v = dst.GetPixel24(x, y).r;
      EXPECT_TRUE(v == 113 || v == 141) << x << "," << y << ": " << int(v);  // 4 or 5 of 9
    }
  auto full = Bits({"###", "###", "###"});
  TIEBitmap two(2, 2, ie24RGB);
  StretchBWToGray(full.get(), 0, 0, 2, 2, &two);
  for (uint8_t v : PixelBytes(&two)) EXPECT_EQ(v, 255);
}

// ---- Projections ----

TEST(Projection, KeepsThinLinesOfItsColourAndOnlyThose) {
  // A white picture with a one-pixel black line, shrunk four times.
  auto white = FilledBitmap(40, 40, ie24RGB, 255);
  for (int y = 0; y < 40; ++y) white->SetPixel24(17, y, TRGB{0, 0, 0});
  TIEBitmap bw(10, 10, ie24RGB), wb(10, 10, ie24RGB);
  ResampleBitmap(white.get(), &bw, rfProjectBW, nullptr, nullptr);
  // The opposite projection lets white win: each block still holds white pixels beside the line,
  // so the line vanishes.
  ResampleBitmap(white.get(), &wb, rfProjectWB, nullptr, nullptr);
  ASSERT_EQ(bw.PixelFormat(), ie1g);
  ASSERT_EQ(wb.PixelFormat(), ie1g);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // Block x covers columns 4(x-1) .. 4x: column 17 lies in block 5.
      EXPECT_EQ(TestRowBit(bw.GetScanline(y), x) != 0, x != 5) << x << "," << y;
      EXPECT_NE(TestRowBit(wb.GetScanline(y), x), 0) << x << "," << y;
    }
  // The same on a 1-bit picture; a grey of exactly 128 decides nothing.
  auto line = Bits({"##.#####", "##.#####", "##.#####", "##.#####"});
  TIEBitmap half(4, 2, ie1g);
  Resample1Bit(line.get(), &half, rfProjectBW);
  // Block x covers columns 2(x - 1) to 2x, and the clear column 2 lies in blocks 1 and 2 alike, so
  // a single thin line darkens two pixels.
  EXPECT_EQ(half.GetScanline(0)[0] & 0xF0, 0b10010000);
  auto mid = FilledBitmap(8, 8, ie24RGB, 128);
  TIEBitmap m1(2, 2, ie24RGB), m2(2, 2, ie24RGB);
  // The flag false selects the projection that keeps black and true the one that keeps white.
  // Level 128 counts as neither, so each result shows its starting background.
  ResampleProject24(mid.get(), &m1, false, nullptr, nullptr);
  ResampleProject24(mid.get(), &m2, true, nullptr, nullptr);
  EXPECT_EQ(m1.GetScanline(0)[0] & 0xC0, 0xC0);  // stays white
  EXPECT_EQ(m2.GetScanline(0)[0] & 0xC0, 0);     // stays black
}

// ---- Area resampler ----

TEST(AreaResampler, HandComputedCases) {
  // The shrink case has block means 1.5, 25.5, 5.5 and 0.5. Halves go to the even neighbour, which
  // gives 2, 26, 6 and 0. In the last case the columns average to 50 and 150, and halfway between
  // them lies 100.
  const struct {
    const char* name;
    std::vector<uint8_t> in;
    int sw, sh, dw, dh, mode;
    std::vector<uint8_t> out;
  } cases[] = {
      // Each pixel the mean of its 2 x 2 block, halves to even.
      {"shrink 4x4 to 2x2",
       {0, 1, 10, 20, 2, 3, 30, 42, 5, 5, 0, 0, 6, 6, 0, 2},
       4,
       4,
       2,
       2,
       0,
       {2, 26, 6, 0}},
      // The first pixel samples 0.5 (127.5 rounds to 128), the others 1 and beyond.
      {"enlarge a row bilinearly", {0, 255}, 2, 1, 4, 1, 0, {128, 255, 255, 255}},
      {"enlarge a row bicubically", {0, 255}, 2, 1, 4, 1, 1, {128, 255, 255, 255}},
      {"enlarge a column", {0, 255}, 1, 2, 1, 4, 0, {128, 255, 255, 255}},
      // Enlarged along x, shrunk along y: rows are averaged, columns interpolated.
      {"one axis each way", {0, 100, 100, 200}, 2, 2, 4, 1, 0, {100, 150, 150, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap src(c.sw, c.sh, ie8g), dst(c.dw, c.dh, ie8g);
    for (int y = 0; y < c.sh; ++y) std::memcpy(src.GetScanline(y), &c.in[y * c.sw], c.sw);
    ResampleBilinear8(&src, &dst, c.mode, nullptr, nullptr);
    std::vector<uint8_t> got;
    for (int y = 0; y < c.dh; ++y) {
      auto r = Row(&dst, y);
      got.insert(got.end(), r.begin(), r.end());
    }
    EXPECT_EQ(got, c.out);
  }
}

TEST(AreaResampler, BicubicOvershootIsCutAtZeroAndTheTop) {
  // A sharp step enlarged: the cubic dips below 0 before it and above 255
  // after it; both are cut, never mirrored.
  auto step = GreyRow({0, 0, 0, 0, 255, 255, 255, 255}, 4);
  // The four source rows are equal, so the vertical pass must leave the pattern alone and all 12
  // rows can be held to the same limits. Columns 15 to 24, around the step, are not checked.
  TIEBitmap dst(40, 12, ie8g);
  ResampleBilinear8(step.get(), &dst, 1, nullptr, nullptr);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 15; ++x) ASSERT_EQ(dst.GetPixel8(x, y), 0) << x;
    for (int x = 25; x < 40; ++x) ASSERT_EQ(dst.GetPixel8(x, y), 255) << x;
  }
  // At one half the outer weights are -1/8 and the inner ones 5/8, so 0, 0, 255, 255 gives 255 *
  // (5 - 1) / 8 = 127.5. The last two arguments are the limits for the cut.
  EXPECT_NEAR(CubicWeight(0, 0, 255, 255, 0.5, 0, 255), 127.5, 1e-9);
  EXPECT_EQ(CubicWeight(255, 0, 0, 0, 0.5, 0, 255), 0);      // -31.9 cut to 0
  EXPECT_EQ(CubicWeight(0, 255, 255, 0, 0.5, 0, 255), 255);  // 318.75 cut to 255
}

TEST(AreaResampler, SixteenBitsKeepTheirDepthAndProgressEndsAtAHundred) {
  TIEBitmap src(2, 1, ieRGB48), dst(4, 1, ieRGB48);
  src.SetPixel48(0, 0, TRGB48{0, 1000, 65535});
  src.SetPixel48(1, 0, TRGB48{65535, 3000, 65535});
  std::vector<int> seen;
  // The first output pixel lies halfway between the two source pixels: 32767.5 rounds to 32768,
  // and 1000 with 3000 gives 2000. A one-row result must report progress exactly once, with 100.
  ResampleBilinear16(&src, &dst, 1, nullptr, [&](platform::TObject*, int p) { seen.push_back(p); });
  EXPECT_EQ(dst.GetPixel48(0, 0), (TRGB48{32768, 2000, 65535}));
  EXPECT_EQ(dst.GetPixel48(3, 0), (TRGB48{65535, 3000, 65535}));
  EXPECT_EQ(seen, std::vector<int>{100});
}

// ---- Filtered drawing of the pixel container ----

TEST(FilteredDrawing, ResamplesBeforeDrawing) {
  auto src = NoiseBitmap(90, 60);
  for (TResampleFilter f : {rfTriangle, rfBicubic, rfFastLinear}) {
    SCOPED_TRACE(int(f));
    TIEBitmap dest(30, 20, ie24RGB), expected(30, 20, ie24RGB);
    // Clearing the destination makes sure that what is compared afterwards was written by the
    // drawing call. Full opacity, 255, lets the resampled pixels arrive unblended.
    dest.Fill(0);
    src->DrawToTIEBitmap(&dest, 0, 0, 30, 20, 0, 0, 90, 60, 255, f, 0);
    ResampleBitmap24(src.get(), &expected, f, nullptr, nullptr);
    EXPECT_EQ(PixelBytes(&dest), PixelBytes(&expected));
  }
  // A 1-bit picture reduced without alpha: grey levels of its blocks.
  auto bits = Bits({"####", "####", "....", "...."});
  TIEBitmap dest(2, 2, ie24RGB), expected(2, 2, ie24RGB);
  bits->DrawToTIEBitmap(&dest, 0, 0, 2, 2, 0, 0, 4, 4, 255, rfTriangle, 0);
  // The expected picture comes from the block-share stretch although the drawing call names
  // rfTriangle. The last source column and row are given as 3, while the drawing call takes a
  // width and height of 4.
  StretchBWToGray(bits.get(), 0, 0, 3, 3, &expected);
  EXPECT_EQ(PixelBytes(&dest), PixelBytes(&expected));
  EXPECT_EQ(dest.GetPixel24(0, 0).r, 255);
  EXPECT_EQ(dest.GetPixel24(0, 1).r, 85);  // rows 1..3: one of three set
}

}  // namespace
}  // namespace imaging

/*
 * Checks the Functions32 helpers on small bitmaps built in memory, where the expected pixels can
 * be worked out by hand. Cropping is tested first as a bare rectangle, then as the pixels that
 * rectangle keeps. The whole resize serves in turn as the reference for the same resize drawn in
 * bands. The rest covers composing over a ground, the paired sort, cell numbering, colour codes
 * and small conversions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Resamplers.h"
#include "mosaic/engine/Functions32.h"
#include "platform/SysUtils.h"

namespace mosaic {
namespace {

using platform::TRect;

// The kept rectangle spans one side in full and is centred on the other: 300x200 at 1.0 keeps 200
// columns from (300 - 200) / 2 = 50. Half pixels round to even, so 301 cut to 300 starts at 0
// (from 0.5) and 302 cut to 299 at 2 (from 1.5). 5x1000 at 100 would keep a twentieth of a row and
// still gets one. An aspect of zero or less keeps everything.
TEST(Functions32, AspectCropKeepsTheCentre) {
  struct Case {
    int w, h;
    float aspect;
    TRect kept;
  } cases[] = {
      {300, 200, 1.0f, {50, 0, 250, 200}}, {300, 200, 2.0f, {0, 25, 300, 175}},
      {200, 300, 1.0f, {0, 50, 200, 250}}, {300, 200, 0.5f, {100, 0, 200, 200}},
      {300, 150, 2.0f, {0, 0, 300, 150}},  {301, 200, 1.5f, {0, 0, 300, 200}},
      {5, 1000, 100.0f, {0, 500, 5, 501}}, {302, 200, 1.495f, {2, 0, 301, 200}},
      {300, 200, 0.0f, {0, 0, 300, 200}},  {300, 200, -1.0f, {0, 0, 300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.aspect);
    EXPECT_EQ(AspectCropRect(c.w, c.h, c.aspect), c.kept);
  }
}

TEST(Functions32, CropToAspect32TakesThePixelsOfTheKeptRectangle) {
  bm32::TBitmap32 b;
  b.SetSize(300, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) b.SetPixelUnchecked(x, y, bm32::MakeColor32(x % 256, y, 7));
  b.SetDrawMode(bm32::dmBlend);
  CropToAspect32(b, 2.0f);
  ASSERT_EQ(b.Width(), 300);
  ASSERT_EQ(b.Height(), 150);
  // The crop takes 25 rows off the top and the bottom, so the new corners come from source rows 25
  // and 174.
  EXPECT_EQ(b.GetPixelUnchecked(0, 0), bm32::MakeColor32(0, 25, 7));
  EXPECT_EQ(b.GetPixelUnchecked(299, 149), bm32::MakeColor32(299 % 256, 174, 7));
  EXPECT_EQ(b.DrawMode(), bm32::dmBlend);
}

TEST(Functions32, ResizeKeepsSettingsAndInstallsLanczosWhenAsked) {
  bm32::TBitmap32 b;
  b.SetSize(40, 20);
  // With one flat colour, any sampling whose weights add up to one returns it, so the centre pixel
  // can be compared exactly.
  b.Clear(bm32::MakeColor32(10, 200, 30));
  b.SetDrawMode(bm32::dmBlend);
  b.SetMasterAlpha(100);
  ResizeBitmap32(b, 17, 9, false);
  EXPECT_EQ(b.Width(), 17);
  EXPECT_EQ(b.Height(), 9);
  EXPECT_EQ(b.DrawMode(), bm32::dmBlend);
  EXPECT_EQ(b.MasterAlpha(), 100u);
  EXPECT_EQ(b.GetPixelUnchecked(8, 4), bm32::MakeColor32(10, 200, 30));

  ResizeBitmap32(b, 80, 33, true);
  ASSERT_NE(b.Resampler(), nullptr);
  auto* kernel = dynamic_cast<bm32::TKernelResampler*>(b.Resampler());
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(kernel->KernelClassName(), "TLanczosKernel");
  EXPECT_EQ(b.Width(), 80);
  EXPECT_EQ(b.Height(), 33);
  EXPECT_EQ(b.GetPixelUnchecked(40, 16), bm32::MakeColor32(10, 200, 30));

  ResizeBitmap32(b, 0, 5, false);
  EXPECT_TRUE(b.IsEmpty());
}

// A resize drawn into a canvas band by band gives the pixels, alpha
// included, of the whole resize, enlarged or reduced, with either kernel;
// nothing outside the bands changes.
TEST(Functions32, ResizeIntoBandsEqualsTheWholeResize) {
  // No height here is a multiple of its band, so each case ends with a shorter band: 187 rows in
  // bands of 7 leave 5.
  struct Case {
    int sw, sh, w, h, band;
  } cases[] = {
      {37, 23, 301, 187, 7}, {300, 190, 71, 43, 5}, {5, 3, 64, 41, 16}, {40, 40, 40, 40, 9}};
  for (const Case& c : cases)
    for (bool hq : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h
                                      << (hq ? " Lanczos" : " nearest"));
      bm32::TBitmap32 source;
      source.SetSize(c.sw, c.sh);
      for (int y = 0; y < c.sh; ++y)
        for (int x = 0; x < c.sw; ++x)
          source.SetPixelUnchecked(
              x, y, bm32::MakeColor32(x * 7 % 256, y * 11 % 256, (x * y) % 256, (x + y) * 5 % 256));
      bm32::TBitmap32 whole;
      whole.SetSize(c.sw, c.sh);
      std::copy_n(source.Bits(), size_t(c.sw) * c.sh, whole.Bits());
      ResizeBitmap32(whole, c.w, c.h, hq);

      bm32::TBitmap32 canvas;
      canvas.SetSize(c.w + 6, c.h + 4);
      // The fill marks a margin of 3 columns and 2 rows on each side, where a band drawn too far
      // would show.
      canvas.Clear(0x12345678);
      const TRect area{3, 2, 3 + c.w, 2 + c.h};
      // Each call gets the same full area and only another strip of it, so the scale stays that of
      // the whole resize.
      for (int top = 0; top < c.h; top += c.band)
        ResizeInto32(source, canvas, area,
                     TRect{3, 2 + top, 3 + c.w, 2 + std::min(top + c.band, c.h)}, hq);
      for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) {
          const bool in = x >= 3 && x < 3 + c.w && y >= 2 && y < 2 + c.h;
          ASSERT_EQ(canvas.GetPixelUnchecked(x, y),
                    in ? whole.GetPixelUnchecked(x - 3, y - 2) : 0x12345678u)
              << x << "," << y;
        }
    }
}

TEST(Functions32, ResizeBitmapGoesThroughTheFrameworkBitmap) {
  platform::TBitmap b;
  b.SetPixelFormat(platform::pf24bit);
  b.SetSize(30, 10);
  CropToAspect(b, 1.0f);
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Height(), 10);
  ResizeBitmap(b, 25, 5, true);
  EXPECT_EQ(b.Width(), 25);
  EXPECT_EQ(b.Height(), 5);
}

// A picture over an opaque ground, each pixel as its alpha says: opaque
// ones as they are, transparent ones the ground whatever colour they keep.
TEST(Functions32, ComposeOverColourShowsWhatTheAlphaLetsThrough) {
  const uint32_t ground = bm32::MakeColor32(240, 200, 60);
  const struct {
    bm32::TColor32 Pixel;
    int Red, Green, Blue;
  } cases[] = {
      {bm32::MakeColor32(10, 20, 30), 10, 20, 30},
      {bm32::MakeColor32(255, 0, 255, 0), 240, 200, 60},
      {bm32::MakeColor32(0, 0, 0, 128), 120, 100, 30},
  };
  bm32::TBitmap32 picture, flat;
  picture.SetSize(3, 1);
  for (int i = 0; i < 3; ++i) picture.SetPixelUnchecked(i, 0, cases[i].Pixel);
  // The ground goes in without its alpha byte, yet the result must have alpha 255. Black at alpha
  // 128 lets 127/255 of the ground through: 240 gives 119.5, 200 gives 99.6 and 60 gives 29.9,
  // hence the tolerance of one.
  ComposeOverColor32(picture, ground & 0xFFFFFF, flat);
  ASSERT_EQ(flat.Width(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const bm32::TColor32 c = flat.GetPixelUnchecked(i, 0);
    EXPECT_EQ(bm32::AlphaOf(c), 255);
    EXPECT_NEAR(bm32::RedOf(c), cases[i].Red, 1);
    EXPECT_NEAR(bm32::GreenOf(c), cases[i].Green, 1);
    EXPECT_NEAR(bm32::BlueOf(c), cases[i].Blue, 1);
  }
  EXPECT_EQ(flat.GetPixelUnchecked(0, 0), picture.GetPixelUnchecked(0, 0));
  EXPECT_EQ(flat.GetPixelUnchecked(1, 0), ground);
}

TEST(Functions32, ShellSortPairsOrdersKeysAndCarriesValues) {
  std::vector<int> keys = {99, 5, -3, 8, 5, 0, 12, 1, 7, 3, 2, 11, 4};
  std::vector<int> values;
  // Each value is ten times its key's starting index, so value / 10 finds the key it set out with.
  for (int i = 0; i < 13; ++i) values.push_back(i * 10);
  const std::vector<int> before = keys;
  // The sort covers index 1 up to and including the count. Index 0 stays out of it; otherwise its
  // 99 would move to the end.
  ShellSortPairs(keys, values, 12);
  EXPECT_EQ(keys[0], 99);
  EXPECT_EQ(values[0], 0);
  for (int i = 2; i <= 12; ++i) EXPECT_LE(keys[i - 1], keys[i]);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(before[values[i] / 10], keys[i]);

  for (int count : {0, 1}) {
    std::vector<int> k = {0, 9, 1}, v = {0, 1, 2};
    ShellSortPairs(k, v, count);
    EXPECT_EQ(k, (std::vector<int>{0, 9, 1}));
  }
  std::vector<int> shortKeys = {0, 3, 2, 1}, shortValues = {0, 1, 2, 3};
  ShellSortPairs(shortKeys, shortValues, 50);  // never past the arrays
  EXPECT_EQ(shortKeys, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Functions32, CellNumbersRunColumnByColumn) {
  int column = -1, row = -1;
  // Cells count from 1, columns and rows from 0. With 7 rows to a column, cell 15 gives (15 - 1) /
  // 7 = 2, remainder 0.
  CellToColRow(column, row, 7 * 2 + 1, 7);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(row, 0);
  CellToColRow(column, row, 7, 7);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 6);
}

TEST(Functions32, ColourCodes) {
  struct Case {
    platform::TColor color;
    int code;
  } cases[] = {
      {platform::RGB(1, 2, 3), 1001002003},     {platform::RGB(255, 255, 255), 1255255255},
      {platform::RGB(0, 0, 0), 1000000000},     {platform::RGB(255, 0, 128), 1255000128},
      {platform::RGB(10, 200, 99), 1010200099},
  };
  // A code is a 1 followed by three decimal digits each for red, green and blue, so RGB(255, 0,
  // 128) becomes 1255000128.
  for (const Case& c : cases) {
    EXPECT_EQ(ColorToCode(c.color), c.code);
    EXPECT_EQ(CodeToColor(c.code), c.color);
  }
  EXPECT_EQ(ColorToCode(platform::clBtnFace),
            ColorToCode(platform::ColorToRGB(platform::clBtnFace)));
  // Channels above 255 are held at 255, here 999, 300 and 256, but a number without the leading 1
  // is refused.
  EXPECT_EQ(CodeToColor(1999300256), platform::RGB(255, 255, 255));
  for (int bad : {0, -1255255255, 255255255, 2000000000})
    EXPECT_THROW(CodeToColor(bad), platform::EConvertError) << bad;
  EXPECT_EQ(OpaqueColor32(platform::RGB(1, 2, 3)), bm32::MakeColor32(1, 2, 3, 255));
}

TEST(Functions32, SmallHelpers) {
  EXPECT_TRUE(IntToBool(1));
  EXPECT_FALSE(IntToBool(2));
  EXPECT_EQ(BoolToInt(true), 1);
  EXPECT_EQ(StripExtension("/data/Sources/Beach.Photo.JPG"), "/data/Sources/Beach.Photo");
  EXPECT_EQ(StripExtension("/data/my.folder/noext"), "/data/my.folder/noext");
  EXPECT_GT(GetWorkingSetSize(), 0u);
  TMemoryFigures m = UpdateMemoryStatus();
  EXPECT_GT(m.AvailableMB, 0);
  EXPECT_GT(m.WorkingSetMB, 0);
}

}  // namespace
}  // namespace mosaic

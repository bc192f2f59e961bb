/*
 * Pins what BlendPixel leaves in the destination pixel for its operation numbers, including some
 * it does not know. Operations 0 to 30 run from a table through Apply, which feeds one value to
 * all three channels and checks that they stay equal. The later ones need distinct channels, hues
 * or row numbers, so their tests call BlendPixel directly. Since the destination is both input and
 * output, it is set again before a case that needs a fresh one.
 */
#include "imaging/core/ieutils_Blend.h"

#include <gtest/gtest.h>

#include "imaging/core/ieutils_Startup.h"

namespace imaging {
namespace {

// Source and destination values going in, and the destination value coming out.
struct ChannelCase {
  int op, s, d, expected;
};

// One channel, the same value in B, G and R.
uint8_t Apply(int op, int s, int d, int row = 0) {
  const TRGB src{static_cast<uint8_t>(s), static_cast<uint8_t>(s), static_cast<uint8_t>(s)};
  TRGB dst{static_cast<uint8_t>(d), static_cast<uint8_t>(d), static_cast<uint8_t>(d)};
  BlendPixel(&src, &dst, op, row);
  EXPECT_EQ(dst.b, dst.r);
  EXPECT_EQ(dst.g, dst.r);
  return dst.r;
}

TEST(BlendTest, ChannelOperationsOnPixelPairs) {
  BuildCosineRamp();
  // Results are truncated integers, so limits and rounding matter. Operation 3 divides, 200 / 4 =
  // 50, and keeps the destination when the source is 0. Operation 4 gives 255 * 255 / 256 = 254,
  // so white on white loses a level. Operation 12 gives 255 - |255 - 200 - 200| = 110. Operations
  // 14 and 15 mirror each other with source and destination exchanged, as do 22 and 23, which is
  // why their expected values repeat.
  const ChannelCase cases[] = {
      {0, 10, 200, 10},      {1, 200, 100, 255},    {1, 20, 30, 50},       {2, 30, 200, 170},
      {3, 0, 200, 200},      {3, 4, 200, 50},       {4, 255, 255, 254},    {4, 128, 100, 50},
      {5, 0x0F, 0xF0, 0xFF}, {6, 0x3C, 0xF0, 0x30}, {7, 0xFF, 0x0F, 0xF0}, {8, 30, 200, 200},
      {9, 30, 200, 30},      {10, 255, 0, 127},     {11, 255, 17, 255},    {11, 0, 77, 77},
      {11, 128, 128, 191},   {12, 0, 0, 0},         {12, 100, 155, 255},   {12, 200, 200, 110},
      {13, 255, 255, 2},     {13, 0, 90, 90},       {14, 100, 200, 189},   {14, 100, 50, 39},
      {15, 200, 100, 189},   {15, 50, 100, 39},     {16, 255, 0, 0},       {16, 0, 255, 255},
      {17, 0, 0, 0},         {17, 255, 255, 254},   {18, 255, 3, 255},     {18, 0, 200, 200},
      {18, 128, 100, 201},   {19, 0, 200, 0},       {19, 255, 0, 0},       {19, 128, 200, 145},
      {20, 3, 255, 255},     {20, 200, 0, 200},     {21, 200, 0, 0},       {21, 0, 255, 0},
      {22, 100, 100, 82},    {22, 200, 100, 185},   {23, 100, 100, 82},    {23, 100, 200, 185},
      {24, 255, 9, 255},     {24, 155, 100, 100},   {25, 9, 255, 255},     {25, 100, 155, 100},
      {26, 0, 9, 0},         {26, 100, 155, 155},   {27, 9, 0, 0},         {27, 155, 100, 155},
      {28, 255, 255, 254},   {28, 100, 100, 0},     {28, 200, 100, 44},    {29, 255, 255, 255},
      {29, 0, 0, 0},         {29, 128, 0, 64},      {30, 0, 200, 0},       {30, 128, 100, 100},
      {30, 200, 100, 244},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " S " << c.s << " D " << c.d);
    EXPECT_EQ(Apply(c.op, c.s, c.d), c.expected);
  }
}

TEST(BlendTest, ChannelSelectingAndAnaglyphOperations) {
  // All six channel values differ, so a result shows which pixel and which channel it came from.
  // Operation 38 puts the source's weighted grey, 2130 / 100 = 21, into blue and green and the
  // destination's, 15650 / 100 = 156, into red.
  const TRGB src{10, 20, 30};  // B, G, R
  const TRGB dst0{100, 150, 200};
  struct Case {
    int op;
    TRGB expected;
  } cases[] = {
      {31, {100, 150, 30}},
      {32, {100, 20, 200}},
      {33, {10, 150, 200}},
      {38,
       {(30 * 21 + 20 * 71 + 10 * 8) / 100, (30 * 21 + 20 * 71 + 10 * 8) / 100,
        (200 * 21 + 150 * 71 + 100 * 8) / 100}},
      {39, {10, 20, 200}},
  };
  for (const auto& c : cases) {
    TRGB d = dst0;
    BlendPixel(&src, &d, c.op, 0);
    EXPECT_EQ(d, c.expected) << "op " << c.op;
  }
  // The optimised anaglyph mixes the left eye into red and the right into
  // green and blue; a white pair keeps white within rounding.
  const TRGB white{255, 255, 255};
  TRGB d = white;
  BlendPixel(&white, &d, 40, 0);
  EXPECT_EQ(d.r, 255);  // 288.5 clamped
  EXPECT_EQ(d.g, 255);
  EXPECT_EQ(d.b, 255);
  const TRGB black{0, 0, 0};
  d = TRGB{0, 0, 200};
  BlendPixel(&black, &d, 40, 0);
  EXPECT_EQ(d, (TRGB{0, 0, 91}));  // 0.4561 * 200 = 91.22; the others below 0
}

TEST(BlendTest, HslOperationsMixHueSaturationAndLightness) {
  const TRGB red{0, 0, 255}, gray{128, 128, 128};
  TRGB d = gray;
  BlendPixel(&red, &d, 34, 0);  // hue of red, saturation 0 of grey: stays grey
  EXPECT_EQ(d, gray);
  d = gray;
  BlendPixel(&red, &d, 36, 0);  // colour: red hue and saturation at grey's lightness
  // Grey 128 has lightness 128/255, just above one half. At full saturation the largest channel is
  // then 1 and the smallest 2 * 128/255 - 1 = 1/255, hence 255 and 1.
  EXPECT_EQ(d, (TRGB{1, 1, 255}));
  d = red;
  BlendPixel(&gray, &d, 35, 0);  // saturation 0 from the source
  EXPECT_EQ(d.r, d.g);
  d = gray;
  BlendPixel(&red, &d, 37, 0);  // hue and lightness of red, saturation 0
  EXPECT_EQ(d, (TRGB{128, 128, 128}));
  double h, s, l;
  BlendRGBToHSL(TRGB{0, 255, 0}, h, s, l);
  EXPECT_NEAR(h, 1.0 / 3, 1e-12);
  // Two whole turns added to the hue must wrap round to the same green.
  EXPECT_EQ(BlendHSLToRGB(h + 2, s, l), (TRGB{0, 255, 0}));
}

TEST(BlendTest, RowInterlacingAndUnknownOperations) {
  const TRGB src{1, 2, 3};
  TRGB d{9, 9, 9};
  // Operation 41 writes the source on even rows and 42 on odd ones; other rows keep the
  // destination.
  BlendPixel(&src, &d, 41, 3);
  EXPECT_EQ(d, (TRGB{9, 9, 9}));
  BlendPixel(&src, &d, 41, 2);
  EXPECT_EQ(d, src);
  d = TRGB{9, 9, 9};
  BlendPixel(&src, &d, 42, 2);
  EXPECT_EQ(d, (TRGB{9, 9, 9}));
  BlendPixel(&src, &d, 42, 5);
  EXPECT_EQ(d, src);
  // 42 is the last operation tested as known, so 43 probes just past it, and -1 probes below the
  // range.
  for (int op : {-1, 43, 100}) {
    d = TRGB{9, 9, 9};
    BlendPixel(&src, &d, op, 0);
    EXPECT_EQ(d, (TRGB{9, 9, 9})) << op;
  }
}

TEST(BlendTest, SoftLightFloatTreatsChannelsByTheirOwnValues) {
  const TRGB src{0, 255, 0};
  TRGB d{128, 128, 128};
  // Only green differs in the source, so a result computed from one channel and spread over all
  // three would make green equal red.
  BlendPixel(&src, &d, 16, 0);
  EXPECT_NE(d.g, d.r);
  EXPECT_EQ(d.r, d.b);
}

}  // namespace
}  // namespace imaging

#include "bitmap32/BM32_Color.h"

#include <gtest/gtest.h>

namespace bm32 {
namespace {

TEST(Color32, ChannelsAndConversions) {
  EXPECT_EQ(Color32ToTColor(0x80102030), 0x00302010);
  EXPECT_EQ(MakeGray32(128, 255), 0xFF808080u);
  EXPECT_EQ(MakeColor32(1, 2, 3, 4), 0x04010203u);
  EXPECT_EQ(IntensityOf(0xFFFFFFFF), 255);
  EXPECT_EQ(IntensityOf(0xFF00FF00), 173);
  EXPECT_EQ(IntensityOf(0xFFFF0000), 60);
  EXPECT_EQ(WithAlpha(0x12345678, 300), 0xFF345678u);
  EXPECT_EQ(WithAlpha(0x12345678, -1), 0x00345678u);
}

TEST(Color32, HSL) {
  EXPECT_EQ(HSLToColor32(0, 1, 0.5f), 0xFFFF0000u);
  EXPECT_EQ(HSLToColor32(1.0f / 3, 1, 0.5f), 0xFF00FF00u);
  for (float h : {0.0f, 0.3f, 0.9f}) EXPECT_EQ(HSLToColor32(h, 0, 0.5f), 0xFF808080u);
  float h, s, l;
  Color32ToHSL(0xFF808080, h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_NEAR(l, 0.502, 0.001);
  // Red and green both at the maximum take the red formula.
  Color32ToHSL(0xFFFFFF00, h, s, l);
  EXPECT_NEAR(h, 1.0 / 6, 1e-6);
  // Round trips through HSL for a few saturated colours.
  for (TColor32 c : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF336699u}) {
    Color32ToHSL(c, h, s, l);
    EXPECT_EQ(HSLToColor32(h, s, l), c) << std::hex << c;
  }
}

// Hue, saturation and lightness worked out by hand from the channels over
// 255: L = (max + min) / 2; S = d / (max + min) below one half and
// d / (2 - max - min) from it on, d = max - min. Above one half the two
// formulas part, and a light colour read by the dark one comes out greyer
// (the lower saturation is given for each light row).
TEST(Color32, HSLAcrossTheLightnessRange) {
  const struct {
    TColor32 c;
    double h, s, l;
  } cases[] = {
      {0xFF000000, 0, 0, 0},
      {0xFF400000, 0, 1, 32.0 / 255},                      // 64 / 64
      {0xFF336699, 7.0 / 12, 0.5, 0.4},                    // blue: (4 + (0.2 - 0.4) / 0.4) / 6
      {0xFF808080, 0, 0, 128.0 / 255},                     // grey: no hue, no saturation
      {0xFFFF0080, 1 - 128.0 / 255 / 6, 1, 0.5},           // red over blue: the hue wraps below 0
      {0xFFC04040, 0, 128.0 / 254, 256.0 / 510},           // just light: 128 / (510 - 256), not 0.5
      {0xFF99CC66, 0.25, 0.5, 0.6},                        // 0.4 / (2 - 1.2), not 1/3
      {0xFF80C0FF, (4 - 64.0 / 127) / 6, 1, 383.0 / 510},  // light blue: 127 / 127, not 127 / 383
      {0xFFE6C8F0, 4.75 / 6, 40.0 / 70, 440.0 / 510},      // 40 / (510 - 440), not 40 / 440
      {0xFFF0F8FF, (4 - 8.0 / 15) / 6, 1, 495.0 / 510},    // 15 / 15, not 15 / 495
      {0xFFFFFFFF, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.c);
    float h, s, l;
    Color32ToHSL(c.c, h, s, l);
    EXPECT_NEAR(h, c.h, 1e-6);
    EXPECT_NEAR(s, c.s, 1e-6);
    EXPECT_NEAR(l, c.l, 1e-6);
    EXPECT_EQ(HSLToColor32(h, s, l), c.c);
  }
}

}  // namespace
}  // namespace bm32

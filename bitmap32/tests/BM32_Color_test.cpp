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

}  // namespace
}  // namespace bm32

#include "skinning/ImgUtil.h"

#include <gtest/gtest.h>

#include "SkinTestUtil.h"

using namespace skinning;
using skintest::Fill;
using skintest::Grid;

TEST(ImgUtil, BlendColors) {
  struct Case {
    TColor c1, c2;
    int weight;
    TColor want;
  };
  const Case cases[] = {
      {0xFFFFFF, 0x000000, 50, 0x808080},                                       // 127.5 rounds up
      {0xFFFFFF, 0x000000, 0, 0x000000},   {0x0000C8, 0x000000, 99, 0x0000C6},  // 99 % of 200
      {0x0000C8, 0x000000, 100, 0x000014},  // from 100 on: tenths of a percent
      {0x0000C8, 0x000000, 150, 0x00001E}, {0x123456, 0xABCDEF, 1000, 0x123456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    EXPECT_EQ(BlendColors(c.c1, c.c2, c.weight), c.want);
  }
  // System colours are resolved before mixing.
  EXPECT_EQ(BlendColors(platform::clBtnFace, 0, 1000), platform::ColorToRGB(platform::clBtnFace));
}

TEST(ImgUtil, ColorSaturation) {
  EXPECT_EQ(ColorSaturation(0x404040), 200);
  EXPECT_EQ(ColorSaturation(0x9F0000), 200);  // a blue of 159
  EXPECT_EQ(ColorSaturation(0x0000FF), 255);
  EXPECT_EQ(ColorSaturation(0xFFFFFF), 0);
  EXPECT_EQ(ColorSaturation(0x0080FF), 255);
  EXPECT_EQ(ColorSaturation(0x9664C8), 128);  // 127.5 to the even neighbour
  EXPECT_EQ(ColorSaturation(0x9A64C8), 128);  // 127.5 again: red 200, green 100
}

TEST(ImgUtil, GradientsAndTheirCache) {
  ResetGradientCache();
  const int a = GetGradient(5, 0x000000, 0x0000FF);
  const auto& g = GradientColors(a);
  EXPECT_EQ(g, (std::vector<uint32_t>{0x00, 0x40, 0x80, 0xBF, 0xFF}));
  EXPECT_EQ(GetGradient(5, 0x000000, 0x0000FF), a);  // found, not made again

  // A falling channel ends on its target too, so it is found again.
  const int b = GetGradient(4, 0xFF0000, 0x000000);
  EXPECT_EQ(GradientColors(b).back(), 0x000000u);
  EXPECT_EQ(GradientColors(b)[1], 0xAA0000u);
  EXPECT_EQ(GetGradient(4, 0xFF0000, 0x000000), b);

  EXPECT_EQ(GradientColors(MakeGradient(1, 0x000000, 0x0000FF)).front(), 0x7Fu);

  ResetGradientCache();
  for (int i = 0; i < GradientSlots; ++i) EXPECT_EQ(MakeGradient(2 + i, 0, 0xFF), i);
  EXPECT_EQ(MakeGradient(40, 0, 0xFF), 0);  // the 17th reuses slot 0
  EXPECT_EQ(FindGradient(2, 0, 0xFF), -1);
}

TEST(ImgUtil, GradientFillPaintsOnlyVisibleBands) {
  ResetGradientCache();
  platform::TBitmap b;
  Fill(b, {"KKKKKKKK", "KKKKKKKK"});
  const platform::TRect clip{0, 0, 4, 2};
  // The rectangle starts left of the clip box and ends right of it.
  GradientFillRect(b.Canvas(), {-2, 0, 6, 1}, 0x000000, 0x0000FF, false, &clip);
  const auto& whole = GradientColors(FindGradient(8, 0x000000, 0x0000FF));
  for (int x = 0; x < 8; ++x) {
    SCOPED_TRACE(x);
    platform::TColor want = x < 4 ? static_cast<platform::TColor>(whole[x + 2]) : 0;
    EXPECT_EQ(b.Canvas().Pixel(x, 0), want);
    EXPECT_EQ(b.Canvas().Pixel(x, 1), 0);
  }
  ResetGradientCache();
  GradientFillRect(b.Canvas(), {2, 0, 2, 2}, 0, 0xFF, true);    // empty
  GradientFillRect(b.Canvas(), {20, 0, 30, 2}, 0, 0xFF, true);  // outside
  EXPECT_EQ(FindGradient(2, 0, 0xFF), -1);
  for (int i = 0; i < GradientSlots; ++i) EXPECT_TRUE(GradientColors(i).empty());
}

TEST(ImgUtil, MirrorsTurnsAndMagenta) {
  platform::TBitmap b;
  Fill(b, {"RGB", "YCW"});
  FlipHorizontal(b);
  EXPECT_EQ(Grid(b), (std::vector<std::string>{"BGR", "WCY"}));
  FlipVertical(b);
  EXPECT_EQ(Grid(b), (std::vector<std::string>{"WCY", "BGR"}));
  Fill(b, {"RGB", "YCW"});
  RotateLeft90(b);
  EXPECT_EQ(Grid(b), (std::vector<std::string>{"BW", "GC", "RY"}));
  RotateRight90(b);
  EXPECT_EQ(Grid(b), (std::vector<std::string>{"RGB", "YCW"}));
  RotateRight90(b);
  EXPECT_EQ(Grid(b), (std::vector<std::string>{"YR", "CG", "WB"}));

  Fill(b, {"MRM"});
  uint8_t* p = b.ScanLine(0);
  p[7] = 1;  // the last pixel: red 255, green 1, blue 255 is not the key
  ReplaceMagenta(b, 0x00FF00);
  EXPECT_EQ(Grid(b)[0].substr(0, 2), "GR");
  EXPECT_EQ(b.ScanLine(0)[7], 1);
}

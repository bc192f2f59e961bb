/*
 * Draws a frame on a white bitmap and reads single pixels back: left and top take the first
 * colour, right and bottom the second, and the inside stays white.
 */
#include <gtest/gtest.h>

#include "imaging/core/ieutils_Lab.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

TEST(FrameworkTest, Frame3DPaintsTwoColours) {
  platform::TBitmap b;
  b.SetPixelFormat(platform::pf24bit);
  b.SetSize(12, 12);
  b.Canvas().Brush().SetColor(platform::clWhite);
  b.Canvas().FillRect(platform::Rect(0, 0, 12, 12));
  DrawFrame3D(b.Canvas(), 0, 0, 10, 10, platform::clRed, platform::clBlue);
  auto& c = b.Canvas();
  EXPECT_EQ(c.Pixel(0, 5), platform::clRed);
  EXPECT_EQ(c.Pixel(5, 0), platform::clRed);
  // Row 10 is painted, so the far coordinates belong to the frame.
  EXPECT_EQ(c.Pixel(5, 10), platform::clBlue);
  EXPECT_EQ(c.Pixel(10, 5), platform::clBlue);
  EXPECT_EQ(c.Pixel(5, 5), platform::clWhite);
  EXPECT_EQ(c.Pen().Color(), platform::clBlue);
  EXPECT_EQ(c.Pen().Width(), 1);
}

}  // namespace
}  // namespace imaging

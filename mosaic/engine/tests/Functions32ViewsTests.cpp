/*
 * Copies pictures from a bitmap into an image view and back, checking which channels survive, and
 * checks that both picture loaders raise on a file that does not exist.
 */
#include <gtest/gtest.h>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "imaging/views/imagingview.h"
#include "mosaic/engine/Functions32.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

TEST(Functions32Views, PicturesTravelThroughAViewAndBack) {
  platform::EnsureGuiApplication();
  bm32::TBitmap32 picture;
  picture.SetSize(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      picture.SetPixelUnchecked(x, y, bm32::MakeColor32(x * 30, y * 40, 99, 128));
  imaging::TImagingView view;
  CopyToImageView(picture, view);
  EXPECT_EQ(view.GetTBitmap()->Width(), 7);
  EXPECT_EQ(view.GetTBitmap()->Height(), 5);

  bm32::TBitmap32 back;
  CopyFromImageView(back, view);
  ASSERT_EQ(back.Width(), 7);
  ASSERT_EQ(back.Height(), 5);
  // The colours return unchanged, 6 * 30 = 180 and 4 * 40 = 160, but the alpha of 128 does not:
  // the copy back is opaque.
  EXPECT_EQ(back.GetPixelUnchecked(6, 4), bm32::MakeColor32(180, 160, 99, 255));
  EXPECT_EQ(back.GetPixelUnchecked(0, 0), bm32::MakeColor32(0, 0, 99, 255));

  bm32::TBitmap32 alpha;
  CopyAlphaFromImageView(alpha, view);  // a fresh channel is fully opaque
  ASSERT_EQ(alpha.Width(), 7);
  // The alpha channel arrives as a grey picture, so full opacity reads as white; the mask leaves
  // the copy's own alpha out of the comparison.
  EXPECT_EQ(alpha.GetPixelUnchecked(3, 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(Functions32Views, AMissingPictureRaises) {
  platform::EnsureGuiApplication();
  platform::testing::TempDir dir;
  bm32::TBitmap32 b;
  platform::TBitmap f;
  EXPECT_THROW(LoadPicture32(dir.Path() + "/none.jpg", b), std::exception);
  EXPECT_THROW(LoadPicture(dir.Path() + "/none.jpg", f), std::exception);
}

}  // namespace
}  // namespace mosaic

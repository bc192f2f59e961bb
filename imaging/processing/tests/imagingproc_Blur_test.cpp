/*
 * Checks the Gaussian blur from its integer kernel up to whole pictures, then the soft shadow
 * built from a blurred alpha channel. Seeded noise shows whether pixels that must stay were
 * touched, since two pictures made with the same seed are equal; flat fills and single bright
 * pixels make spread and symmetry measurable. The shadow tests work mostly through alpha: they
 * compare the grown canvas, the place of the old picture in it, and the strength and colour of the
 * pixels beside it. Rounding is allowed for by tolerances where sums are compared.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "imaging/processing/tests/ProcTestUtil.h"

namespace imaging {
namespace {

using test::FilledBitmap;
using test::NoiseBitmap;
using test::PixelBytes;

TEST(GaussianKernel, HalfWidthAndWeights) {
  const struct {
    double radius;
    // The weights are fixed point with 65536 as one. At radius 1 the centre is 65536 / sqrt(2 *
    // pi), about 26145, and at radius 3 a third of that, 8715. At 0.1 the centre holds the whole
    // weight.
    int r, centre;
  } cases[] = {{1, 4, 26145}, {3, 13, 8715}, {0.1, 1, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    TGaussianKernel k;
    BuildGaussianKernel(k, c.radius);
    EXPECT_EQ(k.R, c.r);
    EXPECT_EQ(k.Weight(0), c.centre);
    // The loop runs far past the half-width, so asking for a weight outside the kernel must be
    // answered too.
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(k.Weight(i), k.Weight(-i));
  }
  TGaussianKernel k;
  BuildGaussianKernel(k, 1);
  // The half-width ends at the last weight that does not round to zero: 26145 * exp(-8) is about
  // 8.8 and gives 9, while at distance 5 only about 0.1 is left.
  EXPECT_EQ(k.Weight(4), 9);
  EXPECT_EQ(k.Weight(5), 0);
}

TEST(GaussianBlur, SinglePixelLinesAndTinyRadiiStayUnchanged) {
  TGaussianKernel k;
  BuildGaussianKernel(k, 5);
  uint8_t in = 77, out = 0;
  // A line of one pixel is much shorter than the kernel, and its value must survive whole.
  BlurLine8(k, &in, &out, 1);
  EXPECT_EQ(out, 77);
  auto noise = NoiseBitmap(20, 10, ie24RGB);
  const auto before = PixelBytes(noise.get());
  // At this radius the centre weight is the full 65536, so every sample reproduces itself.
  GaussianBlurBitmap(noise.get(), nullptr, nullptr, 0.1);
  EXPECT_EQ(PixelBytes(noise.get()), before);
  GaussianBlurBitmap(noise.get(), nullptr, nullptr, 0);
  EXPECT_EQ(PixelBytes(noise.get()), before);
}

TEST(GaussianBlur, SingleWhitePixelSpreadsToItsOwnValue) {
  // Along a line the weights carry the whole value; only the rounding of
  // each output sample may lose or add a level or two in the far tails.
  for (TIEPixelFormat f : {ie8g, ie24RGB})
    for (double radius : {0.8, 2.0, 4.5}) {
      SCOPED_TRACE(testing::Message() << "format " << int(f) << " radius " << radius);
      const int bpp = f == ie8g ? 1 : 3;
      auto line = FilledBitmap(201, 1, f, 0);
      // The bright pixel sits in the middle of 201, far enough from both ends that the widest
      // kernel here loses nothing over an edge.
      std::memset(line->GetScanline(0) + 100 * bpp, 255, bpp);
      GaussianBlurBitmap(line.get(), nullptr, nullptr, radius);
      const auto bytes = PixelBytes(line.get());
      EXPECT_NEAR(std::accumulate(bytes.begin(), bytes.end(), 0L) / double(bpp), 255.0, 2.0);
      EXPECT_EQ(line->GetScanline(0)[99 * bpp], line->GetScanline(0)[101 * bpp]);
    }
  // Over a plane the light of a small radius stays together: the two passes
  // round between them, so wide radii thin out below half a level.
  auto plane = FilledBitmap(21, 21, ie8g, 0);
  plane->GetScanline(10)[10] = 255;
  GaussianBlurBitmap(plane.get(), nullptr, nullptr, 0.8);
  const auto bytes = PixelBytes(plane.get());
  EXPECT_NEAR(std::accumulate(bytes.begin(), bytes.end(), 0L), 255.0, 5.0);
  EXPECT_EQ(plane->GetScanline(9)[10], plane->GetScanline(11)[10]);
  // The pixel to the left equals the one above, so the horizontal and vertical passes spread
  // alike.
  EXPECT_EQ(plane->GetScanline(10)[9], plane->GetScanline(9)[10]);
}

TEST(GaussianBlur, ProgressRisesOverRowsAndColumns) {
  auto b = NoiseBitmap(30, 20, ie8g);
  std::vector<int> seen;
  GaussianBlurBitmap(
      b.get(), nullptr, [&](platform::TObject*, int per) { seen.push_back(per); }, 1.5);
  // One report for each of the 20 rows and 30 columns makes 50.
  ASSERT_EQ(seen.size(), 50u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LT(seen.back(), 100);
}

TEST(BlurGrayRect, TouchesOnlyTheRectangleAndClipsIt) {
  auto b = NoiseBitmap(40, 30, ie8g);
  auto whole = NoiseBitmap(40, 30, ie8g);
  BlurGrayRect(b.get(), 10, 5, 19, 14, 2);
  // Both corners belong to the rectangle: columns 10 to 19 and rows 5 to 14 may change, the rest
  // must match the untouched twin.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if (x < 10 || x > 19 || y < 5 || y > 14) {
        ASSERT_EQ(b->GetScanline(y)[x], whole->GetScanline(y)[x]) << x << "," << y;
      }
  // A rectangle past every edge is the whole picture.
  BlurGrayRect(whole.get(), -10, -10, 100, 100, 2);
  auto copy = NoiseBitmap(40, 30, ie8g);
  GaussianBlurBitmap(copy.get(), nullptr, nullptr, 2);
  EXPECT_EQ(PixelBytes(whole.get()), PixelBytes(copy.get()));
}

// ---- Soft shadow ----

TEST(SoftShadow, AdaptSizeGrowsTheCanvasAroundThePicture) {
  // The expected growth is five times the radius plus twice the larger offset, and half of it,
  // rounded down, lies on the left and top. Radius 1 with offsets -3 and 4 gives 5 + 8 = 13, so
  // 100 becomes 113 and the picture starts at 6. Radius 0 without an offset still adds one pixel,
  // all of it on the right and bottom.
  const struct {
    double radius;
    int ox, oy, w, h, left;
  } cases[] = {{3, 0, 0, 115, 95, 7},
               {2, 5, 0, 120, 100, 10},
               {0, 0, 0, 101, 81, 0},
               {1, -3, 4, 113, 93, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << " " << c.ox << "," << c.oy);
    auto pic = FilledBitmap(100, 80, ie24RGB, 90);
    auto proc = TImagingProc::CreateFromBitmap(pic.get());
    proc->AddSoftShadow(c.radius, c.ox, c.oy, true, platform::clBlack, 100);
    ASSERT_EQ(pic->Width(), c.w);
    ASSERT_EQ(pic->Height(), c.h);
    ASSERT_TRUE(pic->HasAlphaChannel());
    EXPECT_EQ(pic->GetPixel24(c.left, c.left), (TRGB{90, 90, 90}));
    EXPECT_EQ(pic->GetAlphaPixel(c.left, c.left), 255);
    // This is the last pixel of the old 100 by 80 picture, so with the check above both opposite
    // corners are covered.
    EXPECT_EQ(pic->GetAlphaPixel(c.left + 99, c.left + 79), 255);
    // The new border is not opaque, so the alpha channel must not stay marked as full.
    EXPECT_FALSE(pic->GetAlphaChannel()->Full());
  }
}

TEST(SoftShadow, BorderTakesTheShadowColourWithTheBlurredAlpha) {
  auto pic = FilledBitmap(40, 40, ie24RGB, 200);
  auto proc = TImagingProc::CreateFromBitmap(pic.get());
  proc->AddSoftShadow(2, 0, 0, true, platform::RGB(10, 20, 30), 100);
  ASSERT_EQ(pic->Width(), 50);
  const int edge = 5;  // grow 10: 5 columns on the left
  // The colour is given red first and stored blue first, so 10, 20, 30 reads back as 30, 20, 10.
  EXPECT_EQ(pic->GetPixel24(edge - 1, 20), (TRGB{30, 20, 10}));
  const uint8_t near = pic->GetAlphaPixel(edge - 1, 20), far = pic->GetAlphaPixel(edge - 4, 20);
  EXPECT_GT(near, far);
  EXPECT_GT(near, 0);
  EXPECT_LT(near, 255);
}

TEST(SoftShadow, IntensityDividesTheShadowAlpha) {
  auto reference = [](int intensity) {
    auto pic = FilledBitmap(30, 30, ie24RGB, 200);
    AddSoftShadowToBitmap(pic.get(), 2, 0, 0, intensity, true, 0, nullptr, nullptr);
    // With 5 columns added on the left, column 4 is the shadow pixel right beside the picture.
    return pic->GetAlphaPixel(4, 15);
  };
  const int full = reference(100);
  // A faint shadow would make the quotients below hard to tell apart.
  ASSERT_GT(full, 20);
  // Above 100 nothing gets stronger, and below it the alpha is divided: by 2 at 50, and by no more
  // than 3 at 0 or under.
  EXPECT_EQ(reference(150), full);
  EXPECT_EQ(reference(50), full / 2);
  EXPECT_EQ(reference(0), full / 3);
  EXPECT_EQ(reference(-10), full / 3);
}

TEST(SoftShadow, WithoutGrowingAnOpaquePictureKeepsItsLook) {
  auto pic = NoiseBitmap(30, 20);
  const auto before = PixelBytes(pic.get());
  AddSoftShadowToBitmap(pic.get(), 3, 2, 2, 100, false, 0, nullptr, nullptr);
  EXPECT_EQ(PixelBytes(pic.get()), before);
  // 600 is 30 * 20, one opaque alpha byte for each pixel.
  EXPECT_EQ(PixelBytes(pic->GetAlphaChannel()), std::vector<uint8_t>(600, 255));
}

TEST(SoftShadow, OffsetMovesTheShadowAndOpaquePixelsKeepTheirAlpha) {
  auto pic = FilledBitmap(20, 20, ie24RGB, 100);
  // The opaque block covers columns 5 to 9, so an offset of 5 puts its shadow on 10 to 14. Column
  // 13 lies inside that, column 7 belongs to the picture and column 2 is out of reach of both.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      pic->SetAlphaPixel(x, y, x >= 5 && x < 10 && y >= 5 && y < 15 ? 255 : 0);
  AddSoftShadowToBitmap(pic.get(), 0.5, 5, 0, 100, false, 0, nullptr, nullptr);
  for (int y = 5; y < 15; ++y) {
    EXPECT_EQ(pic->GetAlphaPixel(7, y), 255);
    EXPECT_GT(pic->GetAlphaPixel(13, y), 200) << y;  // the moved shadow
    EXPECT_EQ(pic->GetAlphaPixel(2, y), 0);
  }
}

TEST(SoftShadow, GrayPicturesGetOnlyTheBlurredAlpha) {
  auto pic = NoiseBitmap(20, 20, ie8g);
  const auto before = PixelBytes(pic.get());
  AddSoftShadowToBitmap(pic.get(), 2, 0, 0, 100, true, 0, nullptr, nullptr);
  ASSERT_EQ(pic->Width(), 30);
  // The canvas grew by 10, so the old top left pixel is now at 5, 5.
  EXPECT_EQ(pic->GetScanline(5)[5], before[0]);
  EXPECT_GT(pic->GetAlphaPixel(4, 10), 0);
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST(SoftShadowRect, GrowsByTheMarginAndStaysNearTheRectangle) {
  for (double radius : {0.0, 1.5}) {
    SCOPED_TRACE(radius);
    auto pic = test::FilledBitmap(80, 60, ie24RGB, 100);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x)
        pic->SetAlphaPixel(x, y, x >= 30 && x < 40 && y >= 20 && y < 30 ? 255 : 0);
    // The rectangle's corners are inclusive and the canvas keeps its size; the result is the
    // margin worked on around it. Radius 1.5 gives 7 + 2 * 2 = 11, while radius 0 gives a wider
    // margin of 14.
    const int grow = AddSoftShadowRect(pic.get(), radius, 2, 0, 100, 0, 30, 20, 39, 29);
    EXPECT_EQ(grow, radius == 0 ? 14 : 11);
    EXPECT_EQ(pic->GetAlphaPixel(35, 25), 255);
    // Column 41 is the last one of the block moved by 2, and lies outside the opaque columns 30 to
    // 39.
    EXPECT_GT(pic->GetAlphaPixel(41, 25), 0);             // the moved shadow
    EXPECT_EQ(pic->GetPixel24(41, 25), (TRGB{0, 0, 0}));  // in the shadow colour
    EXPECT_EQ(pic->GetAlphaPixel(5, 5), 0);               // far outside
    EXPECT_EQ(pic->GetPixel24(5, 5), (TRGB{100, 100, 100}));
  }
}

}  // namespace
}  // namespace imaging

/*
 * Checks how TBitmap32 exchanges pixels with the framework's bitmaps, pictures, icons, files and
 * canvases. Most tests build a small framework object with known ARGB values, pass it through
 * Assign, AssignTo or a load, and compare pixels afterwards. Alpha needs the most care, since it
 * is kept, forced to 255 or cleared depending on the source's format and transparency. Refused
 * sources must leave the target as it was.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bitmap32/BM32.h"
#include "platform/Graphics.h"
#include "platform/tests/TempDir.h"

namespace bm32 {
namespace {

using platform::TBitmap;

using platform::testing::TempDir;

// A framework bitmap of 2 x 2 in the given format from four ARGB pixels.
std::unique_ptr<TBitmap> MakeBitmap(platform::TPixelFormat pf, const TColor32 (&px)[4]) {
  // The bitmap is 32-bit while being filled, so a row of two pixels is exactly the 8 bytes copied.
  // The final format change then converts them; with pf24bit the alpha values are lost there.
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(platform::pf32bit);
  b->SetSize(2, 2);
  for (int y = 0; y < 2; ++y) std::memcpy(b->ScanLine(y), px + 2 * y, 8);
  b->SetPixelFormat(pf);
  return b;
}

TEST(Framework, ColorToColor32) {
  // A TColor keeps red in its low byte, TColor32 in bits 16 to 23, so the two ends swap and alpha
  // becomes 255.
  EXPECT_EQ(ColorToColor32(0x000000FF), 0xFFFF0000u);
  EXPECT_EQ(ColorToColor32(0x7F00FF00), 0xFF00FF00u);  // top byte of a plain colour ignored
  // The button face colour depends on the system, so the expected value is resolved at run time.
  const platform::TColor face = platform::ColorToRGB(platform::clBtnFace);
  EXPECT_EQ(ColorToColor32(platform::clBtnFace), 0xFF000000u | ColorToColor32(face));
}

TEST(Framework, AssignFromFrameworkBitmaps) {
  const TColor32 px[4] = {0x80112233, 0x00445566, 0xFF778899, 0x10AABBCC};
  TBitmap32 b;
  b.Assign(MakeBitmap(platform::pf32bit, px).get());
  ASSERT_EQ(b.Width(), 2);
  EXPECT_EQ(std::vector<TColor32>(b.Bits(), b.Bits() + 4), std::vector<TColor32>(px, px + 4));
  b.Assign(MakeBitmap(platform::pf24bit, px).get());  // 24 bits: every alpha 255
  EXPECT_EQ(b.GetPixelUnchecked(0, 0), 0xFF112233u);
  EXPECT_EQ(b.GetPixelUnchecked(1, 0), 0xFF445566u);

  auto t = MakeBitmap(platform::pf24bit, px);
  t->SetTransparent(true);
  t->SetTransparentColor(0x00998877);  // $00BBGGRR of pixel (0, 1)
  b.Assign(t.get());
  // A match clears only alpha; the colour 778899 stays in the pixel.
  EXPECT_EQ(b.GetPixelUnchecked(0, 1), 0x00778899u);
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), 0xFFAABBCCu);

  // Without a transparent colour of its own the bottom-left pixel's is taken,
  // wherever that colour lies; the other corners keep theirs.
  const TColor32 keyed[4] = {0xFF112233, 0xFF778899, 0xFF778899, 0xFFAABBCC};
  auto d = MakeBitmap(platform::pf24bit, keyed);
  d->SetTransparent(true);
  b.Assign(d.get());
  EXPECT_EQ(std::vector<TColor32>(b.Bits(), b.Bits() + 4),
            (std::vector<TColor32>{0xFF112233, 0x00778899, 0x00778899, 0xFFAABBCC}));
}

TEST(Framework, RoundTripThroughFrameworkBitmapAndPicture) {
  TBitmap32 a;
  a.SetSize(3, 2);
  // Gives each pixel its own colour and alpha bits. For i = 1 this is 0x02040608 | 0x28000000 =
  // 0x2A040608. The unsigned 40u matters: i = 5 shifts 200 into the top byte, which would not fit
  // a signed int.
  for (int i = 0; i < 6; ++i) a.Bits()[i] = 0x01020304u * (i + 1) | (i * 40u << 24);
  a.Font().SetSize(17);
  TBitmap fb;
  a.AssignTo(&fb);
  EXPECT_EQ(fb.PixelFormat(), platform::pf32bit);
  EXPECT_EQ(fb.Canvas().Font().Size(), 17);
  TBitmap32 b;
  b.Assign(&fb);
  EXPECT_TRUE(b.Equals(&a));

  platform::TPicture pic;
  a.AssignTo(&pic);
  TBitmap32 c;
  c.Assign(&pic);
  EXPECT_TRUE(c.Equals(&a));
  // An unrelated partner is refused and the bitmap kept.
  struct TOther : TObject {
  } other;
  EXPECT_THROW(c.Assign(&other), platform::EConvertError);
  EXPECT_THROW(c.AssignTo(&other), platform::EConvertError);
  EXPECT_TRUE(c.Equals(&a));
}

TEST(Framework, IconCornersBecomeTransparent) {
  QImage img(4, 4, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  // Colours the inner 2 x 2 block and leaves a transparent ring one pixel wide, which includes the
  // corners tested below.
  for (int y = 1; y < 3; ++y)
    for (int x = 1; x < 3; ++x) img.setPixel(x, y, 0xFF2040C0);
  TBitmap carrier;
  carrier.AssignImage(img);
  auto icon = std::make_unique<platform::TIcon>();
  icon->Assign(&carrier);
  platform::TPicture pic;
  // The picture takes ownership here, so icon is null from this line on.
  pic.SetGraphic(std::move(icon));
  TBitmap32 b;
  b.Assign(&pic);
  ASSERT_EQ(b.Width(), 4);
  EXPECT_EQ(b.GetPixelUnchecked(0, 0) >> 24, 0u);
  EXPECT_EQ(b.GetPixelUnchecked(3, 3) >> 24, 0u);
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), 0xFF2040C0u);
}

TEST(Framework, LoadFromFile) {
  TempDir dir;
  const TColor32 px[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
  MakeBitmap(platform::pf24bit, px)->SaveToFile(dir.File("a.bmp"));
  TBitmap32 b;
  int changes = 0;
  // Attached before the load to show that size and pixels arriving together count as one change;
  // the failed loads further down must not raise the count.
  b.OnChange = [&](TObject*) { ++changes; };
  b.LoadFromFile(dir.File("a.bmp"));
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(b.Width(), 2);
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), 0xFFAABBCCu);
  // Errors of the picture pass through and leave the bitmap alone.
  EXPECT_THROW(b.LoadFromFile(dir.File("a.xyz")), platform::EInvalidGraphic);
  EXPECT_THROW(b.LoadFromFile(dir.File("missing.bmp")), platform::Exception);
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), 0xFFAABBCCu);
  EXPECT_EQ(changes, 1);
}

TEST(Framework, CanvasDrawsIntoThePixelsAndNotifies) {
  TBitmap32 b;
  b.SetSize(8, 8);
  b.Clear(0xFF000000);
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.Canvas().Brush().SetColor(platform::clRed);
  b.Canvas().FillRect({2, 2, 4, 4});
  EXPECT_EQ(b.GetPixelUnchecked(2, 2), 0xFFFF0000u);
  // Right and bottom edges are exclusive, so (4, 4) is the first pixel outside the fill.
  EXPECT_EQ(b.GetPixelUnchecked(4, 4), 0xFF000000u);
  EXPECT_GE(changes, 1);
  // A size change lets the canvas go; the next one paints the new pixels.
  b.SetSize(3, 3);
  b.Clear(0);
  EXPECT_FALSE(b.HasCanvas());
  b.Canvas().Brush().SetColor(platform::clRed);
  b.Canvas().FillRect({0, 0, 3, 3});
  // Clear(0) left alpha at 0, so the FF shows that canvas drawing sets alpha as well as colour.
  EXPECT_EQ(b.GetPixelUnchecked(2, 2), 0xFFFF0000u);
}

TEST(Framework, DrawToDeviceCopiesPixelsOneToOne) {
  TBitmap32 b;
  b.SetSize(2, 1);
  b.Bits()[0] = 0xFF0000FF;
  b.Bits()[1] = 0xFF00FF00;
  TBitmap dev;
  dev.SetPixelFormat(platform::pf32bit);
  dev.SetSize(4, 2);
  b.DrawToDC(dev.Canvas(), 1, 1);
  // Row 1 is the target row; the two source pixels belong in columns 1 and 2, and column 0 must
  // stay black. The masks leave the device's alpha out of the comparison.
  auto* row = reinterpret_cast<const TColor32*>(dev.ScanLine(1));
  EXPECT_EQ(row[1] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(row[2] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(row[0] & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace bm32

// The picture: empty state, pixels, resizing, copies, framework bitmaps,
// drawing and the picture-class registration.
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <filesystem>

#include "PngTestUtil.h"
#include "platform/tests/TempDir.h"
#include "png/PngPicture.h"

namespace png {
namespace {

using pngtest::Bytes;

TEST(PngPictureTest, EmptyPictureHasNoHeader) {
  TPNGPicture pic;
  EXPECT_TRUE(pic.Empty());
  EXPECT_EQ(pic.Width(), 0);
  // Calls that need a header throw on an empty picture, while Width and GetPixelColor answer 0.
  EXPECT_THROW(pic.SetWidth(5), EPNGHeaderNotPresent);
  EXPECT_THROW(pic.GetPalette(), EPNGHeaderNotPresent);
  EXPECT_THROW(pic.TransparencyMode(), EPNGHeaderNotPresent);
  EXPECT_EQ(pic.GetPixelColor(0, 0), 0);
  platform::TBitmap target;
  target.SetPixelFormat(platform::pf24bit);
  target.SetSize(2, 2);
  pic.Draw(target.Canvas(), platform::Rect(0, 0, 2, 2));  // nothing happens
}

TEST(PngPictureTest, PixelColoursByColourType) {
  TPNGPicture pic;
  pngtest::RawPng f;
  // The row is filter byte 0 and the pixels 1, 2, 3 and 4, 5, 6. With no gAMA chunk the colours
  // come back as the file has them.
  f.Ihdr(2, 1, 8, 2).Chunk("IDAT", pngtest::Zlib({0, 1, 2, 3, 4, 5, 6})).Chunk("IEND", {});
  pngtest::Load(pic, f.bytes);
  EXPECT_EQ(pic.GetPixelColor(1, 0), platform::RGB(4, 5, 6));
  EXPECT_EQ(pic.GetPixelColor(-1, 0), 0);
  EXPECT_EQ(pic.GetPixelColor(2, 0), 0);
  pic.SetPixelColor(0, 0, platform::RGB(7, 8, 9));
  pic.SetPixelColor(5, 0, platform::RGB(1, 1, 1));  // outside: ignored
  EXPECT_EQ(pic.GetPixelColor(0, 0), platform::RGB(7, 8, 9));

  // A palette colour is returned as the palette holds it, also with a gamma.
  pngtest::RawPng p;
  p.Ihdr(2, 1, 1, 3).Chunk("gAMA", pngtest::Be32(100000));
  // The top bits of 0x40 are 01, so pixel 0 has palette index 0 and pixel 1 has index 1.
  p.Chunk("PLTE", {0, 0, 0, 100, 150, 200}).Chunk("IDAT", pngtest::Zlib({0, 0x40}));
  p.Chunk("IEND", {});
  pngtest::Load(pic, p.bytes);
  auto& gm = pic.GammaMap;
  // The palette took the gamma once on loading; mapping again on reading would give gm[gm[100]]
  // for red.
  EXPECT_EQ(pic.GetPixelColor(1, 0), platform::RGB(gm[100], gm[150], gm[200]));
  pic.SetPixelColor(0, 0, platform::RGB(gm[100], gm[150], gm[200]));
  // SetPixelColor was given the colour of entry 1, so both one-bit pixels now hold index 1. The
  // mask drops the six unused bits of the byte.
  EXPECT_EQ(pic.PixelRow(0)[0] & 0xC0, 0xC0);
}

TEST(PngPictureTest, ResizeKeepsTheOverlapAndMakesNewAreaOpaque) {
  auto src = pngtest::RandomSource(3, 2, 6, 8, false, 1);
  TPNGPicture pic;
  pngtest::Load(pic, pngtest::EncodeWithLibpng(src));
  EXPECT_THROW(pic.Resize(0, 10), EPNGInvalidNewSize);
  // Pixel 2,1 is the far corner of the old 3x2 area, where a wrong row length in the copy would
  // show.
  const TColor before = pic.GetPixelColor(2, 1);
  const uint8_t alphaBefore = pic.AlphaRow(1)[2];
  pic.Resize(5, 4);
  EXPECT_EQ(pic.Width(), 5);
  EXPECT_EQ(pic.GetPixelColor(2, 1), before);
  EXPECT_EQ(pic.AlphaRow(1)[2], alphaBefore);
  EXPECT_EQ(pic.GetPixelColor(4, 3), 0);
  EXPECT_EQ(pic.AlphaRow(3)[4], 255);
  // The resized picture saves and reads back.
  TPNGPicture back;
  pngtest::Load(back, pngtest::Save(pic));
  EXPECT_EQ(back.GetPixelColor(2, 1), before);
}

TEST(PngPictureTest, CopyKeepsSixteenBitLowBytesAndGamma) {
  pngtest::RawPng f;
  f.Ihdr(2, 1, 16, 2).Chunk("gAMA", pngtest::Be32(60000));
  // One filter byte, then six samples of two bytes, high byte first, so the low bytes are 11, 13,
  // 15, 31, 41 and 51.
  f.Chunk("IDAT", pngtest::Zlib({0, 10, 11, 120, 13, 200, 15, 30, 31, 40, 41, 250, 51}));
  f.Chunk("IEND", {});
  TPNGPicture pic, copy;
  pngtest::Load(pic, f.bytes);
  copy.Assign(&pic);
  EXPECT_EQ(copy.Header()->LowBytePlane(), pic.Header()->LowBytePlane());
  // Equal files also cover what the low-byte plane does not show: high bytes, gamma and the order
  // of chunks.
  EXPECT_EQ(pngtest::Save(copy), pngtest::Save(pic));
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
}

TEST(PngPictureTest, FrameworkBitmapsInAndOut) {
  platform::TBitmap bmp;
  bmp.SetPixelFormat(platform::pf8bit);
  bmp.SetSize(3, 2);
  std::vector<platform::TPaletteEntry> pal(256);
  // Entry i is (i, 255 - i, 7), so a colour tells which index it came from: entry 9 is (9, 246,
  // 7), the transparent colour set below, and entry 200 is (200, 55, 7).
  for (int i = 0; i < 256; i++) pal[size_t(i)] = {uint8_t(i), uint8_t(255 - i), 7, 0};
  bmp.SetPaletteEntries(0, 256, pal.data());
  bmp.ScanLine(0)[1] = 9;
  bmp.ScanLine(1)[2] = 200;
  bmp.SetTransparent(true);
  bmp.SetTransparentColor(platform::RGB(9, 246, 7));

  TPNGPicture pic;
  pic.Assign(&bmp);
  EXPECT_EQ(pic.Header()->ColorType, 3);
  EXPECT_EQ(pic.TransparencyMode(), ttColorKey);
  EXPECT_EQ(pic.GetPixelColor(2, 1), platform::RGB(200, 55, 7));

  platform::TBitmap out;
  pic.AssignTo(out);
  EXPECT_EQ(out.PixelFormat(), platform::pf8bit);
  EXPECT_EQ(out.ScanLine(1)[2], 200);
  EXPECT_TRUE(out.Transparent());
  EXPECT_EQ(out.TransparentColor(), platform::RGB(9, 246, 7));

  // A transparent colour that no palette entry holds gives no tRNS chunk.
  bmp.SetTransparentColor(platform::RGB(1, 2, 3));
  pic.Assign(&bmp);
  EXPECT_EQ(pic.TransparencyMode(), ttNone);
  for (auto& c : pngtest::ChunksOf(pngtest::Save(pic))) EXPECT_NE(c.first, "tRNS");

  // A 24-bit bitmap becomes an RGB picture that saves and reads back.
  platform::TBitmap rgb;
  rgb.SetPixelFormat(platform::pf24bit);
  rgb.SetSize(2, 2);
  // Scan lines hold blue, green, red. Bytes 3 to 5 are pixel 1, which becomes RGB(33, 22, 11), the
  // transparent colour set below.
  rgb.ScanLine(1)[3] = 11, rgb.ScanLine(1)[4] = 22, rgb.ScanLine(1)[5] = 33;
  rgb.SetTransparent(true);
  rgb.SetTransparentColor(platform::RGB(33, 22, 11));
  pic.Assign(&rgb);
  EXPECT_EQ(pic.TransparencyMode(), ttColorKey);
  Bytes saved = pngtest::Save(pic);
  // tRNS directly follows IHDR and holds each 8-bit value in two bytes, high byte first.
  EXPECT_EQ(pngtest::ChunksOf(saved)[1],
            std::make_pair(std::string("tRNS"), Bytes{0, 33, 0, 22, 0, 11}));
  TPNGPicture back;
  pngtest::Load(back, saved);
  EXPECT_EQ(back.GetPixelColor(1, 1), platform::RGB(33, 22, 11));
  EXPECT_EQ(back.ToImage().pixel(1, 1) >> 24, 0u);  // keyed
  EXPECT_EQ(back.ToImage().pixel(0, 0) >> 24, 255u);
}

TEST(PngPictureTest, AlphaPictureDrawnAtTwiceItsSizeBlendsEachPixelAsABlock) {
  pngtest::RawPng f;
  f.Ihdr(2, 1, 8, 6);
  // Filter byte 0, then red with alpha 128 and green with alpha 0.
  f.Chunk("IDAT", pngtest::Zlib({0, 255, 0, 0, 128, 0, 0, 255, 0}));
  f.Chunk("IEND", {});
  TPNGPicture pic;
  pngtest::Load(pic, f.bytes);
  platform::TBitmap target;
  target.SetPixelFormat(platform::pf24bit);
  target.SetSize(4, 2);
  target.Canvas().Brush().SetColor(platform::clWhite);
  target.Canvas().FillRect(platform::Rect(0, 0, 4, 2));
  target.Canvas().StretchDraw(platform::Rect(0, 0, 4, 2), pic);
  // Flush comes before ScanLine so that the bytes read below include the drawing.
  target.Canvas().Flush();
  for (int y = 0; y < 2; y++) {
    const uint8_t* row = target.ScanLine(y);
    for (int x = 0; x < 2; x++) {  // half-transparent red over white
      // By the formula given for green, red is (255 * 128 + 127 * 255 + 255) div 256 = 65280 div
      // 256 = 255.
      EXPECT_EQ(row[3 * x + 2], 255) << x;
      EXPECT_EQ(row[3 * x + 1], 127) << x;  // (0 * 128 + 127 * 255 + 255) div 256
    }
    for (int x = 2; x < 4; x++) {
      // Had the green pixel been drawn despite its alpha of 0, blue would be 0 here.
      EXPECT_EQ(row[3 * x], 255) << x;  // transparent: white stays
      EXPECT_EQ(row[3 * x + 1], 255) << x;
    }
  }
}

TEST(PngPictureTest, RegisteredAsPortableNetworkGraphics) {
  RegisterPNGPicture();
  bool found = false;
  for (auto& [ext, description] : platform::RegisteredFileFormats())
    found |= platform::SameText(ext, "png") && description == "Portable Network Graphics";
  EXPECT_TRUE(found);

  platform::testing::TempDir dir;
  std::string file = dir.File("ramp.png");
  auto src = pngtest::RandomSource(4, 3, 2, 8, false, 2);
  {
    // The inner block destroys the stream before LoadFromFile opens the same file.
    platform::TFileStream s(file, platform::fmCreate);
    Bytes b = pngtest::EncodeWithLibpng(src);
    s.WriteBuffer(b.data(), int64_t(b.size()));
  }
  platform::TPicture picture;
  picture.LoadFromFile(file);
  // The picture was given nothing but a file name, so finding a TPNGPicture here shows that the
  // registration was used.
  ASSERT_NE(dynamic_cast<TPNGPicture*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 4);
}


// The clipboard's picture: saved as the framework bitmap the picture draws
// into, and loaded back through one as a colour picture without
// transparency; data without a picture are refused and change nothing.
TEST(PngPictureTest, ClipboardFormatsGoThroughFrameworkBitmaps) {
  platform::TBitmap rgb;
  rgb.SetPixelFormat(platform::pf24bit);
  rgb.SetSize(3, 2);
  rgb.ScanLine(0)[0] = 200, rgb.ScanLine(0)[1] = 100, rgb.ScanLine(0)[2] = 50;  // B, G, R
  rgb.ScanLine(1)[6] = 1, rgb.ScanLine(1)[7] = 2, rgb.ScanLine(1)[8] = 3;
  TPNGPicture pic;
  pic.Assign(&rgb);
  QMimeData data;
  pic.SaveToClipboardFormat(data);
  ASSERT_TRUE(data.hasImage());
  const QImage image = qvariant_cast<QImage>(data.imageData());
  ASSERT_EQ(image.size(), QSize(3, 2));
  // QImage gives 0xAARRGGBB. The mask drops alpha, and red 50, green 100, blue 200 read as 0x32,
  // 0x64, 0xC8.
  EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, 0x3264C8u);
  EXPECT_EQ(image.pixel(2, 1) & 0xFFFFFF, 0x030201u);

  TPNGPicture back;
  back.LoadFromClipboardFormat(data);
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.Height(), 2);
  EXPECT_EQ(back.Header()->ColorType, 2);
  EXPECT_EQ(back.TransparencyMode(), ttNone);
  EXPECT_EQ(back.GetPixelColor(0, 0), platform::RGB(50, 100, 200));
  EXPECT_EQ(back.GetPixelColor(2, 1), platform::RGB(3, 2, 1));

  QMimeData text;
  text.setText("no picture");
  EXPECT_THROW(back.LoadFromClipboardFormat(text), platform::EInvalidGraphic);
  // The width is still that of the earlier load, so the refused data did not replace the picture.
  EXPECT_EQ(back.Width(), 3);
  TPNGPicture empty;
  EXPECT_THROW(empty.SaveToClipboardFormat(data), EPNGHeaderNotPresent);
}
}  // namespace
}  // namespace png

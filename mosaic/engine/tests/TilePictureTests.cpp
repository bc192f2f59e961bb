// The program's tile reader reads through the image library alone: a picture
// saved under another format's extension is read as what it holds, and one
// the library cannot read is reported as not read.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

constexpr int kWidth = 240, kHeight = 160;

// Orange with grain, so that a JPEG's data fills its file.
QImage Picture() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  uint32_t state = 11;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 27);
      image.setPixel(x, y, qRgb(220 + grain, 120 + grain, 20 + grain));
    }
  return image;
}

void Save(const std::string& name, const char* format) {
  ASSERT_TRUE(Picture().save(QString::fromStdString(name), format, 90)) << name;
}

void SaveCutShort(const std::string& name) {
  Save(name + ".whole", "JPEG");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(name + ".whole", bytes));
  platform::WriteFileAtomic(name, bytes.substr(0, bytes.size() / 2));
}

// A PNG with a stray byte before its end chunk: every row is there, the
// file's end is not right.
void SaveStrayByte(const std::string& name) {
  Save(name + ".whole", "PNG");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(name + ".whole", bytes));
  ASSERT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
  platform::WriteFileAtomic(name, bytes.insert(bytes.size() - 12, 1, '\0'));
}

// A JPEG stored on its side, whose file says the camera was turned.
void SaveTurned(const std::string& name) {
  imaging::TIEBitmap stored(kHeight, kWidth, imaging::ie24RGB);
  for (int y = 0; y < kWidth; ++y)
    for (int x = 0; x < kHeight; ++x) stored.SetPixel24(x, y, imaging::TRGB{36, 136, 236});
  auto io = imaging::TImagingIO::CreateForBitmap(&stored);
  io->Params().HasEXIFData = true;
  io->Params().SetEXIFOrientation(6);
  io->SaveToFile(name + ".jpg");
  ASSERT_FALSE(io->Aborting);
  ASSERT_EQ(std::rename((name + ".jpg").c_str(), name.c_str()), 0);
}

TEST(TilePicture, ReadByContentOrReportedUnread) {
  platform::EnsureGuiApplication();
  platform::testing::TempDir dir;
  const struct {
    const char* what;
    const char* file;
    std::function<void(const std::string&)> write;
    int minSide;  // the reduced read's smallest side, 0 for a whole read
    bool read, damaged;
    int width, height;
  } cases[] = {
      {"a PNG named .jpg", "png.jpg", [](auto& n) { Save(n, "PNG"); }, 0, true, false, kWidth,
       kHeight},
      {"a JPEG named .png, read reduced", "jpeg.png", [](auto& n) { Save(n, "JPEG"); }, 20, true,
       false, kWidth / 8, kHeight / 8},
      {"a JPEG without extension", "jpeg", [](auto& n) { Save(n, "JPEG"); }, 0, true, false, kWidth,
       kHeight},
      {"a JPEG cut short named .bmp", "cut.bmp", SaveCutShort, 0, true, true, kWidth, kHeight},
      {"a PNG with a stray byte before its end", "stray.png", SaveStrayByte, 0, true, true, kWidth,
       kHeight},
      {"a turned JPEG named .tif", "turned.tif", SaveTurned, 0, true, false, kWidth, kHeight},
      {"a format the library has no reader for", "picture.xpm", [](auto& n) { Save(n, "XPM"); }, 0,
       false, false, 0, 0},
      {"a BMP holding no picture", "text.bmp",
       [](auto& n) { platform::WriteFileAtomic(n, "BM these are words, not a picture"); }, 0, false,
       false, 0, 0},
      {"a missing file", "missing.jpg", [](auto&) {}, 0, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir.File(c.file);
    c.write(name);
    platform::TBitmap picture;
    const TTileRead read = LoadTilePictureAtLeast(name, picture, c.minSide, c.minSide);
    EXPECT_EQ(read.Read, c.read);
    if (!c.read) continue;
    EXPECT_EQ(read.Damaged, c.damaged);
    EXPECT_EQ(picture.Width(), c.width);
    EXPECT_EQ(picture.Height(), c.height);
    if (c.damaged) continue;
    // Orange: the picture itself, not a grey or black stand-in.
    picture.SetPixelFormat(platform::pf24bit);
    const uint8_t* p = picture.ScanLine(0);
    EXPECT_NEAR(p[2], 236, 20);
    EXPECT_NEAR(p[1], 136, 20);
    EXPECT_NEAR(p[0], 36, 20);
  }
}

// A video among the tiles is signed small, so its frames are held to a
// preview's bound: a 64 x 48 clip is a tile, one of 4112 x 2160 is not
// (though opened in full by name it reads), in the analysis's reader too.
TEST(TilePicture, VideosAreReadWithinAPreviewsBound) {
  platform::EnsureGuiApplication();
  imaging::InitializeImageIO();
  platform::testing::TempDir dir;
  const std::string small = dir.File("small.avi"), large = dir.File("large.avi");
  ASSERT_TRUE(
      platform::testing::Ffmpeg("-f lavfi -i testsrc=s=64x48 -frames:v 1 -c:v mpeg4 " + small));
  ASSERT_TRUE(platform::testing::Ffmpeg(
      "-f lavfi -i color=c=gray:s=4112x2160 -frames:v 1 -c:v mjpeg -q:v 31 " + large));
  const TTileLoader analysis = AnalysisTileLoader(1.0f);
  platform::TBitmap picture;
  EXPECT_TRUE(LoadTilePicture(small, picture).Read);
  EXPECT_EQ(picture.Width(), 64);
  EXPECT_TRUE(analysis(small, picture).Read);
  EXPECT_FALSE(LoadTilePicture(large, picture).Read);
  EXPECT_FALSE(analysis(large, picture).Read);
  imaging::TIEBitmap whole;
  imaging::TImagingIO io;
  io.SetAttachedBitmap(&whole);
  io.LoadFromFile(large);
  EXPECT_FALSE(io.Aborting) << io.MediaFailure();
  EXPECT_EQ(whole.Width(), 4112);
}

}  // namespace
}  // namespace mosaic

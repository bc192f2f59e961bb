// The source picture's road without a window: its header, the memory it
// needs, the turn into 32-bit pixels from memory or a temporary file, and
// the averages that stand in for full-size copies of a very large picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <string>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

TEST(SourcePicture, HeaderGivesSizeAndFormatBeforeThePixels) {
  platform::EnsureGuiApplication();
  platform::testing::TempDir dir;
  QImage image(123, 45, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("named.png")), "PNG"));
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("png.jpg")), "PNG"));
  platform::WriteFileAtomic(dir.File("words.png"), "these are words, not a picture");
  const struct {
    const char* file;
    bool read;
  } cases[] = {{"named.png", true}, {"png.jpg", true}, {"words.png", false}, {"gone.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TSourceHeader header = ReadSourceHeader(dir.File(c.file));
    EXPECT_EQ(header.Read, c.read);
    if (!c.read) continue;
    EXPECT_EQ(header.Width, 123);
    EXPECT_EQ(header.Height, 45);
    EXPECT_EQ(header.FileType, imaging::ioPNG);
  }
}

TEST(SourcePicture, RefusalNamesSizeAndMemory) {
  // Twice the 32-bit size: the loaded picture and its working copy.
  EXPECT_EQ(SourceMemoryNeed(20000, 20000), int64_t{3'200'000'000});
  const std::string text =
      SourceRefusalText("/p/huge.png", 20000, 20000, SourceMemoryNeed(20000, 20000), 2'000'000'000);
  EXPECT_NE(text.find("/p/huge.png"), std::string::npos) << text;
  EXPECT_NE(text.find("20000 x 20000 (400 MPix)"), std::string::npos) << text;
  EXPECT_NE(text.find("3.2 Gb"), std::string::npos) << text;
  EXPECT_NE(text.find("2.0 Gb"), std::string::npos) << text;
  EXPECT_EQ(MemoryAmountText(640'000'000), "640 Mb");
}

// A picture of Width x Height whose pixel (x, y) has blue x, green y, red
// 7 and, with an alpha channel, alpha x + y.
void FillPicture(imaging::TIEBitmap& picture, int width, int height, bool alpha) {
  ASSERT_TRUE(picture.Allocate(width, height, imaging::ie24RGB));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = 7;
    }
  }
  if (!alpha) return;
  imaging::TIEBitmap* a = picture.GetAlphaChannel();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) a->SetPixel8(x, y, static_cast<uint8_t>(x + y));
}

TEST(SourcePicture, RowsTurnIntoPixelsFromMemoryOrTemporaryFile) {
  const int64_t saved = imaging::MemoryThresholdOverride;
  for (const bool inFile : {false, true}) {
    for (const bool alpha : {false, true}) {
      SCOPED_TRACE(std::string(inFile ? "file" : "memory") + (alpha ? ", alpha" : ""));
      // A threshold of 0 keeps every picture in a temporary file.
      imaging::MemoryThresholdOverride = inFile ? 0 : -1;
      imaging::TIEBitmap picture;
      FillPicture(picture, 40, 30, alpha);
      EXPECT_EQ(picture.Location(), inFile ? imaging::ieFile : imaging::ieMemory);
      bm32::TBitmap32 dest;
      int reports = 0;
      ASSERT_TRUE(CopySourcePicture(picture, dest, [&](int) { return ++reports > 0; }));
      EXPECT_GT(reports, 0);
      ASSERT_EQ(dest.Width(), 40);
      ASSERT_EQ(dest.Height(), 30);
      for (const auto& [x, y] : {std::pair{0, 0}, {39, 0}, {17, 29}, {39, 29}})
        EXPECT_EQ(dest.GetPixelUnchecked(x, y),
                  (alpha ? static_cast<uint32_t>(x + y) << 24 : 0xFF000000u) | 0x070000u |
                      static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x));
    }
  }
  imaging::MemoryThresholdOverride = saved;
}

TEST(SourcePicture, StoppedTurnLeavesNothing) {
  imaging::TIEBitmap picture;
  FillPicture(picture, 20, 10, false);
  bm32::TBitmap32 dest;
  EXPECT_FALSE(CopySourcePicture(picture, dest, [](int) { return false; }));
  EXPECT_TRUE(dest.IsEmpty());
}

TEST(SourcePicture, BoxReduceAveragesSquaresAndTheirRemnants) {
  // 5 x 3, each pixel its index in all four bytes; squares of 2.
  bm32::TBitmap32 source;
  source.SetSize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      source.SetPixelUnchecked(x, y, 0x01010101u * static_cast<uint32_t>(y * 5 + x));
  bm32::TBitmap32 reduced;
  BoxReduce32(source, 2, reduced);
  ASSERT_EQ(reduced.Width(), 3);
  ASSERT_EQ(reduced.Height(), 2);
  const struct {
    int x, y;
    uint32_t mean;
  } cases[] = {
      {0, 0, 3},   // 0 1 5 6
      {2, 0, 7},   // 4 9 (the last column's remnant)
      {1, 1, 13},  // 12 13 (the last row's remnant), rounded up
      {2, 1, 14},  // 14 alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(reduced.GetPixelUnchecked(c.x, c.y), 0x01010101u * c.mean);
  }
  EXPECT_EQ(ReductionFor(4000, 3000, int64_t{16} << 20), 1);
  EXPECT_EQ(ReductionFor(20000, 20000, int64_t{16} << 20), 5);
}

TEST(SourcePicture, CellColoursOfAnAveragedPictureMatchTheDirectOnes) {
  // Four flat quadrants and a gradient band: the averaged road may differ
  // from the direct one by rounding only.
  bm32::TBitmap32 source;
  source.SetSize(160, 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      source.SetPixelUnchecked(x, y,
                               y >= 100 ? bm32::MakeColor32(x, 255 - x, 128)
                               : x < 80 ? (y < 50 ? 0xFFC81E1Eu : 0xFF1EC81Eu)
                               : y < 50 ? 0xFF1E1EC8u
                                        : 0xFFF0F0F0u);
  bm32::TBitmap32 direct, averaged;
  ResampleCellColors(source, 8, 6, direct);
  const int64_t saved = CellColorDirectPixels;
  CellColorDirectPixels = 2000;
  EXPECT_EQ(CellColorBoxSize(160, 120, 8, 6), 2);
  ResampleCellColors(source, 8, 6, averaged);
  CellColorDirectPixels = saved;
  ASSERT_EQ(averaged.Width(), 8);
  ASSERT_EQ(averaged.Height(), 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      for (int shift : {0, 8, 16}) {
        SCOPED_TRACE(testing::Message() << x << "," << y << " shift " << shift);
        EXPECT_NEAR(static_cast<int>((direct.GetPixelUnchecked(x, y) >> shift) & 255),
                    static_cast<int>((averaged.GetPixelUnchecked(x, y) >> shift) & 255), 3);
      }
}

}  // namespace
}  // namespace mosaic

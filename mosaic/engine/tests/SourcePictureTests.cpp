// The source picture's road without a window: its header, the memory it
// needs, the turn into 32-bit pixels from memory or a temporary file, and
// the averages that stand in for full-size copies of a very large picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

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

// The header gives the size and the format before the pixels are read; a
// file that gives none says why, the reader's own reason first.
TEST(SourcePicture, HeaderGivesSizeAndFormatBeforeThePixelsOrWhyNot) {
  platform::EnsureGuiApplication();
  platform::testing::TempDir dir;
  QImage image(123, 45, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("named.png")), "PNG"));
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("png.jpg")), "PNG"));
  std::string png;
  ASSERT_TRUE(platform::ReadWholeFile(dir.File("named.png"), png));
  platform::WriteFileAtomic(dir.File("cut.png"), png.substr(0, 40));
  platform::WriteFileAtomic(dir.File("empty.png"), "");
  for (const char* name : {"words.png", "words.jpeg", "words.odd"})
    platform::WriteFileAtomic(dir.File(name), "these are words, not a picture");
  const struct {
    const char* file;
    bool read;
    const char* why;
  } cases[] = {{"named.png", true, ""},
               {"png.jpg", true, ""},
               {"words.png", false, "the file is not a PNG picture"},
               {"words.jpeg", false, "the file is not a JPEG picture"},
               {"words.odd", false, "the file is not a picture of a kind the program reads"},
               {"cut.png", false, "the file is cut short or damaged"},
               {"empty.png", false, "the file is empty"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TSourceHeader header = ReadSourceHeader(dir.File(c.file));
    EXPECT_EQ(header.Read, c.read);
    if (!c.read) {
      EXPECT_EQ(header.Failure, "");
      EXPECT_EQ(SourceUnreadableReason(dir.File(c.file), header.Failure), c.why);
      continue;
    }
    EXPECT_EQ(header.Width, 123);
    EXPECT_EQ(header.Height, 45);
    EXPECT_EQ(header.FileType, imaging::ioPNG);
  }
  // A file that cannot be opened says so, as the system says it.
  const TSourceHeader gone = ReadSourceHeader(dir.File("gone.png"));
  EXPECT_FALSE(gone.Read);
  EXPECT_NE(gone.Failure.find("No such file"), std::string::npos) << gone.Failure;
  EXPECT_EQ(SourceUnreadableReason(dir.File("gone.png"), gone.Failure), gone.Failure);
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
  // 5 x 3, opaque, each pixel its index in all three colours; squares of 2.
  bm32::TBitmap32 source;
  source.SetSize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      source.SetPixelUnchecked(x, y, 0xFF000000u | 0x010101u * static_cast<uint32_t>(y * 5 + x));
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
    EXPECT_EQ(reduced.GetPixelUnchecked(c.x, c.y), 0xFF000000u | 0x010101u * c.mean);
  }
  EXPECT_EQ(ReductionFor(4000, 3000, int64_t{16} << 20), 1);
  EXPECT_EQ(ReductionFor(20000, 20000, int64_t{16} << 20), 5);
}

// On the edge of a transparent part a square shows only what its pixels
// let through: each colour counts by its alpha, the alpha is the plain mean,
// and the colours kept under alpha 0 give nothing (the hidden magenta here
// neither in red nor in blue).
TEST(SourcePicture, BoxReduceWeighsColoursByAlpha) {
  const uint32_t hidden = bm32::MakeColor32(255, 0, 255, 0);
  const struct {
    const char* name;
    uint32_t pixels[4];  // a square of 2 x 2
    uint32_t mean;
  } cases[] = {
      {"half hidden",
       {hidden, bm32::MakeColor32(0, 200, 0), hidden, bm32::MakeColor32(0, 100, 0)},
       bm32::MakeColor32(0, 150, 0, 128)},
      {"all hidden", {hidden, hidden, hidden, hidden}, 0},
      {"partly shown",
       {bm32::MakeColor32(200, 0, 0, 255), bm32::MakeColor32(0, 0, 200, 85), hidden, hidden},
       bm32::MakeColor32(150, 0, 50, 85)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bm32::TBitmap32 source, reduced;
    source.SetSize(2, 2);
    for (int i = 0; i < 4; ++i) source.SetPixelUnchecked(i % 2, i / 2, c.pixels[i]);
    BoxReduce32(source, 2, reduced);
    ASSERT_EQ(reduced.Width(), 1);
    EXPECT_EQ(reduced.GetPixelUnchecked(0, 0), c.mean)
        << std::hex << reduced.GetPixelUnchecked(0, 0);
  }
}

// In bands the picture comes out as in one pass; Progress hears the rows
// done after every band and the last row, and a stop leaves nothing.
TEST(SourcePicture, BoxReduceInBandsReportsAndStops) {
  bm32::TBitmap32 source;
  source.SetSize(37, 23);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      source.SetPixelUnchecked(x, y,
                               0x01000000u * static_cast<uint32_t>(x * 7 % 256) +
                                   static_cast<uint32_t>((x * y) % 251) * 0x010101u);
  bm32::TBitmap32 whole;
  BoxReduce32(source, 3, whole);
  ASSERT_EQ(whole.Height(), 8);
  const int64_t saved = ReduceBandPixels;
  const struct {
    int64_t band;
    std::vector<int> calls;
  } cases[] = {{1, {1, 2, 3, 4, 5, 6, 7, 8}},  // every row of squares
               {37 * 6, {2, 4, 6, 8}},         // two rows of squares a band
               {int64_t{1} << 40, {8}}};       // only after the last
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band);
    ReduceBandPixels = c.band;
    std::vector<int> calls;
    bm32::TBitmap32 banded;
    ASSERT_TRUE(BoxReduce32(source, 3, banded, [&](int rows) {
      calls.push_back(rows);
      return true;
    }));
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(banded.Width(), whole.Width());
    ASSERT_EQ(banded.Height(), whole.Height());
    EXPECT_TRUE(std::equal(whole.Bits(), whole.Bits() + 13 * 8, banded.Bits()));
    EXPECT_FALSE(BoxReduce32(source, 3, banded, [](int) { return false; }));
    EXPECT_TRUE(banded.IsEmpty());
  }
  ReduceBandPixels = saved;
}

// A part of a picture is averaged as a copy of that part would be, and
// copied a band of rows at a time, Progress hearing the rows done after
// each band; a part reaching past the picture is cut to it.
TEST(SourcePicture, APartIsAveragedAndCopiedInBands) {
  bm32::TBitmap32 source;
  source.SetSize(41, 27);
  for (int y = 0; y < 27; ++y)
    for (int x = 0; x < 41; ++x)
      source.SetPixelUnchecked(x, y,
                               0x01000000u * static_cast<uint32_t>((x + 3 * y) % 256) +
                                   static_cast<uint32_t>((x * y * 7) % 253) * 0x010101u);
  const int64_t saved = ReduceBandPixels;
  ReduceBandPixels = 1;
  const struct {
    platform::TRect rect, inside;
  } cases[] = {{{5, 3, 30, 20}, {5, 3, 30, 20}},
               {{0, 0, 41, 27}, {0, 0, 41, 27}},
               {{-4, 10, 50, 40}, {0, 10, 41, 27}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.Left << "," << c.rect.Top);
    const platform::TRect& r = c.inside;
    bm32::TBitmap32 part;
    part.SetSize(r.Width(), r.Height());
    for (int y = 0; y < r.Height(); ++y)
      for (int x = 0; x < r.Width(); ++x)
        part.SetPixelUnchecked(x, y, source.GetPixelUnchecked(r.Left + x, r.Top + y));
    bm32::TBitmap32 expected, reduced;
    BoxReduce32(part, 3, expected);
    ASSERT_TRUE(BoxReduce32(source, c.rect, 3, reduced, [](int) { return true; }));
    ASSERT_EQ(reduced.Width(), expected.Width());
    ASSERT_EQ(reduced.Height(), expected.Height());
    EXPECT_TRUE(std::equal(expected.Bits(), expected.Bits() + expected.Width() * expected.Height(),
                           reduced.Bits()));

    bm32::TBitmap32 copy;
    copy.SetSize(3, 3);
    std::vector<int> calls;
    ASSERT_TRUE(CopyRect32(copy, source, r, [&](int rows) {
      calls.push_back(rows);
      return true;
    }));
    EXPECT_EQ(static_cast<int>(calls.size()), r.Height());
    EXPECT_EQ(calls.back(), r.Height());
    ASSERT_EQ(copy.Width(), r.Width());
    ASSERT_EQ(copy.Height(), r.Height());
    EXPECT_TRUE(std::equal(part.Bits(), part.Bits() + r.Width() * r.Height(), copy.Bits()));
    bm32::TBitmap32 stopped;
    EXPECT_FALSE(CopyRect32(stopped, source, r, [](int) { return false; }));
    // Smaller than a band: straight through.
    ReduceBandPixels = int64_t{1} << 30;
    EXPECT_TRUE(CopyRect32(stopped, source, r, [](int) { return false; }));
    ReduceBandPixels = 1;
    EXPECT_TRUE(std::equal(part.Bits(), part.Bits() + r.Width(), stopped.Bits()));
  }
  ReduceBandPixels = saved;
}

// A build averages its source down only as far as leaves it the mosaic's
// size each way, by the tighter of the two sides.
TEST(SourcePicture, BuildSourceReductionKeepsTheMosaicsSize) {
  auto grid = [](int columns, int rows, int mosaicWidth, int mosaicHeight) {
    TGrid g;
    g.Columns = columns;
    g.Rows = rows;
    g.MosaicWidth = mosaicWidth;
    g.MosaicHeight = mosaicHeight;
    return g;
  };
  const struct {
    const char* what;
    int width, height;
    TGrid grid;
    int k;
  } cases[] = {
      {"400 megapixels, 48 x 48 cells of 48", 20000, 20000, grid(48, 48, 2304, 2304), 8},
      {"not twice the mosaic", 4000, 3000, grid(48, 36, 2304, 1728), 1},
      {"smaller than the mosaic", 300, 200, grid(48, 32, 2304, 1536), 1},
      {"tall cells: the height decides", 20000, 20000, grid(48, 48, 2304, 4608), 4},
      {"a panorama: the width decides", 40000, 2000, grid(48, 2, 2304, 96), 17},
      {"the smallest grid", 1600, 1000, grid(16, 10, 384, 240), 4},
      {"more cells than the mosaic's pixels", 1000, 1000, grid(600, 600, 500, 500), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildSourceReduction(c.width, c.height, c.grid), c.k);
  }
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

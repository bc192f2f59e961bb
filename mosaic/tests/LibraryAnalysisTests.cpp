// The analysis on several threads: the same tables and cache as on one, the
// progress in tile order, the cancel and a failing reader.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "mosaic/LibraryMgt.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

// Pictures painted from their name "w,h,seed": a few colour gradients with
// noise, so that every block and tile differs; any other name is unreadable.
bool PaintTile(const std::string& name, platform::TBitmap& bmp) {
  int w, h, seed;
  // Only a name with all three numbers is painted. "unreadable" yields no match, so the loader
  // returns false before it touches the bitmap.
  if (std::sscanf(name.c_str(), "%d,%d,%d", &w, &h, &seed) != 3) return false;
  bmp.SetPixelFormat(platform::pf24bit);
  bmp.SetSize(w, h);
  // The noise depends on the seed alone and the unsigned arithmetic wraps, so a name paints the
  // same picture on whichever thread loads it and however often.
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top five bits give noise from 0 to 31.
      const int noise = static_cast<int>(state >> 27);
      // The sum may pass 255 and wraps: with w = 57, seed = 1, x = 56 and noise 31 it is 250 + 7 +
      // 31 = 288, stored as 32.
      row[3 * x] = static_cast<uint8_t>((x * 255 / w + seed * 7 + noise) & 0xFF);
      row[3 * x + 1] = static_cast<uint8_t>((y * 255 / h + seed * 13 + noise) & 0xFF);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) * seed + noise) & 0xFF);
    }
  }
  return true;
}

TTileLibrary MakeLibrary(const std::vector<std::string>& names) {
  TTileLibrary lib;
  lib.SetTileCount(static_cast<int>(names.size()));
  // Tiles are numbered from 1, so names[0] becomes tile 1 and slot 0 is left alone.
  for (size_t i = 0; i < names.size(); ++i) lib.TileNames[i + 1] = names[i];
  return lib;
}

std::vector<std::string> PaintedNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    // Every 17th name fails to load, so runs of good tiles are broken by unreadable ones.
    if (i % 17 == 0) {
      names.push_back("unreadable");
      continue;
    }
    // Widths run from 20 to 199 and heights from 20 to 169; tile 1 is "57,73,1". The tile number
    // is also the seed.
    names.push_back(std::to_string(20 + (i * 37) % 180) + "," +
                    std::to_string(20 + (i * 53) % 150) + "," + std::to_string(i));
  }
  return names;
}

TEST(LibraryAnalysisThreads, EveryThreadCountGivesTheSameTablesAndCache) {
  platform::testing::TempDir dir;
  const std::vector<std::string> names = PaintedNames(120);
  TTileLibrary one = MakeLibrary(names);
  // The run on one thread is the reference: its tables, unreadable list and cache text are what
  // the other thread counts must reproduce.
  TAnalysisResult first = AnalyseLibrary(one, dir.File("one.dat"), 1.25f, PaintTile, nullptr, 1);
  ASSERT_TRUE(first.Completed);
  std::string expected;
  ASSERT_TRUE(platform::ReadWholeFile(dir.File("one.dat"), expected));
  EXPECT_EQ(first.Unreadable, (std::vector<int>{17, 34, 51, 68, 85, 102, 119}));

  for (int threads : {2, 3, 8, 0}) {
    SCOPED_TRACE(threads);
    const std::string cache = dir.File("t" + std::to_string(threads) + ".dat");
    TTileLibrary lib = MakeLibrary(names);
    std::vector<int> seen;
    TAnalysisResult res = AnalyseLibrary(
        lib, cache, 1.25f, PaintTile,
        [&](int tile) {
          // The vector has no lock, so the test relies on the progress calls coming one at a time.
          seen.push_back(tile);
          return true;
        },
        threads);
    ASSERT_TRUE(res.Completed);
    EXPECT_EQ(res.Unreadable, first.Unreadable);
    EXPECT_EQ(lib.SortedLum, one.SortedLum);
    EXPECT_EQ(lib.SortedTile, one.SortedTile);
    EXPECT_EQ(lib.TileMeanR, one.TileMeanR);
    EXPECT_EQ(lib.TileUsable, one.TileUsable);
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(cache, text));
    EXPECT_EQ(text, expected);
    // Progress in tile order: never backwards, every tile, ending at the last.
    ASSERT_FALSE(seen.empty());
    // Repeats are allowed here, only a step back fails. The binary search below needs this order
    // too.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 120);
    // Unreadable tiles such as 17 must be reported as well, not just those that loaded.
    for (int t = 1; t <= 120; ++t)
      EXPECT_TRUE(std::binary_search(seen.begin(), seen.end(), t)) << t;

    // Read back, the cache gives the same text byte for byte.
    TTileLibrary back = MakeLibrary(names);
    // This library starts with the names only, so its tables have to come from the cache file.
    ASSERT_TRUE(ReadWriteLibraryCache(back, cache, 0));
    EXPECT_EQ(FormatLibraryCache(back), expected);
  }
}

TEST(LibraryAnalysisThreads, CancelStopsTheWorkersAndKeepsThePreviousLibrary) {
  platform::testing::TempDir dir;
  // The previous library, analysed whole.
  TTileLibrary lib = MakeLibrary(PaintedNames(10));
  ASSERT_TRUE(AnalyseLibrary(lib, dir.File("old.dat"), 1.0f, PaintTile, nullptr, 4).Completed);
  const TTileLibrary before = lib;

  // Another list over it, cancelled at tile 30: the workers stop long before the end.
  lib.SetTileCount(400);
  const std::vector<std::string> names = PaintedNames(400);
  for (int i = 1; i <= 400; ++i) lib.TileNames[i] = names[i - 1];
  // Taken after the resize and the new names but before the analysis, so it holds the tables
  // exactly as the cancelled run receives them.
  const TTileLibrary listed = lib;
  // Atomic because the loader runs on several workers at once.
  std::atomic<int> loaded{0};
  TTileLoader counting = [&](const std::string& name, platform::TBitmap& bmp) {
    ++loaded;
    // The delay keeps the workers from loading all 400 pictures before the cancel at tile 30
    // reaches them, which would fail the count below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return PaintTile(name, bmp);
  };
  int last = 0;
  TAnalysisResult res = AnalyseLibrary(
      lib, dir.File("new.dat"), 1.0f, counting,
      [&](int tile) {
        last = tile;
        // Tiles 1 to 29 let the work go on; tile 30 returns false and cancels it.
        return tile < 30;
      },
      4);
  EXPECT_FALSE(res.Completed);
  // Also shows that no later tile is reported once the callback has refused.
  EXPECT_EQ(last, 30);
  EXPECT_LT(loaded.load(), 400);
  EXPECT_FALSE(platform::FileExists(dir.File("new.dat")));
  EXPECT_EQ(lib.SortedLum, listed.SortedLum);
  EXPECT_EQ(lib.SortedTile, listed.SortedTile);
  EXPECT_EQ(lib.TileMeanG, listed.TileMeanG);
  // Compared with the library of ten tiles, so this table must survive both the resize and the
  // cancelled run.
  EXPECT_EQ(lib.LumIndex, before.LumIndex);
}

TEST(LibraryAnalysisThreads, AReaderFailureReachesTheCallerAfterTheWorkersStop) {
  platform::testing::TempDir dir;
  TTileLibrary lib = MakeLibrary(PaintedNames(60));
  const TTileLibrary before = lib;
  TTileLoader failing = [](const std::string& name, platform::TBitmap& bmp) {
    // The seed ends the name and the comma shuts out longer numbers, so of the 60 names only tile
    // 25 throws.
    if (name.ends_with(",25")) throw std::runtime_error("reader broke");
    return PaintTile(name, bmp);
  };
  // The exception starts in the loader but must surface from this call with its type intact; one
  // escaping a std::thread's function would end the program instead.
  EXPECT_THROW(AnalyseLibrary(lib, dir.File("x.dat"), 1.0f, failing, nullptr, 4),
               std::runtime_error);
  EXPECT_FALSE(platform::FileExists(dir.File("x.dat")));
  EXPECT_EQ(lib.SortedLum, before.SortedLum);
}

TEST(LibraryAnalysisThreads, RealFilesReadOnManyThreadsAsOnOne) {
  // JPEG, PNG and BMP files through the program's own tile reader.
  platform::testing::TempDir dir;
  std::vector<std::string> names;
  const char* formats[] = {"jpg", "png", "bmp"};
  for (int i = 0; i < 24; ++i) {
    QImage image(40 + i * 7, 30 + i * 5, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, y, qRgb((x * 5 + i * 20) & 0xFF, (y * 3 + i * 9) & 0xFF, (x ^ y) & 0xFF));
    // The suffix chooses the format Qt writes, so the 24 pictures make eight files of each kind.
    const std::string name = dir.File("t" + std::to_string(i) + "." + formats[i % 3]);
    ASSERT_TRUE(image.save(QString::fromStdString(name)));
    names.push_back(name);
  }
  // Never written, this name comes after 24 real pictures and so is tile 25, the one expected as
  // unreadable.
  names.push_back(dir.File("missing.jpg"));
  TTileLibrary one = MakeLibrary(names);
  ASSERT_TRUE(
      AnalyseLibrary(one, dir.File("one.dat"), 1.0f, LoadTilePicture, nullptr, 1).Completed);
  TTileLibrary many = MakeLibrary(names);
  TAnalysisResult res =
      AnalyseLibrary(many, dir.File("many.dat"), 1.0f, LoadTilePicture, nullptr, 6);
  ASSERT_TRUE(res.Completed);
  EXPECT_EQ(res.Unreadable, std::vector<int>{25});
  EXPECT_EQ(FormatLibraryCache(many), FormatLibraryCache(one));
  // The first picture's green rises by 3 a row: a real signature, not zeros.
  EXPECT_GT(many.MeanG(1, 1, 3), many.MeanG(1, 1, 1));
}

}  // namespace
}  // namespace mosaic

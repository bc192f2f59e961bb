// The analysis on several threads: the same tables and cache as on one, the
// progress in tile order, the cancel and a failing reader.
#include <gtest/gtest.h>
#include <sched.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/AtomicFile.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

namespace mosaic {
namespace {

// Pictures painted from their name "w,h,seed": a few colour gradients with
// noise, so that every block and tile differs; any other name is unreadable.
bool PaintTile(const std::string& name, platform::TBitmap& bmp) {
  int w, h, seed;
  if (std::sscanf(name.c_str(), "%d,%d,%d", &w, &h, &seed) != 3) return false;
  bmp.SetPixelFormat(platform::pf24bit);
  bmp.SetSize(w, h);
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 27);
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
  for (size_t i = 0; i < names.size(); ++i) lib.TileNames[i + 1] = names[i];
  return lib;
}

std::vector<std::string> PaintedNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    if (i % 17 == 0) {
      names.push_back("unreadable");
      continue;
    }
    names.push_back(std::to_string(20 + (i * 37) % 180) + "," +
                    std::to_string(20 + (i * 53) % 150) + "," + std::to_string(i));
  }
  return names;
}

// A process held to fewer processors than the machine has (taskset, a
// container's share) starts no more workers than it may run.
TEST(LibraryAnalysisThreads, DefaultCountFollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int threads = AnalysisThreads();
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(threads, 1);
  EXPECT_EQ(AnalysisThreads(), CPU_COUNT(&saved));
}

TEST(LibraryAnalysisThreads, EveryThreadCountGivesTheSameTablesAndCache) {
  platform::testing::TempDir dir;
  const std::vector<std::string> names = PaintedNames(120);
  TTileLibrary one = MakeLibrary(names);
  TAnalysisResult first = AnalyseLibrary(one, dir.File("one.dat"), 1.25f, PaintTile, nullptr, 1);
  ASSERT_TRUE(first.Completed);
  std::string expected;
  ASSERT_TRUE(platform::ReadWholeFile(dir.File("one.dat"), expected));
  EXPECT_EQ(first.Unreadable, (std::vector<int>{17, 34, 51, 68, 85, 102, 119}));

  const std::thread::id caller = std::this_thread::get_id();
  for (int threads : {2, 3, 8, 0}) {
    SCOPED_TRACE(threads);
    const std::string cache = dir.File("t" + std::to_string(threads) + ".dat");
    TTileLibrary lib = MakeLibrary(names);
    std::vector<int> seen;
    bool otherThread = false;
    TAnalysisResult res = AnalyseLibrary(
        lib, cache, 1.25f, PaintTile,
        [&](int tile) {
          seen.push_back(tile);
          otherThread = otherThread || std::this_thread::get_id() != caller;
          return true;
        },
        threads);
    // The progress, and with it the window's events and the cancel, stay on
    // the caller's thread.
    EXPECT_FALSE(otherThread);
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
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 120);
    for (int t = 1; t <= 120; ++t)
      EXPECT_TRUE(std::binary_search(seen.begin(), seen.end(), t)) << t;

    // Read back, the cache gives the same text byte for byte.
    TTileLibrary back = MakeLibrary(names);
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
  const TTileLibrary listed = lib;
  std::atomic<int> loaded{0};
  // A tile past the fortieth (its number ends its name) waits for the
  // cancel, so that however busy the machine, the workers cannot finish
  // the list before it.
  std::mutex m;
  std::condition_variable cancelled;
  bool cancel = false;
  TTileLoader counting = [&](const std::string& name, platform::TBitmap& bmp) {
    ++loaded;
    const size_t comma = name.rfind(',');
    if (comma != std::string::npos && std::stoi(name.substr(comma + 1)) > 40) {
      std::unique_lock l(m);
      cancelled.wait_for(l, std::chrono::seconds(60), [&] { return cancel; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return PaintTile(name, bmp);
  };
  int last = 0;
  TAnalysisResult res = AnalyseLibrary(
      lib, dir.File("new.dat"), 1.0f, counting,
      [&](int tile) {
        last = tile;
        if (tile < 30) return true;
        {
          std::lock_guard l(m);
          cancel = true;
        }
        cancelled.notify_all();
        return false;
      },
      4);
  EXPECT_FALSE(res.Completed);
  EXPECT_EQ(last, 30);
  EXPECT_LT(loaded.load(), 400);
  EXPECT_FALSE(platform::FileExists(dir.File("new.dat")));
  EXPECT_EQ(lib.SortedLum, listed.SortedLum);
  EXPECT_EQ(lib.SortedTile, listed.SortedTile);
  EXPECT_EQ(lib.TileMeanG, listed.TileMeanG);
  EXPECT_EQ(lib.LumIndex, before.LumIndex);
}

TEST(LibraryAnalysisThreads, AReaderOrProgressFailureReachesTheCallerAfterTheWorkersStop) {
  platform::testing::TempDir dir;
  TTileLibrary lib = MakeLibrary(PaintedNames(60));
  const TTileLibrary before = lib;
  TTileLoader failing = [](const std::string& name, platform::TBitmap& bmp) {
    if (name.ends_with(",25")) throw std::runtime_error("reader broke");
    return PaintTile(name, bmp);
  };
  EXPECT_THROW(AnalyseLibrary(lib, dir.File("x.dat"), 1.0f, failing, nullptr, 4),
               std::runtime_error);
  EXPECT_FALSE(platform::FileExists(dir.File("x.dat")));
  EXPECT_EQ(lib.SortedLum, before.SortedLum);
  // A progress that raises stops the workers too.
  EXPECT_THROW(AnalyseLibrary(
                   lib, dir.File("x.dat"), 1.0f, PaintTile,
                   [](int tile) -> bool {
                     if (tile >= 5) throw std::runtime_error("window gone");
                     return true;
                   },
                   4),
               std::runtime_error);
  EXPECT_FALSE(platform::FileExists(dir.File("x.dat")));
  EXPECT_EQ(lib.TileMeanR, before.TileMeanR);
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
    const std::string name = dir.File("t" + std::to_string(i) + "." + formats[i % 3]);
    ASSERT_TRUE(image.save(QString::fromStdString(name)));
    names.push_back(name);
  }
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

// A JPEG cut short becomes a tile of what it holds (the reader fills the
// rest with grey) and is named as damaged; the whole file is not.
TEST(LibraryAnalysisThreads, APictureCutShortIsATileNamedDamaged) {
  platform::testing::TempDir dir;
  // Red with grain, so that the picture's data fills the file.
  QImage image(240, 240, QImage::Format_RGB32);
  uint32_t state = 7;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 240; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 26);
      image.setPixel(x, y, qRgb(190 + grain / 2, grain / 2, grain / 2));
    }
  const std::string whole = dir.File("whole.jpg"), cut = dir.File("cut.jpg");
  ASSERT_TRUE(image.save(QString::fromStdString(whole), "JPEG", 90));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(whole, bytes));
  platform::WriteFileAtomic(cut, bytes.substr(0, bytes.size() / 2));
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    TTileLibrary lib = MakeLibrary({whole, cut});
    const TAnalysisResult res =
        AnalyseLibrary(lib, dir.File("lib" + std::to_string(threads) + ".dat"), 1.0f,
                       AnalysisTileLoader(1.0f), nullptr, threads);
    ASSERT_TRUE(res.Completed);
    EXPECT_TRUE(res.Unreadable.empty());
    EXPECT_EQ(res.Damaged, std::vector<int>{2});
    EXPECT_EQ(lib.UsableTileCount(), 2);
    // Red where the file holds the picture, grey where it was cut off.
    EXPECT_GT(lib.MeanR(2, 1, 1), 180);
    EXPECT_LT(lib.MeanG(2, 1, 1), 60);
    EXPECT_NEAR(lib.MeanR(2, 3, 3), 128, 12);
    EXPECT_NEAR(lib.MeanG(2, 3, 3), 128, 12);
  }
}

// Photographs of a Debian wallpaper package, or none when the test material
// has not been fetched.
std::vector<std::string> Photographs() {
  const std::string dir =
      platform::testing::MaterialDir("lomiri-wallpapers-16.04", "usr/share/backgrounds");
  std::vector<std::string> photos;
  if (dir.empty()) return photos;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".jpg") photos.push_back(e.path().string());
  std::sort(photos.begin(), photos.end());
  return photos;
}

// The rounded mean of every pixel of each of the signature's nine blocks.
TColorGrid EveryPixelMeans(platform::TBitmap& picture, float aspect) {
  picture.SetPixelFormat(platform::pf24bit);
  const platform::TRect r = AspectCropRect(picture.Width(), picture.Height(), aspect);
  const int bw = static_cast<int>(std::nearbyint((r.Width() - 3) / 3.0));
  const int bh = static_cast<int>(std::nearbyint((r.Height() - 3) / 3.0));
  TColorGrid g;
  for (int c = 1; c <= 3; ++c) {
    for (int w = 1; w <= 3; ++w) {
      double sum[3] = {0, 0, 0};
      for (int y = 0; y < bh; ++y) {
        const uint8_t* p = picture.ScanLine(r.Top + (w - 1) * bh + y) + 3 * (r.Left + (c - 1) * bw);
        for (int x = 0; x < bw; ++x, p += 3)
          for (int k = 0; k < 3; ++k) sum[k] += p[k];
      }
      const double n = static_cast<double>(bw) * bh;
      g.MeanB[c][w] = static_cast<int>(std::nearbyint(sum[0] / n));
      g.MeanG[c][w] = static_cast<int>(std::nearbyint(sum[1] / n));
      g.MeanR[c][w] = static_cast<int>(std::nearbyint(sum[2] / n));
    }
  }
  return g;
}

double MeanDifference(const TColorGrid& a, const TColorGrid& b) {
  double sum = 0;
  for (int c = 1; c <= 3; ++c)
    for (int r = 1; r <= 3; ++r)
      sum += std::abs(a.MeanR[c][r] - b.MeanR[c][r]) + std::abs(a.MeanG[c][r] - b.MeanG[c][r]) +
             std::abs(a.MeanB[c][r] - b.MeanB[c][r]);
  return sum / 27;
}

// A JPEG read reduced gives another signature than read whole: the lattice
// samples other pixels. How far apart the two are, and that the reduced one
// is no further from the blocks' true colours, on tiles cut from photographs.
TEST(LibraryAnalysisReduced, PhotographTilesKeepTheirSignatureWithinAFewLevels) {
  const std::vector<std::string> photos = Photographs();
  QP_REQUIRE_MATERIAL(photos.size() < 3 ? std::string() : photos[0], "lomiri-wallpapers-16.04");
  platform::testing::TempDir dir;
  std::vector<std::string> tiles;
  for (int p = 0; p < 3; ++p) {
    platform::TBitmap photo;
    ASSERT_TRUE(LoadTilePictureAtLeast(photos[p], photo, 1200, 900)) << photos[p];
    const QImage image = photo.ToImage();
    for (int k = 0; k < 4; ++k) {
      const int w = 600 + 100 * k, h = 850 - 100 * k;
      const QRect crop((image.width() - w) * k / 3, (image.height() - h) * (3 - k) / 3, w, h);
      const std::string name = dir.File("tile" + std::to_string(p * 4 + k) + ".jpg");
      ASSERT_TRUE(image.copy(crop).save(QString::fromStdString(name), "JPG", 88));
      tiles.push_back(name);
    }
  }
  // Each tile read whole once, for every aspect: its whole read does not
  // depend on the aspect, and the decodes were most of the case.
  std::vector<std::unique_ptr<platform::TBitmap>> wholes;
  for (const std::string& name : tiles) {
    wholes.push_back(std::make_unique<platform::TBitmap>());
    ASSERT_TRUE(LoadTilePicture(name, *wholes.back()));
  }
  for (float aspect : {1.0f, 1.5f, 0.75f}) {
    SCOPED_TRACE(aspect);
    const TTileLoader reduced = AnalysisTileLoader(aspect);
    double fromWhole = 0, wholeError = 0, reducedError = 0;
    int shrunk = 0;
    for (size_t t = 0; t < tiles.size(); ++t) {
      const std::string& name = tiles[t];
      platform::TBitmap& whole = *wholes[t];
      platform::TBitmap small;
      ASSERT_TRUE(reduced(name, small));
      shrunk += small.Width() < whole.Width();
      const platform::TRect rw = AspectCropRect(whole.Width(), whole.Height(), aspect);
      const platform::TRect rs = AspectCropRect(small.Width(), small.Height(), aspect);
      EXPECT_GE(std::min(rs.Width(), rs.Height()), ReducedTileMinSide);
      const TColorGrid a = MeasureColorGrid(whole, rw.Left, rw.Top, rw.Width(), rw.Height());
      const TColorGrid b = MeasureColorGrid(small, rs.Left, rs.Top, rs.Width(), rs.Height());
      const TColorGrid truth = EveryPixelMeans(whole, aspect);
      fromWhole += MeanDifference(a, b);
      wholeError += MeanDifference(a, truth);
      reducedError += MeanDifference(b, truth);
    }
    const double n = static_cast<double>(tiles.size());
    std::printf(
        "aspect %.2f: %d of %zu tiles read reduced; block means differ from the whole "
        "read by %.2f on average; from every pixel's mean: whole %.2f, reduced %.2f\n",
        aspect, shrunk, tiles.size(), fromWhole / n, wholeError / n, reducedError / n);
    EXPECT_GE(shrunk, 4);
    // Measured on 2,000 tiles: 0.95 apart; 2.44 and 2.34 from the true means.
    EXPECT_LT(fromWhole / n, 2.5);
    EXPECT_LT(reducedError / n, wholeError / n + 1.0);
  }
}

}  // namespace
}  // namespace mosaic

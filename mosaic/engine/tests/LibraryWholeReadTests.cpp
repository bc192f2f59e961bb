// Honest photographs whose coding allows no reduced read within a look's
// budget (a JPEG 2000 code stream of one resolution, a large arithmetic-coded
// JPEG): the analysis of a library reads them whole, signs them as a whole
// read signs them, refuses one the machine's memory cannot hold in words,
// and a Cancel ends such a read at once. A look at them keeps its budget.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "mosaic/engine/Engine_TileReader.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/Graphics.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

namespace mosaic {
namespace {

const char* const kPhotos[] = {"photo-6000x4000-levels0.jp2", "photo-10500x10500-arithmetic.jpg"};

std::vector<std::string> IrreduciblePhotos() {
  const std::string dir = platform::testing::MaterialDir("analysis-honest", "");
  std::vector<std::string> photos;
  if (dir.empty()) return photos;
  for (const char* name : kPhotos) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dir + name, ec)) return {};
    photos.push_back(dir + name);
  }
  return photos;
}

TTileLibrary LibraryOf(const std::vector<std::string>& names) {
  TTileLibrary library;
  library.SetTileCount(static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) library.TileNames[i + 1] = names[i];
  return library;
}

// The memory limit of sources lowered for a case, and put back.
struct TMemoryLimit {
  explicit TMemoryLimit(int64_t bytes) { SourceMemoryLimitOverride = bytes; }
  ~TMemoryLimit() { SourceMemoryLimitOverride = -1; }
};

// What a look at the picture (the grid's thumbnail, the open dialog's
// preview) asks of its reader, the view's size at any reduction, gives.
struct TLook {
  bool TooLargeToPreview = false, CodingCannotReduce = false;
  std::string PreviewRefusal;
};
TLook Look(const std::string& name) {
  imaging::TIEBitmap picture;
  auto io = imaging::TImagingIO::CreateForBitmap(&picture);
  io->Params().JpegScale = 0;
  io->Params().Width = 160;
  io->Params().Height = 120;
  io->LoadFromFileAuto(name);
  EXPECT_TRUE(io->Aborting) << name;
  EXPECT_LE(picture.Width(), 1) << name;
  const imaging::TIOParamsVals& p = io->Params();
  return {p.TooLargeToPreview, p.CodingCannotReduce, p.PreviewRefusal};
}

TEST(LibraryWholeRead, HonestPhotosTheirCodingCannotReduceAreAnalysedWithTheirSignatures) {
  const std::vector<std::string> photos = IrreduciblePhotos();
  QP_REQUIRE_MATERIAL(photos.empty() ? std::string() : photos[0], "analysis-honest");
  platform::testing::TempDir dir;
  // On two threads: both pictures read whole at once, within the memory;
  // one thread is the Cancel case's.
  {
    const int threads = 2;
    TTileLibrary library = LibraryOf(photos);
    const auto begun = std::chrono::steady_clock::now();
    const TAnalysisResult r = AnalyseLibrary(library, dir.File("cache.dat"), 1.25f,
                                             AnalysisTileLoader(1.25f), nullptr, threads);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::printf("analysis of the two photographs on %d thread(s): %.2f s\n", threads, seconds);
    ASSERT_TRUE(r.Completed);
    EXPECT_TRUE(r.Unreadable.empty())
        << (r.UnreadableReasons.empty() ? std::string() : r.UnreadableReasons[0]);
    EXPECT_TRUE(r.Damaged.empty());
    for (size_t t = 0; t < photos.size(); ++t) {
      const int tile = static_cast<int>(t) + 1;
      ASSERT_EQ(library.TileUsable[size_t(tile)], 1) << photos[t];
      platform::TBitmap whole;
      ASSERT_TRUE(LoadTilePicture(photos[t], whole)) << photos[t];
      const platform::TRect crop = AspectCropRect(whole.Width(), whole.Height(), 1.25f);
      const TColorGrid g =
          MeasureColorGrid(whole, crop.Left, crop.Top, crop.Width(), crop.Height());
      for (int c = 1; c <= SignatureGrid; ++c)
        for (int row = 1; row <= SignatureGrid; ++row) {
          EXPECT_EQ(library.MeanR(tile, c, row), g.MeanR[c][row]) << photos[t];
          EXPECT_EQ(library.MeanG(tile, c, row), g.MeanG[c][row]) << photos[t];
          EXPECT_EQ(library.MeanB(tile, c, row), g.MeanB[c][row]) << photos[t];
        }
    }
  }
  // A look at either keeps its budget: refused, in words, as a coding that
  // allows no smaller read.
  for (const std::string& name : photos) {
    const TLook look = Look(name);
    EXPECT_TRUE(look.TooLargeToPreview) << name;
    EXPECT_TRUE(look.CodingCannotReduce) << name;
    EXPECT_NE(look.PreviewRefusal.find("too large to preview"), std::string::npos) << name;
  }
}

TEST(LibraryWholeRead, APictureTheMemoryCannotHoldWholeIsRefusedInWords) {
  const std::vector<std::string> photos = IrreduciblePhotos();
  QP_REQUIRE_MATERIAL(photos.empty() ? std::string() : photos[0], "analysis-honest");
  platform::testing::TempDir dir;
  // The 10500 x 10500 picture needs some 880 MB: refused before its decode.
  const TMemoryLimit limit(int64_t{400} << 20);
  TTileLibrary library = LibraryOf({photos[1]});
  const TAnalysisResult r =
      AnalyseLibrary(library, dir.File("cache.dat"), 1.0f, AnalysisTileLoader(1.0f), nullptr, 1);
  ASSERT_TRUE(r.Completed);
  ASSERT_EQ(r.Unreadable, std::vector<int>{1});
  EXPECT_NE(r.UnreadableReasons[0].find("10500 x 10500 needs"), std::string::npos)
      << r.UnreadableReasons[0];
  EXPECT_NE(r.UnreadableReasons[0].find("to be read whole"), std::string::npos)
      << r.UnreadableReasons[0];
}

// The Cancel comes while the first picture is read whole (the progress is
// asked while no tile has ended); the read it stops gives no picture.
TEST(LibraryWholeRead, ACancelEndsAPictureReadWholeAtOnce) {
  const std::vector<std::string> photos = IrreduciblePhotos();
  QP_REQUIRE_MATERIAL(photos.empty() ? std::string() : photos[0], "analysis-honest");
  platform::testing::TempDir dir;
  for (const std::string& photo : photos) {
    SCOPED_TRACE(photo);
    TTileLibrary library = LibraryOf({photo, photo});
    std::mutex lock;
    std::vector<TTileRead> reads;
    const TTileLoader analysis = AnalysisTileLoader(1.0f);
    const TTileLoader recording = [&](const std::string& name, platform::TBitmap& picture) {
      TTileRead read = analysis(name, picture);
      std::lock_guard<std::mutex> guard(lock);
      reads.push_back(read);
      return read;
    };
    std::chrono::steady_clock::time_point cancelled;
    const TAnalysisResult r = AnalyseLibrary(
        library, dir.File("cache.dat"), 1.0f, recording,
        [&](int tile) {
          if (tile > 0) return true;
          cancelled = std::chrono::steady_clock::now();
          return false;
        },
        1);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelled)
            .count();
    std::printf("cancel to the analysis's return: %.1f ms\n", ms);
    EXPECT_FALSE(r.Completed);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_FALSE(reads[0].Read) << "the read went on to its end";
  }
}

// A build reads its tiles ahead on threads; one that stops (a Cancel, the
// end of the build) ends a tile read whole under way at once.
TEST(LibraryWholeRead, ABuildsTileReadingStoppedEndsAPictureReadWhole) {
  const std::vector<std::string> photos = IrreduciblePhotos();
  QP_REQUIRE_MATERIAL(photos.empty() ? std::string() : photos[0], "analysis-honest");
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  std::vector<TTileRead> reads;
  {
    TTileReader reader(
        1,
        [&](size_t, bm32::TBitmap32&) {
          {
            std::lock_guard<std::mutex> guard(lock);
            started = true;
          }
          changed.notify_all();
          platform::TBitmap picture;
          const TTileRead read = LoadTilePictureAtLeast(photos[0], picture, 64, 64);
          std::lock_guard<std::mutex> guard(lock);
          reads.push_back(read);
        },
        1);
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return started; });
  }
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_FALSE(reads[0].Read) << "the read went on to its end";
}

}  // namespace
}  // namespace mosaic

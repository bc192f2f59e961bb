// The crafted videos whose containers ask FFmpeg's readers for gigabytes
// or minutes (platform/tests/CraftedVideos.h), on the roads that read
// videos: on those that show a video small the video helper is held to a
// preview's budget and the user reads why a file is refused; a read in
// full is held to its own limits, past which it is refused in words, and
// a Cancel ends its helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/Forms.h"
#include "platform/MPlayer.h"
#include "platform/MediaFile.h"
#include "platform/tests/CraftedVideos.h"
#include "platform/tests/Sanitizer.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/VideoHelperProcesses.h"

using namespace imaging;

namespace {

using platform::testing::PeakBytes;
using platform::testing::ProcessExists;
using platform::testing::RunningVideoHelpers;
using platform::testing::TempDir;
namespace crafted = platform::testing::crafted;

// File > Open and a tile library's analysis take a video by its name's
// ".avi" (whatever container is behind it): Path under that name too.
std::string AsAvi(const std::string& path) {
  const std::string avi = path + ".avi";
  std::filesystem::create_hard_link(path, avi);
  return avi;
}

// The full road's helper limits for the scope's length.
class TFullLimits {
 public:
  explicit TFullLimits(platform::TMediaFullLimits limits) : was_(platform::MediaFullLimits) {
    platform::MediaFullLimits = limits;
  }
  ~TFullLimits() { platform::MediaFullLimits = was_; }

 private:
  platform::TMediaFullLimits was_;
};

// What a helper on a preview's road may be seen to hold at its peak: the
// budget its limit counts. (A helper forked from the server counts what
// the server holds as its own from the start, the libraries' code its
// decoders page in later included.)
constexpr uint64_t kPreviewPeakBytes = uint64_t(platform::kMediaReducedBytes);

// The largest peak of memory seen in the video helpers this process runs
// while it lives, looked at over and over on a thread of its own: a helper
// ended at its limit is gone before the road returns, so its peak is seen
// as it works (a look may come before the last of it, never past it).
class THelperPeakWatch {
 public:
  THelperPeakWatch()
      : thread_([this] {
          while (!stop_) {
            for (const int helper : RunningVideoHelpers())
              peak_ = std::max<uint64_t>(peak_, PeakBytes(helper));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~THelperPeakWatch() { Stop(); }
  uint64_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> peak_{0};
  std::thread thread_;
};

class MediaRoadsTest : public ::testing::TestWithParam<crafted::TCraftedKind> {};

}  // namespace

// Each crafted file, on each road that shows a video small (a preview's
// and a thumbnail's first frame, the open dialog's count, a tile library's
// analysis, a count of frames): read or refused in words, by a helper that
// never held more than a preview's budget and is gone once the road is
// done.
TEST_P(MediaRoadsTest, IsHeldToAPreviewsBudgetOnEveryRoadThatShowsItSmall) {
  // Without the address-space limit the sanitizer's build would hold what
  // the files ask for.
  if (platform::testing::kSanitized) GTEST_SKIP();
  TempDir dir;
  const std::string path = crafted::MakeCraftedVideo(GetParam(), dir.Path());
  ASSERT_FALSE(path.empty());
  THelperPeakWatch watch;
  {
    SCOPED_TRACE("the video's own reader on a preview's road");
    try {
      platform::TMediaFile media(path, {}, platform::kMediaPreviewFramePixels);
      const std::vector<int> helpers = RunningVideoHelpers();
      ASSERT_EQ(helpers.size(), 1u);
      std::vector<uint8_t> pixels;
      try {
        media.ReadFrame(0, pixels);
      } catch (const platform::EMediaError& e) {
        EXPECT_NE(std::string(e.Message()), "");
      }
      EXPECT_LT(PeakBytes(helpers[0]), kPreviewPeakBytes);
    } catch (const platform::EMediaError& e) {
      EXPECT_NE(std::string(e.Message()), "");
    }
  }
  {
    SCOPED_TRACE("a thumbnail's and the open dialog's first frame and count");
    TIEBitmap frame;
    auto io = TImagingIO::CreateForBitmap(&frame);
    if (io->OpenMediaFile(path) > 0) {
      ASSERT_EQ(RunningVideoHelpers().size(), 1u);
      io->LoadMediaFrame(0);
    }
    if (io->Aborting) EXPECT_NE(io->MediaFailure(), "");
    io->CloseMediaFile();
  }
  {
    SCOPED_TRACE("a tile library's analysis");
    TIEBitmap tile;
    auto io = TImagingIO::CreateForBitmap(&tile);
    io->MediaFramePixels = platform::kMediaPreviewFramePixels;
    io->LoadFromFile(AsAvi(path));
    if (io->Aborting) EXPECT_NE(io->MediaFailure(), "");
  }
  EXPECT_GE(GetFileFrameCount(path), 0);
  EXPECT_LT(watch.Stop(), kPreviewPeakBytes);
  EXPECT_TRUE(RunningVideoHelpers().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, MediaRoadsTest, ::testing::ValuesIn(crafted::kCraftedKinds),
                         [](const auto& info) {
                           return std::string(crafted::CraftedName(info.param));
                         });

// A file stating a thousand large tracks, or a thousand H.264 tracks, read
// in full (File > Open, the player) costs what its one video stream costs:
// the other streams get no decoder while the streams are looked at, where
// each took tens of megabytes (gigabytes in all).
TEST(MediaRoadsFull, ATracksOtherThanTheVideosAreNotLookedAt) {
  if (platform::testing::kSanitized) GTEST_SKIP();
  platform::EnsureWidgetApplication();
  TempDir dir;
  for (const auto kind : {crafted::ckTracks1000, crafted::ckH264Tracks}) {
    SCOPED_TRACE(crafted::CraftedName(kind));
    const std::string path = crafted::MakeCraftedVideo(kind, dir.Path());
    ASSERT_FALSE(path.empty());
    THelperPeakWatch watch;
    TIEBitmap picture;
    auto io = TImagingIO::CreateForBitmap(&picture);
    io->LoadFromFile(AsAvi(path));
    if (io->Aborting) EXPECT_NE(io->MediaFailure(), "");
    platform::TMediaPlayer player;
    player.SetFileName(path);
    try {
      player.Open();
    } catch (const platform::EMCIDeviceError& e) {
      // Refused whole: nothing is left open.
      EXPECT_NE(std::string(e.what()), "");
      EXPECT_EQ(player.Mode(), platform::mpNotReady);
    }
    EXPECT_LT(watch.Stop(), kPreviewPeakBytes);
    EXPECT_TRUE(RunningVideoHelpers().empty());
  }
}

// A read in full that passes its helper's limits is refused with words that
// say which, on File > Open and in the player's open: out of memory (an
// honest 4K video given a megabyte) and out of time (cue points that take the reader
// half a minute), the limits lowered here so that the test does not spend a full read's.
TEST(MediaRoadsFull, AReadInFullPastItsLimitsIsRefusedInWords) {
  if (platform::testing::kSanitized) GTEST_SKIP();
  platform::EnsureWidgetApplication();
  TempDir dir;
  struct TCase {
    std::string path;
    platform::TMediaFullLimits limits;
    const char* words;
  };
  const std::string large = dir.File("large.mp4");
  ASSERT_TRUE(
      crafted::RunFfmpeg("-f lavfi -i testsrc=size=3840x2160:rate=25 -frames:v 2 -c:v "
                         "libx264 -preset ultrafast " +
                         large));
  const TCase cases[] = {
      {large, {31, 11, uint64_t{1} << 20}, "takes more memory to read"},
      {crafted::MakeCraftedVideo(crafted::ckCues, dir.Path()), {1, 1, 0}, "takes longer to read"},
  };
  for (const TCase& c : cases) {
    const std::string& path = c.path;
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    TFullLimits limits(c.limits);
    TIEBitmap picture;
    auto io = TImagingIO::CreateForBitmap(&picture);
    io->LoadFromFile(AsAvi(path));
    EXPECT_TRUE(io->Aborting);
    EXPECT_NE(io->MediaFailure().find(c.words), std::string::npos) << io->MediaFailure();
    EXPECT_TRUE(RunningVideoHelpers().empty());
    platform::TMediaPlayer player;
    player.SetFileName(path);
    try {
      player.Open();
      ADD_FAILURE() << "the player opened it";
    } catch (const platform::EMCIDeviceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
    EXPECT_TRUE(RunningVideoHelpers().empty());
  }
}

// A Cancel of File > Open while the helper reads a file that would take it
// half a minute ends the helper: once the load returns its process is gone,
// and the load says nothing of a failure.
TEST(MediaRoadsFull, ACancelOfAReadInFullEndsItsHelper) {
  TempDir dir;
  const std::string path = AsAvi(crafted::MakeCraftedVideo(crafted::ckCues, dir.Path()));
  TIEBitmap picture;
  auto io = TImagingIO::CreateForBitmap(&picture);
  std::atomic<bool> returned{false};
  std::vector<int> seen;
  // Raises the Cancel once the helper is seen at work; the load's own
  // return ends the watch should no helper ever come.
  std::thread watch([&] {
    while (seen.empty() && !returned) {
      seen = RunningVideoHelpers();
      if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!seen.empty()) io->Aborting.Cancel();
  });
  io->LoadFromFile(path);
  returned = true;
  watch.join();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(ProcessExists(seen[0]));
  EXPECT_TRUE(RunningVideoHelpers().empty());
  EXPECT_TRUE(io->Aborting);
  EXPECT_EQ(io->MediaFailure(), "");
}

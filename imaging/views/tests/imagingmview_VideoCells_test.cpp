// The thumbnail grid over a folder holding a photo and whole videos (named
// as files, not as their frames): each video's cell shows its first frame
// as the media road reads it, reduced to the cell like any picture, whether
// read while painted or in the background; a video that cannot be read
// keeps the wrong-picture mark and its words.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingmview_Widget.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/MediaFile.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/MediaReadHere.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/VideoHelperProcesses.h"

namespace imaging {
namespace {

constexpr const char* kUnreadWords = "The file could not be read as a picture";

// Frame := frame Index of the video Path as the media road reads it; false
// when it cannot be had.
bool MediaFrame(const std::string& path, int index, TIEBitmap& frame) {
  auto io = TImagingIO::CreateForBitmap(&frame);
  if (io->OpenMediaFile(path) <= index) return false;
  io->LoadMediaFrame(index);
  return !io->Aborting;
}

// Out := Frame reduced to W x H as the grid reduces a picture read for a
// cell.
void Reduce(TIEBitmap& frame, int w, int h, TIEBitmap& out) {
  out.Allocate(w, h, ie24RGB);
  ResampleBitmap(&frame, &out, rfFastLinear, nullptr, {});
}

// The largest difference of one channel between A and B, of equal sizes.
int Farthest(TIEBitmap& a, TIEBitmap& b) {
  int most = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) {
      const TRGB p = a.GetPixel24(x, y), q = b.GetPixel24(x, y);
      most = std::max({most, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return most;
}

class MViewVideoCellsTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    InitializeImageIO();
  }

  // A video of six frames of 160 x 120 whose pattern moves from frame to
  // frame, in the container Name's extension names.
  std::string Video(const std::string& name) {
    const std::string path = dir_.File(name);
    EXPECT_TRUE(platform::testing::Ffmpeg(
        "-f lavfi -i testsrc=s=160x120:r=25 -frames:v 6 -c:v mpeg4 -q:v 2 " + path))
        << path;
    return path;
  }

  platform::testing::TempDir dir_;
};

enum class TKind { Photo, Video, Unreadable };
struct TCell {
  std::string name;
  TKind kind;
};

TEST_P(MViewVideoCellsTest, EachVideoShowsItsFirstFrameAndOneThatCannotBeReadSaysSo) {
  TIEBitmap photo;
  photo.Allocate(120, 90, ie24RGB);
  photo.Fill(100);
  TImagingIO::CreateForBitmap(&photo)->SaveToFile(dir_.File("photo.jpg"));
  const std::string avi = Video("clip.avi");
  Video("clip.mp4");
  Video("clip.mkv");
  // AVI content under a name that no format claims.
  std::filesystem::copy_file(avi, dir_.File("clip.movie"));
  // Its headers whole, its frames cut away.
  std::filesystem::copy_file(avi, dir_.File("cut.avi"));
  std::filesystem::resize_file(dir_.File("cut.avi"), 600);
  platform::testing::WriteBytes(dir_.File("noise.mp4"), std::vector<uint8_t>(4000, 0x5A));
  const std::vector<TCell> cells = {{"photo.jpg", TKind::Photo},     {"clip.avi", TKind::Video},
                                    {"clip.mp4", TKind::Video},      {"clip.mkv", TKind::Video},
                                    {"clip.movie", TKind::Video},    {"cut.avi", TKind::Unreadable},
                                    {"noise.mp4", TKind::Unreadable}};

  TImagingMView v;
  v.StoreType = ietThumb;
  v.ThreadPoolSize = GetParam();
  v.SetGridWidth(-1);
  TImagingMViewWidget w(&v);
  w.resize(900, 300);
  w.show();
  for (size_t i = 0; i < cells.size(); ++i) {
    v.InsertImage(int(i));
    v.SetImageFileName(int(i), dir_.File(cells[i].name));
  }
  ASSERT_TRUE(platform::testing::PumpUntil([&] {
    w.viewport()->update();
    if (v.PendingLoads()) return false;
    for (int i = 0; i < v.GetImageCount(); ++i)
      if (!v.IsHeld(i)) return false;
    return true;
  }));

  for (size_t i = 0; i < cells.size(); ++i) {
    const TCell& c = cells[i];
    SCOPED_TRACE(c.name);
    const std::string failure = v.GetImageFailure(int(i));
    if (c.kind == TKind::Photo) {
      EXPECT_EQ(failure, "");
      continue;
    }
    if (c.kind == TKind::Unreadable) {
      // The words of any file the grid cannot read, then why.
      EXPECT_EQ(failure.rfind(std::string(kUnreadWords) + ": ", 0), 0u) << failure;
      EXPECT_GT(failure.size(), std::string(kUnreadWords).size() + 2) << failure;
      continue;
    }
    ASSERT_EQ(failure, "");
    EXPECT_EQ(v.GetImageOriginalWidth(int(i)), 160);
    EXPECT_EQ(v.GetImageOriginalHeight(int(i)), 120);
    TIEBitmap first, later, expected, notExpected;
    ASSERT_TRUE(MediaFrame(dir_.File(c.name), 0, first));
    ASSERT_TRUE(MediaFrame(dir_.File(c.name), 5, later));
    TIEBitmap* held = v.GetBitmap(int(i));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->Width(), v.ThumbWidth());
    EXPECT_EQ(held->Height(), v.ThumbWidth() * 3 / 4);
    Reduce(first, held->Width(), held->Height(), expected);
    Reduce(later, held->Width(), held->Height(), notExpected);
    // The cell is the first frame, which a later one is told apart from
    // by far more.
    EXPECT_GT(Farthest(expected, notExpected), 32);
    EXPECT_LE(Farthest(*held, expected), 2);
    v.ReleaseBitmap(held, false);
  }
}

// Read while painted (no background loads), and in the background.
INSTANTIATE_TEST_SUITE_P(Roads, MViewVideoCellsTest, ::testing::Values(0, 3));

// While it lives, holds the decoder inside each frame's decode of the files
// opened until it is released (at its end at the latest).
class THeldDecode {
  // The hook runs in the decoding, which runs here for it.
  platform::testing::TMediaReadHere here_;

 public:
  THeldDecode() {
    platform::MediaDecodeHook = [this] {
      std::unique_lock<std::mutex> l(lock_);
      ++held_;
      changed_.notify_all();
      changed_.wait(l, [this] { return released_; });
    };
  }
  ~THeldDecode() {
    Release();
    platform::WaitForMediaReads();
    platform::MediaDecodeHook = nullptr;
  }
  bool Held() {
    std::lock_guard<std::mutex> l(lock_);
    return held_ > 0;
  }
  void Release() {
    std::lock_guard<std::mutex> l(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

// A background load of a video's cell cancelled while the decoder is inside
// its first frame ends at once, before the decoder lets the frame go, and
// stores nothing; the cell loads when it is next painted. Painted through
// a host of the test's own, so that no window's threads run beside the
// loader's.
TEST_F(MViewVideoCellsTest, ABackgroundLoadOfAVideoEndsAtItsCancelInsideTheDecode) {
  const std::string video = Video("clip.mp4");
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.StoreType = ietThumb;
  v.ThreadPoolSize = 1;
  v.InsertImage(0);
  v.SetImageFileName(0, video);
  {
    THeldDecode held;
    ASSERT_TRUE(v.PaintBackBuffer());
    ASSERT_TRUE(platform::testing::PumpUntil([&] { return held.Held(); }));
    ASSERT_EQ(v.PendingLoads(), 1);
    v.CancelImageLoad(0);
    // Nothing paints here, so no paint asks for the cell again; the bound
    // only keeps a broken build from hanging.
    QDeadlineTimer limit(60000);
    while (v.PendingLoads() > 0 && !limit.hasExpired())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(v.PendingLoads(), 0);
    EXPECT_FALSE(v.IsHeld(0));
    EXPECT_EQ(v.GetImageFailure(0), "");
  }
  ASSERT_TRUE(platform::testing::PumpUntil([&] {
    v.PaintBackBuffer();
    return v.PendingLoads() == 0 && v.IsHeld(0);
  }));
  EXPECT_EQ(v.GetImageFailure(0), "");
  EXPECT_EQ(v.GetImageOriginalWidth(0), 160);
}

// Processor time of the video helpers of this process that have ended:
// every video helper started and ended adds to it.
int64_t ChildrenMicroseconds() {
  return platform::testing::EndedHelpersProcessorTime();
}

// A cell's background load cancelled after it has begun, before its
// video's opening, starts no video helper: the opening hears the Cancel
// raised before it (the opening's own lowering of the abort as it begins
// does not lower a Cancel). The load is held as it begins, its reader
// published, until the Cancel is given; the video is read in the helper.
TEST_F(MViewVideoCellsTest, ACellCancelledBeforeItsVideoOpensStartsNoHelper) {
  const std::string video = Video("clip.mp4");
  // Every helper started and ended from here on adds to this.
  const int64_t helpersBefore = ChildrenMicroseconds();
  std::mutex lock;
  std::condition_variable changed;
  bool begun = false, released = false;
  MViewLoadBeginHook = [&] {
    std::unique_lock<std::mutex> l(lock);
    begun = true;
    changed.notify_all();
    changed.wait(l, [&] { return released; });
  };
  viewtest::FakeHost host;
  TImagingMView v;
  v.SetHost(&host);
  v.StoreType = ietThumb;
  v.ThreadPoolSize = 1;
  v.InsertImage(0);
  v.SetImageFileName(0, video);
  ASSERT_TRUE(v.PaintBackBuffer());
  {
    std::unique_lock<std::mutex> l(lock);
    changed.wait(l, [&] { return begun; });
  }
  ASSERT_EQ(v.PendingLoads(), 1);
  v.CancelImageLoad(0);
  {
    std::lock_guard<std::mutex> l(lock);
    released = true;
    changed.notify_all();
  }
  // Nothing paints here, so no paint asks for the cell again; the bound
  // only keeps a broken build from hanging.
  QDeadlineTimer limit(60000);
  while (v.PendingLoads() > 0 && !limit.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  MViewLoadBeginHook = nullptr;
  EXPECT_EQ(v.PendingLoads(), 0);
  EXPECT_FALSE(v.IsHeld(0));
  EXPECT_EQ(v.GetImageFailure(0), "");
  EXPECT_TRUE(platform::testing::RunningVideoHelpers().empty());
  EXPECT_EQ(ChildrenMicroseconds(), helpersBefore);
  // Painted again, the cell reads its video, in a helper.
  ASSERT_TRUE(platform::testing::PumpUntil([&] {
    v.PaintBackBuffer();
    return v.PendingLoads() == 0 && v.IsHeld(0);
  }));
  EXPECT_EQ(v.GetImageFailure(0), "");
  EXPECT_EQ(v.GetImageOriginalWidth(0), 160);
  EXPECT_GT(ChildrenMicroseconds(), helpersBefore);
}

}  // namespace
}  // namespace imaging

// A video's opening tells how far it has read the file: the I/O object's
// progress event moves while the video helper reads a file that states no
// frame count through to count its frames, and a Cancel raised from that
// event ends the helper at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/Forms.h"
#include "platform/MediaFile.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/MediaReadHere.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/VideoHelperProcesses.h"

using namespace imaging;

namespace {

using platform::testing::Ffmpeg;
using platform::testing::ProcessExists;
using platform::testing::RunningVideoHelpers;
using platform::testing::TempDir;

// An MPEG transport stream of 500 frames (some megabytes): it states no
// frame count, so its opening reads it through to count them.
std::string CountedVideo(const TempDir& dir) {
  const std::string path = dir.File("counted.ts");
  if (!Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 500 -c:v mpeg2video -q:v 1 "
              "-f mpegts '" +
              path + "'"))
    return "";
  return path;
}

// The two openings of a video through the I/O object: the full one of a
// picture the user opens, and the one that shows it small.
struct TOpening {
  const char* name;
  bool full;
};
const TOpening kOpenings[] = {{"in full", true}, {"for a preview", false}};

int Open(TImagingIO& io, const TOpening& opening, const std::string& path) {
  return opening.full ? io.OpenAVIFile(path) : io.OpenMediaFile(path);
}

}  // namespace

// The progress event counts up through the opening, each value above the
// last, and ends at 100 once the frame is read.
TEST(MediaProgress, AVideosOpeningMovesTheProgressEventUpToItsEnd) {
  TempDir dir;
  const std::string path = CountedVideo(dir);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the video";
  for (const TOpening& opening : kOpenings) {
    SCOPED_TRACE(opening.name);
    TIEBitmap frame;
    auto io = TImagingIO::CreateForBitmap(&frame);
    std::vector<int> told;
    io->OnProgress = [&](platform::TObject*, int percent) { told.push_back(percent); };
    ASSERT_EQ(Open(*io, opening, path), 500) << io->MediaFailure();
    // The count read the whole file: the progress went some way before it
    // ended, not straight to its end.
    std::vector<int> during;
    for (int p : told)
      if (p < 100) during.push_back(p);
    EXPECT_GE(during.size(), 10u);
    if (opening.full)
      io->LoadFromAVI(0);
    else
      io->LoadMediaFrame(0);
    EXPECT_FALSE(io->Aborting) << io->MediaFailure();
    EXPECT_EQ(frame.Width(), 320);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 100);
    for (size_t i = 1; i < told.size(); ++i) {
      if (told[i] < 100) {
        EXPECT_GT(told[i], told[i - 1]) << "at " << i;
      }
    }
    EXPECT_TRUE(std::all_of(told.begin(), told.end(), [](int p) { return p >= 0 && p <= 100; }));
  }
}

// A Cancel from the progress window (the event raising the abort) ends the
// opening at once: the helper that was reading is gone when the opening
// returns, and nothing more is told.
TEST(MediaProgress, ACancelFromTheProgressEventEndsTheHelper) {
  TempDir dir;
  const std::string path = CountedVideo(dir);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the video";
  for (const TOpening& opening : kOpenings) {
    SCOPED_TRACE(opening.name);
    TIEBitmap frame;
    auto io = TImagingIO::CreateForBitmap(&frame);
    std::vector<int> helpers;
    int told = 0, toldAfterCancel = 0;
    io->OnProgress = [&](platform::TObject*, int percent) {
      ++told;
      if (!helpers.empty()) {
        ++toldAfterCancel;
        return;
      }
      if (percent > 0 && percent < 100) {
        helpers = RunningVideoHelpers();
        io->Aborting = true;
      }
    };
    EXPECT_EQ(Open(*io, opening, path), 0);
    EXPECT_TRUE(io->Aborting);
    ASSERT_EQ(helpers.size(), 1u) << "told " << told << " times";
    EXPECT_FALSE(ProcessExists(helpers[0]));
    EXPECT_TRUE(RunningVideoHelpers().empty());
    EXPECT_EQ(toldAfterCancel, 0);
    EXPECT_TRUE(io->MediaFailure().empty()) << io->MediaFailure();
  }
}

// The decoding itself, as the helper runs it (no abort: on its own thread)
// and as a caller with an abort runs it (apart, its thread asking): each
// whole percent more of the file read is told on the caller's thread, up
// to the whole file.
TEST(MediaProgress, TheDecodingTellsHowFarItsOpeningHasRead) {
  TempDir dir;
  const std::string path = CountedVideo(dir);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the video";
  platform::testing::TMediaReadHere here;
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "apart" : "on the caller's thread");
    std::function<bool()> abort;
    if (apart) abort = [] { return false; };
    std::vector<int64_t> done;
    int64_t total = 0;
    bool elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    platform::TMediaRoad road;
    road.progress = [&](int64_t d, int64_t t) {
      done.push_back(d);
      total = t;
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
    };
    {
      platform::TMediaFile media(path, abort, platform::kMediaFramePixels, road);
      EXPECT_EQ(media.FrameCount(), 500);
    }
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(total, int64_t(std::filesystem::file_size(path)));
    for (size_t i = 1; i < done.size(); ++i) EXPECT_GT(done[i], done[i - 1]);
    EXPECT_LE(done.back(), total);
    EXPECT_GE(done.back() * 100 / total, 99);
    // Apart, the progress is asked between the caller's looks at the
    // abort, the last at the opening's end; on the decoders' thread at
    // each read of the file.
    if (!apart) {
      EXPECT_GE(done.size(), 10u);
    }
  }
}

// As a program's File > Open reads on a worker thread: the events come on
// the caller's thread, the progress counting up to 100 and the finish after
// it. (How soon the caller hears of the progress is the event loop's: the
// Cancel from the event is the synchronous case's above.)
TEST(MediaProgress, AReadOnAWorkerTellsItsProgressOnTheCallersThread) {
  platform::EnsureWidgetApplication();
  TempDir dir;
  const std::string path = CountedVideo(dir);
  ASSERT_FALSE(path.empty()) << "ffmpeg could not make the video";
  TIEBitmap frame;
  auto io = TImagingIO::CreateForBitmap(&frame);
  io->AsyncMode = true;
  std::vector<int> told;
  bool finished = false, elsewhere = false, toldAfterFinish = false;
  const std::thread::id caller = std::this_thread::get_id();
  io->OnProgress = [&](platform::TObject*, int percent) {
    told.push_back(percent);
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    toldAfterFinish = toldAfterFinish || finished;
  };
  io->OnFinishWork = [&](platform::TObject*) { finished = true; };
  io->LoadFromFileFormat(path, ioAVI);
  ASSERT_TRUE(platform::testing::PumpUntil([&] { return finished; }));
  EXPECT_FALSE(elsewhere);
  EXPECT_FALSE(toldAfterFinish);
  EXPECT_FALSE(io->Aborting) << io->MediaFailure();
  EXPECT_EQ(frame.Width(), 320);
  ASSERT_GE(told.size(), 10u);
  EXPECT_EQ(told.back(), 100);
  for (size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i], told[i - 1]) << "at " << i;
}

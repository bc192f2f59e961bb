// Frames of videos that ffmpeg makes here, each frame carrying its number as
// a row of eight black or white blocks (bit k in block k), so a frame read
// is checked by the number it shows: reading on, seeking back and forth,
// the counts and delays, and files the decoders cannot read.
#include <gtest/gtest.h>
#include <optional>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/tests/FileUse.h"
#include "platform/tests/MediaReadHere.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace std::chrono_literals;

namespace {

constexpr int kFrames = 30;

struct TVideo {
  const char* name;
  const char* rate;
  const char* codec;  // encoder options
};
// An AVI at the NTSC rate, a Matroska file that states no frame count and
// an MP4 with B-frames, whose frames are stored out of order.
const TVideo kVideos[] = {
    {"counter.avi", "30000/1001", "-c:v mpeg4 -q:v 2 -g 10 -bf 0"},
    {"counter.mkv", "25", "-c:v mpeg4 -q:v 2 -g 10 -bf 0"},
    {"counter.mp4", "25", "-c:v mpeg4 -q:v 2 -g 8 -bf 2"},
};

class MediaFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeImageIO(); }

  std::string Make(const TVideo& v, int frames = kFrames) {
    const std::string path = temp.File(v.name);
    const std::string command =
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=64x16:r=") + v.rate +
        " -frames:v " + std::to_string(frames) +
        " -vf \"format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X/8))),2),235,16)'"
        ":cb=128:cr=128\" " +
        v.codec + " " + path;
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "ffmpeg failed: " << command;
    return path;
  }

  // The number the picture shows, or -1 when it is not a frame of ours.
  static int Counter(TIEBitmap& b) {
    if (b.Width() != 64 || b.Height() != 16 || b.PixelFormat() != ie24RGB) return -1;
    int n = 0;
    for (int k = 0; k < 8; ++k) {
      const uint8_t g = b.GetScanline(8)[(k * 8 + 4) * 3 + 1];
      if (g > 96 && g < 160) return -1;
      if (g >= 160) n |= 1 << k;
    }
    return n;
  }

  platform::testing::TempDir temp;
  TImagingIO io;
};

}  // namespace

TEST_F(MediaFrameTest, FramesReadInOrderAndBySeeking) {
  const int order[] = {0, 1, 2, 3, 17, 5, 29, 28, 0, 11, 12, 26};
  for (const TVideo& v : kVideos) {
    SCOPED_TRACE(v.name);
    const std::string path = Make(v);
    EXPECT_EQ(GetFileFrameCount(path), kFrames);
    ASSERT_EQ(io.OpenMediaFile(path), kFrames);
    EXPECT_FALSE(io.Aborting);
    EXPECT_TRUE(io.IsMediaFileOpen());
    EXPECT_EQ(io.Params().MediaFrameCount, kFrames);
    EXPECT_EQ(io.Params().Width, 64);
    EXPECT_EQ(io.Params().Height, 16);
    // A frame comes at its own size, whatever size the target had.
    io.TargetBitmap()->Allocate(10, 10, ie24RGB);
    for (int i : order) {
      io.LoadMediaFrame(i);
      ASSERT_FALSE(io.Aborting) << "frame " << i;
      EXPECT_EQ(Counter(*io.TargetBitmap()), i);
      EXPECT_EQ(io.Params().ImageIndex, i);
    }
    EXPECT_EQ(io.Params().MediaFrameDelayTime, std::string(v.rate) == "25" ? 40 : 33);
    io.LoadMediaFrame(kFrames);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(Counter(*io.TargetBitmap()), 26);
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsMediaFileOpen());
  }
}

struct TClip {
  TVideo video;
  int frames;
};

// The name of a case of a file: its name, letters and digits only.
template <typename T>
std::string CaseName(const ::testing::TestParamInfo<T>& info) {
  std::string name = info.param.video.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// One case a file: each costs one run of the encoder and one of the reader.
class MediaUncountedTest : public MediaFrameTest, public ::testing::WithParamInterface<TClip> {};

TEST_P(MediaUncountedTest, FilesThatStateNoFrameCountAreCountedToTheirLastFrame) {
  const TClip& c = GetParam();
  const std::string path = Make(c.video, c.frames);
  EXPECT_EQ(GetFileFrameCount(path), c.frames);
  // The frames are counted in the opened file, which is opened once by
  // the decoders, after one look to tell its kind.
  platform::testing::TFileUse opens(path);
  ASSERT_EQ(io.OpenMediaFile(path), c.frames);
  EXPECT_EQ(opens.Opens(), 2);
  for (int i : {c.frames - 1, 0, c.frames - 1}) {
    io.LoadMediaFrame(i);
    ASSERT_FALSE(io.Aborting) << "frame " << i;
    EXPECT_EQ(Counter(*io.TargetBitmap()), i);
  }
  EXPECT_EQ(io.Params().MediaFrameDelayTime, std::string(c.video.rate) == "25" ? 40 : 33);
  io.LoadMediaFrame(c.frames);
  EXPECT_TRUE(io.Aborting);
  io.CloseMediaFile();
}

// MPEG program and transport streams and raw MPEG video state no count, and
// their duration ends where the last frame begins.
INSTANTIATE_TEST_SUITE_P(
    Clip, MediaUncountedTest,
    ::testing::Values(TClip{{"six.mpg", "25", "-c:v mpeg1video -q:v 2 -bf 2"}, 6},
                      TClip{{"two.mpg", "25", "-c:v mpeg2video -q:v 2 -bf 0"}, 2},
                      TClip{{"thirteen.mpg", "30000/1001", "-c:v mpeg2video -q:v 2 -g 5 -bf 2"},
                            13},
                      TClip{{"seven.ts", "25", "-c:v mpeg2video -q:v 2 -bf 2"}, 7},
                      TClip{{"nine.m2v", "25", "-c:v mpeg2video -q:v 2 -bf 1"}, 9},
                      TClip{{"five.webm", "25", "-c:v libvpx -b:v 200k"}, 5},
                      TClip{{"one.mkv", "25", "-c:v mpeg4 -q:v 2"}, 1}),
    CaseName<TClip>);

TEST_F(MediaFrameTest, AviFramesByIndexAndThroughLoadFromFile) {
  const std::string path = Make(kVideos[0]);
  ASSERT_EQ(io.OpenAVIFile(path), kFrames);
  EXPECT_EQ(io.Params().AviFrameCount, kFrames);
  EXPECT_EQ(io.Params().AviFrameDelayTime, 33);
  for (uint32_t i : {9u, 10u, 3u, 29u}) {
    io.LoadFromAVI(i);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(Counter(*io.TargetBitmap()), int(i));
  }
  // Past the last frame: nothing changes, and the caller is told.
  io.LoadFromAVI(kFrames);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(Counter(*io.TargetBitmap()), 29);
  io.CloseAVIFile();
  io.LoadFromAVI(0);
  EXPECT_TRUE(io.Aborting);

  io.Params().SetImageIndex(21);
  io.LoadFromFile(path);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(Counter(*io.TargetBitmap()), 21);
  EXPECT_EQ(io.Params().FileType, ioAVI);
  EXPECT_EQ(io.Params().FileName, path);

  // Found by its content, under its own name or under one no format
  // claims, an AVI reads as LoadFromFile reads it.
  const std::string other = temp.File("counter.bin");
  std::filesystem::copy_file(path, other);
  for (const std::string& name : {path, other}) {
    SCOPED_TRACE(name);
    io.TargetBitmap()->Allocate(1, 1, ie24RGB);
    io.Params().SetImageIndex(7);
    io.LoadFromFileAuto(name);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(Counter(*io.TargetBitmap()), 7);
    EXPECT_EQ(io.Params().FileType, ioAVI);
    EXPECT_EQ(io.Params().FileName, name);
  }
}

TEST_F(MediaFrameTest, UnreadableFilesAreReportedNotDecoded) {
  // The file's end cut off: its header still states every frame, but the
  // late frames are gone.
  const std::string cut = temp.File("cut.avi");
  std::filesystem::copy_file(Make(kVideos[0]), cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 5 / 6);
  const std::string text = temp.File("notes.mkv");
  std::ofstream(text) << "not a video at all\n";

  for (const std::string& bad : {text, temp.File("missing.mp4"), temp.File("missing.avi")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(GetFileFrameCount(bad), 0);
    EXPECT_EQ(io.OpenMediaFile(bad), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.OpenAVIFile(bad), 0);
    EXPECT_TRUE(io.Aborting);
    io.LoadFromFile(bad.substr(0, bad.size() - 4) + ".avi");
    EXPECT_TRUE(io.Aborting);
  }
  ASSERT_GT(io.OpenMediaFile(cut), 0);
  io.LoadMediaFrame(1);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(Counter(*io.TargetBitmap()), 1);
  io.LoadMediaFrame(kFrames - 1);
  EXPECT_TRUE(io.Aborting);
}

TEST_F(MediaFrameTest, FrameCountByFormat) {
  // Registered single-picture formats answer without opening the file; GIF
  // answers 0 for a file it cannot read, TIFF raises.
  EXPECT_EQ(GetFileFrameCount(temp.File("none.png")), 1);
  EXPECT_EQ(GetFileFrameCount(temp.File("none.JPG")), 1);
  EXPECT_EQ(GetFileFrameCount(temp.File("none.gif")), 0);
  EXPECT_THROW(GetFileFrameCount(temp.File("none.tif")), platform::Exception);

  TIEBitmap& t = *io.TargetBitmap();
  t.Allocate(8, 8, ie24RGB);
  io.SaveToFile(temp.File("one.tif"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(GetFileFrameCount(temp.File("one.tif")), 1);
}

// Videos in containers of one file (WMV and ASF, whose codecs keep the
// small counter only at a high rate, QuickTime, NUT, motion JPEG in AVI,
// Ogg, FLV, raw MPEG-4 and H.263 streams) open and read their last and
// first frames.
class MediaContainerTest : public MediaFrameTest, public ::testing::WithParamInterface<TClip> {};

TEST_P(MediaContainerTest, VideosOfOneFileContainersRead) {
  const TClip& f = GetParam();
  const std::string path = Make(f.video, f.frames);
  ASSERT_EQ(io.OpenMediaFile(path), f.frames);
  for (int i : {f.frames - 1, 0}) {
    io.LoadMediaFrame(i);
    ASSERT_FALSE(io.Aborting) << "frame " << i;
    EXPECT_EQ(Counter(*io.TargetBitmap()), i);
  }
  io.CloseMediaFile();
}

INSTANTIATE_TEST_SUITE_P(
    Clip, MediaContainerTest,
    ::testing::Values(TClip{{"counter.wmv", "25", "-c:v wmv2 -b:v 8M -g 1"}, 9},
                      TClip{{"counter.asf", "25", "-c:v msmpeg4 -b:v 8M -g 1"}, 9},
                      TClip{{"counter.mov", "25", "-c:v mpeg4 -q:v 2"}, 9},
                      TClip{{"counter.nut", "25", "-c:v mpeg4 -q:v 2"}, 9},
                      TClip{{"motion.avi", "25", "-c:v mjpeg -q:v 2"}, 9},
                      TClip{{"counter.ogv", "25", "-c:v libtheora -q:v 10"}, 9},
                      TClip{{"counter.flv", "25", "-c:v flv -q:v 2"}, 9},
                      TClip{{"counter.m4v", "25", "-c:v mpeg4 -q:v 2"}, 9}),
    CaseName<TClip>);

// Files under a video's name that name other files: a list of files to join
// naming itself or a video beside it, and a playlist naming that video. The
// decoders refuse each at once, saying why: the file itself is opened and
// what it names never, on every road by name (the frame count, a media
// file, an AVI file, a load by name); the video beside them still reads.
TEST_F(MediaFrameTest, FilesThatNameOtherFilesAreRefusedWithoutOpeningThem) {
  const std::string beside = Make(kVideos[0]);
  const struct {
    const char* name;
    const char* text;
  } kCrafted[] = {
      {"self.avi", "ffconcat version 1.0\nfile self.avi\n"},
      {"joins.avi", "ffconcat version 1.0\nfile counter.avi\n"},
      {"playlist.avi",
       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ncounter.avi\n#EXT-X-ENDLIST\n"},
  };
  for (const auto& c : kCrafted) {
    SCOPED_TRACE(c.name);
    const std::string path = temp.File(c.name);
    std::ofstream(path) << c.text;
    platform::testing::TFileUse opensOfFile(path), opensOfBeside(beside);
    // The refusal says why in words, not in the decoders' code.
    try {
      platform::TMediaFile refused(path);
      ADD_FAILURE() << "opened";
    } catch (const platform::EMediaError& e) {
      EXPECT_NE(e.Message().find("names other files"), std::string::npos) << e.Message();
    }
    // Once, to tell its kind: the decoders never open it.
    EXPECT_EQ(opensOfFile.Opens(), 1);
    EXPECT_EQ(io.OpenMediaFile(path), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(opensOfFile.Opens(), 1);
    EXPECT_EQ(GetFileFrameCount(path), 0);
    EXPECT_EQ(opensOfFile.Opens(), 1);
    EXPECT_EQ(io.OpenAVIFile(path), 0);
    EXPECT_TRUE(io.Aborting);
    io.LoadFromFile(path);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(opensOfBeside.Opens(), 0);
  }
  ASSERT_EQ(io.OpenMediaFile(beside), kFrames);
  io.LoadMediaFrame(7);
  EXPECT_EQ(Counter(*io.TargetBitmap()), 7);
}

// A file's decoders stop reading when the caller's abort is raised, and when
// the opening or a read outlasts its bound, on a clock the test drives: they
// read no more of the file, at its opening or for frames that lie past what
// they buffered.
TEST_F(MediaFrameTest, ReadingStopsWhenAbortedAndPastItsBound) {
  // Unpacked frames of 3 KB each: the file is many times the decoders' buffer.
  const std::string path = Make({"raw.avi", "25", "-c:v rawvideo -pix_fmt bgr24"});
  // The decoding's own stops, read where its clock and its reads are seen.
  std::optional<platform::testing::TMediaReadHere> here(std::in_place);
  platform::testing::TFileUse use(path);
  auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration step{};  // how far each look moves the clock
  const auto keptClock = platform::MediaFileClock;
  platform::MediaFileClock = [&] { return now += step; };
  std::vector<uint8_t> pixels;
  bool abort = true;
  EXPECT_THROW(platform::TMediaFile(path, [&] { return abort; }), platform::EAbort);
  EXPECT_EQ(use.Reads(), 0);
  abort = false;
  {
    platform::TMediaFile file(path, [&] { return abort; });
    file.ReadFrame(0, pixels);
    EXPECT_GT(use.Reads(), 0);
    abort = true;
    EXPECT_THROW(file.ReadFrame(kFrames - 1, pixels), platform::EAbort);
    EXPECT_EQ(use.Reads(), 0);
    abort = false;
    step = std::chrono::hours(1);
    EXPECT_THROW(file.ReadFrame(kFrames - 1, pixels), platform::EMediaError);
    EXPECT_EQ(use.Reads(), 0);
    // Each read has a bound of its own, and a stopped read leaves the file
    // readable.
    step = {};
    file.ReadFrame(kFrames - 1, pixels);
    EXPECT_GT(use.Reads(), 0);
    EXPECT_EQ(pixels.size(), 64u * 16 * 3);
  }
  step = std::chrono::hours(1);
  EXPECT_THROW(platform::TMediaFile{path}, platform::EMediaError);
  EXPECT_EQ(use.Reads(), 0);
  platform::MediaFileClock = keptClock;
  here.reset();
  ASSERT_EQ(io.OpenMediaFile(path), kFrames);
  io.LoadMediaFrame(kFrames - 1);
  EXPECT_EQ(Counter(*io.TargetBitmap()), kFrames - 1);
}

// What a playing or capturing object tells, gathered from its thread.
struct TPlayerLog {
  std::mutex m;
  std::condition_variable changed;
  int frames = 0;
  bool complete = false;
  void Attach(TIEDirectShow& ds) {
    ds.OnNewFrame = [this](TIEDirectShow*) {
      std::lock_guard l(m);
      ++frames;
      changed.notify_all();
    };
    ds.OnEvent = [this](TIEDirectShow*, int event) {
      std::lock_guard l(m);
      complete = event == IEEC_COMPLETE;
      changed.notify_all();
    };
  }
  template <class Done>
  bool WaitFor(Done done) {
    std::unique_lock l(m);
    return changed.wait_for(l, 60s, done);
  }
};

TEST_F(MediaFrameTest, PlaybackShowsTheFrameAtEachPositionAndRunsToTheEnd) {
  const std::string path = Make(kVideos[1]);
  TIEDirectShow& ds = io.GetDShowParams();
  EXPECT_EQ(&ds, &io.GetDShowParams());
  TPlayerLog log;
  log.Attach(ds);
  ds.FileInput = path;
  ds.GrabFrames = true;
  ds.Connect();
  ASSERT_TRUE(ds.IsGraphCreated());
  int w = 0, h = 0;
  std::string subtype = "kept";
  ds.GetVideoSize(w, h, subtype);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(subtype, "kept");
  EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
  EXPECT_EQ(ds.GetTimeFormat(), 5);
  EXPECT_NEAR(double(ds.GetDuration()), kFrames * 400000.0, 400000);
  ds.SetTimeFormat(128 + 1);  // the high bit is ignored
  EXPECT_EQ(ds.GetTimeFormat(), 1);
  EXPECT_EQ(ds.GetDuration(), kFrames);
  ds.SetTimeFormat(4);  // bytes: not offered, the format stays
  EXPECT_EQ(ds.GetTimeFormat(), 1);

  TIEBitmap frame;
  for (int i : {17, 3, 29}) {
    ds.SetCurrentPosition(i);
    ASSERT_TRUE(ds.GetSample(&frame, true));
    EXPECT_EQ(Counter(frame), i);
    EXPECT_EQ(ds.GetCurrentPosition(), i);
  }
  ds.SetTimeFormat(5);
  ds.SetCurrentPosition(20 * 400000);
  ds.Run();
  EXPECT_EQ(ds.GetState(), 2);
  ASSERT_TRUE(log.WaitFor([&] { return log.complete; }));
  EXPECT_EQ(log.frames, kFrames - 21);
  ds.Pause();
  EXPECT_EQ(ds.GetState(), 1);
  ASSERT_TRUE(ds.GetSample(&frame, false));
  EXPECT_EQ(Counter(frame), kFrames - 1);
  ds.Disconnect();
  EXPECT_FALSE(ds.IsGraphCreated());
  EXPECT_FALSE(ds.GetSample(&frame, false));
}

TEST_F(MediaFrameTest, PlaybackEndsPausedOnTheLastFrameAndRunsAgainFromTheStart) {
  constexpr int kShort = 6;
  const std::string path = Make(kVideos[1], kShort);
  TIEDirectShow ds;
  TPlayerLog log;
  std::vector<int64_t> heard;  // positions as the frame handler reads them
  int stateAtEvent = -1;
  ds.OnNewFrame = [&](TIEDirectShow* sender) {
    std::lock_guard l(log.m);
    heard.push_back(sender->GetCurrentPosition());
  };
  ds.OnEvent = [&](TIEDirectShow* sender, int event) {
    std::lock_guard l(log.m);
    stateAtEvent = sender->GetState();
    log.complete = event == IEEC_COMPLETE;
    log.changed.notify_all();
  };
  ds.FileInput = path;
  ds.GrabFrames = true;
  ds.Connect();
  ds.SetTimeFormat(1);
  TIEBitmap frame;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      std::lock_guard l(log.m);
      log.complete = false;
      heard.clear();
    }
    ds.Run();
    ASSERT_TRUE(log.WaitFor([&] { return log.complete; }));
    EXPECT_EQ(stateAtEvent, 1);
    EXPECT_EQ(ds.GetState(), 1);
    EXPECT_EQ(ds.GetCurrentPosition(), kShort - 1);
    ASSERT_TRUE(ds.GetSample(&frame, false));
    EXPECT_EQ(Counter(frame), kShort - 1);
    std::lock_guard l(log.m);
    ASSERT_FALSE(heard.empty());
    EXPECT_LE(heard.front(), 1);
    EXPECT_EQ(heard.back(), kShort - 1);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  }
  // Stopped at the end, it also starts again from the first frame.
  ds.Stop();
  EXPECT_EQ(ds.GetState(), 0);
  {
    std::lock_guard l(log.m);
    log.complete = false;
    heard.clear();
  }
  ds.Run();
  ASSERT_TRUE(log.WaitFor([&] { return log.complete; }));
  std::lock_guard l(log.m);
  ASSERT_FALSE(heard.empty());
  EXPECT_LE(heard.front(), 1);
}

TEST_F(MediaFrameTest, PlaybackHandlersReplacedWhilePlayingEachHearEveryFrameOnce) {
  const std::string path = Make(kVideos[1]);
  TIEDirectShow ds;
  TPlayerLog log;
  log.Attach(ds);
  // Every handler counts into the same place, so a frame told to none or to
  // two of them shows in the sum.
  std::atomic<int> told{0};
  std::atomic<int> handlers{0};
  // The first frame's call waits until its handler was replaced twice, so
  // that replacements meet a source still playing however busy the machine.
  std::mutex m;
  std::condition_variable replaced;
  auto counting = [&] {
    {
      std::lock_guard l(m);
      ++handlers;
    }
    replaced.notify_all();
    return [&](TIEDirectShow*) {
      if (++told > 1) return;
      std::unique_lock l(m);
      replaced.wait_for(l, 60s, [&] { return handlers > 2; });
    };
  };
  ds.OnNewFrame = counting();
  ds.FileInput = path;
  ds.Connect();
  ds.Run();
  bool complete = false;
  while (!complete) {
    ds.OnNewFrame = counting();
    std::unique_lock l(log.m);
    complete = log.changed.wait_for(l, 5ms, [&] { return log.complete; });
  }
  EXPECT_EQ(told, kFrames);
  EXPECT_GT(handlers, 2);
}

TEST_F(MediaFrameTest, CaptureFromAGeneratedSourceAndFromNoDevice) {
  TIEDirectShow ds;
  TPlayerLog log;
  log.Attach(ds);
  ds.VideoInputFormat = "lavfi";
  ds.VideoInputFilter = "color=c=red:s=32x24:r=25";
  ds.GrabFrames = true;
  ds.Connect();
  EXPECT_EQ(ds.GetDuration(), 0);
  ds.Run();
  ASSERT_TRUE(log.WaitFor([&] { return log.frames >= 3; }));
  ds.Stop();
  EXPECT_EQ(ds.GetState(), 0);
  TIEBitmap frame;
  ASSERT_TRUE(ds.GetSample(&frame, false));
  EXPECT_EQ(frame.Width(), 32);
  EXPECT_EQ(frame.Height(), 24);
  const TRGB p = frame.GetPixel24(5, 5);
  EXPECT_GT(p.r, 240);
  EXPECT_LT(p.g, 16);

  // A device that is not there is reported, and nothing runs.
  TIEDirectShow missing;
  missing.VideoInputFilter = temp.File("video9");
  EXPECT_THROW(missing.Connect(), platform::EMediaError);
  EXPECT_FALSE(missing.IsGraphCreated());
  missing.Run();
  EXPECT_EQ(missing.GetState(), 0);
  EXPECT_FALSE(missing.GetSample(&frame, false));
  for (const std::string& d : TIEDirectShow::VideoCaptureDevices())
    EXPECT_EQ(d.rfind("/dev/video", 0), 0u);
}

// Frames reach a caller through the grabber, which a video encoder set for
// the recording leaves out, or through the video shown in the window; the
// size and pixel format are told by a capture source, the size alone by the
// grabber.
TEST_F(MediaFrameTest, WhatTheGrabberAndTheShownVideoGive) {
  const std::string path = Make(kVideos[1], 6);
  const struct {
    const char* what;
    bool capture, grab;
    const char* codec;
    bool render;
    int width;  // 0: the size is not told
    const char* subtype;
    bool sample, grabbed;
  } kCases[] = {
      {"a file through the grabber", false, true, "", false, 64, "kept", true, true},
      {"an encoder leaves the grabber out", false, true, "mpeg4", false, 0, "kept", false, false},
      {"the shown video without a grabber", false, true, "mpeg4", true, 0, "kept", true, false},
      {"a file with neither", false, false, "", false, 0, "kept", false, false},
      {"a capture source", true, true, "", false, 32, "IYUV", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TIEDirectShow ds;
    if (c.capture) {
      ds.VideoInputFormat = "lavfi";
      ds.VideoInputFilter = "color=c=red:s=32x24:r=25";
    } else {
      ds.FileInput = path;
    }
    ds.GrabFrames = c.grab;
    ds.VideoCodecFilter = c.codec;
    ds.RenderVideo = c.render;
    ds.Connect();
    int w = 0, h = 0;
    std::string subtype = "kept";
    ds.GetVideoSize(w, h, subtype);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.width == 0 ? 0 : c.capture ? 24 : 16);
    EXPECT_EQ(subtype, c.subtype);
    if (c.capture) {
      // A capture source has a frame once it ran.
      TPlayerLog log;
      log.Attach(ds);
      ds.Run();
      ASSERT_TRUE(log.WaitFor([&] { return log.frames >= 1; }));
      ds.Pause();
    }
    TIEBitmap frame;
    EXPECT_EQ(ds.GetSample(&frame, false), c.sample);
    EXPECT_EQ(frame.Width(), c.sample ? (c.capture ? 32 : 64) : 0);
    TIEBitmap grabbed;
    EXPECT_EQ(ds.CopyGrabbedFrame(nullptr, 0, &grabbed), c.grabbed);
    if (!c.capture && c.sample) {
      EXPECT_EQ(Counter(frame), 0);
    }
  }
}

// A source that states no average frame rate is run until two frames away
// from its start have come, and the time between them is its frame time;
// one that states a rate answers without running.
TEST_F(MediaFrameTest, FrameTimeOfASourceThatStatesNoneIsMeasured) {
  const struct {
    const char* what;
    const char* name;
    int frames;
    const char* options;
    int64_t want;
    int state;  // after the answer
  } kCases[] = {
      // Frames at 0, 0.08, 0.24, 0.48 ... seconds: the first two away from
      // the start are 0.16 s apart, which no single rate of the file gives.
      {"frames of varying times", "varying.nut", 6,
       "-vf \"setpts='N*(N+1)/(25*TB)'\" -fps_mode passthrough", 1600000, 1},
      {"a steady rate the container does not state", "steady.nut", 6, "", 400000, 1},
      {"the source ends before a second frame away from its start", "two.nut", 2, "", 0, 1},
      {"a stated rate", "stated.mkv", 6, "", 400000, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp.File(c.name);
    const std::string command =
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=64x16:r=25 ") +
        "-frames:v " + std::to_string(c.frames) + " " + c.options + " -c:v mpeg4 -q:v 2 -bf 0 " +
        path;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    TIEDirectShow ds;
    ds.FileInput = path;
    ds.Connect();
    ds.SetTimeFormat(1);
    EXPECT_EQ(ds.GetAverageTimePerFrame(), c.want);
    EXPECT_EQ(ds.GetState(), c.state);
    EXPECT_EQ(ds.GetTimeFormat(), 1);
  }
}

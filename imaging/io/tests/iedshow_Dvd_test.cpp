// DVDs authored here with dvdauthor from an MPEG-2 with a tone that ffmpeg
// makes, each frame showing its number as a row of eight black or white
// blocks, played through the disc's navigation: every frame comes, in order,
// to the last, and its sound plays when asked for; the title gives the
// duration and position, and is positioned by time or by frame.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iedshow.h"
#include "platform/DvdDisc.h"
#include "platform/MediaFile.h"
#include "platform/MediaSound.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace std::chrono_literals;

namespace {

constexpr int kFrames = 12;

bool Shell(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  ADD_FAILURE() << "failed: " << command;
  return false;
}

// The number a 352 x 288 frame shows (blocks of 44 pixels), or -1.
int Counter(TIEBitmap& b) {
  if (b.Width() != 352 || b.Height() != 288) return -1;
  int n = 0;
  for (int k = 0; k < 8; ++k) {
    const uint8_t g = b.GetScanline(144)[(k * 44 + 22) * 3 + 1];
    if (g > 96 && g < 160) return -1;
    if (g >= 160) n |= 1 << k;
  }
  return n;
}

// A PAL disc of one title of Frames frames at 25 a second, made from Mpg.
bool MakeDisc(const std::string& mpg, const std::string& disc, int frames) {
  return Shell(
             "ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=352x288:r=25 "
             "-f lavfi -i sine=f=440:sample_rate=48000 -shortest "
             "-frames:v " +
             std::to_string(frames) +
             " -vf \"format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X/44))),2),235,16)'"
             ":cb=128:cr=128\" -target pal-dvd -s 352x288 -q:v 2 " +
             mpg) &&
         Shell("VIDEO_FORMAT=PAL dvdauthor -o " + disc + " -t " + mpg +
               " >/dev/null 2>&1 && VIDEO_FORMAT=PAL dvdauthor -o " + disc + " -T >/dev/null 2>&1");
}

// The length in seconds of a sound file, as ffprobe tells it.
double SoundSeconds(platform::testing::TempDir& temp, const std::string& file) {
  const std::string seconds = temp.File("seconds.txt");
  if (!Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + file +
             " > " + seconds))
    return -1;
  double length = -1;
  FILE* s = std::fopen(seconds.c_str(), "r");
  if (!s) return -1;
  if (std::fscanf(s, "%lf", &length) != 1) length = -1;
  std::fclose(s);
  return length;
}

struct TSoundStandIn {
  explicit TSoundStandIn(const std::string& file) {
    platform::TSoundOutput::SetDevice("wav", file);
  }
  ~TSoundStandIn() { platform::TSoundOutput::SetDevice("", ""); }
};

}  // namespace

TEST(DvdPlayback, AnAuthoredDiscPlaysEveryFrameInOrderAndAMissingDriveIsReported) {
  platform::testing::TempDir temp;
  const std::string mpg = temp.File("counter.mpg"), disc = temp.File("disc");
  ASSERT_TRUE(MakeDisc(mpg, disc, kFrames));
  // The frames ffprobe counts in the stream the disc was made from.
  const std::string counted = temp.File("count.txt");
  ASSERT_TRUE(
      Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
            "stream=nb_read_frames -of default=nw=1:nk=1 " +
            mpg + " > " + counted));
  int probed = 0;
  FILE* f = std::fopen(counted.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fscanf(f, "%d", &probed), 1);
  std::fclose(f);
  EXPECT_EQ(probed, kFrames);

  // Played without sound and with it, on a stand-in output that writes
  // what it is given to a file.
  const std::string played = temp.File("played.wav");
  TSoundStandIn standIn(played);
  for (bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with sound" : "without sound");
    TIEDirectShow ds;
    std::mutex m;
    std::condition_variable changed;
    std::vector<int> shown;
    bool complete = false;
    ds.OnNewFrame = [&](TIEDirectShow* sender) {
      TIEBitmap frame;
      ASSERT_TRUE(sender->GetSample(&frame, false));
      std::lock_guard l(m);
      shown.push_back(Counter(frame));
    };
    ds.OnEvent = [&](TIEDirectShow*, int event) {
      std::lock_guard l(m);
      complete = event == IEEC_COMPLETE;
      changed.notify_all();
    };
    ds.DVDDirectory = disc;
    ds.RenderAudio = sound;
    ds.Connect();
    ASSERT_TRUE(ds.IsGraphCreated());
    EXPECT_TRUE(ds.RenderVideo);
    int w = 0, h = 0;
    ds.GetNativeVideoSize(w, h);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
    EXPECT_EQ(ds.GetDuration(), kFrames * 400000);
    ds.Run();
    {
      std::unique_lock l(m);
      ASSERT_TRUE(changed.wait_for(l, 60s, [&] { return complete; }));
      std::vector<int> all(kFrames);
      for (int i = 0; i < kFrames; ++i) all[i] = i;
      EXPECT_EQ(shown, all);
    }
    ds.Disconnect();
    if (!sound) continue;
    // By the sound's clock the last frame waited for the sound before it.
    EXPECT_NEAR(SoundSeconds(temp, played), kFrames / 25.0, 0.12);
  }

  // No disc in a drive this machine lacks is reported, and nothing plays.
  TIEDirectShow missing;
  missing.DVDDirectory = temp.File("no-disc");
  EXPECT_THROW(missing.Connect(), platform::EMediaError);
  EXPECT_FALSE(missing.IsGraphCreated());
  if (!std::filesystem::exists(platform::TDvdDisc::DefaultDevice())) {
    missing.DVDDirectory = "Default";
    EXPECT_THROW(missing.Connect(), platform::EMediaError);
  }
}

// A title of four seconds, spread over several stretches of the disc's
// navigation: its duration in time and frames, the frame shown and the
// position told after positioning forwards and back by time or by frame,
// and a run from a position playing the frames after it with their sound.
TEST(DvdPlayback, ATitleTellsItsDurationAndPositionAndIsPositionedByTimeOrFrame) {
  constexpr int kLong = 100;
  platform::testing::TempDir temp;
  const std::string mpg = temp.File("long.mpg"), disc = temp.File("disc");
  ASSERT_TRUE(MakeDisc(mpg, disc, kLong));
  const std::string played = temp.File("played.wav");
  TSoundStandIn standIn(played);

  TIEDirectShow ds;
  ds.DVDDirectory = disc;
  ds.RenderAudio = true;
  ds.Connect();
  EXPECT_EQ(ds.GetDuration(), kLong * 400000);  // 100 ns units
  ds.SetTimeFormat(1);
  EXPECT_EQ(ds.GetDuration(), kLong);

  const struct {
    uint8_t format;  // 1 frames, 5 media time
    int64_t position;
    int frame;
  } cases[] = {
      {1, 37, 37},      {1, 5, 5},   {5, 25100000, 63}, {1, kLong - 1, kLong - 1},
      {5, 4000000, 10}, {1, 80, 80}, {1, 0, 0},         {1, 80, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + ": " + std::to_string(c.position));
    ds.SetTimeFormat(c.format);
    ds.SetCurrentPosition(c.position);
    TIEBitmap frame;
    ASSERT_TRUE(ds.GetSample(&frame, false));
    EXPECT_EQ(Counter(frame), c.frame);
    EXPECT_EQ(ds.GetCurrentPosition(), c.format == 1 ? c.frame : c.frame * int64_t(400000));
    ds.SetTimeFormat(1);
    EXPECT_EQ(ds.GetCurrentPosition(), c.frame);
  }

  // Run from frame 80: the frames after it, and the sound from it.
  std::mutex m;
  std::condition_variable changed;
  std::vector<int> shown;
  bool complete = false;
  ds.OnNewFrame = [&](TIEDirectShow* sender) {
    TIEBitmap frame;
    ASSERT_TRUE(sender->GetSample(&frame, false));
    std::lock_guard l(m);
    shown.push_back(Counter(frame));
  };
  ds.OnEvent = [&](TIEDirectShow*, int event) {
    std::lock_guard l(m);
    complete = event == IEEC_COMPLETE;
    changed.notify_all();
  };
  ds.Run();
  {
    std::unique_lock l(m);
    ASSERT_TRUE(changed.wait_for(l, 60s, [&] { return complete; }));
    std::vector<int> after;
    for (int i = 81; i < kLong; ++i) after.push_back(i);
    EXPECT_EQ(shown, after);
  }
  EXPECT_EQ(ds.GetCurrentPosition(), kLong - 1);
  ds.Disconnect();
  EXPECT_NEAR(SoundSeconds(temp, played), (kLong - 80) / 25.0, 0.12);
}

// The sound of a played file is read in the video helper: what plays is
// the sound read in this process, sample for sample; the helper is seen
// while it plays and none is left after; a Stop or an abort ends it; and a
// file whose sound asks for more memory than a file of its size may is
// held by the helper's limits, the program's own memory untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/io/iedshow.h"
#include "platform/MediaFile.h"
#include "platform/MediaFile_Helper.h"
#include "platform/MediaSound.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/MediaReadHere.h"
#include "platform/tests/Sanitizer.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/VideoHelperProcesses.h"

using namespace imaging;
using namespace std::chrono_literals;

namespace {

using platform::testing::PeakBytes;
using platform::testing::ProcessExists;
using platform::testing::RunningVideoHelpers;
using platform::testing::TempDir;

// The video helpers this process started that read a file's sound: their
// command line asks for it, or, forked, their name says it.
std::vector<int> SoundHelpers() {
  std::vector<int> found;
  for (const int pid : RunningVideoHelpers()) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (line.find(std::string("\0sound\0", 7)) != std::string::npos ||
        name == platform::media::kSoundHelperName)
      found.push_back(pid);
  }
  return found;
}

// What this process held at most since ResetOwnPeak, in bytes.
uint64_t OwnPeakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) << 10;
  return 0;
}
uint64_t OwnHeldBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) << 10;
  return 0;
}
// The system starts this process's peak again from what it holds now.
bool ResetOwnPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return !clear.fail();
}

// The played sound given to a stand-in output, which writes it to a file.
struct TFileSoundOutput {
  explicit TFileSoundOutput(const std::string& file) {
    platform::TSoundOutput::SetDevice("wav", file);
  }
  ~TFileSoundOutput() { platform::TSoundOutput::SetDevice("", ""); }
};

// The samples of a WAV file the stand-in output wrote (16-bit, as played).
std::vector<int16_t> PlayedWavSamples(const TempDir& dir, const std::string& wav) {
  const std::string raw = dir.File("played.raw");
  EXPECT_TRUE(platform::testing::Ffmpeg("-i " + wav + " -f s16le " + raw));
  const std::vector<uint8_t> bytes = platform::testing::ReadBytes(raw);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The whole sound of File, read in this process.
std::vector<int16_t> SoundReadHere(const std::string& file, int& rate, int& channels) {
  platform::testing::TMediaReadHere here;
  platform::TMediaSound sound(file, "");
  rate = sound.SampleRate();
  channels = sound.Channels();
  std::vector<int16_t> all, samples;
  int64_t time = 0;
  while (sound.ReadNext(samples, time)) all.insert(all.end(), samples.begin(), samples.end());
  return all;
}

// What a playing object tells, gathered from its thread, with the sound
// helpers running as each frame came.
struct TSoundLog {
  std::mutex m;
  std::condition_variable changed;
  int frames = 0, event = 0;
  std::vector<int> helpers;
  void Attach(TIEDirectShow& ds) {
    ds.OnNewFrame = [this](TIEDirectShow*) {
      std::lock_guard l(m);
      ++frames;
      // The sound may start a frame or two after the pictures.
      if (helpers.empty()) helpers = SoundHelpers();
      changed.notify_all();
    };
    ds.OnEvent = [this](TIEDirectShow*, int e) {
      std::lock_guard l(m);
      event = e;
      changed.notify_all();
    };
  }
  template <class Done>
  bool WaitFor(Done done) {
    std::unique_lock l(m);
    return changed.wait_for(l, 60s, done);
  }
};

// A video of Seconds with a tone in stereo AAC of SoundSeconds.
std::string MakeToneClip(const TempDir& dir, const std::string& name, double seconds,
                         double soundSeconds) {
  const std::string path = dir.File(name);
  EXPECT_TRUE(platform::testing::Ffmpeg(
      "-f lavfi -i testsrc=size=160x120:rate=25:d=" + std::to_string(seconds) +
      " -f lavfi -i sine=f=440:sample_rate=44100:d=" + std::to_string(soundSeconds) +
      " -map 0:v -map 1:a -ac 2 -c:v mpeg4 -c:a aac " + path));
  return path;
}

}  // namespace

// A played file's sound is read in a helper process, which is seen while
// the file plays and gone once it ended; what reached the sound output is
// the sound this process reads, sample for sample.
TEST(FileSound, APlayedFilesSoundIsReadInTheHelperAsItIsReadHere) {
  TempDir dir;
  // The sound ends before the video: all of it is played before the end.
  const std::string clip = MakeToneClip(dir, "tone.mp4", 2, 1.2);
  const std::string played = dir.File("played.wav");
  {
    TFileSoundOutput output(played);
    TIEDirectShow ds;
    TSoundLog log;
    log.Attach(ds);
    ds.FileInput = clip;
    ds.RenderAudio = true;
    ds.ReferenceClockKind = 6;
    ds.Connect();
    ds.Run();
    ASSERT_TRUE(log.WaitFor([&] { return log.event != 0; }));
    EXPECT_EQ(log.event, IEEC_COMPLETE);
    EXPECT_GT(log.frames, 0);
    ASSERT_EQ(log.helpers.size(), 1u);
    ds.Disconnect();
    EXPECT_FALSE(ProcessExists(log.helpers[0]));
    EXPECT_TRUE(RunningVideoHelpers().empty());
  }
  int rate = 0, channels = 0;
  const std::vector<int16_t> here = SoundReadHere(clip, rate, channels);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 2);
  ASSERT_GT(here.size(), size_t(44100 * 2));
  const std::vector<int16_t> heard = PlayedWavSamples(dir, played);
  ASSERT_EQ(heard.size(), here.size());
  EXPECT_TRUE(heard == here);
}

// A Stop ends the helper reading the sound of the file it plays, which a
// run after it starts again; Disconnect leaves none either.
TEST(FileSound, AStopEndsTheSoundsHelper) {
  TempDir dir;
  const std::string clip = MakeToneClip(dir, "long.mkv", 20, 20);
  TFileSoundOutput output(dir.File("played.wav"));
  TIEDirectShow ds;
  TSoundLog log;
  log.Attach(ds);
  ds.FileInput = clip;
  ds.RenderAudio = true;
  ds.ReferenceClockKind = 6;
  ds.Connect();
  // Connected, the file's sound is known; nothing reads it until it plays.
  EXPECT_TRUE(SoundHelpers().empty());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    {
      std::lock_guard l(log.m);
      log.helpers.clear();
    }
    ds.Run();
    // Frames shown by the sound's clock: the sound plays, between its reads.
    {
      std::lock_guard l(log.m);
      log.frames = 0;
    }
    ASSERT_TRUE(log.WaitFor([&] { return log.frames >= 8; }));
    std::vector<int> seen;
    {
      std::lock_guard l(log.m);
      seen = log.helpers;
    }
    ASSERT_EQ(seen.size(), 1u);
    ds.Stop();
    EXPECT_FALSE(ProcessExists(seen[0]));
    EXPECT_TRUE(SoundHelpers().empty());
  }
  ds.Run();
  ASSERT_TRUE(log.WaitFor([&] { return log.frames >= 3; }));
  ds.Disconnect();
  EXPECT_TRUE(RunningVideoHelpers().empty());
}

// An abort ends the helper whatever it is doing (here waiting for a file
// that never comes, a named pipe no one writes): the opening raises EAbort
// and no process of it is left; an abort raised before the opening starts
// none.
TEST(FileSound, AnAbortEndsTheSoundsHelperAndLeavesNoProcess) {
  TempDir dir;
  const std::string pipe = dir.File("never.mp4");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::vector<int> seen;
  auto abort = [&] {
    if (seen.empty()) seen = SoundHelpers();
    return !seen.empty();
  };
  EXPECT_THROW(platform::TMediaSound(pipe, "", abort), platform::EAbort);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(ProcessExists(seen[0]));
  EXPECT_TRUE(RunningVideoHelpers().empty());
  bool asked = false;
  EXPECT_THROW(platform::TMediaSound(pipe, "",
                                     [&] {
                                       asked = true;
                                       return true;
                                     }),
               platform::EAbort);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(RunningVideoHelpers().empty());
}

// A file of a small video and twelve sound tracks each stating a million
// samples a second in sixteen channels (some 140 KB): as the decoders look
// at its streams each track's decoder sets aside 67 MB, cleared, some
// 800 MB in all. The helper reading its sound is held to what a file of its
// size and its sound may cost (the decoders that would pass it are not
// opened), the file plays, and this process holds nothing of what the
// tracks ask for.
TEST(FileSound, ASoundThatAsksForMoreMemoryThanItsFileMayIsHeldByTheHelper) {
  // Without the address-space limit (see the helper's limits) the
  // sanitizer's build would hold what the file asks for.
  if (platform::testing::kSanitized) GTEST_SKIP();
  TempDir dir;
  const std::string path = dir.File("tracks.mkv");
  std::string tracks;
  for (int i = 0; i < 12; ++i) tracks += " -map 1:a";
  ASSERT_TRUE(
      platform::testing::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25:d=1 -f lavfi -i "
                                "sine=f=440:sample_rate=1000000:d=0.002 -map 0:v" +
                                tracks + " -c:v mpeg4 -c:a tta -sample_fmt s32 -ac 16 " + path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // What the helper holds besides its limit: its libraries, as it starts.
  constexpr uint64_t kHelperAtStart = uint64_t{100} << 20;
  const uint64_t limit = platform::media::SoundFullMemory(uint64_t(st.st_size)) + kHelperAtStart;
  ASSERT_TRUE(ResetOwnPeak());
  const uint64_t before = OwnHeldBytes();
  {
    platform::TMediaSound sound(path, "");
    const std::vector<int> helpers = SoundHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_LT(PeakBytes(helpers[0]), limit);
    EXPECT_EQ(sound.SampleRate(), 1000000);
    // Its samples are no sound the decoder makes anything of: what the
    // reading says of them is the decoder's; what it held is the test's.
    std::vector<int16_t> samples;
    int64_t time = 0;
    try {
      while (sound.ReadNext(samples, time)) {
      }
    } catch (const platform::EMediaError&) {
    }
    EXPECT_LT(PeakBytes(helpers[0]), limit);
  }
  EXPECT_TRUE(RunningVideoHelpers().empty());
  // Played, its frames come, its sound read in the helper.
  const std::string played = dir.File("played.wav");
  {
    TFileSoundOutput output(played);
    TIEDirectShow ds;
    TSoundLog log;
    log.Attach(ds);
    ds.FileInput = path;
    ds.RenderAudio = true;
    ds.ReferenceClockKind = 6;
    ds.Connect();
    ds.Run();
    ASSERT_TRUE(log.WaitFor([&] { return log.event != 0; }));
    EXPECT_EQ(log.event, IEEC_COMPLETE);
    EXPECT_GT(log.frames, 0);
    ASSERT_EQ(log.helpers.size(), 1u);
    ds.Disconnect();
  }
  EXPECT_LT(OwnPeakBytes(), before + (uint64_t{100} << 20));
  EXPECT_TRUE(RunningVideoHelpers().empty());
}

// A run from a position plays the sound from there: the sound before it is
// passed over in the helper, and what reaches the output is the sound read
// here from the first piece that ends past the position on.
TEST(FileSound, ARunFromAPositionPlaysTheSoundFromThereAsReadHere) {
  TempDir dir;
  const std::string clip = MakeToneClip(dir, "tone.mkv", 3, 2.5);
  constexpr int64_t kFrom = 15000000;  // 1.5 s: frame 37's time is 1.48 s
  // Passed over in the helper: the first piece is the one that holds the
  // time.
  int rate = 0, channels = 0;
  const std::vector<int16_t> all = SoundReadHere(clip, rate, channels);
  std::vector<int16_t> here;
  int64_t firstHere = -1;
  {
    platform::testing::TMediaReadHere readHere;
    platform::TMediaSound sound(clip, "");
    std::vector<int16_t> samples;
    int64_t time = 0;
    while (sound.ReadNext(samples, time)) {
      const int64_t length = int64_t(samples.size()) / channels * 10000000 / rate;
      if (time + length <= kFrom) continue;
      if (firstHere < 0) firstHere = time;
      here.insert(here.end(), samples.begin(), samples.end());
    }
  }
  ASSERT_GT(firstHere, 0);
  {
    platform::TMediaSound sound(clip, "");
    sound.PassOver(kFrom);
    std::vector<int16_t> samples, read;
    int64_t time = 0, first = -1;
    while (sound.ReadNext(samples, time)) {
      if (first < 0) first = time;
      read.insert(read.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(first, firstHere);
    EXPECT_TRUE(read == here);
  }
  // Played from there.
  const std::string played = dir.File("played.wav");
  {
    TFileSoundOutput output(played);
    TIEDirectShow ds;
    TSoundLog log;
    log.Attach(ds);
    ds.FileInput = clip;
    ds.RenderAudio = true;
    ds.ReferenceClockKind = 6;
    ds.Connect();
    ds.SetCurrentPosition(kFrom);
    const int64_t shownAt = ds.GetCurrentPosition();
    ASSERT_GT(shownAt, 0);
    ds.Run();
    ASSERT_TRUE(log.WaitFor([&] { return log.event != 0; }));
    EXPECT_EQ(log.event, IEEC_COMPLETE);
    ds.Disconnect();
    // The sound plays from the frame shown.
    std::vector<int16_t> expected;
    {
      platform::testing::TMediaReadHere readHere;
      platform::TMediaSound sound(clip, "");
      std::vector<int16_t> samples;
      int64_t time = 0;
      while (sound.ReadNext(samples, time))
        if (time + int64_t(samples.size()) / channels * 10000000 / rate > shownAt)
          expected.insert(expected.end(), samples.begin(), samples.end());
    }
    EXPECT_TRUE(PlayedWavSamples(dir, played) == expected);
  }
  EXPECT_GT(all.size(), here.size());
  EXPECT_TRUE(RunningVideoHelpers().empty());
}

// The sound of honest files of each common container and sound codec reads
// through the helper as ffmpeg decodes it, sample for sample: the helper
// opens every such container on its terms (the file alone, by the demuxers
// of files), and the video's packets passed over by the container's reader
// take nothing of the sound's.
TEST(FileSound, EachContainersSoundReadsAsFfmpegDecodesIt) {
  const struct {
    const char* file;
    const char* codecs;
  } cases[] = {
      {"aac.mp4", "-c:v mpeg4 -c:a aac"},          {"pcm.mov", "-c:v mpeg4 -c:a pcm_s16le"},
      {"vorbis.mkv", "-c:v mpeg4 -c:a libvorbis"}, {"opus.webm", "-c:v libvpx -c:a libopus"},
      {"mp3.avi", "-c:v mpeg4 -c:a libmp3lame"},   {"pcm.avi", "-c:v mpeg4 -c:a pcm_s16le"},
      {"mp2.ts", "-c:v mpeg2video -c:a mp2"},      {"mp2.mpg", "-c:v mpeg2video -c:a mp2"},
      {"mp3.flv", "-c:v flv1 -c:a libmp3lame"},    {"vorbis.ogv", "-c:v libtheora -c:a libvorbis"},
      {"wma.wmv", "-c:v wmv2 -c:a wmav2"},         {"flac.mkv", "-c:v mpeg4 -c:a flac"},
      {"ac3.mkv", "-c:v mpeg4 -c:a ac3"},          {"pcm.nut", "-c:v mpeg4 -c:a pcm_s16le"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir.File(c.file);
    ASSERT_TRUE(
        platform::testing::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25:d=1 -f lavfi -i "
                                  "sine=f=440:sample_rate=48000:d=1 -map 0:v -map 1:a -ac 2 " +
                                  std::string(c.codecs) + " " + path));
    const std::string raw = dir.File("decoded.raw");
    ASSERT_TRUE(platform::testing::Ffmpeg("-i " + path + " -map 0:a:0 -f s16le -ac 2 " + raw));
    const std::vector<uint8_t> bytes = platform::testing::ReadBytes(raw);
    std::vector<int16_t> decoded(bytes.size() / 2);
    std::memcpy(decoded.data(), bytes.data(), decoded.size() * 2);
    platform::TMediaSound sound(path, "");
    EXPECT_EQ(sound.Channels(), 2);
    EXPECT_EQ(SoundHelpers().size(), 1u);
    std::vector<int16_t> read, samples;
    int64_t time = 0;
    while (sound.ReadNext(samples, time)) read.insert(read.end(), samples.begin(), samples.end());
    EXPECT_EQ(read.size(), decoded.size());
    EXPECT_TRUE(read == decoded);
  }
  EXPECT_TRUE(RunningVideoHelpers().empty());
}

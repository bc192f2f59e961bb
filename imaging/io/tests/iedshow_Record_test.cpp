// Recording and sound: a generated camera and microphone (FFmpeg's virtual
// inputs) and files that ffmpeg makes here are recorded with the encoders
// chosen, checked by ffprobe and by ffmpeg's own decode of them; sound is
// played on a stand-in output that writes what it is given to a file.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iedshow.h"
#include "platform/MediaFile.h"
#include "platform/MediaSound.h"
#include "platform/MediaWriter.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace std::chrono_literals;

namespace {

constexpr int kRecordedFrames = 20;

// What a playing object tells, gathered from its thread.
struct TLog {
  std::mutex m;
  std::condition_variable changed;
  int frames = 0;
  int event = 0;
  void Attach(TIEDirectShow& ds) {
    ds.OnNewFrame = [this](TIEDirectShow*) {
      std::lock_guard l(m);
      ++frames;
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

class RecordingTest : public ::testing::Test {
 protected:
  std::string Shell(const std::string& command) {
    const std::string out = temp.File("out.txt");
    if (std::system((command + " > " + out + " 2>/dev/null").c_str()) != 0)
      ADD_FAILURE() << "failed: " << command;
    std::string text;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, f)) text += buf;
      std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.pop_back();
    return text;
  }
  // Entries of a stream of the file as ffprobe tells them, one a line.
  std::string Probe(const std::string& file, const std::string& stream, const std::string& entries,
                    bool count = false) {
    return Shell("ffprobe -v error " + std::string(count ? "-count_frames " : "") +
                 "-select_streams " + stream + " -show_entries stream=" + entries +
                 " -of default=nw=1:nk=1 " + file);
  }
  // A clip whose frame N shows N as eight blocks of 8 pixels (64 x 16),
  // with a tone when Sound; and, when Silent names one, the same clip
  // without sound, written by the same run of ffmpeg.
  std::string MakeCounterClip(const std::string& name, bool sound, const std::string& silent = {}) {
    const std::string path = temp.File(name);
    const std::string video =
        "-frames:v " + std::to_string(kRecordedFrames) +
        " -vf \"format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X/8))),2),235,16)'"
        ":cb=128:cr=128\" -c:v mpeg4 -q:v 2 -g 5 -bf 0 -shortest ";
    Shell("ffmpeg -nostdin -v error -y -f lavfi -i color=c=black:s=64x16:r=25 " +
          std::string(sound ? "-f lavfi -i sine=f=440:sample_rate=22050 " : "") + "-map 0:v " +
          (sound ? "-map 1:a -c:a pcm_s16le " : "") + video + path +
          (silent.empty() ? "" : " -map 0:v " + video + temp.File(silent)));
    return path;
  }
  // The numbers that the frames of a recorded file show, every frame as
  // ffmpeg decodes it, none dropped or repeated (-1 for one that shows no
  // number).
  std::vector<int> DecodedCounters(const std::string& file) {
    const std::string raw = temp.File("frames.rgb");
    Shell("ffmpeg -nostdin -v error -y -i " + file + " -vsync 0 -f rawvideo -pix_fmt rgb24 " + raw);
    std::vector<int> numbers;
    std::vector<uint8_t> px(64 * 16 * 3);
    FILE* f = std::fopen(raw.c_str(), "rb");
    while (f && std::fread(px.data(), 1, px.size(), f) == px.size()) {
      int n = 0;
      for (int k = 0; k < 8; ++k) {
        const uint8_t g = px[(8 * 64 + k * 8 + 4) * 3 + 1];
        if (g > 96 && g < 160) n = -1;
        if (n >= 0 && g >= 160) n |= 1 << k;
      }
      numbers.push_back(n);
    }
    if (f) std::fclose(f);
    return numbers;
  }

  platform::testing::TempDir temp;
};

}  // namespace

struct TEncoders {
  const char* file;
  const char* video;
  const char* audio;
  const char* videoName;  // as ffprobe names the streams' codecs
  const char* audioName;
};

// One case a pair of encoders: each costs one recording and its probes.
class RecordingEncodersTest : public RecordingTest,
                              public ::testing::WithParamInterface<TEncoders> {};

TEST_P(RecordingEncodersTest, CaptureIsRecordedWithTheChosenEncoders) {
  const TEncoders& c = GetParam();
  TIEDirectShow ds;
  TLog log;
  log.Attach(ds);
  ds.VideoInputFormat = "lavfi";
  // Held to real time, as a camera and a microphone deliver.
  ds.VideoInputFilter = "testsrc=s=64x48:r=25,realtime";
  ds.AudioInputFormat = "lavfi";
  ds.AudioInputFilter = "sine=f=440:sample_rate=44100,arealtime";
  ds.VideoCodecFilter = c.video;
  ds.AudioCodecFilter = c.audio;
  ds.FileOutput = temp.File(c.file);
  // The system's clock, whose reads tell that sound arrived: once as the
  // run begins, then as each piece comes, after the one before it was
  // written.
  int clockReads = 0;
  ds.CaptureClock = [&] {
    std::lock_guard l(log.m);
    ++clockReads;
    log.changed.notify_all();
    return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count() /
                   100);
  };
  ds.Connect();
  ds.Run();
  ASSERT_TRUE(log.WaitFor([&] { return log.frames >= 8 && clockReads >= 3; }));
  ds.Stop();
  ds.Disconnect();
  std::istringstream video(Probe(ds.FileOutput, "v:0", "codec_name,width,nb_read_frames", true));
  std::string name, width, frames;
  video >> name >> width >> frames;
  EXPECT_EQ(name, c.videoName);
  EXPECT_EQ(width, "64");
  EXPECT_GE(std::atoi(frames.c_str()), 8);
  std::istringstream audio(Probe(ds.FileOutput, "a:0", "codec_name,nb_read_frames", true));
  audio >> name >> frames;
  EXPECT_EQ(name, c.audioName);
  EXPECT_GT(std::atoi(frames.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, RecordingEncodersTest,
    ::testing::Values(TEncoders{"plain.avi", "", "", "rawvideo", "pcm_s16le"},
                      TEncoders{"coded.avi", "mpeg4", "mp2", "mpeg4", "mp2"},
                      TEncoders{"jpeg.avi", "mjpeg", "pcm_s16le", "mjpeg", "pcm_s16le"},
                      TEncoders{"media.asf", "wmv2", "wmav2", "wmv2", "wmav2"}),
    [](const ::testing::TestParamInfo<TEncoders>& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(RecordingTest, APlayedFileIsRecordedFrameForFrameAndAgainAfterStop) {
  const std::string clip = MakeCounterClip("counter.mkv", false);
  TIEDirectShow ds;
  TLog log;
  log.Attach(ds);
  ds.FileInput = clip;
  ds.VideoCodecFilter = "mpeg4";
  ds.FileOutput = temp.File("copy.avi");
  ds.ReferenceClockKind = 1;  // no clock: as fast as it decodes
  ds.Connect();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      std::lock_guard l(log.m);
      log.event = 0;
    }
    ds.Run();
    ASSERT_TRUE(log.WaitFor([&] { return log.event != 0; }));
    EXPECT_EQ(log.event, IEEC_COMPLETE);
    ds.Stop();
    // Every frame, in its order: a count and a selection by one decode.
    std::vector<int> every(kRecordedFrames);
    for (int i = 0; i < kRecordedFrames; ++i) every[size_t(i)] = i;
    EXPECT_EQ(DecodedCounters(ds.FileOutput), every);
  }
}

TEST_F(RecordingTest, WhatCannotBeRecordedIsRefusedAtConnect) {
  const struct {
    const char* file;
    const char* video;
    const char* audio;
  } cases[] = {
      {"clip.mp4", "", ""},        // not a file type the recorder writes
      {"clip.avi", "nosuch", ""},  // no such encoder
      {"clip.avi", "mp2", ""},     // a sound encoder for the video
      {"clip.avi", "", "mpeg4"},   // a video encoder for the sound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.video + " " + c.audio);
    TIEDirectShow ds;
    ds.VideoInputFormat = "lavfi";
    ds.VideoInputFilter = "testsrc=s=32x32:r=25";
    ds.AudioInputFormat = "lavfi";
    ds.AudioInputFilter = "sine";
    ds.VideoCodecFilter = c.video;
    ds.AudioCodecFilter = c.audio;
    ds.FileOutput = temp.File(c.file);
    EXPECT_THROW(ds.Connect(), platform::EMediaError);
    EXPECT_FALSE(ds.IsGraphCreated());
  }
}

TEST_F(RecordingTest, SoundPlaysOnTheOutputAndSetsTheClock) {
  const std::string clip = MakeCounterClip("tone.mkv", true, "silent.mkv");
  const std::string played = temp.File("played.wav");
  struct TStandIn {
    TStandIn(const std::string& file) { platform::TSoundOutput::SetDevice("wav", file); }
    ~TStandIn() { platform::TSoundOutput::SetDevice("", ""); }
  } standIn(played);
  // Played by the sound output's clock, then by none: all frames come
  // either way; by the sound's clock the last frame waits for the sound
  // before it, so the sound of the whole clip has reached the output.
  for (uint8_t kind : {6, 1}) {
    SCOPED_TRACE(int(kind));
    TIEDirectShow ds;
    TLog log;
    log.Attach(ds);
    ds.FileInput = clip;
    ds.RenderAudio = true;
    ds.ReferenceClockKind = kind;
    ds.Connect();
    ds.Run();
    ASSERT_TRUE(log.WaitFor([&] { return log.event != 0; }));
    EXPECT_EQ(log.event, IEEC_COMPLETE);
    EXPECT_EQ(log.frames, kRecordedFrames);
    ds.Disconnect();
    if (kind == 1) continue;
    // Its sample rate, then its duration, told by one run of ffprobe.
    std::istringstream probed(
        Shell("ffprobe -v error -select_streams a:0 -show_entries "
              "stream=sample_rate:format=duration -of default=nw=1:nk=1 " +
              played));
    std::string rate, duration;
    std::getline(probed, rate);
    std::getline(probed, duration);
    EXPECT_NEAR(std::atof(duration.c_str()), kRecordedFrames / 25.0, 0.12);
    EXPECT_EQ(rate, "22050");
  }
  // An output that is not there is reported when connecting.
  platform::TSoundOutput::SetDevice("alsa", "no-such-card");
  TIEDirectShow ds;
  ds.FileInput = clip;
  ds.RenderAudio = true;
  EXPECT_THROW(ds.Connect(), platform::EMediaError);
  // A file without sound plays none and needs no output.
  ds.FileInput = temp.File("silent.mkv");
  ds.Connect();
  EXPECT_TRUE(ds.IsGraphCreated());
}

// Sound is laid where its times say (as the clock-held capture gives them):
// a gap is filled with silence and a stretch that overlaps sound already
// written is left out, while sound a little off still follows on.
TEST_F(RecordingTest, RecordedSoundFollowsItsTimes) {
  const struct {
    const char* name;
    int64_t secondAt;  // 100 ns; the first tenth of a second starts at 0
    double seconds;    // the sound the file holds
  } cases[] = {
      {"follows on", 1000000, 0.2},
      {"half a millisecond late", 1005000, 0.2},
      {"a gap of a fifth of a second", 3000000, 0.4},
      {"overlapping by half", 500000, 0.15},
  };
  // Each file's sound is decoded by one run of ffmpeg for all of them.
  std::string decode = "ffmpeg -nostdin -v error -y";
  for (size_t i = 0; i < std::size(cases); ++i)
    decode += " -i " + temp.File("sound" + std::to_string(i) + ".avi");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string file = temp.File("sound" + std::to_string(i) + ".avi");
    decode += " -map " + std::to_string(i) + ":a -f s16le " + file + ".s16";
    {
      platform::TMediaVideoSpec video;
      video.Width = video.Height = 16;
      platform::TMediaAudioSpec audio;
      audio.SampleRate = 8000;
      audio.Channels = 1;
      platform::TMediaWriter writer(file, "avi", video, &audio);
      const std::vector<uint8_t> frame(16 * 16 * 3, 0);
      writer.WriteVideo(frame.data(), 0);
      const std::vector<int16_t> tenth(800, 1000);
      writer.WriteAudio(tenth.data(), 800, 0);
      writer.WriteAudio(tenth.data(), 800, c.secondAt);
      writer.Finish();
    }
  }
  Shell(decode);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The sound decoded, counted in bytes of 16-bit samples at 8000 a second.
    const std::string decoded = temp.File("sound" + std::to_string(i) + ".avi.s16");
    ASSERT_TRUE(std::filesystem::exists(decoded));
    EXPECT_NEAR(double(std::filesystem::file_size(decoded)) / 16000.0, cases[i].seconds, 0.002);
  }
}

// A microphone whose clock runs fast or slow against the recorder's: each
// piece of its sound (a hundredth of a second by its own times) arrives
// while the recorder's clock, which the test drives, moves on by Step.
// While the drift stays within the tolerance, or with none set, the sound
// keeps its own times; once it drifts further, its times are set to the
// clock's, what would overlap sound already written is left out and a gap
// is filled with silence, so that the file holds as much sound as the
// clock ran.
struct TDrift {
  const char* name;
  int pieces;
  int64_t step;    // 100 ns
  int tolerance;   // milliseconds
  double seconds;  // the sound the file holds
};

// One case a drift: each costs one recording and one decode.
class RecordingDriftTest : public RecordingTest, public ::testing::WithParamInterface<TDrift> {};

TEST_P(RecordingDriftTest, CapturedSoundIsHeldToTheClockOnceItDriftsPastTheTolerance) {
  const TDrift& c = GetParam();
  TIEDirectShow ds;
  TLog log;
  log.Attach(ds);
  int clockReads = 0;
  ds.CaptureClock = [&] {
    std::lock_guard l(log.m);
    log.changed.notify_all();
    return clockReads++ * c.step;
  };
  ds.VideoInputFormat = "lavfi";
  ds.VideoInputFilter = "testsrc=s=32x24:r=25:duration=0.2";
  ds.AudioInputFormat = "lavfi";
  ds.AudioInputFilter = "sine=f=440:sample_rate=8000:samples_per_frame=80:duration=" +
                        std::to_string(c.pieces / 100.0);
  ds.ClockErrorTolerance = c.tolerance;
  ds.FileOutput = temp.File("drift.avi");
  ds.Connect();
  ds.Run();
  // The clock is read as the run begins and as each piece arrives.
  ASSERT_TRUE(log.WaitFor([&] { return log.event == IEEC_COMPLETE && clockReads > c.pieces; }));
  ds.Stop();
  ds.Disconnect();
  // 16-bit samples at 8000 a second.
  const double sound = std::atol(Shell("ffmpeg -nostdin -v error -i " + ds.FileOutput +
                                       " -map 0:a -f s16le - | wc -c")
                                     .c_str()) /
                       16000.0;
  EXPECT_NEAR(sound, c.seconds, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Drift, RecordingDriftTest,
    ::testing::Values(TDrift{"a quarter fast, no tolerance", 250, 80000, -1, 2.5},
                      TDrift{"a quarter fast, within the tolerance", 250, 80000, 5000, 2.5},
                      TDrift{"a quarter fast, past the tolerance", 250, 80000, 40, 2.0},
                      TDrift{"a quarter fast, no drift allowed", 250, 80000, 0, 2.0},
                      TDrift{"a fifth slow, no tolerance", 160, 125000, -1, 1.6},
                      TDrift{"a fifth slow, past the tolerance", 160, 125000, 40, 2.0}),
    [](const ::testing::TestParamInfo<TDrift>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      return name;
    });

// Honest videos read as they play: frames turned as a phone's display
// matrix says, counts of the frames an edit list lets play, motion-JPEG
// streams, fragmented MP4; and what is no video refused in words on every
// road (text files, single JPEGs), what a preview counts bounded, a nested
// compressed movie header refused before it is inflated again, and a
// Cancel given before a read begins heard.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/MediaFile_Index.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/FileUse.h"
#include "platform/tests/FrameDifference.h"
#include "platform/tests/TempDir.h"

using namespace imaging;

namespace {

using platform::testing::Ffmpeg;
using platform::testing::MeanDifference;
using platform::testing::ReadBytes;
using platform::testing::RefusalOf;
using platform::testing::TempDir;
using platform::testing::WriteBytes;

// What a command prints, trimmed.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The frames ffprobe decodes of Path.
int64_t FfprobeFrames(const std::string& path) {
  const std::string n = Output(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 '" +
      path + "'");
  return n.empty() ? -1 : std::stoll(n);
}

// The frames as ffmpeg's decoders give and show them, 24-bit, blue first.
std::vector<uint8_t> FfmpegFrames(const std::string& path, const std::string& options = "") {
  const std::string out = path + ".bgr";
  if (!Ffmpeg(options + " -i '" + path + "' -f rawvideo -pix_fmt bgr24 '" + out + "'")) return {};
  return ReadBytes(out);
}

// Every frame of Video reads as Want holds them (of W x H each).
void ExpectFramesAre(platform::TMediaFile& video, const std::vector<uint8_t>& want, int w, int h) {
  ASSERT_EQ(video.Width(), w);
  ASSERT_EQ(video.Height(), h);
  const size_t frameBytes = size_t(w) * size_t(h) * 3;
  ASSERT_GT(want.size(), 0u);
  const int64_t frames = int64_t(want.size() / frameBytes);
  EXPECT_EQ(video.FrameCount(), frames);
  std::vector<uint8_t> pixels;
  for (int64_t i = 0; i < frames; ++i) {
    video.ReadFrame(i, pixels);
    ASSERT_EQ(pixels.size(), frameBytes) << "frame " << i;
    EXPECT_LT(MeanDifference(pixels.data(), want.data() + size_t(i) * frameBytes, frameBytes), 3.0)
        << "frame " << i;
  }
}

// The first track header's matrix made a mirror: each row read right to
// left.
bool MirrorTrack(std::vector<uint8_t>& b, uint32_t width) {
  const auto tkhd = platform::testing::FindBox(b, {"moov", "trak", "tkhd"});
  if (!tkhd || b[tkhd->at + 8] != 0) return false;
  const size_t matrix = tkhd->at + 48;
  const uint32_t m[9] = {0xFFFF0000u, 0, 0, 0, 0x00010000u, 0, width << 16, 0, 0x40000000u};
  for (size_t i = 0; i < 9; ++i) platform::testing::PutU32(b, matrix + 4 * i, m[i]);
  return true;
}

}  // namespace

// A phone's portrait video is stored on its side with a display matrix that
// turns it: read turned as ffmpeg shows it (240 x 320 from frames stored at
// 320 x 240), by quarter and half turns and mirrored, in full, through the
// grid's and the preview's road (OpenMediaFile), and frame by frame.
TEST(MediaHonest, FramesAreTurnedAsTheDisplayMatrixSays) {
  TempDir dir;
  const std::string plain = dir.File("plain.mp4");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 10 -c:v libx264 " + plain));
  struct TCase {
    const char* name;
    int rotate;  // -1: mirrored
    int w, h;
  };
  const TCase cases[] = {{"portrait90.mp4", 90, 240, 320},
                         {"portrait270.mov", 270, 240, 320},
                         {"upside180.mp4", 180, 320, 240},
                         {"mirrored.mp4", -1, 320, 240}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    std::vector<uint8_t> want;
    if (c.rotate >= 0) {
      ASSERT_TRUE(Ffmpeg("-i " + plain + " -c copy -metadata:s:v:0 rotate=" +
                         std::to_string(c.rotate) + " " + path));
      want = FfmpegFrames(path);
    } else {
      std::vector<uint8_t> b = ReadBytes(plain);
      ASSERT_TRUE(MirrorTrack(b, 320));
      WriteBytes(path, b);
      want = FfmpegFrames(plain, "");
      const std::string flipped = dir.File("flipped.bgr");
      ASSERT_TRUE(Ffmpeg("-i " + plain + " -vf hflip -f rawvideo -pix_fmt bgr24 " + flipped));
      want = ReadBytes(flipped);
    }
    try {
      platform::TMediaFile video(path);
      ExpectFramesAre(video, want, c.w, c.h);
    } catch (const platform::Exception& e) {
      ADD_FAILURE() << e.Message();
    }
    TImagingIO io;
    ASSERT_EQ(io.OpenMediaFile(path), 10) << io.MediaFailure();
    EXPECT_EQ(io.Params().Width, c.w);
    EXPECT_EQ(io.Params().Height, c.h);
    TIEBitmap bitmap;
    io.SetAttachedBitmap(&bitmap);
    io.LoadMediaFrame(3);
    EXPECT_FALSE(io.Aborting) << io.MediaFailure();
    EXPECT_EQ(bitmap.Width(), c.w);
    EXPECT_EQ(bitmap.Height(), c.h);
    io.SetAttachedBitmap(nullptr);
  }
}

// A video cut by a stream copy keeps the samples from the key frame before
// the cut and an edit list that drops them: the count is of the frames
// that play, as ffprobe counts them, and every one of them reads as ffmpeg
// decodes it, in MP4 and QuickTime; a fragmented MP4 reads whole too.
TEST(MediaHonest, FrameCountsAreTheFramesThatPlay) {
  TempDir dir;
  const std::string source = dir.File("source.mp4");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 100 -c:v libx264 -g 25 " +
                     source));
  for (const char* name : {"trimmed.mp4", "trimmed.mov", "fragmented.mp4"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    if (std::string(name) == "fragmented.mp4")
      ASSERT_TRUE(Ffmpeg("-i " + source + " -c copy -movflags frag_keyframe+empty_moov " + path));
    else
      ASSERT_TRUE(Ffmpeg("-ss 1.3 -i " + source + " -c copy " + path));
    const int64_t plays = FfprobeFrames(path);
    ASSERT_GT(plays, 0);
    if (std::string(name) != "fragmented.mp4") EXPECT_EQ(plays, 67);
    try {
      platform::TMediaFile video(path);
      ExpectFramesAre(video, FfmpegFrames(path), 160, 120);
    } catch (const platform::Exception& e) {
      ADD_FAILURE() << e.Message();
    }
    EXPECT_EQ(GetFileFrameCount(path), plays);
    TImagingIO io;
    ASSERT_EQ(io.OpenMediaFile(path), plays) << io.MediaFailure();
    TIEBitmap bitmap;
    io.SetAttachedBitmap(&bitmap);
    io.LoadMediaFrame(int(plays - 1));
    EXPECT_FALSE(io.Aborting) << io.MediaFailure();
    io.SetAttachedBitmap(nullptr);
  }
}

// A raw motion-JPEG stream of ten frames is a video of ten frames; one JPEG
// alone under the same name stays a still picture, for a picture reader.
TEST(MediaHonest, MotionJpegStreamsAreVideos) {
  TempDir dir;
  const std::string path = dir.File("clip.mjpeg"), one = dir.File("one.mjpeg");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 10 -c:v mjpeg -f mjpeg " + path));
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 1 -c:v mjpeg -f mjpeg " + one));
  try {
    platform::TMediaFile video(path);
    ExpectFramesAre(video, FfmpegFrames(path), 320, 240);
  } catch (const platform::Exception& e) {
    ADD_FAILURE() << e.Message();
  }
  EXPECT_EQ(GetFileFrameCount(path), 10);
  TImagingIO io;
  EXPECT_EQ(io.OpenMediaFile(path), 10) << io.MediaFailure();
  EXPECT_NE(RefusalOf(one).find("still picture"), std::string::npos) << RefusalOf(one);
}

// Text files the decoders would show as pictures of their characters are
// refused in words, opened in full, for a preview and for a count; no
// decoder's name of their kind reaches the words.
TEST(MediaHonest, TextFilesAreNoVideos) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "A line of a plain text file, number " + std::to_string(i) + "\n";
  for (const char* name : {"notes.txt", "readme.nfo", "art.ans"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    std::ofstream(path) << (std::string(name) == "art.ans" ? "\x1b[1;31m" : "") << text;
    const std::string refusal = RefusalOf(path);
    EXPECT_NE(refusal.find("text, not a video"), std::string::npos) << refusal;
    EXPECT_NE(RefusalOf(path, platform::kMediaPreviewFramePixels).find("text"), std::string::npos);
    TImagingIO io;
    EXPECT_EQ(io.OpenMediaFile(path), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_NE(io.MediaFailure().find("text"), std::string::npos) << io.MediaFailure();
    EXPECT_EQ(GetFileFrameCount(path), 0);
  }
  // A JPEG under a video's name: refused as a still picture, in our words.
  const std::string photo = dir.File("photo.mpg");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 -f image2 -c:v mjpeg " + photo));
  const std::string refusal = RefusalOf(photo);
  EXPECT_NE(refusal.find("still picture"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("piped"), std::string::npos) << refusal;
}

// Counting the frames of a video that states no count reads its packets:
// on a preview's road only as many as its budget, past which the count is
// estimated or the video is too large to preview; opened in full, all.
// (The budget is lowered here so that a small file passes it.)
TEST(MediaHonest, APreviewsCountStaysWithinItsBudget) {
  TempDir dir;
  const std::string path = dir.File("many.mkv");
  // Frames of a few bytes, many to a block: more packets than bytes.
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=size=16x16:rate=1000 -frames:v 3000 -c:v mpeg4 -q:v 31 " + path));
  const int64_t all = FfprobeFrames(path);
  ASSERT_EQ(all, 3000);
  const int64_t budget = platform::MediaPreviewCountPackets;
  platform::MediaPreviewCountPackets = 500;
  try {
    platform::TMediaFile full(path);
    EXPECT_EQ(full.FrameCount(), all);
    EXPECT_FALSE(full.FrameCountEstimated());
    platform::TMediaFile preview(path, {}, platform::kMediaPreviewFramePixels);
    EXPECT_TRUE(preview.FrameCountEstimated());
    // Estimated from the duration the file states, which ends where its
    // last frame begins.
    EXPECT_NEAR(double(preview.FrameCount()), double(all), 2.0);
    std::vector<uint8_t> pixels;
    preview.ReadFrame(0, pixels);
    EXPECT_EQ(pixels.size(), size_t(16 * 16 * 3));
  } catch (const platform::Exception& e) {
    ADD_FAILURE() << e.Message();
  }
  platform::MediaPreviewCountPackets = budget;
}

// A compressed movie header inside a compressed movie header is refused
// before the inner one is inflated: each level would be held at once.
TEST(MediaHonest, NestedCompressedMovieHeadersAreRefused) {
  TempDir dir;
  const std::string made = platform::testing::MakeSmallMp4(dir, "small.mov");
  ASSERT_FALSE(made.empty());
  std::vector<uint8_t> once = ReadBytes(made);
  ASSERT_TRUE(platform::testing::CompressMovieHeader(once));
  WriteBytes(dir.File("once.mov"), once);
  EXPECT_TRUE(platform::media::MeasureIsoIndex(dir.File("once.mov")).Refusal.empty());
  std::vector<uint8_t> twice = once;
  ASSERT_TRUE(platform::testing::CompressMovieHeader(twice));
  WriteBytes(dir.File("twice.mov"), twice);
  const std::string refusal = platform::media::MeasureIsoIndex(dir.File("twice.mov")).Refusal;
  EXPECT_NE(refusal.find("another compressed one"), std::string::npos) << refusal;
  EXPECT_NE(RefusalOf(dir.File("twice.mov")).find("another compressed one"), std::string::npos);
}

// A grid cell or a preview cancelled before its read begins: the opening
// and the frame's read hear it, and the file is never opened.
TEST(MediaHonest, ACancelBeforeTheReadBeginsIsHeard) {
  TempDir dir;
  const std::string path = dir.File("clip.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 5 -c:v mpeg4 " + path));
  platform::testing::TFileUse use(path);
  TImagingIO io;
  io.Aborting.Cancel();
  EXPECT_EQ(io.OpenMediaFile(path), 0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_FALSE(io.IsMediaFileOpen());
  EXPECT_EQ(use.Opens(), 0);
  // Opened first, then cancelled: the frame is not read.
  TImagingIO reading;
  ASSERT_EQ(reading.OpenMediaFile(path), 5);
  TIEBitmap bitmap;
  reading.SetAttachedBitmap(&bitmap);
  reading.Aborting.Cancel();
  reading.LoadMediaFrame(0);
  EXPECT_TRUE(reading.Aborting);
  EXPECT_EQ(bitmap.Width(), 0);
  reading.SetAttachedBitmap(nullptr);
}

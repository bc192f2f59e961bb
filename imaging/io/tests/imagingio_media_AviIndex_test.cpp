// AVI files whose indexes make entries past what the file holds: a stream
// indexed by one chunk is cut into an entry a kilobyte of the length it
// states, so a file of a few kilobytes stating such chunks would make
// millions of entries in the decoders. Such files are refused in words
// before the decoders open them, on every road; honest AVIs ffmpeg writes
// (sound of one byte a sample beside the pictures, sound in one chunk) read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/MediaFile_Index.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/TempDir.h"

using namespace imaging;

namespace {

using platform::testing::Ffmpeg;
using platform::testing::RefusalOf;
using platform::testing::TempDir;

}  // namespace

TEST(MediaAviIndex, ChunksStatedPastTheFileAreRefusedBeforeOpening) {
  TempDir dir;
  struct TCase {
    int streams;
    uint32_t chunkBytes;
    uint64_t entries;
  };
  // Half a gigabyte is cut into 524,288 pieces; a stream of a few bytes
  // that the file holds is one entry.
  const TCase cases[] = {
      {1, 0x1FFFFFFF, 524288}, {20, 0x1FFFFFFF, 20 * 524288u}, {100, 1u << 20, 102400}};
  for (const TCase& c : cases) {
    const std::string path = dir.File("s" + std::to_string(c.streams) + ".avi");
    platform::testing::WriteBytes(path,
                                  platform::testing::AviStatingSplitAudio(c.streams, c.chunkBytes));
    SCOPED_TRACE(path);
    const platform::media::TIndexMeasure m = platform::media::MeasureAviIndex(path);
    EXPECT_EQ(m.Entries, c.entries);
    EXPECT_NE(m.Refusal.find(std::to_string(c.entries) + " entries"), std::string::npos)
        << m.Refusal;
    EXPECT_NE(RefusalOf(path).find("entries"), std::string::npos) << RefusalOf(path);
    TImagingIO io;
    EXPECT_EQ(io.OpenAVIFile(path), 0);
    EXPECT_NE(io.MediaFailure().find("entries"), std::string::npos) << io.MediaFailure();
    EXPECT_EQ(io.OpenMediaFile(path), 0);
    EXPECT_NE(io.MediaFailure().find("entries"), std::string::npos) << io.MediaFailure();
    EXPECT_EQ(GetFileFrameCount(path), 0);
  }
  const std::string held = dir.File("held.avi");
  platform::testing::WriteBytes(held, platform::testing::AviStatingSplitAudio(20, 4));
  const platform::media::TIndexMeasure m = platform::media::MeasureAviIndex(held);
  EXPECT_EQ(m.Refusal, "");
  EXPECT_EQ(m.Entries, 20u);
}

TEST(MediaAviIndex, HonestAvisAllRead) {
  TempDir dir;
  struct TCase {
    const char* name;
    const char* arguments;
  };
  const TCase cases[] = {
      {"bytes.avi", "-map 0:v -map 1:a -c:v mjpeg -c:a pcm_u8"},
      {"words.avi", "-map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le"},
      {"plain.avi", "-map 0:v -c:v mpeg4"},
      {"squeezed.avi", "-map 0:v -map 1:a -c:v mjpeg -c:a adpcm_ima_wav"},
  };
  std::string command = "-f lavfi -i testsrc=s=64x48:r=25 -f lavfi -i sine=d=1 ";
  for (const TCase& c : cases)
    command += std::string(c.arguments) + " -frames:v 25 " + dir.File(c.name) + " ";
  ASSERT_TRUE(Ffmpeg(command));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    EXPECT_EQ(platform::media::MeasureAviIndex(path).Refusal, "");
    EXPECT_GE(platform::media::MeasureAviIndex(path).Entries, 25u);
    try {
      platform::TMediaFile media(path);
      EXPECT_EQ(media.FrameCount(), 25);
      std::vector<uint8_t> pixels;
      media.ReadFrame(24, pixels);
      EXPECT_EQ(pixels.size(), size_t(media.Width()) * media.Height() * 3);
    } catch (const platform::Exception& e) {
      ADD_FAILURE() << e.Message();
    }
  }
}

// Videos of every container ffmpeg writes as one file, read frame by frame
// and compared with ffmpeg's own decode of each; and frame counts a file
// states beyond what it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/tests/FileBytes.h"
#include "platform/tests/FrameDifference.h"
#include "platform/tests/Sanitizer.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;

namespace {

using platform::testing::kSanitized;
using platform::testing::MeanDifference;
using platform::testing::ReadFileBytes;

}  // namespace

// Each video of the test material (AVI, Matroska, MP4, QuickTime, NUT, FLV,
// Ogg, DV, MXF, raw H.264, H.265, MPEG-4, MPEG-2 and H.263 streams, MPEG
// program and transport streams, WMV, WebM, IVF, 3GP, YUV4MPEG, motion
// JPEG, RealMedia, SWF, F4V, AV1) opens with ffmpeg's count of frames, and
// its frames are ffmpeg's, but for the conversion to 24-bit pixels. Under
// the sanitizer the first and last frames of each are read, else all.
TEST(MediaContainers, VideosOfEveryOneFileContainerReadAsFfmpegDecodesThem) {
  const std::string dir = platform::testing::MaterialDir("videos", "");
  if (dir.empty()) {
    if (platform::testing::MaterialRequired()) FAIL() << "videos test material is missing";
    GTEST_SKIP() << "videos test material is missing";
  }
  int videos = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string path = e.path().string();
    if (e.path().extension() == ".bgr" || !std::filesystem::exists(path + ".bgr")) continue;
    SCOPED_TRACE(e.path().filename().string());
    ++videos;
    const std::vector<uint8_t> want = ReadFileBytes(path + ".bgr");
    try {
      platform::TMediaFile video(path);
      const size_t frameBytes = size_t(video.Width()) * video.Height() * 3;
      ASSERT_GT(frameBytes, 0u);
      const int64_t frames = int64_t(want.size() / frameBytes);
      EXPECT_EQ(video.FrameCount(), frames);
      std::vector<int64_t> order;
      for (int64_t i = 0; i < frames; ++i)
        if (!kSanitized || i == 0 || i == frames - 1) order.push_back(i);
      std::vector<uint8_t> pixels;
      for (int64_t i : order) {
        video.ReadFrame(i, pixels);
        ASSERT_EQ(pixels.size(), frameBytes);
        EXPECT_LT(MeanDifference(pixels.data(), want.data() + size_t(i) * frameBytes, frameBytes),
                  3.0)
            << "frame " << i;
      }
    } catch (const platform::Exception& x) {
      ADD_FAILURE() << x.Message();
    }
  }
  EXPECT_GE(videos, 25);
}

// An AVI whose headers state a million frames, or 2,147,483,647, where the
// file holds two: the count is the frames it holds, on the roads that count
// a file's frames and open it for the frames view, and each frame reads.
TEST(MediaContainers, StatedFrameCountsAreMeasuredAgainstTheFile) {
  platform::testing::TempDir temp;
  const std::string made = temp.File("two.avi");
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=16x16:r=25 -frames:v 2 "
      "-c:v mjpeg -q:v 2 " +
      made;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> avi = ReadFileBytes(made);
  for (uint32_t stated : {1000000u, 2147483647u}) {
    SCOPED_TRACE(stated);
    // The main header's total and the video stream header's length.
    std::vector<uint8_t> file = avi;
    auto put = [&](const char* chunk, size_t offset) {
      const auto at = std::search(file.begin(), file.end(), chunk, chunk + 4);
      ASSERT_NE(at, file.end()) << chunk;
      for (int k = 0; k < 4; ++k) *(at + 8 + offset + k) = uint8_t(stated >> (8 * k));
    };
    put("avih", 16);
    put("strh", 32);
    const std::string path = temp.File("stated.avi");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    platform::TMediaFile video(path);
    EXPECT_EQ(video.StatedFrameCount(), stated);
    EXPECT_EQ(video.FrameCount(), 2);
    EXPECT_EQ(GetFileFrameCount(path), 2);
    TImagingIO io;
    EXPECT_EQ(io.OpenMediaFile(path), 2);
    io.LoadMediaFrame(1);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.OpenAVIFile(path), 2);
  }
}

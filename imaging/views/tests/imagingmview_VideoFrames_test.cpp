// The frames view of one video reads its cells' frames with a read in
// full's processor time: a frame deep in a long key-frame interval decodes
// every frame before it, which an honest large video may not do within a
// preview's second. The roads that show a video small (the grid's cell,
// the open dialog's preview) keep the preview's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingmview.h"
#include "platform/Forms.h"
#include "platform/MediaFile.h"
#include "platform/MediaFile_Helper.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/FrameDifference.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/VideoHelperProcesses.h"

namespace imaging {
namespace {

using platform::testing::RunningVideoHelpers;

// The processor seconds the system lets process Pid run to, as it stands
// (the helper sets it at each request: its seconds so far and the
// request's); -1 when not found.
int64_t ProcessorSecondsLimit(int pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line))
    if (line.rfind("Max cpu time", 0) == 0) {
      const std::string soft = line.substr(26, line.find(' ', 26) - 26);
      return soft == "unlimited" ? INT64_MAX : std::strtoll(soft.c_str(), nullptr, 10);
    }
  return -1;
}

// The helper started by what Step does, which leaves it running.
int HelperStartedBy(const std::function<void()>& step) {
  const std::vector<int> before = RunningVideoHelpers();
  step();
  std::vector<int> started;
  for (int pid : RunningVideoHelpers())
    if (std::find(before.begin(), before.end(), pid) == before.end()) started.push_back(pid);
  return started.size() == 1 ? started[0] : -1;
}

// Frame Index of Path as ffmpeg's decoders give it, 24-bit, blue first;
// empty when ffmpeg could not.
std::vector<uint8_t> FfmpegFrame(const std::string& path, int index, const std::string& out) {
  if (!platform::testing::Ffmpeg("-i '" + path + "' -vf 'select=eq(n\\," + std::to_string(index) +
                                 ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 '" + out + "'"))
    return {};
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The mean difference per sample of Bitmap (24-bit) from Pixels.
double DifferenceFrom(TIEBitmap& bitmap, const std::vector<uint8_t>& pixels) {
  const size_t row = size_t(bitmap.Width()) * 3;
  if (pixels.size() != row * size_t(bitmap.Height())) return 255;
  double sum = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    sum += platform::testing::MeanDifference(bitmap.GetScanline(y), pixels.data() + row * y, row);
  return sum / bitmap.Height();
}

class VideoFramesRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    InitializeImageIO();
  }
  platform::testing::TempDir dir_;
};

}  // namespace

// A video of 250 frames and one key frame, as an encoder told to key every
// 250 frames writes it: its cells read in the frames view, the deepest
// first, on a road whose reads have a read in full's processor time, while
// the preview's road of the same file keeps a preview's second a request.
TEST_F(VideoFramesRoadTest, ADeepFrameOfALongKeyFrameIntervalReadsInTheFramesView) {
  const std::string path = dir_.File("long.mp4");
  ASSERT_TRUE(platform::testing::Ffmpeg(
      "-f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 250 -c:v libx264 -preset ultrafast "
      "-g 250 -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p '" +
      path + "'"));
  TImagingMView v;
  v.FillWithFileFrames(path);
  ASSERT_EQ(v.GetImageCount(), 250);

  // Each road's helper after its opening and the read of a first frame:
  // its limit stands at its seconds so far (the opening's) and a request's.
  const int framesHelper = HelperStartedBy([&] { ASSERT_TRUE(v.LoadImageNow(0)); });
  ASSERT_GT(framesHelper, 0);
  const int64_t framesLimit = ProcessorSecondsLimit(framesHelper);
  TIEBitmap frame;
  auto io = TImagingIO::CreateForBitmap(&frame);
  const int previewHelper = HelperStartedBy([&] {
    ASSERT_EQ(io->OpenMediaFile(path), 250) << io->MediaFailure();
    io->LoadMediaFrame(0);
    ASSERT_FALSE(io->Aborting) << io->MediaFailure();
  });
  ASSERT_GT(previewHelper, 0);
  const int64_t previewLimit = ProcessorSecondsLimit(previewHelper);
  // Both openings cost about the same (under a second each, or the preview
  // would have ended): what is left between the limits is the requests'.
  EXPECT_GE(framesLimit - previewLimit,
            (platform::media::kVideoReadSeconds - platform::kMediaReducedSeconds) / 2)
      << framesLimit << " " << previewLimit;
  io->CloseMediaFile();

  // The deepest frame, then one before it: each seeks back to the key
  // frame, and is the frame ffmpeg gives there, not another.
  const std::vector<uint8_t> first = FfmpegFrame(path, 0, dir_.File("0.raw"));
  for (int index : {249, 200}) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(v.LoadImageNow(index));
    EXPECT_EQ(v.GetImageOriginalWidth(index), 640);
    EXPECT_EQ(v.GetImageOriginalHeight(index), 360);
    const std::vector<uint8_t> want =
        FfmpegFrame(path, index, dir_.File(std::to_string(index) + ".raw"));
    TIEBitmap* got = v.GetBitmap(index);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->PixelFormat(), ie24RGB);
    const double near = DifferenceFrom(*got, want), far = DifferenceFrom(*got, first);
    v.ReleaseBitmap(got, false);
    EXPECT_LT(near, 2.0);
    EXPECT_GT(far, near * 2) << near;
  }
}

}  // namespace imaging

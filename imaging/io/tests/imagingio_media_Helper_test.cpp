// Videos are read in the video helper, a process of their own: a file whose
// reading passes a preview's budget is refused in words on the reduced
// roads (the helper ended at its limits), and a Cancel ends the helper,
// leaving no process of it behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/Sanitizer.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/VideoHelperProcesses.h"

using namespace imaging;

namespace {

using platform::testing::PeakBytes;
using platform::testing::ProcessExists;
using platform::testing::RunningVideoHelpers;
using platform::testing::TempDir;
using platform::testing::WriteBytes;

// ---- A Matroska file written here, element by element

std::vector<uint8_t> Element(std::vector<uint8_t> id, const std::vector<uint8_t>& payload) {
  // The size as eight bytes: the longest form, which every length fits.
  id.push_back(0x01);
  for (int i = 6; i >= 0; --i) id.push_back(uint8_t(uint64_t(payload.size()) >> (8 * i)));
  id.insert(id.end(), payload.begin(), payload.end());
  return id;
}

std::vector<uint8_t> Unsigned(std::vector<uint8_t> id, uint32_t value) {
  return Element(std::move(id),
                 {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

std::vector<uint8_t> Text(std::vector<uint8_t> id, const std::string& text) {
  return Element(std::move(id), std::vector<uint8_t>(text.begin(), text.end()));
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Tracks video tracks each stating Width x Height pixels of a codec that
// sets aside its frames as it opens, each with one packet of no picture: a
// few kilobytes for which the decoders' look at the streams opens a decoder
// of every track.
std::vector<uint8_t> ManyTrackMatroska(int tracks, uint32_t width, uint32_t height) {
  std::vector<uint8_t> header;
  Append(header, Unsigned({0x42, 0x86}, 1));
  Append(header, Unsigned({0x42, 0xF7}, 1));
  Append(header, Unsigned({0x42, 0xF2}, 4));
  Append(header, Unsigned({0x42, 0xF3}, 8));
  Append(header, Text({0x42, 0x82}, "matroska"));
  Append(header, Unsigned({0x42, 0x87}, 4));
  Append(header, Unsigned({0x42, 0x85}, 2));
  std::vector<uint8_t> entries, blocks;
  for (int i = 1; i <= tracks; ++i) {
    // The picture's header as the system's video files state it.
    std::vector<uint8_t> bitmap(40, 0);
    const uint32_t fields[] = {40, width, height};
    for (int f = 0; f < 3; ++f)
      for (int b = 0; b < 4; ++b) bitmap[size_t(4 * f + b)] = uint8_t(fields[f] >> (8 * b));
    bitmap[12] = 1;   // planes
    bitmap[14] = 24;  // bits
    bitmap[16] = 'Z';
    bitmap[17] = 'M';
    bitmap[18] = 'B';
    bitmap[19] = 'V';
    std::vector<uint8_t> entry;
    Append(entry, Unsigned({0xD7}, uint32_t(i)));
    Append(entry, Unsigned({0x73, 0xC5}, uint32_t(i)));
    Append(entry, Unsigned({0x83}, 1));
    Append(entry, Text({0x86}, "V_MS/VFW/FOURCC"));
    Append(entry, Element({0x63, 0xA2}, bitmap));
    Append(entry, Element({0xE0}, [&] {
             std::vector<uint8_t> v;
             Append(v, Unsigned({0xB0}, width));
             Append(v, Unsigned({0xBA}, height));
             return v;
           }()));
    Append(entries, Element({0xAE}, entry));
    std::vector<uint8_t> block = {uint8_t(0x80 | i), 0, 0, 0x80};
    block.resize(block.size() + 8, 0);
    Append(blocks, Element({0xA3}, block));
  }
  std::vector<uint8_t> cluster;
  Append(cluster, Unsigned({0xE7}, 0));
  Append(cluster, blocks);
  std::vector<uint8_t> segment;
  Append(segment, Element({0x15, 0x49, 0xA9, 0x66}, Unsigned({0x2A, 0xD7, 0xB1}, 1000000)));
  Append(segment, Element({0x16, 0x54, 0xAE, 0x6B}, entries));
  Append(segment, Element({0x1F, 0x43, 0xB6, 0x75}, cluster));
  std::vector<uint8_t> file = Element({0x1A, 0x45, 0xDF, 0xA3}, header);
  Append(file, Element({0x18, 0x53, 0x80, 0x67}, segment));
  return file;
}

// Opened on a road that shows it small, Path is either refused as too large
// to preview or read (its first frame, or words that say why not) by a
// helper that never held more than a preview's budget.
void ExpectHeldToThePreviewsBudget(const std::string& path) {
  try {
    platform::TMediaFile media(path, {}, platform::kMediaPreviewFramePixels);
    const std::vector<int> helpers = RunningVideoHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    std::vector<uint8_t> pixels;
    try {
      media.ReadFrame(0, pixels);
    } catch (const platform::EMediaError&) {
      // A frame that cannot be had is said in words; the budget is what
      // this test is about.
    }
    EXPECT_LT(PeakBytes(helpers[0]), uint64_t(platform::kMediaReducedBytes));
  } catch (const platform::EMediaError& e) {
    EXPECT_NE(std::string(e.Message()).find("too large to preview"), std::string::npos)
        << e.Message();
  }
}

}  // namespace

// A Matroska file of a hundred tracks each stating 3800 x 2100 pixels asks
// the decoders for gigabytes as they look at its streams: on the roads that
// only show it small (a preview, a thumbnail, a count of frames) the helper
// is held to a preview's budget, and past it the user is told the video is
// too large to preview.
TEST(MediaHelper, AFileThatAsksForGigabytesIsHeldToThePreviewsBudget) {
  // Without the address-space limit (see the helper's limits) the
  // sanitizer's build would hold the gigabytes the file asks for.
  if (platform::testing::kSanitized) GTEST_SKIP();
  TempDir dir;
  const std::string path = dir.File("tracks.mkv");
  WriteBytes(path, ManyTrackMatroska(100, 3800, 2100));
  ExpectHeldToThePreviewsBudget(path);
  // The roads of the program that show a video small: its frames, and its
  // count of frames.
  {
    TImagingIO io;
    if (io.OpenMediaFile(path) == 0)
      EXPECT_NE(io.MediaFailure().find("too large to preview"), std::string::npos)
          << io.MediaFailure();
    else
      for (const int helper : RunningVideoHelpers())
        EXPECT_LT(PeakBytes(helper), uint64_t(platform::kMediaReducedBytes));
  }
  GetFileFrameCount(path);
  EXPECT_TRUE(RunningVideoHelpers().empty());
}

// An FLV file whose index of key frames states 2^28 times asks the
// container's reader for two gigabytes, cleared, as it opens: on the roads
// that show it small the helper does not hold more than a preview's budget
// (the file opens without that index, or is refused in words).
TEST(MediaHelper, AnFlvStatingMillionsOfKeyFramesIsHeldToThePreviewsBudget) {
  if (platform::testing::kSanitized) GTEST_SKIP();
  TempDir dir;
  const std::string path = dir.File("keys.flv");
  ASSERT_TRUE(
      platform::testing::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 50 -c:v flv1 "
                                "-flvflags add_keyframe_index " +
                                path));
  std::vector<uint8_t> bytes = platform::testing::ReadBytes(path);
  const std::string times("\x00\x05times\x0a", 8);
  const auto at = std::search(bytes.begin(), bytes.end(), times.begin(), times.end());
  ASSERT_NE(at, bytes.end());
  const size_t count = size_t(at - bytes.begin()) + times.size();
  bytes[count] = 0x0F;
  bytes[count + 1] = bytes[count + 2] = bytes[count + 3] = 0xFF;
  WriteBytes(path, bytes);
  ExpectHeldToThePreviewsBudget(path);
}

// A Cancel ends the helper at once, whatever it is doing (here waiting for
// a file that never comes, a named pipe no one writes), on the full road and
// the reduced one, and no process of it is left once the call returns; a
// Cancel raised before the opening starts no helper at all.
TEST(MediaHelper, ACancelEndsTheHelperAndLeavesNoProcess) {
  TempDir dir;
  const std::string pipe = dir.File("never.mp4");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const int64_t pixels : {platform::kMediaFramePixels, platform::kMediaPreviewFramePixels}) {
    SCOPED_TRACE(pixels);
    std::vector<int> seen;
    // Raised once the helper is seen running: it is then inside its opening.
    auto abort = [&] {
      if (seen.empty()) seen = RunningVideoHelpers();
      return !seen.empty();
    };
    EXPECT_THROW(platform::TMediaFile(pipe, abort, pixels), platform::EAbort);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(ProcessExists(seen[0]));
    EXPECT_TRUE(RunningVideoHelpers().empty());
  }
  bool asked = false;
  EXPECT_THROW(platform::TMediaFile(pipe,
                                    [&] {
                                      asked = true;
                                      return true;
                                    }),
               platform::EAbort);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(RunningVideoHelpers().empty());
}

// A read stopped while a frame is under way ends the helper too; the next
// read starts it again and gives the frame asked for, and frames read on go
// on from where they stood.
TEST(MediaHelper, AReadAfterACancelStartsTheHelperAgain) {
  TempDir dir;
  const std::string path = dir.File("clip.mp4");
  ASSERT_TRUE(
      platform::testing::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 30 "
                                "-pix_fmt yuv420p " +
                                path));
  // Raised, the abort is heard from its second look on: the first is
  // before the frame is asked for, the second while the helper is at it.
  bool raised = false;
  int looks = 0;
  platform::TMediaFile file(path, [&] { return raised && ++looks > 1; });
  ASSERT_EQ(file.FrameCount(), 30);
  std::vector<uint8_t> first, again;
  file.ReadFrame(20, first);
  const std::vector<int> helpers = RunningVideoHelpers();
  ASSERT_EQ(helpers.size(), 1u);
  raised = true;
  EXPECT_THROW(file.ReadFrame(21, again), platform::EAbort);
  EXPECT_EQ(looks, 2);
  EXPECT_FALSE(ProcessExists(helpers[0]));
  EXPECT_TRUE(RunningVideoHelpers().empty());
  raised = false;
  file.ReadFrame(20, again);
  EXPECT_EQ(again, first);
  ASSERT_EQ(RunningVideoHelpers().size(), 1u);
  EXPECT_NE(RunningVideoHelpers()[0], helpers[0]);
  std::vector<uint8_t> next;
  int64_t time = 0;
  ASSERT_TRUE(file.ReadNext(next, time));
  EXPECT_EQ(time, 21 * 400000);
  raised = true;
  looks = 0;
  EXPECT_THROW(file.ReadNext(next, time), platform::EAbort);
  EXPECT_TRUE(RunningVideoHelpers().empty());
  raised = false;
  ASSERT_TRUE(file.ReadNext(next, time));
  EXPECT_EQ(time, 22 * 400000);
  file.ReadFrame(22, again);
  EXPECT_EQ(next, again);
}

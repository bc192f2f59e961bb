// What the video decoders are given: only moving pictures, from files whose
// index they can build within what the file holds, with frames of a bounded
// size. Still pictures under a video's name, files whose demuxer opens files
// beside them, and QuickTime/MP4 files whose tables state samples the file
// cannot hold are refused in words on every road (the full read of a file,
// the reduced reads that preview and count it); honest videos ffmpeg writes
// in those containers all read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"
#include "platform/MediaFile_Index.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/CraftedVideos.h"
#include "platform/tests/FileUse.h"
#include "platform/tests/TempDir.h"

using namespace imaging;

namespace {

using platform::testing::Ffmpeg;
using platform::testing::MakeWideVideo;
using platform::testing::RefusalOf;
using platform::testing::TempDir;

}  // namespace

// Each still picture under a video's name is refused, saying it is a still
// picture, when opened in full, for a preview, and for a count of frames.
TEST(MediaStills, StillPicturesUnderAVideosNameAreRefusedOnEveryRoad) {
  TempDir dir;
  const auto stills = platform::testing::MakeStillPictures(dir);
  ASSERT_EQ(stills.size(), 5u);
  for (const auto& still : stills) {
    SCOPED_TRACE(still.kind);
    EXPECT_NE(RefusalOf(still.path).find("still picture"), std::string::npos)
        << RefusalOf(still.path);
    TImagingIO io;
    EXPECT_EQ(io.OpenAVIFile(still.path), 0);
    EXPECT_NE(io.MediaFailure().find("still picture"), std::string::npos) << io.MediaFailure();
    EXPECT_EQ(io.OpenMediaFile(still.path), 0);
    EXPECT_NE(io.MediaFailure().find("still picture"), std::string::npos) << io.MediaFailure();
    EXPECT_EQ(GetFileFrameCount(still.path), 0);
  }
}

// A recording split over numbered files has its demuxer open the files
// beside the first: it is refused, and the file beside it is not opened.
TEST(MediaStills, FilesWhoseDemuxerOpensFilesBesideThemAreRefused) {
  TempDir dir;
  // A header block of the kind, then nothing: the decoders would go on to
  // the numbered files beside it.
  std::vector<uint8_t> head(52, 0);
  const char magic[] = "MLVIv2.0";
  head[0] = 'M', head[1] = 'L', head[2] = 'V', head[3] = 'I';
  head[4] = 52;
  for (int i = 0; i < 4; ++i) head[size_t(8 + i)] = uint8_t(magic[4 + i]);
  const std::string path = dir.File("clip.avi"), beside = dir.File("clip.M00");
  platform::testing::WriteBytes(path, head);
  platform::testing::WriteBytes(beside, head);
  platform::testing::TFileUse opensOfBeside(beside);
  const std::string refusal = RefusalOf(path);
  EXPECT_NE(refusal.find("other files"), std::string::npos) << refusal;
  EXPECT_EQ(opensOfBeside.Opens(), 0);
}

// Sample tables stating ten million samples, and edit lists making each of
// a track's samples an entry hundreds of times over, are refused before the
// decoders open the file, with their counts in words; the full road, the
// preview's and the count of frames alike.
TEST(MediaIndex, StatedSamplesAndEditsPastTheFileAreRefusedBeforeOpening) {
  TempDir dir;
  const auto crafted = platform::testing::MakeCraftedIndexes(dir);
  ASSERT_EQ(crafted.size(), 3u);
  for (const auto& c : crafted) {
    SCOPED_TRACE(c.path);
    const platform::media::TIndexMeasure m = platform::media::MeasureIsoIndex(c.path);
    EXPECT_NE(m.Refusal.find(c.words), std::string::npos) << m.Refusal;
    platform::testing::TFileUse use(c.path);
    EXPECT_NE(RefusalOf(c.path).find(c.words), std::string::npos) << RefusalOf(c.path);
    TImagingIO io;
    EXPECT_EQ(io.OpenAVIFile(c.path), 0);
    EXPECT_NE(io.MediaFailure().find(c.words), std::string::npos) << io.MediaFailure();
    EXPECT_EQ(io.OpenMediaFile(c.path), 0);
    EXPECT_EQ(GetFileFrameCount(c.path), 0);
  }
  // The same file with three edits makes three entries of each sample.
  const std::string honest = platform::testing::MakeSmallMp4(dir, "three.mp4");
  std::vector<uint8_t> b = platform::testing::ReadBytes(honest);
  ASSERT_TRUE(platform::testing::StateEdits(b, 3));
  platform::testing::WriteBytes(honest, b);
  const platform::media::TIndexMeasure m = platform::media::MeasureIsoIndex(honest);
  EXPECT_EQ(m.Refusal, "");
  EXPECT_EQ(m.Entries, 150u);
  // A movie header compressed whole is measured inflated: the honest one
  // reads, the one stating ten million samples is refused.
  std::vector<uint8_t> packed = platform::testing::ReadBytes(dir.File("honest.mp4"));
  ASSERT_TRUE(platform::testing::CompressMovieHeader(packed));
  platform::testing::WriteBytes(dir.File("packed.mov"), packed);
  EXPECT_EQ(platform::media::MeasureIsoIndex(dir.File("packed.mov")).Entries, 50u);
  EXPECT_EQ(platform::TMediaFile(dir.File("packed.mov")).FrameCount(), 50);
  packed = platform::testing::ReadBytes(crafted[0].path);
  ASSERT_TRUE(platform::testing::CompressMovieHeader(packed));
  platform::testing::WriteBytes(dir.File("packed.avi"), packed);
  EXPECT_NE(RefusalOf(dir.File("packed.avi")).find("10000000 samples"), std::string::npos)
      << RefusalOf(dir.File("packed.avi"));
}

// Segment indexes whose references, once for every track, pass what the
// file holds are refused before the decoders open it: 40 empty tracks and
// 20,000 references kept as 800,000 records of some 24 bytes.
TEST(MediaIndex, SegmentReferencesForEveryTrackPastTheFileAreRefused) {
  TempDir dir;
  const std::string path = dir.File("segments.mp4");
  ASSERT_TRUE(platform::testing::crafted::SegmentsTimesTracksMp4(path, 40, 2, 10000));
  const std::string words = "20000 references for each of its 41 tracks";
  EXPECT_NE(platform::media::MeasureIsoIndex(path).Refusal.find(words), std::string::npos)
      << platform::media::MeasureIsoIndex(path).Refusal;
  EXPECT_NE(RefusalOf(path).find(words), std::string::npos) << RefusalOf(path);
  TImagingIO io;
  EXPECT_EQ(io.OpenAVIFile(path), 0);
  EXPECT_NE(io.MediaFailure().find(words), std::string::npos) << io.MediaFailure();
  EXPECT_EQ(GetFileFrameCount(path), 0);
}

// Videos ffmpeg writes in each container of the kind (edit lists from
// frames stored ahead of their turn, fragments and their segment indexes,
// many small samples, sound
// stored as samples and as packets) open with their frame counts, and their
// last frame reads.
TEST(MediaIndex, HonestQuickTimeAndMp4FilesAllRead) {
  TempDir dir;
  struct TCase {
    const char* name;
    const char* arguments;
    int64_t frames;
  };
  const TCase cases[] = {
      {"plain.mp4", "-c:v libx264 -bf 2", 25},
      {"sound.mov", "-c:v libx264 -c:a aac", 25},
      {"phone.3gp", "-c:v h263 -s 176x144", 25},
      {"edited.m4v", "-c:v libx264 -bf 3", 25},
      {"fragments.mp4", "-c:v libx264 -movflags frag_keyframe+empty_moov", 25},
      {"frames.mp4", "-c:v libx264 -movflags frag_every_frame+empty_moov+default_base_moof", 25},
      {"first.mp4", "-c:v libx264 -movflags +faststart", 25},
      {"segments.mp4", "-c:v libx264 -g 5 -movflags dash", 25},
      {"pcm.mov", "-c:v mjpeg -c:a pcm_s16le", 25},
      {"packets.mov", "-c:v mjpeg -c:a adpcm_ima_qt", 25},
  };
  // All written by one run of ffmpeg, each output with its own options.
  std::string command = "-f lavfi -i testsrc=s=64x48:r=25 -f lavfi -i sine=d=1 ";
  for (const TCase& c : cases) {
    const bool withSound = std::string(c.arguments).find("-c:a") != std::string::npos;
    command += std::string("-map 0:v ") + (withSound ? "-map 1:a " : "") + "-frames:v " +
               std::to_string(c.frames) + " " + c.arguments + " " + dir.File(c.name) + " ";
  }
  ASSERT_TRUE(Ffmpeg(command));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    EXPECT_EQ(platform::media::MeasureIsoIndex(path).Refusal, "");
    try {
      platform::TMediaFile media(path);
      EXPECT_EQ(media.FrameCount(), c.frames);
      std::vector<uint8_t> pixels;
      media.ReadFrame(c.frames - 1, pixels);
      EXPECT_EQ(pixels.size(), size_t(media.Width()) * media.Height() * 3);
    } catch (const platform::Exception& e) {
      ADD_FAILURE() << e.Message();
    }
  }
  // Many small samples: 5,000 frames of a few bytes each.
  const std::string many = dir.File("many.mp4");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=gray:s=16x16:r=100 -frames:v 5000 -c:v libx264 " + many));
  EXPECT_EQ(platform::media::MeasureIsoIndex(many).Entries, 5000u);
  EXPECT_EQ(GetFileFrameCount(many), 5000);
}

// A video whose frames pass a preview's bound is counted and described for
// a preview, but no frame of it is decoded there, in words; read in full,
// its frames read.
TEST(MediaBudget, FramesPastAPreviewsBoundAreNotDecodedForIt) {
  TempDir dir;
  const std::string path = dir.File("wide.avi");
  ASSERT_TRUE(MakeWideVideo(path));
  TImagingIO io;
  TIEBitmap picture;
  io.SetAttachedBitmap(&picture);
  EXPECT_EQ(io.OpenMediaFile(path), 2);
  EXPECT_EQ(io.Params().Width, 4608);
  io.LoadMediaFrame(1);
  EXPECT_TRUE(io.Aborting);
  EXPECT_NE(io.MediaFailure().find("too large to preview"), std::string::npos) << io.MediaFailure();
  EXPECT_EQ(picture.Width(), 0);
  io.CloseMediaFile();
  EXPECT_EQ(GetFileFrameCount(path), 2);
  EXPECT_EQ(io.OpenAVIFile(path), 2);
  io.LoadFromAVI(1);
  EXPECT_FALSE(io.Aborting) << io.MediaFailure();
  EXPECT_EQ(picture.Width(), 4608);
  // Past the full read's bound too, no frame is decoded.
  try {
    platform::TMediaFile media(path, {}, 4608 * 2592 - 1);
    std::vector<uint8_t> pixels;
    media.ReadFrame(0, pixels);
    ADD_FAILURE() << "a frame past the bound was decoded";
  } catch (const platform::EMediaError& e) {
    EXPECT_NE(e.Message().find("4608 x 2592"), std::string::npos) << e.Message();
  }
}

// The same frames in a file whose headers state 64 x 48 pixels: the
// decoder is not let past the preview's bound when it finds their size.
TEST(MediaBudget, FramesLargerThanTheirStreamStatesAreNotDecodedPastTheBound) {
  TempDir dir;
  const std::string path = dir.File("small.avi");
  ASSERT_TRUE(MakeWideVideo(path));
  std::vector<uint8_t> b = platform::testing::ReadBytes(path);
  auto put = [&](const char* chunk, size_t offset, uint32_t v) {
    const auto at = std::search(b.begin(), b.end(), chunk, chunk + 4);
    ASSERT_NE(at, b.end()) << chunk;
    for (int k = 0; k < 4; ++k) *(at + 8 + ptrdiff_t(offset) + k) = uint8_t(v >> (8 * k));
  };
  put("avih", 32, 64);
  put("avih", 36, 48);
  put("strf", 4, 64);
  put("strf", 8, 48);
  platform::testing::WriteBytes(path, b);
  TImagingIO io;
  TIEBitmap picture;
  io.SetAttachedBitmap(&picture);
  ASSERT_EQ(io.OpenMediaFile(path), 2) << io.MediaFailure();
  EXPECT_EQ(io.Params().Width, 64);
  io.LoadMediaFrame(0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(picture.Width(), 0);
}

// A file small enough to lie whole in the decoders' buffer: their reads
// never ask the file system again, yet an abort raised after the first frame
// is heard before the next packet is decoded, and the file then reads on.
TEST(MediaBudget, AnAbortIsHeardBetweenPacketsTheDecodersHoldAlready) {
  TempDir dir;
  const std::string path = dir.File("small.avi");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=16x16:r=25 -frames:v 20 -c:v mjpeg -q:v 31 " + path));
  bool abort = false;
  int polls = 0;
  platform::TMediaFile media(path, [&] {
    ++polls;
    return abort;
  });
  std::vector<uint8_t> pixels;
  media.ReadFrame(0, pixels);
  abort = true;
  polls = 0;
  EXPECT_THROW(media.ReadFrame(19, pixels), platform::EAbort);
  EXPECT_EQ(polls, 1);
  abort = false;
  media.ReadFrame(19, pixels);
  EXPECT_EQ(pixels.size(), 16u * 16 * 3);
}

// Files under a video's name that name other files, met where videos are
// shown: the open dialog's preview of a video file and the thumbnail view's
// frames of a file. Each is refused without what it names being opened, and
// itself opened no more often than a real video there; the real video
// beside them still shows. Still pictures under a video's name, QuickTime
// and MP4 files whose tables state samples they cannot hold, and a video
// too large to preview are told in words there instead of decoded.
#include <gtest/gtest.h>

#include <QPushButton>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingmview.h"
#include "platform/Forms.h"
#include "platform/MediaFile.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/FileUse.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

class VideoFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    FillLocalizedMessages();
    InitializeImageIO();
  }

  // A video of six frames beside the crafted files, which name it.
  std::string MakeVideo() {
    const std::string path = dir_.File("beside.avi");
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x48:r=25 -frames:v 6 -c:v mpeg4 " +
        path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  std::string Crafted(const char* name, const char* text) {
    const std::string path = dir_.File(name);
    std::ofstream(path) << text;
    return path;
  }

  platform::testing::TempDir dir_;
};

struct TCrafted {
  const char* name;
  const char* text;
};
// A list of files to join naming itself, one naming the video beside it and
// a playlist naming that video.
const TCrafted kCrafted[] = {
    {"self.avi", "ffconcat version 1.0\nfile self.avi\n"},
    {"joins.mpg", "ffconcat version 1.0\nfile beside.avi\n"},
    {"playlist.wmv", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nbeside.avi\n#EXT-X-ENDLIST\n"},
};

// The open dialog's preview clears its panel for each, as for a file that is
// no video.
TEST_F(VideoFilesTest, TheOpenDialogsPreviewRefusesFilesThatNameOthers) {
  const std::string video = MakeVideo();
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  platform::testing::TFileUse opensOfVideo(video);
  d.PreviewFile(video);
  ASSERT_EQ(d.FramesView()->GetImageCount(), 6);
  const int videoOpens = opensOfVideo.Opens();
  ASSERT_GT(videoOpens, 0);
  for (const TCrafted& c : kCrafted) {
    SCOPED_TRACE(c.name);
    const std::string path = Crafted(c.name, c.text);
    platform::testing::TFileUse opensOfFile(path), opensOfBeside(video);
    d.PreviewFile(path);
    EXPECT_EQ(d.FramesView()->GetImageCount(), 0);
    EXPECT_EQ(d.InfoText(0), "");
    EXPECT_FALSE(d.PlayButton()->isEnabled());
    EXPECT_EQ(opensOfBeside.Opens(), 0);
    EXPECT_LE(opensOfFile.Opens(), videoOpens);
  }
}

// The thumbnail view finds no frames in each, and a frame named in one is a
// picture that cannot be had.
TEST_F(VideoFilesTest, TheThumbnailViewsFramesRefuseFilesThatNameOthers) {
  const std::string video = MakeVideo();
  TImagingMView v;
  v.FillWithFileFrames(video);
  ASSERT_EQ(v.GetImageCount(), 6);
  EXPECT_TRUE(v.LoadImageNow(5));
  for (const TCrafted& c : kCrafted) {
    SCOPED_TRACE(c.name);
    const std::string path = Crafted(c.name, c.text);
    platform::testing::TFileUse opensOfFile(path), opensOfBeside(video);
    v.FillWithFileFrames(path);
    EXPECT_EQ(v.GetImageCount(), 0);
    v.InsertImage(0);
    v.SetImageFileName(0, path + "::0");
    ASSERT_EQ(v.Record(0)->Frame, 0);
    EXPECT_FALSE(v.LoadImageNow(0));
    EXPECT_EQ(opensOfBeside.Opens(), 0);
    // At most once to count its frames and once to read the one named, each
    // refusal opening it once more to tell what kind of file it is.
    EXPECT_LE(opensOfFile.Opens(), 4);
  }
  v.Clear();
  v.InsertImage(0);
  v.SetImageFileName(0, video + "::3");
  EXPECT_TRUE(v.LoadImageNow(0));
}

// What the decoders must not be given: each file, and the words its
// refusal says.
std::vector<std::pair<std::string, std::string>> Refused(const platform::testing::TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& still : platform::testing::MakeStillPictures(dir))
    files.emplace_back(still.path, "still picture");
  for (const auto& index : platform::testing::MakeCraftedIndexes(dir))
    files.emplace_back(index.path, index.words);
  return files;
}

// The open dialog's preview shows no picture of each, and says why where
// the format would stand; the video beside them still shows. (A picture
// under a video's name that a picture reader knows is that reader's to
// show: see below.)
TEST_F(VideoFilesTest, TheOpenDialogsPreviewTellsWhyItShowsNoPicture) {
  const std::string video = MakeVideo();
  const auto files = Refused(dir_);
  ASSERT_EQ(files.size(), 8u);
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.PreviewFile(video);
  ASSERT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 64);
  for (const auto& [path, words] : files) {
    SCOPED_TRACE(path);
    if (FindFileFormat(path, false) != ioUnknown && FindFileFormat(path, false) != ioAVI) continue;
    d.PreviewFile(path);
    EXPECT_LE(d.PreviewView()->GetIEBitmap()->Width(), 1);
    EXPECT_EQ(d.FramesView()->GetImageCount(), 0);
    EXPECT_NE(d.InfoText(3).toStdString().find(words), std::string::npos)
        << d.InfoText(3).toStdString();
  }
  // A video whose frames pass the preview's bound: its size and frames are
  // told, and that it is too large to preview.
  const std::string wide = dir_.File("wide.avi");
  ASSERT_TRUE(platform::testing::MakeWideVideo(wide));
  d.PreviewFile(wide);
  EXPECT_LE(d.PreviewView()->GetIEBitmap()->Width(), 1);
  EXPECT_EQ(d.InfoText(0).toStdString().find("4608 x 2592"), 0u) << d.InfoText(0).toStdString();
  EXPECT_NE(d.InfoText(3).toStdString().find("too large to preview"), std::string::npos)
      << d.InfoText(3).toStdString();
}

// The thumbnail view finds no frames in each, and a frame named in one is a
// picture that cannot be had.
TEST_F(VideoFilesTest, TheThumbnailViewsFramesRefuseStillPicturesAndCraftedIndexes) {
  const auto files = Refused(dir_);
  ASSERT_EQ(files.size(), 8u);
  TImagingMView v;
  for (const auto& [path, words] : files) {
    SCOPED_TRACE(path);
    v.FillWithFileFrames(path);
    EXPECT_EQ(v.GetImageCount(), 0);
    v.InsertImage(0);
    v.SetImageFileName(0, path + "::0");
    ASSERT_EQ(v.Record(0)->Frame, 0);
    EXPECT_FALSE(v.LoadImageNow(0));
    v.Clear();
  }
  // A video whose frames pass a preview's bound: counted, but no frame of it
  // is decoded for a thumbnail.
  v.StoreType = ietThumb;
  const std::string wide = dir_.File("wide.avi");
  ASSERT_TRUE(platform::testing::MakeWideVideo(wide));
  v.FillWithFileFrames(wide);
  ASSERT_EQ(v.GetImageCount(), 2);
  EXPECT_FALSE(v.LoadImageNow(1));
}

// The open dialog's preview of a video in any container the decoders read
// shows its first frame and its frames, with a video's format line; a
// portrait video shows upright; a text file is told in words; a JPEG under
// a video's name is described by the JPEG reader (its own resolution), and
// no word of the decoders' reaches the panel.
TEST_F(VideoFilesTest, TheOpenDialogsPreviewShowsEveryVideoOrSaysWhyNot) {
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  struct TVideo {
    const char* name;
    const char* options;
    int w, h;
  };
  const TVideo videos[] = {{"clip.mp4", "-c:v libx264", 64, 48},
                           {"clip.mkv", "-c:v mpeg4", 64, 48},
                           {"clip.webm", "-c:v libvpx", 64, 48}};
  for (const TVideo& v : videos) {
    SCOPED_TRACE(v.name);
    const std::string path = dir_.File(v.name);
    ASSERT_TRUE(platform::testing::Ffmpeg("-f lavfi -i testsrc=s=64x48:r=25 -frames:v 6 " +
                                          std::string(v.options) + " " + path));
    d.PreviewFile(path);
    EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), v.w);
    EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Height(), v.h);
    EXPECT_EQ(d.InfoText(3).toStdString().find("Video"), 0u) << d.InfoText(3).toStdString();
  }
  // A video of more packets than a preview counts (its budget lowered
  // here): its count is worked out from its length and said to be.
  const std::string many = dir_.File("many.mkv");
  ASSERT_TRUE(platform::testing::Ffmpeg(
      "-f lavfi -i testsrc=size=16x16:rate=1000 -frames:v 3000 -c:v mpeg4 -q:v 31 " + many));
  const int64_t budget = platform::MediaPreviewCountPackets;
  platform::MediaPreviewCountPackets = 500;
  d.ShowAllFrames = false;
  d.PreviewFile(many);
  platform::MediaPreviewCountPackets = budget;
  EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 16);
  EXPECT_NE(d.InfoText(0).toStdString().find("~"), std::string::npos)
      << d.InfoText(0).toStdString();
  d.ShowAllFrames = true;
  d.PreviewFile(dir_.File("clip.mp4"));
  EXPECT_EQ(d.InfoText(0).toStdString().find("~"), std::string::npos)
      << d.InfoText(0).toStdString();

  const std::string portrait = dir_.File("portrait.mp4");
  ASSERT_TRUE(platform::testing::Ffmpeg("-i " + dir_.File("clip.mp4") +
                                        " -c copy -metadata:s:v:0 rotate=90 " + portrait));
  d.PreviewFile(portrait);
  EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 48);
  EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Height(), 64);

  std::string notes;
  for (int i = 0; i < 40; ++i) notes += "Plain words of a note, line " + std::to_string(i) + "\n";
  const std::string text = Crafted("notes.txt", notes.c_str());
  d.PreviewFile(text);
  EXPECT_LE(d.PreviewView()->GetIEBitmap()->Width(), 1);
  EXPECT_NE(d.InfoText(3).toStdString().find("text, not a video"), std::string::npos)
      << d.InfoText(3).toStdString();
  // No reader's default resolution passes for the file's.
  EXPECT_TRUE(d.InfoText(2).isEmpty()) << d.InfoText(2).toStdString();

  // A JPEG stating 96 dots an inch, under a video's name.
  const std::string jpeg = dir_.File("photo.jpg"), renamed = dir_.File("photo.mpg");
  ASSERT_TRUE(platform::testing::Ffmpeg("-f lavfi -i testsrc=s=64x48 -frames:v 1 " + jpeg));
  std::vector<uint8_t> b = platform::testing::ReadBytes(jpeg);
  ASSERT_GT(b.size(), 20u);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(&b[6]), 4), "JFIF");
  b[13] = 1;  // dots an inch
  b[14] = 0, b[15] = 96, b[16] = 0, b[17] = 96;
  platform::testing::WriteBytes(renamed, b);
  d.PreviewFile(renamed);
  EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 64);
  std::string all;
  for (int line = 0; line < 5; ++line) all += d.InfoText(line).toStdString() + "\n";
  EXPECT_NE(all.find("96 x 96"), std::string::npos) << all;
  EXPECT_EQ(all.find("piped"), std::string::npos) << all;
  EXPECT_EQ(all.find("sequence"), std::string::npos) << all;
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

// A text file in the thumbnail grid: its cell is a picture that cannot be
// had, with the words that say it is text, not a black picture of its
// characters; and the frames view finds no frames in it.
TEST_F(VideoFilesTest, TheThumbnailGridRefusesTextFilesInWords) {
  std::string notes;
  for (int i = 0; i < 40; ++i) notes += "Plain words of a note, line " + std::to_string(i) + "\n";
  for (const char* name : {"notes.txt", "readme.nfo", "art.ans"}) {
    SCOPED_TRACE(name);
    const std::string path = Crafted(name, notes.c_str());
    TImagingMView v;
    v.StoreType = ietThumb;
    v.InsertImage(0);
    v.SetImageFileName(0, path);
    EXPECT_FALSE(v.LoadImageNow(0));
    EXPECT_NE(v.GetImageFailure(0).find("text"), std::string::npos) << v.GetImageFailure(0);
    v.Clear();
    v.FillWithFileFrames(path);
    EXPECT_EQ(v.GetImageCount(), 0);
  }
}

}  // namespace
}  // namespace imaging

// Pictures a tile library cannot take, and why: the folder measure of the
// library page and the analysis of a library keep, for each picture they
// could not read, the reader's words (a video whose index the file cannot
// hold, a file that is gone) or what the file is (empty, not a picture of
// the kind its name says, a named pipe that no program writes to, which is
// refused at once).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "mosaic/engine/LibraryCreate.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/AtomicFile.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/UnansweredFifo.h"

namespace mosaic {
namespace {

struct TFile {
  std::string name;
  std::string why;  // what the reason holds; empty for a picture that reads
};

class LibraryUnreadTest : public ::testing::TestWithParam<int> {
 protected:
  std::vector<TFile> MakeFolder() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 90, 30));
    EXPECT_TRUE(image.save(QString::fromStdString(dir_.File("good.jpg")), "JPG"));
    platform::WriteFileAtomic(dir_.File("junk.jpg"), "not a picture at all");
    platform::WriteFileAtomic(dir_.File("empty.bmp"), "");
    platform::testing::WriteBytes(dir_.File("index.avi"),
                                  platform::testing::AviStatingSplitAudio(20, 0x1FFFFFFF));
    fifo_ = std::make_unique<platform::testing::UnansweredFifo>(dir_.File("pipe.jpg"));
    return {{"good.jpg", ""},
            {"junk.jpg", "the file is not a JPG picture"},
            {"empty.bmp", "the file is empty"},
            {"index.avi", "entries of the chunks it states"},
            {"pipe.jpg", "It is a named pipe, not a plain file"},
            {"gone.png", "gone.png"}};
  }
  void TearDown() override {
    if (fifo_) EXPECT_FALSE(fifo_->Unblocked()) << "a read waited for the pipe's writer";
  }
  platform::testing::TempDir dir_;
  std::unique_ptr<platform::testing::UnansweredFifo> fifo_;
};

// The folder measure of the library page, then the analysis of a library of
// the same pictures on one thread and on several.
TEST_P(LibraryUnreadTest, EachPictureNotReadKeepsWhy) {
  const std::vector<TFile> files = MakeFolder();
  std::vector<std::string> paths;
  std::vector<int> unread;
  for (size_t i = 0; i < files.size(); ++i) {
    paths.push_back(dir_.File(files[i].name));
    if (!files[i].why.empty()) unread.push_back(int(i));
  }
  std::vector<std::string> told;
  const TFolderMeasure m = MeasureFolderPictures(
      paths, LoadTilePicture, nullptr,
      [&](const std::string&, const std::string& why) { told.push_back(why); });
  EXPECT_EQ(m.Unreadable, unread);
  ASSERT_EQ(m.UnreadableReasons.size(), unread.size());
  EXPECT_EQ(told, m.UnreadableReasons);
  for (size_t k = 0; k < unread.size(); ++k) {
    const std::string& why = files[size_t(unread[k])].why;
    EXPECT_NE(m.UnreadableReasons[k].find(why), std::string::npos)
        << why << " / " << m.UnreadableReasons[k];
  }

  TTileLibrary library;
  library.SetTileCount(int(paths.size()));
  for (size_t i = 0; i < paths.size(); ++i) library.TileNames[i + 1] = paths[i];
  const TAnalysisResult r = AnalyseLibrary(library, dir_.File("cache.dat"), 1.0f,
                                           AnalysisTileLoader(1.0f), nullptr, GetParam());
  ASSERT_TRUE(r.Completed);
  ASSERT_EQ(r.Unreadable.size(), unread.size());
  ASSERT_EQ(r.UnreadableReasons.size(), unread.size());
  for (size_t k = 0; k < unread.size(); ++k) {
    EXPECT_EQ(r.Unreadable[k], unread[k] + 1);  // tiles count from 1
    EXPECT_EQ(r.UnreadableReasons[k], m.UnreadableReasons[k]);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, LibraryUnreadTest, ::testing::Values(1, 3));

// A named pipe chosen as the source: its header read (the first step of
// opening a source) refuses it at once, and says what it is.
TEST(SourceUnreadTest, ANamedPipeIsRefusedAtOnceInWords) {
  platform::testing::TempDir dir;
  platform::testing::UnansweredFifo fifo(dir.File("photo.jpg"));
  const TSourceHeader header = ReadSourceHeader(fifo.Path());
  EXPECT_FALSE(header.Read);
  EXPECT_NE(SourceUnreadableReason(fifo.Path(), header.Failure)
                .find("It is a named pipe, not a plain file"),
            std::string::npos)
      << header.Failure;
  EXPECT_FALSE(fifo.Unblocked());
}

}  // namespace
}  // namespace mosaic

// The thumbnail grid over a folder of files it cannot show: each such cell
// keeps the wrong-picture mark, and its hint says why in its reader's
// words (frames of a still picture under a video's name, of an AVI whose
// index the file cannot hold, of a video too large to preview; a JPEG 2000
// too large to preview, a file that is gone, a picture its reader gives up
// on), whether the pictures were read while painted or in the background.
// A picture that reads has no such words.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingmview_Widget.h"
#include "platform/Forms.h"
#include "platform/tests/CraftedMedia.h"
#include "platform/tests/TempDir.h"

namespace imaging {
namespace {

// Runs the event loop until Done or a minute.
bool Pump(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

struct TCell {
  std::string name;
  std::string words;  // what its hint must hold; empty: no hint at all
};

class MViewFailuresTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    InitializeImageIO();
  }

  // The folder: a picture that reads, and files that do not.
  std::vector<TCell> MakeFolder() {
    TIEBitmap bmp;
    bmp.Allocate(40, 30, ie24RGB);
    bmp.Fill(100);
    TImagingIO::CreateForBitmap(&bmp)->SaveToFile(dir_.File("good.bmp"));
    platform::testing::WriteBytes(dir_.File("still.avi"), platform::testing::HugeCodeStream());
    platform::testing::WriteBytes(dir_.File("huge.j2k"), platform::testing::HugeCodeStream());
    std::ofstream(dir_.File("broken.bmp"), std::ios::binary) << "BM this is no picture at all";
    platform::testing::WriteBytes(dir_.File("index.avi"),
                                  platform::testing::AviStatingSplitAudio(20, 0x1FFFFFFF));
    // Two frames wider than a preview's bound.
    EXPECT_TRUE(
        platform::testing::Ffmpeg("-f lavfi -i color=c=gray:s=4104x2160:r=25 -frames:v 2 "
                                  "-threads 1 -c:v mjpeg -q:v 31 " +
                                  dir_.File("wide.avi")));
    // Videos reach cells as their frames ("name::N").
    return {{"good.bmp", ""},
            {"still.avi::0", "still picture"},
            {"index.avi::0", "entries of the chunks it states"},
            {"wide.avi::1", "are too large to preview"},
            {"huge.j2k", "JPEG 2000 picture of 8192 x 8192 is too large to preview"},
            {"gone.bmp", "gone.bmp"},
            {"broken.bmp", "could not be read"}};
  }

  platform::testing::TempDir dir_;
};

TEST_P(MViewFailuresTest, EachCellThatCannotBeShownSaysWhyInItsHint) {
  const std::vector<TCell> cells = MakeFolder();
  TImagingMView v;
  v.StoreType = ietThumb;
  v.ThreadPoolSize = GetParam();
  v.SetGridWidth(-1);
  TImagingMViewWidget w(&v);
  w.resize(700, 300);
  w.show();
  for (size_t i = 0; i < cells.size(); ++i) {
    v.InsertImage(int(i));
    v.SetImageFileName(int(i), dir_.File(cells[i].name));
  }
  ASSERT_TRUE(Pump([&] {
    w.viewport()->update();
    if (v.PendingLoads()) return false;
    for (int i = 0; i < v.GetImageCount(); ++i)
      if (!v.IsHeld(i)) return false;
    return true;
  }));
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(cells[i].name);
    const std::string failure = v.GetImageFailure(int(i));
    const TIEMImageRecord* rec = v.Record(int(i));
    const QPoint at(rec->X - v.ViewX() + v.ThumbWidth() / 2,
                    rec->Y - v.ViewY() + v.ThumbHeight() / 2);
    QHelpEvent help(QEvent::ToolTip, at, w.viewport()->mapToGlobal(at));
    QApplication::sendEvent(w.viewport(), &help);
    const std::string hint = QToolTip::text().toStdString();
    if (cells[i].words.empty()) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(hint, "");
    } else {
      EXPECT_NE(failure.find(cells[i].words), std::string::npos) << failure;
      EXPECT_EQ(hint, failure);
    }
  }
  QToolTip::hideText();
}

// Read while painted (no background loads), and in the background.
INSTANTIATE_TEST_SUITE_P(Roads, MViewFailuresTest, ::testing::Values(0, 3));

// A file that reads once it is given again drops the words of its failure.
TEST_F(MViewFailuresTest, WordsGoWhenTheCellIsGivenAPictureThatReads) {
  TImagingMView v;
  v.SetBounds(400, 200);
  v.InsertImage(0);
  v.SetImageFileName(0, dir_.File("later.bmp"));
  EXPECT_FALSE(v.LoadImageNow(0));
  EXPECT_NE(v.GetImageFailure(0).find("later.bmp"), std::string::npos) << v.GetImageFailure(0);
  TIEBitmap bmp;
  bmp.Allocate(40, 30, ie24RGB);
  bmp.Fill(100);
  TImagingIO::CreateForBitmap(&bmp)->SaveToFile(dir_.File("later.bmp"));
  v.SetImageFileName(0, dir_.File("later.bmp"));
  EXPECT_EQ(v.GetImageFailure(0), "");
  EXPECT_TRUE(v.LoadImageNow(0));
  EXPECT_EQ(v.GetImageFailure(0), "");
}

}  // namespace
}  // namespace imaging

// What a look at a file shows (the open dialog's preview, a cell of the
// thumbnail grid) for a named pipe that no program writes to: it is refused
// at once and told in words, and the next picture shows. And for honest
// photographs whose coding allows no smaller read (a JPEG 2000 code stream
// of one resolution, a large arithmetic-coded JPEG), which a library's
// analysis reads whole: a look keeps its budget and says why it shows
// nothing.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingmview_Widget.h"
#include "platform/Forms.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"
#include "platform/tests/UnansweredFifo.h"

namespace imaging {
namespace {

class LookAtFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    FillLocalizedMessages();
    InitializeImageIO();
  }
  std::string Picture() {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    const std::string name = dir_.File("plain.png");
    EXPECT_TRUE(image.save(QString::fromStdString(name), "PNG"));
    return name;
  }
  // Shows Names in a grid's cells and waits for every one to be read or
  // refused; the failure of each.
  static std::vector<std::string> GridFailures(const std::vector<std::string>& names) {
    TImagingMView v;
    v.StoreType = ietThumb;
    v.SetGridWidth(-1);
    TImagingMViewWidget w(&v);
    w.resize(400, 200);
    w.show();
    for (size_t i = 0; i < names.size(); ++i) {
      v.InsertImage(int(i));
      v.SetImageFileName(int(i), names[i]);
    }
    EXPECT_TRUE(platform::testing::PumpUntil([&] {
      w.viewport()->update();
      bool held = !v.PendingLoads();
      for (size_t i = 0; i < names.size(); ++i) held = held && v.IsHeld(int(i));
      return held;
    }));
    std::vector<std::string> failures;
    for (size_t i = 0; i < names.size(); ++i) failures.push_back(v.GetImageFailure(int(i)));
    return failures;
  }
  platform::testing::TempDir dir_;
};

TEST_F(LookAtFileTest, TheOpenDialogsLookTellsANamedPipeAtOnceAndShowsTheNextPicture) {
  platform::testing::UnansweredFifo fifo(dir_.File("photo.jpg"));
  const std::string plain = Picture();
  TOpenImagingDialog d;
  d.MsgLanguage = msEnglish;
  d.PreviewFile(fifo.Path());
  EXPECT_LE(d.PreviewView()->GetIEBitmap()->Width(), 1);
  EXPECT_NE(d.InfoText(3).toStdString().find("It is a named pipe, not a plain file"),
            std::string::npos)
      << d.InfoText(3).toStdString();
  d.PreviewFile(plain);
  EXPECT_EQ(d.PreviewView()->GetIEBitmap()->Width(), 24);
  EXPECT_EQ(d.InfoText(3).toStdString().find("named pipe"), std::string::npos);
  EXPECT_FALSE(fifo.Unblocked());
}

TEST_F(LookAtFileTest, TheThumbnailGridsCellTellsANamedPipeAndTheOthersShow) {
  platform::testing::UnansweredFifo fifo(dir_.File("photo.jpg"));
  const std::string plain = Picture();
  const std::vector<std::string> failures = GridFailures({fifo.Path(), plain});
  EXPECT_NE(failures[0].find("It is a named pipe, not a plain file"), std::string::npos)
      << failures[0];
  EXPECT_EQ(failures[1], "");
  EXPECT_FALSE(fifo.Unblocked());
}

TEST_F(LookAtFileTest, PhotographsReadWholeByAnAnalysisKeepTheLooksBudget) {
  const std::string dir = platform::testing::MaterialDir("analysis-honest", "");
  QP_REQUIRE_MATERIAL(dir, "analysis-honest");
  const std::vector<std::string> photos = {dir + "photo-6000x4000-levels0.jp2",
                                           dir + "photo-10500x10500-arithmetic.jpg"};
  const char* const sizes[] = {"6000 x 4000", "10500 x 10500"};
  // The dialog shows what the header tells; the picture is not decoded.
  for (size_t i = 0; i < photos.size(); ++i) {
    TOpenImagingDialog d;
    d.MsgLanguage = msEnglish;
    d.PreviewFile(photos[i]);
    EXPECT_LE(d.PreviewView()->GetIEBitmap()->Width(), 1) << photos[i];
    EXPECT_NE(d.InfoText(0).toStdString().find(sizes[i]), std::string::npos)
        << photos[i] << ": " << d.InfoText(0).toStdString();
  }
  const std::vector<std::string> failures = GridFailures(photos);
  for (size_t i = 0; i < photos.size(); ++i)
    EXPECT_NE(failures[i].find("too large to preview"), std::string::npos)
        << photos[i] << ": " << failures[i];
}

}  // namespace
}  // namespace imaging

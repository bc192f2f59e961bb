// Start through its button: from a source many times larger than the
// mosaic the build averages the source down a band of rows at a time,
// running the events between bands so the windows stay painted and Cancel
// is heard; while a source loads Start waits; without a source it says one
// is needed and builds nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/RenderReport.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"

namespace mosaic {
namespace {

class StartTest : public FormBuildTest {
 protected:
  ~StartTest() override { ReduceBandPixels = int64_t{4} << 20; }

  // File > Open, entry Index (1-based), as the user picks it.
  static void PickRecent(TForm1& form, int index) {
    form.MainWindow()->findChild<QMenu*>("Open1")->actions()[index - 1]->trigger();
  }
  // Runs Handler once the events run, as often as they run, until Stop.
  static void WhileEventsRun(const std::function<void()>& handler, const bool& stop) {
    QMetaObject::invokeMethod(
        qApp,
        [handler, &stop] {
          if (stop) return;
          handler();
          WhileEventsRun(handler, stop);
        },
        Qt::QueuedConnection);
  }
  static bool ProgressShows(const std::string& text) {
    if (!ProgressWindow || !ProgressWindow->isVisible()) return false;
    for (QLabel* label : ProgressWindow->findChildren<QLabel*>())
      if (label->text().toStdString() == text) return true;
    return false;
  }
  static bool SaveEnabled(TForm1& form) {
    emit form.MainWindow()->findChild<QMenu*>("File1")->aboutToShow();
    return form.MainWindow()->findChild<QAction*>("Savemosaic1")->isEnabled();
  }
  void StoreSource(const std::string& path) {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
    reg.WriteString("File_1", path);
    reg.CloseKey();
  }
  // The library of three flat tiles, and the form shown and started with
  // Source (empty: none) as its only recent source.
  void StartWith(TForm1& form, const std::string& source) {
    const std::string pics = home_.Path() + "/pics/";
    tiles_ = {Picture(pics, "red.png", Flat(QColor(220, 20, 20))),
              Picture(pics, "blue.png", Flat(QColor(20, 20, 220)))};
    const std::string libraries = home_.Path() + "/data/Varnex/Quiltor Pro 8/Libraries/";
    std::filesystem::create_directories(libraries);
    platform::WriteFileAtomic(libraries + "Flat.lst", tiles_[0] + "\r\n" + tiles_[1] + "\r\n");
    if (!source.empty()) StoreSource(source);
    form.show();  // shown, so the start loads its source at once
    form.DoCreate();
    ASSERT_TRUE(form.InstallationOk);
    ASSERT_EQ(Library.UsableTileCount(), 2);
  }
  // W x H, the left half red and the right half blue.
  std::string HalfAndHalf(const std::string& name, int w, int h) {
    QImage image = Flat(QColor(20, 20, 220), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, QColor(220, 20, 20));
    return Picture(home_.Path() + "/pics/", name, image);
  }
};

// The smallest grid (16 columns of 24 pixels) over a source of 1600 x 1000
// is averaged over squares of 4: the build's events run between the bands
// of that (one row a band here), so a handler posted meanwhile runs, and
// the progress window's Cancel pressed then ends the build before it has
// built anything. The whole working source is there again afterwards.
TEST_F(StartTest, ALargeSourceIsPreparedWithTheEventsRunning) {
  TForm1 form;
  // The viewer shows the source averaged over squares of 4 too.
  form.ViewerSourcePixels = 100000;
  StartWith(form, HalfAndHalf("large.png", 1600, 1000));
  ASSERT_EQ(form.LoadedSource32->Width(), 1600);
  ASSERT_EQ(form.ViewerReduction, 4);
  Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(16);
  Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(24);
  Find<bm32::TGaugeBar>(form, "CircAmountBar")->SetPosition(10);
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(1);
  const bm32::TColor32 red = bm32::MakeColor32(220, 20, 20);
  const bm32::TColor32 blue = bm32::MakeColor32(20, 20, 220);
  ReduceBandPixels = 1;
  const struct {
    const char* what;
    const char* kind;
    bool cancel;
  } cases[] = {{"rectangular, built", "Radio1", false},
               {"rectangular, cancelled", "Radio1", true},
               {"circle, built", "Radio2", false},
               {"circle, cancelled", "Radio2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Find<QRadioButton>(form, c.kind)->click();
    form.SizeChange(nullptr);
    ASSERT_GE(BuildSourceReduction(1600, 1000, Grid), 2);
    int preparing = 0;
    bool stop = false;
    const std::string preparingText = Lang(236) + "...";
    WhileEventsRun(
        [&] {
          // Inside the averaging: the build runs, its bar has moved and its
          // window says what it does.
          if (!form.StartBusy || !CurrentProgressBar || CurrentProgressBar->value() < 1 ||
              !ProgressShows(preparingText))
            return;
          ++preparing;
          if (c.cancel) ProgressWindow->findChild<QPushButton*>()->click();
        },
        stop);
    Find<QPushButton>(form, "StartBtn")->click();
    stop = true;
    QCoreApplication::processEvents();

    EXPECT_GE(preparing, 1);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_TRUE(!ProgressWindow || !ProgressWindow->isVisible());
    EXPECT_FALSE(form.WorkSourceReduced);
    EXPECT_EQ(form.WorkSource32->Width(), 1600);
    EXPECT_EQ(form.WorkSource32->Height(), 1000);
    EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(0, 0), red);
    EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(1599, 999), blue);
    EXPECT_EQ(SourceWidth, 1600);
    EXPECT_EQ(SaveEnabled(form), !c.cancel);
    auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
    const bm32::TBitmap32& shown = *viewer->Bitmap();
    ASSERT_FALSE(shown.IsEmpty());
    // The source (cancelled) shown averaged, or the mosaic at its own size,
    // both fitted to the view.
    EXPECT_EQ(form.ViewerReduction, c.cancel ? 4 : 1);
    EXPECT_NEAR(viewer->Scale(), form.FitScale * form.ViewerReduction, 1e-4);
    EXPECT_TRUE(Near(shown.GetPixelUnchecked(shown.Width() / 8, shown.Height() / 2), red));
    EXPECT_TRUE(Near(shown.GetPixelUnchecked(shown.Width() * 7 / 8, shown.Height() / 2), blue));
    if (c.cancel) {
      EXPECT_FALSE(form.MosaicBuilt);
      EXPECT_FALSE(form.PatternBuilt);
      EXPECT_FALSE(form.ResultShown);
    } else if (std::string(c.kind) == "Radio1") {
      EXPECT_TRUE(form.MosaicBuilt);
      // The build read the averaged copy, not the picture at its whole size.
      EXPECT_LE(BuiltMosaic.Source.Width(), 800);
      EXPECT_LE(BuiltMosaic.Source.Height(), 500);
    } else {
      EXPECT_TRUE(form.PatternBuilt);
    }
  }
}

// While a source loads, its working copy is away and the progress window is
// the load's: Start is greyed, and its handler refuses too, so the load is
// neither taken over nor cancelled. Once the source is in, Start builds.
TEST_F(StartTest, StartWaitsWhileASourceLoads) {
  TForm1 form;
  StartWith(form, HalfAndHalf("first.png", 300, 200));
  const std::string second = HalfAndHalf("second.png", 240, 160);
  StoreSource(second);
  form.BuildStartupLists();
  ASSERT_EQ(form.RecentSources.Count(), 1);
  ASSERT_TRUE(form.LibraryChange(1));
  auto* start = Find<QPushButton>(form, "StartBtn");
  bool during = false, stop = false;
  WhileEventsRun(
      [&] {
        if (!form.SourceBusy || during) return;
        during = true;
        EXPECT_FALSE(start->isEnabled());
        start->click();
        form.CreateMosaic(nullptr);
        EXPECT_FALSE(form.StartBusy);
        EXPECT_TRUE(ContinueFlag);
      },
      stop);
  PickRecent(form, 1);
  stop = true;
  QCoreApplication::processEvents();
  ASSERT_TRUE(during);
  EXPECT_EQ(form.LoadedSource32->Width(), 240);
  EXPECT_EQ(form.WorkSource32->Width(), 240);
  EXPECT_FALSE(form.MosaicBuilt);
  EXPECT_FALSE(std::filesystem::exists(form.SourcesFolder + RunLogFileName));
  EXPECT_TRUE(start->isEnabled());
  start->click();
  EXPECT_TRUE(form.MosaicBuilt);
  EXPECT_TRUE(SaveEnabled(form));
}

// With no recent source left, or after the first source failed to load,
// Start says that a source is needed and builds nothing to save.
TEST_F(StartTest, WithoutASourceStartSaysOneIsNeeded) {
  const struct {
    const char* what;
    bool failedLoad;
  } cases[] = {{"no recent source", false}, {"failed first load", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TRegistry reg;
    if (reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", false)) {
      if (reg.ValueExists("File_1")) reg.DeleteValue("File_1");
      reg.CloseKey();
    }
    std::string source;
    if (c.failedLoad) {
      source = home_.File("pics/not-a-picture.png");
      std::filesystem::create_directories(home_.File("pics"));
      platform::WriteFileAtomic(source, "text, not a picture");
    }
    TForm1 form;
    StartWith(form, source);
    EXPECT_EQ(form.RecentSources.Count(), c.failedLoad ? 1 : 0);
    ASSERT_TRUE(form.LoadedSource32->IsEmpty());
    messages_.clear();
    const size_t logLines = form.RunLog.Lines().size();
    Find<QPushButton>(form, "StartBtn")->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], Lang(388));
    EXPECT_FALSE(Lang(388).empty());
    EXPECT_FALSE(form.StartBusy);
    EXPECT_FALSE(form.MosaicBuilt);
    EXPECT_FALSE(form.ResultShown);
    EXPECT_FALSE(SaveEnabled(form));
    EXPECT_EQ(form.RunLog.Lines().size(), logLines);
    EXPECT_FALSE(std::filesystem::exists(form.SourcesFolder + RunLogFileName));
  }
}

}  // namespace
}  // namespace mosaic

// Start through its button: from a source many times larger than the
// mosaic the build averages the source down a band of rows at a time,
// running the events between bands so the windows stay painted and Cancel
// is heard; while a source loads Start waits; without a source it says one
// is needed and builds nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "bitmap32/BM32_StorageHook.h"
#include "imaging/views/imagingview.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/RenderReport.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

namespace mosaic {
namespace {

class StartTest : public FormBuildTest {
 protected:
  ~StartTest() override { ReduceBandPixels = int64_t{4} << 20; }

  // File > Open, entry Index (1-based), as the user picks it.
  static void PickRecent(TForm1& form, int index) {
    form.MainWindow()->findChild<QMenu*>("Open1")->actions()[index - 1]->trigger();
  }
  static bool ProgressShows(const std::string& text) {
    if (!ProgressWindow || !ProgressWindow->isVisible()) return false;
    for (QLabel* label : ProgressWindow->findChildren<QLabel*>())
      if (label->text().toStdString() == text) return true;
    return false;
  }
  static bool SamePicture(const bm32::TBitmap32& a, const bm32::TBitmap32& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bits(), a.Bits() + size_t(a.Width()) * a.Height(), b.Bits());
  }
  // As Ctrl+S finds it, without the menu opened.
  static bool SaveEnabled(TForm1& form) {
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
// built anything, the mosaic shown before staying as it was. The whole
// working source is there again afterwards.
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
    // What the viewer shows before (the mosaic of the case before).
    const bool mosaicBefore = form.MosaicBuilt, patternBefore = form.PatternBuilt;
    const double coverageBefore = form.LibraryCoverage;
    bm32::TBitmap32 shownBefore;
    CopyBitmap(shownBefore, *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap());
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
    // Every case follows a built one: a mosaic is shown.
    EXPECT_TRUE(SaveEnabled(form));
    auto* viewer = Find<bm32::TImgView32>(form, "Viewer32");
    const bm32::TBitmap32& shown = *viewer->Bitmap();
    ASSERT_FALSE(shown.IsEmpty());
    // The mosaic at its own size fitted to the view.
    EXPECT_EQ(form.ViewerReduction, 1);
    EXPECT_NEAR(viewer->Scale(), form.FitScale * form.ViewerReduction, 1e-4);
    EXPECT_TRUE(Near(shown.GetPixelUnchecked(shown.Width() / 8, shown.Height() / 2), red));
    EXPECT_TRUE(Near(shown.GetPixelUnchecked(shown.Width() * 7 / 8, shown.Height() / 2), blue));
    if (c.cancel) {
      EXPECT_TRUE(SamePicture(shown, shownBefore));
      EXPECT_EQ(form.MosaicBuilt, mosaicBefore);
      EXPECT_EQ(form.PatternBuilt, patternBefore);
      EXPECT_EQ(form.LibraryCoverage, coverageBefore);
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

// A build that runs out of memory says so in the user's words, and the
// source picture stays usable. When there was no room even to make its
// working copy again, the next Start makes it, or says again that memory
// ran out: never that a source is needed while one is open. With room
// again, Start builds.
TEST_F(StartTest, ABuildOutOfMemorySaysSoAndKeepsTheSource) {
  const struct {
    const char* What;
    // Memory runs short once the build has averaged the source: no bitmap
    // larger than the averaged copy (400 x 250) can be had, until the build
    // has ended or for good.
    bool RoomAfter;
  } cases[] = {{"room again once the build has ended", true},
               {"no room for the working copy either", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TForm1 form;
    StartWith(form, HalfAndHalf("large.png", 1600, 1000));
    Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(16);
    Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(24);
    Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(1);
    // Where a finished build keeps its run log.
    std::filesystem::create_directories(form.SourcesFolder);
    messages_.clear();
    int refused = 0;
    bm32::PixelStorageHook = [&refused, c](int64_t pixels) {
      if (pixels <= 400 * 250 || (c.RoomAfter && refused > 0)) return true;
      ++refused;
      return false;
    };
    try {
      form.CreateMosaic(nullptr);
      ADD_FAILURE() << "built without the memory";
    } catch (const platform::EOutOfMemory& e) {
      EXPECT_EQ(e.what(), Lang(BuildOutOfMemoryKey));
    }
    EXPECT_GE(refused, 1);
    EXPECT_FALSE(Lang(BuildOutOfMemoryKey).empty());
    EXPECT_FALSE(form.StartBusy);
    EXPECT_FALSE(form.MosaicBuilt);
    EXPECT_TRUE(!ProgressWindow || !ProgressWindow->isVisible());
    EXPECT_EQ(form.LoadedSource32->Width(), 1600);
    EXPECT_EQ(form.WorkSource32->Width(), c.RoomAfter ? 1600 : 0);
    if (!c.RoomAfter) {
      Find<QPushButton>(form, "StartBtn")->click();
      EXPECT_EQ(messages_, std::vector<std::string>{Lang(BuildOutOfMemoryKey)});
      EXPECT_FALSE(form.MosaicBuilt);
      messages_.clear();
    }
    bm32::PixelStorageHook = nullptr;
    // A working copy left empty is made first, under a progress window
    // that tells it (a large crop takes a while), never in a window greyed
    // with nothing shown.
    std::vector<std::string> lines;
    ProgressTextHook = [&](const std::string& line) {
      if (ProgressWindow && ProgressWindow->isVisible()) lines.push_back(line);
    };
    Find<QPushButton>(form, "StartBtn")->click();
    ProgressTextHook = nullptr;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front() == Lang(391) + "...", !c.RoomAfter);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_TRUE(form.MosaicBuilt);
    EXPECT_EQ(form.WorkSource32->Width(), 1600);
    EXPECT_EQ(SourceWidth, 1600);
  }
}

// After a build that ran out of memory left no working copy, Start makes it
// again with the events running ("Making the working copy..."). Meanwhile
// the window waits as during a build: File and Library greyed, and Start,
// File > Open and Library > Open (as a shortcut or a click that slipped
// through would reach them) refused, so that nothing replaces the pictures
// under the copy; the build then comes from the picture that was loaded.
TEST_F(StartTest, CommandsWaitWhileStartMakesTheWorkingCopyAgain) {
  const struct {
    const char* What;
    std::function<void(TForm1&)> Act;
  } cases[] = {
      {"Start",
       [](TForm1& form) { form.MainWindow()->findChild<QPushButton*>("StartBtn")->click(); }},
      {"File > Open", [](TForm1& form) { PickRecent(form, 1); }},
      {"Library > Open",
       [](TForm1& form) {
         form.MainWindow()->findChild<QMenu*>("Load2")->actions()[1]->trigger();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TForm1 form;
    StartWith(form, HalfAndHalf("large.png", 800, 500));
    // File > Open offers another picture, Library > Open another library.
    StoreSource(HalfAndHalf("other.png", 240, 160));
    platform::WriteFileAtomic(form.LibrariesFolder + "Other.lst", tiles_[0] + "\r\n");
    form.BuildStartupLists();
    ASSERT_EQ(form.LibraryList.Count(), 2);
    ASSERT_TRUE(form.LibraryChange(1));
    Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(16);
    Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(24);
    Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(1);
    std::filesystem::create_directories(form.SourcesFolder);
    // Memory short for anything larger than the build's averaged copy, the
    // working copy too, until the build has ended.
    bm32::PixelStorageHook = [](int64_t pixels) { return pixels <= 400 * 250; };
    EXPECT_THROW(form.CreateMosaic(nullptr), platform::EOutOfMemory);
    bm32::PixelStorageHook = nullptr;
    ASSERT_TRUE(form.WorkSource32->IsEmpty());
    ASSERT_EQ(form.LoadedSource32->Width(), 800);
    const std::string library = Library.ListName;
    ReduceBandPixels = 1600;
    bool acted = false, stop = false, greyed = false;
    WhileEventsRun(
        [&] {
          if (acted || !ProgressShows(Lang(391) + "...")) return;
          acted = true;
          greyed = !form.MainWindow()->findChild<QMenu*>("File1")->menuAction()->isEnabled() &&
                   !form.MainWindow()->findChild<QMenu*>("Library1")->menuAction()->isEnabled();
          c.Act(form);
        },
        stop);
    Find<QPushButton>(form, "StartBtn")->click();
    stop = true;
    QCoreApplication::processEvents();
    ASSERT_TRUE(acted);
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(form.MosaicBuilt);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_EQ(form.LoadedSource32->Width(), 800);
    EXPECT_EQ(form.WorkSource32->Width(), 800);
    EXPECT_EQ(Library.ListName, library);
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

// A source-piece build from a source many times larger than the mosaic:
// the pieces stay at the picture's own pixels, cut from the whole crop
// pre-processed in place, while the rest of the build reads the averaged
// copy. Its events run all through, so a handler posted meanwhile runs,
// and the progress window's Cancel pressed while the crop is pre-processed
// or while the pieces are measured ends the build with the working source
// as it was.
TEST_F(StartTest, ALargeSourceGivesItsPiecesWithTheEventsRunning) {
  TForm1 form;
  // Colours that change from pixel to pixel, which an averaged copy would
  // not keep.
  QImage image(1600, 1000, QImage::Format_RGB32);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1600; ++x)
      image.setPixelColor(x, y,
                          QColor(x < 800 ? 150 + x % 2 * 70 : 20, (x * 7 + y * 3) % 90,
                                 x < 800 ? 20 : 150 + y % 2 * 70));
  StartWith(form, Picture(home_.Path() + "/pics/", "textured.png", image));
  ASSERT_EQ(form.LoadedSource32->Width(), 1600);
  Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(16);
  Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(24);
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(1);
  Find<bm32::TGaugeBar>(form, "MosBar")->SetPosition(50);
  Find<bm32::TGaugeBar>(form, "BrightBar")->SetPosition(20);
  Find<QCheckBox>(form, "MosaCkBox")->setChecked(true);
  form.SizeChange(nullptr);
  ASSERT_EQ(BuildSourceReduction(1600, 1000, Grid), 4);
  // 50 rows a band.
  ReduceBandPixels = 1600 * 50;
  // The pieces as cut from the whole picture and pre-processed.
  auto expectedPiece = [&](int column, int row, bm32::TBitmap32& piece) {
    CopyRect32(piece, *form.LoadedSource32,
               platform::TRect{column * 50, row * 50, column * 50 + 50, row * 50 + 50});
    PreProcessPicture(piece, form.ReadPrepValues());
  };

  enum TStage { None, PreProcessing, Cutting };
  const struct {
    const char* what;
    TStage cancelAt;
  } cases[] = {{"cancelled while pre-processed", PreProcessing},
               {"cancelled while cut", Cutting},
               {"built", None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int preProcessing = 0, cutting = 0;
    bool stop = false;
    WhileEventsRun(
        [&] {
          if (!form.StartBusy || !CurrentProgressBar) return;
          TStage stage = None;
          if (ProgressShows(Lang(236) + "...") && form.WorkSourceReduced && !form.PieceSource32 &&
              CurrentProgressBar->maximum() == 1000 && CurrentProgressBar->value() >= 1) {
            stage = PreProcessing;
            ++preProcessing;
          } else if (ProgressShows(Lang(244) + "...") && form.PieceSource32) {
            stage = Cutting;
            ++cutting;
            // The pieces' whole crop, beside the averaged copy the rest of
            // the build reads.
            EXPECT_EQ(form.PieceSource32->Width(), 1600);
            EXPECT_EQ(form.PieceSource32->Height(), 1000);
            EXPECT_LE(form.WorkSource32->Width(), 400);
            EXPECT_LE(form.SourceAlpha32->Width(), 400);
          }
          if (stage != None && stage == c.cancelAt)
            ProgressWindow->findChild<QPushButton*>()->click();
        },
        stop);
    Find<QPushButton>(form, "StartBtn")->click();
    stop = true;
    QCoreApplication::processEvents();

    EXPECT_GE(preProcessing, 1);
    EXPECT_EQ(cutting >= 1, c.cancelAt != PreProcessing);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_TRUE(!ProgressWindow || !ProgressWindow->isVisible());
    EXPECT_FALSE(form.WorkSourceReduced);
    EXPECT_EQ(form.PieceSource32, nullptr);
    // The working source is the picture as loaded again, not pre-processed.
    ASSERT_EQ(form.WorkSource32->Width(), 1600);
    ASSERT_EQ(form.WorkSource32->Height(), 1000);
    EXPECT_TRUE(std::equal(form.LoadedSource32->Bits(), form.LoadedSource32->Bits() + 1600 * 1000,
                           form.WorkSource32->Bits()));
    EXPECT_EQ(form.MosaicBuilt, c.cancelAt == None);
    EXPECT_EQ(SaveEnabled(form), c.cancelAt == None);
    if (c.cancelAt == PreProcessing) {
      // The library in force was never replaced by pieces.
      EXPECT_FALSE(form.LibraryReloadPending);
      EXPECT_EQ(Library.UsableTileCount(), 2);
    }
    if (c.cancelAt != None) continue;
    EXPECT_TRUE(form.LibraryReloadPending);
    EXPECT_EQ(Library.TileCount, 32 * 20);
    ASSERT_TRUE(BuiltMosaic.SourcePieces);
    EXPECT_LE(BuiltMosaic.Source.Width(), 400);
    // The pieces of the result, for inspection and substitution, are those
    // of the picture's own pixels, pre-processed as the build read them.
    const TTilePictureLoader pieces = BuiltTileLoader(BuiltMosaic);
    for (const int tile : {1, 20, 21, 333, 640}) {
      SCOPED_TRACE(tile);
      int column, row;
      CellToColRow(column, row, tile, 20);
      bm32::TBitmap32 expected;
      expectedPiece(column, row, expected);
      bm32::TBitmap32 piece;
      pieces(tile, piece);
      ASSERT_EQ(piece.Width(), 50);
      ASSERT_EQ(piece.Height(), 50);
      EXPECT_TRUE(std::equal(expected.Bits(), expected.Bits() + 50 * 50, piece.Bits()));
    }
    bm32::TBitmap32 none;
    EXPECT_THROW(pieces(641, none), platform::Exception);
  }
}

// "Apply" rebuilds the crop of the last build while the crop view shows
// another: the build reads that crop from the picture as loaded under its
// progress window, averaged or copied in bands with the events running, and
// its Cancel leaves the mosaic shown, its levels and the crop view's crop
// as they were.
TEST_F(StartTest, ApplyReadsTheLastCropWithTheEventsRunning) {
  TForm1 form;
  StartWith(form, HalfAndHalf("large.png", 1600, 1000));
  ASSERT_EQ(form.LoadedSource32->Width(), 1600);
  Find<bm32::TGaugeBar>(form, "DistBar")->SetPosition(1);
  const bm32::TColor32 red = bm32::MakeColor32(220, 20, 20);
  const bm32::TColor32 blue = bm32::MakeColor32(20, 20, 220);
  ReduceBandPixels = 1600 * 20;
  auto select = [&](bool left) {
    const int sw = form.SourceBitmap->Width(), sh = form.SourceBitmap->Height();
    // In the shown picture's pixels, as the crop view keeps the selection.
    form.ImgEnCrop->SetSelectionBase(imaging::iesbBitmap);
    form.ImgEnCrop->SelectRect(left ? 0 : sw / 2 + 2, 0, left ? sw / 2 - 2 : sw, sh);
    form.ImgEnCrop->SetSelectionBase(imaging::iesbClientArea);
    form.ImgEnCropMouseUp();
    ASSERT_TRUE(form.ImgEnCrop->Selected());
  };
  const struct {
    const char* what;
    int amount, cellSize;
    bool pieces, averaged, cancel;
  } cases[] = {{"averaged", 16, 24, false, true, false},
               {"averaged, cancelled", 16, 24, false, true, true},
               // A grid a little over half the crop's width: no average of
               // squares fits, and the crop is read at its own pixels.
               {"at its own size", 20, 24, false, false, false},
               {"at its own size, cancelled", 20, 24, false, false, true},
               {"source pieces", 16, 24, true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Find<bm32::TGaugeBar>(form, "AmountBar")->SetPosition(c.amount);
    Find<bm32::TGaugeBar>(form, "CellsizeBar")->SetPosition(c.cellSize);
    Find<QCheckBox>(form, "MosaCkBox")->setChecked(c.pieces);
    select(true);
    const platform::TRect built = form.CropRect;
    ASSERT_LT(built.Right, 800);
    Find<QPushButton>(form, "StartBtn")->click();
    ASSERT_TRUE(form.MosaicBuilt);
    ASSERT_EQ(form.PrepCropRect, built);
    EXPECT_EQ(BuildSourceReduction(built.Width(), built.Height(), Grid) > 1, c.averaged);
    select(false);
    const platform::TRect shown = form.CropRect;
    ASSERT_GT(shown.Left, 800);
    Find<bm32::TGaugeBar>(form, "ColzBar")->SetPosition(20);
    Find<bm32::TGaugeBar>(form, "ColzBar2")->SetPosition(60);

    int preparing = 0;
    bool stop = false;
    WhileEventsRun(
        [&] {
          if (!form.StartBusy || !CurrentProgressBar || CurrentProgressBar->value() < 1 ||
              !ProgressShows(Lang(236) + "..."))
            return;
          ++preparing;
          if (c.cancel) ProgressWindow->findChild<QPushButton*>()->click();
        },
        stop);
    Find<QPushButton>(form, "ApplyPostBtn")->click();
    stop = true;
    QCoreApplication::processEvents();

    EXPECT_GE(preparing, 1);
    EXPECT_FALSE(form.StartBusy);
    EXPECT_TRUE(!ProgressWindow || !ProgressWindow->isVisible());
    EXPECT_FALSE(form.WorkSourceReduced);
    EXPECT_EQ(form.PieceSource32, nullptr);
    // The crop view's crop stays in force, and a later Apply rebuilds the
    // same part again.
    EXPECT_EQ(form.CropRect, shown);
    EXPECT_EQ(form.PrepCropRect, built);
    ASSERT_EQ(form.WorkSource32->Width(), shown.Width());
    ASSERT_EQ(form.WorkSource32->Height(), shown.Height());
    EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(0, 0), blue);
    EXPECT_EQ(Find<bm32::TGaugeBar>(form, "ColzBar")->Position(), c.cancel ? 20 : 60);
    // Built again from the left half, or the mosaic of the left half kept.
    EXPECT_TRUE(form.MosaicBuilt);
    EXPECT_TRUE(SaveEnabled(form));
    const bm32::TBitmap32& viewed = *Find<bm32::TImgView32>(form, "Viewer32")->Bitmap();
    ASSERT_FALSE(viewed.IsEmpty());
    EXPECT_TRUE(Near(viewed.GetPixelUnchecked(viewed.Width() / 2, viewed.Height() / 2), red));
  }
}

}  // namespace
}  // namespace mosaic

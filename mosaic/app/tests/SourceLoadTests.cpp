// Opening a source through the recent-sources menu: a picture the memory
// cannot hold is refused before it is read, a load can be cancelled from
// its progress window, and neither holds up the next start; a very large
// picture is shown in the preview and the viewer by reduced copies.
// The limits are lowered so that small pictures stand for large ones.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_StorageHook.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iej2000.h"
#include "imaging/io/imagingio.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "mosaic/engine/MainProgram_Source.h"
#include "platform/Forms.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/tests/PumpUntil.h"

namespace mosaic {
namespace {

class SourceLoadTest : public testing::InstalledHomeTest {
 protected:
  SourceLoadTest() { Library = TTileLibrary(); }
  ~SourceLoadTest() override {
    Library = TTileLibrary();
    SourceMemoryLimitOverride = -1;
    imaging::MemoryThresholdOverride = -1;
  }

  // A picture of W x H in two colours, left and right halves.
  std::string Picture(const std::string& name, QColor left, QColor right, int w, int h) {
    std::filesystem::create_directories(home_.File("pics"));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(right);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, left);
    const std::string path = home_.File("pics/" + name);
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }
  void StoreSources(const std::vector<std::string>& paths) {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
    for (int i = 1; i <= 10; ++i)
      if (reg.ValueExists("File_" + std::to_string(i)))
        reg.DeleteValue("File_" + std::to_string(i));
    for (size_t i = 0; i < paths.size(); ++i)
      reg.WriteString("File_" + std::to_string(i + 1), paths[i]);
    reg.CloseKey();
  }
  // The recent sources stored as those the next start does not begin with.
  static std::vector<std::string> StoredNotAtStart() {
    platform::TRegistry reg;
    std::vector<std::string> out;
    if (!reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", false)) return out;
    for (int i = 1; reg.ValueExists("NotAtStart_" + std::to_string(i)); ++i)
      out.push_back(reg.ReadString("NotAtStart_" + std::to_string(i)));
    reg.CloseKey();
    return out;
  }
  // File > Open's items, the checked one marked.
  static std::vector<std::string> MenuTexts(TForm1& form) {
    std::vector<std::string> texts;
    for (QAction* a : form.MainWindow()->findChild<QMenu*>("Open1")->actions())
      texts.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
    return texts;
  }
  // File > Open, entry Index (1-based), as the user picks it.
  static void PickRecent(TForm1& form, int index) {
    form.MainWindow()->findChild<QMenu*>("Open1")->actions()[index - 1]->trigger();
  }
  // The Cancel button of the progress window, pressed as soon as the
  // events run (the load runs them once its window is up).
  static void CancelOnceShown() {
    QTimer::singleShot(0, [] { ProgressCancelClick(); });
  }
};

TEST_F(SourceLoadTest, RefusedOrCancelledKeepsThePictureInForceAndIsNotStartedWith) {
  const std::string first = Picture("first.png", Qt::red, Qt::yellow, 60, 40);
  const std::string second = Picture("second.png", Qt::blue, Qt::green, 90, 30);
  enum class TWay { Refused, Cancelled, Loaded, LoadedFromFile };
  const struct {
    const char* what;
    TWay way;
  } cases[] = {{"refused", TWay::Refused},
               {"cancelled", TWay::Cancelled},
               {"loaded", TWay::Loaded},
               {"loaded through a temporary file", TWay::LoadedFromFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreSources({first, second});
    boxes_.clear();
    messages_.clear();
    TForm1 form;
    form.show();  // shown, so the start loads its source at once
    form.DoCreate();
    ASSERT_EQ(form.LoadedSource32->Width(), 60);
    const uint32_t firstPixel = form.WorkSource32->GetPixelUnchecked(0, 0);
    const int64_t need = SourceMemoryNeed(90, 30);
    if (c.way == TWay::Refused) SourceMemoryLimitOverride = need - 1;
    if (c.way == TWay::Cancelled) CancelOnceShown();
    if (c.way == TWay::LoadedFromFile) imaging::MemoryThresholdOverride = 0;
    PickRecent(form, 2);
    SourceMemoryLimitOverride = -1;
    imaging::MemoryThresholdOverride = -1;

    const bool loaded = c.way == TWay::Loaded || c.way == TWay::LoadedFromFile;
    EXPECT_FALSE(form.SourceBusy);
    // However it ended, the progress window is gone.
    EXPECT_TRUE(!ProgressWindow || !ProgressWindow->isVisible());
    EXPECT_EQ(SourceFileName, loaded ? second : first);
    EXPECT_EQ(form.LoadedSource32->Width(), loaded ? 90 : 60);
    EXPECT_EQ(form.WorkSource32->Width(), loaded ? 90 : 60);
    EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(0, 0), loaded ? 0xFF0000FFu : firstPixel);
    EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(form.WorkSource32->Width() - 1, 0),
              loaded ? 0xFF00FF00u : 0xFFFFFF00u);
    EXPECT_TRUE(messages_.empty());
    if (c.way == TWay::Refused) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_NE(boxes_[0].find("90 x 30"), std::string::npos) << boxes_[0];
      EXPECT_NE(boxes_[0].find(MemoryAmountText(need)), std::string::npos) << boxes_[0];
    } else {
      EXPECT_TRUE(boxes_.empty());
    }
    // Both stay listed; the next start does not begin with one that did
    // not load.
    EXPECT_EQ(StoredSources(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(StoredNotAtStart(),
              loaded ? std::vector<std::string>{} : std::vector<std::string>{second});
  }
}

// A reader that tells nothing while it decodes (a JPEG 2000 picture's
// decoder, in its helper, hands the picture over only when it is done):
// the progress window keeps telling that the read goes on, its bar running
// to and fro, and a Cancel ends the read and its helper. The helper here
// never finishes; the test's beat stands for the seconds.
TEST_F(SourceLoadTest, AReadThatTellsNothingKeepsTheWindowMovingAndIsCancelled) {
  const std::string first = Picture("first.png", Qt::red, Qt::yellow, 60, 40);
  const std::string slow = home_.File("pics/slow.jp2");
  {
    imaging::TImagingIO io;
    io.TargetBitmap()->Allocate(24, 16, imaging::ie24RGB);
    io.SaveToFile(slow);
    ASSERT_FALSE(io.Aborting);
  }
  const std::string started = home_.File("started");
  const std::string helper = home_.File("stalled-helper");
  std::ofstream(helper) << "#!/bin/sh\ncat >/dev/null\necho $$ > '" << started << ".part'\nmv '"
                        << started << ".part' '" << started << "'\nexec sleep 3600\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  imaging::Jpeg2000HelperProgram = helper;
  StoreSources({first, slow});
  TForm1 form;
  form.show();
  form.DoCreate();
  ASSERT_EQ(SourceFileName, first);

  SourceReadBeatMs = 1;
  int beats = 0;
  bool barRunning = false;
  ProgressTextHook = [&](const std::string& text) {
    if (text.rfind(Lang(389) + "... ", 0) != 0) return;
    barRunning = barRunning || (CurrentProgressBar && CurrentProgressBar->maximum() == 0);
    // Cancelled once the helper works and the window has told of it.
    if (++beats >= 3 && std::filesystem::exists(started)) ProgressCancelClick();
  };
  PickRecent(form, 2);
  ProgressTextHook = nullptr;
  SourceReadBeatMs = 1000;
  imaging::Jpeg2000HelperProgram.clear();

  EXPECT_GE(beats, 3);
  EXPECT_TRUE(barRunning);
  EXPECT_FALSE(form.SourceBusy);
  EXPECT_TRUE(!ProgressWindow || !ProgressWindow->isVisible());
  EXPECT_EQ(SourceFileName, first);
  EXPECT_EQ(form.LoadedSource32->Width(), 60);
  EXPECT_TRUE(messages_.empty());
  // The helper was ended with the read.
  std::ifstream pidFile(started);
  int pid = 0;
  ASSERT_TRUE(pidFile >> pid);
  EXPECT_NE(::kill(pid, 0), 0);
}

// A picture the memory free now cannot hold (though the machine's could)
// says so in the user's words, with its size and the memory it needs,
// whichever of its copies found no room; the picture in force stays and
// is shown, the next start does not try the new one again, and with room
// again it opens.
TEST_F(SourceLoadTest, OutOfMemorySaysSoAndKeepsThePictureInForce) {
  using TStep = TForm1::TSourceStep;
  const std::string first = Picture("first.png", Qt::red, Qt::yellow, 60, 40);
  const std::string second = Picture("second.png", Qt::blue, Qt::green, 300, 200);
  const struct {
    const char* what;
    TStep step;  // from which on no picture of the new one's size finds room
  } cases[] = {{"the picture as loaded", TStep::Converting},
               {"the views' pictures", TStep::Views},
               {"the working copy", TStep::WorkingCopy}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoreSources({first, second});
    messages_.clear();
    boxes_.clear();
    TForm1 form;
    form.show();  // shown, so the start loads its source at once
    form.DoCreate();
    ASSERT_EQ(form.LoadedSource32->Width(), 60);
    const uint32_t firstPixel = form.WorkSource32->GetPixelUnchecked(0, 0);
    TStep now = TStep::Reading;
    form.OnSourceStep = [&](TStep step) { now = step; };
    int refused = 0;
    bm32::PixelStorageHook = [&](int64_t pixels) {
      if (pixels != 300 * 200 || static_cast<int>(now) < static_cast<int>(c.step)) return true;
      ++refused;
      return false;
    };
    // What the menu's handler raises goes to the application's handler,
    // which shows it.
    std::string shown;
    try {
      PickRecent(form, 2);
      ADD_FAILURE() << "opened without the memory";
    } catch (const platform::EOutOfMemory& e) {
      shown = e.what();
    }
    bm32::PixelStorageHook = nullptr;
    form.OnSourceStep = nullptr;
    EXPECT_EQ(refused, 1);

    EXPECT_EQ(shown, SourceOutOfMemoryText(second));
    EXPECT_EQ(shown.rfind(Lang(SourceOutOfMemoryKey) + ":\n" + second + "\n300 x 200", 0), 0u)
        << shown;
    EXPECT_NE(shown.find(Lang(384) + ": " + MemoryAmountText(SourceMemoryNeed(300, 200))),
              std::string::npos)
        << shown;
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(form.SourceBusy);
    EXPECT_TRUE(!ProgressWindow || !ProgressWindow->isVisible());
    EXPECT_EQ(SourceFileName, first);
    EXPECT_EQ(form.LoadedSource32->Width(), 60);
    EXPECT_EQ(form.WorkSource32->Width(), 60);
    EXPECT_EQ(form.WorkSource32->GetPixelUnchecked(0, 0), firstPixel);
    EXPECT_EQ(form.MainWindow()->findChild<bm32::TImgView32*>("Viewer32")->Bitmap()->Width(), 60);
    EXPECT_EQ(StoredSources(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(StoredNotAtStart(), std::vector<std::string>{second});

    PickRecent(form, 2);
    EXPECT_EQ(SourceFileName, second);
    EXPECT_EQ(form.LoadedSource32->Width(), 300);
    EXPECT_EQ(StoredSources(), (std::vector<std::string>{first, second}));
    EXPECT_TRUE(StoredNotAtStart().empty());
  }
}

// The main window closed while a source loads (its picture still being
// decoded) quits the program: the load is cancelled as by its Cancel, the
// picture in force stays and the new one is not stored as loaded.
TEST_F(SourceLoadTest, QuittingWhileASourceLoadsCancelsIt) {
  const std::string first = Picture("first.png", Qt::red, Qt::yellow, 60, 40);
  const std::string second = Picture("second.png", Qt::blue, Qt::green, 1200, 900);
  StoreSources({first, second});
  TForm1 form;
  form.show();
  form.DoCreate();
  ASSERT_EQ(SourceFileName, first);
  platform::Application.SetMainForm(&form);
  struct TAfter {
    ~TAfter() {
      platform::Application.SetMainForm(nullptr);
      platform::Application.ResetTerminated();
    }
  } after;
  bool loaded = true;
  // In the program's own loop: the close box pressed once the load's
  // window is up.
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] { form.close(); });
    loaded = form.SourceChange(2);
  });
  QApplication::exec();
  ASSERT_TRUE(platform::Application.Terminated());
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(form.SourceBusy);
  EXPECT_EQ(SourceFileName, first);
  EXPECT_EQ(form.LoadedSource32->Width(), 60);
  EXPECT_EQ(form.WorkSource32->Width(), 60);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(StoredSources(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(StoredNotAtStart(), std::vector<std::string>{second});
}

// The start's load cancelled: no picture is in force, and nothing speaks of
// one (the title, File > Open's mark, the Information box). The picture
// stays on File > Open's list, then and at the next start, which does not
// begin with it unless it loaded meanwhile.
TEST_F(SourceLoadTest, ACancelledFirstSourceDoesNotHoldUpTheNextStart) {
  const std::string big = Picture("big.png", Qt::red, Qt::yellow, 120, 80);
  const std::string small = Picture("small.png", Qt::blue, Qt::green, 30, 20);
  StoreSources({big, small});
  std::string noPicture;
  {
    // The Information box of a start without any source.
    StoreSources({});
    SourceWidth = SourceHeight = 0;
    TForm1 none;
    none.DoCreate();
    noPicture = none.MainWindow()->findChild<QLabel*>("Label15")->text().toStdString();
    StoreSources({big, small});
  }
  {
    // The start loads the first recent source; the user cancels it. The
    // size of a picture no longer there is not what the Information box
    // counts.
    SourceWidth = 120;
    SourceHeight = 20;
    TForm1 form;
    form.OnSourceStep = [](TForm1::TSourceStep step) {
      if (step == TForm1::TSourceStep::Reading) CancelOnceShown();
    };
    form.show();  // shown, so the start loads its source at once
    form.DoCreate();
    form.OnSourceStep = nullptr;
    EXPECT_TRUE(form.LoadedSource32->IsEmpty());
    EXPECT_EQ(form.RecentSources.Count(), 2);
    // Listed as after any source that leaves none in force, none checked.
    EXPECT_EQ(MenuTexts(form), (std::vector<std::string>{"big.png", "small.png"}));
    EXPECT_TRUE(SourceFileName.empty());
    EXPECT_EQ(form.MainWindow()->findChild<QLabel*>("Label15")->text().toStdString(), noPicture);
    // Nor the figures of the grid the cancelled picture would have had.
    EXPECT_EQ(noPicture, Lang(50) + ": -");
    EXPECT_EQ(form.MainWindow()->findChild<QLabel*>("Label7")->text().toStdString(),
              Lang(42) + ": -");
    EXPECT_EQ(form.MainWindow()->findChild<QLabel*>("SizePanel")->text().toStdString(),
              " " + Lang(191) + ": -");
    EXPECT_EQ(StoredSources(), (std::vector<std::string>{big, small}));
    EXPECT_EQ(StoredNotAtStart(), std::vector<std::string>{big});
    // Loaded later in the same run, it is begun with again.
    PickRecent(form, 1);
    EXPECT_EQ(form.LoadedSource32->Width(), 120);
    EXPECT_EQ(StoredSources(), (std::vector<std::string>{big, small}));
    EXPECT_TRUE(StoredNotAtStart().empty());
    SourceMemoryLimitOverride = SourceMemoryNeed(120, 80) - 1;
    PickRecent(form, 1);
    SourceMemoryLimitOverride = -1;
    EXPECT_EQ(form.LoadedSource32->Width(), 120);
  }
  // Refused the second time: the next start begins with the other one, and
  // lists both.
  EXPECT_EQ(StoredSources(), (std::vector<std::string>{big, small}));
  EXPECT_EQ(StoredNotAtStart(), std::vector<std::string>{big});
  {
    TForm1 next;
    next.show();  // shown, so the start loads its source at once
    next.DoCreate();
    EXPECT_EQ(SourceFileName, small);
    EXPECT_EQ(next.LoadedSource32->Width(), 30);
    EXPECT_EQ(MenuTexts(next), (std::vector<std::string>{"1.  big.png", "2.  small.png *"}));
  }
  // The only one listed, and not begun with: the start loads nothing and
  // lists it, to be opened from there.
  StoreSources({big});
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", false));
    reg.WriteString("NotAtStart_1", big);
    reg.CloseKey();
  }
  TForm1 alone;
  alone.show();
  alone.DoCreate();
  EXPECT_TRUE(alone.LoadedSource32->IsEmpty());
  EXPECT_EQ(MenuTexts(alone), std::vector<std::string>{"1.  big.png"});
  PickRecent(alone, 1);
  EXPECT_EQ(alone.LoadedSource32->Width(), 120);
  EXPECT_EQ(MenuTexts(alone), std::vector<std::string>{"1.  big.png *"});
  EXPECT_TRUE(StoredNotAtStart().empty());
}

// As the program starts: the window is created hidden and shown after. The
// first source is read once the window is on screen, under the progress
// window, not before the window comes.
TEST_F(SourceLoadTest, TheStartShowsTheWindowBeforeItReadsTheFirstSource) {
  const std::string first = Picture("first.png", Qt::red, Qt::yellow, 120, 80);
  StoreSources({first});
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "loaded");
    TForm1 form;
    form.DoCreate();
    ASSERT_EQ(form.RecentSources.Count(), 1);
    EXPECT_TRUE(form.LoadedSource32->IsEmpty());
    form.show();
    EXPECT_TRUE(form.LoadedSource32->IsEmpty());
    // Runs inside the load, once its progress window is up.
    bool seen = false, windowUp = false, progressUp = false;
    std::string figures;
    QTimer::singleShot(0, [&] {
      seen = true;
      windowUp = form.isVisible();
      progressUp = ProgressWindow && ProgressWindow->isVisible();
      figures = form.MainWindow()->findChild<QLabel*>("Label15")->text().toStdString();
      if (cancel) ProgressCancelClick();
    });
    ASSERT_TRUE(platform::testing::PumpUntil([&] { return seen && !form.SourceBusy; }));
    EXPECT_TRUE(windowUp);
    EXPECT_TRUE(progressUp);
    // No picture is shown yet: the Information box gives no figures of one.
    EXPECT_EQ(figures, Lang(50) + ": -");
    EXPECT_EQ(form.LoadedSource32->Width(), cancel ? 0 : 120);
    // A cancelled start keeps the window and its list.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.RecentSources.Count(), 1);
  }
}

// File > New: only a picture that loaded joins the recent sources, in the
// menu and for the next start.
TEST_F(SourceLoadTest, OnlyPicturesThatLoadedJoinTheRecentSources) {
  const std::string first = Picture("first.png", Qt::red, Qt::yellow, 60, 40);
  std::filesystem::create_directories(home_.File("pics"));
  const std::string empty = home_.File("pics/empty.png"), text = home_.File("pics/notes.jpg");
  std::ofstream(empty).flush();
  std::ofstream(text) << "Shopping list: bread, milk, tiles\n";
  const std::string later = Picture("later.png", Qt::blue, Qt::green, 90, 30);
  StoreSources({first});
  TForm1 form;
  form.show();
  form.DoCreate();
  ASSERT_EQ(form.LoadedSource32->Width(), 60);
  QMenu* menu = form.MainWindow()->findChild<QMenu*>("Open1");
  auto menuTexts = [&] {
    std::vector<std::string> texts;
    for (QAction* a : menu->actions())
      texts.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
    return texts;
  };
  std::string chosen;
  form.Dialogs.OpenPictureName = [&](QWidget*, const std::string&) { return chosen; };
  for (const std::string& bad : {empty, text}) {
    SCOPED_TRACE(bad);
    messages_.clear();
    chosen = bad;
    form.MainWindow()->findChild<QAction*>("New1")->trigger();
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(form.RecentSources.Names, std::vector<std::string>{first});
    EXPECT_EQ(menuTexts(), std::vector<std::string>{"first.png *"});
    EXPECT_EQ(StoredSources(), std::vector<std::string>{first});
    EXPECT_EQ(form.LoadedSource32->Width(), 60);
  }
  // Cancelled: not listed either.
  chosen = later;
  CancelOnceShown();
  form.MainWindow()->findChild<QAction*>("New1")->trigger();
  EXPECT_EQ(menuTexts(), std::vector<std::string>{"first.png *"});
  EXPECT_EQ(StoredSources(), std::vector<std::string>{first});
  // Loaded: first in the list, in the menu and for the next start.
  form.MainWindow()->findChild<QAction*>("New1")->trigger();
  EXPECT_EQ(form.LoadedSource32->Width(), 90);
  EXPECT_EQ(menuTexts(), (std::vector<std::string>{"later.png *", "first.png"}));
  EXPECT_EQ(StoredSources(), (std::vector<std::string>{later, first}));
  menu->actions()[1]->trigger();
  EXPECT_EQ(form.LoadedSource32->Width(), 60);
}

TEST_F(SourceLoadTest, ReducedPreviewAndViewerLookAsTheWholePicture) {
  const std::string source = Picture("wide.png", Qt::red, Qt::blue, 200, 100);
  StoreSources({source});
  struct TShown {
    int viewerWidth, reduction;
    float scale, fit;
    std::vector<bm32::TColor32> frame;
  };
  auto open = [&](int64_t limit) {
    TForm1 form;
    auto* viewer = form.MainWindow()->findChild<bm32::TImgView32*>("Viewer32");
    form.PreviewSourcePixels = form.ViewerSourcePixels = limit;
    form.show();  // shown, so the start loads its source at once
    form.DoCreate();
    // Wider than the least width the status panels ask for, which grows
    // once the clock's first tick gives the date panel its text: the viewer
    // gets the same room whether that tick came during the start or not.
    form.resize(1200, 850);
    QApplication::processEvents();
    form.SetZoomBar();
    form.DrawCropFrame();
    TShown shown;
    shown.viewerWidth = viewer->Bitmap()->Width();
    shown.reduction = form.ViewerReduction;
    shown.scale = viewer->Scale();
    shown.fit = form.FitScale;
    const bm32::TBitmap32& f = *form.SourceOverlayA->Bitmap();
    shown.frame.assign(f.Bits(), f.Bits() + static_cast<size_t>(f.Width()) * f.Height());
    // The 1:1 button shows the picture's own pixels.
    form.Viewer32Zoom(form.MainWindow()->findChild<QPushButton*>("ZoomBtn1"));
    EXPECT_FLOAT_EQ(viewer->Scale(), static_cast<float>(form.ViewerReduction));
    return shown;
  };
  const TShown whole = open(int64_t{1} << 20);
  const TShown reduced = open(1000);
  EXPECT_EQ(whole.viewerWidth, 200);
  EXPECT_EQ(whole.reduction, 1);
  // 20,000 pixels into at most about 1,000: squares of 5.
  EXPECT_EQ(reduced.reduction, 5);
  EXPECT_EQ(reduced.viewerWidth, 40);
  EXPECT_FLOAT_EQ(reduced.fit, whole.fit);
  EXPECT_FLOAT_EQ(reduced.scale, whole.scale * 5);
  // The crop frame over the preview lies where it lay over the whole picture.
  EXPECT_EQ(reduced.frame, whole.frame);
}

}  // namespace
}  // namespace mosaic

/*
 * Drives a whole TForm1 through its library and source-picture commands, then checks the widgets
 * together with the engine's global state, such as Library, Grid and CellColors. The tests write
 * list files or a settings entry first and call BuildStartupLists afterwards, because
 * LibraryChange and SourceChange take 1-based places in the lists it builds. Library outlives the
 * form, so the fixture resets it on both sides of a test. Messages are checked through the
 * inherited messages_ and boxes_, which are cleared just before a step whose messages are counted.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <filesystem>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Image.h"
#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/AtomicFile.h"
#include "platform/Forms.h"
#include "platform/Registry.h"
#include "platform/System.h"

namespace mosaic {
namespace {

// A main window on an installed settings key with data folders in a
// temporary home.
class FormEngineTest : public testing::InstalledHomeTest {
 protected:
  // WinView has to be stored before a test body creates its form, since the page checks rely on
  // it. EXPECT is used because the fatal ASSERT macros cannot be used in a constructor.
  FormEngineTest() {
    platform::TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteString("WinView", "01101");
    reg.CloseKey();
    Library = TTileLibrary();
  }
  ~FormEngineTest() override { Library = TTileLibrary(); }

  // Saves a picture of one flat colour, so the mean of any part of it is known exactly. Qt picks
  // the file format from the suffix of the name, and PNG keeps the colour without loss.
  std::string Picture(const std::string& name, QColor color, int w = 60, int h = 40) {
    std::filesystem::create_directories(home_.File("pics"));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    std::string path = home_.File("pics/" + name);
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }
  // The name is appended directly to LibrariesFolder, which must therefore end in a separator and
  // be set already. The text is written as given, so callers supply the "\r\n" line ends.
  void WriteList(TForm1& form, const std::string& name, const std::string& text) {
    std::filesystem::create_directories(form.LibrariesFolder);
    platform::WriteFileAtomic(form.LibrariesFolder + name, text);
  }
};

TEST_F(FormEngineTest, LibrarySwitchAnalysesAndRefusesAnEmptyList) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  std::string red = Picture("red.png", QColor(200, 10, 10));
  std::string grey = Picture("grey.png", QColor(90, 90, 90));
  WriteList(form, "Colours.lst", red + "\r\n" + grey + "\r\n");
  WriteList(form, "Empty.lst", "");
  form.BuildStartupLists();
  ASSERT_EQ(form.LibraryList.Names, (std::vector<std::string>{"Colours.lst", "Empty.lst"}));
  EXPECT_EQ(form.MainWindow()->findChild<QMenu*>("Load2")->actions().size(), 2);
  // Menu actions count from 0 while library numbers count from 1: action 0 is library 1.
  EXPECT_EQ(form.MainWindow()->findChild<QMenu*>("Load2")->actions()[0]->text().toStdString(),
            "1.  Colours");

  ASSERT_TRUE(form.LibraryChange(1));
  EXPECT_EQ(Library.TileCount, 2);
  // The green means are 10 for the red tile and 90 for the grey one, so tile 1 sorts first
  // although its red mean is 200.
  EXPECT_EQ(Library.SortedTile[1], 1);  // luminance is the green mean
  EXPECT_EQ(Library.MeanR(1, 2, 2), 200);
  EXPECT_TRUE(platform::FileExists(form.LibrariesFolder + "Colours.dat"));
  // The colour plot is as wide as its control and shown whole in it.
  auto* plot = form.MainWindow()->findChild<bm32::TImage32*>("ImgLib32");
  EXPECT_EQ(plot->Bitmap()->Width(), plot->Bitmap()->Height());
  EXPECT_LE(plot->Bitmap()->Height(), plot->height());

  messages_.clear();
  EXPECT_FALSE(form.LibraryChange(2));
  EXPECT_EQ(Library.TileCount, 2);
  EXPECT_EQ(Library.ListName, "Colours.lst");
  ASSERT_EQ(messages_.size(), 1u);
  // The refused list is not shown as the one in force.
  EXPECT_EQ(form.CurrentLibrary, 1);
  EXPECT_TRUE(form.MainWindow()->findChild<QMenu*>("Load2")->actions()[0]->isChecked());

  // A cache that cannot be written (a folder stands in its place) ends the
  // analysis with a message; the library in force stays, nothing stays busy.
  WriteList(form, "Locked.lst", red + "\r\n");
  std::filesystem::create_directories(form.LibrariesFolder + "Locked.dat");
  // The file inside keeps the folder from being empty, so a plain remove cannot clear it out of
  // the cache's way.
  WriteList(form, "Locked.dat/keep", "");
  form.BuildStartupLists();
  ASSERT_EQ(form.LibraryList.Entry(3), "Locked.lst");
  messages_.clear();
  EXPECT_FALSE(form.LibraryChange(3));
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(Library.ListName, "Colours.lst");
  EXPECT_EQ(form.CurrentLibrary, 1);
  EXPECT_FALSE(form.LibraryBusy);
  // ProgressWindow may be null here; both a missing and a hidden window pass.
  EXPECT_FALSE(ProgressWindow && ProgressWindow->isVisible());
  EXPECT_EQ(form.MainWindow()->findChild<QLabel*>("StatusPanel")->text().trimmed().toStdString(),
            "Ready");

  // The page digits "01101": Special, Color and Post-process shown.
  EXPECT_TRUE(form.MainWindow()->findChild<QAction*>("Specials1")->isChecked());
  EXPECT_FALSE(form.MainWindow()->findChild<QAction*>("Patterns1")->isChecked());
  EXPECT_TRUE(form.MainWindow()->findChild<QAction*>("Postprocess1")->isChecked());
  EXPECT_FALSE(form.MainWindow()->findChild<QAction*>("Masks1")->isChecked());
}

// The analysis tells which pictures it could not read, each with why.
TEST_F(FormEngineTest, AnalysisNamesEachUnreadPictureWithWhy) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  const std::string red = Picture("red.png", QColor(200, 10, 10));
  const std::string junk = home_.File("pics/junk.png");
  platform::WriteFileAtomic(junk, "not a picture at all");
  const std::string empty = home_.File("pics/empty.jpg");
  platform::WriteFileAtomic(empty, "");
  WriteList(form, "Mixed.lst", red + "\r\n" + junk + "\r\n" + empty + "\r\n");
  form.BuildStartupLists();
  boxes_.clear();
  // One readable picture out of three is enough for the change to succeed.
  ASSERT_TRUE(form.LibraryChange(1));
  ASSERT_EQ(boxes_.size(), 1u);
  // One box covers both failures: the number in brackets counts the unread pictures, and their
  // lines follow the order of the list.
  EXPECT_EQ(boxes_[0], Lang(381) + " (2):\n" + junk + ": the file is not a PNG picture\n" + empty +
                           ": the file is empty");
}

// The analysis pumps messages: what the user reaches meanwhile must not start
// another library or a build under it.
TEST_F(FormEngineTest, AnalysisHoldsOffOtherLibrariesAndBuildsUntilItEnds) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  std::string red = Picture("red.png", QColor(200, 10, 10));
  WriteList(form, "One.lst", red + "\r\n");
  WriteList(form, "Two.lst", red + "\r\n" + red + "\r\n");
  form.BuildStartupLists();
  // Every menu of the bar is greyed while the analysis runs, Tools too.
  std::vector<QMenu*> menus;
  for (const char* name : {"File1", "Library1", "View1", "Projects1", "Tools1"}) {
    menus.push_back(form.MainWindow()->findChild<QMenu*>(name));
    ASSERT_NE(menus.back(), nullptr) << name;
  }
  // Both flags start at the opposite of what is expected, so the test fails if the timer never
  // fires.
  bool during = false, secondTaken = true;
  std::vector<bool> menuEnabled;
  // The test runs no event loop of its own, so this zero timer can fire only when LibraryChange(1)
  // below pumps messages, which is in the middle of the analysis.
  QTimer::singleShot(0, [&] {
    during = form.LibraryBusy;
    for (QMenu* m : menus) menuEnabled.push_back(m->menuAction()->isEnabled());
    secondTaken = form.LibraryChange(2);
    form.CreateMosaic(nullptr);
  });
  ASSERT_TRUE(form.LibraryChange(1));
  EXPECT_TRUE(during);
  // Comparing whole vectors also checks the length, so an empty menuEnabled does not pass.
  EXPECT_EQ(menuEnabled, std::vector<bool>(menus.size(), false));
  EXPECT_FALSE(secondTaken);
  EXPECT_FALSE(form.MosaicBuilt);
  EXPECT_EQ(Library.ListName, "One.lst");
  EXPECT_EQ(form.CurrentLibrary, 1);
  EXPECT_FALSE(form.LibraryBusy);
  for (QMenu* m : menus) EXPECT_TRUE(m->menuAction()->isEnabled()) << m->objectName().toStdString();
}

TEST_F(FormEngineTest, SourceGivesGridAndCellColours) {
  TForm1 form;
  form.DoCreate();
  ASSERT_TRUE(form.InstallationOk);
  std::string source = Picture("source.png", QColor(10, 120, 230), 300, 200);
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", true));
  reg.WriteString("File_1", source);
  reg.CloseKey();
  form.BuildStartupLists();
  ASSERT_EQ(form.RecentSources.Count(), 1);
  ASSERT_TRUE(form.SourceChange(1));
  EXPECT_EQ(SourceWidth, 300);
  EXPECT_EQ(SourceHeight, 200);
  // The pixel read below at (3, 2) is zero-based and needs at least 4 columns and 3 rows, so a
  // smaller grid must stop the test before the unchecked access.
  ASSERT_GE(Grid.Columns, 4);
  ASSERT_GE(Grid.Rows, 3);
  EXPECT_EQ(form.CellColorBitmap32->Width(), Grid.Columns);
  EXPECT_EQ(form.CellColorBitmap32->Height(), Grid.Rows);
  EXPECT_EQ(form.CellColorBitmap32->GetPixelUnchecked(3, 2), bm32::MakeColor32(10, 120, 230));
  // The array holds one element more than the grid has cells: a 4 by 3 grid would give 13.
  EXPECT_EQ(CellColors.size(), static_cast<size_t>(Grid.CellCount()) + 1);
  auto* colz = form.MainWindow()->findChild<bm32::TGaugeBar*>("ColzBar");
  // Picks a position that differs from the current one, 79 if the bar already stands at 80, so
  // that the call is a real change.
  colz->SetPosition(colz->Position() == 80 ? 79 : 80);
  EXPECT_NE(form.MainWindow()->findChild<QLabel*>("Label6")->text().toStdString().find("%"),
            std::string::npos);
  form.GenerateGrid();
  EXPECT_EQ(CellPositions.size(), static_cast<size_t>(Grid.CellCount()) + 1);

  // A source that cannot be read leaves the pictures in place.
  platform::WriteFileAtomic(home_.File("pics/broken.png"), "not a picture");
  // The list held one entry, so the broken picture becomes number 2.
  form.RecentSources.Add(home_.File("pics/broken.png"));
  EXPECT_FALSE(form.SourceChange(2));
  // 300 is the width of the first source, which shows that the failed load did not replace it.
  EXPECT_EQ(form.WorkSource32->Width(), 300);
}

}  // namespace
}  // namespace mosaic

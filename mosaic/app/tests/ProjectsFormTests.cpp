#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bitmap32/BM32_RangeBars.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/tests/FileDialogColumns.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "mosaic/app/tests/InstalledHome.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/LanguageRead.h"
#include "mosaic/engine/Projects.h"
#include "platform/AtomicFile.h"
#include "platform/Forms.h"
#include "platform/Registry.h"
#include "platform/System.h"

namespace mosaic {
namespace {

// A main window on an installed settings key with its data folders in a
// temporary home.
class ProjectsFormTest : public testing::InstalledHomeTest {
 protected:
  ProjectsFormTest() {
    form_ = std::make_unique<TForm1>();
    form_->DoCreate();
    EXPECT_TRUE(form_->InstallationOk);
    std::filesystem::create_directories(form_->ProjectsFolder);
  }

  template <typename T>
  T* Find(const char* name) {
    T* c = form_->MainWindow()->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  bm32::TGaugeBar* Bar(const char* name) { return Find<bm32::TGaugeBar>(name); }
  QStringList MenuItems() {
    QStringList out;
    for (QAction* a : Find<QMenu>("OpenProject1")->actions())
      out << a->text() + (a->isChecked() ? "*" : "");
    return out;
  }

  std::unique_ptr<TForm1> form_;
};

TEST_F(ProjectsFormTest, ASavedProjectRestoresItsControlsAndIsListedOnce) {
  Bar("QBar")->SetPosition(3);
  Bar("DistBar")->SetPosition(2);
  Bar("ShapeBar")->SetPosition(200);
  Bar("ShiftBar")->SetPosition(13);
  Bar("CircAngleBar")->SetPosition(-20);
  Find<QCheckBox>("RandBox")->setChecked(true);
  Find<QCheckBox>("BlurBox")->setChecked(true);
  Find<QRadioButton>("Radio4")->setChecked(true);
  Find<QComboBox>("MethodBox")->setCurrentIndex(2);
  form_->BackColor = platform::RGB(10, 20, 30);
  form_->GridColor = platform::RGB(1, 2, 3);
  // The grid values follow the kind once its own handler runs.
  form_->QualityChange(nullptr);
  const TSettingsSnapshot saved = form_->CaptureSettings();
  // Wide cells allow a shift of 13; square ones only 8.
  ASSERT_EQ(saved[ssShiftPosition], 13);
  const TSettingsSnapshot lastBuild = SettingsSnapshot;

  form_->SaveProjectAs(form_->ProjectsFolder + "Mine");
  EXPECT_TRUE(std::filesystem::exists(form_->ProjectsFolder + "Mine.qzt"));
  form_->SaveProjectAs(form_->ProjectsFolder + "Mine.qzt");
  EXPECT_EQ(MenuItems(), QStringList{"1.  Mine*"});
  EXPECT_EQ(form_->ProjectList.Names, std::vector<std::string>{"Mine.qzt"});
  // Saving a project does not touch the last build's grid.
  EXPECT_EQ(SettingsSnapshot, lastBuild);

  Bar("QBar")->SetPosition(9);
  Bar("DistBar")->SetPosition(8);
  Bar("ShapeBar")->SetPosition(150);
  ASSERT_EQ(Bar("ShiftBar")->Position(), 8);
  Bar("CircAngleBar")->SetPosition(40);
  Find<QCheckBox>("RandBox")->setChecked(false);
  Find<QCheckBox>("BlurBox")->setChecked(false);
  Find<QRadioButton>("Radio1")->setChecked(true);
  Find<QComboBox>("MethodBox")->setCurrentIndex(0);
  form_->BackColor = form_->GridColor = platform::RGB(255, 255, 255);

  form_->ProjectOpenOrSave(1);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(form_->CaptureSettings(), saved);
  EXPECT_TRUE(Find<QRadioButton>("Radio4")->isChecked());
  EXPECT_EQ(form_->BackColor, platform::RGB(10, 20, 30));
  EXPECT_EQ(form_->GridColor, platform::RGB(1, 2, 3));
  EXPECT_FALSE(form_->RestoringSnapshot);
  // The handlers ran: the labels and option values follow the bars.
  EXPECT_EQ(Options.Tolerance, 30);
  EXPECT_TRUE(Find<QLabel>("QLbl")->text().endsWith(": 3"));
}

// The menu is read from the folder after every save: the first project of
// an empty folder is listed at once, and so is one that came in meanwhile.
TEST_F(ProjectsFormTest, EverySaveRefreshesTheProjectMenu) {
  ASSERT_TRUE(MenuItems().isEmpty());
  form_->SaveProjectAs(form_->ProjectsFolder + "First");
  EXPECT_EQ(MenuItems(), QStringList{"1.  First*"});
  platform::WriteFileAtomic(form_->ProjectsFolder + "Added.qzt", "[Project]\nVar3=10\n");
  form_->SaveProjectAs(form_->ProjectsFolder + "Zebra.qzt");
  EXPECT_EQ(MenuItems(), (QStringList{"1.  Added", "2.  First", "3.  Zebra*"}));
  form_->ProjectOpenOrSave(1);
  EXPECT_EQ(Bar("QBar")->Position(), 10);
}

TEST_F(ProjectsFormTest, APartialProjectChangesOnlyItsKeys) {
  const TSettingsSnapshot before = form_->CaptureSettings();
  ASSERT_NE(before[ssQBar], 10);
  platform::WriteFileAtomic(form_->ProjectsFolder + "DEFAULT.QZT", "[Project]\nVar3=10\n");
  form_->ProjectOpenOrSave(TForm1::ProjectDefaultItem);
  TSettingsSnapshot expected = before;
  expected[ssQBar] = 10;
  EXPECT_EQ(form_->CaptureSettings(), expected);
}

TEST_F(ProjectsFormTest, ADamagedProjectShowsWhyAndChangesNothing) {
  platform::WriteFileAtomic(form_->ProjectsFolder + "Bad.qzt", "[Project]\nVar3=10\nVar4=2\nVar5");
  form_->ProjectList.Add("Bad.qzt");
  form_->ProjectList.Add("Gone.qzt");
  const TSettingsSnapshot before = form_->CaptureSettings();
  form_->ProjectOpenOrSave(1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("Bad.qzt"), std::string::npos);
  EXPECT_EQ(form_->CaptureSettings(), before);
  // A listed project whose file has gone is passed over quietly.
  form_->ProjectOpenOrSave(2);
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(form_->CaptureSettings(), before);
}

TEST_F(ProjectsFormTest, AProjectSavedOutsideTheFolderIsNotListed) {
  std::filesystem::create_directories(home_.File("elsewhere"));
  form_->SaveProjectAs(home_.File("elsewhere/Away.txt"));
  EXPECT_TRUE(std::filesystem::exists(home_.File("elsewhere/Away.txt.qzt")));
  EXPECT_TRUE(MenuItems().isEmpty());
  EXPECT_THROW(form_->SaveProjectAs(home_.File("missing/P")), platform::Exception);
}

// Projects > Save into a place that refuses the file names the file and the
// system's reason, as a picture's save does; nothing is listed or left.
TEST_F(ProjectsFormTest, AProjectThatCannotBeWrittenSaysWhy) {
  std::ofstream(home_.File("plain")) << "x";
  std::filesystem::create_directories(home_.File("locked"));
  ::chmod(home_.File("locked").c_str(), 0555);
  struct Case {
    const char* why;
    std::string path;
    int error;
  };
  std::vector<Case> cases = {{"missing folder", home_.File("gone/P"), ENOENT},
                             {"folder is a file", home_.File("plain/P"), ENOTDIR}};
  // The superuser writes into read-only folders.
  if (::geteuid() != 0) cases.push_back({"read-only folder", home_.File("locked/P"), EACCES});
  std::string chosen;
  form_->Dialogs.SaveFileName = [&](QWidget*, const std::string&, const std::vector<std::string>&) {
    return chosen;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    chosen = c.path;
    messages_.clear();
    // As the menu runs it: what it raises is shown.
    platform::RunHandler([&] { Find<QAction>("Saveproject1")->trigger(); });
    EXPECT_EQ(messages_, std::vector<std::string>{"Cannot create file \"" + c.path + ".qzt\". " +
                                                  std::strerror(c.error) + "."});
    EXPECT_TRUE(MenuItems().isEmpty());
  }
  ::chmod(home_.File("locked").c_str(), 0755);
  EXPECT_TRUE(std::filesystem::is_empty(home_.File("locked")));
}

TEST_F(ProjectsFormTest, TheReportGoesIntoTheLogMemoAndTheSourcesFolder) {
  const size_t before = form_->RunLog.Lines().size();
  ASSERT_EQ(form_->RunLog.Lines()[0], "Log file");
  form_->RunLog.Add("start line");
  const TBuildClock::time_point started = TBuildClock::now() - std::chrono::milliseconds(1500);
  form_->WriteRenderReport(started, false, false);
  // The time shown lies between a second and a half and the time since.
  const double upTo = ElapsedMilliseconds(started) / 1000.0;
  const std::vector<std::string>& lines = form_->RunLog.Lines();
  ASSERT_GT(lines.size(), before + 8);
  EXPECT_EQ(lines.back(), std::string(45, '-'));
  const QString shown = Find<QLabel>("RenderLbl")->text();
  ASSERT_TRUE(shown.endsWith(" sec")) << shown.toStdString();
  EXPECT_GE(shown.chopped(4).toDouble(), 1.5);
  EXPECT_LE(shown.chopped(4).toDouble(), upTo + 0.05);
  EXPECT_TRUE(form_->Dump->isHidden());
  EXPECT_EQ(form_->Dump->toPlainText().toStdString() + "\n", form_->RunLog.Text());

  // Without the sources folder the log cannot be saved: the message says so.
  EXPECT_FALSE(form_->SaveRunLog());
  EXPECT_EQ(messages_.size(), 1u);
  std::filesystem::create_directories(form_->SourcesFolder);
  EXPECT_TRUE(form_->SaveRunLog());
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(form_->SourcesFolder + "QuiltorPro.log", text));
  EXPECT_EQ(text, form_->RunLog.Text());
}

TEST_F(ProjectsFormTest, TheStartOpensTheDefaultProject) {
  platform::WriteFileAtomic(form_->ProjectsFolder + "A.qzt", "[Project]\nVar3=2\n");
  platform::WriteFileAtomic(form_->ProjectsFolder + "default.qzt", "[Project]\nVar3=1\n");
  TForm1 second;
  second.DoCreate();
  EXPECT_EQ(second.ProjectList.Current, 2);
  EXPECT_EQ(second.MainWindow()->findChild<bm32::TGaugeBar*>("QBar")->Position(), 1);
  EXPECT_TRUE(messages_.empty());
}

// The default project the installation puts into the projects folder holds
// the controls as a first start sets them, and Projects > Reset to default
// brings them back from it; without it the command says so and changes
// nothing.
TEST_F(ProjectsFormTest, ResetToDefaultBringsBackTheInstalledDefaults) {
  const TSettingsSnapshot firstStart = form_->CaptureSettings();
  const std::string installed = std::string(QP_SOURCE_DIR) + "/mosaic/app/Projects/Default.qzt";
  // Every slot a project restores is in the file; those that only record
  // the last build (cell height, variety factor, columns, rows) and those
  // never written are not.
  TSettingsSnapshot unset;
  for (int slot = 1; slot <= SnapshotSlotCount; ++slot) unset[slot] = -7777;
  const TSettingsSnapshot shipped = ReadProjectFile(installed, unset);
  for (int slot = 1; slot <= SnapshotSlotCount; ++slot) {
    const bool restored = slot <= ssGridColor && slot != ssCellHeight && slot != 5 &&
                          slot != ssVarietyFactor && slot != ssColumns && slot != ssRows;
    EXPECT_EQ(shipped[slot] != -7777, restored) << "Var" << slot;
  }
  std::filesystem::copy_file(installed, form_->ProjectsFolder + "Default.qzt");

  TForm1 fresh;
  fresh.DoCreate();
  EXPECT_EQ(fresh.CaptureSettings(), firstStart);
  QAction* reset = fresh.MainWindow()->findChild<QAction*>("Resettodefault1");
  ASSERT_NE(reset, nullptr);
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "installed" : "missing");
    if (!present) std::filesystem::remove(form_->ProjectsFolder + "Default.qzt");
    auto* bar = fresh.MainWindow()->findChild<bm32::TGaugeBar*>("QBar");
    bar->SetPosition(3);
    fresh.MainWindow()->findChild<QCheckBox*>("RandBox")->setChecked(true);
    fresh.MainWindow()->findChild<QRadioButton*>("Radio2")->setChecked(true);
    const TSettingsSnapshot moved = fresh.CaptureSettings();
    ASSERT_NE(moved, firstStart);
    reset->trigger();
    EXPECT_TRUE(messages_.empty());
    if (present) {
      EXPECT_TRUE(boxes_.empty());
      EXPECT_EQ(fresh.CaptureSettings(), firstStart);
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0], Lang(387) + ":\n" + form_->ProjectsFolder + "Default.qzt");
      EXPECT_EQ(fresh.CaptureSettings(), moved);
    }
  }
}

// Projects > Save asks in a file dialog whose list shows each project's size,
// type and date whole: those columns are as wide as their headings and
// every text in them, and they lie inside the list, none cut off at its edge.
TEST_F(ProjectsFormTest, TheSaveDialogShowsSizeTypeAndDateWhole) {
  platform::WriteFileAtomic(form_->ProjectsFolder + "Autumn leaves in the park.qzt",
                            "[Project]\nVar3=2\n");
  platform::WriteFileAtomic(form_->ProjectsFolder + "B.qzt", "[Project]\nVar3=3\n");
  std::vector<std::string> cut;
  bool measured = false;
  QTimer::singleShot(0, [&] {
    // Whatever is found, the dialog closes, so the command returns.
    struct TClose {
      ~TClose() {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
      }
    } close;
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    cut = testing::CutDetailColumns(*dialog, 2);
    measured = true;
  });
  Find<QAction>("Saveproject1")->trigger();
  EXPECT_TRUE(measured);
  EXPECT_TRUE(cut.empty()) << cut.front();
}

using ProjectRoundTripTest = FormBuildTest;

// Every control a project stores moved to one of three settings (with the
// rectangular, spiral and hexagon kinds), each change made as the user
// makes it: the kind first, then bars, boxes, lists, the colours through
// their buttons; Amount with its bar's right arrow.
void SetEveryControl(TForm1& form, int setting) {
  QWidget* w = form.MainWindow();
  w->findChild<QRadioButton*>(setting == 1   ? "Radio1"
                              : setting == 2 ? "Radio3"
                                             : "Radio4")
      ->click();
  auto bar = [w](const char* name) { return w->findChild<bm32::TGaugeBar*>(name); };
  for (const char* name :
       {"CellsizeBar", "QBar",          "DistBar",       "RandomBar",      "AmountRBar",
        "ShapeBar",    "ShadeDepthBar", "ColzBar",       "ShadeSizeBar",   "BlendBar",
        "MosBar",      "AngBar1",       "AngBar2",       "AngBar3",        "MaskSizeBar",
        "TransBar3",   "SizeBar3",      "CircAmountBar", "CircDensityBar", "CircBalanceBar",
        "CircAngleBar"}) {
    bm32::TGaugeBar* b = bar(name);
    b->SetPosition(b->Min() + (b->Max() - b->Min()) * setting / 4);
  }
  bm32::TGaugeBar* shift = bar("ShiftBar");
  shift->SetPosition(shift->Max() - setting);
  bm32::TGaugeBar* amount = bar("AmountBar");
  // Not where the other bars' share of their range would put it: under
  // hexagons the pattern page's amount bar has Amount's range.
  amount->SetPosition(amount->Min() + (amount->Max() - amount->Min()) * setting / 4 + 2);
  const QPoint rightArrow(amount->width() - 4, amount->height() / 2);
  QTest::mouseClick(amount, Qt::LeftButton, {}, rightArrow);

  int i = 0;
  for (const char* name :
       {"RandBox", "ShadBox", "OverBox", "BlendBox", "ColBox", "MaskBox", "GridBox", "MosaCkBox",
        "RandSeqBox", "RotMaskBox", "ResMaskBox", "AutoBox", "SingleBox", "LumBox", "BackgroundBox",
        "HighQBox", "AltBox", "BlurBox"})
    w->findChild<QCheckBox*>(name)->setChecked((i++ + setting) % 3 != 0);
  w->findChild<QComboBox*>("MethodBox")->setCurrentIndex(setting);
  w->findChild<QComboBox*>("TxtCombo")->setCurrentIndex(setting - 1);

  form.Dialogs.ChooseColor = [setting](QWidget*, int& color) {
    color = platform::RGB(10 * setting, 20, 30);
    return true;
  };
  w->findChild<QPushButton*>("BackColorBtn")->click();
  form.Dialogs.ChooseColor = [setting](QWidget*, int& color) {
    color = platform::RGB(40, 50 * setting, 60);
    return true;
  };
  w->findChild<QPushButton*>("GridColorBtn")->click();
}

// A project saved with Projects > Save and opened again with Projects >
// Open brings back every one of the 60 slots, whichever setting was in
// force in between.
TEST_F(ProjectRoundTripTest, AProjectBringsBackEverySlot) {
  TForm1 form;
  Prepare(form);
  for (const char* texture : {"Canvas.jpg", "Paper.jpg", "Stone.jpg"})
    Picture(form.TexturesFolder, texture, Flat(QColor(200, 190, 180), 16, 16));
  std::filesystem::create_directories(form.ProjectsFolder);
  form.BuildStartupLists();
  form.MainWindow()->show();
  QWidget* w = form.MainWindow();
  for (int setting : {1, 2, 3}) {
    SCOPED_TRACE(setting);
    SetEveryControl(form, setting);
    const TSettingsSnapshot saved = form.CaptureSettings();
    // The arrow moved Amount one step.
    const bm32::TGaugeBar* amount = w->findChild<bm32::TGaugeBar*>("AmountBar");
    ASSERT_EQ(saved[ssAmountBar],
              amount->Min() + (amount->Max() - amount->Min()) * setting / 4 + 3);

    const std::string name = "Round " + std::to_string(setting);
    form.Dialogs.SaveFileName = [&](QWidget*, const std::string& folder,
                                    const std::vector<std::string>&) {
      EXPECT_EQ(folder, form.ProjectsFolder);
      return form.ProjectsFolder + name;
    };
    w->findChild<QAction*>("Saveproject1")->trigger();
    const std::string file = form.ProjectsFolder + name + ".qzt";
    EXPECT_EQ(ReadProjectFile(file, TSettingsSnapshot{}), saved);

    SetEveryControl(form, setting % 3 + 1);
    ASSERT_NE(form.CaptureSettings()[ssAmountBar], saved[ssAmountBar]);
    QAction* item = nullptr;
    for (QAction* a : w->findChild<QMenu*>("OpenProject1")->actions())
      if (a->text().endsWith(QString::fromStdString(name))) item = a;
    ASSERT_NE(item, nullptr);
    item->trigger();
    const TSettingsSnapshot opened = form.CaptureSettings();
    for (int slot = 1; slot <= SnapshotSlotCount; ++slot)
      EXPECT_EQ(opened[slot], saved[slot]) << "Var" << slot;
    EXPECT_EQ(w->findChild<QLabel*>("AmountLbl")->text().toStdString(),
              Lang(27) + ": " + std::to_string(saved[ssAmountBar]));
    EXPECT_TRUE(messages_.empty());
  }
}

}  // namespace
}  // namespace mosaic

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "mosaic/app/XtraComps.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "platform/System.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

class XtraCompsTest : public ::testing::Test {
 protected:
  XtraCompsTest() {
    platform::EnsureWidgetApplication();
    for (int i = 0; i < 25; ++i) CaptionTexts[i] = "key " + std::to_string(350 + i);
  }
  ~XtraCompsTest() override {
    SetDialogCallback(nullptr, nullptr);
    FreeRuntimeWindows();
  }
  static QPushButton* Button(QWidget* window, const std::string& text) {
    for (auto* b : window->findChildren<QPushButton*>())
      if (b->text().toStdString() == text) return b;
    return nullptr;
  }
};

TEST_F(XtraCompsTest, CancelOnTheProgressWindowStopsAPollingLoop) {
  ShowProgress("Analysing", 1000);
  ASSERT_TRUE(ContinueFlag);
  ASSERT_NE(CurrentProgressBar, nullptr);
  EXPECT_EQ(CurrentProgressBar->maximum(), 1000);
  EXPECT_EQ(ProgressWindow->windowTitle().toStdString(), "key 352");
  QPushButton* cancel = Button(ProgressWindow, "key 350");
  ASSERT_NE(cancel, nullptr);
  int steps = 0;
  QTimer::singleShot(50, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
  const uint32_t start = platform::GetTickCount();
  while (ContinueFlag && platform::GetTickCount() - start < 60000) {
    CurrentProgressBar->setValue(++steps % 1000);
    QApplication::processEvents();
  }
  EXPECT_FALSE(ContinueFlag);
  EXPECT_GT(steps, 0);
  EXPECT_FALSE(ProgressWindow->isVisible());

  ShowProgress("Again", 10);  // the next operation may go on again
  EXPECT_TRUE(ContinueFlag);
}

TEST_F(XtraCompsTest, InputWindowIsOpenedOnceAndConfirmsThroughTheCallback) {
  int confirmed = 0;
  ShowInputDialog("Name", "Library 1");
  SetInputTitle("New library");
  SetDialogCallback([&] { ++confirmed; }, nullptr);
  QWidget* first = InputWindow;
  ShowInputDialog("Other", "x");
  EXPECT_EQ(InputWindow, first);
  EXPECT_EQ(InputEdit->text().toStdString(), "Library 1");
  EXPECT_EQ(first->windowTitle().toStdString(), "New library");
  QTest::mouseClick(Button(first, "key 359"), Qt::LeftButton);
  EXPECT_EQ(confirmed, 1);
  EXPECT_FALSE(InputOpen);
  ShowInputDialog("Other", "x");
  EXPECT_NE(InputWindow, first);
  QTest::mouseClick(Button(InputWindow, "key 350"), Qt::LeftButton);
  EXPECT_FALSE(InputOpen);
  EXPECT_EQ(confirmed, 1);
}

TEST_F(XtraCompsTest, FolderWindowConfirmsWithEnterAndCreatesNewFolders) {
  platform::testing::TempDir dir;
  std::vector<std::string> chosen;
  ShowFolderDialog("Where", "Pick a folder");
  SetDialogCallback([&] { chosen.push_back(ChosenFolder); }, nullptr);
  FolderTreeChange(dir.Path());
  QTest::keyClick(InputEdit, Qt::Key_Return);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], dir.Path());
  // Typed text names the folder: below the selected one, or a whole path.
  std::filesystem::create_directories(dir.Path() + "/unten/tiefer");
  for (const std::string& typed : {std::string("unten/tiefer"), dir.Path() + "/unten/tiefer/"}) {
    ShowFolderDialog("Where", "Pick a folder");
    SetDialogCallback([&] { chosen.push_back(ChosenFolder); }, nullptr);
    FolderTreeChange(dir.Path());
    InputEdit->setText(QString::fromStdString(typed));
    QTest::keyClick(InputEdit, Qt::Key_Return);
    EXPECT_EQ(chosen.back(), dir.Path() + "/unten/tiefer") << typed;
    EXPECT_FALSE(FolderWindow->isVisible());
  }
  chosen.clear();
  chosen.push_back(dir.Path());

  NewFolderClick(&CaptionTexts[3]);  // the default name creates nothing
  EXPECT_EQ(chosen.size(), 1u);
  std::string name = "New Folder";
  NewFolderClick(&name);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[1], dir.Path() + "/New Folder");
  EXPECT_TRUE(platform::DirectoryExists(dir.Path() + "/New Folder"));
  ShowFolderDialog("Where", "Pick a folder");
  FolderTreeChange(dir.Path());
  EXPECT_THROW(NewFolderClick(&name), platform::EFCreateError);  // it exists already
  EXPECT_EQ(chosen.size(), 2u);
}

// The status window's buttons run its own callbacks and nothing else: its
// confirm button, greyed until its caller enables it, neither runs another
// window's callback nor closes its input; its Cancel leaves the progress
// window's continue flag (a build's) alone.
TEST_F(XtraCompsTest, StatusWindowShowsValuesAndCancels) {
  int confirmed = 0, cancelled = 0, inputConfirmed = 0;
  ShowProgress("Building", 10);
  ShowStatusWindow(
      "Update", [&] { ++confirmed; }, [&] { ++cancelled; });
  EXPECT_TRUE(ContinueFlag);
  ASSERT_NE(StatusButton, nullptr);
  EXPECT_EQ(CurrentProgressBar->maximum(), 100);
  EXPECT_FALSE(StatusButton->isEnabled());
  QTest::mouseClick(StatusButton, Qt::LeftButton);
  EXPECT_EQ(confirmed, 0);
  ShowInputDialog("Name", "Library 1");
  SetDialogCallback([&] { ++inputConfirmed; }, nullptr);
  StatusButton->setEnabled(true);
  QTest::mouseClick(StatusButton, Qt::LeftButton);
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(inputConfirmed, 0);
  EXPECT_TRUE(InputOpen);

  SetStatusValues("1", "2", "3", "4");
  SetStatusText("Checking", "please wait");
  QLabel* lower = nullptr;
  for (QLabel* l : StatusWindow->findChildren<QLabel*>())
    if (l->text() == "please wait") lower = l;
  ASSERT_NE(lower, nullptr);
  auto* bar = StatusWindow->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  const QSize oneLine = StatusWindow->size();
  const int barAt = bar->y();
  // A reason longer than the frame is shown whole, in as many lines as it
  // takes, broken between words and inside a server's name wider than the
  // frame; the bar, the buttons and the window make room for it.
  const std::string reason = "The connection to www." + std::string(80, 'h') +
                             ".example:80 failed: Could not resolve host name";
  SetStatusText("Failed", reason);
  const QStringList lines = lower->text().split('\n');
  EXPECT_GE(lines.size(), 3);
  EXPECT_EQ(lines.join("").remove(' ').toStdString(),
            QString::fromStdString(reason).remove(' ').toStdString());
  const int room = lower->parentWidget()->width() - 2 * lower->x();
  for (const QString& line : lines)
    EXPECT_LE(lower->fontMetrics().horizontalAdvance(line), room) << line.toStdString();
  EXPECT_FALSE(lower->text().contains(QChar(0x2026)));
  EXPECT_EQ(lower->toolTip(), "");
  EXPECT_LE(lower->geometry().right(), lower->parentWidget()->width());
  EXPECT_LE(lower->geometry().bottom(), bar->y());
  EXPECT_LE(bar->geometry().bottom(), bar->parentWidget()->height());
  EXPECT_GT(StatusWindow->height(), oneLine.height());
  EXPECT_EQ(StatusWindow->width(), oneLine.width());
  for (QPushButton* b : StatusWindow->findChildren<QPushButton*>()) {
    EXPECT_GE(b->y(), bar->parentWidget()->geometry().bottom()) << b->text().toStdString();
    EXPECT_LE(b->geometry().bottom(), StatusWindow->height()) << b->text().toStdString();
  }
  // A short line again: the window as it was.
  SetStatusText("Checking", "please wait");
  EXPECT_EQ(lower->text(), "please wait");
  EXPECT_EQ(lower->toolTip(), "");
  EXPECT_EQ(StatusWindow->size(), oneLine);
  EXPECT_EQ(bar->y(), barAt);
  QTest::mouseClick(Button(StatusWindow, "key 366"), Qt::LeftButton);
  EXPECT_FALSE(StatusWindow->isVisible());
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(ContinueFlag);
  EXPECT_TRUE(ProgressWindow->isVisible());
}

// A window manager may show a close box on a run-time window whatever its
// flags ask: closing the window there is its Cancel (the work stops, the
// input window no longer counts as open), except while its Cancel is
// greyed, when the window stays.
TEST_F(XtraCompsTest, ClosingARunTimeWindowIsItsCancel) {
  int statusCancelled = 0;
  const struct {
    const char* name;
    std::function<QWidget*()> show;
    std::function<bool()> cancelled;
  } windows[] = {
      {"progress",
       [] {
         ShowProgress("Building", 10);
         return ProgressWindow;
       },
       [] { return !ContinueFlag; }},
      {"input",
       [] {
         ShowInputDialog("Name", "Library 1");
         return InputWindow;
       },
       [] { return !InputOpen; }},
      {"status",
       [&] {
         ShowStatusWindow("Update", nullptr, [&] { ++statusCancelled; });
         return StatusWindow;
       },
       [&] { return statusCancelled == 1; }},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.name);
    QWidget* window = w.show();
    ASSERT_TRUE(window->isVisible());
    ASSERT_FALSE(w.cancelled());
    window->close();
    EXPECT_TRUE(w.cancelled());
    EXPECT_FALSE(window->isVisible());
  }
  // Work that cannot stop greys its Cancel: its window stays.
  ShowProgress("Making the working copy", 10);
  Button(ProgressWindow, "key 350")->setEnabled(false);
  ProgressWindow->close();
  EXPECT_TRUE(ProgressWindow->isVisible());
  EXPECT_TRUE(ContinueFlag);
}

// A progress window opened while the program ends starts cancelled.
TEST_F(XtraCompsTest, AProgressWindowOpenedWhileTheProgramEndsStartsCancelled) {
  struct TAfter {
    ~TAfter() { platform::Application.ResetTerminated(); }
  } after;
  platform::Application.Terminate();
  ShowProgress("Making the working copy", 10);
  EXPECT_FALSE(ContinueFlag);
}

// A run-time window replaced by a new one of its kind leaves the screen at
// once, before its release (which waits for the events): meanwhile a box
// would take the window still on show as its owner, and the release would
// take the box with it.
TEST_F(XtraCompsTest, AReplacedWindowLeavesTheScreenAtOnce) {
  const struct {
    const char* Kind;
    QWidget*& Slot;
    std::function<void()> Show;
  } kinds[] = {
      {"plain", PlainWindow, [] { ShowPlainWindow("Plain", 200, 100, {}); }},
      {"progress", ProgressWindow, [] { ShowProgress("Working", 10); }},
      {"input", InputWindow,
       [] {
         InputOpen = false;
         ShowInputDialog("Name", "x");
       }},
      {"folder", FolderWindow, [] { ShowFolderDialog("Where", "Pick a folder"); }},
      {"status", StatusWindow, [] { ShowStatusWindow("Update", nullptr); }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.Kind);
    k.Show();
    QApplication::processEvents();
    const QPointer<QWidget> first = k.Slot;
    ASSERT_TRUE(first && first->isVisible());
    k.Show();
    ASSERT_NE(k.Slot, first.data());
    ASSERT_TRUE(first);  // not yet released
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(k.Slot->isVisible());
    EXPECT_NE(platform::BoxOwner(), first.data());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
  }
}

}  // namespace
}  // namespace mosaic

// The main window's menu shortcuts (Ctrl+S, Ctrl+P) after the roads a user
// takes: File > New with the picture dialog and Start, and each of the
// program's own windows opened and closed. The keys go where the desktop
// sends them, to the window that has the focus; this desktop (offscreen)
// gives the focus to no window when the one that had it goes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <functional>
#include <map>
#include <string>

#include "imaging/views/imagingdialogs.h"
#include "mosaic/app/AboutBox.h"
#include "mosaic/app/MainProgram.h"
#include "mosaic/app/PrintOptions.h"
#include "mosaic/app/XtraComps.h"
#include "mosaic/app/tests/FormBuildFixture.h"
#include "platform/tests/PumpUntil.h"

namespace mosaic {
namespace {

// Clicks the menu bar's item and then the menu's, as the user does.
void ChooseFromMenu(TForm1& form, QMenu* menu, QAction* item) {
  QMenuBar* bar = form.MainWindow()->menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  ASSERT_TRUE(menu->isVisible());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

TEST_F(FormBuildTest, MenuShortcutsWorkAfterEveryDialogAndBuild) {
  TForm1 form;
  Prepare(form);
  SmallMosaic(form);
  TForm2 print;
  TForm3 about;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 60000));
  int saves = 0;
  form.Dialogs.SavePicture = [&](QWidget*, imaging::TSaveImagingDialog&) {
    ++saves;
    return false;
  };
  std::map<std::string, int> triggered;
  for (const char* name : {"Savemosaic1", "Printmosaic1"})
    QObject::connect(Find<QAction>(form, name), &QAction::triggered,
                     [&triggered, name] { ++triggered[name]; });
  // Ctrl+S saves (the dialog is answered), Ctrl+P opens the print window,
  // which its close box closes again.
  const auto keys = [&](const char* after) {
    SCOPED_TRACE(after);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 60000));
    const int saved = saves, printed = triggered["Printmosaic1"];
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, saved + 1);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(triggered["Printmosaic1"], printed + 1);
    EXPECT_TRUE(print.isVisible());
    print.close();
  };

  // File > New: the picture dialog, the picture chosen in it, its load.
  const std::string next =
      Picture(home_.Path() + "/pics/", "next.png", Flat(QColor(20, 20, 220), 200, 120));
  bool picked = false;
  QTimer::singleShot(0, [&] {
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(platform::testing::PumpUntil([&] {
      dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      return dialog != nullptr;
    }));
    dialog->selectFile(QString::fromStdString(next));
    picked = true;
    QMetaObject::invokeMethod(dialog, "accept");
  });
  ChooseFromMenu(form, Find<QMenu>(form, "File1"), Find<QAction>(form, "New1"));
  ASSERT_TRUE(picked);
  ASSERT_EQ(form.RecentSources.Entry(1), next);
  // Start, with its progress window.
  QTest::mouseClick(Find<QPushButton>(form, "StartBtn"), Qt::LeftButton);
  ASSERT_TRUE(form.ResultShown);
  keys("File > New and Start");
  keys("the print window");

  const struct {
    const char* Name;
    std::function<QWidget*()> Open;
    std::function<void()> Close;
  } windows[] = {
      {"the about box",
       [&]() -> QWidget* {
         Find<QAction>(form, "Aboutus1")->trigger();
         return &about;
       },
       [&] { about.close(); }},
      {"the progress window",
       [] {
         ShowProgress("", 1);
         return ProgressWindow;
       },
       [] { QTest::mouseClick(ProgressWindow->findChild<QPushButton*>(), Qt::LeftButton); }},
      {"the name window",
       [] {
         ShowInputDialog("", "");
         return InputWindow;
       },
       [] { QTest::mouseClick(InputWindow->findChildren<QPushButton*>()[1], Qt::LeftButton); }},
      {"the update window",
       [] {
         ShowStatusWindow("");
         return StatusWindow;
       },
       [] { QTest::keyClick(StatusWindow, Qt::Key_Escape); }},
      {"the library window",
       [&]() -> QWidget* {
         Find<QAction>(form, "Create1")->trigger();
         return PlainWindow;
       },
       [] {
         QTest::mouseClick(PlainWindow->findChild<QPushButton*>("LibCancelBtn"), Qt::LeftButton);
       }},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.Name);
    QWidget* window = w.Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // The user works in it: it has the keys.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
    w.Close();
    EXPECT_FALSE(window->isVisible());
    keys("the window closed");
  }
  FreeRuntimeWindows();
}

}  // namespace
}  // namespace mosaic

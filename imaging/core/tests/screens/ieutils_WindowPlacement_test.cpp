// Where the library centres its dialogs on a machine with two monitors: the
// first at the origin, the second larger, to its right and lower.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <fstream>

#include "imaging/core/ieutils_Helpers.h"
#include "platform/Forms.h"
#include "platform/tests/PumpUntil.h"
#include "platform/tests/TempDir.h"

namespace {

// A 200 x 100 window centred on each monitor: a half of the room across, a
// third of it above.
const QPoint kOnFirst(400, 200), kOnSecond(1000 + 700, 100 + 266);

class CentringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::EnsureWidgetApplication(); }
  void SetUp() override { ASSERT_EQ(QGuiApplication::screens().size(), 2); }
  void TearDown() override { platform::Application.SetMainForm(nullptr); }

  static QPoint Centred() {
    QWidget dialog;
    dialog.resize(200, 100);
    imaging::CenterWindowOnMonitor(&dialog);
    return dialog.pos();
  }
  static void Activate(QWidget& w) {
    w.show();
    ASSERT_TRUE(platform::testing::PumpUntil([&] { return QApplication::activeWindow() == &w; }));
  }
};

TEST_F(CentringTest, TheMainFormsMonitorWhileNoFormIsActive) {
  platform::TForm main;  // never shown, so never active
  main.setGeometry(1200, 300, 300, 200);
  platform::Application.SetMainForm(&main);
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  EXPECT_EQ(Centred(), kOnSecond);
  main.move(100, 100);
  EXPECT_EQ(Centred(), kOnFirst);
}

TEST_F(CentringTest, TheActiveFormsMonitorBeforeTheMainForms) {
  platform::TForm main;
  main.setGeometry(1200, 300, 300, 200);
  platform::Application.SetMainForm(&main);
  QWidget active;
  active.setGeometry(100, 100, 100, 100);
  Activate(active);
  EXPECT_EQ(Centred(), kOnFirst);
}

TEST_F(CentringTest, TheFirstMonitorInAProgramWithoutMainForm) {
  QWidget active;
  active.setGeometry(1200, 300, 100, 100);
  Activate(active);
  EXPECT_EQ(Centred(), kOnFirst);
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform reads its monitors from a file named in the
  // platform's options when the application is made.
  platform::testing::TempDir dir;
  const std::string config = dir.File("screens.json");
  std::ofstream(config) << R"({"screens": [
    {"name": "first", "x": 0, "y": 0, "width": 1000, "height": 700,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "second", "x": 1000, "y": 100, "width": 1600, "height": 900,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

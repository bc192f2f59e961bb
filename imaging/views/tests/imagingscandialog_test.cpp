// The scanner dialog over the scanner service's test device: it lists the
// device, acquires into the view's picture with the choices shown, and a
// scan stopped from the dialog leaves the picture and the dialog open.
#include "imaging/views/imagingscandialog.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_settings.h"
#include "imaging/views/imagingview.h"
#include "platform/Forms.h"
#include "platform/tests/TestScanner.h"

namespace imaging {
namespace {

class ScannerDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::EnsureWidgetApplication();
    InitializeImageIO();
  }
  void StopMidway(const std::function<void(TIEScannerDialog&)>& stop);

  platform::testing::TestScanner scanner_;
  TImagingView view_;
};

void ScannerDialogTest::StopMidway(const std::function<void(TIEScannerDialog&)>& stop) {
  TImagingIO& io = *view_.GetIO();
  view_.GetIEBitmap()->Allocate(5, 4, ie24RGB);
  {
    TIEScannerDialog d(io);
    int stopsAt = -1;
    io.OnProgress = [&](platform::TObject*, int percent) {
      if (stopsAt >= 0 || percent < 20) return;
      stopsAt = percent;
      stop(d);
    };
    QString said;
    bool openAfterStop = false, acquireAgain = false;
    QTimer::singleShot(0, [&] {
      d.ResolutionSpin()->setValue(50);
      d.AcquireButton()->click();
      said = d.StatusLabel()->text();
      openAfterStop = d.Dialog()->isVisible();
      acquireAgain = d.AcquireButton()->isEnabled();
      d.Dialog()->reject();
    });
    EXPECT_FALSE(d.Execute());
    EXPECT_GE(stopsAt, 20);
    EXPECT_LT(stopsAt, 100);
    EXPECT_TRUE(openAfterStop);
    EXPECT_TRUE(acquireAgain);
    EXPECT_TRUE(said.contains("stopped")) << said.toStdString();
    EXPECT_EQ(view_.GetIEBitmap()->Width(), 5);
    EXPECT_TRUE(io.Aborting);
  }
  io.OnProgress = nullptr;
  TIEScannerDialog d(io);
  d.RefreshDevices();
  EXPECT_TRUE(d.AcquireClick());
  EXPECT_NEAR(view_.GetIEBitmap()->Width(), 80 / 25.4 * 50, 1.5);
}

}  // namespace

TEST_F(ScannerDialogTest, ListsTheDeviceAndAcquiresIntoThePicture) {
  TImagingIO& io = *view_.GetIO();
  io.TWainParams().PixelTypes.Add(0);  // shown as the starting mode
  TIEScannerDialog d(io);
  QString listed;
  int shownMode = -1;
  QTimer::singleShot(0, [&] {
    listed = d.DeviceCombo()->currentData().toString();
    shownMode = d.ModeCombo()->currentIndex();
    d.ResolutionSpin()->setValue(50);
    d.ModeCombo()->setCurrentIndex(1);  // grey
    d.AcquireButton()->click();
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(listed, "test:0");
  EXPECT_EQ(shownMode, 2);
  EXPECT_EQ(d.DeviceCombo()->count(), 1);
  TIEBitmap& b = *view_.GetIEBitmap();
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_NEAR(b.Width(), 80 / 25.4 * 50, 1.5);
  EXPECT_NEAR(b.Height(), 100 / 25.4 * 50, 1.5);
  EXPECT_EQ(io.Params().DpiX, 50);
  // The choices stay in the settings for the next time.
  TIETWainParams& t = io.TWainParams();
  EXPECT_EQ(t.SourceName, "test:0");
  ASSERT_EQ(t.PixelTypes.Count(), 1);
  EXPECT_EQ(t.PixelTypes.Get(0), 1);
  EXPECT_EQ(t.XResolutions.Get(0), 50);
  EXPECT_FALSE(d.Dialog()->isVisible());
}

TEST_F(ScannerDialogTest, WhileScanningCloseBecomesStopAndTheCallersProgressHears) {
  TImagingIO& io = *view_.GetIO();
  TIEScannerDialog d(io);
  d.RefreshDevices();
  d.ResolutionSpin()->setValue(25);
  auto* close = d.Dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
  int calls = 0;
  io.OnProgress = [&](platform::TObject*, int) {
    if (++calls > 1) return;
    EXPECT_EQ(close->text(), "Stop");
    EXPECT_FALSE(d.AcquireButton()->isEnabled());
    EXPECT_FALSE(d.ProgressBar()->isHidden());
  };
  EXPECT_TRUE(d.AcquireClick());
  EXPECT_GE(calls, 1);
  EXPECT_EQ(close->text(), "Close");
  EXPECT_TRUE(d.AcquireButton()->isEnabled());
  EXPECT_NEAR(view_.GetIEBitmap()->Width(), 80 / 25.4 * 25, 1.5);
}

// The user stops the scan midway with the Stop button, Esc or the window's
// close box: nothing is acquired, the picture stays, the dialog stays open
// and says so, and the device, let go, scans again.
//
// The service's test device stops by breaking its reader thread's pipe and
// cancelling the thread at once, and the thread may then be looking up the C
// library's message for the broken pipe, which holds the library's locale
// lock for good: a later change of locale, such as a library's clean-up at
// the exit of a program that loaded one, then waits forever. So each case
// runs in a process of its own that ends at once, without that clean-up.
TEST_F(ScannerDialogTest, AScanStoppedFromTheDialogLeavesThePictureAndTheDialogOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    std::function<void(TIEScannerDialog&)> stop;
  } cases[] = {
      {"Stop button",
       [](TIEScannerDialog& d) {
         d.Dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
       }},
      {"Esc",
       [](TIEScannerDialog& d) {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(d.Dialog(), &esc);
       }},
      {"close box",
       [](TIEScannerDialog& d) {
         QCloseEvent close;
         QCoreApplication::sendEvent(d.Dialog(), &close);
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          StopMidway(c.stop);
          std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

}  // namespace imaging

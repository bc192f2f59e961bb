// The scanner dialog over the scanner service's test device: it lists the
// device, acquires into the view's picture with the choices shown, and a
// scan stopped from the dialog leaves the picture and the dialog open.
#include "imaging/views/imagingscandialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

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
  platform::testing::TestScanner scanner_;
  TImagingView view_;
};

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

// A scan stopped midway is tested on the component: the service's test
// device, stopped while its reader runs, can leave the C library's locale
// lock held, which hangs the exit of a program that has the window toolkit.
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

}  // namespace imaging

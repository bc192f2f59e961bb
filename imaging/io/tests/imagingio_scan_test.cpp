// Acquisition into the component's picture from the scanner service's test
// device, by the scanner settings.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_scan.h"
#include "platform/tests/TestScanner.h"

using namespace imaging;

namespace {

class ScanAcquireTest : public ::testing::Test {
 protected:
  ScanAcquireTest() { InitializeImageIO(); }

  // Declared before io, so the test device outlives the component.
  platform::testing::TestScanner scanner_;
  TImagingIO io;
};

}  // namespace

TEST_F(ScanAcquireTest, PictureBySettings) {
  const struct {
    int pixelType, dpi;
    TIEPixelFormat format;
    int bits, samples;
    uint8_t black;
  } cases[] = {{2, 50, ie24RGB, 8, 3, 0}, {1, 100, ie8g, 8, 1, 0}, {0, 75, ie1g, 1, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pixelType);
    TIETWainParams& t = io.TWainParams();
    // The rounds share one component; without this the values added below would pile up on those
    // of the round before.
    t.SetDefaults();
    t.XResolutions.Add(c.dpi);
    t.PixelTypes.Add(c.pixelType);
    int finished = 0;
    io.OnFinishWork = [&](platform::TObject*) { ++finished; };
    AcquireFromScanner(io);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(finished, 1);
    TIEBitmap& b = *io.TargetBitmap();
    EXPECT_EQ(b.PixelFormat(), c.format);
    // The page is 80 x 100 mm: at 50 dpi, 80 / 25.4 * 50 = 157.5, so a width of 156 to 158 passes.
    EXPECT_NEAR(b.Width(), 80 / 25.4 * c.dpi, 1.5);
    EXPECT_NEAR(b.Height(), 100 / 25.4 * c.dpi, 1.5);
    EXPECT_EQ(b.GetScanline(b.Height() / 2)[0], c.black);
    EXPECT_EQ(io.Params().Width, b.Width());
    EXPECT_EQ(io.Params().DpiX, c.dpi);
    EXPECT_EQ(io.Params().BitsPerSample, c.bits);
    EXPECT_EQ(io.Params().SamplesPerPixel, c.samples);
  }
}

TEST_F(ScanAcquireTest, MissingDeviceOrStopLeavesThePicture) {
  io.TargetBitmap()->Allocate(5, 4, ie24RGB);
  // A device that is not there is reported through Aborting, and the picture keeps its 5 columns.
  io.TWainParams().SourceName = "test:9";
  AcquireFromScanner(io);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.TargetBitmap()->Width(), 5);

  // With no name set the acquisition reaches a device again, so this time the progress handler is
  // what stops it.
  io.TWainParams().SourceName.clear();
  int heard = 0;
  io.OnProgress = [&](platform::TObject*, int percent) {
    ++heard;
    if (percent > 20) io.Aborting = true;
  };
  AcquireFromScanner(io);
  EXPECT_TRUE(io.Aborting);
  // Progress was heard, so the scan had begun; a picture still 5 wide shows that a partial scan is
  // not stored.
  EXPECT_GT(heard, 0);
  EXPECT_EQ(io.TargetBitmap()->Width(), 5);
}

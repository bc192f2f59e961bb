// Acquisition from the scanner service's test device, which draws pictures
// without hardware: the device list, a picture at two resolutions in each
// mode, and the failures a caller must hear of.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/Scanner.h"
#include "platform/tests/TestScanner.h"

using namespace platform;

namespace {

class ScannerTest : public ::testing::Test {
 protected:
  platform::testing::TestScanner scanner_;
};

}  // namespace

TEST_F(ScannerTest, ListsTheTestDevice) {
  const std::vector<TScannerDevice> devices = ScannerDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].Name, "test:0");
  EXPECT_FALSE(devices[0].Vendor.empty());
}

TEST_F(ScannerTest, PictureAtResolutionAndMode) {
  const struct {
    TScanMode mode;
    int resolution, bits;
    uint8_t black;
  } cases[] = {{TScanMode::Color, 50, 24, 0},     {TScanMode::Color, 100, 24, 0},
               {TScanMode::Gray, 50, 8, 0},       {TScanMode::Gray, 100, 8, 0},
               {TScanMode::LineArt, 50, 1, 0xFF}, {TScanMode::LineArt, 100, 1, 0xFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.mode)) + " at " + std::to_string(c.resolution));
    int last = -1;
    const TScannedImage image = Scan("test:0", {c.resolution, c.mode}, [&](int percent) {
      EXPECT_GE(percent, last);
      last = percent;
      return true;
    });
    EXPECT_EQ(last, 100);
    EXPECT_EQ(image.BitsPerPixel, c.bits);
    EXPECT_EQ(image.Resolution, c.resolution);
    EXPECT_NEAR(image.Width, 80 / 25.4 * c.resolution, 1.5);
    EXPECT_NEAR(image.Height, 100 / 25.4 * c.resolution, 1.5);
    const size_t row = (size_t(image.Width) * c.bits + 7) / 8;
    ASSERT_EQ(image.Pixels.size(), row * image.Height);
    EXPECT_EQ(image.Pixels[0], c.black);
    EXPECT_EQ(image.Pixels[row * image.Height / 2], c.black);
  }
}

TEST_F(ScannerTest, FailuresReachTheCaller) {
  EXPECT_THROW(Scan("test:7", {}, {}), EScannerError);
  EXPECT_THROW(Scan("nothing:here", {}, {}), EScannerError);
  // Stopped midway: the device is let go, so the next scan works.
  EXPECT_THROW(Scan("test:0", {50, TScanMode::Gray}, [](int percent) { return percent < 30; }),
               EScannerError);
  EXPECT_EQ(Scan("test:0", {50, TScanMode::Gray}, {}).BitsPerPixel, 8);
}

TEST_F(ScannerTest, AProbeLeavesAScanAloneAndFindsTheDevicesAfresh) {
  std::vector<TScannerDevice> found;
  bool probed = true;
  Scan("test:0", {50, TScanMode::Gray}, [&](int) {
    if (probed) std::thread([&] { probed = ProbeScannerDevices(found); }).join();
    return true;
  });
  EXPECT_FALSE(probed);
  EXPECT_TRUE(found.empty());
  // The test device is read from its settings only as the service starts.
  for (int count : {2, 1}) {
    scanner_.SetDeviceCount(count);
    ASSERT_TRUE(ProbeScannerDevices(found));
    EXPECT_EQ(found.size(), size_t(count));
    EXPECT_EQ(ScannerDevices().size(), size_t(count));
  }
}

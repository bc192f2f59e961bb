#include <gtest/gtest.h>

#include "ieutils_StartupUnits.h"
#include "imaging/core/ieutils_Startup.h"

namespace imaging {
namespace {

TEST(StartupOrderTest, StepsRunInTheirOrderOnConstructedStateWhateverTheLinkOrder) {
  // The library's start-up file was initialised first; it waited for the
  // units, which then ran canvas before JPEG 2000, on a constructed log.
  EXPECT_TRUE(StartupUnitsStarted());
  EXPECT_EQ(LibraryStartupCount(), 1);
  EXPECT_EQ(startuptest::Trace, "CJ");
  EXPECT_EQ(startuptest::Log, (std::vector<std::string>{"constructed", "C", "J"}));
  EXPECT_EQ(255 * GrayWeightRed / 100, 53) << "the library's own settings are set";
}

}  // namespace
}  // namespace imaging

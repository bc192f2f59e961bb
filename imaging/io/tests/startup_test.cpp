#include <gtest/gtest.h>

#include "imaging/core/iedefs_Messages.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/io/imagingio_color.h"
#include "imaging/io/imagingio_registry.h"

using namespace imaging;

// The shared start-up runs the input/output unit in its slot: the colour
// hook and the CMYK conversion of the pixel container are ours while it runs.
// (Asking the message store here also keeps the core's message table ahead
// of its start-up in this program's static initialisation.)
TEST(IOStartup, SharedStartupRunsTheUnit) {
  EXPECT_GE(LibraryStartupCount(), 1);
  EXPECT_FALSE(GetLocalizedMessage(0, msEnglish).empty());
  EXPECT_EQ(IEConvertColorFunction, &ConvertColorRow);
  EXPECT_EQ(CMYKToRGBProc, &CMYKToRGB);
}

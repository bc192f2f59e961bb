/*
 * Checks the system calls that report folders, the program's own place, timers and memory. Folder
 * results are compared exactly, because the test sets the environment variables they depend on.
 * The machine's own figures differ from run to run, so they are checked only by bounds and by how
 * they relate to each other.
 */
#include <gtest/gtest.h>

#include "platform/SysUtils.h"
#include "platform/System.h"
#include "platform/tests/ScopedEnv.h"

namespace platform {
namespace {

TEST(SystemTest, ShellFoldersFollowXdgVariables) {
  struct Case {
    const char* name;
    const char* xdgData;
    const char* tmpdir;
    const char* appData;
    const char* temp;
  };
  // The data folder comes back without a slash at the end and the temporary folder with one,
  // however the variable was written. A relative XDG path and an empty TMPDIR count as unset.
  const Case cases[] = {
      {"set", "/x/data", "/scratch", "/x/data", "/scratch/"},
      {"trailing slash", "/x/data/", "/scratch/", "/x/data", "/scratch/"},
      {"unset", nullptr, nullptr, "/home/q/.local/share", "/tmp/"},
      {"relative ignored", "rel/data", "", "/home/q/.local/share", "/tmp/"},
  };
  // Set for the whole test, as the fallback paths are built from it.
  testing::ScopedEnv home("HOME", "/home/q");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv data("XDG_DATA_HOME", c.xdgData);
    testing::ScopedEnv tmp("TMPDIR", c.tmpdir);
    EXPECT_EQ(SHGetFolderPath(CSIDL_COMMON_APPDATA), c.appData);
    EXPECT_EQ(GetTempPath(), c.temp);
  }
  testing::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(XdgConfigHome(), "/home/q/.config");
  // A number that stands for no folder gives an empty string.
  EXPECT_EQ(SHGetFolderPath(0x7777), "");
}

TEST(SystemTest, ExecutableFolder) {
  EXPECT_TRUE(FileExists(ExeName()));
  EXPECT_EQ(ExeFolder(), ExtractFilePath(ExeName()));
  // The slash is kept, so a file name can be appended directly.
  EXPECT_EQ(ExeFolder().back(), '/');
}

TEST(SystemTest, CountersAndMemoryAreSane) {
  int64_t f = 0, a = 0, b = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(f));
  // The counter ticks in nanoseconds, so two readings in a row may be equal but never run
  // backwards.
  EXPECT_EQ(f, 1000000000);
  QueryPerformanceCounter(a);
  QueryPerformanceCounter(b);
  EXPECT_LE(a, b);
  EXPECT_GE(ProcessorCount(), 1);

  TProcessMemoryCounters pm;
  ASSERT_TRUE(GetProcessMemoryInfo(pm));
  // The bound is 1048576. A 50 MB process counted in kilobytes would give only 51200 and fail.
  EXPECT_GT(pm.WorkingSetSize, 1u << 20);  // bytes, not kilobytes
  EXPECT_GE(pm.PeakWorkingSetSize, pm.WorkingSetSize);
  EXPECT_GE(pm.VirtualSize, pm.WorkingSetSize);
  TMemoryStatus ms;
  ASSERT_TRUE(GlobalMemoryStatus(ms));
  EXPECT_GT(ms.AvailPhys, 0u);
  EXPECT_GE(ms.TotalPhys, ms.AvailPhys);
  EXPECT_GT(ms.TotalPhys, pm.WorkingSetSize);
#if defined(__x86_64__)
  EXPECT_TRUE(CpuSupportsSse2());  // every x86-64 processor has it
#endif
}

}  // namespace
}  // namespace platform

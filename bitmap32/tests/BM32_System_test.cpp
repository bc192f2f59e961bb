/*
 * Exercises the microsecond timer, the processor count, the tick counter and the theme globals on
 * the real machine, so timings are checked against lower limits.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bitmap32/BM32_System.h"

namespace bm32 {
namespace {

TEST(SystemTest, TimerMeasuresFromOneStart) {
  TPerfTimer timer;
  timer.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const int64_t first = timer.ElapsedMicroseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const int64_t second = timer.ElapsedMicroseconds();
  EXPECT_GE(first, 2000);
  EXPECT_GT(second, first);

  // Never started: it counts from the clock's origin, however long the
  // machine has been up, without overflowing.
  TPerfTimer unstarted;
  EXPECT_GE(unstarted.ElapsedMicroseconds(), 0);
}

TEST(SystemTest, ProcessorCountAndTickCount) {
  EXPECT_GE(ProcessorCount(), 1);
  const uint32_t t0 = ReadTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Unsigned subtraction stays correct if the 32-bit counter wraps between the two reads. The
  // limit sits one below the 5 ms slept, because both reads may be truncated.
  EXPECT_GE(static_cast<uint32_t>(ReadTickCount() - t0), 4u);
}

TEST(SystemTest, ThemesStayClosedAcrossAThemeChange) {
  ThemeNexus().ThemeChanged();
  EXPECT_FALSE(UseThemes);
  EXPECT_EQ(ScrollBarTheme, 0u);
  EXPECT_EQ(GlobalsTheme, 0u);
  EXPECT_FALSE(LoadThemeLibrary());
}

}  // namespace
}  // namespace bm32

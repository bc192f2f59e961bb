/*
 * Tests the counted start-up and shut-down of the library, the settings it puts in place, and the
 * cosine table, core count and thread pool beside it. Small recording steps append a letter to
 * gTrace when started and the letter with a tilde when stopped, so one string shows which steps
 * ran and in what order. The fixture enters each of its tests with the library stopped and the
 * trace empty, and leaves it started exactly once, which the next SetUp insists on.
 */
#include "imaging/core/ieutils_Startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "imaging/core/iedefs_Messages.h"
#include "platform/SysUtils.h"

namespace imaging {
namespace {

std::string gTrace;

// The tag must be a string literal, because the closing function joins it to the tilde at compile
// time.
#define STEP(name, tag) \
  void name##Init() {   \
    gTrace += tag;      \
  }                     \
  void name##Final() {  \
    gTrace += "~" tag;  \
  }
STEP(Canvas, "C")
STEP(Io, "I")
STEP(Proc, "P")
STEP(Preset, "R")
#undef STEP

void ThrowingInit() {
  throw std::runtime_error("step failed");
}

// The library is started once while the test program loads; each test stops
// it, works from a stopped library and leaves it started again.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LibraryStartupCount(), 1);
    LibraryStaticFinal();
    // Cleared after the shut-down, so that nothing it ran can appear in a test's trace.
    gTrace.clear();
  }
  void TearDown() override {
    // The steps are emptied before the shut-down, so the recording functions of the test are not
    // called again. The loop is needed because a test may leave the library started more than
    // once.
    for (int s = 0; s < iessSlotCount; ++s)
      RegisterStartupStep(static_cast<TIEStartupSlot>(s), nullptr, nullptr);
    while (LibraryStartupCount() > 0) LibraryStaticFinal();
    LibraryStaticInit();
  }
};

TEST_F(StartupTest, StartsOnceInOrderAndStopsInReverse) {
  // Registered out of order on purpose: the slot decides the sequence, not the time of
  // registration.
  RegisterStartupStep(iessPresetImages, PresetInit, PresetFinal);
  RegisterStartupStep(iessImageIO, IoInit, IoFinal);
  RegisterStartupStep(iessCanvas, CanvasInit, CanvasFinal);
  RegisterStartupStep(iessProcTables, ProcInit, ProcFinal);
  EXPECT_EQ(gTrace, "") << "registering before the start-up runs nothing";

  LibraryStaticFinal();  // before any start-up: nothing
  EXPECT_EQ(LibraryStartupCount(), 0);
  EXPECT_EQ(gTrace, "");

  LibraryStaticInit();
  EXPECT_EQ(gTrace, "CIPR");
  LibraryStaticInit();
  EXPECT_EQ(gTrace, "CIPR");
  EXPECT_EQ(LibraryStartupCount(), 2);
  LibraryStaticFinal();
  EXPECT_EQ(gTrace, "CIPR") << "one shut-down of two leaves everything started";
  LibraryStaticFinal();
  EXPECT_EQ(gTrace, "CIPR~R~P~I~C");
  LibraryStaticInit();
  EXPECT_EQ(gTrace, "CIPR~R~P~I~CCIPR") << "a later start-up runs everything again";
}

TEST_F(StartupTest, LateRegistrationStartsAtOnceOnlyInItsOrder) {
  RegisterStartupStep(iessCanvas, CanvasInit, CanvasFinal);
  LibraryStaticInit();
  RegisterStartupStep(iessImageIO, IoInit, IoFinal);
  RegisterStartupStep(iessPresetImages, PresetInit, PresetFinal);
  // Each late step ran during its registration. The empty processing slot between them does not
  // hold back the preset pictures.
  EXPECT_EQ(gTrace, "CIR");
  // Processing comes before the preset pictures, which have started.
  EXPECT_THROW(RegisterStartupStep(iessProcTables, ProcInit, ProcFinal),
               platform::EInvalidOperation);
  EXPECT_EQ(gTrace, "CIR");
  LibraryStaticFinal();
  EXPECT_EQ(gTrace, "CIR~R~I~C") << "the refused step is not in its slot";
}

TEST_F(StartupTest, FailingStepStopsTheSequenceAndLeavesTheCountAtZero) {
  RegisterStartupStep(iessCanvas, CanvasInit, CanvasFinal);
  RegisterStartupStep(iessImageIO, ThrowingInit, nullptr);
  RegisterStartupStep(iessPresetImages, PresetInit, PresetFinal);
  EXPECT_THROW(LibraryStaticInit(), std::runtime_error);
  EXPECT_EQ(LibraryStartupCount(), 0);
  // The canvas step stays done after the failure; it is not undone, and the preset step was never
  // reached.
  EXPECT_EQ(gTrace, "C");
  RegisterStartupStep(iessImageIO, IoInit, IoFinal);
  LibraryStaticInit();
  EXPECT_EQ(gTrace, "CIR") << "the steps already done are not repeated";
}

TEST_F(StartupTest, SettingsAfterStartup) {
  // Wrong values set beforehand show that the start-up overwrites them.
  GrayWeightRed = 0;
  MemoryThresholdOverride = 5;
  LibraryStaticInit();
  // Weights of 21, 71 and 8 give these results in whole numbers, for example 255 x 21 / 100 =
  // 53.55, cut to 53.
  EXPECT_EQ(255 * GrayWeightRed / 100, 53);
  EXPECT_EQ(255 * GrayWeightGreen / 100, 181);
  EXPECT_EQ(255 * GrayWeightBlue / 100, 20);
  EXPECT_EQ(MemoryThresholdOverride, -1);
  EXPECT_TRUE(FileFallbackEnabled);
  EXPECT_TRUE(RowBlocksEnabled);
  EXPECT_EQ(WindowsVersionCode, 9);
  EXPECT_TRUE(IsNTFamily);
  // Here -1 means not yet counted; the first call of GetProcessorCoreCount fills the cache.
  EXPECT_EQ(ProcessorCoreCountCache, -1);
  EXPECT_EQ(GetLocalizedMessage(0, msEnglish), "Preview");
}

TEST(CosineRampTest, MatchesItsWorkedValues) {
  for (int i = 0; i <= 7; ++i) EXPECT_EQ(CosineRamp[i], 0) << i;
  EXPECT_EQ(CosineRamp[127], 64);
  // Entries at mirrored places add up to 128: 64 + 64 here, 58 + 70 for 120 and 135, and 0 + 128
  // at the two ends.
  EXPECT_EQ(CosineRamp[128], 64);
  EXPECT_EQ(CosineRamp[120], 58);
  EXPECT_EQ(CosineRamp[135], 70);
  for (int i = 248; i <= 255; ++i) EXPECT_EQ(CosineRamp[i], 128) << i;
}

TEST(CoreCountTest, IsCachedAndPositive) {
  const int n = GetProcessorCoreCount();
  EXPECT_GE(n, 1);
  EXPECT_EQ(ProcessorCoreCountCache, n);
  EXPECT_EQ(GetProcessorCoreCount(), n);
}

TEST(ThreadPoolTest, RunsEveryWorkerAndWaits) {
  TIEThreadPool pool;
  pool.WaitAll();  // empty: returns at once
  std::atomic<int> sum{0};
  // The number is captured by value because the loop variable moves on while workers run. The sum
  // is held by reference, so WaitAll must return before it goes out of scope.
  for (int i = 1; i <= 8; ++i) pool.Add([&sum, i] { sum += i; });
  EXPECT_EQ(pool.Count(), 8);
  pool.WaitAll();
  EXPECT_EQ(sum, 36);
  EXPECT_EQ(pool.Count(), 0);
}

TEST(ThreadPoolTest, WorkerErrorIsRaisedAfterAllFinished) {
  TIEThreadPool pool;
  std::atomic<int> done{0};
  pool.Add([] { throw std::runtime_error("band failed"); });
  for (int i = 0; i < 3; ++i) pool.Add([&done] { ++done; });
  // The failed worker was added first, yet the other three must have finished by the time its
  // error reaches the caller.
  EXPECT_THROW(pool.WaitAll(), std::runtime_error);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(pool.Count(), 0);
}

}  // namespace
}  // namespace imaging

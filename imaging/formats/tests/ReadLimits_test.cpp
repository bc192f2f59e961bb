// Forged headers that ask for the largest picture the readers' size limit
// allows, followed by a few bytes: each reader must refuse them without
// setting aside memory for a picture the stream cannot fill. The peak is
// counted by the sanitizer allocator's hooks, which see every allocation of
// the process (ours and the codec libraries'); a build without them skips.
// How long each refusal takes is measured by bench_readlimits, in an
// optimised build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "CraftedFiles.h"
#include "ForgedHeaders.h"
#include "FormatsTestUtil.h"
#include "imaging/formats/ielimits.h"
#include "platform/tests/PeakMemory.h"

using namespace imaging;
using namespace fmttest;
using platform::testing::InstallHooks;
using platform::testing::PeakOf;

using namespace forged;

TEST(ReadLimits, ForgedHeadersAtTheSizeLimitAreRefusedWithLittleMemory) {
  if (!InstallHooks()) GTEST_SKIP() << "allocations are counted by the sanitizer allocator's hooks";
  ASSERT_EQ(IEMaxReadPixels, int64_t{W} * H);
  // The count sees a picture set aside and given back.
  const int64_t seen = PeakOf([] {
    TIEBitmap big;
    big.SetLocation(ieMemory);
    ASSERT_TRUE(big.Allocate(4096, 4096, ie24RGB));
  });
  EXPECT_GE(seen, int64_t{48} << 20);
  for (Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream s = StreamOf(c.file);
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals p;
    Progress pr;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t peak = PeakOf([&] { c.read(s, b, p, pr.rec); });
    std::printf(
        "%s: %.0f ms, %lld bytes\n", c.name,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
        static_cast<long long>(peak));
    EXPECT_TRUE(pr.aborted);
    EXPECT_LT(peak, int64_t{50} << 20);
  }
}

// Crafted files that made the libraries under the readers take seconds and
// gigabytes from a few kilobytes, each beside its honest twin: the crafted
// file is refused or read holding little (what the HD Photo helper holds is
// its own process's, limited there), keeping what it should; the twin reads
// whole.
TEST(ReadLimits, CraftedFilesAreMetWithLittleMemoryAndTheirTwinsRead) {
  const bool counted = InstallHooks();
  for (const crafted::Pair& c : crafted::Pairs({}, 256)) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.crafted.empty());
    ASSERT_FALSE(c.honest.empty());
    platform::TMemoryStream s = StreamOf(c.crafted);
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals p;
    Progress pr;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t peak = PeakOf([&] { c.read(s, b, p, pr.rec); });
    std::printf(
        "%s: %.0f ms, %lld bytes\n", c.name.c_str(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
        static_cast<long long>(peak));
    if (counted) {
      EXPECT_LT(peak, int64_t{50} << 20);
    }
    EXPECT_EQ(pr.aborted, c.refused);

    platform::TMemoryStream hs = StreamOf(c.honest);
    TIEBitmap hb;
    TIOParamsVals hp;
    Progress hpr;
    c.read(hs, hb, hp, hpr.rec);
    EXPECT_FALSE(hpr.aborted);
    EXPECT_GT(hb.Width(), 0);
    if (c.kept) {
      EXPECT_TRUE(c.kept(p, hp));
    }
  }
}

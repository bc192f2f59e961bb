#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "mosaic/engine/Engine_TileReader.h"

namespace mosaic {
namespace {

// Every job runs once, whoever runs it, whatever order the waiting takes;
// a job's failure reaches the one who waits for it and no other.
TEST(EngineTileReader, JobsAheadRunEachJobOnceAndRaiseWhereWaited) {
  constexpr size_t Jobs = 300, Failing = 123;
  for (int threads : {0, 1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> runs(Jobs);
    {
      TJobsAhead jobs(
          Jobs,
          [&](size_t j) {
            ++runs[j];
            if (j == Failing) throw std::runtime_error("unreadable");
          },
          threads);
      // Back and forth, as segments come back to a tile read before.
      for (size_t k = 0; k < Jobs; ++k) {
        const size_t j = k % 2 == 0 ? k : Jobs - k;
        if (j == Failing)
          EXPECT_THROW(jobs.Wait(j), std::runtime_error);
        else
          EXPECT_NO_THROW(jobs.Wait(j));
      }
      EXPECT_THROW(jobs.Wait(Failing), std::runtime_error);
    }
    for (size_t j = 0; j < Jobs; ++j) EXPECT_EQ(runs[j], 1) << j;
  }
}

// Leaving early (a cancelled build) stops the workers between jobs.
TEST(EngineTileReader, JobsAheadStopWhenLeft) {
  std::atomic<int> started{0};
  {
    TJobsAhead jobs(
        100000,
        [&](size_t) {
          ++started;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        4);
    jobs.Wait(0);
  }
  EXPECT_LT(started.load(), 100000);
}

}  // namespace
}  // namespace mosaic

#include "imaging/core/ieutils_Bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace imaging {
namespace {

// Every row exactly once, each worker index on one thread at a time (its
// scratch space is its own), progress only on the calling thread, rising to
// the row count.
TEST(RunRowBands, EveryRowOnceOnAWorkerOfItsOwnWithProgressOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  for (int workers : {2, 5, 8}) {
    for (int rows : {1, 7, 1000}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, " << rows << " rows");
      std::vector<std::atomic<int>> seen(rows);
      std::unique_ptr<std::atomic<bool>[]> inUse(new std::atomic<bool>[workers]);
      for (int k = 0; k < workers; ++k) inUse[k] = false;
      std::atomic<int> bad{0};
      std::vector<int> progress;
      bool progressElsewhere = false;
      RunRowBands(
          rows, workers,
          [&](int y, int worker) {
            if (worker < 0 || worker >= workers || inUse[worker].exchange(true)) {
              ++bad;
              return;
            }
            ++seen[y];
            inUse[worker] = false;
          },
          [&](int done) {
            progressElsewhere |= std::this_thread::get_id() != caller;
            progress.push_back(done);
          });
      EXPECT_EQ(bad, 0);
      for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[y], 1) << y;
      EXPECT_FALSE(progressElsewhere);
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), rows);
      for (size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]);
    }
  }
}

// Under a limit made on the calling thread its passes run there alone,
// whatever count they ask for, until the limit ends.
TEST(RunRowBands, ALimitOnTheThreadKeepsItsPassesOnIt) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0}, rows{0};
  auto pass = [&] {
    RunRowBands(
        400, 8,
        [&](int, int worker) {
          elsewhere += std::this_thread::get_id() != caller || worker != 0;
          ++rows;
        },
        nullptr);
  };
  {
    TBandLimitOnThisThread serial(1);
    {
      TBandLimitOnThisThread two(2);  // a limit inside another ends first
    }
    pass();
  }
  EXPECT_EQ(rows, 400);
  EXPECT_EQ(elsewhere, 0);
}

// A failure in a row or in the progress handler is raised on the calling
// thread once no row is being done any more.
TEST(RunRowBands, AFailureIsRaisedAfterEveryRowHasStopped) {
  for (bool inProgress : {false, true}) {
    SCOPED_TRACE(inProgress ? "progress handler" : "row");
    std::atomic<int> running{0};
    EXPECT_THROW(RunRowBands(
                     5000, 6,
                     [&](int y, int) {
                       ++running;
                       if (!inProgress && y == 2500) {
                         --running;
                         throw std::runtime_error("row");
                       }
                       std::this_thread::yield();
                       --running;
                     },
                     [&](int) {
                       if (inProgress) throw std::runtime_error("progress");
                     }),
                 std::runtime_error);
    EXPECT_EQ(running, 0);
  }
}

}  // namespace
}  // namespace imaging

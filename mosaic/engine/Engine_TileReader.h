// Reading tile pictures ahead of the placement on worker threads, shared by
// the rectangular and the pattern builds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bitmap32/BM32.h"
#include "mosaic/engine/LibraryMgt.h"

namespace mosaic {

// Reads the pictures of jobs 0..Jobs - 1 on worker threads, ahead of a
// consumer that takes them in order. The consumer may skip a job but never
// goes back, so a window of jobs ahead of the last one taken bounds the
// pictures held.
class TTileReader {
 public:
  // Read(job, picture) fills the picture of a job; it is called from the
  // worker threads at once and may raise.
  using TRead = std::function<void(size_t job, bm32::TBitmap32& picture)>;
  TTileReader(size_t jobs, TRead read, int threads);
  ~TTileReader();
  TTileReader(const TTileReader&) = delete;
  TTileReader& operator=(const TTileReader&) = delete;

  // The picture of job R; raises what its reading raised.
  void Take(size_t r, bm32::TBitmap32& picture);

 private:
  struct TSlot {
    std::unique_ptr<bm32::TBitmap32> picture;
    std::exception_ptr error;
    bool done = false;
  };

  void Work();
  void Stop();

  const TRead read_;
  // Raised with stop_: a tile read whole (seconds) ends at once.
  TTileReadStop readStop_;
  std::vector<TSlot> slots_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable moved_;
  size_t next_ = 0, taken_ = 0, dropped_ = 0, window_ = 4;
  bool stop_ = false;
};

// Runs jobs 0..Jobs - 1 on worker threads, in order, ahead of a consumer
// that waits for the ones it needs in any order; a job nobody has started
// yet when it is waited for runs on the waiting thread. With no threads
// every job runs when it is first waited for.
class TJobsAhead {
 public:
  TJobsAhead(size_t jobs, std::function<void(size_t job)> work, int threads);
  ~TJobsAhead();
  TJobsAhead(const TJobsAhead&) = delete;
  TJobsAhead& operator=(const TJobsAhead&) = delete;

  // Returns when job J is done; raises what it raised.
  void Wait(size_t j);

 private:
  enum TState : uint8_t { jsPending, jsRunning, jsDone };
  void Run(size_t j, std::unique_lock<std::mutex>& guard);
  void Work();

  const std::function<void(size_t)> work_;
  std::vector<TState> states_;
  std::vector<std::exception_ptr> errors_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable done_;
  size_t next_ = 0;
  bool stop_ = false;
};

}  // namespace mosaic

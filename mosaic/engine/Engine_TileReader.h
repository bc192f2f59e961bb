// Reading tile pictures ahead of the placement on worker threads, shared by
// the rectangular and the pattern builds.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bitmap32/BM32.h"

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
  std::vector<TSlot> slots_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable moved_;
  size_t next_ = 0, taken_ = 0, dropped_ = 0, window_ = 4;
  bool stop_ = false;
};

}  // namespace mosaic

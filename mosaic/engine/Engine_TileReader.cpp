// Reading tile pictures ahead of the placement.
#include "mosaic/engine/Engine_TileReader.h"

#include <algorithm>

#include "mosaic/engine/Engine_Compose.h"

namespace mosaic {

TTileReader::TTileReader(size_t jobs, TRead read, int threads)
    : read_(std::move(read)), slots_(jobs) {
  // Four jobs a thread may run ahead: with 2 threads the window is 8, so once job 10 is being
  // taken, jobs up to 18 may start.
  window_ = 4 * size_t(std::max(threads, 1));
  threads = std::min<int>(threads, int(jobs));
  try {
    for (int k = 0; k < threads; ++k) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the threads already started
    // are joined here; destroying a joinable one would end the program.
    Stop();
    throw;
  }
}

TTileReader::~TTileReader() {
  Stop();
}

void TTileReader::Take(size_t r, bm32::TBitmap32& picture) {
  std::unique_lock<std::mutex> guard(lock_);
  // Raised before the wait: when the consumer jumps beyond the window, workers held back by it
  // must move on before job R can start at all.
  taken_ = r;
  moved_.notify_all();
  moved_.wait(guard, [&] { return slots_[r].done; });
  TSlot& slot = slots_[r];
  if (slot.error) std::rethrow_exception(slot.error);
  CopyBitmap(picture, *slot.picture);
  slot.picture.reset();
  // Jobs passed over are read and dropped.
  for (size_t k = dropped_; k < r; ++k) slots_[k].picture.reset();
  dropped_ = r;
}

void TTileReader::Work() {
  TTileReadStopScope scope(&readStop_);
  std::unique_lock<std::mutex> guard(lock_);
  while (!stop_ && next_ < slots_.size()) {
    if (next_ > taken_ + window_) {
      moved_.wait(guard);
      continue;
    }
    const size_t r = next_++;
    guard.unlock();
    std::unique_ptr<bm32::TBitmap32> picture;
    std::exception_ptr error;
    // Nothing may leave the thread: an escaping exception ends the program.
    try {
      picture = std::make_unique<bm32::TBitmap32>();
      read_(r, *picture);
    } catch (...) {
      error = std::current_exception();
    }
    guard.lock();
    // The consumer may have passed this job while it was read unlocked. Take frees slots only from
    // dropped_ on, so a picture stored now would stay until the reader is destroyed.
    if (r >= dropped_) slots_[r].picture = std::move(picture);
    slots_[r].error = error;
    slots_[r].done = true;
    moved_.notify_all();
  }
}

void TTileReader::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  readStop_.Stop();
  moved_.notify_all();
  for (std::thread& w : workers_)
    if (w.joinable()) w.join();
}

TJobsAhead::TJobsAhead(size_t jobs, std::function<void(size_t)> work, int threads)
    : work_(std::move(work)), states_(jobs, jsPending), errors_(jobs) {
  threads = std::min<int>(threads, int(jobs));
  try {
    for (int k = 0; k < threads; ++k) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // Fewer threads than asked: the waiting thread runs the rest.
  }
}

TJobsAhead::~TJobsAhead() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  // No notification is needed: Work never waits on done_, so each thread ends after its current
  // job.
  for (std::thread& w : workers_)
    if (w.joinable()) w.join();
}

// Called with the lock held and returns with it held. The state turns to running before the lock
// is released, so no other thread starts the same job.
void TJobsAhead::Run(size_t j, std::unique_lock<std::mutex>& guard) {
  states_[j] = jsRunning;
  guard.unlock();
  std::exception_ptr error;
  // Nothing may leave a worker thread: an escaping exception ends the program.
  try {
    work_(j);
  } catch (...) {
    error = std::current_exception();
  }
  guard.lock();
  errors_[j] = error;
  states_[j] = jsDone;
  done_.notify_all();
}

void TJobsAhead::Wait(size_t j) {
  std::unique_lock<std::mutex> guard(lock_);
  if (states_[j] == jsPending) Run(j, guard);
  done_.wait(guard, [&] { return states_[j] == jsDone; });
  if (errors_[j]) std::rethrow_exception(errors_[j]);
}

void TJobsAhead::Work() {
  std::unique_lock<std::mutex> guard(lock_);
  // next_ stays on the job just run; the scan passes it, and those a waiting thread took, by their
  // state.
  while (!stop_) {
    while (next_ < states_.size() && states_[next_] != jsPending) ++next_;
    if (next_ == states_.size()) return;
    Run(next_, guard);
  }
}

}  // namespace mosaic

// A named pipe that no program writes to, for tests of reads that must
// refuse it at once. Should a read open it and wait for a writer, a guard
// opens the other end after a long while, again and again, so that every
// such open returns on an empty pipe and the test fails (Unblocked) instead
// of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace platform::testing {

class UnansweredFifo {
 public:
  explicit UnansweredFifo(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0644) != 0)
      throw std::runtime_error("cannot make the pipe " + path_ + ": " + std::strerror(errno));
    guard_ = std::thread([this] { Guard(); });
  }
  ~UnansweredFifo() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
    }
    changed_.notify_all();
    guard_.join();
  }
  UnansweredFifo(const UnansweredFifo&) = delete;
  UnansweredFifo& operator=(const UnansweredFifo&) = delete;

  const std::string& Path() const { return path_; }
  // True once a read waited on the pipe long enough for the guard to end it.
  bool Unblocked() const { return unblocked_; }

 private:
  void Guard() {
    std::unique_lock<std::mutex> hold(lock_);
    // Far beyond any refusal, however loaded the machine.
    if (changed_.wait_for(hold, std::chrono::seconds(20), [this] { return done_; })) return;
    do {
      // Both ends at once never wait; closing leaves a reader at its end.
      const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) {
        unblocked_ = true;
        ::close(fd);
      }
    } while (!changed_.wait_for(hold, std::chrono::milliseconds(20), [this] { return done_; }));
  }

  std::string path_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<bool> unblocked_{false};
  std::thread guard_;
};

}  // namespace platform::testing

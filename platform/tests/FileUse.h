// Counts the openings and reads of one file by any code of the process, as
// the system reports them (inotify): what a library does behind its
// caller's back shows here too.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace platform::testing {

class TFileUse {
 public:
  // Watches Path, which must exist; the counts start here.
  explicit TFileUse(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closings are watched too so that two openings (or two runs of reads)
    // in a row are never merged into one report, as the system merges
    // identical reports that follow each other.
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE);
  }
  ~TFileUse() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileUse(const TFileUse&) = delete;
  TFileUse& operator=(const TFileUse&) = delete;

  // The openings since the watch began or the last call; -1 when the system
  // gives no reports. The reports are made as the file is used, so what
  // returned before the call is in the count.
  int Opens() { return Take(opens_); }
  // The reads since the watch began or the last call, reads in a row with
  // nothing between them counting once: 0 when nothing was read.
  int Reads() { return Take(reads_); }

 private:
  int Take(int& count) {
    if (fd_ < 0) return -1;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens_;
        if (event->mask & IN_ACCESS) ++reads_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    const int taken = count;
    count = 0;
    return taken;
  }

  int fd_;
  int opens_ = 0, reads_ = 0;
};

}  // namespace platform::testing

// Counts the openings of one file by any code of the process, as the system
// reports them (inotify): what a library opens behind its caller's back
// shows here too.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace platform::testing {

class TFileOpens {
 public:
  // Watches Path, which must exist; Opens() counts from here on.
  explicit TFileOpens(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Reads and closings are watched too only so that two openings in a row
    // are never merged into one report: the system merges identical reports
    // that follow each other.
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE);
  }
  ~TFileOpens() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileOpens(const TFileOpens&) = delete;
  TFileOpens& operator=(const TFileOpens&) = delete;

  // The openings since the watch began (or the last call); -1 when the
  // system gives no reports. The reports are made as the file is opened,
  // so what returned before this call is in the count.
  int Opens() {
    if (fd_ < 0) return -1;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    const int opens = opens_;
    opens_ = 0;
    return opens;
  }

 private:
  int fd_;
  int opens_ = 0;
};

}  // namespace platform::testing

// The files the image library makes in its temporary folder while the watch
// lives. The folder is a fresh one of the watch's own; a file made there is
// seen by its creation, though the library unlinks it at once. The kernel
// queues the event when the file is made, so what is read afterwards is all
// that was made before.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "imaging/core/ieutils_Startup.h"
#include "platform/tests/TempDir.h"

namespace imaging::testing {

class TTempFileWatch {
 public:
  TTempFileWatch() : saved_(IETempFolder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || ::inotify_add_watch(fd_, dir_.Path().c_str(), IN_CREATE) < 0)
      throw std::runtime_error("cannot watch " + dir_.Path());
    IETempFolder = dir_.Path() + "/";
  }
  ~TTempFileWatch() {
    IETempFolder = saved_;
    ::close(fd_);
  }
  TTempFileWatch(const TTempFileWatch&) = delete;
  TTempFileWatch& operator=(const TTempFileWatch&) = delete;

  // The files made since the watch began or since the last call.
  int Made() {
    int count = 0;
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, events, sizeof events);
      if (n <= 0) return count;
      for (const char* p = events; p < events + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        ++count;
        p += sizeof(inotify_event) + e->len;
      }
    }
  }

 private:
  platform::testing::TempDir dir_;
  std::string saved_;
  int fd_ = -1;
};

}  // namespace imaging::testing

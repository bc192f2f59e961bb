// Bytes at any place of a video file, for the measures of its index that
// run before the decoders open it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace platform::media {

// Reads through a window, so that the headers of neighbouring boxes or
// chunks cost one read.
class TFileBytes {
 public:
  explicit TFileBytes(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      const off_t end = ::lseek(fd_, 0, SEEK_END);
      size_ = end > 0 ? uint64_t(end) : 0;
    }
  }
  ~TFileBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;

  bool Opened() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // N bytes at At; false past the end or when the file cannot be read.
  bool Read(uint64_t at, uint8_t* to, size_t n) {
    if (at > size_ || n > size_ - at) return false;
    if (at >= windowAt_ && at + n <= windowAt_ + windowLength_) {
      std::memcpy(to, window_.data() + (at - windowAt_), n);
      return true;
    }
    if (n > window_.size()) return Fill(at, to, n);
    windowAt_ = at;
    windowLength_ = size_t(std::min<uint64_t>(window_.size(), size_ - at));
    if (!Fill(at, window_.data(), windowLength_)) {
      windowLength_ = 0;
      return false;
    }
    std::memcpy(to, window_.data(), n);
    return true;
  }

 private:
  bool Fill(uint64_t at, uint8_t* to, size_t n) {
    while (n > 0) {
      const ssize_t got = ::pread(fd_, to, n, off_t(at));
      if (got <= 0) return false;
      to += got;
      at += uint64_t(got);
      n -= size_t(got);
    }
    return true;
  }

  int fd_ = -1;
  uint64_t size_ = 0;
  std::array<uint8_t, 1 << 16> window_{};
  uint64_t windowAt_ = 0;
  size_t windowLength_ = 0;
};

}  // namespace platform::media

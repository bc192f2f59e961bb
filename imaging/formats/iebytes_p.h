// Helpers private to the format readers and writers: little-endian fields
// and a buffered byte reader that tells when the data ran out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/Classes.h"

namespace imaging::formats_p {

inline uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t U32(const uint8_t* p) {
  return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16;
}
inline int32_t S32(const uint8_t* p) {
  return static_cast<int32_t>(U32(p));
}
inline void Put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<int>(v & 0xFFFF));
  Put16(p + 2, static_cast<int>(v >> 16));
}

// Reads the stream through an 8 KB buffer from its position on.
class TByteReader {
 public:
  explicit TByteReader(platform::TStream& s) : s_(s) {}
  // The next byte, or -1 at the end of the data (remembered).
  int Get() {
    if (pos_ == fill_) {
      pos_ = 0;
      const int64_t got = s_.Read(buf_, sizeof buf_);
      fill_ = got > 0 ? static_cast<int>(got) : 0;
      if (fill_ == 0) {
        ended_ = true;
        return -1;
      }
    }
    return buf_[pos_++];
  }
  // Gives back the byte just read.
  void Unget() {
    if (pos_ > 0) --pos_;
  }
  // N bytes into Out (null skips them); past the end Out gets zeros and the
  // answer is false.
  bool Bytes(uint8_t* out, int64_t n) {
    while (n > 0) {
      if (pos_ == fill_) {
        // Long runs go straight from the stream into their place.
        if (out && n >= static_cast<int64_t>(sizeof buf_)) {
          const int64_t got = std::max<int64_t>(0, s_.Read(out, n));
          out += got;
          n -= got;
          if (got > 0) continue;
        } else {
          pos_ = 0;
          const int64_t got = s_.Read(buf_, sizeof buf_);
          fill_ = got > 0 ? static_cast<int>(got) : 0;
        }
        if (pos_ == fill_) {
          ended_ = true;
          if (out) std::memset(out, 0, static_cast<size_t>(n));
          return false;
        }
      }
      const int64_t k = std::min<int64_t>(n, fill_ - pos_);
      if (out) {
        std::memcpy(out, buf_ + pos_, static_cast<size_t>(k));
        out += k;
      }
      pos_ += static_cast<int>(k);
      n -= k;
    }
    return true;
  }
  bool Ended() const { return ended_; }
  // Bytes not yet taken, in the buffer and in the stream.
  int64_t Remaining() {
    int64_t left = INT64_MAX / 2;
    try {
      left = s_.Size() - s_.Position();
    } catch (...) {
    }
    return left + (fill_ - pos_);
  }

 private:
  platform::TStream& s_;
  uint8_t buf_[8192];
  int pos_ = 0, fill_ = 0;
  bool ended_ = false;
};

}  // namespace imaging::formats_p

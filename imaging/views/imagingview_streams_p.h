// Little-endian fields of the view's streams (selection, layers, layer
// undo records). Reads that run short raise EReadError.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Classes.h"

namespace imaging::viewsdetail::stream {

// The type of the argument alone fixes the field's width in the stream, so a caller that passes
// another integer type changes the format. Copying through a byte array avoids alignment and
// aliasing trouble, and the reversal on big-endian machines keeps the bytes the same: an int32_t
// of 1 is written as 01 00 00 00.
template <class T>
inline void WriteLE(platform::TStream& s, T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
  s.WriteBuffer(b, sizeof(T));
}

// T can't be deduced here, so the caller names it, and it must match the type written.
template <class T>
inline T ReadLE(platform::TStream& s) {
  uint8_t b[sizeof(T)];
  s.ReadBuffer(b, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
  T v;
  std::memcpy(&v, b, sizeof(T));
  return v;
}

inline void WriteI32(platform::TStream& s, int32_t v) {
  WriteLE(s, v);
}
inline int32_t ReadI32(platform::TStream& s) {
  return ReadLE<int32_t>(s);
}
inline void WriteU8(platform::TStream& s, uint8_t v) {
  s.WriteBuffer(&v, 1);
}
inline uint8_t ReadU8(platform::TStream& s) {
  uint8_t v;
  s.ReadBuffer(&v, 1);
  return v;
}
inline void WriteBool(platform::TStream& s, bool v) {
  WriteU8(s, v ? 1 : 0);
}
// Any non-zero byte reads as true, not just the 1 that WriteBool writes.
inline bool ReadBool(platform::TStream& s) {
  return ReadU8(s) != 0;
}
inline void WriteF64(platform::TStream& s, double v) {
  WriteLE(s, v);
}
inline double ReadF64(platform::TStream& s) {
  return ReadLE<double>(s);
}
// Bytes left between the position and the end.
inline int64_t Remaining(platform::TStream& s) {
  // A position beyond the end gives 0, not a negative count: size 10 at position 14 leaves 0.
  const int64_t pos = s.Position();
  return std::max<int64_t>(s.Size() - pos, 0);
}

}  // namespace imaging::viewsdetail::stream

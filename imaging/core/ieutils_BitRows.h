// Bit rows, most significant bit first: tests, writes and copies of bit runs
// shared by the masks, the 1-bit copies, the codecs and the geometry
// operations.
#pragma once

#include <cstdint>

namespace imaging {

// Nonzero when bit Index of the row is set.
inline uint8_t TestRowBit(const uint8_t* row, int64_t index) {
  return row[index >> 3] & (0x80 >> (index & 7));
}
inline void PutRowBit(uint8_t* row, int64_t index, bool value) {
  const uint8_t m = static_cast<uint8_t>(0x80 >> (index & 7));
  if (value)
    row[index >> 3] |= m;
  else
    row[index >> 3] &= static_cast<uint8_t>(~m);
}

// Copies Count bits of Source from bit SourceBitPos into Dest from bit
// DestBitPos, keeping every Dest bit outside the run. Nothing when Count < 1
// or a position is negative; no byte of Source at or beyond SourceSize is
// read (bits past it count as clear).
void CopyBitRun(uint8_t* dest, const uint8_t* source, int64_t destBitPos, int64_t sourceSize,
                int64_t count, int64_t sourceBitPos);
// The same, one bit at a time.
void CopyBitsOneByOne(uint8_t* dest, const uint8_t* source, int64_t destBitPos, int64_t count,
                      int64_t sourceBitPos);

}  // namespace imaging

/*
 * Copies runs of bits between byte rows at arbitrary bit positions, counting from the high bit of
 * each byte. CopyBitRun works in whole bytes where it can; CopyBitsOneByOne moves each bit singly
 * and takes no source size, so its caller must guarantee that the source holds the whole run.
 */
#include "imaging/core/ieutils_BitRows.h"

#include <cstring>

namespace imaging {

void CopyBitsOneByOne(uint8_t* dest, const uint8_t* source, int64_t destBitPos, int64_t count,
                      int64_t sourceBitPos) {
  if (count < 1 || destBitPos < 0 || sourceBitPos < 0) return;
  for (int64_t i = 0; i < count; ++i)
    PutRowBit(dest, destBitPos + i, TestRowBit(source, sourceBitPos + i) != 0);
}

void CopyBitRun(uint8_t* dest, const uint8_t* source, int64_t destBitPos, int64_t sourceSize,
                int64_t count, int64_t sourceBitPos) {
  if (count < 1 || destBitPos < 0 || sourceBitPos < 0) return;
  auto srcByte = [&](int64_t i) -> unsigned { return i < sourceSize ? source[i] : 0u; };
  // Eight source bits starting at bit position P.
  auto srcBits8 = [&](int64_t p) -> unsigned {
    const int64_t i = p >> 3;
    const int sh = static_cast<int>(p & 7);
    // For p = 3 this joins the low five bits of byte 0 to the top three of byte 1.
    return ((srcByte(i) << 8 | (sh ? srcByte(i + 1) : 0u)) >> (8 - sh)) & 0xFF;
  };
  if ((destBitPos & 7) == 0 && (sourceBitPos & 7) == 0) {
    // A count of 20 handles two bytes here and leaves four bits for the tail; destination bytes
    // with no source byte behind them become zero.
    const int64_t whole = count >> 3;
    const int64_t first = sourceBitPos >> 3;
    int64_t avail = sourceSize - first;
    if (avail < 0) avail = 0;
    const int64_t n = whole < avail ? whole : avail;
    if (n > 0) std::memcpy(dest + (destBitPos >> 3), source + first, static_cast<size_t>(n));
    if (n < whole) std::memset(dest + (destBitPos >> 3) + n, 0, static_cast<size_t>(whole - n));
    destBitPos += whole * 8;
    sourceBitPos += whole * 8;
    count -= whole * 8;
  }
  // Head: bits up to the next destination byte boundary.
  while (count > 0 && (destBitPos & 7) != 0) {
    const int64_t i = sourceBitPos >> 3;
    PutRowBit(dest, destBitPos, (srcByte(i) & (0x80 >> (sourceBitPos & 7))) != 0);
    ++destBitPos, ++sourceBitPos, --count;
  }
  // Whole destination bytes.
  while (count >= 8) {
    dest[destBitPos >> 3] = static_cast<uint8_t>(srcBits8(sourceBitPos));
    destBitPos += 8, sourceBitPos += 8, count -= 8;
  }
  // Tail.
  if (count > 0) {
    const unsigned bits = srcBits8(sourceBitPos);
    // One to seven bits remain and the destination is byte-aligned: count 3 makes keep 0x1F, so
    // the low five bits survive.
    const unsigned keep = 0xFFu >> count;
    uint8_t& d = dest[destBitPos >> 3];
    d = static_cast<uint8_t>((d & keep) | (bits & ~keep & 0xFF));
  }
}

}  // namespace imaging

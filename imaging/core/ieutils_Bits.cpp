#include "imaging/core/ieutils_Bits.h"

#include <cmath>

namespace imaging {

int BitMaskWidth(uint32_t mask) {
  if (mask == 0) return 0;
  int bit = 0;
  while (!(mask & (1u << bit))) ++bit;
  int width = 0;
  while (bit < 32 && (mask & (1u << bit))) {
    ++width;
    ++bit;
  }
  return width;
}

int BitMaskEnd(uint32_t mask) {
  if (mask == 0) return -1;
  const int high = 31 - __builtin_clz(mask);
  return (mask & (mask - 1)) == 0 ? high : high + 1;
}

int RowLength(int width, int bitsPerPixel, int alignBits) {
  if (alignBits == 32) {
    const uint32_t bits = static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel);
    return static_cast<int>(((bits + 31) >> 5) << 2);
  }
  if (alignBits <= 0) return 0;
  const int64_t bits = static_cast<int64_t>(width) * bitsPerPixel;
  return static_cast<int>((bits + alignBits - 1) / alignBits * (alignBits / 8));
}

int64_t RowLength64(int64_t width, int bitsPerPixel, int alignBits) {
  if (width < 0 || bitsPerPixel < 0 || alignBits < 8) return -1;
  const int64_t bits = width * bitsPerPixel;  // width < 2^31 and bits <= 64: no overflow
  return (bits + alignBits - 1) / alignBits * (alignBits / 8);
}

int PixelFormatBitCount(platform::TPixelFormat pf) {
  switch (pf) {
    case platform::pf1bit:
      return 1;
    case platform::pf4bit:
      return 4;
    case platform::pf8bit:
      return 8;
    case platform::pf15bit:
      return 15;
    case platform::pf16bit:
      return 16;
    case platform::pf24bit:
      return 24;
    case platform::pf32bit:
      return 32;
    default:
      return 0;
  }
}

TIEPixelFormat PixelFormatFromTPixelFormat(platform::TPixelFormat pf) {
  if (pf == platform::pf1bit) return ie1g;
  if (pf == platform::pf4bit || pf == platform::pf8bit) return ie8p;
  return ie24RGB;
}

int TPixelFormatRowLength(int width, platform::TPixelFormat pf) {
  return RowLength(width, PixelFormatBitCount(pf), 32);
}

namespace {

struct ReverseTable {
  uint8_t v[256];
  constexpr ReverseTable() : v() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      v[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr ReverseTable kReverse;

}  // namespace

void ReverseByteBits(uint8_t& b) {
  b = kReverse.v[b];
}

void ReverseDWordBits(uint32_t& v) {
  const uint32_t s = SwapDWord(v);
  v = static_cast<uint32_t>(kReverse.v[s & 0xFF]) | kReverse.v[(s >> 8) & 0xFF] << 8 |
      kReverse.v[(s >> 16) & 0xFF] << 16 | static_cast<uint32_t>(kReverse.v[s >> 24]) << 24;
}

uint32_t SwapWord(uint32_t value) {
  return (value & 0xFFFF0000u) | ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
}

void SwapWordArray(uint16_t* words, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    words[i] = static_cast<uint16_t>(words[i] << 8 | words[i] >> 8);
}

uint32_t SwapDWord(uint32_t value) {
  return __builtin_bswap32(value);
}

uint16_t SwapWordIf(uint16_t value, bool swap) {
  return swap ? static_cast<uint16_t>(value << 8 | value >> 8) : value;
}

uint32_t SwapLongIf(uint32_t value, bool swap) {
  return swap ? SwapDWord(value) : value;
}

}  // namespace imaging

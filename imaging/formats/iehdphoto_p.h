// What the HD Photo decoding helper and the reader in the program say to
// each other. The helper is a program of its own (helper/iehdphoto_Helper.cpp)
// so that the codec runs outside the program's process.
//
// Reading: HELPER info|decode [native] [thumbnail] MAXPIXELS
// Standard input: the file's bytes from the picture's start.
// Standard output: a header of kHdpHeaderSize bytes (all fields 32-bit
// little-endian after the magic), then for "decode" the rows top to bottom,
// each HdpRowBytes long, nothing between them. "thumbnail" delivers the
// frame's sixteenth-size picture that the coded data carry as their lowest
// band; the header's frame size stays the frame's own.
// Writing: HELPER encode QUALITY lossless|lossy
// Standard input: a header and rows as the reading answer (its frame size
// ignored); standard output: the coded file.
// Exit status: one of THdpExit; any other output or status is a failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::hdp {

constexpr char kHdpMagic[4] = {'Q', 'P', 'H', 'D'};
// magic, layout, width, height, dpi x, dpi y, frame width, frame height
constexpr size_t kHdpHeaderSize = 32;

// Pixel layouts of the rows; the codes are the protocol's.
enum THdpLayout : uint32_t {
  hdpBGR24 = 1,   // ie24RGB rows
  hdpGrey8 = 2,   // ie8g rows
  hdpRGB48 = 3,   // ieRGB48 rows: R, G, B 16-bit samples in this machine's order
  hdpGrey16 = 4,  // ie16g rows, 16-bit samples in this machine's order
  hdpBW1 = 5,     // ie1g rows: eight pixels a byte, the first in the top bit, 1 white
  hdpCMYK32 = 6,  // ieCMYK rows: C, M, Y, K bytes, each 255 less the ink
};

// Bytes of one row of Width pixels; 0 for a layout the protocol lacks.
inline uint64_t HdpRowBytes(uint32_t layout, uint64_t width) {
  switch (layout) {
    case hdpBGR24:
      return width * 3;
    case hdpGrey8:
      return width;
    case hdpGrey16:
      return width * 2;
    case hdpRGB48:
      return width * 6;
    case hdpBW1:
      return (width + 7) / 8;
    case hdpCMYK32:
      return width * 4;
    default:
      return 0;
  }
}

enum THdpExit : int {
  hdpOk = 0,
  hdpUsage = 64,    // the helper was called wrongly
  hdpRefused = 2,   // not an HD Photo picture, cut off, or the codec refused it
  hdpTooLarge = 3,  // larger than MAXPIXELS
  hdpNoMemory = 4,
};

inline void HdpPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t HdpGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace imaging::hdp

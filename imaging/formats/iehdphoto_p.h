// What the HD Photo decoding helper and the reader in the program say to
// each other. The helper is a program of its own (helper/iehdphoto_Helper.cpp)
// so that the codec runs outside the program's process.
//
// Reading: HELPER info|decode [native] [thumbnail|fit=WxH] [memory=BYTES] [seconds=N] MAXPIXELS
// Standard input: the file's bytes from the picture's start. The helper
// refuses a frame of more than MAXPIXELS pixels; it limits its own address
// space to BYTES and its processor time to N seconds, or less where the
// frame needs less (HdpMemoryBytes, HdpSeconds), before the codec decodes.
// A flat frame codes to almost nothing, so its bytes bound nothing: what a
// frame may cost follows its size alone, and the program ends the helper
// when the user stops a read. Standard output: a header of kHdpHeaderSize
// bytes (all fields 32-bit little-endian after the magic), then for
// "decode" the rows top to bottom, each HdpRowBytes long, nothing between
// them. "thumbnail" delivers the frame's sixteenth-size picture that the
// coded data carry as their lowest band, "fit" the frame at the largest of
// the codec's reductions (a half to a sixteenth, HdpReductionFor) that keeps
// it at least W x H; the header's frame size stays the frame's own.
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

// What the helper may hold while it works on a frame of Pixels from Input
// bytes: its input twice over, the pixels at up to 8 bytes each with the
// codec's rows and the conversion, and a fixed share for the process and the
// codec's tables. Real pictures take well under half of it.
inline uint64_t HdpMemoryBytes(uint64_t inputBytes, uint64_t pixels) {
  return (uint64_t{256} << 20) + 2 * inputBytes + 16 * pixels;
}

// The processor seconds it may spend: the codec decodes some 20 megapixels a
// second; a tenth of that and a few seconds to start.
inline uint64_t HdpSeconds(uint64_t pixels) {
  return 5 + pixels / (uint64_t{2} << 20);
}

// The most the codec reduces a frame by, and the reduction, a power of two,
// that keeps a frame of FrameW x FrameH at least W x H.
constexpr uint32_t kHdpMaxReduction = 16;
inline uint32_t HdpReductionFor(uint64_t frameW, uint64_t frameH, uint64_t w, uint64_t h) {
  uint32_t n = 1;
  while (n < kHdpMaxReduction && (frameW + 2 * n - 1) / (2 * n) >= w &&
         (frameH + 2 * n - 1) / (2 * n) >= h)
    n *= 2;
  return n;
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

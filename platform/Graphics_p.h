// Pixel helpers shared by the bitmap, canvas and picture sources of
// platform/Graphics (not for use outside platform/).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/Graphics.h"

namespace platform::gfx {

int BitsOf(TPixelFormat pf);  // pfDevice and pfCustom count as 32
bool IsIndexed(TPixelFormat pf);

// Row stride and total size for a picture, raising EInvalidGraphic for a
// negative size and EOutOfMemory for one that cannot be held.
struct Geometry {
  int64_t stride = 0;
  int64_t bytes = 0;
};
Geometry CheckedGeometry(int width, int height, int bits);

// Colours as 0xAARRGGBB words (QImage's ARGB32 pixels).
inline uint32_t ArgbOf(const TPaletteEntry& e) {
  return 0xFF000000u | (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
}
inline uint32_t ArgbOfColor(TColor c) {
  return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
         GetBValue(c);
}
inline TColor ColorOfArgb(uint32_t argb) {
  return RGB(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb));
}

// Nearest palette entry by squared RGB distance (the first of equals).
class PaletteMatcher {
 public:
  explicit PaletteMatcher(const std::vector<TPaletteEntry>& palette) : palette_(palette) {}
  uint8_t Match(uint32_t argb);

 private:
  const std::vector<TPaletteEntry>& palette_;
  std::unordered_map<uint32_t, uint8_t> cache_;
};

std::vector<TPaletteEntry> DefaultPalette(TPixelFormat pf);

inline int IndexAt(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
      return row[x];
  }
}
inline void SetIndexAt(uint8_t* row, int x, int bits, int index) {
  switch (bits) {
    case 1: {
      uint8_t mask = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = index ? row[x >> 3] | mask : row[x >> 3] & ~mask;
      break;
    }
    case 4:
      row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (index & 0x0F))
                            : uint8_t((row[x >> 1] & 0x0F) | (index << 4));
      break;
    default:
      row[x] = uint8_t(index);
  }
}

// One row of Width pixels in format Bits as ARGB words; indexed pixels look up
// Lut (256 entries), other formats get alpha 255 except 32 bits.
void ReadRowArgb(const uint8_t* row, int bits, int width, const uint32_t* lut, uint32_t* out);
// Writes one pixel; Matcher maps colours of indexed formats.
void WritePixelArgb(uint8_t* row, int bits, int x, uint32_t argb, PaletteMatcher* matcher);
// A 256-entry lookup of the palette; missing entries are black.
std::vector<uint32_t> PaletteLut(const std::vector<TPaletteEntry>& palette);

}  // namespace platform::gfx

namespace platform {

// Everything a size, format or file load replaces, built aside and committed
// at once so a failure leaves the bitmap as it was.
struct TBitmap::State {
  int width = 0, height = 0;
  TPixelFormat format = pf32bit;
  TPixelBytes bits;
  std::vector<TPaletteEntry> palette;
  bool alphaUsed = false;
};

}  // namespace platform

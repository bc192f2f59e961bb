// Definitions shared by every unit of the image library: pixel formats,
// storage places, pixel records and the library-wide settings that the
// start-up fills.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SysUtils.h"

namespace imaging {

// The pixel format byte of TIEBitmap; the codes are stored and compared as
// numbers by the readers, so the order is fixed.
enum TIEPixelFormat : uint8_t {
  ieNone = 0,
  ie1g = 1,
  ie8p = 2,
  ie8g = 3,
  ie16g = 4,
  ie24RGB = 5,
  ie32f = 6,
  ieCMYK = 7,
  ieRGB48 = 8,
  ieCIELab = 9,
  ie32RGB = 10,
};
constexpr int ieLastPixelFormat = ie32RGB;

// Where a TIEBitmap keeps its pixels.
enum TIELocation : uint8_t { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };

// Bits per pixel and samples per pixel, indexed by TIEPixelFormat.
extern const int IEBitsPerPixel[ieLastPixelFormat + 1];
extern const int IEChannelsPerPixel[ieLastPixelFormat + 1];

#pragma pack(push, 1)
// A 24-bit pixel as it lies in memory: blue, green, red.
struct TRGB {
  uint8_t b = 0, g = 0, r = 0;
  bool operator==(const TRGB&) const = default;
};
// A 48-bit pixel: three 16-bit words in the order red, green, blue.
struct TRGB48 {
  uint16_t r = 0, g = 0, b = 0;
  bool operator==(const TRGB48&) const = default;
};
// An ieCMYK pixel: four ink bytes, K last.
struct TCMYK {
  uint8_t c = 0, m = 0, y = 0, k = 0;
  bool operator==(const TCMYK&) const = default;
};
// An ieCIELab pixel: L scaled to 0..255, a and b signed.
struct TCIELab {
  uint8_t l = 0;
  int8_t a = 0, b = 0;
  bool operator==(const TCIELab&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TRGB) == 3 && sizeof(TRGB48) == 6 && sizeof(TCMYK) == 4 &&
              sizeof(TCIELab) == 3);

// TRGB from a packed colour with blue in the low byte ($00RRGGBB).
inline TRGB TRGBFromPacked(uint32_t c) {
  return TRGB{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}
// TRGB from a framework colour ($00BBGGRR).
inline TRGB TColorToTRGB(int32_t c) {
  return TRGB{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// The library's version text.
extern const char* const IEVersion;

// The library-wide settings that the start-up fills are declared in
// ieutils_Startup.h.

// Converts one ieCMYK pixel to B, G, R. The input/output unit replaces the
// plain formula with its colour-managed conversion at its start-up.
extern void (*CMYKToRGBProc)(TCMYK cmyk, TRGB& rgb);
void CMYKToRGBPlain(TCMYK cmyk, TRGB& rgb);

// The file-creation failure of the temporary-file store.
class EInOutError : public platform::Exception {
  using platform::Exception::Exception;
};

}  // namespace imaging

/*
 * Defines the tables of bits and channels per pixel format and the plain CMYK conversion that
 * CMYKToRGBProc points to at first.
 */
#include "imaging/core/iedefs.h"

namespace imaging {

const int IEBitsPerPixel[ieLastPixelFormat + 1] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
const int IEChannelsPerPixel[ieLastPixelFormat + 1] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

const char* const IEVersion = "3.1.2";

// K scales the inks: 200 at K 128 gives 100.
void CMYKToRGBPlain(TCMYK cmyk, TRGB& rgb) {
  rgb.r = static_cast<uint8_t>(cmyk.c * cmyk.k / 255);
  rgb.g = static_cast<uint8_t>(cmyk.m * cmyk.k / 255);
  rgb.b = static_cast<uint8_t>(cmyk.y * cmyk.k / 255);
}

void (*CMYKToRGBProc)(TCMYK cmyk, TRGB& rgb) = CMYKToRGBPlain;

}  // namespace imaging

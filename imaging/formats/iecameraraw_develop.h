// The development of a camera raw decoder's linear RGB into an 8 or 16-bit
// picture: our own white point and tone curve, applied so that each pixel
// keeps its hue while its brightness follows the gamma.
#pragma once

#include <cstdint>

namespace imaging {

class TIEBitmap;

// Develops the W x H pixels of Image (red, green, blue and a scratch word,
// which is overwritten) less a border of Trim pixels into Bitmap, as
// ie24RGB or, when Deep, ieRGB48. The white point is the magnitude that the
// share ClipShare of the pixels inside the border exceed. False, with Bitmap
// as it was, when nothing is left inside the border; false also when Bitmap
// cannot be allocated. MagX and MagY repeat each pixel across and each row
// down, for sensors whose pixels are not square.
bool DevelopLinearRgb(uint16_t (*image)[4], int w, int h, int trim, bool deep, double gamma,
                      double bright, double clipShare, TIEBitmap& bitmap, int magX = 1,
                      int magY = 1);

}  // namespace imaging

// Helpers shared by the image view's units.
#pragma once

#include "platform/Graphics.h"

namespace imaging {
class TIEBitmap;
namespace viewsdetail {

// Fills every pixel with Color (a framework colour, system colours resolved);
// grey formats take the colour's grey level, 1-bit ones black or white.
void FillColor(TIEBitmap* bitmap, platform::TColor color);
// Bitmap becomes a copy of Source: ie1g for a 1-bit source, else ie24RGB.
void CopyFromTBitmap(TIEBitmap* bitmap, platform::TBitmap* source);
// Red, green and blue of a resolved framework colour.
inline void ColorParts(platform::TColor c, uint8_t& r, uint8_t& g, uint8_t& b) {
  const uint32_t v = static_cast<uint32_t>(platform::ColorToRGB(c));
  r = v & 0xFF;
  g = (v >> 8) & 0xFF;
  b = (v >> 16) & 0xFF;
}

}  // namespace viewsdetail
}  // namespace imaging

namespace imaging::viewsdetail {
// Dest becomes an ie8g picture of Source's grey levels (any format).
void ToGray8(TIEBitmap* source, TIEBitmap* dest);
}  // namespace imaging::viewsdetail

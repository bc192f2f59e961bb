// The 32-bit ARGB colour of the library and the small functions that build,
// take apart and convert it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

namespace bm32 {

// $AARRGGBB, not premultiplied; in memory the bytes are blue, green, red, alpha.
using TColor32 = uint32_t;
using PColor32 = TColor32*;
using TArrayOfColor32 = std::vector<TColor32>;

constexpr TColor32 clBlack32 = 0xFF000000;
constexpr TColor32 clWhite32 = 0xFFFFFFFF;

// A negative framework colour is a system colour and is resolved first.
TColor32 ColorToColor32(platform::TColor c);
inline platform::TColor Color32ToTColor(TColor32 c) {
  return static_cast<platform::TColor>(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16));
}
inline TColor32 MakeColor32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return (TColor32{a} << 24) | (TColor32{r} << 16) | (TColor32{g} << 8) | b;
}
inline TColor32 MakeGray32(uint8_t level, uint8_t alpha = 255) {
  return (TColor32{alpha} << 24) | (TColor32{level} * 0x010101u);
}
inline uint8_t RedOf(TColor32 c) {
  return static_cast<uint8_t>(c >> 16);
}
inline uint8_t GreenOf(TColor32 c) {
  return static_cast<uint8_t>(c >> 8);
}
inline uint8_t BlueOf(TColor32 c) {
  return static_cast<uint8_t>(c);
}
inline uint8_t AlphaOf(TColor32 c) {
  return static_cast<uint8_t>(c >> 24);
}
inline void SplitColor32(TColor32 c, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
}
// Perceptual weight of the colour channels; alpha is ignored.
inline uint8_t IntensityOf(TColor32 c) {
  return static_cast<uint8_t>((RedOf(c) * 61u + GreenOf(c) * 174u + BlueOf(c) * 21u) >> 8);
}
inline TColor32 WithAlpha(TColor32 c, int32_t newAlpha) {
  const uint32_t a = newAlpha < 0 ? 0 : newAlpha > 255 ? 255 : static_cast<uint32_t>(newAlpha);
  return (c & 0x00FFFFFF) | (a << 24);
}
// Hue, saturation and lightness in 0..1; the result is opaque.
TColor32 HSLToColor32(float h, float s, float l);
void Color32ToHSL(TColor32 c, float& h, float& s, float& l);

}  // namespace bm32

/*
 * Converts between packed ARGB and hue, saturation and lightness: one direction samples a
 * piecewise hue curve at three points a third of a turn apart, the other finds the hue from the
 * largest channel and ignores alpha.
 */
#include "bitmap32/BM32_Color.h"

#include <cmath>

namespace bm32 {

namespace {

uint8_t RoundChannel(long double v) {
  // Only the low eight bits of the rounded value are kept, as in the stored
  // colours this conversion has always produced.
  return static_cast<uint8_t>(static_cast<int64_t>(std::llrint(v * 255.0L)));
}

uint8_t HueToChannel(long double m1, long double m2, long double h) {
  // Wraps the hue into one turn, so the offsets of a third may leave 0..1.
  h -= std::floor(h);
  long double v;
  if (6 * h < 1)
    v = m1 + (m2 - m1) * h * 6;
  else if (2 * h < 1)
    v = m2;
  else if (3 * h < 2)
    v = m1 + (m2 - m1) * (2.0L / 3.0L - h) * 6;
  else
    v = m1;
  return RoundChannel(v);
}

}  // namespace

TColor32 HSLToColor32(float h, float s, float l) {
  if (s == 0) {
    const uint8_t v = RoundChannel(l);
    return MakeColor32(v, v, v, 255);
  }
  const long double H = h, S = s, L = l;
  const long double m2 = L <= 0.5L ? L * (1 + S) : L + S - L * S;
  const long double m1 = 2 * L - m2;
  return MakeColor32(HueToChannel(m1, m2, H + 1.0L / 3.0L), HueToChannel(m1, m2, H),
                     HueToChannel(m1, m2, H - 1.0L / 3.0L), 255);
}

void Color32ToHSL(TColor32 c, float& h, float& s, float& l) {
  const float r = RedOf(c) / 255.0f, g = GreenOf(c) / 255.0f, b = BlueOf(c) / 255.0f;
  const float mx = std::max(r, std::max(g, b));
  const float mn = std::min(r, std::min(g, b));
  l = (mx + mn) / 2;
  // Greys have no hue, and leaving here avoids dividing by a zero d below.
  if (mx == mn) {
    h = 0;
    s = 0;
    return;
  }
  const float d = mx - mn;
  s = l < 0.5f ? d / (mx + mn) : d / (2 - mx - mn);
  if (r == mx)
    h = (g - b) / d;
  else if (g == mx)
    h = 2 + (b - r) / d;
  else
    h = 4 + (r - g) / d;
  h /= 6;
  // Red with more blue than green gives a negative hue: magenta yields -1 / 6, which becomes 5 /
  // 6.
  if (h < 0) h += 1;
}

}  // namespace bm32

#include "imaging/core/ieutils_Blend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ieutils_Startup.h"

namespace imaging {

namespace {

inline uint8_t Clamp8(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int Gray(const TRGB& p) {
  return (p.r * GrayWeightRed + p.g * GrayWeightGreen + p.b * GrayWeightBlue) / 100;
}

// One channel of the operations that treat the channels alike.
uint8_t BlendChannel(int s, int d, int op) {
  switch (op) {
    case ieboAdd:
      return Clamp8(d + s);
    case ieboDifference:
      return static_cast<uint8_t>(std::abs(d - s));
    case ieboDivide:
      return static_cast<uint8_t>(d / std::clamp(s, 1, 255));
    case ieboMultiply:
      return static_cast<uint8_t>((s * d) >> 8);
    case ieboOR:
      return static_cast<uint8_t>(d | s);
    case ieboAND:
      return static_cast<uint8_t>(d & s);
    case ieboXOR:
      return static_cast<uint8_t>(d ^ s);
    case ieboLighten:
      return static_cast<uint8_t>(std::max(d, s));
    case ieboDarken:
      return static_cast<uint8_t>(std::min(d, s));
    case ieboAverage:
      return static_cast<uint8_t>((d + s) >> 1);
    case ieboScreen:
      return static_cast<uint8_t>(255.0 - (255.0 - d) * (255.0 - s) / 255.0);
    case ieboNegation:
      return static_cast<uint8_t>(255 - std::abs(255 - s - d));
    case ieboExclusion:
      return static_cast<uint8_t>(d + s - (s * d) / 128);
    case ieboOverlay:
      return d >= 128 ? static_cast<uint8_t>(255 - (((255 - d) * (255 - s)) >> 7))
                      : static_cast<uint8_t>((s * d) >> 7);
    case ieboHardLight:
      return s >= 128 ? static_cast<uint8_t>(255 - (((255 - s) * (255 - d)) >> 7))
                      : static_cast<uint8_t>((s * d) >> 7);
    case ieboSoftLight:
      return BlendSoftLightFloat(s, d);
    case ieboSoftLightInt:
      return BlendSoftLight(s, d);
    case ieboColorDodge:
      return BlendColorDodge(s, d);
    case ieboColorBurn:
      return BlendColorBurn(s, d);
    case ieboInverseColorDodge:
      return BlendColorDodgeSwapped(s, d);
    case ieboInverseColorBurn:
      return BlendColorBurnSwapped(s, d);
    case ieboSoftDodge:
      return BlendSoftDodge(s, d);
    case ieboSoftBurn:
      return BlendSoftBurn(s, d);
    case ieboReflect:
      return BlendReflect(s, d);
    case ieboGlow:
      return BlendGlow(s, d);
    case ieboFreeze:
      return BlendFreeze(s, d);
    case ieboHeat:
      return BlendHeat(s, d);
    case ieboLinearBurn:
      return Clamp8(d + s - 256);
    case ieboCosineMix:
      return BlendCosineMix(s, d);
    case ieboStamp:
      return BlendStamp(s, d);
    default:
      return static_cast<uint8_t>(s);
  }
}

uint8_t Nearest8(double v) {
  const double r = std::nearbyint(v);
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

}  // namespace

uint8_t BlendSoftLightFloat(int s, int d) {
  const double a = s / 255.0, b = d / 255.0;
  const double r =
      a >= 0.5 ? std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a) : b * b * (1 - 2 * a) + 2 * a * b;
  return static_cast<uint8_t>(std::clamp(r * 255.0, 0.0, 255.0));
}

uint8_t BlendSoftLight(int s, int d) {
  const int m = (s * d) >> 8;
  const int sc = 255 - (((255 - d) * (255 - s)) >> 8);
  return Clamp8(m + ((d * (sc - m)) >> 8));
}

uint8_t BlendColorDodge(int s, int d) {
  return s == 255 ? 255 : static_cast<uint8_t>(std::min(255, (d * 256) / (255 - s)));
}
uint8_t BlendColorBurn(int s, int d) {
  return s == 0 ? 0 : static_cast<uint8_t>(std::max(0, 255 - ((255 - d) * 256) / s));
}
uint8_t BlendColorDodgeSwapped(int s, int d) {
  return BlendColorDodge(d, s);
}
uint8_t BlendColorBurnSwapped(int s, int d) {
  return BlendColorBurn(d, s);
}
uint8_t BlendSoftDodge(int s, int d) {
  if (s + d < 256) {
    if (s == 255) return 255;
    return static_cast<uint8_t>(std::min(255, (d * 128) / (255 - s)));
  }
  return static_cast<uint8_t>(std::max(0, 255 - ((255 - s) * 128) / d));
}
uint8_t BlendSoftBurn(int s, int d) {
  if (s + d < 256) {
    if (d == 255) return 255;
    return static_cast<uint8_t>(std::min(255, (s * 128) / (255 - d)));
  }
  return static_cast<uint8_t>(std::max(0, 255 - ((255 - d) * 128) / s));
}
uint8_t BlendReflect(int s, int d) {
  return s == 255 ? 255 : static_cast<uint8_t>(std::min(255, (d * d) / (255 - s)));
}
uint8_t BlendGlow(int s, int d) {
  return BlendReflect(d, s);
}
uint8_t BlendFreeze(int s, int d) {
  return s == 0 ? 0 : static_cast<uint8_t>(std::max(0, 255 - ((255 - d) * (255 - d)) / s));
}
uint8_t BlendHeat(int s, int d) {
  return BlendFreeze(d, s);
}
uint8_t BlendCosineMix(int s, int d) {
  return static_cast<uint8_t>(std::min(255, CosineRamp[s & 255] + CosineRamp[d & 255]));
}
uint8_t BlendStamp(int s, int d) {
  return Clamp8(d + 2 * s - 256);
}

void BlendRGBToHSL(TRGB c, double& h, double& s, double& l) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  l = (mx + mn) / 2;
  if (mx == mn) {
    h = s = 0;
    return;
  }
  const double delta = mx - mn;
  s = l <= 0.5 ? delta / (mx + mn) : delta / (2 - mx - mn);
  if (mx == r)
    h = (g - b) / delta + (g < b ? 6 : 0);
  else if (mx == g)
    h = (b - r) / delta + 2;
  else
    h = (r - g) / delta + 4;
  h /= 6;
}

namespace {
double HueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}
}  // namespace

TRGB BlendHSLToRGB(double h, double s, double l) {
  h = h - std::floor(h);
  s = std::clamp(s, 0.0, 1.0);
  l = std::clamp(l, 0.0, 1.0);
  if (s == 0) {
    const uint8_t v = Nearest8(l * 255);
    return TRGB{v, v, v};
  }
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  return TRGB{Nearest8(HueToChannel(p, q, h - 1.0 / 3) * 255),
              Nearest8(HueToChannel(p, q, h) * 255),
              Nearest8(HueToChannel(p, q, h + 1.0 / 3) * 255)};
}

void BlendPixel(const TRGB* src, TRGB* dst, int op, int row) {
  switch (op) {
    case ieboNormal:
      *dst = *src;
      return;
    case ieboRed:
      dst->r = src->r;
      return;
    case ieboGreen:
      dst->g = src->g;
      return;
    case ieboBlue:
      dst->b = src->b;
      return;
    case ieboHue:
    case ieboSaturation:
    case ieboColor:
    case ieboHueLightness: {
      double sh, ss, sl, dh, ds, dl;
      BlendRGBToHSL(*src, sh, ss, sl);
      BlendRGBToHSL(*dst, dh, ds, dl);
      if (op == ieboHue)
        *dst = BlendHSLToRGB(sh, ds, dl);
      else if (op == ieboSaturation)
        *dst = BlendHSLToRGB(dh, ss, dl);
      else if (op == ieboColor)
        *dst = BlendHSLToRGB(sh, ss, dl);
      else
        *dst = BlendHSLToRGB(sh, ds, sl);
      return;
    }
    case ieboGrayAnaglyph: {
      const uint8_t gd = static_cast<uint8_t>(Gray(*dst)), gs = static_cast<uint8_t>(Gray(*src));
      dst->r = gd;
      dst->g = gs;
      dst->b = gs;
      return;
    }
    case ieboColorAnaglyph:
      dst->g = src->g;
      dst->b = src->b;
      return;
    case ieboOptimizedAnaglyph: {
      const double dr = dst->r, dg = dst->g, db = dst->b, sr = src->r, sg = src->g, sb = src->b;
      const uint8_t r = Nearest8(0.4561 * dr + 0.500484 * dg + 0.176381 * db - 0.0434706 * sr -
                                 0.0879388 * sg - 0.00155529 * sb);
      const uint8_t g = Nearest8(-0.0400822 * dr - 0.0378246 * dg - 0.0157589 * db + 0.378476 * sr +
                                 0.73364 * sg - 0.0184503 * sb);
      const uint8_t b = Nearest8(-0.0152161 * dr - 0.0205971 * dg - 0.00546856 * db -
                                 0.0721527 * sr - 0.112961 * sg + 1.2264 * sb);
      *dst = TRGB{b, g, r};
      return;
    }
    case ieboEvenRows:
      if ((row & 1) == 0) *dst = *src;
      return;
    case ieboOddRows:
      if ((row & 1) != 0) *dst = *src;
      return;
    default:
      if (op < 1 || op >= ieboCount) return;
      dst->b = BlendChannel(src->b, dst->b, op);
      dst->g = BlendChannel(src->g, dst->g, op);
      dst->r = BlendChannel(src->r, dst->r, op);
      return;
  }
}

}  // namespace imaging

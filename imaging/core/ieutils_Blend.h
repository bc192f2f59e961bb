// The layer blend operations: one source pixel combined into one
// destination pixel by an operation number 0..42, and HSL conversions.
#pragma once

#include <cstdint>

#include "imaging/core/iedefs.h"

namespace imaging {

// The operation numbers; the mosaic lays its tiles with ieboLinearBurn.
enum TIEBlendOperation : int {
  ieboNormal = 0,
  ieboAdd,
  ieboDifference,
  ieboDivide,
  ieboMultiply,
  ieboOR,
  ieboAND,
  ieboXOR,
  ieboLighten,
  ieboDarken,
  ieboAverage,
  ieboScreen,
  ieboNegation,
  ieboExclusion,
  ieboOverlay,
  ieboHardLight,
  ieboSoftLight,
  ieboSoftLightInt,
  ieboColorDodge,
  ieboColorBurn,
  ieboInverseColorDodge,
  ieboInverseColorBurn,
  ieboSoftDodge,
  ieboSoftBurn,
  ieboReflect,
  ieboGlow,
  ieboFreeze,
  ieboHeat,
  ieboLinearBurn,
  ieboCosineMix,
  ieboStamp,
  ieboRed,
  ieboGreen,
  ieboBlue,
  ieboHue,
  ieboSaturation,
  ieboColor,
  ieboHueLightness,
  ieboGrayAnaglyph,
  ieboColorAnaglyph,
  ieboOptimizedAnaglyph,
  ieboEvenRows,
  ieboOddRows,
};
constexpr int ieboCount = 43;

// Combines Src into Dst (both B, G, R) with operation Op; Row is the
// destination row (read by the row-interlacing operations only). Operations
// outside 0..42 leave Dst alone.
void BlendPixel(const TRGB* src, TRGB* dst, int op, int row);

// The per-channel formulas (S source, D destination, both 0..255).
uint8_t BlendSoftLightFloat(int s, int d);
uint8_t BlendSoftLight(int s, int d);
uint8_t BlendColorDodge(int s, int d);
uint8_t BlendColorBurn(int s, int d);
uint8_t BlendColorDodgeSwapped(int s, int d);
uint8_t BlendColorBurnSwapped(int s, int d);
uint8_t BlendSoftDodge(int s, int d);
uint8_t BlendSoftBurn(int s, int d);
uint8_t BlendReflect(int s, int d);
uint8_t BlendGlow(int s, int d);
uint8_t BlendFreeze(int s, int d);
uint8_t BlendHeat(int s, int d);
// Reads the cosine ramp that the library start-up builds.
uint8_t BlendCosineMix(int s, int d);
uint8_t BlendStamp(int s, int d);

// The standard HSL conversions the hue operations use, all three in 0..1;
// grey gives hue and saturation 0. HSL to RGB wraps the hue, clamps the
// others and rounds the channels.
void BlendRGBToHSL(TRGB color, double& hue, double& saturation, double& lightness);
TRGB BlendHSLToRGB(double hue, double saturation, double lightness);

}  // namespace imaging

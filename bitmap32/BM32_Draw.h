// Tables and routines behind the drawing primitives of TBitmap32.
#pragma once

#include <cstdint>

#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_LowLevel.h"

namespace bm32 {

// round(255 * (i / 255) ^ 0.7): turns an 8-bit sub-pixel fraction into a
// coverage weight that looks even on screen.
extern uint8_t GammaTable[256];
void BuildGammaTable(float gamma);

// P addresses two horizontally adjacent pixels and Q the two below them; WX
// weighs the left column and WY the upper row.
using TInterpolateBilinear = TColor32 (*)(uint32_t wx, uint32_t wy, const TColor32* p,
                                          const TColor32* q);
extern TInterpolateBilinear InterpolateBilinear;
// Through the portable CombineColors, each step rounded.
TColor32 InterpolateBilinearRef(uint32_t wx, uint32_t wy, const TColor32* p, const TColor32* q);
// In 16-bit lanes without a rounding term.
TColor32 InterpolateBilinearSse2(uint32_t wx, uint32_t wy, const TColor32* p, const TColor32* q);

// Cohen-Sutherland clipping of a 16.16 line to (MinX, MinY)-(MaxX, MaxY), edges
// in a fixed order; false when nothing of the line is left.
bool ClipLineFixed(TFixedValue& x1, TFixedValue& y1, TFixedValue& x2, TFixedValue& y2,
                   TFixedValue minX, TFixedValue minY, TFixedValue maxX, TFixedValue maxY);

}  // namespace bm32

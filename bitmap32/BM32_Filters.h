// Whole-bitmap channel filters: grey from alpha, alpha from intensity and
// channel inversion, on top of two bitmask routines (XOR, AND or OR of
// every pixel with a 32-bit mask).
#pragma once

#include <cstdint>

#include "bitmap32/BM32.h"

namespace bm32 {

// A set of channels, one bit each.
using TChannelSet = uint8_t;
enum : TChannelSet { chBlue = 1, chGreen = 2, chRed = 4, chAlpha = 8 };
uint32_t ChannelMaskOf(TChannelSet channels);

enum TMaskOp { moXor = 0, moAnd = 1, moOr = 2 };

using TMaskRowInPlace = void (*)(TColor32* row, uint32_t mask, int32_t count);
using TMaskRowFrom = void (*)(const TColor32* src, TColor32* dst, int32_t count, uint32_t mask);
// Indexed by TMaskOp; MaskRowFrom is chosen for the processor at start-up.
extern TMaskRowInPlace MaskRowInPlace[3];
extern TMaskRowFrom MaskRowFrom[3];
extern const TMaskRowFrom MaskRowFromRef[3];
extern const TMaskRowFrom MaskRowFromSse2[3];

// Raises when Src or Dst is missing (Src first); sizes Dst like Src when asked.
void CheckFilterParams(TBitmap32* dst, TBitmap32* src, bool resizeDst);
void GrayFromAlpha(TBitmap32* dst, TBitmap32* src);
void AlphaFromIntensity(TBitmap32* dst, TBitmap32* src);
void InvertChannels(TBitmap32* dst, TBitmap32* src, TChannelSet channels);
void ApplyBitmaskFrom(TBitmap32* dst, int x, int y, TBitmap32* src, TRect srcRect, uint32_t mask,
                      TMaskOp op);
void ApplyBitmaskInPlace(TBitmap32* bitmap, TRect rect, uint32_t mask, TMaskOp op);

}  // namespace bm32

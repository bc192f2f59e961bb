// Small colour and bitmap routines of the skinning library: colour mixing,
// saturation, cached one-pixel-band gradients, recolouring the magenta key,
// mirroring and quarter turns of skin bitmaps. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Graphics.h"

namespace skinning {

using platform::TColor;

// Mixes C1 into C2: a weight below 100 is a percentage of C1, from 100 on it
// counts tenths of a percent. System colours are resolved first.
TColor BlendColors(TColor c1, TColor c2, int weight);
// 200 for a colour whose channels are all below 160, else the saturation
// scaled to 0..255.
int ColorSaturation(TColor color);

// Gradient cache: 16 slots reused in turn.
constexpr int GradientSlots = 16;
int GetGradient(int count, TColor c1, TColor c2);
int FindGradient(int count, TColor c1, TColor c2);
int MakeGradient(int count, TColor c1, TColor c2);
const std::vector<uint32_t>& GradientColors(int slot);
void ResetGradientCache();

// Paints Rect band by band; only the bands inside Clip are painted (the
// canvas's bitmap bounds when Clip is null), in the colours they have in the
// whole gradient.
void GradientFillRect(platform::TCanvas& canvas, const platform::TRect& rect, TColor c1, TColor c2,
                      bool vertical, const platform::TRect* clip = nullptr);

// Gives every exact magenta pixel the plain RGB value Color (24 bits after).
void ReplaceMagenta(platform::TBitmap& bitmap, TColor color);
// Mirrors and turns; the bitmap is 24 bits per pixel afterwards.
void FlipHorizontal(platform::TBitmap& bitmap);
void FlipVertical(platform::TBitmap& bitmap);
void RotateLeft90(platform::TBitmap& bitmap);
void RotateRight90(platform::TBitmap& bitmap);

}  // namespace skinning

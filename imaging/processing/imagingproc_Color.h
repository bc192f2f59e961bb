// Colour adjustments of the processing unit: grey, contrast, the combined
// brightness-contrast-saturation curve, negative, histogram matching, channel
// order, the 3x3 grey convolution with its predefined filters, the channel
// means, and the RGB <-> HSL conversions the blend operations use too.
//
// The pixel work lives here as free functions on a box of a TIEBitmap
// (columns X1..X2-1, rows Y1..Y2-1, limited to the bitmap); the component
// runs them inside its bracket.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Threshold.h"
#include "imaging/io/imagingio_contract.h"

namespace imaging {

class TIEBitmap;

// Progress goes through a TIEProgressRecord (may be null); its Step and
// Value are set here, the final 100 is the caller's.
// ---- Per-box operations (the component's bracket calls these) ----

// Every pixel of an ie24RGB box becomes its grey level in all three channels.
void ConvertToGrayBox(TIEBitmap* bitmap, int x1, int y1, int x2, int y2,
                      TIEProgressRecord* progress = nullptr);
// Per-channel stretch about the means of the whole bitmap: k = Amount/10 + 1
// for Amount >= 0, else 1 - sqrt(-Amount)/10. ie24RGB only.
void ContrastBox(TIEBitmap* bitmap, double amount, int x1, int y1, int x2, int y2,
                 TIEProgressRecord* progress = nullptr);
// Brightness, contrast (about level 170) and saturation, each meant for
// -100..100, over the whole ie24RGB bitmap.
void AdjustBrightnessContrastSaturationBitmap(TIEBitmap* bitmap, int brightness, int contrast,
                                              int saturation,
                                              TIEProgressRecord* progress = nullptr);
// Inverts the box in any pixel format; an ie8p bitmap has its palette
// inverted instead of its pixels.
void NegativeBox(TIEBitmap* bitmap, int x1, int y1, int x2, int y2,
                 TIEProgressRecord* progress = nullptr);

// The tables the adjustment runs through, for tests and the benchmark:
// Level[j] the brightness-contrast result of level j; Weight[i] and
// Delta[s] the saturation terms (Delta indexed by the sum of three levels).
struct TBCSTables {
  uint8_t Level[256];
  int32_t Weight[256];
  int32_t Delta[766];
};
void BuildBCSTables(TBCSTables& tables, int brightness, int contrast, int saturation);

// ---- Routines ----

// Makes each channel of Bitmap (ie24RGB or ieRGB48) follow the distribution of
// the same channel of the ie24RGB Reference.
void MatchHistogram(TIEBitmap* reference, TIEBitmap* bitmap);
// Order names, for the blue, green and red bytes in turn, their source: B, G,
// R or 0 (case ignored). ie24RGB and ieRGB48 only; an order that is not three
// such characters leaves the bitmap alone.
void ReorderChannels(TIEBitmap* bitmap, const std::string& order, platform::TObject* sender,
                     const TIEProgressEvent& onProgress);

// Nine kernel values row by row, then the divisor (0 counts as 1).
struct TIEFilter {
  int32_t Values[3][3];
  int32_t Divisor;
};
static_assert(sizeof(TIEFilter) == 40);
constexpr int IEPredefinedFilterCount = 9;
// None, Blur, Edges, Emboss, High Pass 1-3, Low Pass 1-2.
const TIEFilter& PredefinedFilter(int index);
const char* PredefinedFilterName(int index);
// Applies Filter to the rectangle of an ie8g bitmap; edge neighbours repeat
// the nearest pixel. Other formats are left alone.
void Convolve3x3Gray(TIEBitmap* bitmap, const TIEFilter& filter, int x1, int y1, int x2, int y2);

// H, S, L in 0..1; a grey gives H = S = 0.
void RGBToHSL(uint32_t color, double& hue, double& saturation, double& lightness);
TRGB HSLToRGB(double hue, double saturation, double lightness);

void InvertBuffer(uint8_t* buffer, int64_t length);
// Bitwise NOT of every stored byte of every row.
void InvertBitmapBits(TIEBitmap* bitmap);

}  // namespace imaging

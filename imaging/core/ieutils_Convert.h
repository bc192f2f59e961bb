// Routines of the processing library that the rendering calls. The core
// never links upward: the processing library fills these at its start-up.
#pragma once

#include <cstdint>

#include "imaging/core/iedefs.h"

namespace imaging {

class TIEBitmap;

// Resamplers of the processing library for the rendering paths; Filter is a
// TResampleFilter code. Unset: a filtered draw raises EInvalidOperation.
extern void (*IEResampleBitmap24Hook)(TIEBitmap* source, TIEBitmap* dest, int filter);
extern void (*IEResampleGray8Hook)(TIEBitmap* source, TIEBitmap* dest, int filter);
extern void (*IEResample1BitHook)(TIEBitmap* source, TIEBitmap* dest, int filter);
// Area average of the 1-bit rectangle X1..X2, Y1..Y2 into the ie24RGB Dest.
extern void (*IEStretchBWToGrayHook)(TIEBitmap* source, int x1, int y1, TIEBitmap* dest, int y2,
                                     int x2);

// The filter codes the rendering tests for.
constexpr int ieRenderFilterNone = 0;
constexpr int ieRenderFilterProjectBW = 12;
constexpr int ieRenderFilterProjectWB = 13;

// A packed colour (red in bits 16-23) as an ieCMYK pixel; the input/output
// unit replaces the plain formula with its colour-managed conversion.
extern TCMYK (*RGBToCMYKProc)(uint32_t color);
TCMYK RGBToCMYKPlain(uint32_t color);

// The ordered-dither matrix, indexed (x and 7) * 8 + (y and 7).
extern const uint8_t IEDitherMatrix[64];

}  // namespace imaging

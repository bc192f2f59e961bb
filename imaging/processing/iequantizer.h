// The processing library's use of the quantizer (TIEQuantizer itself lives
// in the core, below every writer): reduction in place.
#pragma once

#include "imaging/core/iedefs.h"
#include "imaging/core/iequantizer.h"

namespace imaging {

class TIEBitmap;
struct TIEProgressRecord;

// Reduces an ie24RGB bitmap to NumColors colours in place (it stays
// 24-bit); Palette, when given, receives the NumColors entries.
void QuantizeInPlace(TIEBitmap* bitmap, int numColors, TRGB* palette, TIEProgressRecord* progress);

}  // namespace imaging

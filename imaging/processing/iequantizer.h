// The processing library's uses of the quantizer (TIEQuantizer itself lives
// in the core, below every writer): reduction in place and the installation
// of the conversion hooks.
#pragma once

#include "imaging/core/iedefs.h"
#include "imaging/core/iequantizer.h"

namespace imaging {

class TIEBitmap;
struct TIEProgressRecord;

// Reduces an ie24RGB bitmap to NumColors colours in place (it stays
// 24-bit); Palette, when given, receives the NumColors entries.
void QuantizeInPlace(TIEBitmap* bitmap, int numColors, TRGB* palette, TIEProgressRecord* progress);

// Fills the conversion hooks of the bitmap core with the threshold and
// (through the processing unit) the resamplers. Run at the processing
// start-up; also run by this unit's own static initialisation.
void InstallConversionHooks();

}  // namespace imaging

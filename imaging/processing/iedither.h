// Reduction to 1 bit (ordered dither, fixed, mean or maximum-entropy
// threshold), expansion of 1-bit pictures, the two-colour test and the row
// converter between 1, 4, 8, 24 and 32 bits. The
// bit-row routines live in the bitmap core (ieutils_BitRows.h).
#pragma once

#include <cstdint>

#include "imaging/core/iedefs.h"
#include "imaging/core/iequantizer.h"
#include "imaging/core/ieutils_BitRows.h"

namespace platform {
class TBitmap;
}

namespace imaging {

class TIEBitmap;
class TIEQuantizer;
struct TIEProgressRecord;

// Replace an ie24RGB bitmap by a 1-bit one of the same size (other formats
// are left alone); the alpha channel is kept.
void OrderedDitherTo1Bit(TIEBitmap* bitmap, TIEProgressRecord* progress);
void ThresholdTo1Bit(TIEBitmap* bitmap, int threshold, TIEProgressRecord* progress);
// ThresholdRowsTo1Bit with progress per row.
void ConvertToBWThreshold(TIEBitmap* source, TIEBitmap* dest, int threshold,
                          TIEProgressRecord* progress);
// Makes Dest a pf24bit bitmap of the black and white pixels of pf1bit Source.
void Expand1BitTBitmapTo24(platform::TBitmap* source, platform::TBitmap* dest,
                           TIEProgressRecord* progress);
// The 1-bit picture of a two-colour bitmap (Color1 the darker, bit 0), or
// null when it has one colour or more than two. The caller frees it.
TIEBitmap* ConvertTwoColorsTo1Bit(TIEBitmap* bitmap, TRGB& color1, TRGB& color2);
// Converts one row of Width pixels; answers the byte length of a Dest row.
int ConvertRowBits(const uint8_t* source, uint8_t* dest, int srcBitCount, int destBitCount,
                   int width, const TRGB* palette, const TIEQuantizer* quantizer);

}  // namespace imaging

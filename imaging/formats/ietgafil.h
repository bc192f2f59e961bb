// TGA reading and writing: uncompressed and run-length images, colour-mapped,
// true-colour and grey, 1 to 32 bits, the origin corner, alpha, and the
// extension area with its footer.
#pragma once

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The content test: a plausible 18-byte header. The position is put back.
bool IsTgaStream(platform::TStream& stream);

// Reads the TGA at the stream's position (ie1g for 1-bit files, else
// ie24RGB); unless IgnoreAlpha, alpha of 32-bit pixels or colour maps becomes
// the bitmap's alpha channel. Failures set the abort flag; data that ends
// early loads with the record's Damaged flag.
void ReadTgaStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly, bool ignoreAlpha);

// Writes an ie24RGB or ie1g bitmap at the record's depth; Alpha (may be null)
// is an ie8g plane of the bitmap's size that makes the file 32-bit.
void WriteTgaStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, TIEBitmap* alpha);

}  // namespace imaging

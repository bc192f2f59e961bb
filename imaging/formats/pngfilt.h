// PNG reading and writing over libpng: the stream callbacks, the transforms
// asked of libpng, the row transfer and the parameter record's PNG fields.
#pragma once

#include <cstddef>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The most bytes of text (keys and texts, compressed ones inflated) a read
// keeps; the texts past them are left out, the picture marked Damaged and
// the parameters' LeftOut saying so.
constexpr size_t kPngTextBytes = size_t{32} << 20;

// Reads one PNG picture (alpha into the bitmap's alpha channel). Never
// raises: every failure sets the abort flag.
void ReadPngStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly);

// Writes the bitmap. Alpha (may be null) is an ie8g plane of the bitmap's
// size whose bytes are the alpha values. libpng errors raise EInvalidGraphic
// "Error on creating PNG"; a short write sets the abort flag.
void WritePngStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, TIEBitmap* alpha);

// The content test: the PNG signature's first four bytes.
bool IsPngStream(platform::TStream& stream);

}  // namespace imaging

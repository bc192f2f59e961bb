// PNG reading and writing over libpng: the stream callbacks, the transforms
// asked of libpng, the row transfer and the parameter record's PNG fields.
#pragma once

#include <cstddef>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The most bytes of text (keys and texts, compressed ones inflated, as
// UTF-8) a read keeps; the texts past them are left out, the picture marked Damaged and
// the parameters' LeftOut saying so.
constexpr size_t kPngTextBytes = size_t{32} << 20;

// The kind of chunk a text was read from. A read gives each entry of
// PngTextValues the tag of its kind as its object, and a save writes a
// text of a known kind in that kind again; a text of no known kind (one a
// program added) goes into a tEXt chunk when Latin-1 can hold it, else into
// an iTXt chunk, as does a tEXt or zTXt text changed to one Latin-1 cannot
// hold (zTXt's then compressed).
enum class TPngTextKind { tEXt, zTXt, iTXt, iTXtCompressed };
platform::TObject* PngTextKindTag(TPngTextKind kind);
// False for an object that is no kind's tag (null among them).
bool PngTextKindOf(const platform::TObject* tag, TPngTextKind& kind);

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

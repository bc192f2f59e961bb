// The variable-length LZW coding of GIF image data: the code-size byte and
// the data sub-blocks at the stream's position become one palette index per
// pixel, and back. The input/output start-up stores both in the library's
// GIF codec pointers.
#pragma once

#include <cstdint>

#include "platform/Classes.h"

namespace imaging {

// Decodes into Buffer (Width x Height bytes, rows top to bottom in display
// order, interlaced data put back in order). Success leaves the stream after
// the data's closing empty sub-block; failure (a code size outside 2..11,
// a code that names no entry, data left over after a code stream that
// cannot go on) puts the stream back where it was and answers false. Data
// that ends before the end code is success: what arrived is decoded, and
// Written (when given) counts the pixels that got an index.
bool GifLzwDecode(platform::TStream& stream, int height, int width, bool interlaced,
                  uint8_t* buffer, int64_t* written);
bool GifLzwDecompress(platform::TStream& stream, int height, int width, bool interlaced,
                      uint8_t* buffer);

// Writes the code-size byte (BitsPerPixel, at least 2), the data in
// sub-blocks of at most 254 bytes and the closing empty sub-block. Indexes
// must be below 2^BitsPerPixel.
void GifLzwCompress(platform::TStream& stream, int height, int width, int bitsPerPixel,
                    const uint8_t* buffer, bool interlaced);

}  // namespace imaging

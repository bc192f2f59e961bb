// LZW of TIFF compression 5: codes of 9 to 12 bits, most significant bit
// first, clear code 256, end code 257, and the code width that grows one
// code early. The readers and writers reach these two through the parameter
// record's function pointers (TiffLzwDecompress, TiffLzwCompress), which the
// input/output start-up points here.
#pragma once

#include <cstdint>

#include "platform/Classes.h"

namespace imaging {

// Decodes one row of RowLength bytes from a strip or tile of DataLength
// bytes. A null State starts a decoder on Data (kept by the caller until the
// decoder is freed) and decodes the first row; later calls give the next
// rows. With a State and a null Data the decoder is freed and null returned.
// Returns the row, valid until the next call and not to be written (the
// decoder copies later strings out of it), or null when the data are no LZW
// stream (a code the table cannot hold right after a clear code) or end
// before the row is full. After an end code the rest of the strip reads as
// zero.
uint8_t* TiffLzwDecompress(const uint8_t* data, int64_t dataLength, int rowLength, void*& state,
                           int fillOrder);

// Encodes Length bytes as the continuation of one code stream written to
// Stream. A null State starts the stream with a clear code. With a State and
// a null Data the stream is ended (pending code, end code, last byte padded
// with zero bits) and the encoder freed. A short write sets Failed.
void TiffLzwCompress(const uint8_t* data, int length, platform::TStream& stream, void*& state,
                     bool& failed);

}  // namespace imaging

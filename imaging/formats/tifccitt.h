// CCITT fax coding of bilevel rows: modified Huffman (TIFF compression 2),
// group 3 in one and two dimensions (3) and group 4 (4).
//
// Decoded rows have 1 bits for white and 0 for black; rows given to the
// encoders have 0 for white and 1 for black. Rows are bit strings, most
// significant bit first, of Width bits rounded up to whole bytes. Fill order
// 2 stores each byte of the code stream bit-reversed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

// The white and black run-length decoding trees, built by the image
// library's start-up and freed by its shut-down. A decoder that finds them
// missing builds them itself, so a decoder never depends on the start-up.
void CcittBuildCodeTrees();
void CcittFreeCodeTrees();

// One modified-Huffman row from bit 0 of Data; returns the bytes consumed
// (bits rounded up to whole bytes).
int64_t DecodeCcittMHRow(uint8_t* row, const uint8_t* data, int64_t dataLength, int fillOrder,
                         int width);
// One one-dimensional row from BitPosition; returns the new bit position.
int64_t DecodeCcitt1DRow(uint8_t* row, const uint8_t* data, int64_t dataLength, int fillOrder,
                         int64_t bitPosition, int width);
// One row coded against ReferenceRow (which then receives the row); returns
// the new bit position. With EolAllowed an end-of-line code may precede the
// row, and the bit after it chooses one-dimensional coding for that row.
int64_t DecodeCcitt2DRow(uint8_t* row, const uint8_t* data, int64_t dataLength, bool eolAllowed,
                         int fillOrder, int64_t bitPosition, uint8_t* referenceRow, int width);

// What an encoder keeps between the rows of one strip: the bits of a partial
// byte not yet written and the previous row.
struct TCcittEncodeState {
  uint8_t pendingByte = 0;  // the pending bits, most significant first
  int pendingBits = 0;      // 0..7
  std::vector<uint8_t> referenceRow;
  bool started = false;
};

// Writes one modified-Huffman row padded with zero bits to a whole byte.
void EncodeCcittMHRow(const uint8_t* row, int width, platform::TStream& stream, int fillOrder,
                      bool& failed);
// One-dimensional group 3: an end-of-line code, then the row.
void EncodeCcittG3Row(const uint8_t* row, int width, platform::TStream& stream, int fillOrder,
                      TCcittEncodeState& state, bool& failed);
// Two-dimensional group 3: the first row of a strip one-dimensionally, the
// others against the row before, each after an end-of-line code and its tag
// bit. A null Row ends the strip with an end-of-line code.
void EncodeCcittG3TwoDRow(const uint8_t* row, int width, platform::TStream& stream, int fillOrder,
                          TCcittEncodeState& state, bool& failed);
// Group 4: every row against the row before (an all-white one for the
// first). A null Row ends the strip with the end-of-facsimile-block codes and
// zero bits to a whole byte.
void EncodeCcittG4Row(const uint8_t* row, int width, platform::TStream& stream, int fillOrder,
                      TCcittEncodeState& state, bool& failed);
// Writes the pending partial byte, padded with zero bits, and forgets the
// reference row: the end of a strip.
void FinishCcittStrip(platform::TStream& stream, int fillOrder, TCcittEncodeState& state,
                      bool& failed);

}  // namespace imaging

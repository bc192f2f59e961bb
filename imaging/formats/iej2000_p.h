// What the JPEG 2000 reader measures in a code stream before the codec is
// given it (iej2000_Measure.cpp).
#pragma once

#include <cstdint>

#include "platform/Classes.h"

namespace imaging::j2k_p {

// What the codec would build for the code stream at the position (Jp2 says
// it sits in a JP2 file's code stream box), beside what the stream holds.
struct TCodestreamMeasure {
  bool parsed = false;  // false: no size header found, nothing measured
  int64_t bytes = 0;    // of the code stream, from its first marker to the end
  int64_t tiles = 0;
  double samples = 0;  // of every component, over the whole picture
  // Packets: one for each layer of each precinct of each resolution of each
  // component of each tile. Every packet takes at least a byte.
  double packets = 0;
  // Bytes the codec sets aside for its own bookkeeping: the coding
  // parameters of every tile, and the precincts, code blocks and packet
  // iterator of the largest tile (it decodes one tile at a time).
  double structureBytes = 0;
};

TCodestreamMeasure MeasureCodestream(platform::TStream& stream, bool jp2);

// True when the codec may be given the stream: every packet backed by a byte
// of it, and the bookkeeping within what the picture's own samples take.
bool CodestreamFitsStream(const TCodestreamMeasure& m);

}  // namespace imaging::j2k_p

// The distance routine behind the ranking, in its processor versions; only
// the engine and its tests include this.
#pragma once

#include <cstdint>

namespace mosaic {

// A signature as the distance routines read it: the 27 block means as bytes
// in TBlockMeans's order, then zeros up to 32 bytes.
constexpr int PackedSignatureSize = 32;

// Out[i] := the distance between Cell and the I-th of Count signatures
// packed one after the other at Packed.
using TSignatureDistances = void (*)(const uint8_t* packed, int count, const uint8_t* cell,
                                     uint16_t* out);
void SignatureDistancesRef(const uint8_t* packed, int count, const uint8_t* cell, uint16_t* out);
void SignatureDistancesSse2(const uint8_t* packed, int count, const uint8_t* cell, uint16_t* out);
void SignatureDistancesAvx2(const uint8_t* packed, int count, const uint8_t* cell, uint16_t* out);
// The fastest version this processor runs, chosen once.
TSignatureDistances SignatureDistancesFunc();

}  // namespace mosaic

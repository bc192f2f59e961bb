// Helpers shared by the units of the PNG picture.
#pragma once

#include <cstdint>
#include <string>

#include "png/PngPicture.h"

namespace png {

uint32_t GetBE32(const uint8_t* p);
void PutBE32(uint8_t* p, uint32_t v);
// Reads Count bytes or raises EPngUnexpectedEnd.
void ReadExact(TStream& stream, void* buffer, int64_t count, const TPNGPicture* owner);
// Writes length, name, data and CRC of one chunk.
void WriteChunkBytes(TStream& stream, const TChunkName& name, const uint8_t* data, size_t size);
std::string ChunkNameText(const TChunkName& n);

// Bits per pixel of the storage for a colour type and bit depth; 0 when the
// pair is not a valid one.
int StorageBitsPerPixel(int colorType, int bitDepth);
// A x B / C rounded, for the small gamma and palette ramps; -1 for a zero C.
inline int MulDiv(int a, int b, int c) {
  return c == 0 ? -1 : (a * b + c / 2) / c;
}
// The value of pixel X in a row of 1, 4 or 8 bits per pixel, and its setter.
inline int GetPackedValue(const uint8_t* row, int x, int bits) {
  if (bits == 8) return row[x];
  int perByte = 8 / bits;
  int shift = 8 - bits * (x % perByte + 1);
  return (row[x / perByte] >> shift) & ((1 << bits) - 1);
}
inline void SetPackedValue(uint8_t* row, int x, int bits, int v) {
  if (bits == 8) {
    row[x] = uint8_t(v);
    return;
  }
  int perByte = 8 / bits;
  int shift = 8 - bits * (x % perByte + 1);
  int mask = ((1 << bits) - 1) << shift;
  row[x / perByte] = uint8_t((row[x / perByte] & ~mask) | ((v << shift) & mask));
}

int Paeth(int a, int b, int c);

// Source seen as chunk class T; a chunk of another class cannot be copied
// into a T, so that raises EPngError.
template <class T>
const T& SameChunkType(const TChunk& source, const TPNGPicture* owner) {
  const auto* src = dynamic_cast<const T*>(&source);
  if (!src) owner->ThrowError<EPngError>(kChunksIncompatible);
  return *src;
}

}  // namespace png

// Shared helpers of the PNG tests: an independent decoder and encoder
// (libpng), a raw chunk writer for hand-made files, and the real test files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "png/PngPicture.h"

namespace pngtest {

using Bytes = std::vector<uint8_t>;

// A picture as libpng decodes it: every pixel as 16-bit R, G, B, A (8-bit
// samples are widened by repetition, so the high byte is the 8-bit value).
struct Reference {
  bool ok = false;
  std::string error;
  int width = 0, height = 0, colorType = 0, bitDepth = 0;
  uint32_t gamma = 0;    // gAMA x 100000, 0 without one
  bool hasKey = false;   // a gray or colour key (tRNS of colour types 0 and 2)
  uint16_t key[3] = {};  // gray, or red, green, blue
  std::vector<uint16_t> rgba;
  uint16_t At(int x, int y, int c) const { return rgba[(size_t(y) * width + x) * 4 + c]; }
};
Reference DecodeWithLibpng(const Bytes& file);

// Encodes samples (big-endian for 16 bits, rows packed as PNG rows) with
// libpng; Palette holds R, G, B triples for colour type 3, Trns the tRNS data.
struct Source {
  int width = 0, height = 0, colorType = 0, bitDepth = 8;
  bool interlaced = false;
  Bytes rows;  // height rows of the PNG row size
  Bytes palette, trns;
  int64_t RowBytes() const;
};
Bytes EncodeWithLibpng(const Source& src);
// Seeded random samples of the right row size (palette indices below the
// palette's count).
Source RandomSource(int width, int height, int colorType, int bitDepth, bool interlaced,
                    uint32_t seed);

// A hand-made file: the signature, then chunks with their CRCs.
class RawPng {
 public:
  RawPng();
  RawPng& Chunk(const std::string& type, const Bytes& data);
  RawPng& ChunkBadCrc(const std::string& type, const Bytes& data);
  RawPng& Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0,
               int compression = 0);
  Bytes bytes;
};
Bytes Be32(uint32_t v);
Bytes Zlib(const Bytes& raw, int level = 6);
// Rows of 8-bit gray samples as filtered (filter None) PNG rows.
Bytes GrayRows(int width, int height, uint8_t (*sample)(int x, int y));

// The chunks of a file as (type, data), in file order.
std::vector<std::pair<std::string, Bytes>> ChunksOf(const Bytes& file);
// The inflated contents of all IDAT chunks.
Bytes ImageData(const Bytes& file);

// Loads Bytes into a picture.
void Load(png::TPNGPicture& pic, const Bytes& file);
Bytes Save(png::TPNGPicture& pic);

// The gamma table the picture builds for a gAMA value (identity for 0).
std::vector<uint8_t> GammaTable(uint32_t gamma);

// Folder of the PNG test-image suite in the test-material cache, or "".
std::string PngSuiteDir();
Bytes ReadFile(const std::string& path);

}  // namespace pngtest

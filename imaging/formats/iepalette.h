// Palettes for the writers that store indexes (BMP at 1, 4 and 8 bits, PNG
// palettes): the picture's own colours when they fit, else a fixed palette
// with nearest-colour mapping.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "imaging/core/iedefs.h"

namespace imaging {

class TIEBitmap;

class TIEWriterPalette {
 public:
  // Builds a palette of at most MaxColors entries for Bitmap (ie8p, ie24RGB
  // or anything GetPixelRGB reads).
  TIEWriterPalette(TIEBitmap& bitmap, int maxColors);
  const std::vector<TRGB>& Colors() const { return colors_; }
  // True when every pixel is grey (B = G = R).
  bool Gray() const { return gray_; }
  // True when the picture's colours were kept exactly.
  bool Exact() const { return exact_; }
  int RGBToIndex(TRGB c);

 private:
  int Nearest(TRGB c) const;
  std::vector<TRGB> colors_;
  std::unordered_map<uint32_t, int> index_;
  bool gray_ = true;
  bool exact_ = false;
};

// Two-colour pictures become 1-bit: set bits stand for the lighter colour.
// Returns false (and changes nothing) when the picture does not hold exactly
// two colours; Dark and Light receive the two.
bool ConvertTwoColorsTo1BitCopy(TIEBitmap& source, TIEBitmap& dest, TRGB& dark, TRGB& light);
// Any picture to 1 bit by a mid-grey threshold.
void ConvertTo1BitThreshold(TIEBitmap& source, TIEBitmap& dest);
// Any picture to ie24RGB (palette and grey formats through GetPixelRGB).
bool ConvertTo24Copy(TIEBitmap& source, TIEBitmap& dest);

}  // namespace imaging

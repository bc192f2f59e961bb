// Palettes for the writers that store indexes (BMP, PNG, GIF, ICO, TGA, PCX):
// the colour quantizer of the core over the picture, whatever its pixel
// format, and the conversions to 1 and 24 bits that the writers share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/iedefs.h"

namespace imaging {

class TIEBitmap;
class TIEQuantizer;
class TIEQuantizerCache;

class TIEWriterPalette {
 public:
  // Builds a palette of at most MaxColors (1..256) entries for Bitmap: its
  // own colours when they fit, else those the quantizer chooses. Formats
  // other than ie24RGB and ie8p are read through a 24-bit copy.
  TIEWriterPalette(TIEBitmap& bitmap, int maxColors);
  ~TIEWriterPalette();
  TIEWriterPalette(const TIEWriterPalette&) = delete;
  TIEWriterPalette& operator=(const TIEWriterPalette&) = delete;
  // The entries filled, at least one.
  const std::vector<TRGB>& Colors() const { return colors_; }
  int RGBToIndex(TRGB c);
  // The index of pixel X of row Y of the picture the palette was built for.
  int PixelIndex(int x, int y);

 private:
  TIEBitmap* src_;
  std::unique_ptr<TIEBitmap> copy_;
  std::vector<TRGB> colors_;
  std::unique_ptr<TIEQuantizer> quantizer_;
  std::unique_ptr<TIEQuantizerCache> cache_;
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

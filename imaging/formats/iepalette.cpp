/*
 * Turns a bitmap into a colour table with an index for each pixel, or into a 1-bit or 24-bit copy.
 * The palette's constructor picks the bitmap to read, runs the quantizer over it and keeps the
 * resulting colours; index lookups then go through the cache built on that quantizer. The source
 * bitmap must outlive the palette object, since pixels are still read from it later.
 */
#include "imaging/formats/iepalette.h"

#include <algorithm>

#include "imaging/core/iequantizer.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

uint32_t Key(TRGB c) {
  return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16;
}

// The weights add up to 256, so a grey keeps its value: 255 gives 255.
int Luma(TRGB c) {
  return (c.r * 77 + c.g * 150 + c.b * 29) >> 8;
}

}  // namespace

TIEWriterPalette::TIEWriterPalette(TIEBitmap& bitmap, int maxColors) : src_(&bitmap) {
  maxColors = std::clamp(maxColors, 1, 256);
  // An ie8p palette larger than the file's is quantized anew from the colours.
  const bool ownPalette = bitmap.PixelFormat() == ie8p &&
                          std::min(bitmap.PaletteUsed, bitmap.GetPaletteLength()) <= maxColors;
  if (bitmap.PixelFormat() != ie24RGB && !ownPalette) {
    copy_ = std::make_unique<TIEBitmap>();
    // If the copy fails, src_ still points at the caller's bitmap.
    if (ConvertTo24Copy(bitmap, *copy_)) src_ = copy_.get();
  }
  std::vector<TRGB> table(256);
  quantizer_ = std::make_unique<TIEQuantizer>(src_, table.data(), maxColors);
  cache_ = std::make_unique<TIEQuantizerCache>(*quantizer_);
  // At least one entry is kept, so the fallback index 0 in RGBToIndex stays valid.
  colors_.assign(table.begin(), table.begin() + std::max(1, quantizer_->PaletteSize()));
}

TIEWriterPalette::~TIEWriterPalette() = default;

int TIEWriterPalette::RGBToIndex(TRGB c) {
  const int i = cache_->Get(Key(c));
  // Every index a writer stores must name an entry it wrote.
  return i >= 0 && i < static_cast<int>(colors_.size()) ? i : 0;
}

int TIEWriterPalette::PixelIndex(int x, int y) {
  return RGBToIndex(src_->GetPixelRGB(x, y));
}

bool ConvertTwoColorsTo1BitCopy(TIEBitmap& source, TIEBitmap& dest, TRGB& dark, TRGB& light) {
  const int w = source.Width(), h = source.Height();
  TRGB c[2];
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TRGB p = source.GetPixelRGB(x, y);
      if ((n > 0 && p == c[0]) || (n > 1 && p == c[1])) continue;
      if (n == 2) return false;
      c[n++] = p;
    }
  if (n != 2) return false;
  // Equal luma is settled by Key, so the order never depends on which colour came first in the
  // picture.
  if (Luma(c[0]) > Luma(c[1]) || (Luma(c[0]) == Luma(c[1]) && Key(c[0]) > Key(c[1])))
    std::swap(c[0], c[1]);
  if (!dest.Allocate(w, h, ie1g)) return false;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dest.GetScanline(y);
    std::fill(d, d + dest.RowLen(), 0);
    // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
    for (int x = 0; x < w; ++x)
      if (source.GetPixelRGB(x, y) == c[1]) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  dark = c[0];
  light = c[1];
  return true;
}

void ConvertTo1BitThreshold(TIEBitmap& source, TIEBitmap& dest) {
  const int w = source.Width(), h = source.Height();
  if (!dest.Allocate(w, h, ie1g)) return;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dest.GetScanline(y);
    std::fill(d, d + dest.RowLen(), 0);
    // Grey 128 becomes a set bit, 127 stays clear.
    for (int x = 0; x < w; ++x)
      if (Luma(source.GetPixelRGB(x, y)) >= 128) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

bool ConvertTo24Copy(TIEBitmap& source, TIEBitmap& dest) {
  const int w = source.Width(), h = source.Height();
  if (!dest.Allocate(w, h, ie24RGB)) return false;
  for (int y = 0; y < h; ++y) {
    TRGB* d = reinterpret_cast<TRGB*>(dest.GetScanline(y));
    for (int x = 0; x < w; ++x) d[x] = source.GetPixelRGB(x, y);
  }
  return true;
}

}  // namespace imaging

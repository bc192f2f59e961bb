/*
 * Recolours a 24-bit picture in place with a reduced palette: a quantizer built from the bitmap
 * supplies the palette, a cache over it turns each pixel into an index, and that entry's three
 * bytes overwrite the pixel.
 */
#include "imaging/processing/iequantizer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Convert.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_contract.h"
#include "imaging/processing/iedither.h"

namespace imaging {

namespace {
inline uint32_t Packed(const uint8_t* bgr) {
  return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}
}  // namespace

void QuantizeInPlace(TIEBitmap* bitmap, int numColors, TRGB* palette, TIEProgressRecord* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB) return;
  numColors = std::clamp(numColors, 1, 256);
  // Used when no palette is given; a caller's own needs room for the clamped number of entries.
  std::vector<TRGB> own(256);
  TRGB* pal = palette ? palette : own.data();
  TIEQuantizer q(bitmap, pal, numColors);
  const int w = bitmap->Width(), h = bitmap->Height();
  // The added half keeps the last row under 100: with h = 100, (y + 1) * f ends near 99.5, cut to
  // 99.
  const double f = 100.0 / (h + 0.5);
  auto cache = std::make_unique<TIEQuantizerCache>(q);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap->GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const int i = cache->Get(Packed(p));
      if (i >= 0 && i < numColors) std::memcpy(p, &pal[i], 3);
    }
    if (progress && progress->OnProgress) {
      // Each percentage once; the closing 100 is the caller's.
      const int per = static_cast<int>((y + 1) * f);
      if (per != progress->Value && per < 100) {
        progress->Value = per;
        progress->OnProgress(progress->Sender, per);
      }
    }
  }
  bitmap->UnmapRows();
}

}  // namespace imaging

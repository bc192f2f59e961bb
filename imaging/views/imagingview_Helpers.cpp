/*
 * Pixel helpers that work directly on a bitmap's rows: one fills a bitmap with a single colour,
 * one copies a platform bitmap in by way of a QImage, and one makes an 8-bit grey copy. The pixel
 * format decides how each row is written, with 24-bit pixels laid out blue, green, red. The fill
 * and the grey copy share one weighted grey formula, while the import uses Qt's own grey for its
 * black and white threshold.
 */
#include <QImage>
#include <cstring>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview_p.h"

namespace imaging::viewsdetail {

namespace {

// The weights act as percentages and the division truncates. The clamp matters only if they add up
// to more than 100.
uint8_t GrayOf(uint8_t r, uint8_t g, uint8_t b) {
  const int v = (r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

void FillColor(TIEBitmap* bitmap, platform::TColor color) {
  uint8_t r, g, b;
  ColorParts(color, r, g, b);
  const int w = bitmap->Width(), h = bitmap->Height();
  for (int y = 0; y < h; ++y) {
    switch (bitmap->PixelFormat()) {
      case ie24RGB: {
        uint8_t* row = bitmap->GetScanline(y);
        for (int x = 0; x < w; ++x) {
          row[x * 3] = b;
          row[x * 3 + 1] = g;
          row[x * 3 + 2] = r;
        }
        break;
      }
      case ie32RGB:
        for (int x = 0; x < w; ++x)
          bitmap->SetPixel32(x, y, 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
        break;
      case ie8g:
        std::memset(bitmap->GetScanline(y), GrayOf(r, g, b), w);
        break;
      case ie1g:
        // One bit per pixel, rounded up to whole bytes: a width of 10 fills 2 bytes. Grey 128 and
        // above becomes white.
        std::memset(bitmap->GetScanline(y), GrayOf(r, g, b) >= 128 ? 0xFF : 0x00, (w + 7) / 8);
        break;
      default:
        // Other formats are zeroed over the whole row, whatever colour was asked for.
        std::memset(bitmap->GetScanline(y), 0, bitmap->RowLen());
        break;
    }
  }
}

void CopyFromTBitmap(TIEBitmap* bitmap, platform::TBitmap* source) {
  // One fixed 32-bit format lets every row below be read as QRgb, whatever the source held.
  const QImage img = source->ToImage().convertToFormat(QImage::Format_ARGB32);
  const int w = img.width(), h = img.height();
  if (w < 1 || h < 1) return;
  const bool mono = source->Monochrome();
  bitmap->RemoveAlphaChannel(false, 0);
  if (!bitmap->Allocate(w, h, mono ? ie1g : ie24RGB)) return;
  for (int y = 0; y < h; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    uint8_t* dst = bitmap->GetScanline(y);
    if (mono) {
      // The loop only sets bits, so the row must start at zero. The leftmost pixel is the highest
      // bit: x = 10 sets 0x20 in byte 1.
      std::memset(dst, 0, (w + 7) / 8);
      for (int x = 0; x < w; ++x)
        if (qGray(src[x]) >= 128) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else {
      for (int x = 0; x < w; ++x) {
        dst[x * 3] = static_cast<uint8_t>(qBlue(src[x]));
        dst[x * 3 + 1] = static_cast<uint8_t>(qGreen(src[x]));
        dst[x * 3 + 2] = static_cast<uint8_t>(qRed(src[x]));
      }
    }
  }
}

void ToGray8(TIEBitmap* source, TIEBitmap* dest) {
  const int w = source->Width(), h = source->Height();
  // An empty source returns before Allocate, so dest then keeps what it had.
  if (w < 1 || h < 1 || !dest->Allocate(w, h, ie8g)) return;
  std::vector<uint8_t> row(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (source->PixelFormat() == ie8g) {
        row[x] = source->GetPixel8(x, y);
      } else {
        const TRGB c = source->GetPixelRGB(x, y);
        row[x] = GrayOf(c.r, c.g, c.b);
      }
    }
    std::memcpy(dest->GetScanline(y), row.data(), w);
  }
}

}  // namespace imaging::viewsdetail

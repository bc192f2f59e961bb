// The video drawing service over QImage: the DIB is decoded into a 32-bit
// picture of the source rectangle and drawn onto the canvas.
#include "platform/DrawDib.h"

#include <QImage>

#include "platform/Graphics.h"

namespace platform {

// Nothing is kept between draws: each one decodes what it is given.
struct TDrawDib {};

HDRAWDIB DrawDibOpen() {
  return new TDrawDib();
}

bool DrawDibClose(HDRAWDIB handle) {
  if (!handle) return false;
  delete handle;
  return true;
}

uint32_t DrawDibRealize(HDRAWDIB, TCanvas&, bool) {
  return 0;
}

namespace {

// Of these flags only DDF_HALFTONE changes how DrawDibDraw draws.
constexpr uint32_t kKnownFlags = DDF_SAME_HDC | DDF_SAME_DRAW | DDF_BACKGROUNDPAL | DDF_HALFTONE;

// The source rectangle of the DIB as opaque 32-bit pixels; null for a layout
// the service does not draw.
QImage DecodeRect(const TBitmapInfoHeader& h, const uint8_t* table, const uint8_t* bits, int x0,
                  int y0, int w, int hgt) {
  // Relies on DrawDibDraw having limited the depth, the colour count and the source rectangle;
  // nothing is checked again here.
  const int bpp = h.biBitCount;
  const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 *
  // 4 = 16 bytes hold their 15.
  const int64_t stride = (int64_t(width) * bpp + 31) / 32 * 4;
  QImage out(w, hgt, QImage::Format_RGB32);
  if (out.isNull()) return out;
  auto colour = [&](int index) {
    const uint8_t* e = table + 4 * index;
    return 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
  };
  // biClrUsed 0 stands for a full table, 16 entries at 4 bits; deeper layouts look nothing up.
  const int colours = bpp <= 8 ? (h.biClrUsed ? int(h.biClrUsed) : 1 << bpp) : 0;
  for (int y = 0; y < hgt; ++y) {
    const int row = y0 + y;
    // row counts from the top, so in a bottom-first DIB of height 10, row 0 is read from stored
    // row 9.
    const uint8_t* src = bits + stride * (h.biHeight < 0 ? row : height - 1 - row);
    auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int col = x0 + x;
      uint32_t v;
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          const int perByte = 8 / bpp;
          // The leftmost pixel sits in the highest bits: at 4 bits, column 2 is in byte 1 with
          // shift 4, column 3 in the same byte with shift 0.
          const int shift = 8 - bpp * (col % perByte + 1);
          const int index = (src[col / perByte] >> shift) & ((1 << bpp) - 1);
          // An index beyond the table draws black, as nothing defines it.
          v = index < colours ? colour(index) : 0xFF000000u;
          break;
        }
        case 16: {
          const unsigned p = src[col * 2] | src[col * 2 + 1] << 8;
          const unsigned r = p >> 10 & 31, g = p >> 5 & 31, b = p & 31;
          // Repeating the top bits below spreads 5 bits over the full 8-bit range: 31 gives 248 |
          // 7 = 255, and 16 gives 128 | 4 = 132.
          v = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
          break;
        }
        case 24: {
          const uint8_t* p = src + col * 3;
          v = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
          break;
        }
        default: {
          const uint8_t* p = src + col * 4;
          v = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
          break;
        }
      }
      dst[x] = v;
    }
  }
  return out;
}

}  // namespace

bool DrawDibDraw(HDRAWDIB handle, TCanvas& canvas, int xDst, int yDst, int dxDst, int dyDst,
                 const TBitmapInfoHeader* header, const void* bits, int xSrc, int ySrc, int dxSrc,
                 int dySrc, uint32_t flags) {
  if (!handle || !header || !bits) return false;
  if (flags & ~kKnownFlags) return false;
  const TBitmapInfoHeader& h = *header;
  const int bpp = h.biBitCount;
  if (h.biSize < sizeof(TBitmapInfoHeader) || h.biCompression != BI_RGB ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
    return false;
  if (bpp <= 8 && h.biClrUsed > (1u << bpp)) return false;
  const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  // The sums are made in 64 bits, as xSrc + dxSrc can exceed an int when xSrc is near its maximum.
  if (width <= 0 || height <= 0 || dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0 ||
      xSrc < 0 || ySrc < 0 || xSrc + int64_t(dxSrc) > width || ySrc + int64_t(dySrc) > height)
    return false;
  // A header may be longer than 40 bytes, so the table is found by biSize and not by sizeof.
  const uint8_t* table = reinterpret_cast<const uint8_t*>(header) + h.biSize;
  QImage piece = DecodeRect(h, table, static_cast<const uint8_t*>(bits), xSrc, ySrc, dxSrc, dySrc);
  if (piece.isNull()) return false;
  // Smoothed to the final size here; otherwise the piece goes to DrawImage at its source size.
  if ((flags & DDF_HALFTONE) && (dxDst != dxSrc || dyDst != dySrc))
    piece = piece.scaled(dxDst, dyDst, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The canvas may be set to another copy mode; this draw needs plain copying, and the caller's
  // mode is put back after it.
  const TCopyMode keep = canvas.CopyMode();
  canvas.SetCopyMode(cmSrcCopy);
  canvas.DrawImage(Rect(xDst, yDst, xDst + dxDst, yDst + dyDst), piece);
  canvas.SetCopyMode(keep);
  return true;
}

}  // namespace platform

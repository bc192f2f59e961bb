// Bridges between TIEBitmap and packed device-independent bitmaps (a 40-byte
// information header, the colour table of 4-byte entries blue, green, red,
// reserved, then rows bottom first, each padded to 4 bytes), the raw YUV
// video-frame layouts, framework bitmaps, and the red-blue exchanges the
// file formats need.
#pragma once

#include <cstdint>

#include "imaging/core/iedefs.h"
#include "platform/DrawDib.h"

namespace platform {
class TBitmap;
}

namespace imaging {

class TIEBitmap;
class TIEDibbitmap;

using platform::TBitmapInfoHeader;

// A four-character code as the header's compression field holds it.
constexpr uint32_t IEFourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Exports the rectangle X1..X2-1, Y1..Y2-1 (X2 = 0: the width, Y2 = 0: the
// height; limited to the bitmap) as a packed DIB in a block of
// GlobalAllocZeroed, which the caller frees with GlobalFreeAndNil. ie1g,
// ie8p, ie8g and ie24RGB are written as they are, other formats through a
// 24-bit copy. Size, when given, receives the block's length. Null when the
// memory cannot be had.
void* _CopyBitmaptoDIBEx(TIEBitmap* bitmap, int x1, int y1, int x2, int y2, int dpiX, int dpiY,
                         int64_t* size = nullptr);

// Decodes the packed DIB of DibSize bytes into Bitmap (ie1g for 1-bit DIBs,
// else ie24RGB); Bits, when given, holds the pixel data (BitsSize bytes) in
// place of what follows the header and colour table; the YUV frame layouts
// need it. Returns the DIB's bit count, or 0 with Bitmap unchanged when the
// header is not one of these layouts or the data is shorter than it says.
int CopyDIBToIEBitmap(const void* dib, int64_t dibSize, TIEBitmap* bitmap,
                      const void* bits = nullptr, int64_t bitsSize = 0);

// Draws the packed DIB 1:1 into Dibbitmap, made 1-bit for 1-bit DIBs and
// 24-bit otherwise at the DIB's size; the same layouts and checks as
// CopyDIBToIEBitmap. Returns the bit count, 0 when nothing was drawn.
int DIBToDibbitmap(const void* dib, int64_t dibSize, TIEDibbitmap* dibbitmap,
                   const void* bits = nullptr, int64_t bitsSize = 0);

// Dest takes Source's size, pixel format, palette and pixels; an empty
// Source leaves Dest 1 x 1 in Source's format.
void CopyTBitmap(platform::TBitmap* source, platform::TBitmap* dest);
platform::TBitmap* CopyTBitmapNew(platform::TBitmap* source);  // the caller frees it

// Same size, alpha presence and format, and the same pixels in every row
// (and alpha row); the padding after the pixels is not compared.
bool SameBitmapContent(TIEBitmap* a, TIEBitmap* b);

void YUVToRGB(int y, int u, int v, TRGB& pixel);

void CopyRGBSwapped(uint8_t* dest, const uint8_t* source, int64_t count);
void SwapRedBlue(uint8_t* pixels, int64_t count);
void SwapRedBlueRow(uint8_t* pixels, int64_t count);
void SwapRedBlue48(uint16_t* pixels, int64_t count);

}  // namespace imaging

// The video drawing service of the platform: a handle that draws packed
// device-independent bitmaps (an information header, the colour table, rows
// bottom first, each padded to 4 bytes) onto a canvas, stretched as asked.
// The canvases here are all of true colour, so there is never a palette to
// realize and no dithering to do.
#pragma once

#include <cstdint>

namespace platform {

class TCanvas;

#pragma pack(push, 1)
struct TBitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // negative: the rows are stored top first
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapInfoHeader) == 40);

constexpr uint32_t BI_RGB = 0;

// Flags of DrawDibDraw. The two "same" flags and the background-palette flag
// are hints the service may ignore; halftone asks for a smoothed stretch.
// Other flags are refused.
enum : uint32_t {
  DDF_SAME_HDC = 0x0004,
  DDF_SAME_DRAW = 0x0008,
  DDF_BACKGROUNDPAL = 0x0200,
  DDF_HALFTONE = 0x1000,
};

struct TDrawDib;
using HDRAWDIB = TDrawDib*;

// A new handle; DrawDibClose frees it.
HDRAWDIB DrawDibOpen();
// False for a null handle.
bool DrawDibClose(HDRAWDIB handle);
// The number of palette entries mapped anew into the canvas: always 0 on
// true-colour canvases.
uint32_t DrawDibRealize(HDRAWDIB handle, TCanvas& canvas, bool background);
// Draws the source rectangle (in bitmap pixels, 0, 0 the top-left) of the
// DIB described by Header, its colour table following it, with the pixels at
// Bits, stretched into the destination rectangle of Canvas. Uncompressed
// DIBs of 1, 4, 8, 16 (5-5-5), 24 and 32 bits only. False, with the canvas
// untouched, for a null handle, another layout, a rectangle that is empty or
// reaches outside the bitmap, or a flag the service does not know.
bool DrawDibDraw(HDRAWDIB handle, TCanvas& canvas, int xDst, int yDst, int dxDst, int dyDst,
                 const TBitmapInfoHeader* header, const void* bits, int xSrc, int ySrc, int dxSrc,
                 int dySrc, uint32_t flags);

}  // namespace platform

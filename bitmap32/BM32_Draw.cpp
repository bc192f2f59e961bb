// Clearing, pixels, interpolated reads, spans, rectangles and frames of
// TBitmap32. The Clipped forms keep to ClipRect, honour measuring and report
// what they change; the others check nothing.
#include <cmath>
#include <cstring>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Draw.h"

namespace bm32 {

uint8_t GammaTable[256];

// A positive gamma keeps the ends, 0 at 0 and 255 at 255. At 0.7 the middle is lifted: entry 128
// is 255 * 0.617, rounded to 157, so the two weights of a half-way point add up to more than 255.
void BuildGammaTable(float gamma) {
  const long double g = gamma;
  for (int i = 0; i < 256; ++i)
    GammaTable[i] = static_cast<uint8_t>(std::llrint(255.0L * std::pow(i / 255.0L, g)));
}

TColor32 InterpolateBilinearRef(uint32_t wx, uint32_t wy, const TColor32* p, const TColor32* q) {
  if (wx > 255) wx = 255;
  if (wy > 255) wy = 255;
  const TColor32 top = CombineColorsRef(p[0], p[1], wx);
  const TColor32 bottom = CombineColorsRef(q[0], q[1], wx);
  return CombineColorsRef(top, bottom, wy);
}

TInterpolateBilinear InterpolateBilinear = InterpolateBilinearRef;

namespace {
// Runs during static initialisation. Until then the table is all zeros and the pointer holds the
// portable routine, so a static initialiser elsewhere that draws earlier would get zero weights.
const bool kDrawTablesReady = [] {
  BuildGammaTable(0.7f);
  InterpolateBilinear = ProcessorHasSSE2() ? InterpolateBilinearSse2 : InterpolateBilinearRef;
  return true;
}();
}  // namespace

// ---- whole bitmap --------------------------------------------------------------------

void TBitmap32::Clear(TColor32 color) {
  // An empty bitmap returns before Changed; while measuring, nothing is written but Changed is
  // still called.
  if (IsEmpty()) return;
  if (!measuring_) {
    if (clipping_)
      FillRectUnclipped(clipRect_.Left, clipRect_.Top, clipRect_.Right, clipRect_.Bottom, color);
    else
      FillDWords(bits_.get(), width_ * height_, color);
  }
  Changed();
}

// Ignores the clip rectangle. Alpha is the byte at offset 3 of a little-endian pixel, and the
// 64-bit count keeps width times height from overflowing.
void TBitmap32::FillAlpha(uint8_t alpha) {
  if (!measuring_ && !IsEmpty()) {
    uint8_t* p = reinterpret_cast<uint8_t*>(bits_.get()) + 3;
    for (int64_t i = 0, n = int64_t{width_} * height_; i < n; ++i, p += 4) *p = alpha;
  }
  Changed();
}

// ---- pixels -----------------------------------------------------------------------------

void TBitmap32::BlendPixelClipped(int x, int y, TColor32 color) {
  if (x >= clipRect_.Left && x < clipRect_.Right && y >= clipRect_.Top && y < clipRect_.Bottom) {
    BlendColorIntoByMode[combineMode_](color, *PixelPointer(x, y));
    EmmsIfMMX();
  }
}

namespace {

// GX and GY are coverage weights from 0 to 255. In cmBlend they scale the colour's alpha: an
// opaque colour at 157 by 157 mixes in with 157 * 255 * 157 >> 16 = 95. Otherwise the full merge
// is worked out first and then mixed back into the pixel by coverage alone.
inline void BlendAA(TCombineMode mode, TColor32 color, TColor32& pixel, uint32_t gx, uint32_t gy) {
  if (mode == cmBlend)
    CombineColorInto(color, pixel, (gx * (color >> 24) * gy) >> 16);
  else
    CombineColorInto(MergeColors(color, pixel), pixel, (gx * gy) >> 8);
}

}  // namespace

// X and Y are 24.8 fixed point; the colour is spread over two by two pixels. X = 2624 is 10.25, so
// column 10 gets GammaTable[191] = 208 and column 11 GammaTable[64] = 97. Nothing is checked: the
// right and lower neighbours must exist too.
void TBitmap32::SetPixelAA(int x, int y, TColor32 color) {
  const int ix = x >> 8, iy = y >> 8, fx = x & 255, fy = y & 255;
  const uint32_t gx0 = GammaTable[255 - fx], gx1 = GammaTable[fx];
  const uint32_t gy0 = GammaTable[255 - fy], gy1 = GammaTable[fy];
  TColor32* p = PixelPointer(ix, iy);
  BlendAA(combineMode_, color, p[0], gx0, gy0);
  BlendAA(combineMode_, color, p[1], gx1, gy0);
  p += width_;
  BlendAA(combineMode_, color, p[1], gx1, gy1);
  BlendAA(combineMode_, color, p[0], gx0, gy1);
}

void TBitmap32::SetPixelAAClipped(int x, int y, TColor32 color) {
  // A point less than one pixel left of or above the clip rectangle still reaches into it, hence
  // the extra 256.
  if (!(x >= clipRect256_.Left - 256 && x < clipRect256_.Right && y >= clipRect256_.Top - 256 &&
        y < clipRect256_.Bottom))
    return;
  const int ix = x >> 8, iy = y >> 8, fx = x & 255, fy = y & 255;
  const uint32_t gx0 = GammaTable[255 - fx], gx1 = GammaTable[fx];
  const uint32_t gy0 = GammaTable[255 - fy], gy1 = GammaTable[fy];
  // Each of the four pixels is tested by itself. With Left = 0, X = -64 gives column -1 and
  // fraction 192, so just the right-hand column, 0, is painted.
  const bool left = ix >= clipRect_.Left, right = ix < clipRect_.Right - 1;
  const bool top = iy >= clipRect_.Top, bottom = iy < clipRect_.Bottom - 1;
  if (left && top) BlendAA(combineMode_, color, *PixelPointer(ix, iy), gx0, gy0);
  if (right && top) BlendAA(combineMode_, color, *PixelPointer(ix + 1, iy), gx1, gy0);
  if (right && bottom) BlendAA(combineMode_, color, *PixelPointer(ix + 1, iy + 1), gx1, gy1);
  if (left && bottom) BlendAA(combineMode_, color, *PixelPointer(ix, iy + 1), gx0, gy1);
}

// 16.16 to 24.8, rounding (in 64 bits: the largest values must not overflow).
static int Fixed16To8(TFixedValue v) {
  // Adding 127 instead of 128 sends an exact half down: 128 becomes 0, 129 becomes 1.
  return static_cast<int>((int64_t{v} + 127) >> 8);
}

// ---- reads ------------------------------------------------------------------------------

TColor32 TBitmap32::GetPixelBilinear(int x, int y) const {
  // The pixel to the right and the row below are read as well, so both must exist. GammaTable
  // favours the left and upper pixels: at fraction 128 the left column weighs 157, not 127.
  const TColor32* p = PixelPointer(x >> 8, y >> 8);
  return InterpolateBilinear(GammaTable[255 - (x & 255)], GammaTable[255 - (y & 255)], p,
                             p + width_);
}

TColor32 TBitmap32::GetPixelBilinearClipped(int x, int y) const {
  const int64_t r = clipRect_.Right - 1, b = clipRect_.Bottom - 1;
  if (x < clipRect256_.Left || y < clipRect256_.Top) return outerColor_;
  if (x < r * 256 && y < b * 256) return GetPixelBilinear(x, y);
  // Exactly on the last column or row there is no neighbour to mix with, so one plain pixel is
  // read and the other coordinate's fraction dropped. With Right = 10, X = 2304 still reads column
  // 9, while 2305 gives the outer colour.
  if (x == r * 256 && y <= b * 256) return GetPixelUnchecked(static_cast<int>(r), y >> 8);
  if (x <= r * 256 && y == b * 256) return GetPixelUnchecked(x >> 8, static_cast<int>(b));
  return outerColor_;
}

TColor32 TBitmap32::GetPixelBilinearFloat(float x, float y) const {
  const TColor32 c = GetPixelBilinearClipped(static_cast<int>(std::lrint(x * 256.0)),
                                             static_cast<int>(std::lrint(y * 256.0)));
  EmmsIfMMX();
  return c;
}

TColor32 TBitmap32::GetPixelBilinearFixed(TFixedValue x, TFixedValue y) const {
  const TColor32 c = GetPixelBilinear(Fixed16To8(x), Fixed16To8(y));
  EmmsIfMMX();
  return c;
}

TColor32 TBitmap32::GetPixelBilinearFixedClipped(TFixedValue x, TFixedValue y) const {
  const TColor32 c = GetPixelBilinearClipped(Fixed16To8(x), Fixed16To8(y));
  EmmsIfMMX();
  return c;
}

TColor32 TBitmap32::GetPixelWrapped(int x, int y) const {
  // Nothing to wrap into: the clamp would land outside the pixels.
  if (RectIsEmpty(clipRect_)) return outerColor_;
  // The bounds passed to the wrap procedure are inclusive, hence the - 1.
  const TWrapProc wrap = WrapProcs[wrapMode_];
  return GetPixelUnchecked(wrap(x, clipRect_.Left, clipRect_.Right - 1),
                           wrap(y, clipRect_.Top, clipRect_.Bottom - 1));
}

TColor32 TBitmap32::GetPixelBilinearWrapped(TFixedValue x, TFixedValue y) const {
  if (RectIsEmpty(clipRect_)) return outerColor_;
  const TWrapProc wrap = WrapProcs[wrapMode_];
  const int xi = x >> 16, yi = y >> 16;
  const int l = clipRect_.Left, r = clipRect_.Right - 1, t = clipRect_.Top,
            b = clipRect_.Bottom - 1;
  // The neighbour is wrapped on its own, so at an edge it is whatever pixel the wrap mode picks
  // for the next position.
  const int x0 = wrap(xi, l, r), x1 = wrap(xi == INT32_MAX ? xi : xi + 1, l, r);
  const int y0 = wrap(yi, t, b), y1 = wrap(yi == INT32_MAX ? yi : yi + 1, t, b);
  // Plain fractions, without GammaTable, that weigh the right column and the lower row: X =
  // 0x18000 is 1.5, so WX = 128.
  const uint32_t wx = (x >> 8) & 255, wy = (y >> 8) & 255;
  const TColor32 top = CombineColors(GetPixelUnchecked(x1, y0), GetPixelUnchecked(x0, y0), wx);
  const TColor32 bottom = CombineColors(GetPixelUnchecked(x1, y1), GetPixelUnchecked(x0, y1), wx);
  const TColor32 c = CombineColors(bottom, top, wy);
  EmmsIfMMX();
  return c;
}

// ---- spans ------------------------------------------------------------------------------

void TBitmap32::HorzLineUnclipped(int x1, int y, int x2, TColor32 color) {
  if (x2 >= x1) FillDWords(PixelPointer(x1, y), x2 - x1 + 1, color);
}

void TBitmap32::VertLineUnclipped(int x, int y1, int y2, TColor32 color) {
  TColor32* p = PixelPointer(x, y1);
  for (int y = y1; y <= y2; ++y, p += width_) *p = color;
}

void TBitmap32::HorzLineBlended(int x1, int y, int x2, TColor32 color) {
  if (x2 < x1) return;
  const TBlendColorInto blend = BlendColorIntoByMode[combineMode_];
  TColor32* p = PixelPointer(x1, y);
  for (int x = x1; x <= x2; ++x) blend(color, *p++);
  // One call serves the whole span; after MMX code the x87 registers are unusable until EMMS.
  EmmsIfMMX();
}

void TBitmap32::VertLineBlended(int x, int y1, int y2, TColor32 color) {
  if (y2 < y1) return;
  const TBlendColorInto blend = BlendColorIntoByMode[combineMode_];
  TColor32* p = PixelPointer(x, y1);
  for (int y = y1; y <= y2; ++y, p += width_) blend(color, *p);
  EmmsIfMMX();
}

void TBitmap32::HorzLineClipped(int x1, int y, int x2, TColor32 color) {
  // Measuring reports the span as the caller gave it and draws nothing. Otherwise ClipSpan trims
  // X1 and X2 in place, which the unchecked fill relies on; a span wholly outside reports nothing.
  if (measuring_) {
    AreaChanged({x1, y, x2, y + 1}, AreaInfoRect);
  } else if (y >= clipRect_.Top && y < clipRect_.Bottom &&
             ClipSpan(x1, x2, clipRect_.Left, clipRect_.Right)) {
    HorzLineUnclipped(x1, y, x2, color);
    AreaChanged({x1, y, x2, y + 1}, AreaInfoRect);
  }
}

void TBitmap32::VertLineClipped(int x, int y1, int y2, TColor32 color) {
  if (measuring_) {
    AreaChanged({x, y1, x + 1, y2}, AreaInfoRect);
  } else if (x >= clipRect_.Left && x < clipRect_.Right &&
             ClipSpan(y1, y2, clipRect_.Top, clipRect_.Bottom)) {
    VertLineUnclipped(x, y1, y2, color);
    AreaChanged({x, y1, x + 1, y2}, AreaInfoRect);
  }
}

void TBitmap32::HorzLineBlendedClipped(int x1, int y, int x2, TColor32 color) {
  if (measuring_) {
    AreaChanged({x1, y, x2, y + 1}, AreaInfoRect);
  } else if (y >= clipRect_.Top && y < clipRect_.Bottom &&
             ClipSpan(x1, x2, clipRect_.Left, clipRect_.Right)) {
    HorzLineBlended(x1, y, x2, color);
    AreaChanged({x1, y, x2, y + 1}, AreaInfoRect);
  }
}

void TBitmap32::VertLineBlendedClipped(int x, int y1, int y2, TColor32 color) {
  if (measuring_) {
    AreaChanged({x, y1, x + 1, y2}, AreaInfoRect);
  } else if (x >= clipRect_.Left && x < clipRect_.Right &&
             ClipSpan(y1, y2, clipRect_.Top, clipRect_.Bottom)) {
    VertLineBlended(x, y1, y2, color);
    AreaChanged({x, y1, x + 1, y2}, AreaInfoRect);
  }
}

// ---- rectangles ---------------------------------------------------------------------------

void TBitmap32::FillRectUnclipped(int x1, int y1, int x2, int y2, TColor32 color) {
  // X2 and Y2 are exclusive here, unlike the ends of the line routines.
  if (x2 > x1)
    for (int y = y1; y < y2; ++y) FillDWords(PixelPointer(x1, y), x2 - x1, color);
  AreaChanged({x1, y1, x2, y2}, AreaInfoRect);
}

void TBitmap32::FillRectClipped(int x1, int y1, int x2, int y2, TColor32 color) {
  if (!measuring_ && x1 < x2 && y1 < y2 && x1 < clipRect_.Right && y1 < clipRect_.Bottom &&
      x2 > clipRect_.Left && y2 > clipRect_.Top) {
    x1 = std::max(x1, clipRect_.Left);
    y1 = std::max(y1, clipRect_.Top);
    x2 = std::min(x2, clipRect_.Right);
    y2 = std::min(y2, clipRect_.Bottom);
    FillRectUnclipped(x1, y1, x2, y2, color);
  }
  // Runs on each path. After a fill the corners are the trimmed ones; while measuring, or when the
  // rectangle misses the clip, they are still the caller's.
  AreaChanged({x1, y1, x2, y2}, AreaInfoRect);
}

namespace {

// X2 and Y2 are exclusive, while the two callbacks take inclusive ends. The sides leave out the
// corner rows so that no pixel is blended twice: (0, 0, 4, 3) gives rows 0 and 2 over columns 0 to
// 3, then columns 0 and 3 at row 1. The clip test applies even when measuring, so a frame wholly
// outside reports nothing.
template <typename Horz, typename Vert>
void Frame(const TRect& clip, int x1, int y1, int x2, int y2, Horz horz, Vert vert) {
  if (x1 >= x2 || y1 >= y2 || x1 >= clip.Right || y1 >= clip.Bottom || clip.Left >= x2 ||
      clip.Top >= y2)
    return;
  horz(x1, y1, x2 - 1);
  if (y1 < y2 - 1) horz(x1, y2 - 1, x2 - 1);
  if (y1 + 1 < y2 - 1) {
    vert(x1, y1 + 1, y2 - 2);
    if (x1 < x2 - 1) vert(x2 - 1, y1 + 1, y2 - 2);
  }
}

}  // namespace

void TBitmap32::FrameRectClipped(int x1, int y1, int x2, int y2, TColor32 color) {
  Frame(
      clipRect_, x1, y1, x2, y2, [&](int a, int y, int b) { HorzLineClipped(a, y, b, color); },
      [&](int x, int a, int b) { VertLineClipped(x, a, b, color); });
}

void TBitmap32::FrameRectBlendedClipped(int x1, int y1, int x2, int y2, TColor32 color) {
  Frame(
      clipRect_, x1, y1, x2, y2,
      [&](int a, int y, int b) { HorzLineBlendedClipped(a, y, b, color); },
      [&](int x, int a, int b) { VertLineBlendedClipped(x, a, b, color); });
}

}  // namespace bm32

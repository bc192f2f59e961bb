// Integer, anti-aliased and sub-pixel lines of TBitmap32, and the line clipper.
//
// The clipped integer and anti-aliased lines work out where the unclipped
// line enters and leaves the clip rectangle from the closed form of each
// algorithm (the minor offset after k major steps), then walk only that
// part. Every pixel drawn is a pixel of the unclipped line with the weight
// it would get there, and nothing outside ClipRect is touched.
#include <cmath>
#include <cstdlib>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Draw.h"

namespace bm32 {

namespace {

// Lines may run across the whole 32-bit plane, so products of two extents
// are formed in 128 bits.
using Wide = __int128;

// Floor and ceiling of A / B for B > 0, clamped well inside 64 bits.
int64_t Narrow(Wide v) {
  const Wide lim = INT64_MAX / 4;
  return static_cast<int64_t>(v > lim ? lim : v < -lim ? -lim : v);
}
int64_t FloorDiv(Wide a, Wide b) {
  return Narrow(a >= 0 ? a / b : -((-a + b - 1) / b));
}
int64_t CeilDiv(Wide a, Wide b) {
  return -FloorDiv(-a, b);
}

inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// A line in normalised form: k major steps from (major0, minor0), both axes
// running forwards, clip ranges expressed as offsets along each axis.
struct LineFrame {
  bool xMajor;
  int sMajor, sMinor;
  int64_t dMajor, dMinor;
  int64_t major0, minor0;
  int64_t kLo, kHi;  // major offsets inside the clip range
  int64_t mLo, mHi;  // minor offsets inside the clip range

  LineFrame(int x1, int y1, int x2, int y2, const TRect& clip) {
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t dM = xMajor ? dx : dy, dm = xMajor ? dy : dx;
    sMajor = dM < 0 ? -1 : 1;
    sMinor = dm < 0 ? -1 : 1;
    dMajor = std::llabs(dM);
    dMinor = std::llabs(dm);
    major0 = xMajor ? x1 : y1;
    minor0 = xMajor ? y1 : x1;
    const int64_t cMlo = xMajor ? clip.Left : clip.Top,
                  cMhi = (xMajor ? clip.Right : clip.Bottom) - 1;
    const int64_t cmlo = xMajor ? clip.Top : clip.Left,
                  cmhi = (xMajor ? clip.Bottom : clip.Right) - 1;
    Range(major0, sMajor, cMlo, cMhi, kLo, kHi);
    Range(minor0, sMinor, cmlo, cmhi, mLo, mHi);
  }
  static void Range(int64_t origin, int sign, int64_t lo, int64_t hi, int64_t& a, int64_t& b) {
    if (sign > 0)
      a = lo - origin, b = hi - origin;
    else
      a = origin - hi, b = origin - lo;
  }
  int64_t Major(int64_t k) const { return major0 + sMajor * k; }
  int64_t Minor(int64_t m) const { return minor0 + sMinor * m; }
  TColor32& Pixel(TBitmap32& b, int64_t k, int64_t m) const {
    return xMajor ? *b.PixelPointer(int(Major(k)), int(Minor(m)))
                  : *b.PixelPointer(int(Minor(m)), int(Major(k)));
  }
};

// A horizontal or vertical line of at least two pixels, blended; the last
// pixel only when L is set.
void AxisLineBlended(TBitmap32& b, int x1, int y1, int x2, int y2, TColor32 color, bool l) {
  if (y1 == y2) {
    if (x2 > x1)
      b.HorzLineBlendedClipped(x1, y1, x2 - 1, color);
    else
      b.HorzLineBlendedClipped(x2 + 1, y1, x1, color);
  } else {
    if (y2 > y1)
      b.VertLineBlendedClipped(x1, y1, y2 - 1, color);
    else
      b.VertLineBlendedClipped(x1, y2 + 1, y1, color);
  }
  if (l) b.BlendPixelClipped(x2, y2, color);
}

}  // namespace

// ---- integer lines ------------------------------------------------------------------------

void TBitmap32::LineBlendedClipped(int x1, int y1, int x2, int y2, TColor32 color, bool l) {
  const TRect area{x1, y1, x2, y2};
  if (measuring_) {
    AreaChanged(area, AreaInfoLine);
    return;
  }
  if (x1 == x2 && y1 == y2) {
    if (l) BlendPixelClipped(x2, y2, color);
    return;
  }
  if (x1 == x2 || y1 == y2) {
    AxisLineBlended(*this, x1, y1, x2, y2, color, l);
    return;
  }
  // Bresenham: after k major steps the minor offset is
  // floor((2 dm k + dM) / (2 dM)), the error test being e >= 0.
  const LineFrame f(x1, y1, x2, y2, clipRect_);
  const int64_t dM = f.dMajor, dm = f.dMinor;
  int64_t kStart = std::max<int64_t>(0, f.kLo);
  int64_t kEnd = std::min<int64_t>(l ? dM : dM - 1, f.kHi);
  kStart = std::max(kStart, CeilDiv(Wide{2} * dM * f.mLo - dM, 2 * dm));
  kEnd = std::min(kEnd, CeilDiv(Wide{2} * dM * (f.mHi + 1) - dM, 2 * dm) - 1);
  if (kStart > kEnd) return;
  int64_t m = FloorDiv(Wide{2} * dm * kStart + dM, 2 * dM);
  int64_t e = static_cast<int64_t>(Wide{2} * dm * (kStart + 1) - dM - Wide{2} * dM * m);
  const TBlendColorInto blend = BlendColorIntoByMode[combineMode_];
  for (int64_t k = kStart; k <= kEnd; ++k) {
    blend(color, f.Pixel(*this, k, m));
    if (e >= 0) {
      ++m;
      e += 2 * dm - 2 * dM;
    } else {
      e += 2 * dm;
    }
  }
  EmmsIfMMX();
  AreaChanged(area, AreaInfoLine);
}

// ---- anti-aliased integer lines ----------------------------------------------------------------

void TBitmap32::LineAAClipped(int x1, int y1, int x2, int y2, TColor32 color, bool l) {
  const TRect area{x1, y1, x2, y2};
  if (measuring_) {
    AreaChanged(area, AreaInfoLine);
    return;
  }
  if (RectIsEmpty(clipRect_)) return;
  const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  if (std::llabs(dx) == std::llabs(dy)) {
    LineBlendedClipped(x1, y1, x2, y2, color, l);
    return;
  }
  if (dx == 0 || dy == 0) {
    AxisLineBlended(*this, x1, y1, x2, y2, color, l);
    return;
  }
  // Wu: slope s = (dm << 16) div dM; after k steps the error is (k s) and
  // $FFFF and the near pixel's minor offset (k s) shr 16.
  const LineFrame f(x1, y1, x2, y2, clipRect_);
  const int64_t dM = f.dMajor;
  const int64_t s = (f.dMinor << 16) / dM;
  int64_t kStart = std::max<int64_t>(0, f.kLo);
  int64_t kEnd = std::min<int64_t>(l ? dM : dM - 1, f.kHi);
  // The near pixel may lie one before the minor range: its far pixel shows.
  if (s > 0) {
    kStart = std::max(kStart, CeilDiv(Wide{f.mLo - 1} * 65536, s));
    kEnd = std::min(kEnd, CeilDiv(Wide{f.mHi + 1} * 65536, s) - 1);
  } else if (f.mLo > 1 || f.mHi < 0) {
    return;
  }
  if (kStart > kEnd) return;
  const TBlendColorIntoMaster blend = BlendColorIntoMasterByMode[combineMode_];
  bool onlyFarPixels = true;
  for (int64_t k = kStart; k <= kEnd; ++k) {
    const int64_t ks = k * s;
    const int64_t m = ks >> 16;
    const uint32_t w = static_cast<uint32_t>((ks & 0xFFFF) >> 8);
    if (m >= f.mLo && m <= f.mHi) {
      blend(color, f.Pixel(*this, k, m), GammaTable[255 - w]);
      onlyFarPixels = false;
    }
    if (m + 1 >= f.mLo && m + 1 <= f.mHi) blend(color, f.Pixel(*this, k, m + 1), GammaTable[w]);
  }
  EmmsIfMMX();
  if (onlyFarPixels)
    Changed();
  else
    AreaChanged(area, AreaInfoLine);
}

void TBitmap32::LineToAA(int x, int y) {
  LineAAClipped(rasterX_, rasterY_, x, y, penColor_, false);
  rasterX_ = x;
  rasterY_ = y;
}

// ---- sub-pixel lines ------------------------------------------------------------------------

namespace {

// Steps 1/65536 pixel units along the line, one anti-aliased point per
// pixel of length, and a last point for the remaining fraction.
template <typename Plot>
void WalkAA(TFixedValue x1, TFixedValue y1, TFixedValue x2, TFixedValue y2, TColor32 color, bool l,
            Plot plot) {
  int64_t X1 = int64_t{x1} + 127, Y1 = int64_t{y1} + 127;
  const int64_t X2 = int64_t{x2} + 127, Y2 = int64_t{y2} + 127;
  int64_t n = std::llrint(HypotSingle(static_cast<float>(X2 - X1), static_cast<float>(Y2 - Y1)));
  if (l) n += 65536;
  if (n < 256) return;
  const int64_t k = n >> 16;
  int64_t ex = 0, ey = 0;
  if (k > 0) {
    ex = std::llrint(static_cast<long double>(X2 - X1) * 65536 / n);
    ey = std::llrint(static_cast<long double>(Y2 - Y1) * 65536 / n);
    for (int64_t i = 0; i < k; ++i) {
      plot(static_cast<int>(X1 >> 8), static_cast<int>(Y1 >> 8), color);
      X1 += ex;
      Y1 += ey;
    }
  }
  const int64_t r = n - k * 65536;
  const uint32_t alpha = static_cast<uint32_t>(((color >> 24) * r) >> 16) & 255;
  plot(static_cast<int>((X1 + X2 - ex) >> 9), static_cast<int>((Y1 + Y2 - ey) >> 9),
       (color & 0x00FFFFFF) | (alpha << 24));
}

}  // namespace

void TBitmap32::LineAAFixedUnclipped(TFixedValue x1, TFixedValue y1, TFixedValue x2, TFixedValue y2,
                                     TColor32 color, bool l) {
  WalkAA(x1, y1, x2, y2, color, l, [this](int x, int y, TColor32 c) { SetPixelAA(x, y, c); });
  EmmsIfMMX();
  AreaChanged(RectFromFixedRect({x1, y1, x2, y2}, rmNearest), AreaInfoLine);
}

void TBitmap32::LineAAFixed(TFixedValue x1, TFixedValue y1, TFixedValue x2, TFixedValue y2,
                            TColor32 color, bool l) {
  const TRect area = RectFromFixedRect({x1, y1, x2, y2}, rmNearest);
  if (measuring_) {
    AreaChanged(area, AreaInfoLine);
    return;
  }
  const TFixedValue endX = x2, endY = y2;
  const TFixedValueRect& fc = fixedClipRect_;
  if (!ClipLineFixed(x1, y1, x2, y2, WrapSub(fc.Left, 65536), WrapSub(fc.Top, 65536), fc.Right,
                     fc.Bottom))
    return;
  if (x2 != endX || y2 != endY) l = true;
  const int64_t innerRight = int64_t{fc.Right} - 131072, innerBottom = int64_t{fc.Bottom} - 131072;
  if (x1 > fc.Left && x1 < innerRight && x2 > fc.Left && x2 < innerRight && y1 > fc.Top &&
      y1 < innerBottom && y2 > fc.Top && y2 < innerBottom) {
    LineAAFixedUnclipped(x1, y1, x2, y2, color, l);
    return;
  }
  bool drawn = false;
  WalkAA(x1, y1, x2, y2, color, l, [&](int x, int y, TColor32 c) {
    SetPixelAAClipped(x, y, c);
    drawn = true;
  });
  EmmsIfMMX();
  if (drawn) AreaChanged(area, AreaInfoLine);
}

void TBitmap32::LineAAFloat(float x1, float y1, float x2, float y2, TColor32 color, bool l) {
  LineAAFixed(FixedFromFloat(x1), FixedFromFloat(y1), FixedFromFloat(x2), FixedFromFloat(y2), color,
              l);
}

// ---- clipper ----------------------------------------------------------------------------------

bool ClipLineFixed(TFixedValue& x1, TFixedValue& y1, TFixedValue& x2, TFixedValue& y2,
                   TFixedValue minX, TFixedValue minY, TFixedValue maxX, TFixedValue maxY) {
  auto code = [&](TFixedValue x, TFixedValue y) {
    return (x < minX ? 1 : 0) | (x > maxX ? 2 : 0) | (y < minY ? 4 : 0) | (y > maxY ? 8 : 0);
  };
  int c1 = code(x1, y1), c2 = code(x2, y2);
  if ((c1 & c2) != 0 || (c1 | c2) == 0) return c1 == 0 && c2 == 0;
  if (c1 & 12) {
    const TFixedValue y = y1 > maxY ? maxY : minY;
    x1 = WrapAdd(x1, MulDivRound(WrapSub(y, y1), WrapSub(x2, x1), WrapSub(y2, y1)));
    y1 = y;
    c1 = code(x1, y1) & 3;
  }
  if (c2 & 12) {
    const TFixedValue y = c2 < 8 ? minY : maxY;
    x2 = WrapAdd(x2, MulDivRound(WrapSub(y, y2), WrapSub(x2, x1), WrapSub(y2, y1)));
    y2 = y;
    c2 = code(x2, y2) & 3;
  }
  if ((c1 & c2) != 0 || (c1 | c2) == 0) return c1 == 0 && c2 == 0;
  if (c1 != 0) {
    const TFixedValue x = c1 == 1 ? minX : maxX;
    y1 = WrapAdd(y1, MulDivRound(WrapSub(x, x1), WrapSub(y2, y1), WrapSub(x2, x1)));
    x1 = x;
  }
  if (c2 != 0) {
    const TFixedValue x = c2 == 1 ? minX : maxX;
    y2 = WrapAdd(y2, MulDivRound(WrapSub(x, x2), WrapSub(y2, y1), WrapSub(x2, x1)));
    x2 = x;
  }
  return true;
}

}  // namespace bm32

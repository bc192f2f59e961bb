// Fixed-point numbers, rectangles, index clamping and runs of 32-bit values:
// the number vocabulary every other part of the library is written in.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/Graphics.h"

namespace bm32 {

using platform::TPoint;
using platform::TRect;

// Signed 16.16 fixed point; 1.0 is 65536.
using TFixedValue = int32_t;
constexpr TFixedValue FixedOne = 0x10000;
constexpr TFixedValue FixedHalf = 0x8000;

struct TSinglePoint {
  float X = 0, Y = 0;
  bool operator==(const TSinglePoint&) const = default;
};
struct TSingleRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TSingleRect&) const = default;
};
struct TFixedValueRect {
  TFixedValue Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TFixedValueRect&) const = default;
};

enum TRectRoundMode { rmNearest = 0, rmOuter = 1, rmInner = 2 };

// The wrap modes of a bitmap; they select the index routines of WrapProcs.
enum TWrapMode { wmClamp = 0, wmRepeat = 1, wmMirror = 2 };

// ---- fixed point ---------------------------------------------------------

inline TFixedValue FixedFromInt(int32_t i) {
  return static_cast<TFixedValue>(static_cast<uint32_t>(i) << 16);
}
TFixedValue FixedFromFloat(float s);
inline int32_t FixedToIntFloor(TFixedValue a) {
  return a >> 16;
}
inline int32_t FixedToIntCeil(TFixedValue a) {
  return static_cast<int32_t>((static_cast<int64_t>(a) + 0xFFFF) >> 16);
}
// A half rounds down: 1.5 gives 1, 2.5 gives 2.
inline int32_t FixedToIntRound(TFixedValue a) {
  return static_cast<int32_t>((static_cast<int64_t>(a) + 0x7FFF) >> 16);
}
inline TFixedValue FixedMultiply(TFixedValue a, TFixedValue b) {
  return static_cast<TFixedValue>(static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> 16));
}
// B must not be 0 and the quotient must fit 32 bits.
inline TFixedValue FixedDivide(TFixedValue a, TFixedValue b) {
  return static_cast<TFixedValue>((static_cast<int64_t>(a) * 65536) / b);
}
float HypotSingle(float x, float y);
// To the nearest integer, halves to even (the processor's rounding).
inline int RoundEven(double v) {
  return static_cast<int>(std::nearbyint(v));
}
// A x B / Divisor rounded half away from zero; -1 on overflow or a zero divisor.
int32_t MulDivRound(int32_t a, int32_t b, int32_t divisor);
inline int32_t Fixed8ToInt(int32_t a) {
  return a >> 8;
}
inline int32_t Fixed8HalfToInt(int32_t a) {
  return a >> 9;
}

// ---- points and rectangles -------------------------------------------------

inline TPoint MakePoint(int x, int y) {
  return {x, y};
}
inline TSinglePoint MakeFloatPoint(float x, float y) {
  return {x, y};
}
inline TRect MakeRect(int l, int t, int r, int b) {
  return {l, t, r, b};
}
inline TSingleRect MakeFloatRect(float l, float t, float r, float b) {
  return {l, t, r, b};
}
inline TFixedValueRect MakeFixedRect(TFixedValue l, TFixedValue t, TFixedValue r, TFixedValue b) {
  return {l, t, r, b};
}
TFixedValueRect FixedRectFromRect(const TRect& r);
TSingleRect SingleRectFromRect(const TRect& r);
TRect RectFromSingleRect(const TSingleRect& r, TRectRoundMode mode);
TRect RectFromFixedRect(const TFixedValueRect& r, TRectRoundMode mode);

// Touching rectangles intersect with a zero width or height; disjoint ones
// give (0, 0, 0, 0) and false. Dst may alias either argument.
bool IntersectRects(TRect& dst, const TRect& r1, const TRect& r2);
inline bool RectsEqual(const TRect& a, const TRect& b) {
  return a == b;
}
inline void InflateRectBy(TRect& r, int dx, int dy) {
  r.Left -= dx, r.Top -= dy, r.Right += dx, r.Bottom += dy;
}
inline void OffsetRectBy(TRect& r, int dx, int dy) {
  r.Left += dx, r.Right += dx, r.Top += dy, r.Bottom += dy;
}
inline bool RectIsEmpty(const TRect& r) {
  return r.Right <= r.Left || r.Bottom <= r.Top;
}
inline bool PointInsideRect(const TRect& r, const TPoint& p) {
  return r.Left <= p.X && p.X < r.Right && r.Top <= p.Y && p.Y < r.Bottom;
}

// ---- clamping and wrapping ---------------------------------------------------

inline int32_t ClampByte(int32_t v) {
  return v < 0 ? 0 : v > 255 ? 255 : v;
}
// Max wins when Min > Max.
inline int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}
inline int32_t ClampZeroMax(int32_t v, int32_t hi) {
  return v > hi ? hi : v < 0 ? 0 : v;
}
int32_t ClampUnordered(int32_t v, int32_t bound1, int32_t bound2);
inline void SwapInts(int32_t& a, int32_t& b) {
  int32_t t = a;
  a = b;
  b = t;
}
inline void SortPair(int32_t& a, int32_t& b) {
  if (b < a) SwapInts(a, b);
}
// Sorts the pair and clamps it into Start..Stop-1; true when something is left.
bool ClipSpan(int32_t& a, int32_t& b, int32_t start, int32_t stop);
int32_t DivModInt(int32_t dividend, int32_t divisor, int32_t& remainder);
int32_t WrapIndex(int32_t v, int32_t lo, int32_t hi);
int32_t MirrorIndex(int32_t v, int32_t lo, int32_t hi);

using TWrapProc = int32_t (*)(int32_t value, int32_t lo, int32_t hi);
inline int32_t ClampIndex(int32_t v, int32_t lo, int32_t hi) {
  return ClampInt(v, lo, hi);
}
extern const TWrapProc WrapProcs[3];  // indexed by TWrapMode

// ---- runs of 32-bit values ---------------------------------------------------

using TFillDWordsProc = void (*)(uint32_t* dest, int32_t count, uint32_t value);
// Chosen once at start-up: the SSE2 variant when the processor has it.
extern TFillDWordsProc FillDWords;
void FillDWordsRef(uint32_t* dest, int32_t count, uint32_t value);
void FillDWordsSse2(uint32_t* dest, int32_t count, uint32_t value);
// Copies from the first cell to the last, so an overlap is safe only when
// Dest lies before Source.
void CopyDWords(const uint32_t* source, uint32_t* dest, int32_t count);

}  // namespace bm32

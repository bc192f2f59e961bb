/*
 * Converts coordinates between float, 16.16 fixed point and whole numbers, intersects and clips
 * ranges, folds indices back into a range, and fills or copies runs of 32-bit cells. The functions
 * work on their arguments alone; the shared data is the constant WrapProcs table and the
 * FillDWords pointer, which is set during static initialisation. Nearest rounding differs by
 * source: float edges round halves to even, fixed edges round halves down.
 */
#include "bitmap32/BM32_LowLevel.h"

#include <cmath>
#include <cstring>

#include "bitmap32/BM32_Blend.h"

namespace bm32 {

TFixedValue FixedFromFloat(float s) {
  // nearbyint rounds ties to even in the default rounding mode.
  return static_cast<TFixedValue>(std::llrint(static_cast<double>(s) * 65536.0));
}

float HypotSingle(float x, float y) {
  long double lx = x, ly = y;
  return static_cast<float>(std::sqrt(lx * lx + ly * ly));
}

// The sign is worked out apart from the 64-bit magnitudes and put back at the end, so 7 * 1 / 2
// gives 4 and -7 * 1 / 2 gives -4.
int32_t MulDivRound(int32_t a, int32_t b, int32_t divisor) {
  const bool negative = ((a ^ b ^ divisor) < 0);
  const uint64_t p = static_cast<uint64_t>(std::llabs(a)) * static_cast<uint64_t>(std::llabs(b));
  const uint32_t d = static_cast<uint32_t>(std::llabs(divisor));
  // The quotient must fit 31 bits; a zero divisor lands here too.
  if (static_cast<uint32_t>(static_cast<uint32_t>(p >> 32) * 2u) >= d) return -1;
  uint64_t q = p / d;
  const uint64_t r = p % d;
  // Tests 2r >= d without doubling r, which could overflow for a large d.
  if (d - r <= r) ++q;
  const uint32_t uq = static_cast<uint32_t>(q);
  return negative ? static_cast<int32_t>(0u - uq) : static_cast<int32_t>(uq);
}

TFixedValueRect FixedRectFromRect(const TRect& r) {
  return {FixedFromInt(r.Left), FixedFromInt(r.Top), FixedFromInt(r.Right), FixedFromInt(r.Bottom)};
}

TSingleRect SingleRectFromRect(const TRect& r) {
  return {static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
          static_cast<float>(r.Bottom)};
}

namespace {
int RoundEven(float v) {
  return static_cast<int>(std::lrint(v));
}
int FloorF(float v) {
  return static_cast<int>(std::floor(v));
}
int CeilF(float v) {
  return static_cast<int>(std::ceil(v));
}

// An inner rectangle thinner than a pixel comes out crossed: 1.2 to 1.8 gives Left 2 and Right 1.
// Right is raised to 2, leaving it empty but ordered.
void RaiseInnerEdges(TRect& r) {
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
}
}  // namespace

TRect RectFromSingleRect(const TSingleRect& r, TRectRoundMode mode) {
  TRect out;
  switch (mode) {
    case rmOuter:
      out = {FloorF(r.Left), FloorF(r.Top), CeilF(r.Right), CeilF(r.Bottom)};
      break;
    case rmInner:
      out = {CeilF(r.Left), CeilF(r.Top), FloorF(r.Right), FloorF(r.Bottom)};
      RaiseInnerEdges(out);
      break;
    default:
      out = {RoundEven(r.Left), RoundEven(r.Top), RoundEven(r.Right), RoundEven(r.Bottom)};
  }
  return out;
}

TRect RectFromFixedRect(const TFixedValueRect& r, TRectRoundMode mode) {
  TRect out;
  switch (mode) {
    case rmOuter:
      out = {FixedToIntFloor(r.Left), FixedToIntFloor(r.Top), FixedToIntCeil(r.Right),
             FixedToIntCeil(r.Bottom)};
      break;
    case rmInner:
      out = {FixedToIntCeil(r.Left), FixedToIntCeil(r.Top), FixedToIntFloor(r.Right),
             FixedToIntFloor(r.Bottom)};
      RaiseInnerEdges(out);
      break;
    default:
      out = {FixedToIntRound(r.Left), FixedToIntRound(r.Top), FixedToIntRound(r.Right),
             FixedToIntRound(r.Bottom)};
  }
  return out;
}

bool IntersectRects(TRect& dst, const TRect& r1, const TRect& r2) {
  TRect r{std::max(r1.Left, r2.Left), std::max(r1.Top, r2.Top), std::min(r1.Right, r2.Right),
          std::min(r1.Bottom, r2.Bottom)};
  if (r.Right >= r.Left && r.Bottom >= r.Top) {
    dst = r;
    return true;
  }
  dst = TRect{};
  return false;
}

int32_t ClampUnordered(int32_t v, int32_t bound1, int32_t bound2) {
  if (bound2 < bound1) SwapInts(bound1, bound2);
  return v < bound1 ? bound1 : v > bound2 ? bound2 : v;
}

// A span outside the range is left crossed: 10..12 against 0..8 becomes 10..7 and false, so a and
// b are usable only after true.
bool ClipSpan(int32_t& a, int32_t& b, int32_t start, int32_t stop) {
  SortPair(a, b);
  if (a < start) a = start;
  if (b > stop - 1) b = stop - 1;
  return b >= a;
}

int32_t DivModInt(int32_t dividend, int32_t divisor, int32_t& remainder) {
  remainder = dividend % divisor;
  return dividend / divisor;
}

// Both index routines work in 64 bits so that values near the ends of the
// integer range cannot overflow, and treat an empty range as its lower end
// rather than dividing by zero.
int32_t WrapIndex(int32_t v, int32_t lo, int32_t hi) {
  const int64_t size = int64_t{hi} - lo + 1;
  if (size <= 0) return lo;
  if (v >= lo) return static_cast<int32_t>(lo + (int64_t{v} - lo) % size);
  // Counting back from hi keeps the remainder at zero or below: with 0..3, -2 gives 3 + (-5 % 4) =
  // 2.
  return static_cast<int32_t>(hi + (int64_t{v} - hi) % size);
}

int32_t MirrorIndex(int32_t v, int32_t lo, int32_t hi) {
  const int64_t size = int64_t{hi} - lo + 1;
  if (size <= 0) return lo;
  int64_t q, r;
  if (v >= lo) {
    q = (int64_t{v} - lo) / size;
    r = (int64_t{v} - lo) % size;
    r += lo;
  } else {
    q = (int64_t{v} - hi) / size;
    r = (int64_t{v} - hi) % size;
    r += hi;
  }
  // Odd periods run backwards. With 0..3, 4 has q 1 and r 0 and becomes 3; -1 has q -1 and r 3 and
  // becomes 0, so edge cells repeat.
  if (q & 1) r = int64_t{lo} + hi - r;
  return static_cast<int32_t>(r);
}

const TWrapProc WrapProcs[3] = {ClampIndex, WrapIndex, MirrorIndex};

void FillDWordsRef(uint32_t* dest, int32_t count, uint32_t value) {
  for (int32_t i = 0; i < count; ++i) dest[i] = value;
}

namespace {
TFillDWordsProc SelectFillRoutine() {
  return ProcessorHasSSE2() ? FillDWordsSse2 : FillDWordsRef;
}
}  // namespace

// Set by a run-time call, so a static initialiser in another source file that runs earlier may
// still find it null.
TFillDWordsProc FillDWords = SelectFillRoutine();

void CopyDWords(const uint32_t* source, uint32_t* dest, int32_t count) {
  if (count <= 0 || source == dest) return;
  // memmove would also be right for the overlap the callers allow; it is the
  // fastest forward copy available.
  if (dest < source || dest >= source + count) {
    std::memmove(dest, source, static_cast<size_t>(count) * 4);
  } else {
    // Dest starts inside the source run, so cells already written are read again: A B C D copied
    // one cell up with count 3 becomes A A A A, not A A B C.
    for (int32_t i = 0; i < count; ++i) dest[i] = source[i];
  }
}

}  // namespace bm32

/*
 * Applies a 32-bit mask to a run of pixels, four per register, with one instance per operation, in
 * the order of TMaskOp by which the table is indexed.
 */
#include <emmintrin.h>

#include "bitmap32/BM32_Filters.h"

namespace bm32 {

namespace {

template <TMaskOp Op>
inline __m128i Apply(__m128i v, __m128i m) {
  if constexpr (Op == moXor) return _mm_xor_si128(v, m);
  if constexpr (Op == moAnd) return _mm_and_si128(v, m);
  return _mm_or_si128(v, m);
}

// Sixteen pixels per round, the rest one at a time.
template <TMaskOp Op>
void FromSse2(const TColor32* src, TColor32* dst, int32_t count, uint32_t mask) {
  const __m128i m = _mm_set1_epi32(static_cast<int>(mask));
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    for (int k = 0; k < 16; k += 4) {
      // Unaligned loads and stores, as a row may start at any pixel.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + k), Apply<Op>(v, m));
    }
  }
  // With 35 pixels, two rounds cover 32 and this loop the last three, never touching memory past
  // the run.
  for (; i < count; ++i) {
    const __m128i v = _mm_cvtsi32_si128(static_cast<int>(src[i]));
    dst[i] = static_cast<TColor32>(_mm_cvtsi128_si32(Apply<Op>(v, m)));
  }
}

}  // namespace

const TMaskRowFrom MaskRowFromSse2[3] = {FromSse2<moXor>, FromSse2<moAnd>, FromSse2<moOr>};

}  // namespace bm32

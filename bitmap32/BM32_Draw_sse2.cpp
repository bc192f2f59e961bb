/*
 * Mixes two by two pixels into one, all four channels at once, first along each row and then
 * between the rows.
 */
#include <emmintrin.h>

#include "bitmap32/BM32_Draw.h"

namespace bm32 {

TColor32 InterpolateBilinearSse2(uint32_t wx, uint32_t wy, const TColor32* p, const TColor32* q) {
  const __m128i zero = _mm_setzero_si128();
  // Lanes 0-3 hold P0 (Q0) and 4-7 P1 (Q1).
  const __m128i pv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  const __m128i qv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
  const __m128i wxv = _mm_set1_epi16(static_cast<short>(wx));
  auto mix = [&](__m128i v) {
    const __m128i left = v, right = _mm_unpackhi_epi64(v, v);
    // The difference may be negative and the product may wrap, but the final sum is at most 255 *
    // 256 and so comes out right in 16 bits. Left 10, right 200, weight 128: -24320 + 51200 =
    // 26880, and >> 8 gives 105.
    __m128i r = _mm_mullo_epi16(_mm_sub_epi16(left, right), wxv);
    return _mm_srli_epi16(_mm_add_epi16(r, _mm_slli_epi16(right, 8)), 8);
  };
  const __m128i top = mix(pv), bottom = mix(qv);
  __m128i r = _mm_mullo_epi16(_mm_sub_epi16(top, bottom), _mm_set1_epi16(static_cast<short>(wy)));
  r = _mm_srli_epi16(_mm_add_epi16(r, _mm_slli_epi16(bottom, 8)), 8);
  return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
}

}  // namespace bm32

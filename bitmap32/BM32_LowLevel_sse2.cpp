/*
 * Fills a run of cells with one 32-bit value through aligned SSE2 stores, as the alternative to
 * FillDWordsRef.
 */
#include <emmintrin.h>

#include "bitmap32/BM32_LowLevel.h"

namespace bm32 {

void FillDWordsSse2(uint32_t* dest, int32_t count, uint32_t value) {
  if (count <= 0) return;
  int32_t i = 0;
  // Single cells up to a 16-byte boundary, then whole vectors.
  while (i < count && (reinterpret_cast<uintptr_t>(dest + i) & 15) != 0) dest[i++] = value;
  const __m128i v = _mm_set1_epi32(static_cast<int>(value));
  // From an aligned start, 23 cells go as one pass of 16, one vector of 4 and 3 single cells.
  for (; i + 16 <= count; i += 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(dest + i), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(dest + i + 4), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(dest + i + 8), v);
    _mm_store_si128(reinterpret_cast<__m128i*>(dest + i + 12), v);
  }
  for (; i + 4 <= count; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(dest + i), v);
  for (; i < count; ++i) dest[i] = value;
}

}  // namespace bm32

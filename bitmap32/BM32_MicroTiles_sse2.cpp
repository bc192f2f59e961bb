#include <emmintrin.h>

#include "bitmap32/BM32_MicroTiles.h"

namespace bm32 {

void TileBoxUnionSse2(TTileBox& dst, TTileBox src) {
  if (dst == TileBoxFull || src == 0) return;
  if (TileBoxLeft(src) == TileBoxRight(src) || TileBoxTop(src) == TileBoxBottom(src)) return;
  if (dst == 0 || src == TileBoxFull) {
    dst = src;
    return;
  }
  // Left and Top take the byte-wise minimum, Right and Bottom the maximum.
  __m128i a = _mm_cvtsi32_si128(static_cast<int>(dst));
  __m128i b = _mm_cvtsi32_si128(static_cast<int>(src));
  uint32_t lo = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_min_epu8(a, b)));
  uint32_t hi = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_max_epu8(a, b)));
  dst = (lo & 0xFFFF0000u) | (hi & 0x0000FFFFu);
}

}  // namespace bm32

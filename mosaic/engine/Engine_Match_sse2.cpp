// The signature distances with SSE2: one sum of absolute byte differences
// per half signature. Gives exactly the portable routine's sums.
#include <emmintrin.h>

#include "mosaic/engine/Engine_Match_p.h"

namespace mosaic {

void SignatureDistancesSse2(const uint8_t* packed, int count, const uint8_t* cell, uint16_t* out) {
  const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell));
  const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell + 16));
  for (int i = 0; i < count; ++i, packed += PackedSignatureSize) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 16));
    // Each sum leaves two 16-bit partial sums, one per 8-byte half.
    const __m128i s = _mm_add_epi64(_mm_sad_epu8(a, c0), _mm_sad_epu8(b, c1));
    out[i] = static_cast<uint16_t>(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
  }
}

}  // namespace mosaic

// The signature distances with AVX2: a whole signature in one sum of
// absolute byte differences. Gives exactly the portable routine's sums.
#include <immintrin.h>

#include "mosaic/engine/Engine_Match_p.h"

namespace mosaic {

void SignatureDistancesAvx2(const uint8_t* packed, int count, const uint8_t* cell, uint16_t* out) {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cell));
  int i = 0;
  // Four signatures at a time: their four partial sums each are folded
  // together before one store of four distances.
  for (; i + 4 <= count; i += 4, packed += 4 * PackedSignatureSize) {
    const __m256i s0 =
        _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed)), c);
    const __m256i s1 =
        _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + 32)), c);
    const __m256i s2 =
        _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + 64)), c);
    const __m256i s3 =
        _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + 96)), c);
    // Each sum leaves four partial sums a0..a3 of signature a, in the low
    // word of each 64-bit element (a0 a1 | a2 a3 by 128-bit lane). Two packs
    // gather them as 16-bit words, a0 a1 b0 b1 c0 c1 d0 d1 | a2 a3 b2 b3 ...,
    // and one multiply-add by 1 sums the pairs.
    const __m256i s01 = _mm256_packs_epi32(s0, s1);
    const __m256i s23 = _mm256_packs_epi32(s2, s3);
    const __m256i h = _mm256_madd_epi16(_mm256_packs_epi32(s01, s23), _mm256_set1_epi16(1));
    const __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    const __m128i words = _mm_packs_epi32(sum, sum);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), words);
  }
  for (; i < count; ++i, packed += PackedSignatureSize) {
    const __m256i s =
        _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed)), c);
    const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    out[i] = static_cast<uint16_t>(_mm_cvtsi128_si32(t) + _mm_extract_epi16(t, 4));
  }
}

}  // namespace mosaic

// The kernel stretch passes with AVX2; only this file gets -mavx2. Both give
// exactly the portable passes' integers.
#include <immintrin.h>

#include "bitmap32/BM32_Resamplers_p.h"

namespace bm32 {

namespace {

bool WeightsFitIn16Bits(const int32_t* weights, int taps) {
  for (int t = 0; t < taps; ++t)
    if (weights[t] < -32768 || weights[t] > 32767) return false;
  return true;
}

}  // namespace

// Eight columns (32 bytes) at a time, every tap summed in registers before
// one store, so the accumulator is written once per row instead of once per
// tap. Two rows go into each multiply-add: their bytes, widened to 16 bits,
// are paired channel by channel with the pair of weights. Even and odd
// channel bytes are widened by masking and shifting, which keeps the shuffle
// unit free for the pairing.
void VerticalPassAvx2(const uint8_t* const* rows, const int32_t* weights, int taps, int n,
                      int32_t* acc) {
  if (taps <= 0 || !WeightsFitIn16Bits(weights, taps)) {
    VerticalPassBody(rows, weights, taps, n, acc);
    return;
  }
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const __m256i zero = _mm256_setzero_si256();
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    // Per 128-bit lane of four pixels: e0 = p0c0 p0c2 p1c0 p1c2,
    // e1 = p2c0 p2c2 p3c0 p3c2, o0 and o1 the same for channels 1 and 3.
    __m256i e0 = zero, e1 = zero, o0 = zero, o1 = zero;
    for (int t = 0; t < taps; t += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + k));
      const bool pair = t + 1 < taps;
      const __m256i b =
          pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t + 1] + k)) : zero;
      const uint32_t w1 = pair ? static_cast<uint32_t>(weights[t + 1]) : 0;
      const __m256i w = _mm256_set1_epi32(
          static_cast<int32_t>((static_cast<uint32_t>(weights[t]) & 0xFFFF) | w1 << 16));
      const __m256i ae = _mm256_and_si256(a, lowBytes), ao = _mm256_srli_epi16(a, 8);
      const __m256i be = _mm256_and_si256(b, lowBytes), bo = _mm256_srli_epi16(b, 8);
      e0 = _mm256_add_epi32(e0, _mm256_madd_epi16(_mm256_unpacklo_epi16(ae, be), w));
      e1 = _mm256_add_epi32(e1, _mm256_madd_epi16(_mm256_unpackhi_epi16(ae, be), w));
      o0 = _mm256_add_epi32(o0, _mm256_madd_epi16(_mm256_unpacklo_epi16(ao, bo), w));
      o1 = _mm256_add_epi32(o1, _mm256_madd_epi16(_mm256_unpackhi_epi16(ao, bo), w));
    }
    // Back to pixel order: p0..p3 hold pixels 0..3 in the low lane, 4..7 high.
    const __m256i p0 = _mm256_unpacklo_epi32(e0, o0), p1 = _mm256_unpackhi_epi32(e0, o0);
    const __m256i p2 = _mm256_unpacklo_epi32(e1, o1), p3 = _mm256_unpackhi_epi32(e1, o1);
    auto* out = reinterpret_cast<__m256i*>(acc + k);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
  }
  for (; k < n; ++k) {
    int32_t s = 0;
    for (int t = 0; t < taps; ++t) s += weights[t] * rows[t][k];
    acc[k] = s;
  }
}

// Two columns (both halves of a register) per multiply, the halves added
// at the end of each cluster.
void HorizontalPassAvx2(const int32_t* acc, const int32_t* first, const int32_t* weights,
                        const int32_t* start, int count, bool clamp, TColor32* out) {
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m128i top = _mm_set1_epi32(0xFF0000), byte = _mm_set1_epi32(0xFF);
  for (int i = 0; i < count; ++i) {
    const int32_t* a = acc + first[i];
    __m256i s = _mm256_setzero_si256();
    for (int e = start[i]; e < start[i + 1]; e += 2, a += 8) {
      const __m256i w = _mm256_permutevar8x32_epi32(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + e))),
          spread);
      s = _mm256_add_epi32(
          s, _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), w));
    }
    __m128i r = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    if (clamp)
      r = _mm_srli_epi32(_mm_min_epi32(_mm_max_epi32(r, _mm_setzero_si128()), top), 16);
    else
      r = _mm_and_si128(_mm_srli_epi32(r, 16), byte);
    r = _mm_packus_epi32(r, r);
    out[i] = static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
  }
}

}  // namespace bm32

// The processor variant of the mixing routines. Its combine rounds once,
// (X * W + Y * (256 - W) + 128) >> 8 per channel, where the portable one
// rounds the two products apart; callers and stored results depend on each
// variant keeping its own rounding, so neither is "fixed" towards the other.
#include <emmintrin.h>

#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_LowLevel.h"

namespace bm32 {

namespace {

inline __m128i Widen(TColor32 c) {
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_setzero_si128());
}

inline TColor32 Narrow(__m128i v) {
  return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// ((x - y) * w + y * 256 + 128) >> 8 in 16-bit lanes. The true value stays in
// 0..65535, so the wrapping lane arithmetic gives it exactly.
inline __m128i Mix16(__m128i x, __m128i y, __m128i w) {
  __m128i r = _mm_mullo_epi16(_mm_sub_epi16(x, y), w);
  r = _mm_add_epi16(r, _mm_slli_epi16(y, 8));
  r = _mm_add_epi16(r, _mm_set1_epi16(128));
  return _mm_srli_epi16(r, 8);
}

inline TColor32 Combine(TColor32 x, TColor32 y, uint32_t w) {
  return Narrow(Mix16(Widen(x), Widen(y), _mm_set1_epi16(static_cast<short>(w))));
}

// Mixes four pixels of Src over Dst with the per-pixel weights in W (one
// 32-bit lane per pixel, each 0..255).
inline __m128i Mix4(__m128i src, __m128i dst, __m128i w32) {
  const __m128i zero = _mm_setzero_si128();
  // Weight into every 16-bit lane of its pixel.
  __m128i w16 = _mm_or_si128(w32, _mm_slli_epi32(w32, 16));
  __m128i wlo = _mm_unpacklo_epi32(w16, w16);
  __m128i whi = _mm_unpackhi_epi32(w16, w16);
  __m128i lo = Mix16(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero), wlo);
  __m128i hi = Mix16(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero), whi);
  return _mm_packus_epi16(lo, hi);
}

inline __m128i Load(const TColor32* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(TColor32* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline TColor32 PerChannel(TColor32 x, TColor32 y, __m128i (*op)(__m128i, __m128i)) {
  return static_cast<TColor32>(_mm_cvtsi128_si32(
      op(_mm_cvtsi32_si128(static_cast<int>(x)), _mm_cvtsi32_si128(static_cast<int>(y)))));
}

}  // namespace

TColor32 CombineColorsSse2(TColor32 x, TColor32 y, uint32_t w) {
  return Combine(x, y, w);
}

void CombineColorIntoSse2(TColor32 x, TColor32& y, uint32_t w) {
  if ((w & 0xFFFF) == 0) return;
  if (w == 255) {
    y = x;
    return;
  }
  y = Combine(x, y, w);
}

TColor32 BlendColorsSse2(TColor32 f, TColor32 b) {
  return Combine(f, b, f >> 24);
}

void BlendColorIntoSse2(TColor32 f, TColor32& b) {
  const uint32_t fa = f >> 24;
  if (fa == 0) return;
  if (fa == 255) {
    b = f;
    return;
  }
  b = Combine(f, b, fa);
}

TColor32 BlendColorsMasterSse2(TColor32 f, TColor32 b, uint32_t m) {
  const uint32_t w = ((m + 1) * (f >> 24)) >> 8;
  if (w == 0) return b;
  return Combine(f, b, w);
}

void BlendColorIntoMasterSse2(TColor32 f, TColor32& b, uint32_t m) {
  const uint32_t fa = f >> 24;
  if (fa == 0) return;
  const uint32_t w = ((m + 1) * fa) >> 8;
  if (w == 0) return;
  b = Combine(f, b, w);
}

namespace {

// Four pixels of BlendRow. A weight of 0 gives the destination exactly; an
// opaque source must be copied, which the same formula does with the weight
// 256: (X * 256 + 128) >> 8 = X. The lanes wrap in between but the true
// value stays in 0..65535.
inline __m128i Half(__m128i s16, __m128i d16) {
  __m128i w = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  w = _mm_sub_epi16(w, _mm_cmpeq_epi16(w, _mm_set1_epi16(255)));
  return Mix16(s16, d16, w);
}

inline __m128i Blend4(__m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = Half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
  const __m128i hi = Half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
  return _mm_packus_epi16(lo, hi);
}

}  // namespace

void BlendRowSse2(const TColor32* src, TColor32* dst, int32_t count) {
  int32_t i = 0;
  // Two independent groups per round keep both multipliers busy.
  for (; i + 8 <= count; i += 8) {
    const __m128i a = Blend4(Load(src + i), Load(dst + i));
    const __m128i b = Blend4(Load(src + i + 4), Load(dst + i + 4));
    Store(dst + i, a);
    Store(dst + i + 4, b);
  }
  for (; i + 4 <= count; i += 4) Store(dst + i, Blend4(Load(src + i), Load(dst + i)));
  for (; i < count; ++i) BlendColorIntoSse2(src[i], dst[i]);
}

void BlendRowMasterSse2(const TColor32* src, TColor32* dst, int32_t count, uint32_t m) {
  int32_t i = 0;
  // Master alphas above 255 give weights the 16-bit lanes cannot hold; they
  // take the one-pixel path.
  const int32_t vectorEnd = m > 255 ? 0 : count;
  const __m128i mv = _mm_set1_epi32(static_cast<int>(m));
  const __m128i one = _mm_set1_epi32(1);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= vectorEnd; i += 4) {
    const __m128i s = Load(src + i);
    const __m128i d = Load(dst + i);
    const __m128i fa = _mm_srli_epi32(s, 24);
    // W = ((Fa + 1) * M) >> 8 in 32-bit lanes; SSE2 has no 32-bit low
    // multiply, so it goes through the even and odd 64-bit products.
    const __m128i f1 = _mm_add_epi32(fa, one);
    const __m128i even = _mm_mul_epu32(f1, mv);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(f1, 32), mv);
    __m128i w = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                   _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    w = _mm_srli_epi32(w, 8);
    // A zero alpha skips the pixel; a zero weight gives the destination exactly.
    w = _mm_andnot_si128(_mm_cmpeq_epi32(fa, zero), w);
    Store(dst + i, Mix4(s, d, w));
  }
  for (; i < count; ++i) {
    const uint32_t fa = src[i] >> 24;
    if (fa == 0) continue;
    const uint32_t w = ((fa + 1) * m) >> 8;
    if (w != 0) dst[i] = Combine(src[i], dst[i], w);
  }
}

void CombineRowSse2(const TColor32* src, TColor32* dst, int32_t count, uint32_t w) {
  if (count <= 0 || w == 0) return;
  if (w == 255) {
    CopyDWords(src, dst, count);
    return;
  }
  int32_t i = 0;
  const __m128i wv = _mm_set1_epi32(static_cast<int>(w));
  for (; i + 4 <= count; i += 4) Store(dst + i, Mix4(Load(src + i), Load(dst + i), wv));
  for (; i < count; ++i) dst[i] = Combine(src[i], dst[i], w);
}

TColor32 AddColorsSse2(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](__m128i a, __m128i b) { return _mm_adds_epu8(a, b); });
}
TColor32 SubtractColorsSse2(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](__m128i a, __m128i b) { return _mm_subs_epu8(a, b); });
}
TColor32 MaxColorsSse2(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](__m128i a, __m128i b) { return _mm_max_epu8(a, b); });
}
TColor32 MinColorsSse2(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](__m128i a, __m128i b) { return _mm_min_epu8(a, b); });
}
TColor32 DifferenceColorsSse2(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  });
}
// Rounds halves up, unlike the portable variant.
TColor32 AverageColorsSse2(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](__m128i a, __m128i b) { return _mm_avg_epu8(a, b); });
}

TColor32 ModulateColorsSse2(TColor32 x, TColor32 y) {
  return Narrow(_mm_srli_epi16(_mm_mullo_epi16(Widen(x), Widen(y)), 8));
}

TColor32 ExclusionColorsSse2(TColor32 x, TColor32 y) {
  const __m128i a = Widen(x), b = Widen(y);
  const __m128i p = _mm_srli_epi16(_mm_mullo_epi16(a, b), 7);
  return Narrow(_mm_sub_epi16(_mm_add_epi16(a, b), p));
}

TColor32 ScaleColorSse2(TColor32 c, uint32_t s) {
  // The weight is a table index in this variant, so it is meant to be 0..255.
  const uint32_t w = s > 255 ? 255 : s;
  return Narrow(
      _mm_srli_epi16(_mm_mullo_epi16(Widen(c), _mm_set1_epi16(static_cast<short>(w))), 8));
}

}  // namespace bm32

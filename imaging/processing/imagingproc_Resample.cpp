// Resampling: the kernels, the dispatcher and the separable kernel path that
// spreads both passes over worker threads.
//
// Weights are kept as normalised single-precision floats rather than small
// fixed-point integers: at a strong shrink (one pixel per cell of a mosaic,
// a thousand source pixels and more) each weight is a tiny fraction, and
// 8-bit weights round to zero, turning the cell black. Per list the weights
// are accumulated densely over the contiguous run of source indexes they
// touch, so the mirrored samples at the edges merge into their pixel and the
// inner loops read memory in order. Where a 24-bit row's clusters are short
// enough, the horizontal pass turns them into 16-bit integers, fine enough
// there and twice as many per operation.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_Convert.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_p.h"
#include "platform/System.h"

namespace imaging {

// ---- Kernels ----

double Sinc(double x) {
  if (x == 0) return 1;
  const double px = x * std::numbers::pi;
  return std::sin(px) / px;
}

double KernelTriangle(double x) {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}

double KernelHermite(double x) {
  x = std::fabs(x);
  return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}

double KernelBell(double x) {
  x = std::fabs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
  return 0;
}

double KernelBSpline(double x) {
  x = std::fabs(x);
  if (x < 1) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
  if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6.0;
  return 0;
}

double KernelLanczos3(double x) {
  return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0;
}

double KernelMitchell(double x) {
  x = std::fabs(x);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3.0) / 6.0;
  if (x < 2) return (-7.0 / 3.0 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3.0) / 6.0;
  return 0;
}

double KernelBox(double x) {
  return x > -0.5 && x <= 0.5 ? 1 : 0;
}

double KernelLinear(double x) {
  if (x >= -1 && x < 0) return 1 + x;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

const TResampleKernelRecord ResampleKernels[14] = {
    {nullptr, 0},       {KernelTriangle, 1}, {KernelHermite, 1},  {KernelBell, 1.5},
    {KernelBSpline, 2}, {KernelLanczos3, 3}, {KernelMitchell, 2}, {KernelBox, 1},
    {KernelLinear, 1},  {nullptr, 0},        {nullptr, 0},        {nullptr, 0},
    {nullptr, 0},       {nullptr, 0},
};

// ---- Contributor lists ----

namespace {

// For each destination index: the first source index, the number of
// consecutive source samples and their weights (summing to 1).
struct TContributors {
  std::vector<int> start, count;
  std::vector<size_t> offset;
  std::vector<float> weights;
};

// The scale maps the first and last source pixels onto the first and last
// destination pixels.
double AxisScale(int src, int dst) {
  if (src == 1 || dst == 1) return static_cast<double>(dst) / src;
  return static_cast<double>(dst - 1) / (src - 1);
}

TContributors BuildContributors(int srcLen, int dstLen, double scale, TResampleKernel kernel,
                                double support) {
  TContributors c;
  c.start.resize(dstLen);
  c.count.resize(dstLen);
  c.offset.resize(dstLen);
  const double halfWidth = scale >= 1 ? support : support / scale;
  const double stretch = scale >= 1 ? 1 : 1 / scale;
  std::vector<double> dense(srcLen);
  for (int i = 0; i < dstLen; ++i) {
    const double centre = i / scale;
    const int64_t left = static_cast<int64_t>(std::floor(centre - halfWidth));
    const int64_t right = static_cast<int64_t>(std::ceil(centre + halfWidth));
    // Mirror at the edges (-1 reads pixel 1, S reads S - 1), then limit.
    auto source = [srcLen](int64_t j) {
      const int64_t n = j < 0 ? -j : (j >= srcLen ? 2 * int64_t{srcLen} - 1 - j : j);
      return static_cast<int>(std::clamp<int64_t>(n, 0, srcLen - 1));
    };
    auto weight = [&](int64_t j) {
      return kernel((centre - static_cast<double>(j)) / stretch) / stretch;
    };
    int lo = srcLen, hi = -1;
    for (int64_t j = left; j <= right; ++j) {
      if (weight(j) == 0) continue;
      const int n = source(j);
      lo = std::min(lo, n);
      hi = std::max(hi, n);
    }
    double total = 0;
    if (hi >= lo) {
      std::fill(dense.begin() + lo, dense.begin() + hi + 1, 0.0);
      for (int64_t j = left; j <= right; ++j) {
        const double w = weight(j);
        if (w == 0) continue;
        dense[source(j)] += w;
        total += w;
      }
    }
    c.offset[i] = c.weights.size();
    if (hi < lo) {  // every weight was zero: the sample stays black
      c.start[i] = 0;
      c.count[i] = 0;
      continue;
    }
    const double norm = total != 0 ? 1 / total : 1;
    c.start[i] = lo;
    c.count[i] = hi - lo + 1;
    for (int n = lo; n <= hi; ++n) c.weights.push_back(static_cast<float>(dense[n] * norm));
  }
  return c;
}

// ---- The two passes ----

typedef float v4f __attribute__((vector_size(16)));

inline uint16_t ToFixed(float v) {
  // Intermediate samples keep 8 fractional bits; overshoot is cut as the
  // final samples are.
  float t = v * 256.0f + 0.5f;
  t = t < 0 ? 0 : (t > 65280.0f ? 65280.0f : t);
  return static_cast<uint16_t>(t);
}

inline uint8_t ToByte(float v) {
  float t = v + 0.5f;
  t = t < 0 ? 0 : (t > 255.0f ? 255.0f : t);
  return static_cast<uint8_t>(t);
}

// The horizontal weights of three-channel rows as 16-bit integers (1/16384
// steps), for the multiply-adds that take two neighbouring pixels at once.
// Each cluster starts at an even source pixel (a zero weight leads when its
// first pixel is odd) and is padded with zeros to a multiple of four, so
// that one 32-byte step takes two pixel pairs. The weights of a cluster sum
// to exactly 16384, so flat colours come through unchanged.
struct TPairWeights {
  std::vector<int32_t> firstPair;  // per destination column: source pixel / 2
  std::vector<int32_t> quads;      // per destination column: the start of its weights / 4
  std::vector<int16_t> weights;
};

constexpr int kPairWeightOne = 16384;
// Beyond this many taps a cluster's weights get too coarse in 1/16384 steps
// (a strong shrink); the floating-point row loop takes those, and any
// cluster with a weight beyond the 16-bit range.
constexpr int kMostPairTaps = 128;

bool BuildPairWeights(const TContributors& c, TPairWeights& t) {
  const int n = static_cast<int>(c.start.size());
  for (int x = 0; x < n; ++x)
    if (c.count[x] > kMostPairTaps) return false;
  t.firstPair.resize(n);
  t.quads.resize(n + 1);
  t.weights.clear();
  for (int x = 0; x < n; ++x) {
    const int lead = c.start[x] & 1, taps = lead + c.count[x];
    const size_t at = t.weights.size();
    t.firstPair[x] = c.start[x] / 2;
    t.quads[x] = static_cast<int32_t>(at / 4);
    t.weights.resize(at + (taps + 3) / 4 * 4, 0);
    if (c.count[x] == 0) continue;  // no weight: the sample stays black
    int sum = 0, largest = 0;
    for (int k = 0; k < c.count[x]; ++k) {
      const int w = static_cast<int>(std::lround(c.weights[c.offset[x] + k] * kPairWeightOne));
      if (w < -32768 || w > 32767) return false;
      t.weights[at + lead + k] = static_cast<int16_t>(w);
      sum += w;
      if (std::abs(w) > std::abs(t.weights[at + lead + largest])) largest = k;
    }
    const int fixed = t.weights[at + lead + largest] + kPairWeightOne - sum;
    if (fixed < -32768 || fixed > 32767) return false;
    t.weights[at + lead + largest] = static_cast<int16_t>(fixed);
  }
  t.quads[n] = static_cast<int32_t>(t.weights.size() / 4);
  return true;
}

// Int16 values per pixel pair (pixels 2m and 2m + 1): their first, second
// and third channels side by side, then two zeros; the pairs past the row
// are zeros, so the padded clusters read zeros there.
constexpr int kPairLanes = 8;
size_t PairRowLength(int w) {
  return (static_cast<size_t>(w) / 2 + 3) * kPairLanes;
}

void PairRow3Ref(const uint8_t* in, int w, int16_t* pairs) {
  std::fill(pairs, pairs + PairRowLength(w), int16_t{0});
  for (int x = 0; x < w; ++x, in += 3) {
    int16_t* p = pairs + (x / 2) * kPairLanes + (x & 1);
    p[0] = in[0];
    p[2] = in[1];
    p[4] = in[2];
  }
}

// The intermediate sample of a weighted sum: 8 fractional bits, cut at 0
// and 255 as the float path cuts them.
inline uint16_t PairSumToFixed(int32_t s) {
  return static_cast<uint16_t>(std::clamp((s + 32) >> 6, 0, 65280));
}

void HorizontalPairs3Ref(const int16_t* pairs, const TPairWeights& t, int dstW, uint16_t* out) {
  for (int x = 0; x < dstW; ++x, out += 3) {
    const int16_t* p = pairs + static_cast<size_t>(t.firstPair[x]) * kPairLanes;
    const int16_t* w = t.weights.data() + static_cast<size_t>(t.quads[x]) * 4;
    int32_t s[3] = {0, 0, 0};
    for (int k = 0, n = (t.quads[x + 1] - t.quads[x]) * 2; k < n; ++k, p += kPairLanes)
      for (int c = 0; c < 3; ++c) s[c] += w[2 * k] * p[2 * c] + w[2 * k + 1] * p[2 * c + 1];
    for (int c = 0; c < 3; ++c) out[c] = PairSumToFixed(s[c]);
  }
}

struct TKernelPass {
  TIEBitmap* src;
  TIEBitmap* dst;
  int channels;  // 3 (ie24RGB) or 1 (ie8g and ie1g sources)
  bool bits;     // a 1-bit source: a set bit counts 255
  bool spread;   // one channel written to all three bytes of an ie24RGB row
  int srcW, srcH, dstW, dstH;
  TContributors cols, rows;
  TPairWeights pairCols;  // empty when the floating-point loop does the horizontal pass
  // dstW x srcH x channels; left uninitialised so that the workers, not the
  // caller, touch its pages first.
  std::unique_ptr<uint16_t[]> inter;
  size_t interStride;
};

// Eight-lane vectors pass only between functions compiled alike.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float v8f __attribute__((vector_size(32)));
typedef int32_t v8i __attribute__((vector_size(32)));
typedef uint16_t v8u16 __attribute__((vector_size(16)));

template <class V>
inline V Load(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline v4f Halves(v8f a) {
  return v4f{a[0], a[1], a[2], a[3]} + v4f{a[4], a[5], a[6], a[7]};
}

// The row loops are written once and compiled twice, for any processor and
// with AVX2 and FMA (eight lanes: two pixels of the horizontal pass or eight
// samples of the vertical one per operation); start-up picks the version.

// Three-channel sums of one row: Row holds a v4f per source pixel (fourth
// lane zero), two pixels per eight-lane multiply, four sums in turn so that
// none waits on its own additions.
[[gnu::always_inline]] inline void HorizontalSums3Body(const v4f* row, const TContributors& c,
                                                       int dstW, uint16_t* out) {
  for (int x = 0; x < dstW; ++x, out += 3) {
    const float* w = c.weights.data() + c.offset[x];
    const v4f* s = row + c.start[x];
    const int n = c.count[x];
    v8f a0 = {}, a1 = a0, a2 = a0, a3 = a0;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
      // Eight weights loaded once, each pair spread over the two pixels.
      const v8f wk = Load<v8f>(w + k);
      a0 += Load<v8f>(s + k) * __builtin_shufflevector(wk, wk, 0, 0, 0, 0, 1, 1, 1, 1);
      a1 += Load<v8f>(s + k + 2) * __builtin_shufflevector(wk, wk, 2, 2, 2, 2, 3, 3, 3, 3);
      a2 += Load<v8f>(s + k + 4) * __builtin_shufflevector(wk, wk, 4, 4, 4, 4, 5, 5, 5, 5);
      a3 += Load<v8f>(s + k + 6) * __builtin_shufflevector(wk, wk, 6, 6, 6, 6, 7, 7, 7, 7);
    }
    for (; k + 2 <= n; k += 2)
      a0 += Load<v8f>(s + k) * v8f{w[k], w[k], w[k], w[k], w[k + 1], w[k + 1], w[k + 1], w[k + 1]};
    v4f acc = Halves((a0 + a1) + (a2 + a3));
    if (k < n) acc += s[k] * w[k];
    out[0] = ToFixed(acc[0]);
    out[1] = ToFixed(acc[1]);
    out[2] = ToFixed(acc[2]);
  }
}

// Samples [0, N) of one destination row from the intermediate rows Rows
// with weights W (already divided by 256): 32 samples at a time summed over
// every tap in registers, then stored once.
[[gnu::always_inline]] inline void VerticalSumsBody(const uint16_t* const* rows, const float* w,
                                                    int taps, size_t n, uint8_t* out) {
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    v8f a[4] = {};
    for (int k = 0; k < taps; ++k) {
      const uint16_t* r = rows[k] + i;
      for (int j = 0; j < 4; ++j)
        a[j] += __builtin_convertvector(Load<v8u16>(r + 8 * j), v8f) * w[k];
    }
    for (int j = 0; j < 4; ++j) {
      v8f t = a[j] + 0.5f;
      t = t < 0 ? 0 : t;
      t = t > 255.0f ? 255.0f : t;
      const v8i b = __builtin_convertvector(t, v8i);
      for (int e = 0; e < 8; ++e) out[i + 8 * j + e] = static_cast<uint8_t>(b[e]);
    }
  }
  for (; i < n; ++i) {
    float a = 0;
    for (int k = 0; k < taps; ++k) a += w[k] * static_cast<float>(rows[k][i]);
    out[i] = ToByte(a);
  }
}

// Three-byte pixels as v4f (fourth lane zero) for the horizontal sums.
void ExpandRow3Ref(const uint8_t* in, int w, v4f* row) {
  for (int x = 0; x < w; ++x, in += 3) row[x] = v4f{float(in[0]), float(in[1]), float(in[2]), 0};
}

void HorizontalSums3Ref(const v4f* row, const TContributors& c, int dstW, uint16_t* out) {
  HorizontalSums3Body(row, c, dstW, out);
}
void VerticalSumsRef(const uint16_t* const* rows, const float* w, int taps, size_t n,
                     uint8_t* out) {
  VerticalSumsBody(rows, w, taps, n, out);
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per step: their twelve bytes spread to four lanes each,
// widened and converted eight lanes at a time.
[[gnu::target("avx2,fma")]] void ExpandRow3Avx2(const uint8_t* in, int w, v4f* row) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int x = 0;
  // Each step reads 16 bytes, four past its pixels: stop while they exist.
  for (; x + 6 <= w; x += 4) {
    const __m128i b =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x)), spread);
    _mm256_storeu_ps(reinterpret_cast<float*>(row + x),
                     _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)));
    _mm256_storeu_ps(reinterpret_cast<float*>(row + x + 2),
                     _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(b, 8))));
  }
  ExpandRow3Ref(in + 3 * x, w - x, row + x);
}
[[gnu::target("avx2,fma")]] void HorizontalSums3Avx2(const v4f* row, const TContributors& c,
                                                     int dstW, uint16_t* out) {
  HorizontalSums3Body(row, c, dstW, out);
}
[[gnu::target("avx2,fma")]] void VerticalSumsAvx2(const uint16_t* const* rows, const float* w,
                                                  int taps, size_t n, uint8_t* out) {
  VerticalSumsBody(rows, w, taps, n, out);
}

// Four pixels per step: twelve bytes, both lanes taking the same sixteen,
// each lane picking its pair's channels side by side and widening them.
[[gnu::target("avx2,fma")]] void PairRow3Avx2(const uint8_t* in, int w, int16_t* pairs) {
  const __m256i pick = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, 6,
                                        -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  int x = 0;
  // Each step reads 16 bytes, four past its pixels: stop while they exist.
  for (; x + 6 <= w; x += 4) {
    const __m256i b =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + (x / 2) * kPairLanes),
                        _mm256_shuffle_epi8(b, pick));
  }
  // The rest (an even X keeps the pairs aligned), and the zeros past the row.
  int16_t* rest = pairs + (x / 2) * kPairLanes;
  std::fill(rest, pairs + PairRowLength(w), int16_t{0});
  for (const uint8_t* p = in + 3 * x; x < w; ++x, p += 3) {
    int16_t* q = pairs + (x / 2) * kPairLanes + (x & 1);
    q[0] = p[0];
    q[2] = p[1];
    q[4] = p[2];
  }
}

// Two pixel pairs per multiply-add, the weights of each pair spread over
// its lane; the lanes are added at the end of the cluster.
[[gnu::target("avx2,fma")]] void HorizontalPairs3Avx2(const int16_t* pairs, const TPairWeights& t,
                                                      int dstW, uint16_t* out) {
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m128i round = _mm_set1_epi32(32), top = _mm_set1_epi32(65280);
  alignas(16) uint16_t last[8];
  for (int x = 0; x < dstW; ++x) {
    const int16_t* p = pairs + static_cast<size_t>(t.firstPair[x]) * kPairLanes;
    const int16_t* w = t.weights.data() + static_cast<size_t>(t.quads[x]) * 4;
    __m256i s = _mm256_setzero_si256();
    for (int q = t.quads[x]; q < t.quads[x + 1]; ++q, p += 2 * kPairLanes, w += 4) {
      const __m256i wq = _mm256_permutevar8x32_epi32(
          _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))), spread);
      s = _mm256_add_epi32(
          s, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), wq));
    }
    __m128i r = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    r = _mm_min_epi32(
        _mm_max_epi32(_mm_srai_epi32(_mm_add_epi32(r, round), 6), _mm_setzero_si128()), top);
    r = _mm_packus_epi32(r, r);
    // Four samples stored, the fourth overwritten by the next pixel; the
    // last pixel stores its three alone.
    if (x + 1 < dstW) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x), r);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(last), r);
      std::memcpy(out + 3 * x, last, 3 * sizeof(uint16_t));
    }
  }
}
#endif

void (*ExpandRow3)(const uint8_t*, int, v4f*) = ExpandRow3Ref;
void (*HorizontalSums3)(const v4f*, const TContributors&, int, uint16_t*) = HorizontalSums3Ref;
void (*VerticalSums)(const uint16_t* const*, const float*, int, size_t, uint8_t*) = VerticalSumsRef;
void (*PairRow3)(const uint8_t*, int, int16_t*) = PairRow3Ref;
void (*HorizontalPairs3)(const int16_t*, const TPairWeights&, int, uint16_t*) = HorizontalPairs3Ref;

// A worker's scratch rows for the horizontal pass.
struct TRowScratch {
  std::vector<v4f> v;
  std::vector<float> f;
  std::vector<int16_t> pairs;
  void Size(const TKernelPass& p) {
    if (p.channels != 3)
      f.resize(p.srcW);
    else if (!p.pairCols.quads.empty())
      pairs.resize(PairRowLength(p.srcW));
    else
      v.resize(p.srcW);
  }
};

void HorizontalRow(TKernelPass& p, const uint8_t* in, uint16_t* out, TRowScratch& scratch) {
  std::vector<v4f>& bufV = scratch.v;
  std::vector<float>& bufF = scratch.f;
  if (p.channels == 3 && !p.pairCols.quads.empty()) {
    PairRow3(in, p.srcW, scratch.pairs.data());
    HorizontalPairs3(scratch.pairs.data(), p.pairCols, p.dstW, out);
  } else if (p.channels == 3) {
    ExpandRow3(in, p.srcW, bufV.data());
    HorizontalSums3(bufV.data(), p.cols, p.dstW, out);
  } else {
    float* row = bufF.data();
    if (p.bits)
      for (int x = 0; x < p.srcW; ++x) row[x] = TestRowBit(in, x) ? 255.0f : 0.0f;
    else
      for (int x = 0; x < p.srcW; ++x) row[x] = in[x];
    for (int x = 0; x < p.dstW; ++x) {
      const float* w = p.cols.weights.data() + p.cols.offset[x];
      const float* s = row + p.cols.start[x];
      float acc = 0;
      for (int k = 0, n = p.cols.count[x]; k < n; ++k) acc += s[k] * w[k];
      out[x] = ToFixed(acc);
    }
  }
}

// Destination row Y from the intermediate rows, where Inter(R) is the
// horizontal pass's result for source row R.
template <class F>
void VerticalRow(TKernelPass& p, uint8_t* out, int y, F inter) {
  const int taps = p.rows.count[y];
  const float* w = p.rows.weights.data() + p.rows.offset[y];
  std::vector<const uint16_t*> rows(taps);
  std::vector<float> weights(taps);
  for (int k = 0; k < taps; ++k) {
    rows[k] = inter(p.rows.start[y] + k);
    weights[k] = w[k] * (1.0f / 256.0f);
  }
  if (!p.spread) {
    VerticalSums(rows.data(), weights.data(), taps, p.interStride, out);
    return;
  }
  std::vector<uint8_t> grey(p.interStride);
  VerticalSums(rows.data(), weights.data(), taps, p.interStride, grey.data());
  for (size_t i = 0; i < grey.size(); ++i, out += 3) out[0] = out[1] = out[2] = grey[i];
}

// A worker's ring of intermediate rows: the source rows go through the
// horizontal pass as the destination rows first need them, and the ring
// holds the taps of one destination row, so the intermediate rows stay in
// the cache and no buffer the size of the picture is allocated and touched
// page by page. A slot keeps its row from one band of rows to the next.
struct TRowRing {
  int size = 0;
  std::unique_ptr<uint16_t[]> rows;
  std::vector<int> held;  // the source row in each slot
  TRowScratch scratch;

  uint16_t* Slot(const TKernelPass& p, int r) {
    return rows.get() + p.interStride * static_cast<size_t>(r % size);
  }
  // Destination rows [Y0, Y1).
  void Stream(TKernelPass& p, TRowTable& in, TRowTable& out, int y0, int y1) {
    if (!rows) {
      for (int c : p.rows.count) size = std::max(size, c);
      size = std::max(size, 1);
      rows.reset(new uint16_t[p.interStride * size]);
      held.assign(size, -1);
      scratch.Size(p);
    }
    for (int y = y0; y < y1; ++y) {
      // A destination row's taps span at most Size rows, so none of them
      // pushes out another.
      for (int r = p.rows.start[y], end = r + p.rows.count[y]; r < end; ++r) {
        if (held[r % size] == r) continue;
        HorizontalRow(p, in.Row(r), Slot(p, r), scratch);
        held[r % size] = r;
      }
      VerticalRow(p, out.Row(y), y, [&](int r) { return Slot(p, r); });
    }
  }
};

}  // namespace

// The separable kernel resampler: ie24RGB into ie24RGB, ie8g into ie8g, and
// ie1g into grey ie24RGB.
void KernelResample(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter,
                    platform::TObject* sender, const TIEProgressEvent& onProgress) {
  if (filter < rfTriangle || filter > rfLinear)
    throw platform::EInvalidOperation("The kernel resampler takes the kernel filters only");
  const TResampleKernelRecord& k = ResampleKernels[filter];
  TKernelPass p;
  p.src = src;
  p.dst = dst;
  p.channels = src->BitCount() == 24 ? 3 : 1;
  p.bits = src->BitCount() == 1;
  p.spread = p.channels == 1 && dst->BitCount() == 24;
  p.srcW = src->Width();
  p.srcH = src->Height();
  p.dstW = dst->Width();
  p.dstH = dst->Height();
  if (p.dstW < 1 || p.dstH < 1) return;
  const double progressScale = 100.0 / (p.srcH + p.dstH + 0.5);
  int lastReported = -1;
  auto report = [&](int steps) {
    if (!onProgress) return;
    const int q = static_cast<int>(steps * progressScale);
    if (q != lastReported) {
      lastReported = q;
      onProgress(sender, q);
    }
  };

  TPassAccess access(src, dst);

  p.cols = BuildContributors(p.srcW, p.dstW, AxisScale(p.srcW, p.dstW), k.Kernel, k.Support);
  if (p.channels == 3 && !BuildPairWeights(p.cols, p.pairCols)) p.pairCols = TPairWeights();
  p.rows = BuildContributors(p.srcH, p.dstH, AxisScale(p.srcH, p.dstH), k.Kernel, k.Support);
  p.interStride = static_cast<size_t>(p.dstW) * p.channels;
  // Bands of destination rows, each through its worker's ring. A band works
  // again through the source rows it shares with the band before it, so a
  // band spans at least four times the taps of a row, or, where the picture
  // has too few rows for that (a strong shrink), the two passes below go
  // over the whole picture each.
  int taps = 1;
  for (int c : p.rows.count) taps = std::max(taps, c);
  const int workers = PassWorkers(src, dst, p.dstH);
  const int bands = workers == 1 ? p.dstH : std::min({4 * workers, p.srcH / (4 * taps), p.dstH});
  if (bands >= workers) {
    std::vector<TRowRing> rings(workers);
    TRowTable in(src, workers > 1), out(dst, workers > 1);
    // Progress counts the rows of both passes as the two-pass path does.
    const double stepsPerBand = static_cast<double>(p.srcH + p.dstH) / bands;
    RunRowBands(
        bands, workers,
        [&](int b, int w) {
          rings[w].Stream(p, in, out, static_cast<int>(int64_t{b} * p.dstH / bands),
                          static_cast<int>(int64_t{b + 1} * p.dstH / bands));
        },
        onProgress ? std::function<void(int)>([&](int d) {
          report(d == bands ? p.srcH + p.dstH : static_cast<int>(d * stepsPerBand));
        })
                   : nullptr);
    return;
  }
  // Each source row goes through the horizontal pass once, into an
  // intermediate picture that the vertical pass then shares out.
  p.inter.reset(new uint16_t[p.interStride * p.srcH]);

  // Horizontal pass over the source rows.
  {
    const int workers = PassWorkers(src, nullptr, p.srcH);
    TRowTable in(src, workers > 1);
    std::vector<TRowScratch> scratch(workers);
    for (TRowScratch& r : scratch) r.Size(p);
    RunRowBands(
        p.srcH, workers,
        [&](int y, int w) {
          HorizontalRow(p, in.Row(y), p.inter.get() + p.interStride * y, scratch[w]);
        },
        onProgress ? std::function<void(int)>(report) : nullptr);
  }
  p.cols = TContributors();

  // Vertical pass into the destination rows.
  {
    const int workers = PassWorkers(dst, nullptr, p.dstH);
    TRowTable out(dst, workers > 1);
    RunRowBands(
        p.dstH, workers,
        [&](int y, int) {
          VerticalRow(p, out.Row(y), y, [&](int r) {
            return p.inter.get() + p.interStride * static_cast<size_t>(r);
          });
        },
        onProgress ? std::function<void(int)>([&](int d) { report(p.srcH + d); }) : nullptr);
  }
}

void SelectResampleRowLoops(bool useAvx2) {
#if defined(__x86_64__) || defined(__i386__)
  if (useAvx2) {
    ExpandRow3 = ExpandRow3Avx2;
    PairRow3 = PairRow3Avx2;
    HorizontalPairs3 = HorizontalPairs3Avx2;
    HorizontalSums3 = HorizontalSums3Avx2;
    VerticalSums = VerticalSumsAvx2;
    return;
  }
#endif
  ExpandRow3 = ExpandRow3Ref;
  PairRow3 = PairRow3Ref;
  HorizontalPairs3 = HorizontalPairs3Ref;
  HorizontalSums3 = HorizontalSums3Ref;
  VerticalSums = VerticalSumsRef;
}

namespace {
const bool rowLoopsSelected =
    (SelectResampleRowLoops(platform::CpuSupportsAvx2() && __builtin_cpu_supports("fma")), true);
}  // namespace

// ---- Dispatch ----

void AllocateResampleTarget(TIEBitmap* dst, TIEPixelFormat format) {
  if (dst->PixelFormat() == format) return;
  const int w = dst->Width(), h = dst->Height();
  if (w < 1 || h < 1) return;  // nothing to write into
  // A caller's framework bitmap is resized in place and cannot be put back.
  if (dst->Location() == ieTBitmap) {
    if (!dst->Allocate(w, h, format)) throw platform::EOutOfMemory();
    return;
  }
  TIEBitmap old;
  dst->MoveStorageTo(&old);
  if (!dst->Allocate(w, h, format)) {
    old.MoveStorageTo(dst);
    throw platform::EOutOfMemory();
  }
}

void RequireFormat(TIEBitmap* bitmap, TIEPixelFormat format, const char* routine) {
  if (bitmap->PixelFormat() != format)
    throw platform::EInvalidOperation(std::string(routine) +
                                      ": the source has another pixel format");
}

namespace {

bool IsKernelFilter(TResampleFilter f) {
  return f >= rfTriangle && f <= rfLinear;
}

void RequireFilter(TResampleFilter f) {
  if (f > rfProjectWB) throw platform::EInvalidOperation("Unknown resampling filter");
}

}  // namespace

// A single source pixel is resampled too (in each routine below): skipping
// it would hand back a destination of unwritten memory.

void ResampleGray8(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter) {
  RequireFilter(filter);
  RequireFormat(src, ie8g, "ResampleGray8");
  if (src->Width() == 0 || src->Height() == 0) return;
  AllocateResampleTarget(dst, ie8g);
  if (filter == rfNone)
    ResampleNearestFast(src, dst, nullptr, nullptr);
  else if (IsKernelFilter(filter))
    KernelResample(src, dst, filter, nullptr, nullptr);
  else
    // Alpha channels and masks: the linear stretch stands for the area and
    // projection filters, whose results would not be a degree of opacity.
    ResampleFastLinear8(src, dst, nullptr, nullptr);
}

void Resample1Bit(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter) {
  RequireFilter(filter);
  RequireFormat(src, ie1g, "Resample1Bit");
  if (src->Width() == 0 || src->Height() == 0) return;
  switch (filter) {
    case rfProjectBW:
    case rfProjectWB:
      ResampleProject1Bit(src, dst, filter == rfProjectWB, nullptr, nullptr);
      return;
    case rfFastLinear:
    case rfBilinear:
    case rfBicubic:
      Resample1BitFastLinear(src, dst, nullptr, nullptr);
      return;
    case rfNone:
      // Nearest neighbour keeps 1 bit into a 1-bit destination, else gives
      // the grey result every other filter gives.
      if (dst->PixelFormat() == ie1g) return ResampleNearestFast(src, dst, nullptr, nullptr);
      {
        TIEBitmap bits(dst->Width(), dst->Height(), ie1g);
        if (bits.IsEmpty()) throw platform::EOutOfMemory();
        ResampleNearestFast(src, &bits, nullptr, nullptr);
        AllocateResampleTarget(dst, ie24RGB);
        dst->ConvertFrom(&bits);
      }
      return;
    default:
      AllocateResampleTarget(dst, ie24RGB);
      KernelResample(src, dst, filter, nullptr, nullptr);
  }
}

void ResampleBitmap24(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter,
                      platform::TObject* sender, const TIEProgressEvent& onProgress) {
  RequireFilter(filter);
  const int w = src->Width(), h = src->Height();
  if (w == 0 || h == 0) return;
  const TIEPixelFormat format = src->PixelFormat();
  const bool area = filter == rfBilinear || filter == rfBicubic;
  const int areaMode = filter == rfBicubic ? 1 : 0;
  const bool project = filter == rfProjectBW || filter == rfProjectWB;
  if (area && (format == ieRGB48 || format == ie16g)) {
    AllocateResampleTarget(dst, format);
    ResampleBilinear16(src, dst, areaMode, sender, onProgress);
    return;
  }
  if (format == ie8g) {
    if (area) {
      AllocateResampleTarget(dst, ie8g);
      ResampleBilinear8(src, dst, areaMode, sender, onProgress);
    } else if (project) {
      ResampleProject24(src, dst, filter == rfProjectWB, sender, onProgress);
    } else {
      AllocateResampleTarget(dst, ie8g);
      if (filter == rfFastLinear)
        ResampleFastLinear8(src, dst, sender, onProgress);
      else
        ResampleGray8(src, dst, filter);
    }
    return;
  }

  // Every other format is resampled from a 24-bit working copy.
  TIEBitmap* work = src;
  std::unique_ptr<TIEBitmap> copy;
  if (format != ie24RGB) {
    copy = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    if (copy->IsEmpty()) throw platform::EOutOfMemory();
    copy->ConvertFrom(src);
    work = copy.get();
  }
  if (project) {
    ResampleProject24(work, dst, filter == rfProjectWB, sender, onProgress);
    return;
  }
  AllocateResampleTarget(dst, ie24RGB);
  switch (filter) {
    case rfNone:
      ResampleNearestFast(work, dst, sender, onProgress);
      break;
    case rfFastLinear:
      ResampleFastLinear24(work, dst, sender, onProgress);
      break;
    case rfBilinear:
    case rfBicubic:
      ResampleBilinear8(work, dst, areaMode, sender, onProgress);
      break;
    default:
      KernelResample(work, dst, filter, sender, onProgress);
      break;
  }
}

void ResampleBitmap(TIEBitmap* src, TIEBitmap* dst, TResampleFilter filter,
                    platform::TObject* sender, const TIEProgressEvent& onProgress) {
  RequireFilter(filter);
  if (src->Width() == dst->Width() && src->Height() == dst->Height()) {
    dst->Assign(src);
    return;
  }
  if (filter == rfNone) {
    ResampleNearestFast(src, dst, sender, onProgress);
  } else if (src->PixelFormat() == ie1g) {
    // 1-bit pictures come back as 24-bit grey (a set bit counts 255), or stay
    // 1-bit through the projections.
    Resample1Bit(src, dst, filter);
  } else {
    ResampleBitmap24(src, dst, filter, sender, onProgress);
  }

  if (src->HasAlphaChannel()) {
    TIEBitmap* sa = src->GetAlphaChannel();
    TIEBitmap* da = dst->GetAlphaChannel();
    ResampleGray8(sa, da, filter);
    da->SetFull(sa->Full());
  }
}

// ---- The pixel container's filtered drawing ----

namespace {

TResampleFilter FilterCode(int filter) {
  if (filter < rfNone || filter > rfProjectWB)
    throw platform::EInvalidOperation("Unknown resampling filter");
  return static_cast<TResampleFilter>(filter);
}

}  // namespace

void InstallRenderResamplers() {
  IEResampleBitmap24Hook = [](TIEBitmap* s, TIEBitmap* d, int f) {
    ResampleBitmap24(s, d, FilterCode(f), nullptr, nullptr);
  };
  IEResampleGray8Hook = [](TIEBitmap* s, TIEBitmap* d, int f) {
    ResampleGray8(s, d, FilterCode(f));
  };
  IEResample1BitHook = [](TIEBitmap* s, TIEBitmap* d, int f) { Resample1Bit(s, d, FilterCode(f)); };
  IEStretchBWToGrayHook = [](TIEBitmap* s, int x1, int y1, TIEBitmap* d, int y2, int x2) {
    StretchBWToGray(s, x1, y1, x2, y2, d);
  };
}

void RemoveRenderResamplers() {
  IEResampleBitmap24Hook = nullptr;
  IEResampleGray8Hook = nullptr;
  IEResample1BitHook = nullptr;
  IEStretchBWToGrayHook = nullptr;
}

// ---- The component's operations ----

void TImagingProc::ResampleInto(TIEBitmap* target, int newWidth, int newHeight,
                                TResampleFilter filter) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  const int w = work_->Width(), h = work_->Height();
  if (w == 0 || h == 0 || (newWidth < 0 && newHeight < 0)) return;
  int nw = newWidth == -1 ? static_cast<int>(int64_t{newHeight} * w / h)
                          : (newWidth == 0 ? w : std::abs(newWidth));
  nw = std::max(nw, 1);
  int nh = newHeight == -1 ? static_cast<int>(int64_t{nw} * h / w)
                           : (newHeight == 0 ? h : std::abs(newHeight));
  nh = std::max(nh, 1);
  if (!target->Allocate(nw, nh, work_->PixelFormat())) throw platform::EOutOfMemory();
  ResampleBitmap(work_, target, filter, this, OnProgress);
  DoFinishWork();
}

void TImagingProc::Resample(int newWidth, int newHeight, TResampleFilter filter) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (work_->Width() == 0 || work_->Height() == 0) return;
  if (newWidth == work_->Width() && newHeight == work_->Height()) return;
  if (newWidth < 0 && newHeight < 0) return;
  if (AutoUndo)
    SaveUndoCaptioned(platform::Format("Resample %d, %d", newWidth, newHeight), ieuImage);
  TIEBitmap result;
  ResampleInto(&result, newWidth, newHeight, filter);
  work_->Assign(&result);
  Update();
  DoFinishWork();
}

}  // namespace imaging

// Internal to the resampler unit: the two passes of the kernel stretch.
// The pass bodies are written once here and compiled twice, portable and
// with AVX2 (BM32_Resamplers_avx2.cpp); callers reach them through the
// routine pointers that start-up chooses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Resamplers_Kernels.h"

namespace bm32 {

// Acc[k] := sum over the taps of Weights[t] x Rows[t][k], for k < N (N bytes:
// four channels per column). The AVX2 pass multiplies in 16 bits and takes a
// weight outside -32768..32767 to the portable pass.
using TVerticalPass = void (*)(const uint8_t* const* rows, const int32_t* weights, int taps, int n,
                               int32_t* acc);
// Out[i] := the weights [Start[i], Start[i + 1]) applied to the consecutive
// columns of Acc from First[i] on (First already times 4), as channel bytes
// 16..23 of each sum, clamped to 0..$FF0000 first when Clamp is set. Each
// cluster has an even count of weights (a zero pads an odd one), and Acc can
// be read one column past the last that a cluster weighs.
using THorizontalPass = void (*)(const int32_t* acc, const int32_t* first, const int32_t* weights,
                                 const int32_t* start, int count, bool clamp, TColor32* out);

extern TVerticalPass VerticalPass;
extern THorizontalPass HorizontalPass;
void VerticalPassRef(const uint8_t* const* rows, const int32_t* weights, int taps, int n,
                     int32_t* acc);
void HorizontalPassRef(const int32_t* acc, const int32_t* first, const int32_t* weights,
                       const int32_t* start, int count, bool clamp, TColor32* out);
void VerticalPassAvx2(const uint8_t* const* rows, const int32_t* weights, int taps, int n,
                      int32_t* acc);
void HorizontalPassAvx2(const int32_t* acc, const int32_t* first, const int32_t* weights,
                        const int32_t* start, int count, bool clamp, TColor32* out);
// Portable or AVX2 passes; start-up takes AVX2 when the processor has it.
void SelectKernelPasses(bool useAvx2);

// One kernel stretch: the horizontal table flattened once into runs of
// consecutive columns (clamped edge taps merged into their column, the
// weights that rounded to zero put back as zeros), then a row at a time. All
// sums are exact integers, so neither the order of the two passes nor the
// merging changes the result.
class KernelStretcher {
 public:
  explicit KernelStretcher(const TMappingTable& mapX) {
    first_ = mapX.front().front().Pos;
    int last = first_;
    for (const TCluster& c : mapX)
      for (const TContribution& e : c) {
        first_ = std::min(first_, e.Pos);
        last = std::max(last, e.Pos);
      }
    start_.reserve(mapX.size() + 1);
    for (const TCluster& c : mapX) {
      int lo = c.front().Pos, hi = lo;
      for (const TContribution& e : c) {
        lo = std::min(lo, e.Pos);
        hi = std::max(hi, e.Pos);
      }
      const size_t at = weights_.size();
      start_.push_back(static_cast<int32_t>(at));
      columnStart_.push_back((lo - first_) * 4);
      weights_.resize(at + (hi - lo + 2) / 2 * 2, 0);
      for (const TContribution& e : c) weights_[at + e.Pos - lo] += e.Weight;
    }
    start_.push_back(static_cast<int32_t>(weights_.size()));
    columns_ = last - first_ + 1;
    // One column of zeros past the last for the padding weights.
    acc_.assign(static_cast<size_t>(columns_ + 1) * 4, 0);
    count_ = static_cast<int>(mapX.size());
  }

  void Row(const TColor32* bits, int stride, const TCluster& vertical, bool clamp, TColor32* out) {
    rows_.clear();
    rowWeights_.clear();
    for (const TContribution& e : vertical) {
      rows_.push_back(
          reinterpret_cast<const uint8_t*>(bits + static_cast<ptrdiff_t>(e.Pos) * stride + first_));
      rowWeights_.push_back(e.Weight);
    }
    VerticalPass(rows_.data(), rowWeights_.data(), static_cast<int>(rows_.size()), columns_ * 4,
                 acc_.data());
    HorizontalPass(acc_.data(), columnStart_.data(), weights_.data(), start_.data(), count_, clamp,
                   out);
  }

 private:
  int first_ = 0, columns_ = 0, count_ = 0;
  std::vector<int32_t> columnStart_, weights_, start_, acc_;
  std::vector<const uint8_t*> rows_;
  std::vector<int32_t> rowWeights_;
};

namespace {

// ---- Pass bodies (one copy per instruction-set file) ------------------------------

inline void VerticalPassBody(const uint8_t* const* rows, const int32_t* weights, int taps, int n,
                             int32_t* __restrict acc) {
  if (taps <= 0) {
    std::fill(acc, acc + n, 0);
    return;
  }
  {
    const uint8_t* __restrict r = rows[0];
    const int32_t w = weights[0];
    for (int k = 0; k < n; ++k) acc[k] = w * r[k];
  }
  int t = 1;
  // Two rows per sweep halve the traffic through the accumulator.
  for (; t + 1 < taps; t += 2) {
    const uint8_t* __restrict r0 = rows[t];
    const uint8_t* __restrict r1 = rows[t + 1];
    const int32_t w0 = weights[t], w1 = weights[t + 1];
    for (int k = 0; k < n; ++k) acc[k] += w0 * r0[k] + w1 * r1[k];
  }
  if (t < taps) {
    const uint8_t* __restrict r = rows[t];
    const int32_t w = weights[t];
    for (int k = 0; k < n; ++k) acc[k] += w * r[k];
  }
}

inline uint32_t ChannelByte(int32_t s, bool clamp) {
  if (clamp) return static_cast<uint32_t>(std::clamp(s, 0, 0xFF0000)) >> 16;
  return static_cast<uint32_t>(s >> 16) & 0xFF;
}

inline void HorizontalPassBody(const int32_t* __restrict acc, const int32_t* first,
                               const int32_t* weights, const int32_t* start, int count, bool clamp,
                               TColor32* out) {
  for (int i = 0; i < count; ++i) {
    int32_t s[4] = {0, 0, 0, 0};
    const int32_t* a = acc + first[i];
    for (int e = start[i]; e < start[i + 1]; ++e, a += 4) {
      const int32_t w = weights[e];
      for (int c = 0; c < 4; ++c) s[c] += w * a[c];
    }
    out[i] = ChannelByte(s[0], clamp) | ChannelByte(s[1], clamp) << 8 |
             ChannelByte(s[2], clamp) << 16 | ChannelByte(s[3], clamp) << 24;
  }
}

}  // namespace

}  // namespace bm32

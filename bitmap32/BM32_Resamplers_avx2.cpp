// The kernel stretch passes compiled for AVX2; only this file gets -mavx2.
#include "bitmap32/BM32_Resamplers_p.h"

namespace bm32 {

void VerticalPassAvx2(const uint8_t* const* rows, const int32_t* weights, int taps, int n,
                      int32_t* acc) {
  VerticalPassBody(rows, weights, taps, n, acc);
}

void HorizontalPassAvx2(const int32_t* acc, const int32_t* pos, const int32_t* weights,
                        const int32_t* start, int count, bool clamp, TColor32* out) {
  HorizontalPassBody(acc, pos, weights, start, count, clamp, out);
}

}  // namespace bm32

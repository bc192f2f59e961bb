// How far a decoded frame lies from a reference decode of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace platform::testing {

// The mean difference of two frames of 24-bit pixels, per sample.
inline double MeanDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  int64_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return n ? double(sum) / double(n) : 0;
}

}  // namespace platform::testing

// A 6000 x 4000 colour test picture shared by the format benchmarks:
// gradients, edges and a little noise, so that neither lossless nor lossy
// coding finds it trivially compressible, like a photograph.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace benchpicture {

constexpr int kW = 6000, kH = 4000;

inline std::unique_ptr<imaging::TIEBitmap> TestPicture() {
  auto b = std::make_unique<imaging::TIEBitmap>();
  b->SetLocation(imaging::ieMemory);
  b->Allocate(kW, kH, imaging::ie24RGB);
  uint32_t seed = 12345;
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = (seed >> 24) & 15;
      row[x * 3] = static_cast<uint8_t>((x * 255 / kW + noise) & 255);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / kH + noise) & 255);
      row[x * 3 + 2] = static_cast<uint8_t>((((x / 37) ^ (y / 23)) & 1) ? 200 + noise : 40 + noise);
    }
  }
  return b;
}

}  // namespace benchpicture

// The neural-network colour quantizer: a self-organising map of N neurons
// trained on a sample of the pixels, then searched through a green index.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/iedefs.h"

namespace imaging {

class TIEBitmap;

class TNeuQuant {
 public:
  // Learns N (2..256) colours from an ie24RGB bitmap and writes them to
  // Palette[0..N-1]. Sampling: -1 automatic, else a quality 0..100.
  TNeuQuant(TIEBitmap* bitmap, TRGB* palette, int sampling, int n);
  // The palette index of a packed colour (red in bits 16-23).
  int Search(uint32_t color) const;
  // The sampling factor a picture of that many pixels gets.
  static int SamplingFactor(int64_t pixels, int sampling);

 private:
  struct Neuron {
    int b, g, r, index;
  };
  std::vector<Neuron> net_;
  int greenIndex_[256] = {};
};

}  // namespace imaging

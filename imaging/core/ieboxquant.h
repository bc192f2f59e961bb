// The box-splitting colour quantizer: a variance-driven median cut on a
// 32 x 32 x 32 histogram, answered through a 32768-entry lookup table.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/iedefs.h"

namespace imaging {

class TIEBitmap;

class TBoxQuantizer {
 public:
  // Splits the colours of an ie24RGB bitmap into at most N (1..256) boxes
  // and writes their mean colours to Palette[0..boxes-1]; entries beyond
  // the boxes made are left alone.
  TBoxQuantizer(TIEBitmap* bitmap, TRGB* palette, int n);
  int Lookup(uint32_t color) const {
    return table_[((color >> 19) & 31) << 10 | ((color >> 11) & 31) << 5 | ((color >> 3) & 31)];
  }
  int BoxCount() const { return static_cast<int>(boxes_.size()); }

 private:
  struct Box {
    double score = 0;
    double mean[3] = {0, 0, 0};  // red, green, blue in 5-bit units
    int64_t count = 0;
    int64_t hist[3][32] = {};
    int lo[3] = {0, 0, 0}, hi[3] = {32, 32, 32};
  };
  void Statistics(Box& box) const;
  bool SplitCandidate(const Box& box, int c, Box& first, Box& second) const;
  bool Split(int index);
  void Recount(Box& box) const;

  std::vector<uint32_t> hist_;
  std::vector<Box> boxes_;
  std::vector<uint8_t> table_;
  int64_t total_ = 0;
};

}  // namespace imaging

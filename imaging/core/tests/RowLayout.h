// What tests of where a bitmap keeps its pixels share: the alignments rows
// may be asked for, the bytes of a row that hold pixels, and the check that
// what a bitmap tells of its rows is what they are.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

namespace imaging::rowtest {

constexpr int kAlignments[] = {8, 16, 32, 64, 128};

// The bytes of a row that hold pixels, without the padding.
inline int PixelBytesOf(TIEBitmap& b) {
  return RowLength(b.Width(), b.BitCount(), 8);
}

// The pixel bytes of every row, without their padding.
inline std::vector<uint8_t> RowBytes(TIEBitmap& b) {
  std::vector<uint8_t> v;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.GetScanline(y);
    v.insert(v.end(), p, p + PixelBytesOf(b));
  }
  b.UnmapRows();
  return v;
}

// What a bitmap tells of its rows agrees with the rows it has.
inline void ExpectTruthfulRows(TIEBitmap& b, int align) {
  EXPECT_EQ(b.RowAlign(), align);
  EXPECT_EQ(b.RowLen(), RowLength(b.Width(), b.BitCount(), align));
  if (platform::TBitmap* t = b.Location() == ieTBitmap ? b.GetTBitmap() : nullptr) {
    EXPECT_EQ(b.RowLen(), t->RowStride());
  }
}

}  // namespace imaging::rowtest

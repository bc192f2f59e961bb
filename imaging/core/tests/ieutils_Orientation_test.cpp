// Exact quarter turns, mirrors and the EXIF orientation, in every pixel format.
#include "imaging/core/ieutils_Orientation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/tests/TestUtil.h"

namespace imaging {
namespace {

// The list runs from single bits to several bytes a pixel, so code that moves whole bytes or
// assumes one pixel size fails on some entry.
const TIEPixelFormat kFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                   ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// Every pixel different from its neighbours (bytes from a running sequence).
std::unique_ptr<TIEBitmap> Sequence(int w, int h, TIEPixelFormat f) {
  auto b = std::make_unique<TIEBitmap>(w, h, f);
  // The sequence starts from a fixed value, so every run sees the same picture and a failure can
  // be repeated. One-bit rows take the top bit of each step, because the low bits of such a
  // generator repeat after few steps.
  uint32_t v = 7;
  for (int y = 0; y < h; ++y) {
    // Clearing the row first gives the padding and spare bits a known value.
    std::memset(b->GetScanline(y), 0, b->RowLen());
    if (f == ie1g) {
      for (int x = 0; x < w; ++x) PutRowBit(b->GetScanline(y), x, (v = v * 69069 + 1) >> 31);
      continue;
    }
    for (int i = 0; i < w * b->BitCount() / 8; ++i)
      b->GetScanline(y)[i] = static_cast<uint8_t>((v = v * 69069 + 1) >> 24);
  }
  return b;
}

// The pixel's bytes (or its bit).
std::vector<uint8_t> At(TIEBitmap* b, int x, int y) {
  const uint8_t* r = b->GetScanline(y);
  // The bit is returned as 0 or 1, so that equal pixels at different bit positions compare equal.
  if (b->BitCount() == 1) return {static_cast<uint8_t>(TestRowBit(r, x) ? 1 : 0)};
  const int n = b->BitCount() / 8;
  return std::vector<uint8_t>(r + x * n, r + x * n + n);
}

// True when Out(x, y) = In(Map(x, y)) for every pixel of Out.
bool Maps(TIEBitmap* in, TIEBitmap* out,
          const std::function<std::pair<int, int>(int x, int y)>& map) {
  for (int y = 0; y < out->Height(); ++y)
    for (int x = 0; x < out->Width(); ++x) {
      const auto [sx, sy] = map(x, y);
      // Only the pixels are compared, and the loops follow the size of the output; the caller has
      // to check that size itself where it matters.
      if (At(out, x, y) != At(in, sx, sy)) return false;
    }
  return true;
}

TEST(QuarterTurns, EachTurnMovesEveryPixelWhereItBelongsInEveryFormat) {
  // Widths 13 and 70 do not fill their last byte at one bit a pixel, and a width of 1 covers the
  // narrowest picture.
  for (TIEPixelFormat f : kFormats)
    for (const auto& size : {std::pair{13, 7}, std::pair{1, 9}, std::pair{70, 33}}) {
      const int w = size.first, h = size.second;
      SCOPED_TRACE(testing::Message() << "format " << int(f) << ", " << w << "x" << h);
      auto src = Sequence(w, h, f);
      TIEBitmap ccw, half, cw, back;
      RotateQuarterTurns(src.get(), &ccw, 1);
      RotateQuarterTurns(src.get(), &half, 2);
      RotateQuarterTurns(src.get(), &cw, -1);
      ASSERT_EQ(ccw.Width(), h);
      ASSERT_EQ(ccw.Height(), w);
      EXPECT_EQ(ccw.PixelFormat(), f);
      // For 13 x 7, the new top left pixel comes from (12, 0), the old top right corner, which is
      // a counter-clockwise turn. For the clockwise one it comes from (0, 6), the old bottom left.
      EXPECT_TRUE(Maps(src.get(), &ccw, [&](int x, int y) { return std::pair{w - 1 - y, x}; }));
      EXPECT_TRUE(Maps(src.get(), &cw, [&](int x, int y) { return std::pair{y, h - 1 - x}; }));
      EXPECT_TRUE(Maps(src.get(), &half, [&](int x, int y) {
        return std::pair{w - 1 - x, h - 1 - y};
      }));
      // Four turns give the picture back.
      TIEBitmap t1, t2, t3;
      // Together with the turn already in ccw, these three make four.
      RotateQuarterTurns(&ccw, &t1, 1);
      RotateQuarterTurns(&t1, &t2, 1);
      RotateQuarterTurns(&t2, &t3, 1);
      EXPECT_TRUE(Maps(src.get(), &t3, [](int x, int y) { return std::pair{x, y}; }));
    }
}

TEST(FlipBitmap, MirrorsEveryFormatAndItsAlphaAndTwiceGivesItBack) {
  for (TIEPixelFormat f : kFormats) {
    SCOPED_TRACE(int(f));
    auto src = Sequence(13, 6, f);
    // Two marks in opposite corners show that the alpha moves with the pixels: the 10 goes from
    // (0, 0) to (12, 0), then to (12, 5), while the 20 ends at (0, 0).
    src->SetAlphaPixel(0, 0, 10);
    src->SetAlphaPixel(12, 5, 20);
    TIEBitmap b;
    b.Assign(src.get());
    FlipBitmap(&b, 0);
    EXPECT_TRUE(Maps(src.get(), &b, [](int x, int y) { return std::pair{12 - x, y}; }));
    EXPECT_EQ(b.GetAlphaPixel(12, 0), 10);
    FlipBitmap(&b, 1);
    EXPECT_TRUE(Maps(src.get(), &b, [](int x, int y) { return std::pair{12 - x, 5 - y}; }));
    EXPECT_EQ(b.GetAlphaPixel(12, 5), 10);
    EXPECT_EQ(b.GetAlphaPixel(0, 0), 20);
    FlipBitmap(&b, 0);
    FlipBitmap(&b, 1);
    EXPECT_TRUE(Maps(src.get(), &b, [](int x, int y) { return std::pair{x, y}; }));
  }
  TIEBitmap b(2, 2, ie24RGB);
  // Directions other than 0 (left to right) and 1 (top to bottom) are refused.
  EXPECT_THROW(FlipBitmap(&b, 2), platform::EInvalidOperation);
}

TEST(FlipBitmap, OneBitRowsKeepNoSpareBitInFront) {
  auto b = std::make_unique<TIEBitmap>(13, 1, ie1g);
  uint8_t* r = b->GetScanline(0);
  std::memset(r, 0, b->RowLen());
  PutRowBit(r, 0, true);
  PutRowBit(r, 1, true);
  // Thirteen pixels use five bits of the second byte, and these are the three left over. Reversing
  // whole bytes without shifting would bring them to the front as pixels 0 to 2.
  r[1] |= 0x07;  // spare bits after pixel 12
  FlipBitmap(b.get(), 0);
  // Pixels 0 and 1 must arrive at 12 and 11, with all others clear. The row pointer taken before
  // the flip is read again, so this relies on the flip working in place.
  for (int x = 0; x < 13; ++x) EXPECT_EQ(TestRowBit(r, x) != 0, x == 11 || x == 12) << x;
}

TEST(QuarterTurns, TemporaryFileStorageGivesTheSamePixels) {
  test::TempFolder folder;
  auto src = Sequence(40, 25, ie24RGB);
  TIEBitmap filed;
  // Threshold and location are set before Assign, so that the pixels go into a file; the assertion
  // after it confirms that they did, as otherwise the test would compare memory with memory.
  filed.SetMemoryThreshold(0);
  filed.SetLocation(ieFile);
  filed.Assign(src.get());
  ASSERT_EQ(filed.Location(), ieFile);
  TIEBitmap a, b;
  RotateQuarterTurns(src.get(), &a, 1);
  RotateQuarterTurns(&filed, &b, 1);
  EXPECT_TRUE(Maps(&a, &b, [](int x, int y) { return std::pair{x, y}; }));
  FlipBitmap(&filed, 1);
  // The flip changes its bitmap, so the source in memory is flipped as well before the two are
  // compared.
  FlipBitmap(src.get(), 1);
  EXPECT_TRUE(Maps(src.get(), &filed, [](int x, int y) { return std::pair{x, y}; }));
}

// ---- EXIF orientation ----

// How a camera stores an upright picture U (W x H) under each orientation:
// the stored pixel (x, y) is U at the position given here. Stored row 0 is
// the visual top (1, 2), bottom (3, 4), left side (5, 8) or right side (6,
// 7); stored column 0 the visual left (1, 4), right (2, 3), top (5, 6) or
// bottom (7, 8).
std::pair<int, int> StoredFrom(int orientation, int w, int h, int x, int y) {
  // w and h are the size of the upright picture, not the stored one. Under orientation 6 a 5 x 3
  // picture is stored as 3 x 5, and its stored pixel (0, 0) is U(4, 0), the upright top right
  // corner.
  switch (orientation) {
    case 2:
      return {w - 1 - x, y};
    case 3:
      return {w - 1 - x, h - 1 - y};
    case 4:
      return {x, h - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {w - 1 - y, x};
    case 7:
      return {w - 1 - y, h - 1 - x};
    case 8:
      return {y, h - 1 - x};
    // Values outside 1 to 8 are treated like 1, the picture stored as it is.
    default:
      return {x, y};
  }
}

TEST(ApplyEXIFOrientation, EveryOrientationTurnsItsPictureUpright) {
  const int w = 5, h = 3;
  auto upright = Sequence(w, h, ie24RGB);
  // With x up to 4 and y up to 2, 10 * x + y is different for every pixel, so a misplaced alpha
  // value cannot go unnoticed.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) upright->SetAlphaPixel(x, y, static_cast<uint8_t>(10 * x + y));
  // 0 and 9 lie just outside the defined orientations and must leave the picture alone.
  for (int o = 0; o <= 9; ++o) {
    SCOPED_TRACE(o);
    // Orientations 5 to 8 exchange rows and columns, so the stored picture has its sides swapped.
    const bool turned = o >= 5 && o <= 8;
    TIEBitmap stored(turned ? h : w, turned ? w : h, ie24RGB);
    for (int y = 0; y < stored.Height(); ++y)
      for (int x = 0; x < stored.Width(); ++x) {
        const auto [ux, uy] = StoredFrom(o, w, h, x, y);
        stored.SetPixel24(x, y, upright->GetPixel24(ux, uy));
        stored.SetAlphaPixel(x, y, upright->GetAlphaPixel(ux, uy));
      }
    ApplyEXIFOrientation(&stored, o);
    // The size is asserted first, because the loops below read the result by the upright width and
    // height.
    ASSERT_EQ(stored.Width(), w);
    ASSERT_EQ(stored.Height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(stored.GetPixel24(x, y), upright->GetPixel24(x, y)) << x << "," << y;
        ASSERT_EQ(stored.GetAlphaPixel(x, y), upright->GetAlphaPixel(x, y)) << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace imaging

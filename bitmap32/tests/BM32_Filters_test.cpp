/*
 * Checks the pixel filters on tiny bitmaps whose results can be worked out by hand. Two helpers
 * carry the data: one writes literal pixels into a bitmap, the other copies them out for
 * comparison as a whole. The mask tests also collect the rectangles reported through
 * OnAreaChanged, and the last test holds two row tables against each other.
 */
#include "bitmap32/BM32_Filters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace bm32 {
namespace {

// Sizing comes first because the copy goes straight through Bits(); px, listed row by row, must
// hold no more than w * h values.
void Fill(TBitmap32& b, int w, int h, std::initializer_list<TColor32> px) {
  b.SetSize(w, h);
  std::copy(px.begin(), px.end(), b.Bits());
}

std::vector<TColor32> Pixels(const TBitmap32& b) {
  return std::vector<TColor32>(b.Bits(), b.Bits() + b.Width() * b.Height());
}

TEST(Filters, InvertChannels) {
  TBitmap32 b;
  Fill(b, 2, 1, {0x80102030, 0x00FFFFFF});
  // Only the chosen channels flip: 10 20 30 becomes EF DF CF while alpha stays 80, and a second
  // pass restores the start.
  InvertChannels(&b, &b, chRed | chGreen | chBlue);
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0x80EFDFCF, 0x00000000}));
  InvertChannels(&b, &b, chRed | chGreen | chBlue);
  EXPECT_EQ(Pixels(b), (std::vector<TColor32>{0x80102030, 0x00FFFFFF}));

  TBitmap32 d;
  InvertChannels(&d, &b, chAlpha);
  EXPECT_EQ(d.Width(), 2);
  EXPECT_EQ(Pixels(d), (std::vector<TColor32>{0x7F102030, 0xFFFFFFFF}));
  InvertChannels(nullptr, nullptr, 0);  // an empty set checks nothing
}

TEST(Filters, GrayAndAlpha) {
  TBitmap32 s, d;
  Fill(s, 2, 1, {0x40FF0000, 0xC0000000});
  GrayFromAlpha(&d, &s);
  EXPECT_EQ(Pixels(d), (std::vector<TColor32>{0xFF404040, 0xFFC0C0C0}));
  Fill(s, 2, 1, {0x00FFFFFF, 0x12FF0000});
  // The old alpha plays no part: pure red yields 3C whether it came in with 12 or, below, with 3C.
  AlphaFromIntensity(&s, &s);
  EXPECT_EQ(Pixels(s), (std::vector<TColor32>{0xFFFFFFFF, 0x3CFF0000}));
  TBitmap32 fresh;  // new storage starts as zeros
  AlphaFromIntensity(&fresh, &s);
  EXPECT_EQ(Pixels(fresh), (std::vector<TColor32>{0xFF000000, 0x3C000000}));
}

TEST(Filters, NilBitmapsRaise) {
  TBitmap32 b;
  try {
    GrayFromAlpha(&b, nullptr);
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "The source is nil");
  }
  try {
    AlphaFromIntensity(nullptr, &b);
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Destination is nil");
  }
  EXPECT_THROW(ApplyBitmaskInPlace(nullptr, {0, 0, 1, 1}, 0, moXor), platform::Exception);
}

TEST(Filters, BitmasksKeepToTheClipRectangle) {
  TBitmap32 b;
  b.SetSize(4, 3);
  b.Clear(0x11111111);
  b.SetClipRect({0, 0, 2, 2});
  std::vector<TRect> areas;
  b.OnAreaChanged = [&](TObject*, const TRect& r, uint32_t) { areas.push_back(r); };
  ApplyBitmaskInPlace(&b, b.BoundsRect(), 0xFF, moOr);
  int changed = 0;
  for (TColor32 c : Pixels(b)) changed += c == 0x111111FF;
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), 0x111111FFu);
  EXPECT_EQ(areas, (std::vector<TRect>{{0, 0, 2, 2}}));

  // A source rectangle that misses changes nothing and reports an empty one.
  TBitmap32 s;
  Fill(s, 1, 1, {0});
  areas.clear();
  ApplyBitmaskFrom(&b, 0, 0, &s, {5, 5, 9, 9}, 0, moOr);
  EXPECT_EQ(areas, (std::vector<TRect>{{0, 0, 0, 0}}));
}

TEST(Filters, BitmaskFromKeepsPixelsAlignedWhenClipped) {
  TBitmap32 s, d;
  Fill(s, 3, 2, {1, 2, 3, 4, 5, 6});
  d.SetSize(3, 2);
  // Clipping moves the start to (1, 1) on both sides, so source value 5 gives 0x105; starting
  // again at the source corner would give 0x101.
  d.SetClipRect({1, 1, 3, 2});
  ApplyBitmaskFrom(&d, 0, 0, &s, s.BoundsRect(), 0x100, moOr);
  // Each destination pixel takes its own source partner, not the corner's.
  EXPECT_EQ(Pixels(d), (std::vector<TColor32>{0, 0, 0, 0, 0x105, 0x106}));
}

TEST(Filters, RowVariantsAgree) {
  std::mt19937 rng(2);
  std::vector<TColor32> src(70);
  for (auto& c : src) c = rng();
  for (int op = 0; op < 3; ++op)
    for (int count : {0, 1, 15, 16, 17, 33, 70}) {
      // Two spare elements keep a[count] valid even at 70 and expose writes past the end.
      std::vector<TColor32> a(72, 0xABABABAB), b(72, 0xABABABAB);
      MaskRowFromRef[op](src.data(), a.data(), count, 0x00FF00F0);
      MaskRowFromSse2[op](src.data(), b.data(), count, 0x00FF00F0);
      ASSERT_EQ(a, b) << op << " " << count;
      EXPECT_EQ(a[count], 0xABABABABu);
    }
}

}  // namespace
}  // namespace bm32

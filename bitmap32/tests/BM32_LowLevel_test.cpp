/*
 * Pins down the arithmetic that the rest of the library builds on: fixed-point conversion,
 * rectangle rounding, index wrapping, and filling and copying runs of 32-bit words. Cases sit on
 * the borders where neighbouring rules differ, such as exact halves, touching edges, reversed
 * bounds and zero or negative counts.
 */
#include "bitmap32/BM32_LowLevel.h"

#include <gtest/gtest.h>

#include <vector>

namespace bm32 {
namespace {

TEST(FixedPoint, ConversionsRoundAsDocumented) {
  EXPECT_EQ(FixedToIntRound(0x18000), 1);  // a half rounds down
  EXPECT_EQ(FixedToIntRound(0x28000), 2);
  EXPECT_EQ(FixedToIntCeil(0x10001), 2);
  EXPECT_EQ(FixedToIntFloor(-1), -1);
  EXPECT_EQ(FixedMultiply(0x18000, 0x18000), 0x24000);
  // One third is 21845.33 in units of 1/65536, and the fraction is dropped.
  EXPECT_EQ(FixedDivide(0x10000, 0x30000), 0x5555);
  EXPECT_EQ(FixedFromFloat(0.5f / 65536), 0);  // ties to even
  EXPECT_EQ(FixedFromFloat(1.5f / 65536), 2);
  EXPECT_EQ(FixedFromFloat(-1.25f), -81920);
}

TEST(FixedPoint, MulDivRound) {
  // 21 / 2 = 10.5 rounds away from zero, to 11, and to -11 for the negative case.
  EXPECT_EQ(MulDivRound(7, 3, 2), 11);
  EXPECT_EQ(MulDivRound(-7, 3, 2), -11);
  // -1 reports a zero divisor as well as an overflow, so callers cannot tell it from a true result
  // of -1.
  EXPECT_EQ(MulDivRound(1, 1, 0), -1);
  EXPECT_EQ(MulDivRound(10, 10, 3), 33);
  EXPECT_EQ(MulDivRound(0x7FFFFFFF, 0x7FFFFFFF, 1), -1);  // overflow
}

TEST(Rects, RoundModes) {
  const TSingleRect half{0.5f, 0.5f, 2.5f, 2.5f};
  EXPECT_EQ(RectFromSingleRect(half, rmNearest), (TRect{0, 0, 2, 2}));
  EXPECT_EQ(RectFromSingleRect(half, rmOuter), (TRect{0, 0, 3, 3}));
  EXPECT_EQ(RectFromSingleRect(half, rmInner), (TRect{1, 1, 2, 2}));
  // Rounding inwards would give left 2 and right 1; the result is collapsed to an empty rectangle
  // instead of a reversed one.
  EXPECT_EQ(RectFromSingleRect({1.2f, 1.2f, 1.4f, 1.4f}, rmInner), (TRect{2, 2, 2, 2}));
  const TFixedValueRect fx{0x8000, 0x8000, 0x28000, 0x28000};
  EXPECT_EQ(RectFromFixedRect(fx, rmNearest), (TRect{0, 0, 2, 2}));
  EXPECT_EQ(RectFromFixedRect(fx, rmOuter), (TRect{0, 0, 3, 3}));
  EXPECT_EQ(RectFromFixedRect(fx, rmInner), (TRect{1, 1, 2, 2}));
}

TEST(Rects, IntersectTouchingAndDisjoint) {
  TRect r;
  // Touching edges count as an intersection, though the resulting rectangle has no width.
  EXPECT_TRUE(IntersectRects(r, {0, 0, 5, 5}, {5, 0, 9, 5}));
  EXPECT_EQ(r, (TRect{5, 0, 5, 5}));
  // Filled with other values first, to show that a miss resets the output to zeros.
  r = {1, 2, 3, 4};
  EXPECT_FALSE(IntersectRects(r, {0, 0, 5, 5}, {6, 0, 9, 5}));
  EXPECT_EQ(r, TRect{});
  TRect a{0, 0, 10, 10};
  EXPECT_TRUE(IntersectRects(a, a, {2, 3, 20, 20}));  // aliasing the output
  EXPECT_EQ(a, (TRect{2, 3, 10, 10}));
}

TEST(Indices, WrapMirrorClamp) {
  struct Case {
    TWrapMode mode;
    int v, expected;
  } cases[] = {
      {wmRepeat, -1, 9}, {wmRepeat, 10, 0}, {wmRepeat, -11, 9}, {wmRepeat, 25, 5},
      {wmMirror, -1, 0}, {wmMirror, 10, 9}, {wmMirror, 20, 0},  {wmMirror, -11, 9},
      {wmClamp, -5, 0},  {wmClamp, 12, 9},  {wmClamp, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " v " << c.v);
    // Over 0 to 9, repeating has period 10, so 25 gives 5. Mirroring has period 20 and doubles the
    // edge values, so 10 gives 9 again and 20 is back at 0.
    EXPECT_EQ(WrapProcs[c.mode](c.v, 0, 9), c.expected);
  }
  // Extreme values and an empty range neither overflow nor divide by zero.
  EXPECT_EQ(WrapIndex(INT32_MIN, 0, 9), WrapIndex(INT32_MIN % 10 + 10, 0, 9));
  // With the maximum below the minimum, the minimum is returned.
  EXPECT_EQ(MirrorIndex(5, 3, 2), 3);
  EXPECT_EQ(ClampInt(5, 10, 2), 2);  // Max wins
  EXPECT_EQ(ClampUnordered(5, 10, 2), 5);
  EXPECT_EQ(ClampUnordered(-5, 10, 2), 2);
}

TEST(Indices, ClipSpan) {
  int a = 12, b = -4;
  // The ends come in reversed and leave ordered; the limit 8 is exclusive, so the last index is 7.
  EXPECT_TRUE(ClipSpan(a, b, 0, 8));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 7);
  a = 9, b = 12;
  EXPECT_FALSE(ClipSpan(a, b, 0, 8));
}

TEST(Runs, FillVariantsAgreeAndRespectCount) {
  for (TFillDWordsProc fill : {FillDWordsRef, FillDWordsSse2}) {
    // Four offsets put the start at each word position within 16 bytes, and a count of -1 must
    // write nothing. The largest case ends at 3 + 39 = 42, leaving guard words in the 48.
    for (int offset = 0; offset < 4; ++offset)
      for (int count = -1; count < 40; ++count) {
        std::vector<uint32_t> buf(48, 0xDEADBEEF);
        fill(buf.data() + offset, count, 0x12345678);
        for (int i = 0; i < 48; ++i) {
          const bool inside = i >= offset && i < offset + count;
          ASSERT_EQ(buf[i], inside ? 0x12345678u : 0xDEADBEEFu) << offset << " " << count;
        }
      }
  }
}

TEST(Runs, CopyDWordsForwardOverlap) {
  std::vector<uint32_t> v{1, 2, 3, 4, 5};
  CopyDWords(v.data() + 1, v.data(), 4);  // Dest before Source: safe
  EXPECT_EQ(v, (std::vector<uint32_t>{2, 3, 4, 5, 5}));
  CopyDWords(v.data(), v.data(), 5);
  CopyDWords(v.data(), v.data() + 1, 0);
  EXPECT_EQ(v, (std::vector<uint32_t>{2, 3, 4, 5, 5}));
}

}  // namespace
}  // namespace bm32

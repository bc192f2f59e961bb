/*
 * Checks the portable and SSE2 colour routines against hand-worked values, restated formulas and
 * each other. The two variants round differently, so many expectations come in pairs, and direct
 * agreement is demanded just where both give the same result. Row routines are compared with a
 * loop over a pixel routine or formula on copies of the same data. SelectBlendRoutines changes
 * global function variables that merging also depends on, so the tests that call it finish by
 * selecting the processor's own variant again.
 */
#include "bitmap32/BM32_Blend.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace bm32 {
namespace {

// The two variants of one routine, called directly so both are checked on
// every machine whatever its processor.
struct Variant {
  const char* name;
  // Mixes X and Y by an explicit weight, where 0 gives Y.
  TCombineColors combine;
  TBlendColors blend;
  // The weight comes from the foreground alpha and the master alpha together.
  TBlendColorsMaster blendMaster;
  // The Into forms take the background by reference and replace it with the result.
  TBlendColorInto blendInto;
  TBlendColorIntoMaster blendIntoMaster;
  TCombineColorInto combineInto;
};
// The initialisers are positional, so their order must follow the fields of Variant.
const Variant kRef{"portable",           CombineColorsRef,  BlendColorsRef,
                   BlendColorsMasterRef, BlendColorIntoRef, BlendColorIntoMasterRef,
                   CombineColorIntoRef};
const Variant kSse2{"sse2",
                    CombineColorsSse2,
                    BlendColorsSse2,
                    BlendColorsMasterSse2,
                    BlendColorIntoSse2,
                    BlendColorIntoMasterSse2,
                    CombineColorIntoSse2};

TEST(Blend, WorkedValuesOfBothVariants) {
  struct Case {
    const char* what;
    TColor32 x, y;
    uint32_t w;
    // Expected results are kept apart because the SSE2 form weighs Y by 256 - W and the portable
    // one by 255 - W. At W = 255 a white Y therefore still adds (255 + 128) >> 8 = 1 to each SSE2
    // channel.
    TColor32 ref, sse2;
  };
  const Case combine[] = {
      {"half grey", 0xFFFFFFFF, 0xFF000000, 128, 0xFF808080, 0xFF808080},
      {"full weight", 0x00000000, 0xFFFFFFFF, 255, 0x00000000, 0x01010101},
      {"zero weight", 0x12345678, 0x9ABCDEF0, 0, 0x9ABCDEF0, 0x9ABCDEF0},
      {"low 16 bits zero", 0x12345678, 0x9ABCDEF0, 0x10000, 0x9ABCDEF0, 0x9ABCDEF0},
  };
  for (const Case& c : combine) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CombineColorsRef(c.x, c.y, c.w), c.ref);
    // The weight 0x10000 is checked on the portable form alone, which gives Y for it.
    if (c.w <= 255) {
      EXPECT_EQ(CombineColorsSse2(c.x, c.y, c.w), c.sse2);
    }
  }
  // Weight 128 in both. Blue is (255 * 127 + 128) >> 8 = 127 in the portable form and (255 * 128 +
  // 128) >> 8 = 128 in the SSE2 one; the alpha channel is mixed by the same weight.
  EXPECT_EQ(BlendColorsRef(0x80FF0000, 0xFF0000FF), 0xBF80007Fu);
  EXPECT_EQ(BlendColorsSse2(0x80FF0000, 0xFF0000FF), 0xC0800080u);
  EXPECT_EQ(BlendColorsMasterRef(0x80FF0000, 0xFF0000FF, 255), 0x0080007Fu);  // alpha 0
  EXPECT_EQ(BlendColorsMasterSse2(0x80FF0000, 0xFF0000FF, 255), 0xC0800080u);
}

TEST(Blend, EdgeAlphasAndMasterAlpha) {
  const TColor32 b = 0x80336699;
  for (const Variant* v : {&kRef, &kSse2}) {
    SCOPED_TRACE(v->name);
    EXPECT_EQ(v->blend(0x00FFFFFF, b), b);  // alpha 0 gives B exactly in both
    EXPECT_EQ(v->blendMaster(0xFFFFFFFF, b, 0), b);
    EXPECT_EQ(v->blendMaster(0x00FFFFFF, b, 255), b);
    TColor32 into = b;
    v->blendInto(0x00FFFFFF, into);
    EXPECT_EQ(into, b);
    v->blendInto(0xFF010203, into);
    EXPECT_EQ(into, 0xFF010203u);  // the Into form stores an opaque F
    into = b;
    v->blendIntoMaster(0x00FFFFFF, into, 255);
    EXPECT_EQ(into, b);
    into = b;
    // Weight 255 must store the foreground exactly in both variants, although CombineColorsSse2
    // itself is inexact there.
    v->combineInto(0x11111111, into, 255);
    EXPECT_EQ(into, 0x11111111u);
  }
  EXPECT_EQ(BlendColorsRef(0xFF010203, 0x80336699), 0xFF010203u);
  EXPECT_NE(BlendColorsSse2(0xFF010203, 0x80336699), 0xFF010203u);  // not exact at 255
  // Master alpha 1: W = (2 * 255) >> 8 = 1 in the portable form.
  EXPECT_EQ(BlendColorsMasterRef(0xFFFF0000, 0xFF000000, 1), 0x00010000u);
}

// Every weight, sampled channel values: each variant against its formula.
TEST(Blend, CombineMatchesEachFormula) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  for (uint32_t w = 0; w < 256; ++w) {
    for (int k = 0; k < 40; ++k) {
      const TColor32 x = rng(), y = rng();
      TColor32 ref = 0, simd = 0;
      for (int s = 0; s < 32; s += 8) {
        const uint32_t xc = (x >> s) & 255, yc = (y >> s) & 255;
        // The portable form rounds each product on its own before adding, so white over white at W
        // = 1 gives 1 + 253 = 254. The SSE2 form rounds the sum once and keeps 255.
        ref |= (((xc * w + 128) >> 8) + ((yc * (255 - w) + 128) >> 8)) << s;
        simd |= ((xc * w + yc * (256 - w) + 128) >> 8) << s;
      }
      // The portable routine returns an input unchanged at both end weights. The bare formula
      // would not: at W = 0 a channel of 255 becomes (255 * 255 + 128) >> 8 = 254.
      if (w == 0) ref = y;
      if (w == 255) ref = x;
      ASSERT_EQ(CombineColorsRef(x, y, w), ref) << w;
      ASSERT_EQ(CombineColorsSse2(x, y, w), simd) << w;
    }
  }
}

TEST(Merge, WorkedValuesAndTables) {
  // The result alpha is 128 + 128 - 64 = 192, and red is 255 * 128 / 192 = 170, or 0xAA.
  EXPECT_EQ(MergeColorsRef(0x80FF0000, 0x800000FF), 0xC0AA0055u);
  // Over an opaque background the merge result follows the selected blend routine, so the same
  // call is checked under both selections.
  SelectBlendRoutines(false);
  EXPECT_EQ(MergeColorsRef(0x80FF0000, 0xFF0000FF), 0xFF80007Fu);
  SelectBlendRoutines(true);
  EXPECT_EQ(MergeColorsRef(0x80FF0000, 0xFF0000FF), 0xFF800080u);  // the SSE2 blend made opaque
  SelectBlendRoutines(ProcessorHasSSE2());
  EXPECT_EQ(MergeColorsRef(0x00123456, 0x00ABCDEF), 0x00ABCDEFu);  // Fa 0: B even when clear
  EXPECT_EQ(MergeColorsRef(0xFF123456, 0x40ABCDEF), 0xFF123456u);
  EXPECT_EQ(MergeColorsRef(0x40123456, 0x00ABCDEF), 0x40123456u);
  EXPECT_EQ(MergeDivTable[2][1], 128);  // 127.5 to even
  // A zero divisor yields 0 instead of a division fault.
  EXPECT_EQ(MergeDivTable[0][200], 0);
  EXPECT_EQ(MergeMulTable[128][128], 64);
  EXPECT_EQ(MergeMulTable[255][77], 77);
  // Master alpha scales the foreground alpha through the table.
  EXPECT_EQ(MergeColorsMasterRef(0xFF123456, 0x800000FF, 128),
            MergeColorsRef(0x80123456, 0x800000FF));
  // Master alpha 0 leaves the background as it was.
  EXPECT_EQ(MergeColorsMasterRef(0xFF123456, 0x800000FF, 0), 0x800000FFu);
}

// The row routines equal their per-pixel forms over awkward lengths and
// offsets, and write nothing past Count.
TEST(Blend, RowsMatchPixelFormsAndStayInBounds) {
  std::mt19937 rng(11);
  // The longest run ends at 3 + 111 = 114, so at least 26 pixels past it show a write beyond
  // Count.
  std::vector<TColor32> src(140), dst0(140);
  for (auto& c : src) {
    c = rng();
    const uint32_t pick = rng() % 4;  // plenty of the edge alphas
    if (pick == 0) c &= 0x00FFFFFF;
    if (pick == 1) c |= 0xFF000000;
  }
  for (auto& c : dst0) c = rng();
  for (int count : {-1, 0, 1, 3, 4, 5, 15, 16, 17, 111}) {
    // The offsets move the pointers by 0, 4 and 12 bytes, so at most one of them lies on a 16-byte
    // boundary.
    for (int offset : {0, 1, 3}) {
      for (uint32_t m : {0u, 1u, 128u, 255u}) {
        SCOPED_TRACE(testing::Message() << "count " << count << " offset " << offset << " m " << m);
        const TColor32* s = src.data() + offset;
        // Both copies start from dst0 and are compared whole, which also catches writes before the
        // offset. For a count of -1 or 0 the pixel loop does nothing, so the row routine must
        // change nothing either.
        auto run = [&](auto row, auto pixel) {
          std::vector<TColor32> a = dst0, b = dst0;
          row(s, a.data() + offset, count);
          for (int i = 0; i < count; ++i) pixel(s[i], b[offset + i]);
          EXPECT_EQ(a, b);
        };
        run([](auto s, auto d, int n) { BlendRowRef(s, d, n); }, BlendColorIntoRef);
        run([](auto s, auto d, int n) { BlendRowSse2(s, d, n); }, BlendColorIntoSse2);
        run([&](auto s, auto d, int n) { BlendRowMasterRef(s, d, n, m); },
            [&](TColor32 f, TColor32& b) { BlendColorIntoMasterRef(f, b, m); });
        run([&](auto s, auto d, int n) { BlendRowMasterSse2(s, d, n, m); },
            [&](TColor32 f, TColor32& b) {
              // This row form adds the 1 to Fa, not to M.
              const uint32_t fa = f >> 24, w = ((fa + 1) * m) >> 8;
              // With Fa = 1 and M = 128 the weight is (2 * 128) >> 8 = 1 and the pixel is mixed.
              // Adding the 1 to M would give (129 * 1) >> 8 = 0 and leave it alone.
              if (fa != 0 && w != 0) b = CombineColorsSse2(f, b, w);
            });
        run([&](auto s, auto d, int n) { CombineRowRef(s, d, n, m); },
            [&](TColor32 f, TColor32& b) { CombineColorIntoRef(f, b, m); });
        run([&](auto s, auto d, int n) { CombineRowSse2(s, d, n, m); },
            [&](TColor32 f, TColor32& b) {
              // Full weight has to be a plain copy, since CombineColorsSse2 at 255 lets a trace of
              // the background through.
              if (m == 255)
                b = f;
              else if (m != 0)
                b = CombineColorsSse2(f, b, m);
            });
        run([](auto s, auto d, int n) { MergeRowRef(s, d, n); }, MergeColorIntoRef);
        run([&](auto s, auto d, int n) { MergeRowMasterRef(s, d, n, m); },
            [&](TColor32 f, TColor32& b) { MergeColorIntoMasterRef(f, b, m); });
      }
    }
  }
}

TEST(ColorArithmetic, BothVariants) {
  struct Case {
    const char* name;
    TColorOp ref, simd;
    TColor32 x, y, expectRef, expectSimd;
  };
  // Sums and differences saturate per channel, alpha included. Modulate is (X * Y) >> 8, so 255 *
  // 128 gives 127. Exclusion of 255 with itself is 510 - (65025 >> 7) = 2. For an odd sum such as
  // 1 + 2 the portable average rounds down to 1 and the SSE2 one up to 2.
  const Case cases[] = {
      {"add", AddColorsRef, AddColorsSse2, 0x80F00102, 0x90200304, 0xFFFF0406, 0xFFFF0406},
      {"subtract", SubtractColorsRef, SubtractColorsSse2, 0x80100504, 0x90200304, 0x00000200,
       0x00000200},
      {"modulate", ModulateColorsRef, ModulateColorsSse2, 0xFF80FF10, 0x80FF8010, 0x7F7F7F01,
       0x7F7F7F01},
      {"max", MaxColorsRef, MaxColorsSse2, 0x01FF0203, 0x02000103, 0x02FF0203, 0x02FF0203},
      {"min", MinColorsRef, MinColorsSse2, 0x01FF0203, 0x02000103, 0x01000103, 0x01000103},
      {"difference", DifferenceColorsRef, DifferenceColorsSse2, 0x10FF0203, 0x20000503, 0x10FF0300,
       0x10FF0300},
      {"average", AverageColorsRef, AverageColorsSse2, 0x00010203, 0x00030201, 0x00020202,
       0x00020202},
      {"average odd", AverageColorsRef, AverageColorsSse2, 0x00000001, 0x00000002, 0x00000001,
       0x00000002},
      {"exclusion", ExclusionColorsRef, ExclusionColorsSse2, 0xFF80FF00, 0xFF80FF00, 0x02800200,
       0x02800200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ref(c.x, c.y), c.expectRef);
    EXPECT_EQ(c.simd(c.x, c.y), c.expectSimd);
  }
  // The second colour is divided by the first: 0x40 over 0x80 gives 0x80, equal channels reach the
  // 255 limit, and a zero divisor gives 255.
  EXPECT_EQ(DivideColorsRef(0x00804000, 0x40404040), 0xFF80FFFFu);
  EXPECT_EQ(ScaleColorRef(0xFF804020, 512), 0xFFFF8040u);  // clamped at 255
  EXPECT_EQ(ScaleColorRef(0xFF804020, 128), 0x7F402010u);
  EXPECT_EQ(ScaleColorSse2(0xFF804020, 128), 0x7F402010u);
  // Exhaustive agreement where both variants promise the same result.
  std::mt19937 rng(3);
  // Average is left out because the variants differ on odd sums. Scale weights are masked to
  // 0..255.
  for (int k = 0; k < 20000; ++k) {
    const TColor32 x = rng(), y = rng();
    ASSERT_EQ(AddColorsRef(x, y), AddColorsSse2(x, y));
    ASSERT_EQ(SubtractColorsRef(x, y), SubtractColorsSse2(x, y));
    ASSERT_EQ(ModulateColorsRef(x, y), ModulateColorsSse2(x, y));
    ASSERT_EQ(DifferenceColorsRef(x, y), DifferenceColorsSse2(x, y));
    ASSERT_EQ(ExclusionColorsRef(x, y), ExclusionColorsSse2(x, y));
    ASSERT_EQ(MaxColorsRef(x, y), MaxColorsSse2(x, y));
    ASSERT_EQ(MinColorsRef(x, y), MinColorsSse2(x, y));
    ASSERT_EQ(ScaleColorRef(x, y & 255), ScaleColorSse2(x, y & 255));
  }
}

TEST(Dispatch, SelectionFillsVariablesAndModeTables) {
  // Index 0 of the mode tables holds the blend routines and index 1 the merge routines. Merging
  // keeps its portable form under either selection.
  SelectBlendRoutines(false);
  EXPECT_FALSE(MmxInUse);
  EXPECT_EQ(BlendColors, &BlendColorsRef);
  EXPECT_EQ(BlendRowByMode[0], &BlendRowRef);
  EXPECT_EQ(BlendRowByMode[1], &MergeRowRef);
  SelectBlendRoutines(true);
  EXPECT_TRUE(MmxInUse);
  EXPECT_EQ(BlendColorIntoByMode[0], &BlendColorIntoSse2);
  EXPECT_EQ(BlendColorIntoByMode[1], &MergeColorIntoRef);
  EXPECT_EQ(DivideColors, &DivideColorsRef);  // one variant only
  SelectBlendRoutines(ProcessorHasSSE2());
  EXPECT_EQ(MmxInUse, ProcessorHasSSE2());
}

}  // namespace
}  // namespace bm32

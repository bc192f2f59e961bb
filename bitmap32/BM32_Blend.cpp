/*
 * Mixes packed ARGB pixels with integer arithmetic and decides at start-up which implementation
 * callers reach. Combining and blending share one kernel that handles two channels per multiply,
 * while merging over a translucent background uses two tables built at compile time. Callers go
 * through mutable function pointers, which begin at the portable routines and are repointed during
 * this unit's dynamic initialisation. Merging over an opaque background goes back through the
 * blend pointer, so its rounding follows the selected variant.
 */
#include "bitmap32/BM32_Blend.h"

#include <algorithm>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_LowLevel.h"

namespace bm32 {

// ---- processor features -------------------------------------------------------------

bool HasCpuFeature(TCpuFeature feature) {
#if defined(__x86_64__) || defined(__i386__)
  // The selection at the end of this unit gets here during static initialisation, so the processor
  // data is set up explicitly before being queried.
  __builtin_cpu_init();
  switch (feature) {
    case cfMMX:
      return __builtin_cpu_supports("mmx");
    case cfExtMMX:
    case cfSSE:
      return __builtin_cpu_supports("sse");
    case cfSSE2:
      return __builtin_cpu_supports("sse2");
    default:
      return false;
  }
#else
  (void)feature;
  return false;
#endif
}

// ---- merge tables ---------------------------------------------------------------------
// Computed by the compiler, so they are ready before any start-up code runs.

namespace {

// Adding 127 rounds to nearest, and the odd divisor rules out ties. For a = 128 and c = 200,
// (25600 + 127) / 255 gives 100.
constexpr TMergeTable BuildMulTable() {
  TMergeTable t{};
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) t.Entry[a][c] = static_cast<uint8_t>((c * a + 127) / 255);
  return t;
}

constexpr TMergeTable BuildDivTable() {
  TMergeTable t{};
  // Starting at 1 avoids a division by zero; row 0 keeps the zeros of the initialiser.
  for (uint32_t a = 1; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) {
      uint32_t q = c * 255 / a;
      // Doubling the remainder compares it with half of a without fractions. For c = 1 and a = 2
      // the quotient 127 is an exact tie and odd, so it becomes 128; for a = 6 the tie at 42
      // stays.
      const uint32_t r2 = c * 255 % a * 2;
      if (r2 > a || (r2 == a && (q & 1))) ++q;  // to nearest, ties to even
      t.Entry[a][c] = static_cast<uint8_t>(q);
    }
  return t;
}

}  // namespace

constexpr TMergeTable MergeMulTable = BuildMulTable();
constexpr TMergeTable MergeDivTable = BuildDivTable();

// ---- portable combine -------------------------------------------------------------------
// Two channels per multiply: the products of the red/blue and alpha/green
// pairs never carry into each other, and each is rounded on its own.

namespace {

// Needs w in 0..255, or 255 - w wraps. The weights add up to 255 but each product is divided by
// 256, so the two rounded parts never exceed 255 together and the final addition cannot carry into
// a neighbouring channel. Equal inputs may lose a step: 200 with 200 at w = 128 gives 100 + 99 =
// 199.
inline TColor32 CombinePortable(TColor32 x, TColor32 y, uint32_t w) {
  const uint32_t wy = 255 - w;
  uint32_t xrb = ((x & 0x00FF00FF) * w + 0x00800080) >> 8 & 0x00FF00FF;
  // The alpha and green products already lie in their final bytes, so a mask is enough and no
  // shift back is needed.
  uint32_t xag = (((x >> 8) & 0x00FF00FF) * w + 0x00800080) & 0xFF00FF00;
  uint32_t yrb = ((y & 0x00FF00FF) * wy + 0x00800080) >> 8 & 0x00FF00FF;
  uint32_t yag = (((y >> 8) & 0x00FF00FF) * wy + 0x00800080) & 0xFF00FF00;
  return (xrb | xag) + (yrb | yag);
}

}  // namespace

TColor32 CombineColorsRef(TColor32 x, TColor32 y, uint32_t w) {
  if ((w & 0xFFFF) == 0) return y;
  // The shortcut makes this an exact copy; the kernel would turn a channel of 255 into (65025 +
  // 128) >> 8 = 254.
  if (w == 255) return x;
  return CombinePortable(x, y, w);
}

void CombineColorIntoRef(TColor32 x, TColor32& y, uint32_t w) {
  y = CombineColorsRef(x, y, w);
}

// Alpha is mixed like the other channels: an f alpha of 128 over a b alpha of 255 gives 64 + 127 =
// 191.
TColor32 BlendColorsRef(TColor32 f, TColor32 b) {
  const uint32_t fa = f >> 24;
  if (fa == 255) return f;
  if (fa == 0) return b;
  return CombinePortable(f, b, fa);
}

void BlendColorIntoRef(TColor32 f, TColor32& b) {
  b = BlendColorsRef(f, b);
}

TColor32 BlendColorsMasterRef(TColor32 f, TColor32 b, uint32_t m) {
  const uint32_t fa = f >> 24;
  // With m + 1, a master of 255 leaves the alpha unchanged; m = 128 and fa = 200 give 25800 >> 8 =
  // 100.
  const uint32_t w = ((m + 1) * fa) >> 8;
  if (fa == 0 || w == 0) return b;
  // This variant leaves the alpha of the result at 0, as it always has.
  return CombinePortable(f, b, w) & 0x00FFFFFF;
}

void BlendColorIntoMasterRef(TColor32 f, TColor32& b, uint32_t m) {
  b = BlendColorsMasterRef(f, b, m);
}

void BlendRowRef(const TColor32* src, TColor32* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t fa = src[i] >> 24;
    if (fa == 0) continue;
    dst[i] = fa == 255 ? src[i] : CombinePortable(src[i], dst[i], fa);
  }
}

void BlendRowMasterRef(const TColor32* src, TColor32* dst, int32_t count, uint32_t m) {
  for (int32_t i = 0; i < count; ++i) BlendColorIntoMasterRef(src[i], dst[i], m);
}

void CombineRowRef(const TColor32* src, TColor32* dst, int32_t count, uint32_t w) {
  for (int32_t i = 0; i < count; ++i) CombineColorIntoRef(src[i], dst[i], w);
}

// ---- merge ------------------------------------------------------------------------------------

TColor32 MergeColorsRef(TColor32 f, TColor32 b) {
  const uint32_t fa = f >> 24, ba = b >> 24;
  if (fa == 0) return b;
  // Blending can lower the alpha of an opaque background, so it is forced back to 255.
  if (ba == 255) return BlendColors(f, b) | 0xFF000000;
  if (fa == 255 || ba == 0) return f;
  // Combined coverage of both layers. Both alphas are 1..254 here, so ra is at least 1 and the
  // zero row of the division table is not read. With both at 128, ra is 256 - 64 = 192.
  const uint32_t ra = (fa + ba - MergeMulTable[ba][fa]) & 255;
  TColor32 result = ra << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    // The background channel is scaled by its alpha, moved towards f by fa, then divided by ra to
    // undo the scaling. The sign of d picks the case because table indices cannot be negative.
    // With both alphas at 128, f = 255 over b = 0 gives bp = 0, x = 128 and 128 * 255 / 192 = 170.
    const int bp = MergeMulTable[ba][(b >> shift) & 255];
    const int d = static_cast<int>((f >> shift) & 255) - bp;
    const int x = d >= 0 ? bp + MergeMulTable[fa][d] : bp - MergeMulTable[fa][-d];
    result |= TColor32{MergeDivTable[ra][x & 255]} << shift;
  }
  return result;
}

void MergeColorIntoRef(TColor32 f, TColor32& b) {
  b = MergeColorsRef(f, b);
}

TColor32 MergeColorsMasterRef(TColor32 f, TColor32 b, uint32_t m) {
  // Weights above 255 would index past the table; they mean fully opaque.
  const uint32_t mm = m > 255 ? 255 : m;
  const uint32_t fa = MergeMulTable[mm][f >> 24];
  return MergeColorsRef((f & 0x00FFFFFF) | (fa << 24), b);
}

void MergeColorIntoMasterRef(TColor32 f, TColor32& b, uint32_t m) {
  b = MergeColorsMasterRef(f, b, m);
}

void MergeRowRef(const TColor32* src, TColor32* dst, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = MergeColorsRef(src[i], dst[i]);
}

void MergeRowMasterRef(const TColor32* src, TColor32* dst, int32_t count, uint32_t m) {
  for (int32_t i = 0; i < count; ++i) dst[i] = MergeColorsMasterRef(src[i], dst[i], m);
}

// ---- per-channel arithmetic ---------------------------------------------------------------------

namespace {

// Runs op on all four channels, alpha included. Operands arrive as 0..255, and the cast keeps only
// the low byte, so op must clamp its own result.
template <typename Op>
inline TColor32 PerChannel(TColor32 x, TColor32 y, Op op) {
  TColor32 r = 0;
  for (int shift = 0; shift < 32; shift += 8)
    r |= TColor32{static_cast<uint8_t>(op((x >> shift) & 255, (y >> shift) & 255))} << shift;
  return r;
}

}  // namespace

TColor32 AddColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](uint32_t a, uint32_t b) { return std::min(a + b, 255u); });
}
TColor32 SubtractColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; });
}
// x is the divisor: 128 into 64 gives 64 * 256 / 128 = 128. A zero divisor gives 255 even when y
// is zero too.
TColor32 DivideColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(
      x, y, [](uint32_t a, uint32_t b) { return a == 0 ? 255u : std::min(b * 256 / a, 255u); });
}
// Dividing by 256 means 255 is not neutral: 255 with 200 gives 199.
TColor32 ModulateColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](uint32_t a, uint32_t b) { return (a * b) >> 8; });
}
TColor32 MaxColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](uint32_t a, uint32_t b) { return std::max(a, b); });
}
TColor32 MinColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](uint32_t a, uint32_t b) { return std::min(a, b); });
}
TColor32 DifferenceColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; });
}
TColor32 AverageColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](uint32_t a, uint32_t b) { return (a + b) >> 1; });
}
// Needs no clamp, as the result stays in 0..255: 255 with 1 gives 256 - 1 = 255, and 255 with 255
// gives 510 - 508 = 2.
TColor32 ExclusionColorsRef(TColor32 x, TColor32 y) {
  return PerChannel(x, y, [](uint32_t a, uint32_t b) { return a + b - ((a * b) >> 7); });
}
// A scale of 256 leaves the colour unchanged; 384 turns 100 into 150 and clamps 200 from 300 to
// 255. The 64-bit product cannot overflow for any s.
TColor32 ScaleColorRef(TColor32 c, uint32_t s) {
  TColor32 r = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint64_t v = (((c >> shift) & 255) * uint64_t{s}) >> 8;
    r |= TColor32(v > 255 ? 255 : v) << shift;
  }
  return r;
}

// ---- routine variables -------------------------------------------------------------------------
// Initialised to the portable variants so that code running before this unit's start-up still
// finds working routines.

bool MmxInUse = false;
TCombineColors CombineColors = CombineColorsRef;
TCombineColorInto CombineColorInto = CombineColorIntoRef;
TBlendColors BlendColors = BlendColorsRef;
TBlendColorInto BlendColorInto = BlendColorIntoRef;
TBlendColorsMaster BlendColorsMaster = BlendColorsMasterRef;
TBlendColorIntoMaster BlendColorIntoMaster = BlendColorIntoMasterRef;
TBlendRow BlendRow = BlendRowRef;
TBlendRowMaster BlendRowMaster = BlendRowMasterRef;
TCombineRow CombineRow = CombineRowRef;
TBlendColors MergeColors = MergeColorsRef;
TBlendColorInto MergeColorInto = MergeColorIntoRef;
TBlendColorsMaster MergeColorsMaster = MergeColorsMasterRef;
TBlendColorIntoMaster MergeColorIntoMaster = MergeColorIntoMasterRef;
TBlendRow MergeRow = MergeRowRef;
TBlendRowMaster MergeRowMaster = MergeRowMasterRef;
TColorOp AddColors = AddColorsRef, SubtractColors = SubtractColorsRef,
         DivideColors = DivideColorsRef, ModulateColors = ModulateColorsRef,
         MaxColors = MaxColorsRef, MinColors = MinColorsRef, DifferenceColors = DifferenceColorsRef,
         AverageColors = AverageColorsRef, ExclusionColors = ExclusionColorsRef;
TScaleColor ScaleColor = ScaleColorRef;

TBlendColors BlendColorsByMode[2] = {BlendColorsRef, MergeColorsRef};
TBlendColorInto BlendColorIntoByMode[2] = {BlendColorIntoRef, MergeColorIntoRef};
TBlendColorsMaster BlendColorsMasterByMode[2] = {BlendColorsMasterRef, MergeColorsMasterRef};
TBlendColorIntoMaster BlendColorIntoMasterByMode[2] = {BlendColorIntoMasterRef,
                                                       MergeColorIntoMasterRef};
TBlendRow BlendRowByMode[2] = {BlendRowRef, MergeRowRef};
TBlendRowMaster BlendRowMasterByMode[2] = {BlendRowMasterRef, MergeRowMasterRef};

// The merge pointers and the merge slots of the mode tables are left alone. These are plain
// unsynchronised writes, so no other thread may be mixing during a switch.
void SelectBlendRoutines(bool useSse2) {
  MmxInUse = useSse2;
  const bool v = useSse2;
  CombineColors = v ? CombineColorsSse2 : CombineColorsRef;
  CombineColorInto = v ? CombineColorIntoSse2 : CombineColorIntoRef;
  BlendColors = v ? BlendColorsSse2 : BlendColorsRef;
  BlendColorInto = v ? BlendColorIntoSse2 : BlendColorIntoRef;
  BlendColorsMaster = v ? BlendColorsMasterSse2 : BlendColorsMasterRef;
  BlendColorIntoMaster = v ? BlendColorIntoMasterSse2 : BlendColorIntoMasterRef;
  BlendRow = v ? BlendRowSse2 : BlendRowRef;
  BlendRowMaster = v ? BlendRowMasterSse2 : BlendRowMasterRef;
  CombineRow = v ? CombineRowSse2 : CombineRowRef;
  AddColors = v ? AddColorsSse2 : AddColorsRef;
  SubtractColors = v ? SubtractColorsSse2 : SubtractColorsRef;
  ModulateColors = v ? ModulateColorsSse2 : ModulateColorsRef;
  DifferenceColors = v ? DifferenceColorsSse2 : DifferenceColorsRef;
  ExclusionColors = v ? ExclusionColorsSse2 : ExclusionColorsRef;
  ScaleColor = v ? ScaleColorSse2 : ScaleColorRef;
  MaxColors = v ? MaxColorsSse2 : MaxColorsRef;
  MinColors = v ? MinColorsSse2 : MinColorsRef;
  AverageColors = v ? AverageColorsSse2 : AverageColorsRef;
  DivideColors = DivideColorsRef;

  // The mode tables hold copies of the pointers, so they must be refreshed after the assignments
  // above.
  BlendColorsByMode[0] = BlendColors;
  BlendColorIntoByMode[0] = BlendColorInto;
  BlendColorsMasterByMode[0] = BlendColorsMaster;
  BlendColorIntoMasterByMode[0] = BlendColorIntoMaster;
  BlendRowByMode[0] = BlendRow;
  BlendRowMasterByMode[0] = BlendRowMaster;
}

namespace {
// The constant exists only to run the selection during dynamic initialisation; initialisers in
// other units that run earlier get the portable rounding.
const bool kSelected = (SelectBlendRoutines(ProcessorHasSSE2()), true);
}

}  // namespace bm32

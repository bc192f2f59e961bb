// Colour mixing: combining by an explicit weight, blending by alpha (with an
// optional master alpha), merging over translucent backgrounds, their row
// forms and per-channel arithmetic. Each routine is a process-wide pointer
// set once at start-up to the portable variant (...Ref) or to the SSE2
// variant (...Sse2); the two do not round alike, and both are kept exact.
#pragma once

#include <cstdint>

#include "bitmap32/BM32_Color.h"

namespace bm32 {

enum TCpuFeature { cfMMX, cfExtMMX, cfSSE, cfSSE2, cf3DNow, cf3DNowExt };
// 3DNow! does not exist on the processors this runs on and reports false.
bool HasCpuFeature(TCpuFeature feature);
inline bool ProcessorHasMMX() {
  return HasCpuFeature(cfMMX);
}
inline bool ProcessorHasExtMMX() {
  return HasCpuFeature(cfExtMMX);
}
inline bool ProcessorHas3DNow() {
  return HasCpuFeature(cf3DNow);
}
inline bool ProcessorHasSSE2() {
  return HasCpuFeature(cfSSE2);
}

// True when the vector variants were chosen at start-up.
extern bool MmxInUse;
// The vector variants share no state with floating point, so there is
// nothing to clear; the call sites stay so the contract stays visible.
inline void EmmsIfMMX() {}

using TCombineColors = TColor32 (*)(TColor32 x, TColor32 y, uint32_t w);
using TCombineColorInto = void (*)(TColor32 x, TColor32& y, uint32_t w);
using TBlendColors = TColor32 (*)(TColor32 f, TColor32 b);
using TBlendColorInto = void (*)(TColor32 f, TColor32& b);
using TBlendColorsMaster = TColor32 (*)(TColor32 f, TColor32 b, uint32_t m);
using TBlendColorIntoMaster = void (*)(TColor32 f, TColor32& b, uint32_t m);
using TBlendRow = void (*)(const TColor32* src, TColor32* dst, int32_t count);
using TBlendRowMaster = void (*)(const TColor32* src, TColor32* dst, int32_t count, uint32_t m);
using TCombineRow = void (*)(const TColor32* src, TColor32* dst, int32_t count, uint32_t w);
using TColorOp = TColor32 (*)(TColor32 x, TColor32 y);
using TScaleColor = TColor32 (*)(TColor32 c, uint32_t s);

// ---- the routine variables -------------------------------------------------------
extern TCombineColors CombineColors;
extern TCombineColorInto CombineColorInto;
extern TBlendColors BlendColors;
extern TBlendColorInto BlendColorInto;
extern TBlendColorsMaster BlendColorsMaster;
extern TBlendColorIntoMaster BlendColorIntoMaster;
extern TBlendRow BlendRow;
extern TBlendRowMaster BlendRowMaster;
extern TCombineRow CombineRow;
extern TBlendColors MergeColors;
extern TBlendColorInto MergeColorInto;
extern TBlendColorsMaster MergeColorsMaster;
extern TBlendColorIntoMaster MergeColorIntoMaster;
extern TBlendRow MergeRow;
extern TBlendRowMaster MergeRowMaster;
extern TColorOp AddColors, SubtractColors, DivideColors, ModulateColors, MaxColors, MinColors,
    DifferenceColors, AverageColors, ExclusionColors;
extern TScaleColor ScaleColor;

// Indexed by TCombineMode: [cmBlend] the blend routine, [cmMerge] the merge.
extern TBlendColors BlendColorsByMode[2];
extern TBlendColorInto BlendColorIntoByMode[2];
extern TBlendColorsMaster BlendColorsMasterByMode[2];
extern TBlendColorIntoMaster BlendColorIntoMasterByMode[2];
extern TBlendRow BlendRowByMode[2];
extern TBlendRowMaster BlendRowMasterByMode[2];

// [a][c] = round(c * a / 255); [a][c] = round(c * 255 / a) (ties to even,
// low 8 bits kept; row 0 is 0).
struct TMergeTable {
  uint8_t Entry[256][256];
  const uint8_t* operator[](uint32_t a) const { return Entry[a]; }
};
extern const TMergeTable MergeMulTable;
extern const TMergeTable MergeDivTable;

// ---- portable variants ---------------------------------------------------------------
TColor32 CombineColorsRef(TColor32 x, TColor32 y, uint32_t w);
void CombineColorIntoRef(TColor32 x, TColor32& y, uint32_t w);
TColor32 BlendColorsRef(TColor32 f, TColor32 b);
void BlendColorIntoRef(TColor32 f, TColor32& b);
TColor32 BlendColorsMasterRef(TColor32 f, TColor32 b, uint32_t m);
void BlendColorIntoMasterRef(TColor32 f, TColor32& b, uint32_t m);
void BlendRowRef(const TColor32* src, TColor32* dst, int32_t count);
void BlendRowMasterRef(const TColor32* src, TColor32* dst, int32_t count, uint32_t m);
void CombineRowRef(const TColor32* src, TColor32* dst, int32_t count, uint32_t w);
TColor32 AddColorsRef(TColor32 x, TColor32 y);
TColor32 SubtractColorsRef(TColor32 x, TColor32 y);
TColor32 DivideColorsRef(TColor32 x, TColor32 y);
TColor32 ModulateColorsRef(TColor32 x, TColor32 y);
TColor32 MaxColorsRef(TColor32 x, TColor32 y);
TColor32 MinColorsRef(TColor32 x, TColor32 y);
TColor32 DifferenceColorsRef(TColor32 x, TColor32 y);
TColor32 AverageColorsRef(TColor32 x, TColor32 y);
TColor32 ExclusionColorsRef(TColor32 x, TColor32 y);
TColor32 ScaleColorRef(TColor32 c, uint32_t s);

// The merge routines have one variant; a fully opaque background goes
// through the BlendColors in use.
TColor32 MergeColorsRef(TColor32 f, TColor32 b);
void MergeColorIntoRef(TColor32 f, TColor32& b);
TColor32 MergeColorsMasterRef(TColor32 f, TColor32 b, uint32_t m);
void MergeColorIntoMasterRef(TColor32 f, TColor32& b, uint32_t m);
void MergeRowRef(const TColor32* src, TColor32* dst, int32_t count);
void MergeRowMasterRef(const TColor32* src, TColor32* dst, int32_t count, uint32_t m);

// ---- SSE2 variants (the rounding of the processor variant) -----------------------------
TColor32 CombineColorsSse2(TColor32 x, TColor32 y, uint32_t w);
void CombineColorIntoSse2(TColor32 x, TColor32& y, uint32_t w);
TColor32 BlendColorsSse2(TColor32 f, TColor32 b);
void BlendColorIntoSse2(TColor32 f, TColor32& b);
TColor32 BlendColorsMasterSse2(TColor32 f, TColor32 b, uint32_t m);
void BlendColorIntoMasterSse2(TColor32 f, TColor32& b, uint32_t m);
void BlendRowSse2(const TColor32* src, TColor32* dst, int32_t count);
void BlendRowMasterSse2(const TColor32* src, TColor32* dst, int32_t count, uint32_t m);
void CombineRowSse2(const TColor32* src, TColor32* dst, int32_t count, uint32_t w);
TColor32 AddColorsSse2(TColor32 x, TColor32 y);
TColor32 SubtractColorsSse2(TColor32 x, TColor32 y);
TColor32 ModulateColorsSse2(TColor32 x, TColor32 y);
TColor32 MaxColorsSse2(TColor32 x, TColor32 y);
TColor32 MinColorsSse2(TColor32 x, TColor32 y);
TColor32 DifferenceColorsSse2(TColor32 x, TColor32 y);
TColor32 AverageColorsSse2(TColor32 x, TColor32 y);
TColor32 ExclusionColorsSse2(TColor32 x, TColor32 y);
TColor32 ScaleColorSse2(TColor32 c, uint32_t s);

// Points every routine variable at the portable (false) or SSE2 (true)
// variants. Start-up calls it once with the processor's answer; tests and
// benchmarks use it to run one variant through the library.
void SelectBlendRoutines(bool useSse2);

}  // namespace bm32

/*
 * Rewrites the channels of whole bitmaps or rectangles. Inversion becomes an XOR with a channel
 * mask and goes through one of two bitmask routines, in place or from a source; these clip the
 * area, then hand it row by row to a routine picked from a table by operation. The two alpha
 * filters loop over the pixels themselves and ignore the clip rectangle.
 */
#include "bitmap32/BM32_Filters.h"

#include "bitmap32/BM32_Blend.h"

namespace bm32 {

// Blue and alpha together give 0xFF0000FF; bits beyond the four channels are ignored.
uint32_t ChannelMaskOf(TChannelSet channels) {
  uint32_t mask = 0;
  if (channels & chBlue) mask |= 0x000000FF;
  if (channels & chGreen) mask |= 0x0000FF00;
  if (channels & chRed) mask |= 0x00FF0000;
  if (channels & chAlpha) mask |= 0xFF000000;
  return mask;
}

// ---- row routines ------------------------------------------------------------------------

namespace {

template <TMaskOp Op>
inline uint32_t Apply(uint32_t v, uint32_t mask) {
  if constexpr (Op == moXor) return v ^ mask;
  if constexpr (Op == moAnd) return v & mask;
  return v | mask;
}

template <TMaskOp Op>
void InPlace(TColor32* row, uint32_t mask, int32_t count) {
  for (int32_t i = 0; i < count; ++i) row[i] = Apply<Op>(row[i], mask);
}

template <TMaskOp Op>
void FromRef(const TColor32* src, TColor32* dst, int32_t count, uint32_t mask) {
  for (int32_t i = 0; i < count; ++i) dst[i] = Apply<Op>(src[i], mask);
}

}  // namespace

TMaskRowInPlace MaskRowInPlace[3] = {InPlace<moXor>, InPlace<moAnd>, InPlace<moOr>};
const TMaskRowFrom MaskRowFromRef[3] = {FromRef<moXor>, FromRef<moAnd>, FromRef<moOr>};
// Starts with the portable routines, so it is usable even before the selection below has run.
TMaskRowFrom MaskRowFrom[3] = {FromRef<moXor>, FromRef<moAnd>, FromRef<moOr>};

namespace {
const bool kMaskRoutinesSelected = [] {
  if (ProcessorHasSSE2())
    for (int i = 0; i < 3; ++i) MaskRowFrom[i] = MaskRowFromSse2[i];
  return true;
}();
}  // namespace

// ---- filters ------------------------------------------------------------------------------

void CheckFilterParams(TBitmap32* dst, TBitmap32* src, bool resizeDst) {
  if (!src) throw platform::Exception("The source is nil");
  if (!dst) throw platform::Exception("Destination is nil");
  if (resizeDst) dst->SetSize(src->Width(), src->Height());
}

void GrayFromAlpha(TBitmap32* dst, TBitmap32* src) {
  CheckFilterParams(dst, src, true);
  const TColor32* s = src->Bits();
  TColor32* d = dst->Bits();
  for (int i = 0, n = src->Width() * src->Height(); i < n; ++i)
    d[i] = MakeGray32(AlphaOf(s[i]), 255);
  dst->Changed();
}

// Just the alpha of the target is replaced; its colour stays as it was after the resize.
void AlphaFromIntensity(TBitmap32* dst, TBitmap32* src) {
  CheckFilterParams(dst, src, true);
  const TColor32* s = src->Bits();
  TColor32* d = dst->Bits();
  for (int i = 0, n = src->Width() * src->Height(); i < n; ++i)
    d[i] = WithAlpha(d[i], IntensityOf(s[i]));
  dst->Changed();
}

void InvertChannels(TBitmap32* dst, TBitmap32* src, TChannelSet channels) {
  // An empty set returns before the parameter check, so even missing bitmaps raise nothing here.
  if ((channels & 15) == 0) return;
  const uint32_t mask = ChannelMaskOf(channels);
  if (dst == src) {
    CheckFilterParams(dst, src, false);
    ApplyBitmaskInPlace(src, src->BoundsRect(), mask, moXor);
  } else {
    CheckFilterParams(dst, src, true);
    ApplyBitmaskFrom(dst, 0, 0, src, src->BoundsRect(), mask, moXor);
  }
}

void ApplyBitmaskFrom(TBitmap32* dst, int x, int y, TBitmap32* src, TRect srcRect, uint32_t mask,
                      TMaskOp op) {
  CheckFilterParams(dst, src, false);
  IntersectRects(srcRect, srcRect, src->BoundsRect());
  // A negative X moves the target to 0 and does not cut the source. X at or beyond the width
  // leaves an empty rectangle.
  x = ClampInt(x, 0, dst->Width());
  y = ClampInt(y, 0, dst->Height());
  TRect dstRect{x, y, x + srcRect.Width(), y + srcRect.Height()};
  IntersectRects(dstRect, dstRect, dst->BoundsRect());
  // With X = 4, a clip rectangle from 10 and a source from 0, writing starts at target column 10
  // and reading at source column 6.
  IntersectRects(dstRect, dstRect, dst->ClipRect());
  if (!dst->Measuring()) {
    dst->BeginUpdate();
    try {
      if (dstRect.Width() > 0 && dstRect.Height() > 0) {
        // When the clip rectangle cuts into the left or top of the target,
        // the source moves along so that each pixel keeps its partner.
        const int sx = srcRect.Left + dstRect.Left - x, sy = srcRect.Top + dstRect.Top - y;
        for (int r = 0; r < dstRect.Height(); ++r)
          MaskRowFrom[op](src->PixelPointer(sx, sy + r),
                          dst->PixelPointer(dstRect.Left, dstRect.Top + r), dstRect.Width(), mask);
      }
    } catch (...) {
      // Each BeginUpdate needs its EndUpdate, also when an exception passes through.
      dst->EndUpdate();
      throw;
    }
    dst->EndUpdate();
  }
  // Reported while measuring too, when no pixel has been touched.
  dst->AreaChanged(dstRect, AreaInfoRect);
}

void ApplyBitmaskInPlace(TBitmap32* bitmap, TRect rect, uint32_t mask, TMaskOp op) {
  if (!bitmap) throw platform::Exception("The bitmap is nil");
  IntersectRects(rect, rect, bitmap->BoundsRect());
  IntersectRects(rect, rect, bitmap->ClipRect());
  if (!bitmap->Measuring()) {
    bitmap->BeginUpdate();
    if (rect.Width() > 0 && rect.Height() > 0) {
      // A full-width area has no gaps between its rows, so it is handled as one long run; a
      // narrower one must go row by row to spare the pixels beside it.
      if (rect.Width() == bitmap->Width())
        MaskRowInPlace[op](bitmap->PixelPointer(rect.Left, rect.Top), mask,
                           rect.Width() * rect.Height());
      else
        for (int r = rect.Top; r < rect.Bottom; ++r)
          MaskRowInPlace[op](bitmap->PixelPointer(rect.Left, r), mask, rect.Width());
    }
    bitmap->EndUpdate();
  }
  bitmap->AreaChanged(rect, AreaInfoRect);
}

}  // namespace bm32

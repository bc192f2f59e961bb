// Block and stretch transfers: the unscaled copy, and the nearest, bilinear,
// kernel and draft stretches that the resamplers hand their rectangles to.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Resamplers.h"
#include "bitmap32/BM32_Resamplers_p.h"
#include "platform/System.h"

namespace bm32 {

namespace {

// Writes one computed colour C into destination pixel D by the combine
// operation, with the source bitmap's settings.
class PixelWriter {
 public:
  // The source bitmap's combine mode, master alpha and outer colour are read once here, so one
  // writer serves a whole stretch without asking the bitmap again for each pixel.
  PixelWriter(const TBitmap32& src, TDrawMode op, const TPixelCombineEvent& callback)
      : op_(op),
        callback_(callback),
        blend_(BlendColorIntoMasterByMode[src.CombineMode()]),
        master_(src.MasterAlpha()),
        outer_(src.OuterColor()) {}

  void operator()(TColor32 c, TColor32& d) const {
    switch (op_) {
      case dmOpaque:
        d = c;
        break;
      case dmBlend:
        // The master alpha goes along even when it is 255; only the row form switches to routines
        // without it.
        blend_(c, d, master_);
        break;
      case dmTransparent:
        // The test compares the whole 32-bit colour, alpha included, after any filtering. An
        // interpolated or averaged colour that merely comes close to the outer colour is therefore
        // written.
        if (c != outer_) d = c;
        break;
      case dmCustom:
        // Called without a test, so a dmCustom writer needs a callback that is set; EffectiveOp
        // turns the operation into dmOpaque when there is none.
        callback_(c, d, master_);
        break;
    }
  }

 private:
  TDrawMode op_;
  // Held by reference: the callback passed to the constructor must outlive the writer.
  const TPixelCombineEvent& callback_;
  TBlendColorIntoMaster blend_;
  uint32_t master_;
  TColor32 outer_;
};

// The row form: opaque rows are copied and blended rows go through the line
// routines; the other operations work pixel by pixel.
void CombineRowByOp(const TColor32* s, TColor32* d, int count, const TBitmap32& src, TDrawMode op,
                    const TPixelCombineEvent& callback) {
  switch (op) {
    case dmOpaque:
      CopyDWords(s, d, count);
      break;
    case dmBlend:
      // A master alpha of 255 changes nothing, so full strength takes the routine without that
      // argument. The blend mode comes from the source bitmap, not from the destination.
      if (src.MasterAlpha() < 255)
        BlendRowMasterByMode[src.CombineMode()](s, d, count, src.MasterAlpha());
      else
        BlendRowByMode[src.CombineMode()](s, d, count);
      break;
    default: {
      const PixelWriter write(src, op, callback);
      for (int i = 0; i < count; ++i) write(s[i], d[i]);
    }
  }
}

// A custom operation without a callback becomes a plain copy. It has to run before a PixelWriter
// is built or rows are combined.
inline TDrawMode EffectiveOp(TDrawMode op, const TPixelCombineEvent& callback) {
  return (op == dmCustom && !callback) ? dmOpaque : op;
}

inline int Width(const TRect& r) {
  return r.Right - r.Left;
}
inline int Height(const TRect& r) {
  return r.Bottom - r.Top;
}

}  // namespace

// ---- Checks and entry points -------------------------------------------------

void CheckTransferBitmaps(const TBitmap32* dst, const TBitmap32* src) {
  if (!dst) throw EBitmapException("Destination bitmap is nil");
  if (!src) throw EBitmapException("Source bitmap is nil");
}

bool CheckSourceRect(const TBitmap32& src, const TRect& srcRect) {
  // Emptiness is tested before the bounds, so an empty rectangle makes the caller stop quietly
  // even when it lies outside the bitmap, while a non-empty one that sticks out raises an
  // exception.
  if (RectIsEmpty(srcRect)) return false;
  if (srcRect.Left < 0 || srcRect.Right > src.Width() || srcRect.Top < 0 ||
      srcRect.Bottom > src.Height())
    throw ESrcInvalidException("Source rectangle is invalid");
  return true;
}

void TransferBlock(TBitmap32* dst, int dstX, int dstY, TRect dstClip, TBitmap32* src, TRect srcRect,
                   TDrawMode combineOp, const TPixelCombineEvent& combineCallback) {
  CheckTransferBitmaps(dst, src);
  if (dst->IsEmpty() || src->IsEmpty()) return;
  // A blend at master alpha 0 would leave the destination as it is, so nothing is drawn and no
  // change is reported.
  if (combineOp == dmBlend && src->MasterAlpha() == 0) return;
  // The size is taken before clipping because the change report at the end covers the full
  // requested block.
  const int srcW = Width(srcRect), srcH = Height(srcRect);
  if (!dst->Measuring()) {
    combineOp = EffectiveOp(combineOp, combineCallback);
    // The unclipped corner fixes the offset between the bitmaps, so it must be saved before
    // srcRect is clipped. With Left -2 and dstX 5 the offset is 7, and source column 0 lands on
    // destination column 7 as it should.
    const int srcX = srcRect.Left, srcY = srcRect.Top;
    IntersectRects(dstClip, dstClip, dst->BoundsRect());
    IntersectRects(srcRect, srcRect, src->BoundsRect());
    // Clipping is done in destination coordinates and then shifted back. For a source span 0..10
    // and dstX -3, the span becomes -3..7, is clipped to 0..7, and returns as source 3..10, so
    // both sides lose the same three columns.
    OffsetRectBy(srcRect, dstX - srcX, dstY - srcY);
    IntersectRects(srcRect, dstClip, srcRect);
    const TRect dstBlock = srcRect;
    OffsetRectBy(srcRect, srcX - dstX, srcY - dstY);
    if (!RectIsEmpty(srcRect))
      CombineBlock(*dst, dstBlock, *src, srcRect.Left, srcRect.Top, combineOp, combineCallback);
    EmmsIfMMX();
  }
  // Reached in measuring mode too, where no pixel is touched and only the area is reported. The
  // rectangle is the unclipped one.
  dst->AreaChanged(MakeRect(dstX, dstY, dstX + srcW, dstY + srcH), AreaInfoRect);
}

void TransferStretched(TBitmap32* dst, TRect dstRect, TRect dstClip, TBitmap32* src, TRect srcRect,
                       TCustomResampler* resampler, TDrawMode combineOp,
                       const TPixelCombineEvent& combineCallback) {
  CheckTransferBitmaps(dst, src);
  if (src->IsEmpty() || dst->IsEmpty()) return;
  if (combineOp == dmBlend && src->MasterAlpha() == 0) return;
  // The source rectangle is checked rather than clipped: trimming it would change the scale
  // between the two rectangles.
  if (!CheckSourceRect(*src, srcRect)) return;
  if (!dst->Measuring()) {
    IntersectRects(dstClip, dstClip, dst->BoundsRect());
    IntersectRects(dstClip, dstClip, dstRect);
    if (RectIsEmpty(dstClip)) return;
    combineOp = EffectiveOp(combineOp, combineCallback);
    // Equal sizes need no filtering, so the resampler is bypassed. The source start moves with the
    // clip: with srcRect.Left 10, dstRect.Left 100 and dstClip.Left 103, copying begins at source
    // column 13.
    if (Width(srcRect) == Width(dstRect) && Height(srcRect) == Height(dstRect)) {
      CombineBlock(*dst, dstClip, *src, srcRect.Left + dstClip.Left - dstRect.Left,
                   srcRect.Top + dstClip.Top - dstRect.Top, combineOp, combineCallback);
    } else if (resampler) {
      resampler->ResampleRect(*dst, dstRect, dstClip, *src, srcRect, combineOp, combineCallback);
    } else {
      StretchNearestNeighbour(*dst, dstRect, dstClip, *src, srcRect, combineOp, combineCallback);
    }
    EmmsIfMMX();
  }
  dst->AreaChanged(dstRect, AreaInfoRect);
}

// ---- Unscaled ----------------------------------------------------------------------

void CombineBlock(TBitmap32& dst, const TRect& dstRect, const TBitmap32& src, int srcX, int srcY,
                  TDrawMode combineOp, const TPixelCombineEvent& combineCallback) {
  // Nothing is clipped here: the caller must pass a destination rectangle and a source corner
  // whose whole block lies inside both bitmaps.
  const int w = Width(dstRect);
  for (int row = 0; row < Height(dstRect); ++row)
    CombineRowByOp(src.PixelPointer(srcX, srcY + row),
                   dst.PixelPointer(dstRect.Left, dstRect.Top + row), w, src, combineOp,
                   combineCallback);
}

// ---- Nearest neighbour ------------------------------------------------------------

void StretchNearestNeighbour(TBitmap32& dst, TRect dstRect, TRect dstClip, const TBitmap32& src,
                             TRect srcRect, TDrawMode combineOp,
                             const TPixelCombineEvent& combineCallback) {
  IntersectRects(dstClip, dstClip, dst.BoundsRect());
  IntersectRects(dstClip, dstClip, dstRect);
  if (RectIsEmpty(dstClip)) return;
  // This routine checks its own input, and unlike TransferStretched it raises an exception for an
  // empty source rectangle instead of returning quietly.
  if (srcRect.Left < 0 || srcRect.Top < 0 || srcRect.Right > src.Width() ||
      srcRect.Bottom > src.Height() || RectIsEmpty(srcRect))
    throw platform::Exception("Invalid SrcRect");
  const int srcW = Width(srcRect), srcH = Height(srcRect);
  const int dstW = Width(dstRect), dstH = Height(dstRect);
  if (srcW == dstW && srcH == dstH) {
    CombineBlock(dst, dstClip, src, srcRect.Left + dstClip.Left - dstRect.Left,
                 srcRect.Top + dstClip.Top - dstRect.Top, combineOp, combineCallback);
    return;
  }
  const int clipW = Width(dstClip);
  std::vector<int> columns(clipW);
  // A destination one pixel wide shows the middle source column rather than the first: for columns
  // 0..4 that is (0 + 5 - 1) / 2 = 2.
  if (dstW < 2) {
    std::fill(columns.begin(), columns.end(), (srcRect.Left + srcRect.Right - 1) / 2);
  } else {
    // Each destination column takes the source column under its left edge: 4 pixels stretched to 8
    // give 0, 0, 1, 1, 2, 2, 3, 3. Counting from dstRect.Left, not from the clip, makes a partial
    // redraw choose the same columns as a full one.
    const float scale = static_cast<float>(double(srcW) / dstW);
    for (int i = 0; i < clipW; ++i)
      columns[i] = static_cast<int>(double(i + dstClip.Left - dstRect.Left) * scale + srcRect.Left);
  }
  // Single-precision scales can land a hair past the last column.
  for (int& c : columns) c = std::clamp(c, srcRect.Left, srcRect.Right - 1);

  // Rows follow the same rule as columns, but multiply before dividing, in double precision: 3
  // rows onto 2 give 0 and then 1.5, truncated to 1.
  auto sourceRow = [&](int y) {
    if (dstH < 2) return (srcRect.Top + srcRect.Bottom - 1) / 2;
    const int r = static_cast<int>(double(y - dstRect.Top) * srcH / dstH + srcRect.Top);
    return std::clamp(r, srcRect.Top, srcRect.Bottom - 1);
  };

  // The other operations need the stretched source row in one piece, apart from the destination
  // pixels it is combined with. Opaque rows are written straight to the destination.
  std::vector<TColor32> scratch(combineOp == dmOpaque ? 0 : clipW);
  // No source row is -1, so the first row is always fetched and never copied from a row above the
  // clip.
  int previous = -1;
  for (int y = dstClip.Top; y < dstClip.Bottom; ++y) {
    const int sy = sourceRow(y);
    TColor32* d = dst.PixelPointer(dstClip.Left, y);
    const TColor32* s = src.RowPointer(sy);
    if (combineOp == dmOpaque) {
      // When enlarging, neighbouring rows often share a source row, and the finished row above is
      // copied instead of being looked up again. That holds only for opaque output, since
      // otherwise the row above already contains combined colours.
      if (sy == previous) {
        CopyDWords(d - dst.Width(), d, clipW);
      } else {
        for (int i = 0; i < clipW; ++i) d[i] = s[columns[i]];
      }
    } else {
      // The scratch row still holds the right pixels when the source row repeats; only the
      // combining has to be done again.
      if (sy != previous)
        for (int i = 0; i < clipW; ++i) scratch[i] = s[columns[i]];
      CombineRowByOp(scratch.data(), d, clipW, src, combineOp, combineCallback);
    }
    previous = sy;
  }
}

// ---- Bilinear enlargement ------------------------------------------------------------

namespace {

struct BilinearEntry {
  // The left or upper pixel of a pair, as an absolute bitmap coordinate; the pixel after it is
  // read as well.
  int Pos;
  uint32_t Weight;  // packed: W x 65536 + W
};

// Pixel-centred positions with the share of the left (upper) pixel; pairs
// that would read past the rectangle's end step back one pixel and put all
// their weight on the right-hand (lower) one.
std::vector<BilinearEntry> BilinearTable(int dstLo, int dstHi, int clipLo, int clipHi, int srcLo,
                                         int srcHi, int bitmapSize) {
  std::vector<BilinearEntry> table(clipHi - clipLo);
  const double scale = double(srcHi - srcLo) / (dstHi - dstLo);
  for (int i = 0; i < clipHi - clipLo; ++i) {
    // Pixel centres are mapped to each other. Stretching 2 pixels to 4 gives -0.25, 0.25, 0.75 and
    // 1.25; in a bitmap 2 pixels wide the ends are clamped to 0 and 1, and the weights become 256,
    // 192, 64 and 256.
    double t = srcLo - 0.5 + (i + clipLo - dstLo + 0.5) * scale;
    t = std::clamp(t, 0.0, double(bitmapSize - 1));
    const double f = std::floor(t);
    const uint32_t w = 256 - static_cast<uint32_t>(std::lrint((t - f) * 256));
    table[i] = {static_cast<int>(f), w * 65536 + w};
  }
  // Positions never decrease, so the pairs to correct are all at the end and the walk stops at the
  // first good one. In the 2-to-4 case the last entry, position 1 with weight 256, becomes
  // position 0 with weight 0: the same pixel, read as the right half of a pair. Stepping back
  // stays inside the rectangle only if it is at least two pixels long.
  for (int i = static_cast<int>(table.size()) - 1; i >= 0 && table[i].Pos + 1 == srcHi; --i)
    table[i] = {table[i].Pos - 1, 0};
  return table;
}

}  // namespace

void StretchBilinearUp(TBitmap32& dst, TRect dstRect, TRect dstClip, const TBitmap32& src,
                       TRect srcRect, TDrawMode combineOp,
                       const TPixelCombineEvent& combineCallback) {
  // Each pair reads two pixels, so a rectangle one pixel wide or high has
  // nothing to pair with: the linear kernel handles it.
  if (Width(srcRect) < 2 || Height(srcRect) < 2) {
    StretchWithKernel(dst, dstRect, dstClip, src, srcRect, TLinearKernel(), combineOp,
                      combineCallback);
    return;
  }
  // Both tables cover just the clipped range, so dstClip must already lie inside dstRect and the
  // destination bitmap. The column table is built once and reused for every row.
  const auto mapX = BilinearTable(dstRect.Left, dstRect.Right, dstClip.Left, dstClip.Right,
                                  srcRect.Left, srcRect.Right, src.Width());
  const auto mapY = BilinearTable(dstRect.Top, dstRect.Bottom, dstClip.Top, dstClip.Bottom,
                                  srcRect.Top, srcRect.Bottom, src.Height());
  const PixelWriter write(src, combineOp, combineCallback);
  for (size_t j = 0; j < mapY.size(); ++j) {
    const TColor32* upper = src.RowPointer(mapY[j].Pos);
    // Bitmap rows follow each other without gaps, so adding the width gives the next row;
    // BilinearTable has made sure it exists.
    const TColor32* lower = upper + src.Width();
    TColor32* d = dst.PixelPointer(dstClip.Left, dstClip.Top + static_cast<int>(j));
    for (size_t i = 0; i < mapX.size(); ++i) {
      const int x = mapX[i].Pos;
      write(InterpolateQuad(mapX[i].Weight, mapY[j].Weight, upper + x, lower + x), d[i]);
    }
  }
  EmmsIfMMX();
}

// ---- Kernel stretch -----------------------------------------------------------------

void StretchWithKernel(TBitmap32& dst, TRect dstRect, TRect dstClip, const TBitmap32& src,
                       TRect srcRect, const TCustomKernel& kernel, TDrawMode combineOp,
                       const TPixelCombineEvent& combineCallback) {
  combineOp = EffectiveOp(combineOp, combineCallback);
  if (combineOp == dmBlend && src.MasterAlpha() == 0) return;
  const TMappingTable mapX =
      BuildContributionTable(dstRect.Left, dstRect.Right, dstClip.Left, dstClip.Right, srcRect.Left,
                             srcRect.Right, kernel);
  const TMappingTable mapY =
      BuildContributionTable(dstRect.Top, dstRect.Bottom, dstClip.Top, dstClip.Bottom, srcRect.Top,
                             srcRect.Bottom, kernel);
  if (mapX.empty() || mapY.empty()) return;

  // Each cluster's weights sum to 256, so weights that are not negative cannot carry a channel out
  // of 0..255, and clamping is requested only for kernels with negative lobes.
  const bool clamp = kernel.NeedsRangeCheck();
  KernelStretcher stretcher(mapX);
  std::vector<TColor32> row(combineOp == dmOpaque ? 0 : mapX.size());
  const PixelWriter write(src, combineOp, combineCallback);
  for (size_t j = 0; j < mapY.size(); ++j) {
    TColor32* d = dst.PixelPointer(dstClip.Left, dstClip.Top + static_cast<int>(j));
    // Opaque output is computed in place. The other operations need the old destination pixel, so
    // the row is computed aside first and then combined.
    TColor32* out = combineOp == dmOpaque ? d : row.data();
    // The stretcher gets the bits of the whole bitmap, not of the source rectangle, because the
    // positions in the tables are absolute.
    stretcher.Row(src.Bits(), src.Width(), mapY[j], clamp, out);
    if (combineOp != dmOpaque)
      for (size_t i = 0; i < row.size(); ++i) write(row[i], d[i]);
  }
  EmmsIfMMX();
}

// ---- Draft stretch --------------------------------------------------------------------

namespace {

// Box boundaries relative to the first box's start: 0, Trunc(Scale), then
// k x Scale in 16.16 fixed point.
std::vector<int> DraftBoundaries(int count, float scale) {
  std::vector<int> b(count + 1);
  // For a scale of 2.5 the step is 163840 and the boundaries start 0, 2, 5, so the first box
  // covers two pixels and the second three. The average box size thus follows the scale without a
  // fraction to carry along.
  const TFixedValue step = static_cast<TFixedValue>(double(scale) * 65536);
  for (int k = 1; k <= count; ++k) b[k] = k == 1 ? static_cast<int>(scale) : FixedMultiply(k, step);
  return b;
}

}  // namespace

void StretchDraft(TBitmap32& dst, TRect dstRect, TRect dstClip, const TBitmap32& src, TRect srcRect,
                  const TCustomKernel& kernel, TDrawMode combineOp,
                  const TPixelCombineEvent& combineCallback) {
  const int srcW = Width(srcRect), srcH = Height(srcRect);
  const int dstW = Width(dstRect), dstH = Height(dstRect);
  // Averaging boxes only suits reduction, so enlarging along either axis goes to another stretch.
  // The kernel argument is used only there, for a source too thin to form bilinear pairs.
  if (srcW < dstW || srcH < dstH) {
    if (srcW < 2 || srcH < 2)
      StretchWithKernel(dst, dstRect, dstClip, src, srcRect, kernel, combineOp, combineCallback);
    else
      StretchBilinearUp(dst, dstRect, dstClip, src, srcRect, combineOp, combineCallback);
    return;
  }
  const float scaleX = static_cast<float>(double(srcW) / dstW);
  const float scaleY = static_cast<float>(double(srcH) / dstH);
  const int clipW = Width(dstClip), clipH = Height(dstClip);
  // The source position of the first clipped pixel, cut to a whole pixel; the box boundaries are
  // counted from here.
  const int startX =
      srcRect.Left + static_cast<int>((dstClip.Left - dstRect.Left) * double(scaleX));
  const int startY = srcRect.Top + static_cast<int>((dstClip.Top - dstRect.Top) * double(scaleY));
  const std::vector<int> bx = DraftBoundaries(clipW, scaleX);
  const std::vector<int> by = DraftBoundaries(clipH, scaleY);
  // Boxes are kept inside the rectangle and at least one pixel wide, whatever
  // the rounding of the scales.
  auto box = [](int start, int b0, int b1, int lo, int hi, int& first, int& size) {
    // With a start of 0, boundaries 9 and 12 and a rectangle ending at 10, the box begins at 9 and
    // is one pixel wide. The minimum size of 1 also keeps AverageBlock from dividing by zero.
    first = std::clamp(start + b0, lo, hi - 1);
    size = std::max(1, std::min(start + b1, hi) - first);
  };
  const PixelWriter write(src, combineOp, combineCallback);
  for (int j = 0; j < clipH; ++j) {
    int y0, h;
    box(startY, by[j], by[j + 1], srcRect.Top, srcRect.Bottom, y0, h);
    TColor32* d = dst.PixelPointer(dstClip.Left, dstClip.Top + j);
    for (int i = 0; i < clipW; ++i) {
      int x0, w;
      box(startX, bx[i], bx[i + 1], srcRect.Left, srcRect.Right, x0, w);
      // The row stride is given in bytes, hence four times the width.
      write(AverageBlock(w, h, src.PixelPointer(x0, y0), src.Width() * 4), d[i]);
    }
  }
  EmmsIfMMX();
}

// ---- Pixel helpers ----------------------------------------------------------------------

TColor32 AverageBlockRef(int width, int height, const TColor32* first, int rowStride) {
  uint64_t b = 0, g = 0, r = 0, a = 0;
  const auto* row = reinterpret_cast<const uint8_t*>(first);
  for (int y = 0; y < height; ++y, row += rowStride) {
    const auto* p = reinterpret_cast<const TColor32*>(row);
    for (int x = 0; x < width; ++x) {
      b += p[x] & 0xFF;
      g += (p[x] >> 8) & 0xFF;
      r += (p[x] >> 16) & 0xFF;
      a += p[x] >> 24;
    }
  }
  // One division yields a 24-bit reciprocal that serves all four channels. Four pixels of 255 give
  // 1020 x 4194304, which shifts down to 255. The reciprocal is truncated, so means round down:
  // three pixels of 255 give 254. A sum times the reciprocal never exceeds 255 x 2^24, so each
  // channel fits its byte.
  const uint64_t m = 0x1000000u / static_cast<uint32_t>(width * height);
  return static_cast<TColor32>(((a * m) >> 24) << 24 | ((r * m) >> 24) << 16 |
                               ((g * m) >> 24) << 8 | ((b * m) >> 24));
}

TColor32 InterpolateQuadRef(uint32_t wx, uint32_t wy, const TColor32* upper,
                            const TColor32* lower) {
  // The weight sits in the upper half of the packed value. The table's full weight of 256 is
  // lowered to 255 here, whereas the SSE2 form uses it unchanged.
  const uint32_t x = std::min(wx >> 16, 255u), y = std::min(wy >> 16, 255u);
  const TColor32 top = CombineColorsRef(upper[0], upper[1], x);
  const TColor32 bottom = CombineColorsRef(lower[0], lower[1], x);
  return CombineColorsRef(top, bottom, y);
}

namespace {

// ((A - B) x W + B x 256) shr 8 in 16-bit lanes. The lanes wrap, but the true
// value A W + B (256 - W) lies in 0..65280, so the wrapped sum is exact.
inline __m128i MixLanes(__m128i a, __m128i b, __m128i w) {
  // With A 100, B 200 and W 64 the sum is 44800 and the result 175. The shift must be the logical
  // one, because 44800 would count as negative in a signed lane.
  const __m128i d = _mm_mullo_epi16(_mm_sub_epi16(a, b), w);
  return _mm_srli_epi16(_mm_add_epi16(d, _mm_slli_epi16(b, 8)), 8);
}

}  // namespace

TColor32 InterpolateQuadSse2(uint32_t wx, uint32_t wy, const TColor32* upper,
                             const TColor32* lower) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wX = _mm_set1_epi16(static_cast<int16_t>(wx >> 16));
  const __m128i wY = _mm_set1_epi16(static_cast<int16_t>(wy >> 16));
  // Lanes 0..3: the left pixel; lanes 4..7: the right one.
  const __m128i u =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper)), zero);
  // Eight bytes, two neighbouring pixels, are read at once without any alignment, so the pixel
  // after the given one must be readable even when its weight is 0.
  const __m128i l =
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower)), zero);
  // Shifting by 8 bytes brings the right pixel down to lanes 0..3 to mix with the left one. Lanes
  // 4..7 then hold meaningless values, which are dropped when only the low 32 bits are returned.
  const __m128i top = MixLanes(u, _mm_srli_si128(u, 8), wX);
  const __m128i bottom = MixLanes(l, _mm_srli_si128(l, 8), wX);
  const __m128i r = MixLanes(top, bottom, wY);
  return static_cast<TColor32>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
}

void VerticalPassRef(const uint8_t* const* rows, const int32_t* weights, int taps, int n,
                     int32_t* acc) {
  VerticalPassBody(rows, weights, taps, n, acc);
}

void HorizontalPassRef(const int32_t* acc, const int32_t* first, const int32_t* weights,
                       const int32_t* start, int count, bool clamp, TColor32* out) {
  HorizontalPassBody(acc, first, weights, start, count, clamp, out);
}

// These pointers start out at the portable routines, so a call made before the start-up selection
// still works.
TVerticalPass VerticalPass = VerticalPassRef;
THorizontalPass HorizontalPass = HorizontalPassRef;

// Pass true only on a processor with AVX2. Both passes are switched together.
void SelectKernelPasses(bool useAvx2) {
  VerticalPass = useAvx2 ? VerticalPassAvx2 : VerticalPassRef;
  HorizontalPass = useAvx2 ? HorizontalPassAvx2 : HorizontalPassRef;
}

TAverageBlock AverageBlock = AverageBlockRef;
TInterpolateQuad InterpolateQuad = InterpolateQuadRef;

void SelectResamplerRoutines(bool useSse2) {
  AverageBlock = AverageBlockRef;  // every variant gives the portable mean
  InterpolateQuad = useSse2 ? InterpolateQuadSse2 : InterpolateQuadRef;
}

namespace {
// The constant exists for its initialiser: the comma expression runs both selections at start-up
// and then yields true.
const bool resamplerRoutinesSelected = (SelectResamplerRoutines(HasCpuFeature(cfSSE2)),
                                        SelectKernelPasses(platform::CpuSupportsAvx2()), true);
}  // namespace

}  // namespace bm32

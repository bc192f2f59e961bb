// Drawing one bitmap onto another. These are plain opaque copies that keep
// to the destination's clip rectangle; the block and stretch transfers with
// draw modes, master alpha and the resamplers take their place.
#include "bitmap32/BM32.h"

namespace bm32 {

namespace {

// Copies SrcRect of Src to (X, Y) of Dst, clipped to both bitmaps and to
// Dst's clip rectangle.
void CopyBlock(TBitmap32& dst, int x, int y, const TBitmap32& src, TRect srcRect) {
  if (dst.IsEmpty() || src.IsEmpty()) return;
  IntersectRects(srcRect, srcRect, src.BoundsRect());
  TRect dstRect{x, y, x + srcRect.Width(), y + srcRect.Height()};
  TRect clip;
  if (!IntersectRects(clip, dstRect, dst.ClipRect()) || RectIsEmpty(clip)) return;
  const int sx = srcRect.Left + clip.Left - x, sy = srcRect.Top + clip.Top - y;
  for (int row = clip.Top; row < clip.Bottom; ++row)
    CopyDWords(src.PixelPointer(sx, sy + row - clip.Top), dst.PixelPointer(clip.Left, row),
               clip.Width());
  dst.AreaChanged(clip, AreaInfoRect);
}

}  // namespace

void TBitmap32::DrawOnto(TBitmap32& dst, int x, int y) {
  CopyBlock(dst, x, y, *this, BoundsRect());
}

void TBitmap32::StretchRectOnto(TBitmap32& src, TBitmap32& dst, const TRect& dstRect,
                                const TRect& srcRect) {
  if (dstRect.Width() == srcRect.Width() && dstRect.Height() == srcRect.Height()) {
    CopyBlock(dst, dstRect.Left, dstRect.Top, src, srcRect);
    return;
  }
  // Nearest source pixel for each destination pixel.
  if (dst.IsEmpty() || src.IsEmpty() || RectIsEmpty(dstRect) || RectIsEmpty(srcRect)) return;
  TRect clip;
  if (!IntersectRects(clip, dstRect, dst.ClipRect()) || RectIsEmpty(clip)) return;
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    const int64_t sy = srcRect.Top + int64_t{y - dstRect.Top} * srcRect.Height() / dstRect.Height();
    if (sy < 0 || sy >= src.Height()) continue;
    for (int x = clip.Left; x < clip.Right; ++x) {
      const int64_t sx =
          srcRect.Left + int64_t{x - dstRect.Left} * srcRect.Width() / dstRect.Width();
      if (sx >= 0 && sx < src.Width())
        dst.SetPixelUnchecked(x, y, src.GetPixelUnchecked(int(sx), int(sy)));
    }
  }
  dst.AreaChanged(clip, AreaInfoRect);
}

}  // namespace bm32

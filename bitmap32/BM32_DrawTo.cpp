// Drawing one bitmap onto another through the block and stretch transfers,
// with the source's draw mode, combine callback and resampler.
#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Resamplers.h"

namespace bm32 {

void TBitmap32::DrawOnto(TBitmap32& dst, int x, int y) {
  TransferBlock(&dst, x, y, dst.ClipRect(), this, BoundsRect(), drawMode_, OnPixelCombine);
}

void TBitmap32::StretchRectOnto(TBitmap32& src, TBitmap32& dst, const TRect& dstRect,
                                const TRect& srcRect) {
  TransferStretched(&dst, dstRect, dst.ClipRect(), &src, srcRect, src.Resampler(), src.DrawMode(),
                    src.OnPixelCombine);
}

}  // namespace bm32

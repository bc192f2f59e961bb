// The soft shadow of a tile or mask, made by the image library's soft shadow.
#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Filters.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"

namespace mosaic {

void MakeShadowBitmap(TBitmap32& shadow, TBitmap32& tile, TBitmap32& mask, int size, bool useMask) {
  imaging::TImagingView v1, v3;
  CopyToImageView(tile, v1);
  CopyToImageView(mask, v3);
  if (useMask) {
    // The tile's alpha becomes the negative of the mask.
    const int layer = v1.AddLayerFromAlpha();
    v1.GetLayer(layer)->Bitmap->AssignImage(v3.GetIEBitmap());
    v1.SetCurrentLayer(layer);
    ProcOf(v1)->Negative();
    v1.CreateLayerAlphaFromImage(0);
    v1.RemoveLayer(layer);
    v1.SetCurrentLayer(0);
  }
  ProcOf(v1)->AddSoftShadow(size, 0, 0, true, platform::clBlack, 100);
  // Black where the shadow is dense, white elsewhere.
  CopyAlphaFromImageView(shadow, v1);
  bm32::InvertChannels(&shadow, &shadow, 7);
  shadow.MakeOpaque();
}

}  // namespace mosaic

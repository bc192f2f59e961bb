// The layers of a PSD document in a full image view: what the input/output
// component hands over on a load and takes on a save.
#include <algorithm>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iepsd.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/views/imagingview.h"

namespace imaging {

namespace {

void TakeLayer(TIELayer* target, TPsdReadLayer& source) {
  target->Bitmap->Assign(source.Bitmap.get());
  target->OffsetX = source.X;
  target->OffsetY = source.Y;
  target->Transparency = source.Transparency;
  target->Visible = source.Visible;
  target->Name = source.Name;
  target->IsMaskLayer = source.IsMask;
}

bool PutPsdLayers(TIEAttachedView* attached, std::vector<TPsdReadLayer>& layers, TIEBitmap& merged,
                  bool replace, int width, int height) {
  auto* view = dynamic_cast<TImagingView*>(attached);
  if (!view) return false;
  if (replace) view->RemoveAllLayers();
  if (layers.empty()) {
    view->GetCurrentLayer()->Bitmap->Assign(&merged);
    return true;
  }
  TIELayer* target = view->GetLayer(replace ? 0 : view->AddLayer());
  if (layers[0].X != 0 || layers[0].Y != 0) {
    // The document's canvas stays the view's picture, empty where no layer lies.
    target->Reset();
    target->Bitmap->Allocate(std::max(width, 1), std::max(height, 1), ie24RGB);
    target->Bitmap->Fill(0);
    target->Bitmap->AlphaChannel()->Fill(0);
    target = view->GetLayer(view->AddLayer());
  }
  for (size_t i = 0; i < layers.size(); ++i) {
    if (i > 0) target = view->GetLayer(view->AddLayer());
    TakeLayer(target, layers[i]);
  }
  view->SetCurrentLayer(0);
  view->Update();
  return true;
}

}  // namespace

void PsdLayersStaticInit() {
  PutPsdLayersProc = PutPsdLayers;
}

void PsdLayersStaticFinal() {
  PutPsdLayersProc = nullptr;
}

}  // namespace imaging

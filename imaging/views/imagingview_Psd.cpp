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
  target->PsdClipBase = source.ClipBase;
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

bool TakePsdLayers(TIEAttachedView* attached, std::vector<TPsdWriteLayer>& out,
                   TIEBitmap& composite) {
  auto* view = dynamic_cast<TImagingView*>(attached);
  if (!view) return false;
  view->SyncLayers();
  // Drawn in a view of its own: drawing moves a view's zoom for a moment,
  // and the user's view may be painting meanwhile.
  TImagingView scratch;
  // Its layers take pictures of any format, which a framework bitmap cannot.
  scratch.SetLegacyBitmap(false);
  scratch.SetBackground(view->Background());
  for (int i = 0; i < view->GetLayerCount(); ++i)
    scratch.GetLayer(i > 0 ? scratch.AddLayer() : 0)->AssignFrom(view->GetLayer(i));
  scratch.DrawLayersTo(&composite);
  composite.SetPixelFormat(view->GetLayer(0)->Bitmap->PixelFormat());
  // The composite starts at the leftmost and topmost layer not kept inside
  // the picture, which the document's canvas does too.
  int left = 0, top = 0;
  for (int i = 0; i < view->GetLayerCount(); ++i) {
    const TIELayer* l = view->GetLayer(i);
    if (l->ClipToImage) continue;
    left = std::min(left, l->OffsetX);
    top = std::min(top, l->OffsetY);
  }
  out.clear();
  for (int i = 0; i < view->GetLayerCount(); ++i) {
    TIELayer* l = view->GetLayer(i);
    TPsdWriteLayer w;
    w.Bitmap = l->Bitmap;
    w.X = l->OffsetX - left;
    w.Y = l->OffsetY - top;
    w.ShownWidth = l->GetWidth();
    w.ShownHeight = l->GetHeight();
    w.Filter = l->Filter;
    w.UseOwnFilter = l->UseOwnFilter;
    w.Transparency = l->Transparency;
    w.Visible = l->Visible;
    w.Name = l->Name;
    w.IsMask = l->IsMaskLayer;
    w.ClipBase = l->PsdClipBase;
    out.push_back(w);
  }
  return true;
}

}  // namespace

void PsdLayersStaticInit() {
  PutPsdLayersProc = PutPsdLayers;
  TakePsdLayersProc = TakePsdLayers;
}

void PsdLayersStaticFinal() {
  PutPsdLayersProc = nullptr;
  TakePsdLayersProc = nullptr;
}

}  // namespace imaging

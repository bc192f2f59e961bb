// The layer record and the view's layer list.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "imaging/core/ieutils_Geometry.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc_Canvas.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace imaging {

using platform::TPoint;

namespace {

// The generator is static and seeded once, so layers made in quick succession draw successive
// values from one sequence. Each 64-bit draw fills eight bytes, lowest first.
void MakeGuid(uint8_t (&guid)[16]) {
  static std::mt19937_64 generator{std::random_device{}()};
  for (int i = 0; i < 16; i += 8) {
    uint64_t v = generator();
    for (int k = 0; k < 8; ++k) guid[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // The two masks replace only the version and variant bits: 0xAB becomes 0x4B here, and 0xFF in
  // byte 8 becomes 0xBF.
  guid[6] = static_cast<uint8_t>((guid[6] & 0x0F) | 0x40);  // version 4
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
}

}  // namespace

// ---- TIELayer ----

TIELayer::TIELayer(TImagingView* view, bool useGiven, TIEBitmap* templ) : View(view) {
  // Asking for the given bitmap without passing one falls through to a new empty bitmap, so Bitmap
  // is set either way.
  if (useGiven && templ) {
    Bitmap = templ;
  } else {
    Bitmap = new TIEBitmap();
    if (templ) {
      Bitmap->SetLocation(templ->Location());
      // Only the size and format are taken over; the template's pixels are not copied.
      if (templ->Width() > 0 && templ->Height() > 0)
        Bitmap->Allocate(templ->Width(), templ->Height(), templ->PixelFormat());
    }
  }
  MakeGuid(Guid);
  OwnsBitmap = true;
  Reset();
}

// A UserDataSize above 0 marks the block as the layer's own, which must come from malloc. With
// size 0 the pointer belongs to the caller and is left alone.
TIELayer::~TIELayer() {
  if (OwnsBitmap) delete Bitmap;
  if (UserDataSize > 0) std::free(UserData);
}

// Bitmap, Guid, Name, the filter settings and PsdClipBase are not touched, so a reset layer keeps
// its picture and identity.
void TIELayer::Reset() {
  WidthOverride = HeightOverride = 0;
  SetAngle(0);
  Visible = true;
  ShowBox = true;
  Transparency = 255;
  OffsetX = OffsetY = 0;
  ScreenRect = platform::TRect{};
  ClipToImage = false;
  Fixed = false;
  Pickable = true;
  Magnifier = TIEMagnifier{};
  BlendOperation = 0;
  // A block the layer owns is freed rather than dropped.
  if (UserDataSize > 0) std::free(UserData);
  UserData = nullptr;
  UserDataSize = 0;
  IsMaskLayer = false;
  for (int i = 0; i < 4; ++i) {
    LastDest[i] = LastSource[i] = 0;
    Corners[i] = platform::TPoint{};
  }
  DimOutside = false;
  PivotX = PivotY = 0.5;
}

void TIELayer::AssignFrom(TIELayer* source) {
  if (!source || source == this) return;
  WidthOverride = source->WidthOverride;
  HeightOverride = source->HeightOverride;
  // The pixels go into this layer's own bitmap, so the Bitmap pointer, and a view image that
  // shares it, stay valid.
  Bitmap->Assign(source->Bitmap);
  Visible = source->Visible;
  ShowBox = source->ShowBox;
  Pickable = source->Pickable;
  Transparency = source->Transparency;
  OffsetX = source->OffsetX;
  OffsetY = source->OffsetY;
  ScreenRect = source->ScreenRect;
  ClipToImage = source->ClipToImage;
  Fixed = source->Fixed;
  Magnifier = source->Magnifier;
  BlendOperation = source->BlendOperation;
  // A block the source owns is copied, so that each layer frees its own;
  // a caller's block (size 0) is shared by reference.
  if (UserDataSize > 0) std::free(UserData);
  // Cleared before the allocation, so that if it throws, the destructor doesn't free the old block
  // a second time.
  UserData = nullptr;
  UserDataSize = 0;
  if (source->UserDataSize > 0) {
    UserData = std::malloc(static_cast<size_t>(source->UserDataSize));
    if (!UserData) throw platform::EOutOfMemory("Out of memory for a layer's user data");
    std::memcpy(UserData, source->UserData, static_cast<size_t>(source->UserDataSize));
    UserDataSize = source->UserDataSize;
  } else {
    UserData = source->UserData;
  }
  Filter = source->Filter;
  UseOwnFilter = source->UseOwnFilter;
  Name = source->Name;
  IsMaskLayer = source->IsMaskLayer;
  PsdClipBase = source->PsdClipBase;
  DimOutside = source->DimOutside;
}

// Whole turns are stored as exactly 0, because other code tests Angle() == 0 to skip layers: 720
// becomes 0, while 450 stays 450.
void TIELayer::SetAngle(double degrees) {
  if (degrees == std::trunc(degrees) && std::fmod(degrees, 360.0) == 0) {
    angle_ = 0;
    return;
  }
  angle_ = degrees;
}

// Zero means no override, and each axis decides for itself, so a layer can have its width
// overridden and its height not.
int TIELayer::GetWidth() const {
  return WidthOverride != 0 ? WidthOverride : Bitmap->Width();
}
int TIELayer::GetHeight() const {
  return HeightOverride != 0 ? HeightOverride : Bitmap->Height();
}

// First takes off the offset in screen pixels (50 at zoom 200 is 100), then converts to image
// pixels, then scales from the shown size to the bitmap's. With a bitmap 400 wide shown at 200,
// image pixel 30 is layer pixel 60. The layer's angle plays no part.
int TIELayer::ScreenToLayerX(int x) const {
  const int w = GetWidth();
  if (w == 0) return 0;
  const int b =
      View->ScreenToBitmapX(x - static_cast<int>(std::trunc(OffsetX * View->ZoomX() / 100)));
  // In integers: the quotient taken first in floating point can fall a hair
  // below a whole number (230 / 360 * 360) and truncate one pixel short.
  return static_cast<int>(static_cast<int64_t>(b) * Bitmap->Width() / w);
}

int TIELayer::ScreenToLayerY(int y) const {
  const int h = GetHeight();
  if (h == 0) return 0;
  const int b =
      View->ScreenToBitmapY(y - static_cast<int>(std::trunc(OffsetY * View->ZoomY() / 100)));
  return static_cast<int>(static_cast<int64_t>(b) * Bitmap->Height() / h);
}

// The opposite path: layer pixel 60 of 400, shown at 200, is image pixel 30, and the zoomed offset
// is added last. Each step truncates, so going there and back can be off by a pixel.
int TIELayer::LayerToScreenX(int x) const {
  const int bw = Bitmap->Width();
  const int b = bw > 0 ? static_cast<int>(std::trunc(static_cast<double>(x) / bw * GetWidth())) : 0;
  return View->BitmapToScreenX(b) + static_cast<int>(std::trunc(OffsetX * View->ZoomX() / 100));
}

int TIELayer::LayerToScreenY(int y) const {
  const int bh = Bitmap->Height();
  const int b =
      bh > 0 ? static_cast<int>(std::trunc(static_cast<double>(y) / bh * GetHeight())) : 0;
  return View->BitmapToScreenY(b) + static_cast<int>(std::trunc(OffsetY * View->ZoomY() / 100));
}

// ---- The view's layer list ----

TIELayer* TImagingView::GetLayer(int index) const {
  // A bad index raises here, whereas GetCurrentLayer returns null for one.
  if (index < 0 || index >= GetLayerCount())
    throw platform::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return layers_[index];
}

TIELayer* TImagingView::GetCurrentLayer() const {
  if (currentLayer_ < 0 || currentLayer_ >= GetLayerCount()) return nullptr;
  return layers_[currentLayer_];
}

// The view edits the current layer through image_, so the layer's pointer is refreshed from it
// before the list is used. The image size is that of layer 0, whichever layer is current.
void TImagingView::SyncLayers() {
  TIELayer* layer = GetCurrentLayer();
  if (layer) layer->Bitmap = image_;
  if (!layers_.empty()) {
    imageWidth_ = layers_[0]->Bitmap->Width();
    imageHeight_ = layers_[0]->Bitmap->Height();
  }
}

void TImagingView::SetCurrentLayer(int index) {
  // Choosing the layer that is already current does nothing: no events and no repaint.
  if (index < 0 || index >= GetLayerCount() || index == currentLayer_) return;
  if (TIELayer* old = GetCurrentLayer()) old->Bitmap = image_;
  const bool carry = selectionExists_;
  // The selection is saved while the old layer is still current and brought back only after
  // SetImage has switched to the new one.
  if (carry) PushSelection();
  // With PickableOnly the index then walks down to a pickable layer: asking for 4 when 4 and 3 are
  // not pickable gives 2. Layer 0 is accepted even if it is not pickable, so the walk always ends.
  currentLayer_ = index;
  while (PickableOnly && currentLayer_ > 0 && !layers_[currentLayer_]->Pickable) --currentLayer_;
  SetImage(layers_[currentLayer_]->Bitmap);
  // The selection stays on the same image pixels.
  if (carry) PopSelection(true, 2);
  CallBitmapChangeEvents();
  Update();
}

void TImagingView::DoLayerNotify(int layer, TIELayerEvent event) {
  // The handler sees the two selection bases exchanged, and the destructor swaps them back even if
  // it throws.
  std::swap(selectionBase_, savedSelectionBase_);
  struct Back {
    TImagingView* v;
    ~Back() { std::swap(v->selectionBase_, v->savedSelectionBase_); }
  } back{this};
  if (OnLayerNotify) OnLayerNotify(this, layer, event);
}

int TImagingView::AddLayer() {
  SyncLayers();
  // The current image serves as the template, so the new layer gets its size and format.
  // ClearImage below works on the new layer because that has been made current by then.
  auto* layer = new TIELayer(this, false, image_);
  layers_.push_back(layer);
  SetCurrentLayer(GetLayerCount() - 1);
  ClearImage();
  return GetLayerCount() - 1;
}

int TImagingView::AddLayerWithBitmap(TIEBitmap* bitmap, bool copy) {
  SyncLayers();
  TIELayer* layer;
  if (copy) {
    layer = new TIELayer(this, false, nullptr);
    if (bitmap) layer->Bitmap->Assign(bitmap);
  } else {
    // The layer takes ownership and will delete the bitmap, so the caller must have created it
    // with new and must not delete it. A null bitmap gives an empty layer.
    layer = new TIELayer(this, true, bitmap);
  }
  layers_.push_back(layer);
  SetCurrentLayer(GetLayerCount() - 1);
  return GetLayerCount() - 1;
}

void TImagingView::RemoveLayer(int index) {
  // The last remaining layer can't be removed, so the view keeps at least one.
  if (GetLayerCount() < 2 || index < 0 || index >= GetLayerCount()) return;
  SyncLayers();
  TIELayer* current = GetCurrentLayer();
  std::vector<TIELayer*> removed;
  // A mask layer lies directly above the layer it belongs to and goes with it. It is put first in
  // the list, so it is the entry that remains when the list is cut to one.
  if (index + 1 < GetLayerCount() && layers_[index + 1]->IsMaskLayer)
    removed.push_back(layers_[index + 1]);
  removed.push_back(layers_[index]);
  // Removing a layer and its mask must never empty the list.
  if (static_cast<int>(removed.size()) >= GetLayerCount()) removed.resize(1);
  bool currentRemoved = false;
  for (TIELayer* layer : removed) {
    if (layer == current) currentRemoved = true;
    // Looked up by pointer, because each erase shifts the indices of the layers above.
    layers_.erase(std::find(layers_.begin(), layers_.end(), layer));
    delete layer;
  }
  currentLayer_ = -1;
  int next;
  if (currentRemoved) {
    // The layer that moved down into the gap becomes current, or the last one if the top was
    // removed: removing index 3 of 4 selects 2.
    next = std::min(index, GetLayerCount() - 1);
  } else {
    // The current layer survives, but its index may have dropped, so it is searched for again.
    next = static_cast<int>(std::find(layers_.begin(), layers_.end(), current) - layers_.begin());
  }
  // Chosen directly: the pickable rule applies to picking, not to keeping a
  // valid current layer here.
  currentLayer_ = next;
  SetImage(layers_[currentLayer_]->Bitmap);
  CallBitmapChangeEvents();
  Update();
}

void TImagingView::RemoveAllLayers() {
  SyncLayers();
  while (GetLayerCount() > 1) {
    delete layers_.back();
    layers_.pop_back();
  }
  currentLayer_ = 0;
  TIELayer* layer0 = layers_[0];
  // Layer 0 keeps its bitmap object but loses its settings and any user data it owns. It then
  // serves as the fixed background without a box, and ClearImage at the end clears its picture.
  layer0->Reset();
  layer0->ShowBox = false;
  layer0->Fixed = true;
  SetImage(layer0->Bitmap);
  CallBitmapChangeEvents();
  ClearImage();
}

void TImagingView::SetLayersSameSize(bool value) {
  // Only ever cleared: keeping layers the same size is not offered.
  if (layersSameSize_) layersSameSize_ = value;
}

void TImagingView::ResampleToShownSize(TIELayer* layer, TIEBitmap* bitmap) {
  const int w = layer->GetWidth(), h = layer->GetHeight();
  // An empty size or one that already matches leaves the pixels alone, which avoids a needless
  // loss of quality.
  if (w < 1 || h < 1 || (w == bitmap->Width() && h == bitmap->Height())) return;
  auto proc = TImagingProc::CreateFromBitmap(bitmap);
  proc->AutoUndo = false;
  proc->Resample(w, h,
                 static_cast<TResampleFilter>(layer->UseOwnFilter ? layer->Filter : ZoomFilter()));
}

// The layers are worked on where they lie, not made current one after
// another: making a layer current carries the selection over to it.
void TImagingView::ApplyLayerSizes(int index) {
  // Here and in the two methods below, -1 stands for all layers, and any other index outside the
  // list is ignored.
  if (index < -1 || index >= GetLayerCount()) return;
  SyncLayers();
  for (int i = 0; i < GetLayerCount(); ++i) {
    if (index != -1 && i != index) continue;
    TIELayer* layer = layers_[i];
    if (layer->WidthOverride == 0 && layer->HeightOverride == 0) continue;
    ResampleToShownSize(layer, layer->Bitmap);
    // Cleared only after resampling, which reads them through GetWidth and GetHeight. The shown
    // size stays the same, now as the bitmap's own.
    layer->WidthOverride = layer->HeightOverride = 0;
  }
  Update();
}

void TImagingView::TurnPicture(TIEBitmap* bitmap, double angle, double pivotX, double pivotY,
                               int& offsetX, int& offsetY) {
  const int w = bitmap->Width(), h = bitmap->Height();
  // Turning the corners around the pivot tells where the enlarged picture's top-left lands. A 100
  // by 50 bitmap turned 90 degrees about its centre spans x 25 to 75 and y -25 to 75, so the
  // offsets change by +25 and -25.
  TPoint corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  RotatePoints(corners, 3, std::trunc(w * pivotX), std::trunc(h * pivotY), angle);
  int minX = corners[0].X, minY = corners[0].Y;
  for (const TPoint& c : corners) {
    minX = std::min(minX, c.X);
    minY = std::min(minY, c.Y);
  }
  offsetX += minX;
  offsetY += minY;
  auto proc = TImagingProc::CreateFromBitmap(bitmap);
  proc->AutoUndo = false;
  proc->Rotate(angle, RotateAntialias, RotateAntialiasMode, Background());
  // Transparent margins left by the turn are cut off, and the offsets advance by the columns and
  // rows removed so that the visible pixels stay put. A rectangle with its edges reversed skips
  // the crop.
  const platform::TRect opaque = GetOpaqueBounds(bitmap);
  if (opaque.Right >= opaque.Left && opaque.Bottom >= opaque.Top) {
    proc->CropToRect(opaque);
    offsetX += opaque.Left;
    offsetY += opaque.Top;
  }
}

void TImagingView::ApplyLayerRotations(int index) {
  if (index < -1 || index >= GetLayerCount()) return;
  SyncLayers();
  bool any = false;
  for (int i = 0; i < GetLayerCount(); ++i) {
    if (index != -1 && i != index) continue;
    TIELayer* layer = layers_[i];
    if (layer->Angle() == 0) continue;
    any = true;
    // The shown size is worked in first, because TurnPicture measures the pivot and the offset
    // change in the bitmap's own pixels.
    ResampleToShownSize(layer, layer->Bitmap);
    layer->WidthOverride = layer->HeightOverride = 0;
    int ox = layer->OffsetX, oy = layer->OffsetY;
    TurnPicture(layer->Bitmap, layer->Angle(), layer->PivotX, layer->PivotY, ox, oy);
    layer->OffsetX = ox;
    layer->OffsetY = oy;
    // The turn is now in the pixels; an angle left standing would turn them again on the next
    // call.
    layer->SetAngle(0);
  }
  if (any) Update();
}

void TImagingView::CropLayerTransparentBorders(int index) {
  if (index < -1 || index >= GetLayerCount()) return;
  SyncLayers();
  for (int i = 0; i < GetLayerCount(); ++i) {
    if (index != -1 && i != index) continue;
    TIEBitmap* bitmap = layers_[i]->Bitmap;
    // Layers without an alpha channel have no transparent border to find, and empty bitmaps
    // nothing to crop.
    if (!bitmap->HasAlphaChannel() || bitmap->Width() < 1 || bitmap->Height() < 1) continue;
    auto proc = TImagingProc::CreateFromBitmap(bitmap);
    proc->AutoUndo = false;
    proc->CropTransparentBorders();
  }
  Update();
}

void TImagingView::CreateLayerAlphaFromImage(int index) {
  if (index < 0 || index >= GetLayerCount()) return;
  SyncLayers();
  TIELayer* layer = layers_[index];
  TIEBitmap* alpha = layer->Bitmap->GetAlphaChannel();
  const int w = layer->Bitmap->Width(), h = layer->Bitmap->Height();
  // Grey of the current image's colours, the top-left part; outside it 0.
  TIEBitmap gray;
  viewsdetail::ToGray8(image_, &gray);
  alpha->Allocate(w, h, ie8g);
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = alpha->GetScanline(y);
    // The row is cleared first and the overlap copied over it. For a layer 300 wide and an image
    // 200 wide, columns 200 to 299 stay 0.
    for (int x = 0; x < w; ++x) dst[x] = 0;
    if (y >= gray.Height()) continue;
    const int n = std::min(w, gray.Width());
    const uint8_t* src = gray.GetScanline(y);
    for (int x = 0; x < n; ++x) dst[x] = src[x];
  }
  alpha->SetIsAlpha(true);
  alpha->UpdateFull();
  Update();
}

int TImagingView::AddLayerFromAlpha() {
  SyncLayers();
  TIEBitmap* alpha = image_->GetAlphaChannel();
  // Created with new because AddLayerWithBitmap is called with copy false and hands it to the
  // layer, which deletes it later. The pixels are copied, so the new layer and the image's alpha
  // channel can change independently.
  auto* copy = new TIEBitmap();
  copy->Allocate(alpha->Width(), alpha->Height(), ie8g);
  for (int y = 0; y < alpha->Height(); ++y)
    std::memcpy(copy->GetScanline(y), alpha->GetScanline(y), alpha->Width());
  return AddLayerWithBitmap(copy, false);
}

}  // namespace imaging

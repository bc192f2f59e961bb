/*
 * Keeps an ordered stack of layers, the last being topmost, and passes mouse input down to them
 * and their changes up to the owner's handlers. A layer enters the stack from its constructor and
 * leaves it from its destructor, so deleting a layer is enough to remove it. Mouse calls go to the
 * layer holding the capture, or else to the topmost one that accepts the point. Bitmap layers
 * rebuild their transformation when painted, and hit tests reuse the one built last. BeginUpdate
 * and EndUpdate must be paired, on failure too, since only the outermost pair announces a change
 * to the list.
 */
#include "bitmap32/BM32_Layers.h"

#include <QWidget>
#include <algorithm>

namespace bm32 {

namespace {

// Buttons other than left and right share bit 4, so three bits cover whatever can be held, and
// AllButtons is 1 + 2 + 4 = 7.
uint8_t ButtonBit(TMouseButton b) {
  switch (b) {
    case platform::mbLeft:
      return 1;
    case platform::mbRight:
      return 2;
    default:
      return 4;
  }
}

constexpr uint8_t AllButtons = 7;
constexpr uint32_t MouseOptionMask = LayerMouseEvents;

}  // namespace

// ---- TLayerCollection ----------------------------------------------------------

TLayerCollection::TLayerCollection(TObject* owner) : owner_(owner) {}

TLayerCollection::~TLayerCollection() {
  // Tearing down is not a change anybody needs to hear about.
  updateCount_ = 1;
  // The raised count silences only the update pair inside Clear; list notices do not look at the
  // count, so their handler is dropped separately.
  OnListChange = nullptr;
  Clear();
}

TCustomLayer* TLayerCollection::AddLayer(const TLayerClass& cls) {
  TCustomLayer* layer = cls.Create(this);
  // The layer's constructor has already put it in the list through InsertLayer. Move is needed
  // only if creating it left it somewhere other than on top.
  int index = IndexOf(layer);
  if (index >= 0 && index != Count() - 1) Move(index, Count() - 1);
  NotifyList(laAdded, layer, layer->GetIndex());
  return layer;
}

// Appends the layer on top. When this runs from a layer's constructor, only the TCustomLayer part
// exists, so a list handler must not rely on the derived type yet.
void TLayerCollection::InsertLayer(TCustomLayer* layer) {
  BeginUpdate();
  try {
    items_.push_back(layer);
    // SetLayerCollection does not store the pointer itself; it relies on this line, and on
    // RemoveLayer to clear it.
    layer->layerCollection_ = this;
    NotifyList(laAdded, layer, Count() - 1);
  } catch (...) {
    // A handler may throw; without this the count would stay raised and later changes to the list
    // would go unannounced.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Takes the layer out without deleting it; from then on the caller owns it. A layer that is not in
// the list is left untouched.
void TLayerCollection::RemoveLayer(TCustomLayer* layer) {
  BeginUpdate();
  try {
    int index = IndexOf(layer);
    if (index >= 0) {
      items_.erase(items_.begin() + index);
      layer->layerCollection_ = nullptr;
      NotifyList(laRemoved, layer, index);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TLayerCollection::Clear() {
  BeginUpdate();
  // The loop ends because each layer's destructor calls RemoveLayer, which shrinks items_.
  // Handlers therefore hear laRemoved for each layer, then one laCleared without a layer.
  try {
    while (!items_.empty()) delete items_.back();
    NotifyList(laCleared, nullptr, 0);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Only the outermost call announces the coming change, and only its matching EndUpdate announces
// the result; nested pairs just count.
void TLayerCollection::BeginUpdate() {
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TLayerCollection::EndUpdate() {
  --updateCount_;
  if (updateCount_ == 0) Changed();
  if (updateCount_ < 0) throw EAssertionFailed("Unpaired EndUpdate");
}

void TLayerCollection::Changed() {
  if (OnChange) OnChange(this);
}

void TLayerCollection::Changing() {
  if (OnChanging) OnChanging(this);
}

void TLayerCollection::OverlayChanged() {
  if (updateCount_ == 0 && OnOverlayUpdate) OnOverlayUpdate(this);
}

void TLayerCollection::LayerUpdated(TCustomLayer* layer) {
  if (OnLayerChange) OnLayerChange(this, layer);
  Changed();
}

void TLayerCollection::NotifyList(TLayerListAction action, TCustomLayer* layer, int index) {
  if (OnListChange) OnListChange(this, action, layer, index);
}

TCustomLayer* TLayerCollection::Items(int index) const {
  if (index < 0 || index >= Count())
    throw platform::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[index];
}

int TLayerCollection::IndexOf(const TCustomLayer* layer) const {
  auto it = std::find(items_.begin(), items_.end(), layer);
  return it == items_.end() ? -1 : int(it - items_.begin());
}

// newIndex is the place after removal: in A, B, C, D, Move(0, 2) first leaves B, C, D and then
// gives B, C, A, D. Neither index is checked and nobody is notified, so callers must do both, as
// SetIndex does.
void TLayerCollection::Move(int curIndex, int newIndex) {
  TCustomLayer* l = items_[curIndex];
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, l);
}

// Searches from the top down, so where layers overlap the upper one wins. One matching option bit
// is enough to qualify.
TCustomLayer* TLayerCollection::FindLayerAt(int x, int y, uint32_t optionMask) {
  for (int i = Count() - 1; i >= 0; --i) {
    TCustomLayer* l = items_[i];
    if ((l->LayerOptions() & optionMask) != 0 && l->HitTestWithEvent(x, y)) return l;
  }
  return nullptr;
}

// The first press captures the mouse for the layer found, unless it has LayerNoCapture. Further
// buttons then go to that same layer wherever the pointer is.
TCustomLayer* TLayerCollection::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomLayer* l = mouseListener_ ? mouseListener_ : FindLayerAt(x, y, MouseOptionMask);
  if (l != mouseListener_ && l && (l->LayerOptions() & LayerNoCapture) == 0) SetMouseListener(l);
  if (mouseListener_) {
    mouseListener_->layerStates_ |= ButtonBit(button);
    mouseListener_->MouseDown(button, shift, x, y);
  }
  return l;
}

TCustomLayer* TLayerCollection::MouseMove(TShiftState shift, int x, int y) {
  TCustomLayer* l = mouseListener_ ? mouseListener_ : FindLayerAt(x, y, MouseOptionMask);
  // Layers set their cursor on the owner widget, so it has to be taken back once the pointer is
  // over none of them.
  if (l)
    l->MouseMove(shift, x, y);
  else if (auto* w = dynamic_cast<QWidget*>(owner_))
    w->unsetCursor();  // the control's own cursor
  return l;
}

TCustomLayer* TLayerCollection::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomLayer* l = mouseListener_ ? mouseListener_ : FindLayerAt(x, y, MouseOptionMask);
  if (l) {
    l->layerStates_ &= ~ButtonBit(button);
    l->MouseUp(button, shift, x, y);
  }
  // Capture lasts until the last button is up: with left and right held the states are 3,
  // releasing left leaves 2, and releasing right leaves 0 and frees the mouse. The listener is
  // tested afresh because the layer's handler may have taken it out of the collection.
  if (mouseListener_ && (mouseListener_->layerStates_ & AllButtons) == 0) SetMouseListener(nullptr);
  return l;
}

void TLayerCollection::SetMouseListener(TCustomLayer* layer) {
  if (layer == mouseListener_) return;
  // The former listener forgets its held buttons, so its next capture does not start with stale
  // ones.
  if (mouseListener_) mouseListener_->layerStates_ &= ~AllButtons;
  mouseListener_ = layer;
}

// Without a handler the viewport is unscaled, and GetViewportShift likewise answers 0, so scaled
// layers then use plain view coordinates.
void TLayerCollection::GetViewportScale(float& sx, float& sy) {
  if (OnQueryViewportScale) {
    OnQueryViewportScale(this, sx, sy);
  } else {
    sx = 1;
    sy = 1;
  }
}

void TLayerCollection::GetViewportShift(float& dx, float& dy) {
  if (OnQueryViewportShift) {
    OnQueryViewportShift(this, dx, dy);
  } else {
    dx = 0;
    dy = 0;
  }
}

// Replaces the present layers by copies in the same order. LayerClass is virtual, so each copy
// gets the concrete type of its source before Assign fills it in.
void TLayerCollection::Assign(const TLayerCollection* source) {
  if (!source || source == this) return;
  BeginUpdate();
  try {
    while (!items_.empty()) delete items_.back();
    for (TCustomLayer* s : source->items_) {
      TCustomLayer* l = AddLayer(s->LayerClass());
      l->Assign(s);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- TCustomLayer ----------------------------------------------------------------

TCustomLayer::TCustomLayer(TLayerCollection* collection) {
  // Virtual calls in a constructor stay in this class, so an override of SetLayerCollection does
  // not run here. The options are still 0 during insertion and are then set directly, without a
  // change report.
  SetLayerCollection(collection);
  layerOptions_ = LayerVisible;
}

TCustomLayer::~TCustomLayer() {
  if (OnDestroy) OnDestroy(this);
  // Listeners are told in reverse order of registration. LayerFreed must not add to or remove from
  // this layer's list while it is being walked.
  for (auto it = freeNotifies_.rbegin(); it != freeNotifies_.rend(); ++it) (*it)->LayerFreed(this);
  // Only the base part is left now: leave the collection without virtual help.
  TCustomLayer::SetLayerCollection(nullptr);
}

const TLayerClass& TCustomLayer::Class() {
  static const TLayerClass cls{"TCustomLayer",
                               [](TLayerCollection* c) { return new TCustomLayer(c); }};
  return cls;
}

// A visible layer reports itself and then the collection; a hidden one reaches the owner only as
// an overlay, or through ReportUpdate when LayerForceUpdate is set.
void TCustomLayer::Changed() {
  if (updateCount_ > 0 || !layerCollection_ || (layerOptions_ & LayerNoUpdate)) return;
  ReportUpdate();
  if (GetVisible())
    layerCollection_->Changed();
  else if (layerOptions_ & LayerGDIOverlay)
    layerCollection_->OverlayChanged();
  TNotifiablePersistent::Changed();
}

void TCustomLayer::Changing() {
  if (updateCount_ <= 0 && GetVisible() && layerCollection_ && !(layerOptions_ & LayerNoUpdate))
    layerCollection_->Changing();
}

void TCustomLayer::ReportUpdate() {
  if (layerCollection_ && (GetVisible() || (layerOptions_ & LayerForceUpdate)))
    layerCollection_->LayerUpdated(this);
}

bool TCustomLayer::HitTest(int, int) {
  return true;
}

void TCustomLayer::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TCustomLayer::MouseMove(TShiftState shift, int x, int y) {
  SetScreenCursor(cursor_);
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TCustomLayer::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  SetScreenCursor(platform::crDefault);
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TCustomLayer::SetScreenCursor(TCursor cursor) {
  if (layerCollection_)
    platform::SetWidgetCursor(dynamic_cast<QWidget*>(layerCollection_->Owner()), cursor);
}

int TCustomLayer::GetIndex() const {
  return layerCollection_ ? layerCollection_->IndexOf(this) : -1;
}

// Out-of-range values are clamped: with three layers, 10 becomes 2. The second comparison catches
// a layer already at that end, so no update is announced for it.
void TCustomLayer::SetIndex(int newIndex) {
  if (!layerCollection_) return;
  int cur = GetIndex();
  if (newIndex == cur) return;
  newIndex = std::clamp(newIndex, 0, layerCollection_->Count() - 1);
  if (newIndex == cur) return;
  if (GetVisible()) layerCollection_->BeginUpdate();
  layerCollection_->Move(cur, newIndex);
  if (GetVisible()) layerCollection_->EndUpdate();
}

void TCustomLayer::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  // A layer outside any collection only remembers it.
  if (layerCollection_ && layerCollection_->MouseListener() == this) SetScreenCursor(cursor);
}

void TCustomLayer::SetLayerCollection(TLayerCollection* collection) {
  if (collection == layerCollection_) return;
  if (layerCollection_) {
    // The capture has to go first: RemoveLayer does not touch the listener, which would otherwise
    // keep pointing at a layer that may be about to be deleted.
    if (layerCollection_->MouseListener() == this) layerCollection_->SetMouseListener(nullptr);
    layerCollection_->RemoveLayer(this);
  }
  if (collection) collection->InsertLayer(this);
}

// Changing judges by the old options and Changed by the new ones, so showing a layer is reported
// afterwards and hiding it is announced beforehand.
void TCustomLayer::SetLayerOptions(uint32_t options) {
  Changing();
  layerOptions_ = options;
  Changed();
}

void TCustomLayer::SetVisible(bool value) {
  if (value) {
    SetLayerOptions(layerOptions_ | LayerVisible);
  } else {
    // Reported although now hidden, so the area it covered gets repainted.
    SetForceUpdate(true);
    SetLayerOptions(layerOptions_ & ~LayerVisible);
    SetForceUpdate(false);
  }
}

// Writes the bit directly instead of through SetLayerOptions, so marking a layer does not itself
// count as a change. SetForceUpdate does the same.
void TCustomLayer::SetInvalid(bool value) {
  layerOptions_ = value ? (layerOptions_ | LayerInvalid) : (layerOptions_ & ~LayerInvalid);
}

void TCustomLayer::SetForceUpdate(bool value) {
  layerOptions_ = value ? (layerOptions_ | LayerForceUpdate) : (layerOptions_ & ~LayerForceUpdate);
}

void TCustomLayer::SetMouseEvents(bool value) {
  SetLayerOptions(value ? (layerOptions_ | LayerMouseEvents) : (layerOptions_ & ~LayerMouseEvents));
}

bool TCustomLayer::HitTestWithEvent(int x, int y) {
  bool passed = HitTest(x, y);
  // The handler gets the result by reference and has the last word: it can accept a point HitTest
  // refused, or the reverse.
  if (OnHitTest) OnHitTest(this, x, y, passed);
  return passed;
}

void TCustomLayer::PaintWithEvent(TBitmap32* buffer) {
  Paint(buffer);
  if (OnPaint) OnPaint(this, buffer);
}

// A layer is stored once however often it is added, so it hears LayerFreed once.
void TCustomLayer::AddNotification(TCustomLayer* layer) {
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), layer) == freeNotifies_.end())
    freeNotifies_.push_back(layer);
}

void TCustomLayer::RemoveNotification(TCustomLayer* layer) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), layer),
                      freeNotifies_.end());
}

// ---- TCustomAffineLayer ----------------------------------------------------------

TCustomAffineLayer::TCustomAffineLayer(TLayerCollection* collection)
    : TCustomLayer(collection),
      transformation_(std::make_unique<TAffineTransformation>()),
      bitmap_(std::make_unique<TBitmap32>()) {
  bitmap_->OnChange = [this](TObject* s) { BitmapChanged(s); };
}

TCustomAffineLayer::~TCustomAffineLayer() {
  // Detached first, so nothing the bitmap does while being destroyed calls back into this layer.
  bitmap_->OnChange = nullptr;
}

const TLayerClass& TCustomAffineLayer::Class() {
  static const TLayerClass cls{"TCustomAffineLayer",
                               [](TLayerCollection* c) { return new TCustomAffineLayer(c); }};
  return cls;
}

// The transformation's source rectangle has to follow the bitmap's size before the change is
// reported and a repaint can use it.
void TCustomAffineLayer::BitmapChanged(TObject*) {
  transformation_->SetSrcRect(SingleRectFromRect(bitmap_->BoundsRect()));
  Changed();
}

void TCustomAffineLayer::SetBitmap(const TBitmap32* bitmap) {
  bitmap_->Assign(bitmap);
}

// Maps the view point back into bitmap pixels, using the transformation as last built; it is not
// refreshed here. With alphaHit_ on, a pixel of 0x00FFFFFF misses and 0x01000000 hits, since only
// the top byte counts.
bool TCustomAffineLayer::HitTest(int x, int y) {
  TPoint p = transformation_->ReversePoint(TPoint{x, y});
  bool inside = p.X >= 0 && p.X < bitmap_->Width() && p.Y >= 0 && p.Y < bitmap_->Height();
  if (inside && alphaHit_) inside = (bitmap_->GetPixelClipped(p.X, p.Y) >> 24) != 0;
  return inside;
}

void TCustomAffineLayer::Paint(TBitmap32* buffer) {
  UpdateTransformation();
  if (buffer && !bitmap_->IsEmpty()) TransformBitmap(*buffer, *bitmap_, *transformation_);
}

void TCustomAffineLayer::Assign(const TObject* source) {
  if (auto* s = dynamic_cast<const TCustomAffineLayer*>(source)) {
    BeginUpdate();
    // The invalid and force-update bits describe the source's own pending repaint, so they are not
    // carried over.
    layerOptions_ = s->layerOptions_ & ~(LayerInvalid | LayerForceUpdate);
    cursor_ = s->cursor_;
    alphaHit_ = s->alphaHit_;
    bitmapCenter_ = s->bitmapCenter_;
    bitmap_->Assign(s->bitmap_.get());
    // The count holds back the report that copying the bitmap would trigger; the single Changed
    // below covers all the copied values.
    EndUpdate();
    Changed();
    return;
  }
  TCustomLayer::Assign(source);
}

// ---- TRotLayer --------------------------------------------------------------------

const TLayerClass& TRotLayer::Class() {
  static const TLayerClass cls{"TRotLayer", [](TLayerCollection* c) { return new TRotLayer(c); }};
  return cls;
}

// The order matters: moving the centre to the origin first makes the rotation turn about it. With
// centre (5, 5), angle 0, position (100, 50), scale 2 and shift (10, 0), the centre goes to (0,
// 0), (100, 50), (200, 100) and ends at (210, 100). With scaled_ off it stays at (100, 50).
void TRotLayer::UpdateTransformation() {
  TAffineTransformation& t = *transformation_;
  t.Clear();
  t.Translate(-bitmapCenter_.X, -bitmapCenter_.Y);
  t.Rotate(0, 0, angle_);
  t.Translate(position_.X, position_.Y);
  if (scaled_ && layerCollection_) {
    float sx, sy, dx, dy;
    layerCollection_->GetViewportScale(sx, sy);
    layerCollection_->GetViewportShift(dx, dy);
    t.Scale(sx, sy);
    t.Translate(dx, dy);
  }
}

void TRotLayer::SetBitmapCenter(const TSinglePoint& p) {
  bitmapCenter_ = p;
  Changed();
}

// Only stores the value and reports it; the transformation catches up at the next Paint. The other
// setters here work alike.
void TRotLayer::SetPosition(const TSinglePoint& p) {
  position_ = p;
  Changed();
}

void TRotLayer::SetScaled(bool v) {
  scaled_ = v;
  Changed();
}

void TRotLayer::SetAngle(float a) {
  angle_ = a;
  Changed();
}

// The rotation values are copied silently first, so the report sent by the inherited Assign
// already finds them in place. A plain affine source still supplies its bitmap and options.
void TRotLayer::Assign(const TObject* source) {
  if (auto* s = dynamic_cast<const TRotLayer*>(source)) {
    BeginUpdate();
    position_ = s->position_;
    scaled_ = s->scaled_;
    angle_ = s->angle_;
    EndUpdate();
  }
  TCustomAffineLayer::Assign(source);
}

}  // namespace bm32

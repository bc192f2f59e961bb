// Layers over an image control: a stack that routes painting and mouse input
// to its layers and reports their changes; and the affine and rotation
// layers that draw an owned bitmap through a transformation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Transforms.h"
#include "platform/Controls.h"
#include "platform/Cursors.h"

namespace bm32 {

using platform::TCursor;
using platform::TMouseButton;
using platform::TShiftState;

// Options are single bits combined in layerOptions_. This is the only one a new layer starts with.
constexpr uint32_t LayerVisible = 0x80000000u;
// Matters to change reports only while the layer is hidden: they then go to OnOverlayUpdate
// instead of OnChange.
constexpr uint32_t LayerGDIOverlay = 0x40000000u;
constexpr uint32_t LayerMouseEvents = 0x20000000u;
// Silences Changing and Changed; a direct ReportUpdate still goes through.
constexpr uint32_t LayerNoUpdate = 0x10000000u;
constexpr uint32_t LayerNoCapture = 0x08000000u;
constexpr uint32_t LayerInvalid = 0x04000000u;
// Lets a hidden layer pass ReportUpdate. SetVisible(false) raises it just for the change that
// hides the layer.
constexpr uint32_t LayerForceUpdate = 0x02000000u;

// For laAdded the index is the layer's place, for laRemoved the place it had; laCleared comes with
// a null layer and index 0.
enum TLayerListAction : int { laAdded = 0, laInserted = 1, laRemoved = 2, laCleared = 3 };

class TCustomLayer;
class TLayerCollection;

using THitTestEvent = std::function<void(TObject* sender, int x, int y, bool& passed)>;
using TLayerMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TLayerMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TPaintLayerEvent = std::function<void(TObject* sender, TBitmap32* buffer)>;
using TLayerListNotifyEvent =
    std::function<void(TObject* sender, TLayerListAction action, TCustomLayer* layer, int index)>;
using TLayerUpdateEvent = std::function<void(TObject* sender, TCustomLayer* layer)>;
using TGetScaleEvent = std::function<void(TObject* sender, float& scaleX, float& scaleY)>;
using TGetShiftEvent = std::function<void(TObject* sender, float& shiftX, float& shiftY)>;

// A layer class: its name and how to make one inside a collection.
struct TLayerClass {
  std::string Name;
  // The layer made must join the given collection in its constructor; AddLayer does not insert it.
  std::function<TCustomLayer*(TLayerCollection*)> Create;
};

// Base of the layers: carries the option bits, the cursor, the event handlers and the link to a
// collection. It may live outside any collection, in which case its changes go unreported.
class TCustomLayer : public TNotifiablePersistent {
 public:
  // Joins Collection (when given) and becomes visible.
  explicit TCustomLayer(TLayerCollection* collection);
  // Virtual because the collection deletes its layers through this type.
  ~TCustomLayer() override;
  // A copied layer would hold a pointer to a collection that does not list it; Assign copies the
  // contents instead.
  TCustomLayer(const TCustomLayer&) = delete;
  TCustomLayer& operator=(const TCustomLayer&) = delete;

  std::string ClassName() const override { return "TCustomLayer"; }
  static const TLayerClass& Class();
  // Has to be overridden together with Class in a derived layer, or TLayerCollection::Assign would
  // create copies of the parent type.
  virtual const TLayerClass& LayerClass() const { return Class(); }
  void Changed() override;
  void Changing();

  virtual bool HitTest(int x, int y);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // Called from the freed layer's base destructor, when its derived parts are already gone;
  // overrides should use the argument to drop references, not to work with it.
  virtual void LayerFreed(TCustomLayer*) {}
  virtual void Paint(TBitmap32*) {}
  virtual void PaintGDI(platform::TCanvas*) {}
  virtual void SetIndex(int newIndex);
  virtual void SetCursor(TCursor cursor);
  virtual void SetLayerCollection(TLayerCollection* collection);
  virtual void SetLayerOptions(uint32_t options);

  TCursor Cursor() const { return cursor_; }
  TLayerCollection* LayerCollection() const { return layerCollection_; }
  uint8_t LayerStates() const { return layerStates_; }
  uint32_t LayerOptions() const { return layerOptions_; }
  int GetIndex() const;
  int Index() const { return GetIndex(); }
  bool GetVisible() const { return (layerOptions_ & LayerVisible) != 0; }
  bool Visible() const { return GetVisible(); }
  void SetVisible(bool value);
  bool GetInvalid() const { return (layerOptions_ & LayerInvalid) != 0; }
  void SetInvalid(bool value);
  void SetForceUpdate(bool value);
  bool MouseEvents() const { return (layerOptions_ & LayerMouseEvents) != 0; }
  void SetMouseEvents(bool value);

  void ReportUpdate();
  bool HitTestWithEvent(int x, int y);
  void PaintWithEvent(TBitmap32* buffer);
  // Layers that hear of this one's destruction; nothing in the library adds any.
  void AddNotification(TCustomLayer* layer);
  void RemoveNotification(TCustomLayer* layer);

  THitTestEvent OnHitTest;
  TLayerMouseEvent OnMouseDown, OnMouseUp;
  TLayerMouseMoveEvent OnMouseMove;
  TPaintLayerEvent OnPaint;
  TNotifyEvent OnDestroy;

 protected:
  // The collection writes layerCollection_ and layerStates_ directly when it inserts, removes or
  // captures.
  friend class TLayerCollection;
  void SetScreenCursor(TCursor cursor);
  TCursor cursor_ = platform::crDefault;
  // Not owned. A listener that dies first must take itself out with RemoveNotification, or the
  // destructor would call a deleted layer.
  std::vector<TCustomLayer*> freeNotifies_;
  TLayerCollection* layerCollection_ = nullptr;
  // The buttons held down while this layer has the mouse: 1 left, 2 right, 4 any other. The
  // capture ends when they are all clear.
  uint8_t layerStates_ = 0;
  uint32_t layerOptions_ = 0;
};

// Deletes the layers it still holds when cleared or destroyed, so layers in it must have been made
// with new. Removing one hands it back to the caller.
class TLayerCollection : public TObject {
 public:
  // Owner is the image control (any widget) whose layers these are, or null.
  explicit TLayerCollection(TObject* owner = nullptr);
  ~TLayerCollection() override;
  TLayerCollection(const TLayerCollection&) = delete;
  TLayerCollection& operator=(const TLayerCollection&) = delete;

  // Makes a layer of Class in this collection and moves it to the top.
  TCustomLayer* AddLayer(const TLayerClass& cls);
  template <class T>
  T* Add() {
    // The cast is unchecked, so T must define its own Class. A type that only inherits it would
    // get an object of its parent's type here.
    return static_cast<T*>(AddLayer(T::Class()));
  }
  void InsertLayer(TCustomLayer* layer);
  void RemoveLayer(TCustomLayer* layer);
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  void Changed();
  void Changing();
  void OverlayChanged();
  void LayerUpdated(TCustomLayer* layer);
  void NotifyList(TLayerListAction action, TCustomLayer* layer, int index);

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index outside 0..Count-1.
  TCustomLayer* Items(int index) const;
  int IndexOf(const TCustomLayer* layer) const;
  void Move(int curIndex, int newIndex);

  TCustomLayer* FindLayerAt(int x, int y, uint32_t optionMask);
  TCustomLayer* MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  TCustomLayer* MouseMove(TShiftState shift, int x, int y);
  TCustomLayer* MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  void SetMouseListener(TCustomLayer* layer);
  TCustomLayer* MouseListener() const { return mouseListener_; }
  bool MouseEvents() const { return mouseEvents_; }
  void SetMouseEvents(bool v) { mouseEvents_ = v; }
  int UpdateCount() const { return updateCount_; }
  TObject* Owner() const { return owner_; }

  // The caller's variables are filled in by the handler when there is one, so a handler has to set
  // both values.
  virtual void GetViewportScale(float& sx, float& sy);
  virtual void GetViewportShift(float& dx, float& dy);

  // From another collection: a copy of each of its layers.
  void Assign(const TLayerCollection* source);

  TNotifyEvent OnChanging, OnChange, OnOverlayUpdate;
  TLayerListNotifyEvent OnListChange;
  TLayerUpdateEvent OnLayerChange;
  TAreaChangedEvent OnAreaChange;
  TGetScaleEvent OnQueryViewportScale;
  TGetShiftEvent OnQueryViewportShift;

 private:
  // Bottom to top: painting order and hit priority meet in this order, with the last element
  // uppermost.
  std::vector<TCustomLayer*> items_;
  bool mouseEvents_ = true;
  // Not owned, and null while no layer has the mouse. A layer leaving through SetLayerCollection
  // clears it, so it does not outlive its target.
  TCustomLayer* mouseListener_ = nullptr;
  // Nesting depth of BeginUpdate. The destructor sets it to 1 so that it cannot return to 0 while
  // the layers are deleted.
  int updateCount_ = 0;
  // Not owned. Cursor changes apply only if it turns out to be a QWidget, which is found by a
  // dynamic cast.
  TObject* owner_;
};

class TCustomAffineLayer : public TCustomLayer {
 public:
  explicit TCustomAffineLayer(TLayerCollection* collection);
  ~TCustomAffineLayer() override;
  std::string ClassName() const override { return "TCustomAffineLayer"; }
  static const TLayerClass& Class();
  const TLayerClass& LayerClass() const override { return Class(); }

  bool HitTest(int x, int y) override;
  void Paint(TBitmap32* buffer) override;
  // Called by Paint just before drawing. This empty version leaves the matrix as the user set it
  // through Transformation.
  virtual void UpdateTransformation() {}
  void Assign(const TObject* source) override;

  TBitmap32* Bitmap() const { return bitmap_.get(); }
  void SetBitmap(const TBitmap32* bitmap);
  TAffineTransformation* Transformation() const { return transformation_.get(); }
  TSinglePoint BitmapCenter() const { return bitmapCenter_; }
  bool AlphaHit() const { return alphaHit_; }
  // Raises no change report, because it affects hit tests and not what is drawn.
  void SetAlphaHit(bool v) { alphaHit_ = v; }

 protected:
  void BitmapChanged(TObject* sender);
  bool alphaHit_ = false;
  // Made before bitmap_ and destroyed after it, so it exists whenever the bitmap's change handler
  // runs.
  std::unique_ptr<TAffineTransformation> transformation_;
  // In bitmap pixels: the point a rotation layer turns about and places at its position.
  TSinglePoint bitmapCenter_{};
  std::unique_ptr<TBitmap32> bitmap_;
};

// Places the bitmap by centre, angle and position. Its transformation is rebuilt from these at
// each Paint, so edits made directly to the matrix do not last.
class TRotLayer : public TCustomAffineLayer {
 public:
  explicit TRotLayer(TLayerCollection* collection) : TCustomAffineLayer(collection) {}
  std::string ClassName() const override { return "TRotLayer"; }
  static const TLayerClass& Class();
  const TLayerClass& LayerClass() const override { return Class(); }
  void UpdateTransformation() override;
  void Assign(const TObject* source) override;

  void SetBitmapCenter(const TSinglePoint& p);
  TSinglePoint Position() const { return position_; }
  void SetPosition(const TSinglePoint& p);
  bool Scaled() const { return scaled_; }
  void SetScaled(bool v);
  float Angle() const { return angle_; }
  void SetAngle(float a);

 private:
  // Where the bitmap's centre lands: in view pixels, or, with scaled_ on, in coordinates that the
  // viewport scale and shift are still applied to.
  TSinglePoint position_{};
  bool scaled_ = false;
  float angle_ = 0;
};

}  // namespace bm32

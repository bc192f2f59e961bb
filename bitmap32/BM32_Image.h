// Buffered image controls: a double-buffered paint box, the image control
// that shows a bitmap with scale, alignment, layers and paint stages, and
// the scrollable image view with its range bars and size grip. Each can be
// placed on a Designer form (constructor taking the parent widget).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Containers.h"
#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_MicroTiles.h"
#include "bitmap32/BM32_RangeBars.h"
#include "platform/Controls.h"

namespace bm32 {

// Full redraws everything on a change, direct repaints each reported area at once, and optimizer
// collects areas for the micro tiles optimizer.
enum TRepaintMode { rmFull, rmDirect, rmOptimizer };
// Offsets count only for baCustom. With baTopLeft and baTile the rectangle starts at 0,0.
enum TBitmapAlign { baTopLeft, baCenter, baTile, baCustom };
// The scale factors matter only for smScale and smOptimalScaled; the optimal modes are resolved to
// a basic one in GetBitmapSize.
enum TScaleMode { smNormal, smStretch, smScale, smResize, smOptimal, smOptimalScaled };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Paint stage codes.
enum : uint32_t {
  PST_CUSTOM = 1,
  PST_CLEAR_BUFFER = 2,
  PST_CLEAR_BACKGND = 3,
  PST_DRAW_BITMAP = 4,
  PST_DRAW_LAYERS = 5,
  PST_CONTROL_FRAME = 6,
  // PaintBuffer accepts codes from PST_CUSTOM up to this one, so a new code needs that bound
  // raised and a case in RunStage.
  PST_BITMAP_FRAME = 7,
};

// One step of rendering. The position in the list sets the drawing order and is also the stage
// number passed to the paint methods.
struct TPaintStage {
  bool DsgnTime = false;
  bool RunTime = true;
  // A new stage does nothing until this is set: 0 is no known code and is skipped.
  uint32_t Stage = 0;
  // Read by the layer stage as a mask of layer option bits.
  uint32_t Parameter = 0;
};

class TPaintStages {
 public:
  TPaintStage& Add();
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  // The index is not checked; it must be from 0 to Count() - 1.
  TPaintStage& Items(int index) { return items_[index]; }

 private:
  std::vector<TPaintStage> items_;
};

using TPaintStageEvent = std::function<void(TObject* sender, TBitmap32* buffer, unsigned stageNum)>;
using TImgMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift,
                                          int x, int y, TCustomLayer* layer)>;
using TImgMouseMoveEvent =
    std::function<void(TObject* sender, TShiftState shift, int x, int y, TCustomLayer* layer)>;

// Owns the buffer and the list of changed rectangles and runs the paint event. Derived classes
// override PaintBuffer to put a picture into the buffer; copying, resizing and the overlay stay
// here.
class TCustomPaintBox32 : public platform::TCustomControl {
 public:
  explicit TCustomPaintBox32(QWidget* parent = nullptr);
  ~TCustomPaintBox32() override;

  TBitmap32* Buffer() const { return buffer_.get(); }
  int BufferOversize() const { return bufferOversize_; }
  // Takes effect at the next resize of the buffer; the present one is left alone.
  void SetBufferOversize(int v) { bufferOversize_ = v; }
  bool BufferValid() const { return bufferValid_; }
  TRectList* InvalidRects() const { return invalidRects_.get(); }
  TCustomRepaintOptimizer* RepaintOptimizer() const { return optimizer_.get(); }
  TRepaintMode RepaintMode() const { return repaintMode_; }
  // Virtual because a derived class may have other bitmaps to listen to. Overrides should call
  // this one, which also switches the optimizer and stores the mode.
  virtual void SetRepaintMode(TRepaintMode value);
  bool MouseInControl() const { return mouseInControl_; }
  TColor Color() const { return color_; }
  void SetColor(TColor c);

  // Marks the buffer for repainting and asks for a paint.
  virtual void Invalidate();
  // As Invalidate, but discards partial updates so that the next paint redraws the whole viewport.
  virtual void InvalidateAll();
  // Sets both the buffer size and the area copied when no rectangles are listed.
  virtual TRect GetViewportRect() const;
  // Paints now what is pending.
  void Repaint();

  TNotifyEvent OnGDIOverlay, OnMouseEnter, OnMouseLeave;

 protected:
  virtual bool CustomRepaintActive();
  virtual bool InvalidRectsAvailable() { return true; }
  // Does nothing without an enabled optimizer or while a full repaint is due.
  virtual void PrepareInvalidRects();
  // Called from Paint when the buffer is stale. An override must set bufferValid_, or each paint
  // will render again.
  virtual void PaintBuffer();
  virtual void PaintGDIOverlay();
  virtual void NotifyBufferResized(int oldWidth, int oldHeight);
  virtual void MouseEntered();
  virtual void MouseLeft();
  void ResizeBuffer();
  void DirectAreaUpdateHandler(const TRect& area);
  bool OptimizerEnabled() const { return optimizer_ && optimizer_->GetEnabled(); }

  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

  std::unique_ptr<TBitmap32> buffer_;
  // Slack in pixels, added when the buffer grows and tolerated before it shrinks.
  int bufferOversize_ = 40;
  bool bufferValid_ = false;
  // Starts true so that the first rendering covers everything.
  bool forceFull_ = true;
  // Changed areas in buffer coordinates; empty means the whole viewport.
  std::unique_ptr<TRectList> invalidRects_;
  // Declared after the buffer and the list it points to, so it is destroyed before them.
  std::unique_ptr<TMicroTilesRepaintOptimizer> optimizer_;
  TRepaintMode repaintMode_ = rmFull;
  bool mouseInControl_ = false;
  // True for the length of a paint event; it blocks a nested synchronous repaint.
  bool painting_ = false;
  TColor color_ = platform::clWindow;
};

// Adds a bitmap, layers and a list of paint stages to the paint box. Setters drop the cached
// geometry and call Changed; the next paint recomputes position and scale on demand and runs the
// stages in order.
class TCustomImage32 : public TCustomPaintBox32 {
 public:
  explicit TCustomImage32(QWidget* parent = nullptr);
  ~TCustomImage32() override;

  TBitmap32* Bitmap() const { return bitmap_.get(); }
  // Copies Value into the own bitmap.
  void SetBitmap(const TBitmap32* value);
  TLayerCollection* Layers() const { return layers_.get(); }
  TPaintStages* PaintStages() const { return paintStages_.get(); }
  TBitmapAlign BitmapAlign() const { return bitmapAlign_; }
  void SetBitmapAlign(TBitmapAlign value);
  float Scale() const { return scaleX_; }
  // Sets both axes to the same factor, with a lower limit of 0.001.
  void SetScale(float value);
  float ScaleX() const { return scaleX_; }
  float ScaleY() const { return scaleY_; }
  TScaleMode ScaleMode() const { return scaleMode_; }
  virtual void SetScaleMode(TScaleMode value);
  float OffsetHorz() const { return offsetHorz_; }
  void SetOffsetHorz(float value);
  float OffsetVert() const { return offsetVert_; }
  void SetOffsetVert(float value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v) { autoSize_ = v; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign v) { align_ = v; }
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool v) { tabStop_ = v; }

  void SetRepaintMode(TRepaintMode value) override;
  void Invalidate() override;

  // Calls nest: Changed is silent until each BeginUpdate has had its EndUpdate. An extra EndUpdate
  // throws.
  virtual void BeginUpdate();
  virtual void EndUpdate();
  // Common end of the setters: repaints and fires OnChange, unless an update is open.
  virtual void Changed();
  int UpdateCount() const { return updateCount_; }

  virtual TRect GetBitmapRect();
  virtual TPoint GetBitmapSize();
  // Maps to control pixels by the cached scale and shift, refreshing them if they are stale.
  TPoint BitmapPointToControl(const TPoint& p);
  // Draws the run-time stages into another bitmap with the picture placed at destRect, then
  // returns to the previous repaint mode.
  virtual void PaintTo(TBitmap32* dest, const TRect& destRect);
  virtual void SizeBitmapToViewport(bool doClear, TColor32 clearColor);
  // Call it before changing anything that moves or scales the bitmap: areas collected by the
  // optimizer belong to the old position. It asks for no paint, so follow it with Changed.
  void DropCache() {
    if (OptimizerEnabled()) optimizer_->Reset();
    cacheValid_ = false;
  }
  // Runs the start-up hook where the stage list may be edited.
  virtual void Loaded();
  // Cheap when nothing changed; otherwise computes the rectangle first and the scale from it.
  virtual void RefreshCache();
  const TRect& CachedBitmapRect() const { return cachedBitmapRect_; }
  int32_t FixedScaleX() const { return fixedScaleX_; }
  int32_t FixedScaleY() const { return fixedScaleY_; }
  int32_t ShiftX() const { return shiftX_; }
  int32_t ShiftY() const { return shiftY_; }

  TNotifyEvent OnBitmapResize, OnChange, OnInitStages;
  TImgMouseEvent OnMouseDown, OnMouseUp;
  TImgMouseMoveEvent OnMouseMove;
  TPaintStageEvent OnPaintStage;
  TNotifyEvent OnScaleChange;

 protected:
  virtual void BitmapResized();
  virtual void BitmapAreaChanged(const TRect& area);
  virtual void FireInitStages();
  virtual void ScaleChanged();
  // Called from this class's constructor, where an override in a derived class is not yet active.
  virtual void AddDefaultStages();
  virtual void FireMouseDown(TMouseButton button, TShiftState shift, int x, int y,
                             TCustomLayer* layer);
  virtual void FireMouseMove(TShiftState shift, int x, int y, TCustomLayer* layer);
  virtual void FireMouseUp(TMouseButton button, TShiftState shift, int x, int y,
                           TCustomLayer* layer);
  virtual void PaintBitmapFrameStage(TBitmap32* dest, int stageNum);
  virtual void PaintClearBufferStage(TBitmap32* dest, int stageNum);
  virtual void PaintBackgroundStage(TBitmap32* dest, int stageNum);
  virtual void PaintControlFrameStage(TBitmap32* dest, int stageNum);
  virtual void PaintCustomStage(TBitmap32* dest, int stageNum);
  virtual void PaintBitmapStage(TBitmap32* dest, int stageNum);
  virtual void PaintLayersStage(TBitmap32* dest, int stageNum);
  bool InvalidRectsAvailable() override;
  void PaintBuffer() override;
  void PaintGDIOverlay() override;
  void MouseLeft() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

  void RunStage(uint32_t code, TBitmap32* dest, int stageNum);
  void BitmapAreaHook(TObject* sender, const TRect& area, uint32_t info);
  void ComputeTransform(const TRect& r);

  std::unique_ptr<TBitmap32> bitmap_;
  std::unique_ptr<TLayerCollection> layers_;
  std::unique_ptr<TPaintStages> paintStages_;
  TBitmapAlign bitmapAlign_ = baTopLeft;
  float scaleX_ = 1, scaleY_ = 1;
  TScaleMode scaleMode_ = smNormal;
  float offsetHorz_ = 0, offsetVert_ = 0;
  // Number of open BeginUpdate calls.
  int updateCount_ = 0;
  // Covers the rectangle, the scales and the shifts below together; they are refreshed as a set.
  bool cacheValid_ = false;
  TRect cachedBitmapRect_;
  // 16.16 fixed point, 65536 being 1.0. The shifts are whole control pixels.
  int32_t fixedScaleX_ = 65536, fixedScaleY_ = 65536, shiftX_ = 0, shiftY_ = 0;
  // The inverse ratios, bitmap size over displayed size.
  int32_t fixedRevScaleX_ = 65536, fixedRevScaleY_ = 65536;
  // When set, a resized bitmap also resizes the control. Setting it changes nothing until then.
  bool autoSize_ = false;
  TAlign align_ = alNone;
  // Lets a mouse press give the control the keyboard focus.
  bool tabStop_ = false;
};

class TImage32 : public TCustomImage32 {
 public:
  using TCustomImage32::TCustomImage32;
};

enum TScrollBarVisibility { svAlways, svHidden, svAuto };
enum TSizeGripStyle { sgAuto, sgNone, sgAlways };

// Declared ahead because the properties class and the view refer to each other.
class TCustomImgView32;

// Presents scroll bar settings as one object that can be assigned from another. It works on behalf
// of a single view, given at construction.
class TIVScrollProperties : public TArrowBarAccess {
 public:
  explicit TIVScrollProperties(TCustomImgView32* view) : view_(view) {}
  uint16_t Increment() const;
  void SetIncrement(uint16_t v);
  int Size() const;
  void SetSize(int v);
  TScrollBarVisibility Visibility() const;
  void SetVisibility(TScrollBarVisibility v);
  void Assign(const TIVScrollProperties& source);

 private:
  // Not owned. The view owns this object through scrollBars_, so the pointer must not be used
  // beyond the view's life.
  TCustomImgView32* view_;
};

// Extends the image control with two range bars and a size grip. It hooks in through the virtual
// steps of its base: viewport, bitmap resize, scale change, paint and mouse input.
class TCustomImgView32 : public TCustomImage32 {
 public:
  explicit TCustomImgView32(QWidget* parent = nullptr);
  ~TCustomImgView32() override;

  bool Centered() const { return centered_; }
  void SetCentered(bool v);
  int OverSize() const { return overSize_; }
  void SetOverSize(int v);
  TSizeGripStyle SizeGrip() const { return sizeGrip_; }
  void SetSizeGrip(TSizeGripStyle v);
  TIVScrollProperties* ScrollBars() const { return scrollBars_.get(); }
  // Copies the settings into the existing object, so pointers obtained from ScrollBars() stay
  // valid.
  void SetScrollBars(const TIVScrollProperties& v) { scrollBars_->Assign(v); }
  TCustomRangeBar* HScroll() const { return hScroll_; }
  TCustomRangeBar* VScroll() const { return vScroll_; }

  void ScrollByOffset(int dx, int dy);
  void ScrollToCenter(int x, int y);
  void SetScaleMode(TScaleMode value) override;
  // The base reads its viewport through this call, so buffer size, fitted bitmap size and copied
  // area all follow the result.
  TRect GetViewportRect() const override;
  int GetScrollBarSize() const;
  bool ScrollBarsVisible() const;
  bool SizeGripVisible() const;
  TRect GetSizeGripRect() const;
  void Loaded() override;

  TNotifyEvent OnScroll;

 protected:
  // Gives the properties object access to the protected scroll bar fields below.
  friend class TIVScrollProperties;
  virtual void FireScroll();
  virtual void ScrollBarChanged(TObject* sender);
  virtual void UpdateImage();
  virtual void UpdateScrollBars();
  void AlignScrollBars();
  void ApplyCentering();
  // Reached through the bitmap's OnResize handler, which the base constructor installs.
  void BitmapResized() override;
  // Called by SetScale once the new factors are stored and before Changed asks for the paint.
  void ScaleChanged() override;
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;

  bool centered_ = true;
  int scrollBarSize_ = 0;
  TScrollBarVisibility scrollBarVisibility_ = svAlways;
  TSizeGripStyle sizeGrip_ = sgAuto;
  int overSize_ = 0;
  bool scrollUpdateSuppressed_ = false;
  TCustomRangeBar* hScroll_ = nullptr;
  TCustomRangeBar* vScroll_ = nullptr;
  std::unique_ptr<TIVScrollProperties> scrollBars_;
};

class TImgView32 : public TCustomImgView32 {
 public:
  using TCustomImgView32::TCustomImgView32;
};

}  // namespace bm32

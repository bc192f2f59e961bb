// TImagingView, the single-image view: one picture (optionally a stack of
// layers) with zoom, scrolling, a painted background and a back buffer, a
// selection, and what the mouse, the wheel and the keys do with them.
//
// The view is a model that works with no window at all: off screen it
// computes with a 50 x 50 client and paints nothing. A widget (see
// imagingview_Widget.h) hosts it on screen through TIEViewHost.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Lists.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/ieview.h"
#include "imaging/views/imagingview_Layer.h"
#include "platform/Cursors.h"
#include "platform/SysUtils.h"

class QPainter;

namespace platform {
class TBitmap;
class TPicture;
class TCanvas;
class TPostTarget;
class TTimer;
class TStream;
}  // namespace platform

namespace imaging {

class TIEBitmap;
class TIECanvas;
class TImagingIO;
class TVectTextEditors;
struct TIEBackgroundPaint;

// What the model asks of the window that shows it.
class TIEViewHost {
 public:
  virtual ~TIEViewHost() = default;
  // The client area (without scroll bars) and the outer size of the control.
  virtual int HostClientWidth() = 0;
  virtual int HostClientHeight() = 0;
  virtual int HostWidth() = 0;
  virtual int HostHeight() = 0;
  virtual void HostInvalidate() = 0;
  // Repaints only these client rectangles (right and bottom exclusive).
  virtual void HostInvalidateRects(const std::vector<platform::TRect>& rects) {
    if (!rects.empty()) HostInvalidate();
  }
  // Range 0..65535; Page and Position in scroll units.
  virtual void HostShowScrollBar(bool horizontal, bool show) = 0;
  virtual void HostSetScrollBar(bool horizontal, int page, int position) = 0;
  virtual void HostSetScrollPosition(bool horizontal, int position) = 0;
  virtual void HostSetFlatScrollBars(bool) {}
  // The view's border style or 3D look changed: the window puts on its frame.
  virtual void HostBorderChanged() {}
  virtual void HostSetCursor(platform::TCursor) {}
  // Takes the keyboard focus when the window can.
  virtual void HostSetFocus() {}
  // The editors a vector view shows over a text or memo edited in place, kept
  // by the window; null for a window that has none.
  virtual TVectTextEditors* HostTextEditors() { return nullptr; }
};

enum TIEScrollStyle : uint8_t { ssNone = 0, ssHorizontal, ssVertical, ssBoth };

enum TIEBackgroundStyle : uint8_t {
  iebsSolid = 0,
  iebsHorizontal,
  iebsVertical,
  iebsFDiagonal,
  iebsBDiagonal,
  iebsCross,
  iebsDiagCross,
  iebsChessboard,
  iebsDiagonals,
  iebsCropped,
  iebsCropShadow,
  iebsGradient,
  iebsSoftShadow,
  iebsPhotoLike
};

// The mouse interaction modes, bits of a 16-bit set.
enum TIEMouseInteractItem : uint16_t {
  miZoom = 1 << 0,
  miScroll = 1 << 1,
  miSelect = 1 << 2,
  miSelectPolygon = 1 << 3,
  miSelectCircle = 1 << 4,
  miSelectZoom = 1 << 5,
  miSelectMagicWand = 1 << 6,
  miSelectLasso = 1 << 7,
  miMoveLayers = 1 << 8,
  miResizeLayers = 1 << 9,
  miRotateLayers = 1 << 10,
  miMovingScroll = 1 << 11,
};
using TIEMouseInteract = uint16_t;

// What the selection shows and allows, bits of a set.
enum TIESelectionOption : uint16_t {
  iesoAnimated = 1 << 0,
  iesoSizeable = 1 << 1,
  iesoMoveable = 1 << 2,
  iesoFilled = 1 << 3,
  iesoCutBorders = 1 << 4,
  iesoMarkOuter = 1 << 5,
  iesoCanScroll = 1 << 6,
  iesoSelectTranspLayers = 1 << 7,
  iesoRightButtonSelectLayers = 1 << 8,
  iesoRightButtonTerminatePolySelect = 1 << 9,
};
using TIESelectionOptions = uint16_t;

// The grips of a rectangular selection or a layer; the order matters (a
// layer's FindLayerGrip answers these numbers).
enum class TIEGrip : uint8_t {
  ieNone = 0,
  ieTopLeft,
  ieTopRight,
  ieBottomRight,
  ieBottomLeft,
  ieLeftSide,
  ieRightSide,
  ieTopSide,
  ieBottomSide,
  ieRotationCenter
};

enum TIELayerEvent : uint8_t {
  ielSelected = 0,
  ielMoved,
  ielResized,
  ielMoving,
  ielResizing,
  ielRotating,
  ielRotated,
  ielBeginResizing,
  ielBeginMoving
};

enum TIEWallPaperStyle : uint8_t { iewoNormal = 0, iewoStretch, iewoTile };

// Whether the coordinates given to the selection calls are client or
// bitmap coordinates.
enum TIESelectionBase : uint8_t { iesbClientArea = 0, iesbBitmap };

// Mouse buttons and shift flags as the control framework numbers them
// (platform/Controls.h), kept here so the model needs no widget header.
enum TIEMouseButton : uint8_t { iembLeft = 0, iembRight, iembMiddle };
enum : uint16_t {
  iessShift = 1 << 0,
  iessAlt = 1 << 1,
  iessCtrl = 1 << 2,
  iessLeft = 1 << 3,
  iessRight = 1 << 4,
  iessMiddle = 1 << 5,
  iessDouble = 1 << 6
};
using TIEMouseEvent =
    std::function<void(platform::TObject*, TIEMouseButton, uint16_t shift, int x, int y)>;
using TIEMouseMoveEvent = std::function<void(platform::TObject*, uint16_t shift, int x, int y)>;
// Delta as the window system gives it (120 a notch, above 0 away from the
// user); Handled stops the view's own wheel action.
using TIEMouseWheelEvent =
    std::function<void(platform::TObject*, uint16_t shift, int delta, int x, int y, bool& handled)>;
using TIEKeyEvent = std::function<void(platform::TObject*, uint16_t& key, uint16_t shift)>;
using TIEKeyPressEvent = std::function<void(platform::TObject*, char& key)>;

// Sender, Change (0 ViewX, 1 ViewY, 2 zoom), the requested value.
using TViewChangingEvent = std::function<void(platform::TObject*, int change, double newValue)>;
// Sender, Change (0 origin moved, 1 zoom changed).
using TViewChangeEvent = std::function<void(platform::TObject*, int change)>;
using TIEProgressCallback = std::function<void(platform::TObject*, int percent)>;
using TIEZoomEvent = std::function<void(platform::TObject*, double& newZoom)>;
using TIEMouseInResizingGripEvent = std::function<void(platform::TObject*, TIEGrip grip)>;
using TIELayerNotify = std::function<void(platform::TObject*, int layer, TIELayerEvent event)>;
using TIESpecialKeyEvent =
    std::function<void(platform::TObject*, uint16_t charCode, uint16_t shift, bool& handled)>;
using TIEVirtualKeyEvent =
    std::function<void(platform::TObject*, uint16_t virtualKey, uint32_t keyData, bool keyDown)>;
using TIESetCursorEvent = std::function<void(platform::TObject*, platform::TCursor& cursor)>;
// Sender, the capture object that has a new frame.
using TIEDShowNewFrameEvent = std::function<void(platform::TObject*, TIEDirectShow* source)>;
// Sender, the capture object and its graph event (IEEC_...).
using TIEDShowEvent = std::function<void(platform::TObject*, TIEDirectShow* source, int event)>;
// After each outline edge: the polygon's points, the index of the edge's
// first point, the window's canvas and that point in client pixels.
using TIEOnDrawPolygon = std::function<void(platform::TObject*, const platform::TPoint* polygon,
                                            int point, platform::TCanvas* canvas, int x, int y)>;
using TIEOnDrawCanvas =
    std::function<void(platform::TObject*, platform::TCanvas*, const platform::TRect&)>;
// Before the background is painted into the back buffer; Handled skips it.
using TIEOnDrawBackground = std::function<void(platform::TObject*, platform::TCanvas* canvas,
                                               const platform::TRect& rect, bool& handled)>;
// In place of the box or of each grip of a layer, on the back buffer's canvas.
using TIEOnDrawLayerBox =
    std::function<void(platform::TObject*, platform::TCanvas* canvas, int layer)>;
using TIEOnDrawLayerGrip = std::function<void(platform::TObject*, platform::TCanvas* canvas,
                                              int layer, int grip, const platform::TRect& rect)>;

// The screen's resolution and colour depth, recorded by the views' start-up.
extern int ScreenDpiX, ScreenDpiY, ScreenBitsPerPixel;
void ImageViewStaticInit();
// The hand-over of PSD layers to the input/output component (imagingview_Psd.cpp).
void PsdLayersStaticInit();
void PsdLayersStaticFinal();
void ImageViewStaticFinal();

// A selection or layers stream that breaks its own rules (a count, size or
// position the data cannot hold). A stream cut short raises EReadError.
class EIEStreamCorrupt : public platform::EReadError {
  using platform::EReadError::EReadError;
};

// True when 25 bytes can be read that begin with "IMAGINGLAYERS" and hold a
// layer count above 0; the position is put back.
bool IsLayersStream(platform::TStream& stream);

class TImagingView : public TIEView, public TIEProcViewServices {
 public:
  explicit TImagingView(platform::TObject* owner = nullptr);
  ~TImagingView() override;

  // ---- Host ----
  // The window that shows this view, or null (off screen).
  TIEViewHost* Host() const { return host_; }
  void SetHost(TIEViewHost* host);
  virtual bool HasParentWindow() const { return host_ != nullptr; }
  // The window itself took a new size (its client area alone changing, as
  // when scroll bars come or go, is not this).
  virtual void WindowResized() {}
  // The window took or lost the keyboard focus.
  virtual void WindowFocusChanged(bool /*focused*/) {}
  // The control's outer size; 105 x 105 until a host says otherwise.
  int Width() const;
  int Height() const;
  void SetBounds(int width, int height);

  // ---- Components ----
  // The input/output component, made on first use, owned by the view and
  // attached to its image: loads land in the view.
  TImagingIO* GetIO();
  // The processing component, made on first use, owned by the view and
  // working on the current layer's picture.
  TImagingProc* GetProc();
  TIESaveUndoEvent GetOnSaveUndo() const { return onSaveUndo_; }
  void SetOnSaveUndo(TIESaveUndoEvent callback);

  // ---- Transitions (imagingview_Transitions.cpp) ----
  // The transition-effects object: made when one of its three events is
  // first set, owned by the view, null until then. A client starts a
  // transition on it (TIETransitionEffects::Start); while one runs the
  // view's own painting is locked and the window shows the frames that the
  // object draws on the control canvas. Resizing the window and Blank stop
  // a running transition.
  TIETransitionEffects* TransitionEffects() const { return transition_.get(); }
  // Null handlers while the view has no transition-effects object.
  TIETransitionStopEvent GetOnTransitionStop() const;
  TIETransitionStepEvent GetOnTransitionStep() const;
  TIEOnTransitionPaint GetOnTransitionPaint() const;
  void SetOnTransitionStop(TIETransitionStopEvent handler);
  void SetOnTransitionStep(TIETransitionStepEvent handler);
  void SetOnTransitionPaint(TIEOnTransitionPaint handler);
  // The window's own canvas, the extent's size, which starts as what the
  // window shows; what is drawn on it shows while the paint lock is held.
  // Null without a window.
  platform::TCanvas* GetControlCanvas() override;
  void PaintBackgroundTo(platform::TCanvas& canvas, int width, int height) override;
  // The window's client area took a new size: a running transition stops
  // and the view updates, unless an update is running (whose scroll bars
  // resized it).
  void ClientResized();

  // ---- What the processing component asks of a full view ----
  int LayerCount() override { return GetLayerCount(); }
  int CurrentLayer() override { return currentLayer_; }
  TIEBitmap* LayerBitmap(int index) override;
  TIEMask* SelectionMask() override { return &selMask_; }
  bool HasSelection() override { return selectionExists_; }
  // The selection (selection stream), one undo record per layer (with the
  // current layer's pixels for a full step), or all layers with their
  // pixels (layers stream); other kinds are not kept by this view.
  bool SaveUndoState(TIEUndoSource source, platform::TMemoryStream& stream) override;
  void LoadUndoState(TIEUndoSource source, platform::TMemoryStream& stream) override;

  // ---- Image ----
  // The framework bitmap the image lives in while LegacyBitmap is on (the
  // image reallocates it, so it is looked up on every call).
  platform::TBitmap* GetTBitmap() override;
  TIEBitmap* GetIEBitmap() override { return image_; }
  TIEBitmap* GetAlphaChannel() override;
  bool HasAlphaChannel() override;
  void RemoveAlphaChannel(bool merge) override;
  bool EnableAlphaChannel() const { return enableAlphaChannel_; }
  void SetEnableAlphaChannel(bool value);
  bool LegacyBitmap() const { return legacy_; }
  virtual void SetLegacyBitmap(bool value);
  // The caller keeps ownership of Bitmap; null gives the current layer a new
  // empty bitmap of its own.
  void SetExternalBitmap(TIEBitmap* bitmap);
  virtual bool IsEmptyImage();
  void ClearImage();
  void Blank();
  // A view copies its image, background and resolution; a framework bitmap
  // becomes the image (24-bit unless it is 1-bit); null clears the image.
  virtual void Assign(TImagingView* source);
  void Assign(platform::TBitmap* source);
  void SetBackground(platform::TColor color) override;
  void ImageChange() override;
  int ImageWidth() const { return imageWidth_; }
  int ImageHeight() const { return imageHeight_; }
  bool IsImagingView() const override { return true; }

  // ---- Locks ----
  void LockPaint() override { ++paintLock_; }
  int UnlockPaint() override;
  int UnlockPaintNoUpdate() override;
  int PaintLockCount() const { return paintLock_; }
  void LockUpdate() override { ++updateLock_; }
  void UnlockUpdate();
  int UnlockUpdateNoUpdate() override;
  int UpdateLockCount() const { return updateLock_; }

  // ---- Geometry (imagingview_Geometry.cpp) ----
  virtual int GetExtentWidth() const;
  virtual int GetExtentHeight() const;
  double ZoomX() const { return zoomX_; }
  double ZoomY() const { return zoomY_; }
  double Zoom() const { return zoomX_; }
  // The zoomed picture's sides never exceed this many pixels: the coordinate
  // tables hold an entry for each zoomed pixel and every zoom step rebuilds
  // them. Neither does any layer's distance from the picture's origin, so
  // that screen coordinates stay in range. The zoom setters, the wheel and a
  // picture or layer that grows or moves lower a larger zoom to the bound of
  // its axis.
  static constexpr int kMaxZoomedExtent = 1 << 22;
  double MaxZoomX() const;
  double MaxZoomY() const;
  void SetZoom(double percent);
  void SetZoomX(double percent);
  void SetZoomY(double percent);
  virtual void SetZoomKeepingCenter(double percent);
  virtual void SetZoomXKeepingCenter(double percent);
  virtual void SetZoomYKeepingCenter(double percent);
  int ViewX() const { return viewX_; }
  int ViewY() const { return viewY_; }
  void SetViewXY(int x, int y);
  void SetViewX(int x);
  void SetViewY(int y);
  void GetMaxViewXY(int& maxX, int& maxY);
  bool CanScroll();
  int BitmapToScreenX(int x) const;
  int BitmapToScreenY(int y) const;
  int ScreenToBitmapX(int x) const;
  int ScreenToBitmapY(int y) const;
  virtual void ComputeZoomedExtent();
  virtual void ComputeVisibleArea();
  virtual void BuildZoomTables();
  double GetFitZoom() const;
  double GetFitZoomInClient() const;
  void GetFitZoomXY(double& zx, double& zy) const;
  double GetAutoFitZoom(int imageWidth, int imageHeight, int availWidth, int availHeight,
                        bool stretch, bool shrink) const;
  void Fit();
  void ZoomAt(int x, int y, bool keepCenter, double zoom);
  // Zooms so that the selection fills the control and centres where it was;
  // the selection is removed. With RaiseEvent OnZoomIn may change the zoom.
  void ZoomToSelection(bool uniform, bool raiseEvent);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  int ZoomFilter() const { return zoomFilter_; }
  void SetZoomFilter(int filter);
  bool DelayZoomFilter = false;
  // Kept for the settings that store it: the view always paints through its
  // back buffer.
  bool DoubleBuffer() const { return doubleBuffer_; }
  void SetDoubleBuffer(bool value) { doubleBuffer_ = value; }
  bool AutoFit = false;
  bool AutoStretch = false;
  bool AutoShrink = false;
  int ImageOriginX() const { return imageOriginX_; }
  int ImageOriginY() const { return imageOriginY_; }
  int ZoomedWidth() const { return zoomedWidth_; }
  int ZoomedHeight() const { return zoomedHeight_; }
  int VisibleWidth() const { return visibleWidth_; }
  int VisibleHeight() const { return visibleHeight_; }
  int FirstCol() const { return firstCol_; }
  int FirstRow() const { return firstRow_; }
  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  int DrawWidth() const { return drawWidth_; }
  int DrawHeight() const { return drawHeight_; }
  int FilterDelayCount() const { return filterDelayCount_; }
  int OutlineDelayCount() const { return outlineDelayCount_; }
  // Glides the origin towards (x, y), an eighth of the way every 30 ms.
  void SmoothScrollTo(int x, int y);
  void StopSmoothScroll();
  bool SmoothScrolling() const;
  virtual void DoViewChange(int kind);
  virtual void DoViewChanging(int kind, double value);
  TIEZoomEvent OnZoomIn, OnZoomOut;

  // ---- Navigator (imagingview_Navigator.cpp) ----
  // Navigator shows this view's image with the visible area as its
  // selection; moving that selection scrolls this view. Options bit 0: the
  // wheel over the navigator zooms this view; bit 1: the navigator darkens
  // what lies outside the visible area. Null unlinks.
  void SetNavigator(TImagingView* navigator, uint8_t options = 0);
  TImagingView* Navigator() const { return navigator_; }
  bool IsNavigator() const { return isNavigator_; }
  void UpdateNavigator();

  // ---- Update and scroll bars (imagingview_Update.cpp) ----
  void Update() override;
  TIEScrollStyle ScrollBars() const { return scrollBars_; }
  virtual void SetScrollBars(TIEScrollStyle value);
  bool FlatScrollBars() const { return flatScrollBars_; }
  void SetFlatScrollBars(bool value);
  void HideHScrollBar();
  void HideVScrollBar();
  bool HScrollShown() const { return hShown_; }
  bool VScrollShown() const { return vShown_; }
  double HScrollScale() const { return hScrollScale_; }
  double VScrollScale() const { return vScrollScale_; }
  TIEScrollBarParams HScrollBarParams, VScrollBarParams;
  // Scroll codes as the window system numbers them.
  enum TScrollCode : uint8_t {
    sbLineUp = 0,
    sbLineDown,
    sbPageUp,
    sbPageDown,
    sbThumbPosition,
    sbThumbTrack,
    sbTop,
    sbBottom,
    sbEndScroll
  };
  void DoScroll(bool horizontal, int code, int thumbPosition);
  void SetUpdateReason(uint8_t reason) { updateReason_ = reason; }

  // ---- Painting (imagingview_Paint.cpp) ----
  TIEBackgroundStyle BackgroundStyle() const { return backgroundStyle_; }
  void SetBackgroundStyle(TIEBackgroundStyle value);
  int ChessboardSize() const { return chessboardSize_; }
  platform::TBrushStyle ChessboardBrushStyle() const { return chessboardBrushStyle_; }
  void SetChessboardStyle(int size, platform::TBrushStyle style);
  platform::TColor GradientEndColor() const { return 0xFF0000; }
  TIEWallPaperStyle WallPaperStyle() const { return wallPaperStyle_; }
  void SetWallPaperStyle(TIEWallPaperStyle value);
  platform::TPicture* WallPaper() const { return wallPaper_.get(); }
  bool DrawVersion() const { return drawVersion_; }
  void SetDrawVersion(bool value);
  bool EnableInteractionHints = true;
  // The back buffer: the extent's size, ie24RGB, rows shared with
  // BackBufferImage. Null until a host shows the view.
  TIEBitmap* BackBuffer() const { return backBuffer_.get(); }
  const QImage& BackBufferImage() const { return backImage_; }
  bool BackBufferDirty() const { return backBufferDirty_; }
  void InvalidateViewRect(const platform::TRect& r);
  // Brings the back buffer up to date for the extent; false when there is
  // nothing to show (no host, zero extent, paint lock).
  bool PrepareBackBuffer();
  // One paint of the window: the part Clip of the back buffer (all of it
  // after a geometry change), then the canvas event, the selection, the
  // paint event, the version text and the interaction hint over it.
  void PaintWindow(QPainter& painter, const platform::TRect& clip);
  // The shown video into the current layer's visible part.
  void PaintVideo(TIEDirectShow& video, platform::TCanvas& canvas);
  // Asks the window for a repaint.
  void Paint();
  // Paints the view's background over the whole control on another canvas.
  void PaintBackgroundTo(platform::TCanvas& canvas);
  platform::TNotifyEvent OnDrawBackBuffer;
  // After the transfer: the window's canvas and the extent's rectangle.
  TIEOnDrawCanvas OnDrawCanvas;
  platform::TNotifyEvent OnPaint;
  // The box that the paint shows while layers are moved, resized or
  // rotated: Text at (X, Y), at least as wide as WidthTemplate.
  void SetInteractionHint(const std::string& text, int x, int y, const std::string& widthTemplate);
  const std::string& InteractionHint() const { return hintText_; }

  // ---- Layers (imagingview_Layers.cpp) ----
  int GetLayerCount() const { return static_cast<int>(layers_.size()); }
  // Raises EListError for an index outside the list.
  TIELayer* GetLayer(int index) const;
  TIELayer* GetCurrentLayer() const;
  int CurrentLayerIndex() const { return currentLayer_; }
  // A selection stays on the same image pixels across the change.
  virtual void SetCurrentLayer(int index);
  int AddLayer();
  int AddLayerWithBitmap(TIEBitmap* bitmap, bool copy);
  void RemoveLayer(int index);
  void RemoveAllLayers();
  void SyncLayers();
  bool PickableOnly = true;
  bool LayersSameSize() const { return layersSameSize_; }
  void SetLayersSameSize(bool value);
  // Resamples layers shown at another size to that size (-1: all layers).
  void ApplyLayerSizes(int index);
  // Turns the pixels of rotated layers, keeping them where they were shown.
  void ApplyLayerRotations(int index);
  // Crops layer bitmaps to their non-transparent part (offsets unchanged).
  void CropLayerTransparentBorders(int index);
  void CreateLayerAlphaFromImage(int index);
  int AddLayerFromAlpha();
  virtual void DoLayerNotify(int layer, TIELayerEvent event);
  TIELayerNotify OnLayerNotify;
  bool RotateAntialias = false;
  int RotateAntialiasMode = 0;

  // ---- Composition (imagingview_Compose.cpp) ----
  // Composes every visible layer at the current zoom into Target (ie24RGB,
  // the extent's size) over the background; with Overlays the current
  // layer's box, grips and dimming and the selection overlay are drawn too.
  // Clip limits the drawing (right and bottom included); null for all.
  virtual void ComposeLayers(TIEBitmap* target, bool paintBackground, bool overlays = false,
                             const platform::TRect* clip = nullptr);
  // The overlays of layer Index on a composed Target.
  void DrawLayerBox(TIEBitmap* target, int index);
  void DrawLayerGrips(TIEBitmap* target, int index);
  void DrawLayerPivot(TIEBitmap* target, int index);
  void DimOutsideLayer(TIEBitmap* target, int index);
  void DrawSelectionOverlay(TIEBitmap* target);
  // All layers at zoom 100 into Bitmap, sized to their union (ie24RGB).
  void DrawLayersTo(TIEBitmap* bitmap);
  void FlattenLayers();
  // Topmost layer under a client point, -1 when none.
  int FindLayerAt(int x, int y, bool pick);
  bool IsPointInLayer(int x, int y, int index);
  // The nine grips of a layer: four corners, four edge middles, the pivot.
  void GetLayerGrips(int index, platform::TRect (&grips)[9]);
  // 1..9 for the grip of the current layer under the point, 0 for none.
  int FindLayerGrip(int x, int y);
  int GripHalfSize = 5;
  platform::TColor GripPenColor = 0;
  platform::TColor GripBrushColor = 0xBAFFFF;
  platform::TBrushStyle GripBrushStyle = platform::bsSolid;
  uint8_t GripShape = 1;  // 0 rectangle, 1 ellipse
  TIEOnDrawBackground OnDrawBackground;
  TIEOnDrawLayerBox OnDrawLayerBox;
  TIEOnDrawLayerGrip OnDrawLayerGrip;

  // ---- Layers stream (imagingview_LayersStream.cpp) ----
  // Format -1 deflated raw bitmaps, -2 raw bitmaps, else an image file type
  // of the input/output component (1 is written as 8).
  void SaveLayersToStream(platform::TStream& stream, int imageFormat = -1);
  // False, with the layers as they were, for another stream; a damaged
  // stream raises and leaves the layers as they were too.
  bool LoadLayersFromStream(platform::TStream& stream);
  bool LoadLayersFromFile(const std::string& fileName);
  void SaveLayersToFile(const std::string& fileName, int imageFormat = -1);

  // ---- Selection (imagingview_Selection.cpp) ----
  // A selection is a polygon in bitmap pixels (several polygons split by a
  // point whose x is SelectionBreak) and the mask filled from it.
  static constexpr int SelectionBreak = 0xFFFFF;
  TIESelectionBase SelectionBase() const { return selectionBase_; }
  void SetSelectionBase(TIESelectionBase value);
  bool Selected() const { return selectionExists_; }
  TIESelectionOptions SelectionOptions() const { return selectionOptions_; }
  void SetSelectionOptions(TIESelectionOptions value);
  // -1 free; 0 fixed size (FixedSelectionWidth x FixedSelectionHeight);
  // above 0 the height-to-width ratio of every rectangle and ellipse.
  double SelectionRatio() const { return selectionRatio_; }
  void SetSelectionRatio(double value);
  int FixedSelectionWidth = 100, FixedSelectionHeight = 100;
  static constexpr int MagicWandTolerance = 15;
  // Operation 0 replaces the selection, 1 adds the rectangle to it.
  virtual void SelectRect(int x1, int y1, int x2, int y2, int operation = 0);
  void MakeSelectionRect(int x1, int y1, int x2, int y2, int operation, bool square,
                         bool keepInside);
  // The rubber rectangle and ellipse of a drag from the anchor to (X, Y),
  // client pixels.
  void SelectRectTo(int x, int y, uint16_t shift);
  void SelectCircleTo(int x, int y, uint16_t shift);
  virtual void AddSelectionPoint(int x, int y);
  void AddSelectionPointAt(int x, int y);
  void AddSelectionBreak();
  // The region of similar colour around the point, replacing the selection
  // or added to it.
  void SelectMagicWand(int x, int y, bool add);
  // Finishes a polygon being drawn; DropLastPoint removes its last point.
  void EndPolygonSelection(bool add, bool dropLastPoint);
  // Moves the selection by bitmap pixels; CutBorders lets it leave the
  // picture in part.
  void MoveSelection(int dx, int dy, bool cutBorders);
  void MoveSelectionBy(int dx, int dy);
  // Drags Grip to the client point; answers the grip that the drag goes on
  // with (it changes when the box turns inside out).
  TIEGrip ResizeSelectionByGrip(TIEGrip grip, int x, bool keepRatio, int y);
  virtual void PolygonToMask();
  void Deselect();
  // The selection's edges in bitmap pixels: the polygon's box while it is
  // being drawn, else the mask's box (inclusive).
  int GetSelX1() const;
  int GetSelY1() const;
  int GetSelX2() const;
  int GetSelY2() const;
  const std::vector<platform::TPoint>& GetSelectionPolygon() const { return selPoints_; }
  int GetSelectionPointCount() const { return static_cast<int>(selPoints_.size()); }
  const TIEMask& GetSelectionMask() const { return selMask_; }
  bool SelectionVisible() const { return selVisible_; }
  void ShowSelection(bool draw);
  void HideSelection(bool paint);
  bool DrawingRect() const { return drawingRect_; }
  bool DrawingPolygon() const { return drawingPolygon_; }
  bool DrawingCircle() const { return drawingCircle_; }
  bool DrawingLasso() const { return drawingLasso_; }
  TIEGrip GripDrag() const { return gripDrag_; }
  int MoveState() const { return moveState_; }
  // Hit tests in client pixels: the grip of a rectangular selection under
  // the point (TIEGrip::ieNone when none, also always with Shift), and 0 when the
  // point lies on a selection that may be moved (-1 otherwise).
  TIEGrip FindSelectionGrip(int x, int y);
  TIEGrip GetGripAt(int x, int y, uint16_t shift);
  int HitTestSelectionMove(int x, int y, uint16_t shift);
  // The two colours of the dashed outline (black and white).
  platform::TColor OutlineColor1() const { return dashColor1_; }
  platform::TColor OutlineColor2() const { return dashColor2_; }
  void SetOutlineColor1(platform::TColor color);
  void SetOutlineColor2(platform::TColor color);
  int DashPhase() const { return dashPhase_; }
  // One pass of the outline animation, as the timer runs it.
  void SelectionTimerTick();
  unsigned SelectionTimerInterval() const;
  bool SelectionTimerRunning() const;
  virtual void DrawSelectionGrid(int x1, int y1, int x2, int y2);
  void DoBeforeSelectionChange();
  void DoSelectionChanging();
  void DoSelectionChange();
  platform::TNotifyEvent OnBeforeSelectionChange, OnSelectionChanging, OnSelectionChange;
  platform::TNotifyEvent OnMouseInSel;
  TIEMouseInResizingGripEvent OnMouseInResizingGrip;
  TIEOnDrawPolygon OnDrawPolygon;

  // ---- Selection stream and stack (imagingview_SelectionStream.cpp) ----
  void SaveSelectionToStream(platform::TStream& stream);
  // Mode 0 cuts a selection larger than the image, 1 moves it inside, 2
  // carries it across layers by their offsets. A damaged stream raises and
  // leaves the selection as it was.
  bool LoadSelectionFromStream(platform::TStream& stream, int mode);
  void PushSelection();
  bool PopSelection(bool deleteIt, int mode);
  int SelectionStackSize() const { return static_cast<int>(selStack_.size()); }

  // ---- Mouse, wheel and keys (imagingview_Mouse.cpp, _Interaction.cpp) ----
  TIEMouseInteract MouseInteract() const { return mouseInteract_; }
  virtual void SetMouseInteract(TIEMouseInteract value);
  // The widget reports the mouse in client pixels. Each first fires the
  // matching event, then does what MouseInteract asks.
  virtual void MouseDown(TIEMouseButton button, uint16_t shift, int x, int y);
  virtual void MouseMove(uint16_t shift, int x, int y);
  virtual void MouseUp(TIEMouseButton button, uint16_t shift, int x, int y);
  virtual void DblClick(uint16_t shift);
  // The wheel event, then the wheel action.
  void MouseWheel(int delta, uint16_t shift, int x, int y);
  void MouseWheelAction(int delta, int x, bool ctrl, int y);
  TIEMouseWheelParams MouseWheelParams;
  double MouseScrollRate = 1.0;
  virtual void KeyDown(uint16_t& key, uint16_t shift);
  void KeyUp(uint16_t& key, uint16_t shift);
  void KeyPress(char& key);
  // The window asks whether the view takes a key that would otherwise move
  // the focus (arrows, Tab, Return, Escape).
  virtual bool WantsSpecialKey(uint16_t charCode, uint16_t shift);
  void VirtualKey(uint16_t virtualKey, uint32_t keyData, bool keyDown);
  bool AutoScrollToMouse();
  virtual void ShiftSelectionPoints(int dx, int dy);
  TIEMouseEvent OnMouseDown, OnMouseUp;
  TIEMouseMoveEvent OnMouseMove;
  TIEMouseWheelEvent OnMouseWheel;
  platform::TNotifyEvent OnDblClick;
  TIEKeyEvent OnKeyDown, OnKeyUp;
  TIEKeyPressEvent OnKeyPress;
  TIESpecialKeyEvent OnSpecialKey;
  TIEVirtualKeyEvent OnVirtualKey;

  // ---- Cursors (imagingview_Cursors.cpp) ----
  // The view's own cursor (1785 at first) and the one shown now.
  platform::TCursor ViewCursor() const { return viewCursor_; }
  void SetViewCursor(platform::TCursor cursor);
  platform::TCursor ShownCursor() const { return shownCursor_; }
  void SetTempCursor(platform::TCursor cursor);
  void RestoreCursor();
  TIESetCursorEvent OnSetCursor;

  // ---- Capture and playback (imagingview_DShow.cpp) ----
  // The input/output component's capture object (GetIO()->GetDShowParams())
  // tells of its new frames and graph events here, on the view's thread and
  // in the order they happened; frames that come while OnDShowNewFrame runs
  // are not told. Neither event fires for an object without a graph.
  TIEDShowNewFrameEvent OnDShowNewFrame;
  TIEDShowEvent OnDShowEvent;
  platform::TPostTarget* DShowPoster() override;
  void DShowMessage(int message, TIEDirectShow& source, int param) override;
  // The capture object renders its video into the current layer's visible
  // part (its RenderVideo set and the object paused or running); null when
  // it does not.
  TIEDirectShow* ShownVideo() const;
  void InvalidateVideo() override;

  // ---- Events ----
  platform::TNotifyEvent OnImageChange;
  TViewChangeEvent OnViewChange;
  TViewChangingEvent OnViewChanging;
  TIEProgressCallback GetOnProgress() const { return onProgress_; }
  platform::TNotifyEvent GetOnFinishWork() const { return onFinishWork_; }
  virtual void SetOnProgress(TIEProgressCallback callback);
  virtual void SetOnFinishWork(platform::TNotifyEvent callback);

  static constexpr const char* ImagingVersion = "3.1.2";
  static const char* GetImagingVersion() { return ImagingVersion; }
  static constexpr const char* VersionText = "Imaging Version 3.1.2 - 5/9/2010";

 protected:
  void BorderChanged() override;
  // Hands the progress and finish-work callbacks to the components.
  virtual void ComponentsProgressChanged();

 private:
  friend class TIELayer;
  friend struct TViewState;
  void SetImage(TIEBitmap* bitmap);
  // Each record of a layer undo step goes back into the layer of its
  // identifier; records of layers that have gone are passed over.
  void LoadLayerRecords(platform::TMemoryStream& stream);
  void FreeZoomTables();
  int ZoomTableColumn(int v) const;
  int ZoomTableRow(int v) const;
  double LayersReach(bool horizontal) const;
  void ApplyZoomChange(int axis, double z);  // 0 both, 1 X, 2 Y
  void FinishZoomChange(TImagingView* lockedNavigator);
  void ApplyViewXY(int x, int y, bool setX, bool setY);
  void ComputeVisibleAxis(int imageSize, int zoomed, int visible, double zoom, double scale,
                          int view, bool horizontal, int& first, int& count, int& draw);
  void AdjustMaskAndAlpha();
  void SetupScrollBars(bool& extentChanged);
  void FitMargins(bool forAutoFit, int& mx, int& my) const;
  void DrawBackground(TIEBitmap* target, const platform::TRect* clip);
  void SetBackgroundPattern(TIEBackgroundPaint& p, QImage& wall) const;
  void SetGripStyle(TIECanvas& ie) const;
  void ComposeLayer(int index, TIEBitmap* target, const platform::TRect* clip, bool fast,
                    int filter);
  void PrepareMagnifier(TIELayer* layer, TIEBitmap* target, int filter);
  TIEBitmap* MaskedAlpha(int index, TIEBitmap* ownAlpha);
  void DelayZoomFilterOnScroll();
  void CountDownDelays();

  // Navigator.
  void NavigatorMoved();
  void NavigatorWheel(uint16_t shift, int delta, int x, int y, bool& handled);

  // Selection helpers.
  platform::TPoint ClientToBitmap(int x, int y) const;
  platform::TPoint BitmapToClient(int x, int y) const;
  platform::TPoint ClampToImageArea(int x, int y) const;
  platform::TPoint ClampToLayer(int x, int y) const;
  bool SelectionIsRectangle() const;
  void ClearPolygon();
  void AppendSelectionPoint(platform::TPoint p);
  void RemoveLastPolygon();
  void TranslatePolygon(int dx, int dy, bool cutBorders);
  void SelectionModified();
  bool AnyDrawingState() const;
  void ClearDrawingStates();
  void EnsureSelectionTimer();
  void UpdateSelectionTimer();
  void InvalidateOutline();
  void BuildOutlineCache();
  void DrawOutline(platform::TCanvas& canvas);
  void DrawSelectionGrips(platform::TCanvas& canvas);
  void DrawRubberSegment(platform::TCanvas& canvas);
  bool SelectionGripsShown() const;
  platform::TRect SelectionGripRect(int index) const;
  std::vector<platform::TPoint> SelectionClientVertices() const;

  // Interaction helpers. The mouse handlers work in client coordinates and
  // give the caller's selection base back to every event they fire.
  void BeginMouseHandler();
  void EndMouseHandler();
  void ApplyPendingRotations();
  void UpdateHoverCursor(uint16_t shift, int x, int y);
  void ResizeLayerByGrip(int x, int y, bool keepRatio);
  void MoveLayerByMouse(uint16_t shift, int x, int y);
  void RotateLayerByMouse(uint16_t shift, int x, int y);
  void MouseUpSelection(TIEMouseButton button, uint16_t shift, int x, int y, bool& changed);
  void MouseUpLayers(int x, int y);
  void ApplyCursor(platform::TCursor cursor, bool own);
  void LayerDirty(int index) { alphaCacheLayer_ = index; }

  // Layers: a copy or the layer's own bitmap brought to the shown size, and
  // a picture turned as the composition turns it (offsets follow).
  void ResampleToShownSize(TIELayer* layer, TIEBitmap* bitmap);
  void TurnPicture(TIEBitmap* bitmap, double angle, double pivotX, double pivotY, int& offsetX,
                   int& offsetY);
  void WriteLayerRecord(platform::TStream& stream, TIELayer* layer, int offsetX, int offsetY,
                        bool turned);

  TIEViewHost* host_ = nullptr;
  int width_ = 105, height_ = 105;

  TIEBitmap* image_ = nullptr;
  bool legacy_ = true;
  std::vector<TIELayer*> layers_;
  int currentLayer_ = 0;
  int imageWidth_ = 0, imageHeight_ = 0;
  int lastImageWidth_ = -1, lastImageHeight_ = -1;
  bool enableAlphaChannel_ = true;
  bool layersSameSize_ = false;
  TIEMouseInteract mouseInteract_ = 0;
  int alphaCacheLayer_ = -1;  // -1: every layer's combined alpha is freed

  int paintLock_ = 0, updateLock_ = 0;
  bool inUpdate_ = false, nestedUpdate_ = false;
  uint8_t updateReason_ = 0;

  double zoomX_ = 100, zoomY_ = 100;
  double scaleX_ = 1, scaleY_ = 1, invScaleX_ = 1, invScaleY_ = 1;
  int viewX_ = 0, viewY_ = 0;
  int zoomedWidth_ = 0, zoomedHeight_ = 0;
  int visibleWidth_ = 0, visibleHeight_ = 0;
  int imageOriginX_ = 0, imageOriginY_ = 0;
  int firstCol_ = 0, firstRow_ = 0, colCount_ = 0, rowCount_ = 0;
  int drawWidth_ = 0, drawHeight_ = 0;
  std::vector<int32_t> s2bX_, s2bY_, b2sX_, b2sY_;
  int s2bWinX_ = 0, s2bWinY_ = 0, b2sWinX_ = 0, b2sWinY_ = 0;  // window lengths
  int s2bStartX_ = 0, s2bStartY_ = 0, b2sStartX_ = 0, b2sStartY_ = 0;
  double builtZoomX_ = -1, builtZoomY_ = -1;
  int builtDrawW_ = -1, builtDrawH_ = -1, builtImageW_ = -1, builtImageH_ = -1;
  bool center_ = true;
  int zoomFilter_ = 0, restoreZoomFilter_ = 0;
  int filterDelayCount_ = 0, outlineDelayCount_ = 0;
  std::unique_ptr<platform::TTimer> smoothTimer_;
  int smoothTargetX_ = 0, smoothTargetY_ = 0;
  void SmoothScrollStep();

  TImagingView* navigator_ = nullptr;  // on the main view
  TImagingView* navigated_ = nullptr;  // on the navigator: the main view
  void* navigatorLink_ = nullptr;      // our registration with the navigator
  uint8_t navigatorOptions_ = 0;
  bool isNavigator_ = false, navigatorBusy_ = false;
  QImage navigatorShade_;
  platform::TRect navigatorInner_;  // the visible-area rectangle, client pixels

  TIEScrollStyle scrollBars_ = ssBoth;
  bool flatScrollBars_ = false;
  bool doubleBuffer_ = true;
  bool hShown_ = false, vShown_ = false;
  double hScrollScale_ = 1, vScrollScale_ = 1;

  TIEBackgroundStyle backgroundStyle_ = iebsSolid;
  int chessboardSize_ = 16;
  platform::TBrushStyle chessboardBrushStyle_ = platform::bsSolid;
  TIEWallPaperStyle wallPaperStyle_ = iewoNormal;
  std::unique_ptr<platform::TPicture> wallPaper_;
  bool drawVersion_ = false;
  QImage backImage_;
  std::unique_ptr<TIEBitmap> backBuffer_;
  bool backBufferDirty_ = true, fullRepaint_ = true;
  std::string hintText_, hintTemplate_;
  int hintX_ = 0, hintY_ = 0;

  // Selection state.
  std::vector<platform::TPoint> selPoints_;
  int boxX1_ = 0, boxY1_ = 0, boxX2_ = 0, boxY2_ = 0;
  TIEMask selMask_;
  bool selectionExists_ = false, selVisible_ = false;
  bool drawingRect_ = false, drawingPolygon_ = false, drawingLasso_ = false;
  bool drawingCircle_ = false, movingRect_ = false;
  TIEGrip gripDrag_ = TIEGrip::ieNone;
  int moveState_ = -1;
  TIESelectionOptions selectionOptions_ =
      iesoAnimated | iesoSizeable | iesoMoveable | iesoCanScroll;
  double selectionRatio_ = -1;
  TIESelectionBase selectionBase_ = iesbClientArea, savedSelectionBase_ = iesbClientArea;
  platform::TColor dashColor1_ = 0, dashColor2_ = 0xFFFFFF;
  int dashPhase_ = 0;
  int gripStartBox_[4] = {0, 0, 0, 0};
  std::vector<std::unique_ptr<platform::TMemoryStream>> selStack_;
  std::unique_ptr<platform::TTimer> selTimer_;
  unsigned selTimerInterval_ = 210;
  bool autoScrolling_ = false;
  // The outline's pixels in client coordinates with their place in the
  // dash pattern, kept until the selection or the geometry changes.
  struct TOutlineCache;
  std::unique_ptr<TOutlineCache> outline_;
  uint64_t selVersion_ = 1;
  platform::TRect lastRectOutline_;  // the client rectangle of a rectangular outline

  // Mouse state.
  platform::TPoint downRaw_, prevRaw_, curRaw_, downClamped_, anchor_, prevClamped_, lastPoint_;
  int mouseDepth_ = 0;
  int downViewX_ = 0, downViewY_ = 0;
  int downPointCount_ = 0;
  bool leftDown_ = false, rightDown_ = false, mouseMoved_ = false;
  int savedZoomFilter_ = 0;
  bool zoomFilterSaved_ = false;
  int movingLayer_ = -1, rotatingLayer_ = -1, pivotLayer_ = -1;
  TIEGrip layerGrip_ = TIEGrip::ieNone;
  bool layerStarted_ = false, layerMoved_ = false;
  platform::TRect downLayerRect_;
  platform::TPoint downCorners_[4];
  double layerRatio_ = 1;
  double rotationAngle_ = 0;
  bool selectionChangedInGesture_ = false;

  // Cursors.
  platform::TCursor viewCursor_ = 1785, shownCursor_ = 1785;
  bool cursorApplied_ = false;

  // Transitions.
  void StopTransition();
  void PaintLockedWindow(QPainter& painter, const platform::TRect& clip);
  std::unique_ptr<TIETransitionEffects> transition_;
  std::unique_ptr<platform::TBitmap> controlSurface_;
  // The window has shown the back buffer since the control canvas was last
  // filled, so the canvas no longer holds what the window shows.
  bool surfaceStale_ = true;

  // Outlives the components, whose capture objects post to it.
  std::unique_ptr<platform::TPostTarget> dshowPost_;
  std::unique_ptr<TImagingIO> io_;
  std::unique_ptr<TImagingProc> proc_;
  TIESaveUndoEvent onSaveUndo_;
  TIEProgressCallback onProgress_;
  platform::TNotifyEvent onFinishWork_;
};

}  // namespace imaging

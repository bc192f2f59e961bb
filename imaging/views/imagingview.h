// TImagingView, the single-image view: one picture (optionally a stack of
// layers) with zoom, scrolling, a painted background and a back buffer.
//
// The view is a model that works with no window at all: off screen it
// computes with a 50 x 50 client and paints nothing. A widget (see
// imagingview_Widget.h) hosts it on screen through TIEViewHost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Lists.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/ieview.h"
#include "imaging/views/imagingview_Layer.h"

namespace platform {
class TBitmap;
class TPicture;
class TCanvas;
class TTimer;
}  // namespace platform

namespace imaging {

class TIEBitmap;
class TImagingIO;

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
  // Range 0..65535; Page and Position in scroll units.
  virtual void HostShowScrollBar(bool horizontal, bool show) = 0;
  virtual void HostSetScrollBar(bool horizontal, int page, int position) = 0;
  virtual void HostSetScrollPosition(bool horizontal, int position) = 0;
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

enum TIEWallPaperStyle : uint8_t { iewoNormal = 0, iewoStretch, iewoTile };

// Whether the coordinates given to the selection calls are client or
// bitmap coordinates.
enum TIESelectionBase : uint8_t { iesbClientArea = 0, iesbBitmap };

// Mouse buttons and shift flags as the control framework numbers them
// (platform/Controls.h), kept here so the model needs no widget header.
enum TIEMouseButton : uint8_t { iembLeft = 0, iembRight, iembMiddle };
enum : uint16_t { iessShift = 1 << 0, iessAlt = 1 << 1, iessCtrl = 1 << 2, iessLeft = 1 << 3 };
using TIEMouseEvent =
    std::function<void(platform::TObject*, TIEMouseButton, uint16_t shift, int x, int y)>;
using TIEMouseMoveEvent = std::function<void(platform::TObject*, uint16_t shift, int x, int y)>;

// Sender, Change (0 ViewX, 1 ViewY, 2 zoom), the requested value.
using TViewChangingEvent = std::function<void(platform::TObject*, int change, double newValue)>;
// Sender, Change (0 origin moved, 1 zoom changed).
using TViewChangeEvent = std::function<void(platform::TObject*, int change)>;
using TIEProgressCallback = std::function<void(platform::TObject*, int percent)>;

// The screen's resolution and colour depth, recorded by the views' start-up.
extern int ScreenDpiX, ScreenDpiY, ScreenBitsPerPixel;
void ImageViewStaticInit();
void ImageViewStaticFinal();

class TImagingView : public TIEView, public TIEProcViewServices {
 public:
  explicit TImagingView(platform::TObject* owner = nullptr);
  ~TImagingView() override;

  // ---- Host ----
  // The window that shows this view, or null (off screen).
  TIEViewHost* Host() const { return host_; }
  void SetHost(TIEViewHost* host);
  virtual bool HasParentWindow() const { return host_ != nullptr; }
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

  // ---- What the processing component asks of a full view ----
  int LayerCount() override { return GetLayerCount(); }
  int CurrentLayer() override { return currentLayer_; }
  TIEBitmap* LayerBitmap(int index) override;
  // The layers stream is not part of this view yet: no layer state to keep.
  bool SaveUndoState(TIEUndoSource, platform::TMemoryStream&) override { return false; }
  void LoadUndoState(TIEUndoSource, platform::TMemoryStream&) override {}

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
  void Assign(TImagingView* source);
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

  // ---- Geometry ----
  virtual int GetExtentWidth() const;
  virtual int GetExtentHeight() const;
  double ZoomX() const { return zoomX_; }
  double ZoomY() const { return zoomY_; }
  double Zoom() const { return zoomX_; }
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
  bool Center() const { return center_; }
  void SetCenter(bool value);
  int ZoomFilter() const { return zoomFilter_; }
  void SetZoomFilter(int filter);
  bool DelayZoomFilter = false;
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
  // Glides the origin towards (x, y), an eighth of the way every 30 ms.
  void SmoothScrollTo(int x, int y);
  void StopSmoothScroll();
  bool SmoothScrolling() const;
  virtual void DoViewChange(int kind);
  virtual void DoViewChanging(int kind, double value);

  // ---- Update and scroll bars ----
  void Update() override;
  TIEScrollStyle ScrollBars() const { return scrollBars_; }
  virtual void SetScrollBars(TIEScrollStyle value);
  void HideHScrollBar();
  void HideVScrollBar();
  bool HScrollShown() const { return hShown_; }
  bool VScrollShown() const { return vShown_; }
  double HScrollScale() const { return hScrollScale_; }
  double VScrollScale() const { return vScrollScale_; }
  TIEScrollBarParams HScrollBarParams, VScrollBarParams;
  // Scroll codes as the window system numbers them (0 line up .. 8 end).
  void DoScroll(bool horizontal, int code, int thumbPosition);
  void SetUpdateReason(uint8_t reason) { updateReason_ = reason; }

  // ---- Painting ----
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
  // Composes (when dirty) into the back buffer and hands it out; null with
  // no host. The widget copies it to the window.
  TIEBitmap* BackBuffer() const { return backBuffer_.get(); }
  bool BackBufferDirty() const { return backBufferDirty_; }
  void InvalidateViewRect(const platform::TRect& r);
  // Brings the back buffer up to date for the extent; false when there is
  // nothing to show (no host, zero extent, paint lock).
  bool PrepareBackBuffer();
  // The paint pass of the widget; Canvas is the window's.
  void Paint();
  platform::TNotifyEvent OnDrawBackBuffer;
  // After the transfer: the window's canvas and the extent's rectangle.
  std::function<void(platform::TObject*, platform::TCanvas*, const platform::TRect&)> OnDrawCanvas;
  platform::TNotifyEvent OnPaint;

  // ---- Layers ----
  int GetLayerCount() const { return static_cast<int>(layers_.size()); }
  // Raises EListError for an index outside the list.
  TIELayer* GetLayer(int index) const;
  TIELayer* GetCurrentLayer() const;
  int CurrentLayerIndex() const { return currentLayer_; }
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
  void CreateLayerAlphaFromImage(int index);
  int AddLayerFromAlpha();
  // Composes every visible layer at the current zoom into Target (ie24RGB,
  // the extent's size) over the background.
  // With Overlays the current layer's box, grips and dimming are drawn too.
  virtual void ComposeLayers(TIEBitmap* target, bool paintBackground, bool overlays = false);
  // The overlays of layer Index on a composed Target.
  void DrawLayerBox(TIEBitmap* target, int index);
  void DrawLayerGrips(TIEBitmap* target, int index);
  void DrawLayerPivot(TIEBitmap* target, int index);
  void DimOutsideLayer(TIEBitmap* target, int index);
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
  uint8_t GripShape = 1;  // 0 rectangle, 1 ellipse

  // ---- Interaction modes ----
  TIEMouseInteract MouseInteract() const { return mouseInteract_; }
  virtual void SetMouseInteract(TIEMouseInteract value) { mouseInteract_ = value; }

  // ---- Selection (imagingview_Selection.cpp) ----
  // A selection is a polygon in bitmap pixels (several polygons split by a
  // point whose x is SelectionBreak) and the mask filled from it.
  static constexpr int SelectionBreak = 0xFFFFF;
  TIESelectionBase SelectionBase() const { return selectionBase_; }
  void SetSelectionBase(TIESelectionBase value) { selectionBase_ = value; }
  bool Selected() const { return selectionExists_; }
  // Operation 0 replaces the selection, 1 adds the rectangle to it.
  void SelectRect(int x1, int y1, int x2, int y2, int operation = 0);
  void MakeSelectionRect(int x1, int y1, int x2, int y2, int operation, bool square,
                         bool keepInside);
  // The rubber rectangle of a drag from its anchor to (X, Y), client pixels.
  void SelectRectTo(int x, int y, uint16_t shift);
  void AddSelectionBreak();
  void PolygonToMask();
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
  bool DrawingRect() const { return drawingRect_; }
  // -1 free; above 0 the height-to-width ratio of every rectangle.
  double SelectionRatio() const { return selectionRatio_; }
  void SetSelectionRatio(double value) { selectionRatio_ = value; }
  // The outline in client pixels, one closed polygon per entry.
  std::vector<std::vector<platform::TPoint>> SelectionOutline() const;
  platform::TNotifyEvent OnBeforeSelectionChange, OnSelectionChanging, OnSelectionChange;

  // ---- Mouse (imagingview_Mouse.cpp) ----
  // The widget reports the mouse in client pixels. Each first fires the
  // matching event, then does what MouseInteract asks.
  virtual void MouseDown(TIEMouseButton button, uint16_t shift, int x, int y);
  virtual void MouseMove(uint16_t shift, int x, int y);
  virtual void MouseUp(TIEMouseButton button, uint16_t shift, int x, int y);
  TIEMouseEvent OnMouseDown, OnMouseUp;
  TIEMouseMoveEvent OnMouseMove;

  // ---- Events ----
  platform::TNotifyEvent OnImageChange;
  TViewChangeEvent OnViewChange;
  TViewChangingEvent OnViewChanging;
  TIEProgressCallback GetOnProgress() const { return onProgress_; }
  platform::TNotifyEvent GetOnFinishWork() const { return onFinishWork_; }
  virtual void SetOnProgress(TIEProgressCallback callback);
  virtual void SetOnFinishWork(platform::TNotifyEvent callback);

  static constexpr const char* ImagingVersion = "3.1.2";
  static constexpr const char* VersionText = "Imaging Version 3.1.2 - 5/9/2010";

 protected:
  void BorderChanged() override;
  // Hands the progress and finish-work callbacks to the components.
  virtual void ComponentsProgressChanged();

 private:
  friend class TIELayer;
  void SetImage(TIEBitmap* bitmap);
  void FreeZoomTables();
  int ZoomTableColumn(int v) const;
  int ZoomTableRow(int v) const;
  void ApplyZoomChange(int axis, double z);  // 0 both, 1 X, 2 Y
  void FinishZoomChange();
  void ApplyViewXY(int x, int y, bool setX, bool setY);
  void ComputeVisibleAxis(int imageSize, int zoomed, int visible, double zoom, double scale,
                          int view, bool horizontal, int& first, int& count, int& draw);
  void AdjustMaskAndAlpha();
  void SetupScrollBars(bool& extentChanged);
  void FitMargins(bool forAutoFit, int& mx, int& my) const;
  void DrawBackground(TIEBitmap* target);
  void ComposeLayer(TIELayer* layer, TIEBitmap* target, TIEBitmap* alpha, bool fast);
  TIEBitmap* MaskedAlpha(int index, TIEBitmap* ownAlpha);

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

  TIEScrollStyle scrollBars_ = ssBoth;
  bool hShown_ = false, vShown_ = false;
  double hScrollScale_ = 1, vScrollScale_ = 1;

  TIEBackgroundStyle backgroundStyle_ = iebsSolid;
  int chessboardSize_ = 16;
  platform::TBrushStyle chessboardBrushStyle_ = platform::bsSolid;
  TIEWallPaperStyle wallPaperStyle_ = iewoNormal;
  std::unique_ptr<platform::TPicture> wallPaper_;
  bool drawVersion_ = false;
  std::unique_ptr<TIEBitmap> backBuffer_;
  bool backBufferDirty_ = true, fullRepaint_ = true;

  // Selection and mouse state.
  platform::TPoint ClientToBitmap(int x, int y) const;
  platform::TPoint ClampToImageArea(int x, int y) const;
  void RemoveLastPolygon();
  void SelectionChanged();
  std::vector<platform::TPoint> selPoints_;
  int boxX1_ = 0, boxY1_ = 0, boxX2_ = 0, boxY2_ = 0;
  TIEMask selMask_;
  bool selectionExists_ = false, selVisible_ = false;
  bool drawingRect_ = false;
  double selectionRatio_ = -1;
  TIESelectionBase selectionBase_ = iesbClientArea;
  platform::TPoint anchor_, downPoint_;
  int downPointCount_ = 0;
  bool leftDown_ = false, mouseMoved_ = false;

  std::unique_ptr<TImagingIO> io_;
  std::unique_ptr<TImagingProc> proc_;
  TIESaveUndoEvent onSaveUndo_;
  TIEProgressCallback onProgress_;
  platform::TNotifyEvent onFinishWork_;
};

}  // namespace imaging

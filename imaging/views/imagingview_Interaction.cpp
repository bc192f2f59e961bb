// The interaction modes and what goes with them: choosing the modes, the
// wheel, the keys, the cursor that hovering shows, scrolling towards the
// mouse while dragging, and resizing a layer by one of its grips.
#include <algorithm>
#include <cmath>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"

namespace imaging {

using platform::TPoint;
using viewsdetail::Nearest;
using viewsdetail::Trunc;

namespace {

// miSelectZoom is not in this set, so hovering in that mode shows no grip or move cursor.
constexpr TIEMouseInteract kSelectionModes =
    miSelect | miSelectPolygon | miSelectCircle | miSelectMagicWand | miSelectLasso;

// Opposite grips share a cursor. The default serves top-left and bottom-right, and also any value
// that is not a corner or side.
platform::TCursor GripCursor(TIEGrip grip) {
  switch (grip) {
    case TIEGrip::ieTopRight:
    case TIEGrip::ieBottomLeft:
      return 1788;
    case TIEGrip::ieLeftSide:
    case TIEGrip::ieRightSide:
      return 1789;
    case TIEGrip::ieTopSide:
    case TIEGrip::ieBottomSide:
      return 1787;
    default:
      return 1786;
  }
}

}  // namespace

// ---- Modes ----

void TImagingView::SetMouseInteract(TIEMouseInteract value) {
  const TIEMouseInteract old = mouseInteract_;
  if (value == old) return;
  if (drawingPolygon_ && (old & miSelectPolygon)) {
    // The polygon being drawn ends without the point that follows the mouse.
    if (!selPoints_.empty()) {
      // The points to keep are copied out before ClearPolygon, then appended again one by one.
      std::vector<TPoint> kept(selPoints_.begin(), selPoints_.end() - 1);
      ClearPolygon();
      for (const TPoint& p : kept) AppendSelectionPoint(p);
    }
    selMask_.Clear();
    PolygonToMask();
    drawingPolygon_ = drawingLasso_ = false;
    Paint();
  }
  // Newly chosen modes exclude each other.
  auto isNew = [&](TIEMouseInteract m) { return (value & m) && !(old & m); };
  // Set aside here because the masks below may drop it; it is put back after the chain, so it can
  // go with any mode.
  const TIEMouseInteract moving = value & miMovingScroll;
  // The first match in this chain wins, so its order is the priority. With miSelect active, a
  // value of miSelect | miScroll finds only miScroll new and drops miSelect. The three layer modes
  // at the end are tested for presence, not newness: rotating comes before resizing, and resizing
  // before moving.
  if (isNew(miScroll))
    value &= miZoom | miScroll;
  else if (isNew(miSelect))
    value &= miZoom | miSelect;
  else if (isNew(miSelectPolygon))
    value &= miSelectPolygon;
  else if (isNew(miSelectCircle))
    value &= miZoom | miSelectCircle;
  else if (isNew(miSelectLasso))
    value &= miZoom | miSelectLasso;
  else if (isNew(miSelectZoom))
    value &= miZoom | miSelectZoom;
  else if (isNew(miZoom))
    value &= miZoom | miScroll | miSelect | miSelectCircle | miSelectZoom | miSelectLasso;
  else if (isNew(miSelectMagicWand))
    value &= miSelectMagicWand;
  else if (value & miRotateLayers)
    value &= miMoveLayers | miRotateLayers;
  else if (value & miResizeLayers)
    value &= miMoveLayers | miResizeLayers;
  else if (value & miMoveLayers)
    value &= 0xFF00;
  value |= moving;
  // Without the rotate mode, angles still pending on any layer are worked into the pixels (-1
  // means all layers). Layers at angle 0 are passed over, so this costs little on other mode
  // changes.
  if (!(value & miRotateLayers))
    ApplyLayerRotations(-1);
  else
    CropLayerTransparentBorders(-1);
  mouseInteract_ = value;
  backBufferDirty_ = true;
  Paint();
}

// ---- Hovering ----

void TImagingView::UpdateHoverCursor(uint16_t shift, int x, int y) {
  // Selection modes are settled first and return, so the layer cursors further down appear only
  // when none of them is active.
  if (mouseInteract_ & kSelectionModes) {
    const TIEGrip g = GetGripAt(x, y, shift);
    if (OnMouseInResizingGrip) {
      // The handler runs with the two selection bases exchanged. The swap back sits in a
      // destructor so that it also happens when the handler throws.
      std::swap(selectionBase_, savedSelectionBase_);
      struct Back {
        TImagingView* v;
        ~Back() { std::swap(v->selectionBase_, v->savedSelectionBase_); }
      } back{this};
      OnMouseInResizingGrip(this, g);
    }
    // A grip takes precedence over moving the selection, and both take precedence over the Shift
    // cursors.
    if (g != TIEGrip::ieNone) {
      SetTempCursor(GripCursor(g));
    } else if (HitTestSelectionMove(x, y, shift) == 0) {
      SetTempCursor(1790);
    } else if (shift & iessShift) {
      // Only cursors 1785 and 1793 have a Shift variant; any other cursor stays as it is while
      // Shift is held.
      if (shownCursor_ == 1785)
        SetTempCursor(1791);
      else if (shownCursor_ == 1793)
        SetTempCursor(1794);
    } else {
      RestoreCursor();
    }
    return;
  }
  TIELayer* layer = GetCurrentLayer();
  if (mouseInteract_ & miRotateLayers) {
    if (!layer) return;
    // Inside the layer the normal cursor shows; outside it, one of four is chosen by the quadrant
    // around the pivot.
    if (IsPointInLayer(x, y, currentLayer_)) {
      RestoreCursor();
      return;
    }
    // The pivot is a fraction of the bitmap, not of the shown size: 0.5 of a bitmap 200 wide is
    // layer pixel 100, which LayerToScreenX then scales and places.
    const int px = layer->LayerToScreenX(Trunc(layer->Bitmap->Width() * layer->PivotX));
    const int py = layer->LayerToScreenY(Trunc(layer->Bitmap->Height() * layer->PivotY));
    // Level with the pivot on either axis there is no quadrant, so the cursor stays as it was.
    if (x == px || y == py) return;
    if (x < px)
      SetTempCursor(y < py ? 1814 : 1811);
    else
      SetTempCursor(y < py ? 1812 : 1813);
    return;
  }
  if (mouseInteract_ & (miResizeLayers | miMoveLayers)) {
    if ((mouseInteract_ & miResizeLayers) && layer && !layer->Fixed) {
      const int g = FindLayerGrip(x, y);
      if (g == static_cast<int>(TIEGrip::ieRotationCenter)) return;
      // This relies on the order of TIEGrip: the values from ieTopLeft upwards are taken as grips
      // and cast directly.
      if (g >= static_cast<int>(TIEGrip::ieTopLeft)) {
        SetTempCursor(GripCursor(static_cast<TIEGrip>(g)));
        return;
      }
    }
    const int under = (mouseInteract_ & miMoveLayers) ? FindLayerAt(x, y, true) : -1;
    if (under >= 0 && !layers_[under]->Fixed)
      SetTempCursor(1790);
    else
      RestoreCursor();
  }
}

// ---- Scrolling towards the mouse ----

bool TImagingView::AutoScrollToMouse() {
  if (!host_) return false;
  bool scrolled = false;
  // The flag is cleared by a destructor, so every way out of the loop resets it, exceptions
  // included.
  autoScrolling_ = true;
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{autoScrolling_};
  // The mouse does not move while this runs: the loop ends at the edge of
  // the picture or when the mouse lies over it.
  for (int guard = 0; guard < 100000; ++guard) {
    const int x = curRaw_.X, y = curRaw_.Y;
    // Right and bottom are the last visible pixels: origin 10 and width 100 give 109, so a mouse
    // at 120 asks for a scroll of 11.
    const int right = imageOriginX_ + visibleWidth_ - 1,
              bottom = imageOriginY_ + visibleHeight_ - 1;
    const int dx = x < imageOriginX_ ? x - imageOriginX_ : (x > right ? x - right : 0);
    const int dy = y < imageOriginY_ ? y - imageOriginY_ : (y > bottom ? y - bottom : 0);
    if (dx == 0 && dy == 0) break;
    // The view may move less than asked, so the real movement is measured afterwards. No movement
    // on either axis ends the loop.
    const int ox = viewX_, oy = viewY_;
    SetViewXY(viewX_ + dx, viewY_ + dy);
    const int cx = viewX_ - ox, cy = viewY_ - oy;
    if (cx == 0 && cy == 0) break;
    // These points are screen positions, so they move against the scroll to stay on the same spot
    // of the picture. If the view moves 11 to the right, an anchor at 50 becomes 39.
    anchor_.X -= cx;
    anchor_.Y -= cy;
    downClamped_.X -= cx;
    downClamped_.Y -= cy;
    ShiftSelectionPoints(cx, cy);
    scrolled = true;
  }
  return scrolled;
}

// Gives the remaining remembered mouse points the same correction. AutoScrollToMouse passes the
// movement that really took place, not the one it asked for.
void TImagingView::ShiftSelectionPoints(int dx, int dy) {
  lastPoint_.X -= dx;
  lastPoint_.Y -= dy;
  prevClamped_.X -= dx;
  prevClamped_.Y -= dy;
  prevRaw_.X -= dx;
  prevRaw_.Y -= dy;
}

// ---- Resizing a layer ----

void TImagingView::ResizeLayerByGrip(int x, int y, bool keepRatio) {
  // Works out a new shown size from the mouse and stores it only as overrides and offsets. The
  // pixels stay untouched until ApplyLayerSizes or ApplyLayerRotations resamples them.
  TIELayer* layer = GetCurrentLayer();
  if (!layer) return;
  const int W = layer->GetWidth(), H = layer->GetHeight();
  const platform::TRect& r0 = downLayerRect_;
  const double r = layerRatio_;
  int bx = ScreenToBitmapX(x), by = ScreenToBitmapY(y);
  const int px = ScreenToBitmapX(prevRaw_.X), py = ScreenToBitmapY(prevRaw_.Y);
  TIEGrip grip = layerGrip_;
  // The ratio is height divided by width, and one mouse coordinate is replaced by a value derived
  // from the other. At the bottom-right grip, a mouse 200 right of the left edge with ratio 0.5
  // puts the bottom 100 below the top.
  if (keepRatio) {
    switch (grip) {
      case TIEGrip::ieTopLeft:
      case TIEGrip::ieBottomRight:
        by = ScreenToBitmapY(Trunc((x - r0.Left) * r) + r0.Top);
        break;
      case TIEGrip::ieTopRight:
        by = ScreenToBitmapY(Trunc(r * (r0.Right - x)) + r0.Top);
        break;
      case TIEGrip::ieBottomLeft:
        by = ScreenToBitmapY(Trunc(r * (r0.Left - x)) + r0.Bottom);
        break;
      // A side grip can't keep the ratio alone, so it turns into a corner. The change is stored in
      // layerGrip_ too, so the following calls go on as a corner drag.
      case TIEGrip::ieLeftSide:
        by = ScreenToBitmapY(Trunc(r * (r0.Left - x)) + r0.Bottom);
        grip = layerGrip_ = TIEGrip::ieBottomLeft;
        break;
      case TIEGrip::ieRightSide:
        by = ScreenToBitmapY(Trunc((x - r0.Left) * r) + r0.Top);
        grip = layerGrip_ = TIEGrip::ieBottomRight;
        break;
      case TIEGrip::ieTopSide:
        bx = ScreenToBitmapX(Trunc((y - r0.Top) / r) + r0.Left);
        grip = layerGrip_ = TIEGrip::ieTopLeft;
        break;
      case TIEGrip::ieBottomSide:
        bx = ScreenToBitmapX(Trunc((y - r0.Top) / r) + r0.Left);
        grip = layerGrip_ = TIEGrip::ieBottomRight;
        break;
      default:
        break;
    }
  }
  int w = W, h = H;
  switch (grip) {
    case TIEGrip::ieTopLeft:
      // The right edge, OffsetX + W, stays fixed. With offset 40, width 100 and the mouse at 30,
      // the width becomes 110 and the offset is then set to 30.
      w = layer->OffsetX + W - bx;
      h = layer->OffsetY + H - by;
      break;
    case TIEGrip::ieTopRight:
      w = bx - layer->OffsetX;
      h = layer->OffsetY + H - by;
      break;
    case TIEGrip::ieBottomRight:
      w = bx - ScreenToBitmapX(r0.Left);
      h = by - ScreenToBitmapY(r0.Top);
      break;
    case TIEGrip::ieBottomLeft:
      w = layer->OffsetX + W - bx;
      h = by - ScreenToBitmapY(r0.Top);
      break;
    case TIEGrip::ieLeftSide:
      // This grip works in steps from the previous mouse position, and the offset below moves by
      // the same step, which keeps the right edge in place.
      w = W + px - bx;
      break;
    case TIEGrip::ieRightSide:
      w = bx - ScreenToBitmapX(r0.Left);
      break;
    case TIEGrip::ieTopSide:
      h = layer->OffsetY + H - by;
      break;
    case TIEGrip::ieBottomSide:
      h = H + by - py;
      break;
    default:
      return;
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  // At the minimum size the offset is left alone; otherwise dragging past the opposite edge would
  // push the whole layer along.
  if (w > 1) {
    if (grip == TIEGrip::ieTopLeft || grip == TIEGrip::ieBottomLeft) layer->OffsetX = bx;
    if (grip == TIEGrip::ieLeftSide) layer->OffsetX += bx - px;
  }
  if (h > 1 &&
      (grip == TIEGrip::ieTopLeft || grip == TIEGrip::ieTopRight || grip == TIEGrip::ieTopSide))
    layer->OffsetY = by;
  layer->WidthOverride = w;
  layer->HeightOverride = h;
  // A free resize sets the ratio that later drags with keepRatio will hold.
  if (!keepRatio) layerRatio_ = static_cast<double>(h) / w;
}

// ---- Wheel ----

void TImagingView::MouseWheel(int delta, uint16_t shift, int x, int y) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, x, y, handled);
  if (!handled) MouseWheelAction(delta, x, (shift & iessCtrl) != 0, y);
}

void TImagingView::MouseWheelAction(int delta, int x, bool ctrl, int y) {
  const TIEMouseWheelParams& w = MouseWheelParams;
  if (w.WheelAction == 0 || AutoFit) return;
  // Only the sign of delta counts, not its size. A positive delta scrolls back or lowers the zoom
  // unless WheelInvert is set.
  int d = delta > 0 ? -1 : 1;
  if (w.WheelInvert) d = -d;
  if (w.WheelAction == 1) {
    int maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    // Without Ctrl the wheel still scrolls sideways when that is the only direction with room to
    // scroll.
    const bool horizontal = ctrl || (maxX > 0 && maxY == 0);
    const double scale = horizontal ? scaleX_ : scaleY_;
    const int extent = horizontal ? GetExtentWidth() : GetExtentHeight();
    // Step kind 0 multiplies WheelStep by the whole part of the scale, at least 1: step 3 at scale
    // 2.5 moves 6. Other kinds take a percentage of the visible extent: 15 of 600 moves 90.
    const int step = w.WheelStepKind == 0 ? d * w.WheelStep * std::max(Trunc(scale), 1)
                                          : d * std::max(Nearest(extent * w.WheelStep / 100.0), 1);
    if (horizontal)
      SetViewX(viewX_ + step);
    else
      SetViewY(viewY_ + step);
    return;
  }
  if (w.WheelAction != 2) return;
  // Kind 0 adds WheelStep to the zoom directly. Other kinds use a percentage of the current zoom,
  // at least 1: 15 at zoom 200 gives 230 or 170.
  double z = w.WheelStepKind == 0 ? zoomX_ + d * w.WheelStep
                                  : zoomX_ + d * std::max(Nearest(w.WheelStep * zoomX_ / 100), 1);
  // At the bound a notch changes nothing and costs nothing.
  z = std::min({z, MaxZoomX(), MaxZoomY()});
  // The handlers get the target zoom before it is applied. If the limit leaves it unchanged,
  // neither is called.
  if (z > zoomX_ && OnZoomIn) OnZoomIn(this, z);
  if (z < zoomX_ && OnZoomOut) OnZoomOut(this, z);
  if (w.WheelZoomAtCursor)
    ZoomAt(x, y, false, z);
  else
    SetZoom(z);
}

// ---- Keys ----

void TImagingView::KeyDown(uint16_t& key, uint16_t shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
  // The same cursor swap as in UpdateHoverCursor, so pressing Shift shows at once without a mouse
  // move.
  if (shift & iessShift) {
    if (shownCursor_ == 1785)
      SetTempCursor(1791);
    else if (shownCursor_ == 1793)
      SetTempCursor(1794);
  }
}

void TImagingView::KeyUp(uint16_t& key, uint16_t shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
  if (!(shift & iessShift)) RestoreCursor();
}

void TImagingView::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

bool TImagingView::WantsSpecialKey(uint16_t charCode, uint16_t shift) {
  // Without a handler the key counts as not handled.
  bool handled = false;
  if (OnSpecialKey) OnSpecialKey(this, charCode, shift, handled);
  return handled;
}

void TImagingView::VirtualKey(uint16_t virtualKey, uint32_t keyData, bool keyDown) {
  if (OnVirtualKey) OnVirtualKey(this, virtualKey, keyData, keyDown);
}

}  // namespace imaging

// What the view does with the mouse buttons: each handler first fires its
// event, then does what MouseInteract asks (zoom by clicking, scrolling by
// dragging, the selection kinds, moving, resizing and rotating layers).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/core/ieutils_Geometry.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"

namespace imaging {

using platform::TPoint;
using viewsdetail::Trunc;

namespace {

// Tested as a group: with one of these bits set, a press that no selection mode has claimed may
// start a layer gesture.
constexpr TIEMouseInteract kLayerModes = miMoveLayers | miResizeLayers | miRotateLayers;

// For short hint texts; snprintf cuts off what exceeds 63 characters. The arguments are doubles,
// so integers need %.0f, and b goes unused when the format has a single conversion.
std::string Format(const char* fmt, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

}  // namespace

// ---- Points ----

TPoint TImagingView::ClampToImageArea(int x, int y) const {
  // One pixel past the right and bottom edges, so a drag can take the last
  // column and row.
  const int left = BitmapToScreenX(0), right = BitmapToScreenX(imageWidth_);
  const int top = BitmapToScreenY(0), bottom = BitmapToScreenY(imageHeight_);
  // std::clamp needs its low bound not above the high one, hence the max. With the image from 10
  // to 110 on screen, x = 200 gives 110 and x = -5 gives 10.
  return TPoint{std::clamp(x, left, std::max(left, right)),
                std::clamp(y, top, std::max(top, bottom))};
}

// Limits a point to the current layer's picture as shown on screen, or to the image area when
// there is no current layer. The far edges lie one pixel past the picture here too.
TPoint TImagingView::ClampToLayer(int x, int y) const {
  TIELayer* layer = GetCurrentLayer();
  if (!layer) return ClampToImageArea(x, y);
  const int left = layer->LayerToScreenX(0), right = layer->LayerToScreenX(layer->Bitmap->Width());
  const int top = layer->LayerToScreenY(0), bottom = layer->LayerToScreenY(layer->Bitmap->Height());
  return TPoint{std::clamp(x, left, std::max(left, right)),
                std::clamp(y, top, std::max(top, bottom))};
}

void TImagingView::SetSelectionBase(TIESelectionBase value) {
  // Inside a mouse handler the caller's value is what the handler restores.
  savedSelectionBase_ = value;
  if (mouseDepth_ == 0) selectionBase_ = value;
}

void TImagingView::BeginMouseHandler() {
  // Handlers can nest when an action inside one triggers another. Only the outermost saves the
  // base; an inner one would save iesbClientArea and lose the caller's value.
  if (mouseDepth_++ == 0) {
    savedSelectionBase_ = selectionBase_;
    selectionBase_ = iesbClientArea;
  }
}

void TImagingView::EndMouseHandler() {
  if (--mouseDepth_ == 0) selectionBase_ = savedSelectionBase_;
}

namespace {

// The mouse handlers take client coordinates whatever the caller set.
struct TMouseScope {
  // The caller runs BeginMouseHandler itself; this object takes care of the matching end, so early
  // returns and exceptions keep the depth balanced.
  explicit TMouseScope(TImagingView* v, void (TImagingView::*end)()) : view(v), leave(end) {}
  ~TMouseScope() { (view->*leave)(); }
  TImagingView* view;
  void (TImagingView::*leave)();
};

}  // namespace

void TImagingView::ApplyPendingRotations() {
  // One call deals with all layers, so the first angle found is enough. Returning at once also
  // keeps the loop from going on over layers_ after that call.
  for (TIELayer* layer : layers_)
    if (layer->Angle() != 0) {
      ApplyLayerRotations(-1);
      return;
    }
}

// ---- Down ----

void TImagingView::MouseDown(TIEMouseButton button, uint16_t shift, int x, int y) {
  // The event fires before the handler scope begins, so the user's code still sees its own
  // selection base. The rest picks one gesture and records it in state members (moveState_,
  // gripDrag_, drawingRect_, movingLayer_ and the like) that MouseMove follows and MouseUp clears.
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
  BeginMouseHandler();
  TMouseScope scope(this, &TImagingView::EndMouseHandler);
  if (host_) host_->HostSetFocus();
  // Saved once per gesture: a second button pressed meanwhile would otherwise save the reduced
  // filter as the user's own. MouseUp gives it back when both buttons are up.
  if (!zoomFilterSaved_) {
    savedZoomFilter_ = zoomFilter_;
    zoomFilterSaved_ = true;
  }
  // A right press during a left drag is ignored. rightDown_ stays false, so the matching release
  // is dropped as well.
  if (button == iembRight && leftDown_) return;
  layerMoved_ = false;
  const bool layerButton =
      button == iembRight && (selectionOptions_ & iesoRightButtonSelectLayers) != 0;
  if (button != iembLeft && !(mouseInteract_ & miZoom) && !layerButton) return;
  if (button == iembLeft)
    leftDown_ = true;
  else if (button == iembRight)
    rightDown_ = true;
  mouseMoved_ = false;
  selectionChangedInGesture_ = false;
  if (!(mouseInteract_ & miScroll) && DelayZoomFilter) zoomFilter_ = 0;

  // Kept in client coordinates. MouseMove measures scrolling from downRaw_ and the view origin
  // below, and layer movement from prevRaw_.
  downRaw_ = prevRaw_ = curRaw_ = TPoint{x, y};
  // Two different limits: downClamped_ is held to the image area, anchor_ to the current layer.
  // MouseUp compares downClamped_ with the raw release point, so a zoom click outside the image
  // does not count.
  downClamped_ = ClampToImageArea(x, y);
  anchor_ = prevClamped_ = ClampToLayer(x, y);
  downViewX_ = viewX_;
  downViewY_ = viewY_;
  downPointCount_ = GetSelectionPointCount();

  // The order of the tests is the priority when several modes are set: polygon or lasso,
  // rectangle, zoom rectangle, circle, magic wand. Layer gestures get the press when none of these
  // applies.
  bool selectionMode = false;
  if (button == iembLeft) {
    selectionMode = true;
    if (mouseInteract_ & (miSelectPolygon | miSelectLasso)) {
      ApplyPendingRotations();
      DoBeforeSelectionChange();
      // 0 means the press grabbed the existing selection and dragging moves it; -1 means it did
      // not, and a new shape may start.
      moveState_ = HitTestSelectionMove(anchor_.X, anchor_.Y, shift);
      if (moveState_ == -1) {
        TPoint p = anchor_;
        // Alt holds the new segment to steps of 45 degrees from the last point. A SelectionBreak
        // at the end is no real point, so there is nothing to measure from.
        if ((shift & iessAlt) && !selPoints_.empty() && selPoints_.back().X != SelectionBreak) {
          const TPoint last = BitmapToClient(selPoints_.back().X, selPoints_.back().Y);
          ConstrainTo45Degrees(last.X, last.Y, p.X, p.Y);
        }
        // Applies to the first click of a polygon. Shift keeps the earlier selection and separates
        // the new outline with a break; later clicks just add points.
        if (!drawingPolygon_) {
          if (shift & iessShift)
            AddSelectionBreak();
          else
            Deselect();
        }
        AddSelectionPointAt(p.X, p.Y);
        drawingPolygon_ = true;
        if (mouseInteract_ & miSelectLasso) drawingLasso_ = true;
        lastPoint_ = p;
        DoSelectionChanging();
      }
    } else if (mouseInteract_ & miSelect) {
      ApplyPendingRotations();
      DoBeforeSelectionChange();
      // Grips are tested before the inside of the selection and with the unclamped point, so a
      // grip wins where both would match.
      gripDrag_ = GetGripAt(x, y, shift);
      if (gripDrag_ == TIEGrip::ieNone)
        moveState_ = HitTestSelectionMove(anchor_.X, anchor_.Y, shift);
      if (gripDrag_ == TIEGrip::ieNone && moveState_ == -1) {
        drawingRect_ = true;
        // With a fixed ratio the rectangle waits for the first movement.
        if (selectionRatio_ == 0) SelectRectTo(anchor_.X, anchor_.Y, shift);
      }
      DoSelectionChanging();
      // The box at the start of the drag, taken after the handlers of DoSelectionChanging have
      // run.
      if (gripDrag_ != TIEGrip::ieNone) {
        gripStartBox_[0] = boxX1_;
        gripStartBox_[1] = boxY1_;
        gripStartBox_[2] = boxX2_;
        gripStartBox_[3] = boxY2_;
      }
    } else if (mouseInteract_ & miSelectZoom) {
      // This rectangle is temporary: the user's selection is pushed here, and MouseUp pops it back
      // after zooming.
      drawingRect_ = true;
      DoSelectionChanging();
      PushSelection();
    } else if (mouseInteract_ & miSelectCircle) {
      ApplyPendingRotations();
      DoBeforeSelectionChange();
      moveState_ = HitTestSelectionMove(anchor_.X, anchor_.Y, shift);
      if (moveState_ == -1) {
        drawingCircle_ = true;
        ShowSelection(true);
        if (selectionRatio_ == 0) SelectCircleTo(anchor_.X, anchor_.Y, shift);
        DoSelectionChanging();
      }
    } else if (mouseInteract_ & miSelectMagicWand) {
      ApplyPendingRotations();
      DoBeforeSelectionChange();
      // The press just finds out whether the selection is being moved; the wand itself works on
      // release, in MouseUpSelection.
      moveState_ = HitTestSelectionMove(anchor_.X, anchor_.Y, shift);
    } else {
      selectionMode = false;
    }
  }
  if (!selectionMode && (button == iembLeft || layerButton) && (mouseInteract_ & kLayerModes)) {
    layerStarted_ = false;
    // Grips matter for resizing and rotating; with moving alone, 0 stands for no grip.
    const int grip = (mouseInteract_ & (miResizeLayers | miRotateLayers)) ? FindLayerGrip(x, y) : 0;
    TIELayer* current = GetCurrentLayer();
    if ((mouseInteract_ & miResizeLayers) && grip >= static_cast<int>(TIEGrip::ieTopLeft) &&
        grip <= static_cast<int>(TIEGrip::ieBottomSide)) {
      // Pending rotations are applied before the rectangle and corners are recorded, so resizing
      // starts from the layer's geometry after them.
      ApplyPendingRotations();
      layerGrip_ = static_cast<TIEGrip>(grip);
      downLayerRect_ = current->ScreenRect;
      for (int k = 0; k < 4; ++k) downCorners_[k] = current->Corners[k];
      DoLayerNotify(currentLayer_, ielBeginResizing);
    } else if (mouseInteract_ & (miMoveLayers | miRotateLayers)) {
      // With rotation on, the centre grip drags the pivot and a press outside the current layer
      // turns it. Other presses pick up the layer under the mouse for moving.
      if ((mouseInteract_ & miRotateLayers) &&
          grip == static_cast<int>(TIEGrip::ieRotationCenter)) {
        pivotLayer_ = currentLayer_;
      } else if ((mouseInteract_ & miRotateLayers) && current &&
                 !IsPointInLayer(x, y, currentLayer_)) {
        rotatingLayer_ = currentLayer_;
        rotationAngle_ = current->Angle();
      } else {
        movingLayer_ = FindLayerAt(x, y, true);
        if (movingLayer_ >= 0) {
          SetCurrentLayer(movingLayer_);
          // Read back from currentLayer_, since that is the index SetCurrentLayer really settled
          // on.
          movingLayer_ = currentLayer_;
          DoLayerNotify(currentLayer_, ielSelected);
          DoLayerNotify(currentLayer_, ielBeginMoving);
          // A fixed layer is still selected and announced, but gets no moving cursor, and
          // MouseMove leaves it in place.
          if (!GetCurrentLayer()->Fixed) SetTempCursor(1790);
        }
      }
    }
  }
  if (button == iembLeft && (mouseInteract_ & miScroll) && CanScroll()) SetTempCursor(1782);
}

void TImagingView::DblClick(uint16_t shift) {
  if (OnDblClick) OnDblClick(this);
  BeginMouseHandler();
  TMouseScope scope(this, &TImagingView::EndMouseHandler);
  // A lasso is left alone here; it ends when the button is released.
  if (drawingPolygon_ && !drawingLasso_) EndPolygonSelection((shift & iessShift) != 0, true);
}

// ---- Move ----

void TImagingView::MoveLayerByMouse(uint16_t, int x, int y) {
  TIELayer* layer = GetCurrentLayer();
  layerStarted_ = true;
  AutoScrollToMouse();
  // The difference of two converted points, not a converted difference, so rounding does not add
  // up: at 400 % four moves of one screen pixel still come to one image pixel.
  layer->OffsetX += ScreenToBitmapX(x) - ScreenToBitmapX(prevRaw_.X);
  layer->OffsetY += ScreenToBitmapY(y) - ScreenToBitmapY(prevRaw_.Y);
  if (layer->OffsetX != 0 || layer->OffsetY != 0) layerMoved_ = true;
  SetInteractionHint(Format("X=%.0f Y=%.0f", layer->OffsetX, layer->OffsetY), x, y, "X=000 Y=000");
  LayerDirty(currentLayer_);
  Update();
  DoLayerNotify(currentLayer_, ielMoving);
}

void TImagingView::RotateLayerByMouse(uint16_t shift, int x, int y) {
  TIELayer* layer = GetCurrentLayer();
  layerStarted_ = true;
  // Four image pixels of movement make one degree.
  double qx = (ScreenToBitmapX(x) - ScreenToBitmapX(prevRaw_.X)) / 4.0;
  double qy = (ScreenToBitmapY(y) - ScreenToBitmapY(prevRaw_.Y)) / 4.0;
  const int px = layer->LayerToScreenX(Trunc(layer->Bitmap->Width() * layer->PivotX));
  const int py = layer->LayerToScreenY(Trunc(layer->Bitmap->Height() * layer->PivotY));
  // The signs make the layer follow the mouse. Right of the pivot, moving 8 image pixels down
  // gives qy = 2, turned into -2; above the pivot, moving 8 to the right gives -2 as well. Both
  // are clockwise drags, and both lower the angle.
  if (px < x) qy = -qy;
  if (py > y) qx = -qx;
  rotationAngle_ += qx + qy;
  // Shift snaps the shown angle alone: 100 becomes 90. rotationAngle_ goes on unsnapped, or small
  // movements would be lost and the next step never reached.
  layer->SetAngle((shift & iessShift) ? Trunc(rotationAngle_ / 45) * 45.0 : rotationAngle_);
  SetInteractionHint(Format("%.0f\u00B0", layer->Angle()), x, y, "0000\u00B0");
  LayerDirty(currentLayer_);
  Update();
  DoLayerNotify(currentLayer_, ielRotating);
}

void TImagingView::MouseMove(uint16_t shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
  BeginMouseHandler();
  TMouseScope scope(this, &TImagingView::EndMouseHandler);
  curRaw_ = TPoint{x, y};
  const bool button = leftDown_ || rightDown_;
  if (button) {
    // Stays set for the rest of the gesture even if the mouse returns to its start, so that
    // release is no longer a click.
    if (x != downRaw_.X || y != downRaw_.Y) mouseMoved_ = true;
    TIELayer* layer = GetCurrentLayer();
    const TPoint c = ClampToLayer(x, y);
    if ((mouseInteract_ & miScroll) && leftDown_) {
      // Computed from the start of the drag, so rounding does not gather: at a rate of 2, dragging
      // 30 pixels right puts the view 60 left of downViewX_.
      SetViewXY(downViewX_ - Trunc((x - downRaw_.X) * MouseScrollRate),
                downViewY_ - Trunc((y - downRaw_.Y) * MouseScrollRate));
    } else if (gripDrag_ != TIEGrip::ieNone) {
      AutoScrollToMouse();
      // Clamped anew instead of using c, because scrolling has just changed where the layer lies
      // on screen.
      const TPoint g = ClampToLayer(curRaw_.X, curRaw_.Y);
      // The returned grip is kept for the next move, since the drag may have changed which one is
      // held.
      gripDrag_ =
          ResizeSelectionByGrip(gripDrag_, g.X, (shift & iessAlt) || selectionRatio_ > 0, g.Y);
      DoSelectionChanging();
    } else if (moveState_ == -1) {
      if (drawingRect_) {
        SelectRectTo(c.X, c.Y, shift);
      } else if (drawingPolygon_) {
        AutoScrollToMouse();
        // Dragging with the button held draws freehand.
        AddSelectionPointAt(curRaw_.X, curRaw_.Y);
        lastPoint_ = curRaw_;
        DoSelectionChanging();
      } else if (drawingCircle_) {
        SelectCircleTo(c.X, c.Y, shift);
      } else if (movingLayer_ >= 0 && layer && !layer->Fixed) {
        MoveLayerByMouse(shift, x, y);
      } else if (pivotLayer_ >= 0 && layer) {
        // The pivot is a fraction of the picture, so it survives resizing: layer pixel 50 of 200
        // gives 0.25. The minimum of 1 avoids dividing by zero.
        const int bw = std::max(layer->Bitmap->Width(), 1),
                  bh = std::max(layer->Bitmap->Height(), 1);
        layer->PivotX = static_cast<double>(layer->ScreenToLayerX(x)) / bw;
        layer->PivotY = static_cast<double>(layer->ScreenToLayerY(y)) / bh;
        SetInteractionHint(Format("X=%.0f Y=%.0f", Trunc(layer->GetWidth() * layer->PivotX),
                                  Trunc(layer->GetHeight() * layer->PivotY)),
                           x, y, "X=000 Y=000");
        LayerDirty(currentLayer_);
        Update();
      } else if (rotatingLayer_ >= 0 && layer && !layer->Fixed) {
        RotateLayerByMouse(shift, x, y);
      } else if (layerGrip_ != TIEGrip::ieNone && layer && !layer->Fixed) {
        // Height over width is taken once, at the first move (200 x 100 gives 0.5), so later steps
        // refer to the original shape and not to one already rounded.
        if (!layerStarted_) {
          layerRatio_ = static_cast<double>(layer->GetHeight()) / std::max(layer->GetWidth(), 1);
          layerStarted_ = true;
        }
        AutoScrollToMouse();
        ResizeLayerByGrip(curRaw_.X, curRaw_.Y, (shift & iessAlt) != 0);
        SetInteractionHint(Format("%.0f x %.0f", layer->GetWidth(), layer->GetHeight()), x, y,
                           "0000 x 0000");
        LayerDirty(currentLayer_);
        Update();
        DoLayerNotify(currentLayer_, ielResizing);
      }
    } else if (moveState_ == 0) {
      if (selectionOptions_ & iesoCanScroll) AutoScrollToMouse();
      const TPoint m = ClampToLayer(curRaw_.X, curRaw_.Y);
      int dx = ScreenToBitmapX(m.X) - ScreenToBitmapX(prevClamped_.X);
      int dy = ScreenToBitmapY(m.Y) - ScreenToBitmapY(prevClamped_.Y);
      // With a current layer the distance must be in that layer's pixels, which differ from image
      // pixels when the layer is shown at another size.
      if (layer) {
        dx = layer->ScreenToLayerX(m.X) - layer->ScreenToLayerX(prevClamped_.X);
        dy = layer->ScreenToLayerY(m.Y) - layer->ScreenToLayerY(prevClamped_.Y);
      }
      MoveSelection(dx, dy, (selectionOptions_ & iesoCutBorders) != 0);
      DoSelectionChanging();
    }
  } else {
    if (!drawingPolygon_ || drawingLasso_) {
      UpdateHoverCursor(shift, x, y);
    } else {
      // The rubber segment follows the mouse.
      TPoint p{x, y};
      if ((shift & iessAlt) && !selPoints_.empty() && selPoints_.back().X != SelectionBreak) {
        const TPoint last = BitmapToClient(selPoints_.back().X, selPoints_.back().Y);
        ConstrainTo45Degrees(last.X, last.Y, p.X, p.Y);
      }
      if (host_ && !selPoints_.empty() && selPoints_.back().X != SelectionBreak) {
        const TPoint a = BitmapToClient(selPoints_.back().X, selPoints_.back().Y);
        // The right and bottom edges of a rectangle are exclusive, hence the + 1: from (10,10) to
        // (5,20) gives 5, 10, 11, 21.
        auto box = [&](TPoint b) {
          return platform::TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1,
                                 std::max(a.Y, b.Y) + 1};
        };
        // Repaints the old segment and the new one. This must come before lastPoint_ is
        // overwritten, or the old segment would stay on screen.
        host_->HostInvalidateRects({box(lastPoint_), box(p)});
      }
      lastPoint_ = p;
      DoSelectionChanging();
    }
    if ((mouseInteract_ & miMovingScroll) && (x != prevRaw_.X || y != prevRaw_.Y)) {
      int maxX, maxY;
      GetMaxViewXY(maxX, maxY);
      const int ew = std::max(GetExtentWidth(), 1), eh = std::max(GetExtentHeight(), 1);
      // The mouse position in the window picks the scroll position, with a margin at both ends.
      // With a 1000 wide window and maxX 2000, x = 20 asks for 0, x = 500 for 1008, and from x =
      // 973 on it asks for more than 2000.
      SmoothScrollTo(
          Trunc((std::min(std::max(x, 0), ew - 1) / static_cast<double>(ew) - 0.02) * 1.05 * maxX),
          Trunc((std::min(std::max(y, 0), eh - 1) / static_cast<double>(eh) - 0.02) * 1.05 * maxY));
    }
  }
  // The mask is in the current layer's pixels, or the image's without a layer. The bounds are
  // checked before the mask is asked.
  if (OnMouseInSel && !selMask_.IsEmpty()) {
    TPoint b{ScreenToBitmapX(x), ScreenToBitmapY(y)};
    if (TIELayer* layer = GetCurrentLayer())
      b = TPoint{layer->ScreenToLayerX(x), layer->ScreenToLayerY(y)};
    if (b.X >= 0 && b.Y >= 0 && b.X < selMask_.Width && b.Y < selMask_.Height &&
        selMask_.IsPointInside(b.X, b.Y))
      OnMouseInSel(this);
  }
  // While a polygon is open with no button held, lastPoint_ holds the end of the drawn segment,
  // perhaps bent by Alt, and must not be replaced by the raw point.
  if (!drawingPolygon_ || button) lastPoint_ = curRaw_;
  // Clamped again since the view may have scrolled during this move; the next distance starts
  // here.
  prevClamped_ = ClampToLayer(curRaw_.X, curRaw_.Y);
  prevRaw_ = curRaw_;
}

// ---- Up ----

void TImagingView::MouseUpSelection(TIEMouseButton button, uint16_t shift, int x, int y,
                                    bool& changed) {
  const bool left = button == iembLeft;
  // Pressing on the selection to move it is not a plain click, even without movement.
  const bool stillClick = !mouseMoved_ && moveState_ != 0;
  if (left && (mouseInteract_ & miSelect)) {
    // A grip drag or a move counts once the mouse has moved; a click
    // without movement removes the selection, also inside it.
    if (mouseMoved_) {
      if (drawingRect_ || gripDrag_ != TIEGrip::ieNone) {
        // Without Shift the new shape replaces the mask; with Shift it is added. The clearing has
        // to come before PolygonToMask.
        if (!(shift & iessShift)) selMask_.Clear();
        drawingRect_ = false;
        gripDrag_ = TIEGrip::ieNone;
        PolygonToMask();
      }
      ClearDrawingStates();
      changed = true;
      if (isNavigator_) {
        Paint();
      } else {
        updateReason_ = 3;
        Update();
      }
    } else if (selectionExists_) {
      Deselect();
      changed = true;
    }
  } else if (left && (mouseInteract_ & miSelectCircle)) {
    // With ratio 0 MouseDown has already started a circle, so even a still click goes on to the
    // branch that turns it into a mask.
    if (stillClick && selectionRatio_ != 0) {
      if (selectionExists_) Deselect();
      changed = true;
    } else {
      if (drawingCircle_) {
        if (!(shift & iessShift)) selMask_.Clear();
        drawingCircle_ = false;
        PolygonToMask();
      }
      moveState_ = -1;
      changed = true;
      updateReason_ = 3;
      Update();
    }
  } else if (!(left && (mouseInteract_ & miSelectLasso))) {
    if (left && (mouseInteract_ & miSelectPolygon)) {
      // Releasing the button does not close a polygon; it just ends a move of the selection, and
      // that alone counts as a change.
      if (moveState_ == 0) {
        moveState_ = -1;
        changed = true;
      }
      updateReason_ = 3;
      Update();
    } else if (left && (mouseInteract_ & miSelectMagicWand)) {
      // The wand is skipped when the press moved the existing selection. It starts from the raw
      // release point.
      if (moveState_ != 0) {
        SetTempCursor(platform::crHourGlass);
        SelectMagicWand(x, y, (shift & iessShift) != 0);
        RestoreCursor();
      } else {
        moveState_ = -1;
      }
      changed = true;
      updateReason_ = 3;
      Update();
    }
  } else {
    if (stillClick) {
      if (selectionExists_) Deselect();
      changed = true;
    } else {
      if (drawingPolygon_) {
        if (!(shift & iessShift)) selMask_.Clear();
        // Both flags go down before the outline is turned into the mask, so the polygon no longer
        // counts as being drawn.
        drawingPolygon_ = drawingLasso_ = false;
        PolygonToMask();
      }
      moveState_ = -1;
      changed = true;
      updateReason_ = 3;
      Update();
    }
  }
}

void TImagingView::MouseUpLayers(int x, int y) {
  if (movingLayer_ >= 0) {
    RestoreCursor();
    if (layerMoved_) DoLayerNotify(currentLayer_, ielMoved);
    Paint();
  }
  if (rotatingLayer_ >= 0) {
    if (mouseMoved_) DoLayerNotify(currentLayer_, ielRotated);
    Paint();
  }
  // In rotation mode a click without movement selects the layer under the mouse. Presses that
  // began a turn or a pivot drag are left out.
  if ((mouseInteract_ & miRotateLayers) && !mouseMoved_ && rotatingLayer_ < 0 && pivotLayer_ < 0) {
    const int under = FindLayerAt(x, y, true);
    if (under >= 0) {
      SetCurrentLayer(under);
      DoLayerNotify(currentLayer_, ielSelected);
    }
  }
  if (layerGrip_ != TIEGrip::ieNone) {
    if (mouseMoved_) DoLayerNotify(currentLayer_, ielResized);
    Update();
  }
  // Cleared last, because the tests above still need to know which gesture was running.
  movingLayer_ = rotatingLayer_ = pivotLayer_ = -1;
  layerGrip_ = TIEGrip::ieNone;
}

void TImagingView::MouseUp(TIEMouseButton button, uint16_t shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  BeginMouseHandler();
  TMouseScope scope(this, &TImagingView::EndMouseHandler);
  // Read before the flags are cleared below. A release whose press was ignored or went elsewhere
  // ends early on this value.
  const bool wasDown = button == iembLeft ? leftDown_ : rightDown_;
  if (button == iembLeft) leftDown_ = false;
  if (button == iembRight) rightDown_ = false;
  // Its destructor runs at every return from here on and finds the button flags already updated.
  // It acts once both buttons are up, and repaints if the filter was reduced for the gesture.
  struct RestoreFilter {
    TImagingView* v;
    ~RestoreFilter() {
      if (v->leftDown_ || v->rightDown_ || !v->zoomFilterSaved_) return;
      v->zoomFilterSaved_ = false;
      if (v->zoomFilter_ != v->savedZoomFilter_) {
        v->zoomFilter_ = v->savedZoomFilter_;
        v->Update();
      }
    }
  } restoreFilter{this};
  if (!wasDown) return;
  SetInteractionHint("", 0, 0, "");
  bool changed = false;
  // Compares with the clamped press point, so a press outside the image is not a click for
  // zooming.
  const bool still = x == downClamped_.X && y == downClamped_.Y;
  if ((mouseInteract_ & miZoom) && still && !IsEmptyImage() &&
      (button == iembLeft || button == iembRight)) {
    double z;
    if (button == iembLeft) {
      if (mouseInteract_ & miScroll) RestoreCursor();
      // From 100 on a click adds 100 (150 gives 250); below that it takes the next larger step, so
      // 40 gives 50.
      z = zoomX_ >= 100 ? zoomX_ + 100 : 100;
      if (zoomX_ < 100)
        for (double step : {2, 5, 10, 25, 33, 50, 75, 100})
          if (step > zoomX_) {
            z = step;
            break;
          }
      if (OnZoomIn) OnZoomIn(this, z);
    } else {
      z = 2;
      // The way back: 250 gives 150, while 150 is below 200 and takes the next smaller step, 100.
      // From 100 it goes to 75.
      if (zoomX_ >= 200) {
        z = zoomX_ - 100;
      } else {
        for (double step : {100, 75, 50, 33, 25, 10, 5, 2})
          if (step < zoomX_) {
            z = step;
            break;
          }
      }
      if (OnZoomOut) OnZoomOut(this, z);
    }
    if (z != zoomX_ || z != zoomY_) ZoomAt(x, y, false, z);
    // With a polygon mode also set, the press may have opened a polygon; a zoom click must not
    // leave it open.
    drawingPolygon_ = false;
  } else if (button == iembLeft && (mouseInteract_ & miScroll) && CanScroll()) {
    // The same formula as in MouseMove, so the release point counts even if no move event came for
    // it.
    SetViewXY(downViewX_ - Trunc((x - downRaw_.X) * MouseScrollRate),
              downViewY_ - Trunc((y - downRaw_.Y) * MouseScrollRate));
    RestoreCursor();
  } else if (button == iembLeft && (mouseInteract_ & miSelectZoom)) {
    // The zoom needs the temporary rectangle, so the saved selection is popped afterwards.
    ZoomToSelection(true, true);
    drawingRect_ = false;
    PopSelection(true, 0);
  } else {
    MouseUpSelection(button, shift, x, y, changed);
  }
  if (button == iembLeft) {
    if (movingRect_) {
      movingRect_ = false;
      PolygonToMask();
      updateReason_ = 3;
      Update();
    }
    // Runs before the gesture state is reset below and sends the layers' final notifications.
    MouseUpLayers(x, y);
    drawingRect_ = drawingCircle_ = false;
    gripDrag_ = TIEGrip::ieNone;
    moveState_ = -1;
    // A polygon stays open across clicks until it is finished.
    if (drawingLasso_) drawingPolygon_ = drawingLasso_ = false;
    SelectionModified();
    // Fired last, when the drawing states are already cleared, so a handler sees the finished
    // selection.
    if (changed) DoSelectionChange();
  } else if (button == iembRight) {
    // The right button can have started a layer gesture through iesoRightButtonSelectLayers, so it
    // has to finish one as well.
    MouseUpLayers(x, y);
    if ((selectionOptions_ & iesoRightButtonTerminatePolySelect) && drawingPolygon_)
      EndPolygonSelection((shift & iessShift) != 0, false);
  }
}

}  // namespace imaging

// Making and editing vector objects with the mouse: a drag makes an object
// of the kind ObjectInteract asks for, and in editing mode a press selects,
// a drag on a grip resizes and a drag on the body moves the selection.
#include <cmath>
#include <cstdlib>

#include "imaging/core/ieutils_Geometry.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingvect.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;

namespace {

// For these kinds (X1,Y1) and (X2,Y2) are two distinct ends, not the corners of a box: they get no
// side grips, and a release must not reorder them.
bool IsEndPointKind(TIEVKind k) {
  return k == vkLine || k == vkRuler || k == vkLabelLine;
}

// Kinds a press-and-drag makes, in the order a set with several is read.
constexpr struct {
  TIEVObjectInteract Item;
  TIEVKind Kind;
} kMakers[] = {{oiPutLine, vkLine},    {oiPutLabelLine, vkLabelLine}, {oiPutRuler, vkRuler},
               {oiPutBox, vkBox},      {oiPutEllipse, vkEllipse},     {oiPutBitmap, vkBitmap},
               {oiPutText, vkText},    {oiPutMemo, vkMemo},           {oiDragLength, vkLine},
               {oiPutCustom, vkCustom}};

}  // namespace

// ---- Event slots ----

void TImagingVect::DoObjectsChanging() {
  // While changing_ is set further calls do nothing, so a drag that comes here on each move does
  // not repeat the event.
  if (changing_) return;
  changing_ = true;
  if (OnBeforeVectorialChanged) OnBeforeVectorialChanged(this);
}

void TImagingVect::DoNewObject(int hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
}

void TImagingVect::DoUserSelectObject(int hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}

void TImagingVect::DoUserDeselectObject(int hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

void TImagingVect::DoObjectClick(int hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}

void TImagingVect::DoObjectDblClick(int hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}

void TImagingVect::DoObjectMoveResize(int hobj, int grip, int dx, int dy) {
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, grip, dx, dy);
}

void TImagingVect::DoObjectOver(int hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}

// ---- Helpers ----

void TImagingVect::ClearSelectionAndUpdate() {
  ClearSelection();
  Update();
}

void TImagingVect::SetMouseInteract(TIEMouseInteract value) {
  TImagingView::SetMouseInteract(value);
  if (value == 0) {
    EndTextEdit();
    textEdit_ = -1;
    return;
  }
  // Switching on a mouse tool of the base view drops the creating and editing items; only the
  // measuring ones and oiNoClickCreate stay beside it.
  ObjectInteract &= oiMeasureArea | oiMeasureLength | oiNoClickCreate;
  ResetInteraction();
}

void TImagingVect::WindowResized() {
  ResetInteraction();
}

void TImagingVect::ResetInteraction() {
  EraseMeasureHint();
  creating_ = vkNone;
  heldGrip_ = 0;
  banding_ = false;
  hoverPlug_ = -1;
  EndTextEdit();
  textEdit_ = -1;
  buildingPolyline_ = buildingAngle_ = -1;
  heldPoint_ = heldSegment_ = -1;
  measuring_ = false;
}

// These points are client pixels and must stay on the same spot of the picture as it shifts: with
// dx 10, a press at x 50 becomes 40.
void TImagingVect::ShiftSelectionPoints(int dx, int dy) {
  TImagingView::ShiftSelectionPoints(dx, dy);
  for (TPoint* p : {&press_, &rubberEnd_, &polylineLast_}) {
    p->X -= dx;
    p->Y -= dy;
  }
}

// The cursor tells what a press would grab: a point or a segment of the
// selected polyline, else a grip of a selected object.
void TImagingVect::ShowHoverCursor(uint16_t shift, TPoint p, TPoint raw) {
  if (ObjectInteract & oiEditPolyline) {
    const TPoint q = FreePolylinePoints ? raw : p;
    if (PolylinePointAt(q.X, q.Y) >= 0) {
      SetTempCursor((shift & iessCtrl) ? 1792 : 1790);
      return;
    }
    if (PolylineSegmentAt(q.X, q.Y) >= 0) {
      SetTempCursor(1791);
      return;
    }
  }
  if (ObjectInteract & oiEditObjects) {
    // Indexed by the grip number GripAt gives, 1 to 12. Entry 0 is only a filler, and the range
    // test below guards the lookup.
    static constexpr platform::TCursor kGripCursors[] = {0,    1786, 1786, 1790, 1788, 1788, 1789,
                                                         1789, 1787, 1787, 1788, 1788, 1788};
    int grip = 0;
    if (GripAt(p.X, p.Y, grip) >= 0 && grip > 0 && grip <= 12) {
      SetTempCursor(kGripCursors[grip]);
      return;
    }
  }
  if (ObjectInteract & (oiEditObjects | oiEditPolyline)) RestoreCursor();
}

TPoint TImagingVect::LimitToImage(int x, int y) const {
  // The inner max keeps the upper bound from falling below the lower one when nothing is visible,
  // as std::clamp requires. With origin 20 and width 100, x 5 becomes 20 and x 150 becomes 119.
  const int ox = ImageOriginX(), oy = ImageOriginY();
  return TPoint{std::clamp(x, ox, std::max(ox, ox + VisibleWidth() - 1)),
                std::clamp(y, oy, std::max(oy, oy + VisibleHeight() - 1))};
}

int TImagingVect::ChooseCreation() const {
  // The first match in table order wins: with both oiPutLine and oiPutBox set, a line is made.
  for (const auto& m : kMakers)
    if (ObjectInteract & m.Item) return m.Kind;
  return vkNone;
}

void TImagingVect::DeselectAllBut(int hobj) {
  // Only notifies; the caller changes the selection afterwards. The loop runs over a copy so that
  // a handler may alter selection_, and -1 spares no object.
  for (int h : std::vector<int>(selection_))
    if (h != hobj) DoUserDeselectObject(h);
}

// ---- Selection, grips and geometry ----

void TImagingVect::SelectAtPoint(uint16_t shift, int x, int y, bool onPress) {
  double d;
  const int h = FindObjectAt(ScreenToBitmapX(x), ScreenToBitmapY(y), true, d);
  // A miss clears the selection, unless Shift is held to build one up.
  if (h < 0) {
    if (!(shift & iessShift)) {
      DeselectAllBut(-1);
      ClearSelectionAndUpdate();
    }
    return;
  }
  const bool selected = IsSelected(h);
  // Deselecting the others now would spoil a drag of several objects, so MouseUp calls again with
  // onPress false if the press turns out to be a click.
  if (selected && SelectOnMouseDown && onPress) {
    // The release decides: a drag moves the whole selection, a click keeps h alone.
    pendingSelection_ = true;
    return;
  }
  if (!selected) {
    if (!(shift & iessShift)) {
      DeselectAllBut(-1);
      ClearSelection();
    }
    SelectAndNotify(h);
    DoUserSelectObject(h);
  } else if (shift & iessShift) {
    // The handler runs while the object is still selected; the removal follows.
    DoUserDeselectObject(h);
    RemoveFromSelection(h);
  } else {
    DeselectAllBut(h);
    ClearSelection();
    SelectAndNotify(h);
  }
  Update();
}

// Returns an index into selection_, not an object handle. Grips 1 and 2 are the corners (X1,Y1)
// and (X2,Y2), 3 is the body, 4 and 5 the other two corners, 6 to 9 the left, right, top and
// bottom middles, and 10 to 12 an angle's points; 0 means no hit.
int TImagingVect::GripAt(int x, int y, int& grip) {
  const TRect area{ImageOriginX(), ImageOriginY(), ImageOriginX() + VisibleWidth(),
                   ImageOriginY() + VisibleHeight()};
  const auto in = [&](int gx, int gy) {
    // Half open: with GripSize 5 a grip at 100 takes 95 to 104.
    return x >= gx - GripSize && x < gx + GripSize && y >= gy - GripSize && y < gy + GripSize;
  };
  for (int i = 0; i < static_cast<int>(selection_.size()); ++i) {
    TIEVRecord& rec = records_[selection_[i]];
    const int x1 = BitmapToScreenX(rec.X1), y1 = BitmapToScreenY(rec.Y1);
    const int x2 = BitmapToScreenX(rec.X2), y2 = BitmapToScreenY(rec.Y2);
    // An object wholly outside the visible picture cannot be grabbed.
    if (std::max(x1, x2) < area.Left || std::min(x1, x2) >= area.Right ||
        std::max(y1, y2) < area.Top || std::min(y1, y2) >= area.Bottom)
      continue;
    const int xm = (x1 + x2) / 2, ym = (y1 + y2) / 2;
    int g = 0;
    if (in(x1, y1)) {
      g = 1;
    } else if (in(x2, y2)) {
      g = 2;
    } else if (CenterGrip) {
      // With CenterGrip only this middle square moves the object; without it, a press close enough
      // to the shape does.
      const int cx = std::min(x1, x2) + (std::abs(x2 - x1) + 1) / 2;
      const int cy = std::min(y1, y2) + (std::abs(y2 - y1) + 1) / 2;
      if (in(cx, cy)) g = 3;
    } else if (DistanceToObject(rec, ScreenToBitmapX(x), ScreenToBitmapY(y)) < BodyHitDistance) {
      g = 3;
    }
    // These are tested after the corners and the body and replace their result, so a side grip
    // wins where a small object makes them overlap.
    if (!IsEndPointKind(rec.Kind)) {
      const TPoint sides[] = {{x2, y1}, {x1, y2}, {x1, ym}, {x2, ym}, {xm, y1}, {xm, y2}};
      for (int k = 0; k < 6; ++k)
        if (in(sides[k].X, sides[k].Y)) {
          g = 4 + k;
          break;
        }
    }
    if (rec.Kind == vkAngle) {
      g = 3;
      for (int k = 0; k < 3; ++k)
        if (in(BitmapToScreenX(rec.AnglePoints[k].X), BitmapToScreenY(rec.AnglePoints[k].Y))) {
          g = 10 + k;
          break;
        }
    }
    // Grabbing the label's text box drags the line's second end.
    if (rec.Kind == vkLabelLine && g == 0) {
      const TRect& l = rec.LabelRect;
      if (x >= l.Left && x < l.Right && y >= l.Top && y < l.Bottom) g = 2;
    }
    // An object that may not be resized offers only its body, whichever grip was hit.
    if (g != 0 && !(rec.Style & ievsSizeable)) g = 3;
    if (g != 0) {
      grip = g;
      return i;
    }
  }
  grip = 0;
  return IEV_NO_OBJECT;
}

void TImagingVect::ResizeObject(int hobj, int grip, bool keepAspect, int dx1, int dy1, int dx2,
                                int dy2) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  // The deltas are applied first; keeping the aspect then recomputes one more edge from the
  // result.
  rec->X1 += dx1;
  rec->Y1 += dy1;
  rec->X2 += dx2;
  rec->Y2 += dy2;
  if (!keepAspect) return;
  // The proportions come from the rectangle saved at the press, not from the current one, so
  // rounding does not build up over a drag. MouseDown must have stored it.
  const double w0 = rec->DragStartRect.Right - rec->DragStartRect.Left;
  const double h0 = rec->DragStartRect.Bottom - rec->DragStartRect.Top;
  // Turns a side grip into the corner whose free coordinate has to follow: the left side adjusts
  // Y2, the right side Y2, the top X1 and the bottom X2.
  int e = grip == 6 ? 5 : grip == 7 ? 2 : grip == 8 ? 1 : grip == 9 ? 2 : grip;
  if (grip == 8 || grip == 9) {
    // Top and bottom grips let the height drive the width. Starting from 200 by 100, a height
    // pulled to 150 gives g = 30000, and 30000 / 100 makes the width 300.
    const double g = double(rec->Y2 - rec->Y1) * w0;
    if (g == 0 || h0 == 0) return;
    if (e == 1) rec->X1 = int(std::lround(rec->X2 - g / h0));
    if (e == 2) rec->X2 = int(std::lround(rec->X1 + g / h0));
    return;
  }
  // For the other grips the width drives the height: 200 by 100 widened to 300 becomes 150 high. A
  // start width of zero has no ratio, so the plain resize stands.
  if (w0 == 0) return;
  const double g = double(rec->X2 - rec->X1) * h0 / w0;
  if (g == 0) return;
  if (e == 1 || e == 4) rec->Y1 = int(std::lround(rec->Y2 - g));
  if (e == 2 || e == 5) rec->Y2 = int(std::lround(rec->Y1 + g));
}

void TImagingVect::MoveObject(int hobj, int dx, int dy) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  rec->X1 += dx;
  rec->Y1 += dy;
  rec->X2 += dx;
  rec->Y2 += dy;
  // An angle keeps its points apart from its rectangle, so both must move together. An X of
  // -1000000 marks a point not yet set and has to keep that value.
  if (rec->Kind == vkAngle)
    for (TPoint& p : rec->AnglePoints)
      if (p.X != -1000000) {
        p.X += dx;
        p.Y += dy;
      }
}

// ---- Mouse ----

double TImagingVect::MeasureDragLength(int x, int y) const {
  double ux, uy;
  UnitsPerPixel(mUnit_, ux, uy);
  // Both ends count as pixels of the length.
  const double dx = (x - press_.X + 1) * ux * 100.0 / ZoomX();
  // Client pixels are turned back into bitmap pixels: from y 10 to y 29 at zoom 200 is 20 client
  // pixels, so 10 bitmap pixels times uy.
  const double dy = (y - press_.Y + 1) * uy * 100.0 / ZoomY();
  return std::sqrt(dx * dx + dy * dy);
}

void TImagingVect::MouseDown(TIEMouseButton button, uint16_t shift, int x, int y) {
  TImagingView::MouseDown(button, shift, x, y);
  doubleClick_ = (shift & iessDouble) != 0;
  undoTakenAtPress_ = false;
  if (button != iembLeft || IsEmptyImage()) return;
  captured_ = true;
  // Both forms are kept: pressRaw_ to tell a real move and to hit plug-in objects, press_ held
  // inside the image for making and dragging.
  pressRaw_ = TPoint{x, y};
  press_ = LimitToImage(x, y);
  // Polyline points may lie outside the image when asked.
  const TPoint free = FreePolylinePoints ? pressRaw_ : press_;
  pendingSelection_ = false;
  EndTextEdit();
  textEdit_ = -1;
  heldPoint_ = heldSegment_ = -1;
  pointsEdited_ = false;
  // When a polyline or an angle goes on over several presses creating_ is still set, so undo is
  // saved once, at the first press, and covers the whole object.
  if (creating_ == vkNone) {
    changed_ = false;
    SaveUndoAtPress();
  }
  const TIEVKind made = static_cast<TIEVKind>(ChooseCreation());
  // Making an object takes precedence over editing when both are asked for.
  if (made != vkNone) {
    creating_ = made;
  } else if (ObjectInteract & oiPutAngle) {
    if (!doubleClick_) PressAngle(shift, press_);
  } else if (ObjectInteract & oiPutPolyline) {
    PressPolyline(shift, free);
  } else {
    if (ObjectInteract & oiEditPolyline) {
      heldPoint_ = PolylinePointAt(free.X, free.Y);
      // A point lies on its segments too, so segments are tried only when no point was hit.
      if (heldPoint_ < 0) heldSegment_ = PolylineSegmentAt(free.X, free.Y);
    }
    // A press on a point or a segment of the polyline edits that polyline.
    if ((ObjectInteract & oiEditObjects) && heldPoint_ < 0 && heldSegment_ < 0) {
      if (!doubleClick_) {
        int grip = 0;
        int index = GripAt(press_.X, press_.Y, grip);
        // Nothing, or just a body, was hit: select first, then look for the grip again, so that
        // the press that selects an object can also drag it. A real grip of a selected object is
        // kept and leaves the selection alone.
        if ((index < 0 || (grip == 3 && !CenterGrip)) && SelectOnMouseDown) {
          SelectAtPoint(shift, press_.X, press_.Y, true);
          index = GripAt(press_.X, press_.Y, grip);
        }
        heldGrip_ = index < 0 ? 0 : grip;
        if (heldGrip_)
          for (int h : selection_) {
            TIEVRecord& r = records_[h];
            // ResizeObject takes its proportions from this rectangle, and the Ctrl constraint in
            // MoveObjects its fixed end.
            r.DragStartRect = TRect{r.X1, r.Y1, r.X2, r.Y2};
          }
        // A band starts only where the press found nothing to hold.
        banding_ = heldGrip_ == 0 && BandSelection;
      } else {
        double d;
        const int h = FindObjectAt(ScreenToBitmapX(press_.X), ScreenToBitmapY(press_.Y), true, d);
        if (h >= 0) DoObjectDblClick(h);
        if (h >= 0 && d == 0 && (records_[h].Kind == vkText || records_[h].Kind == vkMemo)) {
          // The text or memo alone is selected, and edited in place.
          const bool was = IsSelected(h);
          // Runs over a copy, because handlers may change the selection. The object itself is
          // reported as selected only if it was not so before.
          for (int o : std::vector<int>(selection_))
            if (o != h) DoUserDeselectObject(o);
          ClearSelectionAndUpdate();
          SelectAndNotify(h);
          if (!was) DoUserSelectObject(h);
          StartTextEdit(h);
          Update();
        }
      }
      if (TIEVPlugObject* p = PlugObjectAtScreen(pressRaw_.X, pressRaw_.Y))
        p->MouseDown(button, shift, x, y);
    }
  }
  // While rubberEnd_ equals press_, MouseUp treats the gesture as a click.
  rubberEnd_ = press_;
  dragOffset_ = TPoint{0, 0};
}

void TImagingVect::MouseMove(uint16_t shift, int x, int y) {
  // The move that follows a double click is swallowed, so that it does not start a drag.
  if (doubleClick_) {
    doubleClick_ = false;
    return;
  }
  EraseMeasureHint();
  TImagingView::MouseMove(shift, x, y);
  // A move event at the very point of the press is no drag, and must not set dragged_ or touch an
  // object.
  if (captured_ && x == pressRaw_.X && y == pressRaw_.Y) return;
  lastMouse_ = TPoint{x, y};
  MoveObjects(shift, x, y);
  // Reads lastMouse_ again instead of x and y, since MoveObjects may have turned it to a 45-degree
  // direction.
  DrawMeasureHint(lastMouse_.X, lastMouse_.Y);
  if (creating_ == vkNone) HoverPlugObjects(shift, x, y);
}

void TImagingVect::MoveObjects(uint16_t shift, int x, int y) {
  TPoint p = LimitToImage(x, y);
  const bool ctrl = (shift & iessCtrl) != 0;
  // With no button down, only an unfinished polyline or angle follows the mouse; otherwise this is
  // plain hovering.
  if (!captured_) {
    if (creating_ == vkPolyline) {
      // The segment the next click adds follows the mouse.
      AutoScrollToMouse();
      if (ctrl) ConstrainTo45Degrees(polylineLast_.X, polylineLast_.Y, lastMouse_.X, lastMouse_.Y);
      // The pending segment runs from the last point, so a measured length starts there as well.
      press_ = polylineLast_;
      rubberEnd_ = lastMouse_;
      if (ObjectInteract & oiDragLength) measuring_ = true;
      Update();
    } else if (creating_ == vkAngle) {
      AutoScrollToMouse();
      if (ctrl) ConstrainTo45Degrees(press_.X, press_.Y, p.X, p.Y);
      rubberEnd_ = p;
      Update();
    } else {
      // The hit test is made only when someone listens.
      if (OnObjectOver) {
        double d;
        const int h = FindObjectAt(ScreenToBitmapX(p.X), ScreenToBitmapY(p.Y), false, d);
        if (h >= 0) DoObjectOver(h);
      }
      ShowHoverCursor(shift, p, lastMouse_);
    }
    return;
  }
  if (creating_ != vkNone) {
    dragged_ = true;
    if (creating_ == vkPolyline) {
      // Dragging draws freehand.
      const TPoint q = FreePolylinePoints ? lastMouse_ : p;
      polylineLast_ = q;
      AddPolylinePoint(buildingPolyline_, ScreenToBitmapX(q.X), ScreenToBitmapY(q.Y));
      Update();
      return;
    }
    if (creating_ == vkAngle) {
      AutoScrollToMouse();
      rubberEnd_ = p;
      Update();
      return;
    }
    if (!(template_.Style & ievsSizeable)) {
      // Placed at the template's size on release.
      press_ = rubberEnd_ = p;
      return;
    }
    switch (creating_) {
      case vkLine:
      case vkLabelLine:
      case vkRuler:
        // A measuring line may run past the image edge, so it takes the mouse position without the
        // limit.
        if (creating_ == vkLine && (ObjectInteract & oiDragLength)) {
          p = lastMouse_;
          measuring_ = true;
        }
        if (ctrl) ConstrainTo45Degrees(press_.X, press_.Y, p.X, p.Y);
        break;
      case vkBox:
      case vkEllipse:
      case vkCustom:
        if (ctrl) {
          // The longer of the two moves gives the side of the square: 40 across and 25 down makes
          // 40 by 40.
          const int d =
              std::abs(p.Y - press_.Y) < std::abs(p.X - press_.X) ? p.X - press_.X : p.Y - press_.Y;
          p = TPoint{press_.X + d, press_.Y + d};
        }
        break;
      case vkBitmap:
        // The height follows the width in the bitmap's own proportions: a 200 by 100 bitmap
        // dragged 60 wide becomes 30 high.
        if (((shift & iessAlt) || template_.KeepAspect) && template_.BitmapIndex >= 0) {
          TIEBitmap* b = GetBitmapTableEntry(template_.BitmapIndex);
          if (b && b->Width() > 0)
            p.Y = int(std::lround(double(b->Height()) / b->Width() * (p.X - press_.X) + press_.Y));
        }
        break;
      default:
        break;
    }
    AutoScrollToMouse();
    rubberEnd_ = p;
    Update();
    return;
  }
  if (heldGrip_ != 0) {
    DoObjectsChanging();
    dragged_ = true;
    AutoScrollToMouse();
    // The first selected object alone decides whether Ctrl constrains the drag, and the resulting
    // offset is applied to the whole selection.
    const TIEVRecord& first = records_[selection_.front()];
    if (ctrl && IsEndPointKind(first.Kind) && (heldGrip_ == 1 || heldGrip_ == 2)) {
      // The dragged end keeps to a 0/45/90-degree direction from the other end.
      const TRect& r0 = first.DragStartRect;
      const int ox = BitmapToScreenX(heldGrip_ == 1 ? r0.Right : r0.Left);
      const int oy = BitmapToScreenY(heldGrip_ == 1 ? r0.Bottom : r0.Top);
      const int sx = BitmapToScreenX(heldGrip_ == 1 ? r0.Left : r0.Right);
      const int sy = BitmapToScreenY(heldGrip_ == 1 ? r0.Top : r0.Bottom);
      // Where the dragged end would land, measured from its place at the press. It is constrained
      // around the other end, and the correction is then put back into p so that the offset below
      // is computed as usual.
      int ex = sx + p.X - press_.X, ey = sy + p.Y - press_.Y;
      ConstrainTo45Degrees(ox, oy, ex, ey);
      p = TPoint{press_.X + ex - sx, press_.Y + ey - sy};
    }
    const TPoint offset{int(std::lround((p.X - press_.X) * 100.0 / ZoomX())),
                        int(std::lround((p.Y - press_.Y) * 100.0 / ZoomY()))};
    // Only the difference from what was already applied is passed on, so rounding does not add up.
    // At zoom 300, three moves of one client pixel give offsets 0, 1, 1 and thus steps 0, 1, 0.
    const int dx = offset.X - dragOffset_.X, dy = offset.Y - dragOffset_.Y;
    dragOffset_ = offset;
    bool moveAll = AllowOutsideObjects;
    if (!moveAll && heldGrip_ == 3) {
      // The selection is tested as one: if its bounds would leave the picture, none of its objects
      // moves in this step, which keeps their distances.
      const TRect b = GetSelectionBounds();
      const int w = GetIEBitmap()->Width(), h = GetIEBitmap()->Height();
      moveAll = b.Left + dx >= 0 && b.Top + dy >= 0 && b.Right + dx < w && b.Bottom + dy < h;
    }
    for (int hobj : selection_) {
      TIEVRecord& rec = records_[hobj];
      const bool keep = (shift & iessAlt) || rec.KeepAspect;
      // The handler hears of the step before the object is changed.
      DoObjectMoveResize(hobj, heldGrip_, dx, dy);
      if (rec.Style & ievsSizeable) {
        switch (heldGrip_) {
          case 1:
            ResizeObject(hobj, 1, keep, dx, dy, 0, 0);
            break;
          case 2:
            ResizeObject(hobj, 2, keep, 0, 0, dx, dy);
            break;
          case 4:
            // Grip 4 is the corner (X2,Y1) and grip 5 is (X1,Y2), so each mixes one coordinate of
            // either point.
            ResizeObject(hobj, 4, keep, 0, dy, dx, 0);
            break;
          case 5:
            ResizeObject(hobj, 5, keep, dx, 0, 0, dy);
            break;
          case 6:
            ResizeObject(hobj, 6, keep, dx, 0, 0, 0);
            break;
          case 7:
            ResizeObject(hobj, 7, keep, 0, 0, dx, 0);
            break;
          case 8:
            ResizeObject(hobj, 8, keep, 0, dy, 0, 0);
            break;
          case 9:
            ResizeObject(hobj, 9, keep, 0, 0, 0, dy);
            break;
          case 10:
          case 11:
          case 12:
            // Grips 10 to 12 stand for AnglePoints 0 to 2.
            rec.AnglePoints[heldGrip_ - 10].X += dx;
            rec.AnglePoints[heldGrip_ - 10].Y += dy;
            break;
          default:
            break;
        }
      }
      if ((rec.Style & ievsMoveable) && heldGrip_ == 3 && moveAll) MoveObject(hobj, dx, dy);
    }
    Update();
    return;
  }
  if (heldPoint_ >= 0 && (ObjectInteract & oiEditPolyline) && selection_.size() == 1) {
    DragPolylinePoint(FreePolylinePoints ? lastMouse_ : p);
    return;
  }
  if (banding_ && (ObjectInteract & oiEditObjects)) {
    AutoScrollToMouse();
    rubberEnd_ = p;
    // Starting afresh on each move lets objects drop out again when the band shrinks; with Shift
    // they are added to what was selected.
    if (!(shift & iessShift)) ClearSelection();
    // The band may be pulled in any direction, so its corners are put in order first.
    SelectObjectsInRect(
        ScreenToBitmapX(std::min(press_.X, p.X)), ScreenToBitmapY(std::min(press_.Y, p.Y)),
        ScreenToBitmapX(std::max(press_.X, p.X)), ScreenToBitmapY(std::max(press_.Y, p.Y)));
    if (OnSelectObject) OnSelectObject(this);
    Update();
  }
}

void TImagingVect::MouseUp(TIEMouseButton button, uint16_t shift, int x, int y) {
  TImagingView::MouseUp(button, shift, x, y);
  doubleClick_ = (shift & iessDouble) != 0;
  // A release counts only if its press was taken by MouseDown.
  if (button != iembLeft || !captured_) return;
  captured_ = false;
  const bool moved = !(x == press_.X && y == press_.Y);
  // Polylines and angles go on over several presses.
  const bool building = (creating_ == vkPolyline && PolylineEnding != 2) || creating_ == vkAngle;
  // With oiNoClickCreate a release at the press point makes nothing, but editing and measuring
  // still need to see such clicks.
  if (!building && (moved || !(ObjectInteract & oiNoClickCreate) ||
                    (ObjectInteract & (oiEditObjects | oiMeasureLength | oiMeasureArea)))) {
    if (creating_ == vkPolyline) {
      DoObjectsChanging();
      const int h = buildingPolyline_;
      // The handle may no longer name an object; then only the bookkeeping below is done.
      if (const TIEVRecord* rec = GetObjectRecord(h)) {
        template_.X1 = rec->X1;
        template_.Y1 = rec->Y1;
        template_.X2 = rec->X2;
        template_.Y2 = rec->Y2;
        ClearSelectionAndUpdate();
        DoNewObject(h);
        SelectAndNotify(h);
      }
      buildingPolyline_ = -1;
      DoObjectsChanged();
    } else if (creating_ == vkLine && (ObjectInteract & oiDragLength)) {
      // Measures only.
      lastMeasure_ = MeasureDragLength(dragged_ ? lastMouse_.X : x, dragged_ ? lastMouse_.Y : y);
      EraseMeasureHint();
      measuring_ = false;
      if (OnDragLenEnd) OnDragLenEnd(this, lastMeasure_);
    } else if (creating_ != vkNone) {
      TIEVRecord& t = template_;
      const int bx = ScreenToBitmapX(press_.X), by = ScreenToBitmapY(press_.Y);
      if (rubberEnd_.X == press_.X && rubberEnd_.Y == press_.Y) {
        // A click: the object keeps the template's size.
        const int w = t.X2 - t.X1, h = t.Y2 - t.Y1;
        // A 100 by 40 template clicked at (200,100) gives (150,80) to (250,120) when centred,
        // otherwise (200,100) to (300,140).
        t.X1 = CenterNewObjects ? bx - w / 2 : bx;
        t.Y1 = CenterNewObjects ? by - h / 2 : by;
        t.X2 = t.X1 + w;
        t.Y2 = t.Y1 + h;
      } else {
        // This writes into the template itself, so a later click makes an object of the size last
        // dragged.
        t.X1 = bx;
        t.Y1 = by;
        t.X2 = ScreenToBitmapX(rubberEnd_.X);
        t.Y2 = ScreenToBitmapY(rubberEnd_.Y);
      }
      t.Kind = creating_;
      // Must come before AddObject, so that listeners hear of the change while the objects are
      // still as they were.
      DoObjectsChanging();
      const int h = AddObject(t);
      ClearSelectionAndUpdate();
      DoNewObject(h);
      SelectAndNotify(IEV_LAST);
      changed_ = true;
      if (EditAfterCreating && (t.Kind == vkText || t.Kind == vkMemo))
        StartTextEdit(h);  // its end reports the change
      else
        DoObjectsChanged();
    } else {
      // True when the release ends a drag, a resize or a gesture outside the editing modes. What
      // is left is a click on a body or on nothing, which may change the selection.
      if ((heldGrip_ != 0 && (moved || heldGrip_ != 3)) ||
          !(ObjectInteract & (oiEditObjects | oiEditPolyline)) || moved) {
        if (heldGrip_ != 0) {
          for (int h : selection_) {
            TIEVRecord& rec = records_[h];
            // A grip pulled past the opposite side leaves X1 beyond X2, or Y1 beyond Y2. Boxes are
            // put in order again; lines keep their ends as they are, and polylines are left alone
            // too.
            if (!IsEndPointKind(rec.Kind) && rec.Kind != vkPolyline)
              OrderRect(rec.X1, rec.Y1, rec.X2, rec.Y2);
          }
          DoObjectsChanged();
        }
      } else if (!SelectOnMouseDown || pendingSelection_) {
        // Completes the choice SelectAtPoint put off at the press, or makes the whole selection
        // when pressing does not select.
        SelectAtPoint(shift, x, y, false);
      }
      if (ObjectInteract & oiEditPolyline) ReleasePolylinePoint(shift, x, y);
      if (pointsEdited_) DoObjectsChanged();
    }
    Update();
    creating_ = vkNone;
    heldGrip_ = 0;
    banding_ = false;
    pendingSelection_ = false;
    dragged_ = false;
    if (ObjectInteract & oiEditObjects) {
      double d;
      const int h = FindObjectAt(ScreenToBitmapX(x), ScreenToBitmapY(y), false, d);
      if (h >= 0 && d < BodyHitDistance) DoObjectClick(h);
    }
  }
  // Also reached when the block above was skipped, so an ignored click leaves no creation pending.
  // An unfinished polyline or angle keeps creating_ for its next press.
  if (!building) {
    creating_ = vkNone;
    heldGrip_ = 0;
    banding_ = false;
  }
  heldPoint_ = heldSegment_ = -1;
  pointsEdited_ = false;
  // MouseDown saved undo before knowing whether anything would change; a press that changed
  // nothing gives that step up.
  if (!changed_) DropUndoOfUnchangedPress();
  // The plug-in object under the mouse hears the release last, once the view's own state is
  // settled.
  if (TIEVPlugObject* p = PlugObjectAtScreen(x, y)) p->MouseUp(button, shift, x, y);
  DrawMeasureHint(x, y);
}

}  // namespace imaging

// The view's selection: the polygon the user draws (rectangles, ellipses,
// polygons, lassos and magic-wand outlines), the 1-bit mask filled from it,
// moving and resizing by grips, and the hit tests the mouse asks.
#include <algorithm>
#include <cmath>

#include "imaging/core/ieutils_Geometry.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc_MagicWand.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"
#include "imaging/views/imagingview_p.h"

namespace imaging {

using platform::TPoint;
using viewsdetail::Nearest;
using viewsdetail::Trunc;

namespace {

// A separator is known by its X alone; AddSelectionBreak stores 0 as its Y, which carries no
// meaning.
bool IsBreak(const TPoint& p) {
  return p.X == TImagingView::SelectionBreak;
}

}  // namespace

// Four points count as a rectangle when the edges, the closing one included, run in turn along X
// and along Y. Either direction may come first, and so may either winding. A list with a separator
// or a second polygon has more or fewer usable points and falls out, so grips and quick moves
// apply to a single rectangle.
bool viewsdetail::IsRectanglePolygon(const std::vector<TPoint>& p) {
  if (p.size() != 4) return false;
  int kinds = 0;
  for (int i = 0; i < 4; ++i) {
    const TPoint a = p[i], b = p[(i + 1) % 4];
    // The second half of each test rejects an edge of zero length, so a rectangle collapsed to a
    // line or a point does not pass.
    const bool horizontal = a.Y == b.Y && a.X != b.X;
    const bool vertical = a.X == b.X && a.Y != b.Y;
    if (!horizontal && !vertical) return false;
    // Bit 1 stands for "even edges horizontal", bit 2 for the opposite. The points (0,0) (4,0)
    // (4,3) (0,3) set bit 1 four times and pass; two neighbouring edges in the same direction set
    // both bits, giving 3.
    kinds |= (horizontal == (i % 2 == 0)) ? 1 : 2;
  }
  return kinds != 3;
}

// ---- Coordinates ----

TPoint TImagingView::ClientToBitmap(int x, int y) const {
  // With iesbBitmap the caller already speaks in picture coordinates, so nothing is converted. The
  // current layer's own mapping comes before that of the view.
  if (selectionBase_ == iesbBitmap) return TPoint{x, y};
  if (TIELayer* layer = GetCurrentLayer())
    return TPoint{layer->ScreenToLayerX(x), layer->ScreenToLayerY(y)};
  return TPoint{ScreenToBitmapX(x), ScreenToBitmapY(y)};
}

// The way back does not look at selectionBase_: stored points are picture coordinates whatever the
// base is.
TPoint TImagingView::BitmapToClient(int x, int y) const {
  if (TIELayer* layer = GetCurrentLayer())
    return TPoint{layer->LayerToScreenX(x), layer->LayerToScreenY(y)};
  return TPoint{BitmapToScreenX(x), BitmapToScreenY(y)};
}

bool TImagingView::SelectionIsRectangle() const {
  return viewsdetail::IsRectanglePolygon(selPoints_);
}

// ---- The polygon ----

void TImagingView::SelectionModified() {
  // BuildOutlineCache compares this counter to decide whether its layout still holds. Any change
  // to the points, the mask or a drawing state that skips this call can leave the old outline on
  // the screen.
  ++selVersion_;
}

// Drops the points and their box, but neither the mask nor selectionExists_; callers that end a
// selection reset those themselves.
void TImagingView::ClearPolygon() {
  selPoints_.clear();
  selPoints_.shrink_to_fit();
  boxX1_ = boxY1_ = boxX2_ = boxY2_ = 0;
  SelectionModified();
}

// The one way points enter the list, as it keeps the box in step. Code that removes points
// therefore clears the list and appends the remaining ones again.
void TImagingView::AppendSelectionPoint(TPoint p) {
  selPoints_.push_back(p);
  SelectionModified();
  if (IsBreak(p)) return;
  // The box: the first point, then every further one (separators aside).
  const bool first = std::none_of(selPoints_.begin(), selPoints_.end() - 1,
                                  [](const TPoint& q) { return !IsBreak(q); });
  // A box of zeros cannot serve as the start value, since the minimum would stick at 0. After
  // (12,8) and (30,20) the box is 12, 8, 30, 20.
  if (first) {
    boxX1_ = boxX2_ = p.X;
    boxY1_ = boxY2_ = p.Y;
    return;
  }
  boxX1_ = std::min(boxX1_, p.X);
  boxY1_ = std::min(boxY1_, p.Y);
  boxX2_ = std::max(boxX2_, p.X);
  boxY2_ = std::max(boxY2_, p.Y);
}

// No separator goes in front of the first polygon and two never follow each other through this
// method, so calling it twice does no harm.
void TImagingView::AddSelectionBreak() {
  if (!selPoints_.empty() && !IsBreak(selPoints_.back())) AppendSelectionPoint({SelectionBreak, 0});
}

// Removes what follows the last separator, and the separator with it. Without a separator there is
// one polygon at most, and the list is emptied.
void TImagingView::RemoveLastPolygon() {
  auto it = std::find_if(selPoints_.rbegin(), selPoints_.rend(), IsBreak);
  if (it == selPoints_.rend()) {
    ClearPolygon();
  } else {
    // base() of the reverse iterator points just behind the separator, so one step back ends the
    // copy in front of it: A B C | D E keeps A B C. The copy is taken first because ClearPolygon
    // empties the source.
    std::vector<TPoint> kept(selPoints_.begin(), std::prev(it.base()));
    ClearPolygon();
    for (const TPoint& p : kept) AppendSelectionPoint(p);
  }
  if (paintLock_ == 0) Paint();
}

// ---- Programmatic selection ----

void TImagingView::MakeSelectionRect(int x1, int y1, int x2, int y2, int operation, bool square,
                                     bool keepInside) {
  // A rectangle without width or height leaves the present selection as it is.
  if (x1 == x2 || y1 == y2) return;
  if (selectionBase_ == iesbClientArea) {
    const TPoint a = ClientToBitmap(x1, y1), b = ClientToBitmap(x2, y2);
    x1 = a.X, y1 = a.Y, x2 = b.X, y2 = b.Y;
  }
  const int w = image_->Width(), h = image_->Height();
  selectionExists_ = true;
  // Operation 1 puts the rectangle behind the polygons already there; any other value starts the
  // list anew. Only operation 0 also empties the mask. The new rectangle is not filled into the
  // mask here, which is left to PolygonToMask.
  if (operation == 1 && !selPoints_.empty())
    AddSelectionBreak();
  else
    ClearPolygon();
  if (operation == 0) selMask_.Clear();

  const double r = selectionRatio_;
  // A ratio of -1 leaves the shape free, and square then takes the height from the width: from
  // (10,20) to (40,25), y2 becomes 50.
  if (square && r == -1) {
    y2 = x2 - x1 + y1;
  } else if (r > 0) {
    // A positive ratio is height divided by width. With 0.5, x from 10 to 50 and y1 = 20, y2 is
    // 40. In a picture 31 high that is too far, so x2 is solved back from the last row: (30 - 20 +
    // 5) / 0.5 = 30.
    y2 = Nearest((x2 - x1) * r) + y1;
    if (y2 >= h)
      x2 = Nearest((h - 1 - y1 + x1 * r) / r);
    else if (y2 < 0)
      x2 = Nearest((x1 * r - y1) / r);
  }
  // Here the box is pushed inside whole rather than cut: x from -5 to 20 becomes 0 to 25. The far
  // edge has to move first, while the near one still holds the overshoot.
  if (keepInside) {
    if (x1 < 0) x2 -= x1, x1 = 0;
    if (y1 < 0) y2 -= y1, y1 = 0;
    if (x2 >= w) x1 -= x2 - (w - 1), x2 = w - 1;
    if (y2 >= h) y1 -= y2 - (h - 1), y2 = h - 1;
  }
  // The edges are sorted before they are clamped because their limits differ: the near edges stop
  // at the last pixel, the far ones may lie on the width or height itself, being exclusive.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The inner max keeps the clamp's range valid for an empty picture, where w - 1 would be below
  // 0.
  x1 = std::clamp(x1, 0, std::max(w - 1, 0));
  y1 = std::clamp(y1, 0, std::max(h - 1, 0));
  x2 = std::clamp(x2, 0, w);
  y2 = std::clamp(y2, 0, h);
  // Clockwise from the top left. FindSelectionGrip turns vertex number i into grip i + 1, so this
  // order matters.
  for (const TPoint p : {TPoint{x1, y1}, TPoint{x2, y1}, TPoint{x2, y2}, TPoint{x1, y2}})
    AppendSelectionPoint(p);
  ShowSelection(true);
}

void TImagingView::SelectRect(int x1, int y1, int x2, int y2, int operation) {
  if (isNavigator_) LockPaint();
  MakeSelectionRect(x1, y1, x2, y2, operation, false, false);
  // MakeSelectionRect returns early for an empty rectangle, before it touches the mask. In that
  // case the mask is emptied here and filled again from the polygon that was there.
  if (operation == 0) selMask_.Clear();
  PolygonToMask();
  backBufferDirty_ = true;
  if (isNavigator_) UnlockPaintNoUpdate();
  Paint();
}

void TImagingView::AddSelectionPointAt(int x, int y) {
  TPoint p = selectionBase_ == iesbClientArea ? ClientToBitmap(x, y) : TPoint{x, y};
  // The full width and height are allowed, not just the last pixel, because a point is a corner of
  // the outline and the far edge is exclusive.
  p.X = std::clamp(p.X, 0, image_->Width());
  p.Y = std::clamp(p.Y, 0, image_->Height());
  selectionExists_ = true;
  // Only the outline grows with each point; the mask follows when EndPolygonSelection or another
  // caller of PolygonToMask fills it.
  AppendSelectionPoint(p);
  if (paintLock_ == 0) InvalidateOutline();
  ShowSelection(true);
}

void TImagingView::AddSelectionPoint(int x, int y) {
  AddSelectionPointAt(x, y);
  backBufferDirty_ = true;
  Paint();
}

// Fills the polygons into the mask without emptying it first. A caller that replaces a selection
// clears the mask beforehand, one that adds to it does not.
void TImagingView::PolygonToMask() {
  const int w = image_->Width(), h = image_->Height();
  SelectionModified();
  // A picture without pixels can hold no selection, so the polygon goes too.
  if (w < 1 || h < 1) {
    ClearPolygon();
    selectionExists_ = false;
    return;
  }
  // The mask has to match the picture pixel for pixel; after the picture's size has changed it is
  // allocated anew before the fill.
  if (selMask_.Width != w || selMask_.Height != h || selMask_.BitsPerPixel != 1) {
    selMask_.AllocateBits(w, h, 1);
  }
  if (!selPoints_.empty())
    selMask_.FillPolygons(1, selPoints_.data(), static_cast<int>(selPoints_.size()));
  // If no pixel is set after the fill, the selection ends and its polygon is dropped, so that no
  // outline remains around nothing.
  if (selMask_.IsEmpty()) {
    selectionExists_ = false;
    ClearPolygon();
  }
}

// While this holds, the polygon is the truth and the mask may be empty or stale, so the getters
// and the outline go by the polygon. Moving a selection that is no rectangle does not count, since
// its mask is moved along.
bool TImagingView::AnyDrawingState() const {
  return drawingPolygon_ || drawingRect_ || drawingCircle_ || gripDrag_ != TIEGrip::ieNone ||
         movingRect_;
}

// A moved rectangle keeps its mark: the end of the move rebuilds its mask.
void TImagingView::ClearDrawingStates() {
  drawingPolygon_ = drawingLasso_ = drawingRect_ = drawingCircle_ = false;
  gripDrag_ = TIEGrip::ieNone;
  // The same -1 with which HitTestSelectionMove reports that nothing is to be moved; 0 means a
  // move.
  moveState_ = -1;
  SelectionModified();
}

void TImagingView::Deselect() {
  // selectionExists_ falls before HideSelection paints, so a paint from there already sees no
  // selection.
  if (selectionExists_) {
    selectionExists_ = false;
    HideSelection(true);
  }
  ClearPolygon();
  selMask_.Clear();
  ClearDrawingStates();
  // ClearDrawingStates keeps this mark, but here no polygon is left to rebuild a mask from. Left
  // set, it would make AnyDrawingState stay true.
  movingRect_ = false;
  RestoreCursor();
  updateReason_ = 3;
  Update();
}

int TImagingView::GetSelX1() const {
  return AnyDrawingState() ? boxX1_ : selMask_.X1;
}
int TImagingView::GetSelY1() const {
  return AnyDrawingState() ? boxY1_ : selMask_.Y1;
}
int TImagingView::GetSelX2() const {
  // The box's right edge is exclusive, while the result names the last selected column: a box from
  // 10 to 20 gives 19. GetSelY2 does the same for rows.
  return AnyDrawingState() ? boxX2_ - 1 : selMask_.X2;
}
int TImagingView::GetSelY2() const {
  return AnyDrawingState() ? boxY2_ - 1 : selMask_.Y2;
}

void TImagingView::SetSelectionOptions(TIESelectionOptions value) {
  selectionOptions_ = value;
  // The options are not part of the outline's cache key, yet they decide whether grips are shown
  // and get tiles. Raising the version forces a new layout.
  SelectionModified();
  UpdateSelectionTimer();
  updateReason_ = 3;
  Update();
}

void TImagingView::SetSelectionRatio(double value) {
  if (value == selectionRatio_) return;
  selectionRatio_ = value;
  // A ratio of 0 means the fixed size of FixedSelectionWidth and FixedSelectionHeight, so the
  // grips are taken away; any other ratio brings them back.
  SetSelectionOptions(value != 0 ? (selectionOptions_ | iesoSizeable)
                                 : (selectionOptions_ & ~iesoSizeable));
}

void TImagingView::SetOutlineColor1(platform::TColor color) {
  // Colours are read when the outline is drawn, so the layout stays valid and only its tiles need
  // repainting.
  dashColor1_ = color;
  InvalidateOutline();
}

void TImagingView::SetOutlineColor2(platform::TColor color) {
  dashColor2_ = color;
  InvalidateOutline();
}

void TImagingView::ShowSelection(bool draw) {
  // The flag comes first because both the timer's condition and the outline's layout read it.
  selVisible_ = true;
  UpdateSelectionTimer();
  if (draw) InvalidateOutline();
}

void TImagingView::HideSelection(bool paint) {
  // What the outline covered is painted over from the back buffer.
  InvalidateOutline();
  // Lowered after the invalidation: a stale layout is then rebuilt while the outline still counts
  // as visible, as a hidden one has no tiles to repaint.
  selVisible_ = false;
  UpdateSelectionTimer();
  if (paint && paintLock_ == 0) Paint();
}

void TImagingView::MoveSelectionBy(int dx, int dy) {
  // A rectangle comes back from MoveSelection with an empty mask, so the fill below is what makes
  // it a selection again.
  MoveSelection(dx, dy, (selectionOptions_ & iesoCutBorders) != 0);
  PolygonToMask();
}

void TImagingView::DoBeforeSelectionChange() {
  // The handler runs with the saved base in force, so positions it passes to the view are read in
  // that base. The guard's destructor swaps back even when the handler throws.
  std::swap(selectionBase_, savedSelectionBase_);
  struct Back {
    TImagingView* v;
    ~Back() { std::swap(v->selectionBase_, v->savedSelectionBase_); }
  } back{this};
  if (OnBeforeSelectionChange) OnBeforeSelectionChange(this);
}

void TImagingView::DoSelectionChanging() {
  std::swap(selectionBase_, savedSelectionBase_);
  struct Back {
    TImagingView* v;
    ~Back() { std::swap(v->selectionBase_, v->savedSelectionBase_); }
  } back{this};
  if (OnSelectionChanging) OnSelectionChanging(this);
}

void TImagingView::DoSelectionChange() {
  std::swap(selectionBase_, savedSelectionBase_);
  struct Back {
    TImagingView* v;
    ~Back() { std::swap(v->selectionBase_, v->savedSelectionBase_); }
  } back{this};
  if (OnSelectionChange) OnSelectionChange(this);
}

// ---- Builders of the mouse gestures ----

void TImagingView::SelectRectTo(int x, int y, uint16_t shift) {
  AutoScrollToMouse();
  if (selectionRatio_ == 0) {
    // Fixed size: the box is centred on the mouse.
    const int hw = Nearest(FixedSelectionWidth * scaleX_) / 2;
    const int hh = Nearest(FixedSelectionHeight * scaleY_) / 2;
    anchor_ = TPoint{x - hw, y - hh};
    x = x + hw - 1;
    y = y + hh - 1;
  }
  // A selection that cannot be resized must keep its size at the border, so it is shifted inside
  // instead of being clamped smaller.
  const bool keepInside = !(selectionOptions_ & iesoSizeable);
  if (shift & iessShift) {
    // The rubber rectangle of this drag is replaced, not accumulated.
    if (GetSelectionPointCount() > downPointCount_) RemoveLastPolygon();
    // Operation 1 sets the separator itself, which is why none is added here as it is in
    // SelectCircleTo.
    MakeSelectionRect(anchor_.X, anchor_.Y, x, y, 1, (shift & iessAlt) != 0, keepInside);
  } else {
    MakeSelectionRect(anchor_.X, anchor_.Y, x, y, 0, (shift & iessAlt) != 0, keepInside);
  }
  DoSelectionChanging();
}

void TImagingView::SelectCircleTo(int x, int y, uint16_t shift) {
  AutoScrollToMouse();
  if (selectionRatio_ == 0) {
    const int hw = Nearest(FixedSelectionWidth * scaleX_) / 2;
    const int hh = Nearest(FixedSelectionHeight * scaleY_) / 2;
    // Unlike in SelectRectTo, the anchor is the centre of the ellipse, so the mouse position
    // becomes the anchor and x, y move out by half the size.
    anchor_ = TPoint{x, y};
    x += hw;
    y += hh;
  }
  if (shift & iessShift) {
    if (GetSelectionPointCount() > downPointCount_) RemoveLastPolygon();
    AddSelectionBreak();
  } else {
    ClearPolygon();
  }
  const int dx = std::abs(anchor_.X - x), dy = std::abs(anchor_.Y - y);
  int rx = dx, ry = dy;
  // Alt makes a circle from the larger distance. With a positive ratio that distance is the
  // horizontal radius and the vertical one follows from it.
  if ((shift & iessAlt) && selectionRatio_ == -1) {
    rx = ry = std::max(dx, dy);
  } else if (selectionRatio_ > 0) {
    rx = std::max(dx, dy);
    ry = Nearest(rx * selectionRatio_);
  }
  const int ex = Trunc(rx * invScaleX_), ey = Trunc(ry * invScaleY_);
  // About one point per pixel of the smaller radius's circumference, but at least 50: radii of 10
  // and 20 give 62 points, a radius of 5 would give 31 and gets 50.
  const int n = std::max(Trunc(std::min(ex, ey) * 2 * M_PI), 50);
  TPoint c{ScreenToBitmapX(anchor_.X), ScreenToBitmapY(anchor_.Y)};
  if (TIELayer* layer = GetCurrentLayer())
    c = TPoint{layer->ScreenToLayerX(anchor_.X), layer->ScreenToLayerY(anchor_.Y)};
  const int w = image_->Width(), h = image_->Height();
  selectionExists_ = true;
  for (int k = 0; k < n; ++k) {
    const double t = 2 * M_PI / n * k;
    // Parts beyond the picture are pressed flat against its border. The last angle stops one step
    // short of the full circle, as the closing edge is drawn from the last point to the first.
    AppendSelectionPoint(TPoint{std::clamp(Nearest(c.X + std::cos(t) * ex), 0, w),
                                std::clamp(Nearest(c.Y + std::sin(t) * ey), 0, h)});
  }
  ShowSelection(true);
  DoSelectionChanging();
}

void TImagingView::SelectMagicWand(int x, int y, bool add) {
  if (selectionBase_ == iesbClientArea) {
    const TPoint p = ClientToBitmap(x, y);
    x = p.X, y = p.Y;
  }
  const int w = image_->Width(), h = image_->Height();
  if (x < 0 || x > w || y < 0 || y > h) return;
  const std::vector<TPoint> traced = TraceColorRegion(image_, x, y, false, MagicWandTolerance);
  // When the trace finds nothing, the selection stays as it was and the view is merely painted.
  if (!traced.empty()) {
    selectionExists_ = true;
    if (add && !selPoints_.empty()) {
      AddSelectionBreak();
    } else {
      ClearPolygon();
      selMask_.Clear();
    }
    for (const TPoint& p : traced)
      AppendSelectionPoint(TPoint{std::clamp(p.X, 0, w), std::clamp(p.Y, 0, h)});
    if (!add) selMask_.Clear();
    PolygonToMask();
    ShowSelection(true);
  }
  backBufferDirty_ = true;
  Paint();
}

void TImagingView::EndPolygonSelection(bool add, bool dropLastPoint) {
  if (dropLastPoint && !selPoints_.empty()) {
    // The rest is copied and appended anew because the dropped point may have set an edge of the
    // box. Separators left at the end go as well.
    std::vector<TPoint> kept(selPoints_.begin(), selPoints_.end() - 1);
    while (!kept.empty() && IsBreak(kept.back())) kept.pop_back();
    ClearPolygon();
    for (const TPoint& p : kept) AppendSelectionPoint(p);
  }
  if (!add) selMask_.Clear();
  PolygonToMask();
  updateReason_ = 3;
  Update();
  // The outline is laid out open while this flag is set and the getters use the polygon's box. The
  // flag falls before the version is raised and the handler runs, so both see the finished
  // polygon.
  drawingPolygon_ = false;
  SelectionModified();
  DoSelectionChange();
}

// ---- Moving ----

void TImagingView::TranslatePolygon(int dx, int dy, bool cutBorders) {
  // Marks the old place for repainting; MoveSelection does the same for the new place afterwards.
  if (paintLock_ == 0) InvalidateOutline();
  const int w = image_->Width(), h = image_->Height();
  if (cutBorders) {
    // Part of the box stays on the picture.
    if (boxX1_ + dx >= w) dx = w - 1 - boxX1_;
    // One row has to remain: in a picture 100 high, a box starting at 80 and moved by 50 is held
    // to 19 and starts at 99.
    if (boxY1_ + dy >= h) dy = h - 1 - boxY1_;
    if (boxX2_ + dx <= 0) dx = 1 - boxX2_;
    if (boxY2_ + dy <= 0) dy = 1 - boxY2_;
  } else {
    // The box stops at the border: starting at 10 and moved by -15, it moves by -10.
    if (boxX1_ + dx < 0) dx = -boxX1_;
    if (boxX2_ + dx > w) dx = w - boxX2_;
    if (boxY1_ + dy < 0) dy = -boxY1_;
    if (boxY2_ + dy > h) dy = h - boxY2_;
    // A box larger than the picture cannot be kept inside: it stays.
    if (boxX1_ + dx < 0 || boxX2_ + dx > w) dx = 0;
    if (boxY1_ + dy < 0 || boxY2_ + dy > h) dy = 0;
  }
  if (dx == 0 && dy == 0) return;
  // With cutBorders the part beyond the border is flattened onto it, in the box as in the points,
  // and moving back does not restore the shape.
  boxX1_ = std::clamp(boxX1_ + dx, 0, w);
  boxX2_ = std::clamp(boxX2_ + dx, 0, w);
  boxY1_ = std::clamp(boxY1_ + dy, 0, h);
  boxY2_ = std::clamp(boxY2_ + dy, 0, h);
  for (TPoint& p : selPoints_) {
    // A separator is marked by its X, so shifting it would turn it into an ordinary point.
    if (IsBreak(p)) continue;
    p.X = std::clamp(p.X + dx, 0, w);
    p.Y = std::clamp(p.Y + dy, 0, h);
  }
  SelectionModified();
}

void TImagingView::MoveSelection(int dx, int dy, bool cutBorders) {
  movingRect_ = SelectionIsRectangle();
  if (movingRect_)
    selMask_.Clear();  // rebuilt from the polygon when the move ends
  else
    selMask_.Translate(dx, dy, cutBorders);
  SelectionModified();
  // Even a move by nothing has emptied a rectangle's mask by now, so PolygonToMask has to follow
  // in either case.
  if (dx == 0 && dy == 0) return;
  TranslatePolygon(dx, dy, cutBorders);
  InvalidateOutline();
  if (isNavigator_) Paint();
}

// ---- Grips ----

TIEGrip TImagingView::ResizeSelectionByGrip(TIEGrip grip, int x, bool keepRatio, int y) {
  // Works out the new rectangle from the mouse and writes only the polygon. The result is the grip
  // that is held from now on: it changes when the mouse crosses the opposite edge, so the caller
  // has to carry it into the next call.
  if (!SelectionIsRectangle()) return grip;
  if (TIELayer* layer = GetCurrentLayer()) {
    const int bx = layer->ScreenToLayerX(x), by = layer->ScreenToLayerY(y);
    x = bx, y = by;
  }
  const int X1 = gripStartBox_[0], Y1 = gripStartBox_[1];
  const int X2 = gripStartBox_[2], Y2 = gripStartBox_[3];
  // The start box counts its last pixel in, so 10 to 29 is 20 wide. Taking the ratio from it
  // rather than from the current box keeps rounding from adding up during a drag.
  const int W = X2 - X1 + 1, H = Y2 - Y1 + 1;
  if (H == 0) return grip;
  // r is width divided by height, the reciprocal of selectionRatio_: a ratio of 0.5 gives r = 2.
  const double r = selectionRatio_ > 0 ? 1 / selectionRatio_ : static_cast<double>(W) / H;
  const int w = image_->Width(), h = image_->Height();
  // The steps back stop at the picture's size: no endless walk.
  const int limit = w + h + 2;
  if (keepRatio) {
    // The opposite corner stays put and y follows from the new width. For a start box of 10, 10,
    // 29, 19 and r = 2, x = 20 gives (38 - 10 + 2) / 2 = 15, so 10 columns and 5 rows remain.
    auto topLeftY = [&] { return Nearest((Y2 * r + (x - X2 - 1) + r) / r); };
    auto bottomRightY = [&] { return Nearest((Y1 * r + (x - X1 + 1) - r) / r); };
    switch (grip) {
      case TIEGrip::ieTopLeft:
      case TIEGrip::ieLeftSide:
        y = topLeftY();
        // Where the ratio would push y above the picture, x walks back until y fits.
        for (int i = 0; y < 0 && i < limit; ++i) ++x, y = topLeftY();
        grip = TIEGrip::ieTopLeft;
        break;
      case TIEGrip::ieTopRight:
        y = Nearest((Y2 * r + (X1 - x - 1)) / r);
        for (int i = 0; y < 0 && i < limit; ++i) --x, y = Nearest((Y2 * r + (X1 - x - 1)) / r);
        break;
      case TIEGrip::ieBottomRight:
      case TIEGrip::ieRightSide:
        y = bottomRightY();
        grip = TIEGrip::ieBottomRight;
        break;
      case TIEGrip::ieBottomLeft:
        y = Nearest((Y1 * r + (X2 - x + 1) + r) / r);
        for (int i = 0; y > h && i < limit; ++i) ++x, y = Nearest((Y1 * r + (X2 - x + 1) + r) / r);
        break;
      case TIEGrip::ieTopSide:
        // The same relation solved for x: in the example above, y = 15 gives 30 - 38 - 2 + 30 =
        // 20. A side grip changes both dimensions here, so it goes on as a corner.
        x = Nearest(y * r - Y2 * r - r + X2 + 1);
        for (int i = 0; x < 0 && i < limit; ++i) ++y, x = Nearest(y * r - Y2 * r - r + X2 + 1);
        grip = TIEGrip::ieTopLeft;
        break;
      case TIEGrip::ieBottomSide:
        x = Nearest(y * r - Y1 * r + r + X1 - 1);
        for (int i = 0; x > w && i < limit; ++i) --y, x = Nearest(y * r - Y1 * r + r + X1 - 1);
        grip = TIEGrip::ieBottomRight;
        break;
      default:
        break;
    }
  }
  // The mouse names the last pixel inside, the box an exclusive edge, hence one more on the right
  // and, below, at the bottom.
  if (grip == TIEGrip::ieTopRight || grip == TIEGrip::ieBottomRight || grip == TIEGrip::ieRightSide)
    ++x;
  if (grip == TIEGrip::ieBottomRight || grip == TIEGrip::ieBottomLeft ||
      grip == TIEGrip::ieBottomSide)
    ++y;
  // Edges the grip does not hold keep their present place. A held edge that lands on its opposite
  // is set one pixel off, so the rectangle does not collapse and keeps passing
  // SelectionIsRectangle.
  int left = boxX1_, top = boxY1_, right = boxX2_, bottom = boxY2_;
  if (grip == TIEGrip::ieTopLeft || grip == TIEGrip::ieBottomLeft || grip == TIEGrip::ieLeftSide)
    left = x == right ? x - 1 : x;
  if (grip == TIEGrip::ieTopRight || grip == TIEGrip::ieBottomRight || grip == TIEGrip::ieRightSide)
    right = x == left ? x + 1 : x;
  if (grip == TIEGrip::ieTopLeft || grip == TIEGrip::ieTopRight || grip == TIEGrip::ieTopSide)
    top = y == bottom ? y - 1 : y;
  if (grip == TIEGrip::ieBottomRight || grip == TIEGrip::ieBottomLeft ||
      grip == TIEGrip::ieBottomSide)
    bottom = y == top ? y + 1 : y;
  // The mouse has crossed the opposite side, so left and right grips change roles. The tables are
  // indexed by the grip's number and must follow the order of TIEGrip.
  if (left > right) {
    static constexpr TIEGrip mirror[] = {TIEGrip::ieNone,        TIEGrip::ieTopRight,
                                         TIEGrip::ieTopLeft,     TIEGrip::ieBottomLeft,
                                         TIEGrip::ieBottomRight, TIEGrip::ieRightSide,
                                         TIEGrip::ieLeftSide,    TIEGrip::ieTopSide,
                                         TIEGrip::ieBottomSide,  TIEGrip::ieRotationCenter};
    grip = mirror[static_cast<int>(grip)];
  }
  // Works on the grip already mirrored above: a top left corner dragged past both sides becomes
  // top right, then bottom right.
  if (bottom < top) {
    static constexpr TIEGrip mirror[] = {
        TIEGrip::ieNone,    TIEGrip::ieBottomLeft,    TIEGrip::ieBottomRight, TIEGrip::ieTopRight,
        TIEGrip::ieTopLeft, TIEGrip::ieLeftSide,      TIEGrip::ieRightSide,   TIEGrip::ieBottomSide,
        TIEGrip::ieTopSide, TIEGrip::ieRotationCenter};
    grip = mirror[static_cast<int>(grip)];
  }
  // The edges had to be copied before this, as it zeroes the box.
  ClearPolygon();
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (keepRatio) {
    // c is height divided by width. If the bottom meets the border, the width is cut to match:
    // with c = 0.5, h = 100, top = 80 and left = 10, right becomes (5 + 19) / 0.5 = 48.
    const double c = 1 / r;
    if (bottom >= h)
      right = Nearest((c * left + (h - top - 1)) / c);
    else if (top < 0)
      left = Nearest((c * right - bottom) / c);
    else if (right >= w)
      bottom = Nearest(c * (w - left - 1) + top);
    else if (left < 0)
      top = Nearest(bottom - c * right);
  }
  left = std::clamp(left, 0, w);
  right = std::clamp(right, 0, w);
  top = std::clamp(top, 0, h);
  bottom = std::clamp(bottom, 0, h);
  // The corrections for the ratio can turn the edges round again, so they are sorted once more.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  for (const TPoint p :
       {TPoint{left, top}, TPoint{right, top}, TPoint{right, bottom}, TPoint{left, bottom}})
    AppendSelectionPoint(p);
  ShowSelection(true);
  return grip;
}

// Separators would be converted like points, so this is meant for a list that has passed
// SelectionIsRectangle.
std::vector<TPoint> TImagingView::SelectionClientVertices() const {
  std::vector<TPoint> v;
  for (const TPoint& p : selPoints_) v.push_back(BitmapToClient(p.X, p.Y));
  return v;
}

TIEGrip TImagingView::FindSelectionGrip(int x, int y) {
  if (!selVisible_ || !(selectionOptions_ & iesoSizeable) || !SelectionIsRectangle() ||
      drawingRect_)
    return TIEGrip::ieNone;
  const std::vector<TPoint> v = SelectionClientVertices();
  constexpr int g = 5;
  // Corners are tried before sides, since near a corner both would match and the corner has to
  // win.
  for (int i = 0; i < 4; ++i)
    if (std::abs(x - v[i].X) <= g && std::abs(y - v[i].Y) <= g) return static_cast<TIEGrip>(i + 1);
  const int l = std::min(v[0].X, v[2].X), r = std::max(v[0].X, v[2].X);
  const int t = std::min(v[0].Y, v[2].Y), b = std::max(v[0].Y, v[2].Y);
  // Within less than three pixels of a side; the vertical sides are asked first.
  if (DistanceToSegment(x, y, l, t, l, b) < 3) return TIEGrip::ieLeftSide;
  if (DistanceToSegment(x, y, r, t, r, b) < 3) return TIEGrip::ieRightSide;
  if (DistanceToSegment(x, y, l, t, r, t) < 3) return TIEGrip::ieTopSide;
  if (DistanceToSegment(x, y, l, b, r, b) < 3) return TIEGrip::ieBottomSide;
  return TIEGrip::ieNone;
}

TIEGrip TImagingView::GetGripAt(int x, int y, uint16_t shift) {
  // With Shift held a drag adds another polygon, so it must not catch a grip.
  return (shift & iessShift) ? TIEGrip::ieNone : FindSelectionGrip(x, y);
}

// Gives 0 for a move and -1 for none, the values moveState_ uses.
int TImagingView::HitTestSelectionMove(int x, int y, uint16_t shift) {
  if ((shift & iessShift) || selMask_.IsEmpty() || drawingRect_ || drawingPolygon_ ||
      drawingCircle_)
    return -1;
  TPoint p{ScreenToBitmapX(x), ScreenToBitmapY(y)};
  if (TIELayer* layer = GetCurrentLayer())
    p = TPoint{layer->ScreenToLayerX(x), layer->ScreenToLayerY(y)};
  // Points outside are sorted out here, before the mask is asked for a pixel.
  if (p.X < 0 || p.Y < 0 || p.X >= selMask_.Width || p.Y >= selMask_.Height) return -1;
  return selMask_.IsPointInside(p.X, p.Y) && (selectionOptions_ & iesoMoveable) ? 0 : -1;
}

}  // namespace imaging

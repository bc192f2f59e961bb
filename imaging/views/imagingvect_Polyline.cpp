// Polylines and angles made and edited with the mouse: clicks (or a drag,
// freehand) add the points of a polyline, three clicks make an angle, and
// the points of the one selected polyline can be dragged, removed with a
// Ctrl-click and added by clicking on a segment.
#include <cmath>
#include <cstdlib>

#include "imaging/core/ieutils_Geometry.h"
#include "imaging/views/imagingvect.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;

namespace {

// Marks an angle point not yet placed. PressAngle tells the second click from the third by
// points[1].X still holding it, so it must stay outside the range of real bitmap coordinates.
constexpr int kUnset = -1000000;

}  // namespace

// The box is centred on the vertex, points[1], and reaches as far each way as the larger X and the
// larger Y of the two ends lie from it. Vertex (10,10) with ends (30,10) and (10,40) gives 20 and
// 30, so the box is -10,-20 to 30,40.
TRect AngleBounds(const std::array<TPoint, 3>& points) {
  const TPoint& v = points[1];
  const int mx = std::max(points[0].X, points[2].X), my = std::max(points[0].Y, points[2].Y);
  const int dx = std::abs(v.X - mx), dy = std::abs(v.Y - my);
  return TRect{v.X - dx, v.Y - dy, v.X + dx, v.Y + dy};
}

void TImagingVect::ClearPolylinePoints(int hobj) {
  TIEVRecord* rec = GetObjectRecord(hobj);
  if (!rec) return;
  rec->Points.clear();
  rec->PointBounds = TRect{0, 0, 0, 0};
}

// ---- Hit tests on the selected polyline ----

int TImagingVect::PolylinePointAt(int x, int y) {
  // The size is tested first because selection_[0] may be read only when something is selected.
  if (selection_.size() != 1 || records_[selection_[0]].Kind != vkPolyline) return -1;
  const std::vector<TPoint>& pts = records_[selection_[0]].ScreenPoints;
  for (int i = 0; i < static_cast<int>(pts.size()); ++i)
    if (std::abs(x - pts[i].X) <= 3 && std::abs(y - pts[i].Y) <= 3) return i;
  return -1;
}

// Segment i runs from point i to point i + 1, and the closing segment of a closed polyline is n -
// 1, so a new point goes in at the result plus one in either case. The first segment near enough
// wins.
int TImagingVect::PolylineSegmentAt(int x, int y) {
  if (selection_.size() != 1 || records_[selection_[0]].Kind != vkPolyline) return -1;
  const TIEVRecord& rec = records_[selection_[0]];
  const std::vector<TPoint>& pts = rec.ScreenPoints;
  const int n = static_cast<int>(pts.size());
  for (int i = 0; i + 1 < n; ++i)
    if (DistanceToSegment(x, y, pts[i].X, pts[i].Y, pts[i + 1].X, pts[i + 1].Y) < 1.5) return i;
  // With two points the closing segment would be segment 0 over again.
  if (rec.Closed && n > 2 &&
      DistanceToSegment(x, y, pts[n - 1].X, pts[n - 1].Y, pts[0].X, pts[0].Y) < 1.5)
    return n - 1;
  return -1;
}

// ---- Building ----

void TImagingVect::PressPolyline(uint16_t shift, TPoint p) {
  // The record is looked up as well, so if the polyline under construction is gone, the click
  // starts a new one instead of adding to it.
  if (creating_ == vkPolyline && GetObjectRecord(buildingPolyline_)) {
    if (shift & iessCtrl) {
      ConstrainTo45Degrees(polylineLast_.X, polylineLast_.Y, p.X, p.Y);
      press_ = p;
    }
    // Kept in screen coordinates and after the Ctrl constraint, so the next constrained point is
    // measured from where this one was really put.
    polylineLast_ = p;
    AddPolylinePoint(buildingPolyline_, ScreenToBitmapX(p.X), ScreenToBitmapY(p.Y));
    if (doubleClick_ && PolylineEnding == 0) {
      FinishPolyline();
      changed_ = false;  // the press that started it keeps its snapshot
    }
  } else {
    creating_ = vkPolyline;
    ClearPolylinePoints(IEV_TEMPLATE);
    template_.Kind = vkPolyline;
    // An inside-out box, with the minimum above the maximum, stands for no extent yet.
    template_.X1 = template_.Y1 = 1000000;
    template_.X2 = template_.Y2 = -1000000;
    changed_ = true;
    buildingPolyline_ = AddObject(template_);
    polylineLast_ = p;
    AddPolylinePoint(buildingPolyline_, ScreenToBitmapX(p.X), ScreenToBitmapY(p.Y));
    ClearSelectionAndUpdate();
  }
  Update();
}

// Needs a valid buildingPolyline_, which PressPolyline has checked. The extents are copied out
// before the notifications, because rec points into the records_ vector and would dangle if a
// handler made it grow.
void TImagingVect::FinishPolyline() {
  const int h = buildingPolyline_;
  const TIEVRecord& rec = records_[h];
  template_.X1 = rec.X1;
  template_.Y1 = rec.Y1;
  template_.X2 = rec.X2;
  template_.Y2 = rec.Y2;
  SelectAndNotify(h);
  DoObjectsChanged();
  DoNewObject(h);
  creating_ = vkNone;
  buildingPolyline_ = -1;
}

// The first click adds the object with one point set, the second sets the vertex, and the third
// sets the other end and finishes. The extents stay inside-out until that third click.
void TImagingVect::PressAngle(uint16_t shift, TPoint p) {
  TIEVRecord* angle = creating_ == vkAngle ? GetObjectRecord(buildingAngle_) : nullptr;
  if (!angle) {
    changed_ = true;
    creating_ = vkAngle;
    template_.Kind = vkAngle;
    template_.AnglePoints = {TPoint{ScreenToBitmapX(p.X), ScreenToBitmapY(p.Y)},
                             TPoint{kUnset, kUnset}, TPoint{kUnset, kUnset}};
    template_.X1 = template_.Y1 = 1000000;
    template_.X2 = template_.Y2 = -1000000;
    buildingAngle_ = AddObject(template_);
    ClearSelectionAndUpdate();
  } else {
    auto& pts = angle->AnglePoints;
    const int k = pts[1].X == kUnset ? 1 : 2;
    if (shift & iessCtrl) {
      // The stored points are in bitmap coordinates but p is in screen ones, so the previous point
      // is converted back before the two are compared.
      ConstrainTo45Degrees(BitmapToScreenX(pts[k - 1].X), BitmapToScreenY(pts[k - 1].Y), p.X, p.Y);
      press_ = p;
    }
    pts[k] = TPoint{ScreenToBitmapX(p.X), ScreenToBitmapY(p.Y)};
    if (k == 2) {
      const TRect r = AngleBounds(pts);
      angle->X1 = template_.X1 = r.Left;
      angle->Y1 = template_.Y1 = r.Top;
      angle->X2 = template_.X2 = r.Right;
      angle->Y2 = template_.Y2 = r.Bottom;
      const int h = buildingAngle_;
      SelectAndNotify(h);
      DoObjectsChanged();
      DoNewObject(h);
      creating_ = vkNone;
      buildingAngle_ = -1;
    }
  }
  Update();
}

// ---- Editing the points of the selected polyline ----

void TImagingVect::DragPolylinePoint(TPoint p) {
  TIEVRecord& rec = records_[selection_[0]];
  if (heldPoint_ >= static_cast<int>(rec.Points.size())) return;
  DoObjectsChanging();
  AutoScrollToMouse();
  // The whole way from the press is rounded, and only its difference from the offset already
  // applied moves the point. At 400% zoom single-pixel steps would each round to 0, while four of
  // them together give 1.
  const TPoint offset{int(std::lround((p.X - press_.X) * 100.0 / ZoomX())),
                      int(std::lround((p.Y - press_.Y) * 100.0 / ZoomY()))};
  const int dx = offset.X - dragOffset_.X, dy = offset.Y - dragOffset_.Y;
  dragOffset_ = offset;
  if (dx == 0 && dy == 0) return;
  rec.Points[heldPoint_].X += dx;
  rec.Points[heldPoint_].Y += dy;
  FitPolylineBounds(rec);
  pointsEdited_ = true;
  Update();
}

void TImagingVect::ReleasePolylinePoint(uint16_t shift, int x, int y) {
  if (selection_.size() != 1 || records_[selection_[0]].Kind != vkPolyline) return;
  TIEVRecord& rec = records_[selection_[0]];
  const int n = static_cast<int>(rec.Points.size());
  // A removal leaves at least two points.
  if (heldPoint_ >= 0 && heldPoint_ < n && (shift & iessCtrl) && n > 2) {
    DoObjectsChanging();
    rec.Points.erase(rec.Points.begin() + heldPoint_);
    FitPolylineBounds(rec);
    pointsEdited_ = true;
  }
  if (heldSegment_ >= 0 && heldSegment_ < n) {
    // The release point taken back into the polyline's own space, so that
    // it is drawn where it was clicked.
    const TRect& b = rec.PointBounds;
    const double spanX = b.Right - b.Left, spanY = b.Bottom - b.Top;
    // Scale from the polyline's own space to the bitmap. With Left 10, Right 110, X1 100 and X2
    // 300 it is 2, and a click at bitmap X 200 becomes (200 + 20 - 100) / 2 = 60.
    double sx = spanX != 0 ? (rec.X2 - rec.X1) / spanX : 1.0;
    double sy = spanY != 0 ? (rec.Y2 - rec.Y1) / spanY : 1.0;
    // An object with no width or height would give 0 here, and the scale is divided by below.
    if (sx == 0) sx = 1.0;
    if (sy == 0) sy = 1.0;
    const TPoint q = FreePolylinePoints ? TPoint{x, y} : LimitToImage(x, y);
    const double bx = ScreenToBitmapX(q.X), by = ScreenToBitmapY(q.Y);
    const TPoint inserted{int(std::lround((bx + b.Left * sx - rec.X1) / sx)),
                          int(std::lround((by + b.Top * sy - rec.Y1) / sy))};
    DoObjectsChanging();
    // For the closing segment this position is the end of the list, so the new point is appended.
    rec.Points.insert(rec.Points.begin() + heldSegment_ + 1, inserted);
    FitPolylineBounds(rec);
    // Let go of, so that another release does not insert a second point.
    heldSegment_ = -1;
    pointsEdited_ = true;
  }
}

}  // namespace imaging

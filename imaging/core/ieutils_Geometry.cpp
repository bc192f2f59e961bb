// Products of coordinates are taken in 64 bits or doubles: the views pass
// zoomed screen positions, and 32-bit squares of those overflow.
#include "imaging/core/ieutils_Geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

namespace imaging {

namespace {

// Distance that stands for "out of reach"; being finite, it can still be compared and passed
// through std::min.
constexpr double kFar = 1000000;

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
inline int RoundHalfEven(double v) {
  return static_cast<int>(std::nearbyint(v));
}

// Every shift of a pen of that width about its centre line: -(w div 2) .. w div 2.
inline int PenReach(int penWidth) {
  // Widths 4 and 5 both reach 2 pixels to each side; 1, 0 and negative widths reach none.
  return penWidth > 1 ? penWidth / 2 : 0;
}

}  // namespace

bool PointInRect(int x, int y, int x1, int y1, int x2, int y2) {
  return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}

bool PointInRectUnordered(int x, int y, int x1, int y1, int x2, int y2) {
  return PointInRect(x, y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

bool RectsIntersect(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2) {
  // The boxes overlap unless one lies wholly past the other on some axis. Only A is put in order
  // here, so B must come with bx1 <= bx2 and by1 <= by2.
  return !(std::max(ax1, ax2) < bx1 || std::min(ax1, ax2) > bx2 || std::max(ay1, ay2) < by1 ||
           std::min(ay1, ay2) > by2);
}

int SegmentRectRelation(int rx1, int ry1, int rx2, int ry2, int px1, int py1, int px2, int py2) {
  const bool xi1 = rx1 <= px1 && px1 <= rx2, xi2 = rx1 <= px2 && px2 <= rx2;
  const bool yi1 = ry1 <= py1 && py1 <= ry2, yi2 = ry1 <= py2 && py2 <= ry2;
  if ((xi1 != xi2 && (yi1 || yi2)) || ((xi1 || xi2) && yi1 != yi2) || (xi1 != xi2 && yi1 != yi2))
    return 1;
  // Result 2 needs both ends inside on both axes; since the rectangle is convex, the whole segment
  // is then inside.
  return xi1 && xi2 && yi1 && yi2 ? 2 : 0;
}

double PointDistance(int x1, int y1, int x2, int y2) {
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  return std::sqrt(dx * dx + dy * dy);
}

double DistanceToLine(int px, int py, int x1, int y1, int x2, int y2) {
  // (a, b) is the line's normal, and a * x + b * y + c is zero on the line. For the line
  // (0,0)-(10,0) and the point (3,4), a = 0, b = 10, c = 0, giving 40 / 10 = 4. Two equal points
  // have no normal and would divide by zero, hence the fallback.
  const int64_t a = int64_t{y1} - y2, b = int64_t{x2} - x1;
  if (a == 0 && b == 0) return PointDistance(px, py, x1, y1);
  const double c = static_cast<double>(x1) * y2 - static_cast<double>(x2) * y1;
  return std::fabs(static_cast<double>(px) * a + static_cast<double>(py) * b + c) /
         std::sqrt(static_cast<double>(a * a + b * b));
}

double DistanceToSegment(int px, int py, int x1, int y1, int x2, int y2) {
  if (x1 == x2 && y1 == y2) return PointDistance(px, py, x1, y1);
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  // Position of the point's projection along the segment, 0 at the first end and 1 at the second.
  // For (0,0)-(10,0) and the point (13,4), t is 1.3, so the distance to (10,0) counts, which is 5.
  // The early return for equal ends keeps the divisor above zero.
  const double t = ((static_cast<double>(px) - x1) * dx + (static_cast<double>(py) - y1) * dy) /
                   (dx * dx + dy * dy);
  auto toEnd = [&](int ex, int ey) {
    if (std::llabs(int64_t{px} - ex) > 45000 || std::llabs(int64_t{py} - ey) > 45000) return kFar;
    return PointDistance(px, py, ex, ey);
  };
  if (t > 1) return toEnd(x2, y2);
  if (t < 0) return toEnd(x1, y1);
  return DistanceToLine(px, py, x1, y1, x2, y2);
}

// Picks in screen pixels: the points are mapped and rounded first, so the pen width is not zoomed.
// A single point forms no segment and gives the same result as no points.
double DistanceToPolyline(int px, int py, const TPoint* points, int count, double originX,
                          double originY, double offsetX, double offsetY, double zoomX,
                          double zoomY, int penWidth, bool closed) {
  double best = kFar;
  if (count <= 0) return best;
  auto map = [&](const TPoint& p) {
    return TPoint{RoundHalfEven((p.X - originX) * zoomX + offsetX),
                  RoundHalfEven((p.Y - originY) * zoomY + offsetY)};
  };
  const int reach = PenReach(penWidth);
  auto segment = [&](TPoint a, TPoint b) {
    // Each segment is measured at every shift of the pen square, so the cost grows with the square
    // of the width: a pen of 5 means 25 measurements per segment.
    for (int dx = -reach; dx <= reach; ++dx)
      for (int dy = -reach; dy <= reach; ++dy)
        best = std::min(best, DistanceToSegment(px, py, a.X + dx, a.Y + dy, b.X + dx, b.Y + dy));
  };
  for (int i = 1; i < count; ++i) segment(map(points[i - 1]), map(points[i]));
  if (closed && count > 1) segment(map(points[count - 1]), map(points[0]));
  return best;
}

// The corners must be ordered, as the filled test relies on PointInRect and the growing by l
// assumes it.
double DistanceToRectangle(int px, int py, int x1, int y1, int x2, int y2, bool filled,
                           int penWidth) {
  double best = INT_MAX;
  const int reach = PenReach(penWidth);
  // A wide pen covers the outline grown and shrunk by up to half its width.
  for (int l = -reach; l <= reach; ++l) {
    // With x from 10 to 20 and a pen of 4, l runs from -2 to 2 and the sides move from 12..18 out
    // to 8..22.
    const int l1 = x1 - l, t1 = y1 - l, r1 = x2 + l, b1 = y2 + l;
    if (filled && PointInRect(px, py, l1, t1, r1, b1)) return 0;
    best = std::min(
        {best, DistanceToSegment(px, py, l1, t1, r1, t1), DistanceToSegment(px, py, r1, t1, r1, b1),
         DistanceToSegment(px, py, r1, b1, l1, b1), DistanceToSegment(px, py, l1, b1, l1, t1)});
  }
  return best;
}

double DistanceToEllipse(int px, int py, int x1, int y1, int x2, int y2, bool filled,
                         int penWidth) {
  double best = INT_MAX;
  const int reach = PenReach(penWidth);
  const int cx = x1 + (x2 - x1) / 2, cy = y1 + (y2 - y1) / 2;
  // From here on the work is done relative to the centre, so the outline points need no offset.
  const int qx = px - cx, qy = py - cy;
  for (int l = -reach; l <= reach; ++l) {
    const int rx = (x2 - x1) / 2 + l, ry = (y2 - y1) / 2 + l;
    // A filled ellipse gets about one sample per pixel of the smaller radius's circumference, an
    // outline an eighth of that: radius 10 gives 62 spokes or 7 chords. The minimum of 2 also
    // covers radii shrunk to zero or below.
    int n = static_cast<int>(2 * std::numbers::pi * std::min(rx, ry));
    if (!filled) n /= 8;
    n = std::max(n, 2);
    TPoint prev{rx, 0};
    // The outline is sampled all round, the closing step back to the first
    // point included.
    for (int k = 1; k <= n; ++k) {
      const double angle = 2 * std::numbers::pi * k / n;
      const TPoint q = k == n ? TPoint{rx, 0}
                              : TPoint{static_cast<int>(rx * std::cos(angle)),
                                       static_cast<int>(ry * std::sin(angle))};
      // A filled shape is measured against spokes from the centre to the outline. Truncation turns
      // distances below 1 into 0, so points lying between two close spokes count as hit.
      if (filled)
        best = std::min(best, std::trunc(DistanceToSegment(qx, qy, 0, 0, q.X, q.Y)));
      else
        best = std::min(best, DistanceToSegment(qx, qy, prev.X, prev.Y, q.X, q.Y));
      prev = q;
    }
  }
  return best;
}

namespace {

template <class Point>
bool EvenOdd(double x, double y, const Point& at, int count) {
  // Counts the edges crossed by a ray going right from the point; an odd number means inside. j
  // trails i and starts at the last point, which supplies the closing edge.
  bool inside = false;
  for (int i = 0, j = count - 1; i < count; j = i++) {
    const auto [xi, yi] = at(i);
    const auto [xj, yj] = at(j);
    // The half-open y ranges count a vertex shared by two edges once and skip horizontal edges, so
    // the division never meets yj == yi. In the square 0..10, x = 0 is therefore inside and x = 10
    // outside.
    if (((y >= yi && y < yj) || (y >= yj && y < yi)) && x < xi + (xj - xi) * (y - yi) / (yj - yi))
      inside = !inside;
  }
  return inside;
}

}  // namespace

bool PointInPolygon(int x, int y, const TPoint* points, int lastIndex) {
  return EvenOdd(
      x, y,
      [points](int i) {
        return std::pair<double, double>{points[i].X, points[i].Y};
      },
      lastIndex + 1);
}

bool PointInScaledPolygon(int x, int y, const TPoint* points, int count, double originX,
                          double originY, double offsetX, double offsetY, double zoomX,
                          double zoomY) {
  if (count <= 0) return false;
  return EvenOdd(
      x, y,
      [&](int i) {
        // Vertices stay unrounded here, unlike in DistanceToPolyline.
        return std::pair<double, double>{(points[i].X - originX) * zoomX + offsetX,
                                         (points[i].Y - originY) * zoomY + offsetY};
      },
      count);
}

void RotatePoints(TPoint* points, int lastIndex, double cx, double cy, double degrees) {
  // The angle is negated because screen y grows downward: turning (10, 0) about the origin by 90
  // gives (0, -10), which is up.
  const double a = -degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  for (int i = 0; i <= lastIndex; ++i) {
    const double x = points[i].X - cx, y = points[i].Y - cy;
    // The offset from the centre is cut toward zero, so repeated small turns pull the points
    // inward; turn from the original points instead.
    points[i].X = static_cast<int>(cx + std::trunc(c * x - s * y));
    points[i].Y = static_cast<int>(cy + std::trunc(s * x + c * y));
  }
}

void BezierPoints(TPoint p0, TPoint p1, TPoint p2, TPoint p3, TPoint* out, int count) {
  const double step = count > 0 ? 1.0 / count : 0;
  double t = 0;
  for (int i = 0; i < count; ++i) {
    // The last point is set to t = 1 because summed steps may miss it; the curve thus ends exactly
    // on P3. P0 itself is not written, so the caller must start its line there.
    t = i == count - 1 ? 1 : t + step;
    const double u = 1 - t, a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
    out[i] = {RoundHalfEven(a * p0.X + b * p1.X + c * p2.X + d * p3.X),
              RoundHalfEven(a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y)};
  }
}

void ConstrainTo45Degrees(int x0, int y0, int& x, int& y) {
  // k is what separates the drag from a true diagonal. Offsets that differ by more than 30 pixels
  // snap to an axis: a drag of (100, 20) becomes (100, 0).
  const int e = std::abs(x - x0), f = std::abs(y - y0), k = std::abs(e - f);
  if (f > e + 30) {
    x = x0;
  } else if (f < e - 30) {
    y = y0;
  } else if (x > x0 && y > y0) {
    (e >= f ? y : x) += k;
  } else if (x < x0 && y < y0) {
    (e >= f ? x : y) += k;
  } else if (x < x0) {
    if (e >= f)
      y += k;
    else
      x -= k;
  } else if (y < y0) {
    if (e >= f)
      y -= k;
    else
      x += k;
  }
}

}  // namespace imaging

// Measures of the view's selection in the chosen unit: the area inside its
// polygons (or its mask) and the length of their outlines.
#include <cmath>

#include "imaging/core/iemask.h"
#include "imaging/views/imagingvect.h"

namespace imaging {

namespace {

// The x of the point that separates one polygon of a selection from the next.
constexpr int kPolygonBreak = 1048575;

}  // namespace

double TImagingVect::MeasureSelectionArea() {
  double ux, uy;
  UnitsPerPixel(mUnit_, ux, uy);
  const double c = ux * uy;
  const std::vector<platform::TPoint>& p = GetSelectionPolygon();
  if (p.size() > 2) {
    // The trapezoids under each polygon's edges, the last edge closing it.
    double sum = 0;
    size_t first = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i].X == kPolygonBreak) {
        first = i + 1;
        continue;
      }
      const bool last = i + 1 == p.size() || p[i + 1].X == kPolygonBreak;
      const platform::TPoint& q = last ? p[first] : p[i + 1];
      sum += c * (double(p[i].X) - q.X) * (double(q.Y) + p[i].Y);
    }
    return std::abs(sum / 2);
  }
  const TIEMask& m = GetSelectionMask();
  if (m.IsEmpty() || m.BitsPerPixel != 1) return 0;
  int64_t set = 0;
  for (int y = m.Y1; y <= m.Y2; ++y)
    for (int x = m.X1; x <= m.X2; ++x) set += m.GetPixel(x, y) != 0;
  return c * double(set);
}

double TImagingVect::MeasureSelectionLength() {
  double ux, uy;
  UnitsPerPixel(mUnit_, ux, uy);
  const std::vector<platform::TPoint>& p = GetSelectionPolygon();
  if (p.size() < 2) return 0;
  const auto dist = [&](const platform::TPoint& a, const platform::TPoint& b) {
    return std::hypot(ux * (double(b.X) - a.X), uy * (double(b.Y) - a.Y));
  };
  double sum = 0;
  size_t first = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i].X == kPolygonBreak) {
      first = i + 1;
      continue;
    }
    // A polygon's last point closes it back to its first.
    sum += p[i + 1].X == kPolygonBreak ? dist(p[i], p[first]) : dist(p[i], p[i + 1]);
  }
  if (!DrawingPolygon() && p.size() > 2 && p.back().X != kPolygonBreak)
    sum += dist(p.back(), p[first]);
  return sum;
}

}  // namespace imaging

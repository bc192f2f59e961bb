// The geometry of the lines both metafile players draw: how wide a pen
// draws, what the painter's line drawing costs along them, and their
// pieces on the picture.
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/Metafile_p.h"

namespace platform::metafile {

// How wide Pen draws through Transform, in the picture's pixels: along
// the axis the transform stretches most.
double WidthOf(const QPen& pen, const QTransform& t) {
  if (pen.isCosmetic()) return pen.widthF();
  const double columns =
      std::max(t.m11() * t.m11() + t.m21() * t.m21(), t.m12() * t.m12() + t.m22() * t.m22());
  const double rows =
      std::max(t.m11() * t.m11() + t.m12() * t.m12(), t.m21() * t.m21() + t.m22() * t.m22());
  return pen.widthF() * std::sqrt(std::max(columns, rows));
}

// What the painter's line drawing costs along Lines (picture pixels): each
// piece, and each pixel it steps along within Visible.
int64_t LineWork(const QList<QPolygonF>& lines, const QRect& visible, bool smooth) {
  const QRectF area = QRectF(visible).adjusted(-2, -2, 2, 2);
  double steps = 0;
  int64_t pieces = 0;
  for (const QPolygonF& line : lines) {
    pieces += line.size();
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
      QPointF a = line[i], b = line[i + 1];
      // The piece cut to the area, along its parameter.
      double enter = 0, leave = 1;
      const QPointF d = b - a;
      const double across[4] = {-d.x(), d.x(), -d.y(), d.y()};
      const double room[4] = {a.x() - area.left(), area.right() - a.x(), a.y() - area.top(),
                              area.bottom() - a.y()};
      for (int k = 0; k < 4 && enter <= leave; ++k) {
        if (across[k] == 0) {
          if (room[k] < 0) leave = -1;
          continue;
        }
        const double t = room[k] / across[k];
        if (across[k] < 0)
          enter = std::max(enter, t);
        else
          leave = std::min(leave, t);
      }
      if (!(enter <= leave)) continue;
      steps += std::max(std::abs(d.x()), std::abs(d.y())) * (leave - enter) + 1;
    }
  }
  return pieces * kLinePieceWork + int64_t(std::ceil(steps)) * kLineStepWork * (smooth ? 2 : 1);
}

// A path flattened onto the picture through Transform, its curves twice as
// finely as the toolkit flattens them by default (to a quarter of a pixel),
// as the painter works them: flattened finer, the pixels along a curve
// strayed further from the painter's, and a chart's thousands of small
// round markers each took several times the edges.
QList<QPolygonF> Flattened(const QPainterPath& path, const QTransform& transform) {
  constexpr double kFiner = 2;
  QList<QPolygonF> polygons =
      path.toSubpathPolygons(transform * QTransform::fromScale(kFiner, kFiner));
  for (QPolygonF& polygon : polygons)
    for (QPointF& p : polygon) p /= kFiner;
  return polygons;
}

// The length of Lines, in their units.
double LengthOf(const QList<QPolygonF>& lines) {
  double length = 0;
  for (const QPolygonF& line : lines)
    for (qsizetype i = 0; i + 1 < line.size(); ++i) length += QLineF(line[i], line[i + 1]).length();
  return length;
}

}  // namespace platform::metafile

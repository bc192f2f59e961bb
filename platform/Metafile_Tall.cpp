// Smoothed figures many rows tall, drawn a band of rows at a time. The
// painter's smoothing sorts the cells of a figure's edges in a pool of
// fixed size; a figure whose cells overflow it is worked in bands, and
// every band walks each of the figure's edges over all the rows the edge
// spans. Its time grows with the square of the rows: a sliver three pixels
// wide and 8000 tall took the painter as long as a triangle of half the
// picture, some 40 ms, where its 24,000 pixels are worth a tenth of one.
// Cut at pixel rows, each band holds edges of its own rows only.
#include <algorithm>
#include <cmath>

#include <QPainterPathStroker>

#include "platform/Metafile_p.h"

namespace platform::metafile {

namespace {

constexpr int kTallRows = 1024;
constexpr int kBandHeight = 256;

// Polygon cut to the rows [Top, Bottom): a polygon cut to a convex area
// keeps the winding of every point inside it.
QPolygonF CutToRows(const QPolygonF& polygon, double top, double bottom) {
  QPolygonF cut = polygon;
  for (int side = 0; side < 2 && !cut.isEmpty(); ++side) {
    QPolygonF kept;
    for (int i = 0; i < cut.size(); ++i) {
      const QPointF a = cut[i], b = cut[(i + 1) % cut.size()];
      const double sa = side == 0 ? a.y() - top : bottom - a.y();
      const double sb = side == 0 ? b.y() - top : bottom - b.y();
      if (sa >= 0) kept << a;
      if ((sa >= 0) != (sb >= 0)) kept << a + (b - a) * (sa / (sa - sb));
    }
    cut = kept;
  }
  return cut;
}

// Fills Path with the painter's brush and no pen, a band of rows at a time.
void FillInBands(QPainter& painter, const QPainterPath& path, const QTransform& t,
                 const QTransform& back, const QRectF& rows) {
  // Curves are flattened sixteen times finer than the toolkit flattens
  // them by default, about as finely as the painter works them whole.
  constexpr double kFiner = 16;
  QList<QPolygonF> polygons = path.toSubpathPolygons(t * QTransform::fromScale(kFiner, kFiner));
  for (QPolygonF& polygon : polygons)
    polygon = QTransform::fromScale(1 / kFiner, 1 / kFiner).map(polygon);
  // Bands past the picture's rows draw nothing: a figure reaching far past
  // them (millions of rows in a few bytes of a file) is walked over the
  // picture's rows only.
  const double first = std::max(std::floor(rows.top()), 0.0);
  const double last = std::min(std::ceil(rows.bottom()), double(painter.device()->height()));
  for (double top = first; top < last; top += kBandHeight) {
    QPainterPath band;
    band.setFillRule(path.fillRule());
    for (const QPolygonF& polygon : polygons) {
      const QPolygonF cut = CutToRows(polygon, top, top + kBandHeight);
      if (cut.size() >= 3) band.addPolygon(back.map(cut)), band.closeSubpath();
    }
    if (!band.isEmpty()) painter.drawPath(band);
  }
}

}  // namespace

void DrawSmoothed(QPainter& painter, const QPainterPath& path) {
  const QTransform t = painter.worldTransform();
  const QPen pen = painter.pen();
  const QRectF rows = t.mapRect(path.controlPointRect());
  if (!painter.testRenderHint(QPainter::Antialiasing) || !t.isInvertible() ||
      rows.height() < kTallRows) {
    painter.drawPath(path);
    return;
  }
  const QTransform back = t.inverted();
  const QBrush brush = painter.brush();
  painter.setPen(Qt::NoPen);
  if (brush.style() != Qt::NoBrush) FillInBands(painter, path, t, back, rows);
  painter.setBrush(Qt::NoBrush);
  if (pen.isCosmetic()) {
    // A pen of no width has a stroker of its own, which costs what its
    // line covers.
    painter.setPen(pen);
    painter.drawPath(path);
  } else if (pen.style() != Qt::NoPen) {
    // The outline the painter would fill for the pen, made as it makes it,
    // with curves as smooth on the picture as its own.
    QPainterPathStroker stroker(pen);
    stroker.setCurveThreshold(std::min(0.25, 0.25 / std::sqrt(std::abs(t.determinant()))));
    QPainterPath outline = stroker.createStroke(path);
    outline.setFillRule(Qt::WindingFill);
    painter.setBrush(pen.brush());
    FillInBands(painter, outline, t, back, t.mapRect(outline.controlPointRect()));
  }
  painter.setPen(pen);
  painter.setBrush(brush);
}

}  // namespace platform::metafile

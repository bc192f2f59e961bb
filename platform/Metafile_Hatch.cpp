// A hatch as the painter lays it on the picture, for figures combined with
// the picture by a raster operation: painted once and combined by the
// players themselves, rather than laid by the painter a band of rows at a
// time.
#include "platform/Metafile_p.h"

namespace platform::metafile {

bool HatchTile(const TFigureTarget& target, const QBrush& brush, QImage& tile) {
  QPainter& p = target.painter;
  const QTransform t = p.worldTransform();
  if (!t.isInvertible()) return false;
  // The last hatch painted on this thread, kept: a drawing's figures share
  // a few brushes, and a painter made ready for each cost far more than
  // the figure's pixels at a thumbnail's size.
  struct TKept {
    Qt::BrushStyle style = Qt::NoBrush;
    QRgb colour = 0;
    QTransform transform;
    QPointF origin;
    QImage tile;
  };
  thread_local TKept kept;
  const QRgb colour = brush.color().rgba();
  const bool keepable = brush.transform().isIdentity();
  if (keepable && kept.style == brush.style() && kept.colour == colour && kept.transform == t &&
      kept.origin == p.brushOrigin()) {
    tile = kept.tile;
    return !tile.isNull();
  }
  target.work(kLaidBandWork);
  // Painted over twice the tile each way, to see that it repeats.
  QImage painted(2 * kHatchTile, 2 * kHatchTile, QImage::Format_ARGB32_Premultiplied);
  if (painted.isNull()) throw EOutOfMemory();
  painted.fill(0);
  {
    QPainter s(&painted);
    s.setCompositionMode(QPainter::CompositionMode_Source);
    s.setBackgroundMode(Qt::TransparentMode);
    s.setPen(Qt::NoPen);
    s.setBrush(brush);
    s.setBrushOrigin(p.brushOrigin());
    s.setWorldTransform(t);
    s.drawPolygon(t.inverted().map(QPolygonF(QRectF(painted.rect()))));
  }
  bool repeats = true;
  for (int y = 0; y < painted.height() && repeats; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
    const QRgb* first = reinterpret_cast<const QRgb*>(painted.constScanLine(y % kHatchTile));
    for (int x = 0; x < painted.width(); ++x)
      if (row[x] != first[x % kHatchTile]) repeats = false;
  }
  // A hatch that does not repeat so is kept as none, laid by the painter.
  tile = repeats ? painted.copy(0, 0, kHatchTile, kHatchTile) : QImage();
  if (repeats && tile.isNull()) throw EOutOfMemory();
  if (keepable) kept = {brush.style(), colour, t, p.brushOrigin(), tile};
  return !tile.isNull();
}

}  // namespace platform::metafile

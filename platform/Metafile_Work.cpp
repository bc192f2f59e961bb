// The work a metafile drawing does, counted against what its picture
// bounds: the pixels the players work out one by one, and the price of what
// the painter fills for them, found before it is painted. The painter's
// work on a figure or a glyph grows with the pixels it covers and the rows
// it spans, which a record of a few bytes can make the whole picture; a
// file of many of them would take as many times the picture's time.
#include <algorithm>
#include <cmath>

#include "platform/Metafile_p.h"

namespace platform::metafile {

namespace {

// The work counted on this thread, by both players.
thread_local int64_t tWorked = 0;

// Cuts the line from A to B to its part within Area; false when none of it
// lies there.
bool CutTo(const QRectF& area, QPointF& a, QPointF& b) {
  const QPointF d = b - a;
  const double across[4] = {-d.x(), d.x(), -d.y(), d.y()};
  const double room[4] = {a.x() - area.left(), area.right() - a.x(), a.y() - area.top(),
                          area.bottom() - a.y()};
  double enter = 0, leave = 1;
  for (int i = 0; i < 4; ++i) {
    if (across[i] == 0) {
      if (room[i] < 0) return false;
      continue;
    }
    const double t = room[i] / across[i];
    if (across[i] < 0)
      enter = std::max(enter, t);
    else
      leave = std::min(leave, t);
    if (!(enter <= leave)) return false;
  }
  const QPointF from = a + d * enter, to = a + d * leave;
  a = from, b = to;
  return true;
}

}  // namespace

bool TWork::Add(int64_t pixels) {
  done_ += pixels;
  tWorked += pixels;
  return done_ <= limit_ && done_ + text_ <= textLimit_;
}

bool TWork::AddText(int64_t work) {
  text_ += work;
  tWorked += work;
  return done_ + text_ <= textLimit_;
}

bool TWork::AddDecoded(int64_t pixels) {
  decoded_ += kDecodedWork * pixels;
  tWorked += kDecodedWork * pixels;
  return decoded_ <= decodedLimit_;
}

int64_t PixelsWorked() {
  return tWorked;
}

int64_t CoverOf(const QRectF& box, const QRect& visible) {
  const QRectF in = box.normalized().intersected(QRectF(visible));
  if (!(in.width() > 0 && in.height() > 0)) return 0;
  const QRect pixels = in.toAlignedRect() & visible;
  return int64_t(pixels.height()) * (pixels.width() + kPaintedRowWork);
}

int64_t PriceOf(const QPainterPath& path, const QTransform& toPicture, bool fill, bool stroke,
                TReach reach, const QRect& visible) {
  if (!fill && !stroke) return 0;
  const double corner = reach.corner, side = reach.side;
  const QRectF box =
      toPicture.mapRect(path.controlPointRect()).adjusted(-corner, -corner, corner, corner);
  const int64_t whole = CoverOf(box, visible);
  if (fill || whole == 0) return whole;
  // A line paints a strip along each of its straight pieces (curves
  // flattened on the picture, as the painter does), Side wide on each side,
  // within the part of the picture that can show; besides its pixels, each
  // row a strip spans has its cost. Where two pieces meet, a join may reach
  // Corner past the point, over rows of its own; each end has a cap of the
  // pen's width, within the rows of its piece.
  const double cap = 2 * side * side;
  const double join = 2 * side * corner + std::max(corner - side, 0.0) * kPaintedRowWork;
  const QRectF area = QRectF(visible).adjusted(-corner, -corner, corner, corner);
  double strips = 0;
  for (const QPolygonF& line : path.toSubpathPolygons(toPicture)) {
    // A closed line ends where it begins, in a join.
    const bool closed = line.size() > 2 && line.front() == line.back();
    for (int i = 0; i < line.size() && strips < double(whole); ++i) {
      const bool end = i == 0 || i + 1 == line.size();
      if (!(closed && i + 1 == line.size()) && area.contains(line[i]))
        strips += end && !closed ? cap : join;
      if (i + 1 == line.size()) break;
      QPointF a = line[i], b = line[i + 1];
      if (!CutTo(area, a, b)) continue;
      const QRect rows = QRectF(a, b)
                             .normalized()
                             .adjusted(-side, -side, side, side)
                             .intersected(QRectF(visible))
                             .toAlignedRect() &
                         visible;
      if (rows.isEmpty()) continue;
      strips += double(rows.height()) * kPaintedRowWork +
                std::hypot(b.x() - a.x(), b.y() - a.y()) * 2 * side;
    }
  }
  return std::min(whole, int64_t(std::ceil(strips)));
}

}  // namespace platform::metafile

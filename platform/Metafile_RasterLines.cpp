// Thin lines combined with the picture by a raster operation.
//
// The painter steps along such a line pixel by pixel as it does any thin
// line, but hands the pixels of each straight stretch of some ninety or
// more it has stepped to a pool of threads to combine with the picture,
// and waits for them: a line across a thumbnail cost a fifth of a
// millisecond or more, a hundred times its pixels, so that a file of a few
// megabytes of rectangles outlined by exclusive or took seconds before its
// work was refused, while a drawing of a few hundred such lines, as office
// programs make them, costs its pixels. A shorter stretch it combines
// itself. So such a line is either:
// - stroked by the painter within squares of the picture smaller than a
//   stretch it hands over, each clipped to its square: the painter steps
//   along the line as it would whole, so every pixel is combined as many
//   times as it would be, where the line crosses itself too. A thumbnail's
//   lines pass a few squares.
// - or, across many squares, painted as a mask, the same pixels the
//   painter steps, onto a scratch picture, which it does on its own thread,
//   and those pixels combined with the picture here. Each piece of a figure
//   is painted and combined in turn, so that where two pieces cross, the
//   pixel is combined twice, as the painter combined it; a dashed line over
//   an opaque background is combined in the background's colour along its
//   whole length first, as the painter strokes it. Only the rows and columns
//   near each straight piece are looked at, and left clear, so that a long
//   slanting line costs its length, not its box. A line that may lay two of
//   its pixels on one is painted so only under an operation that makes the
//   same of a pixel combined twice; under the others it is stroked square
//   by square whatever their number.
#include <algorithm>
#include <cmath>

#include "platform/Metafile_p.h"

namespace platform::metafile {

namespace {

// How far from a straight piece the painter's pixels may lie, in pixels:
// its pixels lie within one of it, the curves it flattens for itself
// within a quarter more.
constexpr int kNear = 2;
// The most pixels of the scratch picture a piece takes.
constexpr int64_t kMaskPixels = int64_t{1} << 22;
// What a line made ready costs, counted as pixels: its pieces found; each
// piece painted onto the scratch picture (the painter begun on it and made
// ready), and each of its points (flattened twice, compared with the
// others, stepped from); each run of a row around it (found, sorted and
// joined); each pixel of the scratch picture looked at and cleared costs
// two.
constexpr int kMaskWork = 2048;
constexpr int kMaskPieceWork = 4096;
constexpr int kMaskPointWork = 256;
constexpr int kMaskRunWork = 16;

// The scratch picture, Width x Height, kept on each thread and clear
// between lines: kept as it is while lines of the same size follow, whose
// painter is then made ready at far less cost than on a new picture.
QImage& Scratch(int width, int height) {
  thread_local std::vector<QRgb> pixels;
  thread_local QImage scratch;
  if (scratch.width() != width || scratch.height() != height) {
    const size_t size = size_t(width) * size_t(height);
    if (pixels.size() < size) {
      scratch = QImage();
      pixels.assign(size, 0);
    }
    scratch = QImage(reinterpret_cast<uchar*>(pixels.data()), width, height, qsizetype(width) * 4,
                     QImage::Format_ARGB32_Premultiplied);
  }
  return scratch;
}

// A run of a row of the scratch picture to look at: picture row Y,
// columns [From, To).
struct TRun {
  int y, from, to;
  bool operator<(const TRun& o) const { return y != o.y ? y < o.y : from < o.from; }
};

// Adds the runs of rows Top to Bottom (inclusive) and columns Left to
// Right that can hold the painter's pixels along the piece A to B.
void RunsNear(const QPointF& a, const QPointF& b, int top, int bottom, int left, int right,
              std::vector<TRun>& runs) {
  if (!(std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) &&
        std::isfinite(b.y())))
    return;
  const double low = std::min(a.y(), b.y()), high = std::max(a.y(), b.y());
  const int first = int(std::max<double>(top, std::floor(low) - kNear));
  const int last = int(std::min<double>(bottom, std::floor(high) + kNear));
  if (first > last) return;
  const auto add = [&](int y, double x0, double x1) {
    const double from = std::max<double>(left, std::min(x0, x1) - kNear);
    const double to = std::min<double>(right + 1, std::max(x0, x1) + kNear + 1);
    if (from < to) runs.push_back({y, int(from), int(to)});
  };
  if (a.y() == b.y()) {
    const double x0 = std::floor(a.x()), x1 = std::floor(b.x());
    for (int y = first; y <= last; ++y) add(y, x0, x1);
    return;
  }
  // The piece within the rows around Y reaches from where it crosses
  // Y - kNear to where it crosses Y + 1 + kNear (cut at its ends): each
  // crossing, floored, worked out once for the rows it bounds.
  const double across = 1 / (b.y() - a.y());
  const double ax = a.x(), ay = a.y(), dx = b.x() - a.x();
  thread_local std::vector<double> crossings;
  crossings.resize(size_t(last - first) + 2 * kNear + 2);
  double* const at = crossings.data();
  const int n = int(crossings.size());
  for (int i = 0; i < n; ++i) {
    const int v = first - kNear + i;
    at[i] = std::floor(ax + dx * std::clamp((v - ay) * across, 0.0, 1.0));
  }
  for (int y = first; y <= last; ++y) add(y, at[y - first], at[y - first + 2 * kNear + 1]);
}

// Whether two stretches of Line (its straight pieces) may lay a pixel
// each on the same pixel, which the painter then combines twice and the
// mask holds once: pieces apart that come within a pixel of each other,
// or one that turns back by more than a right angle along the one before.
// A line of too many pieces near each other to compare is taken to.
bool MayMeetItself(const QPolygonF& line) {
  const qsizetype n = line.size() - 1;
  if (n < 2) return false;
  const bool closed = n > 2 && line.front() == line.back();
  const auto back = [](const QPointF& a, const QPointF& b, const QPointF& c) {
    const QPointF d0 = b - a, d1 = c - b;
    return d0.x() * d1.x() + d0.y() * d1.y() < 0;
  };
  for (qsizetype i = 0; i + 1 < n; ++i)
    if (back(line[i], line[i + 1], line[i + 2])) return true;
  if (closed && back(line[n - 1], line[n], line[1])) return true;
  struct TBox {
    double left, right, top, bottom;
    qsizetype i;
  };
  thread_local std::vector<TBox> boxes;
  boxes.clear();
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF a = line[i], b = line[i + 1];
    boxes.push_back({std::min(a.x(), b.x()) - 1, std::max(a.x(), b.x()) + 1,
                     std::min(a.y(), b.y()) - 1, std::max(a.y(), b.y()) + 1, i});
  }
  std::sort(boxes.begin(), boxes.end(),
            [](const TBox& a, const TBox& b) { return a.left < b.left; });
  int64_t budget = 64 * int64_t(n) + 1024;
  for (size_t a = 0; a < boxes.size(); ++a)
    for (size_t b = a + 1; b < boxes.size() && boxes[b].left <= boxes[a].right; ++b) {
      if (--budget < 0) return true;
      const qsizetype apart = std::abs(boxes[a].i - boxes[b].i);
      const bool adjacent = apart == 1 || (closed && apart == n - 1);
      if (!adjacent && boxes[b].top <= boxes[a].bottom && boxes[a].top <= boxes[b].bottom)
        return true;
    }
  return false;
}

}  // namespace

bool RasterLine(const TFigureTarget& target, const QPainterPath& path, const QPen& thin) {
  QPainter& p = target.painter;
  TRasterOp op;
  if (!RasterOpOf(p.compositionMode(), op) || thin.brush().style() != Qt::SolidPattern ||
      p.testRenderHint(QPainter::Antialiasing))
    return false;
  // A dashed line over an opaque background the painter strokes whole in
  // the background's colour first, a plain line of the pen's width, then
  // its dashes over it.
  const bool underlaid = thin.style() != Qt::SolidLine && p.backgroundMode() == Qt::OpaqueMode;
  if (underlaid && p.background().style() != Qt::SolidPattern) return false;
  // Combined twice, a pixel of an operation that keeps what it makes once
  // comes out the same: its line may lay two pixels on one.
  const bool once = op == TRasterOp::kAnd || op == TRasterOp::kOr || op == TRasterOp::kNotSource;
  const QImage::Format format = target.image.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) return false;
  const QTransform t = p.worldTransform();
  const QRgb colour = qPremultiply(thin.color().rgba());
  // Its pieces, each painted and combined on its own, taken to the picture
  // first, then moved by whole pixels onto the scratch picture: moved with
  // the transform, the painter's steps from row to row fell a pixel
  // earlier or later than on the picture.
  thread_local std::vector<QPainterPath> pieces;
  thread_local std::vector<QRect> areas;
  pieces.clear();
  areas.clear();
  int moves = 0;
  for (int i = 0; i < path.elementCount(); ++i) moves += path.elementAt(i).isMoveTo();
  if (moves <= 1) pieces.push_back(t.map(path));
  for (int i = 0; moves > 1 && i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo() || pieces.empty()) {
      pieces.emplace_back();
      pieces.back().moveTo(t.map(QPointF(e)));
    } else if (e.isLineTo()) {
      pieces.back().lineTo(t.map(QPointF(e)));
    } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
      pieces.back().cubicTo(t.map(QPointF(e)), t.map(QPointF(path.elementAt(i + 1))),
                            t.map(QPointF(path.elementAt(i + 2))));
      i += 2;
    }
  }
  // The scratch picture of each piece: its reach within the picture, whose
  // edges are the picture's wherever the piece passes them, where the
  // painter cuts lines short as it did on the picture. One too large to
  // keep is left to the painter whole.
  const QRect picture = target.image.rect();
  thread_local std::vector<QPolygonF> lines;
  lines.clear();
  for (const QPainterPath& piece : pieces) {
    // A line that may lay two of its pixels on one is left to the painter
    // whole (its comparisons bounded by its pieces, which are counted).
    const QList<QPolygonF> flat = piece.toSubpathPolygons();
    for (const QPolygonF& line : flat)
      if (!once && MayMeetItself(line)) return false;
    lines.push_back(flat.isEmpty() ? QPolygonF() : flat.front());
    const QRectF reach = piece.controlPointRect().adjusted(-kNear, -kNear, kNear + 1, kNear + 1);
    const QRect area = reach.intersected(QRectF(picture)).toAlignedRect() & picture;
    if (int64_t(area.width()) * area.height() > kMaskPixels) return false;
    areas.push_back(area);
  }
  target.work(underlaid ? 2 * kMaskWork : kMaskWork);
  QPen white = thin;
  white.setColor(Qt::white);
  QPen plain = white;
  plain.setStyle(Qt::SolidLine);
  // The runs of rows around each piece, found once for both strokes of a
  // dashed line over an opaque background.
  thread_local std::vector<std::vector<TRun>> runsOf;
  if (runsOf.size() < pieces.size()) runsOf.resize(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::vector<TRun>& runs = runsOf[k];
    runs.clear();
    const QRect area = areas[k];
    const QPolygonF& line = lines[k];
    if (area.isEmpty() || line.isEmpty()) continue;
    for (qsizetype i = 0; i + 1 < line.size(); ++i)
      RunsNear(line[i], line[i + 1], area.top(), area.bottom(), area.left(), area.right(), runs);
    if (line.size() == 1)
      RunsNear(line[0], line[0], area.top(), area.bottom(), area.left(), area.right(), runs);
    // From the top down, as the clip's rows are looked through, and each
    // row's joined where they meet: the runs around a curve's many short
    // pieces overlap several times over. A straight piece's come in order.
    if (!std::is_sorted(runs.begin(), runs.end())) std::sort(runs.begin(), runs.end());
  }
  uchar* const bits = target.image.bits();
  const qsizetype stride = target.image.bytesPerLine();
  // Each piece painted onto the scratch picture with Pen and its pixels
  // combined with Colour.
  const auto combine = [&](const QPen& pen, QRgb colour) {
    for (size_t k = 0; k < pieces.size(); ++k) {
      const QRect area = areas[k];
      if (area.isEmpty()) continue;
      const QPainterPath& piece = pieces[k];
      const QPolygonF& line = lines[k];
      if (line.isEmpty()) continue;
      target.work(kMaskPieceWork + int64_t(line.size()) * kMaskPointWork);
      QImage& mask = Scratch(area.width(), area.height());
      QRgb* const scratch = reinterpret_cast<QRgb*>(const_cast<uchar*>(mask.constBits()));
      {
        QPainter m(&mask);
        m.setCompositionMode(QPainter::CompositionMode_Source);
        m.setRenderHint(QPainter::Antialiasing, false);
        m.setBackgroundMode(Qt::TransparentMode);
        m.setPen(pen);
        m.setBrush(Qt::NoBrush);
        m.setWorldTransform(QTransform::fromTranslate(-area.left(), -area.top()));
        m.drawPath(piece);
      }
      const std::vector<TRun>& runs = runsOf[k];
      TClipRows shows(target.clip, area);
      int64_t looked = 0;
      for (size_t r = 0; r < runs.size();) {
        // The runs of a row, joined where they meet.
        TRun run = runs[r++];
        while (r < runs.size() && runs[r].y == run.y && runs[r].from <= run.to)
          run.to = std::max(run.to, runs[r++].to);
        QRgb* marks = scratch + std::ptrdiff_t(run.y - area.top()) * area.width() - area.left();
        QRgb* out = reinterpret_cast<QRgb*>(bits + std::ptrdiff_t(run.y) * stride);
        if (target.clip) {
          shows.Each(run.y, run.from, run.to, [&](int from, int to) {
            for (int x = from; x < to; ++x)
              if (marks[x]) out[x] = Combined(op, out[x], colour);
          });
          std::fill(marks + run.from, marks + run.to, 0u);
        } else {
          // Unclipped, the whole run shows: each mark combined and cleared
          // in one pass.
          for (int x = run.from; x < run.to; ++x)
            if (marks[x]) out[x] = Combined(op, out[x], colour), marks[x] = 0;
        }
        looked += run.to - run.from;
      }
      target.work(2 * looked + int64_t(runs.size()) * kMaskRunWork);
    }
  };
  // The background's line under every piece, then the dashes over them all.
  if (underlaid) combine(plain, qPremultiply(p.background().color().rgba()));
  combine(white, colour);
  return true;
}

bool PainterHandsOver(const TFigureTarget& target, const QPainterPath& path) {
  const QPainter::CompositionMode mode = target.painter.compositionMode();
  if (mode == QPainter::CompositionMode_SourceOver || mode == QPainter::CompositionMode_Source)
    return false;
  const QTransform t = target.painter.worldTransform();
  const QRect whole = target.image.rect();
  const QRect visible = target.clip ? target.clip->boundingRect() & whole : whole;
  // The reach of [A, B] within [Low, High).
  const auto within = [](double a, double b, double low, double high) {
    return std::min(std::max(a, b), high) - std::max(std::min(a, b), low);
  };
  QPointF last;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPointF at = t.map(QPointF(path.elementAt(i)));
    if (i > 0 && !path.elementAt(i).isMoveTo()) {
      // A stretch lays a span for each pixel it steps along its longer
      // way, within the picture.
      const double across = within(last.x(), at.x(), visible.left(), visible.right() + 1);
      const double down = within(last.y(), at.y(), visible.top(), visible.bottom() + 1);
      // Not a number: the painter's own business, handed over to be sure.
      if (!(std::min(across, down) < -1 || std::max(across, down) < kHandOverSpans)) return true;
    }
    last = at;
  }
  return false;
}

bool StrokeInTiles(const TFigureTarget& target, const QPainterPath& path, int64_t pieces,
                   int most) {
  QPainter& p = target.painter;
  const QTransform t = p.worldTransform();
  const QRect whole = target.image.rect();
  const QRect visible = target.clip ? target.clip->boundingRect() & whole : whole;
  if (visible.isEmpty()) return true;
  // The tiles of the visible part of the picture the line passes near,
  // each marked once, and the pixels it steps along within that part.
  const int columns = (visible.width() + kStrokeTile - 1) / kStrokeTile;
  const int rows = (visible.height() + kStrokeTile - 1) / kStrokeTile;
  thread_local std::vector<uint8_t> marked;
  marked.assign(size_t(columns) * size_t(rows), 0);
  // Points along a stretch this far apart, each marking the tiles within
  // its own reach and the pixels near it the painter may lay.
  constexpr double kSpacing = 16, kReach = kSpacing + kNear + 1;
  const QRectF near = QRectF(visible).adjusted(-kReach, -kReach, kReach, kReach);
  int64_t tiles = 0;
  const auto mark = [&](const QPointF& at) {
    const int left = std::max(0, int(std::floor((at.x() - kReach - visible.left()) / kStrokeTile)));
    const int right =
        std::min(columns - 1, int(std::floor((at.x() + kReach - visible.left()) / kStrokeTile)));
    const int top = std::max(0, int(std::floor((at.y() - kReach - visible.top()) / kStrokeTile)));
    const int bottom =
        std::min(rows - 1, int(std::floor((at.y() + kReach - visible.top()) / kStrokeTile)));
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) {
        uint8_t& m = marked[size_t(y) * columns + x];
        tiles += !m;
        m = 1;
      }
  };
  double steps = 0;
  for (const QPolygonF& line : path.toSubpathPolygons(t)) {
    for (qsizetype i = 0; i < line.size(); ++i) {
      QPointF a = line[i], b = i + 1 < line.size() ? line[i + 1] : line[i];
      if (!(std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) &&
            std::isfinite(b.y())))
        continue;
      // The stretch within reach of the visible part, cut where it leaves.
      double t0 = 0, t1 = 1;
      const QPointF d = b - a;
      const auto cut = [&](double from, double delta, double low, double high) {
        if (delta == 0) return from >= low && from <= high;
        double u0 = (low - from) / delta, u1 = (high - from) / delta;
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::max(t0, u0), t1 = std::min(t1, u1);
        return t0 <= t1;
      };
      if (!cut(a.x(), d.x(), near.left(), near.right()) ||
          !cut(a.y(), d.y(), near.top(), near.bottom()))
        continue;
      const QPointF from = a + d * t0, to = a + d * t1;
      const double length = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
      steps += length;
      const int samples = int(std::ceil(length / kSpacing));
      // Past the most, nothing is drawn: the rest need not be marked, nor
      // the rest of a long stretch.
      for (int k = 0; k <= samples; ++k) {
        mark(samples ? from + (to - from) * (double(k) / samples) : from);
        if (tiles > most) return false;
      }
    }
  }
  // A dashed line over an opaque background is stroked twice, in the
  // background's colour, then its dashes.
  const int strokes =
      p.pen().style() != Qt::SolidLine && p.backgroundMode() == Qt::OpaqueMode ? 2 : 1;
  const int64_t perTile = strokes * (kStrokeTileWork + pieces * kStrokeTilePieceWork +
                                     int64_t(std::ceil(steps)) * kStrokeTileStepWork);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      if (!marked[size_t(y) * columns + x]) continue;
      const QRect tile = QRect(visible.left() + x * kStrokeTile, visible.top() + y * kStrokeTile,
                               kStrokeTile, kStrokeTile) &
                         visible;
      target.work(perTile);
      if (target.clip) {
        PaintThrough(p, target.image, target.clip, tile, 0, target.work, [&] { p.drawPath(path); });
      } else {
        p.resetTransform();
        p.setClipRect(tile);
        p.setWorldTransform(t);
        p.drawPath(path);
      }
    }
  p.setClipping(false);
  return true;
}

}  // namespace platform::metafile

// The enhanced-metafile player's figures: lines, polygons, curves, arcs,
// rectangles and ellipses, paths, regions, gradients, flood fills and the
// clip they are drawn through.
#include <QLinearGradient>
#include <QPainterPathStroker>
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Metafile_Emf_p.h"

namespace platform::metafile::emf {

bool TPlayer::PlayShape(const TRecord& r) {
  switch (r.Type()) {
    case kPolyBezier:
    case kPolyBezier16:
      Poly(r, r.Type() == kPolyBezier16, false, true, false);
      break;
    case kPolygon:
    case kPolygon16:
      Poly(r, r.Type() == kPolygon16, true, false, false);
      break;
    case kPolyline:
    case kPolyline16:
      Poly(r, r.Type() == kPolyline16, false, false, false);
      break;
    case kPolyBezierTo:
    case kPolyBezierTo16:
      Poly(r, r.Type() == kPolyBezierTo16, false, true, true);
      break;
    case kPolylineTo:
    case kPolylineTo16:
      Poly(r, r.Type() == kPolylineTo16, false, false, true);
      break;
    case kPolyPolyline:
    case kPolyPolyline16:
      PolyPoly(r, r.Type() == kPolyPolyline16, false);
      break;
    case kPolyPolygon:
    case kPolyPolygon16:
      PolyPoly(r, r.Type() == kPolyPolygon16, true);
      break;
    case kPolyDraw:
    case kPolyDraw16:
      PolyDraw(r, r.Type() == kPolyDraw16);
      break;
    case kSetPixelV: {
      const QPointF p = ToPicture(r.Point(8));
      const QRectF pixel(std::floor(p.x()), std::floor(p.y()), 1, 1);
      RecordWork(CoverOf(pixel, Visible()));
      painter_.resetTransform();
      SetMode(QPainter::CompositionMode_SourceOver);
      Paint(pixel, [&] { painter_.fillRect(pixel, ColorRef(r.U32(16))); });
      break;
    }
    case kOffsetClipRgn:
      if (dc_.clip) {
        const QPointF o = Full().map(r.Point(8)) - Full().map(QPointF(0, 0));
        const double reach = double(kReach);
        auto whole = [&](double v) { return int(std::clamp(std::round(v), -reach, reach)); };
        Work(int64_t(dc_.clip->rectCount()) * kClipRectWork);
        dc_.clip->translate(whole(o.x()), whole(o.y()));
        *dc_.clip &= QRect(-int(kReach), -int(kReach), 2 * int(kReach), 2 * int(kReach));
      }
      break;
    case kExcludeClipRect:
    case kIntersectClipRect: {
      ClipWith(Pixels(r.Box(8).normalized(), Full()), r.Type() == kIntersectClipRect ? 1 : 4);
      break;
    }
    case kAngleArc:
      AngleArc(r);
      break;
    case kEllipse: {
      QPainterPath path;
      path.addEllipse(r.Box(8).normalized());
      Figure(path, true, true);
      break;
    }
    case kRectangle: {
      QPainterPath path;
      path.addRect(r.Box(8).normalized());
      Figure(path, true, true);
      break;
    }
    case kRoundRect: {
      QPainterPath path;
      path.addRoundedRect(r.Box(8).normalized(), r.I32(24) / 2.0, r.I32(28) / 2.0);
      Figure(path, true, true);
      break;
    }
    case kArc:
      ArcFigure(r, 0);
      break;
    case kChord:
      ArcFigure(r, 1);
      break;
    case kPie:
      ArcFigure(r, 2);
      break;
    case kArcTo:
      ArcFigure(r, 3);
      break;
    case kExtFloodFill: {
      RecordWork(0);
      FloodFill(painter_, image_, Clip(), ToPicture(r.Point(8)), ColorRef(r.U32(16)),
                r.U32(20) == 1, MakeBrush(dc_.brush), floodMarks_, Worker());
      break;
    }
    case kLineTo: {
      const QPointF to = r.Point(8);
      if (inPath_) {
        path_.lineTo(ToPicture(to));
      } else {
        QPainterPath line;
        line.moveTo(dc_.position);
        line.lineTo(to);
        DrawPath(line, false, true);
      }
      dc_.position = to;
      break;
    }
    case kBeginPath:
      inPath_ = true;
      path_ = QPainterPath();
      path_.moveTo(ToPicture(dc_.position));
      break;
    case kEndPath:
      inPath_ = false;
      break;
    case kCloseFigure:
      if (inPath_) path_.closeSubpath();
      break;
    case kAbortPath:
      inPath_ = false;
      path_ = QPainterPath();
      break;
    case kFlattenPath:
      break;
    case kWidenPath: {
      QPainterPathStroker stroker;
      const QPen pen = MakePen();
      stroker.setWidth(pen.widthF() *
                       (pen.isCosmetic() ? 1 : std::sqrt(std::abs(Full().determinant()))));
      stroker.setCapStyle(pen.capStyle());
      stroker.setJoinStyle(pen.joinStyle());
      path_ = stroker.createStroke(path_);
      break;
    }
    case kFillPath:
    case kStrokePath:
    case kStrokeAndFillPath: {
      const QTransform t = Full();
      if (!t.isInvertible()) break;
      const bool fill = r.Type() != kStrokePath, stroke = r.Type() != kFillPath;
      DrawPath(t.inverted().map(path_), fill, stroke);
      path_ = QPainterPath();
      break;
    }
    case kSelectClipPath: {
      QPainterPath clip = path_;
      clip.setFillRule(dc_.winding ? Qt::WindingFill : Qt::OddEvenFill);
      ClipWith(Pixels(clip), int(r.U32(8)));
      path_ = QPainterPath();
      break;
    }
    case kFillRgn:
    case kFrameRgn:
    case kPaintRgn:
    case kInvertRgn: {
      const uint32_t type = r.Type();
      const uint32_t size = r.U32(24);
      const size_t at = type == kFrameRgn ? 40 : type == kFillRgn ? 32 : 28;
      const std::vector<QRect> rects = Region(r, at, size);
      QPainterPath region;
      region.setFillRule(Qt::WindingFill);
      if (type == kFrameRgn) {
        // The frame: what the region loses when it shrinks by the stroke.
        const QRegion whole = United(rects);
        auto reach = [](int32_t v) { return int(std::min<int64_t>(std::abs(int64_t(v)), kReach)); };
        const int w = reach(r.I32(32)), h = reach(r.I32(36));
        const QRegion inner = whole & whole.translated(w, 0) & whole.translated(-w, 0) &
                              whole.translated(0, h) & whole.translated(0, -h);
        region.addRegion(whole - inner);
      } else {
        for (const QRect& rect : rects) region.addRect(rect);
      }
      painter_.setTransform(Full());
      painter_.setPen(Qt::NoPen);
      if (type == kInvertRgn) {
        SetMode(QPainter::RasterOp_NotDestination);
        painter_.setBrush(Qt::white);
        DrawNear(region);
        break;
      }
      SetMode(QPainter::CompositionMode_SourceOver);
      const QBrush brush = MakeBrush(type == kPaintRgn ? dc_.brush : BrushOf(r.U32(28)));
      painter_.setBrush(brush);
      DrawNear(region);
      break;
    }
    case kExtSelectClipRgn: {
      const uint32_t size = r.U32(8), mode = r.U32(12);
      if (size == 0) {
        if (mode != 5) Invalid();
        dc_.clip.reset();
        break;
      }
      // In the device's pixels, which lie along the picture's.
      std::vector<QRect> pixels;
      for (const QRect& rect : Region(r, 16, size)) {
        const QRegion p = Pixels(Device().mapRect(QRectF(rect)));
        pixels.insert(pixels.end(), p.begin(), p.end());
      }
      ClipWith(United(pixels), int(mode));
      break;
    }
    case kGradientFill:
      GradientFill(r);
      break;
    default:
      return false;
  }
  return true;
}

bool TPlayer::Begin(bool fill) {
  QPainter& p = painter_;
  // Set again only when it changes, as the background below: the painter
  // works the transform out anew each time it is set.
  const QTransform full = Full();
  if (!p.worldMatrixEnabled() || p.worldTransform() != full) p.setTransform(full);
  QPen pen = MakePen();
  QBrush brush = fill ? MakeBrush(dc_.brush) : QBrush(Qt::NoBrush);
  if (!dc_.brush.pattern.isNull() && fill) {
    // Patterns lie on the device's pixels, not on the logical units.
    brush.setTransform(full.inverted());
  }
  // Set again only when it changes: a brush made for each figure of a
  // chart's thousands costs as much as the rest of its setting up.
  if (p.background().style() != Qt::SolidPattern || p.background().color() != dc_.bkColor)
    p.setBackground(dc_.bkColor);
  p.setBackgroundMode(dc_.opaque ? Qt::OpaqueMode : Qt::TransparentMode);
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (dc_.rop2) {
    case 1:  // black
      pen.setColor(Qt::black);
      if (brush.style() != Qt::NoBrush) brush = QBrush(Qt::black);
      break;
    case 16:  // white
      pen.setColor(Qt::white);
      if (brush.style() != Qt::NoBrush) brush = QBrush(Qt::white);
      break;
    case 11:  // nothing
      return false;
    case 6:  // invert the destination
      mode = QPainter::RasterOp_NotDestination;
      break;
    case 7:  // exclusive or
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case 9:  // and
      mode = QPainter::RasterOp_SourceAndDestination;
      break;
    case 15:  // or
      mode = QPainter::RasterOp_SourceOrDestination;
      break;
    case 4:  // the inverse of the pen
      mode = QPainter::RasterOp_NotSource;
      break;
    default:
      break;
  }
  SetMode(mode);
  // A figure filled right after figures combined by a raster operation may
  // be the mask between two passes of them (see SetMode): it covers whole
  // pixels as they do, or the pixels along its edge would end as neither
  // the picture nor the fill.
  const bool raster = mode != QPainter::CompositionMode_SourceOver;
  if (!raster && rasterBefore_ && brush.style() != Qt::NoBrush)
    p.setRenderHint(QPainter::Antialiasing, false);
  rasterBefore_ = raster;
  p.setPen(pen);
  p.setBrush(brush);
  return true;
}

void TPlayer::SetMode(QPainter::CompositionMode mode) {
  if (mode != QPainter::CompositionMode_SourceOver) CombinesWithPicture();
  painter_.setCompositionMode(mode);
  // A raster operation works on every pixel a figure touches, however
  // little of it the figure covers: smoothed, the pixels along an edge that
  // two figures share are worked twice. Files that fill a gradient's bands
  // by exclusive or, then a mask, then the bands again, lose each band's
  // edge to the picture or to black that way. Whole pixels, as on the
  // device the files were made for, keep them.
  painter_.setRenderHint(QPainter::Antialiasing, mode == QPainter::CompositionMode_SourceOver);
}

void TPlayer::DrawPath(const QPainterPath& logical, bool fill, bool stroke) {
  if (!Begin(fill)) return;
  if (!stroke) painter_.setPen(Qt::NoPen);
  QPainterPath path = logical;
  path.setFillRule(dc_.winding ? Qt::WindingFill : Qt::OddEvenFill);
  DrawNear(path);
}

// ---- Figures far larger than the picture ----
//
// The painter's smoothing works along every row an edge crosses, seen or
// not: a triangle reaching six million pixels below a picture of 200 took
// seconds to fill. A figure that reaches far past what can show is cut to
// the part near it first, in logical units so that the pen keeps its
// meaning; what is cut away lies beyond the pen's reach of anything shown.

namespace {

// Which side of each edge of a convex polygon a point lies on: at least 0
// for every edge inside it.
struct TConvex {
  QPolygonF corners;
  double turn;  // the polygon's turning direction, 1 or -1
  explicit TConvex(const QPolygonF& c) : corners(c) {
    double area = 0;
    for (int i = 0; i < c.size(); ++i) {
      const QPointF a = c[i], b = c[(i + 1) % c.size()];
      area += a.x() * b.y() - b.x() * a.y();
    }
    turn = area < 0 ? -1 : 1;
  }
  double Side(int edge, const QPointF& p) const {
    const QPointF a = corners[edge], b = corners[(edge + 1) % corners.size()];
    return turn * ((b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x()));
  }
};

// A closed polygon cut to the inside of a convex one, edge by edge: within
// the convex polygon every point is as often inside it as before.
QPolygonF CutClosed(QPolygonF polygon, const TConvex& convex) {
  for (int edge = 0; edge < convex.corners.size() && !polygon.isEmpty(); ++edge) {
    QPolygonF kept;
    for (int i = 0; i < polygon.size(); ++i) {
      const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
      const double sa = convex.Side(edge, a), sb = convex.Side(edge, b);
      if (sa >= 0) kept << a;
      if ((sa >= 0) != (sb >= 0)) kept << a + (b - a) * (sa / (sa - sb));
    }
    polygon = kept;
  }
  return polygon;
}

// The pieces of a line of points (closed when its ends meet) inside a
// convex polygon, each with the length of the line before it, measured
// through Measure (for the dashes of the pen, which run along each line
// from its start).
struct TPiece {
  QPolygonF points;
  double before;
};
std::vector<TPiece> CutOpen(const QPolygonF& line, const TConvex& convex,
                            const QTransform& measure) {
  std::vector<TPiece> pieces;
  double length = 0;
  bool joined = false;  // the last piece runs to the end of the last segment
  for (int i = 0; i + 1 < line.size(); ++i) {
    const QPointF a = line[i], b = line[i + 1];
    double enter = 0, leave = 1;
    for (int edge = 0; edge < convex.corners.size() && enter <= leave; ++edge) {
      const double sa = convex.Side(edge, a), sb = convex.Side(edge, b);
      if (sa < 0 && sb < 0) {
        enter = 1, leave = 0;
      } else if (sa < 0) {
        enter = std::max(enter, sa / (sa - sb));
      } else if (sb < 0) {
        leave = std::min(leave, sa / (sa - sb));
      }
    }
    const double step = QLineF(measure.map(a), measure.map(b)).length();
    if (enter <= leave) {
      if (joined && enter == 0) {
        pieces.back().points << a + (b - a) * leave;
      } else {
        pieces.push_back(
            {QPolygonF{a + (b - a) * enter, a + (b - a) * leave}, length + step * enter});
      }
      joined = leave == 1;
    } else {
      joined = false;
    }
    length += step;
  }
  return pieces;
}

}  // namespace

void TPlayer::DrawNear(const QPainterPath& path) {
  QPainter& p = painter_;
  const QTransform t = p.worldTransform();
  const QPen pen = p.pen();
  const QBrush brush = p.brush();
  // How far past its line the pen may paint, in the picture's pixels: half
  // its width, lengthened at a mitred join.
  const bool stroke = pen.style() != Qt::NoPen;
  // Every caller has set the painter's transform to the full one, whose
  // scale is then had from it rather than worked out again for each of a
  // chart's thousands of figures.
  const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
  const TReach pens = ReachOf(!stroke            ? 0
                              : pen.isCosmetic() ? std::max(pen.widthF(), 1.0)
                                                 : pen.widthF() * scale,
                              pen.miterLimit());
  const double reach = pens.corner;
  // What it paints is counted as it is painted.
  RecordWork(0);
  const QRectF area = QRectF(Visible()).adjusted(-reach, -reach, reach, reach);
  const QRectF near = area.adjusted(-area.width(), -area.height(), area.width(), area.height());
  // Its sides compared, not the rectangles: a line along a row or a column
  // has a box of no height or width, which a rectangle's containment
  // refuses, and each of a chart's thousands of such lines and dots was cut
  // (its points taken back and forth through the transform) for nothing.
  const QRectF box = t.mapRect(path.controlPointRect());
  const bool isNear = near.left() <= box.left() && box.right() <= near.right() &&
                      near.top() <= box.top() && box.bottom() <= near.bottom();
  if (!t.isInvertible() || isNear) {
    DrawFigure(Target(), path);
    return;
  }
  const QTransform back = t.inverted();
  const QPolygonF corners = back.map(QPolygonF(area));
  const TConvex convex(QPolygonF(corners.begin(), corners.begin() + 4));
  QPainterPath inside;
  inside.setFillRule(path.fillRule());
  std::vector<TPiece> lines;
  // Flattened where it is drawn, so that its curves stay as smooth there.
  for (const QPolygonF& drawn : path.toSubpathPolygons(t)) {
    const QPolygonF points = back.map(drawn);
    if (brush.style() != Qt::NoBrush) {
      const QPolygonF cut = CutClosed(points, convex);
      if (cut.size() >= 3) inside.addPolygon(cut), inside.closeSubpath();
    }
    if (pen.style() == Qt::NoPen || points.size() < 2) continue;
    const bool closed = points.size() > 2 && points.front() == points.back();
    std::vector<TPiece> pieces = CutOpen(points, convex, pen.isCosmetic() ? t : QTransform());
    // A closed line cut elsewhere joins where it began, as it did whole,
    // unless dashes begin there again.
    if (closed && pieces.size() > 1 && pieces.front().before == 0 &&
        pieces.back().points.back() == points.front() && pen.style() == Qt::SolidLine) {
      pieces.back().points << pieces.front().points.mid(1);
      pieces.erase(pieces.begin());
    }
    lines.insert(lines.end(), pieces.begin(), pieces.end());
  }
  if (brush.style() != Qt::NoBrush) {
    p.setPen(Qt::NoPen);
    DrawFigure(Target(), inside);
  }
  p.setBrush(Qt::NoBrush);
  for (const TPiece& piece : lines) {
    QPen dashed = pen;
    // Dashes are counted in pen widths from the line's start.
    if (pen.style() != Qt::SolidLine)
      dashed.setDashOffset(pen.dashOffset() + piece.before / std::max(pen.widthF(), 1e-9));
    p.setPen(dashed);
    QPainterPath line;
    line.addPolygon(piece.points);
    DrawFigure(Target(), line);
  }
  p.setPen(pen);
  p.setBrush(brush);
}

void TPlayer::Figure(const QPainterPath& logical, bool fill, bool stroke) {
  if (inPath_) {
    AddToPath(logical);
    return;
  }
  DrawPath(logical, fill, stroke);
}

void TPlayer::AddToPath(const QPainterPath& logical) {
  path_.addPath(Full().map(logical));
}

void TPlayer::Poly(const TRecord& r, bool small, bool close, bool bezier, bool fromCurrent) {
  const size_t at = 28, size = small ? 4 : 8;
  const uint32_t n = r.Count(24, at, size);
  std::vector<QPointF> pts(n);
  for (uint32_t i = 0; i < n; ++i)
    pts[i] = small ? r.Point16(at + size_t(i) * 4) : r.Point(at + size_t(i) * 8);
  QPainterPath path;
  size_t i = 0;
  if (fromCurrent) {
    path.moveTo(dc_.position);
  } else {
    if (n == 0) return;
    path.moveTo(pts[0]);
    i = 1;
  }
  if (bezier) {
    for (; i + 2 < n; i += 3) path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
  } else {
    for (; i < n; ++i) path.lineTo(pts[i]);
  }
  if (inPath_ && fromCurrent) {
    // Continues the figure under way, from the current position.
    const QPainterPath mapped = Full().map(path);
    for (int e = 1; e < mapped.elementCount(); ++e) {
      const auto el = mapped.elementAt(e);
      if (el.type == QPainterPath::CurveToElement && e + 2 < mapped.elementCount()) {
        const auto c2 = mapped.elementAt(e + 1), end = mapped.elementAt(e + 2);
        path_.cubicTo(QPointF(el.x, el.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
        e += 2;
      } else {
        path_.lineTo(el.x, el.y);
      }
    }
    if (n > 0) dc_.position = pts[n - 1];
    return;
  }
  if (n > 0 && fromCurrent) dc_.position = pts[n - 1];
  if (close) path.closeSubpath();
  Figure(path, close, true);
}

void TPlayer::PolyPoly(const TRecord& r, bool small, bool close) {
  const uint32_t polys = r.Count(24, 32, 4);
  const size_t countsAt = 32, pointsAt = countsAt + size_t(polys) * 4, size = small ? 4 : 8;
  const uint32_t total = r.U32(28);
  if (!r.Has(pointsAt, 0) || total > (r.Size() - pointsAt) / size) Invalid();
  QPainterPath path;
  uint64_t used = 0;
  for (uint32_t k = 0; k < polys; ++k) {
    const uint32_t c = r.U32(countsAt + size_t(k) * 4);
    if (c > total - used) Invalid();
    for (uint32_t i = 0; i < c; ++i) {
      const size_t off = pointsAt + size_t(used + i) * size;
      const QPointF p = small ? r.Point16(off) : r.Point(off);
      if (i == 0)
        path.moveTo(p);
      else
        path.lineTo(p);
    }
    if (close && c > 0) path.closeSubpath();
    used += c;
  }
  Figure(path, close, true);
}

void TPlayer::PolyDraw(const TRecord& r, bool small) {
  const size_t size = small ? 4 : 8;
  const uint32_t n = r.Count(24, 28, size + 1);
  const size_t typesAt = 28 + size_t(n) * size;
  QPainterPath path;
  path.moveTo(dc_.position);
  for (uint32_t i = 0; i < n; ++i) {
    const QPointF p = small ? r.Point16(28 + size_t(i) * 4) : r.Point(28 + size_t(i) * 8);
    const uint8_t type = r.U8(typesAt + i);
    switch (type & ~1u) {
      case 6:
        path.moveTo(p);
        break;
      case 2:
        path.lineTo(p);
        break;
      case 4:
        if (i + 2 >= n) Invalid();
        path.cubicTo(p, small ? r.Point16(28 + size_t(i + 1) * 4) : r.Point(28 + size_t(i + 1) * 8),
                     small ? r.Point16(28 + size_t(i + 2) * 4) : r.Point(28 + size_t(i + 2) * 8));
        i += 2;
        break;
      default:
        Invalid();
    }
    if (type & 1) path.closeSubpath();
    dc_.position = path.currentPosition();
  }
  Figure(path, false, true);
}

// Arc (0), chord (1), pie (2) and arc-to (3): the ends are given as points on
// the rays from the box's centre.
void TPlayer::ArcFigure(const TRecord& r, int kind) {
  const QRectF box = r.Box(8).normalized();
  const QPointF start = r.Point(24), end = r.Point(32);
  if (box.width() <= 0 || box.height() <= 0) return;
  const QPointF c = box.center();
  auto angle = [&](const QPointF& p) {
    return std::atan2(-(p.y() - c.y()) / box.height(), (p.x() - c.x()) / box.width()) * 180 / M_PI;
  };
  const double a0 = angle(start);
  double span = angle(end) - a0;
  if (dc_.clockwise) {
    while (span >= 0) span -= 360;
  } else {
    while (span <= 0) span += 360;
  }
  QPainterPath path;
  if (kind == 2) {
    path.moveTo(c);
    path.arcTo(box, a0, span);
    path.closeSubpath();
  } else if (kind == 3) {
    path.moveTo(dc_.position);
    path.arcTo(box, a0, span);
    dc_.position = path.currentPosition();
  } else {
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, span);
    if (kind == 1) path.closeSubpath();
  }
  if (kind == 3 && inPath_) {
    path_.connectPath(Full().map(path));
    return;
  }
  Figure(path, kind == 1 || kind == 2, true);
}

void TPlayer::AngleArc(const TRecord& r) {
  const QPointF c = r.Point(8);
  const double radius = r.U32(16), start = r.F32(20), sweep = r.F32(24);
  const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
  QPainterPath path;
  path.moveTo(dc_.position);
  path.arcTo(box, start, sweep);
  dc_.position = path.currentPosition();
  if (inPath_) {
    path_.connectPath(Full().map(path));
    return;
  }
  DrawPath(path, false, true);
}

// A region's rectangles in logical units, their edges within reach.
std::vector<QRect> TPlayer::Region(const TRecord& r, size_t at, uint32_t size) const {
  const TRecord data(r.At(at, size), size);
  if (size < 32) Invalid();
  const uint32_t headerSize = data.U32(0), count = data.U32(8);
  if (headerSize < 32 || headerSize > size || count > (size - headerSize) / 16) Invalid();
  std::vector<QRect> rects;
  rects.reserve(count);
  auto reach = [](int32_t v) { return int(std::clamp<int64_t>(v, -kReach, kReach)); };
  for (uint32_t i = 0; i < count; ++i) {
    const size_t o = headerSize + size_t(i) * 16;
    const int left = reach(data.I32(o)), top = reach(data.I32(o + 4));
    const int right = reach(data.I32(o + 8)), bottom = reach(data.I32(o + 12));
    const QRect rect(QPoint(std::min(left, right), std::min(top, bottom)),
                     QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
    if (!rect.isEmpty()) rects.push_back(rect);
  }
  return rects;
}

QRegion TPlayer::Pixels(const QRectF& rect) const {
  // Kept within reach of the picture: the clip may be moved back over it.
  const QRectF in = rect.normalized().intersected(QRectF(-kReach, -kReach, 2 * kReach, 2 * kReach));
  if (!(in.width() > 0 && in.height() > 0)) return {};
  const int left = int(std::ceil(in.left() - 0.5)), top = int(std::ceil(in.top() - 0.5));
  const int right = int(std::ceil(in.right() - 0.5)), bottom = int(std::ceil(in.bottom() - 0.5));
  if (right <= left || bottom <= top) return {};
  return QRegion(left, top, right - left, bottom - top);
}

QRegion TPlayer::Pixels(const QRectF& rect, const QTransform& transform) {
  if (transform.type() <= QTransform::TxScale) return Pixels(transform.mapRect(rect));
  QPainterPath path;
  path.addRect(rect);
  return Pixels(transform.map(path));
}

QRegion TPlayer::Pixels(const QPainterPath& path) {
  // Filled without smoothing, a pixel is the path's when its centre is; the
  // runs of each row are the region's rectangles, in the order a region
  // keeps them.
  const std::vector<QRect> runs =
      RunsOf(path.toSubpathPolygons(), path.fillRule(), image_.rect(), Worker());
  QRegion region;
  region.setRects(runs.data(), int(runs.size()));
  return region;
}

// Combines the clip (in picture pixels) with Pixels: 1 and, 2 or, 3 xor,
// 4 difference, 5 copy.
void TPlayer::ClipWith(const QRegion& pixels, int mode) {
  const QRegion current = dc_.clip ? *dc_.clip : QRegion(image_.rect());
  Work(int64_t(current.rectCount() + pixels.rectCount()) * kClipRectWork);
  switch (mode) {
    case 1:
      dc_.clip = current & pixels;
      break;
    case 2:
      dc_.clip = current | pixels;
      break;
    case 3:
      dc_.clip = current ^ pixels;
      break;
    case 4:
      dc_.clip = current - pixels;
      break;
    case 5:
      dc_.clip = pixels;
      break;
    default:
      Invalid();
  }
}

// Gouraud-shaded rectangles and triangles between coloured vertices.
void TPlayer::GradientFill(const TRecord& r) {
  const uint32_t vertices = r.Count(24, 36, 16), count = r.U32(28), mode = r.U32(32);
  const size_t meshAt = 36 + size_t(vertices) * 16, item = mode == 2 ? 12 : 8;
  if (!r.Has(meshAt, 0) || count > (r.Size() - meshAt) / item) Invalid();
  struct TVertex {
    QPointF at;
    QColor colour;
  };
  std::vector<TVertex> v(vertices);
  for (uint32_t i = 0; i < vertices; ++i) {
    const size_t o = 36 + size_t(i) * 16;
    v[i] = {r.Point(o), QColor(r.U16(o + 8) >> 8, r.U16(o + 10) >> 8, r.U16(o + 12) >> 8)};
  }
  auto vertex = [&](size_t off) -> const TVertex& {
    const uint32_t k = r.U32(off);
    if (k >= vertices) Invalid();
    return v[k];
  };
  RecordWork(0);
  SetMode(QPainter::CompositionMode_SourceOver);
  if (mode == 0 || mode == 1) {
    painter_.setTransform(Full());
    for (uint32_t i = 0; i < count; ++i) {
      const TVertex& a = vertex(meshAt + size_t(i) * 8);
      const TVertex& b = vertex(meshAt + size_t(i) * 8 + 4);
      const QRectF box = QRectF(a.at, b.at).normalized();
      Cover(Full().mapRect(box));
      QLinearGradient g(a.at,
                        mode == 0 ? QPointF(b.at.x(), a.at.y()) : QPointF(a.at.x(), b.at.y()));
      g.setColorAt(0, a.colour);
      g.setColorAt(1, b.colour);
      Paint(Full().mapRect(box), [&] { painter_.fillRect(box, g); });
    }
    return;
  }
  if (mode != 2) Invalid();
  // Triangles: each pixel of the picture inside takes the colours mixed by
  // its barycentric weights. The weights, and so the colours, change by the
  // same step from pixel to pixel along a row, and the pixels inside are one
  // run of it.
  const QRect visible = Visible();
  painter_.resetTransform();
  for (uint32_t i = 0; i < count; ++i) {
    const size_t o = meshAt + size_t(i) * 12;
    const TVertex* t[3] = {&vertex(o), &vertex(o + 4), &vertex(o + 8)};
    QPointF q[3];
    for (int k = 0; k < 3; ++k) q[k] = ToPicture(t[k]->at);
    const double det = (q[1].y() - q[2].y()) * (q[0].x() - q[2].x()) +
                       (q[2].x() - q[1].x()) * (q[0].y() - q[2].y());
    if (!(std::abs(det) >= 1e-9)) continue;
    const QRect box = QRectF(QPointF(std::min({q[0].x(), q[1].x(), q[2].x()}),
                                     std::min({q[0].y(), q[1].y(), q[2].y()})),
                             QPointF(std::max({q[0].x(), q[1].x(), q[2].x()}),
                                     std::max({q[0].y(), q[1].y(), q[2].y()})))
                          .intersected(QRectF(visible))
                          .toAlignedRect()
                          .intersected(visible);
    if (box.isEmpty()) continue;
    // The weights of the first two vertices at a point P: (a + bx Px + by Py)
    // / det; the third's is what is left.
    const double bx0 = q[1].y() - q[2].y(), by0 = q[2].x() - q[1].x();
    const double bx1 = q[2].y() - q[0].y(), by1 = q[0].x() - q[2].x();
    const double a0 = -bx0 * q[2].x() - by0 * q[2].y(), a1 = -bx1 * q[2].x() - by1 * q[2].y();
    auto channel = [&](int (QColor::*c)() const) {
      return std::array<double, 3>{double((t[0]->colour.*c)()), double((t[1]->colour.*c)()),
                                   double((t[2]->colour.*c)())};
    };
    const std::array<double, 3> reds = channel(&QColor::red), greens = channel(&QColor::green),
                                blues = channel(&QColor::blue);
    // Along row y, weight k is A[k] + B[k] (X + 0.5).
    const double B0 = bx0 / det, B1 = bx1 / det;
    const std::array<double, 3> B = {B0, B1, -B0 - B1};
    auto weightsAt = [&](int y) {
      const double py = y + 0.5;
      const double A0 = (a0 + by0 * py) / det, A1 = (a1 + by1 * py) / det;
      return std::array<double, 3>{A0, A1, 1 - A0 - A1};
    };
    auto runOf = [&](int y) {
      const std::array<double, 3> A = weightsAt(y);
      auto inside = [&](int x) {
        const double px = x + 0.5;
        return A[0] + B[0] * px >= 0 && A[1] + B[1] * px >= 0 && A[2] + B[2] * px >= 0;
      };
      int first = box.left(), last = box.right() + 1;
      constexpr double kAll = 1e300;
      for (int k = 0; k < 3; ++k) Narrow(A[k], B[k], 0, kAll, first, last);
      while (first < last && !inside(first)) ++first;
      while (last > first && !inside(last - 1)) --last;
      return std::pair{first, last};
    };
    auto row = [&](int y, int first, int last, QRgb* out) {
      const std::array<double, 3> A = weightsAt(y);
      // A channel's value along the row, C + D (X + 0.5), kept in 1/65536
      // steps from the run's first pixel on; its byte.
      auto line = [&](const std::array<double, 3>& c) {
        const double from = A[0] * c[0] + A[1] * c[1] + A[2] * c[2];
        const double step = B[0] * c[0] + B[1] * c[1] + B[2] * c[2];
        return std::pair{int64_t(std::clamp(from + step * (first + 0.5), -1e6, 1e6) * 65536),
                         int64_t(std::clamp(step, -1e6, 1e6) * 65536)};
      };
      auto [red, dRed] = line(reds);
      auto [green, dGreen] = line(greens);
      auto [blue, dBlue] = line(blues);
      auto byte = [](int64_t v) { return QRgb(std::clamp<int64_t>((v + 32768) >> 16, 0, 255)); };
      for (int x = first; x < last; ++x, red += dRed, green += dGreen, blue += dBlue)
        out[x] = 0xFF000000u | byte(red) << 16 | byte(green) << 8 | byte(blue);
    };
    InBands(
        image_, dc_.clip ? &*dc_.clip : nullptr, Worker(), box, runOf, [](int, int, int, int) {},
        row);
  }
}

}  // namespace platform::metafile::emf

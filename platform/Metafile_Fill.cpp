// Figures of both metafile players filled by a scanline fill of our own,
// which counts its work as it does it.
//
// The painter's own fill was priced before it was painted, from the
// figure's box and rows, and no such price fits both real and crafted
// files: its smoothing sorts the cells of a figure's edges in a pool of
// fixed size and works the figure in bands once they overflow it, walking
// every edge again for each band, so that a polygon of a thousand points
// zig-zagging down the picture took nearly a minute, while a histogram of
// thin bars cost far less than its rows were priced at. This fill walks
// each edge once along the rows it crosses, adding what it covers of each
// pixel into a row of sums, and lays each row's pixels from their running
// total: its time follows the edges worked along each row and the pixels
// swept, and those are counted row by row as they are done, the drawing
// stopped once its room is spent. Its pixels are the painter's: smoothed,
// each pixel takes the share of it the figure covers, the fill rule
// applied to the sum as the painter applies it; unsmoothed, a pixel is the
// figure's when its centre is, the points taken to the 64th of a pixel as
// the painter takes them.
//
// Lines one pixel wide or thinner are drawn by the painter as a pen of
// that width on the picture, whose line drawing costs the pixels it steps
// along them, counted before (along a row or a column, smoothed, they are
// filled here as the band they cover); wider ones are filled here as the
// outline the painter would fill for the pen.
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "platform/Metafile_p.h"

namespace platform::metafile {

namespace {

// What the fill's work costs, counted as pixels painted (filling a pixel
// of a plain colour costs one), as measured: a figure made ready (its
// outline flattened and its rows and runs set up); each edge made ready
// (cut and sorted); an edge worked along a row; each pixel of a row an
// edge's piece adds to, whose sums are gathered along the row; a row of a
// figure begun and laid; a pixel laid by a brush other than a plain colour
// or combined by a raster operation (the picture kept, the brush painted
// over it, the picture put back where the figure does not cover it).
constexpr int kFigureWork = 1024;
constexpr int kEdgeWork = 32;
constexpr int kEdgeRowWork = 24;
constexpr int kCellWork = 4;
constexpr int kFillRowWork = 96;
constexpr int kLaidWork = 4;
// What a row of a rectangle costs, which has no edges to walk.
constexpr int kRectangleRowWork = 32;
// What a dash of a wide line costs before it is filled: the stroker lays
// each out as a figure of its own.
constexpr int kDashWork = 64;
// The rows of a band laid by a brush other than a plain colour (its own
// cost besides its pixels is kLaidBandWork).
constexpr int kLayRows = 16;
// The most work a fill counts at once while it walks a figure's rows.
constexpr int64_t kPendingRowWork = 4096;

// A pixel's coverage (0 to 1) as the painter takes it: in 256ths, any part
// of a 256th counted whole, all of it 255; a share of a 64th of a 256th,
// what our sums of its pieces may stray by, is none. So a figure far
// smaller than a pixel still lays a level, as the painter's does: the
// forty cells of a page's grid that fall in a pixel of its thumbnail,
// each a 2,000th of it, left nothing when the part was dropped.
uint8_t CoverOf(double v) {
  return uint8_t(std::clamp(int(std::ceil(v * 256 - 1.0 / 64)), 0, 255));
}

// Points are taken to the 64th of a pixel, as the painter takes them:
// rounded halves away from zero, as std::round rounds, without its call
// for each of the millions of points a chart's figures are flattened to.
double Sixtyfourth(double v) {
  const double s = v * 64;
  // Not a number, infinite, or past where every value is whole.
  if (!(std::abs(s) < 0x1p52)) return std::round(s) / 64;
  // Cut towards zero; what it leaves is exact below 2^52.
  const double whole = double(int64_t(s));
  const double rounded = std::abs(s - whole) >= 0.5 ? whole + (s < 0 ? -1 : 1) : whole;
  return std::copysign(rounded, s) / 64;
}

struct TEdge {
  double x, y0, y1, slope;  // x at y0, y0 < y1
  int dir;                  // 1 downwards, -1 upwards
  int first, last;          // the rows it is worked along
};

// The area in [0, U] under a pixel's coverage of the line at distance S to
// its right: what a piece of an edge leaves covered of a column.
double Under(double u) {
  if (u <= 0) return 0;
  if (u <= 1) return u * u / 2;
  return u - 0.5;
}

// The part of Box a figure's polygons can reach: its rows and columns
// within the bounds of their points.
QRect Reach(const QList<QPolygonF>& polygons, const QRect& box) {
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const QPolygonF& polygon : polygons)
    for (const QPointF& p : polygon) {
      if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
      left = std::min(left, p.x()), right = std::max(right, p.x());
      top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
    }
  if (!(left <= right && top <= bottom)) return {};
  const QRectF bounds = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-1, -1, 1, 1);
  return QRectF(box).intersected(bounds).toAlignedRect() & box;
}

// The edges of a figure's polygons, in picture pixels, that can reach the
// rows and columns of Box, each with the rows it is worked along, from the
// top down.
void EdgesOf(const QList<QPolygonF>& polygons, const QRect& box, bool smooth,
             const std::function<void(int64_t)>& work, std::vector<TEdge>& edges) {
  edges.clear();
  const double top = box.top(), bottom = box.bottom() + 1.0, right = box.right() + 1.0;
  for (const QPolygonF& polygon : polygons) {
    const qsizetype n = polygon.size();
    if (n < 2) continue;
    work(int64_t(n) * kEdgeWork);
    const auto taken = [&](qsizetype i) {
      return QPointF(Sixtyfourth(polygon[i].x()), Sixtyfourth(polygon[i].y()));
    };
    const QPointF start = taken(0);
    QPointF next = start;
    for (qsizetype i = 0; i < n; ++i) {
      // Every polygon is closed: the last point joins the first.
      QPointF a = next, b = i + 1 == n ? start : taken(i + 1);
      next = b;
      if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
          !std::isfinite(b.y()) || a.y() == b.y())
        continue;
      const int dir = a.y() < b.y() ? 1 : -1;
      if (dir < 0) std::swap(a, b);
      // Nothing of it reaches the rows that can show, or it lies wholly to
      // their right, where it changes no pixel that shows.
      if (b.y() <= top || a.y() >= bottom || std::min(a.x(), b.x()) >= right) continue;
      TEdge e{a.x(), a.y(), b.y(), (b.x() - a.x()) / (b.y() - a.y()), dir, 0, 0};
      // Smoothed, every row it passes through; else the rows whose centres
      // it passes, from just below its top down to its bottom (a centre on
      // an edge goes to the pixels below and right of it, as the painter
      // rounds halves up).
      const double first = smooth ? std::floor(e.y0) : std::floor(e.y0 - 0.5) + 1;
      const double last = smooth ? std::ceil(e.y1) - 1 : std::floor(e.y1 - 0.5);
      e.first = int(std::max(first, top));
      e.last = int(std::min(last, bottom - 1));
      if (e.first > e.last) continue;
      edges.push_back(e);
    }
  }
  std::sort(edges.begin(), edges.end(),
            [](const TEdge& a, const TEdge& b) { return a.first < b.first; });
}

// A row of sums a figure's edges add into, a column of the box each:
// smoothed, the share of each pixel covered to the right of each edge,
// signed by its direction; else each edge's direction at the first pixel
// whose centre lies right of it. The running total along the row gives
// each pixel's winding, to which the fill rule is applied. Only the columns
// added to are visited, in order: sorted when they are few for the columns
// between them, else found by walking those columns.
class TRowSums {
 public:
  // Sums (all 0, as they are left) and Touched are kept from figure to
  // figure: a small figure's rows cost what they add, not the making of
  // their room.
  TRowSums(int width, bool smooth, bool winding, std::vector<float>& sums,
           std::vector<int>& touched)
      : sums_(sums), touched_(touched), width_(width), smooth_(smooth), winding_(winding) {
    if (sums_.size() < size_t(width) + 2) sums_.resize(size_t(width) + 2, 0.0f);
    touched_.clear();
  }
  // A figure stopped part-way leaves its sums as they are left.
  ~TRowSums() {
    for (const int j : touched_) sums_[size_t(j)] = 0;
    touched_.clear();
  }
  TRowSums(const TRowSums&) = delete;
  TRowSums& operator=(const TRowSums&) = delete;

  // Smoothed: the piece of an edge from X0 to X1 (columns from the box's
  // left) within a row, over D of its height (signed by its direction).
  // What lies left of the box covers every pixel of it, what lies right of
  // it none.
  void AddPiece(double x0, double x1, double d) {
    const double w = width_;
    if (x0 > x1) std::swap(x0, x1);
    if (x0 >= w) return;
    if (x1 <= 0) {
      Add(0, d);
      return;
    }
    // The parts past either side, by the share of the height they take.
    if (x0 < 0) {
      const double t = -x0 / (x1 - x0);
      Add(0, d * t);
      x0 = 0, d *= 1 - t;
    }
    if (x1 > w) {
      d *= (w - x0) / (x1 - x0);
      x1 = w;
    }
    AddWithin(x0, x1, d);
  }
  // Unsmoothed: an edge crossing the row's centre at X.
  void AddCrossing(double x, int dir) {
    const double at = std::floor(x - 0.5) + 1;
    if (at >= width_) return;
    Add(at <= 0 ? 0 : int(at), dir);
  }
  // Gives the runs of pixels the row covers, from the left, and clears the
  // sums; returns the columns visited.
  int64_t Sweep(std::vector<TSpan>& spans) {
    spans.clear();
    const size_t n = touched_.size();
    if (n == 0) return 0;
    // A few columns, as a small figure's edges add them (a run from the
    // left for each edge), are put in order where they are.
    const bool few = n <= kFewColumns;
    if (few) {
      for (size_t i = 1; i < n; ++i)
        for (size_t k = i; k > 0 && touched_[k - 1] > touched_[k]; --k)
          std::swap(touched_[k - 1], touched_[k]);
    }
    const auto [lo, hi] = few ? std::pair(touched_.begin(), touched_.end() - 1)
                              : std::minmax_element(touched_.begin(), touched_.end());
    const int from = *lo, to = *hi;
    const bool walked = n * 16 >= size_t(to - from + 1);
    const int64_t visited = int64_t(n) + (walked ? (to - from + 1) / 16 : 0);
    double total = 0;
    int at = from;
    uint8_t cover = 0;
    const auto change = [&](int j) {
      float& s = sums_[size_t(j)];
      if (s == 0) return;
      total += s;
      s = 0;
      const uint8_t now = Coverage(total);
      if (now == cover) return;
      Emit(spans, at, j, cover);
      at = j, cover = now;
    };
    if (!few && walked) {
      for (int j = from; j <= to; ++j) change(j);
    } else {
      if (!few) std::sort(touched_.begin(), touched_.end());
      for (const int j : touched_) change(j);
    }
    // Edges wholly right of the box are left out: past the last column
    // added to, the pixels keep the winding there.
    Emit(spans, at, width_, cover);
    touched_.clear();
    return visited;
  }

 private:
  void Add(int j, double v) {
    float& s = sums_[size_t(j)];
    if (s == 0) touched_.push_back(j);
    s += float(v);
  }
  // A piece from X0 to X1, 0 <= X0 <= X1 <= the box's width.
  void AddWithin(double x0, double x1, double d) {
    const int j0 = int(x0);
    if (x1 <= j0 + 1) {
      // Within one column: what it covers of it is the area right of its
      // middle.
      const double here = d * (j0 + 1 - (x0 + x1) / 2);
      Add(j0, here);
      Add(j0 + 1, d - here);
      return;
    }
    // The share of column j covered right of the piece, averaged over its
    // height: (Under(j + 1 - x0) - Under(j + 1 - x1)) / (x1 - x0); each
    // column adds what it covers more than the one before.
    const int j1 = int(x1) + 1;
    const double span = x1 - x0;
    double before = 0;
    for (int j = j0; j <= j1; ++j) {
      const double now = j == j1 ? 1.0 : (Under(j + 1 - x0) - Under(j + 1 - x1)) / span;
      Add(j, d * (now - before));
      before = now;
    }
  }
  uint8_t Coverage(double total) const {
    if (!smooth_) {
      const auto w = int64_t(std::floor(total + 0.5));
      return (winding_ ? w != 0 : (w & 1) != 0) ? 255 : 0;
    }
    double v = std::abs(total);
    if (winding_) {
      v = std::min(v, 1.0);
    } else {
      if (v >= 2) v -= 2 * std::floor(v / 2);
      if (v > 1) v = 2 - v;
    }
    return CoverOf(v);
  }
  void Emit(std::vector<TSpan>& spans, int from, int to, uint8_t cover) const {
    to = std::min(to, width_);
    if (cover && from < to) spans.push_back({from, to - from, cover});
  }

  // The most columns of a row put in order where they are.
  static constexpr size_t kFewColumns = 32;

  std::vector<float>& sums_;
  std::vector<int>& touched_;
  int width_;
  bool smooth_, winding_;
};

// What a fill works in, kept on each thread from figure to figure, so that
// the many small figures of a chart do not each make it anew: taken by one
// fill at a time (a fill within a fill makes its own).
struct TScratch {
  std::vector<TEdge> edges, active;
  std::vector<TSpan> spans, edgeSpans;
  std::vector<float> sums;
  std::vector<int> touched;
  bool taken = false;
};
class TScratchTaken {
 public:
  TScratchTaken() : scratch_(tScratch.taken ? own_ : tScratch) { scratch_.taken = true; }
  ~TScratchTaken() { scratch_.taken = false; }
  TScratchTaken(const TScratchTaken&) = delete;
  TScratchTaken& operator=(const TScratchTaken&) = delete;
  TScratch* operator->() { return &scratch_; }

 private:
  static thread_local TScratch tScratch;
  TScratch own_;
  TScratch& scratch_;
};
thread_local TScratch TScratchTaken::tScratch;

// Walks a figure's rows within Box, giving Lay(y, spans) the runs of each
// row it covers (columns from the box's left), and counting the work of
// each row before its pixels are laid.
template <class Lay>
void Scan(const QList<QPolygonF>& polygons, Qt::FillRule rule, bool smooth, const QRect& box,
          const std::function<void(int64_t)>& work, Lay lay) {
  if (box.isEmpty()) return;
  TScratchTaken scratch;
  std::vector<TEdge>& edges = scratch->edges;
  EdgesOf(polygons, box, smooth, work, edges);
  if (edges.empty()) return;
  TRowSums sums(box.width(), smooth, rule == Qt::WindingFill, scratch->sums, scratch->touched);
  std::vector<TSpan>& spans = scratch->spans;
  std::vector<TEdge>& active = scratch->active;
  active.clear();
  int64_t pending = 0;
  size_t next = 0;
  const double left = box.left();
  for (int y = edges.front().first; y <= box.bottom();) {
    while (next < edges.size() && edges[next].first <= y) active.push_back(edges[next++]);
    if (active.empty()) {
      if (next == edges.size()) break;
      y = edges[next].first;
      continue;
    }
    for (const TEdge& e : active) {
      if (smooth) {
        const double ya = std::max(e.y0, double(y)), yb = std::min(e.y1, y + 1.0);
        const double xa = e.x + (ya - e.y0) * e.slope, xb = e.x + (yb - e.y0) * e.slope;
        sums.AddPiece(xa - left, xb - left, e.dir * (yb - ya));
      } else {
        sums.AddCrossing(e.x + (y + 0.5 - e.y0) * e.slope - left, e.dir);
      }
    }
    const int64_t worked = int64_t(active.size()) * kEdgeRowWork;
    std::erase_if(active, [y](const TEdge& e) { return e.last <= y; });
    // Counted a few rows at a time, before they are laid: a row of a small
    // figure costs little more than the counting.
    pending += kFillRowWork + worked + sums.Sweep(spans) * kCellWork;
    if (pending >= kPendingRowWork) work(std::exchange(pending, 0));
    if (!spans.empty()) lay(y, spans);
    ++y;
  }
  if (pending) work(pending);
}

// Whether Polygon is a rectangle upright on the picture: the bars of a
// chart, the boxes of a drawing, filled far more often than any other
// figure, and filled row by row without edges to walk.
bool Upright(const QPolygonF& polygon) {
  qsizetype n = polygon.size();
  if (n == 5 && polygon[4] == polygon[0]) n = 4;
  if (n != 4) return false;
  QPointF p[4];
  for (int i = 0; i < 4; ++i) {
    p[i] = QPointF(Sixtyfourth(polygon[i].x()), Sixtyfourth(polygon[i].y()));
    if (!std::isfinite(p[i].x()) || !std::isfinite(p[i].y())) return false;
  }
  return (p[0].y() == p[1].y() && p[1].x() == p[2].x() && p[2].y() == p[3].y() &&
          p[3].x() == p[0].x()) ||
         (p[0].x() == p[1].x() && p[1].y() == p[2].y() && p[2].x() == p[3].x() &&
          p[3].y() == p[0].y());
}

// Fills the rectangle Rect (picture pixels) within Box as Scan fills it,
// giving Lay(y, to, spans) the runs of rows from Y to To, alike: smoothed, each pixel by the share
// of it the rectangle covers; else the pixels whose centres it holds.
template <class Lay>
void Rectangle(const QRectF& rect, bool smooth, const QRect& box,
               const std::function<void(int64_t)>& work, Lay lay) {
  if (box.isEmpty()) return;
  const double l = Sixtyfourth(rect.left()), r = Sixtyfourth(rect.right());
  const double t = Sixtyfourth(rect.top()), b = Sixtyfourth(rect.bottom());
  // The columns and rows it touches (smoothed) or whose centres it holds.
  const auto first = [&](double v) { return smooth ? std::floor(v) : std::floor(v - 0.5) + 1; };
  const auto end = [&](double v) { return smooth ? std::ceil(v) : std::floor(v - 0.5) + 1; };
  const int x0 = int(std::max(first(l), double(box.left())));
  const int x1 = int(std::min(end(r), box.right() + 1.0));
  const int y0 = int(std::max(first(t), double(box.top())));
  const int y1 = int(std::min(end(b), box.bottom() + 1.0));
  if (x0 >= x1 || y0 >= y1) return;
  // What of a pixel's column (row) from V on it covers.
  const auto share = [&](double lo, double hi, int v) {
    return smooth ? std::min(hi, v + 1.0) - std::max(lo, double(v)) : 1.0;
  };
  // The runs of a row covering Down of it: its first and last columns in
  // part, those between wholly; the rows between its first and last are
  // alike.
  const auto runs = [&](double down, std::vector<TSpan>& spans) {
    const auto add = [&](int from, int to, double cover) {
      const uint8_t c = CoverOf(cover);
      if (c && from < to) spans.push_back({from - box.left(), to - from, c});
    };
    add(x0, x0 + 1, share(l, r, x0) * down);
    if (x0 + 1 < x1) {
      add(x0 + 1, x1 - 1, down);
      add(x1 - 1, x1, share(l, r, x1 - 1) * down);
    }
  };
  work(int64_t(y1 - y0) * kRectangleRowWork);
  TScratchTaken scratch;
  std::vector<TSpan>& edge = scratch->edgeSpans;
  std::vector<TSpan>& middle = scratch->spans;
  middle.clear();
  runs(1, middle);
  // Its rows wholly covered lie between its first and last rows.
  for (int y = y0; y < y1;) {
    const double down = share(t, b, y);
    if (down == 1) {
      int to = y + 1;
      while (to < y1 && share(t, b, to) == 1) ++to;
      if (!middle.empty()) lay(y, to, middle);
      y = to;
      continue;
    }
    edge.clear();
    runs(down, edge);
    if (!edge.empty()) lay(y, y + 1, edge);
    ++y;
  }
}

// A colour multiplied by Alpha (0 to 255) channel by channel, rounded as
// the painter rounds.
inline QRgb Times(QRgb x, uint32_t a) {
  uint32_t t = (x & 0xFF00FFu) * a;
  t = (t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8;
  t &= 0xFF00FFu;
  x = ((x >> 8) & 0xFF00FFu) * a;
  x = x + ((x >> 8) & 0xFF00FFu) + 0x800080u;
  x &= 0xFF00FF00u;
  return x | t;
}

// Lays a figure's rows with a brush as the painter lays it: a plain colour
// painted over the picture straight into it; any other brush, or any other
// way of combining with the picture, a band of rows at a time by the
// painter itself, which paints the brush over the band (its pattern where
// it lies on the picture, its background, its raster operation), the
// picture then put back where the figure does not cover it and mixed by
// its coverage where it covers it in part.
class TLayer {
 public:
  // Opacity, in 256ths, weakens every cover as the painter weakens the
  // pixels of a pen thinner than a pixel.
  TLayer(const TFigureTarget& target, const QBrush& brush, const QRect& box, int opacity = 256)
      : target_(target),
        brush_(brush),
        box_(box),
        opacity_(opacity),
        clip_(target.clip, box),
        within_(!target.clip || target.clip->rectCount() <= 1) {
    const QImage::Format f = target.image.format();
    direct_ = brush.style() == Qt::SolidPattern &&
              target.painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
              (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied);
    // A plain colour combined by a raster operation is combined here, on
    // the pixels the figure covers wholly, as the painter would combine it
    // over the band.
    raster_ = !direct_ && brush.style() == Qt::SolidPattern && opacity == 256 &&
              RasterOpOf(target.painter.compositionMode(), op_) &&
              (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied);
    // A hatch combined by a raster operation is painted once, as it lies
    // on the picture, and combined here: laid by the painter a band at a
    // time, a hatched figure over a thumbnail cost each of its bands the
    // painter made ready, the picture kept and put back, far more than its
    // pixels.
    patterned_ = !direct_ && !raster_ && brush.style() >= Qt::Dense1Pattern &&
                 brush.style() <= Qt::DiagCrossPattern &&
                 RasterOpOf(target.painter.compositionMode(), op_) &&
                 (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied) &&
                 PaintTile();
    opaque_ = target.painter.backgroundMode() == Qt::OpaqueMode;
    background_ = qPremultiply(target.painter.background().color().rgba());
    colour_ = qPremultiply(brush.color().rgba());
    bits_ = target.image.bits();
    stride_ = target.image.bytesPerLine();
  }

  void Row(int y, const std::vector<TSpan>& spans) {
    if (direct_) {
      Direct(y, spans);
      return;
    }
    if (raster_ &&
        std::all_of(spans.begin(), spans.end(), [](const TSpan& s) { return s.cover == 255; })) {
      // The rows held before it are laid first: the clip is looked
      // through from the top down.
      if (rows_ > 0) Flush();
      Combine(y, spans);
      return;
    }
    if (patterned_) {
      if (rows_ > 0) Flush();
      Patterned(y, spans);
      return;
    }
    Held(y, spans);
  }
  // Whether a pixel it covers wholly takes the brush's colour, whatever it
  // was.
  bool Opaque() const { return direct_ && opacity_ == 256 && qAlpha(colour_) == 255; }
  // Lays the rows from Y to To, each of the same Spans: unclipped or
  // clipped to a rectangle, a plain colour is laid down each run's columns
  // at once, a thin bar's hundreds of rows costing little more than their
  // pixels.
  void Rows(int y, int to, const std::vector<TSpan>& spans) {
    // The box lies within the clip's bounds, all of a clip of one
    // rectangle.
    if (!direct_ || (target_.clip && target_.clip->rectCount() > 1)) {
      for (; y < to; ++y) Row(y, spans);
      return;
    }
    const QRgb colour = colour_;
    int64_t pixels = 0;
    for (const TSpan& s : spans) {
      const int from = box_.left() + s.x, end = from + s.length;
      const uint32_t c = Strength(s.cover);
      const QRgb paint = c == 255 ? colour : Times(colour, c);
      const uint32_t rest = 255 - qAlpha(paint);
      for (int row = y; row < to; ++row) {
        QRgb* out = reinterpret_cast<QRgb*>(bits_ + std::ptrdiff_t(row) * stride_);
        if (rest == 0)
          std::fill(out + from, out + end, paint);
        else
          for (int x = from; x < end; ++x) out[x] = paint + Times(out[x], rest);
      }
      pixels += int64_t(end - from) * (to - y);
    }
    // Counted as Direct counts them: the pixels and a rectangle looked at
    // for each run of each row.
    pending_ += pixels + int64_t(spans.size()) * (to - y);
    if (pending_ >= kPendingWork) target_.work(std::exchange(pending_, 0));
  }
  // Holds a row to be laid by the painter with the band it lies in.
  void Held(int y, const std::vector<TSpan>& spans) {
    if (rows_ > 0 && (rows_ == kLayRows || y != top_ + rows_)) Flush();
    if (rows_ == 0) top_ = y;
    held_[rows_++] = spans;
  }
  // Lays the rows held, and counts what is laid.
  void Flush() {
    if (pending_) target_.work(std::exchange(pending_, 0));
    if (rows_ == 0) return;
    int from = box_.width(), to = 0;
    for (int i = 0; i < rows_; ++i)
      if (!held_[i].empty())
        from = std::min(from, held_[i].front().x),
        to = std::max(to, held_[i].back().x + held_[i].back().length);
    const int left = box_.left() + from, width = to - from;
    target_.work(kLaidBandWork + int64_t(rows_) * width * kLaidWork);
    QImage& image = target_.image;
    // The pixels around the rows are kept too: smoothed, the painter may
    // touch them a little.
    const QRect band(left, top_, width, rows_);
    const QRect kept = band.adjusted(-1, -1, 1, 1) & image.rect();
    const QImage before = image.copy(kept);
    if (before.isNull()) throw EOutOfMemory();
    Paint(band);
    std::vector<uint8_t>& laid = laid_;
    for (int y = kept.top(); y <= kept.bottom(); ++y) {
      const QRgb* was =
          reinterpret_cast<const QRgb*>(before.constScanLine(y - kept.top())) - kept.left();
      QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      // What the figure does not cover goes back as it was.
      laid.assign(size_t(kept.width()), 0);
      const int i = y - top_;
      if (i >= 0 && i < rows_) {
        for (const TSpan& s : held_[i]) {
          const int a = box_.left() + s.x;
          const uint32_t c = Strength(s.cover);
          target_.work(clip_.Each(y, a, a + s.length, [&](int from, int to) {
            std::fill(laid.begin() + (from - kept.left()), laid.begin() + (to - kept.left()), 1);
            if (c == 255) return;
            for (int x = from; x < to; ++x) out[x] = Times(out[x], c) + Times(was[x], 255 - c);
          }));
        }
      }
      for (int x = kept.left(); x <= kept.right(); ++x)
        if (!laid[size_t(x - kept.left())]) out[x] = was[x];
    }
    rows_ = 0;
  }

 private:
  uint32_t Strength(uint8_t cover) const {
    return opacity_ == 256 ? cover : uint32_t(cover) * opacity_ >> 8;
  }
  void Direct(int y, const std::vector<TSpan>& spans) {
    QRgb* out = reinterpret_cast<QRgb*>(bits_ + std::ptrdiff_t(y) * stride_);
    const QRgb colour = colour_;
    int64_t pixels = 0, looked = 0;
    if (within_) {
      // The box lies within a clip of one rectangle, or there is none. What
      // the runs read is held here: the layer's own numbers could otherwise
      // be taken to change with every pixel written, and read again for
      // each of the runs, most of them a pixel long, of a chart's thousands
      // of small round figures.
      QRgb* const row = out + box_.left();
      const int opacity = opacity_;
      for (const TSpan& s : spans) {
        const uint32_t c = opacity == 256 ? s.cover : uint32_t(s.cover) * opacity >> 8;
        const QRgb paint = c == 255 ? colour : Times(colour, c);
        const uint32_t rest = 255 - qAlpha(paint);
        QRgb* const at = row + s.x;
        const int n = s.length;
        if (rest == 0)
          std::fill(at, at + n, paint);
        else
          for (int i = 0; i < n; ++i) at[i] = paint + Times(at[i], rest);
        pixels += n;
      }
      pending_ += pixels + int64_t(spans.size());
      if (pending_ >= kPendingWork) target_.work(std::exchange(pending_, 0));
      return;
    }
    for (const TSpan& s : spans) {
      const int a = box_.left() + s.x;
      const uint32_t c = Strength(s.cover);
      const QRgb paint = c == 255 ? colour : Times(colour, c);
      const uint32_t rest = 255 - qAlpha(paint);
      const auto lay = [&](int from, int to) {
        if (rest == 0)
          std::fill(out + from, out + to, paint);
        else
          for (int x = from; x < to; ++x) out[x] = paint + Times(out[x], rest);
        pixels += to - from;
      };
      looked += clip_.Each(y, a, a + s.length, lay);
    }
    // Counted a few rows at a time: a row of a thin figure costs little
    // more than the counting.
    pending_ += pixels + looked;
    if (pending_ >= kPendingWork) target_.work(std::exchange(pending_, 0));
  }
  // Combines a row's pixels with the colour by the raster operation, each
  // counted as the painter's laying of it is.
  void Combine(int y, const std::vector<TSpan>& spans) {
    QRgb* out = reinterpret_cast<QRgb*>(bits_ + std::ptrdiff_t(y) * stride_);
    const QRgb colour = colour_;
    const TRasterOp op = op_;
    int64_t pixels = 0, looked = 0;
    for (const TSpan& s : spans) {
      const int a = box_.left() + s.x;
      looked += clip_.Each(y, a, a + s.length, [&](int from, int to) {
        CombineRun(op, out + from, to - from, colour);
        pixels += to - from;
      });
    }
    pending_ += kLaidBandWork / kLayRows + pixels * kLaidWork + looked;
    if (pending_ >= kPendingWork) target_.work(std::exchange(pending_, 0));
  }
  // Combines a row's pixels with the brush as it lies on them by the raster
  // operation (over an opaque background, with the background's colour
  // first, as the painter lays it), mixed with the picture by their
  // coverage as the painter's band is: each pixel counted as the painter's
  // laying of it is, and the row as its share of a band.
  void Patterned(int y, const std::vector<TSpan>& spans) {
    switch (op_) {
      case TRasterOp::kXor:
        return Patterned<TRasterOp::kXor>(y, spans);
      case TRasterOp::kAnd:
        return Patterned<TRasterOp::kAnd>(y, spans);
      case TRasterOp::kOr:
        return Patterned<TRasterOp::kOr>(y, spans);
      case TRasterOp::kNotSource:
        return Patterned<TRasterOp::kNotSource>(y, spans);
      case TRasterOp::kNotDestination:
        return Patterned<TRasterOp::kNotDestination>(y, spans);
    }
  }
  template <TRasterOp op>
  void Patterned(int y, const std::vector<TSpan>& spans) {
    const QRgb* tile = reinterpret_cast<const QRgb*>(tile_.constScanLine(y & (kTile - 1)));
    QRgb* out = reinterpret_cast<QRgb*>(bits_ + std::ptrdiff_t(y) * stride_);
    const bool opaque = opaque_;
    const QRgb background = background_;
    const auto combined = [&](QRgb picture, int x) {
      if (opaque) picture = Combined(op, picture, background);
      return Combined(op, picture, tile[x & (kTile - 1)]);
    };
    int64_t pixels = 0, looked = 0;
    for (const TSpan& s : spans) {
      const int a = box_.left() + s.x;
      const uint32_t c = Strength(s.cover);
      looked += clip_.Each(y, a, a + s.length, [&](int from, int to) {
        if (op == TRasterOp::kXor && c == 255) {
          // The background's colour and the hatch's folded into one, and
          // laid a whole repeat of the hatch at a time, which the compiler
          // lays out over several pixels at once.
          QRgb folded[kTile];
          for (int i = 0; i < kTile; ++i)
            folded[i] = ((opaque ? background : 0u) ^ tile[i]) & 0x00FFFFFFu;
          int x = from;
          for (; x < to && (x & (kTile - 1)); ++x) out[x] ^= folded[x & (kTile - 1)];
          for (; x + kTile <= to; x += kTile)
            for (int i = 0; i < kTile; ++i) out[x + i] ^= folded[i];
          for (; x < to; ++x) out[x] ^= folded[x & (kTile - 1)];
        } else if (c == 255) {
          for (int x = from; x < to; ++x) out[x] = combined(out[x], x);
        } else {
          for (int x = from; x < to; ++x)
            out[x] = Times(combined(out[x], x), c) + Times(out[x], 255 - c);
        }
        pixels += to - from;
      });
    }
    pending_ += kLaidBandWork / kLayRows + pixels * kLaidWork + looked;
    if (pending_ >= kPendingWork) target_.work(std::exchange(pending_, 0));
  }
  // The hatch as it lies on the picture, when it repeats so.
  bool PaintTile() { return HatchTile(target_, brush_, tile_); }
  // Paints the brush over Rect of the picture through the painter, as it
  // paints the brush of a figure (its transform, brush origin, background,
  // smoothing and raster operation): its pattern lies where the painter lays
  // it.
  void Paint(const QRect& rect) {
    QPainter& p = target_.painter;
    const QPen pen = p.pen();
    const QBrush brush = p.brush();
    p.setPen(Qt::NoPen);
    p.setBrush(brush_);
    const QPolygonF corners = QPolygonF(QRectF(rect));
    const QTransform t = p.worldTransform();
    if (t.isInvertible()) {
      p.drawPolygon(t.inverted().map(corners));
    } else {
      // A transform that flattens everything leaves no pattern to place.
      p.resetTransform();
      p.drawPolygon(corners);
      p.setWorldTransform(t);
    }
    p.setPen(pen);
    p.setBrush(brush);
  }

  const TFigureTarget& target_;
  QBrush brush_;
  QRect box_;
  int opacity_;
  TClipRows clip_;
  bool within_;
  bool direct_ = false;
  bool raster_ = false;
  bool patterned_ = false;
  // A hatch's pattern as it lies on the picture, repeated every kTile
  // pixels; and the background the painter lays under it, when it does.
  static constexpr int kTile = kHatchTile;
  QImage tile_;
  bool opaque_ = false;
  QRgb background_ = 0;
  TRasterOp op_ = TRasterOp::kXor;
  QRgb colour_ = 0;
  uchar* bits_ = nullptr;
  qsizetype stride_ = 0;
  // The runs of the rows held to be laid, from the row at Top.
  std::vector<TSpan> held_[kLayRows];
  int rows_ = 0, top_ = 0;
  std::vector<uint8_t> laid_;
  // What was laid straight into the picture and not yet counted.
  int64_t pending_ = 0;
  static constexpr int64_t kPendingWork = 1 << 16;
};

// The part of the picture a figure can paint: within the clip's bounds.
QRect VisibleOf(const TFigureTarget& target) {
  const QRect whole = target.image.rect();
  return target.clip ? target.clip->boundingRect() & whole : whole;
}

// Fills as FillFigure does, each cover weakened to Opacity (in 256ths); with
// Keep, keeps what the fill works out under Key, as it is done.
void Fill(const TFigureTarget& target, const QList<QPolygonF>& polygons, Qt::FillRule rule,
          const QBrush& brush, bool smooth, TFigureMemo* keep, uint64_t key, int opacity);

// Fills, smoothed, the rectangle from (Left, Top) to (Right, Bottom) of
// the picture's pixels with Brush as Fill fills the polygon of its corners,
// pixel for pixel and counted alike, without making the polygon and
// looking it over: the bands of a chart's thin lines along rows and
// columns, several for each of its thousands of small figures, cost little
// more than their pixels.
void FillBand(const TFigureTarget& target, double left, double top, double right, double bottom,
              const QBrush& brush, int opacity) {
  // The box Reach gives the corners, the rectangle Upright finds in them.
  const QRect visible = VisibleOf(target);
  const QRectF corners(QPointF(left, top), QPointF(right, bottom));
  const QRect box =
      QRectF(visible).intersected(corners.adjusted(-1, -1, 1, 1)).toAlignedRect() & visible;
  target.work(kFigureWork);
  TLayer layer(target, brush, box, opacity);
  Rectangle(corners, true, box, target.work,
            [&](int y, int to, const std::vector<TSpan>& spans) { layer.Rows(y, to, spans); });
  layer.Flush();
}

// A thin smoothed line whose straight pieces all run along the picture's
// rows or columns, drawn in a plain colour over the picture: the painter
// covers the pixels within half a pixel of each piece, each by the share of
// it that band covers, at a strength that follows the pen's width, and
// lays each piece on its own; the band reaches half a pixel past the free
// ends of a line not closed, but not past a corner where two pieces meet.
// Charts draw their bars' outlines, their impulses and their steps so,
// thousands of lines hundreds of pixels long: filled as their bands they
// are several times faster than the painter steps along them. False when
// the line is of another kind, left to the painter.
bool UprightLines(const TFigureTarget& target, const QPainterPath& path, const QPen& pen,
                  double width) {
  if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern ||
      target.painter.compositionMode() != QPainter::CompositionMode_SourceOver)
    return false;
  const QTransform& t = target.painter.worldTransform();
  // The pieces of each line on the picture, checked before any is drawn.
  // The painter takes a line's points down to the 64th of a pixel, cutting
  // off the rest, and draws nothing of a piece whose ends then meet, caps
  // included: taken so here too, the thousands of bars, impulses and steps
  // of a chart drawn small, each less than a pixel apart, come out as the
  // painter draws them. The points of all lines are held in one row, kept
  // on the thread from line to line: made anew for each of a chart's
  // thousands of dots, they cost more than the dot.
  thread_local std::vector<QPointF> points;
  thread_local std::vector<size_t> starts;
  points.clear();
  starts.clear();
  QPointF last;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isCurveTo()) return false;
    const QPointF mapped = t.map(QPointF(e));
    const QPointF p(std::trunc(mapped.x() * 64) / 64, std::trunc(mapped.y() * 64) / 64);
    if (e.isMoveTo()) {
      starts.push_back(points.size());
    } else {
      const QPointF& before = points.back();
      if ((last.x() != mapped.x()) == (last.y() != mapped.y()) || before == p) return false;
    }
    points.push_back(p);
    last = mapped;
  }
  starts.push_back(points.size());
  // A pen thinner than a pixel lays its pixels at a strength in 256ths of
  // its width, cut off as the painter cuts it: a chart's thousands of thin
  // lines over one another drawn small would otherwise come out darker.
  const int opacity = width > 0 ? int(256 * width) : 256;
  const QBrush colour(pen.color());
  for (size_t k = 0; k + 1 < starts.size(); ++k) {
    const QPointF* line = points.data() + starts[k];
    const size_t n = starts[k + 1] - starts[k];
    const bool closed = n > 2 && line[0] == line[n - 1];
    for (size_t i = 0; i + 1 < n; ++i) {
      QRectF band = QRectF(line[i], line[i + 1]).normalized();
      const bool across = band.height() == 0;
      // Its free ends: the line's first and last points, unless it closes;
      // a flat cap ends at its point.
      const double reach = pen.capStyle() == Qt::FlatCap ? 0 : 0.5;
      const double start = i == 0 && !closed ? reach : 0, end = i + 2 == n && !closed ? reach : 0;
      const bool forwards = across ? line[i + 1].x() > line[i].x() : line[i + 1].y() > line[i].y();
      const double before = forwards ? start : end, after = forwards ? end : start;
      band = across ? band.adjusted(-before, -0.5, after, 0.5)
                    : band.adjusted(-0.5, -before, 0.5, after);
      // The corners as the polygon of the band holds them.
      const double left = band.x(), top = band.y();
      const double right = left + band.width(), bottom = top + band.height();
      if (std::isfinite(left) && std::isfinite(top) && std::isfinite(right) &&
          std::isfinite(bottom))
        FillBand(target, left, top, right, bottom, colour, opacity);
      else
        Fill(target, {QPolygonF(band)}, Qt::WindingFill, colour, true, nullptr, 0, opacity);
    }
  }
  return true;
}

}  // namespace

namespace {

// Whether Spans (from the left of the picture) cover a row Width long
// wholly, from end to end.
bool WholeRow(const std::vector<TSpan>& spans, int width) {
  int end = 0;
  for (const TSpan& s : spans) {
    if (s.x != end || s.cover != 255) return false;
    end += s.length;
  }
  return end == width;
}

void Fill(const TFigureTarget& target, const QList<QPolygonF>& polygons, Qt::FillRule rule,
          const QBrush& brush, bool smooth, TFigureMemo* keep, uint64_t key, int opacity) {
  if (brush.style() == Qt::NoBrush) return;
  const QRect box = Reach(polygons, VisibleOf(target));
  if (keep) keep->KeepFill(key, box);
  std::function<void(int64_t)> kept;
  if (keep)
    kept = [&](int64_t work) {
      target.work(work);
      keep->KeepWork(work);
    };
  const std::function<void(int64_t)>& work = keep ? kept : target.work;
  work(kFigureWork);
  TLayer layer(target, brush, box, opacity);
  // Whether it lays its colour whole on every pixel, its rows so far from
  // the top: a figure over the whole page, which charts begin with.
  const QRect page = target.image.rect();
  bool hides = keep && box == page && layer.Opaque() &&
               (!target.clip || (QRegion(page) - *target.clip).isEmpty());
  int hidden = 0;
  const auto laid = [&](int y, int to, const std::vector<TSpan>& spans) {
    hides = y == hidden && WholeRow(spans, page.width());
    hidden = to;
  };
  if (polygons.size() == 1 && Upright(polygons.front()))
    Rectangle(polygons.front().boundingRect(), smooth, box, work,
              [&](int y, int to, const std::vector<TSpan>& spans) {
                if (keep) keep->KeepRows(y, to, false, spans);
                layer.Rows(y, to, spans);
                if (hides) laid(y, to, spans);
              });
  else
    Scan(polygons, rule, smooth, box, work, [&](int y, const std::vector<TSpan>& spans) {
      if (keep) keep->KeepRows(y, y + 1, true, spans);
      layer.Row(y, spans);
      if (hides) laid(y, y + 1, spans);
    });
  layer.Flush();
  if (keep) keep->KeepDone();
  if (hides && hidden == page.height()) keep->KeepHidden();
}

// Fills, when Memo holds it, the figure kept under Key as it was filled,
// its work counted as it was; false when it does not.
bool FillTaken(const TFigureTarget& target, TFigureMemo& memo, uint64_t key, const QBrush& brush) {
  QRect box;
  if (!memo.TakeFill(key, box)) return false;
  TLayer layer(target, brush, box);
  TScratchTaken scratch;
  std::vector<TSpan>& spans = scratch->spans;
  int64_t work = 0;
  int from = 0, to = 0;
  bool single = false;
  for (;;) {
    switch (memo.Next(work, from, to, single, spans)) {
      case TFigureMemo::TNext::kWork:
        target.work(work);
        break;
      case TFigureMemo::TNext::kRows:
        if (single)
          layer.Row(from, spans);
        else
          layer.Rows(from, to, spans);
        break;
      case TFigureMemo::TNext::kDone:
        layer.Flush();
        return true;
    }
  }
}

}  // namespace

void FillFigure(const TFigureTarget& target, const QList<QPolygonF>& polygons, Qt::FillRule rule,
                const QBrush& brush, bool smooth) {
  Fill(target, polygons, rule, brush, smooth, nullptr, 0, 256);
}

std::vector<QRect> RunsOf(const QList<QPolygonF>& polygons, Qt::FillRule rule, const QRect& box,
                          const std::function<void(int64_t)>& work) {
  std::vector<QRect> runs;
  const QRect reach = Reach(polygons, box);
  Scan(polygons, rule, false, reach, work, [&](int y, const std::vector<TSpan>& spans) {
    for (const TSpan& s : spans) runs.emplace_back(reach.left() + s.x, y, s.length, 1);
  });
  return runs;
}

// Taken in halves: each union costs what both hold, so many rectangles
// united one by one would cost their number squared.
QRegion United(const std::vector<QRect>& rects) {
  std::vector<QRegion> parts(rects.begin(), rects.end());
  while (parts.size() > 1) {
    std::vector<QRegion> next;
    next.reserve(parts.size() / 2 + 1);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i] | parts[i + 1]);
    if (parts.size() % 2) next.push_back(parts.back());
    parts = std::move(next);
  }
  return parts.empty() ? QRegion() : parts.front();
}

namespace {

thread_local bool tByThePainter = false;

// Asks for the rows of the picture a small figure, Path drawn through
// Transform, can paint to be brought near, all at once, before its outline
// is worked out. A chart's thousands of small figures lie scattered over a
// picture far larger than the processor's caches: laid row by row as each
// row is worked out, every row waited for the memory in turn, which at
// 3000 x 2250 took a fifth of the drawing's time.
void Fetch(const TFigureTarget& target, const QPainterPath& path, const QTransform& transform) {
  // Rows and columns: what a round marker a few dozen pixels across takes;
  // the rows of a larger figure come one after another, as the
  // processor brings them by itself.
  constexpr int kRows = 64, kColumns = 64, kLine = 64;
  // A smaller picture stays near for the most part (its charts took a few
  // percent more instructions to ask, for no time saved).
  constexpr qsizetype kNear = qsizetype{8} << 20;
  if (target.image.sizeInBytes() <= kNear) return;
  const QRectF box = transform.mapRect(path.controlPointRect());
  if (!(box.width() < kColumns && box.height() < kRows)) return;
  const QRect visible = VisibleOf(target);
  const QRect rows =
      QRectF(visible).intersected(box.adjusted(-2, -2, 2, 2)).toAlignedRect() & visible;
  const int pixel = target.image.depth() / 8;
  if (rows.isEmpty() || pixel == 0) return;
  const uchar* bits = target.image.constBits();
  const qsizetype stride = target.image.bytesPerLine();
  for (int y = rows.top(); y <= rows.bottom(); ++y) {
    const uchar* row = bits + std::ptrdiff_t(y) * stride;
    // Each line of the row's bytes, its last included.
    const std::ptrdiff_t first = std::ptrdiff_t(rows.left()) * pixel;
    const std::ptrdiff_t last = std::ptrdiff_t(rows.right() + 1) * pixel - 1;
    for (std::ptrdiff_t at = first; at < last + kLine; at += kLine)
      __builtin_prefetch(row + std::min(at, last), 1);
  }
}

}  // namespace

void DrawFiguresByThePainter(bool byThePainter) {
  tByThePainter = byThePainter;
}

void DrawFigure(const TFigureTarget& target, const QPainterPath& path) {
  QPainter& p = target.painter;
  const QTransform t = p.worldTransform();
  const bool smooth = p.testRenderHint(QPainter::Antialiasing);
  const QPen pen = p.pen();
  const QBrush brush = p.brush();
  if (tByThePainter) {
    // Lines of a pixel or less as below, the rest the painter's own.
    target.work(kFigureWork);
    QPen drawn = pen;
    if (pen.style() != Qt::NoPen && WidthOf(pen, t) <= 1) {
      drawn.setCosmetic(true);
      drawn.setWidthF(WidthOf(pen, t));
    }
    p.setPen(drawn);
    PaintThrough(p, target.image, target.clip, VisibleOf(target), 0, target.work,
                 [&] { p.drawPath(path); });
    p.setPen(pen);
    return;
  }
  Fetch(target, path, t);
  // What the same figure worked out in a drawing of the same file is taken
  // from its memo, or kept there.
  TFigureMemo* memo = target.memo;
  const bool taking = memo && memo->Taking(), keeping = memo && memo->Keeping();
  // Made only for what is kept or taken back: a chart's dots, lines along
  // a row, need none.
  uint64_t key = 0;
  const auto keyed = [&] {
    if (key == 0) key = TFigureMemo::KeyOf(path, t, smooth, VisibleOf(target)) | 1;
    return key;
  };
  // The figure as its fill flattened it, when it was.
  QList<QPolygonF> flattened;
  if (brush.style() != Qt::NoBrush) {
    if (!(taking && FillTaken(target, *memo, keyed(), brush))) {
      flattened = Flattened(path, t);
      Fill(target, flattened, path.fillRule(), brush, smooth, keeping ? memo : nullptr,
           keeping ? keyed() : 0, 256);
    }
  }
  if (pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush) return;
  const double width = WidthOf(pen, t);
  if (width <= 1) {
    // A line of a pixel or less the painter steps along, pixel by pixel,
    // at a strength that follows its width, whatever the transform: as a
    // pen of that width on the picture. (Given a pen in logical units that
    // the transform stretches unevenly, it would stroke its outline and
    // fill that instead, at a cost growing far faster than the line: a
    // noisy line of 40,000 points took it a minute and a half.)
    if (smooth && UprightLines(target, path, pen, width)) return;
    int64_t work = 0, pieces = 0;
    if (!(taking && memo->TakeLine(keyed(), work, pieces))) {
      // A filled figure's line is counted along the polygons its fill is
      // flattened to (finer than the toolkit's own flattening, its pieces
      // a few more), rather than flattening the figure again: each of a
      // chart's thousands of filled round markers was flattened twice.
      // Flattened so here too when its fill was taken back from the memo,
      // so that both drawings count the same work.
      const bool filled = brush.style() != Qt::NoBrush;
      if (filled && flattened.isEmpty()) flattened = Flattened(path, t);
      const QList<QPolygonF> lines = filled ? flattened : path.toSubpathPolygons(t);
      work = LineWork(lines, VisibleOf(target), smooth);
      for (const QPolygonF& line : lines) pieces += line.size();
      if (keeping) memo->KeepLine(keyed(), work, pieces);
    }
    target.work(work);
    QPen thin = pen;
    thin.setCosmetic(true);
    thin.setWidthF(width);
    p.setPen(thin);
    p.setBrush(Qt::NoBrush);
    // Stepped along again within each rectangle of a clip of several.
    const QRect box = t.mapRect(path.controlPointRect())
                          .adjusted(-2, -2, 2, 2)
                          .intersected(QRectF(VisibleOf(target)))
                          .toAlignedRect();
    // A line the painter would hand over in stretches is stroked a square
    // of the picture at a time, or, across many squares, combined here;
    // any other costs the painter its pixels.
    const bool handsOver = PainterHandsOver(target, path);
    if (handsOver) {
      if (!StrokeInTiles(target, path, pieces, kFewStrokeTiles) && !RasterLine(target, path, thin))
        StrokeInTiles(target, path, pieces);
    } else {
      PaintThrough(p, target.image, target.clip, box, pieces * kLinePieceWork, target.work,
                   [&] { p.drawPath(path); });
    }
    p.setPen(pen);
    p.setBrush(brush);
    return;
  }
  // The outline the painter would fill for the pen, made as it makes it: a
  // pen of a width in the picture's pixels along the line on the picture,
  // any other along the line in its own units, with curves as smooth on the
  // picture as the painter's.
  const bool cosmetic = pen.isCosmetic();
  const QPainterPath line = cosmetic ? t.map(path) : path;
  const QTransform toPicture = cosmetic ? QTransform() : t;
  QPainterPathStroker stroker(pen);
  if (!cosmetic)
    stroker.setCurveThreshold(std::min(0.25, 0.25 / std::sqrt(std::abs(t.determinant()))));
  if (pen.style() != Qt::SolidLine) {
    // Each dash is laid out as a figure before any is filled.
    double period = 0;
    for (const qreal dash : stroker.dashPattern()) period += dash;
    period *= std::max(pen.widthF(), 1e-9);
    const double dashes = LengthOf(line.toSubpathPolygons()) / std::max(period, 1e-9) + 1;
    target.work(int64_t(std::min(dashes, 1e15)) * kDashWork);
  }
  QPainterPath outline = stroker.createStroke(line);
  FillFigure(target, Flattened(outline, toPicture), Qt::WindingFill, pen.brush(), smooth);
}

}  // namespace platform::metafile

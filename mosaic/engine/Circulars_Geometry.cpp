// The segments of the three pattern kinds.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <tuple>

#include "bitmap32/BM32_LowLevel.h"
#include "mosaic/engine/Circulars.h"

namespace mosaic {

using bm32::RoundEven;
using platform::TPoint;
using platform::TRect;
using std::numbers::pi;

namespace {

// A segment under construction: the outline's points unrounded, so that
// whether it meets the canvas does not depend on the canvas's scale.
class TOutline {
 public:
  void Add(double x, double y) {
    points_.push_back({RoundEven(x), RoundEven(y)});
    minX_ = std::min(minX_, x);
    maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y);
    maxY_ = std::max(maxY_, y);
  }
  void Close() { points_.push_back(points_.front()); }
  bool Meets(int width, int height) const {
    return minX_ <= width && minY_ <= height && maxX_ >= 0 && maxY_ >= 0;
  }
  // The segment, or false when its box has no pixel.
  bool Make(TPatternSegment& s) const {
    s.Outline = points_;
    int x0 = points_[0].X, x1 = x0, y0 = points_[0].Y, y1 = y0;
    for (const TPoint& p : points_) {
      x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
      y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
    }
    // The box holds the whole outline, the bulge of every arc included.
    s.Box = TRect{x0, y0, x1, y1};
    return x1 > x0 && y1 > y0;
  }

 private:
  std::vector<TPoint> points_;
  double minX_ = std::numeric_limits<double>::max(), maxX_ = -minX_;
  double minY_ = minX_, maxY_ = -minX_;
};

// Angle 0 points down the picture; angles grow towards the right-hand side.
struct TPolar {
  double CX, CY;
  double X(double a, double r) const { return CX + r * std::sin(a); }
  double Y(double a, double r) const { return CY + r * std::cos(a); }
  TPoint At(double a, double r) const { return {RoundEven(X(a, r)), RoundEven(Y(a, r))}; }
  void Arc(TOutline& o, double from, double to, double r, int steps) const {
    for (int i = 1; i <= steps; ++i) {
      const double a = from + (to - from) * i / steps;
      o.Add(X(a, r), Y(a, r));
    }
  }
};

// Whether the ring segment below may meet the canvas: the box of its four
// corners and of the points where its arcs cross an axis holds the whole
// segment. Most segments of the outer rings lie off the canvas, and this
// spares their arcs.
bool SectorMayMeet(const TPolar& c, double a0, double o0, double a1, double o1, double r, double w,
                   const TPatternFrame& f) {
  double x0 = c.X(a0, r), x1 = x0, y0 = c.Y(a0, r), y1 = y0;
  auto add = [&](double a, double radius) {
    const double x = c.X(a, radius), y = c.Y(a, radius);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  };
  add(o0, r + w);
  add(o1, r + w);
  add(a1, r);
  for (auto [from, to, radius] : {std::tuple{o0, o1, r + w}, std::tuple{a0, a1, r}})
    for (double k = std::ceil(from / (pi / 2)); k * (pi / 2) <= to; ++k) add(k * (pi / 2), radius);
  // A pixel of slack for the rounding of the outline's points.
  return x0 <= f.CanvasWidth + 1 && y0 <= f.CanvasHeight + 1 && x1 >= -1 && y1 >= -1;
}

// The ring segment from angle A0 (inner) and O0 (outer) to A1 and O1,
// between radius R and R + W: the radial edge out, the outer arc, the
// radial edge in, the inner arc back.
TOutline RingSegment(const TPolar& c, double a0, double o0, double a1, double o1, double r,
                     double w, double arcStep) {
  TOutline o;
  o.Add(c.X(a0, r), c.Y(a0, r));
  o.Add(c.X(o0, r + w), c.Y(o0, r + w));
  c.Arc(o, o0, o1, r + w, std::max(RoundEven((o1 - o0) * (r + w) / arcStep), 2));
  o.Add(c.X(a1, r), c.Y(a1, r));
  c.Arc(o, a1, a0, r, std::max(RoundEven((a1 - a0) * r / arcStep), 2));
  return o;
}

void AddRingSegment(TPatternLayout& layout, const TOutline& o, const TPolar& c, double a0,
                    double o0, double a1, double o1, double r, double w, int group,
                    const TPatternFrame& f) {
  if (!o.Meets(f.CanvasWidth, f.CanvasHeight)) return;
  TPatternSegment s;
  if (!o.Make(s)) return;
  s.Corners = {c.At(a0, r), c.At(o0, r + w), c.At(o1, r + w), c.At(a1, r)};
  s.Group = group;
  layout.Segments.push_back(std::move(s));
}

void AddCentreDisc(TPatternLayout& layout, const TPolar& c, double ringWidth,
                   const TPatternFrame& f) {
  const double r = ringWidth / 2;
  const int side = RoundEven(2 * r);
  if (side < 1) return;
  const int left = RoundEven(c.CX - r), top = RoundEven(c.CY - r);
  if (left > f.CanvasWidth || top > f.CanvasHeight || left + side < 0 || top + side < 0) return;
  TPatternSegment s;
  s.Box = TRect{left, top, left + side, top + side};
  const int m = std::max(RoundEven(r * pi), 3);
  s.Outline.push_back({left + RoundEven(r), top + RoundEven(2 * r)});
  for (int i = 1; i <= m; ++i) {
    const double a = 2 * pi * i / m;
    s.Outline.push_back(
        {left + RoundEven(r + r * std::sin(a)), top + RoundEven(r + r * std::cos(a))});
  }
  s.Group = layout.Groups + 1;
  s.Disc = true;
  layout.Segments.push_back(std::move(s));
}

// Rings needed so that ring Rings, from (Rings - 1/2) w to (Rings + 1/2) w,
// reaches the farthest corner of what the canvas shows.
int RingsToReach(const TPatternFrame& f, double cx, double cy, double ringWidth) {
  if (f.Scale <= 0 || ringWidth <= 0) return 0;
  const double x0 = f.Left, y0 = f.Top;
  const double x1 = x0 + f.CanvasWidth / f.Scale, y1 = y0 + f.CanvasHeight / f.Scale;
  const double dx = std::max(std::abs(x0 - cx), std::abs(x1 - cx));
  const double dy = std::max(std::abs(y0 - cy), std::abs(y1 - cy));
  return std::max(0, static_cast<int>(std::ceil(std::hypot(dx, dy) / ringWidth - 0.5)));
}

// The joints of a ring of N segments starting at angle T lie at T + j 2 pi / N.
// Those of two rings meet when the difference of their starts is a multiple
// of 2 pi / lcm(N, M).
double JointPitch(int n, int m) {
  return 2 * pi / (double(n) / std::gcd(n, m) * m);
}

bool JointsMeet(int n, double t, int m, double u) {
  const double pitch = JointPitch(n, m);
  const double off = std::fmod(std::fmod(t - u, pitch) + pitch, pitch);
  return std::min(off, pitch - off) < pitch * 1e-6;
}

// Half a segment on, as bricks are laid, unless that lands the joints on
// those of the ring inside again; then half the pitch of the two rings'
// joints further, the farthest any turn keeps them apart.
double UnalignedStart(int n, double t, int m, double u) {
  const double half = pi / n;
  return JointsMeet(n, t + half, m, u) ? t + half + JointPitch(n, m) / 2 : t + half;
}

void LayOutCircle(const TPattern& pattern, const TPolar& c, double arcStep,
                  TPatternLayout& layout) {
  const TPatternBars& b = pattern.Bars;
  const int density = std::max(b.Density / 2 * 2, 2);
  const double fmin = std::min(2 * pi / density, 1.0);
  const double w = layout.RingWidth;
  double r = -w / 2;
  layout.Groups = layout.Rings;
  int inner = 0;  // segments of the ring inside, and where its joints lie
  double innerStart = 0;
  for (int k = 1; k <= layout.Rings; ++k) {
    const double f =
        pattern.AngleBarLast ? 1.0 : fmin + (b.Balance - fmin) * k / std::max(layout.Rings, 1);
    const int n = std::max(RoundEven(density * f), 1);
    const double s = 2 * pi / n;
    r += w;
    double t = s / 2;
    if (pattern.AngleBarLast) {
      t = (k % 2 == 0 ? b.Angle : -b.Angle) / 200.0 * s;
    } else if (inner > 0 && JointsMeet(n, t, inner, innerStart)) {
      // Half a segment in, the joints of ring after ring can lie on one line
      // through the centre (all counts of the form 4 i + 2 put one on the
      // horizontal, all odd ones one straight up), and the rings read as cut
      // along it; a ring whose joints would meet those of the ring inside is
      // turned instead.
      t = UnalignedStart(n, t, inner, innerStart);
    }
    inner = n;
    innerStart = t;
    for (int i = 0; i < n; ++i) {
      t += s;
      if (!SectorMayMeet(c, t, t, t + s, t + s, r, w, pattern.Frame)) continue;
      const TOutline o = RingSegment(c, t, t, t + s, t + s, r, w, arcStep);
      AddRingSegment(layout, o, c, t, t, t + s, t + s, r, w, k, pattern.Frame);
    }
  }
}

void LayOutSpiral(const TPattern& pattern, const TPolar& c, double arcStep,
                  TPatternLayout& layout) {
  const TPatternBars& b = pattern.Bars;
  const TPatternFrame& f = pattern.Frame;
  const int arms = std::max(b.Density, 1);
  // The turn in radians per pixel of radius follows the loaded source's
  // width, so that preview and build turn alike.
  const int twist =
      f.PictureWidth > 0 ? RoundEven(double(pattern.LoadedWidth) * b.Angle / f.PictureWidth) : 0;
  const double q = twist / pi / 5000 / f.Scale;
  const double d = 2 * pi / arms;
  const double w = layout.RingWidth;
  double r = -w / 2;
  layout.Groups = std::max(layout.Rings - 1, 0);
  for (int i = 1; i <= layout.Rings - 1; ++i) {
    r += w;
    double s = q * r - d;
    const int step = std::min(6, std::max(1, b.Balance / i));
    bool open = false;
    double a0 = 0, o0 = 0;
    for (int j = 1; j <= arms + 1;) {
      s += d;
      if (!open) {
        a0 = s;
        o0 = s + q * w;
        open = true;
        ++j;
      } else if (j % step == 0 || j == arms + 1) {
        const double a1 = s, o1 = s + q * w;
        if (SectorMayMeet(c, a0, o0, a1, o1, r, w, f)) {
          const TOutline o = RingSegment(c, a0, o0, a1, o1, r, w, arcStep);
          AddRingSegment(layout, o, c, a0, o0, a1, o1, r, w, i, f);
        }
        // The next cell opens where this one closed, whether or not this
        // one lay on the canvas, so that no arm step is left out.
        open = false;
        s -= d;
      } else {
        ++j;
      }
    }
  }
}

void LayOutHexagons(const TPattern& pattern, TPatternLayout& layout) {
  const THexagonLattice* lattice = pattern.Lattice;
  if (!lattice || lattice->Points.empty()) return;
  const TPatternFrame& f = pattern.Frame;
  auto at = [&](int column, int row) { return lattice->Points[column][row]; };
  auto mapX = [&](const TPoint& p) { return (p.X - f.Left) * f.Scale; };
  auto mapY = [&](const TPoint& p) { return (p.Y - f.Top) * f.Scale; };
  const int rows = lattice->Rows, columns = lattice->Columns;
  int group = 0;
  for (int i = 1; i < rows - 2; i += 2) {
    ++group;
    for (int t = 1; t <= columns - 1; ++t) {
      const int u = i % 4 == 3 ? t + 1 : t - 1;
      // A neighbour column outside the lattice would give a vertex at the
      // picture's corner; such hexagons lie left of the picture anyway.
      if (u < 1) continue;
      const TPoint p[6] = {at(t, i),     at(t, i + 1), at(t, i + 2),
                           at(t, i + 3), at(u, i + 2), at(u, i + 1)};
      TOutline o;
      for (const TPoint& v : p) o.Add(mapX(v), mapY(v));
      o.Close();
      if (!o.Meets(f.CanvasWidth, f.CanvasHeight)) continue;
      TPatternSegment s;
      if (!o.Make(s)) continue;
      for (int k = 0; k < 4; ++k) s.Corners[k] = s.Outline[k];
      s.Group = group;
      layout.Segments.push_back(std::move(s));
    }
  }
  layout.Groups = group;
}

// The height of the notches between the hexagons of the lowest row, for a
// lattice of Rows rows over a picture Height high. Lattice row y lies at
// 1.5 (k - 1) row pitches for y = 2k and 1.5 (k - 1) + 1 for y = 2k + 1;
// the lowest row of hexagons starts at the last odd row below Rows - 2, and
// its notches lie two rows lower.
double LowestNotch(int rows, int height) {
  int last = rows - 3;
  if (last % 2 == 0) --last;
  const int y = last + 2, k = y / 2;
  const double pitch = height * 1.5 / (rows - 2);
  return pitch * (y % 2 == 0 ? 1.5 * (k - 1) : 1.5 * (k - 1) + 1);
}

}  // namespace

TRingCount ComputeRingCount(const TPattern& pattern) {
  const TPatternFrame& f = pattern.Frame;
  TRingCount rc;
  if (f.PictureWidth <= 0 || f.PictureHeight <= 0 || pattern.Bars.Amount <= 0) return rc;
  const double cx = pattern.CentreFX * f.PictureWidth, cy = pattern.CentreFY * f.PictureHeight;
  const double dx = std::max(f.PictureWidth - cx, cx), dy = std::max(f.PictureHeight - cy, cy);
  const double far = std::max(dx, dy);
  rc.RingWidth = double(f.PictureWidth) / pattern.Bars.Amount;
  rc.Rings = far > 0 ? RoundEven(std::hypot(dx, dy) * (pattern.Bars.Amount * 1.15) / far) : 0;
  // The rule above leaves the corners of a tall picture, or of one whose
  // centre lies near an edge, without rings; the spiral's last ring is
  // never filled.
  const int spare = pattern.Kind == TPatternKind::Spiral ? 1 : 0;
  rc.Rings = std::max(rc.Rings, RingsToReach(f, cx, cy, rc.RingWidth) + spare);
  return rc;
}

int TPatternLayout::Count() const {
  return static_cast<int>(std::count_if(Segments.begin(), Segments.end(),
                                        [](const TPatternSegment& s) { return !s.Disc; }));
}

TPatternLayout LayOutPattern(const TPattern& pattern, double arcStep) {
  TPatternLayout layout;
  const TPatternFrame& f = pattern.Frame;
  if (f.PictureWidth <= 0 || f.PictureHeight <= 0 || f.Scale <= 0) return layout;
  if (pattern.Kind == TPatternKind::Hexagons) {
    LayOutHexagons(pattern, layout);
    return layout;
  }
  const TRingCount rc = ComputeRingCount(pattern);
  layout.Rings = rc.Rings;
  layout.RingWidth = rc.RingWidth * f.Scale;
  layout.CentreX = (pattern.CentreFX * f.PictureWidth - f.Left) * f.Scale;
  layout.CentreY = (pattern.CentreFY * f.PictureHeight - f.Top) * f.Scale;
  const TPolar centre{layout.CentreX, layout.CentreY};
  if (pattern.Kind == TPatternKind::Circle)
    LayOutCircle(pattern, centre, arcStep, layout);
  else
    LayOutSpiral(pattern, centre, arcStep, layout);
  AddCentreDisc(layout, centre, layout.RingWidth, f);
  return layout;
}

THexagonLattice ComputeHexagonLattice(int pictureWidth, int pictureHeight, const TPatternBars& bars,
                                      TEngineRandom& random) {
  THexagonLattice l;
  l.PictureWidth = pictureWidth;
  l.PictureHeight = pictureHeight;
  l.Bars = bars;
  if (pictureWidth <= 0 || pictureHeight <= 0 || bars.Amount <= 0) return l;
  const double a = bars.Amount + 4;
  const double u = bars.Angle / 50.0;
  const double s = u * u / 4 + u / 2 + 1;
  const double e = s * pictureWidth / bars.Amount;
  const double jitter = std::max(bars.Density - 10, 0) / 180.0;
  // Enough columns and rows that the hexagons cover the picture: the
  // rightmost full column of hexagons lies three lattice columns in from
  // the last, and the notches under the lowest row of hexagons, raised by
  // the jitter, must lie below the picture. The rule of the amount bar
  // alone leaves the right edge uncovered for wide hexagons and the bottom
  // for few rows (and divides by zero for a picture far wider than tall).
  l.Columns = std::max(RoundEven(a / s), int(std::ceil(pictureWidth / e)) + 3);
  l.Rows = std::max(RoundEven(double(pictureHeight) * (s * 1.5 * 1.5) / pictureWidth * a), 4);
  while (LowestNotch(l.Rows, pictureHeight) - jitter * pictureHeight * 1.5 / (l.Rows - 2) <
             pictureHeight &&
         l.Rows < 100000)
    ++l.Rows;
  const double f = pictureHeight * 1.5 / (l.Rows - 2);
  l.Points.assign(size_t(l.Columns) + 1, std::vector<TPoint>(size_t(l.Rows) + 1));
  double g = 0;
  for (int y = 1; y <= l.Rows; ++y) {
    const int h = y - 1, m = y % 4;
    const double r0 = m == 1 ? f / 2 : m == 0 ? -f / 2 : 0;
    if (m == 1) g = f * h / 4;
    for (int x = 1; x <= l.Columns; ++x) {
      const int lx = x - 1;
      const int t = random.Random(100);
      const int v = random.Random(100);
      // The jitter moves a vertex up, not down: the second lattice row lies
      // on the picture's top edge, and moved down it would open notches of
      // uncovered picture between the top hexagons.
      l.Points[x][y] = {RoundEven(e * t * jitter / 100 + (m < 2 ? 0 : e / 2) + e * (lx - 1)),
                        RoundEven(f * jitter * (v - 100) / 100 + r0 + f * (h - 1) - g)};
    }
  }
  return l;
}

}  // namespace mosaic

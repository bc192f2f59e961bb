/*
 * Builds Qt regions from figure outlines, polygons, rounded rectangles and collected rectangles.
 * Most figures are tables of corners in a unit square, which TableRegion mirrors, scales to the
 * box and hands to PolygonRegion; the cross and the heart are joined from rectangles, ellipses and
 * a polygon instead. CreateShapeRegion first shrinks and centres the box for the kinds that must
 * keep their proportions. TComplexRegion only stores rectangles until CreateRegion unites them.
 */
#include "imaging/processing/iexcanvasutils.h"

#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace imaging {
using platform::TPoint;
using platform::TRect;

namespace {

// A corner as fractions of the box: 0 is its left or top edge, 1 its right or bottom, so 1 - x
// mirrors.
struct FPoint {
  double x, y;
};

const FPoint kStar5[] = {{0.5, 0},     {0.62, 0.36}, {1, 0.36},    {0.7, 0.59},
                         {0.81, 0.95}, {0.5, 0.73},  {0.19, 0.95}, {0.31, 0.59},
                         {0, 0.36},    {0.39, 0.36}, {0.5, 0}};
const FPoint kStar6[] = {{0.5, 0},      {0.625, 0.25}, {0.9, 0.25},   {0.75, 0.5}, {0.9, 0.75},
                         {0.625, 0.75}, {0.5, 1},      {0.375, 0.75}, {0.1, 0.75}, {0.25, 0.5},
                         {0.1, 0.25},   {0.375, 0.25}, {0.5, 0}};
const FPoint kArrow[] = {{0, 0},   {0.4, 0},   {0.3, 0.1}, {1, 0.8},
                         {0.8, 1}, {0.1, 0.3}, {0, 0.4},   {0, 0}};
const FPoint kBolt[] = {{1, 0.19},    {0.61, 0.01}, {0.41, 0.29}, {0.49, 0.31},
                        {0.23, 0.55}, {0.33, 0.6},  {0, 1},       {0.51, 0.69},
                        {0.46, 0.65}, {0.78, 0.45}, {0.66, 0.39}, {1, 0.19}};
const FPoint kExplosion[] = {{0.33, 0},    {0.5, 0.26},  {0.62, 0.11}, {0.67, 0.28}, {0.99, 0.1},
                             {0.78, 0.35}, {1, 0.39},    {0.84, 0.54}, {0.99, 0.66}, {0.75, 0.64},
                             {0.78, 0.81}, {0.65, 0.71}, {0.61, 1},    {0.51, 0.69}, {0.38, 0.89},
                             {0.35, 0.66}, {0.17, 0.83}, {0.22, 0.59}, {0, 0.61},    {0.19, 0.48},
                             {0.04, 0.37}, {0.22, 0.34}, {0.16, 0.2},  {0.35, 0.25}, {0.33, 0.01}};
const FPoint kFeathered[] = {
    {0.85, 1},      {0.8, 0.95},    {0.8, 0.85}, {0.775, 0.825}, {0.775, 0.925}, {0.725, 0.875},
    {0.725, 0.775}, {0.7, 0.75},    {0.7, 0.85}, {0.65, 0.8},    {0.65, 0.7},    {0.15, 0.2},
    {0.15, 0.3},    {0, 0.15},      {0, 0},      {0.15, 0},      {0.3, 0.15},    {0.2, 0.15},
    {0.7, 0.65},    {0.8, 0.65},    {0.85, 0.7}, {0.75, 0.7},    {0.775, 0.725}, {0.875, 0.725},
    {0.925, 0.775}, {0.825, 0.775}, {0.85, 0.8}, {0.95, 0.8},    {1, 0.85},      {0.85, 0.85},
    {0.85, 1}};

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int Nearest(double v) {
  return static_cast<int>(std::nearbyint(v));
}

template <size_t N>
QRegion TableRegion(const FPoint (&table)[N], bool mirrorX, bool mirrorY, int X, int Y, int W,
                    int H) {
  std::vector<TPoint> pts;
  pts.reserve(N);
  for (const FPoint& p : table) {
    double fx = mirrorX ? 1 - p.x : p.x;
    double fy = mirrorY ? 1 - p.y : p.y;
    // W - 1 puts the fraction 1 on the box's last pixel: with W = 101, 0.62 lands at X + 62 and 1
    // at X + 100.
    pts.push_back({Nearest((W - 1) * fx) + X, Nearest((H - 1) * fy) + Y});
  }
  return PolygonRegion(pts);
}

// Angles are degrees clockwise from the top: less 90, angle 0 gives sine -1, a point above the
// centre as y grows downward, and angle 90 the rightmost point.
TPoint PointOnCircle(TPoint centre, uint16_t radius, double angle) {
  double a = (angle - 90) * M_PI / 180;
  return {Nearest(std::cos(a) * radius + centre.X), Nearest(radius * std::sin(a) + centre.Y)};
}

}  // namespace

// Where an outline crosses itself, winding fill keeps parts encircled twice in one direction,
// which the odd-even rule would leave as holes.
QRegion PolygonRegion(const std::vector<TPoint>& points) {
  QPolygon poly;
  poly.reserve(static_cast<int>(points.size()));
  for (const TPoint& p : points) poly << QPoint(p.X, p.Y);
  return QRegion(poly, Qt::WindingFill);
}

QRegion RoundRectRegion(int x1, int y1, int x2, int y2, int cw, int ch) {
  QPainterPath path;
  // The corners may come in either order, as normalized() swaps them. cw and ch are full ellipse
  // sizes, while Qt takes radii, hence the halves.
  path.addRoundedRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized(), cw / 2.0, ch / 2.0);
  return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
}

std::optional<QRegion> CreateShapeRegion(unsigned Kind, int X, int Y, int Width, int Height) {
  Kind &= 0x7F;
  if (Kind >= 16) return std::nullopt;
  bool square = Kind <= 5 || (Kind >= 11 && Kind <= 15);
  if (square) {
    // The largest centred square: a 200 x 100 box at X = 0 becomes 100 x 100 at X = 50.
    int m = std::min(Width, Height);
    X += (Width - m) / 2;
    Y += (Height - m) / 2;
    Width = Height = m;
  } else if ((Kind == 6 || Kind == 7) && Width > Height) {
    // The bolts are narrowed only when the box is wider than tall; a tall box is filled as it is.
    X += (Width - Height) / 2;
    Width = Height;
  }
  switch (Kind) {
    case 0:
      return TableRegion(kStar5, false, false, X, Y, Width, Height);
    case 1:
      return TableRegion(kStar6, false, false, X, Y, Width, Height);
    case 2:
    case 3:
    case 4:
    case 5:
      return TableRegion(kArrow, Kind == 3 || Kind == 5, Kind >= 4, X, Y, Width, Height);
    case 6:
    case 7:
      return TableRegion(kBolt, Kind == 7, false, X, Y, Width, Height);
    case 8:
    case 9:
      return TableRegion(kExplosion, Kind == 9, Kind == 9, X, Y, Width, Height);
    case 10: {
      // The cross is at most three quarters as wide as tall. In a 100 x 100 box it is 75 wide, its
      // bars are min(22, 15) = 15 thick, and the crossbar starts 28 below the top.
      int b = Nearest(Height * 0.75);
      if (Width > b) {
        X += (Width - b) / 2;
        Width = b;
      }
      int t = std::min(Nearest(Height * 0.22), Nearest(Width * 0.2));
      int x0 = X + (Width - t) / 2;
      int y0 = Y + Nearest((Height - t) * 0.33);
      return QRegion(x0, Y, t, Height).united(QRegion(X, y0, Width, t));
    }
    case 15: {
      // Two discs form the lobes and a triangle from their lower outer sides to the bottom middle
      // forms the point. With m = 100 the discs are 52 wide and start at 0 and 48, so they overlap
      // by 4.
      int m = Width, r = m / 2, q = m / 4, D = r + 2, R = D / 2;
      TPoint p1 = PointOnCircle({q, q}, static_cast<uint16_t>(R - 1), 233.14);
      TPoint p2 = PointOnCircle({m - q, q}, static_cast<uint16_t>(R - 1), 126.86);
      QRegion heart(X, Y, D, D, QRegion::Ellipse);
      heart = heart.united(QRegion(X + m - D, Y, D, D, QRegion::Ellipse));
      heart =
          heart.united(PolygonRegion({{X + p1.X, Y + p1.Y}, {X + p2.X, Y + p2.Y}, {X + r, Y + m}}));
      // Fills the middle between the disc centres down to the discs' lower edge; tiny hearts have
      // no such gap.
      if (m - 2 * R > 0 && D - R > 0) heart = heart.united(QRegion(X + R, Y + R, m - 2 * R, D - R));
      return heart;
    }
    default:  // 11..14
      return TableRegion(kFeathered, Kind == 12 || Kind == 14, Kind >= 13, X, Y, Width, Height);
  }
}

std::optional<QRegion> CreateShapeRegionRect(unsigned Kind, const TRect& Rect) {
  return CreateShapeRegion(Kind, Rect.Left, Rect.Top, Rect.Right - Rect.Left,
                           Rect.Bottom - Rect.Top);
}

void TComplexRegion::Clear() {
  rects_.clear();
  rects_.shrink_to_fit();
  capacity_ = 0;
  // Inverted bounds, so that the first rectangle's corners win each min and max in AddRect.
  bounds_ = {INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
}

void TComplexRegion::AddRect(int Left, int Top, int Right, int Bottom) {
  // Room for 500 more at a time: painters add thousands per frame.
  if (Count() == capacity_) {
    capacity_ += 500;
    rects_.reserve(capacity_);
  }
  if (Right > Left && Bottom > Top)
    rects_.emplace_back(Left, Top, Right - Left, Bottom - Top);
  else
    rects_.emplace_back();  // keeps the count; covers nothing
  // The bounds take the corners as given, also those of a rectangle stored as empty.
  bounds_.Left = std::min(bounds_.Left, Left);
  bounds_.Top = std::min(bounds_.Top, Top);
  bounds_.Right = std::max(bounds_.Right, Right);
  bounds_.Bottom = std::max(bounds_.Bottom, Bottom);
}

std::optional<QRegion> TComplexRegion::CreateRegion() const {
  if (rects_.empty()) return std::nullopt;
  // The rectangles may overlap and come in any order.
  QRegion r;
  // If the list holds only empty rectangles the result is an empty region, not nullopt.
  for (const QRect& q : rects_)
    if (q.isValid()) r += q;
  return r;
}

}  // namespace imaging

// The geometry helpers of the views, as tables.
#include "imaging/core/ieutils_Geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace imaging {
namespace {

TEST(Geometry, RectangleTests) {
  EXPECT_TRUE(PointInRect(5, 5, 0, 0, 10, 10));
  // Points on the far edges count as inside.
  EXPECT_TRUE(PointInRect(10, 0, 0, 0, 10, 10));
  // With the corners given in reverse order no point is inside; the unordered variant accepts them
  // either way round.
  EXPECT_FALSE(PointInRect(5, 5, 10, 10, 0, 0));
  EXPECT_TRUE(PointInRectUnordered(5, 5, 10, 10, 0, 0));
  EXPECT_TRUE(RectsIntersect(10, 10, 5, 5, 10, 10, 20, 20));  // touching corners
  // Edges are inclusive, but 9 and 10 share no column, so these rectangles do not meet.
  EXPECT_FALSE(RectsIntersect(0, 0, 9, 9, 10, 0, 20, 9));
  const struct {
    // The relation is 2 with both ends inside, 1 with one, and 0 with none. A segment that crosses
    // the rectangle, such as (-5, 5) to (15, 15), still gives 0, because only its ends count.
    int px1, py1, px2, py2, relation;
  } boxes[] = {
      {2, 2, 8, 8, 2}, {5, 5, 15, 5, 1}, {5, -5, 5, 5, 1}, {-5, 5, 15, 15, 0}, {11, 11, 20, 20, 0}};
  for (const auto& b : boxes)
    EXPECT_EQ(SegmentRectRelation(0, 0, 10, 10, b.px1, b.py1, b.px2, b.py2), b.relation)
        << b.px1 << "," << b.py1 << " " << b.px2 << "," << b.py2;
}

TEST(Geometry, Distances) {
  // The far points are 120000 apart, and the square of that does not fit in 32 bits. A point very
  // far past a segment's end yields the fixed 1000000 instead of the real 99990. A pen of width 5
  // reaches 2 pixels out, so x = 12 is at distance 0 from the edge at 10.
  const struct {
    const char* name;
    double got, want;
  } cases[] = {
      {"point", PointDistance(0, 0, 3, 4), 5},
      {"far points do not overflow", PointDistance(-60000, 0, 60000, 0), 120000},
      {"line", DistanceToLine(0, 5, 0, 0, 10, 0), 5},
      {"line beyond its ends", DistanceToLine(100, 5, 0, 0, 10, 0), 5},
      {"segment beside", DistanceToSegment(0, 5, 0, 0, 10, 0), 5},
      {"segment beyond the end", DistanceToSegment(15, 0, 0, 0, 10, 0), 5},
      {"segment far beyond", DistanceToSegment(100000, 0, 0, 0, 10, 0), 1000000},
      {"segment of one point", DistanceToSegment(3, 4, 0, 0, 0, 0), 5},
      {"inside a filled rectangle", DistanceToRectangle(5, 5, 0, 0, 10, 10, true, 1), 0},
      {"inside an outlined rectangle", DistanceToRectangle(3, 5, 0, 0, 10, 10, false, 1), 3},
      {"outside a rectangle", DistanceToRectangle(15, 5, 0, 0, 10, 10, true, 1), 5},
      {"beside a wide pen", DistanceToRectangle(12, 5, 0, 0, 10, 10, false, 5), 0},
      {"centre of a filled ellipse", DistanceToEllipse(50, 50, 0, 0, 100, 100, true, 1), 0},
      {"beside an ellipse", DistanceToEllipse(110, 50, 0, 0, 100, 100, false, 1), 10},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.got, c.want, 1e-9) << c.name;
  // The outline is sampled all round, the closing part included.
  EXPECT_LT(DistanceToEllipse(100, 46, 0, 0, 100, 100, false, 1), 1.5);
}

TEST(Geometry, Polylines) {
  const TPoint line[] = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_NEAR(DistanceToPolyline(5, 3, line, 3, 0, 0, 0, 0, 1, 1, 1, false), 3, 1e-9);
  // The open line is 5 away through its first segment. Closing it adds the diagonal back to the
  // origin, only |3 - 5| / sqrt(2) away.
  EXPECT_NEAR(DistanceToPolyline(3, 5, line, 3, 0, 0, 0, 0, 1, 1, 1, false), 5.0, 1e-9);
  EXPECT_NEAR(DistanceToPolyline(3, 5, line, 3, 0, 0, 0, 0, 1, 1, 1, true), std::sqrt(2.0), 1e-9);
  // Zoomed twice and moved down by 20: (10, 26) lies 6 below the first segment.
  EXPECT_NEAR(DistanceToPolyline(10, 26, line, 3, 0, 0, 0, 20, 2, 2, 1, false), 6, 1e-9);
  // A wide pen reaches as far to each side.
  EXPECT_NEAR(DistanceToPolyline(5, 3, line, 3, 0, 0, 0, 0, 1, 1, 4, false), 1, 1e-9);
  EXPECT_NEAR(DistanceToPolyline(5, -3, line, 3, 0, 0, 0, 0, 1, 1, 4, false), 1, 1e-9);
  // Without points there is nothing to be near, so the large fixed distance comes back.
  EXPECT_EQ(DistanceToPolyline(5, 3, line, 0, 0, 0, 0, 0, 1, 1, 1, false), 1000000);
}

TEST(Geometry, PointInPolygon) {
  const TPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Left edges belong to the polygon, while right and bottom ones do not, so neighbouring polygons
  // do not both claim a shared edge.
  const struct {
    int x, y;
    bool inside;
  } cases[] = {{5, 5, true}, {10, 5, false}, {0, 5, true}, {5, 10, false}, {-1, 5, false}};
  for (const auto& c : cases) {
    // This function takes the last index, 3, and the scaled one below takes the count, 4, for the
    // same square.
    EXPECT_EQ(PointInPolygon(c.x, c.y, square, 3), c.inside) << c.x << "," << c.y;
    // Scaled by 2 about the origin: the same test at twice the coordinates.
    EXPECT_EQ(PointInScaledPolygon(2 * c.x, 2 * c.y, square, 4, 0, 0, 0, 0, 2, 2), c.inside);
  }
  EXPECT_FALSE(PointInScaledPolygon(5, 5, square, 0, 0, 0, 0, 0, 1, 1));
}

TEST(Geometry, RotationBezierAndConstraint) {
  TPoint p[] = {{10, 0}, {0, 10}};
  // The 1 is again the last index, so both points turn. With y growing downwards, (10, 0) going to
  // (0, -10) is a counter-clockwise turn on the screen.
  RotatePoints(p, 1, 0, 0, 90);
  EXPECT_EQ(p[0], (TPoint{0, -10}));
  EXPECT_EQ(p[1], (TPoint{10, 0}));

  TPoint out[4];
  // The start point is not written: one point asked for is the end point, and two are those at t =
  // 0.5 and t = 1.
  BezierPoints({0, 0}, {0, 0}, {9, 9}, {9, 9}, out, 1);
  EXPECT_EQ(out[0], (TPoint{9, 9}));
  BezierPoints({0, 0}, {0, 0}, {8, 8}, {8, 8}, out, 2);
  EXPECT_EQ(out[0], (TPoint{4, 4}));  // t = 0.5
  EXPECT_EQ(out[1], (TPoint{8, 8}));

  // Drags near an axis drop the smaller coordinate, and those near a diagonal make both equal in
  // size. There y takes the size of x, except for (-100, -90), where x takes that of y.
  const struct {
    int x, y, ex, ey;
  } drags[] = {{100, 10, 100, 0},     {10, 100, 0, 100},     {100, 90, 100, 100},
               {-100, -90, -90, -90}, {-100, 90, -100, 100}, {100, -90, 100, -100}};
  for (const auto& d : drags) {
    int x = d.x, y = d.y;
    ConstrainTo45Degrees(0, 0, x, y);
    EXPECT_EQ(x, d.ex) << d.x << "," << d.y;
    EXPECT_EQ(y, d.ey) << d.x << "," << d.y;
  }
}

}  // namespace
}  // namespace imaging

// Integer geometry of the interactive views: rectangle and point tests,
// distances from a point to lines, segments, polylines, rectangles and
// ellipses (for picking objects under the mouse), point-in-polygon tests,
// rotation of point lists, Bezier sampling and the 45-degree constraint of
// a drag. Rectangles are inclusive; distances are in pixels.
#pragma once

#include "platform/Graphics.h"

namespace imaging {

using platform::TPoint;

// X1 <= X <= X2 and Y1 <= Y <= Y2 (an ordered rectangle).
bool PointInRect(int x, int y, int x1, int y1, int x2, int y2);
// The same with the corners in any order.
bool PointInRectUnordered(int x, int y, int x1, int y1, int x2, int y2);
// Box A (corners in any order) overlaps the ordered rectangle B, edges included.
bool RectsIntersect(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2);
// 2 when the box of P1-P2 lies inside R, 1 when it crosses R's border, else 0.
int SegmentRectRelation(int rx1, int ry1, int rx2, int ry2, int px1, int py1, int px2, int py2);

double PointDistance(int x1, int y1, int x2, int y2);
// Distance from P to the infinite line through the two points.
double DistanceToLine(int px, int py, int x1, int y1, int x2, int y2);
// Distance from P to the segment; 1,000,000 for a point beyond an end by
// more than 45,000 on an axis.
double DistanceToSegment(int px, int py, int x1, int y1, int x2, int y2);
// Points mapped to the screen as (p - Origin) * Zoom + Offset; a pen wider
// than 1 widens the line by half its width to each side. 1,000,000 for no
// points.
double DistanceToPolyline(int px, int py, const TPoint* points, int count, double originX,
                          double originY, double offsetX, double offsetY, double zoomX,
                          double zoomY, int penWidth, bool closed);
// 0 inside a filled rectangle or ellipse; else the distance to the outline.
double DistanceToRectangle(int px, int py, int x1, int y1, int x2, int y2, bool filled,
                           int penWidth);
double DistanceToEllipse(int px, int py, int x1, int y1, int x2, int y2, bool filled, int penWidth);
// Even-odd test against points 0..LastIndex.
bool PointInPolygon(int x, int y, const TPoint* points, int lastIndex);
bool PointInScaledPolygon(int x, int y, const TPoint* points, int count, double originX,
                          double originY, double offsetX, double offsetY, double zoomX,
                          double zoomY);
// Turns points 0..LastIndex about (CX, CY) by Degrees, counter-clockwise on
// the screen.
void RotatePoints(TPoint* points, int lastIndex, double cx, double cy, double degrees);
// Count points of the cubic curve from P0 to P3 with control points P1 and
// P2, at t = 1/Count, 2/Count, ..., 1.
void BezierPoints(TPoint p0, TPoint p1, TPoint p2, TPoint p3, TPoint* out, int count);
// Moves the end (X, Y) of a drag from (X0, Y0) onto the nearest horizontal,
// vertical or diagonal line.
void ConstrainTo45Degrees(int x0, int y0, int& x, int& y);

}  // namespace imaging

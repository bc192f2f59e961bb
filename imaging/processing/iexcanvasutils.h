#pragma once
// Clip regions for the region-revealing transitions: outlines of figures
// fitted into a box, and a list of rectangles made into one region at once.

#include <QRegion>
#include <climits>
#include <optional>
#include <vector>

#include "platform/Graphics.h"

namespace imaging {

// The figure Kind (low 7 bits; 0..15) fitted into the box; nothing for the
// kinds without a figure. Kinds: 0 five-pointed star, 1 six-pointed star,
// 2..5 arrows (top left, top right, bottom left, bottom right), 6, 7 lightning
// bolt and its mirror, 8, 9 explosion and its turn, 10 cross, 11..14 feathered
// arrows, 15 heart.
std::optional<QRegion> CreateShapeRegion(unsigned Kind, int X, int Y, int Width, int Height);
std::optional<QRegion> CreateShapeRegionRect(unsigned Kind, const platform::TRect& Rect);

// A polygon region filled by the winding rule.
QRegion PolygonRegion(const std::vector<platform::TPoint>& points);
// A rectangle with elliptic corners of cw x ch.
QRegion RoundRectRegion(int x1, int y1, int x2, int y2, int cw, int ch);

// Collects rectangles and makes one region of them in a single call.
class TComplexRegion {
 public:
  void Clear();
  void AddRect(int Left, int Top, int Right, int Bottom);
  // Nothing when no rectangle was added since the last Clear.
  std::optional<QRegion> CreateRegion() const;
  int Count() const { return static_cast<int>(rects_.size()); }
  int Capacity() const { return capacity_; }
  platform::TRect Bounds() const { return bounds_; }

 private:
  std::vector<QRect> rects_;
  int capacity_ = 0;
  platform::TRect bounds_{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
};

}  // namespace imaging

// Helpers shared by the image view's units.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/views/imagingview.h"
#include "platform/Graphics.h"

namespace imaging {
class TIEBitmap;

// The outline of the selection as it was last laid out on the window: its
// pixels with their place in the dash pattern, and the client rectangles
// that hold them (what a tick of the animation repaints).
struct TImagingView::TOutlineCache {
  struct Pixel {
    int x, y;
    int index;  // running position along the dashed polygon, or x + y on a mask outline
  };
  // What the outline was laid out for; any difference lays it out again.
  struct Key {
    uint64_t version = 0;
    int viewX = 0, viewY = 0, originX = 0, originY = 0, extentW = 0, extentH = 0;
    double zoomX = 0, zoomY = 0;
    int layer = -1, offsetX = 0, offsetY = 0, layerW = 0, layerH = 0;
    bool operator==(const Key&) const = default;
  } key;
  bool valid = false;
  bool maskOutline = false;  // the mask's outline instead of the dashed polygon
  std::vector<Pixel> pixels;
  std::vector<platform::TRect> tiles;
  // Each edge's end: polygon index of its first point and client point
  // (for OnDrawPolygon).
  struct Edge {
    int pointIndex;
    platform::TPoint at;
    size_t pixelEnd;
  };
  std::vector<Edge> edges;
};

namespace viewsdetail {

// Nearest integer, halves to even (the processor's default rounding).
inline int Nearest(double v) {
  return static_cast<int>(std::nearbyint(v));
}
inline int Trunc(double v) {
  return static_cast<int>(std::trunc(v));
}

// The pixels of the line from A to B without B, as the system's line
// iterator visits them.
template <class F>
void WalkLine(int x1, int y1, int x2, int y2, F&& visit) {
  const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  while (!(x1 == x2 && y1 == y2)) {
    visit(x1, y1);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// Four points whose edges alternate between horizontal and vertical, none
// of zero length.
bool IsRectanglePolygon(const std::vector<platform::TPoint>& points);

// Fills every pixel with Color (a framework colour, system colours resolved);
// grey formats take the colour's grey level, 1-bit ones black or white.
void FillColor(TIEBitmap* bitmap, platform::TColor color);
// Bitmap becomes a copy of Source: ie1g for a 1-bit source, else ie24RGB.
void CopyFromTBitmap(TIEBitmap* bitmap, platform::TBitmap* source);
// Red, green and blue of a resolved framework colour.
inline void ColorParts(platform::TColor c, uint8_t& r, uint8_t& g, uint8_t& b) {
  const uint32_t v = static_cast<uint32_t>(platform::ColorToRGB(c));
  r = v & 0xFF;
  g = (v >> 8) & 0xFF;
  b = (v >> 16) & 0xFF;
}
// Dest becomes an ie8g picture of Source's grey levels (any format).
void ToGray8(TIEBitmap* source, TIEBitmap* dest);

}  // namespace viewsdetail
}  // namespace imaging

// Helpers shared by the image view's units.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "imaging/views/imagingview.h"
#include "platform/Graphics.h"

class QPainter;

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

// Runs Work, which paints with Qt's raster painter, where that painter
// fills every span itself. Off the threads of Qt's global pool, the painter
// hands each fill of 96 spans or more to that pool in pieces and waits for
// them, however few pixels the spans hold: a thin antialiased outline fifty
// rows tall is such a fill. Each hand-off waits for the pool's threads to
// get a processor, and for a free thread of the pool, which a busy program
// may not have for seconds, or ever when the pool's tasks wait for the
// thread that draws. So Work runs on a thread of that pool, started at once
// however full the pool and not counted against the program's own work
// there, while the caller waits: the painter then hands nothing off. The
// thread waits a fifth of a second for the next Work before it leaves, so a
// program that waits for all the pool's work to end may wait that long
// after a drawing (the application's end does not). Work runs on the
// caller's thread when that is the pool's already, or when there is no
// application yet (fonts would make one on the thread they are first used
// on). What Work throws is thrown again here.
void RunAsOneFill(const std::function<void()>& work);
// The same for Work that paints through Painter. Where Painter paints
// through another engine than the raster one (a graphics card's, a
// printer's), which hands no fill off and may be bound to its thread, Work
// runs on the caller's thread.
void RunAsOneFill(QPainter& painter, const std::function<void()>& work);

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

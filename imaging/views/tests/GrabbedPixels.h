// Reading a window's grab by the window's own pixels, at whatever device
// pixel ratio the window is shown.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRgb>
#include <cmath>

namespace imaging::viewtest {

// The device pixel whose centre lies under the centre of the window's pixel
// (X, Y). At a fractional ratio a window's pixel covers parts of two device
// pixels in a row, shared with its neighbour; the one under its centre is
// the one a scaled drawing fills from that pixel alone.
inline QPoint DevicePixel(const QImage& shot, int x, int y) {
  const double r = shot.devicePixelRatio();
  return QPoint(static_cast<int>(std::floor((x + 0.5) * r)),
                static_cast<int>(std::floor((y + 0.5) * r)));
}

inline QRgb WindowPixel(const QImage& shot, int x, int y) {
  return shot.pixel(DevicePixel(shot, x, y));
}

inline QColor WindowPixelColor(const QImage& shot, int x, int y) {
  return shot.pixelColor(DevicePixel(shot, x, y));
}

}  // namespace imaging::viewtest

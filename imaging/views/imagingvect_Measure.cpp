// Measures of the view's selection in the chosen unit: the area inside its
// polygons (or its mask) and the length of their outlines.
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingvect.h"

namespace imaging {

namespace {

// The x of the point that separates one polygon of a selection from the next.
constexpr int kPolygonBreak = 1048575;

}  // namespace

// Polygon points win over the mask: the mask is counted only when there are fewer than three
// points. The result is in square units of mUnit_.
double TImagingVect::MeasureSelectionArea() {
  double ux, uy;
  UnitsPerPixel(mUnit_, ux, uy);
  const double c = ux * uy;
  const std::vector<platform::TPoint>& p = GetSelectionPolygon();
  if (p.size() > 2) {
    // The trapezoids under each polygon's edges, the last edge closing it.
    double sum = 0;
    size_t first = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i].X == kPolygonBreak) {
        first = i + 1;
        continue;
      }
      const bool last = i + 1 == p.size() || p[i + 1].X == kPolygonBreak;
      const platform::TPoint& q = last ? p[first] : p[i + 1];
      // Adds twice the signed area. The square (0,0), (10,0), (10,10), (0,10) gives 0 + 0 + 200 +
      // 0, halved below to 100. The sign is dropped only after the whole sum, so polygons wound in
      // opposite directions subtract from each other.
      sum += c * (double(p[i].X) - q.X) * (double(q.Y) + p[i].Y);
    }
    return std::abs(sum / 2);
  }
  const TIEMask& m = GetSelectionMask();
  // Only a one-bit mask can be counted pixel by pixel; an empty or deeper one measures 0. X2 and
  // Y2 are inclusive.
  if (m.IsEmpty() || m.BitsPerPixel != 1) return 0;
  int64_t set = 0;
  for (int y = m.Y1; y <= m.Y2; ++y)
    for (int x = m.X1; x <= m.X2; ++x) set += m.GetPixel(x, y) != 0;
  return c * double(set);
}

double TImagingVect::MeasureSelectionLength() {
  double ux, uy;
  UnitsPerPixel(mUnit_, ux, uy);
  const std::vector<platform::TPoint>& p = GetSelectionPolygon();
  if (p.size() < 2) return 0;
  const auto dist = [&](const platform::TPoint& a, const platform::TPoint& b) {
    return std::hypot(ux * (double(b.X) - a.X), uy * (double(b.Y) - a.Y));
  };
  double sum = 0;
  size_t first = 0;
  // Stops one short of the end because each step looks at p[i + 1]; the last polygon's closing
  // edge is added after the loop.
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i].X == kPolygonBreak) {
      first = i + 1;
      continue;
    }
    // A polygon's last point closes it back to its first.
    sum += p[i + 1].X == kPolygonBreak ? dist(p[i], p[first]) : dist(p[i], p[i + 1]);
  }
  // A polygon still being drawn stays open, and a selection of just two points counts its single
  // edge once, not there and back.
  if (!DrawingPolygon() && p.size() > 2 && p.back().X != kPolygonBreak)
    sum += dist(p.back(), p[first]);
  return sum;
}

// ---- The measure hint ----

void TImagingVect::DrawMeasureHint(int x, int y) {
  if (!measuring_) return;
  // This pair of coordinates asks for a redraw at the hint's last place.
  if (x == -1000000 && y == -1000000) {
    x = hintAt_.X;
    y = hintAt_.Y;
  }
  x = std::max(x, 0);
  y = std::max(y, 0);
  double value = 0;
  TIEVMeasureType type = ievtLENGTH;
  if (ObjectInteract & oiMeasureArea) {
    value = MeasureSelectionArea();
    type = ievtAREA;
  } else if (ObjectInteract & oiMeasureLength) {
    value = MeasureSelectionLength();
  } else if (ObjectInteract & oiDragLength) {
    value = MeasureDragLength(x, y);
  } else {
    return;
  }
  // A zero measure shows the previous value again instead of 0, and lastMeasure_ carries it on to
  // the next call.
  if (value == 0) value = lastMeasure_;
  lastMeasure_ = value;
  std::string text;
  IEFloatToStrF('f', floatPrecision_, floatDigits_, text, value);
  text += " " + IEUnitName(mUnit_);
  if (type == ievtAREA) text += "\u00b2";
  if (OnMeasureHint) OnMeasureHint(this, text, value);
  if (OnPresentMeasure) OnPresentMeasure(this, text, value, type);
  // Only stored here; DrawMeasureHintBox paints it later, and an empty hintText_ means that there
  // is no hint.
  hintText_ = text;
  hintAt_ = platform::TPoint{x, y};
  Update();
}

void TImagingVect::EraseMeasureHint() {
  if (hintText_.empty()) return;
  hintText_.clear();
  Update();
}

void TImagingVect::RefreshMeasureHint(int x, int y) {
  EraseMeasureHint();
  DrawMeasureHint(x, y);
}

// The box over the composed picture, kept inside the client area.
void TImagingVect::DrawMeasureHintBox(TIEBitmap* dest) {
  // The row copies below move three bytes per pixel, so a picture in another format is left alone.
  if (hintText_.empty() || !dest || dest->PixelFormat() != ie24RGB) return;
  const int w = dest->Width(), h = dest->Height();
  if (w < 1 || h < 1) return;
  QImage image(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), dest->GetScanline(y), size_t(w) * 3);
  {
    // The inner block ends the painter before the image's rows are read back, and the canvas lets
    // go of the painter before that.
    QPainter painter(&image);
    platform::TCanvas canvas;
    canvas.AttachPainter(&painter, w, h);
    platform::TBrush brush;
    brush.SetColor(MeasureHintColor);
    brush.SetStyle(platform::bsSolid);
    platform::TBitmap covered;
    int x = hintAt_.X, y = hintAt_.Y;
    DrawTextBox(canvas, x, y, hintText_, MeasureHintFont, brush, covered, w, h,
                MeasureHintFrameLight, MeasureHintFrameDark);
    canvas.Detach();
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(dest->GetScanline(y), image.constScanLine(y), size_t(w) * 3);
}

}  // namespace imaging

// What the drawing of vector objects shares between its files: the target
// a pass draws on, and the kinds that carry text or a measure.
#pragma once

#include <QPainter>
#include <cstdint>
#include <functional>
#include <string>

#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingvect.h"

namespace imaging::vectdraw {

// Where one pass draws: the pass's painter over its rows and the library's
// canvas over that painter, both kept for the whole pass (every drawing
// leaves the painter's state as it found it); whether bitmap coordinates
// are mapped to the view's client area, the zoom factors of the draw and
// the bounds every drawn point widens.
struct TTarget {
  TImagingVect& View;
  QPainter& Painter;
  platform::TCanvas& Canvas;
  bool Mapping;
  double ZoomX, ZoomY;
  platform::TRect& Bounds;

  void Extend(int x, int y) const;
  int MapX(int x) const;
  int MapY(int y) const;
};

// Runs Paint with the library's canvas over the target's painter, set up
// with the object's pen (at Width), brush and transparency.
void WithCanvas(const TTarget& t, const TIEVRecord& rec, int width, uint8_t lineJoin,
                const std::function<void(TIECanvas&)>& paint);

// Texts in their box or along their path; a text with no characters draws
// nothing.
void DrawTextObject(const TTarget& t, const TIEVRecord& rec, int width, int x1, int y1, int x2,
                    int y2);
// A memo's formatted text in its box (the box's size in bitmap pixels,
// scaled by the vertical zoom). The alpha pass keeps the record's colours
// instead of its formats'.
void DrawMemoObject(const TTarget& t, const TIEVRecord& rec, int x1, int y1, bool alphaPass);
// The text box at one end of a labelled line; sets the record's LabelRect.
void DrawLineLabel(const TTarget& t, TIEVRecord& rec, int width, platform::TPoint p1,
                   platform::TPoint p2);
// A ruler from A to B in client (or bitmap) pixels; Length -1 measures it.
void DrawRuler(const TTarget& t, const TIEVRecord& rec, int width, platform::TPoint a,
               platform::TPoint b, double length = -1);
// The polyline of an angle's set points, its arc and its value.
void DrawAngle(const TTarget& t, const TIEVRecord& rec, int width);

// The value an angle object shows ("90.00°"); empty unless its three
// points are set.
std::string AngleText(const TImagingVect& view, const TIEVRecord& rec);

}  // namespace imaging::vectdraw

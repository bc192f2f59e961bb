/*
 * Draws lines, shapes and fills on a framework canvas by one of two routes, fixed when a TIECanvas
 * is made: Qt's painter with transparency and smoothing, or the canvas's own calls. The load count
 * and the allow switch decide whether the painter route is open. TIEPen and TIEBrush keep their
 * own values and pass most of them on to the framework pen and brush, so either route finds its
 * settings. On the painter route a shape turns these into Qt pens and brushes and draws inside a
 * Scope, which holds the canvas lock. The frame and hint helpers at the end are built on the same
 * class.
 */
#include "imaging/views/iecanvas.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/ieutils_Startup.h"

namespace imaging {

bool GdiPlusAllowed = true;

namespace {

int gLoadCount = 0;
// Kept apart from the count, since a load made while GdiPlusAllowed is false still counts but
// leaves this false.
bool gLoaded = false;

Qt::PenStyle PenStyleOf(platform::TPenStyle s) {
  switch (s) {
    case platform::psDash:
      return Qt::DashLine;
    case platform::psDot:
      return Qt::DotLine;
    case platform::psDashDot:
      return Qt::DashDotLine;
    case platform::psDashDotDot:
      return Qt::DashDotDotLine;
    default:
      return Qt::SolidLine;  // clear pens draw solid with alpha 0
  }
}

Qt::BrushStyle BrushStyleOf(platform::TBrushStyle s) {
  switch (s) {
    case platform::bsHorizontal:
      return Qt::HorPattern;
    case platform::bsVertical:
      return Qt::VerPattern;
    case platform::bsFDiagonal:
      return Qt::FDiagPattern;
    case platform::bsBDiagonal:
      return Qt::BDiagPattern;
    case platform::bsCross:
      return Qt::CrossPattern;
    case platform::bsDiagCross:
      return Qt::DiagCrossPattern;
    default:
      return Qt::SolidPattern;  // clear brushes fill solid with alpha 0
  }
}

// What the brush paints, in order: a hatch lies over its background colour
// unless that is fully transparent.
std::vector<QBrush> FillsOf(const TIEBrush& brush) {
  // A clear or solid brush gives one fill and its BackColor is not used. A bsCross brush with
  // BackTransparency 128 gives two: solid BackColor at alpha 128, then the cross pattern. Callers
  // must paint them in this order or the background would hide the hatch.
  const QBrush own(platform::ToQColor(brush.Color(), brush.Alpha()), BrushStyleOf(brush.Style()));
  const bool hatch = own.style() != Qt::SolidPattern;
  if (!hatch || brush.BackTransparency <= 0) return {own};
  return {QBrush(platform::ToQColor(brush.BackColor, std::min(brush.BackTransparency, 255))), own};
}

QPen QPenOf(const TIEPen& pen) {
  QPen p(platform::ToQColor(pen.Color(), pen.Alpha()));
  // Qt takes width 0 as a cosmetic pen, one pixel wide at any scale; negative widths are brought
  // up to that.
  p.setWidthF(std::max(pen.Width(), 0.0f));
  p.setStyle(PenStyleOf(pen.Style()));
  switch (pen.LineJoin()) {
    case 0:
      p.setJoinStyle(Qt::MiterJoin);
      break;
    case 1:
      p.setJoinStyle(Qt::BevelJoin);
      break;
    case 3:
      p.setJoinStyle(Qt::SvgMiterJoin);
      break;
    default:
      p.setJoinStyle(Qt::RoundJoin);
      break;
  }
  return p;
}

// Vector drawing on the canvas's painter: the canvas lock brackets it so the
// drawing is written back once, and the painter's state is left as found.
class Scope {
 public:
  Scope(platform::TCanvas* canvas, TIESmoothingMode smoothing) : canvas_(canvas) {
    // The lock comes before the painter is asked for, and the destructor unlocks even when there
    // is no painter. Restore must run before the unlock, while the painter is still held.
    canvas_->Lock();
    p_ = canvas_->Painter();
    if (!p_) return;
    p_->save();
    const bool aa = smoothing == iesmHighQuality || smoothing == iesmAntiAlias;
    p_->setRenderHint(QPainter::Antialiasing, aa);
  }
  ~Scope() {
    if (p_) p_->restore();
    canvas_->Unlock();
  }
  QPainter* operator->() { return p_; }
  // Test this before using the arrow, which hands out the pointer unchecked.
  explicit operator bool() const { return p_ != nullptr; }

 private:
  platform::TCanvas* canvas_;
  QPainter* p_ = nullptr;
};

// Strokes are centred on pixel centres, as the vector painter's integer
// coordinates name pixels.
constexpr double kHalf = 0.5;

QPolygonF PixelCentres(const std::vector<platform::TPoint>& points) {
  QPolygonF poly;
  for (const auto& pt : points) poly << QPointF(pt.X + kHalf, pt.Y + kHalf);
  return poly;
}

}  // namespace

// ---- Library ----

void LoadGdiPlus() {
  ++gLoadCount;
  // Only a load can set the flag: allowing the painter after a refused load has no effect until
  // the next LoadGdiPlus.
  if (GdiPlusAllowed && !gLoaded) gLoaded = true;
}

void UnloadGdiPlus() {
  // Extra unloads stop at 0, so they cannot cancel a later load.
  if (gLoadCount > 0) --gLoadCount;
  if (gLoaded && gLoadCount == 0) gLoaded = false;
}

bool IsGdiPlusLoaded() {
  return gLoaded;
}
bool IsGdiPlusActive() {
  // Clearing the switch closes the painter route to canvases made from then on, even while the
  // count keeps it loaded.
  return GdiPlusAllowed && gLoaded;
}
int GdiPlusLoadCount() {
  return gLoadCount;
}

// Drops whatever count was there, so it has to run before the first view takes its reference.
void IECanvasStaticInit() {
  GdiPlusAllowed = true;
  gLoaded = false;
  gLoadCount = 0;
}

void IECanvasStaticFinal() {}

// ---- Pen and brush ----

TIEPen::TIEPen(platform::TPen& pen)
    : pen_(pen),
      color_(pen.Color()),
      width_(static_cast<float>(pen.Width())),
      style_(pen.Style()),
      mode_(pen.Mode()) {}

void TIEPen::SetColor(platform::TColor c) {
  color_ = c;
  pen_.SetColor(c);
}

void TIEPen::SetWidth(float w) {
  width_ = w;
  // The framework pen holds whole widths only: 2.7 stays 2.7 for the painter route and becomes 2
  // on the framework pen.
  pen_.SetWidth(static_cast<int>(std::trunc(w)));
}

void TIEPen::SetStyle(platform::TPenStyle s) {
  style_ = s;
  pen_.SetStyle(s);
}

void TIEPen::SetMode(platform::TPenMode m) {
  mode_ = m;
  pen_.SetMode(m);
}

TIEBrush::TIEBrush(platform::TBrush& brush)
    : brush_(brush), color_(brush.Color()), style_(brush.Style()) {}

void TIEBrush::SetColor(platform::TColor c) {
  color_ = c;
  // The framework brush turns clear brushes solid when given a colour; the
  // style stays as this brush has it.
  brush_.SetColor(c);
  brush_.SetStyle(style_);
}

void TIEBrush::SetStyle(platform::TBrushStyle s) {
  style_ = s;
  brush_.SetStyle(s);
}

// ---- Canvas ----

TIECanvas::TIECanvas(platform::TCanvas* canvas, bool useGdiPlus, bool antialias)
    : canvas_(canvas), pen_(canvas->Pen()), brush_(canvas->Brush()) {
  // Decided once: a load or unload during this object's life does not change its route. The pen
  // and brush values are also read only at construction, so later changes made directly on the
  // canvas's pen or brush do not reach the painter route.
  usesGdiPlus_ = useGdiPlus && IsGdiPlusActive();
  smoothing_ = antialias ? iesmAntiAlias : iesmHighSpeed;
  const platform::TPoint pos = canvas->PenPos();
  penX_ = pos.X;
  penY_ = pos.Y;
}

TIECanvas::~TIECanvas() = default;

void TIECanvas::SetSmoothingMode(TIESmoothingMode mode) {
  if (usesGdiPlus_) smoothing_ = mode;
}

void TIECanvas::SetPenPos(platform::TPoint p) {
  penX_ = p.X;
  penY_ = p.Y;
  // On the painter route the position lives in this object alone, and the canvas's own pen
  // position stays where it was.
  if (!usesGdiPlus_) canvas_->SetPenPos(p);
}

void TIECanvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
  if (!usesGdiPlus_) canvas_->MoveTo(x, y);
}

void TIECanvas::LineTo(int x, int y) {
  if (!usesGdiPlus_) {
    canvas_->LineTo(x, y);
    penX_ = x;
    penY_ = y;
    return;
  }
  // Line does not touch the pen position, so it is moved here for the next LineTo to join on.
  Line(penX_, penY_, x, y);
  penX_ = x;
  penY_ = y;
}

void TIECanvas::Line(int x1, int y1, int x2, int y2) {
  if (!usesGdiPlus_) {
    canvas_->Polygon({platform::TPoint{x1, y1}, platform::TPoint{x2, y2}});
    return;
  }
  Scope p(canvas_, smoothing_);
  if (!p) return;
  p->setPen(QPenOf(pen_));
  p->drawLine(QPointF(x1 + kHalf, y1 + kHalf), QPointF(x2 + kHalf, y2 + kHalf));
}

namespace {

// Each axis is sorted by itself: (9, 2)-(4, 7) becomes (4, 2)-(9, 7), the same box named from its
// top left corner.
void Order(int& x1, int& y1, int& x2, int& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}

}  // namespace

void TIECanvas::FillRect(const platform::TRect& r) {
  if (!usesGdiPlus_) {
    canvas_->FillRect(r);
    return;
  }
  int x1 = r.Left, y1 = r.Top, x2 = r.Right, y2 = r.Bottom;
  Order(x1, y1, x2, y2);
  // The painter route fills one pixel less than the box each way: 0 to 10 gives a width of 9,
  // pixels 0 to 8. Boxes with nothing left are dropped before the canvas is locked.
  if (x2 - x1 - 1 <= 0 || y2 - y1 - 1 <= 0) return;
  Scope p(canvas_, smoothing_);
  if (!p) return;
  for (const QBrush& fill : FillsOf(brush_))
    p->fillRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), fill);
}

void TIECanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (!usesGdiPlus_) {
    canvas_->Rectangle(x1, y1, x2, y2);
    return;
  }
  Order(x1, y1, x2, y2);
  Scope p(canvas_, smoothing_);
  if (!p) return;
  // For 0 to 10 the fill covers pixels 0 to 8 and the outline runs from 0.5 to 9.5, so a one-pixel
  // pen marks pixels 0 and 9. A box too thin to fill still goes on to the outline.
  const int w = x2 - x1 - 1, h = y2 - y1 - 1;
  if (w > 0 && h > 0)
    for (const QBrush& fill : FillsOf(brush_)) p->fillRect(QRect(x1, y1, w, h), fill);
  p->setPen(QPenOf(pen_));
  p->setBrush(Qt::NoBrush);
  p->drawRect(QRectF(x1 + kHalf, y1 + kHalf, w, h));
}

void TIECanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (!usesGdiPlus_) {
    canvas_->Ellipse(x1, y1, x2, y2);
    return;
  }
  // A box thinner than a thick pen is widened so the outline stays visible.
  if (pen_.Width() != 1) {
    // With a pen of width 6, e is 3 and the least extent is 5: a box from 10 to 12 has centre 11
    // and becomes 9 to 14. Halves round to even in the default rounding mode, so width 5 gives e =
    // 2.
    const int e = static_cast<int>(std::nearbyint(pen_.Width() / 2));
    Order(x1, y1, x2, y2);
    if (x2 - x1 < e + 2) {
      const int c = (x1 + x2) / 2;
      x1 = c - (e + 2) / 2;
      x2 = x1 + e + 2;
    }
    if (y2 - y1 < e + 2) {
      const int c = (y1 + y2) / 2;
      y1 = c - (e + 2) / 2;
      y2 = y1 + e + 2;
    }
  }
  Scope p(canvas_, smoothing_);
  if (!p) return;
  const QRectF box(x1 + kHalf, y1 + kHalf, x2 - x1 - 1, y2 - y1 - 1);
  // The fills go without a pen and the outline without a brush, so the outline is drawn once, on
  // top of all fills.
  p->setPen(Qt::NoPen);
  for (const QBrush& fill : FillsOf(brush_)) {
    p->setBrush(fill);
    p->drawEllipse(box);
  }
  p->setPen(QPenOf(pen_));
  p->setBrush(Qt::NoBrush);
  p->drawEllipse(box);
}

void TIECanvas::Polygon(const std::vector<platform::TPoint>& points) {
  if (!usesGdiPlus_) {
    canvas_->Polygon(points);
    return;
  }
  if (points.empty()) return;
  const QPolygonF poly = PixelCentres(points);
  Scope p(canvas_, smoothing_);
  if (!p) return;
  // Outline first, fill after: the fill covers the inner half of a thick
  // outline.
  p->setPen(QPenOf(pen_));
  p->setBrush(Qt::NoBrush);
  p->drawPolygon(poly);
  p->setPen(Qt::NoPen);
  for (const QBrush& fill : FillsOf(brush_)) {
    p->setBrush(fill);
    // With the odd-even rule, areas a self-crossing outline encloses twice stay empty, such as the
    // middle of a five-pointed star.
    p->drawPolygon(poly, Qt::OddEvenFill);
  }
}

void TIECanvas::Polyline(const std::vector<platform::TPoint>& points) {
  if (!usesGdiPlus_) {
    canvas_->Polyline(points);
    return;
  }
  if (points.empty()) return;
  const QPolygonF poly = PixelCentres(points);
  Scope p(canvas_, smoothing_);
  if (!p) return;
  p->setPen(QPenOf(pen_));
  p->drawPolyline(poly);
}

namespace {

// Direction 0..360 degrees of the line from (x1, y1) to (x2, y2) with y
// downwards, counted counter-clockwise as on screen.
double DirectionDegrees(int x1, int y1, int x2, int y2) {
  // The y difference is negated because y grows downwards: from (5, 5) to (5, 0) gives 90,
  // straight up. Two equal points give 0.
  double a = std::atan2(-(y2 - y1), x2 - x1) * 57.295779513082320877;
  if (a < 0) a += 360;
  return a;
}

}  // namespace

void TIECanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (!usesGdiPlus_) {
    // The framework canvas offers no arc: drawn here without smoothing.
    Scope p(canvas_, iesmNone);
    if (!p) return;
    const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    const double start = DirectionDegrees(cx, cy, x3, y3);
    double sweep = DirectionDegrees(cx, cy, x4, y4) - start;
    if (sweep <= 0) sweep += 360;
    QPen pen(platform::ToQColor(pen_.Color(), 255));
    p->setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, positive counter-clockwise, which is how
    // DirectionDegrees measures.
    p->drawArc(QRect(x1, y1, x2 - x1, y2 - y1), static_cast<int>(start * 16),
               static_cast<int>(sweep * 16));
    return;
  }
  const int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  // Counter-clockwise from the start point to the end point, as the
  // platform's arcs run.
  const double start = DirectionDegrees(cx, cy, x3, y3);
  double sweep = DirectionDegrees(cx, cy, x4, y4) - start;
  // In a box from (0, 0) to (10, 10), a start at (5, 0) is 90 and an end at (10, 5) is 0; the
  // sweep of -90 becomes 270, by way of the left and the bottom. Equal directions give 360, the
  // whole ellipse.
  if (sweep <= 0) sweep += 360;
  Scope p(canvas_, smoothing_);
  if (!p) return;
  p->setPen(QPenOf(pen_));
  p->drawArc(QRectF(x1 + kHalf, y1 + kHalf, x2 - x1 + 1, y2 - y1 + 1), static_cast<int>(start * 16),
             static_cast<int>(sweep * 16));
}

void TIECanvas::RoundRect(int x1, int y1, int x2, int y2, int cw, int ch) {
  if (!usesGdiPlus_) {
    canvas_->RoundRect(x1, y1, x2, y2, cw, ch);
    return;
  }
  Order(x1, y1, x2, y2);
  const int w = x2 - x1, h = y2 - y1;
  // The corner sizes are full widths and heights, halved below into radii. Capped at the box, a
  // corner width of 20 in a box 10 wide becomes 10, a radius of 5.
  cw = std::min(cw, w);
  ch = std::min(ch, h);
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  path.addRoundedRect(QRectF(x1 + kHalf, y1 + kHalf, w, h), cw / 2.0, ch / 2.0);
  Scope p(canvas_, smoothing_);
  if (!p) return;
  for (const QBrush& fill : FillsOf(brush_)) p->fillPath(path, fill);
  p->strokePath(path, QPenOf(pen_));
}

void TIECanvas::TextOutClipped(const platform::TRect& rect, int x, const std::string& text, int y) {
  // Works on the framework brush directly, so brush_ keeps its own style; the old one is put back
  // because plain drawing uses that same brush.
  const platform::TBrushStyle keep = canvas_->Brush().Style();
  canvas_->Brush().SetStyle(platform::bsClear);
  canvas_->TextRect(rect, x, y, text);
  canvas_->Brush().SetStyle(keep);
}

}  // namespace imaging

namespace imaging {
// ---- Frames and the interaction hint ----

void DrawFrame3DIE(TIECanvas& canvas, int x1, int y1, int x2, int y2, platform::TColor topLeftColor,
                   platform::TColor bottomRightColor) {
  canvas.Pen().SetMode(platform::pmCopy);
  canvas.Pen().SetStyle(platform::psSolid);
  canvas.Pen().SetColor(topLeftColor);
  // Both strokes run from the lower left corner to the upper right one, the first by the top left,
  // the second by the bottom right.
  canvas.MoveTo(x1, y2);
  canvas.LineTo(x1, y1);
  canvas.LineTo(x2, y1);
  canvas.Pen().SetColor(bottomRightColor);
  canvas.MoveTo(x1, y2);
  canvas.LineTo(x2, y2);
  canvas.LineTo(x2, y1);
}

void DrawInteractionHint(platform::TCanvas& canvas, int& x, int& y, const std::string& text,
                         const std::string& widthText) {
  TIECanvas ie(&canvas);
  // This is the caller's own font, and it stays changed afterwards. It has to be set before the
  // text is measured below.
  platform::TFont& font = ie.GetFont();
  font.SetName("Arial");
  font.SetSize(9);
  font.SetColor(platform::clBlack);
  ie.Brush().SetColor(0x0060FFFF);
  ie.Brush().SetStyle(platform::bsSolid);
  // Reaches the painter route only, as the transparency is not passed to the framework brush.
  ie.Brush().SetTransparency(128);
  // The 12 covers the 6 pixels the box is set in from x and the room around the text: widths of 40
  // and 60 give w = 72, a box from x + 6 to x + 72.
  const int w = std::max(ie.TextWidth(widthText), ie.TextWidth(text)) + 12;
  const int h = ie.TextHeight(text) + 12;
  x = std::max(x, 0);
  y = std::max(y, 0);
  ie.Pen().SetStyle(platform::psClear);
  ie.FillRect(platform::TRect{x + 6, y + 6, x + w, y + h});
  ie.Pen().SetWidth(1);
  DrawFrame3DIE(ie, x + 6, y + 6, x + w - 1, y + h - 1, 0x808080, 0xFFFFFF);
  // Keeps the text from painting a background over the box; the canvas is left with this clear
  // brush.
  canvas.Brush().SetStyle(platform::bsClear);
  canvas.TextOut(x + 9, y + 9, text);
}

IE_STARTUP_UNIT(iessCanvas, IECanvasStaticInit, IECanvasStaticFinal);

}  // namespace imaging

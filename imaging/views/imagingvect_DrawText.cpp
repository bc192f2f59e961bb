// Drawing of the vector objects that carry text or a measure: texts in
// their box or along a path, the label of a labelled line, rulers with a
// graduated scale or their length written along them, and angles with their
// arc and value. Shapes go through the library's canvas; text goes straight
// through a painter, which can turn it.
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Geometry.h"
#include "imaging/core/ieutils_Helpers.h"
#include "imaging/views/imagingvect_Draw_p.h"
#include "platform/Graphics.h"

namespace imaging::vectdraw {

using platform::TPoint;
using platform::TRect;

namespace {

constexpr double kPi = std::numbers::pi;
// An angle point that is not set.
constexpr int kUnset = -1000000;
// A graduated scale stops after this many ticks: a unit far smaller than a
// pixel would otherwise ask for billions of them.
constexpr int kMaxTicks = 100000;

// Rounded to the nearest (ties to even); values from a stream may be far
// out or not numbers at all, which stay within what a picture can use.
int Round(double v) {
  if (!(v > -1e9 && v < 1e9)) return v > 0 ? 1000000000 : v < 0 ? -1000000000 : 0;
  return static_cast<int>(std::nearbyint(v));
}

// Fonts taller than this gain nothing on any picture and cost the font
// engine dearly.
constexpr int kMaxFontPixels = 16384;

int32_t FontField(const TIEVFont& f, int at) {
  int32_t v;
  std::memcpy(&v, f.data() + at, 4);
  return v;
}

const TIEVFont& FontOf(const TIEVRecord& rec) {
  static const TIEVFont fallback = MakeVectFont("Arial", 12);
  return rec.Font ? *rec.Font : fallback;
}

struct TTextFont {
  QFont Font;
  double Escapement = 0;  // tenths of a degree, counter-clockwise
  bool Antialias = true;
};

// Height as a logical font gives it: negative for the characters' own
// height, positive for the whole cell.
void SetFontHeight(QFont& q, int height) {
  height = std::clamp(height, -kMaxFontPixels, kMaxFontPixels);
  q.setPixelSize(std::max(1, std::abs(height)));
  if (height > 0) {
    const int cell = QFontMetrics(q).height();
    if (cell > 0)
      q.setPixelSize(std::clamp(Round(double(height) * height / cell), 1, kMaxFontPixels));
  }
}

// The object's font at the draw's zoom; a height of 0 takes BoxHeight.
TTextFont ObjectFont(const TIEVRecord& rec, double zoomY, int boxHeight) {
  platform::EnsureGuiApplication();  // fonts need it
  const TIEVFont& lf = FontOf(rec);
  TTextFont f;
  f.Font = QFont(QString::fromStdString(VectFontFace(lf)));
  platform::KeepHinting(f.Font);
  const int h = VectFontHeight(lf);
  SetFontHeight(f.Font, h != 0 ? Round(h * zoomY) : boxHeight);
  const int32_t weight = FontField(lf, 16);
  if (weight > 0) f.Font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
  f.Font.setItalic(lf[20] != 0);
  f.Font.setUnderline(lf[21] != 0);
  f.Font.setStrikeOut(lf[22] != 0);
  // The object's quality: only "not antialiased" draws hard edges.
  static const uint8_t quality[] = {4, 5, 6, 0, 1, 3, 2};
  f.Antialias = rec.TextQuality > 6 || quality[rec.TextQuality] != 3;
  if (!f.Antialias) f.Font.setStyleStrategy(QFont::NoAntialias);
  f.Escapement = FontField(lf, 8);
  return f;
}

// Rulers and angles: the record's face at its height taken as points.
TTextFont MeasureFont(const TIEVRecord& rec, double zoomY) {
  platform::EnsureGuiApplication();
  const TIEVFont& lf = FontOf(rec);
  TTextFont f;
  f.Font = QFont(QString::fromStdString(VectFontFace(lf)));
  platform::KeepHinting(f.Font);
  const int points =
      std::clamp(Round(std::abs(double(VectFontHeight(lf))) * zoomY), 3, kMaxFontPixels * 72 / 96);
  f.Font.setPixelSize((points * 96 + 36) / 72);
  return f;
}

// The target's painter set up for the object's text while this lives, and
// as it was found afterwards.
class TTextScope {
 public:
  TTextScope(const TTarget& t, const TTextFont& f, const TIEVRecord& rec,
             const QRect* clip = nullptr)
      : p_(t.Painter) {
    p_.save();
    p_.setRenderHint(QPainter::TextAntialiasing, f.Antialias);
    if (clip) p_.setClipRect(*clip);
    p_.setOpacity(std::clamp(rec.Transparency, 0, 255) / 255.0);
    p_.setFont(f.Font);
    p_.setPen(platform::ToQColor(rec.PenColor));
  }
  ~TTextScope() { p_.restore(); }
  TTextScope(const TTextScope&) = delete;
  TTextScope& operator=(const TTextScope&) = delete;
  QPainter& Painter() { return p_; }

 private:
  QPainter& p_;
};

// Text with its top-left (or, for BaselineCentre, the middle of its
// baseline) at At, turned counter-clockwise by Degrees.
void TextAt(QPainter& p, const QFontMetrics& m, QPointF at, double degrees, const QString& s,
            bool baselineCentre = false) {
  p.save();
  p.translate(at);
  p.rotate(-degrees);
  if (baselineCentre)
    p.drawText(QPointF(-m.horizontalAdvance(s) / 2.0, 0), s);
  else
    p.drawText(QPointF(0, m.ascent()), s);
  p.restore();
}

void PutText(const TTarget& t, const TTextFont& f, const TIEVRecord& rec, QPointF at,
             double degrees, const QString& s, const QRect* clip = nullptr) {
  TTextScope scope(t, f, rec, clip);
  TextAt(scope.Painter(), QFontMetrics(f.Font), at, degrees, s);
}

// Where a single line of text starts within a box of W x H.
void PlainOffsets(double phi, int tw, int th, int w, int h, int align, int indent, int& ox,
                  int& oy) {
  oy = Round(std::sin(phi) * tw + (h - std::cos(phi) * th)) / 2;
  switch (align) {
    case 0:
      ox = std::abs(Round(std::sin(phi) * th)) + indent;
      break;
    case 1:
      ox = Round(w - std::cos(phi) * tw) - indent;
      break;
    default:
      ox = Round((w - std::cos(phi) * tw) - std::sin(phi) * th) / 2;
      break;
  }
}

void DrawPathText(const TTarget& t, const TIEVRecord& rec, const QString& text, int x1, int y1,
                  int w, int h) {
  TTextFont f = ObjectFont(rec, t.ZoomY, h);
  const QFontMetrics m(f.Font);
  std::vector<QPointF> pts;
  for (const auto& p : rec.TextPath) pts.emplace_back(w * p[0], h * p[1]);
  double length = 0;
  for (size_t i = 1; i < pts.size(); ++i) length += QLineF(pts[i - 1], pts[i]).length();
  const int spacing = Round(length / text.size());
  TTextScope scope(t, f, rec);
  QPainter& painter = scope.Painter();
  QPointF c = pts[0];
  double acc = 0;
  qsizetype next = 0;
  for (size_t i = 1; i < pts.size(); ++i) {
    acc += QLineF(c, pts[i]).length();
    while (acc >= spacing && next < text.size()) {
      if (acc != 0) {
        const QPointF to = c + (pts[i] - c) * spacing / acc;
        int angle = rec.TextPathAngle;
        if (angle == -10) {
          const double dx = to.x() - c.x(), dy = to.y() - c.y();
          if (std::abs(dx) >= 0.01) {
            double a = std::atan(-dy / dx);
            if (dx < 0) a += kPi;
            angle = Round(a * 180 / kPi * 10 + 0.5);
          } else {
            angle = dy > 0 ? 2700 : 900;
          }
        }
        const QString ch = text.mid(next, 1);
        const int px = x1 + Round(c.x()), py = y1 + Round(c.y());
        TextAt(painter, m, QPointF(px, py), angle / 10.0, ch, true);
        const QRect box = m.boundingRect(ch);
        t.Extend(px, py);
        t.Extend(px - box.width(), py - box.height());
        t.Extend(px + box.width(), py + box.height());
        c = to;
      }
      acc -= spacing;
      ++next;
    }
    c = pts[i];
  }
}

std::string FormatValue(const TImagingVect& view, double value) {
  std::string s;
  IEFloatToStrF('f', view.FloatPrecision(), view.FloatDigits(), s, value);
  return s;
}

// The angle at the vertex of three set points, in degrees, and the value
// it shows.
double VertexDegrees(const TPoint p[3]) {
  return VertexAngle(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y) * 180 / kPi;
}

std::string AngleValueText(const TImagingVect& view, double degrees) {
  if (view.ReflexAngles && degrees >= 180) degrees = 360 - degrees;
  return FormatValue(view, degrees) + "\xC2\xB0";
}

struct TPendingText {
  QPointF At;
  double Degrees;
  QString Text;
};

// Blank pixels kept between a scale's number and its tick.
constexpr int kLabelRoom = 2;

// Where the number Text, placed with its top-left at At, keeps kLabelRoom
// pixels of room around its ink from the tick from S to E drawn Width wide:
// At itself, or At moved out along the tick (Dx, Dy) as far as that takes.
// The fixed offsets of the number's place leave the figures of some fonts
// on the tick.
TPoint ClearOfTick(const QFontMetrics& m, const QString& text, TPoint at, TPoint s, TPoint e,
                   int width, double dx, double dy) {
  const QRect ink = m.tightBoundingRect(text).translated(0, m.ascent());
  const int reach = width / 2 + kLabelRoom;
  const QRect tick = QRect(QPoint(std::min(s.X, e.X), std::min(s.Y, e.Y)),
                           QPoint(std::max(s.X, e.X), std::max(s.Y, e.Y)))
                         .adjusted(-reach, -reach, reach, reach);
  // Past this the ink has left the tick's box whatever the direction.
  const int farthest = tick.width() + tick.height() + ink.width() + ink.height();
  for (int step = 0; step <= farthest; ++step) {
    const TPoint p{at.X + Round(dx * step), at.Y + Round(dy * step)};
    if (!ink.translated(p.X, p.Y).intersects(tick)) return p;
  }
  return at;
}

}  // namespace

void TTarget::Extend(int x, int y) const {
  ExtendBoundsToPoint(Bounds, x, y);
}

int TTarget::MapX(int x) const {
  return Mapping ? View.BitmapToScreenX(x) : x;
}

int TTarget::MapY(int y) const {
  return Mapping ? View.BitmapToScreenY(y) : y;
}

void WithCanvas(const TTarget& t, const TIEVRecord& rec, int width, uint8_t lineJoin,
                const std::function<void(TIECanvas&)>& paint) {
  // A canvas of the pass's, so each drawing starts where a new one would.
  t.Canvas.SetPenPos(platform::TPoint{0, 0});
  {
    TIECanvas c(&t.Canvas, true, t.View.ObjAntialias() && !t.View.FastDrawingNow());
    c.Pen().SetStyle(static_cast<platform::TPenStyle>(rec.PenStyle));
    c.Pen().SetWidth(float(width));
    c.Pen().SetMode(platform::pmCopy);
    c.Pen().SetColor(rec.PenColor);
    c.Pen().SetTransparency(std::clamp(rec.Transparency, 0, 255));
    c.Pen().SetLineJoin(lineJoin);
    c.Brush().SetColor(rec.BrushColor);
    c.Brush().SetStyle(static_cast<platform::TBrushStyle>(rec.BrushStyle));
    c.Brush().SetTransparency(std::clamp(rec.Transparency, 0, 255));
    paint(c);
  }
}

void DrawTextObject(const TTarget& t, const TIEVRecord& rec, int width, int x1, int y1, int x2,
                    int y2) {
  if (!rec.Text || rec.Text->empty()) return;
  const QString text = QString::fromStdString(*rec.Text);
  const int w = std::abs(x2 - x1), h = y2 - y1;
  if (!rec.TextPath.empty()) {
    DrawPathText(t, rec, text, x1, y1, w, h);
    return;
  }
  const TTextFont f = ObjectFont(rec, t.ZoomY, h);
  const QFontMetrics m(f.Font);
  const double phi = f.Escapement / 10 * kPi / 180;
  const int indent = rec.PenStyle != platform::psClear ? Round(t.ZoomX * (rec.PenWidth + 1)) : 0;
  int ox, oy;
  PlainOffsets(phi, m.horizontalAdvance(text), m.height(), w, h, rec.TextAlign, indent, ox, oy);
  WithCanvas(t, rec, width, 0, [&](TIECanvas& c) { c.Rectangle(x1, y1, x2 + 1, y2 + 1); });
  t.Extend(x1, y1);
  t.Extend(x2 + 1, y2 + 1);
  // Clipped to the box, its right and bottom edges outside.
  const QRect clip(x1, y1, x2 - x1, y2 - y1);
  PutText(t, f, rec, QPointF(x1 + ox, y1 + oy), f.Escapement / 10, text, &clip);
}

void DrawLineLabel(const TTarget& t, TIEVRecord& rec, int width, TPoint p1, TPoint p2) {
  if (!rec.Text || rec.Text->empty()) return;
  const QString text = QString::fromStdString(*rec.Text);
  const TPoint at = rec.LabelPosition == 1 ? p2 : p1, other = rec.LabelPosition == 1 ? p1 : p2;
  const TTextFont f = ObjectFont(rec, t.ZoomY, std::abs(p2.Y - p1.Y));
  const QFontMetrics m(f.Font);
  const int tw = m.horizontalAdvance(text), th = m.height();
  const int left = at.X < other.X ? at.X - tw : at.X, top = at.Y < other.Y ? at.Y - th : at.Y;
  const int right = left + tw, bottom = top + th;
  TIEVRecord look = rec;
  look.BrushColor = rec.LabelBrushColor;
  look.BrushStyle = rec.LabelBrushStyle;
  look.PenStyle = rec.LabelShape != 0 ? platform::psSolid : platform::psClear;
  WithCanvas(t, look, width, 0, [&](TIECanvas& c) {
    if (rec.LabelShape == 2) {
      c.RoundRect(left, top, right + 1, bottom + 1, 10, 10);
    } else if (rec.LabelShape == 3) {
      c.Ellipse(left, top - th, right + 1, bottom + th + 1);
      t.Extend(left, top - th);
      t.Extend(right, bottom + th);
    } else {
      c.Rectangle(left, top, right + 1, bottom + 1);
    }
  });
  t.Extend(left, top);
  t.Extend(right + 1, bottom + 1);
  int ox, oy;
  PlainOffsets(f.Escapement / 10 * kPi / 180, tw, th, tw, th, rec.TextAlign, 0, ox, oy);
  const QRect clip(left, top, tw, th);
  PutText(t, f, rec, QPointF(left + ox, top + oy), f.Escapement / 10, text, &clip);
  if (t.Mapping)
    rec.LabelRect = TRect{t.View.ScreenToBitmapX(left), t.View.ScreenToBitmapY(top),
                          t.View.ScreenToBitmapX(right), t.View.ScreenToBitmapY(bottom)};
  else
    rec.LabelRect = TRect{left, top, right, bottom};
}

void DrawRuler(const TTarget& t, const TIEVRecord& rec, int width, TPoint a, TPoint b,
               double length) {
  const int x1 = a.X, y1 = a.Y, x2 = b.X, y2 = b.Y;
  if (x1 == x2 && y1 == y2) return;
  TImagingVect& view = t.View;
  const double zx = t.ZoomX, zy = t.ZoomY;
  TIEVRecord look = rec;
  look.PenStyle = platform::psSolid;
  look.BrushStyle = platform::bsClear;
  const TTextFont font = MeasureFont(rec, zy);
  const QFontMetrics m(font.Font);

  // The ticks stand across the line, on the same side whichever way it runs.
  double theta;
  if (x1 == x2)
    theta = y1 < y2 ? -kPi / 2 : kPi / 2;
  else
    theta = AngleBetweenSegments(x1, y2, x1, y1, x2, y2);
  const bool reversed = (x2 < x1 && y2 < y1) || (x1 < x2 && y1 < y2);
  const double psi = reversed ? 2 * kPi - theta + kPi / 2 : theta + kPi / 2;
  double cosPsi = std::cos(psi), sinPsi = std::sin(psi);
  double cosPsiPi = std::cos(psi + kPi), sinPsiPi = std::sin(psi + kPi);
  double cosPsiMinusPi = std::cos(psi - kPi);
  if (y1 == y2) {
    cosPsi = cosPsiPi = cosPsiMinusPi = 0;
    sinPsi = -1;
    sinPsiPi = 1;
  }
  const double len = PointDistance(x1, y1, x2, y2);
  double ux, uy;
  view.UnitsPerPixel(rec.RulerUnit, ux, uy);
  std::vector<TPendingText> texts;

  WithCanvas(t, look, width, 0, [&](TIECanvas& c) {
    c.Line(x1, y1, x2, y2);
    t.Extend(x1, y1);
    t.Extend(x2, y2);
    if (rec.RulerStyle == 0) {
      const int t6 = Round(6 * zy), t8 = Round(8 * zy), t12 = Round(12 * zy);
      const double v = ux * 10 / zx, w = uy * 10 / zy;
      if (v == 0 || w == 0) return;
      const int left = std::min(x1, x2), right = std::max(x1, x2);
      const int top = std::min(y1, y2), bottom = std::max(y1, y2);
      double d = 0;
      for (int k = 0; d < len && k < kMaxTicks; ++k) {
        const double da = (k / v) * (x2 < x1 ? sinPsi : sinPsiPi);
        const double db = (k / w) * (x2 < x1 ? cosPsiPi : cosPsi);
        const int tl = k % 10 == 0 ? t12 : k % 5 == 0 ? t8 : t6;
        const int px = x1 + Round(da), py = y1 + Round(db);
        if (px >= left && px <= right && py >= top && py <= bottom) {
          const TPoint s{x1 + Round(cosPsi * tl + da), y1 + Round(sinPsi * tl + db)};
          const TPoint e{x1 + Round(cosPsiPi * tl + da), y1 + Round(sinPsiPi * tl + db)};
          c.Line(s.X, s.Y, e.X, e.Y);
          t.Extend(s.X, s.Y);
          t.Extend(e.X, e.Y);
          if (k % 10 == 0) {
            const QString number = QString::number(k / 10);
            const double mm = 2 * m.height() + 1, n = m.horizontalAdvance(number) / 2;
            TPoint at;
            if (reversed)
              at = {Round(mm * cosPsi + s.X - 2 * n * cosPsi + n * sinPsi),
                    Round(mm * sinPsi + s.Y + n * cosPsiMinusPi) + 20};
            else
              at = {Round(mm * cosPsi + s.X + n * sinPsi),
                    Round(mm * sinPsi + s.Y + n * cosPsi) + 20};
            at = ClearOfTick(m, number, at, s, e, width, cosPsi, sinPsi);
            texts.push_back({QPointF(at.X, at.Y), 0, number});
            t.Extend(at.X - 15, at.Y - 15);
            t.Extend(at.X + 15, at.Y + 15);
          }
        }
        d = Round(std::sqrt(da * da + db * db));
      }
      return;
    }
    if (rec.RulerStyle > 3) return;
    const int f = Round(9 * zx), g = Round(9 * zy);
    for (const TPoint& p : {a, b}) {
      const int sx = p.X + Round(cosPsi * f), sy = p.Y + Round(sinPsi * g);
      const int ex = p.X + Round(cosPsiPi * f), ey = p.Y + Round(sinPsiPi * g);
      c.Line(sx, sy, ex, ey);
      t.Extend(sx, sy);
      t.Extend(ex, ey);
    }
  });

  if (rec.RulerStyle >= 1 && rec.RulerStyle <= 3) {
    const double lineAngle = LineAngle(x1, y1, x2, y2);
    double q = 2 * kPi - lineAngle;
    if (view.KeepRulerTextUpright && q > kPi / 2 && q <= 3 * kPi / 2) q -= kPi;
    const double escapement = Round(-q * 180 / kPi * 10) / 10.0;
    const double value = length != -1
                             ? length
                             : std::hypot(std::abs(x2 - x1) * ux / zx, std::abs(y2 - y1) * uy / zy);
    const std::string measure = FormatValue(view, value) + " " + IEUnitName(rec.RulerUnit);
    if (view.OnPresentMeasure) view.OnPresentMeasure(&view, measure, value, ievtLENGTH);
    const bool upright =
        !view.KeepRulerTextUpright || lineAngle < kPi / 2 || lineAngle > 3 * kPi / 2;
    QString text = QString::fromStdString(measure);
    if (rec.RulerStyle == 1) text = " " + text;
    if (rec.RulerStyle == 3) text += " ";
    const int tw = m.horizontalAdvance(text), th = m.height();
    const double cq = std::cos(q), sq = std::sin(q);
    QPointF at;
    if (rec.RulerStyle == 1)
      at = upright ? QPointF(x1, y1) : QPointF(x2, y2);
    else if (rec.RulerStyle == 2)
      at = upright ? QPointF(x1 + cq * (len - tw) / 2, y1 + sq * (len - tw) / 2)
                   : QPointF(x1 - cq * (tw + len) / 2, y1 - sq * (tw + len) / 2);
    else
      at =
          (upright ? QPointF(x1, y1) : QPointF(x2, y2)) + QPointF(cq * (len - tw), sq * (len - tw));
    const TPoint start{Round(at.x()), Round(at.y())};
    texts.push_back({QPointF(start.X, start.Y), escapement, text});
    const TPoint far{start.X + Round(cq * tw - sq * th), start.Y + Round(sq * tw + cq * th)};
    for (const TPoint& p : {start, far}) {
      t.Extend(p.X - 15, p.Y - 15);
      t.Extend(p.X + 15, p.Y + 15);
    }
  }
  if (texts.empty()) return;
  TTextScope scope(t, font, rec);
  for (const TPendingText& x : texts) TextAt(scope.Painter(), m, x.At, x.Degrees, x.Text);
}

void DrawAngle(const TTarget& t, const TIEVRecord& rec, int width) {
  TPoint p[3];
  int n = 0;
  while (n < 3 && rec.AnglePoints[n].X != kUnset) {
    p[n] = TPoint{t.MapX(rec.AnglePoints[n].X), t.MapY(rec.AnglePoints[n].Y)};
    ++n;
  }
  if (n == 0) return;
  TIEVRecord look = rec;
  look.PenStyle = platform::psSolid;
  look.BrushStyle = platform::bsClear;
  for (int i = 0; i < n; ++i) t.Extend(p[i].X, p[i].Y);
  const double degrees = n == 3 ? VertexDegrees(p) : 0;
  WithCanvas(t, look, width, 2, [&](TIECanvas& c) {
    if (n > 1) c.Polyline(std::vector<TPoint>(p, p + n));
    if (n < 3) return;
    const TPoint& v = p[1];
    const int r = std::min(Round(PointDistance(v.X, v.Y, p[2].X, p[2].Y)) / 4,
                           Round(PointDistance(v.X, v.Y, p[0].X, p[0].Y)) / 4);
    const bool otherSide = t.View.ReflexAngles && degrees >= 180;
    const TPoint& from = otherSide ? p[2] : p[0];
    const TPoint& to = otherSide ? p[0] : p[2];
    c.Arc(v.X - r, v.Y - r, v.X + r, v.Y + r, from.X, from.Y, to.X, to.Y);
    t.Extend(v.X - r, v.Y - r);
    t.Extend(v.X + r, v.Y + r);
  });
  if (n < 3) return;
  const TTextFont font = MeasureFont(rec, t.ZoomY);
  const QString text = QString::fromStdString(AngleValueText(t.View, degrees));
  const QFontMetrics m(font.Font);
  PutText(t, font, rec, QPointF(p[1].X, p[1].Y), 0, text);
  t.Extend(p[1].X, p[1].Y);
  t.Extend(p[1].X + m.horizontalAdvance(text), p[1].Y + m.height());
}

std::string AngleText(const TImagingVect& view, const TIEVRecord& rec) {
  const auto& p = rec.AnglePoints;
  if (p[0].X == kUnset || p[1].X == kUnset || p[2].X == kUnset) return {};
  return AngleValueText(view, VertexDegrees(p.data()));
}

}  // namespace imaging::vectdraw

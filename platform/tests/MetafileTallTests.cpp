// Figures smoothed over many rows are drawn a band of rows at a time: the
// pixels must be those the painter draws the figure with whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include "platform/Metafile_p.h"

namespace {

struct TFigure {
  const char* name;
  QTransform transform;
  QPen pen;
  QBrush brush;
  Qt::FillRule rule;
  std::function<void(QPainterPath&)> make;
};

QPen Pen(double width, Qt::PenJoinStyle join, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(QColor(20, 40, 200), width, style, Qt::FlatCap, join);
  return pen;
}

// Largest difference of a channel between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      largest = std::max({largest, std::abs(qRed(ra[x]) - qRed(rb[x])),
                          std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                          std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
  }
  return largest;
}

TEST(MetafileTallFigures, AreDrawnAsThePainterDrawsThemWhole) {
  const QTransform scaled = QTransform::fromScale(0.08, 0.08);
  const QTransform turned = QTransform().translate(40, -30).rotate(3).scale(1.5, 1.2);
  const TFigure figures[] = {
      {"a sliver filled and outlined", scaled, Pen(20, Qt::MiterJoin), QColor(200, 30, 30),
       Qt::OddEvenFill,
       [](QPainterPath& p) {
         p.moveTo(0, 0), p.lineTo(40, 0), p.lineTo(0, 60000), p.closeSubpath();
       }},
      {"a star crossing itself", QTransform(), Qt::NoPen, QColor(30, 160, 30), Qt::WindingFill,
       [](QPainterPath& p) {
         p.moveTo(150, 0), p.lineTo(240, 2900), p.lineTo(0, 900), p.lineTo(300, 900),
             p.lineTo(60, 2900), p.closeSubpath();
       }},
      {"the same star, odd-even", QTransform(), Qt::NoPen, QColor(30, 160, 30), Qt::OddEvenFill,
       [](QPainterPath& p) {
         p.moveTo(150, 0), p.lineTo(240, 2900), p.lineTo(0, 900), p.lineTo(300, 900),
             p.lineTo(60, 2900), p.closeSubpath();
       }},
      {"a dashed zigzag turned", turned, Pen(7, Qt::RoundJoin, Qt::DashDotLine), Qt::NoBrush,
       Qt::OddEvenFill,
       [](QPainterPath& p) {
         p.moveTo(20, 0);
         for (int i = 1; i < 12; ++i) p.lineTo(i % 2 ? 180 : 20, i * 200);
       }},
      {"an ellipse with a hatch", turned, Pen(3, Qt::BevelJoin),
       QBrush(Qt::red, Qt::DiagCrossPattern), Qt::OddEvenFill,
       [](QPainterPath& p) { p.addEllipse(QRectF(10, 10, 160, 2000)); }},
      {"a pen of no width", QTransform(), QPen(Qt::black, 0), QColor(90, 90, 90), Qt::OddEvenFill,
       [](QPainterPath& p) { p.addRect(QRectF(10.5, 3.25, 3.5, 2990)); }},
      {"a short figure", QTransform(), Pen(4, Qt::MiterJoin), QColor(10, 10, 10), Qt::OddEvenFill,
       [](QPainterPath& p) { p.addEllipse(QRectF(20.3, 10.7, 200, 300)); }},
  };
  for (const TFigure& f : figures) {
    SCOPED_TRACE(f.name);
    QPainterPath path;
    path.setFillRule(f.rule);
    f.make(path);
    QImage whole(320, 3100, QImage::Format_RGB32), banded = whole;
    whole.fill(Qt::white);
    banded.fill(Qt::white);
    for (QImage* image : {&whole, &banded}) {
      QPainter painter(image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setTransform(f.transform);
      painter.setPen(f.pen);
      painter.setBrush(f.brush);
      if (image == &whole)
        painter.drawPath(path);
      else
        platform::metafile::DrawSmoothed(painter, path);
      // The painter is left as it was given.
      EXPECT_EQ(painter.pen(), f.pen);
      EXPECT_EQ(painter.brush(), f.brush);
    }
    // Edges fall within a fraction of a pixel of where the painter puts
    // them, curves being flattened a little otherwise; a brush out of step,
    // a part missing or a fill rule lost would differ by far more.
    EXPECT_LE(LargestDifference(whole, banded), 64);
  }
}

// A device that only counts the figures drawn on it.
class TCountingEngine : public QPaintEngine {
 public:
  int paths = 0;
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPath(const QPainterPath&) override { ++paths; }
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++paths; }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  Type type() const override { return User; }
};
class TCountingDevice : public QPaintDevice {
 public:
  TCountingDevice(int w, int h) : w_(w), h_(h) {}
  QPaintEngine* paintEngine() const override { return &engine; }
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return w_;
      case PdmHeight:
        return h_;
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
      default:
        return 1;
    }
  }
  mutable TCountingEngine engine;

 private:
  int w_, h_;
};

// A figure reaching millions of rows past the picture (a few bytes of a
// metafile) is drawn in bands over the picture's rows only: the bands past
// them drew nothing and took seconds.
TEST(MetafileTallFigures, AreBandedOverThePicturesRowsOnly) {
  TCountingDevice device(300, 3000);
  QPainter painter(&device);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Pen(5, Qt::MiterJoin));
  painter.setBrush(QColor(200, 30, 30));
  QPainterPath path;
  path.moveTo(0, -20000000), path.lineTo(40, 0), path.lineTo(0, 20000000), path.closeSubpath();
  platform::metafile::DrawSmoothed(painter, path);
  painter.end();
  // Fill and outline, each in bands of 256 rows.
  EXPECT_GT(device.engine.paths, 0);
  EXPECT_LE(device.engine.paths, 2 * (3000 / 256 + 1));
}

}  // namespace

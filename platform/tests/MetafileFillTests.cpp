// Figures the metafile players fill with their own scanline fill: the
// pixels must be those the painter draws the figure with, smoothed or on
// whole pixels, by either fill rule, with any brush, pen and raster
// operation, tall figures, figures of many edges and many thin ones; and
// the work is counted as it is done, the drawing stopped where its room
// ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/Metafile_p.h"
#include "platform/tests/MetafileCorpus.h"
#include "platform/tests/Sanitizer.h"

namespace {

using platform::metafile::DrawFigure;
using platform::metafile::TFigureTarget;

struct TFigure {
  const char* name;
  QTransform transform;
  QPen pen;
  QBrush brush;
  Qt::FillRule rule;
  // Adds the figures to draw, each a path of its own.
  std::function<void(std::vector<QPainterPath>&)> make;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};

QPen Pen(double width, Qt::PenJoinStyle join, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(QColor(20, 40, 200), width, style, Qt::FlatCap, join);
  return pen;
}

// One figure made by Make.
std::function<void(std::vector<QPainterPath>&)> One(std::function<void(QPainterPath&)> make) {
  return [make](std::vector<QPainterPath>& paths) {
    paths.emplace_back();
    make(paths.back());
  };
}

// A number from 0 to 1 of a fixed sequence, the same on every machine.
double Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return (state >> 8) / double(1 << 24);
}

// A polygon of Points points zig-zagging from the top of the picture to
// its bottom and back across its width.
void ZigZag(QPainterPath& p, int points, double wide, double high) {
  uint32_t state = 7;
  p.moveTo(0, 0);
  for (int i = 1; i < points; ++i) p.lineTo(wide * Next(state), i % 2 ? high : 0);
  p.closeSubpath();
}

// Lines of a figure each, along the rows and the columns: the outlines of
// bars, the impulses and steps of a chart.
void UprightLines(std::vector<QPainterPath>& paths) {
  uint32_t state = 5;
  for (int i = 0; i < 400; ++i) {
    const double x = 5 + 300 * Next(state), y = 5 + 3000 * Next(state), to = 3000 * Next(state);
    paths.emplace_back(QPointF(x, y));
    if (i % 2)
      paths.back().lineTo(x, to);
    else
      paths.back().lineTo(300 * Next(state), y);
  }
}

// A thousand bars from the foot of the picture, each a pixel or two wide,
// of random heights: a histogram of dense data, a figure a bar.
void Histogram(std::vector<QPainterPath>& paths) {
  uint32_t state = 11;
  for (int i = 0; i < 1000; ++i) {
    const double x = 10 + i * 0.3, height = 3000 * Next(state);
    paths.emplace_back();
    paths.back().addRect(QRectF(x, 3050 - height, 0.3 + 1.5 * Next(state), height));
  }
}

// Thirty thousand dots of a unit each, scattered over a field of 435 by
// 870 units: drawn at a 22nd of their size, a pixel holds some forty dots,
// each far smaller than it (the cells of a page's grid drawn as a
// thumbnail).
void Dots(std::vector<QPainterPath>& paths) {
  uint32_t state = 13;
  for (int i = 0; i < 30000; ++i) {
    paths.emplace_back();
    paths.back().addRect(QRectF(20 + 435 * Next(state), 20 + 870 * Next(state), 1, 1));
  }
}

// Two thousand lines of one piece each, along a row or a column, shorter
// than a 64th of a pixel: the tops of a bar chart's bars drawn small.
void TinyPieces(std::vector<QPainterPath>& paths) {
  uint32_t state = 17;
  for (int i = 0; i < 2000; ++i) {
    const QPointF from(5 + 300 * Next(state), 5 + 3000 * Next(state));
    const double length = Next(state) / 80;
    paths.emplace_back(from);
    paths.back().lineTo(from + (i % 2 ? QPointF(length, 0) : QPointF(0, length)));
  }
}

// A pen of Width pixels on the picture, whatever the transform.
QPen ThinPen(double width) {
  QPen pen(QColor(200, 0, 90), width);
  pen.setCosmetic(true);
  return pen;
}

struct TDifference {
  int largest = 0;  // of a channel
  // Pixels that differ by more than the tolerance: all of them, and those
  // that lie off the edges of the painter's picture (no pixel beside them
  // of another colour there).
  int64_t pixels = 0, offEdges = 0;
  // The painter's pixels beside one of another colour.
  int64_t edges = 0;
  // The pixels either drew on, the levels they differ by in all (the most
  // of a channel), and those that differ by more than a few levels.
  int64_t drawn = 0, levels = 0, beyondAFew = 0;
};
constexpr int kTolerance = 64;
// What the figures are drawn over.
const QRgb kBackground = qRgb(250, 240, 200);

// What a pixel may differ by and still be the painter's: its coverage
// worked out in numbers of our own, rounded otherwise.
constexpr int kFewLevels = 4;

TDifference Compare(const QImage& painters, const QImage& ours, QRgb background) {
  TDifference d;
  const int w = painters.width(), h = painters.height();
  for (int y = 0; y < h; ++y) {
    const QRgb* ra = reinterpret_cast<const QRgb*>(painters.constScanLine(y));
    const QRgb* rb = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb a = ra[x], b = rb[x];
      const bool edge = (x > 0 && ra[x - 1] != a) || (x + 1 < w && ra[x + 1] != a) ||
                        (y > 0 && painters.pixel(x, y - 1) != a) ||
                        (y + 1 < h && painters.pixel(x, y + 1) != a);
      d.edges += edge;
      const int most = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b))});
      d.largest = std::max(d.largest, most);
      if (a != background || b != background) {
        ++d.drawn;
        d.levels += most;
        d.beyondAFew += most > kFewLevels;
      }
      if (most <= kTolerance) continue;
      ++d.pixels;
      d.offEdges += !edge;
    }
  }
  return d;
}

// Our fill gives the painter's pixels, as near as the first test says.
void ExpectThePaintersPixels(const QImage& painters, const QImage& ours, bool smooth) {
  const TDifference d = Compare(painters, ours, kBackground);
  if (smooth) {
    // A pixel or two along a pattern's edge may differ by more; over the
    // figure, the pixels differ by a level or two, and few by more than a
    // few: a shift of the figure's colour by 2 % (five levels) fails.
    EXPECT_LE(d.largest, kTolerance);
    ASSERT_GT(d.drawn, 0);
    EXPECT_LE(double(d.levels) / double(d.drawn), 2.5);
    EXPECT_LE(double(d.beyondAFew) / double(d.drawn), 0.05);
  } else {
    EXPECT_LE(d.pixels, d.edges / 50);
    EXPECT_LE(d.offEdges, d.edges / 1000);
  }
}

// The figures, each a case of its own smoothed and another on whole pixels
// (a few of them are thousands of paths, or edges, drawn twice over a tall
// picture).
const std::vector<TFigure>& Figures() {
  static const std::vector<TFigure> figures = [] {
    const QTransform scaled = QTransform::fromScale(0.08, 0.08);
    const QTransform turned = QTransform().translate(40, -30).rotate(3).scale(1.5, 1.2);
    const QTransform stretched = QTransform(1.3, 0, 0, 0.7, 2.6, 11.3);
    QImage tile(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) tile.setPixel(x, y, qRgb(x * 50, y * 100, 128));
    return std::vector<TFigure>{
        {"a sliver filled and outlined", scaled, Pen(20, Qt::MiterJoin), QColor(200, 30, 30),
         Qt::OddEvenFill, One([](QPainterPath& p) {
           p.moveTo(0, 0), p.lineTo(40, 0), p.lineTo(0, 60000), p.closeSubpath();
         })},
        {"a star crossing itself", QTransform(), Qt::NoPen, QColor(30, 160, 30), Qt::WindingFill,
         One([](QPainterPath& p) {
           p.moveTo(150, 0), p.lineTo(240, 2900), p.lineTo(0, 900), p.lineTo(300, 900),
               p.lineTo(60, 2900), p.closeSubpath();
         })},
        {"the same star, odd-even", QTransform(), Qt::NoPen, QColor(30, 160, 30), Qt::OddEvenFill,
         One([](QPainterPath& p) {
           p.moveTo(150, 0), p.lineTo(240, 2900), p.lineTo(0, 900), p.lineTo(300, 900),
               p.lineTo(60, 2900), p.closeSubpath();
         })},
        {"a dashed zigzag turned", turned, Pen(7, Qt::RoundJoin, Qt::DashDotLine), Qt::NoBrush,
         Qt::OddEvenFill, One([](QPainterPath& p) {
           p.moveTo(20, 0);
           for (int i = 1; i < 12; ++i) p.lineTo(i % 2 ? 180 : 20, i * 200);
         })},
        {"an ellipse with a hatch", turned, Pen(3, Qt::BevelJoin),
         QBrush(Qt::red, Qt::DiagCrossPattern), Qt::OddEvenFill,
         One([](QPainterPath& p) { p.addEllipse(QRectF(10, 10, 160, 2000)); })},
        {"a hatch stretched", stretched, Qt::NoPen, QBrush(QColor(0, 90, 160), Qt::Dense3Pattern),
         Qt::WindingFill, One([](QPainterPath& p) { p.addEllipse(QRectF(3.3, 7.7, 200, 3900)); })},
        {"a pattern of a picture", stretched, Qt::NoPen, QBrush(tile), Qt::OddEvenFill,
         One([](QPainterPath& p) { ZigZag(p, 40, 220, 3900); })},
        {"a pen of no width", QTransform(), QPen(Qt::black, 0), QColor(90, 90, 90), Qt::OddEvenFill,
         One([](QPainterPath& p) { p.addRect(QRectF(10.5, 3.25, 3.5, 2990)); })},
        {"a short figure", QTransform(), Pen(4, Qt::MiterJoin), QColor(10, 10, 10), Qt::OddEvenFill,
         One([](QPainterPath& p) { p.addEllipse(QRectF(20.3, 10.7, 200, 300)); })},
        // A thousand edges across every row it covers: few rows do, as the
        // painter's own smoothed fill of it takes seconds at six hundred.
        {"a figure of many edges", QTransform(), Qt::NoPen, QColor(0, 0, 0), Qt::OddEvenFill,
         One([](QPainterPath& p) { ZigZag(p, 1000, 320, 150); })},
        {"the same, winding", QTransform(), Qt::NoPen, QColor(0, 0, 0), Qt::WindingFill,
         One([](QPainterPath& p) { ZigZag(p, 1000, 320, 150); })},
        {"a histogram of a thousand thin bars", QTransform(), Qt::NoPen, QColor(60, 100, 220, 180),
         Qt::OddEvenFill, Histogram},
        {"the bars outlined", QTransform(), QPen(Qt::black, 0), QColor(60, 100, 220),
         Qt::OddEvenFill, Histogram},
        {"lines along rows and columns", QTransform(), QPen(QColor(200, 0, 90), 0), Qt::NoBrush,
         Qt::OddEvenFill, UprightLines},
        {"thinner lines", QTransform::fromScale(0.5, 0.5), QPen(QColor(200, 0, 90), 1.2),
         Qt::NoBrush, Qt::OddEvenFill,
         [](std::vector<QPainterPath>& paths) {
           UprightLines(paths);
           for (QPainterPath& p : paths) p = QTransform::fromScale(2, 2).map(p);
         }},
        {"dots far smaller than a pixel", QTransform::fromScale(0.046, 0.046), Qt::NoPen,
         QColor(96, 96, 96), Qt::OddEvenFill, Dots},
        {"thin lines over one another, drawn small", QTransform::fromScale(0.04, 0.04),
         ThinPen(0.04), Qt::NoBrush, Qt::OddEvenFill, UprightLines},
        {"capped pieces of lines shorter than a 64th", QTransform(),
         QPen(QColor(200, 0, 90), 0, Qt::SolidLine, Qt::RoundCap), Qt::NoBrush, Qt::OddEvenFill,
         TinyPieces},
        {"the bars exclusive-ored", QTransform(), Qt::NoPen, QColor(255, 255, 255), Qt::OddEvenFill,
         Histogram, QPainter::RasterOp_SourceXorDestination},
    };
  }();
  return figures;
}

// A figure's name as the name of its case: its words joined by underscores.
std::string CaseName(const char* name) {
  std::string out;
  for (const char* c = name; *c; ++c) {
    const bool word =
        (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (word)
      out += *c;
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// A figure of Figures() drawn smoothed or on whole pixels.
struct TFigureCase {
  size_t figure;
  bool smooth;
};

std::string FigureCaseName(const TFigureCase& c) {
  return CaseName(Figures()[c.figure].name) + (c.smooth ? "_smoothed" : "_on_whole_pixels");
}

// Its name in the list of cases (and not the bytes of the struct).
void PrintTo(const TFigureCase& c, std::ostream* os) {
  *os << FigureCaseName(c);
}

std::vector<TFigureCase> FigureCases() {
  std::vector<TFigureCase> cases;
  for (size_t i = 0; i < Figures().size(); ++i)
    for (const bool smooth : {true, false})
      // The players combine by a raster operation on whole pixels only.
      if (!smooth || Figures()[i].mode == QPainter::CompositionMode_SourceOver)
        cases.push_back({i, smooth});
  return cases;
}

class MetafileFillFigure : public ::testing::TestWithParam<TFigureCase> {};

TEST_P(MetafileFillFigure, IsFilledAsThePainterFillsIt) {
  const TFigure& f = Figures()[GetParam().figure];
  const bool smooth = GetParam().smooth;
  std::vector<QPainterPath> paths;
  f.make(paths);
  for (QPainterPath& path : paths) path.setFillRule(f.rule);
  SCOPED_TRACE(::testing::Message() << f.name << (smooth ? ", smoothed" : ", whole pixels"));
  QImage painters(320, 3100, QImage::Format_RGB32);
  painters.fill(kBackground);
  QImage ours = painters;
  for (QImage* image : {&painters, &ours}) {
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setCompositionMode(f.mode);
    painter.setTransform(f.transform);
    painter.setPen(f.pen);
    painter.setBrush(f.brush);
    const TFigureTarget target{*image, painter, nullptr, [](int64_t) {}};
    for (const QPainterPath& path : paths) {
      if (image == &painters)
        painter.drawPath(path);
      else
        DrawFigure(target, path);
    }
    // The painter is left as it was given.
    EXPECT_EQ(painter.pen(), f.pen);
    EXPECT_EQ(painter.brush(), f.brush);
  }
  // Smoothed, edges fall within a fraction of a pixel of where the
  // painter puts them. On whole pixels, a pixel goes the other way only
  // where an edge (or the edge of a pattern's cell) passes very near its
  // centre, which the painter works out in numbers of its own: seldom,
  // and nearly always on an edge of its picture (elsewhere only in
  // slivers thinner than a pixel). A brush out of step, a part missing
  // or a fill rule lost would differ by far more.
  ExpectThePaintersPixels(painters, ours, smooth);
}

INSTANTIATE_TEST_SUITE_P(Each, MetafileFillFigure, ::testing::ValuesIn(FigureCases()),
                         [](const ::testing::TestParamInfo<TFigureCase>& info) {
                           return FigureCaseName(info.param);
                         });

// Lines along rows and columns, filled as the bands they cover, keep the
// very pixels they were drawn with: the pixels of each set of lines, over a
// picture of its own, hashed, as recorded when they were drawn by the fill
// of a figure each (bars outlined, a chart's lines of pens a pixel wide,
// thinner and far thinner, capped pieces shorter than a 64th).
TEST(MetafileFill, LinesAlongRowsAndColumnsKeepTheirPixels) {
  const struct {
    const char* name;
    QTransform transform;
    QPen pen;
    std::function<void(std::vector<QPainterPath>&)> make;
    uint64_t hash;
  } cases[] = {
      {"bars outlined", QTransform(), QPen(Qt::black, 0), Histogram, 0x8ED05AC8A66C372Eu},
      {"lines a pixel wide", QTransform(), QPen(QColor(200, 0, 90), 0), UprightLines,
       0x3308FE983A06EAA4u},
      {"lines of a pen in units", QTransform::fromScale(0.5, 0.5), QPen(QColor(200, 0, 90), 1.7),
       UprightLines, 0x822F78915BF34FFBu},
      {"lines far thinner, drawn small", QTransform::fromScale(0.04, 0.04), ThinPen(0.04),
       UprightLines, 0xAEB38C485D19063Cu},
      // Round caps come through the stroker's curves, whose last bits
      // differ between compilers: this one is held to the painter's pixels.
      {"capped pieces shorter than a 64th", QTransform(),
       QPen(QColor(200, 0, 90), 0, Qt::SolidLine, Qt::RoundCap), TinyPieces, 0},
      {"flat ends", QTransform(), QPen(QColor(20, 120, 90), 0.8, Qt::SolidLine, Qt::FlatCap),
       UprightLines, 0x602ADEA8ADA03B20u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QPainterPath> paths;
    c.make(paths);
    QImage image(320, 3100, QImage::Format_RGB32);
    image.fill(kBackground);
    QImage painters = image;
    for (QImage* drawn : {&image, &painters}) {
      QPainter painter(drawn);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setTransform(c.transform);
      painter.setPen(c.pen);
      painter.setBrush(Qt::NoBrush);
      const TFigureTarget target{*drawn, painter, nullptr, [](int64_t) {}};
      for (const QPainterPath& path : paths)
        drawn == &image ? DrawFigure(target, path) : painter.drawPath(path);
      if (c.hash != 0) break;
    }
    if (c.hash == 0) {
      ExpectThePaintersPixels(painters, image, true);
      continue;
    }
    uint64_t hash = 0xCBF29CE484222325u;
    for (int y = 0; y < image.height(); ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) hash = (hash ^ (row[x] & 0xFFFFFFu)) * 0x100000001B3u;
    }
    EXPECT_EQ(hash, c.hash);
  }
}

// A figure within a clip: what the clip leaves out of the picture is kept,
// as the painter keeps it, whether the clip is one rectangle (whose bars
// are laid down their columns at once) or several: a case for each clip,
// colour opaque or not, smoothed or on whole pixels, told by the bits of its
// number.
struct TClipped {
  bool several, translucent, smooth;
};
TClipped ClippedCase(int number) {
  return {(number & 1) != 0, (number & 2) != 0, (number & 4) != 0};
}

std::string ClippedCaseName(int number) {
  const TClipped c = ClippedCase(number);
  return std::string(c.several ? "several_rectangles" : "one_rectangle") +
         (c.translucent ? "_translucent" : "_opaque") +
         (c.smooth ? "_smoothed" : "_on_whole_pixels");
}

class MetafileFillClipped : public ::testing::TestWithParam<int> {};

TEST_P(MetafileFillClipped, FiguresAreFilledAsThePainterFillsThem) {
  const auto [several, translucent, smooth] = ClippedCase(GetParam());
  std::vector<QPainterPath> bars;
  Histogram(bars);
  const QRegion one(QRect(40, 700, 200, 1900));
  const QRegion clip =
      several ? one + QRegion(QRect(150, 100, 120, 700)) + QRegion(QRect(0, 2800, 90, 200)) : one;
  const QColor colour = translucent ? QColor(60, 100, 220, 180) : QColor(60, 100, 220);
  QImage painters(320, 3100, QImage::Format_RGB32);
  painters.fill(kBackground);
  QImage ours = painters;
  for (QImage* image : {&painters, &ours}) {
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setClipRegion(clip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const TFigureTarget target{*image, painter, &clip, [](int64_t) {}};
    for (const QPainterPath& bar : bars) {
      if (image == &painters)
        painter.drawPath(bar);
      else
        DrawFigure(target, bar);
    }
  }
  ExpectThePaintersPixels(painters, ours, smooth);
}

INSTANTIATE_TEST_SUITE_P(Each, MetafileFillClipped, ::testing::Range(0, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return ClippedCaseName(info.param);
                         });

// The work of a fill is counted row by row as it is done: a polygon of a
// thousand points zig-zagging down the picture counts each of its edges
// along each row it crosses, and a count that refuses stops the fill where
// it refuses, the rows below left as they were.
TEST(MetafileFill, WorkIsCountedAsItIsDoneAndStopsTheFill) {
  constexpr int kSide = 400;
  QPainterPath zigzag;
  ZigZag(zigzag, 1000, kSide, kSide);
  struct TRefused {};
  for (const bool smooth : {true, false}) {
    SCOPED_TRACE(smooth ? "smoothed" : "whole pixels");
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    int64_t worked = 0;
    DrawFigure({image, painter, nullptr, [&](int64_t w) { worked += w; }}, zigzag);
    // Each edge crosses every row.
    EXPECT_GE(worked, int64_t(999) * kSide);
    image.fill(Qt::white);
    int64_t room = worked / 2;
    EXPECT_THROW(DrawFigure({image, painter, nullptr,
                             [&](int64_t w) {
                               room -= w;
                               if (room < 0) throw TRefused();
                             }},
                            zigzag),
                 TRefused);
    auto drawn = [&](int y) {
      for (int x = 0; x < kSide; ++x)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
      return false;
    };
    EXPECT_TRUE(drawn(kSide / 8));
    EXPECT_FALSE(drawn(kSide - 1));
  }
}

// The real metafiles of the corpus (and the charts of dense data) drawn as
// thumbnails, 32, 100 and 256 pixels wide, by the fill give the painter's
// pixels (its own fill and stroke, lines of a pixel or less drawn as pens
// of their width on the picture, as the players draw them): each within a
// few levels over its picture, and over the files of a slice at each width
// within a fraction of a level, the charts of 20,000 samples drawn 32 pixels
// wide, hundreds of figures to a pixel, included. The corpus is dealt out in
// turn to slices, a case each (the painter's drawing of a dense chart takes
// a good part of a second): slices of a list read when the case runs, as the
// material may be made after the cases are listed. Under the address
// sanitizer, every twelfth file of a slice at one of the widths in turn (the
// painter's own drawing of a dense chart there takes seconds).
constexpr int kThumbnailSlices = 23;

// Whether the case of Slice draws its Nth file (of its own, from 0), and
// whether at the Kth width.
bool DrawnAsThumbnail(size_t nth) {
  return !platform::testing::kSanitized || nth % 12 == 0;
}
bool DrawnAtWidth(int slice, size_t nth, int k) {
  return !platform::testing::kSanitized || k == int((nth / 12 + size_t(slice)) % 3);
}

class MetafileFillThumbnails : public ::testing::TestWithParam<int> {};

TEST_P(MetafileFillThumbnails, AreFilledAsThePainterFillsThem) {
  const int slice = GetParam();
  platform::EnsureWidgetApplication();
  std::vector<std::string> missing;
  std::vector<std::string> files = platform::testing::MetafileCorpus(missing);
  const std::vector<std::string> dense =
      platform::testing::MetafileCorpus(missing, platform::testing::DenseMetafileMakers());
  files.insert(files.end(), dense.begin(), dense.end());
  for (const std::string& m : missing) QP_REQUIRE_MATERIAL(std::string(), m);
  constexpr int kWidths[] = {32, 100, 256};
  // The files the slices draw in all: a corpus of a few would prove little.
  int drawnByAll = 0;
  for (size_t i = 0; i < files.size(); ++i) drawnByAll += DrawnAsThumbnail(i / kThumbnailSlices);
  ASSERT_GE(drawnByAll, 20);
  // The most the mean difference over the slice may be at each width.
  constexpr double kMost = 0.5;
  constexpr int kFewestForAMean = 5;
  double total[3] = {0, 0, 0};
  int drawn = 0, drawnAt[3] = {0, 0, 0};
  for (size_t i = size_t(slice); i < files.size(); i += kThumbnailSlices) {
    const size_t nth = i / kThumbnailSlices;
    if (!DrawnAsThumbnail(nth)) continue;
    platform::TMetafile m;
    platform::TFileStream in(files[i], platform::fmOpenRead);
    m.LoadFromStream(in);
    ++drawn;
    for (int k = 0; k < 3; ++k) {
      if (!DrawnAtWidth(slice, nth, k)) continue;
      ++drawnAt[k];
      SCOPED_TRACE(::testing::Message() << files[i] << " at " << kWidths[k]);
      const int wide = kWidths[k];
      const int high = std::max(1, int(int64_t(m.Height()) * wide / std::max(m.Width(), 1)));
      QImage ours, painters;
      m.Draw(wide, high, platform::clWhite, ours);
      platform::metafile::DrawFiguresByThePainter(true);
      m.Draw(wide, high, platform::clWhite, painters);
      platform::metafile::DrawFiguresByThePainter(false);
      int64_t levels = 0;
      for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x) {
          const QRgb a = painters.pixel(x, y), b = ours.pixel(x, y);
          levels += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b));
        }
      const double mean = double(levels) / (3.0 * wide * high);
      EXPECT_LE(mean, 3.0);
      total[k] += mean;
    }
  }
  ASSERT_GT(drawn, 0);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kWidths[k]);
    // Under the sanitizer a slice draws at some of the widths only.
    if (!platform::testing::kSanitized) {
      ASSERT_GT(drawnAt[k], 0);
    }
    // A mean says something of the fill over several files; of one or two
    // (the sanitizer's sample) it is those files' own, held by the bound of
    // each above.
    if (drawnAt[k] >= kFewestForAMean) {
      EXPECT_LE(total[k] / drawnAt[k], kMost);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RealMetafiles, MetafileFillThumbnails,
                         ::testing::Range(0, kThumbnailSlices),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Slice" + std::to_string(info.param + 1) + "Of" +
                                  std::to_string(kThumbnailSlices);
                         });

}  // namespace

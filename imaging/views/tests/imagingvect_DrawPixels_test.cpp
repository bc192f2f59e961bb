// The pixels of every kind of vector object, pinned: each kind drawn with
// thin and thick dashed pens, opaque and half see-through, with and without
// a soft shadow, with a blend operation and over the picture's edge; onto a
// picture, onto a picture without the vector painter (drawn large and
// scaled down), and on the view's back buffer at a zoom; antialiased and
// not. The checksums are of the drawing as it stood when the drawing passes
// were made to share one painter, so any change of a pixel shows here.
// Drawing the objects one pass each gives the same pixels as one pass for
// all of them. Where a pass runs, and what its handlers draw; that neither
// a pass nor a view's paint waits for Qt's pool when its threads are busy.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_Blend.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingview_p.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Graphics.h"
#include "platform/OneFill.h"
#include "platform/tests/BusyPool.h"

namespace imaging {
namespace {
namespace drawpixels {

using platform::TRect;

constexpr int kW = 150, kH = 120;

enum class Kind {
  Line,
  Box,
  Ellipse,
  Arc,
  Picture,
  NoPicture,
  Polyline,
  ClosedPolyline,
  Text,
  PathText,
  Memo,
  LabelLine,
  GraduatedRuler,
  Ruler,
  Angle,
  Highlighter,
};

// A picture with a soft left half and a frame.
TIEBitmap& SharedPicture() {
  static TIEBitmap& pic = *[] {
    auto* made = new TIEBitmap(7, 5, ie24RGB);
    TIEBitmap& p = *made;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        p.SetPixel24(x, y, TRGB{uint8_t(x * 36), uint8_t(y * 60), uint8_t(200 - x * 20)});
    TIEBitmap* a = p.GetAlphaChannel();
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) a->GetScanline(y)[x] = uint8_t(x < 3 ? 90 : 255);
    a->SetFull(false);
    return made;
  }();
  return pic;
}

// Variant v of a kind in the cell at (X, Y): bit 0 a thick dashed pen,
// bit 1 half see-through, bit 2 a soft shadow; 8 a hatched brush and a
// blend operation, over the picture's right and bottom edges.
void AddObject(TImagingVect& view, Kind kind, int v) {
  const int cx = (v % 3) * 50, cy = (v / 3) * 40;
  TIEVRecord r;
  r.X1 = cx + 6;
  r.Y1 = cy + 5;
  r.X2 = cx + 42;
  r.Y2 = cy + 32;
  if (v == 8) {
    r.X1 = 118;
    r.Y1 = 95;
    r.X2 = 170;
    r.Y2 = 140;
  }
  r.PenColor = 0x2050C0;
  r.BrushColor = 0x40D080;
  r.BrushStyle = v == 8 ? platform::bsDiagCross : platform::bsSolid;
  r.BlendOperation = v == 8 ? ieboDifference : 0;
  if (v & 1) {
    r.PenStyle = platform::psDash;
    r.PenWidth = 3;
  }
  if (v & 2) r.Transparency = 128;
  if (v & 4) {
    r.Shadow.Enabled = true;
    r.Shadow.Radius = 2;
    r.Shadow.OffsetX = 3;
    r.Shadow.OffsetY = 2;
    r.Shadow.Intensity = 70;
  }
  r.Font = MakeVectFont("DejaVu Sans", 11);
  r.Text = "Ab9";
  switch (kind) {
    case Kind::Line:
      r.Kind = vkLine;
      r.BeginShape = 1;
      r.EndShape = 2;
      r.ShapeWidth = 8;
      r.ShapeHeight = 10;
      break;
    case Kind::Box:
      r.Kind = vkBox;
      break;
    case Kind::Ellipse:
      r.Kind = vkEllipse;
      break;
    case Kind::Arc:
      r.Kind = vkArc;
      r.ArcStart = 0.4;
      r.ArcEnd = 4.1;
      break;
    case Kind::Picture:
    case Kind::NoPicture:
      r.Kind = vkBitmap;
      r.BitmapBorder = 1;
      break;
    case Kind::Polyline:
    case Kind::ClosedPolyline:
      r.Kind = vkPolyline;
      r.Points = {{0, 0}, {30, 4}, {12, 25}, {36, 27}};
      r.PointBounds = TRect{0, 0, 36, 27};
      r.Closed = kind == Kind::ClosedPolyline;
      break;
    case Kind::Text:
      r.Kind = vkText;
      break;
    case Kind::PathText:
      r.Kind = vkText;
      r.TextPath = {{0, 0.9}, {0.5, 0.1}, {1, 0.8}};
      break;
    case Kind::Memo:
      r.Kind = vkMemo;
      r.CharFormatIndexes = {0, 0, 0};
      r.CharFormats.resize(1);
      r.BorderColor = 0x0000A0;
      break;
    case Kind::LabelLine:
      r.Kind = vkLabelLine;
      r.EndShape = 2;
      r.LabelShape = uint8_t(v % 4);
      break;
    case Kind::GraduatedRuler:
      r.Kind = vkRuler;
      r.RulerStyle = 0;
      break;
    case Kind::Ruler:
      r.Kind = vkRuler;
      r.RulerStyle = 2;
      break;
    case Kind::Angle:
      r.Kind = vkAngle;
      r.AnglePoints = {platform::TPoint{r.X1, r.Y2}, platform::TPoint{r.X1 + 10, r.Y1},
                       platform::TPoint{r.X2, r.Y2 - 4}};
      break;
    case Kind::Highlighter:
      r.Kind = vkBox;
      r.Highlighter = 1;
      r.BrushColor = 0x60FFFF;
      break;
  }
  const int h = view.AddObject(r);
  if (kind == Kind::Picture) view.SetObjectBitmap(h, &SharedPicture());
}

// Laid a row at a time, blue first: a call for each pixel was a good part
// of the cases that draw on many pictures.
void FillPattern(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < b.Width(); ++x, row += 3) {
      row[0] = uint8_t(255 - x);
      row[1] = uint8_t(180 + (y & 63));
      row[2] = uint8_t((x * y) & 127);
    }
  }
}

uint32_t Checksum(TIEBitmap& b) {
  uint32_t h = 2166136261u;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int i = 0; i < b.Width() * 3; ++i) h = (h ^ row[i]) * 16777619u;
  }
  return h;
}

// The ways the objects are drawn.
enum Way { kPicture, kPictureAA, kLarge, kLargeAA, kScreen, kScreenAA, kWays };
const char* const kWayNames[kWays] = {"picture",         "picture antialiased",
                                      "scaled down",     "scaled down antialiased",
                                      "screen at 150 %", "screen at 150 % antialiased"};

class GdiPlusOff {
 public:
  explicit GdiPlusOff(bool off) : kept_(GdiPlusAllowed) {
    if (off) GdiPlusAllowed = false;
  }
  ~GdiPlusOff() { GdiPlusAllowed = kept_; }

 private:
  bool kept_;
};

// Draws the nine variants of Kind the given way; each object a pass of its
// own when OnePassEach.
uint32_t Drawn(Kind kind, Way way, bool onePassEach = false) {
  const bool aa = way == kPictureAA || way == kLargeAA || way == kScreenAA;
  const GdiPlusOff off(way == kLarge || way == kLargeAA);
  TImagingVect view;
  for (int v = 0; v < 9; ++v) AddObject(view, kind, v);
  if (way == kScreen || way == kScreenAA) {
    viewtest::FakeHost host;
    host.clientW = host.controlW = 240;
    host.clientH = host.controlH = 190;
    view.SetHost(&host);
    TIEBitmap* b = view.GetIEBitmap();
    b->Allocate(kW, kH, ie24RGB);
    FillPattern(*b);
    view.SetObjAntialias(aa);
    view.SetZoom(150);
    view.SetViewXY(0, 0);
    view.Update();
    EXPECT_TRUE(view.PrepareBackBuffer());
    const uint32_t sum = Checksum(*view.BackBuffer());
    view.SetHost(nullptr);
    return sum;
  }
  view.SetObjAntialias(aa);
  TIEBitmap out(kW, kH, ie24RGB);
  FillPattern(out);
  if (!onePassEach) {
    view.DrawObjectsOnBitmap(&out, IEV_ALL, aa);
  } else {
    for (int i = 0; i < view.ObjectsCount(); ++i)
      view.DrawObjectsOnBitmap(&out, view.GetObjectAt(i), aa);
  }
  return Checksum(out);
}

struct TKindSums {
  Kind kind;
  const char* name;
  std::array<uint32_t, kWays> sums;
};

// clang-format off
const TKindSums kExpected[] = {
    {Kind::Line, "line", {0x14cf530a, 0x7edc3f25, 0x708745b6, 0x2fef5937, 0x625ff0ed, 0x2048ba77}},
    {Kind::Box, "box", {0xbbba2883, 0x275bae44, 0xf515776d, 0xe112f344, 0xcb8a39e5, 0xcccc3f2e}},
    {Kind::Ellipse, "ellipse", {0x860a1b86, 0xe57b5962, 0x85bfcc6c, 0x33cf7048, 0xda796d5c, 0xa3f3309d}},
    {Kind::Arc, "arc", {0xc437aafc, 0x5c5203b5, 0xbc38ed76, 0x90f9624a, 0x402bcdf4, 0x64f9b7c9}},
    {Kind::Picture, "picture", {0x909ffc06, 0x909ffc06, 0x909ffc06, 0x5f9ceb8e, 0xb09dcf8a, 0xb09dcf8a}},
    {Kind::NoPicture, "picture without one", {0xc18375ce, 0x97763584, 0x82f106d3, 0x2fe3ed55, 0xcebafb4f, 0xf162fc70}},
    {Kind::Polyline, "polyline", {0xf22bc3fd, 0xebe84eb3, 0x5cab8a0b, 0x7f8a63e5, 0xdfb975ad, 0xc5c31408}},
    {Kind::ClosedPolyline, "closed polyline", {0xbebbbf95, 0xb6df539d, 0x35a926a8, 0xb29c7b0f, 0x707d2d5d, 0xceb8a274}},
    {Kind::Text, "text", {0xd1e65470, 0xa408464a, 0xe1fb9177, 0x1de31780, 0x3673d54f, 0xbe65019b}},
    {Kind::PathText, "text along a path", {0xdd4eb2c2, 0xdd4eb2c2, 0xdd4eb2c2, 0xcdb6d6ee, 0xecdd0b0c, 0xecdd0b0c}},
    {Kind::Memo, "memo", {0x54a43857, 0x54a43857, 0x54a43857, 0x0506b6e2, 0x48c9d5fa, 0x48c9d5fa}},
    {Kind::LabelLine, "labelled line", {0xb02af4a1, 0xcf3f4c8b, 0x8360cfdb, 0x5b279530, 0x124826f1, 0x3d368ca2}},
    {Kind::GraduatedRuler, "graduated ruler", {0x61ef7e2e, 0x8a90d467, 0xa94efe2c, 0x88012be6, 0x787195e8, 0x499b55ea}},
    {Kind::Ruler, "ruler", {0xb62432fa, 0x39b876c0, 0x729183d6, 0xcc8c8ad6, 0x7656b2b5, 0x45fa334d}},
    {Kind::Angle, "angle", {0xa7e32f72, 0xb7acf9f6, 0xcc51e0bc, 0x924a38ee, 0x1bb2b310, 0x8ffd68fc}},
    {Kind::Highlighter, "highlighter", {0xdaf04a22, 0xdaf04a22, 0xdaf04a22, 0x6e4a880b, 0x1d53ad4f, 0x1d53ad4f}},
};
// clang-format on

TEST(VectDrawPixelsTest, EveryKindDrawsThePixelsItDrewBefore) {
  std::string table;
  bool same = true;
  for (const TKindSums& k : kExpected) {
    std::array<uint32_t, kWays> got{};
    for (int w = 0; w < kWays; ++w) {
      got[w] = Drawn(k.kind, Way(w));
      EXPECT_EQ(got[w], k.sums[w]) << k.name << ", " << kWayNames[w];
      same = same && got[w] == k.sums[w];
    }
    char line[160];
    std::snprintf(line, sizeof line,
                  "    {Kind::%s, \"%s\", {0x%08" PRIx32 ", 0x%08" PRIx32 ", 0x%08" PRIx32
                  ", 0x%08" PRIx32 ", 0x%08" PRIx32 ", 0x%08" PRIx32 "}},\n",
                  "?", k.name, got[0], got[1], got[2], got[3], got[4], got[5]);
    table += line;
  }
  if (!same) std::fprintf(stderr, "The checksums as drawn now:\n%s", table.c_str());
}

// The pixels one pass for all draws are those pinned above, which the case
// above holds them to: a pass for each that gives them needs no pass for
// all drawn again; only one that does not is compared with a pass for all.
TEST(VectDrawPixelsTest, OnePassForAllDrawsAsOnePassForEach) {
  for (const TKindSums& k : kExpected)
    for (Way w : {kPicture, kPictureAA, kLargeAA}) {
      const uint32_t each = Drawn(k.kind, w, true);
      if (each != k.sums[w]) {
        EXPECT_EQ(Drawn(k.kind, w), each) << k.name << ", " << kWayNames[w];
      }
    }
}

// A drawing pass without handlers runs where Qt's painter fills spans
// itself (on a thread of its global pool); with a handler it runs on the
// caller's thread, where the handler is called. What a handler draws on the
// picture it is given stays in the drawing.
TEST(VectDrawThreadTest, HandlersRunOnTheCallersThreadAndWhatTheyDrawStays) {
  TImagingVect view;
  TIEVRecord r;
  r.Kind = vkBox;
  r.X1 = 2;
  r.Y1 = 2;
  r.X2 = 6;
  r.Y2 = 60;
  view.AddObject(r);
  TIEBitmap out(20, 64, ie24RGB);
  out.Fill(0xFFFFFF);
  const QThread* caller = QThread::currentThread();
  const QThread* drewOn = nullptr;
  view.OnAfterDrawObject = [&](platform::TObject*, int, TIEBitmap* dest, const TRect&,
                               bool alphaPass, bool&) {
    drewOn = QThread::currentThread();
    if (!alphaPass) dest->SetPixel24(15, 30, TRGB{0, 0, 255});
  };
  view.DrawObjectsOnBitmap(&out);
  EXPECT_EQ(drewOn, caller);
  EXPECT_EQ(out.GetPixel24(15, 30), (TRGB{0, 0, 255}));
  EXPECT_NE(out.GetPixel24(2, 30), (TRGB{255, 255, 255}));  // the box's left edge
}

// An object drawn through its layer is drawn twice, its colours and its
// coverage, within the part of the layer its kind can reach: never once
// more over the whole layer, for any kind that stays by its points.
TEST(VectDrawThreadTest, ShapesThroughTheirLayerAreDrawnOnceEachWay) {
  for (const Kind kind :
       {Kind::Line, Kind::Box, Kind::Ellipse, Kind::Arc, Kind::Picture, Kind::NoPicture,
        Kind::Polyline, Kind::ClosedPolyline, Kind::Highlighter}) {
    for (const Way way : {kPicture, kLargeAA, kScreen}) {
      const GdiPlusOff off(way == kLargeAA);
      TImagingVect view;
      for (int v = 0; v < 9; ++v) AddObject(view, kind, v);
      int calls = 0;
      view.OnBeforeDrawObject = [&](platform::TObject*, int, TIEBitmap*, const TRect&, bool,
                                    bool&) { ++calls; };
      // Variants 4 to 7 have a shadow, 8 a blend; without the vector painter
      // every object goes through its layer.
      const int layered = way == kLargeAA ? 9 : 5;
      if (way == kScreen) {
        viewtest::FakeHost host;
        view.SetHost(&host);
        view.GetIEBitmap()->Allocate(kW, kH, ie24RGB);
        view.SetZoom(150);
        view.Update();
        ASSERT_TRUE(view.PrepareBackBuffer());
        view.SetHost(nullptr);
      } else {
        TIEBitmap out(kW, kH, ie24RGB);
        view.DrawObjectsOnBitmap(&out, IEV_ALL, way == kLargeAA);
      }
      EXPECT_LE(calls, 9 + layered) << int(kind) << ", " << kWayNames[way];
    }
  }
}

TEST(VectDrawThreadTest, AFillRunsOnAThreadOfQtsPoolAndPassesOnWhatItThrows) {
  platform::EnsureGuiApplication();
  const QThread* ranOn = nullptr;
  bool inPool = false;
  platform::RunAsOneFill([&] {
    ranOn = QThread::currentThread();
    inPool = QThreadPool::globalInstance()->contains(QThread::currentThread());
  });
  EXPECT_NE(ranOn, QThread::currentThread());
  EXPECT_TRUE(inPool);
  EXPECT_THROW(platform::RunAsOneFill([] { throw std::runtime_error("no memory"); }),
               std::runtime_error);
  // Already on a thread of the pool: the work runs there.
  bool same = false;
  platform::RunAsOneFill([&] {
    const QThread* outer = QThread::currentThread();
    platform::RunAsOneFill([&] { same = QThread::currentThread() == outer; });
  });
  EXPECT_TRUE(same);
}

using platform::testing::TBusyPool;
using Waiting = platform::testing::TPoolWaiting;

// Count small boxes over a 64 x 48 picture, as the benchmark draws them.
void AddSmallBoxes(TImagingVect& view, int count) {
  for (int i = 0; i < count; ++i) {
    TIEVRecord r;
    r.Kind = vkBox;
    r.X1 = (i * 7) % 58;
    r.Y1 = (i * 13) % 44;
    r.X2 = r.X1 + 4;
    r.Y2 = r.Y1 + 2;
    r.PenColor = platform::TColor((i * 2654435761u) & 0xFFFFFF);
    view.AddObject(r);
  }
}

// The checksums of Count boxes drawn on a picture and of the window a view
// of them paints: a picture of 160 x 120 at 150 %, so that the window's
// copy of the back buffer is a fill of far more than 96 rows.
std::array<uint32_t, 2> DrawnBoxes(int count) {
  TImagingVect view;
  AddSmallBoxes(view, count);
  TIEBitmap picture(64, 48, ie24RGB);
  FillPattern(picture);
  view.DrawObjectsOnBitmap(&picture);
  viewtest::FakeHost host;
  host.clientW = host.controlW = 240;
  host.clientH = host.controlH = 180;
  view.SetHost(&host);
  TIEBitmap* b = view.GetIEBitmap();
  b->Allocate(160, 120, ie24RGB);
  FillPattern(*b);
  view.SetZoom(150);
  view.SetViewXY(0, 0);
  view.Update();
  QImage window(240, 180, QImage::Format_RGB32);
  window.fill(Qt::black);
  {
    QPainter painter(&window);
    view.PaintWindow(painter, TRect{0, 0, 240, 180});
  }
  view.SetHost(nullptr);
  TIEBitmap shown(240, 180, ie24RGB);
  for (int y = 0; y < 180; ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(window.constScanLine(y));
    uint8_t* to = shown.GetScanline(y);
    for (int x = 0; x < 240; ++x, to += 3) {
      to[0] = uint8_t(qBlue(from[x]));
      to[1] = uint8_t(qGreen(from[x]));
      to[2] = uint8_t(qRed(from[x]));
    }
  }
  return {Checksum(picture), Checksum(shown)};
}

// With every thread of Qt's pool busy on tasks that wait to be let go, or
// for a result of the very thread that draws, a drawing on a picture and a
// view's paint return (the pool's guard turns a hang into a failure) with the
// pixels they have with an idle pool, every kind's pinned ones among them;
// the pool's limit reads as the program set it, and no task waiting in the
// pool's queue has started beyond that limit.
TEST(VectDrawThreadTest, DrawingNeverWaitsForABusyPool) {
  platform::EnsureGuiApplication();
  // A thousand boxes cover the picture a few times over in one pass; a wait
  // for the pool hangs whatever their number, and ten thousand, drawn five
  // times over, took most of the case's time.
  const int counts[] = {0, 1, 20, 1000};
  std::vector<std::array<uint32_t, 2>> idle;
  for (int count : counts) idle.push_back(DrawnBoxes(count));
  struct {
    const char* name;
    int limit, queued;
    Waiting how;
    bool pinned;
  } const cases[] = {
      {"tasks that wait to be let go", 0, 0, Waiting::ToBeLetGo, false},
      {"tasks that wait for the drawing", 0, 0, Waiting::ForTheDrawing, true},
      {"more tasks queued", 0, 3, Waiting::ForTheDrawing, false},
      {"a pool of one thread", 1, 2, Waiting::ToBeLetGo, false},
  };
  for (const auto& c : cases) {
    TBusyPool busy(c.limit, c.queued, c.how);
    for (size_t i = 0; i < std::size(counts); ++i)
      EXPECT_EQ(DrawnBoxes(counts[i]), idle[i]) << counts[i] << " boxes, " << c.name;
    if (c.pinned) {
      for (const TKindSums& k : kExpected)
        for (int w = 0; w < kWays; ++w)
          EXPECT_EQ(Drawn(k.kind, Way(w)), k.sums[w]) << k.name << ", " << kWayNames[w];
    }
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), busy.Limit()) << c.name;
    EXPECT_EQ(busy.Started(), busy.Limit()) << c.name;
    busy.Release();
    EXPECT_FALSE(busy.Hung()) << c.name;
  }
}

}  // namespace drawpixels
}  // namespace
}  // namespace imaging

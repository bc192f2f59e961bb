#include "imaging/views/imagingview_Widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QThread>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/tests/GrabbedPixels.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "platform/tests/BusyPool.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestFont.h"

namespace imaging {
namespace {

TEST(ImagingViewWidgetTest, PaintsThePictureAtHalfZoom) {
  platform::EnsureWidgetApplication();
  TImagingView view;
  view.SetBorderStyle(bsNone);
  viewtest::MakePattern(view, 100, 80);
  TImagingViewWidget widget(&view);
  widget.resize(200, 200);
  widget.show();
  view.SetZoom(50);
  int painted = 0;
  view.OnPaint = [&](platform::TObject*) { ++painted; };
  const QImage shot = widget.viewport()->grab().toImage();
  EXPECT_GT(painted, 0);
  ASSERT_EQ(view.ImageOriginX(), (200 - 50) / 2);
  ASSERT_EQ(view.ImageOriginY(), (200 - 40) / 2);
  for (const auto& [cx, cy] : {std::pair{0, 0}, std::pair{10, 7}, std::pair{49, 39}}) {
    const int sx = view.ImageOriginX() + cx, sy = view.ImageOriginY() + cy;
    const int bx = view.ScreenToBitmapX(sx), by = view.ScreenToBitmapY(sy);
    EXPECT_EQ(bx, cx * 2);
    const TRGB want = view.GetIEBitmap()->GetPixel24(bx, by);
    const QRgb got = viewtest::WindowPixel(shot, sx, sy);
    EXPECT_EQ(qRed(got), want.r) << cx << "," << cy;
    EXPECT_EQ(qGreen(got), want.g);
    EXPECT_EQ(qBlue(got), want.b);
  }
  // Outside the picture: the background colour.
  uint8_t r, g, b;
  const QRgb bg = viewtest::WindowPixel(shot, 2, 2);
  const uint32_t c = static_cast<uint32_t>(platform::ColorToRGB(view.Background()));
  r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  EXPECT_EQ(qRed(bg), r);
  EXPECT_EQ(qGreen(bg), g);
  EXPECT_EQ(qBlue(bg), b);
}

// A 200 x 200 gray picture filling a borderless 200 x 200 view on screen.
struct ShownGrayView {
  ShownGrayView() {
    view.SetBorderStyle(bsNone);
    view.SetScrollBars(ssNone);
    view.GetIEBitmap()->Allocate(200, 200, ie24RGB);
    view.GetIEBitmap()->Fill(0x808080);
    view.Update();
    // The version text is counted by its black pixels, which a thin face
    // may not have.
    platform::testing::UseTestFont(widget);
    widget.resize(200, 200);
    widget.show();
    QApplication::processEvents();
  }
  QImage Shot() { return widget.viewport()->grab().toImage(); }
  // The application is made before the widget, which needs it.
  struct TApplication {
    TApplication() { platform::EnsureWidgetApplication(); }
  } application;
  TImagingView view;
  TImagingViewWidget widget{&view};
};

// Counted by the window's pixels, each read where a scaled drawing puts it.
int CountPixels(const QImage& shot, const QRect& area, QRgb color) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      n += (viewtest::WindowPixel(shot, x, y) & 0xFFFFFF) == color;
  return n;
}

// What the paint draws besides the picture: the back-buffer and canvas
// handlers' drawing and the version text in the bottom-right corner.
TEST(ImagingViewWidgetTest, PaintHooksAndTheVersionText) {
  const QRgb gray = 0x808080, red = 0xFF0000, lime = 0x00FF00, black = 0;
  const QRect square(10, 10, 10, 10), corner(80, 180, 120, 20);
  const struct {
    const char* what;
    QRgb inSquare;
    bool version;
  } cases[] = {{"nothing", gray, false},
               {"back buffer", red, false},
               {"canvas", lime, false},
               {"version", gray, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShownGrayView v;
    const std::string what = c.what;
    int backBufferDraws = 0;
    if (what == "back buffer")
      v.view.OnDrawBackBuffer = [&](platform::TObject*) {
        ++backBufferDraws;
        TIEBitmap* b = v.view.BackBuffer();
        for (int y = 10; y < 20; ++y)
          for (int x = 10; x < 20; ++x) b->SetPixel24(x, y, TRGB{0, 0, 255});
      };
    if (what == "canvas")
      v.view.OnDrawCanvas = [](platform::TObject*, platform::TCanvas* canvas,
                               const platform::TRect& r) {
        EXPECT_EQ(r, (platform::TRect{0, 0, 200, 200}));
        canvas->Brush().SetColor(platform::clLime);
        canvas->FillRect(platform::TRect{10, 10, 20, 20});
      };
    if (what == "version") v.view.SetDrawVersion(true);
    v.view.Update();
    const QImage shot = v.Shot();
    EXPECT_EQ(CountPixels(shot, square, c.inSquare), 100);
    EXPECT_EQ(CountPixels(shot, corner, black) > 20, c.version);
    EXPECT_EQ(CountPixels(shot, QRect(0, 0, 80, 170), gray),
              80 * 170 - (c.inSquare == gray ? 0 : 100));
    if (what == "back buffer") {
      EXPECT_GE(backBufferDraws, 1);
    }
  }
}

// Under a paint lock a paint fires OnPaint but brings nothing new to the
// window; the unlock shows the change.
TEST(ImagingViewWidgetTest, APaintUnderALockTransfersNothing) {
  ShownGrayView v;
  int painted = 0;
  v.view.OnPaint = [&](platform::TObject*) { ++painted; };
  EXPECT_EQ(viewtest::WindowPixel(v.Shot(), 100, 100) & 0xFFFFFF, 0x808080u);
  v.view.LockPaint();
  v.view.GetIEBitmap()->Fill(0x0000FF);  // red
  v.view.Update();
  const int before = painted;
  EXPECT_EQ(viewtest::WindowPixel(v.Shot(), 100, 100) & 0xFFFFFF, 0x808080u);
  EXPECT_GT(painted, before);
  v.view.UnlockPaint();
  EXPECT_EQ(viewtest::WindowPixel(v.Shot(), 100, 100) & 0xFFFFFF, 0xFF0000u);
}

// A window stand-in that draws nothing and notes the thread of every drawing
// call its painter makes: Qt paints on a widget from the window's thread
// alone.
class ThreadNotingDevice : public QPaintDevice {
 public:
  ThreadNotingDevice(int w, int h) : w_(w), h_(h) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  int calls() const { return engine_.calls; }
  int callsOffThisThread() const { return engine_.elsewhere; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return w_;
      case PdmHeight:
        return h_;
      case PdmWidthMM:
        return w_ / 4;
      case PdmHeightMM:
        return h_ / 4;
      case PdmNumColors:
        return INT_MAX;
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  struct Engine : QPaintEngine {
    Engine() : QPaintEngine(AllFeatures) {}
    const QThread* owner = QThread::currentThread();
    int calls = 0, elsewhere = 0;
    void Note() {
      ++calls;
      if (QThread::currentThread() != owner) ++elsewhere;
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { Note(); }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
      Note();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { Note(); }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { Note(); }
    void drawPath(const QPainterPath&) override { Note(); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { Note(); }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { Note(); }
    void drawRects(const QRectF*, int) override { Note(); }
    void drawRects(const QRect*, int) override { Note(); }
    void drawLines(const QLineF*, int) override { Note(); }
    void drawLines(const QLine*, int) override { Note(); }
    void drawTextItem(const QPointF&, const QTextItem&) override { Note(); }
    Type type() const override { return User; }
  };
  int w_, h_;
  mutable Engine engine_;
};

// What the paint draws on a window of 360 x 280, one view each: a large
// window's copy of the back buffer (a picture at 150 %), a navigator's
// shaded picture, a locked window's copy, a polygon being drawn with its
// rubber line across the window and a paused video's frame.
struct TPaintedViews {
  static constexpr int kW = 360, kH = 280;
  struct TCase {
    const char* name;
    TImagingView* view;
    bool locked;
  };

  TPaintedViews() {
    platform::EnsureWidgetApplication();
    viewtest::MakePattern(view, 400, 300);
    viewtest::MakePattern(polygon, 400, 300);
    for (viewtest::FakeHost& h : hosts) {
      h.clientW = h.controlW = kW;
      h.clientH = h.controlH = kH;
    }
    TImagingView* views[] = {&view, &navigator, &polygon, &video};
    for (int i = 0; i < 4; ++i) views[i]->SetHost(&hosts[i]);
    view.SetZoom(150);
    view.Update();
    view.SetNavigator(&navigator, 2);
    navigator.Update();
    polygon.SetMouseInteract(miSelectPolygon);
    polygon.MouseDown(iembLeft, 0, 350, 270);
    polygon.MouseUp(iembLeft, 0, 350, 270);
    polygon.MouseMove(0, 5, 5);
    // A clip of 320 x 240, paused on its first frame, shown at its size.
    const std::string clip = temp.File("clip.mp4");
    const std::string make =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x240:r=25 "
        "-frames:v 5 -c:v mpeg4 -q:v 2 " +
        clip;
    if (std::system(make.c_str()) != 0) ADD_FAILURE() << "ffmpeg failed: " << make;
    video.GetIEBitmap()->Allocate(320, 240, ie24RGB);
    video.Update();
    TIEDirectShow& ds = video.GetIO()->GetDShowParams();
    ds.FileInput = clip;
    ds.RenderVideo = true;
    ds.Connect();
    ds.Pause();
  }
  ~TPaintedViews() {
    video.GetIO()->GetDShowParams().Stop();
    view.SetNavigator(nullptr);
    for (TImagingView* v : {&view, &navigator, &polygon, &video}) v->SetHost(nullptr);
  }
  // Whether the views are as their cases say.
  void ExpectReady() {
    EXPECT_TRUE(polygon.DrawingPolygon());
    EXPECT_NE(video.ShownVideo(), nullptr);
  }
  std::vector<TCase> Cases() {
    return {{"a view", &view, false},
            {"its navigator", &navigator, false},
            {"a locked view", &view, true},
            {"a polygon being drawn", &polygon, false},
            {"a paused video", &video, false}};
  }
  static void Paint(const TCase& c, QPainter& painter) {
    if (c.locked) c.view->LockPaint();
    c.view->PaintWindow(painter, platform::TRect{0, 0, kW, kH});
    if (c.locked) c.view->UnlockPaintNoUpdate();
  }

  platform::testing::TempDir temp;
  TImagingView view, navigator, polygon, video;
  viewtest::FakeHost hosts[4];
};

// The view's paint draws on the window's painter from the calling thread
// only, whatever it draws and however much of the window it covers.
TEST(ImagingViewWidgetTest, AWindowsPainterIsUsedOnTheWindowsThreadAlone) {
  TPaintedViews views;
  views.ExpectReady();
  for (const TPaintedViews::TCase& c : views.Cases()) {
    SCOPED_TRACE(c.name);
    ThreadNotingDevice window(TPaintedViews::kW, TPaintedViews::kH);
    {
      QPainter painter(&window);
      TPaintedViews::Paint(c, painter);
    }
    EXPECT_GT(window.calls(), 0);
    EXPECT_EQ(window.callsOffThisThread(), 0);
  }
}

// At every device pixel ratio, the same is drawn from the window's thread
// alone, also where the clip leaves a hole in every row: with every thread
// of Qt's pool busy with tasks that wait for the window's thread, each
// paint returns. The pool's guard lets the tasks go after a minute; the
// case that waited for it is the one that returns with the guard fired.
TEST(ImagingViewWidgetTest, PaintingAtAnyScaleNeverWaitsForQtsPool) {
  TPaintedViews views;
  views.ExpectReady();
  constexpr int kW = TPaintedViews::kW, kH = TPaintedViews::kH;
  for (const double ratio : {1.0, 1.25, 1.5, 2.0, 3.0}) {
    platform::testing::TBusyPool busy(0, 0, platform::testing::TPoolWaiting::ForTheDrawing);
    for (const bool hole : {false, true})
      for (const TPaintedViews::TCase& c : views.Cases()) {
        if (busy.Hung()) break;
        QImage window(static_cast<int>(std::ceil(kW * ratio)),
                      static_cast<int>(std::ceil(kH * ratio)), QImage::Format_RGB32);
        window.setDevicePixelRatio(ratio);
        {
          QPainter painter(&window);
          if (hole)
            painter.setClipRegion(QRegion(0, 0, kW, kH).subtracted(QRegion(150, 0, 20, kH)));
          TPaintedViews::Paint(c, painter);
        }
        EXPECT_FALSE(busy.Hung()) << c.name << (hole ? " with a hole in the clip" : "")
                                  << " at a device pixel ratio of " << ratio
                                  << " waited for Qt's pool";
      }
    busy.Release();
  }
}

TEST(ImagingViewWidgetTest, ViewFreedBeforeItsWidgetLeavesItEmpty) {
  platform::EnsureWidgetApplication();
  auto* view = new TImagingView();
  TImagingViewWidget widget(view);
  widget.resize(60, 60);
  delete view;
  EXPECT_EQ(widget.View(), nullptr);
  widget.viewport()->grab();  // paints without the view
}

}  // namespace
}  // namespace imaging

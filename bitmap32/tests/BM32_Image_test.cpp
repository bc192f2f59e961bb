/*
 * Runs the image controls as real widgets and checks their geometry, buffering, repainting and
 * scrolling. A test first makes sure the application exists, then sizes and shows a control,
 * changes its bitmap, scale or layers, and reads back rectangles or grabbed screen pixels. Pending
 * events must be processed before such readings, because resizing and painting may still be
 * queued. Sizes are chosen so that each expected offset follows from simple arithmetic.
 */
#include "bitmap32/BM32_Image.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <cmath>
#include <string>
#include <vector>

#include "bitmap32/BM32_Layers.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "ui_BM32_Controls_test.h"

namespace bm32 {
namespace {

// Must be constructed before the first widget of a test, since Qt widgets need a running
// application object.
struct Gui {
  Gui() { platform::EnsureWidgetApplication(); }
};

// Delivers queued events first, so the grab sees the latest state. Alpha is forced to 255 to make
// the result comparable with qRgb, which yields opaque values.
QRgb Grab(QWidget& w, int x, int y) {
  QApplication::processEvents();
  return w.grab().toImage().pixel(x, y) | 0xFF000000u;
}

TEST(Image32, BitmapRectsScaleModesAndCache) {
  Gui gui;
  TImage32 img;
  // The odd width tests rounding: centring 100 pixels in 301 leaves 100.5 on the left, which
  // becomes 100.
  img.resize(301, 200);
  img.show();
  QApplication::processEvents();
  // Empty bitmap: no rectangle and the identity transform.
  EXPECT_EQ(img.GetBitmapRect(), (TRect{}));
  img.RefreshCache();
  // 65536 is 1.0 in 16.16 fixed point; an empty bitmap has no size to derive a scale from.
  EXPECT_EQ(img.FixedScaleX(), 65536);

  img.Bitmap()->SetSize(100, 50);
  img.SetBitmapAlign(baCenter);
  EXPECT_EQ(img.GetBitmapRect(), (TRect{100, 75, 200, 125}));

  img.Bitmap()->SetSize(100, 100);
  img.SetBitmapAlign(baTopLeft);
  // This mode shrinks but does not enlarge: 100 x 100 becomes 50 x 50 in a control 50 wide, yet
  // stays 100 x 100 at 200 x 200, where smStretch fills the control.
  img.SetScaleMode(smOptimal);
  img.resize(50, 200);
  EXPECT_EQ(img.GetBitmapSize(), (TPoint{50, 50}));
  img.resize(200, 200);
  EXPECT_EQ(img.GetBitmapSize(), (TPoint{100, 100}));
  img.SetScaleMode(smStretch);
  EXPECT_EQ(img.GetBitmapSize(), (TPoint{200, 200}));
  img.SetScaleMode(smScale);
  img.SetScale(1.5f);
  EXPECT_EQ(img.GetBitmapSize(), (TPoint{150, 150}));
  // 3 * 1.5 = 4.5 comes out as 4.
  EXPECT_EQ(img.BitmapPointToControl(TPoint{10, 3}), (TPoint{15, 4}));

  int changes = 0;
  img.OnChange = [&](TObject*) { ++changes; };
  // Zero is raised to the minimum of 0.001. Repeating the call changes nothing, so OnChange fires
  // once for both.
  img.SetScale(0);
  EXPECT_FLOAT_EQ(img.Scale(), 0.001f);
  img.SetScale(0);
  EXPECT_EQ(changes, 1);
  // An EndUpdate without its BeginUpdate is an assertion failure.
  EXPECT_THROW(img.EndUpdate(), EAssertionFailed);
}

TEST(Image32, BufferKeepsItsSlack) {
  Gui gui;
  TImage32 img;
  img.show();
  img.resize(500, 100);
  QApplication::processEvents();
  const int w0 = img.Buffer()->Width();
  ASSERT_EQ(w0, 540);
  // The order of the cases matters, as each starts from the buffer the previous one left. Growing
  // allocates 40 extra pixels, and up to 40 spare ones are kept: 500 in 540 stays, 499 leaves 41
  // and cuts the buffer to 499 exactly. From there 459 is kept, 458 is cut again, and 600 grows to
  // 640.
  struct Case {
    int width, expect;
  } cases[] = {{520, 540}, {500, 540}, {499, 499}, {459, 499}, {458, 458}, {600, 640}};
  for (const Case& c : cases) {
    img.resize(c.width, 100);
    QApplication::processEvents();
    EXPECT_EQ(img.Buffer()->Width(), c.expect) << c.width;
  }
}

TEST(Image32, DirectModeInvalidatesTheChangedControlArea) {
  Gui gui;
  TImage32 img;  // not shown: nothing repaints the rectangles away
  img.Bitmap()->SetSize(64, 64);
  img.SetRepaintMode(rmDirect);
  // Drops what the setup above invalidated, so the count below belongs to the one reported change.
  img.InvalidRects()->Clear();
  img.Bitmap()->AreaChanged(TRect{10, 10, 11, 11}, AreaInfoRect);
  ASSERT_EQ(img.InvalidRects()->Count(), 1);
  // The single changed pixel is widened by two on every side: 10 - 2 = 8 and 11 + 2 = 13.
  EXPECT_EQ(*img.InvalidRects()->Get(0), (TRect{8, 8, 13, 13}));

  // Shown, the control repaints the changed area at once.
  img.SetColor(platform::clWhite);
  img.Bitmap()->Clear(0xFFFFFFFF);
  img.show();
  EXPECT_EQ(Grab(img, 30, 30), qRgb(255, 255, 255));
  img.Bitmap()->FillRectClipped(20, 20, 40, 40, 0xFF0000FF);
  EXPECT_EQ(img.InvalidRects()->Count(), 0);
  EXPECT_EQ(Grab(img, 30, 30), qRgb(0, 0, 255));
}

TEST(Image32, PaintsStagesAndARotatedLayer) {
  Gui gui;
  TImage32 img;
  img.resize(200, 200);
  img.SetColor(platform::clWhite);
  img.show();
  auto* layer = img.Layers()->Add<TRotLayer>();
  layer->Bitmap()->SetSize(40, 20);
  layer->Bitmap()->Clear(0xFFFF0000);
  layer->SetBitmapCenter({20, 10});
  layer->SetPosition({100, 100});
  layer->SetAngle(30);
  // The layer's bitmap point (35, 10) is 15 pixels right of its centre.
  const double a = 30 * M_PI / 180;
  // cos 30° moves the point 13 pixels right and sin 30° 7.5 up, so about (113, 93) is probed. Y is
  // subtracted because positive angles turn counterclockwise while screen y grows downwards.
  const int px = int(std::lround(100 + 15 * std::cos(a)));
  const int py = int(std::lround(100 - 15 * std::sin(a)));
  EXPECT_EQ(Grab(img, px, py), qRgb(255, 0, 0));
  // The layer's corners lie about 22 pixels from its centre, so a point 40 above is clear of it at
  // any angle.
  EXPECT_EQ(Grab(img, 100, 60), qRgb(255, 255, 255));
  // Hidden, it leaves the background behind.
  layer->SetVisible(false);
  EXPECT_EQ(Grab(img, px, py), qRgb(255, 255, 255));
  layer->SetVisible(true);

  // PaintTo draws the run-time stages into another bitmap at its size.
  img.Bitmap()->SetSize(10, 10);
  img.Bitmap()->Clear(0xFF0000FF);
  TBitmap32 out;
  out.SetSize(60, 60);
  // Green marks untouched pixels. (45, 45) lies outside the rectangle passed to PaintTo and still
  // turns white, so the background covers the whole target.
  out.Clear(0xFF00FF00);
  img.PaintTo(&out, TRect{0, 0, 30, 30});
  EXPECT_EQ(out.GetPixelUnchecked(5, 5), 0xFF0000FFu);
  EXPECT_EQ(out.GetPixelUnchecked(45, 45), 0xFFFFFFFFu);  // background stage
  // A stage code outside the known ones is skipped.
  img.PaintStages()->Add().Stage = 8;
  img.PaintStages()->Add().Stage = 0;
  img.PaintTo(&out, TRect{0, 0, 30, 30});
  EXPECT_EQ(img.RepaintMode(), rmFull);
}

// A layer that fills a rectangle straight on the control's canvas and notes
// when it does.
class TCanvasSquare : public TCustomLayer {
 public:
  TCanvasSquare(TLayerCollection* layers, TRect rect, platform::TColor color, std::string name,
                std::vector<std::string>& log)
      : TCustomLayer(layers), rect_(rect), color_(color), name_(std::move(name)), log_(log) {}
  void PaintGDI(platform::TCanvas* canvas) override {
    canvas->Brush().SetColor(color_);
    canvas->FillRect(rect_);
    log_.push_back(name_);
  }

 private:
  TRect rect_;
  platform::TColor color_;
  std::string name_;
  // A reference to the test's list, so that several layers and the overlay event record into one
  // common order.
  std::vector<std::string>& log_;
};

TEST(Image32, OverlayLayersPaintOnTheCanvasInOrderBeforeTheEvent) {
  Gui gui;
  TImage32 img;
  img.resize(100, 100);
  img.SetColor(platform::clWhite);
  std::vector<std::string> log;
  img.OnGDIOverlay = [&](TObject*) { log.push_back("event"); };
  auto* under = new TCanvasSquare(img.Layers(), {10, 10, 40, 40}, platform::clRed, "under", log);
  auto* over = new TCanvasSquare(img.Layers(), {30, 30, 60, 60}, platform::clBlue, "over", log);
  new TCanvasSquare(img.Layers(), {70, 70, 90, 90}, platform::clLime, "plain", log);
  // The call replaces the whole option set, so LayerVisible has to be named again.
  under->SetLayerOptions(LayerVisible | LayerGDIOverlay);
  over->SetLayerOptions(LayerVisible | LayerGDIOverlay);
  img.show();
  QApplication::processEvents();
  // Showing the control has painted already; only the entries of the next grab should count.
  log.clear();
  // One image serves all three pixel checks, because another grab would paint again and lengthen
  // the log.
  const QImage shown = img.grab().toImage();
  EXPECT_EQ(log, (std::vector<std::string>{"under", "over", "event"}));
  EXPECT_EQ(shown.pixel(20, 20) | 0xFF000000u, qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(35, 35) | 0xFF000000u, qRgb(0, 0, 255));      // the later layer on top
  EXPECT_EQ(shown.pixel(80, 80) | 0xFF000000u, qRgb(255, 255, 255));  // not an overlay layer
}

TEST(Image32, OptimizerRepaintsWhatALayerCoveredAndCovers) {
  Gui gui;
  TImage32 img;
  img.resize(200, 200);
  img.SetColor(platform::clWhite);
  img.SetRepaintMode(rmOptimizer);
  img.show();
  auto* layer = img.Layers()->Add<TRotLayer>();
  layer->Bitmap()->SetSize(20, 20);
  layer->Bitmap()->Clear(0xFF00FF00);
  layer->SetPosition({30, 30});
  EXPECT_EQ(Grab(img, 35, 35), qRgb(0, 255, 0));
  // Both places need repainting: the new one to show the layer, the old one to bring back the
  // white behind it.
  layer->SetPosition({130, 130});
  EXPECT_EQ(Grab(img, 135, 135), qRgb(0, 255, 0));
  EXPECT_EQ(Grab(img, 35, 35), qRgb(255, 255, 255));
}

TEST(ImgView32, CentresAndScrollsByTheRules) {
  Gui gui;
  TImgView32 view;
  view.resize(316, 216);  // a 300 x 200 viewport beside 16-pixel bars
  view.show();
  QApplication::processEvents();
  EXPECT_EQ(view.GetViewportRect(), (TRect{0, 0, 300, 200}));
  view.Bitmap()->SetSize(100, 80);
  // Half of what the viewport has left over: (300 - 100) / 2 = 100 and (200 - 80) / 2 = 60.
  EXPECT_FLOAT_EQ(view.OffsetHorz(), 100);
  EXPECT_FLOAT_EQ(view.OffsetVert(), 60);
  view.ScrollByOffset(5, 0);  // the bitmap fits: nothing to scroll
  EXPECT_FLOAT_EQ(view.HScroll()->Position(), 0);
  EXPECT_FLOAT_EQ(view.OffsetHorz(), 100);

  // The margin scales with the picture and counts on both sides: 400 + 2 * 40 = 480 and 320 + 2 *
  // 40 = 400.
  view.SetOverSize(10);
  view.SetScale(4);  // 400 x 320 plus 40 of margin
  EXPECT_EQ(view.HScroll()->Range(), 480);
  EXPECT_EQ(view.VScroll()->Range(), 400);
  // ScrollByOffset is relative, so the present position is subtracted to land on 50. The picture
  // then starts at 40 - 50 = -10.
  view.ScrollByOffset(int(50 - view.HScroll()->Position()), 0);
  EXPECT_FLOAT_EQ(view.HScroll()->Position(), 50);
  EXPECT_FLOAT_EQ(view.OffsetHorz(), -10);
  // Centring a point counts the margin in: (50, 40) is 200 + 40 and 160 + 40
  // into the ranges, half a viewport less, and lands in the viewport's middle.
  view.ScrollToCenter(50, 40);
  EXPECT_FLOAT_EQ(view.HScroll()->Position(), 90);
  EXPECT_FLOAT_EQ(view.VScroll()->Position(), 100);
  EXPECT_EQ(view.BitmapPointToControl(TPoint{50, 40}), (TPoint{150, 100}));

  view.SetCentered(false);
  view.ScrollToCenter(0, 0);
  EXPECT_FLOAT_EQ(view.HScroll()->Position(), 0);
  EXPECT_FLOAT_EQ(view.VScroll()->Position(), 0);
  EXPECT_FLOAT_EQ(view.OffsetHorz(), 40);

  // A user change of a bar moves the image and reports the scroll.
  int scrolls = 0;
  view.OnScroll = [&](TObject*) { ++scrolls; };
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(290, 8), QPointF(290, 8), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once, so the expectations can follow directly. The press near the bar's
  // right end moves it by 8, hence the offset 40 - 8 = 32.
  QApplication::sendEvent(view.HScroll(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(290, 8), QPointF(290, 8), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view.HScroll(), &release);
  EXPECT_FLOAT_EQ(view.HScroll()->Position(), 8);
  EXPECT_FLOAT_EQ(view.OffsetHorz(), 32);
  EXPECT_EQ(scrolls, 1);

  view.ScrollBars()->SetVisibility(svHidden);
  EXPECT_EQ(view.GetScrollBarSize(), 0);
  EXPECT_EQ(view.GetViewportRect(), (TRect{0, 0, 316, 216}));
  EXPECT_EQ(view.GetSizeGripRect().Width(), 0);
  view.ScrollBars()->SetVisibility(svAuto);
  EXPECT_TRUE(view.ScrollBarsVisible());
  // With margins the picture now takes 120 x 100, which fits, so automatic bars disappear.
  view.SetScale(1);
  EXPECT_FALSE(view.ScrollBarsVisible());
  EXPECT_FALSE(view.HScroll()->isVisible());
  EXPECT_FALSE(view.SizeGripVisible());  // not placed straight on a window
}

TEST(ImgView32, ScaledRotationLayerFollowsZoomAndScroll) {
  Gui gui;
  TImgView32 view;
  view.resize(316, 216);
  view.SetColor(platform::clWhite);
  view.show();
  view.Bitmap()->SetSize(100, 80);
  view.Bitmap()->Clear(0xFFFFFFFF);
  auto* layer = view.Layers()->Add<TRotLayer>();
  layer->Bitmap()->SetSize(10, 10);
  layer->Bitmap()->Clear(0xFFFF0000);
  layer->SetBitmapCenter({5, 5});
  layer->SetPosition({50, 40});  // the middle of the picture
  // A scaled layer's position is in bitmap coordinates and its size follows the zoom. It spans x
  // from 145 to 155 at scale 1, leaving 140 white, and from 140 to 160 at scale 2, where its top
  // edge is at 90, below the probed 88.
  layer->SetScaled(true);
  // Centred at scale 1: the picture's middle is the viewport's (150, 100).
  EXPECT_EQ(Grab(view, 150, 100), qRgb(255, 0, 0));
  EXPECT_EQ(Grab(view, 140, 100), qRgb(255, 255, 255));
  view.SetScale(2);  // 20 x 20 now, still in the middle
  EXPECT_EQ(Grab(view, 140, 100), qRgb(255, 0, 0));
  EXPECT_EQ(Grab(view, 150, 88), qRgb(255, 255, 255));
}

TEST(Controls, PlacedByADesignerForm) {
  Gui gui;
  QWidget form;
  Ui::ControlsTestForm ui;
  // Creates the controls as children of form, which therefore owns and deletes them.
  ui.setupUi(&form);
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(ui.GaugeBar1->objectName(), "GaugeBar1");
  EXPECT_EQ(ui.GaugeBar1->parentWidget(), &form);
  EXPECT_EQ(ui.GaugeBar1->width(), 150);
  EXPECT_TRUE(ui.Image1->isVisible());
  EXPECT_EQ(ui.ImgView1->HScroll()->parentWidget(), ui.ImgView1);
}

}  // namespace
}  // namespace bm32

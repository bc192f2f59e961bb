// The mouse, wheel, keys and scroll bars of a shown view, driven by events
// sent as the window system sends them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview_Widget.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Controls.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

// These tests wrap a view in a real widget, send it synthetic Qt events and read the result back
// from the view. Because sendEvent handles an event before it returns, a test can check the view
// on the next line; the edge scrolling runs on its own and has to pump the event loop. Mouse and
// wheel events go to the viewport, keys to the widget itself. The fixtures differ in picture size
// and layers, while the mode rules and the navigator use views of their own.
class InteractionTest : public ::testing::Test {
 protected:
  explicit InteractionTest(int w = 400, int h = 300) {
    platform::EnsureWidgetApplication();
    view_.SetBorderStyle(bsNone);
    viewtest::MakePattern(view_, w, h);
    widget_ = std::make_unique<TImagingViewWidget>(&view_);
    widget_->resize(200, 200);
    widget_->show();
  }
  // Converts with the zoom and origin of the moment, so a point has to be taken again after either
  // changes.
  QPoint At(int x, int y) { return QPoint(view_.BitmapToScreenX(x), view_.BitmapToScreenY(y)); }
  // Qt separates the button that changed from the buttons held after the event: a move passes
  // NoButton as the first, a release leaves its own button out of the second.
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(p), widget_->viewport()->mapToGlobal(QPointF(p)), button, buttons,
                  modifiers);
    QApplication::sendEvent(widget_->viewport(), &e);
  }
  void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Send(QEvent::MouseButtonPress, p, button, button, modifiers);
    Send(QEvent::MouseButtonRelease, p, button, Qt::NoButton, modifiers);
  }
  // The move goes through the midpoint, so the view sees two steps: (100, 100) to (60, 70) passes
  // (80, 85). With release false the button stays down, and the test can look at the state in
  // mid-drag.
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
            bool release = true) {
    Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    Send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, modifiers);
    Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    if (release) Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
  }
  // The delta is an angle in eighths of a degree, 120 for one notch. With the view's default
  // settings a negative delta zooms in and a positive one zooms out.
  void Wheel(QPoint p, int delta) {
    QWheelEvent e(QPointF(p), widget_->viewport()->mapToGlobal(QPointF(p)), QPoint(),
                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget_->viewport(), &e);
  }
  void Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent e(type, key, modifiers);
    QApplication::sendEvent(widget_.get(), &e);
  }

  TImagingView view_;
  // Declared after view_ and so destroyed before it: the widget holds a plain pointer to the view.
  std::unique_ptr<TImagingViewWidget> widget_;
};

TEST_F(InteractionTest, ClicksZoomInAndOutAroundThePoint) {
  view_.SetMouseInteract(miZoom);
  Click(QPoint(50, 40));
  EXPECT_EQ(view_.ZoomX(), 200);
  // The clicked pixel (50, 40) stays under the mouse.
  EXPECT_EQ(view_.ViewX(), 2 * 50 - 50 + 2);
  EXPECT_EQ(view_.ViewY(), 2 * 40 - 40 + 2);
  // Zooming out is not plain halving: 200 does go to 100, but 100 goes to 75 and 150 to 100. At 2
  // a click changes nothing.
  const struct { double from, to; } outs[] = {{200, 100}, {100, 75}, {150, 100}, {2, 2}, {33, 25}};
  for (const auto& c : outs) {
    view_.SetZoom(c.from);
    Click(QPoint(60, 60), Qt::RightButton);
    EXPECT_EQ(view_.ZoomX(), c.to) << c.from;
  }
  // A zoom between two steps goes to the next one up, 30 to 33, instead of doubling.
  view_.SetZoom(30);
  Click(QPoint(60, 60));
  EXPECT_EQ(view_.ZoomX(), 33);
  // OnZoomIn may change the zoom about to be applied.
  view_.OnZoomIn = [](platform::TObject*, double& z) { z = 400; };
  Click(QPoint(60, 60));
  EXPECT_EQ(view_.ZoomX(), 400);
}

TEST_F(InteractionTest, WheelZoomsByItsStepUnlessFitted) {
  Wheel(QPoint(50, 50), -120);
  EXPECT_EQ(view_.ZoomX(), 108);
  view_.SetZoom(100);
  // The step is 8 percent of the current zoom either way: 100 + 8 = 108 and 100 - 8 = 92. A notch
  // out is therefore not the exact inverse of a notch in.
  Wheel(QPoint(50, 50), 120);
  EXPECT_EQ(view_.ZoomX(), 92);
  int events = 0;
  // The counter shows that a fitted view still reports the wheel, although its zoom must not move.
  view_.OnMouseWheel = [&](platform::TObject*, uint16_t, int, int, int, bool&) { ++events; };
  view_.AutoFit = true;
  // Applies the fit, so that the zoom read next is the fitted one.
  view_.Update();
  const double fitted = view_.ZoomX();
  Wheel(QPoint(50, 50), 120);
  EXPECT_EQ(view_.ZoomX(), fitted);
  EXPECT_EQ(events, 1);
  // Scrolling instead of zooming, by a percentage of the client.
  view_.AutoFit = false;
  // The fit left its own zoom behind. With zoom 100 and the origin at 0, the final ViewY is
  // exactly the distance of one notch.
  view_.SetZoom(100);
  view_.SetViewXY(0, 0);
  view_.MouseWheelParams.WheelAction = 1;
  Wheel(QPoint(50, 50), -120);
  // The distance is rounded to whole pixels: an extent of 190 would give 15.2 and so 15.
  EXPECT_EQ(view_.ViewY(), static_cast<int>(std::lround(view_.GetExtentHeight() * 0.08)));
}

// Wheel notches on a long, low picture: before the bound 140 of them
// reached 5.2 million percent, each rebuilding tables of about 100 million
// entries. They now stop at the bound, where a notch changes nothing.
class WideWheelTest : public InteractionTest {
 protected:
  // With 2000 x 10 pixels the width is the side that reaches the bound.
  WideWheelTest() : InteractionTest(2000, 10) {}
};

TEST_F(WideWheelTest, WheelZoomStopsAtTheBound) {
  int zoomIns = 0;
  view_.OnZoomIn = [&](platform::TObject*, double&) { ++zoomIns; };
  int notches = 0;
  for (; notches < 140; ++notches) {
    Wheel(QPoint(100, 100), -120);
    // Checked after every notch and fatal, so a zoom past the bound ends the loop at once instead
    // of growing through the remaining notches.
    ASSERT_LE(view_.ZoomedWidth(), TImagingView::kMaxZoomedExtent) << "notch " << notches;
  }
  EXPECT_EQ(view_.ZoomX(), view_.MaxZoomX());
  EXPECT_EQ(view_.ZoomedWidth(), TImagingView::kMaxZoomedExtent);
  // The notches at the bound did not announce a zoom-in that never came.
  EXPECT_LT(zoomIns, notches);
  const int atBound = zoomIns;
  Wheel(QPoint(100, 100), -120);
  EXPECT_EQ(zoomIns, atBound);
  // A notch the other way must still work, so the view is not stuck at the bound.
  Wheel(QPoint(100, 100), 120);
  EXPECT_LT(view_.ZoomX(), view_.MaxZoomX());
}

TEST(InteractionRulesTest, NewModesExcludeEachOther) {
  // Each set value is the whole new combination, not an addition. A mode that is new in it beats a
  // conflicting one already held: with miSelect on, adding miSelectPolygon leaves only the
  // polygon. When both are new, a fixed preference decides, and miSelect wins over
  // miSelectPolygon.
  const struct {
    TIEMouseInteract from, set, result;
  } cases[] = {
      {0, miSelect | miSelectPolygon, miSelect},
      {miSelect, miSelect | miSelectPolygon, miSelectPolygon},
      {0, miZoom | miScroll, miZoom | miScroll},
      {miZoom, miZoom | miSelectCircle | miSelect, miZoom | miSelect},
      {0, miSelectMagicWand | miMovingScroll, miSelectMagicWand | miMovingScroll},
      {miZoom, miZoom | miSelectMagicWand, miSelectMagicWand},
      {0, miSelectMagicWand | miZoom, miZoom},
      {0, miMoveLayers | miResizeLayers | miRotateLayers, miMoveLayers | miRotateLayers},
      {0, miMoveLayers | miResizeLayers, miMoveLayers | miResizeLayers},
  };
  for (const auto& c : cases) {
    // A fresh view for each case, so that only the from value decides which modes count as new.
    TImagingView view;
    view.SetMouseInteract(c.from);
    view.SetMouseInteract(c.set);
    EXPECT_EQ(view.MouseInteract(), c.result) << c.from << " " << c.set;
  }
}

TEST_F(InteractionTest, KeysReachTheEventsAndShiftShowsTheAddingCursor) {
  std::vector<uint16_t> downs, virtuals;
  view_.OnKeyDown = [&](platform::TObject*, uint16_t& key, uint16_t) { downs.push_back(key); };
  // This event comes for releases as well, with down false; only presses are collected.
  view_.OnVirtualKey = [&](platform::TObject*, uint16_t key, uint32_t, bool down) {
    if (down) virtuals.push_back(key);
  };
  Key(QEvent::KeyPress, Qt::Key_A);
  EXPECT_EQ(downs, std::vector<uint16_t>{'A'});
  EXPECT_EQ(virtuals, std::vector<uint16_t>{'A'});
  EXPECT_EQ(view_.ShownCursor(), 1785);
  // A modifier key's own event reports the state after it (Qt flips the
  // modifier given here).
  Key(QEvent::KeyPress, Qt::Key_Shift);
  EXPECT_EQ(view_.ShownCursor(), 1791);
  Key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_EQ(view_.ShownCursor(), 1785);
  // Arrows serve the window around the view unless the view asks for them.
  downs.clear();
  Key(QEvent::KeyPress, Qt::Key_Left);
  EXPECT_TRUE(downs.empty());
  // Claims the left arrow alone. Once handled is true, the key goes on to OnKeyDown as its virtual
  // key code.
  view_.OnSpecialKey = [](platform::TObject*, uint16_t code, uint16_t, bool& handled) {
    handled = code == platform::VK_LEFT;
  };
  Key(QEvent::KeyPress, Qt::Key_Left);
  EXPECT_EQ(downs, std::vector<uint16_t>{platform::VK_LEFT});
}

// What the user types reaches KeyPress as the byte of the user's character
// set, letters beyond the Western ones included.
TEST_F(InteractionTest, TypedLettersReachKeyPressInTheUsersCharacterSet) {
  // The default locale belongs to the whole process. The destructor puts it back even if the test
  // leaves early, so later tests don't inherit the Greek or Russian one.
  struct DefaultBack {
    ~DefaultBack() { QLocale::setDefault(QLocale::system()); }
  } back;
  std::string pressed;
  view_.OnKeyPress = [&](platform::TObject*, char& c) { pressed += c; };
  const struct {
    QLocale::Language language;
    int key;  // the window system's: the letter's capital
    const char16_t* typed;
    // The expected byte depends on the locale: U+0436 arrives as E6 under Russian, while under
    // English the event must not come at all. Even a zero byte would make the string differ from
    // the empty one.
    const char* passed;
  } cases[] = {
      {QLocale::English, Qt::Key_A, u"a", "a"},
      {QLocale::French, Qt::Key_Eacute, u"\u00E9", "\xE9"},
      {QLocale::Russian, 0x416, u"\u0436", "\xE6"},
      {QLocale::Greek, 0x3A9, u"\u03C9", "\xF9"},
      {QLocale::English, 0x416, u"\u0436", ""},  // no letter of the Western set
  };
  for (const auto& c : cases) {
    QLocale::setDefault(QLocale(c.language));
    pressed.clear();
    QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromUtf16(c.typed));
    QApplication::sendEvent(widget_.get(), &e);
    EXPECT_EQ(pressed, c.passed) << QLocale::languageToString(c.language).toStdString();
  }
}

TEST_F(InteractionTest, ScrollBarCodesMoveTheOrigin) {
  QScrollBar* bar = widget_->horizontalScrollBar();
  // Fatal, because the steps below mean nothing unless the picture is wider than the view.
  ASSERT_TRUE(view_.HScrollShown());
  const int extent = view_.GetExtentWidth();
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view_.ViewX(), 1);
  view_.HScrollBarParams.LineStepCount = 5;
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view_.ViewX(), 6);
  // A page is one visible width. The expected value needs the picture to reach a full page beyond
  // 6, or the origin would stop at its maximum.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(view_.ViewX(), 6 + extent);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(view_.ViewX(), 0);
  int maxX, maxY;
  view_.GetMaxViewXY(maxX, maxY);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(view_.ViewX(), maxX);
  // Back to 0, so that an unchanged ViewX proves the held thumb was not followed.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  // A dragged thumb is followed only with ThumbTracking; the release
  // brings the view there in any case.
  view_.HScrollBarParams.ThumbTracking = false;
  bar->setSliderDown(true);
  bar->setSliderPosition(bar->maximum() / 2);
  EXPECT_EQ(view_.ViewX(), 0);
  // Letting go is what applies the thumb's position; half of the bar's range must give an origin
  // above 0.
  bar->setSliderDown(false);
  EXPECT_GT(view_.ViewX(), 0);
}

TEST_F(InteractionTest, DraggingScrollsWithTheHand) {
  view_.SetMouseInteract(miScroll);
  // The origin moves against the hand: 100 - 60 = 40 and 100 - 70 = 30. The midpoint's 20 is not
  // added on top, as each move counts from the press.
  Drag(QPoint(100, 100), QPoint(60, 70), Qt::NoModifier, false);
  EXPECT_EQ(view_.ShownCursor(), 1782);
  EXPECT_EQ(view_.ViewX(), 40);
  EXPECT_EQ(view_.ViewY(), 30);
  Send(QEvent::MouseButtonRelease, QPoint(60, 70), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view_.ShownCursor(), 1785);
}

TEST_F(InteractionTest, HoveringAtTheEdgeScrollsTowardsIt) {
  view_.SetMouseInteract(miMovingScroll);
  // Starts away from the left end, so there is something to scroll back over.
  view_.SetViewXY(150, 0);
  Send(QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
  Send(QEvent::MouseMove, QPoint(0, 100), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(view_.SmoothScrolling());
  QElapsedTimer t;
  t.start();
  // The scrolling advances only while events are processed. The limit of 60 seconds turns a
  // stalled scroll into a failed check below instead of an endless loop.
  while (view_.ViewX() > 0 && t.elapsed() < 60000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(view_.ViewX(), 0);
}

// The rubber line from a polygon's last point to the mouse is the
// painter's own line, end points included, whichever way it runs.
TEST_F(InteractionTest, APolygonsRubberLineIsThePaintersLineInEveryDirection) {
  // Taken before the polygon starts, so it holds the picture without any line. As every case
  // compares with it, a line left over from the previous mouse position would also count as a
  // difference.
  const QImage plain = widget_->viewport()->grab().toImage();
  view_.SetMouseInteract(miSelectPolygon);
  const QPoint a(100, 100);
  Click(a);
  ASSERT_TRUE(view_.DrawingPolygon());
  const struct {
    const char* name;
    QPoint to;
  } cases[] = {{"down and right", {170, 140}}, {"down and left", {20, 190}},
               {"up and right", {190, 30}},    {"up and left", {40, 60}},
               {"straight up", {100, 10}},     {"straight left", {5, 100}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Send(QEvent::MouseMove, c.to, Qt::NoButton, Qt::NoButton);
    // Both images need the same format, or the pixel comparison could differ through conversion
    // alone.
    const QImage shown = widget_->viewport()->grab().toImage().convertToFormat(plain.format());
    QImage want = plain;
    {
      // The inner block ends the painter before the image's pixels are read.
      QPainter p(&want);
      // Inverts the pixels under the line, so the pen's colour has no influence; width 0 is Qt's
      // cosmetic pen, one pixel wide.
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.setPen(QPen(Qt::black, 0));
      p.drawLine(a, c.to);
    }
    int differ = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x) differ += shown.pixel(x, y) != want.pixel(x, y);
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(InteractionTest, DoubleClickEndsAPolygon) {
  view_.SetMouseInteract(miSelectPolygon);
  for (QPoint p : {At(10, 10), At(80, 10), At(80, 60)}) Click(p);
  // The third click already set the point here. The double click closes the polygon without adding
  // a fourth, hence the count of 3.
  Send(QEvent::MouseButtonDblClick, At(80, 60), Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, At(80, 60), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(view_.DrawingPolygon());
  EXPECT_EQ(view_.GetSelectionPointCount(), 3);
  // The slanted side runs from (10, 10) to (80, 60). At x = 70 it lies near y = 53, so y = 20 is
  // inside; at x = 20 it lies near 17, so y = 50 is outside.
  EXPECT_TRUE(view_.GetSelectionMask().IsPointInside(70, 20));
  EXPECT_FALSE(view_.GetSelectionMask().IsPointInside(20, 50));
}

TEST_F(InteractionTest, DragInZoomSelectionModeZoomsToTheBox) {
  view_.SetMouseInteract(miSelectZoom);
  Drag(At(20, 20), At(120, 70));
  // The 100 x 50 box fills the 200 x 200 view: zoom 200, box centred.
  EXPECT_EQ(view_.ZoomX(), 200);
  // The box's centre is 20 + 100 / 2 = 70 across and 20 + 50 / 2 = 45 down, with one pixel allowed
  // for rounding.
  EXPECT_NEAR(view_.ScreenToBitmapX(view_.GetExtentWidth() / 2), 70, 1);
  EXPECT_NEAR(view_.ScreenToBitmapY(view_.GetExtentHeight() / 2), 45, 1);
  EXPECT_FALSE(view_.Selected());
}

// Two layers: the picture and a 40 x 30 layer at (20, 20).
class LayerInteractionTest : public InteractionTest {
 protected:
  LayerInteractionTest() : InteractionTest(150, 150) {
    view_.AddLayer();
    TIELayer* top = view_.GetLayer(1);
    top->Bitmap->Allocate(40, 30, ie24RGB);
    top->Bitmap->Fill(0x00FF00);
    top->OffsetX = top->OffsetY = 20;
    view_.Update();
    widget_->viewport()->grab();  // composed once: the layers know where they lie
    // Installed last, so events_ holds nothing from the setup. Each notification must also name
    // the layer that is current at that moment.
    view_.OnLayerNotify = [this](platform::TObject*, int layer, TIELayerEvent e) {
      events_.push_back(e);
      EXPECT_EQ(layer, view_.CurrentLayerIndex());
    };
  }
  std::vector<TIELayerEvent> events_;
};

TEST_F(LayerInteractionTest, DraggingMovesTheLayerUnderTheMouse) {
  // Makes the background current, so the press at (30, 30) has to select the upper layer before it
  // can move it.
  view_.SetCurrentLayer(0);
  view_.SetMouseInteract(miMoveLayers);
  Drag(At(30, 30), At(40, 35), Qt::NoModifier, false);
  EXPECT_EQ(view_.CurrentLayerIndex(), 1);
  EXPECT_EQ(view_.GetLayer(1)->OffsetX, 30);
  EXPECT_EQ(view_.GetLayer(1)->OffsetY, 25);
  // The hint lives only while the button is down, which is why the drag above was not released.
  EXPECT_EQ(view_.InteractionHint(), "X=30 Y=25");
  Send(QEvent::MouseButtonRelease, At(40, 35), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(view_.InteractionHint().empty());
  EXPECT_EQ(events_.front(), ielSelected);
  EXPECT_EQ(events_[1], ielBeginMoving);
  EXPECT_EQ(events_.back(), ielMoved);
}

TEST_F(LayerInteractionTest, GripResizesTheLayer) {
  view_.SetMouseInteract(miMoveLayers | miResizeLayers);
  widget_->viewport()->grab();
  // The bottom-right grip lies on the layer's bottom-right corner.
  Drag(At(60, 50), At(80, 60));
  // The corner moves by (20, 10), so 40 x 30 becomes 60 x 40, while the opposite corner and with
  // it the offset stay.
  EXPECT_EQ(view_.GetLayer(1)->GetWidth(), 60);
  EXPECT_EQ(view_.GetLayer(1)->GetHeight(), 40);
  EXPECT_EQ(view_.GetLayer(1)->OffsetX, 20);
  EXPECT_EQ(events_.front(), ielBeginResizing);
  EXPECT_EQ(events_.back(), ielResized);
}

TEST_F(LayerInteractionTest, RotationWithShiftTurnsInStepsAndIsAppliedLater) {
  view_.SetMouseInteract(miRotateLayers);
  // At half size the layer covers only 20 x 15 screen pixels, which leaves room to drag outside
  // it.
  view_.SetZoom(50);
  widget_->viewport()->grab();
  // Outside the layer, right of its pivot: moving down the whole window
  // turns it by more than 45 degrees.
  Drag(QPoint(190, 0), QPoint(190, 199), Qt::ShiftModifier);
  const double angle = view_.GetLayer(1)->Angle();
  // Needed beside the next check, since an angle of 0 would pass as a multiple of 45 too.
  EXPECT_NE(angle, 0);
  EXPECT_EQ(std::fmod(angle, 45.0), 0);
  EXPECT_EQ(events_.back(), ielRotated);
  // Leaving the rotation mode turns the pixels and clears the angle.
  view_.SetMouseInteract(miMoveLayers);
  EXPECT_EQ(view_.GetLayer(1)->Angle(), 0);
  // Holds for 90 and 270 degrees only, where the sides swap and the new width is the old height of
  // 30. For other angles the width is not checked.
  if (std::fmod(angle, 180.0) != 0 && std::fmod(angle, 90.0) == 0) {
    EXPECT_EQ(view_.GetLayer(1)->Bitmap->Width(), 30);
  }
}

TEST(NavigatorTest, SelectionFollowsTheVisibleAreaAndMovesTheView) {
  platform::EnsureWidgetApplication();
  TImagingView view, navigator;
  view.SetBorderStyle(bsNone);
  navigator.SetBorderStyle(bsNone);
  viewtest::MakePattern(view, 400, 300);
  TImagingViewWidget main(&view), nav(&navigator);
  main.resize(200, 200);
  nav.resize(100, 100);
  main.show();
  nav.show();
  view.SetNavigator(&navigator, 1 | 2);
  EXPECT_TRUE(navigator.IsNavigator());
  // The navigator shows the view's own bitmap object, not a copy.
  EXPECT_EQ(navigator.GetIEBitmap(), view.GetIEBitmap());
  view.SetViewXY(100, 50);
  EXPECT_EQ(navigator.GetSelX1(), 100);
  EXPECT_EQ(navigator.GetSelY1(), 50);
  // Dragging the navigator's box scrolls the view.
  auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), nav.viewport()->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(nav.viewport(), &e);
  };
  // Picture pixel (150, 100) lies inside the visible area, which starts at (100, 50), so the press
  // takes hold of the box.
  const QPoint inside(navigator.BitmapToScreenX(150), navigator.BitmapToScreenY(100));
  send(QEvent::MouseButtonPress, inside, Qt::LeftButton);
  send(QEvent::MouseMove, inside + QPoint(10, 5), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, inside + QPoint(10, 5), Qt::NoButton);
  // One navigator pixel stands for several picture pixels, so only the direction is checked.
  EXPECT_GT(view.ViewX(), 100);
  EXPECT_GT(view.ViewY(), 50);
  // The wheel over the navigator zooms the view.
  QWheelEvent wheel(QPointF(50, 50), nav.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(nav.viewport(), &wheel);
  EXPECT_EQ(view.ZoomX(), 108);
  // The navigator keeps the whole picture fitted; its wheel acts on the other view alone.
  EXPECT_EQ(navigator.ZoomX(), navigator.GetFitZoomInClient());
  view.SetNavigator(nullptr);
  EXPECT_FALSE(navigator.IsNavigator());
  // Once detached, the navigator must have a bitmap of its own again.
  EXPECT_NE(navigator.GetIEBitmap(), view.GetIEBitmap());
}

}  // namespace
}  // namespace imaging

// The image view's selection, hover, zoom, cursor, outline and background
// events, raised by the mouse and the wheel on a shown view: each fires when
// and with what the gesture calls for, and not otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingview_Widget.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

// A 100 x 80 picture at zoom 100 in a borderless 200 x 200 view, shown; every
// event handler writes what it was told into one log.
class ViewEventsTest : public ::testing::Test {
 public:
  ViewEventsTest() {
    platform::EnsureWidgetApplication();
    view_.SetBorderStyle(bsNone);
    viewtest::MakePattern(view_, 100, 80);
    widget_ = std::make_unique<TImagingViewWidget>(&view_);
    widget_->resize(200, 200);
    widget_->show();
    auto note = [this](const std::string& s) { log_.push_back(s); };
    view_.OnBeforeSelectionChange = [=](platform::TObject*) { note("before"); };
    view_.OnSelectionChanging = [=](platform::TObject*) { note("changing"); };
    view_.OnSelectionChange = [=](platform::TObject*) { note("change"); };
    view_.OnMouseInSel = [=](platform::TObject*) { note("in selection"); };
    view_.OnMouseInResizingGrip = [=](platform::TObject*, TIEGrip g) {
      note("grip " + std::to_string(static_cast<int>(g)));
    };
    view_.OnZoomIn = [=](platform::TObject*, double& z) { note("zoom in " + Number(z)); };
    view_.OnZoomOut = [=](platform::TObject*, double& z) { note("zoom out " + Number(z)); };
    view_.OnDblClick = [=](platform::TObject*) { note("double click"); };
    view_.OnSetCursor = [=](platform::TObject*, platform::TCursor& c) {
      note("cursor " + std::to_string(c));
    };
    view_.OnDrawPolygon = [=](platform::TObject*, const platform::TPoint*, int point,
                              platform::TCanvas* canvas, int x, int y) {
      note("edge " + std::to_string(point) + " at " + std::to_string(x) + "," + std::to_string(y) +
           (canvas ? "" : " without a canvas"));
    };
  }
  static std::string Number(double z) { return std::to_string(static_cast<int>(z)); }
  // Client point of bitmap pixel (X, Y).
  QPoint At(int x, int y) { return QPoint(view_.BitmapToScreenX(x), view_.BitmapToScreenY(y)); }
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(p), widget_->viewport()->mapToGlobal(QPointF(p)), button, buttons,
                  modifiers);
    QApplication::sendEvent(widget_->viewport(), &e);
  }
  void Press(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    Send(QEvent::MouseButtonPress, p, button, button);
  }
  void Release(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    Send(QEvent::MouseButtonRelease, p, button, Qt::NoButton);
  }
  void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    Press(p, button);
    Release(p, button);
  }
  // As the window system sends a double click: a click, then the second
  // press as a double click, then its release.
  void DoubleClick(QPoint p) {
    Click(p);
    Send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    Release(p);
  }
  void Hover(QPoint p) { Send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
  void DragTo(QPoint p) { Send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
  void Wheel(QPoint p, int delta) {
    QWheelEvent e(QPointF(p), widget_->viewport()->mapToGlobal(QPointF(p)), QPoint(),
                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget_->viewport(), &e);
  }
  // The selection box (10, 10)-(60, 50) dragged out in miSelect.
  void SelectBox() {
    view_.SetMouseInteract(miSelect);
    Press(At(10, 10));
    DragTo(At(60, 50));
    Release(At(60, 50));
  }
  // The entries of the log that start with one of Kinds.
  std::vector<std::string> Logged(const std::set<std::string>& kinds) const {
    std::vector<std::string> out;
    for (const std::string& s : log_)
      for (const std::string& k : kinds)
        if (s.rfind(k, 0) == 0) {
          out.push_back(s);
          break;
        }
    return out;
  }

  TImagingView view_;
  std::unique_ptr<TImagingViewWidget> widget_;
  std::vector<std::string> log_;
};

TEST_F(ViewEventsTest, GesturesFireTheirEventsInOrder) {
  using V = ViewEventsTest;
  const std::set<std::string> selection{"before", "changing", "change",      "in selection",
                                        "grip",   "zoom",     "double click"};
  const struct Case {
    const char* name;
    std::function<void(V&)> prepare, gesture;
    std::vector<std::string> events;
  } cases[] = {
      {"a box dragged out",
       [](V& t) { t.view_.SetMouseInteract(miSelect); },
       [](V& t) {
         t.Press(t.At(10, 10));
         t.DragTo(t.At(30, 30));
         t.DragTo(t.At(60, 50));
         t.Release(t.At(60, 50));
       },
       {"before", "changing", "changing", "changing", "change"}},
      {"an ellipse dragged out",
       [](V& t) { t.view_.SetMouseInteract(miSelectCircle); },
       [](V& t) {
         t.Press(t.At(50, 40));
         t.DragTo(t.At(60, 50));
         t.Release(t.At(60, 50));
       },
       {"before", "changing", "changing", "change"}},
      {"a zoom box",
       [](V& t) { t.view_.SetMouseInteract(miSelectZoom); },
       [](V& t) {
         t.Press(t.At(10, 10));
         t.DragTo(t.At(60, 50));
         t.Release(t.At(60, 50));
       },
       {"changing", "changing", "zoom in 400"}},
      {"a magic wand click",
       [](V& t) { t.view_.SetMouseInteract(miSelectMagicWand); },
       [](V& t) { t.Click(t.At(20, 20)); },
       {"before", "change"}},
      {"moves without a button and no selection",
       [](V& t) { t.view_.SetMouseInteract(miSelect); },
       [](V& t) {
         t.Hover(t.At(10, 10));
         t.Hover(t.At(30, 30));
       },
       {"grip 0", "grip 0"}},
      {"moves over a selection",
       [](V& t) { t.SelectBox(); },
       [](V& t) {
         t.Hover(t.At(10, 10));  // its top-left corner
         t.Hover(t.At(60, 50));  // its bottom-right corner, just outside the mask
         t.Hover(t.At(61, 30));  // its right side
         t.Hover(t.At(30, 30));  // inside
         t.Hover(t.At(80, 70));  // outside
       },
       {"grip 1", "in selection", "grip 3", "grip 6", "grip 0", "in selection", "grip 0"}},
      {"a selection moved",
       [](V& t) { t.SelectBox(); },
       [](V& t) {
         t.Press(t.At(30, 30));
         t.DragTo(t.At(35, 32));
         t.Release(t.At(35, 32));
       },
       {"before", "changing", "changing", "change"}},
      {"an ellipse moved with the button held over it",
       [](V& t) {
         t.view_.SetMouseInteract(miSelectCircle);
         t.Press(t.At(50, 40));
         t.DragTo(t.At(70, 60));
         t.Release(t.At(70, 60));
       },
       [](V& t) {
         t.Press(t.At(50, 40));
         t.DragTo(t.At(52, 41));
         t.Release(t.At(52, 41));
       },
       {"before", "changing", "in selection", "change"}},
      {"moves without a selection mode",
       [](V& t) { t.view_.SetMouseInteract(miZoom); },
       [](V& t) {
         t.Hover(t.At(10, 10));
         t.Hover(t.At(30, 30));
       },
       {}},
      {"a polygon of three clicks and a double click",
       [](V& t) { t.view_.SetMouseInteract(miSelectPolygon); },
       [](V& t) {
         t.Click(t.At(10, 10));
         t.Hover(t.At(80, 10));
         t.Click(t.At(80, 10));
         t.DoubleClick(t.At(80, 60));
       },
       {"before", "changing", "changing", "before", "changing", "before", "changing", "before",
        "changing", "double click", "change"}},
      {"zoom clicks",
       [](V& t) { t.view_.SetMouseInteract(miZoom); },
       [](V& t) {
         t.Click(t.At(50, 40));
         t.Click(t.At(50, 40), Qt::RightButton);
         t.Click(t.At(50, 40), Qt::RightButton);
       },
       {"zoom in 200", "zoom out 100", "zoom out 75"}},
      {"the wheel",
       nullptr,
       [](V& t) {
         t.Wheel(t.At(50, 40), -120);  // towards the user
         t.Wheel(t.At(50, 40), 120);
       },
       {"zoom in 108", "zoom out 99"}},
      {"a double click",
       [](V& t) { t.view_.SetMouseInteract(miSelect); },
       [](V& t) {
         t.Click(t.At(20, 20));
         t.DoubleClick(t.At(20, 20));
       },
       {"before", "changing", "before", "changing", "before", "changing", "double click"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewEventsTest& t = *this;
    view_.SetMouseInteract(0);
    view_.Deselect();
    view_.SetZoom(100);
    if (c.prepare) c.prepare(t);
    log_.clear();
    c.gesture(t);
    EXPECT_EQ(Logged(selection), c.events);
  }
}

// A zoom handler may change the zoom the click or the wheel asks for.
TEST_F(ViewEventsTest, ZoomHandlersChangeTheZoom) {
  view_.SetMouseInteract(miZoom);
  view_.OnZoomOut = [](platform::TObject*, double& z) { z = z == 75 ? 50 : 60; };
  Click(At(50, 40), Qt::RightButton);
  EXPECT_EQ(view_.ZoomX(), 50);
  view_.SetZoom(100);
  Wheel(At(50, 40), 120);
  EXPECT_EQ(view_.ZoomX(), 60);
}

// The cursor a gesture asks for passes the handler, which may change it.
TEST_F(ViewEventsTest, CursorsPassOnSetCursor) {
  SelectBox();
  log_.clear();
  Hover(At(30, 30));  // over the selection: the move cursor
  Hover(At(80, 70));  // off it: the view's own
  Hover(At(10, 10));  // on a corner grip
  EXPECT_EQ(Logged({"cursor"}),
            (std::vector<std::string>{"cursor 1790", "cursor 1785", "cursor 1786"}));
  view_.OnSetCursor = [](platform::TObject*, platform::TCursor& c) {
    if (c == 1790) c = 1782;
  };
  Hover(At(30, 30));
  EXPECT_EQ(view_.ShownCursor(), 1782);
  EXPECT_EQ(view_.ViewCursor(), 1785);  // the view's own stays
}

// The dashed outline of a selection being drawn fires OnDrawPolygon after
// each edge when it is painted: a box's edges end at its corners, the right
// and bottom ones a pixel in; a polygon's edges are told by their first
// point and stay open towards the mouse. A finished selection is outlined
// from its mask, without the event.
TEST_F(ViewEventsTest, OutlinesBeingDrawnFireOnDrawPolygon) {
  const QPoint a = At(10, 10), b = At(60, 50);
  auto at = [](int point, int x, int y) {
    return "edge " + std::to_string(point) + " at " + std::to_string(x) + "," + std::to_string(y);
  };
  view_.SetMouseInteract(miSelect);
  Press(a);
  DragTo(b);
  log_.clear();
  widget_->viewport()->grab();
  EXPECT_EQ(Logged({"edge"}),
            (std::vector<std::string>{at(1, b.x() - 1, a.y()), at(2, b.x() - 1, b.y() - 1),
                                      at(3, a.x(), b.y() - 1), at(0, a.x(), a.y())}));
  Release(b);
  log_.clear();
  widget_->viewport()->grab();
  EXPECT_TRUE(Logged({"edge"}).empty());

  view_.Deselect();
  view_.SetMouseInteract(miSelectPolygon);
  const QPoint c = At(80, 10), d = At(80, 60);
  for (QPoint p : {a, c, d}) Click(p);
  log_.clear();
  widget_->viewport()->grab();
  EXPECT_EQ(Logged({"edge"}), (std::vector<std::string>{at(0, c.x(), c.y()), at(1, d.x(), d.y())}));
  DoubleClick(d);
  log_.clear();
  widget_->viewport()->grab();
  EXPECT_TRUE(Logged({"edge"}).empty());
}

// The background is painted through OnDrawBackground while the picture
// leaves part of the window to it: a handler that paints it itself keeps
// the view's own background away. A picture zoomed to cover the window
// leaves nothing to paint, and the event is not fired.
TEST_F(ViewEventsTest, BackgroundPaintsPassOnDrawBackground) {
  std::vector<platform::TRect> rects;
  bool paint = false;
  view_.OnDrawBackground = [&](platform::TObject*, platform::TCanvas* canvas,
                               const platform::TRect& r, bool& handled) {
    rects.push_back(r);
    if (!paint || !canvas) return;
    canvas->Brush().SetColor(platform::clLime);
    canvas->FillRect(r);
    handled = true;
  };
  const QRgb own = platform::ToQColor(view_.Background()).rgb() & 0xFFFFFF;
  for (const bool handler : {false, true}) {
    SCOPED_TRACE(handler ? "painted by the handler" : "left to the view");
    paint = handler;
    rects.clear();
    view_.Update();
    const QImage shot = widget_->viewport()->grab().toImage();
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects.back(), (platform::TRect{0, 0, 200, 200}));
    EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, handler ? 0x00FF00u : own);
  }
  // Two zoom clicks in the middle: 200 %, 160 pixels high, then 300 %.
  view_.SetMouseInteract(miZoom);
  Click(At(50, 40));
  rects.clear();
  widget_->viewport()->grab();
  EXPECT_FALSE(rects.empty());
  Click(QPoint(100, 100));
  ASSERT_EQ(view_.ZoomX(), 300);
  rects.clear();
  widget_->viewport()->grab();
  EXPECT_TRUE(rects.empty());
}

// A picture that grows while a selection exists keeps the selected pixels
// where they were; without a selection the mask is emptied at the new size.
TEST_F(ViewEventsTest, TheMaskKeepsItsPixelsWhenThePictureGrows) {
  for (const bool selected : {true, false}) {
    SCOPED_TRACE(selected ? "with a selection" : "without");
    viewtest::MakePattern(view_, 100, 80);
    view_.Deselect();
    if (selected) SelectBox();
    ASSERT_EQ(view_.Selected(), selected);
    view_.GetProc()->ImageResize(200, 80, 0, 0, 255);
    ASSERT_EQ(view_.GetIEBitmap()->Width(), 200);
    const TIEMask& mask = view_.GetSelectionMask();
    EXPECT_EQ(mask.Width, 200);
    EXPECT_EQ(mask.Height, 80);
    EXPECT_EQ(mask.IsPointInside(10, 10), selected);
    EXPECT_EQ(mask.IsPointInside(59, 49), selected);
    EXPECT_FALSE(mask.IsPointInside(60, 30));
    EXPECT_FALSE(mask.IsPointInside(150, 30));
    EXPECT_EQ(mask.IsEmpty(), !selected);
  }
}

}  // namespace
}  // namespace imaging

/*
 * Checks how a view turns rectangles, given in code or dragged with the mouse, into a selection
 * outline and a mask. The first tests call SelectRect directly in bitmap pixels. The mouse tests
 * share a fixture that shows the view in a widget, converts bitmap pixels to client points and
 * sends Qt events to the viewport, then reads the result from the view. A counter of selection
 * changes lets them check that a whole gesture is reported once.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <memory>
#include <vector>

#include "imaging/views/imagingview_Widget.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

using platform::TPoint;

// Covers a rectangle without width, which selects nothing, corners given in reverse, which are
// sorted, and edges beyond the picture, which are clipped to 0 and 100. With a ratio of 0.5 the
// height follows from the width: 40 columns give 20 rows, whatever y2 says. A ratio of -1 leaves
// the rectangle free.
TEST(ImagingViewSelectionTest, SelectRectInBitmapPixels) {
  struct Case {
    int x1, y1, x2, y2;
    double ratio;
    std::vector<TPoint> points;  // empty: nothing selected
  };
  const Case cases[] = {
      {10, 10, 10, 50, -1, {}},
      {50, 40, 10, 10, -1, {{10, 10}, {50, 10}, {50, 40}, {10, 40}}},
      {-20, 10, 200, 300, -1, {{0, 10}, {100, 10}, {100, 100}, {0, 100}}},
      {0, 0, 40, 99, 0.5, {{0, 0}, {40, 0}, {40, 20}, {0, 20}}},
  };
  for (const Case& c : cases) {
    TImagingView view;
    viewtest::MakePattern(view, 100, 100);
    view.SetSelectionBase(iesbBitmap);
    view.SetSelectionRatio(c.ratio);
    view.SelectRect(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(view.GetSelectionPolygon(), c.points) << c.x1 << "," << c.y1;
    EXPECT_EQ(view.Selected(), !c.points.empty());
    if (c.points.empty()) continue;
    // The mask's box is inclusive: the right and bottom edges are outside.
    EXPECT_EQ(view.GetSelX1(), c.points[0].X);
    EXPECT_EQ(view.GetSelY1(), c.points[0].Y);
    // Point 2 is the corner opposite point 0, so an outline edge at 50 means a last selected
    // column of 49.
    EXPECT_EQ(view.GetSelX2(), c.points[2].X - 1);
    EXPECT_EQ(view.GetSelY2(), c.points[2].Y - 1);
  }
}

TEST(ImagingViewSelectionTest, AddedRectanglesAndDeselect) {
  TImagingView view;
  viewtest::MakePattern(view, 100, 100);
  view.SetSelectionBase(iesbBitmap);
  // Adding with nothing selected simply starts the selection.
  view.SelectRect(10, 10, 20, 20, 1);
  view.SelectRect(50, 50, 70, 60, 1);
  // Four points for each rectangle and one separator between them, which sits at index 4.
  ASSERT_EQ(view.GetSelectionPointCount(), 9);
  EXPECT_EQ(view.GetSelectionPolygon()[4].X, TImagingView::SelectionBreak);
  EXPECT_EQ(view.GetSelX1(), 10);
  // The box spans both rectangles, 10 to 69, so it also covers the unselected gap; only the mask
  // can tell that (30, 30) is outside.
  EXPECT_EQ(view.GetSelX2(), 69);
  EXPECT_TRUE(view.GetSelectionMask().IsPointInside(15, 15));
  EXPECT_FALSE(view.GetSelectionMask().IsPointInside(30, 30));

  view.Deselect();
  EXPECT_FALSE(view.Selected());
  EXPECT_EQ(view.GetSelectionPointCount(), 0);
  EXPECT_TRUE(view.GetSelectionMask().IsEmpty());
  EXPECT_FALSE(view.SelectionVisible());
  view.Deselect();  // without a selection: still clean
  EXPECT_FALSE(view.Selected());
}

// The mouse of a shown view, sent as the window system would.
class SelectionMouseTest : public ::testing::Test {
 protected:
  SelectionMouseTest() {
    // Qt needs an application object before the first widget is made.
    platform::EnsureWidgetApplication();
    view_.SetBorderStyle(bsNone);
    viewtest::MakePattern(view_, 100, 80);
    widget_ = std::make_unique<TImagingViewWidget>(&view_);
    widget_->resize(200, 200);
    widget_->show();
    view_.SetMouseInteract(miSelect);
    // Set last, so that changes made during the setup are not counted.
    view_.OnSelectionChange = [this](platform::TObject*) { ++changes_; };
  }
  // Client point of bitmap pixel (X, Y).
  QPoint At(int x, int y) { return QPoint(view_.BitmapToScreenX(x), view_.BitmapToScreenY(y)); }
  // The event is delivered synchronously, so a test can check the view right after the call, and
  // the event may live on the stack. It goes to the viewport, the child that receives the mouse in
  // a Qt scroll area.
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(p), widget_->viewport()->mapToGlobal(QPointF(p)), button, buttons,
                  modifiers);
    QApplication::sendEvent(widget_->viewport(), &e);
  }
  // Follows Qt's rules for button state: a move names no button of its own but reports the left
  // one as held, and a release names the left button while no longer counting it as held.
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    const QPoint mid = (from + to) / 2;
    // The stop halfway makes the view replace an unfinished rectangle at least once in each drag.
    Send(QEvent::MouseMove, mid, Qt::NoButton, Qt::LeftButton, modifiers);
    Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
  }

  TImagingView view_;
  // Declared after the view it points to, so it is destroyed first.
  std::unique_ptr<TImagingViewWidget> widget_;
  int changes_ = 0;
};

TEST_F(SelectionMouseTest, DragSelectsAndClickRemoves) {
  // The mouse-up event comes before the mask: the box is the polygon's.
  int upX2 = -1;
  bool drawingAtUp = false;
  // Records the state seen inside the event, where the drag must still count as drawing and the
  // box must already end at 59.
  view_.OnMouseUp = [&](platform::TObject*, TIEMouseButton, uint16_t, int, int) {
    upX2 = view_.GetSelX2();
    drawingAtUp = view_.DrawingRect();
  };
  Drag(At(10, 5), At(60, 45));
  ASSERT_TRUE(view_.Selected());
  EXPECT_TRUE(drawingAtUp);
  EXPECT_EQ(upX2, 59);
  EXPECT_FALSE(view_.DrawingRect());
  EXPECT_EQ(view_.GetSelX1(), 10);
  EXPECT_EQ(view_.GetSelY1(), 5);
  EXPECT_EQ(view_.GetSelX2(), 59);
  EXPECT_EQ(view_.GetSelY2(), 44);
  // The press, both moves and the release together make one change.
  EXPECT_EQ(changes_, 1);

  // A drag past the picture stops at its edges (started outside the
  // selection: inside, it would move it).
  Drag(At(70, 60), QPoint(199, 199));
  EXPECT_EQ(view_.GetSelX2(), 99);
  EXPECT_EQ(view_.GetSelY2(), 79);

  // A press and release at one point, without a move and outside the current selection, removes
  // that selection.
  Send(QEvent::MouseButtonPress, At(30, 30), Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, At(30, 30), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(view_.Selected());
  // One change for each of the two drags and one for the click.
  EXPECT_EQ(changes_, 3);
}

TEST_F(SelectionMouseTest, ShiftDragAddsOneRectangle) {
  Drag(At(5, 5), At(20, 20));
  // Starts outside the first rectangle and passes (55, 50) on its way, which gives an intermediate
  // rectangle that must not remain in the outline.
  Drag(At(40, 40), At(70, 60), Qt::ShiftModifier);
  // Two rectangles and a separator: the rubber rectangle of the second drag
  // was replaced at every move, not accumulated.
  EXPECT_EQ(view_.GetSelectionPointCount(), 9);
  EXPECT_TRUE(view_.GetSelectionMask().IsPointInside(10, 10));
  EXPECT_TRUE(view_.GetSelectionMask().IsPointInside(50, 50));
}

TEST_F(SelectionMouseTest, MovesWithoutButtonReachTheEventOnly) {
  int moves = 0;
  view_.OnMouseMove = [&](platform::TObject*, uint16_t, int, int) { ++moves; };
  Send(QEvent::MouseMove, At(10, 10), Qt::NoButton, Qt::NoButton);
  Send(QEvent::MouseMove, At(30, 30), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(moves, 2);
  EXPECT_FALSE(view_.Selected());
  // The right button selects nothing.
  Send(QEvent::MouseButtonPress, At(10, 10), Qt::RightButton, Qt::RightButton);
  Send(QEvent::MouseMove, At(40, 40), Qt::NoButton, Qt::RightButton);
  Send(QEvent::MouseButtonRelease, At(40, 40), Qt::RightButton, Qt::NoButton);
  EXPECT_FALSE(view_.Selected());
  // Neither moving without a button nor dragging with the right one may report a change.
  EXPECT_EQ(changes_, 0);
}

}  // namespace
}  // namespace imaging

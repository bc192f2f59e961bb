// Making, selecting, moving and resizing vector objects with mouse events
// sent to the view model.
#include <gtest/gtest.h>

#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ViewTestUtil.h"

namespace imaging {
namespace {

using platform::TRect;

class VectMouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.SetHost(&host_);
    viewtest::MakePattern(view_, 100, 100);
    view_.SetZoom(100);
    view_.SetViewXY(0, 0);
  }
  // Client point of a bitmap point.
  int X(int bx) { return view_.BitmapToScreenX(bx); }
  int Y(int by) { return view_.BitmapToScreenY(by); }
  void Drag(int x1, int y1, int x2, int y2, uint16_t shift = 0) {
    view_.MouseDown(iembLeft, shift | iessLeft, X(x1), Y(y1));
    view_.MouseMove(shift | iessLeft, X((x1 + x2) / 2), Y((y1 + y2) / 2));
    view_.MouseMove(shift | iessLeft, X(x2), Y(y2));
    view_.MouseUp(iembLeft, shift, X(x2), Y(y2));
  }
  void Click(int x, int y, uint16_t shift = 0) {
    view_.MouseDown(iembLeft, shift | iessLeft, X(x), Y(y));
    view_.MouseUp(iembLeft, shift, X(x), Y(y));
  }
  TRect Rect(int h) {
    const TIEVRecord* r = view_.GetObjectRecord(h);
    return TRect{r->X1, r->Y1, r->X2, r->Y2};
  }
  viewtest::FakeHost host_;
  TImagingVect view_;
};

TEST_F(VectMouseTest, DragMakesTheObjectOfTheCurrentKind) {
  const struct {
    TIEVObjectInteract mode;
    uint16_t shift;
    int x1, y1, x2, y2;
    TIEVKind kind;
    TRect rect;
  } cases[] = {
      {oiPutLine, 0, 40, 30, 10, 20, vkLine, {40, 30, 10, 20}},  // a line keeps its direction
      {oiPutLine, iessCtrl, 10, 10, 50, 14, vkLine, {10, 10, 50, 10}},
      {oiPutBox, 0, 40, 30, 10, 20, vkBox, {10, 20, 40, 30}},
      {oiPutBox, iessCtrl, 10, 10, 30, 15, vkBox, {10, 10, 30, 30}},  // a square
      {oiPutEllipse, 0, 5, 6, 25, 36, vkEllipse, {5, 6, 25, 36}},
      {oiPutRuler, 0, 10, 80, 90, 80, vkRuler, {10, 80, 90, 80}},
      {oiPutLabelLine, 0, 10, 10, 60, 40, vkLabelLine, {10, 10, 60, 40}},
      {oiPutText, 0, 10, 10, 60, 40, vkText, {10, 10, 60, 40}},
      // several asked: the line comes first
      {oiPutBox | oiPutLine, 0, 10, 10, 20, 20, vkLine, {10, 10, 20, 20}},
      // outside the image the drag ends at its edge
      {oiPutBox, 0, 10, 10, 300, 300, vkBox, {10, 10, 99, 99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.kind) << " " << c.shift << " " << c.x2);
    view_.RemoveAllObjects();
    view_.ObjectInteract = c.mode;
    int made = -1, newEvents = 0;
    view_.OnNewObject = [&](platform::TObject*, int h) {
      made = h;
      ++newEvents;
    };
    Drag(c.x1, c.y1, c.x2, c.y2, c.shift);
    ASSERT_EQ(view_.ObjectsCount(), 1);
    EXPECT_EQ(newEvents, 1);
    EXPECT_EQ(view_.GetObjectRecord(made)->Kind, c.kind);
    EXPECT_EQ(Rect(made), c.rect);
    ASSERT_EQ(view_.SelectedObjectsCount(), 1);
    EXPECT_EQ(view_.SelectedObject(0), made);
    view_.OnNewObject = nullptr;
  }
}

TEST_F(VectMouseTest, ClickMakesATemplateSizedObjectUnlessClicksCreateNothing) {
  view_.ObjectInteract = oiPutBox;
  Click(10, 10);
  ASSERT_EQ(view_.ObjectsCount(), 1);
  EXPECT_EQ(Rect(0), (TRect{10, 10, 73, 73}));
  Drag(0, 0, 20, 30);
  Click(50, 50);  // the last dragged size
  ASSERT_EQ(view_.ObjectsCount(), 3);
  EXPECT_EQ(Rect(2), (TRect{50, 50, 70, 80}));
  view_.CenterNewObjects = true;
  Click(50, 50);
  EXPECT_EQ(Rect(3), (TRect{40, 35, 60, 65}));
  view_.ObjectInteract = oiPutBox | oiNoClickCreate;
  Click(50, 50);
  EXPECT_EQ(view_.ObjectsCount(), 4);
}

TEST_F(VectMouseTest, ClicksSelectAndShiftClicksToggle) {
  // Presses away from the grips, on the outlines.
  const int a = view_.AddNewObject(vkBox, TRect{10, 10, 50, 50});
  const int b = view_.AddNewObject(vkBox, TRect{60, 60, 90, 90});
  view_.ObjectInteract = oiEditObjects;
  std::vector<int> selected, deselected;
  view_.OnUserSelectObject = [&](platform::TObject*, int h) { selected.push_back(h); };
  view_.OnUserDeselectObject = [&](platform::TObject*, int h) { deselected.push_back(h); };
  Click(40, 10);
  ASSERT_EQ(view_.SelectedObjectsCount(), 1);
  EXPECT_EQ(view_.SelectedObject(0), a);
  Click(60, 68, iessShift);
  EXPECT_EQ(view_.SelectedObjectsCount(), 2);
  Click(60, 68, iessShift);  // deselects
  ASSERT_EQ(view_.SelectedObjectsCount(), 1);
  EXPECT_EQ(view_.SelectedObject(0), a);
  EXPECT_EQ(selected, (std::vector<int>{a, b}));
  EXPECT_EQ(deselected, (std::vector<int>{b}));
  // No pick limit: a click on empty image picks the nearest object.
  Click(97, 97);
  ASSERT_EQ(view_.SelectedObjectsCount(), 1);
  EXPECT_EQ(view_.SelectedObject(0), b);
  view_.MaxPickDistance = 2;
  Click(5, 95);
  EXPECT_EQ(view_.SelectedObjectsCount(), 0);
}

TEST_F(VectMouseTest, GripDragsResizeAndBodyDragsMoveTheSelection) {
  const struct {
    int px, py;  // press, bitmap pixels
    uint16_t shift;
    TRect rect;
  } cases[] = {
      {50, 50, 0, {10, 10, 60, 65}},        // corner grip (X2, Y2)
      {10, 10, 0, {20, 25, 50, 50}},        // corner grip (X1, Y1)
      {50, 30, 0, {10, 10, 60, 50}},        // side grip: only the right edge
      {30, 50, 0, {10, 10, 50, 65}},        // side grip: only the bottom edge
      {10, 40, 0, {20, 25, 60, 65}},        // the body moves
      {50, 50, iessAlt, {10, 10, 60, 60}},  // keeps the aspect, driven by the width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.px << "," << c.py);
    view_.RemoveAllObjects();
    const int h = view_.AddNewObject(vkBox, TRect{10, 10, 50, 50});
    view_.AddNewObject(vkBox, TRect{80, 80, 90, 90});  // not selected: stays
    view_.AddToSelection(h);
    view_.ObjectInteract = oiEditObjects;
    int changes = 0;
    view_.OnVectorialChanged = [&](platform::TObject*) { ++changes; };
    Drag(c.px, c.py, c.px + 10, c.py + 15, c.shift);
    EXPECT_EQ(Rect(h), c.rect);
    EXPECT_EQ(Rect(1), (TRect{80, 80, 90, 90}));
    EXPECT_EQ(changes, 1);
    view_.OnVectorialChanged = nullptr;
  }
}

TEST_F(VectMouseTest, ObjectsStayInsideWhenMovingOutsideIsOff) {
  const int h = view_.AddNewObject(vkBox, TRect{10, 10, 50, 50});
  view_.AddToSelection(h);
  view_.ObjectInteract = oiEditObjects;
  view_.AllowOutsideObjects = false;
  Drag(40, 10, 0, 20);  // the left edge would pass 0
  EXPECT_EQ(Rect(h), (TRect{10, 10, 50, 50}));
  view_.AllowOutsideObjects = true;
  Drag(40, 10, 0, 20);
  EXPECT_EQ(Rect(h), (TRect{-30, 20, 10, 60}));
}

TEST_F(VectMouseTest, BandSelectsTheObjectsInside) {
  view_.AddNewObject(vkBox, TRect{10, 10, 20, 20});
  view_.AddNewObject(vkBox, TRect{30, 30, 40, 40});
  view_.AddNewObject(vkBox, TRect{70, 70, 90, 90});
  view_.ObjectInteract = oiEditObjects;
  view_.MaxPickDistance = 0;
  Drag(5, 5, 50, 50);
  ASSERT_EQ(view_.SelectedObjectsCount(), 2);
  EXPECT_EQ(view_.SelectedObject(0), 0);
  EXPECT_EQ(view_.SelectedObject(1), 1);
  EXPECT_EQ(Rect(0), (TRect{10, 10, 20, 20}));  // nothing moved
}

TEST_F(VectMouseTest, EachPressTakesASnapshotThatAnUnchangedPressDrops) {
  view_.ObjAutoUndo = true;
  view_.ObjUndoLimit = 5;
  view_.ObjectInteract = oiPutBox;
  Drag(10, 10, 40, 40);
  EXPECT_EQ(view_.ObjectUndoCount(), 1);
  view_.ObjectInteract = oiEditObjects;
  Click(80, 80);  // selects, changes nothing
  EXPECT_EQ(view_.ObjectUndoCount(), 1);
  Drag(40, 40, 50, 50);  // resizes
  EXPECT_EQ(view_.ObjectUndoCount(), 2);
  EXPECT_EQ(Rect(0), (TRect{10, 10, 50, 50}));
  ASSERT_TRUE(view_.UndoObjects());
  EXPECT_EQ(Rect(0), (TRect{10, 10, 40, 40}));
  ASSERT_TRUE(view_.UndoObjects());
  EXPECT_EQ(view_.ObjectsCount(), 0);
}

TEST_F(VectMouseTest, TheShapeBeingDraggedIsShownUntilTheRelease) {
  view_.ObjAntialias = false;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) view_.GetIEBitmap()->SetPixel24(x, y, TRGB{255, 255, 255});
  view_.Update();
  view_.ObjectInteract = oiPutBox;
  const auto edgeIsDark = [&] {
    view_.Update();
    EXPECT_TRUE(view_.PrepareBackBuffer());
    const TRGB p = view_.BackBuffer()->GetPixel24(X(30), Y(50));
    return p.r < 128 && p.g < 128 && p.b < 128;
  };
  view_.MouseDown(iembLeft, iessLeft, X(10), Y(10));
  view_.MouseMove(iessLeft, X(60), Y(60));
  EXPECT_EQ(view_.ObjectsCount(), 0);
  view_.MouseMove(iessLeft, X(50), Y(50));
  EXPECT_TRUE(edgeIsDark());  // the band's bottom edge, not the box's yet
  view_.MouseUp(iembLeft, 0, X(50), Y(50));
  view_.RemoveAllObjects();
  EXPECT_FALSE(edgeIsDark());
}

TEST_F(VectMouseTest, ViewModesDropTheObjectModes) {
  view_.ObjectInteract = oiPutBox | oiEditObjects | oiNoClickCreate | oiMeasureLength;
  view_.SetMouseInteract(miSelect);
  EXPECT_EQ(view_.ObjectInteract, TIEVObjectInteract(oiNoClickCreate | oiMeasureLength));
  view_.SetMouseInteract(0);
  Drag(10, 10, 40, 40);
  EXPECT_EQ(view_.ObjectsCount(), 0);
}

}  // namespace
}  // namespace imaging

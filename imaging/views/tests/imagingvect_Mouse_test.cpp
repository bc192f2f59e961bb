// Making, selecting, moving and resizing vector objects with mouse events
// sent to the view model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ViewTestUtil.h"

namespace imaging {
namespace {

using platform::TRect;

// Drives a view model with made-up presses, moves and releases, then checks what they leave
// behind: object records, selection, undo count, events, cursor and back buffer. The fixture gives
// the view a host and a 100 x 100 picture at zoom 100, scrolled to its origin. Tests name bitmap
// pixels, which X and Y turn into client points, so they hold wherever the view places the
// picture. Most tests set ObjectInteract first, because it decides what the next press means, then
// send a gesture through Drag, Click or DoubleClick and read the records back with Rect and
// Points.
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
  // The left-button bit is set for the press and both moves and gone at the release, as a window
  // would report it. The stop halfway is a real mouse event, so a freehand polyline gets a point
  // there: (10, 80) to (30, 90) also passes (20, 85).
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
  // A complete plain click comes first and the second press carries iessDouble, so the view sees
  // two presses at one place. The polyline test relies on this adding a single point there.
  void DoubleClick(int x, int y) {
    Click(x, y);
    view_.MouseDown(iembLeft, iessLeft | iessDouble, X(x), Y(y));
    view_.MouseUp(iembLeft, iessDouble, X(x), Y(y));
  }
  void Move(int x, int y, uint16_t shift = 0) { view_.MouseMove(shift, X(x), Y(y)); }
  // Returns a copy, so the result stays valid when the view later changes or removes the object.
  std::vector<platform::TPoint> Points(int h) { return view_.GetObjectRecord(h)->Points; }
  // Gives the corners in the record's own order, without sorting them: a line drawn up and to the
  // left has Left greater than Right.
  TRect Rect(int h) {
    const TIEVRecord* r = view_.GetObjectRecord(h);
    return TRect{r->X1, r->Y1, r->X2, r->Y2};
  }
  // Declared before view_, so it is destroyed after it: the view is given this host's address in
  // SetUp.
  viewtest::FakeHost host_;
  TImagingVect view_;
};

TEST_F(VectMouseTest, DragMakesTheObjectOfTheCurrentKind) {
  // With Ctrl a line turns to the nearest 45-degree direction: from (10, 10) to (50, 14) it runs
  // 40 across and 4 down, so it ends at y = 10. A box takes its larger side for both: 20 wide and
  // 5 high becomes 20 x 20. A drag to 300 stops at 99, the last pixel of the 100.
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
    // Starts each row with no objects, so the count of 1 below speaks for this drag alone.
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
    // The handler holds references to this round's locals and the view outlives them, so it is
    // taken off before they go.
    view_.OnNewObject = nullptr;
  }
}

// A picture object made with the mouse shows the template's picture, the
// system's hand icon, and draws it: once it had no picture at all.
TEST_F(VectMouseTest, APictureMadeWithTheMouseShowsTheTemplatesPicture) {
  // The drag from 10 to 73 covers 64 pixels each way, which puts the picture's middle near (42,
  // 42), where the cross is looked for.
  view_.ObjectInteract = oiPutBitmap;
  Drag(10, 10, 73, 73);
  ASSERT_EQ(view_.ObjectsCount(), 1);
  const int entry = view_.GetObjectRecord(0)->BitmapIndex;
  ASSERT_GE(entry, 0);
  EXPECT_EQ(entry, view_.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex);
  // One use is the template's and one the new object's: the picture is shared by index and not
  // stored twice.
  EXPECT_EQ(view_.GetBitmapTableRefs(entry), 2);
  TIEBitmap out(100, 100, ie24RGB);
  // Green appears nowhere among the expected colours, so a white corner proves that the picture
  // was painted there and is not just the untouched ground.
  out.Fill(0x00FF00);
  view_.DrawObjectsOnBitmap(&out, IEV_ALL, false);
  const TRGB centre = out.GetPixel24(42, 42), corner = out.GetPixel24(11, 11);
  EXPECT_EQ(centre, (TRGB{255, 255, 255})) << "the white cross";
  const TRGB disc = out.GetPixel24(42, 20);
  EXPECT_GT(disc.r, 150);
  EXPECT_LT(disc.g, 80);
  EXPECT_EQ(corner, (TRGB{255, 255, 255})) << "white around the disc";
}

// Objects read from a stream take the place of those that shared the
// template's picture: the template alone uses it then. A count kept from
// before once wrote the unused picture into every later stream.
TEST_F(VectMouseTest, ReadObjectsLeaveTheTemplatesPictureToTheTemplate) {
  // A view that never held an object gives the reference bytes: later the used view, once emptied,
  // must write exactly the same.
  TImagingVect fresh;
  platform::TMemoryStream empty;
  fresh.SaveObjectsToStream(empty);
  const std::string emptyBytes(reinterpret_cast<const char*>(empty.Memory()),
                               static_cast<size_t>(empty.Size()));
  view_.ObjAutoUndo = true;
  view_.ObjUndoLimit = 5;
  view_.ObjectInteract = oiPutBitmap;
  for (int i = 0; i < 3; ++i) Drag(10 + i, 10, 40 + i, 40);
  ASSERT_EQ(view_.ObjectsCount(), 3);
  // A pointer and not a copy of the number, so each check below uses the index the template has at
  // that moment, also after an undo or a load.
  const int* templateEntry = &view_.GetObjectRecord(IEV_TEMPLATE)->BitmapIndex;
  // Three drawn pictures and the template itself make four uses of one entry.
  ASSERT_EQ(view_.GetBitmapTableRefs(*templateEntry), 4);

  // An undo reads the snapshot of two pictures, which share their own entry.
  ASSERT_TRUE(view_.UndoObjects());
  // The third press took its snapshot while two pictures existed, so the undo brings back two.
  // They come with an entry of their own, used twice, and the template's count falls from 4 to 1.
  ASSERT_EQ(view_.ObjectsCount(), 2);
  EXPECT_EQ(view_.GetBitmapTableRefs(*templateEntry), 1);
  EXPECT_NE(view_.GetObjectRecord(0)->BitmapIndex, *templateEntry);
  EXPECT_EQ(view_.GetBitmapTableRefs(view_.GetObjectRecord(0)->BitmapIndex), 2);

  empty.SetPosition(0);
  ASSERT_TRUE(view_.LoadObjectsFromStream(empty));
  EXPECT_EQ(view_.ObjectsCount(), 0);
  EXPECT_EQ(view_.GetBitmapTableRefs(*templateEntry), 1);
  platform::TMemoryStream again;
  view_.SaveObjectsToStream(again);
  // The sizes must agree before the bytes are compared, because the comparison reads
  // emptyBytes.size() bytes from the second stream and would run past its end if that were
  // shorter.
  ASSERT_EQ(again.Size(), empty.Size());  // no picture in the table
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(again.Memory()), emptyBytes.size()) ==
              emptyBytes);
  // New pictures share the template's entry again.
  Drag(10, 10, 40, 40);
  EXPECT_EQ(view_.GetObjectRecord(0)->BitmapIndex, *templateEntry);
  EXPECT_EQ(view_.GetBitmapTableRefs(*templateEntry), 2);
}

TEST_F(VectMouseTest, ClickMakesATemplateSizedObjectUnlessClicksCreateNothing) {
  // Before any drag a click gives 64 pixels each way, 10 to 73. The drag from (0, 0) to (20, 30)
  // then sets the size for later clicks: (50, 50) gives (70, 80) as the far corner. Centred, half
  // of it goes to each side: 50 - 10 = 40 and 50 - 15 = 35.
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
  // Both lists collect handles in the order the events arrive, so they show which clicks raised an
  // event as well as the final selection.
  std::vector<int> selected, deselected;
  view_.OnUserSelectObject = [&](platform::TObject*, int h) { selected.push_back(h); };
  view_.OnUserDeselectObject = [&](platform::TObject*, int h) { deselected.push_back(h); };
  // The grips of this box lie at 10, 30 and 50 along its top edge, so x = 40 hits the outline
  // between two of them.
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
  // The plain click replaces the selection: a was selected before and only b is now. From (97, 97)
  // the corner (90, 90) of b is about 10 pixels away, and a is much further.
  ASSERT_EQ(view_.SelectedObjectsCount(), 1);
  EXPECT_EQ(view_.SelectedObject(0), b);
  // With a limit of 2 pixels the press at (5, 95) is too far from both boxes to pick one, and a
  // plain click that picks nothing clears the selection.
  view_.MaxPickDistance = 2;
  Click(5, 95);
  EXPECT_EQ(view_.SelectedObjectsCount(), 0);
}

TEST_F(VectMouseTest, GripDragsResizeAndBodyDragsMoveTheSelection) {
  // Each drag goes 10 right and 15 down. A corner grip moves the two edges that meet there, a side
  // grip ignores the movement along its edge, and a press elsewhere on the outline shifts all four
  // edges. With Alt the square box grows from 40 to 50 wide, so its height becomes 50 too and Y2
  // is 60, not 65.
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
    // Its handle is 1, since handles start again from 0 after RemoveAllObjects. The check on
    // Rect(1) below depends on this order of adding.
    view_.AddNewObject(vkBox, TRect{80, 80, 90, 90});  // not selected: stays
    view_.AddToSelection(h);
    view_.ObjectInteract = oiEditObjects;
    int changes = 0;
    // Set only after the boxes are added, so that it counts the drag alone. The drag has two moves
    // but must report one change.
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
  // The drag asks for 40 left and 10 down. Its halfway stop already puts the left edge at 10 - 20
  // = -10, so both moves are refused, and refused whole: the top edge stays at 10 although moving
  // down alone would fit.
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
  // Without a limit a press picks the nearest object however far off, as the click test above
  // shows. At 0 the press on empty picture picks nothing and can start the selection band.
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
  // The press stores the empty scene before the box is made, which is what the second undo at the
  // end restores.
  Drag(10, 10, 40, 40);
  EXPECT_EQ(view_.ObjectUndoCount(), 1);
  view_.ObjectInteract = oiEditObjects;
  Click(80, 80);  // selects, changes nothing
  EXPECT_EQ(view_.ObjectUndoCount(), 1);
  // The box made by the drag is selected, so the press at (40, 40) takes its corner grip. The
  // snapshot stored here holds the box at its old size, and the first undo brings that back.
  Drag(40, 40, 50, 50);  // resizes
  EXPECT_EQ(view_.ObjectUndoCount(), 2);
  EXPECT_EQ(Rect(0), (TRect{10, 10, 50, 50}));
  ASSERT_TRUE(view_.UndoObjects());
  EXPECT_EQ(Rect(0), (TRect{10, 10, 40, 40}));
  ASSERT_TRUE(view_.UndoObjects());
  EXPECT_EQ(view_.ObjectsCount(), 0);
}

TEST_F(VectMouseTest, TheShapeBeingDraggedIsShownUntilTheRelease) {
  view_.SetObjAntialias(false);
  // The picture is made white so that a dark pixel can only come from the drawn outline.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) view_.GetIEBitmap()->SetPixel24(x, y, TRGB{255, 255, 255});
  view_.Update();
  view_.ObjectInteract = oiPutBox;
  // Samples the middle of the bottom edge of a box from (10, 10) to (50, 50), after forcing the
  // back buffer to be drawn again.
  const auto edgeIsDark = [&] {
    view_.Update();
    EXPECT_TRUE(view_.PrepareBackBuffer());
    const TRGB p = view_.BackBuffer()->GetPixel24(X(30), Y(50));
    return p.r < 128 && p.g < 128 && p.b < 128;
  };
  view_.MouseDown(iembLeft, iessLeft, X(10), Y(10));
  view_.MouseMove(iessLeft, X(60), Y(60));
  // The move to 60 goes too far on purpose: the outline must come back with the mouse to 50, and
  // no object may exist before the release.
  EXPECT_EQ(view_.ObjectsCount(), 0);
  view_.MouseMove(iessLeft, X(50), Y(50));
  EXPECT_TRUE(edgeIsDark());  // the band's bottom edge, not the box's yet
  view_.MouseUp(iembLeft, 0, X(50), Y(50));
  // Removes the box that the release made, so that a dark pixel left over could only belong to the
  // drag outline.
  view_.RemoveAllObjects();
  EXPECT_FALSE(edgeIsDark());
}

TEST_F(VectMouseTest, ClicksAndDragsBuildPolylines) {
  using P = platform::TPoint;
  view_.ObjectInteract = oiPutPolyline;
  int newEvents = 0;
  view_.OnNewObject = [&](platform::TObject*, int) { ++newEvents; };
  Click(10, 10);
  Move(30, 40);  // moves between clicks add nothing
  Click(50, 10);
  Click(95, 14, iessCtrl);  // kept level with the last point
  // The polyline is already in the list from its first click, which the count of 1 below shows,
  // but OnNewObject waits until the double click ends it.
  EXPECT_EQ(newEvents, 0);
  ASSERT_EQ(view_.ObjectsCount(), 1);
  DoubleClick(60, 60);
  EXPECT_EQ(newEvents, 1);
  EXPECT_EQ(Points(0), (std::vector<P>{{10, 10}, {50, 10}, {95, 10}, {60, 60}}));
  EXPECT_EQ(Rect(0), (TRect{10, 10, 95, 60}));
  ASSERT_EQ(view_.SelectedObjectsCount(), 1);
  EXPECT_EQ(view_.SelectedObject(0), 0);
  // Ended by the release, a drag draws freehand.
  view_.PolylineEnding = 2;
  // Press, halfway stop and end give the three points. The release comes at the same place as the
  // last move and adds no fourth.
  Drag(10, 80, 30, 90);
  ASSERT_EQ(view_.ObjectsCount(), 2);
  EXPECT_EQ(newEvents, 2);
  EXPECT_EQ(Points(1), (std::vector<P>{{10, 80}, {20, 85}, {30, 90}}));
  // Removing every object drops the polyline being built.
  view_.PolylineEnding = 0;
  Click(5, 5);
  view_.RemoveAllObjects();
  Click(7, 7);
  DoubleClick(9, 20);
  // Only the points clicked after the removal are left; (5, 5) from the dropped polyline must not
  // turn up in the new one.
  ASSERT_EQ(view_.ObjectsCount(), 1);
  EXPECT_EQ(Points(0), (std::vector<P>{{7, 7}, {9, 20}}));
}

TEST_F(VectMouseTest, ThreeClicksMakeAnAngle) {
  using P = platform::TPoint;
  view_.SetObjAntialias(false);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) view_.GetIEBitmap()->SetPixel24(x, y, TRGB{255, 255, 255});
  view_.ObjectInteract = oiPutAngle;
  int newEvents = 0;
  view_.OnNewObject = [&](platform::TObject*, int) { ++newEvents; };
  Click(10, 60);
  Click(40, 40);
  Move(70, 20);
  EXPECT_EQ(newEvents, 0);
  // The second side follows the mouse before the third click.
  ASSERT_TRUE(view_.PrepareBackBuffer());
  // Bitmap point (55, 30) is halfway between the vertex (40, 40) and the mouse at (70, 20), so it
  // lies on the side not yet clicked. The sum below asks for an average channel value under 128 on
  // a white picture.
  const TRGB mid = view_.BackBuffer()->GetPixel24(X(55), Y(30));
  EXPECT_LT(int(mid.r) + mid.g + mid.b, 3 * 128);
  Click(70, 20);
  EXPECT_EQ(newEvents, 1);
  ASSERT_EQ(view_.ObjectsCount(), 1);
  const TIEVRecord* a = view_.GetObjectRecord(0);
  EXPECT_EQ(a->Kind, vkAngle);
  EXPECT_EQ(a->AnglePoints[0], (P{10, 60}));
  EXPECT_EQ(a->AnglePoints[1], (P{40, 40}));
  EXPECT_EQ(a->AnglePoints[2], (P{70, 20}));
  EXPECT_EQ(Rect(0), (TRect{10, 20, 70, 60}));
  // The bounds are centred on the vertex (50, 30), not fitted round the three points: (20, 90) is
  // 30 and 60 away, which gives 50 - 30 to 50 + 30 and 30 - 60 to 30 + 60. The first point at x =
  // 10 falls outside them.
  EXPECT_EQ(AngleBounds({P{10, 10}, P{50, 30}, P{20, 90}}), (TRect{20, -30, 80, 90}));
  // Ctrl keeps the next side on a 45-degree direction.
  Click(10, 10);
  // From (10, 10) this is 35 across and 3 down, nearest to level, so the vertex is put at (45,
  // 10).
  Click(45, 13, iessCtrl);
  Click(80, 80);
  EXPECT_EQ(view_.GetObjectRecord(1)->AnglePoints[1], (P{45, 10}));
  EXPECT_EQ(newEvents, 2);
}

TEST_F(VectMouseTest, PointsOfTheSelectedPolylineAreDraggedRemovedAndInserted) {
  using P = platform::TPoint;
  // A plain drag on a point moves it, a Ctrl click on a point removes it, and a click on a segment
  // inserts a point there. The third row is the refusal: a polyline of two points keeps both.
  const struct {
    int count;  // points of the polyline, from (10,10) (50,10) (50,50)
    int px, py, rx, ry;
    uint16_t shift;
    std::vector<P> points;
  } cases[] = {
      {3, 50, 10, 60, 20, 0, {{10, 10}, {60, 20}, {50, 50}}},
      {3, 50, 10, 50, 10, iessCtrl, {{10, 10}, {50, 50}}},
      {2, 50, 10, 50, 10, iessCtrl, {{10, 10}, {50, 10}}},  // two points stay
      {3, 30, 10, 30, 10, 0, {{10, 10}, {30, 10}, {50, 10}, {50, 50}}},
  };
  const P all[] = {{10, 10}, {50, 10}, {50, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " " << c.px << "," << c.py << " " << c.shift);
    view_.RemoveAllObjects();
    // Empties the undo list so that each row counts from 0. Undo is also switched on only after
    // the polyline is built, so that building it leaves no snapshot.
    view_.ClearObjectUndo();
    const int h = view_.AddNewObject(vkPolyline, TRect{0, 0, 0, 0});
    for (int i = 0; i < c.count; ++i) view_.AddPolylinePoint(h, all[i].X, all[i].Y);
    view_.AddToSelection(h);
    ASSERT_TRUE(view_.PrepareBackBuffer());  // the points as drawn
    view_.ObjectInteract = oiEditPolyline | oiEditObjects;
    view_.ObjAutoUndo = true;
    view_.ObjUndoLimit = 5;
    int changes = 0;
    view_.OnVectorialChanged = [&](platform::TObject*) { ++changes; };
    if (c.px == c.rx && c.py == c.ry)
      Click(c.px, c.py, c.shift);
    else
      Drag(c.px, c.py, c.rx, c.ry, c.shift);
    EXPECT_EQ(Points(h), c.points);
    // Either the number of points differs or the drag moved one; each dragging row changes x, so
    // comparing x is enough. The refused removal is neither, and must raise no event and keep no
    // snapshot.
    const bool changed = c.points.size() != size_t(c.count) || c.px != c.rx;
    EXPECT_EQ(changes, changed ? 1 : 0);
    EXPECT_EQ(view_.ObjectUndoCount(), changed ? 1 : 0);
    view_.OnVectorialChanged = nullptr;
    view_.ObjAutoUndo = false;
  }
}

TEST_F(VectMouseTest, DragLengthMeasuresWithoutMakingAnObject) {
  view_.ObjectInteract = oiDragLength;
  double measured = -1;
  view_.OnDragLenEnd = [&](platform::TObject*, double v) { measured = v; };
  Drag(0, 50, 99, 50);
  // The distance is counted in pixels with both ends included: 99 - 0 + 1 = 100 across and 1 down.
  // A click without movement therefore measures 1 by 1, the square root of 2, and not 0.
  EXPECT_NEAR(measured, std::sqrt(100.0 * 100 + 1), 1e-9);  // both end pixels count
  Click(20, 20);
  EXPECT_NEAR(measured, std::sqrt(2.0), 1e-9);
  EXPECT_EQ(view_.ObjectsCount(), 0);
}

TEST_F(VectMouseTest, TheCursorShowsWhatAPressWouldGrab) {
  const int box = view_.AddNewObject(vkBox, TRect{10, 10, 50, 50});
  const int poly = view_.AddNewObject(vkPolyline, TRect{0, 0, 0, 0});
  for (const platform::TPoint p : {platform::TPoint{60, 60}, {90, 60}, {90, 90}})
    view_.AddPolylinePoint(poly, p.X, p.Y);
  int over = -1;
  view_.OnObjectOver = [&](platform::TObject*, int h) { over = h; };
  // The same place can give another cursor depending on what is selected, on the mode and on Ctrl,
  // so each row sets all of them. The body row at (50, 20) is on the right edge, 10 pixels from
  // the grips at y = 10 and y = 30.
  const struct {
    int selected;
    TIEVObjectInteract mode;
    int x, y;
    uint16_t shift;
    platform::TCursor cursor;
  } cases[] = {
      {box, oiEditObjects, 10, 10, 0, 1786},           // first corner
      {box, oiEditObjects, 50, 10, 0, 1788},           // other corner
      {box, oiEditObjects, 10, 30, 0, 1789},           // left side
      {box, oiEditObjects, 30, 50, 0, 1787},           // bottom side
      {box, oiEditObjects, 30, 10, 0, 1787},           // top side
      {box, oiEditObjects, 50, 20, 0, 1790},           // the body
      {box, oiEditObjects, 80, 20, 0, 1785},           // nothing: the view's own
      {poly, oiEditPolyline, 90, 60, 0, 1790},         // a point
      {poly, oiEditPolyline, 90, 60, iessCtrl, 1792},  // a point to remove
      {poly, oiEditPolyline, 75, 60, 0, 1791},         // a segment
      {poly, oiEditPolyline, 20, 20, 0, 1785},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.shift);
    view_.ClearSelection();
    view_.AddToSelection(c.selected);
    ASSERT_TRUE(view_.PrepareBackBuffer());
    view_.ObjectInteract = c.mode;
    Move(c.x, c.y, c.shift);
    EXPECT_EQ(view_.ShownCursor(), c.cursor);
  }
  // The last row has the polyline selected, yet the box is reported: this event goes by distance
  // and not by selection.
  EXPECT_EQ(over, box);  // the nearest object under the last move
}

TEST_F(VectMouseTest, DraggingPastTheEdgeScrollsAndTheObjectFollows) {
  view_.SetZoom(300);  // 300 x 300 in a client of 150
  view_.SetViewXY(0, 0);
  const int h = view_.AddNewObject(vkBox, TRect{10, 10, 20, 20});
  view_.AddToSelection(h);
  view_.ObjectInteract = oiEditObjects;
  // Client points are written out here because X and Y would give other answers once the view
  // scrolls. At zoom 300 a bitmap pixel is 3 client pixels wide, so 38 / 3 gives column 12 and 30
  // / 3 gives row 10.
  view_.MouseDown(iembLeft, iessLeft, 38, 30);  // on the top edge, bitmap (12, 10)
  view_.MouseMove(iessLeft, 100, 30);
  view_.MouseMove(iessLeft, 160, 30);  // past the right edge
  view_.MouseUp(iembLeft, 0, 160, 30);
  ASSERT_GT(view_.ViewX(), 0);
  // The box keeps its place under the mouse, which the limit holds at the
  // last client column.
  const int under = view_.ScreenToBitmapX(149);
  // The box must have moved as far as the bitmap column under the mouse, counted from column 12
  // where it was grabbed. One pixel of tolerance allows for rounding at this zoom.
  EXPECT_NEAR(Rect(h).Left - 10, under - 12, 1);
  EXPECT_EQ(Rect(h).Top, 10);
}

TEST_F(VectMouseTest, TheMeasureHintShowsTheDraggedLengthUntilTheRelease) {
  // Plain white, so that the colour searched for below can come from the hint only and not from
  // the test pattern.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) view_.GetIEBitmap()->SetPixel24(x, y, TRGB{255, 255, 255});
  const auto hintShown = [&] {
    EXPECT_TRUE(view_.PrepareBackBuffer());
    TIEBitmap* b = view_.BackBuffer();
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x)
        if (b->GetPixel24(x, y) == (TRGB{0x60, 0xFF, 0xFF})) return true;
    return false;
  };
  // The drag spans 100 pixels. At 254 dots per inch a pixel is 25.4 / 254 = 0.1 mm, which makes
  // 10.00 mm.
  const struct {
    TIEVObjectInteract mode;
    TIEUnits unit;
    std::string text;
  } cases[] = {
      {oiDragLength, ieuPIXELS, "100.00 pixels"},
      {oiDragLength, ieuMILLIMETERS, "10.00 mm"},  // 254 dots per inch
      // an empty selection measures 0: the last value stays
      {oiDragLength | oiMeasureArea, ieuMILLIMETERS, "10.00 mm\u00b2"},
  };
  view_.SetDpi(254, 254);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    view_.ObjectInteract = c.mode;
    view_.SetMUnit(c.unit);
    std::string shown;
    int presented = 0;
    view_.OnMeasureHint = [&](platform::TObject*, const std::string& t, double) { shown = t; };
    view_.OnPresentMeasure = [&](platform::TObject*, const std::string&, double, TIEVMeasureType) {
      ++presented;
    };
    view_.MouseDown(iembLeft, iessLeft, X(0), Y(50));
    // A press alone shows no hint; it takes a move to have a length to show.
    EXPECT_FALSE(hintShown());
    view_.MouseMove(iessLeft, X(99), Y(50));
    EXPECT_EQ(shown, c.text);
    EXPECT_EQ(presented, 1);
    EXPECT_TRUE(view_.MeasureHintVisible());
    EXPECT_TRUE(hintShown());
    view_.MouseUp(iembLeft, 0, X(99), Y(50));
    EXPECT_FALSE(view_.MeasureHintVisible());
    EXPECT_FALSE(hintShown());
  }
}

// Each measure setting changed while a length is dragged shows in the hint
// at once and updates the view: they were plain fields once.
TEST_F(VectMouseTest, MeasureSettingsShowAtOnceInTheHint) {
  view_.SetDpi(254, 254);
  view_.SetMUnit(ieuMILLIMETERS);
  view_.ObjectInteract = oiDragLength;
  std::string shown;
  int hints = 0;
  view_.OnMeasureHint = [&](platform::TObject*, const std::string& t, double) {
    shown = t;
    ++hints;
  };
  view_.MouseDown(iembLeft, iessLeft, X(0), Y(50));
  view_.MouseMove(iessLeft, X(99), Y(50));
  ASSERT_EQ(shown, "10.00 mm");
  // The settings add up from row to row, so the order matters. The drag is 100 by 1 pixels, 10 by
  // 0.1 mm. Scale 2 makes 20 by 0.2, or 20.001. Half the vertical resolution makes 20 by 0.4, or
  // 20.004, and half the horizontal 40 by 0.4, or 40.002.
  const struct {
    const char* change;
    std::function<void()> apply;
    std::string text;
  } cases[] = {
      {"digits", [&] { view_.SetFloatDigits(3); }, "10.000 mm"},
      {"scale", [&] { view_.SetMeasureScale(2); }, "20.001 mm"},
      {"dpi y", [&] { view_.SetDpiY(127); }, "20.004 mm"},
      {"dpi x", [&] { view_.SetDpiX(127); }, "40.002 mm"},
      {"precision", [&] { view_.SetFloatPrecision(7); }, "40.002 mm"},
      {"unit", [&] { view_.SetMUnit(ieuCENTIMETERS); }, "4.000 cm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const int before = hints;
    c.apply();
    // Exactly one new hint for each setting, without any mouse event between, even where the text
    // stays the same, as with the precision.
    EXPECT_EQ(hints, before + 1);
    EXPECT_EQ(shown, c.text);
  }
  view_.MouseUp(iembLeft, 0, X(99), Y(50));
  // Without a hint each still updates the view for its rulers and angles.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const int invalidations = host_.invalidations;
    // The first loop already set these same values, so a setter must update the view even when
    // nothing changes.
    c.apply();
    EXPECT_GT(host_.invalidations, invalidations);
  }
  EXPECT_EQ(view_.MeasureScale(), 2);
  EXPECT_EQ(view_.FloatDigits(), 3);
  EXPECT_EQ(view_.FloatPrecision(), 7);
}

TEST_F(VectMouseTest, ViewModesDropTheObjectModes) {
  // Two of these modes make or edit objects; the other two only adjust or measure, and those
  // survive the switch to a view mode.
  view_.ObjectInteract = oiPutBox | oiEditObjects | oiNoClickCreate | oiMeasureLength;
  view_.SetMouseInteract(miSelect);
  EXPECT_EQ(view_.ObjectInteract, TIEVObjectInteract(oiNoClickCreate | oiMeasureLength));
  // Leaving the view mode does not bring the dropped modes back, so the drag makes no box.
  view_.SetMouseInteract(0);
  Drag(10, 10, 40, 40);
  EXPECT_EQ(view_.ObjectsCount(), 0);
}

}  // namespace
}  // namespace imaging

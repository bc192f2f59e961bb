// How the vector view draws on the screen beyond the objects themselves:
// grips (shapes, the centre diamond, a picture), the marks on polyline
// points, only the objects in view, plain drawing while the button is held,
// objects drawn large and scaled down without the vector painter, and a
// new drawing quality drawing them again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

class VectGripsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.SetHost(&host_);
    TIEBitmap* b = view_.GetIEBitmap();
    b->Allocate(100, 100, ie24RGB);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) b->SetPixel24(x, y, TRGB{255, 255, 255});
    view_.SetZoom(100);
    view_.SetViewXY(0, 0);
    view_.Update();
  }
  int X(int bx) { return view_.BitmapToScreenX(bx); }
  int Y(int by) { return view_.BitmapToScreenY(by); }
  TRGB At(int bx, int by) {
    view_.Update();
    EXPECT_TRUE(view_.PrepareBackBuffer());
    return view_.BackBuffer()->GetPixel24(X(bx), Y(by));
  }
  int AddBox(int x1, int y1, int x2, int y2) {
    TIEVRecord r;
    r.Kind = vkBox;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    return view_.AddObject(r);
  }
  viewtest::FakeHost host_;
  TImagingVect view_;
};

TEST_F(VectGripsTest, TheCentreDiamondIsDrawnOnlyWithTheCentreGrip) {
  view_.AddToSelection(AddBox(20, 20, 60, 60));
  EXPECT_EQ(At(40, 40), (TRGB{255, 255, 255}));
  view_.CenterGrip = true;
  const TRGB c = At(40, 40);  // the grip brush, a light yellow
  EXPECT_LT(c.b, 235);
  EXPECT_GT(c.r, 240);
  // A press on the diamond takes the centre grip.
  int grip = 0;
  EXPECT_EQ(view_.GripAt(X(40), Y(40), grip), 0);
  EXPECT_EQ(grip, 3);
}

TEST_F(VectGripsTest, AGripPictureTakesThePlaceOfTheShapesAndSetsTheGripSize) {
  view_.CenterGrip = true;
  view_.AddToSelection(AddBox(20, 20, 60, 60));
  TIEBitmap pic(9, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) pic.SetPixel24(x, y, TRGB{0, 200, 0});
  view_.SetObjGripImage(&pic);
  EXPECT_EQ(view_.GripSize, 4);
  const std::pair<int, int> grips[] = {{20, 20}, {60, 60}, {40, 20}, {40, 40}};
  for (auto [x, y] : grips) {
    SCOPED_TRACE(x * 1000 + y);
    EXPECT_EQ(At(x, y), (TRGB{0, 200, 0}));
    EXPECT_EQ(At(x + 4, y + 2), (TRGB{0, 200, 0}));
  }
  view_.SetObjGripImage(nullptr);
  EXPECT_EQ(view_.ObjGripImage(), nullptr);
  EXPECT_NE(At(40, 20), (TRGB{0, 200, 0}));
}

TEST_F(VectGripsTest, PolylinePointsAreMarkedWhilePointsAreEdited) {
  TIEVRecord r;
  r.Kind = vkPolyline;
  r.PenColor = platform::clBlue;
  const int h = view_.AddObject(r);
  view_.AddPolylinePoint(h, 10, 10);
  view_.AddPolylinePoint(h, 80, 20);
  view_.AddPolylinePoint(h, 40, 70);
  view_.AddToSelection(h);
  view_.GripSize = 0;
  view_.ObjectInteract = oiEditObjects;
  const TRGB plain = At(40, 70);
  EXPECT_NE(plain, (TRGB{0, 0, 255}));
  view_.ObjectInteract = oiEditPolyline;
  EXPECT_EQ(At(40, 70), (TRGB{0, 0, 255}));  // red inside a black ring
  EXPECT_EQ(At(80, 20), (TRGB{0, 0, 255}));
  // Only while one polyline alone is selected.
  view_.AddToSelection(AddBox(90, 90, 95, 95));
  EXPECT_NE(At(40, 70), (TRGB{0, 0, 255}));
}

TEST_F(VectGripsTest, OnlyObjectsOverTheShownImageAreDrawn) {
  AddBox(2, 2, 10, 10);
  AddBox(80, 80, 90, 90);
  view_.Update();
  view_.PrepareBackBuffer();
  EXPECT_EQ(view_.DrawnObjectsCount(), 2);
  view_.SetZoom(400);  // 150 client pixels show 37 of the image's
  view_.SetViewXY(0, 0);
  view_.Update();
  view_.PrepareBackBuffer();
  EXPECT_EQ(view_.DrawnObjectsCount(), 1);
  // A picture of the objects draws them all.
  TIEBitmap out(100, 100, ie24RGB);
  out.Fill(0xFFFFFF);
  view_.DrawObjectsOnBitmap(&out);
  EXPECT_LT(out.GetPixel24(80, 85).g, 128);
}

TEST_F(VectGripsTest, HeldButtonDrawsPlainlyUntilShortlyAfterTheRelease) {
  platform::EnsureWidgetApplication();
  TIEVRecord r;
  r.Kind = vkBox;
  r.X1 = 20;
  r.Y1 = 20;
  r.X2 = 40;
  r.Y2 = 40;
  r.BrushStyle = platform::bsSolid;
  r.BrushColor = platform::clRed;
  r.Shadow.Enabled = true;
  r.Shadow.OffsetX = r.Shadow.OffsetY = 8;
  view_.AddObject(r);
  const auto shadowed = [&] { return At(46, 46).g < 200; };
  EXPECT_TRUE(shadowed());
  view_.ObjectInteract = oiEditObjects;
  view_.MouseDown(iembLeft, iessLeft, X(80), Y(80));
  EXPECT_FALSE(shadowed());  // the first drawing with the button held starts it
  EXPECT_TRUE(view_.FastDrawingNow());
  view_.MouseUp(iembLeft, 0, X(80), Y(80));
  QElapsedTimer clock;
  clock.start();
  while (view_.FastDrawingNow() && clock.elapsed() < 60000) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  EXPECT_FALSE(view_.FastDrawingNow());
  EXPECT_TRUE(shadowed());
}

TEST_F(VectGripsTest, ANewDrawingQualityDrawsTheObjectsAgain) {
  TIEVRecord line;
  line.Kind = vkLine;
  line.X1 = 10;
  line.Y1 = 10;
  line.X2 = 90;
  line.Y2 = 37;
  view_.AddObject(line);
  const auto softPixels = [&] {
    At(0, 0);
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        const int g = view_.BackBuffer()->GetPixel24(X(x), Y(y)).g;
        n += g > 40 && g < 215;
      }
    return n;
  };
  EXPECT_GT(softPixels(), 20);
  struct Case {
    const char* what;
    std::function<void()> set;
  } cases[] = {{"antialias off", [&] { view_.SetObjAntialias(false); }},
               {"pen widths fixed", [&] { view_.SetZoomObjectsWidth(false); }},
               {"another picture filter", [&] { view_.SetBitmapResampleFilter(1); }}};
  for (const Case& k : cases) {
    ASSERT_TRUE(view_.PrepareBackBuffer());
    ASSERT_FALSE(view_.BackBufferDirty());
    k.set();
    EXPECT_TRUE(view_.BackBufferDirty()) << k.what;
    ASSERT_TRUE(view_.PrepareBackBuffer());
    k.set();  // the same value again changes nothing
    EXPECT_FALSE(view_.BackBufferDirty()) << k.what;
  }
  EXPECT_EQ(softPixels(), 0);  // drawn again without antialiasing
}

TEST(VectSupersampleTest, WithoutTheVectorPainterObjectsAreDrawnLargeAndScaledDown) {
  const bool allowed = GdiPlusAllowed;
  GdiPlusAllowed = false;
  TImagingVect v;
  TIEVRecord line;
  line.Kind = vkLine;
  line.X1 = 2;
  line.Y1 = 3;
  line.X2 = 97;
  line.Y2 = 41;
  v.AddObject(line);
  const auto grays = [&](bool antialias) {
    TIEBitmap out(100, 50, ie24RGB);
    out.Fill(0xFFFFFF);
    v.DrawObjectsOnBitmap(&out, IEV_ALL, antialias);
    int n = 0, dark = 0;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) {
        const int g = out.GetPixel24(x, y).g;
        n += g > 40 && g < 215;
        dark += g < 128;
      }
    EXPECT_GT(dark, 40);  // the line is there either way
    return n;
  };
  EXPECT_EQ(grays(false), 0);
  EXPECT_GT(grays(true), 40);
  EXPECT_FALSE(v.BitmapAntialias());  // switched on for the picture alone
  GdiPlusAllowed = allowed;
}

}  // namespace
}  // namespace imaging

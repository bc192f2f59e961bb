/*
 * Tests the layer collection's mouse routing, its notifications and the placement of rotated
 * bitmap layers, without a window. Small recorders turn calls into strings, so one comparison
 * checks both which calls came and in what order. Layers register with their collection on
 * construction and withdraw on destruction. Viewport scale and shift come from callbacks, which
 * lets a test stand in for the control.
 */
#include "bitmap32/BM32_Layers.h"

#include <gtest/gtest.h>

#include <string>

namespace bm32 {
namespace {

using platform::mbLeft;
using platform::mbRight;

class BoxLayer : public TCustomLayer {
 public:
  explicit BoxLayer(TLayerCollection* c) : TCustomLayer(c) { SetMouseEvents(true); }
  // One descriptor serves all instances and is built on the first call. Its factory function lets
  // a layer be created from the descriptor alone.
  static const TLayerClass& Class() {
    static const TLayerClass c{"BoxLayer", [](TLayerCollection* l) { return new BoxLayer(l); }};
    return c;
  }
  const TLayerClass& LayerClass() const override { return Class(); }
  // The box is half-open: 49 hits and 50 misses.
  bool HitTest(int x, int y) override {
    return x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom;
  }
  void MouseDown(TMouseButton, TShiftState, int, int) override { log += "d"; }
  void MouseMove(TShiftState, int, int) override { log += "m"; }
  void MouseUp(TMouseButton, TShiftState, int, int) override { log += "u"; }
  TRect box{0, 0, 50, 50};
  std::string log;
};

// Joins a collection's notifications into one string. Create it after the setup whose notices
// should stay out of the log. The handlers capture this, so a copy of the object would record
// nothing.
struct Events {
  explicit Events(TLayerCollection& c) {
    c.OnChanging = [this](TObject*) { log += "changing "; };
    c.OnChange = [this](TObject*) { log += "change "; };
    c.OnLayerChange = [this](TObject*, TCustomLayer*) { log += "layer "; };
    c.OnListChange = [this](TObject*, TLayerListAction a, TCustomLayer*, int i) {
      // Writes action and index, for example "list2:1" for action 2 at index 1.
      log += "list" + std::to_string(a) + ":" + std::to_string(i) + " ";
    };
  }
  std::string log;
};

TEST(Layers, TopmostCapturesAndKeepsTheMouseUntilAllButtonsAreUp) {
  TLayerCollection c;
  auto* low = c.Add<BoxLayer>();
  auto* high = c.Add<BoxLayer>();
  // Both boxes cover (10, 10); the layer added last lies on top and wins.
  EXPECT_EQ(c.MouseDown(mbLeft, 0, 10, 10), high);
  EXPECT_EQ(c.MouseListener(), high);
  EXPECT_EQ(c.MouseMove(0, 500, 500), high);  // outside, still the listener
  c.MouseDown(mbRight, 0, 10, 10);
  // The right button is still down, so the capture must survive this release. It ends with the
  // next one, although that happens outside the box.
  c.MouseUp(mbLeft, 0, 10, 10);
  EXPECT_EQ(c.MouseListener(), high);
  c.MouseUp(mbRight, 0, 600, 10);
  EXPECT_EQ(c.MouseListener(), nullptr);
  EXPECT_EQ(high->log, "dmduu");
  EXPECT_EQ(low->log, "");
  EXPECT_EQ(c.MouseMove(0, 500, 500), nullptr);
}

TEST(Layers, NoCaptureLayerIsReportedButGetsNoMouseDown) {
  TLayerCollection c;
  auto* l = c.Add<BoxLayer>();
  l->SetLayerOptions(l->LayerOptions() | LayerNoCapture);
  // The hit is returned to the caller, but without a listener the next move is hit-tested afresh
  // and finds nothing at (80, 80).
  EXPECT_EQ(c.MouseDown(mbLeft, 0, 10, 10), l);
  EXPECT_EQ(c.MouseListener(), nullptr);
  EXPECT_EQ(c.MouseMove(0, 80, 80), nullptr);  // hit-tested again
  EXPECT_EQ(l->log, "");
}

TEST(Layers, HidingAndShowingNotifyInOrder) {
  TLayerCollection c;
  auto* l = c.Add<BoxLayer>();
  Events e(c);
  l->SetVisible(false);
  EXPECT_EQ(e.log, "changing layer change ");
  e.log.clear();
  l->SetVisible(true);
  EXPECT_EQ(e.log, "layer change change ");
  e.log.clear();
  l->SetLayerOptions(l->LayerOptions() | LayerNoUpdate);
  // Muted, as is the closing notice of the option change, because LayerNoUpdate is already set by
  // then.
  l->Changed();
  EXPECT_EQ(e.log, "changing ");  // the option change itself started with Changing
}

TEST(Layers, AddNotifiesTwiceAndIndexesClamp) {
  TLayerCollection c;
  Events e(c);
  TCustomLayer* a = c.AddLayer(TCustomLayer::Class());
  // The list notice comes twice, once inside the changing/change pair and once after it.
  EXPECT_EQ(e.log, "changing list0:0 change list0:0 ");
  TCustomLayer* b = c.AddLayer(TCustomLayer::Class());
  TCustomLayer* d = c.AddLayer(TCustomLayer::Class());
  // Clamped to 0, giving the order d, a, b; the next call is clamped to the last index, 2, and
  // gives a, b, d.
  d->SetIndex(-5);
  EXPECT_EQ(c.Items(0), d);
  d->SetIndex(c.Count() + 3);
  EXPECT_EQ(c.Items(2), d);
  EXPECT_EQ(a->GetIndex(), 0);
  EXPECT_EQ(b->GetIndex(), 1);
  EXPECT_THROW(c.Items(3), platform::EListError);
  e.log.clear();
  c.Clear();
  // Layers go from the last to the first, so each reported index is still that of the layer
  // leaving, all within one changing/change pair.
  EXPECT_EQ(e.log, "changing list2:2 list2:1 list2:0 list3:0 change ");
  EXPECT_EQ(c.Count(), 0);
  EXPECT_THROW(c.EndUpdate(), EAssertionFailed);
}

TEST(Layers, DestroyedListenerReleasesTheMouse) {
  TLayerCollection c;
  auto* l = c.Add<BoxLayer>();
  int destroyed = 0;
  l->OnDestroy = [&](TObject*) { ++destroyed; };
  c.MouseDown(mbLeft, 0, 1, 1);
  // A layer may be deleted directly. It must leave the list and give up the capture, or later
  // mouse events would go to a dead object.
  delete l;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(c.MouseListener(), nullptr);
  EXPECT_EQ(c.Count(), 0);
}

// ---- rotation layers --------------------------------------------------------------

TEST(RotLayer, PlacesTheBitmapCentreAtThePosition) {
  TLayerCollection c;
  auto* l = c.Add<TRotLayer>();
  int changes = 0;
  l->OnChange = [&](TObject*) { ++changes; };
  l->Bitmap()->SetSize(100, 50);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(l->Transformation()->SrcRect(), (TSingleRect{0, 0, 100, 50}));
  l->SetBitmapCenter({50, 25});
  l->SetPosition({200, 100});
  // Brings the transformation up to date with the new centre and position before points are
  // mapped: 200 - 50 = 150 and 100 - 25 = 75 for the top-left corner.
  l->UpdateTransformation();
  TSinglePoint tl = l->Transformation()->ForwardPoint(TSinglePoint{0, 0});
  TSinglePoint br = l->Transformation()->ForwardPoint(TSinglePoint{100, 50});
  EXPECT_FLOAT_EQ(tl.X, 150);
  EXPECT_FLOAT_EQ(tl.Y, 75);
  EXPECT_FLOAT_EQ(br.X, 250);
  EXPECT_FLOAT_EQ(br.Y, 125);
  EXPECT_TRUE(l->HitTest(150, 75));
  EXPECT_FALSE(l->HitTest(250, 100));

  c.OnQueryViewportScale = [](TObject*, float& x, float& y) { x = y = 2; };
  c.OnQueryViewportShift = [](TObject*, float& x, float& y) { x = -30, y = 0; };
  l->SetScaled(true);
  l->UpdateTransformation();
  TSinglePoint p = l->Transformation()->ForwardPoint(TSinglePoint{50, 25});
  // The position is scaled first and shifted afterwards: 200 * 2 - 30 = 370. The mapped point is
  // the bitmap centre, so its own scaling has no influence.
  EXPECT_FLOAT_EQ(p.X, 370);
  EXPECT_FLOAT_EQ(p.Y, 200);
}

TEST(RotLayer, PaintsTheBitmapRotatedAndAssigns) {
  TLayerCollection c;
  auto* l = c.Add<TRotLayer>();
  TBitmap32 src;
  src.SetSize(20, 10);
  src.Clear(0xFFFF0000);
  l->SetBitmap(&src);
  l->SetBitmapCenter({10, 5});
  l->SetPosition({50, 50});
  l->SetAngle(90);
  TBitmap32 buffer;
  buffer.SetSize(100, 100);
  buffer.Clear(0xFF000000);
  l->PaintWithEvent(&buffer);
  // Turned a quarter: 10 wide and 20 tall around (50, 50).
  EXPECT_EQ(buffer.GetPixelUnchecked(50, 42), 0xFFFF0000u);
  EXPECT_EQ(buffer.GetPixelUnchecked(50, 57), 0xFFFF0000u);
  EXPECT_EQ(buffer.GetPixelUnchecked(58, 50), 0xFF000000u);
  EXPECT_EQ(buffer.GetPixelUnchecked(42, 50), 0xFF000000u);

  TLayerCollection copy;
  copy.Assign(&c);
  ASSERT_EQ(copy.Count(), 1);
  // The copy must have recreated the layer with its own class, not as a plain base layer.
  auto* l2 = dynamic_cast<TRotLayer*>(copy.Items(0));
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(l2->Angle(), 90);
  EXPECT_EQ(l2->Position(), (TSinglePoint{50, 50}));
  EXPECT_TRUE(l2->Bitmap()->Equals(&src));
}

}  // namespace
}  // namespace bm32

/*
 * Composes views of several layers into a bitmap and compares single pixels with colours worked
 * out from the layers' offsets, masks, angles and shapes. Some tests draw at image size with
 * DrawLayersTo, where the result can grow beyond layer 0; others attach a fake host of 100 x 100
 * pixels and use ComposeLayers, which also draws selection, layer box and grips. Layer settings
 * are assigned as plain fields after the layer is added, so each test composes again before it
 * looks at their effect.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

constexpr TRGB kComposeWhite{255, 255, 255};
// TRGB lists blue, green, red, so red is the last value.
constexpr TRGB kRed{0, 0, 255};
constexpr TRGB kBlue{255, 0, 0};

void FillRGB(TIEBitmap* b, TRGB c) {
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) b->SetPixel24(x, y, c);
}

// A view whose layer 0 is W x H white, with a white background.
void WhiteBase(TImagingView& view, int w, int h) {
  view.SetBackground(platform::clWhite);
  view.GetIEBitmap()->Allocate(w, h, ie24RGB);
  FillRGB(view.GetIEBitmap(), kComposeWhite);
  view.Update();
}

// Adds a layer of W x H in colour C at (ox, oy); returns it.
TIELayer* AddSolid(TImagingView& view, int w, int h, TRGB c, int ox, int oy) {
  // The view is handed the bitmap and the tests never delete it. Adding makes the new layer
  // current, which is how it is found again for setting its offsets.
  auto* b = new TIEBitmap(w, h, ie24RGB);
  FillRGB(b, c);
  view.AddLayerWithBitmap(b, false);
  TIELayer* layer = view.GetCurrentLayer();
  layer->OffsetX = ox;
  layer->OffsetY = oy;
  return layer;
}

TEST(ImagingViewComposeTest, DrawLayersToGrowsForNegativeOffsetsButNotForClippedLayers) {
  TImagingView view;
  WhiteBase(view, 30, 20);
  // Reaches from (-10, -20), so the result spans x from -10 to 30 and y from -20 to 20: 40 x 40,
  // with everything shifted by (10, 20). The clipped layer at (40, 40) would stretch that further
  // if it counted.
  AddSolid(view, 5, 5, kRed, -10, -20);
  TIELayer* clipped = AddSolid(view, 5, 5, kBlue, 40, 40);
  clipped->ClipToImage = true;
  TIEBitmap out;
  view.DrawLayersTo(&out);
  EXPECT_EQ(out.Width(), 40);
  EXPECT_EQ(out.Height(), 40);
  EXPECT_EQ(out.GetPixel24(0, 0), kRed);             // the layer at (-10, -20)
  EXPECT_EQ(out.GetPixel24(10, 20), kComposeWhite);  // layer 0 drawn at (10, 20)
  EXPECT_EQ(out.GetPixel24(39, 39), kComposeWhite);  // clipped layer never drawn outside
  // Flattening replaces the layers with one that has the grown size, in 24 bits and without alpha.
  view.FlattenLayers();
  EXPECT_EQ(view.GetLayerCount(), 1);
  EXPECT_EQ(view.GetIEBitmap()->Width(), 40);
  EXPECT_EQ(view.GetIEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_FALSE(view.HasAlphaChannel());
  EXPECT_EQ(view.GetIEBitmap()->GetPixel24(2, 2), kRed);
}

TEST(ImagingViewComposeTest, TinyLayersAreSkipped) {
  TImagingView view;
  WhiteBase(view, 10, 10);
  AddSolid(view, 1, 1, kRed, 2, 2);
  // One pixel wide but five high, so it is still drawn: being thin in one direction is not enough
  // to be skipped.
  AddSolid(view, 1, 5, kBlue, 5, 2);
  TIEBitmap out;
  view.DrawLayersTo(&out);
  EXPECT_EQ(out.GetPixel24(2, 2), kComposeWhite);
  EXPECT_EQ(out.GetPixel24(5, 4), kBlue);
}

TEST(ImagingViewComposeTest, MaskLayerLimitsTheLayerBelowAndIsNotDrawn) {
  TImagingView view;
  WhiteBase(view, 10, 10);
  TIELayer* red = AddSolid(view, 10, 10, kRed, 0, 0);
  TIEBitmap* alpha = red->Bitmap->GetAlphaChannel();
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) alpha->SetPixel8(x, y, x < 8 ? 255 : 0);
  // Mask: 6 x 10 at offset 2; left half 255, right half 100.
  auto* m = new TIEBitmap(6, 10, ie8g);
  // At offset 2 the mask covers columns 2 to 7 of the image: 2 to 4 with 255 and 5 to 7 with 100.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 6; ++x) m->SetPixel8(x, y, x < 3 ? 255 : 100);
  view.AddLayerWithBitmap(m, false);
  view.GetCurrentLayer()->IsMaskLayer = true;
  view.GetCurrentLayer()->OffsetX = 2;
  TIEBitmap out;
  view.DrawLayersTo(&out);
  EXPECT_EQ(out.GetPixel24(0, 0), kComposeWhite);  // outside the mask: hidden
  EXPECT_EQ(out.GetPixel24(3, 0), kRed);           // mask 255, own 255
  const TRGB half = out.GetPixel24(6, 0);          // mask 100 over white
  EXPECT_EQ(half.r, 255);
  // Red at 100 of 255 over white: green falls from 255 to 155, while the red channel is 255 in
  // both colours and stays.
  EXPECT_EQ(half.g, 255 - 255 * 100 / 255);
  EXPECT_EQ(out.GetPixel24(9, 0), kComposeWhite);  // own alpha 0 wins
}

TEST(ImagingViewComposeTest, ClipToImageShowsOnlyThePartOverTheImage) {
  for (bool clip : {true, false}) {
    TImagingView view;
    WhiteBase(view, 20, 10);
    // Covers image columns -10 to 4, so column 4 is the last red one and column 5 the first white
    // one. Unclipped, the ten columns left of the image widen the result from 20 to 30.
    TIELayer* layer = AddSolid(view, 15, 5, kRed, -10, 0);
    layer->ClipToImage = clip;
    TIEBitmap out;
    view.DrawLayersTo(&out);
    EXPECT_EQ(out.Width(), clip ? 20 : 30);
    const int x0 = clip ? 0 : 10;  // where image column 0 landed
    EXPECT_EQ(out.GetPixel24(x0 + 4, 2), kRed);
    EXPECT_EQ(out.GetPixel24(x0 + 5, 2), kComposeWhite);
    if (!clip) {
      EXPECT_EQ(out.GetPixel24(0, 2), kRed);
    }
  }
}

TEST(ImagingViewComposeTest, QuarterTurnKeepsThePictureAroundItsPivot) {
  TImagingView view;
  WhiteBase(view, 20, 20);
  TIELayer* layer = AddSolid(view, 10, 4, kRed, 5, 8);
  layer->SetAngle(90);
  TIEBitmap out;
  view.DrawLayersTo(&out);
  // A 10 x 4 box turned about its centre (10, 10) stands 4 wide, 10 high.
  EXPECT_EQ(out.GetPixel24(9, 6), kRed);
  EXPECT_EQ(out.GetPixel24(10, 13), kRed);
  // This point and (13, 10) were red before the turn, when the box covered x 5 to 14 and y 8 to
  // 11. Afterwards it covers x 8 to 11 and y 5 to 14, so both must be white.
  EXPECT_EQ(out.GetPixel24(6, 9), kComposeWhite);
  EXPECT_EQ(out.GetPixel24(13, 10), kComposeWhite);
}

TEST(ImagingViewComposeTest, PickingAndGrips) {
  viewtest::FakeHost host;
  host.clientW = host.clientH = host.controlW = host.controlH = 100;
  TImagingView view;
  view.SetHost(&host);
  // Uncentred, the image starts at the window's corner, so window and image coordinates agree in
  // the checks below.
  view.SetCenter(false);
  WhiteBase(view, 100, 100);
  TIELayer* layer = AddSolid(view, 20, 20, kRed, 10, 10);
  TIEBitmap* alpha = layer->Bitmap->GetAlphaChannel();
  alpha->SetPixel8(0, 0, 0);  // one see-through pixel
  TIEBitmap buffer(100, 100, ie24RGB);
  // The offsets were assigned without an Update, so the view composes once before it is asked
  // about screen positions.
  view.ComposeLayers(&buffer, true);
  EXPECT_EQ(layer->ScreenRect, (platform::TRect{10, 10, 30, 30}));
  EXPECT_EQ(view.FindLayerAt(15, 15, true), 1);
  EXPECT_EQ(view.FindLayerAt(10, 10, true), 0);  // transparent pixel: passes through
  EXPECT_EQ(view.FindLayerAt(50, 50, true), 0);
  // The right and bottom edges count as inside, so 30 is a hit although the last pixel is 29. A
  // negative layer index below simply gives false.
  EXPECT_TRUE(view.IsPointInLayer(30, 30, 1));
  EXPECT_FALSE(view.IsPointInLayer(31, 30, 1));
  EXPECT_FALSE(view.IsPointInLayer(15, 15, -1));
  // Grip numbers start at 1 here and 0 means no grip, whereas the grip drawing handler gets 0 to
  // 8.
  EXPECT_EQ(view.FindLayerGrip(10, 10), 1);
  EXPECT_EQ(view.FindLayerGrip(30, 20), 6);
  EXPECT_EQ(view.FindLayerGrip(20, 20), 0);  // pivot only while rotating
  view.SetMouseInteract(miRotateLayers);
  EXPECT_EQ(view.FindLayerGrip(20, 20), 9);
  view.SetHost(nullptr);
}

// A view of 100 x 100 client pixels at zoom 100, not centred, whose layer 0
// is a gradient: red 2x and green 2y at pixel (x, y).
class ComposeOnHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.clientW = host_.clientH = host_.controlW = host_.controlH = 100;
    view_.SetHost(&host_);
    view_.SetCenter(false);
    view_.SetBackground(platform::clWhite);
    view_.GetIEBitmap()->Allocate(100, 100, ie24RGB);
    // Doubling keeps the largest value at 198, within a byte, and gives each pixel its own colour,
    // so a colour tells which pixel it came from. Gradient must use the same formula.
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        view_.GetIEBitmap()->SetPixel24(
            x, y, TRGB{0, static_cast<uint8_t>(2 * y), static_cast<uint8_t>(2 * x)});
    view_.Update();
  }
  void TearDown() override { view_.SetHost(nullptr); }
  static TRGB Gradient(int x, int y) {
    return TRGB{0, static_cast<uint8_t>(2 * y), static_cast<uint8_t>(2 * x)};
  }
  // Returns the one shared buffer, so a later call overwrites what an earlier reference showed.
  TIEBitmap& Composed() {
    view_.ComposeLayers(&buffer_, true, true);
    return buffer_;
  }

  // Declared before the view, so it is destroyed after it.
  viewtest::FakeHost host_;
  TImagingView view_;
  TIEBitmap buffer_{100, 100, ie24RGB};
};

// A 20 x 20 magnifier at (40, 40), rate 2, over a green square covering
// what it captures, (45, 45) to (55, 55): from layer 0 it shows the
// gradient there twice as large, from what is composed the green; as an
// ellipse its corners show what lies below.
TEST_F(ComposeOnHostTest, MagnifierLayersShowTheirSourceInTheirShape) {
  const TRGB green{0, 255, 0};
  // Spans 43 to 56: it covers the captured area but leaves (40, 40) free, so an ellipse's corner
  // shows the plain gradient there.
  AddSolid(view_, 14, 14, green, 43, 43);
  const struct {
    uint8_t source, shape;
    TRGB inside, corner;
  } cases[] = {
      {0, 0, Gradient(46, 50), Gradient(45, 45)},
      {0, 1, Gradient(46, 50), Gradient(40, 40)},
      {1, 0, green, green},
      {1, 1, green, Gradient(40, 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "source " << int(c.source) << " shape " << int(c.shape));
    while (view_.GetLayerCount() > 2) view_.RemoveLayer(2);
    // The loop above drops the previous lens, so this one is layer 2 in each pass, with the
    // gradient and the green square below it.
    TIELayer* lens = AddSolid(view_, 20, 20, kBlue, 40, 40);
    lens->Magnifier.Enabled = true;
    lens->Magnifier.Rate = 2;
    lens->Magnifier.Source = c.source;
    lens->Magnifier.Shape = c.shape;
    TIEBitmap& b = Composed();
    // Through the ellipse's alpha a channel may come out one lower.
    const auto near = [](TRGB got, TRGB want) {
      return std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 &&
             std::abs(got.b - want.b) <= 1;
    };
    // Two pixels into the lens at rate 2 is one pixel into the captured area: 45 + 2 / 2 = 46, and
    // for the row 45 + 10 / 2 = 50. The point also lies inside the ellipse.
    const TRGB inside = b.GetPixel24(42, 50);
    EXPECT_TRUE(near(inside, c.inside)) << int(inside.r) << " " << int(inside.g);
    EXPECT_EQ(b.GetPixel24(40, 40), c.corner);
    EXPECT_EQ(b.GetPixel24(39, 50), Gradient(39, 50)) << "nothing left of the lens";
  }
  // Below rate 1 the layer is drawn as it is.
  TIELayer* lens = view_.GetLayer(2);
  lens->Magnifier.Rate = 0.5;
  lens->Bitmap->Fill(0xFF0000);
  // The last pass used the ellipse, which left its corner see-through. Without alpha the whole
  // square is solid, so (40, 40) can show the layer's blue.
  lens->Bitmap->RemoveAlphaChannel(false, 0);
  EXPECT_EQ(Composed().GetPixel24(40, 40), kBlue);
}

// The selection over the layers: filled, it inverts what it covers; with
// the outer mark, every other pixel outside it turns white.
TEST_F(ComposeOnHostTest, SelectionFillAndOuterMark) {
  // Every channel is 100, so inverting gives 255 - 100 = 155, which cannot be mistaken for the
  // white of the outer mark.
  view_.GetIEBitmap()->Fill(0x646464);
  view_.Update();
  view_.SelectRect(20, 20, 60, 60);
  ASSERT_TRUE(view_.Selected());
  const TRGB gray{100, 100, 100}, inverted{155, 155, 155};
  const struct {
    TIESelectionOptions options;
    TRGB inside;
    bool checker;
  } cases[] = {{0, gray, false},
               {iesoFilled, inverted, false},
               {iesoMarkOuter, gray, true},
               {iesoFilled | iesoMarkOuter, inverted, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    view_.SetSelectionOptions(c.options);
    TIEBitmap& b = Composed();
    EXPECT_EQ(b.GetPixel24(40, 40), c.inside);
    EXPECT_EQ(b.GetPixel24(25, 25), c.inside);
    int white = 0, plain = 0;
    // Row 10 lies above the selection. Ten neighbours hold five of each colour whichever one the
    // pattern starts with, so the check does not depend on its phase.
    for (int x = 70; x < 80; ++x) {
      const TRGB p = b.GetPixel24(x, 10);
      white += p == kComposeWhite;
      plain += p == gray;
    }
    EXPECT_EQ(white, c.checker ? 5 : 0);
    EXPECT_EQ(plain, c.checker ? 5 : 10);
  }
}

// The box and grips of the current layer are the handlers' to draw when
// they are set, and then only theirs.
TEST_F(ComposeOnHostTest, LayerBoxAndGripHandlersDrawInsteadOfTheView) {
  view_.GetIEBitmap()->Fill(0xFFFFFF);
  view_.Update();
  TIELayer* layer = AddSolid(view_, 40, 40, kBlue, 20, 20);
  ASSERT_EQ(view_.CurrentLayerIndex(), 1);
  view_.SetMouseInteract(miMoveLayers | miResizeLayers);
  const TRGB gripFill{0xBA, 0xFF, 0xFF};
  const struct {
    bool box, grips;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "box " << c.box << " grips " << c.grips);
    std::vector<int> boxes, grips;
    std::vector<platform::TRect> gripRects;
    // The handlers hold references to the vectors of their own pass, so those of the previous pass
    // must go before the next compose.
    view_.OnDrawLayerBox = nullptr;
    view_.OnDrawLayerGrip = nullptr;
    if (c.box)
      view_.OnDrawLayerBox = [&](platform::TObject*, platform::TCanvas* canvas, int index) {
        boxes.push_back(index);
        canvas->Pen().SetColor(platform::clLime);
        // Row 90 is below the layer, which ends at 60, so a green pixel there can only come from
        // this handler.
        canvas->MoveTo(0, 90);
        canvas->LineTo(100, 90);
      };
    if (c.grips)
      view_.OnDrawLayerGrip = [&](platform::TObject*, platform::TCanvas* canvas, int index,
                                  int grip, const platform::TRect& r) {
        grips.push_back(grip);
        gripRects.push_back(r);
        canvas->Brush().SetColor(platform::clRed);
        canvas->FillRect(r);
        (void)index;
      };
    TIEBitmap& b = Composed();
    const TRGB corner = b.GetPixel24(20, 20);  // the top-left grip's centre
    EXPECT_EQ(b.GetPixel24(50, 90) == (TRGB{0, 255, 0}), c.box);
    // The box handler runs once for each compose, with the index of the current layer.
    EXPECT_EQ(boxes, c.box ? std::vector<int>{1} : std::vector<int>{});
    if (c.grips) {
      // The handler gets all nine grips in order, though the mouse mode here does not include
      // rotating.
      ASSERT_EQ(grips, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
      EXPECT_EQ(corner, kRed);
      platform::TRect expected[9];
      view_.GetLayerGrips(1, expected);
      for (int i = 0; i < 9; ++i) EXPECT_EQ(gripRects[i], expected[i]) << i;
    } else {
      // Holds with the box handler set as well: replacing the box leaves the view's own grips in
      // place.
      EXPECT_EQ(corner, gripFill);
    }
    (void)layer;
  }
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST(ImagingViewComposeTest, CurrentLayerShowsGripsOnlyWhenResizableAndNotFixed) {
  viewtest::FakeHost host;
  host.clientW = host.clientH = host.controlW = host.controlH = 100;
  TImagingView view;
  view.SetHost(&host);
  view.SetCenter(false);
  view.SetBackground(platform::clWhite);
  view.GetIEBitmap()->Allocate(100, 100, ie24RGB);
  view.ClearImage();
  auto* b = new TIEBitmap(40, 40, ie24RGB);
  view.AddLayerWithBitmap(b, false);
  TIELayer* layer = view.GetCurrentLayer();
  // The layer spans 20 to 60 both ways, which puts the top-left grip's centre at (20, 20) and the
  // right middle one at (60, 40).
  layer->OffsetX = layer->OffsetY = 20;
  const TRGB gripFill{0xBA, 0xFF, 0xFF};
  TIEBitmap buffer(100, 100, ie24RGB);
  view.SetMouseInteract(miMoveLayers | miResizeLayers);
  view.ComposeLayers(&buffer, true, true);
  EXPECT_EQ(buffer.GetPixel24(20, 20), gripFill);  // top-left grip's centre
  EXPECT_EQ(buffer.GetPixel24(60, 40), gripFill);  // right middle
  // Move and resize stay switched on, so it is this flag alone that removes the grips.
  layer->Fixed = true;
  view.ComposeLayers(&buffer, true, true);
  EXPECT_NE(buffer.GetPixel24(20, 20), gripFill);
  layer->DimOutside = true;
  view.ComposeLayers(&buffer, true, true);
  // Both pixels are outside the layer, but dimming follows a pattern: (2, 2) darkens to 97 while
  // its neighbour (3, 2) keeps the white background.
  EXPECT_EQ(buffer.GetPixel24(2, 2), (TRGB{97, 97, 97}));
  EXPECT_EQ(buffer.GetPixel24(3, 2), (TRGB{255, 255, 255}));
  view.SetHost(nullptr);
}

}  // namespace
}  // namespace imaging

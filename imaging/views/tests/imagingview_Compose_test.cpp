#include <gtest/gtest.h>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

constexpr TRGB kWhite{255, 255, 255};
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
  FillRGB(view.GetIEBitmap(), kWhite);
  view.Update();
}

// Adds a layer of W x H in colour C at (ox, oy); returns it.
TIELayer* AddSolid(TImagingView& view, int w, int h, TRGB c, int ox, int oy) {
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
  AddSolid(view, 5, 5, kRed, -10, -20);
  TIELayer* clipped = AddSolid(view, 5, 5, kBlue, 40, 40);
  clipped->ClipToImage = true;
  TIEBitmap out;
  view.DrawLayersTo(&out);
  EXPECT_EQ(out.Width(), 40);
  EXPECT_EQ(out.Height(), 40);
  EXPECT_EQ(out.GetPixel24(0, 0), kRed);      // the layer at (-10, -20)
  EXPECT_EQ(out.GetPixel24(10, 20), kWhite);  // layer 0 drawn at (10, 20)
  EXPECT_EQ(out.GetPixel24(39, 39), kWhite);  // clipped layer never drawn outside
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
  AddSolid(view, 1, 5, kBlue, 5, 2);
  TIEBitmap out;
  view.DrawLayersTo(&out);
  EXPECT_EQ(out.GetPixel24(2, 2), kWhite);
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
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 6; ++x) m->SetPixel8(x, y, x < 3 ? 255 : 100);
  view.AddLayerWithBitmap(m, false);
  view.GetCurrentLayer()->IsMaskLayer = true;
  view.GetCurrentLayer()->OffsetX = 2;
  TIEBitmap out;
  view.DrawLayersTo(&out);
  EXPECT_EQ(out.GetPixel24(0, 0), kWhite);  // outside the mask: hidden
  EXPECT_EQ(out.GetPixel24(3, 0), kRed);    // mask 255, own 255
  const TRGB half = out.GetPixel24(6, 0);   // mask 100 over white
  EXPECT_EQ(half.r, 255);
  EXPECT_EQ(half.g, 255 - 255 * 100 / 255);
  EXPECT_EQ(out.GetPixel24(9, 0), kWhite);  // own alpha 0 wins
}

TEST(ImagingViewComposeTest, ClipToImageShowsOnlyThePartOverTheImage) {
  for (bool clip : {true, false}) {
    TImagingView view;
    WhiteBase(view, 20, 10);
    TIELayer* layer = AddSolid(view, 15, 5, kRed, -10, 0);
    layer->ClipToImage = clip;
    TIEBitmap out;
    view.DrawLayersTo(&out);
    EXPECT_EQ(out.Width(), clip ? 20 : 30);
    const int x0 = clip ? 0 : 10;  // where image column 0 landed
    EXPECT_EQ(out.GetPixel24(x0 + 4, 2), kRed);
    EXPECT_EQ(out.GetPixel24(x0 + 5, 2), kWhite);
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
  EXPECT_EQ(out.GetPixel24(6, 9), kWhite);
  EXPECT_EQ(out.GetPixel24(13, 10), kWhite);
}

TEST(ImagingViewComposeTest, PickingAndGrips) {
  viewtest::FakeHost host;
  host.clientW = host.clientH = host.controlW = host.controlH = 100;
  TImagingView view;
  view.SetHost(&host);
  view.SetCenter(false);
  WhiteBase(view, 100, 100);
  TIELayer* layer = AddSolid(view, 20, 20, kRed, 10, 10);
  TIEBitmap* alpha = layer->Bitmap->GetAlphaChannel();
  alpha->SetPixel8(0, 0, 0);  // one see-through pixel
  TIEBitmap buffer(100, 100, ie24RGB);
  view.ComposeLayers(&buffer, true);
  EXPECT_EQ(layer->ScreenRect, (platform::TRect{10, 10, 30, 30}));
  EXPECT_EQ(view.FindLayerAt(15, 15, true), 1);
  EXPECT_EQ(view.FindLayerAt(10, 10, true), 0);  // transparent pixel: passes through
  EXPECT_EQ(view.FindLayerAt(50, 50, true), 0);
  EXPECT_TRUE(view.IsPointInLayer(30, 30, 1));
  EXPECT_FALSE(view.IsPointInLayer(31, 30, 1));
  EXPECT_FALSE(view.IsPointInLayer(15, 15, -1));
  EXPECT_EQ(view.FindLayerGrip(10, 10), 1);
  EXPECT_EQ(view.FindLayerGrip(30, 20), 6);
  EXPECT_EQ(view.FindLayerGrip(20, 20), 0);  // pivot only while rotating
  view.SetMouseInteract(miRotateLayers);
  EXPECT_EQ(view.FindLayerGrip(20, 20), 9);
  view.SetHost(nullptr);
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
  layer->OffsetX = layer->OffsetY = 20;
  const TRGB gripFill{0xBA, 0xFF, 0xFF};
  TIEBitmap buffer(100, 100, ie24RGB);
  view.SetMouseInteract(miMoveLayers | miResizeLayers);
  view.ComposeLayers(&buffer, true, true);
  EXPECT_EQ(buffer.GetPixel24(20, 20), gripFill);  // top-left grip's centre
  EXPECT_EQ(buffer.GetPixel24(60, 40), gripFill);  // right middle
  layer->Fixed = true;
  view.ComposeLayers(&buffer, true, true);
  EXPECT_NE(buffer.GetPixel24(20, 20), gripFill);
  layer->DimOutside = true;
  view.ComposeLayers(&buffer, true, true);
  EXPECT_EQ(buffer.GetPixel24(2, 2), (TRGB{97, 97, 97}));
  EXPECT_EQ(buffer.GetPixel24(3, 2), (TRGB{255, 255, 255}));
  view.SetHost(nullptr);
}

}  // namespace
}  // namespace imaging

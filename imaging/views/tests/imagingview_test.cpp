/*
 * Exercises TImagingView off screen: first how it holds, converts, replaces and shares its bitmap
 * and how its locks nest, then the stack of layers on top of that. The tests set up pixels, drive
 * the view and read back mostly through GetIEBitmap, which returns the current layer's bitmap, so
 * each AddLayer or SetCurrentLayer decides which pixels the following lines see. TRGB values are
 * written in the order blue, green, red. A fake host is attached only where repaint requests are
 * counted.
 */
#include "imaging/views/imagingview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace imaging {
namespace {

TEST(ImagingViewTest, OffScreenViewHoldsAPictureInItsLegacyBitmap) {
  TImagingView view;
  EXPECT_FALSE(view.HasParentWindow());
  EXPECT_EQ(view.GetLayerCount(), 1);
  EXPECT_TRUE(view.LegacyBitmap());
  EXPECT_TRUE(view.DoubleBuffer());
  EXPECT_STREQ(view.GetImagingVersion(), "3.1.2");
  viewtest::MakePattern(view, 8, 6);
  platform::TBitmap* tb = view.GetTBitmap();
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->Width(), 8);
  EXPECT_EQ(tb->Height(), 6);
  EXPECT_EQ(tb->PixelFormat(), platform::pf24bit);
  // Writing into the framework bitmap changes the image: same memory.
  tb->ScanLine(2)[3 * 4 + 2] = 201;
  // A 24-bit row stores blue, green, red per pixel, so byte 3 * 4 + 2 = 14 is the red of column 4.
  EXPECT_EQ(view.GetIEBitmap()->GetPixel24(4, 2).r, 201);
  view.GetIEBitmap()->SetPixel24(1, 5, TRGB{9, 8, 7});
  // The same sharing the other way: column 1 starts at byte 3, and its first byte is blue, the 9
  // of TRGB{9, 8, 7}.
  EXPECT_EQ(tb->ScanLine(5)[3], 9);
  EXPECT_EQ(view.ImageWidth(), 8);
  EXPECT_EQ(view.ImageHeight(), 6);
}

TEST(ImagingViewTest, BlankAndEmptyImage) {
  TImagingView view;
  view.SetBackground(platform::clRed);
  // One by two pixels is a near miss: Blank leaves an image one pixel wide, yet this one must not
  // count as empty.
  viewtest::MakePattern(view, 1, 2);
  EXPECT_FALSE(view.IsEmptyImage());
  // Called for its side effect: asking for the alpha channel creates it, which gives Blank one to
  // drop.
  view.GetAlphaChannel();
  EXPECT_TRUE(view.HasAlphaChannel());
  view.Blank();
  EXPECT_TRUE(view.IsEmptyImage());
  EXPECT_FALSE(view.HasAlphaChannel());
  EXPECT_EQ(view.GetIEBitmap()->Width(), 1);
  // The blanked pixel takes the view's background: clRed reads back as blue 0, green 0, red 255.
  EXPECT_EQ(view.GetIEBitmap()->GetPixel24(0, 0), (TRGB{0, 0, 255}));
}

TEST(ImagingViewTest, AlphaChannelIsCreatedOpaque) {
  TImagingView view;
  viewtest::MakePattern(view, 4, 3);
  EXPECT_FALSE(view.HasAlphaChannel());
  TIEBitmap* alpha = view.GetAlphaChannel();
  EXPECT_EQ(alpha->PixelFormat(), ie8g);
  // (3, 2) is the last pixel of the 4 x 3 picture, so the opaque fill has to reach the far corner.
  EXPECT_EQ(alpha->GetPixel8(3, 2), 255);
  view.RemoveAlphaChannel(false);
  EXPECT_FALSE(view.HasAlphaChannel());
}

TEST(ImagingViewTest, AssignConvertsFrameworkBitmapsAndCopiesViews) {
  TImagingView view;
  platform::TBitmap gray;
  gray.SetPixelFormat(platform::pf8bit);
  gray.SetSize(5, 4);
  gray.ScanLine(1)[2] = 77;
  view.Assign(&gray);
  // The view is still in its default legacy mode, where 8-bit gray is widened to 24 bits, 77
  // becoming 77 in all three channels. The 1-bit bitmap below keeps its depth instead.
  EXPECT_EQ(view.GetIEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(view.GetIEBitmap()->GetPixel24(2, 1), (TRGB{77, 77, 77}));
  EXPECT_EQ(view.ImageWidth(), 5);

  platform::TBitmap mono;
  mono.SetPixelFormat(platform::pf1bit);
  mono.SetSize(9, 2);
  view.Assign(&mono);
  EXPECT_EQ(view.GetIEBitmap()->PixelFormat(), ie1g);
  EXPECT_EQ(view.GetIEBitmap()->Width(), 9);

  TImagingView other;
  other.SetLegacyBitmap(false);
  other.GetIEBitmap()->Allocate(3, 3, ie8p);
  other.GetIEBitmap()->SetPixel8(1, 1, 42);
  other.SetBackground(platform::clLime);
  other.SetDpi(72, 96);
  // With legacy mode off in both views, the ie8p format and the raw index 42 survive the copy, and
  // the background and resolution come along.
  view.SetLegacyBitmap(false);
  view.Assign(&other);
  EXPECT_EQ(view.GetIEBitmap()->PixelFormat(), ie8p);
  EXPECT_EQ(view.GetIEBitmap()->GetPixel8(1, 1), 42);
  EXPECT_EQ(view.Background(), platform::clLime);
  EXPECT_EQ(view.DpiY(), 96);
}

TEST(ImagingViewTest, LegacyBitmapCanBeTurnedOffAndOnKeepingPixels) {
  // Declared before the view: its destructor tells the event once more.
  int told = 0;
  TImagingView view;
  viewtest::MakePattern(view, 6, 4);
  const TRGB before = view.GetIEBitmap()->GetPixel24(5, 3);
  // Counts only the calls whose flag is false. Each of the two mode switches below makes one,
  // hence the 2 at the end.
  view.RegisterBitmapChangeEvent([&](platform::TObject*, bool d) { told += d ? 0 : 1; }, nullptr);
  view.SetLegacyBitmap(false);
  EXPECT_EQ(view.GetTBitmap(), nullptr);
  EXPECT_NE(view.GetIEBitmap()->Location(), ieTBitmap);
  view.SetLegacyBitmap(true);
  ASSERT_NE(view.GetTBitmap(), nullptr);
  EXPECT_EQ(view.GetIEBitmap()->GetPixel24(5, 3), before);
  EXPECT_EQ(told, 2);
}

TEST(ImagingViewTest, PaintAndUpdateLocksCount) {
  viewtest::FakeHost host;
  TImagingView view;
  view.SetHost(&host);
  view.LockPaint();
  view.LockPaint();
  const int before = host.invalidations;
  // UnlockPaint returns the number of locks still held. After two locks the calls give 1, then 0,
  // and only the one that reaches 0 asks the host to repaint.
  EXPECT_EQ(view.UnlockPaint(), 1);
  EXPECT_EQ(host.invalidations, before);
  EXPECT_EQ(view.UnlockPaint(), 0);
  EXPECT_GT(host.invalidations, before);
  EXPECT_EQ(view.UnlockPaint(), 0);  // stays at 0 and updates
  view.LockUpdate();
  const int locked = host.invalidations;
  // An Update under the lock sends nothing to the host; the repaint request comes with the unlock.
  view.Update();
  EXPECT_EQ(host.invalidations, locked);
  view.UnlockUpdate();
  EXPECT_GT(host.invalidations, locked);
  view.SetHost(nullptr);
}

TEST(ImagingViewTest, ExternalBitmapStaysTheCallers) {
  // Lives outside the inner scope, so it can still be read after the view has been destroyed.
  TIEBitmap mine(4, 4, ie24RGB);
  {
    int told = 0;
    TImagingView view;
    view.RegisterBitmapChangeEvent([&](platform::TObject*, bool d) { told += d ? 0 : 1; }, nullptr);
    view.SetExternalBitmap(&mine);
    EXPECT_EQ(view.GetIEBitmap(), &mine);
    EXPECT_EQ(view.ImageWidth(), 4);
    EXPECT_EQ(told, 1);
    // Null takes the caller's bitmap out of the view, which goes on with another one.
    view.SetExternalBitmap(nullptr);
    EXPECT_NE(view.GetIEBitmap(), &mine);
  }
  EXPECT_EQ(mine.Width(), 4);  // not freed by the view
}

// ---- Layers ----

TEST(ImagingViewLayersTest, AddRemoveAndCurrentLayer) {
  TImagingView view;
  viewtest::MakePattern(view, 10, 8);
  // Kept so that layer 0 can be recognised by its address once the other layers are gone.
  TIEBitmap* base = view.GetIEBitmap();
  // AddLayer returns the index of the new layer and also makes it current; the new bitmap takes
  // the picture's width of 10.
  EXPECT_EQ(view.AddLayer(), 1);
  EXPECT_EQ(view.CurrentLayerIndex(), 1);
  EXPECT_EQ(view.GetIEBitmap()->Width(), 10);
  EXPECT_NE(view.GetIEBitmap(), base);
  EXPECT_EQ(view.AddLayer(), 2);
  TIELayer* top = view.GetLayer(2);
  // Removing a layer below the current one keeps the same layer current.
  view.RemoveLayer(1);
  EXPECT_EQ(view.GetLayerCount(), 2);
  EXPECT_EQ(view.GetCurrentLayer(), top);
  EXPECT_EQ(view.CurrentLayerIndex(), 1);
  // Removing the current (last) layer makes the new last one current.
  view.RemoveLayer(1);
  EXPECT_EQ(view.CurrentLayerIndex(), 0);
  EXPECT_EQ(view.GetIEBitmap(), base);
  // The only layer stays; out-of-range indexes are ignored or refused.
  view.RemoveLayer(0);
  view.RemoveLayer(5);
  view.SetCurrentLayer(7);
  view.SetCurrentLayer(-1);
  EXPECT_EQ(view.GetLayerCount(), 1);
  EXPECT_THROW(view.GetLayer(1), platform::EListError);
  EXPECT_THROW(view.GetLayer(-1), platform::EListError);
}

TEST(ImagingViewLayersTest, MaskLayerGoesWithItsLayerAndPickingStepsDown) {
  TImagingView view;
  viewtest::MakePattern(view, 4, 4);
  view.AddLayer();
  view.AddLayer();
  // The stack is now 0, 1 and the mask 2, and the next AddLayer puts a layer 3 above them.
  // Removing layer 1 takes the mask with it, so 4 - 2 = 2 layers remain and the former layer 3 has
  // index 1.
  view.GetLayer(2)->IsMaskLayer = true;
  view.AddLayer();
  view.SetCurrentLayer(0);
  view.RemoveLayer(1);
  EXPECT_EQ(view.GetLayerCount(), 2);
  view.GetLayer(1)->Pickable = false;
  view.SetCurrentLayer(1);
  EXPECT_EQ(view.CurrentLayerIndex(), 0);
  view.GetLayer(0)->Pickable = false;
  // Makes layer 2 current, so that selecting layer 0 below is a real change.
  view.AddLayer();
  view.SetCurrentLayer(0);
  EXPECT_EQ(view.CurrentLayerIndex(), 0);  // layer 0 whatever its flag
}

TEST(ImagingViewLayersTest, AngleStoresWholeTurnsAsZero) {
  TImagingView view;
  TIELayer* layer = view.GetLayer(0);
  for (double a : {360.0, -720.0, 0.0}) {
    layer->SetAngle(a);
    EXPECT_EQ(layer->Angle(), 0) << a;
  }
  // Only exact whole turns collapse to 0; other angles are not reduced, so 360.5 does not become
  // 0.5.
  layer->SetAngle(360.5);
  EXPECT_EQ(layer->Angle(), 360.5);
}

// Each layer frees only the block it owns: copying a layer once shared the
// source's owned block (freed twice, "double free detected") and lost the
// target's own (leaked).
TEST(ImagingViewLayersTest, AssignFromGivesEachLayerItsOwnUserBlock) {
  // Stands for a block the layer doesn't own. It has static storage, so freeing it would be an
  // error.
  static char callers[] = "caller's";
  // Allocates a block for a layer to own and free. The terminating zero isn't copied, so the
  // contents must be compared by length.
  auto owned = [](const char* text) {
    void* p = std::malloc(std::strlen(text));
    std::memcpy(p, text, std::strlen(text));
    return p;
  };
  const struct {
    const char* source;  // owned block text; null: the caller's block
    const char* target;  // owned block text; null: none
  } cases[] = {{"source", "target"}, {"source", nullptr}, {nullptr, "target"}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source ? c.source : "-") + "/" + (c.target ? c.target : "-"));
    TImagingView view;
    TIELayer* from = view.GetLayer(view.AddLayer());
    TIELayer* to = view.GetLayer(view.AddLayer());
    if (c.source) {
      from->UserData = owned(c.source);
      from->UserDataSize = static_cast<int32_t>(std::strlen(c.source));
    } else {
      // UserDataSize stays 0, which marks the block as the caller's and not the layer's to free.
      from->UserData = callers;
    }
    if (c.target) {
      to->UserData = owned(c.target);
      to->UserDataSize = static_cast<int32_t>(std::strlen(c.target));
    }
    void* const sourceBlock = from->UserData;
    to->AssignFrom(from);
    EXPECT_EQ(from->UserData, sourceBlock);
    if (c.source) {
      // An owned block is duplicated: same size and bytes at another address, so each layer has
      // its own to free.
      ASSERT_EQ(to->UserDataSize, from->UserDataSize);
      EXPECT_NE(to->UserData, from->UserData);
      EXPECT_EQ(std::memcmp(to->UserData, c.source, std::strlen(c.source)), 0);
    } else {
      // A caller's block is shared by pointer. The size must be 0 even when the target owned a
      // block before, or the layer would free the caller's memory.
      EXPECT_EQ(to->UserDataSize, 0);
      EXPECT_EQ(to->UserData, static_cast<void*>(callers));
    }
    // Both layers go with the view; the sanitizer reads the frees.
  }
}

TEST(ImagingViewLayersTest, AddLayerOfGrayImageIsGrayAndAlphaHelpers) {
  TImagingView view;
  view.SetLegacyBitmap(false);
  view.GetIEBitmap()->Allocate(6, 5, ie8g);
  view.Update();
  view.AddLayer();
  EXPECT_EQ(view.GetIEBitmap()->PixelFormat(), ie8g);
  EXPECT_EQ(view.GetIEBitmap()->Width(), 6);
  view.SetCurrentLayer(0);
  view.GetAlphaChannel()->SetPixel8(2, 3, 99);
  const int index = view.AddLayerFromAlpha();
  EXPECT_EQ(index, 2);
  EXPECT_EQ(view.GetIEBitmap()->PixelFormat(), ie8g);
  // The alpha value set at (2, 3) is now a gray pixel; the rest is 255 because a new alpha channel
  // starts opaque.
  EXPECT_EQ(view.GetIEBitmap()->GetPixel8(2, 3), 99);
  EXPECT_EQ(view.GetIEBitmap()->GetPixel8(0, 0), 255);
  // Layer 1's alpha from the current (alpha-copy) image.
  view.CreateLayerAlphaFromImage(1);
  // This depends on AddLayerFromAlpha having left its new layer 2 current, since the current image
  // is the source.
  EXPECT_EQ(view.GetLayer(1)->Bitmap->GetAlphaChannel()->GetPixel8(2, 3), 99);
  view.CreateLayerAlphaFromImage(9);  // ignored
}

TEST(ImagingViewLayersTest, LinearBurnOfTwoLayersMatchesHandValues) {
  TImagingView view;
  view.GetIEBitmap()->Allocate(2, 1, ie24RGB);
  view.GetIEBitmap()->SetPixel24(0, 0, TRGB{200, 100, 50});
  view.GetIEBitmap()->SetPixel24(1, 0, TRGB{255, 128, 10});
  view.Update();
  view.AddLayer();
  view.GetIEBitmap()->SetPixel24(0, 0, TRGB{100, 200, 250});
  view.GetIEBitmap()->SetPixel24(1, 0, TRGB{1, 128, 255});
  TIELayer* top = view.GetLayer(1);
  top->BlendOperation = 28;  // linear burn: max(0, d + s - 256)
  TIEBitmap out;
  view.DrawLayersTo(&out);
  // All three channels add up to 300: 200 + 100, 100 + 200 and 50 + 250, less 256 is 44. In the
  // second pixel 255 + 1 and 128 + 128 give 0, and 10 + 255 gives 9.
  EXPECT_EQ(out.GetPixel24(0, 0), (TRGB{44, 44, 44}));
  EXPECT_EQ(out.GetPixel24(1, 0), (TRGB{0, 0, 9}));
  // Half transparent: the burn result weighted over the lower layer.
  top->Transparency = 128;
  // For blue, (44 - 200) * 128 / 255 is -78, so 200 becomes 122; green and red become 72 and 47.
  view.DrawLayersTo(&out);
  // d + (burn - d) * 128 / 255, truncated toward zero
  EXPECT_EQ(out.GetPixel24(0, 0), (TRGB{200 + (44 - 200) * 128 / 255, 100 + (44 - 100) * 128 / 255,
                                        50 + (44 - 50) * 128 / 255}));
  // A hidden layer takes no part in the drawing, so the lower layer's pixel comes out unchanged.
  top->Visible = false;
  view.DrawLayersTo(&out);
  EXPECT_EQ(out.GetPixel24(1, 0), (TRGB{255, 128, 10}));
}

}  // namespace
}  // namespace imaging

namespace imaging {
namespace {

TEST(ImagingViewLayersTest, ApplyLayerSizesResamplesToTheShownSize) {
  TImagingView view;
  viewtest::MakePattern(view, 10, 10);
  view.AddLayer();
  TIELayer* layer = view.GetCurrentLayer();
  // The overrides set only the shown size; the bitmap stays 10 x 10 until ApplyLayerSizes
  // resamples it.
  layer->WidthOverride = 20;
  layer->HeightOverride = 5;
  view.SetCurrentLayer(0);
  view.ApplyLayerSizes(7);  // out of range: ignored
  EXPECT_EQ(layer->Bitmap->Width(), 10);
  // Unlike 7, -1 is not ignored: it reaches layer 1 although layer 0 is current, and leaves the
  // selection alone.
  view.ApplyLayerSizes(-1);
  EXPECT_EQ(layer->Bitmap->Width(), 20);
  EXPECT_EQ(layer->Bitmap->Height(), 5);
  EXPECT_EQ(layer->WidthOverride, 0);
  EXPECT_EQ(view.CurrentLayerIndex(), 0);
  EXPECT_EQ(view.GetIEBitmap()->Width(), 10);
}

}  // namespace
}  // namespace imaging

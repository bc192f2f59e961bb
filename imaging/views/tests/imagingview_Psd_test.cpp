#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iepsd.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/views/imagingview.h"
#include "platform/Classes.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

namespace imaging {
namespace {

std::unique_ptr<TIEBitmap> Solid(int w, int h, TRGB colour) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel24(x, y, colour);
  return b;
}

// A layer the saving tests put over the picture.
struct TExtraLayer {
  int x, y, w, h;
  TRGB colour;
  int transparency;
  bool visible;
  const char* name;
  int alphaStep;  // 0 for no alpha channel, else the alpha is alphaStep * x + y
  bool clipBase;
};

void AddExtraLayer(TImagingView& view, const TExtraLayer& e) {
  TIELayer* l = view.GetLayer(view.AddLayer());
  l->Bitmap->Assign(Solid(e.w, e.h, e.colour).get());
  if (e.alphaStep)
    for (int y = 0; y < e.h; ++y)
      for (int x = 0; x < e.w; ++x) l->Bitmap->AlphaChannel()->SetPixel8(x, y, e.alphaStep * x + y);
  l->OffsetX = e.x;
  l->OffsetY = e.y;
  l->Transparency = e.transparency;
  l->Visible = e.visible;
  l->Name = e.name;
  l->PsdClipBase = e.clipBase;
}

struct LayerWant {
  int x, y, w, h;
  TRGB colour;
  int transparency;
  bool visible;
  std::string name;
};

// A document of our own writing: an 8 x 6 merged picture and Layers.
void WriteDocument(platform::TMemoryStream& s, const std::vector<LayerWant>& layers) {
  auto merged = Solid(8, 6, TRGB{10, 20, 30});
  std::vector<std::unique_ptr<TIEBitmap>> bitmaps;
  std::vector<TPsdWriteLayer> write;
  for (const LayerWant& l : layers) {
    bitmaps.push_back(Solid(l.w, l.h, l.colour));
    TPsdWriteLayer w;
    w.Bitmap = bitmaps.back().get();
    w.X = l.x;
    w.Y = l.y;
    w.Transparency = l.transparency;
    w.Visible = l.visible;
    w.Name = l.name;
    write.push_back(w);
  }
  TIOParamsVals p;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  WritePsdStream(s, p, progress, write, merged.get());
  ASSERT_FALSE(aborted);
  s.SetPosition(0);
}

void ExpectLayer(TImagingView& view, int index, const LayerWant& want) {
  SCOPED_TRACE("layer " + std::to_string(index));
  TIELayer* l = view.GetLayer(index);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->OffsetX, want.x);
  EXPECT_EQ(l->OffsetY, want.y);
  EXPECT_EQ(l->Bitmap->Width(), want.w);
  EXPECT_EQ(l->Bitmap->Height(), want.h);
  EXPECT_EQ(l->Bitmap->GetPixel24(want.w - 1, want.h - 1), want.colour);
  EXPECT_EQ(l->Transparency, want.transparency);
  EXPECT_EQ(l->Visible, want.visible);
  EXPECT_EQ(l->Name, want.name);
}

class PsdViewLayersTest : public ::testing::Test {
 protected:
  void SetUp() override { LibraryStaticInit(); }
  void TearDown() override { LibraryStaticFinal(); }
};

TEST_F(PsdViewLayersTest, DocumentLayersBecomeTheViewsLayers) {
  const LayerWant leaf{2, 1, 3, 2, TRGB{0, 200, 0}, 128, false, "leaf"};
  struct Case {
    const char* what;
    std::vector<LayerWant> file;
    bool background;  // a transparent canvas comes first
  } cases[] = {
      {"first layer covers the canvas",
       {{0, 0, 8, 6, TRGB{200, 0, 0}, 255, true, "ground"}, leaf},
       false},
      {"first layer elsewhere", {{3, 2, 4, 3, TRGB{0, 0, 200}, 255, true, "patch"}, leaf}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TMemoryStream s;
    WriteDocument(s, c.file);
    TImagingView view;
    view.AddLayer();  // replaced by the document's layers
    TImagingIO* io = view.GetIO();
    io->Params().PsdLoadLayers = true;
    io->LoadFromStreamPSD(s);
    ASSERT_FALSE(io->Aborting);
    const int first = c.background ? 1 : 0;
    ASSERT_EQ(view.GetLayerCount(), first + static_cast<int>(c.file.size()));
    if (c.background) {
      TIEBitmap* canvas = view.GetLayer(0)->Bitmap;
      EXPECT_EQ(canvas->Width(), 8);
      EXPECT_EQ(canvas->Height(), 6);
      ASSERT_TRUE(canvas->HasAlphaChannel());
      EXPECT_EQ(canvas->AlphaChannel()->GetPixel8(4, 3), 0);
    }
    for (size_t i = 0; i < c.file.size(); ++i)
      ExpectLayer(view, first + static_cast<int>(i), c.file[i]);

    // Without replacing, the document's layers follow the view's own.
    s.SetPosition(0);
    io->Params().PsdReplaceLayers = false;
    const int before = view.GetLayerCount();
    io->LoadFromStreamPSD(s);
    ASSERT_FALSE(io->Aborting);
    ASSERT_EQ(view.GetLayerCount(), before + first + static_cast<int>(c.file.size()));
    ExpectLayer(view, before + first, c.file[0]);
  }
}

TEST_F(PsdViewLayersTest, BrokenDocumentLeavesTheViewsLayersAlone) {
  platform::TMemoryStream s;
  WriteDocument(s, {{1, 1, 3, 3, TRGB{200, 0, 0}, 255, true, "a"}});
  // Cut inside the layer section: header, empty colour data, resources.
  const uint8_t* m = s.Memory();
  const auto be32 = [m](int64_t at) {
    return int64_t{m[at]} << 24 | m[at + 1] << 16 | m[at + 2] << 8 | m[at + 3];
  };
  const int64_t layerSection = 26 + 4 + 4 + be32(30);
  ASSERT_GT(be32(layerSection), 40);
  platform::TMemoryStream cut;
  cut.Write(m, layerSection + 40);
  cut.SetPosition(0);
  TImagingView view;
  view.AddLayer();
  view.GetLayer(1)->Name = "mine";
  TImagingIO* io = view.GetIO();
  io->Params().PsdLoadLayers = true;
  io->LoadFromStreamPSD(cut);
  EXPECT_TRUE(io->Aborting);
  ASSERT_EQ(view.GetLayerCount(), 2);
  EXPECT_EQ(view.GetLayer(1)->Name, "mine");
}

TEST_F(PsdViewLayersTest, SavedViewLayersComeBackAsTheyWere) {
  // A layer left of and above the picture widens the document's canvas by
  // (2, 1): every layer keeps its place relative to the others.
  TImagingView view;
  view.SetBackground(0x000000);
  view.GetLayer(0)->Bitmap->Assign(Solid(8, 6, TRGB{200, 0, 0}).get());
  view.GetLayer(0)->Name = "ground";
  const TExtraLayer extras[] = {
      {-2, -1, 3, 2, TRGB{0, 200, 0}, 128, false, "leaf", 0, true},
      {5, 4, 4, 3, TRGB{0, 0, 200}, 255, true, "glass", 40, false},
  };
  for (const TExtraLayer& e : extras) AddExtraLayer(view, e);
  platform::TMemoryStream s;
  TImagingIO* io = view.GetIO();
  io->SaveToStreamPSD(s);
  ASSERT_FALSE(io->Aborting);
  s.SetPosition(0);

  TImagingView back;
  TImagingIO* in = back.GetIO();
  in->Params().PsdLoadLayers = true;
  in->LoadFromStreamPSD(s);
  ASSERT_FALSE(in->Aborting);
  EXPECT_EQ(in->Params().Width, 11);  // from -2 to the glass layer's end at 9
  EXPECT_EQ(in->Params().Height, 8);  // from -1 to 7
  // The canvas comes first, as the saved picture's first layer is not at (0, 0).
  ASSERT_EQ(back.GetLayerCount(), 1 + view.GetLayerCount());
  for (int i = 0; i < view.GetLayerCount(); ++i) {
    SCOPED_TRACE("layer " + std::to_string(i));
    const TIELayer* was = view.GetLayer(i);
    const TIELayer* is = back.GetLayer(i + 1);
    EXPECT_EQ(is->OffsetX, was->OffsetX + 2);
    EXPECT_EQ(is->OffsetY, was->OffsetY + 1);
    EXPECT_EQ(is->Transparency, was->Transparency);
    EXPECT_EQ(is->Visible, was->Visible);
    EXPECT_EQ(is->Name, was->Name);
    EXPECT_EQ(is->PsdClipBase, was->PsdClipBase);
    ASSERT_EQ(is->Bitmap->Width(), was->Bitmap->Width());
    ASSERT_EQ(is->Bitmap->Height(), was->Bitmap->Height());
    ASSERT_EQ(is->Bitmap->HasAlphaChannel(), was->Bitmap->HasAlphaChannel());
    for (int y = 0; y < was->Bitmap->Height(); ++y)
      for (int x = 0; x < was->Bitmap->Width(); ++x) {
        ASSERT_EQ(is->Bitmap->GetPixel24(x, y), was->Bitmap->GetPixel24(x, y)) << x << "," << y;
        if (was->Bitmap->HasAlphaChannel()) {
          ASSERT_EQ(is->Bitmap->GetAlphaPixel(x, y), was->Bitmap->GetAlphaPixel(x, y));
        }
      }
  }

  // Without layers the document's merged picture is the view drawn whole.
  s.SetPosition(0);
  TIEBitmap merged;
  auto plain = TImagingIO::CreateForBitmap(&merged);
  plain->LoadFromStreamPSD(s);
  ASSERT_FALSE(plain->Aborting);
  ASSERT_EQ(merged.Width(), 11);
  ASSERT_EQ(merged.Height(), 8);
  EXPECT_EQ(merged.GetPixel24(0, 0), (TRGB{0, 0, 0}));  // the hidden layer is not drawn
  EXPECT_EQ(merged.GetPixel24(3, 2), (TRGB{200, 0, 0}));
  EXPECT_EQ(merged.GetPixel24(10, 0), (TRGB{0, 0, 0}));  // no layer there
}

// The merged picture holds the picture of layer 0 in every format it may have.
TEST_F(PsdViewLayersTest, SavedMergedPictureHoldsTheGroundOfEachFormat) {
  for (const TIEPixelFormat format : {ie24RGB, ieRGB48, ie8g}) {
    SCOPED_TRACE("layer 0 format " + std::to_string(format));
    TImagingView view;
    view.SetLegacyBitmap(false);
    view.SetBackground(0x000000);
    auto ground = Solid(8, 6, TRGB{30, 90, 200});
    ground->SetPixelFormat(format);
    view.GetLayer(0)->Bitmap->Assign(ground.get());
    platform::TMemoryStream s;
    view.GetIO()->SaveToStreamPSD(s);
    ASSERT_FALSE(view.GetIO()->Aborting);
    s.SetPosition(0);
    TIEBitmap merged;
    auto in = TImagingIO::CreateForBitmap(&merged);
    in->LoadFromStreamPSD(s);
    ASSERT_FALSE(in->Aborting);
    ground->SetPixelFormat(ie24RGB);
    ASSERT_EQ(merged.Width(), 8);
    ASSERT_EQ(merged.Height(), 6);
    EXPECT_EQ(merged.GetPixelRGB(3, 2), ground->GetPixel24(3, 2));
  }
}

// A view's mask layer is saved as the user mask of the layer before it and
// comes back as a mask layer after that layer, at its place, with its levels.
TEST_F(PsdViewLayersTest, SavedMaskLayerComesBackAfterItsLayer) {
  TImagingView view;
  view.GetLayer(0)->Bitmap->Assign(Solid(8, 6, TRGB{200, 0, 0}).get());
  TIELayer* patch = view.GetLayer(view.AddLayer());
  patch->Bitmap->Assign(Solid(4, 3, TRGB{0, 0, 200}).get());
  patch->OffsetX = 3;
  patch->OffsetY = 2;
  TIELayer* mask = view.GetLayer(view.AddLayer());
  mask->Bitmap->Allocate(3, 2, ie8g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) mask->Bitmap->SetPixel8(x, y, 100 * x + 7 * y);
  mask->OffsetX = 4;
  mask->OffsetY = 3;
  mask->IsMaskLayer = true;
  mask->Visible = false;
  platform::TMemoryStream s;
  view.GetIO()->SaveToStreamPSD(s);
  ASSERT_FALSE(view.GetIO()->Aborting);
  s.SetPosition(0);

  TImagingView back;
  back.GetIO()->Params().PsdLoadLayers = true;
  back.GetIO()->LoadFromStreamPSD(s);
  ASSERT_FALSE(back.GetIO()->Aborting);
  ASSERT_EQ(back.GetLayerCount(), 3);
  EXPECT_FALSE(back.GetLayer(1)->IsMaskLayer);
  EXPECT_EQ(back.GetLayer(1)->OffsetX, 3);
  TIELayer* got = back.GetLayer(2);
  EXPECT_TRUE(got->IsMaskLayer);
  EXPECT_FALSE(got->Visible);
  EXPECT_EQ(got->OffsetX, 4);
  EXPECT_EQ(got->OffsetY, 3);
  ASSERT_EQ(got->Bitmap->PixelFormat(), ie8g);
  ASSERT_EQ(got->Bitmap->Width(), 3);
  ASSERT_EQ(got->Bitmap->Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(got->Bitmap->GetPixel8(x, y), mask->Bitmap->GetPixel8(x, y)) << x << "," << y;
}

// Another program's reader sees the saved layers where, and as, the view
// has them: the check that the document is sound beyond our own reader. The
// document takes layer 0's pixel format, 8 or 16 bits, colour or grey.
TEST_F(PsdViewLayersTest, SavedViewLayersAreWhatAnotherReaderSees) {
  QP_REQUIRE_PROGRAMS("identify convert", "imagemagick");
  for (const TIEPixelFormat format : {ie24RGB, ieRGB48, ie8g}) {
    SCOPED_TRACE("layer 0 format " + std::to_string(format));
    TImagingView view;
    view.SetLegacyBitmap(false);  // a framework bitmap holds no 16-bit samples
    auto ground = Solid(8, 6, TRGB{200, 0, 0});
    ground->SetPixelFormat(format);
    view.GetLayer(0)->Bitmap->Assign(ground.get());
    ASSERT_EQ(view.GetLayer(0)->Bitmap->PixelFormat(), format);
    view.GetLayer(0)->Name = "ground";
    const TExtraLayer extras[] = {
        {-2, -1, 3, 2, TRGB{0, 200, 0}, 128, false, "leaf", 0, false},
        {5, 4, 4, 3, TRGB{30, 90, 200}, 255, true, "glass", 60, false},
    };
    for (const TExtraLayer& e : extras) AddExtraLayer(view, e);
    platform::testing::TempDir dir;
    const std::string file = dir.File("layers.psd");
    view.GetIO()->SaveToFilePSD(file);
    ASSERT_FALSE(view.GetIO()->Aborting);

    // Picture 0 is the merged one; the layers follow, placed on the canvas
    // widened by (2, 1) for the leaf. A hidden layer is drawn with no
    // operator, and the opacity is given on the reader's 16-bit scale.
    using platform::testing::CommandOutput;
    EXPECT_EQ(CommandOutput("identify -format "
                            "'%p|%g|%l|%[compose]|%[artifact:psd:layer.opacity]\\n' '" +
                            file + "'"),
              "0|11x8+0+0||Over|\n"
              "1|8x6+2+1|ground|Over|65535\n"
              "2|3x2+0+0|leaf|None|32896\n"
              "3|4x3+7+5|glass|Over|65535\n");
    // The glass layer's pixels in the document's format, and its own
    // transparency, byte for byte, from the reader's listing of one
    // "x,y: (r,g,b,a) ..." line per pixel ("(v,a)" for grey).
    TIEBitmap glass;
    glass.Assign(view.GetLayer(2)->Bitmap);
    glass.SetPixelFormat(format);
    glass.SetPixelFormat(ie24RGB);
    std::istringstream listing(CommandOutput("convert '" + file + "[3]' -depth 8 txt:-"));
    std::string line;
    std::getline(listing, line);  // the listing's heading
    int pixels = 0;
    while (std::getline(listing, line)) {
      SCOPED_TRACE(line);
      int x, y, r, g, b, a;
      if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d,%d)", &x, &y, &r, &g, &b, &a) != 6) {
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d: (%d,%d)", &x, &y, &r, &a), 4);
        g = b = r;
      }
      const TRGB c = glass.GetPixel24(x, y);
      EXPECT_EQ(r, c.r);
      EXPECT_EQ(g, c.g);
      EXPECT_EQ(b, c.b);
      EXPECT_EQ(a, glass.GetAlphaPixel(x, y));
      ++pixels;
    }
    EXPECT_EQ(pixels, glass.Width() * glass.Height());
  }
}

}  // namespace
}  // namespace imaging

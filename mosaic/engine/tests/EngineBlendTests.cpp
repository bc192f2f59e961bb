#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Color.h"
#include "imaging/core/tests/TempFileWatch.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/imagingview.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"

namespace mosaic {
namespace {

using bm32::MakeColor32;

void Fill(TBitmap32& b, int w, int h, TColor32 c) {
  b.SetSize(w, h);
  b.Clear(c);
}

std::vector<TColor32> Pixels(const TBitmap32& b) {
  return {b.Bits(), b.Bits() + size_t(b.Width()) * b.Height()};
}

// ---- blur

TEST(GaussianKernel, RadiusTwoCutsWhereTheTailsReachOneStep) {
  TGaussKernel k;
  MakeGaussianKernel(k, 2.0);
  // Independently: the tails beyond n of the weights normalised over
  // -100..100; the half-width is the largest n whose tails reach 1/510.
  std::vector<double> w(201);
  double sum = 0;
  for (int j = -100; j <= 100; ++j) sum += w[j + 100] = std::exp(-(j / 2.0) * (j / 2.0) / 2);
  auto tails = [&](int n) {
    double t = 0;
    for (int j = n + 1; j <= 100; ++j) t += 2 * w[j + 100] / sum;
    return t;
  };
  EXPECT_GE(tails(k.N), 1 / 510.0);
  EXPECT_LT(tails(k.N + 1), 1 / 510.0);
  EXPECT_EQ(k.N, 5);
  double kept = 0;
  for (int j = -k.N; j <= k.N; ++j) {
    kept += k.At(j);
    EXPECT_DOUBLE_EQ(k.At(j), k.At(-j));
  }
  EXPECT_NEAR(kept, 1.0, 1e-12);
  EXPECT_EQ(k.At(k.N + 1), 0.0);
  EXPECT_NEAR(k.At(1) / k.At(0), std::exp(-1 / 8.0), 1e-12);
}

TEST(GaussianKernel, RadiusNotAboveZeroChangesNothing) {
  for (double radius : {0.0, -1.0}) {
    TGaussKernel k;
    MakeGaussianKernel(k, radius);
    EXPECT_EQ(k.N, 1);
    EXPECT_EQ(k.At(0), 1.0);
    EXPECT_EQ(k.At(1), 0.0);
  }
}

TEST(GaussianBlur, ClampsTruncateAndLimit) {
  struct Case {
    double value;
    int expected;
  } cases[] = {{255.0, 255}, {254.9, 254}, {300.0, 255}, {0.0, 0}, {-0.5, 0}, {17.999, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ClampTrunc(0, 255, c.value), c.expected);
  }
  EXPECT_EQ(ClampBetween(0, 9, -3), 0);
  EXPECT_EQ(ClampBetween(0, 9, 12), 9);
  EXPECT_EQ(ClampBetween(0, 9, 4), 4);
}

TEST(GaussianBlur, FlatPicturesStayFlatWithTheirAlpha) {
  // The weights sum to 1 only up to rounding: a flat level must not truncate
  // one step lower.
  const TColor32 colors[] = {bm32::clWhite32, bm32::clBlack32, MakeColor32(100, 100, 100, 77),
                             MakeColor32(1, 254, 37, 0)};
  for (TColor32 c : colors) {
    SCOPED_TRACE(c);
    for (auto [w, h] : {std::pair{1, 1}, {7, 1}, {1, 7}, {23, 16}}) {
      TBitmap32 b;
      Fill(b, w, h, c);
      GaussianBlur(b, 2.0);
      EXPECT_EQ(Pixels(b), std::vector<TColor32>(size_t(w) * h, c));
    }
  }
}

TEST(GaussianBlur, LineSpreadsByTheKernelAndRepeatsItsEnds) {
  TGaussKernel k;
  MakeGaussianKernel(k, 2.0);
  std::vector<TColor32> line(21, MakeColor32(0, 0, 0, 9));
  line[10] = MakeColor32(255, 0, 0, 200);
  line[20] = MakeColor32(0, 0, 200, 9);
  std::vector<TColor32> work;
  BlurLine(line.data(), 20, k, work);
  EXPECT_EQ(bm32::RedOf(line[10]), int(255 * k.At(0)));
  EXPECT_EQ(bm32::RedOf(line[12]), int(255 * k.At(2)));
  EXPECT_EQ(bm32::RedOf(line[8]), bm32::RedOf(line[12]));
  EXPECT_EQ(bm32::RedOf(line[4]), 0);  // beyond the half-width
  EXPECT_EQ(bm32::AlphaOf(line[10]), 200);
  EXPECT_EQ(bm32::AlphaOf(line[11]), 9);
  // The last pixel stands for all beyond the end: its weights past the end
  // fall back on it.
  double edge = 0;
  for (int j = -k.N; j <= 0; ++j) edge += k.At(j);
  EXPECT_EQ(bm32::BlueOf(line[20]), int(200 * edge + 1e-7));
}

// ---- blending

TEST(BlendWithSource, LevelSetsTheMosaicsShareInsideTheArea) {
  const TColor32 blue = MakeColor32(0, 0, 255), red = MakeColor32(255, 0, 0);
  TBitmap32 source;
  Fill(source, 10, 10, red);
  const TMosaicArea area{5, 4, 20, 16};
  struct Case {
    int level;
    TColor32 inside;
  } cases[] = {{255, blue}, {0, red}};
  struct KeepVariant {
    bm32::TBlendColors saved = bm32::BlendColors;
    ~KeepVariant() { bm32::BlendColors = saved; }
  } keep;
  // Both variants of the blend: the processor's is not exact at full opacity.
  for (bm32::TBlendColors variant : {bm32::BlendColorsRef, bm32::BlendColorsSse2})
    for (const Case& c : cases) {
      for (bool blur : {false, true}) {
        bm32::BlendColors = variant;
        SCOPED_TRACE(testing::Message() << "level " << c.level << " blur " << blur << " variant "
                                        << (variant == bm32::BlendColorsRef ? "portable" : "sse2"));
        TBitmap32 canvas;
        Fill(canvas, 30, 24, blue);
        int rows = 0;
        BlendWithSource(canvas, source, c.level, area, blur, true, [&](int row) {
          EXPECT_EQ(row, rows);
          ++rows;
        });
        EXPECT_EQ(rows, 16);
        for (int y = 0; y < 24; ++y)
          for (int x = 0; x < 30; ++x) {
            const bool in = x >= 5 && x < 25 && y >= 4 && y < 20;
            ASSERT_EQ(canvas.GetPixelUnchecked(x, y), in ? c.inside : blue) << x << "," << y;
          }
      }
    }
  bm32::BlendColors = keep.saved;
  TBitmap32 canvas;
  Fill(canvas, 30, 24, blue);
  BlendWithSource(canvas, source, 128, area, false, false);
  const TColor32 mixed = canvas.GetPixelUnchecked(10, 10);
  EXPECT_NEAR(bm32::RedOf(mixed), 127, 1);
  EXPECT_NEAR(bm32::BlueOf(mixed), 128, 1);
}

// A poster-wide mosaic is blended a band of rows at a time: the result is
// that of the source resized whole and blended over the area.
TEST(BlendWithSource, InBandsAsOfTheWholeResize) {
  TBitmap32 source, canvas, expected;
  source.SetSize(70, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 70; ++x)
      source.SetPixelUnchecked(x, y, MakeColor32(x * 3, y * 25, (x * y) % 256));
  const TMosaicArea area{4, 3, 4200, 300};
  Fill(canvas, 4210, 310, MakeColor32(10, 200, 30));
  for (int y = 0; y < 310; ++y) canvas.SetPixelUnchecked(y, y, MakeColor32(y % 256, 0, 0, 128));
  Fill(expected, 4210, 310, 0);
  std::copy_n(canvas.Bits(), size_t(4210) * 310, expected.Bits());
  TBitmap32 whole;
  Fill(whole, 70, 9, 0);
  std::copy_n(source.Bits(), size_t(70) * 9, whole.Bits());
  ResizeBitmap32(whole, 4200, 300, false);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 4200; ++x) {
      TColor32& out = expected.Bits()[size_t(y + 3) * 4210 + x + 4];
      const TColor32 mixed =
          bm32::BlendColors((whole.GetPixelUnchecked(x, y) & 0xFFFFFF) | (255u - 90) << 24, out);
      out = bm32::WithAlpha(mixed, bm32::AlphaOf(out));
    }
  int rows = 0;
  BlendWithSource(canvas, source, 90, area, false, false, [&](int row) { EXPECT_EQ(row, rows++); });
  EXPECT_EQ(rows, 300);
  EXPECT_EQ(Pixels(canvas), Pixels(expected));
}

// Where the source is transparent it adds nothing, whatever colours it
// keeps under its alpha (green here, which neither the source's red nor the
// canvas's blue holds); its opaque part blends as ever, blurred or not.
TEST(BlendWithSource, TransparentPartsOfTheSourceAddNothing) {
  const TColor32 blue = MakeColor32(0, 0, 255), red = MakeColor32(255, 0, 0);
  TBitmap32 source;
  Fill(source, 40, 10, red);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) source.SetPixelUnchecked(x, y, MakeColor32(0, 255, 0, 0));
  const TColor32 opaqueBlend = bm32::BlendColors((red & 0xFFFFFF) | (255u - 100) << 24, blue);
  for (bool blur : {false, true})
    for (bool highQuality : {false, true}) {
      SCOPED_TRACE(testing::Message() << "blur " << blur << " high quality " << highQuality);
      TBitmap32 canvas;
      Fill(canvas, 40, 20, blue);
      BlendWithSource(canvas, source, 100, {0, 0, 40, 20}, blur, highQuality);
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
          const TColor32 c = canvas.GetPixelUnchecked(x, y);
          ASSERT_EQ(bm32::GreenOf(c), 0) << x << "," << y;
          // Past the reach of the blur and the resampler from the edge.
          if (x < 12) {
            ASSERT_EQ(c, blue) << x << "," << y;
          }
          if (x >= 28) {
            ASSERT_NEAR(bm32::RedOf(c), bm32::RedOf(opaqueBlend), 1) << x << "," << y;
            ASSERT_NEAR(bm32::BlueOf(c), bm32::BlueOf(opaqueBlend), 1) << x << "," << y;
          }
        }
    }
}

TEST(BlendWithSource, AreaPastTheCanvasIsCut) {
  TBitmap32 source, canvas;
  Fill(source, 8, 8, bm32::clWhite32);
  Fill(canvas, 10, 10, bm32::clBlack32);
  BlendWithSource(canvas, source, 0, {-3, 6, 20, 20}, false, false);
  EXPECT_EQ(canvas.GetPixelUnchecked(0, 6), bm32::clWhite32);
  EXPECT_EQ(canvas.GetPixelUnchecked(9, 9), bm32::clWhite32);
  EXPECT_EQ(canvas.GetPixelUnchecked(9, 5), bm32::clBlack32);
}

TEST(BlendWithSource, ProgressEveryFiftiethOrEveryRow) {
  struct Case {
    int index, count;
    bool due;
  } cases[] = {{7, 30, true}, {49, 49, true}, {3, 100, false},  {4, 100, true},
               {0, 0, true},  {5, 0, true},   {20, 1000, true}, {21, 1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " of " << c.count);
    EXPECT_EQ(ProgressDue(c.index, c.count), c.due);
  }
}

// Two overlapping cells and one reaching past the mosaic area into the
// margin: each pixel of the cells is blended once, nothing else changes.
TEST(BlendChangedCells, TheCellsOnceAndOnlyInsideTheMosaicArea) {
  const TColor32 grey = MakeColor32(50, 50, 50), green = MakeColor32(0, 200, 0);
  TBitmap32 source, canvas;
  Fill(source, 40, 40, green);
  const TMosaicArea area{2, 2, 40, 40};
  const std::vector<platform::TRect> cells = {{2, 2, 22, 22}, {12, 12, 32, 32}, {30, 30, 50, 50}};
  for (int level : {0, 128}) {
    SCOPED_TRACE(level);
    Fill(canvas, 44, 44, grey);
    BlendChangedCells(canvas, source, level, area, cells, false, false);
    const TColor32 blended = canvas.GetPixelUnchecked(5, 5);
    EXPECT_EQ(blended,
              level == 0
                  ? green
                  : bm32::WithAlpha(bm32::BlendColors((green & 0xFFFFFF) | 127u << 24, grey), 255));
    for (auto [x, y, c] : {std::tuple{15, 15, blended},  // both overlapping cells
                           {35, 35, blended},            // the third, inside the area
                           {31, 31, blended},
                           {43, 43, grey},  // the third, in the margin
                           {25, 5, grey},   // no cell
                           {1, 1, grey},
                           {5, 25, grey}}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      EXPECT_EQ(canvas.GetPixelUnchecked(x, y), c);
    }
  }
  // No cells, nothing.
  Fill(canvas, 44, 44, grey);
  BlendChangedCells(canvas, source, 0, area, {}, true, false);
  EXPECT_EQ(Pixels(canvas), std::vector<TColor32>(44 * 44, grey));
}

TEST(BlendSourceBlock, TileTakesTheSourceUnderItsCell) {
  TBitmap32 source, tile;
  Fill(source, 40, 20, MakeColor32(0, 0, 0));
  source.FillRectUnclipped(20, 10, 40, 20, MakeColor32(0, 0, 240));
  struct Case {
    int level;
    TColor32 expected;
  } cases[] = {{255, MakeColor32(90, 90, 90)}, {0, MakeColor32(0, 0, 240)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Fill(tile, 12, 12, MakeColor32(90, 90, 90));
    BlendSourceBlock(tile, source, 2, 2, 2, 2, c.level);
    EXPECT_EQ(tile.GetPixelUnchecked(6, 6), c.expected);
  }
  // Cells past the source change nothing.
  Fill(tile, 12, 12, MakeColor32(90, 90, 90));
  BlendSourceBlock(tile, source, 5, 1, 2, 2, 0);
  EXPECT_EQ(tile.GetPixelUnchecked(6, 6), MakeColor32(90, 90, 90));
}

// Where the source is transparent the paintbrush's tile keeps its own
// colours, whatever the source keeps there (green): a cell wholly there
// takes nothing, a cell across the edge only the visible blue.
TEST(BlendSourceBlock, TransparentSourceGivesNothing) {
  TBitmap32 source, tile;
  Fill(source, 40, 20, MakeColor32(0, 0, 240));
  source.FillRectUnclipped(0, 0, 15, 20, MakeColor32(0, 255, 0, 0));
  const TColor32 grey = MakeColor32(90, 90, 90);
  for (int column : {1, 2}) {
    SCOPED_TRACE(column);
    Fill(tile, 12, 12, grey);
    BlendSourceBlock(tile, source, column, 1, 2, 1, 0);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const TColor32 c = tile.GetPixelUnchecked(x, y);
        ASSERT_LE(bm32::GreenOf(c), 90) << x << "," << y;
      }
    EXPECT_EQ(tile.GetPixelUnchecked(1, 6), column == 1 ? grey : MakeColor32(0, 0, 240));
    EXPECT_GE(bm32::BlueOf(tile.GetPixelUnchecked(11, 6)), 236);
  }
}

// Blending the source and laying the texture change the mosaic's colours,
// never its alpha: an opaque mosaic stays opaque, and what the mosaic
// leaves transparent (where the source is) stays as transparent as it was.
TEST(BlendWithSource, EveryRoadKeepsTheMosaicsAlpha) {
  const TColor32 red = MakeColor32(220, 20, 20);
  const uint8_t alphas[] = {255, 128, 0};
  TBitmap32 source, layer, texture;
  Fill(source, 6, 6, bm32::clWhite32);
  Fill(layer, 6, 6, MakeColor32(255, 255, 255, 51));
  Fill(texture, 2, 2, bm32::clWhite32);
  const TMosaicArea area{0, 0, 6, 6};
  const std::vector<platform::TRect> cells = {{0, 0, 6, 6}};
  const struct {
    const char* Name;
    std::function<void(TBitmap32&)> Lay;
  } roads[] = {
      {"blend", [&](TBitmap32& c) { BlendWithSource(c, source, 204, area, false, false); }},
      {"blend blurred", [&](TBitmap32& c) { BlendWithSource(c, source, 204, area, true, true); }},
      {"blend cells", [&](TBitmap32& c) { BlendChangedCells(c, source, 204, area, cells, 0, 0); }},
      {"layer", [&](TBitmap32& c) { BlendLayer(c, layer); }},
      {"texture", [&](TBitmap32& c) { ApplyTexture(c, texture, 80, 10, false); }},
      {"texture cells", [&](TBitmap32& c) { ApplyTextureToCells(c, texture, 80, 10, 0, cells); }},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    TBitmap32 canvas;
    Fill(canvas, 6, 6, red);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        canvas.SetPixelUnchecked(x, y, bm32::WithAlpha(red, alphas[x / 2]));
    road.Lay(canvas);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        const TColor32 c = canvas.GetPixelUnchecked(x, y);
        ASSERT_EQ(bm32::AlphaOf(c), alphas[x / 2]) << x << "," << y;
        // A fifth of white: the colour did change.
        ASSERT_NEAR(bm32::GreenOf(c), 67, 2) << x << "," << y;
      }
  }
}

TEST(BlendLayer, BlendsWhereBothHavePixels) {
  TBitmap32 dst, src;
  Fill(dst, 4, 4, bm32::clBlack32);
  Fill(src, 2, 6, bm32::clWhite32);
  BlendLayer(dst, src);
  EXPECT_EQ(dst.GetPixelUnchecked(1, 3), bm32::clWhite32);
  EXPECT_EQ(dst.GetPixelUnchecked(2, 0), bm32::clBlack32);
}

// ---- texture

TEST(ApplyTexture, TransparencyAndTiling) {
  // A 2 x 2 texture of four colours at its own size (size 10).
  TBitmap32 texture;
  texture.SetSize(2, 2);
  const TColor32 t[4] = {MakeColor32(200, 0, 0), MakeColor32(0, 200, 0), MakeColor32(0, 0, 200),
                         MakeColor32(200, 200, 0)};
  for (int i = 0; i < 4; ++i) texture.SetPixelUnchecked(i % 2, i / 2, t[i]);
  const TColor32 base = MakeColor32(10, 20, 30);

  TBitmap32 canvas;
  Fill(canvas, 5, 3, base);
  ApplyTexture(canvas, texture, 100, 10, false);
  EXPECT_EQ(Pixels(canvas), std::vector<TColor32>(15, base));

  ApplyTexture(canvas, texture, 0, 10, false);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(canvas.GetPixelUnchecked(x, y), t[(y % 2) * 2 + x % 2]) << x << "," << y;

  // Size 20 doubles the texture: each colour covers 2 x 2 pixels.
  Fill(canvas, 5, 5, base);
  ApplyTexture(canvas, texture, 0, 20, false);
  EXPECT_EQ(canvas.GetPixelUnchecked(1, 1), t[0]);
  EXPECT_EQ(canvas.GetPixelUnchecked(2, 1), t[1]);
  EXPECT_EQ(canvas.GetPixelUnchecked(4, 4), t[0]);

  Fill(canvas, 2, 1, base);
  ApplyTexture(canvas, texture, 50, 10, false);
  EXPECT_NEAR(bm32::RedOf(canvas.GetPixelUnchecked(0, 0)), (200 + 10) / 2, 1);
}

// Over the cells the texture lies as it lies over the whole canvas.
TEST(ApplyTexture, ToCellsOnly) {
  TBitmap32 texture;
  texture.SetSize(2, 2);
  const TColor32 t[4] = {MakeColor32(200, 0, 0), MakeColor32(0, 200, 0), MakeColor32(0, 0, 200),
                         MakeColor32(200, 200, 0)};
  for (int i = 0; i < 4; ++i) texture.SetPixelUnchecked(i % 2, i / 2, t[i]);
  const TColor32 base = MakeColor32(10, 20, 30);
  TBitmap32 canvas, whole;
  Fill(canvas, 5, 3, base);
  Fill(whole, 5, 3, base);
  ApplyTexture(whole, texture, 40, 10, false);
  ApplyTextureToCells(canvas, texture, 40, 10, false, {{1, 0, 3, 2}, {4, 2, 9, 9}});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = (x >= 1 && x < 3 && y < 2) || (x == 4 && y == 2);
      EXPECT_EQ(canvas.GetPixelUnchecked(x, y), inside ? whole.GetPixelUnchecked(x, y) : base)
          << x << "," << y;
    }
}

TEST(ApplyTexture, PreviewTilesScaledToThePreview) {
  TBitmap32 texture, dest;
  Fill(texture, 3, 3, MakeColor32(1, 2, 3));
  texture.SetPixelUnchecked(0, 0, MakeColor32(9, 9, 9));
  TileTextureBitmap(texture, 7, 4, dest, 1, false);
  ASSERT_EQ(dest.Width(), 7);
  ASSERT_EQ(dest.Height(), 4);
  EXPECT_EQ(dest.GetPixelUnchecked(3, 3), MakeColor32(9, 9, 9));
  EXPECT_EQ(dest.GetPixelUnchecked(6, 0), MakeColor32(9, 9, 9));
  EXPECT_EQ(dest.GetPixelUnchecked(4, 1), MakeColor32(1, 2, 3));
  // Size 5: half the preview's size, so two copies across.
  TileTextureBitmap(texture, 20, 10, dest, 5, false);
  EXPECT_EQ(dest.GetPixelUnchecked(10, 5), MakeColor32(9, 9, 9));
  EXPECT_EQ(dest.GetPixelUnchecked(9, 4), MakeColor32(1, 2, 3));
}

// ---- pre- and post-processing

// Contrast and the soft shadow work through the image library's views but
// keep nothing to undo: no undo picture is written to the library's
// temporary folder, where an undo step on such a view writes one.
TEST(ProcessingViews, KeepNothingToUndo) {
  imaging::testing::TTempFileWatch watch;
  TBitmap32 picture, shadow, tile, mask;
  picture.SetSize(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) picture.SetPixelUnchecked(x, y, MakeColor32(x * 6, y * 8, 90));
  const TColor32 before = picture.GetPixelUnchecked(2, 2);
  AdjustContrast(picture, 40);
  EXPECT_NE(picture.GetPixelUnchecked(2, 2), before);
  Fill(tile, 16, 16, MakeColor32(200, 100, 50));
  Fill(mask, 16, 16, bm32::clBlack32);
  MakeShadowBitmap(shadow, tile, mask, 3, true);
  EXPECT_FALSE(shadow.IsEmpty());
  EXPECT_EQ(watch.Made(), 0);

  imaging::TImagingView view;
  CopyToImageView(picture, view);
  view.GetProc()->Contrast(40);
  EXPECT_GT(watch.Made(), 0);
}

TEST(PreProcess, NoAdjustmentKeepsColoursAndMakesOpaque) {
  TBitmap32 b;
  Fill(b, 6, 4, MakeColor32(30, 140, 220, 60));
  PreProcessPicture(b, {});
  EXPECT_EQ(Pixels(b), std::vector<TColor32>(24, MakeColor32(30, 140, 220)));
  PreProcessPicture(b, {40, 0, 0});
  EXPECT_GT(bm32::RedOf(b.GetPixelUnchecked(2, 2)), 30);
  TBitmap32 cells, preview;
  Fill(cells, 3, 2, MakeColor32(100, 100, 100));
  PreviewCellColors(preview, cells, {0, 0, -100});
  EXPECT_EQ(preview.Width(), 3);
  EXPECT_EQ(bm32::RedOf(preview.GetPixelUnchecked(0, 0)),
            bm32::BlueOf(preview.GetPixelUnchecked(0, 0)));
}

// A large picture adjusted a band of rows at a time comes out pixel for
// pixel as the image library's view adjusts it whole, with its alpha kept;
// a stop leaves the rows after the band untouched. Adjusted whole, the
// picture comes out so and opaque.
TEST(PreProcess, InBandsAsWholeAndStopped) {
  TBitmap32 picture;
  picture.SetSize(29, 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 29; ++x)
      picture.SetPixelUnchecked(
          x, y, MakeColor32(x * 8 % 256, y * 23 % 256, (x * y) % 251, (x + y) * 11 % 256));
  const TPrepValues prep{20, -15, 35};
  TBitmap32 whole;
  whole.Assign(&picture);
  {
    imaging::TImagingView view;
    CopyToImageView(whole, view);
    view.GetProc()->AdjustBrightnessContrastSaturation(prep.Brightness, prep.Contrast,
                                                       prep.Saturation);
    CopyFromImageView(whole, view);
  }
  TBitmap32 opaque;
  opaque.Assign(&picture);
  PreProcessPicture(opaque, prep);
  EXPECT_EQ(Pixels(opaque), Pixels(whole));
  // In bands each pixel keeps its alpha.
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 29; ++x)
      whole.SetPixelUnchecked(x, y,
                              bm32::WithAlpha(whole.GetPixelUnchecked(x, y),
                                              bm32::AlphaOf(picture.GetPixelUnchecked(x, y))));
  const int64_t saved = ReduceBandPixels;
  for (const int64_t band : {int64_t{1}, int64_t{29 * 4}, int64_t{1} << 30}) {
    SCOPED_TRACE(band);
    ReduceBandPixels = band;
    TBitmap32 banded;
    banded.Assign(&picture);
    std::vector<int> calls;
    ASSERT_TRUE(PreProcessPicture(banded, prep, [&](int rows) {
      calls.push_back(rows);
      return true;
    }));
    EXPECT_EQ(calls.back(), 11);
    EXPECT_EQ(Pixels(banded), Pixels(whole));
    // With every bar at 0 nothing changes, alpha included.
    TBitmap32 same;
    same.Assign(&picture);
    ASSERT_TRUE(PreProcessPicture(same, {}, {}));
    EXPECT_EQ(Pixels(same), Pixels(picture));
    TBitmap32 stopped;
    stopped.Assign(&picture);
    EXPECT_FALSE(PreProcessPicture(stopped, prep, [](int) { return false; }));
    const int done = band >= 29 * 11 ? 11 : static_cast<int>(std::max<int64_t>(band / 29, 1));
    for (int y = 0; y < 11; ++y)
      EXPECT_EQ(stopped.GetPixelUnchecked(5, y),
                (y < done ? whole : picture).GetPixelUnchecked(5, y))
          << y;
  }
  ReduceBandPixels = saved;
}

TEST(PostProcess, PreviewFitsTheLongerSideAndCentres) {
  struct Case {
    int w, h;
    platform::TRect expected;
  } cases[] = {{200, 100, {0, 25, 100, 75}},
               {100, 200, {25, 0, 75, 100}},
               {300, 300, {0, 0, 100, 100}},
               {1000, 1, {0, 49, 100, 50}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    EXPECT_EQ(PreviewRect(c.w, c.h, 100, 100), c.expected);
  }
}

TEST(PostProcess, ColourLayerTakesHueAndKeepsLightness) {
  TBitmap32 mosaic, cells, layer;
  Fill(mosaic, 4, 2, MakeColor32(128, 128, 128));
  mosaic.SetPixelUnchecked(3, 1, MakeColor32(40, 40, 40));
  cells.SetSize(2, 1);
  cells.SetPixelUnchecked(0, 0, MakeColor32(255, 0, 0));
  cells.SetPixelUnchecked(1, 0, MakeColor32(0, 0, 255));
  MakeColorLayer(layer, mosaic, cells);
  EXPECT_EQ(layer.GetPixelUnchecked(0, 0), MakeColor32(255, 1, 1));
  EXPECT_EQ(layer.GetPixelUnchecked(2, 0), MakeColor32(1, 1, 255));
  EXPECT_EQ(layer.GetPixelUnchecked(3, 1), MakeColor32(0, 0, 80));
}

TEST(PostProcess, MosaicAreaScaledWithoutItsMargins) {
  TBitmap32 canvas, preview;
  Fill(canvas, 14, 12, bm32::clWhite32);
  canvas.FillRectUnclipped(2, 2, 12, 10, MakeColor32(0, 90, 0));
  ScaleMosaicArea(preview, canvas, {2, 2, 10, 8}, 5, 4);
  EXPECT_EQ(Pixels(preview), std::vector<TColor32>(20, MakeColor32(0, 90, 0)));
}

TEST(GridPreview, LinesAcrossTheAreaAndAtLeastOneRow) {
  TBitmap32 canvas;
  canvas.SetSize(11, 6);
  DrawGridLines(canvas, {0, 0, 10, 5}, 2);  // 2 columns, round(5 x 2 / 10) = 1 row
  EXPECT_EQ(canvas.GetPixelUnchecked(5, 3), bm32::clBlack32);
  EXPECT_EQ(canvas.GetPixelUnchecked(10, 3), bm32::clBlack32);
  EXPECT_EQ(canvas.GetPixelUnchecked(3, 0), bm32::clBlack32);
  EXPECT_EQ(canvas.GetPixelUnchecked(3, 5), bm32::clBlack32);
  EXPECT_EQ(canvas.GetPixelUnchecked(3, 3), bm32::clWhite32);
  canvas.SetSize(100, 2);
  DrawGridLines(canvas, {0, 0, 100, 1}, 2);  // n rounds to 0
  EXPECT_EQ(canvas.GetPixelUnchecked(25, 1), bm32::clBlack32);
}

}  // namespace
}  // namespace mosaic

#include <gtest/gtest.h>

#include <cmath>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "mosaic/engine/Engine.h"

namespace mosaic {
namespace {

TEST(Engine, OptionAndShadeValuesFromTheBars) {
  TOptionValues o = ComputeOptionValues(7, 3, 20, 40, 12);
  EXPECT_EQ(o.Tolerance, 70);
  EXPECT_EQ(o.Variety, 3);
  EXPECT_EQ(o.VarietyFactor, 70);
  EXPECT_EQ(o.RandomIntensity, 20);
  EXPECT_EQ(o.RandomDensity, 120);
  EXPECT_EQ(o.MaskThreshold, 120);

  TShadeValues s = ComputeShadeValues(80, 50, 100, -4, 6);
  EXPECT_EQ(s.ColorizeLevel, 51);
  EXPECT_EQ(s.BlendLevel, 128);  // 127.5 rounds to even
  EXPECT_FLOAT_EQ(s.TileSizeMultiplier, 2.0f);
  EXPECT_EQ(s.ShadowSize, 12);
  EXPECT_EQ(s.ShadowMarginX, 34);  // 12 x 2.5 + 4
  EXPECT_EQ(s.ShadowDepthY, -4);
}

TEST(Engine, ShapeAndPaperBars) {
  EXPECT_NEAR(CellAspectFromShapeBar(100), 0.6667f, 1e-4);
  EXPECT_FLOAT_EQ(CellAspectFromShapeBar(150), 1.0f);
  EXPECT_NEAR(CellAspectFromShapeBar(200), 1.6667f, 1e-4);
  EXPECT_EQ(ShiftBarMaximum(1.0f), 8);
  EXPECT_EQ(ShiftBarMaximum(CellAspectFromShapeBar(200)), 13);
  EXPECT_EQ(ShiftBarMaximum(CellAspectFromShapeBar(100)), 12);
  int amounts[] = {128, 160, 192, 224, 256};
  for (int k = 0; k <= 4; ++k) {
    EXPECT_EQ(AmountBarMaximum(k), amounts[k]);
    EXPECT_EQ(CellsizeBarMaximum(k), 96 * k + 128);
  }
}

TEST(Engine, GridAndMemoryForOptionTable) {
  struct Case {
    const char* what;
    TGridInput in;
    int cellW, cellH, cols, rows, mosW, mosH, canW, canH;
  };
  TGridInput base;
  base.AmountBar = 60;
  base.CellsizeBar = 40;
  base.SourceWidth = 600;
  base.SourceHeight = 400;
  TGridInput dense = base;  // density bar 40: f = 2.2
  dense.RandomGrid = true;
  dense.RandomDensity = 120;
  dense.RandomIntensity = 10;
  TGridInput wide = base;
  wide.CellAspect = CellAspectFromShapeBar(200);
  TGridInput doubled = base;
  doubled.TileSizeMultiplier = 2;
  doubled.ShadowMarginX = doubled.ShadowMarginY = 34;
  TGridInput pattern = base;
  pattern.Kind = TMosaicKind::Pattern;
  pattern.CircAmountBar = 30;
  TGridInput sliver = base;
  sliver.SourceHeight = 1;
  sliver.SourceWidth = 10000;
  Case cases[] = {
      {"plain", base, 40, 40, 60, 40, 2400, 1600, 2400, 1600},
      {"random grid", dense, 40, 40, 132, 88, 2400, 1600, 2420, 1620},
      {"wide cells", wide, 40, 24, 60, 67, 2400, 1608, 2400, 1608},
      {"double tiles", doubled, 80, 80, 60, 40, 2400, 1600, 2536, 1736},
      {"pattern", pattern, 40, 40, 30, 20, 1200, 800, 1200, 800},
      {"sliver keeps a row", sliver, 40, 40, 60, 1, 2400, 40, 2400, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGrid g = ComputeGrid(c.in);
    EXPECT_EQ(g.CellWidth, c.cellW);
    EXPECT_EQ(g.CellHeight, c.cellH);
    EXPECT_EQ(g.Columns, c.cols);
    EXPECT_EQ(g.Rows, c.rows);
    EXPECT_EQ(g.MosaicWidth, c.mosW);
    EXPECT_EQ(g.MosaicHeight, c.mosH);
    EXPECT_EQ(g.CanvasWidth, c.canW);
    EXPECT_EQ(g.CanvasHeight, c.canH);
    EXPECT_DOUBLE_EQ(g.MemoryEstimate, c.mosW / 1000.0 * c.mosH / 1000.0 * 4);
  }
}

TEST(Engine, LabelTexts) {
  EXPECT_EQ(MemoryText("Memory", 15.36), " Memory:  15 Mb");
  EXPECT_EQ(MemoryText("Memory", 4.5), " Memory: 4.5 Mb");
  EXPECT_EQ(MemoryText("Memory", 2346), " Memory: 2.35 Gb");
  EXPECT_EQ(MemoryText("Memory", 12345), " Memory: 12.3 Gb");
  EXPECT_EQ(CoverageText("Coverage", 2400, 1000), "Coverage: 2.4x");
  EXPECT_EQ(CoverageText("Coverage", 100, 1000), "Coverage: 0.1x");
  // An empty library has nothing to cover and nothing to divide by.
  EXPECT_EQ(CoverageText("Coverage", 2400, 0), "Coverage: -");
  TGrid g = ComputeGrid(TGridInput{.AmountBar = 60, .SourceWidth = 600, .SourceHeight = 400});
  EXPECT_EQ(GridSizeText("Grid", g, 0.5f), "Grid: 60 x 20 = 1200 (4\u00A0MPix)");
}

TEST(Engine, CellPositionsFollowPitchAndShift) {
  TPositionInput in;
  in.Columns = 3;
  in.Rows = 2;
  in.CellWidth = 40;
  in.CellHeight = 20;
  in.CellAspect = 2;
  TEngineRandom random(1);
  auto plain = GenerateCellPositions(in, random);
  ASSERT_EQ(plain.size(), 7u);
  // Cell 4 is column 2, row 2.
  EXPECT_EQ(plain[4], (platform::TPoint{40, 20}));
  EXPECT_EQ(plain[6], (platform::TPoint{80, 20}));

  in.ShiftPosition = 8;  // half a cell on odd rows of wide cells
  auto wideShift = GenerateCellPositions(in, random);
  EXPECT_EQ(wideShift[1], (platform::TPoint{20, 0}));
  EXPECT_EQ(wideShift[2], (platform::TPoint{0, 20}));

  in.CellAspect = 0.5f;  // tall cells shift odd columns down
  auto tallShift = GenerateCellPositions(in, random);
  EXPECT_EQ(tallShift[1], (platform::TPoint{0, 10}));
  EXPECT_EQ(tallShift[3], (platform::TPoint{40, 0}));
}

TEST(Engine, JitterIsBoundedAndReproducibleFromTheSeed) {
  TPositionInput in;
  in.Columns = 20;
  in.Rows = 10;
  in.CellWidth = in.CellHeight = 100;
  in.RandomGrid = true;
  in.RandomIntensity = 30;
  in.RandomDensity = 120;
  TEngineRandom a(42), b(42), c(43);
  auto pa = GenerateCellPositions(in, a);
  auto pb = GenerateCellPositions(in, b);
  auto pc = GenerateCellPositions(in, c);
  EXPECT_EQ(pa, pb);
  EXPECT_NE(pa, pc);
  // Pitch 100 x 100 / 220 = 45; k in 0..19 gives a jitter of 10 - k.
  for (int col = 1; col <= 20; ++col) {
    for (int row = 1; row <= 10; ++row) {
      const auto& p = pa[(col - 1) * 10 + row];
      EXPECT_LE(std::abs(p.X - (col - 1) * 45), 10);
      EXPECT_LE(std::abs(p.Y - (row - 1) * 45), 10);
    }
  }
  // Without the box there is no jitter and no density.
  in.RandomGrid = false;
  auto still = GenerateCellPositions(in, a);
  EXPECT_EQ(still[12], (platform::TPoint{100, 100}));
}

TEST(Engine, GeneratorRange) {
  TEngineRandom r(7);
  EXPECT_EQ(r.Random(0), 0);
  EXPECT_EQ(r.Random(-3), 0);
  int seen[5] = {};
  for (int i = 0; i < 1000; ++i) {
    int v = r.Random(5);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 5);
    ++seen[v];
  }
  for (int v : seen) EXPECT_GT(v, 100);
}

TEST(Engine, CellColoursOfFlatBlocksAreTheBlockColours) {
  // 2 x 2 blocks of 4 x 4 cells of 8 pixels. The triangle filter reaches one
  // cell into the neighbours, so the cells inside a block keep its colour
  // exactly and only the cells on a block edge mix.
  const int cell = 8, per = 4, cols = 2 * per, rows = 2 * per;
  const bm32::TColor32 colors[2][2] = {
      {bm32::MakeColor32(200, 30, 40), bm32::MakeColor32(10, 220, 90)},
      {bm32::MakeColor32(0, 0, 255), bm32::MakeColor32(128, 128, 128)}};
  bm32::TBitmap32 source;
  source.SetSize(cols * cell, rows * cell);
  for (int bx = 0; bx < 2; ++bx)
    for (int by = 0; by < 2; ++by)
      source.FillRectClipped(bx * per * cell, by * per * cell, (bx + 1) * per * cell,
                             (by + 1) * per * cell, colors[bx][by]);
  bm32::TBitmap32 cells;
  ResampleCellColors(source, cols, rows, cells);
  ASSERT_EQ(cells.Width(), cols);
  ASSERT_EQ(cells.Height(), rows);
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) {
      const bool inside = c % per != 0 && c % per != per - 1 && r % per != 0 && r % per != per - 1;
      if (inside) {
        EXPECT_EQ(cells.GetPixelUnchecked(c, r), colors[c / per][r / per]) << c << "," << r;
      }
    }

  auto hsl = CellColorsHSL(cells);
  ASSERT_EQ(hsl.size(), static_cast<size_t>(cols * rows + 1));
  // Cell 1 x 8 + 2 + 1 is column 1, row 2 (both from 0).
  float h, s, l;
  bm32::Color32ToHSL(colors[0][0], h, s, l);
  EXPECT_FLOAT_EQ(hsl[1 * rows + 2 + 1].H, h);
  EXPECT_FLOAT_EQ(hsl[1 * rows + 2 + 1].L, l);

  // A flat picture keeps its colour in every cell, whatever the ratio.
  source.SetSize(301, 199);
  source.Clear(bm32::MakeColor32(17, 34, 51));
  ResampleCellColors(source, 7, 5, cells);
  for (int c = 0; c < 7; ++c)
    for (int r = 0; r < 5; ++r)
      EXPECT_EQ(cells.GetPixelUnchecked(c, r), bm32::MakeColor32(17, 34, 51));
}

// A cell takes the colours of the source that show: where the source is
// transparent its hidden (green) colours count for nothing, a cell wholly
// there is transparent, and a cell across the edge is the visible colour at
// about half its alpha.
TEST(Engine, CellColoursWeighTheSourceByItsAlpha) {
  bm32::TBitmap32 source, cells;
  source.SetSize(80, 40);
  source.Clear(bm32::MakeColor32(200, 40, 40));
  source.FillRectClipped(0, 0, 40, 40, bm32::MakeColor32(0, 255, 0, 0));
  for (int cols : {4, 3}) {
    SCOPED_TRACE(cols);
    ResampleCellColors(source, cols, 2, cells);
    for (int c = 0; c < cols; ++c)
      for (int r = 0; r < 2; ++r) {
        const bm32::TColor32 p = cells.GetPixelUnchecked(c, r);
        EXPECT_EQ(bm32::GreenOf(p) > 45, false) << c << "," << r;
        if (bm32::AlphaOf(p) > 0) {
          EXPECT_NEAR(bm32::RedOf(p), 200, 2) << c << "," << r;
        } else {
          EXPECT_EQ(p, 0u) << c << "," << r;
        }
      }
    EXPECT_EQ(bm32::AlphaOf(cells.GetPixelUnchecked(0, 0)), 0);
    EXPECT_EQ(bm32::AlphaOf(cells.GetPixelUnchecked(cols - 1, 1)), 255);
  }
  EXPECT_NEAR(bm32::AlphaOf(cells.GetPixelUnchecked(1, 0)), 128, 20);
}

TEST(Engine, CropMatchesWholeCells) {
  struct Case {
    int w, h, cols, rows, outW, outH;
  } cases[] = {{301, 199, 10, 7, 300, 196}, {300, 200, 10, 10, 300, 200}, {5, 5, 8, 2, 8, 4}};
  for (const Case& c : cases) {
    bm32::TBitmap32 work;
    work.SetSize(c.w, c.h);
    work.Clear(bm32::MakeColor32(9, 8, 7));
    MatchCropWithCellSize(work, c.cols, c.rows);
    EXPECT_EQ(work.Width(), c.outW);
    EXPECT_EQ(work.Height(), c.outH);
    EXPECT_EQ(work.GetPixelUnchecked(c.outW - 1, c.outH - 1), bm32::MakeColor32(9, 8, 7));
  }
}

TEST(Engine, Pieces) {
  TPieces p = ComputePieces(64, 600, 400);
  EXPECT_EQ(p.Width, 64);
  EXPECT_EQ(p.Columns, 9);
  EXPECT_EQ(p.Rows, 6);
}

}  // namespace
}  // namespace mosaic

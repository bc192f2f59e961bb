/*
 * Checks the arithmetic that turns the settings of the bars into a mosaic: option and shade
 * values, grid and canvas sizes, label texts, cell positions, cell colours and source pieces. Most
 * tests feed fixed numbers to one function and compare exact results, so a change in rounding
 * shows up here. Lists of cells are indexed from 1 and run down each column before the next. Tests
 * that need chance use a TEngineRandom with a fixed seed and therefore repeat exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "mosaic/Engine.h"

namespace mosaic {
namespace {

TEST(Engine, OptionAndShadeValuesFromTheBars) {
  // Tolerance and mask threshold are ten times their bars (7 to 70, 12 to 120) and density is
  // three times its bar (40 to 120), while variety and intensity pass through unchanged.
  TOptionValues o = ComputeOptionValues(7, 3, 20, 40, 12);
  EXPECT_EQ(o.Tolerance, 70);
  EXPECT_EQ(o.Variety, 3);
  EXPECT_EQ(o.VarietyFactor, 70);
  EXPECT_EQ(o.RandomIntensity, 20);
  EXPECT_EQ(o.RandomDensity, 120);
  EXPECT_EQ(o.MaskThreshold, 120);

  // The colorize bar counts down from 100: 80 leaves 20%, and 255 x 0.2 = 51. The shadow offset -4
  // keeps its sign as a depth but enters the margin by its size, so a shadow to either side gets
  // room.
  TShadeValues s = ComputeShadeValues(80, 50, 100, -4, 6);
  EXPECT_EQ(s.ColorizeLevel, 51);
  EXPECT_EQ(s.BlendLevel, 128);  // 127.5 rounds to even
  EXPECT_FLOAT_EQ(s.TileSizeMultiplier, 2.0f);
  EXPECT_EQ(s.ShadowSize, 12);
  EXPECT_EQ(s.ShadowMarginX, 34);  // 12 x 2.5 + 4
  EXPECT_EQ(s.ShadowDepthY, -4);
}

// The bar is not symmetric around 150: its ends give 0.6667 and 1.6667, which are not reciprocals.
// The shift maximum is 8 times the longer side over the shorter: 8 x 1.6667 = 13.3 gives 13, and 8
// / 0.6667 gives 12.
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
  // Density raises the cell count, 60 x 2.2 = 132 and 40 x 2.2 = 88, but leaves the mosaic at 2400
  // x 1600. Only the canvas grows, by 20 each way.
  dense.RandomIntensity = 10;
  TGridInput wide = base;
  // The height is 40 / 1.6667 = 24. Then 1600 / 24 = 66.7 rounds to 67 rows, so the mosaic becomes
  // 67 x 24 = 1608 high, a little more than 1600.
  wide.CellAspect = CellAspectFromShapeBar(200);
  TGridInput doubled = base;
  // Doubled tiles overlap: the cell size becomes 80, yet columns, rows and mosaic size stay as for
  // 40. The canvas alone gains 136 each way, four times the margin of 34.
  doubled.TileSizeMultiplier = 2;
  doubled.ShadowMarginX = doubled.ShadowMarginY = 34;
  TGridInput pattern = base;
  pattern.Kind = TMosaicKind::Pattern;
  // A pattern takes its column count from this bar, 30, and not from AmountBar, which is still 60.
  pattern.CircAmountBar = 30;
  TGridInput sliver = base;
  // 60 columns of a 10000 x 1 source would give 0.006 rows; the count is held at 1 so that the
  // mosaic is not empty.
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
    // Memory follows the mosaic size, not the larger canvas: 2.4 x 1.6 x 4 = 15.36 for the plain
    // case.
    EXPECT_DOUBLE_EQ(g.MemoryEstimate, c.mosW / 1000.0 * c.mosH / 1000.0 * 4);
  }
}

TEST(Engine, LabelTexts) {
  EXPECT_EQ(MemoryText("Memory", 15.36), " Memory:  15 Mb");
  EXPECT_EQ(MemoryText("Memory", 4.5), " Memory: 4.5 Mb");
  EXPECT_EQ(MemoryText("Memory", 2346), " Memory: 2.35 Gb");
  EXPECT_EQ(MemoryText("Memory", 12345), " Memory: 12.3 Gb");
  EXPECT_EQ(CoverageText("Coverage", 2400, 1000), "Coverage: 2.4x");
  // Coverage is pixels or tiles of the first number over the second; 100 / 1000 is too low to be
  // shown and gives an empty text.
  EXPECT_EQ(CoverageText("Coverage", 100, 1000), "");
  // An empty library has nothing to cover and nothing to divide by.
  EXPECT_EQ(CoverageText("Coverage", 2400, 0), "");
  TGrid g = ComputeGrid(TGridInput{.AmountBar = 60, .SourceWidth = 600, .SourceHeight = 400});
  EXPECT_EQ(GridSizeText("Grid", g, 0.5f), "Grid: 60 x 20 = 2400 (4 MPix)");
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
  // Six cells and an unused entry 0. A cell's index is (column - 1) x rows + row, so column 2, row
  // 2 is 2 + 2 = 4.
  ASSERT_EQ(plain.size(), 7u);
  // Cell 4 is column 2, row 2.
  EXPECT_EQ(plain[4], (platform::TPoint{40, 20}));
  EXPECT_EQ(plain[6], (platform::TPoint{80, 20}));

  in.ShiftPosition = 8;  // half a cell on odd rows of wide cells
  auto wideShift = GenerateCellPositions(in, random);
  EXPECT_EQ(wideShift[1], (platform::TPoint{20, 0}));
  EXPECT_EQ(wideShift[2], (platform::TPoint{0, 20}));

  // Width and height are still 40 x 20; CellAspect alone turns the shift from sideways to
  // downwards, here by half the height, 10.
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
  // RandomDensity is still 120 but no longer counts, so the pitch is the full 100. With ten rows,
  // index 12 is column 2, row 2.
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
  // An even spread gives about 200 hits for each value; 100 leaves wide room for chance.
  for (int v : seen) EXPECT_GT(v, 100);
}

TEST(Engine, CellColoursOfFlatBlocksAreTheBlockColours) {
  const int cols = 4, rows = 3, block = 16;
  bm32::TColor32 colors[cols][rows];
  bm32::TBitmap32 source;
  source.SetSize(cols * block, rows * block);
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) {
      // Each channel stays within 0 to 255 (blue is lowest at 255 - 60 - 60 = 135) and no two
      // blocks share a colour, so swapped columns and rows would be noticed.
      colors[c][r] = bm32::MakeColor32(c * 60, r * 100, 255 - c * 20 - r * 30);
      source.FillRectClipped(c * block, r * block, (c + 1) * block, (r + 1) * block, colors[c][r]);
    }
  bm32::TBitmap32 cells;
  ResampleCellColors(source, cols, rows, cells);
  ASSERT_EQ(cells.Width(), cols);
  ASSERT_EQ(cells.Height(), rows);
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r)
      EXPECT_EQ(cells.GetPixelUnchecked(c, r), colors[c][r]) << c << "," << r;

  auto hsl = CellColorsHSL(cells);
  // 4 x 3 cells plus the unused entry 0. Counted from 0, column 1 and row 1 give 1 x 3 + 1 + 1 =
  // 5.
  ASSERT_EQ(hsl.size(), 13u);
  // Cell 5 is column 1, row 1 (both from 0).
  float h, s, l;
  bm32::Color32ToHSL(colors[1][1], h, s, l);
  EXPECT_FLOAT_EQ(hsl[5].L, l);
  EXPECT_FLOAT_EQ(hsl[5].H, h);
}

TEST(Engine, Pieces) {
  // Only whole pieces count: 600 / 64 = 9.4 gives 9 and 400 / 64 = 6.25 gives 6, leaving 24 and 16
  // pixels over.
  TPieces p = ComputePieces(64, 600, 400);
  EXPECT_EQ(p.Width, 64);
  EXPECT_EQ(p.Columns, 9);
  EXPECT_EQ(p.Rows, 6);
}

}  // namespace
}  // namespace mosaic

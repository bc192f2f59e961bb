/*
 * Turns option bar positions into the numbers a mosaic build runs on: cell and canvas sizes, the
 * place of each cell, and the colour each cell has in the source. Shade values feed the grid
 * through the tile size multiplier and the shadow margins, and the grid's counts then size the
 * position and colour lists. Both lists run column by column from index 1, so one index means the
 * same cell in each. Grid and pitch undo the multiplier and the random density in the same way, so
 * both must be given the same values. The results come back to the caller; the shared state
 * defined here is not written by these functions.
 */
#include "mosaic/engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "mosaic/engine/Functions32.h"

namespace mosaic {

namespace {

// Ties go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v) {
  return static_cast<int>(std::nearbyint(v));
}

// The format must take one string and then one double, in that order. Text beyond 255 bytes is cut
// off.
std::string Printf(const char* format, const std::string& key, double value) {
  char text[256];
  std::snprintf(text, sizeof text, format, key.c_str(), value);
  return text;
}

}  // namespace

std::string SourceFileName;
int SourceWidth = 0, SourceHeight = 0;
float RowsDisplayFactor = 1;
TGrid Grid;
TOptionValues Options;
TShadeValues Shade;
TPieces Pieces;
std::vector<platform::TPoint> CellPositions;
std::vector<THSLColor> CellColors;

// -- the generator

TEngineRandom EngineRandom;

void TEngineRandom::Seed(uint64_t seed) {
  // A zero state would stay zero through every shift and xor, so a zero seed is replaced by a
  // fixed one.
  state_ = seed ? seed : 0x9E3779B97F4A7C15ull;
}

uint64_t TEngineRandom::Next() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  // The product only scrambles the output; the state kept for the next call is the value before
  // the multiplication.
  return state_ * 0x2545F4914F6CDD1Dull;
}

int TEngineRandom::Random(int bound) {
  // This returns before Next is called, so an empty range leaves the sequence where it was.
  if (bound <= 0) return 0;
  // The top 32 bits scaled into the range: no modulo bias worth speaking of.
  return static_cast<int>(((Next() >> 32) * static_cast<uint64_t>(bound)) >> 32);
}

// -- option values

TOptionValues ComputeOptionValues(int qualityBar, int distBar, int randomBar, int amountRBar,
                                  int thresholdBar) {
  TOptionValues v;
  // Falls by 10 a step: bar position 1 gives 90, and positions above 10 would go negative.
  v.VarietyFactor = 100 - 10 * distBar;
  v.Tolerance = qualityBar * 10;
  v.Variety = distBar;
  v.RandomIntensity = randomBar;
  v.RandomDensity = RoundHalfEven(amountRBar * 3.0);
  v.MaskThreshold = RoundHalfEven(thresholdBar * 10.0);
  return v;
}

TShadeValues ComputeShadeValues(int colzBar, int blendBar, int maskSizeBar, int shadeDepthBar,
                                int shadeSizeBar) {
  TShadeValues v;
  // The bar runs against the level: 0 gives 255, 20 gives 204 and 100 gives 0.
  v.ColorizeLevel = RoundHalfEven(255 - colzBar * 2.55);
  v.BlendLevel = RoundHalfEven(255 - blendBar * 2.55);
  // Position 50 is the neutral 1. Position 0 gives 0, which the grid and pitch code replace by 1.
  // It must be set before ShadowSize, which is scaled by it.
  v.TileSizeMultiplier = maskSizeBar / 50.0f;
  v.ShadowDepthX = v.ShadowDepthY = shadeDepthBar;
  v.ShadowSize = RoundHalfEven(shadeSizeBar * static_cast<double>(v.TileSizeMultiplier));
  // The depth may be negative, so its size is what counts: shadow size 10 with depth -4 gives 25 +
  // 4 = 29.
  v.ShadowMarginX = RoundHalfEven(v.ShadowSize * 2.5 + std::abs(v.ShadowDepthX));
  v.ShadowMarginY = RoundHalfEven(v.ShadowSize * 2.5 + std::abs(v.ShadowDepthY));
  return v;
}

float CellAspectFromShapeBar(int position) {
  // The parabola has its lowest point at position 75, so the aspect rises steadily only above
  // that. Position 150 gives 1.5 - 1.5 + 1 = 1.
  const double a = position / 100.0;
  return static_cast<float>(2.0 / 3.0 * a * a - a + 1);
}

int ShiftBarMaximum(float cellAspect) {
  // Written as a negated test so that NaN is caught along with zero and negative aspects.
  if (!(cellAspect > 0)) return 8;
  // An aspect and its inverse give the same maximum: 2 and 0.5 both give 16, and 1 gives the
  // smallest, 8.
  return RoundHalfEven(std::max(8.0 / cellAspect, 8.0 * cellAspect));
}

int AmountBarMaximum(int paperIndex) {
  return RoundHalfEven((paperIndex + 4) / 4.0 * 128);
}

int CellsizeBarMaximum(int paperIndex) {
  return 96 * paperIndex + 128;
}

// -- the grid

TGrid ComputeGrid(const TGridInput& in) {
  TGrid g;
  // The factor packs more cells into the same mosaic, so it multiplies the columns and is divided
  // out of the size again. With 60 columns, cell size 40, density 100 and multiplier 1.5, there
  // are 120 columns of 60 pixels, and 120 * 60 / 2 / 1.5 is still 2400.
  const double f = in.RandomGrid ? (in.RandomDensity + 100) / 100.0 : 1.0;
  const double tsm = in.TileSizeMultiplier > 0 ? in.TileSizeMultiplier : 1.0;
  const double aspect = in.CellAspect > 0 ? in.CellAspect : 1.0;
  const double heightRatio =
      in.SourceWidth > 0 ? static_cast<double>(in.SourceHeight) / in.SourceWidth : 1.0;
  g.CellWidth = std::max(1, RoundHalfEven(in.CellsizeBar * tsm));
  g.CellHeight = std::max(1, RoundHalfEven(g.CellWidth / aspect));
  g.Columns = std::max(1, RoundHalfEven(in.AmountBar * f));
  // Wide cells are lower, so more rows are needed to fill the same height. A 3000 x 2000 source
  // with 60 columns and aspect 1.5 gets 60 rows.
  g.Rows = std::max(1, RoundHalfEven(g.Columns * heightRatio * aspect));
  g.MosaicWidth = RoundHalfEven(g.Columns * g.CellWidth / f / tsm);
  g.MosaicHeight = RoundHalfEven(g.Rows * g.CellHeight / f / tsm);
  // A pattern replaces the counts and sizes above and keeps only the cell size. Density and aspect
  // play no part, and the height is counted in cell widths, as for square cells.
  if (in.Kind == TMosaicKind::Pattern) {
    g.Columns = std::max(1, RoundHalfEven(in.CircAmountBar * static_cast<double>(in.SelScaleX)));
    g.Rows = std::max(1, RoundHalfEven(heightRatio * g.Columns));
    g.MosaicWidth = RoundHalfEven(g.Columns * g.CellWidth / tsm);
    g.MosaicHeight = RoundHalfEven(g.Rows * g.CellWidth / tsm);
  }
  // Computed after the pattern branch, so the canvas fits whichever mosaic size was kept.
  g.CanvasWidth = 4 * in.ShadowMarginX + g.MosaicWidth + 2 * in.RandomIntensity;
  g.CanvasHeight = 4 * in.ShadowMarginY + g.MosaicHeight + 2 * in.RandomIntensity;
  // Dividing by 1000.0 first moves the product into floating point, where it can't overflow an
  // int. 30000 x 20000 gives 2400.
  g.MemoryEstimate = g.MosaicWidth / 1000.0 * g.MosaicHeight / 1000.0 * 4;
  return g;
}

std::string MemoryText(const std::string& key, double estimate) {
  // The limits are strict and run from large to small: 2400 prints as 2.40 Gb, while exactly 1000
  // still prints as 1000 Mb.
  if (estimate > 10000) return Printf(" %s: %3.1f Gb", key, estimate / 1000);
  if (estimate > 1000) return Printf(" %s: %3.2f Gb", key, estimate / 1000);
  if (estimate > 10) return Printf(" %s: %3.0f Mb", key, estimate);
  return Printf(" %s: %3.1f Mb", key, estimate);
}

std::string CoverageText(const std::string& key, int cells, int tileCount) {
  // An empty library has no ratio to show, and nothing to divide by.
  if (tileCount <= 0) return key + ": -";
  // The cast keeps the fraction: 1000 cells over 400 tiles print as 2.5x.
  return Printf("%s: %2.1fx", key, static_cast<double>(cells) / tileCount);
}

std::string GridSizeText(const std::string& key, const TGrid& grid, float rowsDisplayFactor) {
  char text[256];
  // The count is of the rows shown, so the line never contradicts itself.
  const int rows = RoundHalfEven(grid.Rows * static_cast<double>(rowsDisplayFactor));
  // A no-break space keeps the bracket whole on one line when the label
  // wraps: "(5" at the end of one line and "MPix)" on the next reads as two
  // figures.
  std::snprintf(text, sizeof text, "%s: %d x %d = %d (%d\u00A0MPix)", key.c_str(), grid.Columns,
                rows, grid.Columns * rows,
                RoundHalfEven(grid.MosaicWidth / 1000.0 * grid.MosaicHeight / 1000.0));
  return text;
}

// -- cell positions

TGridPitch GridPitch(const TPositionInput& in) {
  const int density = in.RandomGrid ? in.RandomDensity : 0;
  const double tsm = in.TileSizeMultiplier > 0 ? in.TileSizeMultiplier : 1.0;
  // The bar's full travel is half a cell: position 8 of 8 gives 0.5.
  const double s =
      in.ShiftMaximum > 0
          ? static_cast<double>(static_cast<float>(in.ShiftPosition) / in.ShiftMaximum / 2)
          : 0.0;
  TGridPitch p;
  // Takes the multiplier and the density back out of the cell width: 60 pixels at multiplier 1.5
  // and density 100 give a pitch of 20, so enlarged cells overlap.
  p.X = RoundHalfEven(in.CellWidth / tsm * 100 / (density + 100));
  p.Y = RoundHalfEven(in.CellHeight / tsm * 100 / (density + 100));
  // Only one of the two shifts is set; square cells, aspect exactly 1, shift by columns.
  if (in.CellAspect > 1)
    p.ShiftX = RoundHalfEven(in.CellWidth * s / tsm);
  else
    p.ShiftY = RoundHalfEven(in.CellHeight * s / tsm);
  return p;
}

std::vector<platform::TPoint> GenerateCellPositions(const TPositionInput& in,
                                                    TEngineRandom& random) {
  const int intensity = in.RandomGrid ? in.RandomIntensity : 0;
  std::vector<platform::TPoint> positions(static_cast<size_t>(in.Columns) * in.Rows + 1);
  const double tsm = in.TileSizeMultiplier > 0 ? in.TileSizeMultiplier : 1.0;
  const double u = in.CellWidth / tsm;
  const TGridPitch pitch = GridPitch(in);
  // The draws span two thirds of the intensity and are taken from one third, so jitter falls on
  // both sides. Intensity 30 draws 0 to 19, giving offsets of +10 to -9 percent of the cell width.
  const int jitterBound = RoundHalfEven(intensity / 1.5);
  size_t n = 1;
  for (int c = 1; c <= in.Columns; ++c) {
    for (int r = 1; r <= in.Rows; ++r, ++n) {
      const int dx = r % 2 == 1 ? pitch.ShiftX : 0;
      const int dy = c % 2 == 1 ? pitch.ShiftY : 0;
      // Two draws per cell in a fixed order; changing the order or the loops would give another
      // layout for the same seed. With a bound of 0 the generator does not advance.
      const int k1 = random.Random(jitterBound);
      const int k2 = random.Random(jitterBound);
      const int jx = RoundHalfEven((intensity / 3.0 - k1) * u / 100);
      const int jy = RoundHalfEven((intensity / 3.0 - k2) * u / 100);
      positions[n] = {(c - 1) * pitch.X + jx + dx, (r - 1) * pitch.Y + jy + dy};
    }
  }
  return positions;
}

// -- cell colours

int64_t CellColorDirectPixels = int64_t{64} << 20;

int CellColorBoxSize(int width, int height, int columns, int rows) {
  const int byArea = ReductionFor(width, height, CellColorDirectPixels);
  if (byArea == 1) return 1;
  // At least eight squares across and down every cell.
  const int byCells = std::min(width / std::max(columns, 1), height / std::max(rows, 1)) / 8;
  // The smaller limit wins, so detail within a cell outranks the pixel limit. Cells under 8 pixels
  // make byCells 0, which is raised to 1 and means no reduction.
  return std::max(1, std::min(byArea, byCells));
}

void ResampleCellColors(const bm32::TBitmap32& source, int columns, int rows,
                        bm32::TBitmap32& cellColors) {
  ResampleCellColors(source, columns, rows, cellColors, {});
}

bool ResampleCellColors(const bm32::TBitmap32& source, int columns, int rows,
                        bm32::TBitmap32& cellColors,
                        const std::function<bool(int rowsDone)>& progress) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  const int w = source.Width(), h = source.Height();
  // An empty source is no error: every cell becomes black.
  if (w <= 0 || h <= 0) {
    cellColors.SetSize(columns, rows);
    cellColors.Clear(bm32::clBlack32);
    return !progress || progress(0);
  }
  // A very large picture is first averaged over squares of K x K pixels, so
  // the resampler's 24-bit copy stays small; a cell still spans many squares.
  // That pass reads the whole picture; without it the copy for the
  // resampler does, and the resampling after it as much again.
  const int k = CellColorBoxSize(w, h, columns, rows);
  bm32::TBitmap32 reduced;
  if (k > 1 && !BoxReduce32(source, k, reduced,
                            [&](int done) { return !progress || progress(std::min(done * k, h)); }))
    return false;
  const bm32::TBitmap32& from = k > 1 ? reduced : source;
  const int pw = from.Width(), ph = from.Height();
  // Where the picture is transparent its colours count by their alpha, so a
  // cell on the edge of a transparent part takes the colours that show; the
  // alphas are resampled beside them and give each cell's alpha.
  const bool transparent = HasTransparency(from);
  imaging::TIEBitmap picture, alpha;
  // The alpha bitmap is allocated only when needed. If memory runs out, the cells turn black and
  // the pass counts as finished.
  if (!picture.Allocate(pw, ph, imaging::ie24RGB) ||
      (transparent && !alpha.Allocate(pw, ph, imaging::ie24RGB))) {
    cellColors.SetSize(columns, rows);
    cellColors.Clear(bm32::clBlack32);
    return !progress || progress(h);
  }
  const int band = static_cast<int>(std::clamp<int64_t>(ReduceBandPixels / pw, 1, ph));
  for (int y = 0; y < ph; ++y) {
    uint8_t* row = picture.GetScanline(y);
    uint8_t* alphaRow = transparent ? alpha.GetScanline(y) : nullptr;
    const bm32::TColor32* in = from.Bits() + static_cast<size_t>(y) * pw;
    for (int x = 0; x < pw; ++x) {
      const bm32::TColor32 c = in[x];
      const uint32_t a = transparent ? bm32::AlphaOf(c) : 255;
      // Adding 127 rounds to nearest, and alpha 255 gives the colour back unchanged. 200 at alpha
      // 128 becomes 100. Bytes are stored blue, green, red.
      row[3 * x] = static_cast<uint8_t>((bm32::BlueOf(c) * a + 127) / 255);
      row[3 * x + 1] = static_cast<uint8_t>((bm32::GreenOf(c) * a + 127) / 255);
      row[3 * x + 2] = static_cast<uint8_t>((bm32::RedOf(c) * a + 127) / 255);
      // The alpha fills all three channels of a 24-bit pixel, so the same resampler can handle it;
      // one channel is read back later.
      if (transparent) std::memset(alphaRow + 3 * x, static_cast<int>(a), 3);
    }
    // Reports only when no reduction pass has already done so. Copying counts as half the work:
    // for 1000 rows it ends at 500, and the last call reports 1000.
    if (k == 1 && progress && ((y + 1) % band == 0 || y + 1 == ph) && !progress((y + 1) / 2))
      return false;
  }
  for (imaging::TIEBitmap* p : {&picture, &alpha}) {
    if (p == &alpha && !transparent) continue;
    auto proc = imaging::TImagingProc::CreateFromBitmap(p);
    // Colours and alphas must go through the same size and filter, or the weighting could not be
    // undone per cell.
    proc->Resample(columns, rows, imaging::rfTriangle);
  }
  cellColors.SetSize(columns, rows);
  bm32::TColor32* out = cellColors.Bits();
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = picture.GetScanline(y);
    const uint8_t* alphaRow = transparent ? alpha.GetScanline(y) : nullptr;
    for (int x = 0; x < columns; ++x)
      out[static_cast<size_t>(y) * columns + x] = bm32::MakeColor32(
          row[3 * x + 2], row[3 * x + 1], row[3 * x], transparent ? alphaRow[3 * x] : 255);
  }
  // Takes the alpha weighting out of the colours again, so it has to wait until each cell's colour
  // and alpha are both in place.
  if (transparent) UnweighColours(cellColors, 255);
  return !progress || progress(h);
}

std::vector<THSLColor> CellColorsHSL(const bm32::TBitmap32& cellColors) {
  const int columns = cellColors.Width(), rows = cellColors.Height();
  std::vector<THSLColor> colors(static_cast<size_t>(columns) * rows + 1);
  const bm32::TColor32* bits = cellColors.Bits();
  size_t n = 1;
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r, ++n) {
      THSLColor& hsl = colors[n];
      // Reads a row-by-row bitmap into a column-by-column list: with 3 rows, the top cell of the
      // second column is entry 4. Alpha is forced to opaque before the conversion.
      bm32::Color32ToHSL(bits[static_cast<size_t>(r) * columns + c] | 0xFF000000u, hsl.H, hsl.S,
                         hsl.L);
    }
  }
  return colors;
}

int BuildSourceReduction(int width, int height, const TGrid& grid) {
  const int needW = std::max({grid.MosaicWidth, grid.Columns, 1});
  const int needH = std::max({grid.MosaicHeight, grid.Rows, 1});
  // The tighter direction decides, and whole division rounds down so the reduced picture doesn't
  // fall short. 6000 x 4000 for a 2400 x 1600 mosaic gives 2; a source that is too small gives 0,
  // raised to 1.
  return std::max(1, std::min(width / needW, height / needH));
}

void MatchCropWithCellSize(bm32::TBitmap32& work, int columns, int rows) {
  MatchCropWithCellSize(work, columns, rows, {});
}

bool MatchCropWithCellSize(bm32::TBitmap32& work, int columns, int rows,
                           const std::function<bool(int rowsDone)>& progress) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  // 1003 pixels over 10 columns become 1000, and 7 pixels become 10. A picture that already fits
  // is not resampled.
  const int w = std::max(work.Width() / columns, 1) * columns;
  const int h = std::max(work.Height() / rows, 1) * rows;
  if (w != work.Width() || h != work.Height()) return StretchBitmap32(work, w, h, progress);
  return !progress || progress(h);
}

TPieces ComputePieces(int mosBar, int sourceWidth, int sourceHeight) {
  TPieces p;
  p.Width = std::max(mosBar, 1);
  // Only whole pieces count and the remainder at the edge is dropped: 1000 x 700 with width 64
  // gives 15 x 10. The width is at least 1, so the division is defined.
  p.Columns = std::max(sourceWidth, 0) / p.Width;
  p.Rows = std::max(sourceHeight, 0) / p.Width;
  return p;
}

}  // namespace mosaic

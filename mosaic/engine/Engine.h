// The numbers every build works with: the option values read from the bars,
// the grid of cells and the memory it needs, the position of every cell and
// the colour of every cell measured on the source. Plain values in, plain
// values out; the main window reads its controls into these records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace bm32 {
class TBitmap32;
}

namespace mosaic {

// The program's own random generator (a 64-bit xorshift-multiply), so that a
// seed reproduces every jittered grid and random choice of a build.
class TEngineRandom {
 public:
  explicit TEngineRandom(uint64_t seed = 0x9E3779B97F4A7C15ull) { Seed(seed); }
  void Seed(uint64_t seed);
  uint64_t Next();
  // An integer in 0 .. Bound - 1; 0 when Bound <= 0.
  int Random(int bound);

 private:
  uint64_t state_ = 0;
};
// The generator behind the build's random choices; seeded from the clock at
// start-up.
extern TEngineRandom EngineRandom;

// Values the builds read, derived from the option bars.
struct TOptionValues {
  int Tolerance = 0;
  int Variety = 1;
  int VarietyFactor = 90;
  int RandomIntensity = 0;
  int RandomDensity = 0;
  int MaskThreshold = 0;
};
TOptionValues ComputeOptionValues(int qualityBar, int distBar, int randomBar, int amountRBar,
                                  int thresholdBar);

// The levels and shadow sizes read from the gauge bars.
struct TShadeValues {
  int ColorizeLevel = 255;
  int BlendLevel = 255;
  float TileSizeMultiplier = 1;
  int ShadowDepthX = 0, ShadowDepthY = 0;
  int ShadowSize = 0;
  int ShadowMarginX = 0, ShadowMarginY = 0;
};
TShadeValues ComputeShadeValues(int colzBar, int blendBar, int maskSizeBar, int shadeDepthBar,
                                int shadeSizeBar);

// The cell aspect of a shape bar position 100..200 (0.667 .. 1 .. 1.667).
float CellAspectFromShapeBar(int position);
// The shift bar's maximum at a cell aspect.
int ShiftBarMaximum(float cellAspect);
// Amount and cell-size bar maxima for a paper index (A4 0 .. A0 4).
int AmountBarMaximum(int paperIndex);
int CellsizeBarMaximum(int paperIndex);

enum class TMosaicKind { Rectangular, Pattern };

struct TGridInput {
  int AmountBar = 60;
  int CellsizeBar = 40;
  bool RandomGrid = false;  // the random-grid box
  int RandomDensity = 0;
  int RandomIntensity = 0;
  float TileSizeMultiplier = 1;
  float CellAspect = 1;
  int SourceWidth = 0, SourceHeight = 0;
  TMosaicKind Kind = TMosaicKind::Rectangular;
  int CircAmountBar = 0;
  float SelScaleX = 1;
  int ShadowMarginX = 0, ShadowMarginY = 0;
};

struct TGrid {
  int CellWidth = 0, CellHeight = 0;
  int Columns = 0, Rows = 0;
  int MosaicWidth = 0, MosaicHeight = 0;
  int CanvasWidth = 0, CanvasHeight = 0;
  // Megabytes of the 32-bit mosaic.
  double MemoryEstimate = 0;
  int CellCount() const { return Columns * Rows; }
};

// The grid for the options. Columns and rows are at least 1, so a very wide
// or very tall source still gives one row or column.
TGrid ComputeGrid(const TGridInput& in);

// The label texts of the grid, with their language texts.
std::string MemoryText(const std::string& key, double estimate);
// The ratio of cells to tiles, "key: -" for a library without tiles.
std::string CoverageText(const std::string& key, int cells, int tileCount);
// "key: C x R = C R (N MPix)" with the rows scaled by RowsDisplayFactor, a
// no-break space between N and MPix.
std::string GridSizeText(const std::string& key, const TGrid& grid, float rowsDisplayFactor);

struct TPositionInput {
  int Columns = 0, Rows = 0;
  int CellWidth = 0, CellHeight = 0;
  float CellAspect = 1;
  float TileSizeMultiplier = 1;
  int ShiftPosition = 0, ShiftMaximum = 8;
  bool RandomGrid = false;
  int RandomIntensity = 0, RandomDensity = 0;
};

// The pitch of the grid in mosaic pixels, and the shift of the odd rows
// (wide cells, ShiftX) or of the odd columns (tall cells, ShiftY); the
// random jitter comes on top of these.
struct TGridPitch {
  int X = 1, Y = 1;
  int ShiftX = 0, ShiftY = 0;
};
TGridPitch GridPitch(const TPositionInput& in);

// The top-left corner of every cell, cells 1..Columns x Rows column by column
// (entry 0 unused): the pitch of the grid, the shift of odd rows (wide cells)
// or odd columns (tall cells) and the random jitter.
std::vector<platform::TPoint> GenerateCellPositions(const TPositionInput& in,
                                                    TEngineRandom& random);

struct THSLColor {
  float H = 0, S = 0, L = 0;
};

// Pictures of more pixels are averaged over squares before their cell
// colours are resampled (64 megapixels; lowered by tests).
extern int64_t CellColorDirectPixels;
// The side of those squares for a Width x Height picture of Columns x Rows
// cells: 1 up to CellColorDirectPixels, else as large as brings the picture
// under that (at most an eighth of a cell's side, at least 1).
int CellColorBoxSize(int width, int height, int columns, int rows);
// The source resampled to one pixel per cell with the triangle filter, as a
// Columns x Rows bitmap.
void ResampleCellColors(const bm32::TBitmap32& source, int columns, int rows,
                        bm32::TBitmap32& cellColors);
// The same with the events of a long pass: Progress gets the rows of Source
// done, in proportion to the work, and answers false to stop, which returns
// false with CellColors as it was.
bool ResampleCellColors(const bm32::TBitmap32& source, int columns, int rows,
                        bm32::TBitmap32& cellColors,
                        const std::function<bool(int rowsDone)>& progress);
// Hue, saturation and lightness of every cell, column by column from 1
// (entry 0 unused).
std::vector<THSLColor> CellColorsHSL(const bm32::TBitmap32& cellColors);

// The side of the squares a build averages a Width x Height working source
// over before anything else reads it: as large as leaves the picture at
// least the mosaic's size each way (everything the build makes of the
// source is resampled to the mosaic's size or smaller) and one pixel per
// cell, 1 when the picture is less than twice that.
int BuildSourceReduction(int width, int height, const TGrid& grid);
// Stretches the working source to whole cells: (W div Columns) x Columns by
// (H div Rows) x Rows, through the bitmap's own resampler. A source smaller
// than the grid grows to one pixel per cell.
void MatchCropWithCellSize(bm32::TBitmap32& work, int columns, int rows);
// The same a band of rows at a time: Progress gets the rows of the new size
// done and answers false to stop, which leaves Work as it was and returns
// false.
bool MatchCropWithCellSize(bm32::TBitmap32& work, int columns, int rows,
                           const std::function<bool(int rowsDone)>& progress);

// The source-piece size and count.
struct TPieces {
  int Width = 0, Columns = 0, Rows = 0;
};
TPieces ComputePieces(int mosBar, int sourceWidth, int sourceHeight);

// The engine's grid and option state, kept for the whole run and read by
// every build.
extern std::string SourceFileName;
extern int SourceWidth, SourceHeight;
extern float RowsDisplayFactor;
extern TGrid Grid;
extern TOptionValues Options;
extern TShadeValues Shade;
extern TPieces Pieces;
extern std::vector<platform::TPoint> CellPositions;
extern std::vector<THSLColor> CellColors;

}  // namespace mosaic

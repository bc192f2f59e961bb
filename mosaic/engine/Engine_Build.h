// The rectangular build without a window: the canvas with its margins, the
// source drawn under the tiles, every cell measured on it and matched to the
// library by the chosen method, then the tiles placed in tile order so that
// each picture is loaded once. The main window reads its controls into these
// values and shows what comes back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Engine_Match.h"

namespace mosaic {

struct TTileLibrary;
struct TColorGrid;

// The library's tables as matching reads them; tiles whose picture could not
// be read are never candidates.
TMatchLibrary MatchLibraryOf(const TTileLibrary& library);
// The block means of a measured signature in matching's order.
TBlockMeans BlockMeansOf(const TColorGrid& grid);

struct TBuildOptions {
  TMatchMethod Method = mmRandomTiles;
  int Variety = 1;  // the variety bar
  int VarietyFactor = 90;
  int Tolerance = 0;
  int RandomMargin = 0;  // RandomIntensity when the random grid is on
  TColor32 BackColor = 0xFFFFFFFF;
  bool Background = false;      // "Background": the source under the tiles is covered
  bool RandomSequence = false;  // "Random placement sequence"
  bool UseSourceMask = false;   // "Source mask"
  int MaskThreshold = 0;
  bool FlatTiles = false;    // tiles are pure cell colour: no picture is loaded
  bool HighQuality = false;  // Lanczos resizing
  // False while the paintbrush is on: the cells are matched and ranked, but
  // no tile is placed.
  bool PlaceTiles = true;
  float CellAspect = 1;
  int ShadowSize = 0;
  TPlaceOptions Place;
  TShapeSettings Shapes;
};

// What the build reads. The pointers must stay valid during the build;
// SourceAlpha, SourceMask and SingleCell may be null (opaque source, no
// source mask, tiles from their pictures).
struct TBuildInput {
  const TTileLibrary* Library = nullptr;
  const TBitmap32* Source = nullptr;       // trimmed to whole cells, pre-processed
  const TBitmap32* SourceAlpha = nullptr;  // grey: the source's alpha before pre-processing
  const TBitmap32* SourceMask = nullptr;
  const TBitmap32* SingleCell = nullptr;  // "Use a single cell": every tile is this picture
  TGrid Grid;
  const std::vector<platform::TPoint>* CellPositions = nullptr;  // cells 1..C, mosaic area
  const std::vector<THSLColor>* CellColors = nullptr;            // cells 1..C
  TBuildOptions Options;
};

// The steps a progress window shows, with their language keys.
enum class TBuildStage {
  Canvas = 292,
  Matching = 237,
  ForceAllTiles = 248,
  Variety = 246,
  Placing = 239,
  // The pattern builds: their rings or hexagon rows.
  CircleRings = 242,
  SpiralRings = 245,
  HexagonRows = 243,
};

struct TBuildCallbacks {
  // Picture := tile Tile's picture at any size whose crop to the cell aspect
  // is at least MinWidth x MinHeight (it is cropped and resized here), so a
  // JPEG may be read reduced; raises when the picture cannot be read.
  std::function<void(int tile, int minWidth, int minHeight, TBitmap32& picture)> LoadTile;
  // Threads that rank the cells and read the tile pictures ahead of the
  // placement. With 1, LoadTile is called on the building thread alone; with
  // more, from that many threads at once, so it must be safe for that. The
  // mosaic is the same either way.
  int Threads = 1;
  // A new step with the progress bar's maximum (0: the bar is not reset).
  std::function<void(TBuildStage stage, int max)> OnStage;
  std::function<void(int position)> OnProgress;
  // Polled after every cell and tile (the window pumps its messages here);
  // false stops the matching or the placement.
  std::function<bool()> Continue;
};

struct TBuildResult {
  // Chosen and CellOrder in tile order, the substitutes of every cell.
  TMatchResult Match;
  int MarginX = 0, MarginY = 0;
  // The tile each cell shows, cells 1..C: its chosen tile, or 0 where the
  // placement left it empty (transparent source, source mask, outside the
  // canvas, cancelled) and everywhere after a cancelled matching. Without
  // placement (PlaceTiles false) every matched cell keeps its chosen tile.
  std::vector<int> CellTiles;
  int Loads = 0;   // pictures loaded
  int Placed = 0;  // tiles composed into the canvas
  // False when cancelled: the canvas holds what was placed until then.
  bool Completed = false;
};

// Builds the mosaic into Canvas (sized here, with the margins). Compositor
// holds the mask, overlay and shadow pictures of the current mask; its
// tables are refilled when masks are resized or rotated.
TBuildResult RenderRectangularMosaic(const TBuildInput& in, const TBuildCallbacks& callbacks,
                                     TCompositor& compositor, TEngineRandom& random,
                                     TBitmap32& canvas);

// The run-log lines of a build's matching statistics and coverage, with the
// language texts from Lang.
std::vector<std::string> BuildLogLines(const TBuildResult& result, int tileCount,
                                       const std::function<std::string(int key)>& lang);

}  // namespace mosaic

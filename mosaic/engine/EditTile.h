// The work on a rectangular mosaic after its build, without a window: which
// cell a point falls in, the ranked substitutes of a cell, exchanging tiles
// on the result with the source and texture laid again over exactly the
// changed cells, and the paintbrush that paints the build's tiles cell by
// cell into a bitmap of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Engine_Match.h"

namespace mosaic {

struct TBuildInput;
struct TBuildResult;

// Picture := tile Tile's picture, whole; raises when it cannot be read.
using TTilePictureLoader = std::function<void(int tile, TBitmap32& picture)>;

// How a build finished the whole mosaic after placing the tiles; a
// substitution finishes the cells it changes the same way.
struct TFinishOptions {
  bool Blend = false;  // "Blend"
  int BlendLevel = 255;
  bool Blur = false;
  bool Texture = false;  // "Texture"
  TBitmap32 TextureBitmap;
  int TextureTransparency = 100;
  int TextureSize = 10;
};

// What a rectangular build leaves for inspection, substitution and painting.
// It is kept apart from the settings snapshot, which saving or opening a
// project rewrites, and from the grid values the option bars keep changing.
struct TBuiltMosaic {
  TGrid Grid;
  std::vector<platform::TPoint> CellPositions;  // cells 1..C, in the mosaic area
  std::vector<THSLColor> CellColors;            // cells 1..C
  TGridPitch Pitch;
  // Where the mosaic area lies on the canvas: twice the shadow margins plus
  // the jitter intensity.
  int OffsetX = 0, OffsetY = 0;
  float CellAspect = 1;
  // The tile each cell shows, cells 1..C (0: none); the substitutes the
  // matching ranked for it, of which ranks 1..2 x Variety are offered.
  std::vector<int> CellTiles;
  TSubstitutes Substitutes;
  int Variety = 1;
  // Where tile pictures come from: the library's files, or in source-piece
  // mode square pieces of PieceSize cut from Source, PieceRows a column.
  std::vector<std::string> TileNames;
  bool SourcePieces = false;
  int PieceSize = 0, PieceRows = 1;
  // What a piece shows where the source is transparent: the build's
  // background colour.
  TColor32 PieceGround = 0xFF000000u;
  // The pieces, when Source is not at their scale (a large source averaged
  // for the build): the caller cuts them where they lie.
  TTilePictureLoader PieceLoader;
  // The working source of the build: trimmed to whole cells, pre-processed.
  TBitmap32 Source;
  bool SingleCell = false;  // "Use a single cell": every cell shows one picture
  // The compositing of the build and its mask and overlay at the cell size.
  TPlaceOptions Place;
  TShapeSettings Shapes;
  int ShadowSize = 0;
  bool HighQuality = false;
  TBitmap32 MaskPicture, OverlayPicture;
  TFinishOptions Finish;

  int CellCount() const { return static_cast<int>(CellTiles.size()) - 1; }
  bool Empty() const { return CellCount() < 1; }
  // No build: nothing to inspect, substitute or paint, and the pictures freed.
  void Clear();
  // Every part of Other, its pictures' pixels moved here: a record made
  // aside replaces this one at no cost.
  void TakeFrom(TBuiltMosaic& other);
};

// The last rectangular build of the program.
extern TBuiltMosaic BuiltMosaic;

// The record of a build from what went in and what came out. The caller
// adds the finish, the pieces and the pitch (KeepBuild leaves them as they
// are in Built).
void KeepBuild(TBuiltMosaic& built, const TBuildInput& in, const TBuildResult& result,
               const TCompositor& compositor);

// The build's own pictures: the library files it was built from, or the
// pieces of its source.
TTilePictureLoader BuiltTileLoader(const TBuiltMosaic& built);

// ---- cell arithmetic

// The cell at (X, Y) in canvas pixels, margins included: column and row from
// 1 and Cell = (Column - 1) x Rows + Row, or all 0 when the point lies
// outside the grid. Points up to one pitch left of or above the grid still
// fall into the first column or row, as the division truncates towards zero.
struct TCellLocation {
  int Column = 0, Row = 0, Cell = 0;
};
TCellLocation LocateCellAt(const TBuiltMosaic& built, int x, int y);
// The rectangle of Cell on the canvas.
platform::TRect CellRect(const TBuiltMosaic& built, int cell);

// ---- substitutes

// The tile of rank Rank of Cell; 0 for a rank past the cell's own
// candidates, past the table or past 2 x Variety.
int SubstituteTile(const TBuiltMosaic& built, int cell, int rank);
// The places of the substitutes strip: min(5, round(2v / 3)) columns and
// min(4, round(2v / 4)) rows, so small varieties show fewer than 2v.
struct TStripLayout {
  int Columns = 0, Rows = 0;
};
TStripLayout StripLayout(int variety);
// The rank under (X, Y) of a strip shown at ShownWidth x ShownHeight; 0 off it.
int StripRankAt(const TStripLayout& layout, int x, int y, int shownWidth, int shownHeight);
// Picture cropped square and resized to Side x Side.
void SquareThumbnail(TBitmap32& picture, int side, bool highQuality);
// Strip := the substitutes of Cell, ranks 1, 2, ... row by row, each square
// at Side = max(cell width, cell height); empty places stay white.
void DrawSubstitutesStrip(const TBuiltMosaic& built, int cell, const TTilePictureLoader& loader,
                          TBitmap32& strip);

// ---- substitution

// Puts the tile of rank Rank of cell Selected into that cell (SelectedOnly)
// or into every cell that shows the same tile as Selected, on Canvas (the
// result, margins included), at the cell aspect and size of the build and
// with its compositing; then lays the source and texture again over exactly
// the changed cells. The changed cells show the new tile from then on.
// Returns them; none when the rank holds no tile. Seed makes the random mask
// variants. Raises what Loader raises, before anything has changed.
std::vector<int> SubstituteCells(TBuiltMosaic& built, TBitmap32& canvas, int selected, int rank,
                                 bool selectedOnly, const TTilePictureLoader& loader,
                                 uint32_t seed);

// ---- the paintbrush

// The paintbrush's state beside its surface (the bitmap it paints on, the
// size of the result): what the eraser brings back, the cells painted since
// the surface was cleared, and the page's own mask, overlay and shadow.
struct TPainter {
  TBitmap32 Background;
  std::vector<uint8_t> Painted;  // cells 1..C
  TCompositor Compositor;
  // A cell is being painted: a second one waits for it.
  bool Busy = false;
};

// Surface := Width x Height of Back, and nothing painted on it.
void ClearPainter(TPainter& painter, TBitmap32& surface, int width, int height, TColor32 back,
                  int cells);
// Surface := Picture resized to the surface; the eraser brings it back, and
// no cell counts as painted.
void SetPainterBackground(TPainter& painter, TBitmap32& surface, const TBitmap32& picture);

struct TPaintSettings {
  bool Eraser = false;
  // Cells painted already are not painted again.
  bool InsertMode = true;
  int EraserSize = 4;  // 1..10
  // The surface's scale in its view; the eraser grows with it.
  float Scale = 1;
  // The page's boxes with the current levels of the colour and shadow pages.
  TPlaceOptions Place;
  TShapeSettings Shapes;
  int ShadowSize = 0;
  bool Blend = false;  // the page's "Blend"
  int BlendLevel = 255;
};

// The page's mask and overlay fitted to the built cell size, the shadow made
// from them, and the shape tables of those the settings use.
void PreparePainterShapes(TPainter& painter, const TBuiltMosaic& built,
                          const TPaintSettings& settings, const TBitmap32& mask,
                          const TBitmap32& overlay, bool fillTables);

// Paints the build's tile of the cell at (X, Y) in surface pixels onto
// Surface, or with the eraser brings the background back in a rectangle
// around the point and marks the cell unpainted. Points off the grid or
// within half a cell of the right or bottom edge do nothing. Returns the
// cell, 0 for none.
int PaintCells(TPainter& painter, TBitmap32& surface, TBuiltMosaic& built,
               const TPaintSettings& settings, int x, int y, const TTilePictureLoader& loader);
// PaintCells along the stroke from (X0, Y0) to (X1, Y1), in steps of half
// the smaller pitch, each cell once however many steps fall into it: a quick
// stroke paints every cell it crosses. Returns the cells.
std::vector<int> PaintStroke(TPainter& painter, TBitmap32& surface, TBuiltMosaic& built,
                             const TPaintSettings& settings, int x0, int y0, int x1, int y1,
                             const TTilePictureLoader& loader);

}  // namespace mosaic

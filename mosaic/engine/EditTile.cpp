// Cell inspection, tile substitution and the tile paintbrush.
#include "mosaic/engine/EditTile.h"

#include <algorithm>
#include <cmath>

#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_LowLevel.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Engine_Build.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/SysUtils.h"

namespace mosaic {

using bm32::RoundEven;
using platform::TRect;

TBuiltMosaic BuiltMosaic;

namespace {

// Cells count from 1 and index 0 of the vectors is unused, hence CellCount is one less than the
// size. The positions are tested apart because KeepBuild leaves them empty when the build input
// has none; every cell is then refused.
bool ValidCell(const TBuiltMosaic& built, int cell) {
  return cell >= 1 && cell <= built.CellCount() &&
         cell < static_cast<int>(built.CellPositions.size());
}

// The colours have a length of their own, which ValidCell does not test, so a cell without one
// gets opaque white instead of a read past the end.
TColor32 CellColor(const TBuiltMosaic& built, int cell) {
  if (cell < 1 || cell >= static_cast<int>(built.CellColors.size())) return bm32::clWhite32;
  const THSLColor& c = built.CellColors[cell];
  return bm32::WithAlpha(bm32::HSLToColor32(c.H, c.S, c.L), 255);
}

// Picture := tile Tile's picture cropped to the cell aspect at the cell size.
void CellPicture(const TBuiltMosaic& built, int tile, const TTilePictureLoader& loader,
                 bool highQuality, TBitmap32& picture) {
  loader(tile, picture);
  // Cropping to the cell's aspect comes before resizing; the other way round the picture would be
  // stretched to the cell's shape.
  CropToAspect32(picture, built.CellAspect);
  ResizeBitmap32(picture, built.Grid.CellWidth, built.Grid.CellHeight, highQuality);
  picture.MakeOpaque();
}

// A compositor's shadow picture and shape tables for Place, from its mask
// and overlay pictures.
void PrepareShapes(TCompositor& c, const TPlaceOptions& place, const TShapeSettings& shapes,
                   int shadowSize, int cellWidth, int cellHeight, bool fillTables) {
  // The shadow is drawn from c.MaskPicture32, so callers must have put the mask into the
  // compositor before this call. It must also come before the tables below, since the shadow's
  // table is filled from the picture made here.
  if (place.Shadow) {
    // The shadow follows the cell's outline (or the mask's), not a picture.
    TBitmap32 blank;
    blank.SetSize(cellWidth, cellHeight);
    blank.Clear(bm32::clWhite32);
    MakeShadowBitmap(c.ShadowPicture32, blank, c.MaskPicture32, shadowSize, place.Mask);
  }
  // The tables are needed only when masks are resized or rotated; a caller can also decline them
  // with fillTables.
  if (!fillTables || !(place.ResizeMasks || place.RotateMasks)) return;
  if (place.Mask) FillShapeTable(c.MaskPicture32, c.MaskShapes, skMask, shapes);
  if (place.Overlay) FillShapeTable(c.OverlayPicture32, c.OverlayShapes, skOverlay, shapes);
  if (place.Shadow) FillShapeTable(c.ShadowPicture32, c.ShadowShapes, skShadow, shapes);
}

// Picture fitted to the cell size when it is not already (a mask chosen
// since the grid changed).
void CopyAtCellSize(TBitmap32& dst, const TBitmap32& src, int width, int height) {
  // Resizing works on the copy, so the source stays as it was. An empty source gives an empty dst,
  // which PaintCells takes as having no mask or overlay.
  CopyBitmap(dst, src);
  if (!dst.IsEmpty() && (dst.Width() != width || dst.Height() != height))
    ResizeBitmap32(dst, width, height, true);
}

}  // namespace

// With CellTiles emptied CellCount becomes -1 and Empty() true, which is what the other functions
// test. Grid, Pitch and the other plain values keep what they held, so they mean nothing while
// Empty() holds.
void TBuiltMosaic::Clear() {
  CellTiles.clear();
  CellPositions.clear();
  CellColors.clear();
  Substitutes.SetSize(0, 0);
  TileNames.clear();
  Source.SetSize(0, 0);
  PieceLoader = nullptr;
  MaskPicture.SetSize(0, 0);
  OverlayPicture.SetSize(0, 0);
  Finish.TextureBitmap.SetSize(0, 0);
}

// Moves member by member, Finish included. A field added to TBuiltMosaic or TFinishOptions has to
// be added here as well, or the previous build's value stays in the record.
void TBuiltMosaic::TakeFrom(TBuiltMosaic& o) {
  Grid = o.Grid;
  CellPositions = std::move(o.CellPositions);
  CellColors = std::move(o.CellColors);
  Pitch = o.Pitch;
  OffsetX = o.OffsetX;
  OffsetY = o.OffsetY;
  CellAspect = o.CellAspect;
  CellTiles = std::move(o.CellTiles);
  Substitutes = std::move(o.Substitutes);
  Variety = o.Variety;
  TileNames = std::move(o.TileNames);
  SourcePieces = o.SourcePieces;
  PieceSize = o.PieceSize;
  PieceRows = o.PieceRows;
  PieceGround = o.PieceGround;
  PieceLoader = std::move(o.PieceLoader);
  Source.TakePixelsFrom(o.Source);
  SingleCell = o.SingleCell;
  Place = o.Place;
  Shapes = o.Shapes;
  ShadowSize = o.ShadowSize;
  HighQuality = o.HighQuality;
  MaskPicture.TakePixelsFrom(o.MaskPicture);
  OverlayPicture.TakePixelsFrom(o.OverlayPicture);
  Finish.Blend = o.Finish.Blend;
  Finish.BlendLevel = o.Finish.BlendLevel;
  Finish.Blur = o.Finish.Blur;
  Finish.Texture = o.Finish.Texture;
  Finish.TextureBitmap.TakePixelsFrom(o.Finish.TextureBitmap);
  Finish.TextureTransparency = o.Finish.TextureTransparency;
  Finish.TextureSize = o.Finish.TextureSize;
}

// Takes copies of the vectors and bitmaps, so that later substitutions change the record and not
// the build's result. Null pointers in the input are allowed and leave the matching part empty.
void KeepBuild(TBuiltMosaic& built, const TBuildInput& in, const TBuildResult& result,
               const TCompositor& compositor) {
  built.Grid = in.Grid;
  built.CellPositions = in.CellPositions ? *in.CellPositions : std::vector<platform::TPoint>{};
  built.CellColors = in.CellColors ? *in.CellColors : std::vector<THSLColor>{};
  built.OffsetX = result.MarginX;
  built.OffsetY = result.MarginY;
  built.CellAspect = in.Options.CellAspect;
  built.CellTiles = result.CellTiles;
  built.Substitutes = result.Match.Substitutes;
  // At least 1, so that ranks 1 and 2 can be offered even when the build was run with a variety of
  // 0.
  built.Variety = std::max(in.Options.Variety, 1);
  built.TileNames = in.Library ? in.Library->TileNames : std::vector<std::string>{};
  // Emptied first, because a build without a source would otherwise keep the picture of the build
  // before it.
  built.Source.SetSize(0, 0);
  if (in.Source) CopyBitmap(built.Source, *in.Source);
  built.SingleCell = in.SingleCell != nullptr;
  built.Place = in.Options.Place;
  built.Shapes = in.Options.Shapes;
  built.ShadowSize = in.Options.ShadowSize;
  built.HighQuality = in.Options.HighQuality;
  CopyBitmap(built.MaskPicture, compositor.MaskPicture32);
  CopyBitmap(built.OverlayPicture, compositor.OverlayPicture32);
}

// Except when PieceLoader is handed out, the returned function holds a reference to the record:
// the record must outlive it, and each call sees the record's values of that moment.
TTilePictureLoader BuiltTileLoader(const TBuiltMosaic& built) {
  if (built.SourcePieces && built.PieceLoader) return built.PieceLoader;
  return [&built](int tile, TBitmap32& picture) {
    if (built.SourcePieces) {
      // The pieces of the source, numbered column by column.
      int pc, pr;
      CellToColRow(pc, pr, tile, std::max(built.PieceRows, 1));
      const int w = built.PieceSize;
      // pc and pr count from 0 here. With PieceRows 3 and PieceSize 20, tile 5 is the second piece
      // of the second column, the rectangle (20, 20, 40, 40).
      const TRect r{pc * w, pr * w, (pc + 1) * w, (pr + 1) * w};
      // A piece must lie wholly inside the source; one that sticks out on the right or bottom
      // raises instead of being cut from pixels that do not exist.
      if (tile < 1 || w < 1 || r.Right > built.Source.Width() || r.Bottom > built.Source.Height())
        throw platform::Exception(platform::Format("There is no source piece %d", tile));
      CopySourcePiece(built.Source, r.Left, r.Top, w, built.PieceGround, picture);
      return;
    }
    // Names are indexed by tile number, with index 0 unused, because 0 means no tile in CellTiles.
    if (tile < 1 || tile >= static_cast<int>(built.TileNames.size()))
      throw platform::Exception(platform::Format("There is no tile %d in the library", tile));
    const std::string& name = built.TileNames[static_cast<size_t>(tile)];
    platform::TBitmap read;
    if (!LoadTilePicture(name, read))
      throw platform::EInvalidGraphic("Cannot load the picture " + name);
    picture.Assign(&read);
  };
}

// ---- cell arithmetic

TCellLocation LocateCellAt(const TBuiltMosaic& built, int x, int y) {
  const TGrid& g = built.Grid;
  const TGridPitch& p = built.Pitch;
  // The pitch is a divisor below, so a record whose pitch has not been set yet finds no cell.
  if (built.Empty() || p.X < 1 || p.Y < 1) return {};
  x -= built.OffsetX;
  y -= built.OffsetY;
  TCellLocation at;
  // The shifted rows or columns are found after the others: a wide cell's
  // row, a tall cell's column decides whether its shift applies.
  if (p.ShiftX != 0) {
    // Odd rows start ShiftX further right, so the row has to be known before the column. With a
    // pitch of 40 and a shift of 20, x = 50 gives column 30 / 40 + 1 = 1 in an odd row and 50 / 40
    // + 1 = 2 in an even one.
    at.Row = y / p.Y + 1;
    at.Column = (x - (at.Row % 2 == 1 ? p.ShiftX : 0)) / p.X + 1;
  } else {
    // The same with the axes exchanged: the column is found first, and odd columns start ShiftY
    // lower. ShiftY counts only when ShiftX is 0.
    at.Column = x / p.X + 1;
    at.Row = (y - (at.Column % 2 == 1 ? p.ShiftY : 0)) / p.Y + 1;
  }
  // A point beyond the last row would otherwise count into the next column.
  if (at.Column < 1 || at.Column > g.Columns || at.Row < 1 || at.Row > g.Rows) return {};
  // Cells are numbered down the columns: with 10 rows, column 3 and row 4 make cell 2 x 10 + 4 =
  // 24.
  at.Cell = (at.Column - 1) * g.Rows + at.Row;
  if (!ValidCell(built, at.Cell)) return {};
  return at;
}

TRect CellRect(const TBuiltMosaic& built, int cell) {
  // An unknown cell gives an empty rectangle. Positions are relative to the mosaic area, so the
  // offsets bring them onto the canvas; the size is the cell's own, not the pitch.
  if (!ValidCell(built, cell)) return {};
  const platform::TPoint p = built.CellPositions[static_cast<size_t>(cell)];
  const int x = p.X + built.OffsetX, y = p.Y + built.OffsetY;
  return TRect{x, y, x + built.Grid.CellWidth, y + built.Grid.CellHeight};
}

// ---- substitutes

int SubstituteTile(const TBuiltMosaic& built, int cell, int rank) {
  // Rank 0 is refused because that entry holds the chosen rank, not a candidate. The table's own
  // limits are tested before At is called, as it may cover fewer cells or ranks than the record
  // offers.
  const TSubstitutes& s = built.Substitutes;
  if (!ValidCell(built, cell) || cell > s.Cells() || rank < 1 || rank > 2 * built.Variety ||
      rank > s.Ranks() || rank > s.Count(cell))
    return 0;
  return s.At(rank, cell).Tile;
}

// Variety 4 has 8 ranks and gets 3 columns by 2 rows, so ranks 7 and 8 have no place. Variety 10
// has 20 ranks and reaches both limits, 5 by 4, which shows them all.
TStripLayout StripLayout(int variety) {
  const int ranks = 2 * std::max(variety, 0);
  return TStripLayout{std::min(5, RoundEven(ranks / 3.0)), std::min(4, RoundEven(ranks / 4.0))};
}

// The inverse of the order in which DrawSubstitutesStrip fills the places. In a 5 by 4 strip shown
// at 300 x 200 a place is 60 x 50, so (130, 60) is column 2, row 1, counted from 0, and rank 2 + 5
// x 1 + 1 = 8.
int StripRankAt(const TStripLayout& layout, int x, int y, int shownWidth, int shownHeight) {
  if (layout.Columns < 1 || layout.Rows < 1) return 0;
  const int w = RoundEven(static_cast<double>(shownWidth) / layout.Columns);
  const int h = RoundEven(static_cast<double>(shownHeight) / layout.Rows);
  if (w < 1 || h < 1 || x < 0 || y < 0) return 0;
  const int column = x / w, row = y / h;
  // Rounding a place's size down leaves a rest at the edge: at a width of 302 with 5 columns a
  // place is 60 wide, and x = 301 would give column 5, which does not exist.
  if (column >= layout.Columns || row >= layout.Rows) return 0;
  return column + layout.Columns * row + 1;
}

void SquareThumbnail(TBitmap32& picture, int side, bool highQuality) {
  CropToAspect32(picture, 1.0f);
  ResizeBitmap32(picture, std::max(side, 1), std::max(side, 1), highQuality);
  picture.MakeOpaque();
}

void DrawSubstitutesStrip(const TBuiltMosaic& built, int cell, const TTilePictureLoader& loader,
                          TBitmap32& strip) {
  const int side = std::max(built.Grid.CellWidth, built.Grid.CellHeight);
  const TStripLayout layout = StripLayout(built.Variety);
  strip.SetSize(side * layout.Columns, side * layout.Rows);
  // A layout without columns or rows gives an empty strip, and there is nothing to draw.
  if (strip.IsEmpty()) return;
  strip.Clear(bm32::clWhite32);
  TBitmap32 thumb;
  for (int k = 0; k < layout.Columns * layout.Rows; ++k) {
    const int tile = SubstituteTile(built, cell, k + 1);
    if (tile == 0) continue;
    loader(tile, thumb);
    SquareThumbnail(thumb, side, built.HighQuality);
    const int x = side * (k % layout.Columns), y = side * (k / layout.Columns);
    // The thumbnail is exactly side x side after SquareThumbnail, so whole rows can be copied
    // without clipping.
    for (int row = 0; row < side; ++row)
      std::copy_n(thumb.RowPointer(row), side, strip.PixelPointer(x, y + row));
  }
  strip.Changed();
}

// ---- substitution

std::vector<int> SubstituteCells(TBuiltMosaic& built, TBitmap32& canvas, int selected, int rank,
                                 bool selectedOnly, const TTilePictureLoader& loader,
                                 uint32_t seed) {
  std::vector<int> changed;
  if (!ValidCell(built, selected)) return changed;
  const int newTile = SubstituteTile(built, selected, rank);
  const int oldTile = built.CellTiles[static_cast<size_t>(selected)];
  // An old tile of 0 is refused too; otherwise the loop below would match all cells that show
  // nothing and fill them.
  if (newTile == 0 || oldTile == 0) return changed;

  const int cw = built.Grid.CellWidth, ch = built.Grid.CellHeight;
  TCompositor c;
  c.Random.seed(seed);
  // The loader runs here, ahead of the first write to the canvas or the record, so that its
  // exception leaves both as they were. The one picture then serves all the cells, so it is loaded
  // only once.
  CellPicture(built, newTile, loader, built.HighQuality, c.CurrentTile32);
  CopyAtCellSize(c.MaskPicture32, built.MaskPicture, cw, ch);
  CopyAtCellSize(c.OverlayPicture32, built.OverlayPicture, cw, ch);
  PrepareShapes(c, built.Place, built.Shapes, built.ShadowSize, cw, ch, true);

  std::vector<TRect> rects;
  for (int i = 1; i <= built.CellCount(); ++i) {
    // With selectedOnly just the selected cell passes; otherwise all those that show the old tile,
    // the selected one among them.
    if (selectedOnly ? i != selected : built.CellTiles[static_cast<size_t>(i)] != oldTile) continue;
    const TRect r = CellRect(built, i);
    // A cell that PlaceTile reports as not placed keeps its old tile in the record and is left out
    // of the finish.
    if (!PlaceTile(c, built.Place, canvas, r.Left, r.Top, i, CellColor(built, i))) continue;
    changed.push_back(i);
    rects.push_back(r);
  }

  // Every changed cell now shows the new tile, at its own rank for it when
  // it has one (rank 0 holds the chosen rank).
  TSubstitutes& s = built.Substitutes;
  for (int i : changed) {
    built.CellTiles[static_cast<size_t>(i)] = newTile;
    if (i > s.Cells()) continue;
    // Reset first, so that a cell whose own candidates lack the new tile does not keep the rank of
    // its former one.
    s.At(0, i) = TSubstitute{};
    for (int r = 1; r <= std::min(s.Count(i), s.Ranks()); ++r)
      if (static_cast<int>(s.At(r, i).Tile) == newTile) {
        // In this entry the field that is a tile elsewhere holds a rank. If the new tile is the
        // cell's candidate of rank 3, the entry becomes 3 with that candidate's distance.
        s.At(0, i) = TSubstitute{static_cast<uint32_t>(r), s.At(r, i).Distance};
        break;
      }
  }

  const TFinishOptions& f = built.Finish;
  const TMosaicArea area{built.OffsetX, built.OffsetY, built.Grid.MosaicWidth,
                         built.Grid.MosaicHeight};
  // The source goes on before the texture, so the texture lies on top. Both are limited to the
  // changed rectangles, because the other cells already carry their finish and would get it twice.
  if (f.Blend)
    BlendChangedCells(canvas, built.Source, f.BlendLevel, area, rects, f.Blur, built.HighQuality);
  if (f.Texture)
    ApplyTextureToCells(canvas, f.TextureBitmap, f.TextureTransparency, f.TextureSize,
                        built.HighQuality, rects);
  canvas.Changed();
  return changed;
}

// ---- the paintbrush

void ClearPainter(TPainter& painter, TBitmap32& surface, int width, int height, TColor32 back,
                  int cells) {
  surface.SetSize(std::max(width, 0), std::max(height, 0));
  surface.Clear(bm32::WithAlpha(back, 255));
  // The background is a copy of the cleared surface, so erasing brings back the plain colour until
  // SetPainterBackground supplies a picture.
  CopyBitmap(painter.Background, surface);
  // One entry more than there are cells, so that the cell number is the index.
  painter.Painted.assign(static_cast<size_t>(std::max(cells, 0)) + 1, 0);
  painter.Busy = false;
  surface.Changed();
}

void SetPainterBackground(TPainter& painter, TBitmap32& surface, const TBitmap32& picture) {
  if (surface.IsEmpty() || picture.IsEmpty()) return;
  // Fitted in a bitmap of its own, which leaves the caller's picture alone and gives surface and
  // background the same size and pixels.
  TBitmap32 fitted;
  CopyBitmap(fitted, picture);
  ResizeBitmap32(fitted, surface.Width(), surface.Height(), true);
  fitted.MakeOpaque();
  CopyBitmap(surface, fitted);
  CopyBitmap(painter.Background, fitted);
  std::fill(painter.Painted.begin(), painter.Painted.end(), 0);
  surface.Changed();
}

void PreparePainterShapes(TPainter& painter, const TBuiltMosaic& built,
                          const TPaintSettings& settings, const TBitmap32& mask,
                          const TBitmap32& overlay, bool fillTables) {
  // The results stay in painter.Compositor, where PaintCells reads them without making any itself.
  // This must therefore run again whenever the mask, the overlay, the shape or shadow settings or
  // the cell size change.
  const int cw = built.Grid.CellWidth, ch = built.Grid.CellHeight;
  if (cw < 1 || ch < 1) return;
  TCompositor& c = painter.Compositor;
  CopyAtCellSize(c.MaskPicture32, mask, cw, ch);
  CopyAtCellSize(c.OverlayPicture32, overlay, cw, ch);
  PrepareShapes(c, settings.Place, settings.Shapes, settings.ShadowSize, cw, ch, fillTables);
}

namespace {

void Erase(TPainter& painter, TBitmap32& surface, const TBuiltMosaic& built,
           const TPaintSettings& s, int x, int y) {
  // The eraser's half extent in cells: size 4 gives 28 / 18 - 2 / 18 = 1.44. With cells 36 wide at
  // scale 1, w is 52, so the erased rectangle is 104 pixels wide around the point.
  const double e = s.EraserSize * 7.0 / 18 - 2.0 / 18;
  const int w = RoundEven(s.Scale * e * built.Grid.CellWidth);
  const int h = RoundEven(built.Grid.CellHeight * e * s.Scale);
  // The background is the surface's size (ClearPainter); the bounds of both
  // keep a mismatch from reading past either.
  const TBitmap32& b = painter.Background;
  const int x0 = std::max(x - w, 0), x1 = std::min({x + w, surface.Width(), b.Width()});
  const int y1 = std::min({y + h, surface.Height(), b.Height()});
  // x1 can fall below x0 when the point lies outside the background; the test keeps a negative
  // count from copy_n.
  for (int row = std::max(y - h, 0); row < y1 && x1 > x0; ++row)
    std::copy_n(b.PixelPointer(x0, row), x1 - x0, surface.PixelPointer(x0, row));
}

}  // namespace

int PaintCells(TPainter& painter, TBitmap32& surface, TBuiltMosaic& built, const TPaintSettings& s,
               int x, int y, const TTilePictureLoader& loader) {
  const int cw = built.Grid.CellWidth, ch = built.Grid.CellHeight;
  if (built.Empty() || surface.IsEmpty()) return 0;
  if (x < 0 || y < 0 || x > surface.Width() - cw / 2.0 || y > surface.Height() - ch / 2.0) return 0;
  const TCellLocation at = LocateCellAt(built, x, y);
  if (at.Cell == 0) return 0;
  // A record with another number of cells makes the old marks meaningless, so they are all
  // dropped. This has to precede the reference taken below, which the reallocation would leave
  // dangling.
  if (painter.Painted.size() != static_cast<size_t>(built.CellCount()) + 1)
    painter.Painted.assign(static_cast<size_t>(built.CellCount()) + 1, 0);
  uint8_t& painted = painter.Painted[static_cast<size_t>(at.Cell)];

  // The eraser is handled before the InsertMode test, which would otherwise turn it away from the
  // very cells that are painted.
  if (s.Eraser) {
    Erase(painter, surface, built, s, x, y);
    painted = 0;
    surface.Changed();
    return at.Cell;
  }
  // The cell is returned although nothing is painted, so the result says which cell was hit, not
  // that it changed. PaintStroke relies on this to skip further points in the same cell.
  if ((s.InsertMode && painted) || painter.Busy) return at.Cell;
  const int tile = built.CellTiles[static_cast<size_t>(at.Cell)];
  if (tile == 0) return at.Cell;
  TFlagGuard busy(painter.Busy);

  TCompositor& c = painter.Compositor;
  TBitmap32 t;
  CellPicture(built, tile, loader, built.HighQuality, t);
  // Colour and source go into the tile before the compositing turns it, so
  // that a turned tile keeps them.
  TPlaceOptions place = s.Place;
  if (place.Colorize) {
    const TColor32 colour = CellColor(built, at.Cell);
    if (place.KeepLuminance)
      ColorizeKeepLuminance(t, place.ColorizeLevel, colour);
    else
      ColorizeTile(t, place.ColorizeLevel, colour);
    // The colour is already in the tile; left on, the option would ask PlaceTile to apply it
    // again. place is a copy, so the caller's settings keep it.
    place.Colorize = false;
  }
  if (s.Blend)
    BlendSourceBlock(t, built.Source, at.Column, at.Row, built.Grid.Columns, built.Grid.Rows,
                     s.BlendLevel);
  place.AlternateMask = false;
  // Without its picture a mask would hide the whole tile.
  place.Mask = place.Mask && !c.MaskPicture32.IsEmpty();
  place.Overlay = place.Overlay && !c.OverlayPicture32.IsEmpty();
  // The compositor's tile is filled anew for each cell, unlike in SubstituteCells, because colour
  // and source differ from cell to cell.
  CopyBitmap(c.CurrentTile32, t);
  const TRect r = CellRect(built, at.Cell);
  PlaceTile(c, place, surface, r.Left, r.Top, at.Cell, CellColor(built, at.Cell));
  // Set only after the placing, so a loader that raises leaves the cell unmarked and it can be
  // painted again.
  painted = 1;
  surface.Changed();
  return at.Cell;
}

std::vector<int> PaintStroke(TPainter& painter, TBitmap32& surface, TBuiltMosaic& built,
                             const TPaintSettings& s, int x0, int y0, int x1, int y1,
                             const TTilePictureLoader& loader) {
  std::vector<int> cells;
  // Pitches of 40 and 30 give steps of 15: a stroke from (0, 0) to (90, 120) is 150 long and is
  // sampled at 11 points, both ends included. The minimum of 1 keeps the division below valid for
  // tiny pitches.
  const double step = std::max(1, std::min(built.Pitch.X, built.Pitch.Y) / 2);
  const int steps = static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0) / step));
  for (int k = 0; k <= steps; ++k) {
    // A stroke without length has no steps; its single point is then the end point, and the
    // division by 0 is avoided.
    const double f = steps == 0 ? 1.0 : static_cast<double>(k) / steps;
    const int x = RoundEven(x0 + (x1 - x0) * f), y = RoundEven(y0 + (y1 - y0) * f);
    // With InsertMode off each further point in a cell would paint it again, so these points are
    // skipped. The eraser is exempt, because its rectangle moves with the point even inside one
    // cell.
    if (!s.Eraser && k > 0 && !cells.empty() && LocateCellAt(built, x, y).Cell == cells.back())
      continue;
    // The eraser can hit the same cell at several points in a row; comparing with the last entry
    // lists it once.
    if (const int cell = PaintCells(painter, surface, built, s, x, y, loader))
      if (cells.empty() || cells.back() != cell) cells.push_back(cell);
  }
  return cells;
}

}  // namespace mosaic

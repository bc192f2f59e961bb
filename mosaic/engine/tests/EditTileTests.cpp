/*
 * Checks how single cells of a finished rectangular mosaic are found under a point, given another
 * tile, painted and erased. The fixture renders a small mosaic from six flat colours and keeps
 * canvas_ and built_ as a pair, which SubstituteCells then changes together. The painting tests
 * leave that canvas alone and draw on a surface of their own, using built_ for the cells' places
 * and tiles. The plain tests fill a TBuiltMosaic by hand instead. Cells count from 1 down each
 * column, so with three rows cell 4 tops the second column, and index 0 of the per-cell lists
 * stands for no cell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Filters.h"
#include "mosaic/engine/EditTile.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Engine_Build.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

using bm32::MakeColor32;
using platform::TRect;

// Tile t has the colour at index t - 1, because tile numbers start at 1 and 0 means no tile.
const std::vector<TColor32> kEditColors = {MakeColor32(0, 0, 0),     MakeColor32(255, 255, 255),
                                           MakeColor32(220, 30, 30), MakeColor32(30, 200, 40),
                                           MakeColor32(30, 40, 220), MakeColor32(230, 220, 40)};

// Flat tile pictures by number, without files.
void FlatTile(int tile, TBitmap32& picture) {
  // The picture is deliberately not of the cell size (16 x 16). Being flat, it keeps its one
  // colour when it is scaled, so a single pixel is enough to recognise the tile.
  picture.SetSize(24, 20);
  picture.Clear(kEditColors.at(size_t(tile - 1)));
}

bool Near(TColor32 a, TColor32 b, int tolerance = 3) {
  // The three low bytes are the colour channels. Alpha, in the top byte, is left out of the
  // comparison, and a difference equal to the tolerance still passes.
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance) return false;
  return true;
}

// Pixels of After that differ from Before and lie outside every rectangle.
int ChangedOutside(const TBitmap32& before, const TBitmap32& after,
                   const std::vector<TRect>& rects) {
  int count = 0;
  // The loops run over the size of After and read without bounds checks, so Before must be at
  // least as large.
  for (int y = 0; y < after.Height(); ++y)
    for (int x = 0; x < after.Width(); ++x) {
      if (before.GetPixelUnchecked(x, y) == after.GetPixelUnchecked(x, y)) continue;
      const bool inside = std::any_of(rects.begin(), rects.end(), [&](const TRect& r) {
        // Right and Bottom are exclusive: a cell from 16 to 32 owns the pixels 16 to 31, and a
        // change at 32 counts as outside.
        return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
      });
      if (!inside) ++count;
    }
  return count;
}

// A headless rectangular build kept as the program keeps it: a library of
// six flat tiles, and a source of flat blocks near the colours of Tiles.
class EditTile : public ::testing::Test {
 protected:
  static constexpr int Cell = 16;

  EditTile() {
    library_.SetTileCount(int(kEditColors.size()));
    // The names are the tile numbers as text, so that the loader below can turn a name back into
    // its colour with stoi.
    for (size_t i = 1; i <= kEditColors.size(); ++i) library_.TileNames[i] = std::to_string(i);
    const TTileLoader flat = [](const std::string& name, platform::TBitmap& picture) {
      TBitmap32 p;
      FlatTile(std::stoi(name), p);
      p.AssignTo(&picture);
      return true;
    };
    EXPECT_TRUE(AnalyseLibrary(library_, dir_.File("tiles.dat"), 1.0f, flat, nullptr).Completed);
  }

  struct TOptions {
    bool randomGrid = false;
    bool blend = false;
    int variety = 3;
    bool placeTiles = true;
  };

  // Renders a mosaic whose cell n has a source block close to the colour of tiles[n - 1], starting
  // the list again when it is shorter than the number of cells. Which tile a cell really gets must
  // be read from built_.CellTiles, since the build may choose among several candidates. The
  // members are overwritten, so a test may call it more than once.
  void Build(int columns, int rows, const std::vector<int>& tiles, const TOptions& o) {
    source_.SetSize(columns * Cell, rows * Cell);
    for (int n = 1; n <= columns * rows; ++n) {
      // With 3 rows, cell 6 gives c = 5 / 3 = 1 and r = 5 % 3 = 2: second column, third row.
      const int c = (n - 1) / rows, r = (n - 1) % rows;
      const TColor32 near = kEditColors[size_t(tiles[size_t(n - 1) % tiles.size()] - 1)];
      // Red is raised by 4, capped at 255, so tile 3 with red 220 lies over a source of 224. The
      // block stays nearest to its own tile without being equal to it.
      source_.FillRectClipped(c * Cell, r * Cell, (c + 1) * Cell, (r + 1) * Cell,
                              MakeColor32(std::min(255, int(bm32::RedOf(near)) + 4),
                                          bm32::GreenOf(near), bm32::BlueOf(near)));
    }
    TGridInput g;
    g.AmountBar = columns;
    g.CellsizeBar = Cell;
    g.SourceWidth = source_.Width();
    g.SourceHeight = source_.Height();
    g.RandomGrid = o.randomGrid;
    g.RandomDensity = o.randomGrid ? 30 : 0;
    g.RandomIntensity = o.randomGrid ? 12 : 0;
    TGrid grid = ComputeGrid(g);
    TPositionInput p;
    p.Columns = grid.Columns;
    p.Rows = grid.Rows;
    p.CellWidth = grid.CellWidth;
    p.CellHeight = grid.CellHeight;
    p.RandomGrid = o.randomGrid;
    p.RandomDensity = g.RandomDensity;
    p.RandomIntensity = g.RandomIntensity;
    // One generator serves the cell positions and then the render. With the fixed seed, the order
    // of these two steps is part of what makes a test repeatable.
    TEngineRandom random(3);
    positions_ = GenerateCellPositions(p, random);
    bm32::TBitmap32 colours;
    ResampleCellColors(source_, grid.Columns, grid.Rows, colours);
    cellColors_ = CellColorsHSL(colours);

    TBuildInput in;
    in.Library = &library_;
    in.Source = &source_;
    in.Grid = grid;
    // The build input holds pointers, so positions and colours must outlive the render. They are
    // members of the fixture for that reason.
    in.CellPositions = &positions_;
    in.CellColors = &cellColors_;
    in.Options.Variety = o.variety;
    in.Options.Tolerance = 100;
    in.Options.RandomMargin = g.RandomIntensity;
    in.Options.PlaceTiles = o.placeTiles;
    in.Options.Place.ShadowMarginX = 1;
    in.Options.Place.ShadowMarginY = 2;
    TBuildCallbacks cb;
    cb.LoadTile = [](int t, int, int, TBitmap32& picture) { FlatTile(t, picture); };
    TCompositor compositor;
    const TBuildResult result = RenderRectangularMosaic(in, cb, compositor, random, canvas_);
    // A fatal assertion returns from the function it stands in, which is why Build has to be void.
    ASSERT_TRUE(result.Completed);

    // The build is kept first and its finish is noted by hand afterwards. The blend level noted
    // must equal the one given to BlendWithSource below, because a later substitution repeats the
    // blend from these notes.
    KeepBuild(built_, in, result, compositor);
    built_.Pitch = GridPitch(p);
    built_.Finish.Blend = o.blend;
    built_.Finish.BlendLevel = 128;
    if (o.blend)
      BlendWithSource(canvas_, source_, 128,
                      {result.MarginX, result.MarginY, grid.MosaicWidth, grid.MosaicHeight}, false,
                      false);
  }

  std::vector<TRect> RectsOf(const std::vector<int>& cells) const {
    std::vector<TRect> rects;
    for (int n : cells) rects.push_back(CellRect(built_, n));
    return rects;
  }
  TColor32 CentreOf(const TBitmap32& bitmap, int cell) const {
    const TRect r = CellRect(built_, cell);
    return bitmap.GetPixelUnchecked((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  // The first rank of Cell that holds another tile than the one it shows.
  int OtherRank(int cell) const {
    // A rank past the cell's candidates gives tile 0, which differs from the shown tile as well,
    // so the rank returned does not by itself prove that there is a tile to show.
    for (int rank = 1; rank <= 2 * built_.Variety; ++rank)
      if (SubstituteTile(built_, cell, rank) != built_.CellTiles[cell]) return rank;
    return 0;
  }

  platform::testing::TempDir dir_;
  TTileLibrary library_;
  bm32::TBitmap32 source_, canvas_;
  std::vector<platform::TPoint> positions_;
  std::vector<THSLColor> cellColors_;
  TBuiltMosaic built_;
};

// ---- cell arithmetic

TEST(EditTileLocate, CellsOfPointsOnTheGrid) {
  // The grid starts at 5, 5 with cells of 10, so its last pixel is 44, 34. Coordinate -4 is 9
  // short of the start and still falls to the first cell; -6 is 11 short, more than a pitch, and
  // gives 0. With a shift of 5 the first cell of an odd row ends at 5 + 10 + 5 = 20, so x = 19 is
  // column 1 and x = 20 is column 2.
  TBuiltMosaic b;
  b.Grid.Columns = 4;
  b.Grid.Rows = 3;
  b.Grid.CellWidth = b.Grid.CellHeight = 10;
  // Twelve cells and the unused entry 0.
  b.CellTiles.assign(13, 1);
  b.CellPositions.resize(13);
  b.OffsetX = b.OffsetY = 5;
  b.Pitch = {10, 10, 0, 0};
  struct Case {
    const char* name;
    int shiftX, x, y;
    int column, row, cell;
  } cases[] = {
      {"first cell", 0, 5, 5, 1, 1, 1},
      {"less than a pitch above and left", 0, -4, -4, 1, 1, 1},
      {"a pitch left of the grid", 0, -6, 5, 0, 0, 0},
      {"last cell", 0, 44, 34, 4, 3, 12},
      {"right of the last column", 0, 45, 5, 0, 0, 0},
      // Without the row check this would be cell 4, in the second column.
      {"below the last row", 0, 5, 35, 0, 0, 0},
      {"shifted odd row keeps its first cell longer", 5, 19, 5, 1, 1, 1},
      {"shifted odd row", 5, 20, 5, 2, 1, 4},
      {"even row is not shifted", 5, 15, 15, 2, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.Pitch.ShiftX = c.shiftX;
    const TCellLocation at = LocateCellAt(b, c.x, c.y);
    EXPECT_EQ(at.Column, c.column);
    EXPECT_EQ(at.Row, c.row);
    EXPECT_EQ(at.Cell, c.cell);
  }
  // A mosaic that was never built has no cells, so any point must give 0 rather than divide by an
  // empty pitch.
  EXPECT_EQ(LocateCellAt(TBuiltMosaic(), 5, 5).Cell, 0);
}

// ---- substitutes

TEST(EditTileStrip, LayoutAndRanksOfThePlaces) {
  // The places need not match the 2 x Variety ranks: variety 5 gives 6 places for 10 ranks,
  // variety 9 gives 20 places for 18.
  struct Case {
    int variety, columns, rows;
  } cases[] = {{1, 1, 0}, {2, 1, 1}, {5, 3, 2}, {6, 4, 3}, {9, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variety);
    const TStripLayout l = StripLayout(c.variety);
    EXPECT_EQ(l.Columns, c.columns);
    EXPECT_EQ(l.Rows, c.rows);
  }
  // On 200 x 150 a place measures 50 x 50 and ranks run row by row: 60, 60 is the second place of
  // the second row, 4 + 2 = 6. The far edge, x = 200, is already outside.
  const TStripLayout l = StripLayout(6);  // 4 x 3 places
  EXPECT_EQ(StripRankAt(l, 0, 0, 200, 150), 1);
  EXPECT_EQ(StripRankAt(l, 199, 0, 200, 150), 4);
  EXPECT_EQ(StripRankAt(l, 60, 60, 200, 150), 6);
  EXPECT_EQ(StripRankAt(l, 199, 149, 200, 150), 12);
  EXPECT_EQ(StripRankAt(l, 200, 10, 200, 150), 0);
  EXPECT_EQ(StripRankAt(l, -1, 10, 200, 150), 0);
  // Variety 1 has a layout without rows, so no point of it may yield a rank.
  EXPECT_EQ(StripRankAt(StripLayout(1), 0, 0, 200, 150), 0);
}

// Three limits apply to a rank: the cell's own candidate count, the size of the table and 2 x
// Variety. The steps below lift or tighten one at a time.
TEST(EditTileStrip, RanksStayInsideTheCellsOwnCandidates) {
  TBuiltMosaic b;
  b.Grid.Columns = b.Grid.Rows = 1;
  b.CellTiles = {0, 3};
  b.CellPositions.resize(2);
  b.Variety = 2;
  b.Substitutes.SetSize(3, 1);
  b.Substitutes.At(1, 1).Tile = 3;
  b.Substitutes.At(2, 1).Tile = 5;
  // The third entry holds a tile although the count is set to 2, so the 0 for rank 3 comes from
  // the count and not from an empty entry.
  b.Substitutes.At(3, 1).Tile = 6;
  b.Substitutes.SetCount(1, 2);
  EXPECT_EQ(SubstituteTile(b, 1, 1), 3);
  EXPECT_EQ(SubstituteTile(b, 1, 2), 5);
  EXPECT_EQ(SubstituteTile(b, 1, 3), 0);  // past the cell's candidates
  b.Substitutes.SetCount(1, 3);
  EXPECT_EQ(SubstituteTile(b, 1, 3), 6);
  EXPECT_EQ(SubstituteTile(b, 1, 4), 0);  // past the table
  b.Variety = 1;
  EXPECT_EQ(SubstituteTile(b, 1, 3), 0);  // past 2 x Variety
  EXPECT_EQ(SubstituteTile(b, 1, 0), 0);  // rank 0 is the chosen rank, no tile
  // The grid has a single cell, so cell 2 does not exist.
  EXPECT_EQ(SubstituteTile(b, 2, 1), 0);
}

TEST_F(EditTile, StripShowsTheRanksInOrder) {
  Build(2, 2, {3, 5}, {});
  TBitmap32 strip;
  DrawSubstitutesStrip(built_, 1, FlatTile, strip);
  // Variety 3: 2 x 2 places of the cell size.
  ASSERT_EQ(strip.Width(), 2 * Cell);
  ASSERT_EQ(strip.Height(), 2 * Cell);
  for (int rank = 1; rank <= 4; ++rank) {
    SCOPED_TRACE(rank);
    // Ranks fill the strip row by row: rank 3 gives column 2 % 2 = 0 and row 2 / 2 = 1, so its
    // centre is at 8, 24.
    const int x = (rank - 1) % 2 * Cell + Cell / 2, y = (rank - 1) / 2 * Cell + Cell / 2;
    EXPECT_EQ(strip.GetPixelUnchecked(x, y),
              kEditColors[size_t(SubstituteTile(built_, 1, rank) - 1)]);
  }
  // Rank 1 is the nearest tile to the cell's source, whichever of the candidates the build put
  // there.
  EXPECT_EQ(SubstituteTile(built_, 1, 1), 3);
}

// ---- substitution

TEST_F(EditTile, ChangeSelectedAndChangeAllTouchOnlyTheirCells) {
  Build(3, 3, {3, 5, 3, 4, 5, 4, 5, 5, 5}, {});
  // The cells that show each tile; variety 3 lets the build choose among
  // the three best.
  auto cellsOf = [&](int tile) {
    std::vector<int> cells;
    for (int n = 1; n <= built_.CellCount(); ++n)
      if (built_.CellTiles[n] == tile) cells.push_back(n);
    return cells;
  };
  int shared = 0;  // a cell whose tile is shown by others too
  for (int n = 1; n <= 9 && !shared; ++n)
    if (cellsOf(built_.CellTiles[n]).size() > 1) shared = n;
  ASSERT_NE(shared, 0);
  // The group must be taken before the substitution, which rewrites CellTiles.
  const std::vector<int> group = cellsOf(built_.CellTiles[shared]);

  const int rank = OtherRank(shared);
  const int newTile = SubstituteTile(built_, shared, rank);
  ASSERT_NE(newTile, 0);
  TBitmap32 before;
  CopyBitmap(before, canvas_);
  EXPECT_EQ(SubstituteCells(built_, canvas_, shared, rank, true, FlatTile, 1),
            std::vector<int>{shared});
  EXPECT_EQ(ChangedOutside(before, canvas_, RectsOf({shared})), 0);
  // Composing a flat tile may move it by a level.
  EXPECT_TRUE(Near(CentreOf(canvas_, shared), kEditColors[size_t(newTile - 1)], 1));
  EXPECT_EQ(built_.CellTiles[shared], newTile);
  // Entry 0 of a cell's substitutes records the chosen rank, not a tile number.
  EXPECT_EQ(built_.Substitutes.At(0, shared).Tile, rank);
  for (int n : group) {
    if (n == shared) continue;
    EXPECT_EQ(CentreOf(canvas_, n), CentreOf(before, n)) << n;
  }

  // "Change all" from another cell of the group: the rest of the group, and
  // only it.
  std::vector<int> rest;
  // The first cell now shows another tile, so it has left the group and "change all" must pass it
  // over.
  for (int n : group)
    if (n != shared) rest.push_back(n);
  const int from = rest.front();
  const int allRank = OtherRank(from);
  const int allTile = SubstituteTile(built_, from, allRank);
  CopyBitmap(before, canvas_);
  EXPECT_EQ(SubstituteCells(built_, canvas_, from, allRank, false, FlatTile, 1), rest);
  EXPECT_EQ(ChangedOutside(before, canvas_, RectsOf(rest)), 0);
  for (int n : rest) {
    EXPECT_TRUE(Near(CentreOf(canvas_, n), kEditColors[size_t(allTile - 1)], 1)) << n;
    EXPECT_EQ(built_.CellTiles[n], allTile) << n;
  }

  // A rank without a tile, a cell off the grid: nothing changes.
  CopyBitmap(before, canvas_);
  // With variety 3 this is rank 7, one past the last of six.
  EXPECT_TRUE(
      SubstituteCells(built_, canvas_, 2, 2 * built_.Variety + 1, false, FlatTile, 1).empty());
  EXPECT_TRUE(SubstituteCells(built_, canvas_, 10, 1, true, FlatTile, 1).empty());
  EXPECT_TRUE(SubstituteCells(built_, canvas_, 2, 0, false, FlatTile, 1).empty());
  EXPECT_TRUE(before.Equals(&canvas_));
}

// The source is blended again over exactly the changed cells, at their real
// places: on a random grid the cells overlap and sit beside the pitch.
TEST_F(EditTile, ReblendsExactlyTheChangedCells) {
  for (bool randomGrid : {false, true}) {
    SCOPED_TRACE(randomGrid ? "random grid" : "regular grid");
    TOptions o;
    o.blend = true;
    o.randomGrid = randomGrid;
    Build(4, 3, {3, 4, 5, 6}, o);
    // Cell 6 is in the second column, third row, and its source block is close to tile 4.
    const int cell = 6;
    const int rank = OtherRank(cell);
    const int newTile = SubstituteTile(built_, cell, rank);
    ASSERT_NE(newTile, 0);
    TBitmap32 before;
    CopyBitmap(before, canvas_);
    ASSERT_EQ(SubstituteCells(built_, canvas_, cell, rank, true, FlatTile, 1),
              std::vector<int>{cell});
    EXPECT_EQ(ChangedOutside(before, canvas_, RectsOf({cell})), 0);
    // Blended once: the new tile keeps half and the source under it gives half.
    const TRect r = CellRect(built_, cell);
    // The canvas has a margin around the mosaic, so a canvas point minus the offset is the point
    // of the source beneath it.
    const TColor32 under = source_.GetPixelUnchecked((r.Left + r.Right) / 2 - built_.OffsetX,
                                                     (r.Top + r.Bottom) / 2 - built_.OffsetY);
    // On the regular grid, tile 5 with green 40 over source green 200 comes to about 120. A second
    // blend over the first would give about 160, far outside the tolerance of 3 that is left for
    // rounding.
    const TColor32 expected =
        bm32::BlendColors(bm32::WithAlpha(under, 127), kEditColors[size_t(newTile - 1)]);
    EXPECT_TRUE(Near(CentreOf(canvas_, cell), expected))
        << std::hex << CentreOf(canvas_, cell) << " " << expected;
  }
}

// ---- the paintbrush

TEST_F(EditTile, AStrokePaintsTheCellsItCrossesAndTheEraserBringsTheBackgroundBack) {
  TOptions o;
  o.placeTiles = false;
  Build(4, 3, {3, 4, 5, 6, 3, 4}, o);
  // No tile was placed, but every cell has its tile to paint.
  for (int n = 1; n <= 12; ++n) EXPECT_NE(built_.CellTiles[n], 0) << n;

  TPainter painter;
  TBitmap32 surface;
  const TColor32 back = MakeColor32(90, 90, 90);
  // The painter is told the number of cells, 12, since it keeps a painted mark for each.
  ClearPainter(painter, surface, canvas_.Width(), canvas_.Height(), back, 12);
  std::map<int, int> loads;
  const TTilePictureLoader counting = [&](int t, TBitmap32& p) {
    ++loads[t];
    FlatTile(t, p);
  };
  TPaintSettings s;
  // Along the first row, centre to centre: cells 1, 4, 7 and 10.
  const TRect first = CellRect(built_, 1), last = CellRect(built_, 10);
  const int y = (first.Top + first.Bottom) / 2;
  // With three rows, neighbours in a row are three numbers apart.
  const std::vector<int> row = {1, 4, 7, 10};
  EXPECT_EQ(PaintStroke(painter, surface, built_, s, (first.Left + first.Right) / 2, y,
                        (last.Left + last.Right) / 2, y, counting),
            row);
  TBitmap32 blank;
  blank.SetSize(surface.Width(), surface.Height());
  blank.Clear(back);
  EXPECT_EQ(ChangedOutside(blank, surface, RectsOf(row)), 0);
  for (int n : row)
    EXPECT_TRUE(Near(CentreOf(surface, n), kEditColors[size_t(built_.CellTiles[n] - 1)], 1)) << n;
  EXPECT_EQ(CentreOf(surface, 2), back);

  // "Ins": painted cells are not painted again; "Ovr": they are.
  const int painted = loads[built_.CellTiles[1]];
  PaintCells(painter, surface, built_, s, (first.Left + first.Right) / 2, y, counting);
  EXPECT_EQ(loads[built_.CellTiles[1]], painted);
  s.InsertMode = false;
  PaintCells(painter, surface, built_, s, (first.Left + first.Right) / 2, y, counting);
  EXPECT_EQ(loads[built_.CellTiles[1]], painted + 1);

  // Off the grid, and within half a cell of the right edge: nothing.
  EXPECT_EQ(PaintCells(painter, surface, built_, s, -1, y, counting), 0);
  EXPECT_EQ(PaintCells(painter, surface, built_, s, surface.Width() - 2, y, counting), 0);

  // A background picture; the eraser brings it back around the point and
  // leaves the rest of the cell painted.
  TBitmap32 picture;
  picture.SetSize(8, 8);
  picture.Clear(MakeColor32(10, 200, 200));
  SetPainterBackground(painter, surface, picture);
  s.InsertMode = true;
  PaintCells(painter, surface, built_, s, (first.Left + first.Right) / 2, y, counting);
  // If the cell were not painted here, the eraser checks that follow would say nothing.
  ASSERT_EQ(painter.Painted[1], 1);
  s.Eraser = true;
  // For a cell of 16 this reaches about 4.5 pixels from the point, so the corner, 8 pixels away,
  // keeps the tile's colour.
  s.EraserSize = 1;  // 0.28 of a cell to each side
  const int cx = (first.Left + first.Right) / 2;
  EXPECT_EQ(PaintCells(painter, surface, built_, s, cx, y, counting), 1);
  // The mark is cleared although part of the tile is still visible, so insert mode may paint the
  // cell again.
  EXPECT_EQ(painter.Painted[1], 0);
  EXPECT_EQ(surface.GetPixelUnchecked(cx, y), MakeColor32(10, 200, 200));
  EXPECT_TRUE(Near(surface.GetPixelUnchecked(first.Left, first.Top),
                   kEditColors[size_t(built_.CellTiles[1] - 1)], 1));
}

TEST_F(EditTile, APictureThatCannotBeReadLeavesThePainterReady) {
  TOptions o;
  o.placeTiles = false;
  Build(2, 2, {3, 5}, o);
  TPainter painter;
  TBitmap32 surface;
  ClearPainter(painter, surface, canvas_.Width(), canvas_.Height(), bm32::clWhite32, 4);
  const TRect r = CellRect(built_, 1);
  const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  const TTilePictureLoader failing = [](int, TBitmap32&) { throw std::runtime_error("gone"); };
  // The default settings have insert mode on, so a cell marked as painted before its picture was
  // read would be skipped by the retry below.
  EXPECT_THROW(PaintCells(painter, surface, built_, {}, x, y, failing), std::runtime_error);
  EXPECT_FALSE(painter.Busy);
  EXPECT_EQ(painter.Painted[1], 0);
  EXPECT_EQ(PaintCells(painter, surface, built_, {}, x, y, FlatTile), 1);
  EXPECT_EQ(painter.Painted[1], 1);
}

TEST(EditTileLoader, PiecesOfTheBuiltSourceAndNamedFiles) {
  TBuiltMosaic b;
  b.SourcePieces = true;
  b.PieceSize = 4;
  b.PieceRows = 2;
  b.Source.SetSize(8, 8);
  const TColor32 quarter[4] = {MakeColor32(1, 0, 0), MakeColor32(2, 0, 0), MakeColor32(3, 0, 0),
                               MakeColor32(4, 0, 0)};
  // Pieces are numbered down the columns like cells: piece 3 has i = 2 and starts at x = 4, y = 0.
  for (int i = 0; i < 4; ++i)
    b.Source.FillRectClipped(i / 2 * 4, i % 2 * 4, i / 2 * 4 + 4, i % 2 * 4 + 4, quarter[i]);
  // The loader is made once, yet the changes made to b further down must show in what it loads. It
  // therefore works on b itself, and b has to outlive it.
  const TTilePictureLoader load = BuiltTileLoader(b);
  TBitmap32 p;
  for (int t = 1; t <= 4; ++t) {
    load(t, p);
    EXPECT_EQ(p.Width(), 4);
    EXPECT_EQ(p.GetPixelUnchecked(2, 2), quarter[t - 1]) << t;
  }
  // The 8 x 8 source holds 2 x 2 pieces of size 4, so piece 5 is past the last.
  EXPECT_THROW(load(5, p), platform::Exception);
  // Where the source is transparent a piece shows the build's background
  // colour, not what the source keeps there.
  b.Source.FillRectClipped(0, 0, 2, 4, MakeColor32(0, 255, 0, 0));
  b.PieceGround = MakeColor32(240, 200, 60);
  load(1, p);
  // Columns 0 and 1 of the piece were made transparent; column 3 was not and keeps the source's
  // colour.
  EXPECT_EQ(p.GetPixelUnchecked(1, 2), b.PieceGround);
  EXPECT_EQ(p.GetPixelUnchecked(3, 2), quarter[0]);
  b.SourcePieces = false;
  // Entry 0 is the unused one. Tile 1 names a file that does not exist and tile 2 is past the end
  // of the list; both must be refused by an exception.
  b.TileNames = {"", "/nonexistent/tile.png"};
  EXPECT_THROW(load(1, p), platform::Exception);
  EXPECT_THROW(load(2, p), platform::Exception);
}

}  // namespace
}  // namespace mosaic

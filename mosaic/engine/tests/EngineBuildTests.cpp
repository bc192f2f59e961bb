#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_Filters.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Build.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/SysUtils.h"
#include "platform/tests/TempDir.h"

namespace mosaic {
namespace {

using bm32::MakeColor32;

constexpr int Cell = 16;

// Flat-coloured tile pictures written as files, analysed into a library.
// Tile t has colour kBuildColors[t - 1].
const std::vector<TColor32> kBuildColors = {MakeColor32(0, 0, 0),       MakeColor32(255, 255, 255),
                                            MakeColor32(220, 30, 30),   MakeColor32(30, 200, 40),
                                            MakeColor32(30, 40, 220),   MakeColor32(230, 220, 40),
                                            MakeColor32(128, 128, 128), MakeColor32(40, 210, 210)};

class EngineBuild : public ::testing::Test {
 protected:
  EngineBuild() {
    library_.SetTileCount(int(kBuildColors.size()));
    for (size_t i = 0; i < kBuildColors.size(); ++i) {
      const std::string name = dir_.File("tile" + std::to_string(i + 1) + ".png");
      QImage image(24, 20, QImage::Format_RGB32);
      image.fill(QColor::fromRgb(kBuildColors[i] & 0xFFFFFF));
      image.save(QString::fromStdString(name));
      library_.TileNames[i + 1] = name;
    }
    const TAnalysisResult r =
        AnalyseLibrary(library_, dir_.File("tiles.dat"), 1.0f, LoadTilePicture, nullptr);
    EXPECT_TRUE(r.Completed);
    EXPECT_TRUE(r.Unreadable.empty());
  }

  // A source of Columns x Rows flat blocks of Cell x Cell pixels, block n
  // (column by column) near the colour of tile Tiles[n - 1]; a tile number
  // 0 gives a transparent block, -1 a dark grey far from every tile.
  void MakeSource(int columns, int rows, const std::vector<int>& tiles) {
    source_.SetSize(columns * Cell, rows * Cell);
    for (int n = 1; n <= columns * rows; ++n) {
      const int c = (n - 1) / rows, r = (n - 1) % rows;
      const int t = tiles[size_t(n - 1) % tiles.size()];
      // A few levels off, so that the nearest tile is not an exact match.
      const TColor32 colour =
          t == 0    ? 0x00000000u
          : t == -1 ? MakeColor32(90, 90, 90)
                    : MakeColor32(std::min(255, int(bm32::RedOf(kBuildColors[t - 1])) + 4),
                                  std::max(0, int(bm32::GreenOf(kBuildColors[t - 1])) - 3),
                                  bm32::BlueOf(kBuildColors[t - 1]));
      source_.FillRectClipped(c * Cell, r * Cell, (c + 1) * Cell, (r + 1) * Cell, colour);
    }
    bm32::GrayFromAlpha(&alpha_, &source_);

    TGridInput g;
    g.AmountBar = columns;
    g.CellsizeBar = Cell;
    g.SourceWidth = source_.Width();
    g.SourceHeight = source_.Height();
    grid_ = ComputeGrid(g);
    TPositionInput p;
    p.Columns = grid_.Columns;
    p.Rows = grid_.Rows;
    p.CellWidth = grid_.CellWidth;
    p.CellHeight = grid_.CellHeight;
    TEngineRandom random(1);
    positions_ = GenerateCellPositions(p, random);
    bm32::TBitmap32 colours;
    ResampleCellColors(source_, grid_.Columns, grid_.Rows, colours);
    cellColors_ = CellColorsHSL(colours);
  }

  TBuildInput Input() {
    TBuildInput in;
    in.Library = &library_;
    in.Source = &source_;
    in.SourceAlpha = &alpha_;
    in.Grid = grid_;
    in.CellPositions = &positions_;
    in.CellColors = &cellColors_;
    return in;
  }

  // Builds with a counting loader; Stop (when set) is polled as Continue.
  TBuildResult Build(const TBuildInput& in, uint64_t seed, bm32::TBitmap32& canvas,
                     std::function<bool()> stop = {}, int threads = 1) {
    TBuildCallbacks cb;
    cb.LoadTile = [this, &in](int t, int minWidth, int minHeight, TBitmap32& picture) {
      // Never asked for less than the cell, which would blur the tile.
      EXPECT_GE(minWidth, in.Grid.CellWidth);
      EXPECT_GE(minHeight, in.Grid.CellHeight);
      {
        std::lock_guard<std::mutex> guard(loadsLock_);
        ++loads_[t];
      }
      platform::TBitmap read;
      if (!LoadTilePicture(library_.TileNames[t], read))
        throw platform::EInvalidGraphic("Cannot load the picture " + library_.TileNames[t]);
      picture.Assign(&read);
    };
    cb.Threads = threads;
    cb.Continue = std::move(stop);
    cb.OnStage = [this](TBuildStage stage, int) { stage_ = stage; };
    TCompositor compositor;
    TEngineRandom random(seed);
    return RenderRectangularMosaic(in, cb, compositor, random, canvas);
  }

  // The tile of cell N in a result.
  static int TileOfCell(const TBuildResult& r, int n) {
    for (size_t i = 1; i < r.Match.CellOrder.size(); ++i)
      if (r.Match.CellOrder[i] == n) return r.Match.Chosen[i];
    return -1;
  }
  TColor32 CentreOf(const bm32::TBitmap32& canvas, const TBuildResult& r, int n) const {
    return canvas.GetPixelUnchecked(positions_[n].X + r.MarginX + Cell / 2,
                                    positions_[n].Y + r.MarginY + Cell / 2);
  }

  platform::testing::TempDir dir_;
  TTileLibrary library_;
  bm32::TBitmap32 source_, alpha_;
  TGrid grid_;
  std::vector<platform::TPoint> positions_;
  std::vector<THSLColor> cellColors_;
  std::map<int, int> loads_;  // reads asked of the loader, ahead of the placement included
  std::mutex loadsLock_;
  TBuildStage stage_ = TBuildStage::Canvas;  // the step the last build was in
};

TEST_F(EngineBuild, EveryCellGetsItsNearestTileAndASeedRepeatsThePicture) {
  const std::vector<int> tiles = {3, 4, 5, 6, 7, 8, 1, 2, 3, 5, 7, 2};
  MakeSource(4, 3, tiles);
  TBuildInput in = Input();
  in.Options.Place.ShadowMarginX = 2;
  in.Options.Place.ShadowMarginY = 3;
  bm32::TBitmap32 canvas;
  const TBuildResult r = Build(in, 7, canvas);
  ASSERT_TRUE(r.Completed);
  EXPECT_EQ(r.MarginX, 4);
  EXPECT_EQ(r.MarginY, 6);
  EXPECT_EQ(canvas.Width(), 4 * Cell + 8);
  EXPECT_EQ(canvas.Height(), 3 * Cell + 12);
  EXPECT_EQ(r.Placed, 12);
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(TileOfCell(r, n), tiles[n - 1]);
    EXPECT_EQ(CentreOf(canvas, r, n), kBuildColors[tiles[n - 1] - 1]);
  }
  // In tile order every picture is loaded once.
  EXPECT_EQ(r.Loads, 8);
  for (const auto& [tile, count] : loads_) EXPECT_EQ(count, 1) << tile;
  const auto lines = BuildLogLines(r, library_.TileCount, [](int k) { return std::to_string(k); });
  EXPECT_EQ(lines, std::vector<std::string>{"52: 100.0%"});

  // More variety and a random sequence draw on the generator: one seed gives
  // one picture.
  in.Options.Variety = 3;
  in.Options.RandomSequence = true;
  bm32::TBitmap32 first, again;
  const TBuildResult a = Build(in, 99, first);
  const TBuildResult b = Build(in, 99, again);
  EXPECT_EQ(a.Match.Chosen, b.Match.Chosen);
  EXPECT_TRUE(first.Equals(&again));
  // ... and another seed another picture.
  bm32::TBitmap32 other;
  const TBuildResult c = Build(in, 100, other);
  EXPECT_NE(c.Match.Chosen, a.Match.Chosen);
  EXPECT_FALSE(other.Equals(&first));
}

// Colorizing lays the cell's colour over its tile by the level. The colour
// is kept as hue, saturation and lightness and must come back as it was,
// also for a light cell: light blue (128, 192, 255) has lightness 383 / 510
// and saturation 127 / (510 - 383) = 1; read with the dark formula,
// 127 / 383, it would come back greyish, (170, 192, 213).
TEST_F(EngineBuild, ColorizingLaysALightCellsOwnColourOverTheTile) {
  MakeSource(2, 1, {2, 8});
  const TColor32 lightBlue = MakeColor32(128, 192, 255);
  source_.Clear(lightBlue);
  bm32::TBitmap32 colours;
  ResampleCellColors(source_, grid_.Columns, grid_.Rows, colours);
  cellColors_ = CellColorsHSL(colours);
  TBuildInput in = Input();
  in.Options.Place.Colorize = true;
  for (int level : {0, 128}) {
    SCOPED_TRACE(level);
    in.Options.Place.ColorizeLevel = level;
    bm32::TBitmap32 canvas;
    const TBuildResult r = Build(in, 1, canvas);
    ASSERT_EQ(r.Placed, 2);
    for (int n : {1, 2}) {
      const TColor32 tile = kBuildColors[TileOfCell(r, n) - 1], shown = CentreOf(canvas, r, n);
      if (level == 0) {
        EXPECT_EQ(shown, lightBlue) << n;
        continue;
      }
      // Each channel: the tile's by 128 / 255 and the cell's by the rest,
      // give or take the rounding of the processor's mix.
      for (int shift : {0, 8, 16}) {
        const double mixed =
            (((tile >> shift) & 255) * 128.0 + ((lightBlue >> shift) & 255) * 127.0) / 255;
        EXPECT_NEAR(double((shown >> shift) & 255), mixed, 1) << n << " bits " << shift;
      }
    }
  }
}

// The source under the tiles is resized straight into the canvas: the
// canvas holds what resizing it whole and copying it there gives, its
// transparency included.
TEST_F(EngineBuild, TheSourceUnderTheTilesIsTheWholeResize) {
  MakeSource(5, 4, {3, 4, 5});
  source_.SetSize(29, 17);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 29; ++x)
      source_.SetPixelUnchecked(x, y, MakeColor32(x * 8, y * 15, 200 - x * 3, x < 4 ? 0 : 255));
  bm32::GrayFromAlpha(&alpha_, &source_);
  for (bool hq : {false, true}) {
    SCOPED_TRACE(hq ? "Lanczos" : "nearest");
    TBuildInput in = Input();
    in.Options.HighQuality = hq;
    in.Options.PlaceTiles = false;
    in.Options.Place.ShadowMarginX = 2;
    in.Options.Place.ShadowMarginY = 3;
    bm32::TBitmap32 canvas;
    const TBuildResult r = Build(in, 1, canvas);
    ASSERT_TRUE(r.Completed);

    bm32::TBitmap32 under, expected;
    under.SetSize(29, 17);
    for (int i = 0; i < 29 * 17; ++i)
      under.Bits()[i] = bm32::WithAlpha(source_.Bits()[i], bm32::IntensityOf(alpha_.Bits()[i]));
    // The resize weighs the colours by the alpha; where nothing shows the
    // canvas holds the background colour, not what the source keeps there.
    ResizeWeighed32(under, grid_.MosaicWidth, grid_.MosaicHeight, hq);
    for (int i = 0; i < under.Width() * under.Height(); ++i)
      if (bm32::AlphaOf(under.Bits()[i]) == 0)
        under.Bits()[i] = bm32::WithAlpha(in.Options.BackColor, 0);
    expected.SetSize(canvas.Width(), canvas.Height());
    expected.Clear(bm32::WithAlpha(in.Options.BackColor, 255));
    for (int y = 0; y < under.Height(); ++y)
      std::copy_n(under.RowPointer(y), under.Width(),
                  expected.PixelPointer(r.MarginX, r.MarginY + y));
    EXPECT_TRUE(canvas.Equals(&expected));
    EXPECT_EQ(bm32::WithAlpha(canvas.GetPixelUnchecked(r.MarginX, r.MarginY + 5), 255),
              bm32::WithAlpha(in.Options.BackColor, 255));
  }
}

TEST_F(EngineBuild, EachMethodOnASmallLibrary) {
  struct Case {
    const char* name;
    TMatchMethod method;
    int columns, rows, variety, varietyFactor;
    std::vector<int> tiles;
    std::function<void(const TBuildResult&, const std::vector<std::string>&)> check;
  };
  const Case cases[] = {
      {"full randomization uses each tile once per round",
       mmFullRandom,
       4,
       2,
       1,
       90,
       {7},
       [](const TBuildResult& r, const std::vector<std::string>&) {
         std::vector<int> used(r.Match.Chosen.begin() + 1, r.Match.Chosen.end());
         EXPECT_EQ(std::set<int>(used.begin(), used.end()).size(), 8u);
       }},
      {"force all tiles spreads one colour over other tiles",
       mmForceAllTiles,
       4,
       4,
       1,
       90,
       {7},
       [](const TBuildResult& r, const std::vector<std::string>& lines) {
         std::vector<int> used(r.Match.Chosen.begin() + 1, r.Match.Chosen.end());
         EXPECT_GT(std::set<int>(used.begin(), used.end()).size(), 1u);
         EXPECT_GE(r.Match.ForceRounds, 1);
         ASSERT_EQ(lines.size(), 3u);
         EXPECT_EQ(lines[0].rfind("271: ", 0), 0u);
         // Chosen ranks stay inside the table cut back to twice the variety.
         for (int n = 1; n <= r.Match.Substitutes.Cells(); ++n)
           EXPECT_LE(r.Match.Substitutes.At(0, n).Tile, r.Match.Substitutes.Ranks());
       }},
      {"force all tiles with fewer cells than tiles keeps the best",
       mmForceAllTiles,
       2,
       2,
       1,
       90,
       {3, 4, 5, 6},
       [](const TBuildResult& r, const std::vector<std::string>& lines) {
         EXPECT_EQ(r.Match.ForceRounds, -1);
         EXPECT_EQ(lines.size(), 1u);  // the coverage alone
         for (int i = 1; i <= 4; ++i) EXPECT_EQ(r.Match.Chosen[i], i + 2);
       }},
      // A grey far from every tile leaves several tiles within ten times the
      // best distance (variety factor 10).
      {"optimized variety moves neighbours of one colour apart",
       mmOptimizedVariety,
       4,
       4,
       3,
       10,
       {-1},
       [](const TBuildResult& r, const std::vector<std::string>& lines) {
         EXPECT_TRUE(r.Match.VarietyRan);
         EXPECT_LE(r.Match.Variety.BestScore, r.Match.Variety.FirstScore);
         std::vector<int> used(r.Match.Chosen.begin() + 1, r.Match.Chosen.end());
         EXPECT_GT(std::set<int>(used.begin(), used.end()).size(), 1u);
         ASSERT_GE(lines.size(), 2u);
         EXPECT_EQ(lines[0].rfind("263: ", 0), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loads_.clear();
    MakeSource(c.columns, c.rows, c.tiles);
    TBuildInput in = Input();
    in.Options.Method = c.method;
    in.Options.Variety = c.variety;
    in.Options.VarietyFactor = c.varietyFactor;
    in.Options.Tolerance = 100;
    bm32::TBitmap32 canvas;
    const TBuildResult r = Build(in, 3, canvas);
    ASSERT_TRUE(r.Completed);
    EXPECT_EQ(r.Placed, c.columns * c.rows);
    c.check(r, BuildLogLines(r, library_.TileCount, [](int k) { return std::to_string(k); }));
  }
}

TEST_F(EngineBuild, CancelKeepsWhatWasPlaced) {
  MakeSource(4, 3, {3, 4, 5, 6, 7, 8});
  TBuildInput in = Input();
  // The same on one thread and with matching and tile reading on several.
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    // The placement polls once per cell; after five placements the build
    // stops.
    int polls = 0;
    bm32::TBitmap32 canvas;
    const TBuildResult r = Build(
        in, 5, canvas, [&] { return stage_ != TBuildStage::Placing || ++polls <= 5; }, threads);
    EXPECT_FALSE(r.Completed);
    EXPECT_EQ(r.Placed, 5);
    int tiled = 0;
    for (int n = 1; n <= 12; ++n)
      if (CentreOf(canvas, r, n) == kBuildColors[TileOfCell(r, n) - 1]) ++tiled;
    EXPECT_EQ(tiled, 5);
    // The cells not reached show no tile afterwards either.
    EXPECT_EQ(std::count_if(r.CellTiles.begin() + 1, r.CellTiles.end(), [](int t) { return t; }),
              5);

    // Cancelled while matching: nothing is placed, the source stays visible.
    polls = 0;
    const TBuildResult m = Build(
        in, 5, canvas, [&] { return stage_ != TBuildStage::Matching || ++polls < 4; }, threads);
    EXPECT_FALSE(m.Completed);
    EXPECT_EQ(m.Placed, 0);
    EXPECT_EQ(m.Loads, 0);
    EXPECT_EQ(m.CellTiles, std::vector<int>(13, 0));
  }
}

// Every step of a build moves the bar from its start to the most it gave,
// never back, at least once for every band of rows it goes over, every
// column it measures or ranks, every variety round and every cell it
// places: however large the mosaic, nothing stands still for long.
TEST_F(EngineBuild, EveryStepMovesTheBarInProportionToItsWork) {
  const int64_t band = ReduceBandPixels;
  // A band of a single row of the canvas (and of the source).
  ReduceBandPixels = 1;
  MakeSource(6, 4, {3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7, 8});
  TBuildInput in = Input();
  in.Options.Method = mmOptimizedVariety;
  in.Options.Variety = 2;
  struct TStep {
    TBuildStage Stage;
    int Max = 0;
    std::vector<int> Positions;
  };
  std::vector<TStep> steps;
  TBuildCallbacks cb;
  cb.LoadTile = [this](int t, int, int, TBitmap32& picture) {
    platform::TBitmap read;
    ASSERT_TRUE(LoadTilePicture(library_.TileNames[t], read));
    picture.Assign(&read);
  };
  cb.OnStage = [&](TBuildStage stage, int max) { steps.push_back({stage, max, {}}); };
  cb.OnProgress = [&](int position) {
    ASSERT_FALSE(steps.empty());
    steps.back().Positions.push_back(position);
  };
  TCompositor compositor;
  TEngineRandom random(7);
  bm32::TBitmap32 canvas;
  const TBuildResult r = RenderRectangularMosaic(in, cb, compositor, random, canvas);
  ReduceBandPixels = band;
  ASSERT_TRUE(r.Completed);
  const int cells = 24, columns = 6;
  // The canvas's rows filled, the source's copied, the mosaic's drawn.
  const int rendering = canvas.Height() + source_.Height() + grid_.MosaicHeight;
  const std::vector<std::pair<TBuildStage, int>> expected = {{TBuildStage::Canvas, rendering},
                                                             {TBuildStage::Matching, 2 * columns},
                                                             {TBuildStage::Variety, 25},
                                                             {TBuildStage::Placing, cells}};
  ASSERT_EQ(steps.size(), expected.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(int(steps[i].Stage));
    const std::vector<int>& p = steps[i].Positions;
    EXPECT_EQ(steps[i].Stage, expected[i].first);
    EXPECT_EQ(steps[i].Max, expected[i].second);
    ASSERT_FALSE(p.empty());
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.back(), steps[i].Max);
    // Each unit of work told: a row, a column, a round, a cell.
    EXPECT_GE(std::set<int>(p.begin(), p.end()).size(), size_t(steps[i].Max));
  }
}

TEST_F(EngineBuild, SourceMaskSkipsCellsWithoutLoadingTheirPictures) {
  // Cells 1 and 2 have tile 3, cell 3 alone tile 4; the mask is dark over
  // cells 1 and 3.
  MakeSource(2, 2, {3, 3, 4, 5});
  bm32::TBitmap32 mask;
  mask.SetSize(source_.Width(), source_.Height());
  mask.Clear(bm32::clWhite32);
  mask.FillRectClipped(0, 0, Cell, Cell, bm32::clBlack32);
  mask.FillRectClipped(Cell, 0, 2 * Cell, Cell, bm32::clBlack32);
  TBuildInput in = Input();
  in.SourceMask = &mask;
  in.Options.UseSourceMask = true;
  in.Options.MaskThreshold = 100;
  bm32::TBitmap32 canvas;
  const TBuildResult r = Build(in, 1, canvas);
  EXPECT_EQ(r.Placed, 2);
  EXPECT_EQ(loads_[3], 1);
  EXPECT_EQ(loads_.count(4), 0u);
  EXPECT_NE(CentreOf(canvas, r, 1), kBuildColors[2]);
  EXPECT_EQ(CentreOf(canvas, r, 2), kBuildColors[2]);
  // The masked cells show no tile; the others theirs.
  EXPECT_EQ(r.CellTiles, (std::vector<int>{0, 0, 3, 0, 5}));

  // Without placement (the paintbrush's build) every cell keeps its tile
  // and the canvas keeps the source.
  in.Options.PlaceTiles = false;
  const TBuildResult unplaced = Build(in, 1, canvas);
  EXPECT_TRUE(unplaced.Completed);
  EXPECT_EQ(unplaced.Placed, 0);
  EXPECT_EQ(unplaced.CellTiles, (std::vector<int>{0, 3, 3, 4, 5}));
  EXPECT_NE(CentreOf(canvas, unplaced, 2), kBuildColors[2]);
}

TEST_F(EngineBuild, TransparentBackgroundGetsNoTilesButDarkPartsDo) {
  // Tile 0 marks transparent blocks; tile 1 is black and opaque.
  MakeSource(3, 2, {0, 1, 0, 5, 1, 0});
  for (bool background : {false, true}) {
    SCOPED_TRACE(background);
    loads_.clear();
    TBuildInput in = Input();
    in.Options.Background = background;
    in.Options.BackColor = MakeColor32(10, 200, 10);
    bm32::TBitmap32 canvas;
    const TBuildResult r = Build(in, 1, canvas);
    EXPECT_EQ(r.Placed, 3);
    for (int n : {1, 3, 6}) EXPECT_EQ(bm32::AlphaOf(CentreOf(canvas, r, n)), 0) << n;
    // The blend at full opacity may keep a trace of the colour below.
    for (int n : {2, 5}) EXPECT_LE(CentreOf(canvas, r, n) & 0xFFFFFF, 0x010101u) << n;
    EXPECT_EQ(loads_.size(), 2u);
  }
}

TEST_F(EngineBuild, ReadingTilesAheadOnThreadsGivesTheSameMosaic) {
  // Transparent blocks (0) and a source mask leave cells and whole runs of a
  // tile without a picture; under the mask, tile 8's is read ahead and never
  // used.
  MakeSource(6, 5, {3, 4, 0, 5, 6, 7, 1, 2, 3, 5, 7, 2, 8, 6, 4, 3, 0, 1, 6, 2, 5, 4, 7, 3});
  bm32::TBitmap32 mask;
  mask.SetSize(source_.Width(), source_.Height());
  mask.Clear(bm32::clWhite32);
  mask.FillRectClipped(2 * Cell, 0, 3 * Cell, 5 * Cell, bm32::clBlack32);
  struct Case {
    const char* name;
    TMatchMethod method;
    int variety;
    bool randomSequence, sourceMask, highQuality;
  };
  const Case cases[] = {
      {"nearest tile in tile order", mmRandomTiles, 1, false, false, false},
      {"random ranks in a random sequence", mmRandomTiles, 3, true, false, true},
      {"optimized variety under a source mask", mmOptimizedVariety, 4, false, true, false},
      {"full random in a random sequence under a mask", mmFullRandom, 1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBuildInput in = Input();
    in.Options.Method = c.method;
    in.Options.Variety = c.variety;
    in.Options.RandomSequence = c.randomSequence;
    in.Options.HighQuality = c.highQuality;
    in.Options.Place.ShadowMarginX = 1;
    in.Options.RandomMargin = 3;
    if (c.sourceMask) {
      in.SourceMask = &mask;
      in.Options.UseSourceMask = true;
      in.Options.MaskThreshold = 100;
    }
    bm32::TBitmap32 alone;
    const TBuildResult one = Build(in, 11, alone);
    ASSERT_TRUE(one.Completed);
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      bm32::TBitmap32 canvas;
      const TBuildResult r = Build(in, 11, canvas, {}, threads);
      ASSERT_TRUE(r.Completed);
      EXPECT_EQ(r.Match.Chosen, one.Match.Chosen);
      EXPECT_EQ(r.Loads, one.Loads);
      EXPECT_EQ(r.Placed, one.Placed);
      EXPECT_TRUE(canvas.Equals(&alone));
    }
  }
}

TEST_F(EngineBuild, ATileThatCannotBeReadFailsTheBuildOnlyWhenItIsPlaced) {
  // Tile 5 lies only under the dark column of the mask.
  MakeSource(3, 2, {3, 4, 6, 3, 5, 4});
  std::filesystem::remove(library_.TileNames[5]);
  bm32::TBitmap32 mask;
  mask.SetSize(source_.Width(), source_.Height());
  mask.Clear(bm32::clWhite32);
  mask.FillRectClipped(2 * Cell, 0, 3 * Cell, 2 * Cell, bm32::clBlack32);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    TBuildInput in = Input();
    bm32::TBitmap32 canvas;
    EXPECT_THROW(Build(in, 1, canvas, {}, threads), platform::EInvalidGraphic);
    in.SourceMask = &mask;
    in.Options.UseSourceMask = true;
    in.Options.MaskThreshold = 100;
    const TBuildResult r = Build(in, 1, canvas, {}, threads);
    EXPECT_TRUE(r.Completed);
    EXPECT_EQ(r.Placed, 4);
  }
}

}  // namespace
}  // namespace mosaic

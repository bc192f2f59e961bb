#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>

#include "mosaic/engine/Engine_Match.h"

namespace mosaic {
namespace {

TBlockMeans Flat(int r, int g, int b) {
  TBlockMeans m;
  for (int i = 0; i < 9; ++i) m[i * 3] = r, m[i * 3 + 1] = g, m[i * 3 + 2] = b;
  return m;
}

// Grey tiles 1..N of levels Levels[t - 1], already in luminance order;
// LumIndex[b] := the last sorted position whose level is at most b (at least 1).
TMatchLibrary GreyLibrary(const std::vector<int>& levels) {
  TMatchLibrary lib;
  lib.TileCount = int(levels.size());
  lib.SortedTile.resize(levels.size() + 1);
  lib.Blocks.resize(levels.size() + 1);
  for (int t = 1; t <= lib.TileCount; ++t) {
    lib.SortedTile[t] = t;
    lib.Blocks[t] = Flat(levels[t - 1], levels[t - 1], levels[t - 1]);
  }
  for (int b = 0; b < 256; ++b) {
    int last = 1;
    for (int t = 1; t <= lib.TileCount; ++t)
      if (levels[t - 1] <= b) last = t;
    lib.LumIndex[b] = last;
  }
  return lib;
}

// Replays a fixed list of draws, each kept below its bound.
TRandomFunc Draws(std::vector<int> values) {
  auto i = std::make_shared<size_t>(0);
  return [values, i](int bound) { return values[(*i)++ % values.size()] % bound; };
}

TEST(EngineMatch, SignatureDistanceSumsEveryChannelOfEveryBlock) {
  EXPECT_EQ(SignatureDistance(Flat(0, 0, 0), Flat(255, 255, 255)), 6885);
  EXPECT_EQ(SignatureDistance(Flat(10, 20, 30), Flat(12, 17, 30)), 9 * 5);
}

TEST(EngineMatch, LuminanceBand) {
  const TMatchLibrary lib = GreyLibrary({10, 40, 90, 150, 200, 250});
  struct Case {
    int lum, tolerance;
    TBand band;
  } cases[] = {
      {90, 0, {2, 3}},    // 84..96
      {90, 100, {1, 4}},  // quality 10: 0..196 reaches tile 4 at 150
      {120, 0, {1, 6}},   // 114..126 holds no tile: the whole library
      {255, 0, {5, 6}},   // clamped at 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "L " << c.lum << " tolerance " << c.tolerance);
    const TBand b = LuminanceBand(lib.LumIndex, lib.TileCount, c.lum, c.tolerance);
    EXPECT_EQ(b.Lo, c.band.Lo);
    EXPECT_EQ(b.Hi, c.band.Hi);
  }
}

// A cell with fewer candidates than ranks never shows another cell's tiles.
TEST(EngineMatch, RanksHoldOnlyTheCellsOwnCandidates) {
  const TMatchLibrary lib = GreyLibrary({10, 40, 90, 150, 200, 250});
  TSubstitutes subs;
  subs.SetSize(4, 2);
  EXPECT_EQ(RankCell(lib, Flat(130, 130, 130), 130, 0, subs, 1), 4);  // whole library
  EXPECT_EQ(subs.Count(1), 4);
  const int expected1[][2] = {{4, 9 * 3 * 20}, {3, 9 * 3 * 40}, {5, 9 * 3 * 70}, {2, 9 * 3 * 90}};
  for (int q = 1; q <= 4; ++q) {
    EXPECT_EQ(subs.At(q, 1).Tile, expected1[q - 1][0]) << q;
    EXPECT_EQ(subs.At(q, 1).Distance, expected1[q - 1][1]) << q;
  }
  EXPECT_EQ(RankCell(lib, Flat(92, 92, 92), 92, 0, subs, 2), 3);  // band 2..3
  EXPECT_EQ(subs.Count(2), 2);
  EXPECT_EQ(subs.At(1, 2).Tile, 3);
  EXPECT_EQ(subs.At(2, 2).Tile, 2);
  EXPECT_EQ(subs.At(3, 2).Tile, 0);
  EXPECT_EQ(subs.At(0, 2).Tile, 1);

  // "Random tiles" with a variety above the candidates stays within them.
  for (int draw : {0, 1, 2, 3}) {
    EXPECT_NE(ChooseRandomRank(subs, 2, 4, Draws({draw})), 0);
    EXPECT_LE(subs.At(0, 2).Tile, 2);
  }
  // Variety 1 always takes the best tile.
  EXPECT_EQ(ChooseRandomRank(subs, 1, 1, Draws({3})), 4);
  EXPECT_EQ(subs.At(0, 1).Tile, 1);
}

TEST(EngineMatch, RandomTilePermutationHoldsEveryTileOnce) {
  const std::vector<int> p = RandomTilePermutation(5, Draws({3, 0, 4, 1, 2}));
  std::vector<int> sorted(p.begin() + 1, p.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(p[1], 2);  // key 0
  EXPECT_EQ(CountUsedTiles({0, 1, 0, 3, 2}, 4), 3);
}

TEST(EngineMatch, ForceAllTilesSpreadsAndTheCutTableKeepsEveryChosenRank) {
  // Four cells of one colour, four tiles: without forcing all take tile 1.
  const TMatchLibrary lib = GreyLibrary({100, 101, 102, 103});
  TSubstitutes subs;
  subs.SetSize(4, 4);
  std::vector<int> chosen(5);
  for (int n = 1; n <= 4; ++n) chosen[n] = RankCell(lib, Flat(100, 100, 100), 100, 0, subs, n);
  EXPECT_EQ(std::count(chosen.begin() + 1, chosen.end(), 1), 4);

  // Fewer cells than tiles: nothing.
  TSubstitutes few;
  few.SetSize(4, 3);
  std::vector<int> three{0, 1, 1, 1};
  EXPECT_EQ(ForceAllTiles(three, few, 4, 4, Draws({0})), 0);
  EXPECT_EQ(three, (std::vector<int>{0, 1, 1, 1}));

  // Cells 1, 2, 3, 4 drawn in turn.
  const int rounds = ForceAllTiles(chosen, subs, 4, 4, Draws({0, 1, 2, 3}));
  EXPECT_GE(rounds, 1);
  std::vector<int> used(chosen.begin() + 1, chosen.end());
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  EXPECT_GT(used.size(), 1u);

  // A cell on rank 3 survives a cut to 2 ranks: its tile moves to rank 2.
  for (int n = 1; n <= 4; ++n)
    if (subs.At(0, n).Tile >= 3) {
      const TSubstitute kept = subs.At(subs.At(0, n).Tile, n);
      TSubstitutes cut = subs;
      cut.CutRanks(2);
      EXPECT_EQ(cut.At(0, n).Tile, 2);
      EXPECT_EQ(cut.At(2, n).Tile, kept.Tile);
      EXPECT_EQ(cut.At(2, n).Distance, kept.Distance);
      EXPECT_EQ(cut.Count(n), 2);
    }
}

// Four cells of one column, all on tile 1; each has Count candidates:
// tiles 1, 2, 3 at distances 10, 11, 12.
TEST(EngineMatch, OptimizedVarietyPartsNeighboursWithinTheirOwnRanks) {
  struct Case {
    int count;
    std::vector<int> tiles;  // by cell after optimizing
  } cases[] = {
      {3, {1, 2, 1, 2}},  // neighbours at distance 1 < variety 2 take rank 2
      {1, {1, 1, 1, 1}},  // one candidate: nothing else to take
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count);
    TSubstitutes subs;
    subs.SetSize(4, 4);
    for (int n = 1; n <= 4; ++n) {
      for (int q = 1; q <= c.count; ++q) subs.At(q, n) = {uint16_t(q), uint16_t(9 + q)};
      subs.SetCount(n, c.count);
      subs.At(0, n) = {1, 10};
    }
    std::vector<int> chosen{0, 1, 1, 1, 1}, order{0, 1, 2, 3, 4};
    const TVarietyResult r = OptimizeVariety(chosen, order, subs, 4, 2, 90, Draws({1}));
    EXPECT_EQ(r.Rounds, 25);
    std::vector<int> byCell(5);
    for (int p = 1; p <= 4; ++p) byCell[order[p]] = chosen[p];
    EXPECT_EQ(std::vector<int>(byCell.begin() + 1, byCell.end()), c.tiles);
    for (int n = 1; n <= 4; ++n) {
      EXPECT_LE(subs.At(0, n).Tile, c.count);
      EXPECT_EQ(subs.At(subs.At(0, n).Tile, n).Tile, byCell[n]);
    }
    for (int p = 2; p <= 4; ++p) EXPECT_GE(chosen[p], chosen[p - 1]);
  }
}

// A 2 x 2 grid of grey cells 130, 130, 130, 200 against tiles 100, 101,
// 102, 103, 200, 201, every method. Cells of 130 find no tile in their band
// and rank the whole library: 103, 102, 101, 100.
TEST(EngineMatch, MatchCellsByMethod) {
  const TMatchLibrary lib = GreyLibrary({100, 101, 102, 103, 200, 201});
  TMatchCells cells;
  cells.Rows = 2;
  cells.Blocks = {Flat(0, 0, 0), Flat(130, 130, 130), Flat(130, 130, 130), Flat(130, 130, 130),
                  Flat(200, 200, 200)};
  cells.Lum = {0, 130, 130, 130, 200};
  struct Case {
    TMatchMethod method;
    int variety;
    std::vector<int> tiles;  // by cell; empty: checked below
  } cases[] = {
      {mmRandomTiles, 1, {4, 4, 4, 5}},
      {mmRandomTiles, 2, {3, 3, 3, 6}},  // every draw takes rank 2
      {mmFullRandom, 1, {}},
      {mmForceAllTiles, 1, {}},
      {mmOptimizedVariety, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " variety " << c.variety);
    TMatchSettings settings;
    settings.Method = c.method;
    settings.Variety = c.variety;
    const TMatchResult r = MatchCells(lib, cells, settings, Draws({1}));
    std::vector<int> byCell(5);
    for (int i = 1; i <= 4; ++i) {
      byCell[r.CellOrder[i]] = r.Chosen[i];
      if (i > 1) {
        EXPECT_GE(r.Chosen[i], r.Chosen[i - 1]);
      }  // tile order
    }
    const std::vector<int> tiles(byCell.begin() + 1, byCell.end());
    if (!c.tiles.empty()) {
      EXPECT_EQ(tiles, c.tiles);
    }
    for (int n = 1; n <= 4; ++n) {
      const int rank = r.Substitutes.At(0, n).Tile;
      if (c.method == mmFullRandom) continue;
      ASSERT_GE(rank, 1);
      ASSERT_LE(rank, r.Substitutes.Count(n));
      EXPECT_EQ(r.Substitutes.At(rank, n).Tile, byCell[n]) << n;
    }
    if (c.method == mmFullRandom) {
      std::vector<int> sorted = tiles;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::unique(sorted.begin(), sorted.end()),
                sorted.end());  // 4 of 6 tiles, once each
    }
    if (c.method == mmForceAllTiles) {
      EXPECT_EQ(r.Substitutes.Ranks(), 2);
    }
    if (c.method == mmOptimizedVariety) {
      // Equal neighbours move off their best tile, to one within 90 percent of it.
      int moved = 0;
      for (int n = 1; n <= 3; ++n) moved += r.Substitutes.At(0, n).Tile > 1;
      EXPECT_GE(moved, 1);
    }
  }
}

// A tile whose picture could not be read is no candidate, not even for
// full randomization, which hands out every other tile.
TEST(EngineMatch, UnreadableTilesAreNeverChosen) {
  TMatchLibrary lib = GreyLibrary({100, 101, 102, 103});
  lib.Usable = {1, 1, 0, 1, 1};
  TSubstitutes subs;
  subs.SetSize(4, 1);
  EXPECT_EQ(RankCell(lib, Flat(101, 101, 101), 101, 0, subs, 1), 1);
  EXPECT_EQ(subs.Count(1), 3);
  for (int q = 1; q <= 3; ++q) EXPECT_NE(subs.At(q, 1).Tile, 2) << q;

  TMatchCells cells;
  cells.Rows = 3;
  cells.Blocks.assign(7, Flat(101, 101, 101));
  cells.Lum.assign(7, 101);
  TMatchSettings settings;
  settings.Method = mmFullRandom;
  const TMatchResult r = MatchCells(lib, cells, settings, Draws({3, 1, 2, 0}));
  std::multiset<int> used(r.Chosen.begin() + 1, r.Chosen.end());
  EXPECT_EQ(used.count(2), 0u);
  EXPECT_EQ(used.size(), 6u);
  for (int t : {1, 3, 4}) EXPECT_EQ(used.count(t), 2u) << t;
}

// Ranking on several threads gives what one thread gives, ties included
// (coarse block means make many equal distances), and a cancel leaves the
// cells it did not reach without ranks however far the threads went.
TEST(EngineMatch, RankingOnThreadsGivesTheSameResult) {
  std::mt19937 gen(5);
  std::vector<int> levels(300);
  for (int& l : levels) l = int(gen() % 200) + 20;
  std::sort(levels.begin(), levels.end());
  TMatchLibrary lib = GreyLibrary(levels);
  for (int t = 1; t <= lib.TileCount; ++t)
    for (int& v : lib.Blocks[t]) v = std::clamp(v + int(gen() % 41) - 20, 0, 255) / 16 * 16;
  lib.Usable.assign(size_t(lib.TileCount) + 1, 1);
  lib.Usable[7] = 0;
  TMatchCells cells;
  cells.Rows = 12;
  cells.Blocks.resize(241);
  cells.Lum.assign(241, 0);
  for (int n = 1; n <= 240; ++n) {
    const int level = int(gen() % 256);
    cells.Lum[n] = level;
    for (int& v : cells.Blocks[n]) v = std::clamp(level + int(gen() % 61) - 30, 0, 255);
  }
  auto same = [](const TMatchResult& a, const TMatchResult& b) {
    EXPECT_EQ(a.Chosen, b.Chosen);
    EXPECT_EQ(a.CellOrder, b.CellOrder);
    EXPECT_EQ(a.Completed, b.Completed);
    ASSERT_EQ(a.Substitutes.Ranks(), b.Substitutes.Ranks());
    for (int n = 1; n <= a.Substitutes.Cells(); ++n) {
      ASSERT_EQ(a.Substitutes.Count(n), b.Substitutes.Count(n)) << n;
      for (int q = 0; q <= a.Substitutes.Ranks(); ++q) {
        ASSERT_EQ(a.Substitutes.At(q, n).Tile, b.Substitutes.At(q, n).Tile) << n << " " << q;
        ASSERT_EQ(a.Substitutes.At(q, n).Distance, b.Substitutes.At(q, n).Distance) << n;
      }
    }
  };
  const std::pair<TMatchMethod, int> methods[] = {
      {mmRandomTiles, 3}, {mmOptimizedVariety, 4}, {mmFullRandom, 1}, {mmRandomTiles, 1}};
  for (const auto& [method, variety] : methods) {
    for (int stopAt : {0, 50}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " stop at " << stopAt);
      TMatchSettings settings;
      settings.Method = method;
      settings.Variety = variety;
      settings.Tolerance = 20;
      TMatchProgress progress;
      progress.OnCell = [stopAt](int n) { return n != stopAt; };
      std::mt19937 draws(9);
      const TMatchResult one = MatchCells(
          lib, cells, settings, [&](int bound) { return int(draws() % bound); }, progress);
      EXPECT_EQ(one.Completed, stopAt == 0);
      for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(threads);
        settings.Threads = threads;
        draws.seed(9);
        same(MatchCells(
                 lib, cells, settings, [&](int bound) { return int(draws() % bound); }, progress),
             one);
      }
    }
  }
}

TEST(EngineMatch, MeanDistanceRatio) {
  TSubstitutes subs;
  subs.SetSize(2, 2);
  subs.At(1, 1) = {5, 10};
  subs.At(0, 1) = {2, 20};
  subs.At(1, 2) = {6, 0};  // a perfect match counts nothing
  subs.At(0, 2) = {1, 0};
  EXPECT_DOUBLE_EQ(MeanDistanceRatio(subs), 100.0);
}

}  // namespace
}  // namespace mosaic

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>

#include "mosaic/engine/Engine_Match.h"
#include "mosaic/engine/Engine_Match_p.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"

namespace mosaic {
namespace {

TBlockMeans Flat(int r, int g, int b) {
  TBlockMeans m;
  for (int i = 0; i < 9; ++i)
    m[i * 3] = uint8_t(r), m[i * 3 + 1] = uint8_t(g), m[i * 3 + 2] = uint8_t(b);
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
  EXPECT_EQ(RankCell(TRankTable(lib), Flat(130, 130, 130), 130, 0, subs, 1), 4);  // whole library
  EXPECT_EQ(subs.Count(1), 4);
  const int expected1[][2] = {{4, 9 * 3 * 20}, {3, 9 * 3 * 40}, {5, 9 * 3 * 70}, {2, 9 * 3 * 90}};
  for (int q = 1; q <= 4; ++q) {
    EXPECT_EQ(subs.At(q, 1).Tile, expected1[q - 1][0]) << q;
    EXPECT_EQ(subs.At(q, 1).Distance, expected1[q - 1][1]) << q;
  }
  EXPECT_EQ(RankCell(TRankTable(lib), Flat(92, 92, 92), 92, 0, subs, 2), 3);  // band 2..3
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

TEST(EngineMatch, ForceAllTilesSpreads) {
  // Four cells of one colour, four tiles: without forcing all take tile 1.
  const TMatchLibrary lib = GreyLibrary({100, 101, 102, 103});
  const TRankTable table(lib);
  TSubstitutes subs;
  subs.SetSize(4, 4);
  std::vector<int> chosen(5);
  for (int n = 1; n <= 4; ++n) chosen[n] = RankCell(table, Flat(100, 100, 100), 100, 0, subs, n);
  EXPECT_EQ(std::count(chosen.begin() + 1, chosen.end(), 1), 4);

  // Fewer cells than tiles: nothing.
  TSubstitutes few;
  few.SetSize(4, 3);
  std::vector<int> three{0, 1, 1, 1};
  EXPECT_EQ(ForceAllTiles(three, few, nullptr, 4, 4, Draws({0})), 0);
  EXPECT_EQ(three, (std::vector<int>{0, 1, 1, 1}));

  // Cells 1, 2, 3, 4 drawn in turn.
  const int rounds = ForceAllTiles(chosen, subs, nullptr, 4, 4, Draws({0, 1, 2, 3}));
  EXPECT_GE(rounds, 1);
  std::vector<int> used(chosen.begin() + 1, chosen.end());
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  EXPECT_GT(used.size(), 1u);
}

// Twelve cells of one grey against twelve tiles: the rounds go past the
// two kept ranks into the window, and a cell that moves there keeps its
// tile as its last rank, with the distance a full ranking gives it.
TEST(EngineMatch, ForceAllTilesPastTheKeptRanks) {
  std::vector<int> levels(12);
  for (int t = 1; t <= 12; ++t) levels[t - 1] = 100 + t;
  const TMatchLibrary lib = GreyLibrary(levels);
  const TRankTable table(lib);
  TMatchCells cells;
  cells.Rows = 3;
  cells.Blocks.assign(13, Flat(100, 100, 100));
  cells.Lum.assign(13, 100);
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    TSubstitutes subs;
    subs.SetSize(2, 12);
    std::vector<int> chosen(13);
    for (int n = 1; n <= 12; ++n) chosen[n] = RankCell(table, cells.Blocks[n], 100, 100, subs, n);
    TRankWindow window(table, cells, 100, 5, threads);
    std::mt19937 draws(3);
    const int rounds = ForceAllTiles(chosen, subs, &window, 12, 6,
                                     [&](int bound) { return int(draws() % bound); });
    EXPECT_EQ(rounds, 5);
    int beyond = 0;
    for (int n = 1; n <= 12; ++n) {
      const int rank = int(subs.At(0, n).Tile);
      ASSERT_GE(rank, 1);
      ASSERT_LE(rank, 5);
      // Rank q of a cell of grey 100 is the tile of grey 100 + q.
      EXPECT_EQ(chosen[n], rank) << n;
      EXPECT_EQ(subs.At(0, n).Distance, 27 * rank) << n;
      if (rank > 2) {
        ++beyond;
        EXPECT_EQ(int(subs.At(2, n).Tile), chosen[n]) << n;
        EXPECT_EQ(subs.At(2, n).Distance, 27 * rank) << n;
      }
    }
    EXPECT_GE(beyond, 1);
  }
}

// Four cells of one column, all on tile 1; each has Count candidates:
// tiles 1, 2, 3 at distances 10, 11, 12. Neighbours at distance 1 <
// variety 2 move to rank 1 or 2 (rank 3 is past 90 percent of the best)
// until no two neighbours share a tile; with one candidate nothing moves.
TEST(EngineMatch, OptimizedVarietyPartsNeighboursWithinTheirOwnRanks) {
  for (int count : {3, 1}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "count " << count << " threads " << threads);
      TSubstitutes subs;
      subs.SetSize(4, 4);
      for (int n = 1; n <= 4; ++n) {
        for (int q = 1; q <= count; ++q) subs.At(q, n) = {uint32_t(q), uint16_t(9 + q)};
        subs.SetCount(n, count);
        subs.At(0, n) = {1, 10};
      }
      std::vector<int> chosen{0, 1, 1, 1, 1}, order{0, 1, 2, 3, 4};
      std::mt19937 draws(1);
      const TVarietyResult r = OptimizeVariety(
          chosen, order, subs, 4, 2, 90, [&](int bound) { return int(draws() % bound); }, {},
          threads);
      EXPECT_EQ(r.Rounds, 25);
      std::vector<int> byCell(5);
      for (int p = 1; p <= 4; ++p) byCell[order[p]] = chosen[p];
      if (count == 1) {
        EXPECT_EQ(std::vector<int>(byCell.begin() + 1, byCell.end()),
                  (std::vector<int>{1, 1, 1, 1}));
      } else {
        EXPECT_EQ(r.BestScore, 0);
        for (int n = 1; n < 4; ++n) EXPECT_NE(byCell[n], byCell[n + 1]) << n;
      }
      for (int n = 1; n <= 4; ++n) {
        EXPECT_LE(subs.At(0, n).Tile, uint32_t(count));
        EXPECT_EQ(int(subs.At(subs.At(0, n).Tile, n).Tile), byCell[n]);
      }
      for (int p = 2; p <= 4; ++p) EXPECT_GE(chosen[p], chosen[p - 1]);
    }
  }
}

// A long run: 600 cells of a 30 x 20 grid, all on tile 1 in a shuffled
// order, each with tile 1 at its rank 4 and tiles 2, 3, 4 before it, all
// within 90 percent of the best. A cell leaves tile 1 exactly when an
// earlier cell of the order still holds it nearer than 5 cells, so the
// cells left on it are those a walk along the order keeps; the score is
// the summed distances of equal neighbours, as counted pair by pair.
TEST(EngineMatch, VarietyRoundOnALongRun) {
  const int columns = 30, rows = 20, cells = columns * rows, variety = 5;
  std::mt19937 gen(4);
  std::vector<int> start(size_t(cells) + 1);
  for (int p = 1; p <= cells; ++p) start[size_t(p)] = p;
  std::shuffle(start.begin() + 1, start.end(), gen);
  auto distance = [&](int a, int b) {
    int ca, ra, cb, rb;
    CellToColRow(ca, ra, a, rows);
    CellToColRow(cb, rb, b, rows);
    return std::hypot(double(ca - cb), double(ra - rb));
  };
  std::set<int> kept;  // the cells a walk along the order leaves on tile 1
  for (int p = 1; p <= cells; ++p) {
    bool near = false;
    for (int k : kept) near = near || distance(k, start[size_t(p)]) < variety;
    if (!near) kept.insert(start[size_t(p)]);
  }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TSubstitutes subs;
    subs.SetSize(4, cells);
    for (int n = 1; n <= cells; ++n) {
      for (int q = 1; q <= 3; ++q) subs.At(q, n) = {uint32_t(q + 1), 10};
      subs.At(4, n) = {1, 50};
      subs.At(0, n) = {4, 50};
      subs.SetCount(n, 4);
    }
    std::vector<int> chosen(size_t(cells) + 1, 1), order = start;
    chosen[0] = 0;
    std::mt19937 draws(2);
    const double score = OptimizeVarietyRound(
        chosen, order, subs, rows, variety, 90, [&](int bound) { return int(draws() % bound); },
        threads);
    std::set<int> onOne;
    double want = 0;
    for (int p = 1; p <= cells; ++p) {
      if (chosen[size_t(p)] == 1) onOne.insert(order[size_t(p)]);
      for (int q = 1; q < p; ++q)
        if (chosen[size_t(q)] == chosen[size_t(p)]) {
          const double d = distance(order[size_t(p)], order[size_t(q)]);
          if (d < variety) want += d;
        }
    }
    EXPECT_EQ(onOne, kept);
    EXPECT_NEAR(score, want / cells, 1e-9 * want / cells);
    EXPECT_GT(score, 0);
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
  EXPECT_EQ(RankCell(TRankTable(lib), Flat(101, 101, 101), 101, 0, subs, 1), 1);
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
    for (uint8_t& v : lib.Blocks[t])
      v = uint8_t(std::clamp(v + int(gen() % 41) - 20, 0, 255) / 16 * 16);
  lib.Usable.assign(size_t(lib.TileCount) + 1, 1);
  lib.Usable[7] = 0;
  TMatchCells cells;
  cells.Rows = 12;
  cells.Blocks.resize(361);
  cells.Lum.assign(361, 0);
  for (int n = 1; n <= 360; ++n) {
    const int level = int(gen() % 256);
    cells.Lum[n] = level;
    for (uint8_t& v : cells.Blocks[n])
      v = uint8_t(std::clamp(level + int(gen() % 61) - 30, 0, 255));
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
  const std::pair<TMatchMethod, int> methods[] = {{mmRandomTiles, 3},
                                                  {mmOptimizedVariety, 4},
                                                  {mmFullRandom, 1},
                                                  {mmRandomTiles, 1},
                                                  {mmForceAllTiles, 2}};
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

// Each processor version of the distance routine against the portable one,
// at every count from 0 to 40 and at the extremes of a byte.
TEST(EngineMatch, SignatureDistanceVersionsAgree) {
  std::mt19937 gen(11);
  std::vector<uint8_t> packed(40 * PackedSignatureSize);
  for (size_t i = 0; i < packed.size(); ++i)
    packed[i] = i % PackedSignatureSize >= 27 ? 0 : i < 64 ? uint8_t(i % 2 ? 255 : 0) : gen() % 256;
  uint8_t cell[PackedSignatureSize] = {};
  for (int k = 0; k < 27; ++k) cell[k] = k % 3 ? 255 : gen() % 256;
  std::vector<uint16_t> want(40), got(40);
  SignatureDistancesRef(packed.data(), 40, cell, want.data());
  std::vector<std::pair<const char*, TSignatureDistances>> versions = {
      {"sse2", SignatureDistancesSse2}};
  if (__builtin_cpu_supports("avx2")) versions.push_back({"avx2", SignatureDistancesAvx2});
  for (const auto& [name, f] : versions)
    for (int count = 0; count <= 40; ++count) {
      SCOPED_TRACE(testing::Message() << name << " count " << count);
      std::fill(got.begin(), got.end(), uint16_t(0xBEEF));
      f(packed.data(), count, cell, got.data());
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + count, want.begin()));
      EXPECT_TRUE(
          std::all_of(got.begin() + count, got.end(), [](uint16_t v) { return v == 0xBEEF; }));
    }
}

// A library of random tiles whose block means are coarse (many equal
// distances), numbered out of luminance order (so the tie rule by tile
// number differs from the sorted order), some unreadable.
TMatchLibrary RandomLibrary(std::mt19937& gen, int tiles, int step) {
  TMatchLibrary lib;
  lib.TileCount = tiles;
  lib.Blocks.resize(size_t(tiles) + 1);
  lib.Usable.assign(size_t(tiles) + 1, 1);
  std::vector<std::pair<int, int>> byLum;  // (luminance x 100, tile)
  for (int t = 1; t <= tiles; ++t) {
    const int base = int(gen() % 256);
    int green = 0;
    for (int i = 0; i < 27; ++i) {
      const int v = std::clamp(base + int(gen() % 81) - 40, 0, 255) / step * step;
      lib.Blocks[t][size_t(i)] = uint8_t(v);
      if (i % 3 == 1) green += v;
    }
    byLum.push_back({green * 100 / 9, t});
    if (gen() % 10 == 0) lib.Usable[size_t(t)] = 0;
  }
  std::sort(byLum.begin(), byLum.end());
  std::vector<int> sortedLum(size_t(tiles) + 1);
  lib.SortedTile.resize(size_t(tiles) + 1);
  for (int s = 1; s <= tiles; ++s) {
    sortedLum[size_t(s)] = byLum[size_t(s - 1)].first;
    lib.SortedTile[size_t(s)] = byLum[size_t(s - 1)].second;
  }
  lib.LumIndex = BuildLumIndex(sortedLum, tiles);
  return lib;
}

// Ranks First..Last of Cell by sorting every candidate of its band by
// distance, then tile number.
std::vector<uint64_t> SortedRanks(const TMatchLibrary& lib, const TBlockMeans& cell, int lum,
                                  int tolerance, int first, int last) {
  const TBand band = LuminanceBand(lib.LumIndex, lib.TileCount, lum, tolerance);
  std::vector<uint64_t> all;
  for (int s = band.Lo; s <= band.Hi; ++s) {
    const int t = lib.SortedTile[size_t(s)];
    if (lib.IsUsable(t)) all.push_back(RankKey(SignatureDistance(lib.Blocks[size_t(t)], cell), t));
  }
  std::sort(all.begin(), all.end());
  if (first > int(all.size())) return {};
  return std::vector<uint64_t>(all.begin() + (first - 1),
                               all.begin() + std::min<size_t>(size_t(last), all.size()));
}

// The ranking keeps the ranks a full sort gives, with equal distances in
// tile order: the few best ranks of the usual varieties, many ranks, and
// stretches further down as "Force to use all tiles" reads them.
TEST(EngineMatch, SelectedRanksEqualAFullSort) {
  struct Case {
    int tiles, step, tolerance, first, last;
  } cases[] = {
      {1, 1, 0, 1, 2},       {2, 64, 0, 1, 18},       {300, 64, 20, 1, 1},
      {300, 64, 20, 1, 2},   {300, 32, 20, 1, 10},    {300, 1, 80, 1, 18},
      {2000, 64, 80, 1, 64}, {2000, 64, 80, 1, 65},   {2000, 16, 100, 1, 2000},
      {2000, 64, 0, 3, 40},  {2000, 32, 80, 65, 400}, {700, 128, 100, 500, 900},
  };
  std::mt19937 gen(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tiles << " tiles, step " << c.step << ", tolerance "
                                    << c.tolerance << ", ranks " << c.first << ".." << c.last);
    const TMatchLibrary lib = RandomLibrary(gen, c.tiles, c.step);
    const TRankTable table(lib);
    std::vector<uint64_t> keys;
    for (int cell = 0; cell < 40; ++cell) {
      TBlockMeans means;
      const int base = int(gen() % 256);
      for (uint8_t& v : means)
        v = uint8_t(std::clamp(base + int(gen() % 61) - 30, 0, 255) / c.step * c.step);
      const int lum = int(gen() % 256);
      const int k = RankedKeys(table, means, lum, c.tolerance, c.first, c.last, keys);
      const std::vector<uint64_t> want = SortedRanks(lib, means, lum, c.tolerance, c.first, c.last);
      ASSERT_EQ(keys, want) << "cell " << cell;
      EXPECT_EQ(int(SortedRanks(lib, means, lum, c.tolerance, 1, c.tiles).size()), k);
    }
  }
}

// Tile numbers past 65,535 are kept whole: the best tile of a light cell is
// one of the last of a library of 70,000.
TEST(EngineMatch, LibrariesOfMoreThan65536Tiles) {
  const int tiles = 70000;
  std::vector<int> levels(tiles);
  for (int t = 1; t <= tiles; ++t) levels[size_t(t - 1)] = 20 + t * 230 / tiles;
  TMatchLibrary lib;
  lib.TileCount = tiles;
  lib.SortedTile.resize(size_t(tiles) + 1);
  lib.Blocks.resize(size_t(tiles) + 1);
  std::vector<int> sortedLum(size_t(tiles) + 1);
  for (int t = 1; t <= tiles; ++t) {
    lib.SortedTile[size_t(t)] = t;
    lib.Blocks[size_t(t)] =
        Flat(levels[size_t(t - 1)], levels[size_t(t - 1)], levels[size_t(t - 1)]);
    sortedLum[size_t(t)] = levels[size_t(t - 1)] * 100;
  }
  // Tile 65,537 alone among the tiles of its grey is bluish.
  lib.Blocks[65537] = Flat(235, 235, 250);
  lib.LumIndex = BuildLumIndex(sortedLum, tiles);
  TMatchCells cells;
  cells.Rows = 1;
  cells.Blocks = {Flat(0, 0, 0), Flat(235, 235, 250), Flat(250, 250, 250)};
  cells.Lum = {0, 235, 250};
  TMatchSettings settings;
  settings.Variety = 2;
  const TMatchResult r = MatchCells(lib, cells, settings, Draws({0}));
  std::vector<int> byCell(3);
  for (int i = 1; i <= 2; ++i) byCell[size_t(r.CellOrder[size_t(i)])] = r.Chosen[size_t(i)];
  EXPECT_EQ(byCell[1], 65537);
  EXPECT_EQ(r.Substitutes.At(1, 1).Tile, 65537u);
  EXPECT_EQ(r.Substitutes.At(1, 1).Distance, 0);
  EXPECT_EQ(byCell[2], tiles);
  EXPECT_GT(r.Substitutes.At(2, 2).Tile, 65535u);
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

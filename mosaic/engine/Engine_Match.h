// Matching tiles to cells: the tiles of nearby luminance ranked by colour
// distance, the best kept as substitutes, and the choice among them by the
// selected method.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace mosaic {

// Means of the nine blocks of a signature, block (column i, row j) at
// (i x 3 + j) x 3, then red, green, blue.
using TBlockMeans = std::array<int, 27>;

// The sum over the nine blocks of the three channel differences (at most 6885).
int SignatureDistance(const TBlockMeans& tile, const TBlockMeans& cell);

// An integer in 0 .. Bound - 1.
using TRandomFunc = std::function<int(int bound)>;

enum TMatchMethod {
  mmRandomTiles = 0,
  mmOptimizedVariety = 1,
  mmForceAllTiles = 2,
  mmFullRandom = 3
};

struct TSubstitute {
  uint16_t Tile = 0;  // rank 0: the chosen rank
  uint16_t Distance = 0;
};

// Per cell 1..Cells and rank 0..Ranks. A cell only ever holds its own
// candidates: ranks past its candidate count stay empty (tile 0), and every
// choice is kept to the cell's Count.
class TSubstitutes {
 public:
  void SetSize(int ranks, int cells);
  int Ranks() const { return ranks_; }
  int Cells() const { return cells_; }
  TSubstitute& At(int rank, int cell) { return table_[Index(rank, cell)]; }
  const TSubstitute& At(int rank, int cell) const { return table_[Index(rank, cell)]; }
  // Ranks 1..Count(cell) hold the cell's candidates.
  int Count(int cell) const { return counts_[cell]; }
  void SetCount(int cell, int count) { counts_[cell] = count; }
  // Drops the ranks above Ranks, keeping the others.
  void CutRanks(int ranks);

 private:
  size_t Index(int rank, int cell) const { return size_t(cell) * (ranks_ + 1) + rank; }
  int ranks_ = 0, cells_ = 0;
  std::vector<TSubstitute> table_;
  std::vector<int> counts_;
};

// The sorted positions lo..hi of the tiles whose luminance lies within
// Tolerance + 6 of L; the whole library when the band is empty.
struct TBand {
  int Lo = 1, Hi = 0;
};
TBand LuminanceBand(const std::array<int, 256>& lumIndex, int tileCount, int lum, int tolerance);

// The library as matching sees it: tiles 1..TileCount, SortedTile[1..] in
// luminance order, Blocks[tile] each tile's signature. Usable[tile] 0 marks
// a tile whose picture could not be read; it is never a candidate (an empty
// Usable means every tile is usable).
struct TMatchLibrary {
  int TileCount = 0;
  std::vector<int> SortedTile;
  std::array<int, 256> LumIndex{};
  std::vector<TBlockMeans> Blocks;
  std::vector<uint8_t> Usable;
  bool IsUsable(int tile) const { return Usable.empty() || Usable[size_t(tile)] != 0; }
};

// Ranks the band's tiles for Cell by distance and stores the best ranks of
// Substitutes; rank 0 := (1, best distance). Returns the best tile (0 when
// the band holds none).
int RankCell(const TMatchLibrary& library, const TBlockMeans& cell, int lum, int tolerance,
             TSubstitutes& substitutes, int cellNumber);

// "Random tiles": one of the cell's first Variety ranks (never past its own
// candidates); returns the tile and records the rank.
int ChooseRandomRank(TSubstitutes& substitutes, int cell, int variety, const TRandomFunc& random);

// A random order of the tiles 1..TileCount (entry 0 unused).
std::vector<int> RandomTilePermutation(int tileCount, const TRandomFunc& random);
// The number of tiles 1..TileCount with a usage above 0.
int CountUsedTiles(const std::vector<int>& usage, int tileCount);

// "Force to use all tiles": rounds that move cells to their next ranks while
// tiles stay unused. Chosen[1..C] by cell. Nothing happens with fewer cells
// than tiles. Returns the number of rounds run.
// OnRound (may be empty) is told each round.
int ForceAllTiles(std::vector<int>& chosen, TSubstitutes& substitutes, int tileCount, int variety,
                  const TRandomFunc& random, const std::function<void(int round)>& onRound = {});

// "Optimized variety". Chosen[1..C] in tile order (ascending), CellOrder[p]
// the cell at position p; Rows for the cell distances. One round moves cells
// that lie closer than Variety to an earlier cell of the same tile to one of
// their good ranks, sorts again and returns the score (the summed near
// distances of equal tiles per cell; lower is more varied).
double OptimizeVarietyRound(std::vector<int>& chosen, std::vector<int>& cellOrder,
                            TSubstitutes& substitutes, int rows, int variety, int varietyFactor,
                            const TRandomFunc& random);
struct TVarietyResult {
  double FirstScore = 0, BestScore = 0;
  int Rounds = 0;
};
// 25 rounds, each from the last one's result; keeps the assignment of the
// lowest score (round 1's when none is lower). OnRound (may be empty) is
// told each round and stops the rounds by returning false.
TVarietyResult OptimizeVariety(std::vector<int>& chosen, std::vector<int>& cellOrder,
                               TSubstitutes& substitutes, int rows, int variety, int varietyFactor,
                               const TRandomFunc& random,
                               const std::function<bool(int round)>& onRound = {});

// The cells to match: signature and luminance per cell 1..C (entry 0
// unused), Rows of the column-major grid.
struct TMatchCells {
  std::vector<TBlockMeans> Blocks;
  std::vector<int> Lum;
  int Rows = 1;
};
struct TMatchSettings {
  TMatchMethod Method = mmRandomTiles;
  int Variety = 1;  // the variety bar
  int VarietyFactor = 90;
  int Tolerance = 0;
  // Threads that rank the cells; the result is the same for any number.
  int Threads = 1;
};
// The result in tile order: Chosen[i] the tile of cell CellOrder[i] (0: none).
struct TMatchResult {
  std::vector<int> Chosen, CellOrder;
  TSubstitutes Substitutes;
  // False when a callback stopped the matching; the cells not reached hold
  // no tile then.
  bool Completed = true;
  // Rounds of "Force to use all tiles"; -1 when it did not run.
  int ForceRounds = -1;
  // The mean chosen rank once "Force to use all tiles" has run.
  double ForceMeanRank = 0;
  // "Optimized variety", when it ran to its end.
  bool VarietyRan = false;
  TVarietyResult Variety;
};
// Told after every cell ranked (cell number) and every variety round; false
// stops the matching.
struct TMatchProgress {
  std::function<bool(int cell)> OnCell;
  std::function<bool(int round)> OnVarietyRound;
  // Before "Force to use all tiles" runs, with its most rounds; then after
  // each round.
  std::function<void(int rounds)> OnForceStart;
  std::function<void(int round)> OnForceRound;
};
// Ranks every cell, chooses by the method and sorts into tile order, so that
// placing in that order loads each picture once.
TMatchResult MatchCells(const TMatchLibrary& library, const TMatchCells& cells,
                        const TMatchSettings& settings, const TRandomFunc& random,
                        const TMatchProgress& progress = {});

// Sum over cells with a best distance above 0 of chosen / best, x 100 / C.
double MeanDistanceRatio(const TSubstitutes& substitutes);

}  // namespace mosaic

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
// (i x 3 + j) x 3, then red, green, blue. A mean is 0..255, so a byte holds
// it: the source's pieces may be several hundred thousand tiles.
using TBlockMeans = std::array<uint8_t, 27>;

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
  // Rank 0: the chosen rank. A library holds up to 99,999 tiles and the
  // source pieces more, so tile numbers take more than 16 bits.
  uint32_t Tile = 0;
  uint16_t Distance = 0;  // at most 6885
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

// The library as the ranking reads it: the usable tiles in luminance order,
// each signature packed into 32 bytes for the distance routine.
class TRankTable {
 public:
  explicit TRankTable(const TMatchLibrary& library);
  const TMatchLibrary& Library() const { return library_; }
  // The entries [First, Last) of this table that the band's sorted
  // positions hold.
  void Entries(const TBand& band, int& first, int& last) const;
  int Tile(int entry) const { return tiles_[size_t(entry)]; }
  const uint8_t* Signature(int entry) const { return packed_.data() + size_t(entry) * 32; }

 private:
  const TMatchLibrary& library_;
  std::vector<int> tiles_;
  std::vector<uint8_t> packed_;
  std::vector<int> before_;  // by sorted position: the usable tiles before it
};

// A ranked candidate as one number: Distance << 32 | Tile, so that keys
// order by distance and equal distances by tile number.
inline uint64_t RankKey(int distance, int tile) {
  return uint64_t(uint32_t(distance)) << 32 | uint32_t(tile);
}
inline TSubstitute SubstituteOfKey(uint64_t key) {
  return {uint32_t(key), uint16_t(key >> 32)};
}

// The keys of ranks First..Last (from 1) of Cell among the tiles of its
// luminance band, in rank order: by distance, equal distances by tile
// number. Only the kept ranks are sorted, so asking for a few of many
// candidates costs little more than measuring them. Returns the cell's
// candidate count (Keys ends earlier when it is below Last).
int RankedKeys(const TRankTable& table, const TBlockMeans& cell, int lum, int tolerance, int first,
               int last, std::vector<uint64_t>& keys);

// Ranks the band's tiles for Cell and stores the best ranks of
// Substitutes; rank 0 := (1, best distance). Returns the best tile (0 when
// the band holds none).
int RankCell(const TRankTable& table, const TBlockMeans& cell, int lum, int tolerance,
             TSubstitutes& substitutes, int cellNumber);

// "Random tiles": one of the cell's first Variety ranks (never past its own
// candidates); returns the tile and records the rank.
int ChooseRandomRank(TSubstitutes& substitutes, int cell, int variety, const TRandomFunc& random);

// A random order of the tiles 1..TileCount (entry 0 unused).
std::vector<int> RandomTilePermutation(int tileCount, const TRandomFunc& random);
// The number of tiles 1..TileCount with a usage above 0.
int CountUsedTiles(const std::vector<int>& usage, int tileCount);

// The cells to match: signature and luminance per cell 1..C (entry 0
// unused), Rows of the column-major grid.
struct TMatchCells {
  std::vector<TBlockMeans> Blocks;
  std::vector<int> Lum;
  int Rows = 1;
};

// The ranks of every cell past its kept table, for "Force to use all
// tiles": its rounds read rank q of random cells in round q, up to about
// half the library, which as one table would hold cells x tiles entries.
// The window holds a stretch of ranks at a time, rank by rank, and moves on
// as the rounds reach its end.
class TRankWindow {
 public:
  // Ranks past LastRank are never asked for.
  TRankWindow(const TRankTable& table, const TMatchCells& cells, int tolerance, int lastRank,
              int threads);
  // Makes Rank (above every rank asked before it) readable for every cell.
  void Reach(int rank);
  TSubstitute At(int rank, int cell) const {
    return entries_[size_t(rank - first_) * size_t(cells_) + size_t(cell - 1)];
  }
  // The cell's candidates: ranks past it hold nothing.
  int Candidates(int cell) const { return candidates_[size_t(cell)]; }

 private:
  const TRankTable& table_;
  const TMatchCells& match_;
  int tolerance_, lastRank_, threads_, cells_;
  int first_ = 0, last_ = -1;
  std::vector<TSubstitute> entries_;  // rank by rank, cells 1..C in each
  std::vector<int> candidates_;
};

// "Force to use all tiles": rounds that move cells to their next ranks while
// tiles stay unused. Chosen[1..C] by cell. Rank q of a cell comes from
// Substitutes up to its Ranks, past them from Window (none: no rank past
// the table). A cell moved past the table keeps its new tile as its last
// rank, its rank 0 holding the rank it took. Nothing happens with fewer
// cells than tiles. Returns the number of rounds run; OnRound (may be
// empty) is told each round.
int ForceAllTiles(std::vector<int>& chosen, TSubstitutes& substitutes, TRankWindow* window,
                  int tileCount, int variety, const TRandomFunc& random,
                  const std::function<void(int round)>& onRound = {});

// "Optimized variety". Chosen[1..C] in tile order (ascending), CellOrder[p]
// the cell at position p; Rows for the cell distances. One round moves cells
// that lie closer than Variety to an earlier cell of the same tile to one of
// their good ranks, sorts again and returns the score (the summed near
// distances of equal tiles per cell; lower is more varied). A round draws
// its seed from Random, and each moved cell's rank from the seed and its
// position, so Threads threads give what one gives.
double OptimizeVarietyRound(std::vector<int>& chosen, std::vector<int>& cellOrder,
                            TSubstitutes& substitutes, int rows, int variety, int varietyFactor,
                            const TRandomFunc& random, int threads = 1);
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
                               const std::function<bool(int round)>& onRound = {}, int threads = 1);

struct TMatchSettings {
  TMatchMethod Method = mmRandomTiles;
  int Variety = 1;  // the variety bar
  int VarietyFactor = 90;
  int Tolerance = 0;
  // Threads that rank the cells and run the variety rounds; the result is
  // the same for any number.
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

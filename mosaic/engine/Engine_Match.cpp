// Matching tiles to cells.
#include "mosaic/engine/Engine_Match.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "mosaic/engine/Functions32.h"

namespace mosaic {

int SignatureDistance(const TBlockMeans& tile, const TBlockMeans& cell) {
  int sum = 0;
  for (size_t i = 0; i < tile.size(); ++i) sum += std::abs(tile[i] - cell[i]);
  return sum;
}

void TSubstitutes::SetSize(int ranks, int cells) {
  ranks_ = std::max(ranks, 0);
  cells_ = std::max(cells, 0);
  table_.assign(size_t(cells_ + 1) * (ranks_ + 1), TSubstitute{});
  counts_.assign(size_t(cells_) + 1, 0);
}

void TSubstitutes::CutRanks(int ranks) {
  ranks = std::max(ranks, 1);
  if (ranks >= ranks_) return;
  std::vector<TSubstitute> cut(size_t(cells_ + 1) * (ranks + 1));
  for (int cell = 0; cell <= cells_; ++cell) {
    for (int r = 0; r <= ranks; ++r) cut[size_t(cell) * (ranks + 1) + r] = At(r, cell);
    // A cell moved to a rank past the cut keeps its tile as the last rank:
    // its distance is not below any kept rank, so the order still holds.
    const int chosen = At(0, cell).Tile;
    if (chosen > ranks) {
      cut[size_t(cell) * (ranks + 1) + ranks] = At(chosen, cell);
      cut[size_t(cell) * (ranks + 1)].Tile = static_cast<uint16_t>(ranks);
    }
    counts_[cell] = std::min(counts_[cell], ranks);
  }
  ranks_ = ranks;
  table_ = std::move(cut);
}

TBand LuminanceBand(const std::array<int, 256>& lumIndex, int tileCount, int lum, int tolerance) {
  TBand band;
  band.Lo = lumIndex[std::clamp(lum - (tolerance + 6), 0, 255)];
  band.Hi = lumIndex[std::clamp(lum + tolerance + 6, 0, 255)];
  if (band.Lo == band.Hi) band = {1, tileCount};
  band.Lo = std::max(band.Lo, 1);
  band.Hi = std::min(band.Hi, tileCount);
  return band;
}

int RankCell(const TMatchLibrary& library, const TBlockMeans& cell, int lum, int tolerance,
             TSubstitutes& substitutes, int cellNumber) {
  const TBand band = LuminanceBand(library.LumIndex, library.TileCount, lum, tolerance);
  std::vector<int> dist(1), pos(1);
  for (int s = band.Lo; s <= band.Hi; ++s) {
    const int t = library.SortedTile[s];
    if (!library.IsUsable(t)) continue;
    pos.push_back(s);
    dist.push_back(SignatureDistance(library.Blocks[t], cell));
  }
  const int k = int(pos.size()) - 1;
  ShellSortPairs(dist, pos, k);

  const int count = std::min(k, substitutes.Ranks());
  for (int q = 1; q <= substitutes.Ranks(); ++q)
    substitutes.At(q, cellNumber) =
        q <= count ? TSubstitute{uint16_t(library.SortedTile[pos[q]]), uint16_t(dist[q])}
                   : TSubstitute{};
  substitutes.SetCount(cellNumber, count);
  if (count == 0) {
    substitutes.At(0, cellNumber) = {};
    return 0;
  }
  substitutes.At(0, cellNumber) = {1, uint16_t(dist[1])};
  return library.SortedTile[pos[1]];
}

int ChooseRandomRank(TSubstitutes& substitutes, int cell, int variety, const TRandomFunc& random) {
  const int count = std::min(variety, substitutes.Count(cell));
  if (count < 1) return 0;
  const int q = count > 1 ? random(count) + 1 : 1;
  const TSubstitute chosen = substitutes.At(q, cell);
  substitutes.At(0, cell) = {uint16_t(q), chosen.Distance};
  return chosen.Tile;
}

std::vector<int> RandomTilePermutation(int tileCount, const TRandomFunc& random) {
  std::vector<int> keys(size_t(std::max(tileCount, 0)) + 1), values(keys.size());
  for (int i = 1; i <= tileCount; ++i) {
    keys[i] = random(tileCount);
    values[i] = i;
  }
  ShellSortPairs(keys, values, tileCount);
  return values;
}

int CountUsedTiles(const std::vector<int>& usage, int tileCount) {
  int used = 0;
  for (int t = 1; t <= tileCount && t < int(usage.size()); ++t)
    if (usage[t] > 0) ++used;
  return used;
}

int ForceAllTiles(std::vector<int>& chosen, TSubstitutes& substitutes, int tileCount, int variety,
                  const TRandomFunc& random, const std::function<void(int round)>& onRound) {
  const int cells = substitutes.Cells();
  if (cells < tileCount) return 0;
  std::vector<int> usage(size_t(tileCount) + 1, 0);
  for (int i = 1; i <= cells; ++i)
    if (chosen[i] >= 1 && chosen[i] <= tileCount) ++usage[chosen[i]];
  int used = CountUsedTiles(usage, tileCount);
  int rounds = 0;
  for (int q = 1; used < tileCount && q < variety; ++q) {
    ++rounds;
    for (int n = 0; n < 2 * cells; ++n) {
      const int i = 1 + random(cells);
      // Only the cell's own candidates: a rank past them holds no tile.
      if (q > substitutes.Count(i)) continue;
      const TSubstitute s = substitutes.At(q, i);
      if (substitutes.At(0, i).Tile == q || usage[s.Tile] > 1) continue;
      ++usage[s.Tile];
      if (chosen[i] >= 1 && chosen[i] <= tileCount) --usage[chosen[i]];
      chosen[i] = s.Tile;
      substitutes.At(0, i) = {uint16_t(q), s.Distance};
    }
    used = CountUsedTiles(usage, tileCount);
    if (onRound) onRound(q);
  }
  return rounds;
}

namespace {

double CellDistance(int a, int b, int rows) {
  int ca, ra, cb, rb;
  CellToColRow(ca, ra, a, rows);
  CellToColRow(cb, rb, b, rows);
  return std::hypot(double(ca - cb), double(ra - rb));
}

double VarietyScore(const std::vector<int>& chosen, const std::vector<int>& cellOrder, int rows,
                    int variety) {
  const int cells = int(chosen.size()) - 1;
  if (cells < 1) return 0;
  double total = 0;
  int runStart = 1;
  for (int p = 1; p <= cells; ++p) {
    if (p > 1 && chosen[p] == chosen[p - 1]) {
      for (int q = runStart; q < p; ++q) {
        const double d = CellDistance(cellOrder[p], cellOrder[q], rows);
        if (d < variety) total += d;
      }
    } else {
      runStart = p;
    }
  }
  return total / cells;
}

}  // namespace

double OptimizeVarietyRound(std::vector<int>& chosen, std::vector<int>& cellOrder,
                            TSubstitutes& substitutes, int rows, int variety, int varietyFactor,
                            const TRandomFunc& random) {
  const int cells = int(chosen.size()) - 1;
  const std::vector<int> orig = chosen;
  int runStart = 1;
  for (int p = 1; p <= cells; ++p) {
    const int n = cellOrder[p];
    if (orig[p] != (p > 1 ? orig[p - 1] : 0)) {
      runStart = p;
      continue;
    }
    // Only the cell's own ranks: a rank past its candidates holds no tile.
    const int count = substitutes.Count(n);
    const int best = count >= 1 ? substitutes.At(1, n).Distance : 0;
    if (best == 0) continue;
    int g = std::min(2 * variety, count);
    for (int r = 2; r <= count; ++r) {
      const int d = substitutes.At(r, n).Distance;
      if (d > 0 && varietyFactor / 100.0 > double(best) / d) {
        g = r;
        break;
      }
    }
    double sum = 0;
    for (int q = runStart; q < p; ++q) {
      if (chosen[q] != orig[p]) continue;
      const double d = CellDistance(n, cellOrder[q], rows);
      if (d < variety) sum += d;
    }
    if (sum > 0) {
      const int j = g >= 2 ? 1 + random(g - 1) : 1;
      const TSubstitute s = substitutes.At(j, n);
      chosen[p] = s.Tile;
      substitutes.At(0, n) = {uint16_t(j), s.Distance};
    }
  }
  ShellSortPairs(chosen, cellOrder, cells);
  return VarietyScore(chosen, cellOrder, rows, variety);
}

TVarietyResult OptimizeVariety(std::vector<int>& chosen, std::vector<int>& cellOrder,
                               TSubstitutes& substitutes, int rows, int variety, int varietyFactor,
                               const TRandomFunc& random,
                               const std::function<bool(int round)>& onRound) {
  TVarietyResult result;
  std::vector<int> bestChosen, bestOrder;
  std::vector<TSubstitute> bestRanks;
  auto remember = [&] {
    bestChosen = chosen;
    bestOrder = cellOrder;
    bestRanks.assign(size_t(substitutes.Cells()) + 1, TSubstitute{});
    for (int n = 1; n <= substitutes.Cells(); ++n) bestRanks[n] = substitutes.At(0, n);
  };
  for (int round = 1; round <= 25; ++round) {
    const double score =
        OptimizeVarietyRound(chosen, cellOrder, substitutes, rows, variety, varietyFactor, random);
    result.Rounds = round;
    if (round == 1) {
      result.FirstScore = result.BestScore = score;
      remember();
    } else if (score < result.BestScore) {
      result.BestScore = score;
      remember();
    }
    if (onRound && !onRound(round)) break;
  }
  chosen = bestChosen;
  cellOrder = bestOrder;
  for (int n = 1; n < int(bestRanks.size()); ++n) substitutes.At(0, n) = bestRanks[n];
  return result;
}

namespace {

// Best[n] := RankCell of cells First..Last on Threads threads. A cell's
// ranking reads the library and writes only that cell's ranks.
void RankCells(const TMatchLibrary& library, const TMatchCells& cells, int tolerance,
               TSubstitutes& substitutes, std::vector<int>& best, int first, int last,
               int threads) {
  auto rank = [&](int n) {
    best[n] = RankCell(library, cells.Blocks[n], cells.Lum[n], tolerance, substitutes, n);
  };
  threads = std::min(threads, last - first + 1);
  if (threads <= 1) {
    for (int n = first; n <= last; ++n) rank(n);
    return;
  }
  std::atomic<int> next{first};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorLock;
  auto work = [&] {
    try {
      for (int n = next++; n <= last && !failed; n = next++) rank(n);
    } catch (...) {
      std::lock_guard<std::mutex> guard(errorLock);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> workers;
  try {
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked: the ones there and this one do the batch.
  }
  work();
  for (std::thread& w : workers) w.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

TMatchResult MatchCells(const TMatchLibrary& library, const TMatchCells& cells,
                        const TMatchSettings& settings, const TRandomFunc& random,
                        const TMatchProgress& progress) {
  const int count = std::max(int(cells.Blocks.size()) - 1, 0);
  const int v0 = std::max(settings.Variety, 1);
  const int variety = settings.Method == mmForceAllTiles
                          ? std::max(int(std::nearbyint(library.TileCount / 2.0)) - 1, 1)
                          : v0;
  TMatchResult r;
  r.Substitutes.SetSize(2 * variety, count);
  r.Chosen.assign(size_t(count) + 1, 0);
  r.CellOrder.assign(size_t(count) + 1, 0);
  std::vector<int> perm;
  if (settings.Method == mmFullRandom) perm = RandomTilePermutation(library.TileCount, random);
  int p = 1;
  for (int n = 1; n <= count; ++n) r.CellOrder[n] = n;
  // Cells are ranked in batches ahead of the choices, which draw on the
  // generator in cell order; a batch is small enough that a cancel is
  // still taken at once.
  const int threads = std::max(settings.Threads, 1);
  std::vector<int> best(size_t(count) + 1, 0);
  int ranked = 0;
  for (int n = 1; n <= count; ++n) {
    if (n > ranked) {
      const int last = threads > 1 ? std::min(count, ranked + 32 * threads) : n;
      RankCells(library, cells, settings.Tolerance, r.Substitutes, best, n, last, threads);
      ranked = last;
    }
    r.Chosen[n] = best[n];
    if (settings.Method == mmRandomTiles && v0 > 1)
      r.Chosen[n] = ChooseRandomRank(r.Substitutes, n, v0, random);
    if (settings.Method == mmFullRandom && r.Chosen[n] != 0) {
      // A tile that cannot be placed is passed over; the cell has a usable
      // candidate, so one turns up within a round of the permutation.
      do {
        r.Chosen[n] = perm[p];
        p = p % library.TileCount + 1;
      } while (!library.IsUsable(r.Chosen[n]));
    }
    if (progress.OnCell && !progress.OnCell(n)) {
      // The cells not reached hold no ranks, however far the batch went.
      for (int m = n + 1; m <= ranked; ++m) {
        for (int q = 0; q <= r.Substitutes.Ranks(); ++q) r.Substitutes.At(q, m) = {};
        r.Substitutes.SetCount(m, 0);
      }
      r.Completed = false;
      return r;
    }
  }
  if (settings.Method == mmForceAllTiles) {
    if (count >= library.TileCount && progress.OnForceStart) progress.OnForceStart(variety);
    r.ForceRounds = ForceAllTiles(r.Chosen, r.Substitutes, library.TileCount, variety, random,
                                  progress.OnForceRound);
    // Fewer cells than tiles: the method does not run.
    if (count < library.TileCount) r.ForceRounds = -1;
    double ranks = 0;
    for (int n = 1; n <= count; ++n) ranks += r.Substitutes.At(0, n).Tile;
    if (count > 0) r.ForceMeanRank = ranks / count;
    r.Substitutes.CutRanks(2 * v0);
  }
  ShellSortPairs(r.Chosen, r.CellOrder, count);
  if (settings.Method == mmOptimizedVariety) {
    bool stopped = false;
    r.Variety = OptimizeVariety(r.Chosen, r.CellOrder, r.Substitutes, cells.Rows, v0,
                                settings.VarietyFactor, random, [&](int round) {
                                  if (progress.OnVarietyRound && !progress.OnVarietyRound(round))
                                    stopped = true;
                                  return !stopped;
                                });
    r.VarietyRan = !stopped;
    r.Completed = !stopped;
  }
  return r;
}

double MeanDistanceRatio(const TSubstitutes& substitutes) {
  const int cells = substitutes.Cells();
  if (cells == 0 || substitutes.Ranks() == 0) return 0;
  double sum = 0;
  for (int n = 1; n <= cells; ++n) {
    const int best = substitutes.At(1, n).Distance;
    if (best > 0) sum += double(substitutes.At(0, n).Distance) / best;
  }
  return sum * 100 / cells;
}

}  // namespace mosaic

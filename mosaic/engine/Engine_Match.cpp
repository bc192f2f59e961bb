// Matching tiles to cells.
#include "mosaic/engine/Engine_Match.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ieutils_Bands.h"
#include "mosaic/engine/Engine_Match_p.h"
#include "mosaic/engine/Functions32.h"
#include "platform/System.h"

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

TBand LuminanceBand(const std::array<int, 256>& lumIndex, int tileCount, int lum, int tolerance) {
  TBand band;
  band.Lo = lumIndex[std::clamp(lum - (tolerance + 6), 0, 255)];
  band.Hi = lumIndex[std::clamp(lum + tolerance + 6, 0, 255)];
  if (band.Lo == band.Hi) band = {1, tileCount};
  band.Lo = std::max(band.Lo, 1);
  band.Hi = std::min(band.Hi, tileCount);
  return band;
}

// ---- the distance routine

void SignatureDistancesRef(const uint8_t* packed, int count, const uint8_t* cell, uint16_t* out) {
  for (int i = 0; i < count; ++i, packed += PackedSignatureSize) {
    int sum = 0;
    for (int k = 0; k < PackedSignatureSize; ++k) sum += std::abs(packed[k] - cell[k]);
    out[i] = static_cast<uint16_t>(sum);
  }
}

TSignatureDistances SignatureDistancesFunc() {
  static const TSignatureDistances chosen = [] {
    if (platform::CpuSupportsAvx2()) return &SignatureDistancesAvx2;
    if (platform::CpuSupportsSse2()) return &SignatureDistancesSse2;
    return &SignatureDistancesRef;
  }();
  return chosen;
}

namespace {

void PackSignature(const TBlockMeans& means, uint8_t* out) {
  std::copy(means.begin(), means.end(), out);
  std::fill(out + means.size(), out + PackedSignatureSize, uint8_t{0});
}

// Runs Work(item, worker) for the items First..Last on Threads threads
// (workers 0..Threads - 1, the calling thread among them), handing out items
// in order a few at a time. The first exception stops the others and is
// raised again here once all have ended. The threads are the image
// library's kept helpers: a build ranks in batches and a variety round
// runs two passes, and starting threads for each cost more than the work of
// a small grid.
void ForEachOnThreads(int first, int last, int threads,
                      const std::function<void(int item, int worker)>& work) {
  const int count = last - first + 1;
  if (count <= 0) return;
  imaging::RunRowBands(
      count, std::max(threads, 1), [&](int row, int worker) { work(first + row, worker); },
      nullptr);
}

}  // namespace

// ---- ranking

TRankTable::TRankTable(const TMatchLibrary& library) : library_(library) {
  const int n = std::max(library.TileCount, 0);
  before_.assign(size_t(n) + 2, 0);
  tiles_.reserve(size_t(n));
  packed_.reserve(size_t(n) * PackedSignatureSize);
  for (int s = 1; s <= n; ++s) {
    before_[size_t(s)] = int(tiles_.size());
    const int t = s < int(library.SortedTile.size()) ? library.SortedTile[size_t(s)] : 0;
    if (t < 1 || t > n || t >= int(library.Blocks.size()) || !library.IsUsable(t)) continue;
    tiles_.push_back(t);
    packed_.resize(packed_.size() + PackedSignatureSize);
    PackSignature(library.Blocks[size_t(t)], packed_.data() + packed_.size() - PackedSignatureSize);
  }
  before_[size_t(n) + 1] = int(tiles_.size());
}

void TRankTable::Entries(const TBand& band, int& first, int& last) const {
  first = last = 0;
  const int n = int(before_.size()) - 2;
  if (band.Lo < 1 || band.Hi > n || band.Lo > band.Hi) return;
  first = before_[size_t(band.Lo)];
  last = before_[size_t(band.Hi) + 1];
}

int RankedKeys(const TRankTable& table, const TBlockMeans& cell, int lum, int tolerance, int first,
               int last, std::vector<uint64_t>& keys) {
  keys.clear();
  const TMatchLibrary& library = table.Library();
  int e0, e1;
  table.Entries(LuminanceBand(library.LumIndex, library.TileCount, lum, tolerance), e0, e1);
  const int k = e1 - e0;
  first = std::max(first, 1);
  last = std::min(last, k);
  if (k <= 0 || first > last) return std::max(k, 0);

  alignas(32) uint8_t probe[PackedSignatureSize];
  PackSignature(cell, probe);
  const TSignatureDistances distances = SignatureDistancesFunc();
  constexpr int kBlock = 512;
  uint16_t dist[kBlock];
  if (first == 1 && last <= 64) {
    // A few best ranks: most candidates fall at the first comparison with
    // the worst distance kept.
    keys.reserve(size_t(last));
    const size_t wanted = size_t(last);
    uint32_t limit = 0xFFFF;
    for (int e = e0; e < e1; e += kBlock) {
      const int n = std::min(kBlock, e1 - e);
      distances(table.Signature(e), n, probe, dist);
      for (int i = 0; i < n; ++i) {
        if (dist[i] > limit) continue;
        const uint64_t key = RankKey(dist[i], table.Tile(e + i));
        if (keys.size() == wanted) {
          if (key >= keys.back()) continue;
          keys.pop_back();
        }
        keys.insert(std::upper_bound(keys.begin(), keys.end(), key), key);
        if (keys.size() == wanted) limit = uint32_t(keys.back() >> 32);
      }
    }
    return k;
  }
  // Many ranks, or ranks further down: every key, then the wanted stretch
  // selected and only it sorted.
  thread_local std::vector<uint64_t> all;
  all.resize(size_t(k));
  for (int e = e0; e < e1; e += kBlock) {
    const int n = std::min(kBlock, e1 - e);
    distances(table.Signature(e), n, probe, dist);
    uint64_t* out = all.data() + (e - e0);
    for (int i = 0; i < n; ++i) out[i] = RankKey(dist[i], table.Tile(e + i));
  }
  auto from = all.begin() + (first - 1), to = all.begin() + last;
  if (first > 1) std::nth_element(all.begin(), from, all.end());
  if (to != all.end()) std::nth_element(from, to - 1, all.end());
  std::sort(from, to);
  keys.assign(from, to);
  return k;
}

int RankCell(const TRankTable& table, const TBlockMeans& cell, int lum, int tolerance,
             TSubstitutes& substitutes, int cellNumber) {
  thread_local std::vector<uint64_t> keys;
  RankedKeys(table, cell, lum, tolerance, 1, substitutes.Ranks(), keys);
  const int count = int(keys.size());
  for (int q = 1; q <= substitutes.Ranks(); ++q)
    substitutes.At(q, cellNumber) =
        q <= count ? SubstituteOfKey(keys[size_t(q - 1)]) : TSubstitute{};
  substitutes.SetCount(cellNumber, count);
  if (count == 0) {
    substitutes.At(0, cellNumber) = {};
    return 0;
  }
  const TSubstitute best = SubstituteOfKey(keys[0]);
  substitutes.At(0, cellNumber) = {1, best.Distance};
  return int(best.Tile);
}

TRankWindow::TRankWindow(const TRankTable& table, const TMatchCells& cells, int tolerance,
                         int lastRank, int threads)
    : table_(table),
      match_(cells),
      tolerance_(tolerance),
      lastRank_(lastRank),
      threads_(std::max(threads, 1)),
      cells_(std::max(int(cells.Blocks.size()) - 1, 0)) {
  candidates_.assign(size_t(cells_) + 1, 0);
}

void TRankWindow::Reach(int rank) {
  if (rank >= first_ && rank <= last_) return;
  // Ranks a stretch at a time, as many as about 128 MB of entries hold and
  // at least 64, so that each new stretch (one pass over every cell's
  // candidates) serves many rounds.
  constexpr size_t kBudget = size_t(128) << 20;
  const size_t perRank = std::max<size_t>(size_t(cells_) * sizeof(TSubstitute), 1);
  const int width = std::max(
      1, std::min(std::max(lastRank_ - rank + 1, 1), std::max(64, int(kBudget / perRank))));
  first_ = rank;
  last_ = rank + width - 1;
  entries_.assign(size_t(width) * size_t(cells_), TSubstitute{});
  ForEachOnThreads(1, cells_, threads_, [this](int n, int) {
    thread_local std::vector<uint64_t> keys;
    candidates_[size_t(n)] = RankedKeys(table_, match_.Blocks[size_t(n)], match_.Lum[size_t(n)],
                                        tolerance_, first_, last_, keys);
    for (size_t i = 0; i < keys.size(); ++i)
      entries_[i * size_t(cells_) + size_t(n - 1)] = SubstituteOfKey(keys[i]);
  });
}

int ChooseRandomRank(TSubstitutes& substitutes, int cell, int variety, const TRandomFunc& random) {
  const int count = std::min(variety, substitutes.Count(cell));
  if (count < 1) return 0;
  const int q = count > 1 ? random(count) + 1 : 1;
  const TSubstitute chosen = substitutes.At(q, cell);
  substitutes.At(0, cell) = {uint32_t(q), chosen.Distance};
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

int ForceAllTiles(std::vector<int>& chosen, TSubstitutes& substitutes, TRankWindow* window,
                  int tileCount, int variety, const TRandomFunc& random,
                  const std::function<void(int round)>& onRound) {
  const int cells = substitutes.Cells();
  if (cells < tileCount) return 0;
  std::vector<int> usage(size_t(tileCount) + 1, 0);
  for (int i = 1; i <= cells; ++i)
    if (chosen[i] >= 1 && chosen[i] <= tileCount) ++usage[chosen[i]];
  // Counted as usages change; the rounds look at it only between rounds.
  int used = CountUsedTiles(usage, tileCount);
  const int kept = substitutes.Ranks();
  int rounds = 0;
  for (int q = 1; used < tileCount && q < variety; ++q) {
    ++rounds;
    const bool beyond = q > kept;
    if (beyond && window && kept >= 1) window->Reach(q);
    for (int n = 0; n < 2 * cells; ++n) {
      const int i = 1 + random(cells);
      // Only the cell's own candidates: a rank past them holds no tile.
      TSubstitute s;
      if (!beyond) {
        if (q > substitutes.Count(i)) continue;
        s = substitutes.At(q, i);
      } else {
        if (!window || kept < 1 || q > window->Candidates(i)) continue;
        s = window->At(q, i);
      }
      if (substitutes.At(0, i).Tile == uint32_t(q) || usage[s.Tile] > 1) continue;
      if (++usage[s.Tile] == 1) ++used;
      if (chosen[i] >= 1 && chosen[i] <= tileCount && --usage[chosen[i]] == 0) --used;
      chosen[i] = int(s.Tile);
      substitutes.At(0, i) = {uint32_t(q), s.Distance};
      if (beyond) substitutes.At(kept, i) = s;
    }
    if (onRound) onRound(q);
  }
  return rounds;
}

namespace {

// Where the cells of a round stand: the position of every cell in the
// order, the runs of equal tiles, and the cells nearer than Variety to a
// cell, as offsets on the grid (columns of Rows cells, cell 1 at the top
// left). Cells are near when the sum of their squared column and row
// differences is below Variety squared, which for whole differences is
// the Euclidean distance below Variety.
class TVarietyGrid {
 public:
  TVarietyGrid(const std::vector<int>& tiles, const std::vector<int>& cellOrder, int rows,
               int variety)
      : rows_(std::max(rows, 1)), cells_(int(tiles.size()) - 1), limit_(variety * variety) {
    at_.assign(size_t(cells_) + 1, 0);
    for (int p = 1; p <= cells_; ++p) at_[size_t(cellOrder[size_t(p)])] = p;
    for (int p = 1; p <= cells_; ++p)
      if (p == 1 || tiles[size_t(p)] != tiles[size_t(p - 1)]) starts_.push_back(p);
    starts_.push_back(cells_ + 1);
    for (int dc = -variety + 1; dc < variety; ++dc)
      for (int dr = -variety + 1; dr < variety; ++dr)
        if ((dc != 0 || dr != 0) && dc * dc + dr * dr < variety * variety)
          near_.push_back({dc, dr, dc * dc + dr * dr});
  }
  int Runs() const { return int(starts_.size()) - 1; }
  int RunStart(int run) const { return starts_[size_t(run)]; }
  int RunEnd(int run) const { return starts_[size_t(run) + 1]; }

  // Calls Near(q, squared distance) for the positions q in [From, To) whose
  // cell is near cell N, until it returns true (then true). Walks the
  // positions or the neighbourhood, whichever is shorter; both give the
  // same positions, in different orders.
  template <typename F>
  bool AnyNear(int n, int from, int to, const std::vector<int>& cellOrder, F near) const {
    int c, r;
    CellToColRow(c, r, n, rows_);
    if (to - from <= int(near_.size())) {
      for (int q = from; q < to; ++q) {
        int cq, rq;
        CellToColRow(cq, rq, cellOrder[size_t(q)], rows_);
        const int d = (c - cq) * (c - cq) + (r - rq) * (r - rq);
        if (d < limit_ && near(q, d)) return true;
      }
      return false;
    }
    for (const TOffset& o : near_) {
      const int cc = c + o.dc, rr = r + o.dr;
      if (cc < 0 || rr < 0 || rr >= rows_) continue;
      const int m = cc * rows_ + rr + 1;
      if (m > cells_) continue;
      const int q = at_[size_t(m)];
      if (q >= from && q < to && near(q, o.d)) return true;
    }
    return false;
  }

 private:
  struct TOffset {
    int dc, dr, d;
  };
  int rows_, cells_, limit_;
  std::vector<int> at_, starts_;
  std::vector<TOffset> near_;
};

// The summed distances of equal tiles nearer than Variety, per cell: each
// pair counted once, from the later position of its run. The pairs are
// counted by squared distance and summed in that order, so the score does
// not depend on how the runs were shared among threads.
double VarietyScore(const std::vector<int>& chosen, const std::vector<int>& cellOrder, int rows,
                    int variety, int threads) {
  const int cells = int(chosen.size()) - 1;
  if (cells < 1) return 0;
  const TVarietyGrid grid(chosen, cellOrder, rows, variety);
  const size_t limit = size_t(variety) * size_t(variety);
  threads = std::max(threads, 1);
  std::vector<int64_t> counts(size_t(threads) * limit, 0);
  ForEachOnThreads(0, grid.Runs() - 1, threads, [&](int run, int worker) {
    int64_t* mine = counts.data() + size_t(worker) * limit;
    for (int p = grid.RunStart(run) + 1; p < grid.RunEnd(run); ++p)
      grid.AnyNear(cellOrder[size_t(p)], grid.RunStart(run), p, cellOrder, [&](int, int d) {
        ++mine[d];
        return false;
      });
  });
  double total = 0;
  for (size_t d = 1; d < limit; ++d) {
    int64_t n = 0;
    for (int w = 0; w < threads; ++w) n += counts[size_t(w) * limit + d];
    total += double(n) * std::sqrt(double(d));
  }
  return total / cells;
}

// The draw of position P in a round: an integer in 0 .. Bound - 1 that
// depends on the round's seed and the position alone, so that the runs of
// a round can be worked on in any order, on any number of threads.
int PositionDraw(uint64_t seed, int p, int bound) {
  uint64_t z = seed + uint64_t(p) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return int(((z >> 32) * uint64_t(bound)) >> 32);
}

}  // namespace

double OptimizeVarietyRound(std::vector<int>& chosen, std::vector<int>& cellOrder,
                            TSubstitutes& substitutes, int rows, int variety, int varietyFactor,
                            const TRandomFunc& random, int threads) {
  const int cells = int(chosen.size()) - 1;
  const uint64_t seed = uint64_t(random(1 << 30)) << 30 | uint64_t(random(1 << 30));
  const std::vector<int> orig = chosen;
  const TVarietyGrid grid(orig, cellOrder, rows, variety);
  // A run touches only its own positions and cells, so runs go to threads
  // whole; within a run the cells go in order, each seeing the moves of
  // the ones before it.
  ForEachOnThreads(0, grid.Runs() - 1, threads, [&](int run, int) {
    // The first cell of a run keeps its tile.
    const int runStart = grid.RunStart(run), tile = orig[size_t(runStart)];
    for (int p = runStart + 1; p < grid.RunEnd(run); ++p) {
      const int n = cellOrder[size_t(p)];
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
      const bool near = grid.AnyNear(n, runStart, p, cellOrder,
                                     [&](int q, int) { return chosen[size_t(q)] == tile; });
      if (near) {
        const int j = g >= 2 ? 1 + PositionDraw(seed, p, g - 1) : 1;
        const TSubstitute s = substitutes.At(j, n);
        chosen[size_t(p)] = int(s.Tile);
        substitutes.At(0, n) = {uint32_t(j), s.Distance};
      }
    }
  });
  ShellSortPairs(chosen, cellOrder, cells);
  return VarietyScore(chosen, cellOrder, rows, variety, threads);
}

TVarietyResult OptimizeVariety(std::vector<int>& chosen, std::vector<int>& cellOrder,
                               TSubstitutes& substitutes, int rows, int variety, int varietyFactor,
                               const TRandomFunc& random,
                               const std::function<bool(int round)>& onRound, int threads) {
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
    const double score = OptimizeVarietyRound(chosen, cellOrder, substitutes, rows, variety,
                                              varietyFactor, random, threads);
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

TMatchResult MatchCells(const TMatchLibrary& library, const TMatchCells& cells,
                        const TMatchSettings& settings, const TRandomFunc& random,
                        const TMatchProgress& progress) {
  const int count = std::max(int(cells.Blocks.size()) - 1, 0);
  const int v0 = std::max(settings.Variety, 1);
  const int variety = settings.Method == mmForceAllTiles
                          ? std::max(int(std::nearbyint(library.TileCount / 2.0)) - 1, 1)
                          : v0;
  // "Force to use all tiles" reads ranks up to Variety in its rounds but
  // keeps only 2 x V0 of them afterwards; the ones between come from a
  // window that moves along with the rounds.
  const int kept = 2 * std::min(v0, variety);
  TMatchResult r;
  r.Substitutes.SetSize(kept, count);
  r.Chosen.assign(size_t(count) + 1, 0);
  r.CellOrder.assign(size_t(count) + 1, 0);
  std::vector<int> perm;
  if (settings.Method == mmFullRandom) perm = RandomTilePermutation(library.TileCount, random);
  int p = 1;
  for (int n = 1; n <= count; ++n) r.CellOrder[n] = n;
  const TRankTable table(library);
  // Cells are ranked in batches ahead of the choices, which draw on the
  // generator in cell order; a batch is small enough that a cancel is
  // still taken at once.
  const int threads = std::max(settings.Threads, 1);
  std::vector<int> best(size_t(count) + 1, 0);
  int ranked = 0;
  for (int n = 1; n <= count; ++n) {
    if (n > ranked) {
      const int last = threads > 1 ? std::min(count, ranked + 128 * threads) : n;
      ForEachOnThreads(n, last, threads, [&](int m, int) {
        best[size_t(m)] = RankCell(table, cells.Blocks[size_t(m)], cells.Lum[size_t(m)],
                                   settings.Tolerance, r.Substitutes, m);
      });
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
    // Fewer cells than tiles: the method does not run.
    if (count >= library.TileCount) {
      if (progress.OnForceStart) progress.OnForceStart(variety);
      TRankWindow window(table, cells, settings.Tolerance, variety - 1, threads);
      r.ForceRounds = ForceAllTiles(r.Chosen, r.Substitutes, &window, library.TileCount, variety,
                                    random, progress.OnForceRound);
    }
    double ranks = 0;
    for (int n = 1; n <= count; ++n) ranks += r.Substitutes.At(0, n).Tile;
    if (count > 0) r.ForceMeanRank = ranks / count;
    // A cell that went past the kept ranks holds its tile as the last one;
    // its distance is not below any kept rank's, so the order still holds.
    for (int n = 1; n <= count; ++n)
      if (r.Substitutes.At(0, n).Tile > uint32_t(kept))
        r.Substitutes.At(0, n).Tile = uint32_t(kept);
  }
  ShellSortPairs(r.Chosen, r.CellOrder, count);
  if (settings.Method == mmOptimizedVariety) {
    bool stopped = false;
    r.Variety = OptimizeVariety(
        r.Chosen, r.CellOrder, r.Substitutes, cells.Rows, v0, settings.VarietyFactor, random,
        [&](int round) {
          if (progress.OnVarietyRound && !progress.OnVarietyRound(round)) stopped = true;
          return !stopped;
        },
        threads);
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

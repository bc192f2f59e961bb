/*
 * Reduces the colours of a bitmap to a small palette by cutting the colour cube into boxes. The
 * constructor does all the work: it counts pixels at 5 bits per channel, starts with one box
 * around everything, and keeps splitting the box with the highest score until enough boxes exist
 * or none can be split. It then writes each box's mean to the palette and its number into the
 * lookup table that later queries read. The joint histogram stays unchanged during splitting, so
 * halves can be recounted from it.
 */
#include "imaging/core/ieboxquant.h"

#include <algorithm>
#include <cmath>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {
// Stands for a channel that could not be split; Split compares candidate sums against it, so real
// sums have to stay below it.
constexpr double kFailedSplit = 17523.6;
inline int HistIndex(int r, int g, int b) {
  return r << 10 | g << 5 | b;
}
}  // namespace

TBoxQuantizer::TBoxQuantizer(TIEBitmap* bitmap, TRGB* palette, int n)
    : hist_(32768, 0), table_(32768, 0) {
  n = std::clamp(n, 1, 256);
  const int w = bitmap->Width(), h = bitmap->Height();
  Box first;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bitmap->GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const int r = p[2] >> 3, g = p[1] >> 3, b = p[0] >> 3;
      ++hist_[HistIndex(r, g, b)];
      ++first.hist[0][r];
      ++first.hist[1][g];
      ++first.hist[2][b];
    }
  }
  bitmap->UnmapRows();
  total_ = static_cast<int64_t>(w) * h;
  first.count = total_;
  boxes_.reserve(n);
  Statistics(first);
  boxes_.push_back(first);
  // Every round either adds a box or sets a score to 0, which bars that box from being chosen
  // again, so the loop ends. An empty bitmap leaves one box with score 0 and a black first palette
  // entry.
  while (static_cast<int>(boxes_.size()) < n) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(boxes_.size()); ++i)
      if (boxes_[i].score > 0 && (best < 0 || boxes_[i].score > boxes_[best].score)) best = i;
    if (best < 0) break;
    if (!Split(best)) boxes_[best].score = 0;
  }
  for (size_t i = 0; i < boxes_.size(); ++i) {
    const Box& b = boxes_[i];
    auto level = [](double m) {
      return static_cast<uint8_t>(std::clamp(static_cast<int>(std::nearbyint(m)), 0, 31) << 3);
    };
    // Means are held as red, green, blue, but TRGB starts with blue. A mean of 15.6 rounds to 16
    // and becomes 128; the highest level is 248.
    palette[i] = TRGB{level(b.mean[2]), level(b.mean[1]), level(b.mean[0])};
    for (int r = b.lo[0]; r < b.hi[0]; ++r)
      for (int g = b.lo[1]; g < b.hi[1]; ++g)
        for (int bb = b.lo[2]; bb < b.hi[2]; ++bb)
          table_[HistIndex(r, g, bb)] = static_cast<uint8_t>(i);
  }
}

// The score is the summed squared distance from the mean over all channels, divided by the pixels
// of the whole bitmap, so large boxes weigh more. Two pixels at 10 and 20 give 500 - 2 * 15 * 15 =
// 50, or 12.5 in a bitmap of 4 pixels.
void TBoxQuantizer::Statistics(Box& box) const {
  box.score = 0;
  if (box.count == 0 || total_ == 0) {
    for (double& m : box.mean) m = 0;
    return;
  }
  double score = 0;
  for (int c = 0; c < 3; ++c) {
    double sum = 0, sum2 = 0;
    for (int j = box.lo[c]; j < box.hi[c]; ++j) {
      sum += static_cast<double>(j) * box.hist[c][j];
      sum2 += static_cast<double>(j) * j * box.hist[c][j];
    }
    box.mean[c] = sum / box.count;
    score += sum2 - box.count * box.mean[c] * box.mean[c];
  }
  box.score = score / total_;
}

void TBoxQuantizer::Recount(Box& box) const {
  for (auto& hc : box.hist) std::fill(std::begin(hc), std::end(hc), 0);
  for (int r = box.lo[0]; r < box.hi[0]; ++r)
    for (int g = box.lo[1]; g < box.hi[1]; ++g)
      for (int b = box.lo[2]; b < box.hi[2]; ++b) {
        const uint32_t v = hist_[HistIndex(r, g, b)];
        box.hist[0][r] += v;
        box.hist[1][g] += v;
        box.hist[2][b] += v;
      }
}

bool TBoxQuantizer::SplitCandidate(const Box& box, int c, Box& first, Box& second) const {
  const int lo = box.lo[c], hi = box.hi[c];
  if (hi == lo + 1 || box.count == 0) return false;
  const double m = box.mean[c];
  const int64_t n = box.count;
  // Only cuts between the midpoints on either side of the mean are tried: for the range 0 to 32
  // with mean 10, bins 5 to 21.
  const int a = static_cast<int>(std::nearbyint((lo + m) / 2));
  // The search never runs past the last bin of the range.
  const int b = std::min(static_cast<int>(std::nearbyint((m + hi) / 2)), hi - 1);
  int64_t w = 0;
  for (int j = lo; j < a; ++j) w += box.hist[c][j];
  double s = 0, best = -1;
  int split = a;
  int64_t lower = n;
  for (int j = a; j <= b; ++j) {
    w += box.hist[c][j];
    // Nothing would remain above this cut, and the division below would be by zero.
    if (w == n) break;
    s += static_cast<double>(box.hist[c][j]) * j / n;
    const double q = static_cast<double>(w) / (n - w) * (m - s) * (m - s);
    if (q > best) {
      best = q;
      split = j;
      lower = w;
    }
  }
  if (lower == 0 || n - lower == 0) return false;
  first = box;
  second = box;
  first.count = lower;
  second.count = n - lower;
  // Upper bounds are exclusive, so the bin at the cut belongs to the first half.
  first.hi[c] = split + 1;
  second.lo[c] = split + 1;
  Recount(first);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 32; ++j) second.hist[k][j] = box.hist[k][j] - first.hist[k][j];
  // Empty bins at the edges are trimmed, always keeping at least one bin, before the scores are
  // taken.
  for (Box* half : {&first, &second}) {
    for (int k = 0; k < 3; ++k) {
      int l = half->lo[k], u = half->hi[k] - 1;
      while (l < u && half->hist[k][l] == 0) ++l;
      while (u > l && half->hist[k][u] == 0) --u;
      half->lo[k] = l;
      half->hi[k] = u + 1;
    }
    Statistics(*half);
  }
  return true;
}

bool TBoxQuantizer::Split(int index) {
  const Box box = boxes_[index];
  Box firsts[3], seconds[3];
  double sums[3];
  for (int c = 0; c < 3; ++c)
    sums[c] = SplitCandidate(box, c, firsts[c], seconds[c]) ? firsts[c].score + seconds[c].score
                                                            : kFailedSplit;
  int win = -1;
  for (int c = 0; c < 3 && win < 0; ++c)
    if (sums[c] < kFailedSplit && sums[c] <= sums[(c + 1) % 3] && sums[c] <= sums[(c + 2) % 3])
      win = c;
  if (win < 0) {
    // Every candidate failed, or scores reached the sentinel: take the
    // lowest channel that did split.
    for (int c = 0; c < 3; ++c)
      if (sums[c] < kFailedSplit && (win < 0 || sums[c] < sums[win])) win = c;
  }
  if (win < 0) return false;
  // The first half replaces the parent and the second goes to the end, so the other boxes keep
  // their numbers.
  boxes_[index] = firsts[win];
  boxes_.push_back(seconds[win]);
  return true;
}

}  // namespace imaging

/*
 * Trains a line of up to 256 colour neurons on a sample of a bitmap's pixels, hands them out as a
 * palette and then finds the nearest palette entry for a colour. The constructor does all the
 * training, writes the palette, sorts the neurons by green and builds a table of starting points
 * for each green value. Search relies on that order and table and changes neither. Training uses
 * channel values scaled by 16, which are rounded back to 0..255 before the palette is written.
 */
#include "imaging/core/ieneuquant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

// About one pixel in this many is trained on. Quality 100 gives 1, 50 gives 15 and 0 gives 30; in
// the automatic case 150000 pixels give 13 + 2 = 15.
int TNeuQuant::SamplingFactor(int64_t pixels, int sampling) {
  if (sampling >= 0) return static_cast<int>((100 - std::min(sampling, 100)) / 100.0 * 29) + 1;
  if (pixels < 2000) return 1;
  const double f = std::nearbyint(13.0 * (pixels - 2000) / 148000 + 2);
  return static_cast<int>(std::clamp(f, 1.0, 30.0));
}

TNeuQuant::TNeuQuant(TIEBitmap* bitmap, TRGB* palette, int sampling, int n) {
  n = std::clamp(n, 1, 256);
  const int w = bitmap->Width(), h = bitmap->Height();
  const int64_t pixels = static_cast<int64_t>(w) * h;
  std::vector<int> freq(n), bias(n, 0);
  net_.resize(n);
  for (int i = 0; i < n; ++i) {
    const int v = i * 4096 / n;
    net_[i] = Neuron{v, v, v, i};
    freq[i] = 65536 / n;
  }
  if (pixels > 0) {
    const int f = SamplingFactor(pixels, sampling);
    const int alphadec = 30 + (f - 1) / 3;
    const int64_t length = pixels * 3;
    const int64_t samples = length / (3 * f);
    int64_t delta = samples / 100;
    if (delta == 0) delta = 1;
    int alpha = 1024;
    int radius = (n / 8) * 64;
    // The neighbourhood reaches radius / 64 neurons: 256 colours start at 2048, which is 32. Below
    // 128 only the winner learns, and with n under 16 that holds from the start.
    int rad = radius >> 6;
    if (radius < 128) rad = 0;
    std::vector<int> radpower(static_cast<size_t>(std::max(n / 8, 1)));
    auto buildRadpower = [&] {
      for (int i = 0; i < rad; ++i) radpower[i] = ((rad * rad - i * i) * 256 / (rad * rad)) * alpha;
    };
    buildRadpower();
    // A prime step that does not divide the pixel count visits every pixel before repeating, and
    // scatters the samples over the picture.
    int64_t step;
    if (length % 499 != 0)
      step = 499;
    else if (length % 491 != 0)
      step = 491;
    else if (length % 487 != 0)
      step = 487;
    else
      step = 503;
    int64_t pos = 0;
    int cachedRow = -1;
    const uint8_t* row = nullptr;
    for (int64_t i = 0; i < samples;) {
      const int y = static_cast<int>(pos / w), x = static_cast<int>(pos % w);
      if (y != cachedRow) {
        row = bitmap->GetScanline(y);
        cachedRow = y;
      }
      const int b = row[x * 3] << 4, g = row[x * 3 + 1] << 4, r = row[x * 3 + 2] << 4;
      // Contest: the nearest neuron, and the winner with the bias applied.
      int bestd = INT32_MAX, bestbiasd = INT32_MAX, bestpos = 0, winner = 0;
      for (int k = 0; k < n; ++k) {
        const Neuron& nk = net_[k];
        const int dist = std::abs(nk.b - b) + std::abs(nk.g - g) + std::abs(nk.r - r);
        if (dist < bestd) {
          bestd = dist;
          bestpos = k;
        }
        const int biasdist = dist - (bias[k] >> 12);
        if (biasdist < bestbiasd) {
          bestbiasd = biasdist;
          winner = k;
        }
        const int betafreq = freq[k] >> 10;
        freq[k] -= betafreq;
        bias[k] += betafreq << 10;
      }
      // Since 64 * 1024 = 65536, freq * 1024 + bias stays constant for a neuron. Being nearest
      // once costs 65536 >> 12 = 16 units of distance, so a neuron that keeps being nearest gives
      // way to others.
      freq[bestpos] += 64;
      bias[bestpos] -= 65536;
      Neuron& wn = net_[winner];
      wn.b -= alpha * (wn.b - b) / 1024;
      wn.g -= alpha * (wn.g - g) / 1024;
      wn.r -= alpha * (wn.r - r) / 1024;
      if (rad > 0) {
        for (int k = 1; k < rad; ++k) {
          const int64_t p = radpower[k];
          for (int j : {winner + k, winner - k}) {
            if (j < 0 || j >= n) continue;
            Neuron& nj = net_[j];
            nj.b -= static_cast<int>(p * (nj.b - b) / 262144);
            nj.g -= static_cast<int>(p * (nj.g - g) / 262144);
            nj.r -= static_cast<int>(p * (nj.r - r) / 262144);
          }
        }
      }
      pos = (pos + step) % pixels;
      ++i;
      if (i % delta == 0) {
        alpha -= alpha / alphadec;
        radius -= radius / 30;
        rad = radius >> 6;
        if (radius < 128) rad = 0;
        buildRadpower();
      }
    }
    bitmap->UnmapRows();
  }
  for (int i = 0; i < n; ++i) {
    Neuron& nn = net_[i];
    nn.b = std::min(255, (nn.b + 8) >> 4);
    nn.g = std::min(255, (nn.g + 8) >> 4);
    nn.r = std::min(255, (nn.r + 8) >> 4);
    nn.b = std::max(nn.b, 0);
    nn.g = std::max(nn.g, 0);
    nn.r = std::max(nn.r, 0);
    // The palette is written before the sort below reorders the neurons; index keeps each one's
    // palette position.
    palette[i] =
        TRGB{static_cast<uint8_t>(nn.b), static_cast<uint8_t>(nn.g), static_cast<uint8_t>(nn.r)};
  }
  // Green index over the neurons sorted by green.
  int previous = 0, start = 0;
  for (int i = 0; i < n; ++i) {
    int small = i;
    for (int j = i + 1; j < n; ++j)
      if (net_[j].g < net_[small].g) small = j;
    std::swap(net_[i], net_[small]);
    const int g = net_[i].g;
    if (g != previous) {
      // Sorted greens 10, 10, 40 give entry 10 the middle of its run, (0 + 2) / 2 = 1, and entries
      // 11..39 the next neuron, 2.
      greenIndex_[previous] = (start + i) / 2;
      for (int j = previous + 1; j < g; ++j) greenIndex_[j] = i;
      previous = g;
      start = i;
    }
  }
  greenIndex_[previous] = (start + n - 1) / 2;
  for (int j = previous + 1; j < 256; ++j) greenIndex_[j] = n - 1;
}

int TNeuQuant::Search(uint32_t color) const {
  const int b = color & 255, g = (color >> 8) & 255, r = (color >> 16) & 255;
  const int n = static_cast<int>(net_.size());
  // Distances are sums of channel differences, at most 765, so the first neuron tried beats 1000.
  // The search walks both ways from the green index, and a side ends once its green difference
  // alone reaches the best distance.
  int bestd = 1000, best = 0;
  int i = greenIndex_[g], j = i - 1;
  while (i < n || j >= 0) {
    if (i < n) {
      const Neuron& p = net_[i];
      int dist = p.g - g;
      if (dist >= bestd) {
        i = n;
      } else {
        ++i;
        dist = std::abs(dist) + std::abs(p.b - b);
        if (dist < bestd) {
          dist += std::abs(p.r - r);
          if (dist < bestd) {
            bestd = dist;
            best = p.index;
          }
        }
      }
    }
    if (j >= 0) {
      const Neuron& p = net_[j];
      int dist = g - p.g;
      if (dist >= bestd) {
        j = -1;
      } else {
        --j;
        dist = std::abs(dist) + std::abs(p.b - b);
        if (dist < bestd) {
          dist += std::abs(p.r - r);
          if (dist < bestd) {
            bestd = dist;
            best = p.index;
          }
        }
      }
    }
  }
  return best;
}

}  // namespace imaging

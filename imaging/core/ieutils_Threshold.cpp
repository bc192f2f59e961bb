/*
 * Turns a picture into black and white by comparing the grey level of its pixels with a threshold
 * that is either given or computed from the picture. ThresholdRowsTo1Bit settles the threshold
 * first, through the channel means or the entropy search, and then makes a separate pass over the
 * rows to set the bits. The passes hold the bitmap's Access in a scoped object, so the old value
 * comes back on return and on an exception alike.
 */
#include "imaging/core/ieutils_Threshold.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

inline int Gray(const TRGB& c) {
  return (c.r * GrayWeightRed + c.g * GrayWeightGreen + c.b * GrayWeightBlue) / 100;
}

// Holds a bitmap's row access at Access for a pass, so that a pass that only
// reads writes no file row back and one that overwrites rows reads none in.
// A row left mapped for reading is dropped unwritten by the next mapping.
class AccessFor {
 public:
  AccessFor(TIEBitmap* b, uint8_t access) : b_(b), keep_(b->Access) { b->Access = access; }
  ~AccessFor() { b_->Access = keep_; }
  AccessFor(const AccessFor&) = delete;
  AccessFor& operator=(const AccessFor&) = delete;

 private:
  TIEBitmap* b_;
  uint8_t keep_;
};

int EntropyThreshold(TIEBitmap* b) {
  const int w = b->Width(), h = b->Height();
  std::vector<double> p(256, 0);
  std::vector<TRGB> row(w);
  {
    AccessFor reading(b, iefbRead);
    for (int y = 0; y < h; ++y) {
      b->GetRowRGB(y, row.data());
      for (const TRGB& c : row) p[Gray(c)] += 1;
    }
  }
  const double total = static_cast<double>(w) * h;
  double ht = 0;
  for (double& v : p) {
    v /= total;
    if (v != 0) ht -= v * std::log(v);
  }
  int t = -2;
  double best = 0, score = 0, P = 0, H = 0;
  for (int k = 1; k < 256; ++k) {
    P += p[k - 1];
    if (p[k - 1] > 0) H -= p[k - 1] * std::log(p[k - 1]);
    // P is the share of pixels darker than k and H their part of ht, so the score is the entropy
    // of the dark class plus that of the light one. With levels 10, 20, 200 and 210 at a quarter
    // each, k = 11 scores about 1.10 and k = 21 about 1.39, so 21 is returned.
    if (P > 0 && P < 1) score = std::log(P - P * P) + H / P + (ht - H) / (1 - P);
    if (score > best) {
      best = score;
      t = k;
    }
  }
  return t;
}

}  // namespace

void ChannelMeans(TIEBitmap* bitmap, int& meanRed, int& meanGreen, int& meanBlue) {
  meanRed = meanGreen = meanBlue = 0;
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  const int w = bitmap->Width(), h = bitmap->Height();
  const bool rgb24 = bitmap->PixelFormat() == ie24RGB;
  AccessFor reading(bitmap, iefbRead);
  std::vector<TRGB> colors(rgb24 ? 0 : w);
  int64_t sr = 0, sg = 0, sb = 0;
  for (int y = 0; y < h; ++y) {
    int64_t r = 0, g = 0, b = 0;
    if (rgb24) {
      const uint8_t* p = bitmap->GetScanline(y);
      for (int x = 0; x < w; ++x, p += 3) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
    } else {
      bitmap->GetRowRGB(y, colors.data());
      for (const TRGB& c : colors) {
        b += c.b;
        g += c.g;
        r += c.r;
      }
    }
    // Row means first, so that the sums stay small on large pictures.
    sr += r / w;
    sg += g / w;
    sb += b / w;
  }
  meanRed = static_cast<int>(sr / h);
  meanGreen = static_cast<int>(sg / h);
  meanBlue = static_cast<int>(sb / h);
}

void ThresholdRowsTo1Bit(TIEBitmap* source, TIEBitmap* dest, int threshold,
                         const std::function<void(int rowsDone, int height)>& rowDone) {
  if (!source || !dest) return;
  if (source->PixelFormat() == ie1g) {
    dest->AssignImage(source);
    return;
  }
  const int w = source->Width(), h = source->Height();
  // The caller allocates Dest beforehand; a wrong format or size leaves it untouched, without an
  // error.
  if (dest->PixelFormat() != ie1g || dest->Width() != w || dest->Height() != h) return;
  if (threshold == -1) {
    int r = 0, g = 0, b = 0;
    ChannelMeans(source, r, g, b);
    threshold = Gray(TRGB{uint8_t(b), uint8_t(g), uint8_t(r)});
  }
  if (threshold == -2) threshold = EntropyThreshold(source);
  std::vector<TRGB> row(w);
  AccessFor reading(source, iefbRead);
  AccessFor writing(dest, iefbWrite);
  const int rowLen = dest->RowLen();
  for (int y = 0; y < h; ++y) {
    source->GetRowRGB(y, row.data());
    uint8_t* d = dest->GetScanline(y);
    // Opened for writing alone, the row need not hold its old bits, and the loop below sets bits
    // but clears none.
    std::memset(d, 0, rowLen);
    for (int x = 0; x < w; ++x)
      if (Gray(row[x]) >= threshold) PutRowBit(d, x, true);
    if (rowDone) rowDone(y + 1, h);
  }
  // Releases the last row while the scoped object still holds Access at iefbWrite.
  dest->UnmapRows();
}

}  // namespace imaging

// The bilinear and bicubic area resampler: both axes are cut into segments at
// every source pixel edge and every destination pixel edge; each segment is
// sampled at its end (interpolated along an axis that is enlarged, the pixel
// itself along one that is shrunk) and weighted by its area.
//
// Sampling at the end of a segment shifts an enlarged picture towards the end
// of the axis by half a source pixel; stored pictures and thumbnails made by
// earlier versions look that way, so it is kept.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_p.h"

namespace imaging {

double CubicWeight(int pm1, int p0, int p1, int p2, double t, double lo, double hi) {
  // Cubic convolution (a = -1): the inner kernel for P0 and P1, the outer
  // one for P-1 and P2.
  auto inner = [](double x) {
    x = std::fabs(x);
    return x * x * x - 2 * x * x + 1;
  };
  auto outer = [](double x) {
    x = std::fabs(x);
    return -x * x * x + 5 * x * x - 8 * x + 4;
  };
  const double v = pm1 * outer(t + 1) + p0 * inner(t) + p1 * inner(t - 1) + p2 * outer(t - 2);
  return std::clamp(v, lo, hi);
}

namespace {

// One step of the cut of an axis: the segment's length, the source pixel it
// lies in, its end fraction within that pixel, and whether it completes a
// destination pixel (else it completes the source pixel).
struct TSegment {
  double length;
  int index;
  double fraction;
  bool destEdge;
};

// A destination edge that falls on a pixel edge or up to 0.0001 after it is
// taken first, so the segment up to that pixel edge has length 0 (or a tiny
// negative one); such segments are kept like the others.
std::vector<TSegment> CutAxis(int srcLen, int dstLen) {
  std::vector<TSegment> out;
  out.reserve(static_cast<size_t>(srcLen) + dstLen);
  const double g = static_cast<double>(srcLen) / dstLen;
  double e = g, prev = 0;
  int i = 0, done = 0;
  while (done < dstLen) {
    // The last source pixel always ends in the last destination edge, even
    // when the sum of the spacings falls short of it.
    if (i + 1 + 0.0001 >= e || i == srcLen - 1) {
      out.push_back({e - prev, i, e - i, true});
      prev = e;
      e += g;
      ++done;
    } else {
      out.push_back({i + 1 - prev, i, 1.0, false});
      prev = i + 1;
      ++i;
    }
  }
  return out;
}

enum TAreaMode { amNone, amX, amY, amBoth };

template <typename T>
class TAreaResampler {
 public:
  TAreaResampler(TIEBitmap* src, TIEBitmap* dst, int channels, double maxValue, bool bicubic)
      : src_(src),
        dst_(dst),
        c_(channels),
        max_(maxValue),
        bicubic_(bicubic),
        sw_(src->Width()),
        sh_(src->Height()),
        dw_(dst->Width()),
        dh_(dst->Height()) {
    const double gx = static_cast<double>(sw_) / dw_, gy = static_cast<double>(sh_) / dh_;
    mode_ = gx < 1 ? (gy < 1 ? amBoth : amX) : (gy < 1 ? amY : amNone);
    norm_ = 1 / (gx * gy);
    rowBuf_.assign(4, std::vector<T>(static_cast<size_t>(sw_) * c_));
  }

  void Run(platform::TObject* sender, const TIEProgressEvent& onProgress) {
    const std::vector<TSegment> cols = CutAxis(sw_, dw_);
    const std::vector<TSegment> rows = CutAxis(sh_, dh_);
    std::vector<double> acc(static_cast<size_t>(dw_) * c_, 0.0);
    std::vector<T> outRow(static_cast<size_t>(dw_) * c_);
    double sample[3];
    int dy = 0, lastReported = -1;
    for (const TSegment& v : rows) {
      size_t a = 0;
      for (const TSegment& h : cols) {
        Sample(h.index, h.fraction, v.index, v.fraction, sample);
        const double weight = h.length * v.length;
        for (int k = 0; k < c_; ++k) acc[a + k] += weight * sample[k];
        if (h.destEdge) a += c_;
      }
      if (!v.destEdge) continue;
      for (size_t k = 0; k < acc.size(); ++k) {
        outRow[k] = static_cast<T>(std::clamp(std::nearbyint(acc[k] * norm_), 0.0, max_));
        acc[k] = 0;
      }
      std::memcpy(dst_->GetScanline(dy), outRow.data(), outRow.size() * sizeof(T));
      ++dy;
      if (onProgress) {
        const int q = static_cast<int>(static_cast<double>(dy) / dh_ * 100);
        if (q != lastReported) onProgress(sender, lastReported = q);
      }
    }
  }

 private:
  // Source row Y (limited to the picture) from a window of four row copies,
  // so each row is read from the bitmap once.
  const T* Row(int y) {
    y = std::clamp(y, 0, sh_ - 1);
    const int slot = y & 3;
    if (rowOf_[slot] != y) {
      std::memcpy(rowBuf_[slot].data(), src_->GetScanline(y), rowBuf_[slot].size() * sizeof(T));
      rowOf_[slot] = y;
    }
    return rowBuf_[slot].data();
  }
  int Col(int x) const { return std::clamp(x, 0, sw_ - 1) * c_; }

  double Cubic(const T* r, int c, double t, int k) {
    return CubicWeight(r[Col(c - 1) + k], r[Col(c) + k], r[Col(c + 1) + k], r[Col(c + 2) + k], t, 0,
                       max_);
  }

  void Sample(int c, double l, int j, double g, double* out) {
    if (mode_ == amNone) {
      const T* r = Row(j);
      for (int k = 0; k < c_; ++k) out[k] = r[Col(c) + k];
      return;
    }
    if (!bicubic_) {
      const T* r0 = Row(j);
      if (mode_ == amX) {
        for (int k = 0; k < c_; ++k) out[k] = (1 - l) * r0[Col(c) + k] + l * r0[Col(c + 1) + k];
        return;
      }
      const T* r1 = Row(j + 1);
      if (mode_ == amY) {
        for (int k = 0; k < c_; ++k) out[k] = (1 - g) * r0[Col(c) + k] + g * r1[Col(c) + k];
        return;
      }
      for (int k = 0; k < c_; ++k)
        out[k] = (1 - g) * ((1 - l) * r0[Col(c) + k] + l * r0[Col(c + 1) + k]) +
                 g * ((1 - l) * r1[Col(c) + k] + l * r1[Col(c + 1) + k]);
      return;
    }
    // Rows j - 1 .. j + 2 are all in the window at once.
    const T* r[4] = {Row(j - 1), Row(j), Row(j + 1), Row(j + 2)};
    for (int k = 0; k < c_; ++k) {
      if (mode_ == amX) {
        out[k] = Cubic(r[1], c, l, k);
      } else if (mode_ == amY) {
        out[k] = CubicWeight(r[0][Col(c) + k], r[1][Col(c) + k], r[2][Col(c) + k], r[3][Col(c) + k],
                             g, 0, max_);
      } else {
        int v[4];
        for (int i = 0; i < 4; ++i) v[i] = static_cast<int>(std::nearbyint(Cubic(r[i], c, l, k)));
        out[k] = CubicWeight(v[0], v[1], v[2], v[3], g, 0, max_);
      }
    }
  }

  TIEBitmap *src_, *dst_;
  int c_;
  double max_;
  bool bicubic_;
  int sw_, sh_, dw_, dh_;
  TAreaMode mode_;
  double norm_;
  std::vector<std::vector<T>> rowBuf_;
  int rowOf_[4] = {-1, -1, -1, -1};
};

template <typename T>
void RunArea(TIEBitmap* src, TIEBitmap* dst, int channels, double maxValue, int mode,
             platform::TObject* sender, const TIEProgressEvent& onProgress) {
  if (mode != 0 && mode != 1)
    throw platform::EInvalidOperation("Area resampling: the mode is 0 (bilinear) or 1 (bicubic)");
  if (src->Width() < 1 || src->Height() < 1 || dst->Width() < 1 || dst->Height() < 1) return;
  AllocateResampleTarget(dst, src->PixelFormat());
  TPassAccess access(src, dst);
  TAreaResampler<T>(src, dst, channels, maxValue, mode == 1).Run(sender, onProgress);
}

}  // namespace

void ResampleBilinear8(TIEBitmap* src, TIEBitmap* dst, int mode, platform::TObject* sender,
                       const TIEProgressEvent& onProgress) {
  const TIEPixelFormat f = src->PixelFormat();
  if (f != ie24RGB && f != ie8g)
    throw platform::EInvalidOperation("ResampleBilinear8: the source is ie24RGB or ie8g");
  RunArea<uint8_t>(src, dst, f == ie24RGB ? 3 : 1, 255, mode, sender, onProgress);
}

void ResampleBilinear16(TIEBitmap* src, TIEBitmap* dst, int mode, platform::TObject* sender,
                        const TIEProgressEvent& onProgress) {
  const TIEPixelFormat f = src->PixelFormat();
  if (f != ieRGB48 && f != ie16g)
    throw platform::EInvalidOperation("ResampleBilinear16: the source is ieRGB48 or ie16g");
  RunArea<uint16_t>(src, dst, f == ieRGB48 ? 3 : 1, 65535, mode, sender, onProgress);
}

}  // namespace imaging

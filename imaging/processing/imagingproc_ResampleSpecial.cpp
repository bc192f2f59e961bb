// The resamplers beside the kernel path: the nearest-neighbour stretch for
// every format, the fast linear stretches, the reduction of black and white
// to grey levels and the projections to 1 bit that keep thin dark or light
// detail. The views draw zoomed pictures and thumbnails through them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_p.h"

namespace imaging {

// ---- Nearest neighbour ----

void ResampleNearestFast(TIEBitmap* src, TIEBitmap* dst, platform::TObject* sender,
                         const TIEProgressEvent& onProgress) {
  const int sw = src->Width(), sh = src->Height(), dw = dst->Width(), dh = dst->Height();
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
  AllocateResampleTarget(dst, src->PixelFormat());
  const int bits = src->BitCount();
  std::vector<int> col(dw);
  // Source pixels per destination pixel. Truncating fx * x picks the source column: 10 columns
  // into 4 give fx = 2.5 and the columns 0, 2, 5 and 7. The limit to sw - 1 keeps a product that
  // rounds up from indexing past the row.
  const double fx = static_cast<double>(sw) / dw, fy = static_cast<double>(sh) / dh;
  for (int x = 0; x < dw; ++x) col[x] = std::min(sw - 1, static_cast<int>(fx * x));
  std::vector<uint8_t> row(src->RowLen());
  TProgressSteps progress(sender, onProgress, 100 / (dh + 0.5));
  for (int y = 0; y < dh; ++y) {
    const int sy = std::min(sh - 1, static_cast<int>(fy * y));
    // The pixel loops below read from this copy, so they don't depend on the source pointer once
    // the destination row has been fetched.
    std::memcpy(row.data(), src->GetScanline(sy), row.size());
    uint8_t* out = dst->GetScanline(y);
    if (bits == 1) {
      for (int x = 0; x < dw; ++x) PutRowBit(out, x, TestRowBit(row.data(), col[x]));
    } else if (bits >= 8) {
      // Whole pixels are moved as bytes, so the channel layout doesn't matter here, and 16-bit
      // samples are copied unchanged.
      const int bpp = bits / 8;
      for (int x = 0; x < dw; ++x) std::memcpy(out + x * bpp, row.data() + col[x] * bpp, bpp);
    }
    progress(y);
  }
  // The rows of an ie8p picture hold palette indexes, which keep their colours only with the same
  // palette.
  if (src->PixelFormat() == ie8p) src->CopyPaletteTo(dst);
}

// ---- Fast linear ----

namespace {

// A full step is 1 << 17 = 131072. The largest product in Lerp, 255 * 131072, is about 33 million
// and fits an int.
constexpr int kFracBits = 17;  // the fractions of the linear stretches

inline uint8_t Lerp(int a, int b, int frac) {
  // An arithmetic shift rounds toward minus infinity, also for b < a.
  return static_cast<uint8_t>(a + (((b - a) * frac) >> kFracBits));
}

// Parallel arrays indexed by destination position. Interpolation reads left, right and frac;
// averaging reads left to last, both included.
struct TLinearAxis {
  std::vector<int> left, right, frac, last;
};

// Per destination index: the interpolation pair and fraction, and for
// averaging the last source index (the first is Left).
TLinearAxis LinearAxis(int srcLen, int dstLen, double scale, bool withLast) {
  TLinearAxis a;
  a.left.resize(dstLen);
  a.right.resize(dstLen);
  a.frac.resize(dstLen);
  a.last.resize(dstLen);
  for (int i = 0; i < dstLen; ++i) {
    // Scale is destination over source, so dividing by it leads back to the source. Positions are
    // anchored at the start of the axis: 4 pixels to 8 have scale 2, and index 3 gives p = 1.5,
    // that is left 1, right 2 and frac 65536.
    const double p = i / scale;
    const int l = std::min(static_cast<int>(p), srcLen - 1);
    a.left[i] = l;
    // At the end of the axis both halves of the pair are the last pixel, so the fraction has no
    // effect there.
    a.right[i] = std::min(l + 1, srcLen - 1);
    a.frac[i] = static_cast<int>((p - l) * (1 << kFracBits));
    // The block runs to the start of the next one, and the two share that pixel: 10 to 4 gives
    // 0..2 for index 0 and 2..5 for index 1. The 1e-10 lifts a quotient that falls just short of a
    // whole number; FastLinear asks for it on the horizontal axis only.
    const double end = std::min(i + 1, dstLen - 1) / scale + (withLast ? 1e-10 : 0);
    // The lower limit l keeps at least one pixel in the block, so the divisions in FastLinear
    // never meet a zero count.
    a.last[i] = std::clamp(static_cast<int>(end), l, srcLen - 1);
  }
  return a;
}

// Both passes of the fast linear stretch for Channels samples per pixel. A
// 1-bit source is read as 0 and 255 and interpolated on both axes; a grey
// result for a 24-bit destination goes to all three bytes.
void FastLinear(TIEBitmap* src, TIEBitmap* dst, int channels, bool interpolateAlways,
                platform::TObject* sender, const TIEProgressEvent& onProgress) {
  const int sw = src->Width(), sh = src->Height(), dw = dst->Width(), dh = dst->Height();
  const double sx = static_cast<double>(dw) / sw, sy = static_cast<double>(dh) / sh;
  // Each axis chooses on its own, so a picture can be interpolated across and averaged down. The
  // sizes must be at least 1, which the callers check before they come here.
  const bool lerpX = interpolateAlways || sx > 1, lerpY = interpolateAlways || sy > 1;
  const bool bits = src->BitCount() == 1, spread = dst->BitCount() == 24 && channels == 1;
  const TLinearAxis ax = LinearAxis(sw, dw, sx, true);
  const TLinearAxis ay = LinearAxis(sh, dh, sy, false);
  const size_t stride = static_cast<size_t>(dw) * channels;
  // Holds the result of the first pass: destination width by source height. It starts
  // uninitialised, which is fine because the first pass writes every byte before the second reads
  // any.
  std::unique_ptr<uint8_t[]> inter(new uint8_t[stride * sh]);
  // One scale spans both passes: the first reports steps 0 to sh - 1, the second goes on from sh.
  TProgressSteps progress(sender, onProgress, 100 / (sh + dh + 0.5));
  TPassAccess access(src, dst);

  {
    const int workers = PassWorkers(src, nullptr, sh);
    TRowTable in(src, workers > 1);
    // One buffer per worker, so bands running side by side never write to the same expanded row.
    // It stays empty unless the source is 1-bit.
    std::vector<std::vector<uint8_t>> expanded(workers, std::vector<uint8_t>(bits ? sw : 0));
    RunRowBands(
        sh, workers,
        [&](int y, int worker) {
          const uint8_t* s = in.Row(y);
          if (bits) {
            uint8_t* e = expanded[worker].data();
            for (int x = 0; x < sw; ++x) e[x] = TestRowBit(s, x) ? 255 : 0;
            s = e;
          }
          uint8_t* o = inter.get() + stride * y;
          for (int x = 0; x < dw; ++x)
            for (int c = 0; c < channels; ++c, ++o) {
              if (lerpX) {
                *o = Lerp(s[ax.left[x] * channels + c], s[ax.right[x] * channels + c], ax.frac[x]);
              } else {
                // Averages the same channel over the block's pixels; the integer division drops
                // the remainder.
                int sum = 0;
                for (int k = ax.left[x]; k <= ax.last[x]; ++k) sum += s[k * channels + c];
                *o = static_cast<uint8_t>(sum / (ax.last[x] - ax.left[x] + 1));
              }
            }
        },
        progress.Active() ? std::function<void(int)>([&](int done) { progress(done - 1); })
                          : nullptr);
  }

  // The second pass may start only when the first is complete, since a destination row can draw on
  // several rows of inter.
  const int workers = PassWorkers(dst, nullptr, dh);
  TRowTable out(dst, workers > 1);
  // Column totals per worker, needed only when rows are averaged. They are ints because a sum of
  // bytes soon exceeds 255.
  std::vector<std::vector<int>> sums(workers, std::vector<int>(lerpY ? 0 : stride));
  RunRowBands(
      dh, workers,
      [&](int y, int worker) {
        uint8_t* d = out.Row(y);
        // The index counts samples, not destination bytes. With spread, sample i fills bytes 3i to
        // 3i + 2; otherwise source and destination layouts match.
        auto put = [&](size_t i, uint8_t v) {
          if (spread)
            d[i * 3] = d[i * 3 + 1] = d[i * 3 + 2] = v;
          else
            d[i] = v;
        };
        if (lerpY) {
          const uint8_t* a = inter.get() + stride * ay.left[y];
          const uint8_t* b = inter.get() + stride * ay.right[y];
          for (size_t i = 0; i < stride; ++i) put(i, Lerp(a[i], b[i], ay.frac[y]));
        } else {
          std::vector<int>& sum = sums[worker];
          // A worker uses the same totals for all its rows, so they must be cleared for each one.
          std::fill(sum.begin(), sum.end(), 0);
          const int r0 = ay.left[y], r1 = ay.last[y];
          for (int r = r0; r <= r1; ++r) {
            const uint8_t* a = inter.get() + stride * r;
            for (size_t i = 0; i < stride; ++i) sum[i] += a[i];
          }
          for (size_t i = 0; i < stride; ++i) put(i, static_cast<uint8_t>(sum[i] / (r1 - r0 + 1)));
        }
      },
      progress.Active() ? std::function<void(int)>([&](int done) { progress(sh + done - 1); })
                        : nullptr);
}

bool SameSize(TIEBitmap* a, TIEBitmap* b) {
  return a->Width() == b->Width() && a->Height() == b->Height();
}

bool AnyEmpty(TIEBitmap* a, TIEBitmap* b) {
  return a->Width() < 1 || a->Height() < 1 || b->Width() < 1 || b->Height() < 1;
}

}  // namespace

void ResampleFastLinear24(TIEBitmap* src, TIEBitmap* dst, platform::TObject* sender,
                          const TIEProgressEvent& onProgress) {
  RequireFormat(src, ie24RGB, "ResampleFastLinear24");
  if (AnyEmpty(src, dst)) return;
  // A plain copy is needed at equal size: at scale 1 the averaging in FastLinear would take each
  // pixel together with its neighbour and soften the picture.
  if (SameSize(src, dst)) return dst->Assign(src);
  AllocateResampleTarget(dst, ie24RGB);
  FastLinear(src, dst, 3, false, sender, onProgress);
}

void ResampleFastLinear8(TIEBitmap* src, TIEBitmap* dst, platform::TObject* sender,
                         const TIEProgressEvent& onProgress) {
  RequireFormat(src, ie8g, "ResampleFastLinear8");
  if (AnyEmpty(src, dst)) return;
  // As in the 24-bit version, equal sizes must bypass the averaging to keep the pixels unchanged.
  if (SameSize(src, dst)) return dst->Assign(src);
  AllocateResampleTarget(dst, ie8g);
  FastLinear(src, dst, 1, false, sender, onProgress);
}

void Resample1BitFastLinear(TIEBitmap* src, TIEBitmap* dst, platform::TObject* sender,
                            const TIEProgressEvent& onProgress) {
  RequireFormat(src, ie1g, "Resample1BitFastLinear");
  if (AnyEmpty(src, dst)) return;
  // The result is grey at every size, 1:1 included, so its format is one.
  AllocateResampleTarget(dst, ie24RGB);
  // Only a reduction on both axes is averaged by blocks; the corners passed are inclusive, hence
  // the - 1. In all other cases FastLinear interpolates on both axes, even along one that shrinks.
  // At 1:1 its fractions are 0, so the result is pure 0 and 255.
  if (dst->Width() < src->Width() && dst->Height() < src->Height())
    return StretchBWToGray(src, 0, 0, src->Width() - 1, src->Height() - 1, dst);
  FastLinear(src, dst, 1, true, sender, onProgress);
}

// ---- Black and white to grey ----

void StretchBWToGray(TIEBitmap* src, int x1, int y1, int x2, int y2, TIEBitmap* dst) {
  RequireFormat(src, ie1g, "StretchBWToGray");
  const int sw = src->Width(), sh = src->Height(), dw = dst->Width(), dh = dst->Height();
  // The corners are inclusive, so x2 == x1 is a valid rectangle one column wide.
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || x2 < x1 || y2 < y1) return;
  AllocateResampleTarget(dst, ie24RGB);
  const double fx = static_cast<double>(x2 - x1 + 1) / dw,
               fy = static_cast<double>(y2 - y1 + 1) / dh;
  // Blocks overlap by half a block on each side; indexes are kept to the
  // source even where the rectangle reaches beyond it.
  std::vector<int> c0(dw), c1(dw);
  for (int x = 0; x < dw; ++x) {
    // With x1 = 0 and fx = 4, column 1 covers 2..6. Column 0 would start at -2 and is limited to
    // 0. With x1 = 10 it starts at 8, left of the rectangle.
    c0[x] = std::clamp(x1 + static_cast<int>(fx * x - fx / 2), 0, sw - 1);
    // The lower limit c0[x] leaves at least one column per block, so the pixel count used as
    // divisor below is never 0.
    c1[x] = std::clamp(x1 + static_cast<int>(fx / 2 + fx * x), c0[x], sw - 1);
  }
  // Both bounds never decrease with x, so the first start and the last end enclose all blocks, and
  // only those columns need counting.
  const int first = c0[0], span = c1[dw - 1] - first + 1;
  TPassAccess access(src, dst);
  THeldRows in(src);
  const int workers = PassWorkers(src, dst, dh);
  TRowTable out(dst, workers > 1);
  // Per worker: the set bits per column over the block's rows, as prefix sums.
  std::vector<std::vector<int>> prefix(workers, std::vector<int>(span + 1));
  RunRowBands(
      dh, workers,
      [&](int y, int worker) {
        const int r0 = std::clamp(y1 + static_cast<int>(fy * y - fy / 2), 0, sh - 1);
        // The lower half uses the whole part of fy, unlike the columns. With fy = 2.8, row 1
        // covers 1..3, where fy / 2 would give 1..4.
        const int r1 = std::clamp(y1 + static_cast<int>(std::trunc(fy) / 2 + fy * y), r0, sh - 1);
        std::vector<int>& p = prefix[worker];
        std::fill(p.begin(), p.end(), 0);
        for (int r = r0; r <= r1; ++r) {
          const uint8_t* s = in[r];
          for (int i = 0; i < span; ++i)
            if (TestRowBit(s, first + i)) ++p[i + 1];
        }
        // From here p[i] is the number of set bits in the first i columns of the span, so any
        // block's count is one subtraction, however wide the block.
        for (int i = 0; i < span; ++i) p[i + 1] += p[i];
        uint8_t* d = out.Row(y);
        const int rows = r1 - r0 + 1;
        for (int x = 0; x < dw; ++x, d += 3) {
          const int set = p[c1[x] - first + 1] - p[c0[x] - first];
          const int pixels = rows * (c1[x] - c0[x] + 1);
          // The share of set bits scaled to 0..255 and truncated: 10 set out of 25 pixels give
          // 102.
          d[0] = d[1] = d[2] = static_cast<uint8_t>(255 * set / pixels);
        }
      },
      nullptr);
  // The held rows are read by all bands through in[], so they are released only after RunRowBands
  // has returned.
  in.Release();
}

// ---- Projections to 1 bit ----

namespace {

// Reduces each block of source pixels to one bit. The row starts in the opposite colour, and a
// single deciding pixel in the block turns the bit, so a line one pixel wide survives where an
// average would lose it.
void Project(TIEBitmap* src, TIEBitmap* dst, bool keepWhite, platform::TObject* sender,
             const TIEProgressEvent& onProgress) {
  const int sw = src->Width(), sh = src->Height(), dw = dst->Width(), dh = dst->Height();
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
  AllocateResampleTarget(dst, ie1g);
  const TIEPixelFormat f = src->PixelFormat();
  // Whether a source pixel decides its block: dark (every channel below 128,
  // a clear bit) when black is kept, light (every channel above 128, a set
  // bit) when white is.
  auto decides = [f, keepWhite](const uint8_t* row, int x) -> bool {
    if (f == ie1g) return (TestRowBit(row, x) != 0) == keepWhite;
    // A value of exactly 128 decides nothing in either mode.
    if (f == ie8g) return keepWhite ? row[x] > 128 : row[x] < 128;
    const uint8_t* p = row + x * 3;
    return keepWhite ? (p[0] > 128 && p[1] > 128 && p[2] > 128)
                     : (p[0] < 128 && p[1] < 128 && p[2] < 128);
  };
  const double rx = static_cast<double>(sw) / dw, ry = static_cast<double>(sh) / dh;
  std::vector<int> col(dw);
  // The last source column of each block, included; the block starts at the previous entry. With
  // 10 columns to 4, block 2 covers 2..5.
  for (int x = 0; x < dw; ++x) col[x] = std::min(sw - 1, static_cast<int>(rx * x));
  TPassAccess access(src, dst);
  THeldRows in(src);
  const int workers = PassWorkers(src, dst, dh);
  TRowTable out(dst, workers > 1);
  const int rowLen = dst->RowLen();
  std::vector<std::vector<int>> prefix(workers, std::vector<int>(sw + 1));
  TProgressSteps progress(sender, onProgress, 100 / (dh + 0.5));
  RunRowBands(
      dh, workers,
      [&](int y, int worker) {
        // Neighbouring blocks share their boundary rows and columns.
        const int r1 = std::min(sh - 1, static_cast<int>(ry * y));
        // The first row has no predecessor, so its block is source row 0 alone.
        const int r0 = y == 0 ? 0 : std::min(r1, static_cast<int>(ry * (y - 1)));
        std::vector<int>& p = prefix[worker];
        std::fill(p.begin(), p.end(), 0);
        // Marks a column once any row of the block decides it. These are flags, not counts, so a
        // column already marked needs no further test.
        for (int r = r0; r <= r1; ++r) {
          const uint8_t* s = in[r];
          for (int x = 0; x < sw; ++x)
            if (!p[x + 1] && decides(s, x)) p[x + 1] = 1;
        }
        // Now p[x] is the number of marked columns left of x, and p[b + 1] - p[a] counts those in
        // a..b, both included.
        for (int x = 0; x < sw; ++x) p[x + 1] += p[x];
        uint8_t* d = out.Row(y);
        // Sets the whole row to the colour that is not kept, so the loop below writes only the
        // bits that differ.
        std::memset(d, keepWhite ? 0 : 255, rowLen);
        for (int x = 0; x < dw; ++x) {
          const int a = x == 0 ? 0 : col[x - 1], b = col[x];
          if (p[b + 1] - p[a] > 0) PutRowBit(d, x, keepWhite);
        }
      },
      progress.Active() ? std::function<void(int)>([&](int done) { progress(done - 1); })
                        : nullptr);
  in.Release();
}

}  // namespace

void ResampleProject24(TIEBitmap* src, TIEBitmap* dst, bool keepWhite, platform::TObject* sender,
                       const TIEProgressEvent& onProgress) {
  // Project treats whatever is neither ie1g nor ie8g as three bytes per pixel, so other formats
  // must be turned away here.
  if (src->PixelFormat() != ie24RGB && src->PixelFormat() != ie8g)
    throw platform::EInvalidOperation("ResampleProject24: the source is ie24RGB or ie8g");
  Project(src, dst, keepWhite, sender, onProgress);
}

void ResampleProject1Bit(TIEBitmap* src, TIEBitmap* dst, bool keepWhite, platform::TObject* sender,
                         const TIEProgressEvent& onProgress) {
  RequireFormat(src, ie1g, "ResampleProject1Bit");
  Project(src, dst, keepWhite, sender, onProgress);
}

}  // namespace imaging

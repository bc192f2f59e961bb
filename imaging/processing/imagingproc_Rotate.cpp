// Rotation by any angle. Each rotator builds its result in a new bitmap and
// hands it to the picture whole (ReplacePicture); every pass runs on row
// bands. Whole multiples of 90 degrees go to the exact quarter turns.
#include "imaging/processing/imagingproc_Rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc_p.h"
#include "platform/System.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace imaging {

bool IsMultipleOf90(double angle) {
  return angle == std::trunc(angle) && std::fmod(angle, 90.0) == 0;
}

namespace {

constexpr double kDegree = std::numbers::pi / 180;

// Counter-clockwise quarter turns of a whole multiple of 90 degrees.
int QuarterTurns(double angle) {
  return static_cast<int>(std::fmod(angle, 360.0) / 90);
}

inline int Round(double v) {
  return static_cast<int>(std::nearbyint(v));
}

// The picture takes Result; its alpha channel, when it has one, is turned by
// RotateAlpha into Result's first (background 0: transparent corners).
template <class F>
void TakeRotated(TIEBitmap* bitmap, TIEBitmap& result, F rotateAlpha) {
  if (bitmap->HasAlphaChannel()) {
    auto alpha = std::make_unique<TIEBitmap>();
    rotateAlpha(bitmap->AlphaChannel(), alpha.get());
    alpha->UpdateFull();
    result.AttachAlphaChannel(alpha.release());
  }
  ReplacePicture(bitmap, &result);
}

void AllocateLike(TIEBitmap* src, TIEBitmap* dst, int w, int h) {
  if (!dst->Allocate(std::max(w, 1), std::max(h, 1), src->PixelFormat()))
    throw platform::EOutOfMemory();
  if (src->GetPaletteLength() > 0) src->CopyPaletteTo(dst);
}

// ---- 1-bit and 8-bit rotation ----

// Both take the source pixel at (sx + A[x], sy + B[x]) for result row y,
// with the sines and cosines cut to four decimals.
void RotateNearestCut(TIEBitmap* src, TIEBitmap* dst, bool background, uint8_t fill,
                      platform::TObject* sender, const TIEProgressEvent& onProgress, double angle) {
  const int w = src->Width(), h = src->Height();
  const bool bits = src->BitCount() == 1;
  const double theta = -angle / 57.295779513082320877;
  const double c = std::trunc(std::cos(theta) * 10000) / 10000;
  const double s = std::trunc(std::sin(theta) * 10000) / 10000;
  const int dw = static_cast<int>(std::fabs(w * c) + std::fabs(h * s));
  const int dh = static_cast<int>(std::fabs(w * s) + std::fabs(h * c));
  AllocateLike(src, dst, dw, dh);
  const int rw = dst->Width(), rh = dst->Height();
  std::vector<int> a(rw), b(rw);
  for (int x = 0; x < rw; ++x) {
    const double o = x - (rw / 2.0 - 0.5);
    a[x] = static_cast<int>(c * o);
    b[x] = static_cast<int>(-s * o);
  }
  TPassAccess access(src, dst);
  THeldRows in(src);
  const int workers = PassWorkers(src, dst, rh);
  TRowTable out(dst, workers > 1);
  const int rowLen = dst->RowLen();
  TProgressSteps progress(sender, onProgress, 100.0 / rh);
  RunRowBands(
      rh, workers,
      [&](int y, int) {
        const double u = y - (rh / 2.0 - 0.5);
        const int sx = static_cast<int>(w / 2.0 - 0.5 + s * u);
        const int sy = static_cast<int>(h / 2.0 - 0.5 + c * u);
        uint8_t* d = out.Row(y);
        if (bits) std::memset(d, 0, rowLen);
        for (int x = 0; x < rw; ++x) {
          const int px = sx + a[x], py = sy + b[x];
          const bool inside = px >= 0 && px < w && py >= 0 && py < h;
          if (bits)
            PutRowBit(d, x, inside ? TestRowBit(in[py], px) != 0 : background);
          else
            d[x] = inside ? in[py][px] : fill;
        }
      },
      bits && progress.Active() ? std::function<void(int)>([&](int done) { progress(done - 1); })
                                : nullptr);
  in.Release();
}

void Rotate8BitInto(TIEBitmap* src, TIEBitmap* dst, uint8_t fill, double angle) {
  if (IsMultipleOf90(angle))
    RotateQuarterTurns(src, dst, QuarterTurns(angle));
  else
    RotateNearestCut(src, dst, false, fill, nullptr, nullptr, angle);
}

}  // namespace

void Rotate1Bit(TIEBitmap* bitmap, bool background, platform::TObject* sender,
                const TIEProgressEvent& onProgress, double angle) {
  RequireFormat(bitmap, ie1g, "Rotate1Bit");
  if (bitmap->IsEmpty()) return;
  if (IsMultipleOf90(angle)) return RotateQuarterTurnsInPlace(bitmap, QuarterTurns(angle));
  TIEBitmap result;
  RotateNearestCut(bitmap, &result, background, 0, sender, onProgress, angle);
  TakeRotated(bitmap, result, [&](TIEBitmap* a, TIEBitmap* d) { Rotate8BitInto(a, d, 0, angle); });
}

void Rotate8Bit(TIEBitmap* bitmap, uint8_t fill, double angle) {
  if (bitmap->PixelFormat() != ie8g && bitmap->PixelFormat() != ie8p)
    throw platform::EInvalidOperation("Rotate8Bit: the picture is ie8g or ie8p");
  if (bitmap->IsEmpty()) return;
  if (IsMultipleOf90(angle)) return RotateQuarterTurnsInPlace(bitmap, QuarterTurns(angle));
  TIEBitmap result;
  Rotate8BitInto(bitmap, &result, fill, angle);
  TakeRotated(bitmap, result, [&](TIEBitmap* a, TIEBitmap* d) { Rotate8BitInto(a, d, 0, angle); });
}

// ---- Three shears ----

namespace {

// Every size of the three passes, from the angle (after the quarter turns,
// -45..45) and the size of the quarter-turned picture.
struct TShear {
  bool positive;
  double t, s;  // |tan(a / 2)|, |sin a|
  int w, h, w1, h0, h2, k, w3;

  TShear(double degrees, int width, int height) : w(width), h(height) {
    const double a = degrees * kDegree;
    positive = a > 0;
    t = std::fabs(std::sin(a / 2) / std::cos(a / 2));
    s = std::fabs(std::sin(a));
    w1 = Round(h * t + w + 1);
    h0 = Round((w1 - w) * s);
    const int h2Full = Round(s * w1 + h + 1);
    k = Round(t * (h2Full - h - h0));
    h2 = h2Full - 2 * h0;
    w3 = Round(t * h2 + w1 + 1 - 2 * k);
  }
};

// Where a line lands: its first pixel's position and the fraction (1/4096)
// of the step to the next position. The position is the whole part of the
// offset, so the fraction is never negative and the blend interpolates
// between a pixel and the one before it.
struct TPlace {
  int at, frac;
};
TPlace PlaceAt(double offset) {
  const double n = std::floor(offset);
  return {static_cast<int>(n), static_cast<int>((offset - n) * 4096)};
}

template <int B>
inline void Blend(const uint8_t* prev, const uint8_t* cur, int f, uint8_t* out) {
  // A convex mix rounded once: a flat area keeps its value.
  for (int i = 0; i < B; ++i)
    out[i] = static_cast<uint8_t>((prev[i] * f + cur[i] * (4096 - f) + 2048) >> 12);
}

// Line In (N pixels) placed into Out (L pixels) from position At, pixels
// outside Out dropped, the rest of Out the background. With blending, each
// position mixes a pixel with the one before it (the background before the
// first), and one more position mixes the last pixel with the background.
template <int B>
void ShearLine(const uint8_t* in, int n, uint8_t* out, int l, TPlace p, bool blend,
               const uint8_t* bg) {
  const int last = n + (blend && p.frac > 0 ? 1 : 0);  // positions written: At .. At + Last - 1
  const int from = std::clamp(p.at, 0, l), to = std::clamp(p.at + last, 0, l);
  for (int j = 0; j < from; ++j) std::memcpy(out + j * B, bg, B);
  for (int j = to; j < l; ++j) std::memcpy(out + j * B, bg, B);
  if (!blend) {
    if (to > from) std::memcpy(out + from * B, in + (from - p.at) * B, (to - from) * B);
    return;
  }
  for (int j = from; j < to; ++j) {
    const int i = j - p.at;
    Blend<B>(i > 0 ? in + (i - 1) * B : bg, i < n ? in + i * B : bg, p.frac, out + j * B);
  }
}

template <int B>
void ShearInto(TIEBitmap* turned, TIEBitmap* dst, bool blend, const uint8_t* bg, double degrees,
               platform::TObject* sender, const TIEProgressEvent& onProgress) {
  const TShear g(degrees, turned->Width(), turned->Height());
  const size_t stride = static_cast<size_t>(g.w1) * B;
  std::unique_ptr<uint8_t[]> first(new uint8_t[stride * g.h]);
  std::unique_ptr<uint8_t[]> second(new uint8_t[stride * g.h2]);
  TProgressSteps progress(sender, onProgress, 100.0 / (g.h + g.w1 + g.h2));
  const bool report = progress.Active();

  // Rows of the picture into the first buffer.
  {
    const int workers = PassWorkers(turned, nullptr, g.h);
    TRowTable in(turned, workers > 1);
    RunRowBands(
        g.h, workers,
        [&](int y, int) {
          const TPlace p = PlaceAt((g.positive ? y : g.h - y) * g.t);
          ShearLine<B>(in.Row(y), g.w, first.get() + stride * y, g.w1, p, blend, bg);
        },
        report ? std::function<void(int)>([&](int d) { progress(d - 1); }) : nullptr);
  }

  // Columns of the first buffer into the second, made row by row: column x
  // moves down by its own offset, less the rows cut off at the top.
  std::vector<TPlace> column(g.w1);
  for (int x = 0; x < g.w1; ++x) {
    column[x] = PlaceAt((g.positive ? g.w1 - x : x) * g.s);
    column[x].at -= g.h0;
  }
  RunRowBands(
      g.h2, PassWorkers(nullptr, nullptr, g.h2),
      [&](int r, int) {
        uint8_t* out = second.get() + stride * r;
        for (int x = 0; x < g.w1; ++x, out += B) {
          const TPlace& p = column[x];
          const int i = r - p.at;  // the pixel of the column that lands here
          const int end = g.h + (blend && p.frac > 0 ? 1 : 0);
          if (i < 0 || i >= end) {
            std::memcpy(out, bg, B);
          } else if (!blend) {
            std::memcpy(out, first.get() + stride * i + x * B, B);
          } else {
            const uint8_t* prev = i > 0 ? first.get() + stride * (i - 1) + x * B : bg;
            const uint8_t* cur = i < g.h ? first.get() + stride * i + x * B : bg;
            Blend<B>(prev, cur, p.frac, out);
          }
        }
      },
      report ? std::function<void(int)>(
                   [&](int d) { progress(g.h + static_cast<double>(g.w1) * d / g.h2); })
             : nullptr);
  first.reset();

  // Rows of the second buffer into the picture.
  if (!dst->Allocate(g.w3, g.h2, turned->PixelFormat())) throw platform::EOutOfMemory();
  if (turned->GetPaletteLength() > 0) turned->CopyPaletteTo(dst);
  const int workers = PassWorkers(dst, nullptr, g.h2);
  TRowTable out(dst, workers > 1);
  RunRowBands(
      g.h2, workers,
      [&](int y, int) {
        TPlace p = PlaceAt((g.positive ? y : g.h2 - y) * g.t);
        p.at -= g.k;
        ShearLine<B>(second.get() + stride * y, g.w1, out.Row(y), g.w3, p, blend, bg);
      },
      report ? std::function<void(int)>([&](int d) { progress(g.h + g.w1 + d - 1); }) : nullptr);
}

// The angle cut to thousandths of a degree, -360 < c < 360.
double ShearAngle(double angle) {
  return static_cast<double>(static_cast<int64_t>(angle * 1000) % 360000) / 1000;
}

// Turns Src by the quarter turns that bring the angle into -45..45 (the
// rest returned) into Turned.
double TurnNear(TIEBitmap* src, TIEBitmap* turned, double c) {
  int q = 0;
  for (; c > 45; c -= 90) ++q;
  for (; c < -45; c += 90) --q;
  RotateQuarterTurns(src, turned, q);
  return c;
}

void ShearRotateInto(TIEBitmap* src, TIEBitmap* dst, bool antiAlias, const uint8_t* bg,
                     platform::TObject* sender, const TIEProgressEvent& onProgress, double angle) {
  TIEBitmap turned;
  const double c = TurnNear(src, &turned, ShearAngle(angle));
  if (c == 0) {
    turned.MoveStorageTo(dst);
    return;
  }
  if (src->BitCount() == 24)
    ShearInto<3>(&turned, dst, antiAlias, bg, c, sender, onProgress);
  else
    ShearInto<1>(&turned, dst, antiAlias, bg, c, sender, onProgress);
}

}  // namespace

void ShearRotateBitmap8(TIEBitmap* bitmap, bool antiAlias, uint8_t fill, platform::TObject* sender,
                        const TIEProgressEvent& onProgress, double angle) {
  if (bitmap->PixelFormat() != ie8g && bitmap->PixelFormat() != ie8p)
    throw platform::EInvalidOperation("ShearRotateBitmap8: the picture is ie8g or ie8p");
  if (angle == 0 || bitmap->IsEmpty()) return;
  TIEBitmap result;
  ShearRotateInto(bitmap, &result, antiAlias, &fill, sender, onProgress, angle);
  const uint8_t zero = 0;
  TakeRotated(bitmap, result, [&](TIEBitmap* a, TIEBitmap* d) {
    ShearRotateInto(a, d, antiAlias, &zero, nullptr, nullptr, angle);
  });
}

void ShearRotateBitmap(TIEBitmap* bitmap, bool antiAlias, platform::TObject* sender,
                       const TIEProgressEvent& onProgress, TRGB background, double angle) {
  if (angle == 0 || bitmap->IsEmpty()) return;
  switch (bitmap->PixelFormat()) {
    case ie24RGB:
      break;
    case ie1g:
      return Rotate1Bit(bitmap, background.r && background.g && background.b, sender, onProgress,
                        angle);
    case ie8g: {
      const uint8_t grey =
          static_cast<uint8_t>((background.r * GrayWeightRed + background.g * GrayWeightGreen +
                                background.b * GrayWeightBlue) /
                               100);
      return ShearRotateBitmap8(bitmap, antiAlias, grey, sender, onProgress, angle);
    }
    default:
      return RotateGeneric(bitmap, platform::RGB(background.r, background.g, background.b), sender,
                           onProgress, angle);
  }
  TIEBitmap result;
  const uint8_t bg[3] = {background.b, background.g, background.r};
  ShearRotateInto(bitmap, &result, antiAlias, bg, sender, onProgress, angle);
  const uint8_t zero = 0;
  TakeRotated(bitmap, result, [&](TIEBitmap* a, TIEBitmap* d) {
    ShearRotateInto(a, d, antiAlias, &zero, nullptr, nullptr, angle);
  });
}

// ---- Antialiased rotation ----

namespace {

inline const uint8_t* Tap(const TRotateSource& s, int x, int y) {
  return x >= 0 && y >= 0 && x < s.width && y < s.height ? s.rows[y] + x * s.bytes : s.background;
}

// Sampling positions are fixed-point numbers with 32 fractional bits (a row
// of steps drifts by less than a millionth of a pixel); the bilinear
// weights use 8 of them and the cubic weights come from a table in
// steps of 1/256, so that every tap is integer arithmetic.
constexpr int kRotateFracBits = 32;
inline int64_t Fixed(double v) {
  return static_cast<int64_t>(std::floor(std::ldexp(v, kRotateFracBits)));
}

// Cubic convolution weights (a = -1) of the four taps around each fraction
// in 1/256 steps, scaled by 1024.
struct TCubicTable {
  int32_t w[257][4];
  TCubicTable() {
    for (int i = 0; i <= 256; ++i) {
      const double u = i / 256.0;
      const double f[4] = {-u * (1 - u) * (1 - u), 1 - 2 * u * u + u * u * u, u * (1 + u - u * u),
                           -(1 - u) * u * u};
      for (int k = 0; k < 4; ++k) w[i][k] = static_cast<int32_t>(std::lround(f[k] * 1024));
    }
  }
};
const TCubicTable kCubic;

template <int B>
inline void Bilinear(const TRotateSource& s, int64_t x, int64_t y, uint8_t* out) {
  const int x0 = static_cast<int>(x >> kRotateFracBits),
            y0 = static_cast<int>(y >> kRotateFracBits);
  if (x0 < -1 || y0 < -1 || x0 >= s.width || y0 >= s.height) {
    std::memcpy(out, s.background, B);
    return;
  }
  const int fx = static_cast<int>(x >> (kRotateFracBits - 8)) & 255;
  const int fy = static_cast<int>(y >> (kRotateFracBits - 8)) & 255;
  const uint8_t *p00, *p10, *p01, *p11;
  if (x0 >= 0 && y0 >= 0 && x0 + 1 < s.width && y0 + 1 < s.height) {
    p00 = s.rows[y0] + x0 * B;
    p10 = p00 + B;
    p01 = s.rows[y0 + 1] + x0 * B;
    p11 = p01 + B;
  } else {
    p00 = Tap(s, x0, y0);
    p10 = Tap(s, x0 + 1, y0);
    p01 = Tap(s, x0, y0 + 1);
    p11 = Tap(s, x0 + 1, y0 + 1);
  }
  for (int c = 0; c < B; ++c) {
    const int top = p00[c] * (256 - fx) + p10[c] * fx;
    const int bottom = p01[c] * (256 - fx) + p11[c] * fx;
    out[c] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy) >> 16);
  }
}

template <int B>
inline void Bicubic(const TRotateSource& s, int64_t x, int64_t y, uint8_t* out) {
  const int x0 = static_cast<int>(x >> kRotateFracBits),
            y0 = static_cast<int>(y >> kRotateFracBits);
  if (x0 < -2 || y0 < -2 || x0 > s.width || y0 > s.height) {
    std::memcpy(out, s.background, B);
    return;
  }
  const int32_t* wx = kCubic.w[static_cast<int>(x >> (kRotateFracBits - 8)) & 255];
  const int32_t* wy = kCubic.w[static_cast<int>(y >> (kRotateFracBits - 8)) & 255];
  const bool inside = x0 >= 1 && y0 >= 1 && x0 + 2 < s.width && y0 + 2 < s.height;
  int32_t acc[B] = {};
  for (int r = 0; r < 4; ++r) {
    int32_t row[B] = {};
    if (inside) {
      const uint8_t* p = s.rows[y0 - 1 + r] + (x0 - 1) * B;
      for (int c = 0; c < B; ++c)
        row[c] = p[c] * wx[0] + p[B + c] * wx[1] + p[2 * B + c] * wx[2] + p[3 * B + c] * wx[3];
    } else {
      for (int k = 0; k < 4; ++k) {
        const uint8_t* p = Tap(s, x0 - 1 + k, y0 - 1 + r);
        for (int c = 0; c < B; ++c) row[c] += p[c] * wx[k];
      }
    }
    for (int c = 0; c < B; ++c) acc[c] += row[c] * wy[r];
  }
  // Overshoot at sharp edges is cut: below 0 is black, never its mirror.
  for (int c = 0; c < B; ++c) out[c] = static_cast<uint8_t>(std::clamp(acc[c] >> 20, 0, 255));
}

// A row of Count three-byte pixels sampled bicubically from (X, Y) on in
// steps of (StepX, StepY).
using TBicubicRow3 = void (*)(const TRotateSource& s, int64_t x, int64_t y, int64_t stepX,
                              int64_t stepY, uint8_t* out, int count);

void BicubicRow3Ref(const TRotateSource& s, int64_t x, int64_t y, int64_t stepX, int64_t stepY,
                    uint8_t* out, int count) {
  for (int i = 0; i < count; ++i, out += 3, x += stepX, y += stepY) Bicubic<3>(s, x, y, out);
}

TBicubicRow3 BicubicRow3 = BicubicRow3Ref;

#if defined(__x86_64__) || defined(__i386__)
// The horizontal cubic weights of each fraction as multiply-add operands:
// the four taps' bytes are spread to 16-bit lanes as (b0 b1 g0 g1 r0 r1 0 0)
// and (b2 b3 g2 g3 r2 r3 0 0), so one multiply-add of each gives the three
// channels' sums of taps 0-1 and 2-3.
struct TCubicPairs {
  alignas(16) int16_t nearTaps[257][8];
  alignas(16) int16_t farTaps[257][8];
  TCubicPairs() {
    for (int i = 0; i <= 256; ++i) {
      const int32_t* w = kCubic.w[i];
      for (int c = 0; c < 3; ++c) {
        nearTaps[i][2 * c] = static_cast<int16_t>(w[0]);
        nearTaps[i][2 * c + 1] = static_cast<int16_t>(w[1]);
        farTaps[i][2 * c] = static_cast<int16_t>(w[2]);
        farTaps[i][2 * c + 1] = static_cast<int16_t>(w[3]);
      }
      nearTaps[i][6] = nearTaps[i][7] = farTaps[i][6] = farTaps[i][7] = 0;
    }
  }
};
const TCubicPairs kCubicPairs;

// The same integer sums as Bicubic<3> (exact, so the pixels are identical),
// four taps of a row at a time; pixels whose sixteen bytes of a row would
// reach past the picture go to Bicubic<3>.
[[gnu::target("avx2")]] void BicubicRow3Avx2(const TRotateSource& s, int64_t x, int64_t y,
                                             int64_t stepX, int64_t stepY, uint8_t* out,
                                             int count) {
  const __m128i spreadNear =
      _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128i spreadFar =
      _mm_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  for (int i = 0; i < count; ++i, out += 3, x += stepX, y += stepY) {
    const int x0 = static_cast<int>(x >> kRotateFracBits),
              y0 = static_cast<int>(y >> kRotateFracBits);
    if (x0 < 1 || y0 < 1 || y0 + 2 >= s.height || 3 * x0 + 13 > 3 * s.width) {
      Bicubic<3>(s, x, y, out);
      continue;
    }
    const int fx = static_cast<int>(x >> (kRotateFracBits - 8)) & 255;
    const int32_t* wy = kCubic.w[static_cast<int>(y >> (kRotateFracBits - 8)) & 255];
    const __m128i wNear =
        _mm_load_si128(reinterpret_cast<const __m128i*>(kCubicPairs.nearTaps[fx]));
    const __m128i wFar = _mm_load_si128(reinterpret_cast<const __m128i*>(kCubicPairs.farTaps[fx]));
    const size_t at = static_cast<size_t>(x0 - 1) * 3;
    __m128i acc = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.rows[y0 - 1 + r] + at));
      const __m128i row = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(p, spreadNear), wNear),
                                        _mm_madd_epi16(_mm_shuffle_epi8(p, spreadFar), wFar));
      acc = _mm_add_epi32(acc, _mm_mullo_epi32(row, _mm_set1_epi32(wy[r])));
    }
    // Saturating packs cut to 0..255 as the plain loop does.
    const __m128i v = _mm_srai_epi32(acc, 20);
    const uint32_t bytes = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128())));
    out[0] = static_cast<uint8_t>(bytes);
    out[1] = static_cast<uint8_t>(bytes >> 8);
    out[2] = static_cast<uint8_t>(bytes >> 16);
  }
}
#endif

template <int B, bool Cubic>
void AntialiasedRows(TIEBitmap* src, TIEBitmap* dst, const uint8_t* bg, double angle,
                     platform::TObject* sender, const TIEProgressEvent& onProgress) {
  const int w = src->Width(), h = src->Height();
  const double a = angle * kDegree, ca = std::cos(a), sa = std::sin(a);
  AllocateLike(src, dst, Round(std::fabs(ca) * w + std::fabs(sa) * h),
               Round(std::fabs(sa) * w + std::fabs(ca) * h));
  const int dw = dst->Width(), dh = dst->Height();
  const double cxs = (w - 1) / 2.0, cys = (h - 1) / 2.0, cxd = (dw - 1) / 2.0, cyd = (dh - 1) / 2.0;
  TPassAccess access(src, dst);
  THeldRows in(src);
  std::vector<const uint8_t*> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = in[y];
  const TRotateSource s{rows.data(), w, h, B, bg};
  const int workers = PassWorkers(src, dst, dh);
  TRowTable out(dst, workers > 1);
  TProgressSteps progress(sender, onProgress, 100.0 / dh);
  // Along a row both source coordinates change by a constant step.
  const int64_t stepX = Fixed(ca), stepY = Fixed(sa);
  RunRowBands(
      dh, workers,
      [&](int y, int) {
        int64_t sx = Fixed(-cxd * ca - (y - cyd) * sa + cxs);
        int64_t sy = Fixed(-cxd * sa + (y - cyd) * ca + cys);
        uint8_t* d = out.Row(y);
        if constexpr (Cubic && B == 3) {
          BicubicRow3(s, sx, sy, stepX, stepY, d, dw);
          return;
        }
        for (int x = 0; x < dw; ++x, d += B, sx += stepX, sy += stepY) {
          if constexpr (Cubic)
            Bicubic<B>(s, sx, sy, d);
          else
            Bilinear<B>(s, sx, sy, d);
        }
      },
      progress.Active() ? std::function<void(int)>([&](int d) { progress(d - 1); }) : nullptr);
  in.Release();
}

void AntialiasedInto(TIEBitmap* src, TIEBitmap* dst, const uint8_t* bg, int mode, double angle,
                     platform::TObject* sender, const TIEProgressEvent& onProgress) {
  const bool three = src->BitCount() == 24;
  if (mode == 1) {
    if (three)
      AntialiasedRows<3, false>(src, dst, bg, angle, sender, onProgress);
    else
      AntialiasedRows<1, false>(src, dst, bg, angle, sender, onProgress);
  } else {
    if (three)
      AntialiasedRows<3, true>(src, dst, bg, angle, sender, onProgress);
    else
      AntialiasedRows<1, true>(src, dst, bg, angle, sender, onProgress);
  }
}

void RequireMode(int mode) {
  if (mode != 1 && mode != 2)
    throw platform::EInvalidOperation("The antialiased rotation takes mode 1 or 2");
}

}  // namespace

void SelectRotateLoops(bool useAvx2) {
#if defined(__x86_64__) || defined(__i386__)
  BicubicRow3 = useAvx2 ? BicubicRow3Avx2 : BicubicRow3Ref;
#else
  (void)useAvx2;
#endif
}

namespace {
const bool rotateLoopsSelected = (SelectRotateLoops(platform::CpuSupportsAvx2()), true);
}  // namespace

void SampleBilinear(const TRotateSource& s, double x, double y, uint8_t* out) {
  if (s.bytes == 3)
    Bilinear<3>(s, Fixed(x), Fixed(y), out);
  else
    Bilinear<1>(s, Fixed(x), Fixed(y), out);
}

void SampleBicubic(const TRotateSource& s, double x, double y, uint8_t* out) {
  if (s.bytes == 3)
    Bicubic<3>(s, Fixed(x), Fixed(y), out);
  else
    Bicubic<1>(s, Fixed(x), Fixed(y), out);
}

void RotateAntialiased24(TIEBitmap* bitmap, platform::TColor background, int mode,
                         platform::TObject* sender, const TIEProgressEvent& onProgress,
                         double angle) {
  RequireMode(mode);
  RequireFormat(bitmap, ie24RGB, "RotateAntialiased24");
  if (bitmap->IsEmpty()) return;
  const TRGB bg = TColorToTRGB(platform::ColorToRGB(background));
  const uint8_t bytes[3] = {bg.b, bg.g, bg.r};
  TIEBitmap result;
  AntialiasedInto(bitmap, &result, bytes, mode, angle, sender, onProgress);
  const uint8_t zero = 0;
  TakeRotated(bitmap, result, [&](TIEBitmap* a, TIEBitmap* d) {
    AntialiasedInto(a, d, &zero, mode, angle, nullptr, nullptr);
  });
}

void RotateAntialiased8(TIEBitmap* bitmap, uint8_t fill, int mode, double angle) {
  RequireMode(mode);
  if (bitmap->BitCount() != 8)
    throw platform::EInvalidOperation("RotateAntialiased8: the picture has one byte per pixel");
  if (bitmap->IsEmpty()) return;
  TIEBitmap result;
  AntialiasedInto(bitmap, &result, &fill, mode, angle, nullptr, nullptr);
  const uint8_t zero = 0;
  TakeRotated(bitmap, result, [&](TIEBitmap* a, TIEBitmap* d) {
    AntialiasedInto(a, d, &zero, mode, angle, nullptr, nullptr);
  });
}

// ---- Nearest neighbour, every format ----

void RotateBitmap(TIEBitmap* src, TIEBitmap* dst, platform::TColor background,
                  platform::TObject* sender, const TIEProgressEvent& onProgress, double angle) {
  if (src->IsEmpty()) return;
  if (IsMultipleOf90(angle)) {
    const int turns = QuarterTurns(angle);
    if (turns == 0)
      dst->Assign(src);
    else
      RotateQuarterTurns(src, dst, turns);
    return;
  }
  const int w = src->Width(), h = src->Height(), bits = src->BitCount(), k = bits / 8;
  const double a = angle * kDegree, ca = std::cos(a), sa = std::sin(a);
  AllocateLike(src, dst, Round(std::fabs(ca * w) + std::fabs(sa * h)),
               Round(std::fabs(sa * w) + std::fabs(ca * h)));
  dst->Fill(bits == 1 ? 0 : background);
  const int dw = dst->Width(), dh = dst->Height();
  const double cxs = (w - 1) / 2.0, cys = (h - 1) / 2.0, cxd = (dw - 1) / 2.0, cyd = (dh - 1) / 2.0;
  std::vector<int> colX(dw), colY(dw);
  for (int x = 0; x < dw; ++x) {
    colX[x] = Round((x - cxd) * ca + cxs);
    colY[x] = Round((x - cxd) * sa + cys);
  }
  THeldRows in(src);
  const uint8_t dstAccess = dst->Access;
  dst->Access = iefbRead | iefbWrite;  // the background stays where nothing lands
  const int workers = PassWorkers(src, dst, dh);
  TRowTable out(dst, workers > 1);
  TProgressSteps progress(sender, onProgress, 100.0 / dh);
  try {
    RunRowBands(
        dh, workers,
        [&](int y, int) {
          const int dx = Round((y - cyd) * sa), dy = Round((y - cyd) * ca);
          uint8_t* d = out.Row(y);
          for (int x = 0; x < dw; ++x) {
            const int sx = colX[x] - dx, sy = colY[x] + dy;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            if (bits == 1) {
              if (TestRowBit(in[sy], sx)) PutRowBit(d, x, true);
            } else {
              std::memcpy(d + x * k, in[sy] + sx * k, k);
            }
          }
        },
        progress.Active() ? std::function<void(int)>([&](int d) { progress(d - 1); }) : nullptr);
  } catch (...) {
    dst->Access = dstAccess;
    throw;
  }
  dst->Access = dstAccess;
  in.Release();
}

void RotateGeneric(TIEBitmap* bitmap, platform::TColor background, platform::TObject* sender,
                   const TIEProgressEvent& onProgress, double angle) {
  if (bitmap->IsEmpty()) return;
  if (IsMultipleOf90(angle)) return RotateQuarterTurnsInPlace(bitmap, QuarterTurns(angle));
  TIEBitmap result;
  RotateBitmap(bitmap, &result, background, sender, onProgress, angle);
  TakeRotated(bitmap, result,
              [&](TIEBitmap* a, TIEBitmap* d) { RotateBitmap(a, d, 0, nullptr, nullptr, angle); });
}

// ---- The component's operation ----

void TImagingProc::Rotate(double angle, bool antiAlias, int antialiasMode,
                          platform::TColor background) {
  if (angle == 0) return;
  if (!PrepareBitmap(ieAnyFormat)) return;
  if (AutoUndo) SaveUndoCaptioned(platform::Format("Rotate %.2f", angle), ieuImage);
  if (background == -1) background = Background();
  const TIEPixelFormat f = work_->PixelFormat();
  if (!antiAlias || (f != ie24RGB && f != ie1g))
    RotateGeneric(work_, background, this, OnProgress, angle);
  else if (f == ie24RGB && antialiasMode != 0 && !IsMultipleOf90(angle))
    RotateAntialiased24(work_, background, antialiasMode, this, OnProgress, angle);
  else
    ShearRotateBitmap(work_, true, this, OnProgress, TColorToTRGB(platform::ColorToRGB(background)),
                      angle);
  Update();
  DoFinishWork();
}

}  // namespace imaging

#include "imaging/formats/iecameraraw_develop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

// Half the length of the RGB vector, truncated. The sum of squares stays
// below 2^35, so it is exact in double; and its correctly rounded root
// falls short of the next whole number by far more than its rounding, so
// truncating it gives the exact whole part. The result stays below 56756.
inline uint16_t HalfMagnitude(const uint16_t* px) {
  const double r = px[0], g = px[1], b = px[2];
  return static_cast<uint16_t>(std::sqrt(r * r + g * g + b * b) * 0.5);
}

// The whole part of V (not negative) clipped to Top, without a library
// call or a branch per sample: clipping first makes the conversion's
// truncation safe. A NaN (an infinite factor on a zero sample) gives Top.
inline int Level(double v, double top) {
  return static_cast<int>(std::min(top, v));
}

}  // namespace

bool DevelopLinearRgb(uint16_t (*image)[4], int w, int h, int trim, bool deep, double gamma,
                      double bright, double clipShare, TIEBitmap& bitmap, int magX, int magY) {
  if (!image || trim < 0 || w <= 2 * trim || h <= 2 * trim || magX < 1 || magY < 1) return false;
  const int ow = w - 2 * trim, oh = h - 2 * trim;
  // The magnitudes of the border join the picture's scratch words but not
  // the histogram; each row is counted while it is still in the cache.
  std::vector<int64_t> histogram(8192, 0);
  for (int y = 0; y < h; ++y) {
    uint16_t(*row)[4] = image + int64_t{y} * w;
    for (int x = 0; x < w; ++x) row[x][3] = HalfMagnitude(row[x]);
    if (y < trim || y >= h - trim) continue;
    for (int x = trim; x < w - trim; ++x) ++histogram[row[x][3] >> 3];
  }
  const int64_t limit = static_cast<int64_t>(double(w) * h * clipShare);
  int v = 8191;
  for (int64_t sum = 0; v > 0; --v) {
    sum += histogram[v];
    if (sum > limit) break;
  }
  const double white = v > 0 ? v * 16.0 : 1.0;
  const double top = deep ? 65535.0 : 255.0;
  const double mul = bright * 442 / white * (deep ? 65535.0 / 255 : 1.0);
  std::vector<double> curve(65536);
  curve[0] = 0;
  // Never negative, so that neither are the levels (a negative brightness
  // gives black).
  for (int i = 1; i < 65536; ++i)
    curve[i] = std::max(0.0, std::pow(2.0 * i / white, gamma - 1) * mul);

  if (int64_t{ow} * magX > INT32_MAX || int64_t{oh} * magY > INT32_MAX ||
      !bitmap.Allocate(ow * magX, oh * magY, deep ? ieRGB48 : ie24RGB))
    return false;
  const int pixel = deep ? 6 : 3;
  for (int y = 0; y < oh; ++y) {
    uint8_t* first = bitmap.GetScanline(y * magY);
    uint8_t* out = first;
    const uint16_t(*src)[4] = image + int64_t{y + trim} * w + trim;
    for (int x = 0; x < ow; ++x) {
      const double k = curve[src[x][3]];
      uint8_t px[6];
      if (deep) {
        const uint16_t c[3] = {uint16_t(Level(src[x][0] * k, top)),
                               uint16_t(Level(src[x][1] * k, top)),
                               uint16_t(Level(src[x][2] * k, top))};
        std::memcpy(px, c, sizeof c);
      } else {
        px[0] = uint8_t(Level(src[x][2] * k, top));
        px[1] = uint8_t(Level(src[x][1] * k, top));
        px[2] = uint8_t(Level(src[x][0] * k, top));
      }
      for (int m = 0; m < magX; ++m, out += pixel) std::memcpy(out, px, pixel);
    }
    for (int m = 1; m < magY; ++m)
      std::memcpy(bitmap.GetScanline(y * magY + m), first, size_t(ow) * magX * pixel);
  }
  return true;
}

}  // namespace imaging

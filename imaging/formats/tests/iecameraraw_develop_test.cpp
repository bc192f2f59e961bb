#include "imaging/formats/iecameraraw_develop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"

using namespace imaging;

namespace {

// Red, green, blue and the scratch word of each pixel, as the raw library
// lays them out.
using Pixels = std::vector<std::array<uint16_t, 4>>;

static_assert(sizeof(std::array<uint16_t, 4>) == 8);

uint16_t (*Image(Pixels& p))[4] {
  return reinterpret_cast<uint16_t(*)[4]>(p.data());
}

// The development as first written, all in double precision with a root
// and a truncation per sample: the faster one must give the very same
// levels.
void DevelopAsBefore(Pixels& image, int w, int h, int trim, bool deep, double gamma, double bright,
                     double clipShare, std::vector<uint16_t>& out) {
  std::vector<int64_t> histogram(8192, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto& px = image[size_t(y) * w + x];
      const double r = px[0], g = px[1], b = px[2];
      const double m = std::min(65535.0, std::trunc(std::sqrt(r * r + g * g + b * b) / 2));
      px[3] = static_cast<uint16_t>(m);
      if (y >= trim && y < h - trim && x >= trim && x < w - trim) ++histogram[px[3] >> 3];
    }
  const int64_t limit = static_cast<int64_t>(double(w) * h * clipShare);
  int v = 8191;
  for (int64_t sum = 0; v > 0; --v) {
    sum += histogram[v];
    if (sum > limit) break;
  }
  const double white = v > 0 ? v * 16.0 : 1.0;
  const double maxOut = deep ? 65535.0 : 255.0;
  const double mul = bright * 442 / white * (deep ? 65535.0 / 255 : 1.0);
  out.clear();
  for (int y = trim; y < h - trim; ++y)
    for (int x = trim; x < w - trim; ++x) {
      const auto& px = image[size_t(y) * w + x];
      const double k = px[3] == 0 ? 0 : std::pow(2.0 * px[3] / white, gamma - 1) * mul;
      for (int i = 0; i < 3; ++i) out.push_back(uint16_t(std::min(maxOut, std::trunc(px[i] * k))));
    }
}

// Red, green, blue of every developed pixel, in reading order.
std::vector<uint16_t> Levels(TIEBitmap& b) {
  std::vector<uint16_t> out;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < b.Width(); ++x)
      if (b.PixelFormat() == ieRGB48) {
        uint16_t c[3];
        std::memcpy(c, row + x * 6, 6);
        out.insert(out.end(), {c[0], c[1], c[2]});
      } else {
        out.insert(out.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
      }
  }
  return out;
}

// Samples where a root is exact or nearly so (Pythagorean triples, their
// neighbours, the extremes), then a spread of dark to saturated pixels.
Pixels TestPixels(int w, int h) {
  Pixels p;
  for (uint16_t m = 1; m <= 16383; m = uint16_t(m * 3 + 1))
    for (int d : {-1, 0, 1}) p.push_back({uint16_t(3 * m + d), uint16_t(4 * m), 0, 0});
  for (uint16_t k : {0, 1, 2, 255, 256, 32767, 65534, 65535}) {
    p.push_back({k, k, k, 0});
    p.push_back({k, 0, 0, 0});
    p.push_back({0, k, 1, 0});
  }
  uint32_t seed = 99;
  while (p.size() < size_t(w) * h) {
    seed = seed * 1664525u + 1013904223u;
    const int scale = int(seed >> 28) + 1;  // dark to saturated
    std::array<uint16_t, 4> px{};
    for (int i = 0; i < 3; ++i) {
      seed = seed * 1664525u + 1013904223u;
      px[i] = uint16_t(std::min<uint32_t>(65535, (seed >> 16) * scale / 16));
    }
    p.push_back(px);
  }
  p.resize(size_t(w) * h);
  return p;
}

TEST(CameraRawDevelop, GivesTheLevelsOfTheDoublePrecisionFormula) {
  constexpr int w = 97, h = 61;
  struct Case {
    int trim;
    bool deep;
    double gamma, bright, clipShare;
  } cases[] = {
      {1, false, 0.6, 1.0, 0.01},  {1, true, 0.6, 1.0, 0.01},   {0, false, 0.6, 0.5, 0.005},
      {0, true, 1.0, 1.0, 0.01},   {1, false, 0.45, 2.0, 0.01}, {1, true, 2.2, 1.0, 0.005},
      {2, false, 1.0, 0.25, 0.01}, {0, true, 0.3, 3.0, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "trim " << c.trim << " deep " << c.deep << " gamma "
                                    << c.gamma << " bright " << c.bright);
    Pixels before = TestPixels(w, h), after = before;
    std::vector<uint16_t> want;
    DevelopAsBefore(before, w, h, c.trim, c.deep, c.gamma, c.bright, c.clipShare, want);
    TIEBitmap b;
    ASSERT_TRUE(
        DevelopLinearRgb(Image(after), w, h, c.trim, c.deep, c.gamma, c.bright, c.clipShare, b));
    ASSERT_EQ(b.Width(), w - 2 * c.trim);
    ASSERT_EQ(b.Height(), h - 2 * c.trim);
    EXPECT_EQ(b.PixelFormat(), c.deep ? ieRGB48 : ie24RGB);
    EXPECT_TRUE(before == after);  // the magnitudes left in the scratch words
    const std::vector<uint16_t> got = Levels(b);
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0u);
    // Not a picture of one level: the table spans black to bright, and to
    // clipped at full brightness.
    const int top = c.deep ? 65535 : 255;
    const auto [lo, hi] = std::minmax_element(got.begin(), got.end());
    EXPECT_EQ(*lo, 0);
    EXPECT_GT(*hi, top / 4);
    if (c.bright >= 1) {
      EXPECT_EQ(*hi, top);
    }
  }
}

TEST(CameraRawDevelop, ANegativeBrightnessGivesBlack) {
  Pixels p = TestPixels(40, 30);
  TIEBitmap b;
  ASSERT_TRUE(DevelopLinearRgb(Image(p), 40, 30, 1, false, 0.6, -1.0, 0.01, b));
  const std::vector<uint16_t> got = Levels(b);
  EXPECT_EQ(*std::max_element(got.begin(), got.end()), 0);
}

TEST(CameraRawDevelop, NothingInsideTheBorderIsRefused) {
  Pixels p = TestPixels(4, 3);
  TIEBitmap b(5, 5, ie24RGB);
  for (int trim : {2, 3})
    EXPECT_FALSE(DevelopLinearRgb(Image(p), 4, 3, trim, false, 0.6, 1.0, 0.01, b));
  EXPECT_EQ(b.Width(), 5);
  EXPECT_FALSE(DevelopLinearRgb(nullptr, 4, 3, 0, false, 0.6, 1.0, 0.01, b));
}

}  // namespace

#include "imaging/formats/iepalette.h"

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

uint32_t Key(TRGB c) {
  return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16;
}

int Luma(TRGB c) {
  return (c.r * 77 + c.g * 150 + c.b * 29) >> 8;
}

}  // namespace

TIEWriterPalette::TIEWriterPalette(TIEBitmap& bitmap, int maxColors) {
  const int w = bitmap.Width(), h = bitmap.Height();
  std::unordered_map<uint32_t, int> seen;
  bool fits = true;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TRGB c = bitmap.GetPixelRGB(x, y);
      if (c.r != c.g || c.g != c.b) gray_ = false;
      if (fits && seen.find(Key(c)) == seen.end()) {
        if (static_cast<int>(seen.size()) >= maxColors) {
          fits = false;
        } else {
          seen.emplace(Key(c), static_cast<int>(colors_.size()));
          colors_.push_back(c);
        }
      }
    }
  if (fits) {
    exact_ = true;
    index_ = std::move(seen);
    return;
  }
  colors_.clear();
  if (gray_) {
    for (int i = 0; i < maxColors; ++i) {
      auto v = static_cast<uint8_t>(maxColors > 1 ? i * 255 / (maxColors - 1) : 0);
      colors_.push_back(TRGB{v, v, v});
    }
  } else if (maxColors >= 256) {
    // Three bits of red and green, two of blue.
    for (int i = 0; i < 256; ++i)
      colors_.push_back(TRGB{static_cast<uint8_t>((i & 3) * 255 / 3),
                             static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7),
                             static_cast<uint8_t>(((i >> 5) & 7) * 255 / 7)});
  } else {
    // The sixteen colours of the classic display palette, then greys.
    static const uint8_t k16[16][3] = {
        {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
        {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
        {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};
    for (int i = 0; i < maxColors && i < 16; ++i)
      colors_.push_back(TRGB{k16[i][0], k16[i][1], k16[i][2]});
    for (int i = 16; i < maxColors; ++i) colors_.push_back(colors_[i % 16]);
  }
}

int TIEWriterPalette::Nearest(TRGB c) const {
  int best = 0, bestD = INT32_MAX;
  for (int i = 0; i < static_cast<int>(colors_.size()); ++i) {
    const TRGB& p = colors_[i];
    int d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

int TIEWriterPalette::RGBToIndex(TRGB c) {
  auto it = index_.find(Key(c));
  if (it != index_.end()) return it->second;
  int i = Nearest(c);
  if (index_.size() < 65536) index_.emplace(Key(c), i);
  return i;
}

bool ConvertTwoColorsTo1BitCopy(TIEBitmap& source, TIEBitmap& dest, TRGB& dark, TRGB& light) {
  const int w = source.Width(), h = source.Height();
  TRGB c[2];
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TRGB p = source.GetPixelRGB(x, y);
      if ((n > 0 && p == c[0]) || (n > 1 && p == c[1])) continue;
      if (n == 2) return false;
      c[n++] = p;
    }
  if (n != 2) return false;
  if (Luma(c[0]) > Luma(c[1]) || (Luma(c[0]) == Luma(c[1]) && Key(c[0]) > Key(c[1])))
    std::swap(c[0], c[1]);
  if (!dest.Allocate(w, h, ie1g)) return false;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dest.GetScanline(y);
    std::fill(d, d + dest.RowLen(), 0);
    for (int x = 0; x < w; ++x)
      if (source.GetPixelRGB(x, y) == c[1]) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  dark = c[0];
  light = c[1];
  return true;
}

void ConvertTo1BitThreshold(TIEBitmap& source, TIEBitmap& dest) {
  const int w = source.Width(), h = source.Height();
  if (!dest.Allocate(w, h, ie1g)) return;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dest.GetScanline(y);
    std::fill(d, d + dest.RowLen(), 0);
    for (int x = 0; x < w; ++x)
      if (Luma(source.GetPixelRGB(x, y)) >= 128) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

bool ConvertTo24Copy(TIEBitmap& source, TIEBitmap& dest) {
  const int w = source.Width(), h = source.Height();
  if (!dest.Allocate(w, h, ie24RGB)) return false;
  for (int y = 0; y < h; ++y) {
    TRGB* d = reinterpret_cast<TRGB*>(dest.GetScanline(y));
    for (int x = 0; x < w; ++x) d[x] = source.GetPixelRGB(x, y);
  }
  return true;
}

}  // namespace imaging

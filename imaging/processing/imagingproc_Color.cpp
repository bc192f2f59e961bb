// Colour adjustments: every per-pixel step is a lookup in tables built once
// per call.
#include "imaging/processing/imagingproc_Color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_color.h"

namespace imaging {

namespace {

inline int Clamp255(int v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Rounds halves to even (the default floating-point rounding mode).
inline int Nearest(double v) {
  return static_cast<int>(std::nearbyint(v));
}

inline int GrayOf(int r, int g, int b) {
  return (r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100;
}

// Limits the box to the bitmap; false when nothing is left.
bool ClipBox(TIEBitmap* bitmap, int& x1, int& y1, int& x2, int& y2) {
  // The right and lower limits are exclusive. The arguments are changed even when the result is
  // false, so the callers stop there and do not use them.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bitmap->Width());
  y2 = std::min(y2, bitmap->Height());
  return x1 < x2 && y1 < y2;
}

// Progress after the r-th row of the box (from 1): trunc(r * 100 / (rows - 0.5)).
inline void BoxRowDone(TIEProgressRecord* progress, int r, int rows) {
  if (!progress) return;
  // The step is set up on the first row, so the box functions need no separate start call; their
  // rows must therefore be counted from 1. The half in the divisor keeps it above zero for a box
  // of one row.
  if (r == 1) {
    progress->Step = 100.0 / (rows - 1 + 0.5);
    progress->Value = -1;
  }
  IEProgressStep(*progress, r);
}

}  // namespace

// ---- Grey and contrast ----

void ConvertToGrayBox(TIEBitmap* bitmap, int x1, int y1, int x2, int y2,
                      TIEProgressRecord* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB || !ClipBox(bitmap, x1, y1, x2, y2)) return;
  for (int y = y1; y < y2; ++y) {
    uint8_t* p = bitmap->GetScanline(y) + x1 * 3;
    for (int x = x1; x < x2; ++x, p += 3) {
      const uint8_t v = static_cast<uint8_t>(GrayOf(p[2], p[1], p[0]));
      p[0] = p[1] = p[2] = v;
    }
    BoxRowDone(progress, y - y1 + 1, y2 - y1);
  }
}

void ContrastBox(TIEBitmap* bitmap, double amount, int x1, int y1, int x2, int y2,
                 TIEProgressRecord* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB) return;
  // The means come from the whole picture, also when only a box changes.
  int m[3];
  // The means are stored in the byte order of a pixel, blue at 0 and red at 2, so that m[c]
  // belongs to p[c]. They are taken before the box is clipped and before any pixel changes.
  ChannelMeans(bitmap, m[2], m[1], m[0]);
  if (!ClipBox(bitmap, x1, y1, x2, y2)) return;
  // The factor stretches levels about the channel's mean: 0 gives 1 and changes nothing, 10 gives
  // 2, -25 gives 0.5 and -100 gives 0, a flat mean. With k = 2 and a mean of 100, level 120
  // becomes 140 and level 30 would be -40, which is limited to 0.
  const double k = amount >= 0 ? amount / 10 + 1 : 1 - std::sqrt(-amount) / 10;
  uint8_t table[3][256];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i)
      table[c][i] = static_cast<uint8_t>(Clamp255(Nearest((i - m[c]) * k + m[c])));
  for (int y = y1; y < y2; ++y) {
    uint8_t* p = bitmap->GetScanline(y) + x1 * 3;
    for (int x = x1; x < x2; ++x, p += 3) {
      p[0] = table[0][p[0]];
      p[1] = table[1][p[1]];
      p[2] = table[2][p[2]];
    }
    BoxRowDone(progress, y - y1 + 1, y2 - y1);
  }
}

void BuildBCSTables(TBCSTables& t, int brightness, int contrast, int saturation) {
  // Both factors are in 1/256 units, so a setting of 0 gives 256. Brightness 50 gives 384, and
  // level 100 then becomes (38400 - 128) / 256 = 149 before the contrast curve is applied.
  const int bf = static_cast<int>(std::trunc((brightness / 100.0 + 1) * 256));
  const int sf = static_cast<int>(std::trunc((saturation / 100.0 + 1) * 256));
  // At 100 the cosine below would be practically zero and its inverse huge. 99 still gives a steep
  // slope of about 64.
  if (contrast == 100) contrast = 99;
  // The contrast curve turns about level 170, so that -100 gives a flat 170.
  const double f =
      contrast > 0 ? 1 / std::cos(contrast * M_PI / 200) : std::cos(contrast * 0.015708);
  uint8_t tc[256];
  for (int i = 0; i < 256; ++i)
    tc[i] = static_cast<uint8_t>(Clamp255(Nearest((i - 170) * f + 170)));
  for (int j = 0; j < 256; ++j) t.Level[j] = tc[Clamp255((j * bf + 256 - bf) / 256)];
  // Weight and Delta together scale a sample's distance from the pixel's average. At saturation 0
  // Weight[i] is i + 1 and Delta is -1, so samples come back unchanged. At 100, with an average of
  // 100, Delta is 100 - 202 = -102, and a sample of 120 gives 242 - 102 = 140: its distance of 20
  // has doubled. At -100 the weights are 0 and every channel takes the average.
  for (int i = 0; i < 256; ++i) t.Weight[i] = (sf * (i + 1)) >> 8;
  for (int s = 0; s < 766; ++s) t.Delta[s] = s / 3 - t.Weight[s / 3];
}

void AdjustBrightnessContrastSaturationBitmap(TIEBitmap* bitmap, int brightness, int contrast,
                                              int saturation, TIEProgressRecord* progress) {
  if (!bitmap || bitmap->PixelFormat() != ie24RGB) return;
  TBCSTables t;
  BuildBCSTables(t, brightness, contrast, saturation);
  const int w = bitmap->Width(), h = bitmap->Height();
  if (progress) IEProgressBegin(*progress, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bitmap->GetScanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // The sum reaches at most 765, the last entry of Delta. It must be read before p[0] is
      // overwritten, because all three channels need the pixel's old average.
      const int d = t.Delta[p[0] + p[1] + p[2]];
      p[0] = t.Level[Clamp255(d + t.Weight[p[0]])];
      p[1] = t.Level[Clamp255(d + t.Weight[p[1]])];
      p[2] = t.Level[Clamp255(d + t.Weight[p[2]])];
    }
    if (progress) IEProgressStep(*progress, y);
  }
}

// ---- Negative ----

void InvertBuffer(uint8_t* buffer, int64_t length) {
  for (int64_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

void InvertBitmapBits(TIEBitmap* bitmap) {
  if (!bitmap) return;
  // The bits are flipped row by row without regard to the pixel format; NegativeBox is the one
  // that treats palettes, floats, CMYK and Lab by their meaning.
  const int h = bitmap->Height(), len = bitmap->RowLen();
  for (int y = 0; y < h; ++y) InvertBuffer(bitmap->GetScanline(y), len);
}

void NegativeBox(TIEBitmap* bitmap, int x1, int y1, int x2, int y2, TIEProgressRecord* progress) {
  if (!bitmap) return;
  const TIEPixelFormat f = bitmap->PixelFormat();
  // With a palette the colours are inverted and the pixel indices stay, so the whole picture
  // changes whatever the box, and no progress is reported.
  if (f == ie8p) {
    for (int i = 0; i < bitmap->GetPaletteLength(); ++i) {
      const TRGB c = bitmap->GetPaletteEntry(i);
      bitmap->SetPaletteEntry(i,
                              TRGB{static_cast<uint8_t>(255 - c.b), static_cast<uint8_t>(255 - c.g),
                                   static_cast<uint8_t>(255 - c.r)});
    }
    return;
  }
  if (!ClipBox(bitmap, x1, y1, x2, y2)) return;
  for (int y = y1; y < y2; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    switch (f) {
      case ie1g: {
        // Whole bytes at once, the partial bytes at both ends bit by bit.
        int x = x1;
        // For x1 = 3 and x2 = 21 this loop flips pixels 3 to 7, the next one byte 1 (8 to 15) and
        // the last one pixels 16 to 20. A box inside a single byte, such as 2 to 5, is finished
        // here and the other two loops do nothing.
        for (; x < x2 && (x & 7); ++x) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
        for (; x + 8 <= x2; x += 8) row[x >> 3] = static_cast<uint8_t>(~row[x >> 3]);
        for (; x < x2; ++x) row[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      }
      case ie8g:
        InvertBuffer(row + x1, x2 - x1);
        break;
      case ie24RGB:
        InvertBuffer(row + x1 * 3, int64_t{x2 - x1} * 3);
        break;
      case ie32RGB:
        // The fourth byte of each pixel is stepped over and keeps its value, so the pixels cannot
        // be inverted as one run.
        for (int x = x1; x < x2; ++x) InvertBuffer(row + x * 4, 3);
        break;
      case ie16g:
      case ieRGB48: {
        // 65535 - v is the bitwise NOT of a 16-bit word, whatever its byte order.
        const int n = f == ie16g ? 2 : 6;
        InvertBuffer(row + int64_t{x1} * n, int64_t{x2 - x1} * n);
        break;
      }
      case ie32f:
        // The negative mirrors about 0.5, so 0.25 becomes 0.75. Values outside 0 to 1 are not
        // limited: 1.5 becomes -0.5. The copies through memcpy avoid any demand on the row's
        // alignment.
        for (int x = x1; x < x2; ++x) {
          float v;
          std::memcpy(&v, row + x * 4, 4);
          v = 1 - v;
          std::memcpy(row + x * 4, &v, 4);
        }
        break;
      case ieCMYK:
        // The pixel is turned into RGB, inverted there and turned back, since flipping the ink
        // bytes would not give the negative of the colour shown. RGBToCMYK takes the colour packed
        // with blue in the low byte.
        for (int x = x1; x < x2; ++x) {
          TCMYK c;
          std::memcpy(&c, row + x * 4, 4);
          TRGB rgb;
          CMYKToRGB(c, rgb);
          c = RGBToCMYK(uint32_t(255 - rgb.b) | uint32_t(255 - rgb.g) << 8 |
                        uint32_t(255 - rgb.r) << 16);
          std::memcpy(row + x * 4, &c, 4);
        }
        break;
      case ieCIELab:
        for (int x = x1; x < x2; ++x) {
          TCIELab lab;
          std::memcpy(&lab, row + x * 3, 3);
          TRGB rgb = CIELabToRGB(lab);
          rgb = TRGB{static_cast<uint8_t>(255 - rgb.b), static_cast<uint8_t>(255 - rgb.g),
                     static_cast<uint8_t>(255 - rgb.r)};
          lab = RGBToCIELab(rgb);
          std::memcpy(row + x * 3, &lab, 3);
        }
        break;
      default:
        return;
    }
    BoxRowDone(progress, y - y1 + 1, y2 - y1);
  }
}

// ---- Means, histograms, channel order ----

void MatchHistogram(TIEBitmap* reference, TIEBitmap* bitmap) {
  if (!reference || !bitmap || reference->PixelFormat() != ie24RGB) return;
  if (reference->Width() <= 0 || reference->Height() <= 0 || bitmap->Width() <= 0 ||
      bitmap->Height() <= 0)
    return;
  const TIEPixelFormat f = bitmap->PixelFormat();
  if (f != ie24RGB && f != ieRGB48) return;
  const int rw = reference->Width(), rh = reference->Height();
  const int w = bitmap->Width(), h = bitmap->Height();
  int64_t refHist[3][256] = {};
  for (int y = 0; y < rh; ++y) {
    const uint8_t* p = reference->GetScanline(y);
    for (int x = 0; x < rw; ++x, p += 3)
      for (int c = 0; c < 3; ++c) ++refHist[c][p[c]];
  }
  const double n = static_cast<double>(rw) * rh, pixels = static_cast<double>(w) * h;
  // Channel c in storage terms: 0 blue, 1 green, 2 red. In ieRGB48 pixels
  // the words are red, green, blue, so blue is word 2.
  auto sampleAt = [&](uint8_t* row, int x, int c) -> uint8_t* {
    return f == ie24RGB ? row + x * 3 + c : row + x * 6 + (2 - c) * 2;
  };
  // A 16-bit sample is counted by its high byte, so both formats use the same 256 levels and the
  // same table.
  auto levelOf = [&](const uint8_t* s) -> int {
    if (f == ie24RGB) return *s;
    uint16_t v;
    std::memcpy(&v, s, 2);
    return v >> 8;
  };
  for (int c = 0; c < 3; ++c) {
    int64_t hist[256] = {};
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bitmap->GetScanline(y);
      for (int x = 0; x < w; ++x) ++hist[levelOf(sampleAt(row, x, c))];
    }
    // Equalize the channel, then invert the reference's equalization: one
    // table from the old level to the final one.
    double ref[256];
    int64_t acc = 0, accRef = 0;
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
      accRef += refHist[c][i];
      // The running total scaled to 255 never falls as i grows and ends at about 255. It is the
      // level that equalizing would give to level i of the reference.
      ref[i] = 255.0 / n * static_cast<double>(accRef);
    }
    uint8_t inverse[256];
    for (int i = 0; i < 256; ++i) {
      int best = 0;
      double bestDist = std::fabs(i - ref[0]);
      // The inverse picks the reference level whose equalized value is nearest. Equalized values
      // can repeat where the reference lacks levels; the strict comparison then keeps the lowest
      // one.
      for (int j = 1; j < 256; ++j) {
        const double d = std::fabs(i - ref[j]);
        if (d < bestDist) {
          bestDist = d;
          best = j;
        }
      }
      inverse[i] = static_cast<uint8_t>(best);
    }
    for (int i = 0; i < 256; ++i) {
      acc += hist[i];
      // The cast cuts the fraction off: if half of the pixels lie at or below level i, eq is 127,
      // and the pixel takes the reference level closest to 127.
      const int eq = std::min(255, static_cast<int>(static_cast<double>(acc) * 255 / pixels));
      map[i] = inverse[eq];
    }
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bitmap->GetScanline(y);
      for (int x = 0; x < w; ++x) {
        uint8_t* s = sampleAt(row, x, c);
        if (f == ie24RGB) {
          *s = map[*s];
        } else {
          // The factor 257 repeats the byte in both halves of the word, so 255 becomes 65535 and
          // 128 becomes 32896. A 48-bit channel is left with at most 256 different values.
          const uint16_t v = static_cast<uint16_t>(map[levelOf(s)] * 257);
          std::memcpy(s, &v, 2);
        }
      }
    }
  }
}

void ReorderChannels(TIEBitmap* bitmap, const std::string& order, platform::TObject* sender,
                     const TIEProgressEvent& onProgress) {
  if (!bitmap || order.size() < 3) return;
  const TIEPixelFormat f = bitmap->PixelFormat();
  if (f != ie24RGB && f != ieRGB48) return;
  // Source of each storage channel (0 blue, 1 green, 2 red) or -1 for zero.
  int src[3];
  // The first letter names the source of blue, the second of green, the third of red. \"BGR\"
  // therefore changes nothing, \"RGB\" swaps red and blue, and \"0GR\" clears blue. Small letters
  // work too, and characters after the third are ignored. An unknown character returns here,
  // before any pixel has changed.
  for (int i = 0; i < 3; ++i) {
    switch (std::toupper(static_cast<unsigned char>(order[i]))) {
      case 'B':
        src[i] = 0;
        break;
      case 'G':
        src[i] = 1;
        break;
      case 'R':
        src[i] = 2;
        break;
      case '0':
        src[i] = -1;
        break;
      default:
        return;
    }
  }
  const int w = bitmap->Width(), h = bitmap->Height();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    for (int x = 0; x < w; ++x) {
      if (f == ie24RGB) {
        uint8_t* p = row + x * 3;
        // The old samples are copied first: in a swap, a sample already overwritten is still
        // needed as the source of another.
        const uint8_t old[3] = {p[0], p[1], p[2]};
        for (int i = 0; i < 3; ++i) p[i] = src[i] < 0 ? 0 : old[src[i]];
      } else {
        uint16_t words[3];
        std::memcpy(words, row + x * 6, 6);
        // Words are red, green, blue: channel c lives in word 2 - c.
        const uint16_t old[3] = {words[2], words[1], words[0]};
        for (int i = 0; i < 3; ++i) words[2 - i] = src[i] < 0 ? 0 : old[src[i]];
        std::memcpy(row + x * 6, words, 6);
      }
    }
    if (onProgress) onProgress(sender, static_cast<int>(static_cast<int64_t>(y) * 100 / h));
  }
}

// ---- 3x3 convolution ----

namespace {

// Each entry holds the three rows of weights and then the divisor. Where the weights add up to the
// divisor, flat areas keep their level. \"Edges\" adds up to 0 and turns them black, and \"Low
// Pass 1\" divides a sum of 9 by 10, so a flat 100 becomes 90.
const TIEFilter kFilters[IEPredefinedFilterCount] = {
    {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, 0},     {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 9},
    {{{1, 1, 1}, {1, -8, 1}, {1, 1, 1}}, 1},    {{{-1, 0, 1}, {-1, 1, 1}, {-1, 0, 1}}, 1},
    {{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}, 1}, {{{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}, 1},
    {{{1, -2, 1}, {-2, 5, -2}, {1, -2, 1}}, 1}, {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 10},
    {{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}, 16},
};
// The names are matched to kFilters by position, so both lists must keep the same order.
const char* const kFilterNames[IEPredefinedFilterCount] = {
    "None",        "Blur",        "Edges",      "Emboss",     "High Pass 1",
    "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2",
};

}  // namespace

const TIEFilter& PredefinedFilter(int index) {
  // An index outside the list gives the nearest end instead of an error: -1 yields the first
  // filter.
  return kFilters[std::clamp(index, 0, IEPredefinedFilterCount - 1)];
}

const char* PredefinedFilterName(int index) {
  return kFilterNames[std::clamp(index, 0, IEPredefinedFilterCount - 1)];
}

void Convolve3x3Gray(TIEBitmap* bitmap, const TIEFilter& filter, int x1, int y1, int x2, int y2) {
  if (!bitmap || bitmap->PixelFormat() != ie8g || !ClipBox(bitmap, x1, y1, x2, y2)) return;
  const int w = bitmap->Width(), h = bitmap->Height();
  // The first predefined filter has a divisor of 0, which counts as 1 here, so it returns the
  // picture unchanged.
  const int divisor = filter.Divisor == 0 ? 1 : filter.Divisor;
  std::vector<int32_t> tables(9 * 256);
  for (int k = 0; k < 9; ++k)
    for (int v = 0; v < 256; ++v) tables[k * 256 + v] = filter.Values[k / 3][k % 3] * v;
  // Results go to a buffer first: the rows above are still read unchanged.
  std::vector<uint8_t> out(static_cast<size_t>(x2 - x1) * (y2 - y1));
  for (int y = y1; y < y2; ++y) {
    // Beyond the picture the edge row is repeated, and the columns below do the same. The same row
    // may then be asked for twice, and the three FreeRow calls repeat the same arguments so that
    // each GetRow has its counterpart. Neighbours outside the box are read too, as long as they
    // lie in the picture.
    const uint8_t* rows[3] = {bitmap->GetRow(std::max(y - 1, 0)), bitmap->GetRow(y),
                              bitmap->GetRow(std::min(y + 1, h - 1))};
    for (int x = x1; x < x2; ++x) {
      const int cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, w - 1)};
      int32_t s = 0;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s += tables[(r * 3 + c) * 256 + rows[r][cols[c]]];
      // The sum counts by its size, not its sign. With \"Edges\", a sample of 110 among eight of
      // 100 gives 800 - 880 = -80 and is stored as 80, not cut to 0.
      out[static_cast<size_t>(y - y1) * (x2 - x1) + (x - x1)] =
          static_cast<uint8_t>(Clamp255(std::abs(s) / divisor));
    }
    bitmap->FreeRow(std::max(y - 1, 0));
    bitmap->FreeRow(y);
    bitmap->FreeRow(std::min(y + 1, h - 1));
  }
  // The box is written back only when all its results are ready, since each row is also the upper
  // neighbour of the next.
  for (int y = y1; y < y2; ++y)
    std::memcpy(bitmap->GetScanline(y) + x1, &out[static_cast<size_t>(y - y1) * (x2 - x1)],
                x2 - x1);
}

// ---- HSL ----

void RGBToHSL(uint32_t color, double& hue, double& saturation, double& lightness) {
  const double r = ((color >> 16) & 255) / 255.0, g = ((color >> 8) & 255) / 255.0,
               b = (color & 255) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  lightness = (mx + mn) / 2;
  // A grey has no hue, and d would be zero in the divisions below, so hue and saturation are set
  // to 0 here.
  if (mx == mn) {
    hue = saturation = 0;
    return;
  }
  const double d = mx - mn;
  saturation = lightness >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
  // The hue is counted in sixths of the circle from the strongest channel: red at 0, green at 2,
  // blue at 4. Red with more blue than green comes out negative and is moved up a turn: for r = 1,
  // g = 0, b = 0.5 it is -0.5 / 6, which becomes about 0.917.
  if (mx == r)
    hue = (g - b) / d;
  else if (mx == g)
    hue = 2 + (b - r) / d;
  else
    hue = 4 + (r - g) / d;
  hue /= 6;
  if (hue < 0) hue += 1;
}

namespace {

double HueChannel(double m1, double m2, double h) {
  // HSLToRGB shifts the hue by a third either way, so it can leave 0 to 1 by less than one turn.
  // The channel then rises from m1 to m2 in the first sixth, stays at m2 up to a half, falls back
  // by two thirds and rests at m1.
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
  if (2 * h < 1) return m2;
  if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

inline uint8_t UnitToByte(double v) {
  return static_cast<uint8_t>(Clamp255(Nearest(v * 255)));
}

}  // namespace

TRGB HSLToRGB(double hue, double saturation, double lightness) {
  // One turn is added or taken off at most, so 1.25 becomes 0.25; a hue farther out is not brought
  // fully into the range.
  if (hue < 0) hue += 1;
  if (hue > 1) hue -= 1;
  saturation = std::clamp(saturation, 0.0, 1.0);
  lightness = std::clamp(lightness, 0.0, 1.0);
  if (saturation == 0) {
    const uint8_t v = UnitToByte(lightness);
    return TRGB{v, v, v};
  }
  // m2 is the highest channel level and m1 the lowest, and the lightness is their mean. Hue 0 with
  // saturation 1 and lightness 0.5 gives m2 = 1 and m1 = 0: red, read a third further on, takes 1,
  // while green and blue take 0.
  const double m2 = lightness <= 0.5 ? lightness * (1 + saturation)
                                     : lightness + saturation - lightness * saturation;
  const double m1 = 2 * lightness - m2;
  return TRGB{UnitToByte(HueChannel(m1, m2, hue - 1.0 / 3)), UnitToByte(HueChannel(m1, m2, hue)),
              UnitToByte(HueChannel(m1, m2, hue + 1.0 / 3))};
}

}  // namespace imaging

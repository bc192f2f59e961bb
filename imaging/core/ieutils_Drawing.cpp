/*
 * Draws rectangle shadows and crop shading, generates grey backgrounds, and handles grey palettes
 * and text extents. The two shadow functions share one strip painter, which works in across and
 * along coordinates and gets a lambda that maps them to x and y. Its pixels then go through
 * TShadowTarget, which writes bitmap memory where it can and falls back to the canvas. Both
 * backgrounds take their grey levels from MakeGaussianCurve.
 */
#include "imaging/core/ieutils_Drawing.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

// A pixel of the shadow strip: through the bitmap's rows where it lies
// inside, else through the canvas.
class TShadowTarget {
 public:
  TShadowTarget(platform::TCanvas& canvas, platform::TBitmap* bitmap)
      : canvas_(canvas), bitmap_(bitmap) {
    // Stays 0 without a bitmap or below 24 bits per pixel; At then returns null and every pixel
    // takes the canvas path.
    bytes_ = bitmap && bitmap->BitsPerPixel() >= 24 ? bitmap->BitsPerPixel() / 8 : 0;
  }
  // Each channel times Factor, cut toward zero.
  void Darken(int x, int y, double factor) {
    if (uint8_t* p = At(x, y)) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * factor);
      return;
    }
    const platform::TColor c = platform::ColorToRGB(canvas_.Pixel(x, y));
    canvas_.SetPixel(x, y,
                     platform::RGB(static_cast<uint8_t>(platform::GetRValue(c) * factor),
                                   static_cast<uint8_t>(platform::GetGValue(c) * factor),
                                   static_cast<uint8_t>(platform::GetBValue(c) * factor)));
  }
  void Grey(int x, int y, uint8_t v) {
    if (uint8_t* p = At(x, y)) {
      p[0] = p[1] = p[2] = v;
      return;
    }
    canvas_.SetPixel(x, y, platform::RGB(v, v, v));
  }

 private:
  uint8_t* At(int x, int y) {
    if (!bytes_ || x < 0 || y < 0 || x >= bitmap_->Width() || y >= bitmap_->Height())
      return nullptr;
    return bitmap_->ScanLine(y) + x * bytes_;
  }
  platform::TCanvas& canvas_;
  platform::TBitmap* bitmap_;
  int bytes_ = 0;
};

// The shadow strip with its across axis (A, the strip's width) and along
// axis (B) and Put(a, b) addressing a pixel; Right and Bottom differ only
// in which axis is which.
template <class Put>
void PaintShadowStrip(int a1, int a2, int b1, int b2, int style, TShadowTarget& target, Put put) {
  const int w = a2 - a1 + 1;
  if (w < 1) return;
  if (style == 2) {
    for (int i = 0; i < w; ++i) {
      // l falls from 3 at the inner edge towards 0 at the outer one, so the shadow fades outwards.
      // For w = 6 the factor is exp(-1.6), about 0.20, at i = 0 and about 0.87 at i = 5.
      const double l = (w - i) / (w / 3.0);
      const double factor = std::exp(-0.1 - l * l / 6);
      // The strip starts w pixels along, which offsets the shadow from the rectangle's corner. Its
      // far end moves one pixel per step: with w = 4 and b2 = 100, i = 0 ends at 99 and i = 3 at
      // 102.
      for (int b = b1 + w; b <= b2 - w + 3 + i; ++b)
        put(a1 + i, b, [&](int x, int y) { target.Darken(x, y, factor); });
    }
  } else if (style == 3) {
    const int h = b2 - b1 + 1;
    for (int i = 0; i <= h; ++i) {
      // Fades along the strip, from 255 at i = 0 to 12 at i = h.
      const int level = std::min(255, static_cast<int>(255 * std::exp(-3.0 * i / h)));
      // Near the far end the start moves in by one pixel per row, cutting the corner diagonally:
      // with h = 20 and w = 4, row 17 starts at j = 0 and row 20 at j = 3.
      for (int j = std::max(0, i - (h - w + 1)); j <= w; ++j) {
        // Across the strip the grey rises from 93 at j = 0 to 255 at j = w. The lighter of the two
        // ramps wins, so the first row is white throughout.
        const int v =
            std::max(static_cast<int>(255 * std::exp(static_cast<double>(j) / w - 1)), level);
        put(a1 + j, b1 + i, [&](int x, int y) { target.Grey(x, y, static_cast<uint8_t>(v)); });
      }
    }
  }
}

}  // namespace

void PaintShadowRight(platform::TCanvas& canvas, platform::TBitmap* bitmap, int x1, int y1, int x2,
                      int y2, int style) {
  if (style == 1) {
    canvas.FillRect(platform::Rect(x1, y1 + (x2 - x1 + 1), x2, y2 + 1));
    return;
  }
  TShadowTarget target(canvas, bitmap);
  PaintShadowStrip(x1, x2, y1, y2, style, target, [](int a, int b, auto f) { f(a, b); });
}

void PaintShadowBottom(platform::TCanvas& canvas, platform::TBitmap* bitmap, int x1, int y1, int x2,
                       int y2, int style) {
  if (style == 1) {
    canvas.FillRect(platform::Rect(x1 + (y2 - y1 + 1), y1, x2 + 1, y2));
    return;
  }
  TShadowTarget target(canvas, bitmap);
  // The rows are the across axis here, so the lambda swaps the pair back into x, y order.
  PaintShadowStrip(y1, y2, x1, x2, style, target, [](int a, int b, auto f) { f(b, a); });
}

void ShadeOutsideRect(platform::TCanvas& canvas, int left, int top, int width, int height, int x1,
                      int y1, int x2, int y2) {
  if (x1 >= x2 || y1 >= y2) return;
  QPainter* p = canvas.Painter();
  if (!p) return;
  const QColor shade(0, 0, 0, 150);
  auto band = [&](int l, int t, int r, int b) {
    // A band without extent is skipped, as happens when the inner rectangle reaches beyond the
    // outer edge on that side.
    if (r > l && b > t) p->fillRect(l, t, r - l, b - t, shade);
  };
  const int right = left + width + 1, bottom = top + height + 1;
  // The side bands take the full height; the upper and lower bands then fill just the columns
  // between them.
  band(left, top, x1 + 2, bottom);
  band(x2, top, right, bottom);
  band(x1 + 1, top, x2 + 1, y1 + 2);
  band(x1 + 1, y2 + 1, x2 + 1, bottom);
}

// Sigma multiplies t, so a larger value gives a narrower bell. Dividing by the largest sample
// makes the peak exactly High, while the ends stay above Low by whatever the bell has left there.
// A count of zero or less gives an empty vector.
std::vector<double> MakeGaussianCurve(int count, double low, double high, double sigma) {
  std::vector<double> v(std::max(count, 0));
  double top = 0;
  for (int k = 0; k < count; ++k) {
    // Runs from -1 to just under 1; for an even count the peak falls on k = count / 2.
    const double t = 2.0 * k / count - 1;
    v[k] = std::exp(-0.5 * sigma * sigma * t * t) / (sigma * std::sqrt(2 * std::numbers::pi));
    top = std::max(top, v[k]);
  }
  for (double& x : v) x = x / top * (high - low) + low;
  return v;
}

namespace {

void Size24(platform::TBitmap& bitmap, int width, int height) {
  bitmap.SetPixelFormat(platform::pf24bit);
  bitmap.SetSize(width, height);
}

}  // namespace

TIEDialogsBackground IEDialogsBackground = iedbPlain;

void MakeStripedBitmap(platform::TBitmap& bitmap, int width, int height) {
  Size24(bitmap, width, height);
  // With so small a sigma the bell is nearly flat: the four rows come out as 240, 251, 255 and
  // 251.
  const std::vector<double> curve = MakeGaussianCurve(4, 130, 255, 0.5);
  for (int y = 0; y < height; ++y)
    std::fill_n(bitmap.ScanLine(y), 3 * width, static_cast<uint8_t>(curve[y % 4]));
}

void MakeNoisyGradientBitmap(platform::TBitmap& bitmap, int width, int height) {
  Size24(bitmap, width, height);
  const std::vector<double> curve = MakeGaussianCurve(width, 160, 208, 3);
  std::minstd_rand random(std::random_device{}());
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int noise = 0, run = 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, p += 3) {
      // The noise level holds for a random run of pixels.
      if (++run > below(width) + 100) {
        noise = below(11);
        run = 0;
      }
      // The curve peaks at 208 and the noise at 10, so the sum stays within a byte.
      p[0] = p[1] = p[2] = static_cast<uint8_t>(static_cast<int>(curve[x]) + noise);
    }
  }
}

void SetGrayPalette(platform::TBitmap& bitmap) {
  std::vector<platform::TPaletteEntry> grey(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    grey[i] = {v, v, v, 0};
  }
  bitmap.SetPaletteEntries(0, 256, grey.data());
}

// Compares the entries with their own index, so a reversed grey ramp answers false. A bitmap that
// yields no entries answers true.
bool IsGrayPalette(const platform::TBitmap& bitmap) {
  std::vector<platform::TPaletteEntry> table(bitmap.PaletteSize());
  const int n = bitmap.GetPaletteEntries(0, static_cast<int>(table.size()), table.data());
  for (int i = 0; i < n; ++i)
    if (table[i].peRed != i || table[i].peGreen != i || table[i].peBlue != i) return false;
  return true;
}

void CopyPaletteFromTBitmap(const platform::TBitmap& bitmap, TIEBitmap* dest) {
  if (bitmap.BitsPerPixel() != 8 || dest->PixelFormat() != ie8p) return;
  std::vector<platform::TPaletteEntry> table(bitmap.PaletteSize());
  // The shorter table sets the count; further entries of the destination keep their colours.
  const int n = std::min(bitmap.GetPaletteEntries(0, static_cast<int>(table.size()), table.data()),
                         dest->GetPaletteLength());
  for (int i = 0; i < n; ++i)
    dest->SetPaletteEntry(i, TRGB{table[i].peBlue, table[i].peGreen, table[i].peRed});
}

int WideTextWidth(platform::TCanvas& canvas, const std::u16string& text) {
  return canvas.TextWidth(QString::fromStdU16String(text).toStdString());
}

int WideTextHeight(platform::TCanvas& canvas, const std::u16string& text) {
  return canvas.TextHeight(QString::fromStdU16String(text).toStdString());
}

bool IsPrimaryMouseButtonDown() {
  // The window system hands over buttons already swapped for left-handed
  // users: the primary one is Qt's left button.
  return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

}  // namespace imaging

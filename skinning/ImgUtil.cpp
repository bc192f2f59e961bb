/*
 * Mixes colours, paints gradients and rewrites the pixels of skin bitmaps. GradientFillRect
 * resolves its colours, gets a slot from GetGradient, which searches the shared cache before
 * computing a new entry, and paints one band per cached colour. The cache is a function-local
 * static without locking, and its slots are overwritten in turn. The bitmap routines first convert
 * to 24 bits per pixel; flips and turns all go through Remap and differ only in the function that
 * names the source pixel.
 */
#include "skinning/ImgUtil.h"

#include <array>
#include <cassert>
#include <cmath>
#include <utility>

namespace skinning {

using platform::TBitmap;
using platform::TCanvas;
using platform::TRect;

// Negative values denote system colours, which have no usable channel bytes until they are looked
// up.
static TColor Resolve(TColor c) {
  return c < 0 ? platform::ColorToRGB(c) : c;
}

TColor BlendColors(TColor c1, TColor c2, int weight) {
  c1 = Resolve(c1);
  c2 = Resolve(c2);
  // The scale switches at 100, so a weight of 99 is 99 percent but 100 is only 10 percent, and
  // pure c1 needs 1000.
  const int d = weight < 100 ? 100 : 1000;
  TColor result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    // Adding d / 2 rounds to nearest: channels 255 and 0 at weight 50 give (12750 + 50) / 100 =
    // 128.
    int v = (b * (d - weight) + a * weight + d / 2) / d;
    result |= (v & 0xFF) << shift;
  }
  return result;
}

// Example: channels 200, 100, 100 give (200 - 100) / 200 = 0.5, then 127.5, which rounds to 128.
int ColorSaturation(TColor color) {
  int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  if (r < 160 && g < 160 && b < 160) return 200;
  int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double s = mx == 0 ? 0.0 : static_cast<double>(mx - mn) / mx;
  return static_cast<int>(std::nearbyint(s * 255.0));  // halves to even
}

// ---- gradient cache ---------------------------------------------------------

namespace {
// An empty vector marks an unused slot; it matches no search, since counts are above 0. The next
// field is the slot to be overwritten next, whether or not it is in use.
struct GradientCache {
  std::array<std::vector<uint32_t>, GradientSlots> gradients;
  int next = 0;
};
GradientCache& Cache() {
  static GradientCache cache;
  return cache;
}

// Rounds to nearest with the division taken toward minus infinity, so a
// falling channel ends exactly on its target like a rising one does.
int FloorDiv(int a, int b) {
  // C++ division truncates toward zero, so one is subtracted when a remainder is left and the
  // signs differ: -38 / 4 gives -10 instead of -9.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}  // namespace

// No separate key is stored: the length and the two end colours identify a gradient. Entries hold
// plain 24-bit values, so system colours must be resolved by the caller to be found again.
int FindGradient(int count, TColor c1, TColor c2) {
  assert(count > 0);
  const auto& gradients = Cache().gradients;
  for (int s = GradientSlots - 1; s >= 0; --s) {
    const auto& g = gradients[static_cast<size_t>(s)];
    if (static_cast<int>(g.size()) == count && g.front() == static_cast<uint32_t>(c1) &&
        g.back() == static_cast<uint32_t>(c2))
      return s;
  }
  return -1;
}

// Always takes a new slot, even if an equal gradient is cached; GetGradient avoids that by
// searching first.
int MakeGradient(int count, TColor c1, TColor c2) {
  assert(count > 0);
  GradientCache& cache = Cache();
  const int slot = cache.next;
  cache.next = (cache.next + 1) % GradientSlots;
  auto& g = cache.gradients[static_cast<size_t>(slot)];
  g.assign(static_cast<size_t>(count), 0);
  const int n = count - 1, half = n / 2;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = (c1 >> shift) & 0xFF, d = ((c2 >> shift) & 0xFF) - a;
    for (int i = 0; i <= n; ++i) {
      // Both ends are exact, which FindGradient relies on. Falling from 10 to 0 in 5 steps, the
      // last entry is 10 + FloorDiv(-40 + 2, 4) = 0. A single band has no ends and takes the
      // middle colour.
      int v = n >= 1 ? a + FloorDiv(d * i + half, n) : a + d / 2;
      g[static_cast<size_t>(i)] |= static_cast<uint32_t>(v & 0xFF) << shift;
    }
  }
  return slot;
}

int GetGradient(int count, TColor c1, TColor c2) {
  int slot = FindGradient(count, c1, c2);
  return slot >= 0 ? slot : MakeGradient(count, c1, c2);
}

// An invalid slot, including the -1 of FindGradient, throws std::out_of_range. The reference
// follows the slot, not the gradient: once 16 more gradients have been made, it shows other
// colours.
const std::vector<uint32_t>& GradientColors(int slot) {
  return Cache().gradients.at(static_cast<size_t>(slot));
}

void ResetGradientCache() {
  Cache() = GradientCache();
}

void GradientFillRect(TCanvas& canvas, const TRect& rect, TColor c1, TColor c2, bool vertical,
                      const TRect* clip) {
  TRect box = clip              ? *clip
              : canvas.Bitmap() ? TRect{0, 0, canvas.Bitmap()->Width(), canvas.Bitmap()->Height()}
                                : rect;
  if (rect.Right <= box.Left || rect.Left >= box.Right || rect.Bottom <= box.Top ||
      rect.Top >= box.Bottom || rect.Width() <= 0 || rect.Height() <= 0)
    return;
  c1 = Resolve(c1);
  c2 = Resolve(c2);
  const int n = vertical ? rect.Height() : rect.Width();
  const int start = vertical ? rect.Top : rect.Left, end = vertical ? rect.Bottom : rect.Right;
  const int clipStart = vertical ? box.Top : box.Left, clipEnd = vertical ? box.Bottom : box.Right;
  // The gradient is computed for the whole rectangle and only the band range is cut. With a
  // rectangle from 10 to 110 and a clip from 30 to 60, bands 20 to 49 are painted, at positions 30
  // to 59.
  int first = 0, last = n - 1;
  if (start < clipStart) first = clipStart - start;
  if (end > clipEnd) last -= end - clipEnd;
  const int slot = GetGradient(n, c1, c2);
  const auto& colours = GradientColors(slot);
  canvas.Lock();
  const TColor savedColor = canvas.Brush().Color();
  const platform::TBrushStyle savedStyle = canvas.Brush().Style();
  for (int i = first; i <= last; ++i) {
    canvas.Brush().SetColor(static_cast<TColor>(colours[static_cast<size_t>(i)]));
    // Clipping applies along the gradient only; across it each band has the full extent of the
    // rectangle.
    TRect band = vertical ? TRect{rect.Left, start + i, rect.Right, start + i + 1}
                          : TRect{start + i, rect.Top, start + i + 1, rect.Bottom};
    canvas.FillRect(band);
  }
  canvas.Brush().SetColor(savedColor);
  canvas.Brush().SetStyle(savedStyle);
  canvas.Unlock();
}

// ---- pixel routines on 24-bit bitmaps ---------------------------------------

static void To24(TBitmap& b) {
  if (b.PixelFormat() != platform::pf24bit) b.SetPixelFormat(platform::pf24bit);
}

void ReplaceMagenta(TBitmap& bitmap, TColor color) {
  To24(bitmap);
  // TColor keeps red in its low byte, while a 24-bit pixel is stored as blue, green, red, hence
  // the swapped order below.
  const uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3)
      if (p[0] == 255 && p[1] == 0 && p[2] == 255) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
  }
}

// Rebuilds the bitmap with pixel (x, y) of the result taken from Source(x, y).
template <typename F>
static void Remap(TBitmap& bitmap, int newWidth, int newHeight, F source) {
  To24(bitmap);
  // A separate bitmap is needed because pixels written in place would be read again as sources.
  // Every coordinate that source returns must lie inside the old bitmap.
  TBitmap result;
  result.SetPixelFormat(platform::pf24bit);
  result.SetSize(newWidth, newHeight);
  for (int y = 0; y < newHeight; ++y) {
    uint8_t* d = result.ScanLine(y);
    for (int x = 0; x < newWidth; ++x, d += 3) {
      auto [sx, sy] = source(x, y);
      const uint8_t* s = bitmap.ScanLine(sy) + 3 * sx;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  bitmap.Assign(&result);
}

void FlipHorizontal(TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  Remap(bitmap, w, h, [w](int x, int y) { return std::pair{w - 1 - x, y}; });
}

void FlipVertical(TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  Remap(bitmap, w, h, [h](int x, int y) { return std::pair{x, h - 1 - y}; });
}

// Old pixel (x, y) goes to (y, W - 1 - x).
void RotateLeft90(TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  // Width and height trade places, and the function runs from new to old: with W = 4, new pixel
  // (1, 0) comes from old pixel (3, 1).
  Remap(bitmap, h, w, [w](int x, int y) { return std::pair{w - 1 - y, x}; });
}

// Old pixel (x, y) goes to (H - 1 - y, x).
void RotateRight90(TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  Remap(bitmap, h, w, [h](int x, int y) { return std::pair{y, h - 1 - x}; });
}

}  // namespace skinning

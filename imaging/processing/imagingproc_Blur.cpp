// Gaussian blur in 16.16 fixed point and the soft shadow made from a
// picture's alpha channel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_Color.h"

namespace imaging {

// ---- Kernel and lines ----

void BuildGaussianKernel(TGaussianKernel& kernel, double radius) {
  // The samples are summed before any weight is made, because each weight is its sample's share of
  // the total, scaled to 65536. The radius is a divisor here, so the two blur functions of this
  // file turn away zero and negative radii before they call.
  double sum = 0;
  for (int k = -100; k <= 100; ++k) {
    const double t = k / radius;
    kernel.G[k + 100] = std::exp(-(t * t) / 2);
    sum += kernel.G[k + 100];
  }
  for (int k = -100; k <= 100; ++k)
    kernel.W[k + 100] = static_cast<int32_t>(std::nearbyint(kernel.G[k + 100] * 65536.0 / sum));
  // The bell is cut to the part that still counts in 16.16, so the line loops skip taps that add
  // nothing. With radius 1 the weight at distance 4 rounds to 9 and at distance 5 to 0, so R ends
  // at 4. R stays at least 1 even when a tiny radius leaves the centre alone with weight.
  kernel.R = 100;
  while (kernel.R > 1 && kernel.Weight(kernel.R) == 0 && kernel.Weight(-kernel.R) == 0) --kernel.R;
}

namespace {

inline uint8_t BlurSample(int64_t acc) {
  // Adding 32768, half of 65536, rounds to nearest instead of truncating. The weights were rounded
  // one by one and may total slightly more than 65536, so a white area could come out above 255
  // without the limit.
  const uint64_t v = static_cast<uint64_t>(acc + 32768) >> 16;
  return static_cast<uint8_t>(std::min<uint64_t>(v, 255));
}

}  // namespace

// Each output sample reads up to R source samples on both sides, so dst must not overlap src: a
// sample already written would feed the next ones.
void BlurLine8(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int count) {
  const int r = kernel.R;
  for (int i = 0; i < count; ++i) {
    int64_t acc = 0;
    // Positions beyond either end repeat the edge sample, so the line does not darken towards its
    // ends. In a line of 4, the taps -2 and -1 of sample 0 both read src[0].
    for (int k = -r; k <= r; ++k)
      acc += int64_t{kernel.Weight(k)} * src[std::clamp(i + k, 0, count - 1)];
    dst[i] = BlurSample(acc);
  }
}

void BlurLine24(const TGaussianKernel& kernel, const uint8_t* src, uint8_t* dst, int count) {
  const int r = kernel.R;
  for (int i = 0; i < count; ++i) {
    int64_t b = 0, g = 0, rd = 0;
    for (int k = -r; k <= r; ++k) {
      // The clamp works on whole pixels before the factor 3, so a tap beyond the end still reads
      // blue, green and red from one pixel.
      const uint8_t* p = src + 3 * std::clamp(i + k, 0, count - 1);
      const int64_t w = kernel.Weight(k);
      b += w * p[0];
      g += w * p[1];
      rd += w * p[2];
    }
    dst[3 * i] = BlurSample(b);
    dst[3 * i + 1] = BlurSample(g);
    dst[3 * i + 2] = BlurSample(rd);
  }
}

// ---- Whole pictures and rectangles ----

void GaussianBlurBitmap(TIEBitmap* bitmap, platform::TObject* sender,
                        const TIEProgressEvent& onProgress, double radius) {
  if (radius <= 0) return;
  const TIEPixelFormat f = bitmap->PixelFormat();
  if (f != ie8g && f != ie24RGB) return;
  const int w = bitmap->Width(), h = bitmap->Height();
  if (w < 1 || h < 1) return;
  // Rows and columns share one progress run. For a picture 300 wide and 100 high p is 0.25: the
  // rows report 0 to 24 and the columns 25 to 99.
  const double p = 100.0 / (h + w);
  TGaussianKernel kernel;
  BuildGaussianKernel(kernel, radius);
  const int bpp = f == ie8g ? 1 : 3;
  auto blur = f == ie8g ? BlurLine8 : BlurLine24;
  // Both buffers fit the longer side because a serves the rows and then the columns; b receives
  // the columns alone.
  std::vector<uint8_t> a(static_cast<size_t>(std::max(w, h)) * bpp), b(a.size());
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bitmap->GetScanline(y);
    blur(kernel, row, a.data(), w);
    std::memcpy(row, a.data(), static_cast<size_t>(w) * bpp);
    if (onProgress) onProgress(sender, static_cast<int>(y * p));
  }
  // The columns are read from rows that are already blurred. A Gaussian separates into a
  // horizontal and a vertical pass, so two passes of 2R + 1 taps stand for a square of (2R + 1) by
  // (2R + 1).
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) std::memcpy(&a[y * bpp], bitmap->GetScanline(y) + x * bpp, bpp);
    blur(kernel, a.data(), b.data(), h);
    for (int y = 0; y < h; ++y) std::memcpy(bitmap->GetScanline(y) + x * bpp, &b[y * bpp], bpp);
    if (onProgress) onProgress(sender, static_cast<int>((h + x) * p));
  }
}

void BlurGrayRect(TIEBitmap* bitmap, int x1, int y1, int x2, int y2, double radius) {
  if (bitmap->PixelFormat() != ie8g) return;
  const int w = bitmap->Width(), h = bitmap->Height();
  if (w < 1 || h < 1) return;
  x1 = ClampToRange(x1, 0, w - 1);
  x2 = ClampToRange(x2, 0, w - 1);
  y1 = ClampToRange(y1, 0, h - 1);
  y2 = ClampToRange(y2, 0, h - 1);
  if (radius <= 0 || x2 < x1 || y2 < y1) return;
  TGaussianKernel kernel;
  BuildGaussianKernel(kernel, radius);
  // The corners are inclusive, hence the + 1. The lines handed to BlurLine8 hold just the
  // rectangle's samples, so its border samples are repeated and nothing outside the rectangle
  // bleeds in.
  const int cw = x2 - x1 + 1, ch = y2 - y1 + 1;
  std::vector<uint8_t> a(std::max(cw, ch)), b(a.size());
  for (int y = y1; y <= y2; ++y) {
    uint8_t* row = bitmap->GetScanline(y) + x1;
    BlurLine8(kernel, row, a.data(), cw);
    std::memcpy(row, a.data(), cw);
  }
  for (int x = x1; x <= x2; ++x) {
    for (int y = y1; y <= y2; ++y) a[y - y1] = bitmap->GetScanline(y)[x];
    BlurLine8(kernel, a.data(), b.data(), ch);
    for (int y = y1; y <= y2; ++y) bitmap->GetScanline(y)[x] = b[y - y1];
  }
}

// ---- Soft shadow ----

namespace {

// The leftmost pixel is the high bit: x = 10 gives byte 1 and mask 0x80 >> 2 = 0x20.
void PutBit(uint8_t* row, int x, bool v) {
  if (v)
    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  else
    row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}

}  // namespace

namespace {

// Lays the blurred, moved alpha S under the pixels of the rectangle whose
// own alpha was O. DivideBits: 1-bit shadow pixels take the intensity too.
void ComposeShadow(TIEBitmap* bitmap, TIEBitmap* a, TIEBitmap* original, int x1, int y1, int x2,
                   int y2, int intensity, uint32_t color, bool divideBits) {
  const TIEPixelFormat f = bitmap->PixelFormat();
  if (f != ie24RGB && f != ie1g) return;
  intensity = std::clamp(intensity, 0, 100);
  // The divisor runs from 3 at intensity 0 to 1 at intensity 100, so even the weakest shadow keeps
  // a third of its alpha. At intensity 50 it is 2, and a blurred alpha of 200 becomes 100.
  const double d = 3 - 2 * intensity / 100.0;
  const TRGB shadow = TRGBFromPacked(color);
  const double sc[3] = {double(shadow.b), double(shadow.g), double(shadow.r)};
  for (int y = y1; y <= y2; ++y) {
    uint8_t* px = bitmap->GetScanline(y);
    uint8_t* sa = a->GetScanline(y);
    const uint8_t* oa = original->GetScanline(y);
    for (int x = x1; x <= x2; ++x) {
      const int o = oa[x], s = sa[x];
      // A pixel that was fully transparent has no colour worth keeping: it takes the shadow colour
      // outright, and its alpha carries the softness. In a 1-bit picture the bit is cleared
      // whatever the shadow colour is.
      if (o == 0 && s != 0) {
        if (f == ie24RGB)
          reinterpret_cast<TRGB*>(px)[x] = shadow;
        else
          PutBit(px, x, false);
        if (d != 1 && (f == ie24RGB || divideBits)) sa[x] = static_cast<uint8_t>(s / d);
      } else if (f == ie24RGB && o > 0 && o < 255) {
        // A half-transparent pixel is laid over the shadow: first the shadow is mixed under it by
        // t, then its own colour goes on top by al. With o = 51 and s = 102 (0.2 and 0.4), a black
        // shadow and a sample of 201, under is 120, the sample becomes 136 and the alpha 132.
        // Intensity plays no part in this branch.
        const double al = o / 255.0, t = s / 255.0;
        uint8_t* p = px + 3 * x;
        for (int c = 0; c < 3; ++c) {
          const double under = std::trunc(sc[c] * t + (1 - t) * p[c]);
          p[c] = static_cast<uint8_t>(p[c] * al + (1 - al) * under);
        }
        sa[x] = static_cast<uint8_t>((al + t * (1 - al)) * 255);
      } else {
        // Where no shadow shows, the original alpha is put back, which undoes the blur and the
        // move inside opaque areas.
        sa[x] = static_cast<uint8_t>(o);
      }
    }
  }
}

}  // namespace

void AddSoftShadowToBitmap(TIEBitmap* bitmap, double radius, int offsetX, int offsetY,
                           int intensity, bool adaptSize, uint32_t color,
                           const TIEProgressEvent& onProgress, platform::TObject* sender) {
  if (bitmap->IsEmpty()) return;
  bitmap->GetAlphaChannel()->SetFull(false);
  if (adaptSize) {
    // The canvas grows by the same amount both ways: twice the larger offset plus five radii.
    // Radius 3 with offsets 4 and -2 gives 8 + 15 = 23.
    const int grow = std::max(
        2 * std::max(std::abs(offsetX), std::abs(offsetY)) + static_cast<int>(radius * 5), 1);
    bitmap->Resize(bitmap->Width() + grow, bitmap->Height() + grow, 0, 0, 1, 1);
  }
  TIEBitmap* a = bitmap->GetAlphaChannel();
  a->SetFull(false);
  // The blur and the move change the alpha channel in place, and ComposeShadow has to compare the
  // result with the alpha as it was, so the copy is taken first.
  TIEBitmap original(a);
  GaussianBlurBitmap(a, sender, onProgress, radius);
  if (offsetX != 0 || offsetY != 0)
    a->MoveRect(0, 0, a->Width() - 1, a->Height() - 1, offsetX, offsetY, 0, true);

  ComposeShadow(bitmap, a, &original, 0, 0, bitmap->Width() - 1, bitmap->Height() - 1, intensity,
                color, true);
}

int SoftShadowMargin(double radius, int offsetX, int offsetY) {
  if (radius == 0) radius = 2;
  return std::max(2 * std::max(std::abs(offsetX), std::abs(offsetY)) + static_cast<int>(radius * 5),
                  1);
}

int AddSoftShadowRect(TIEBitmap* bitmap, double radius, int offsetX, int offsetY, int intensity,
                      uint32_t color, int x1, int y1, int x2, int y2) {
  const int grow = SoftShadowMargin(radius, offsetX, offsetY);
  // Noted before the radius is replaced: zero asks for the 3x3 mean of PredefinedFilter(1) instead
  // of the Gaussian, while the margin is counted as for radius 2.
  const bool boxBlur = radius == 0;
  if (boxBlur) radius = 2;
  if (bitmap->IsEmpty()) return grow;
  const int half = grow / 2, w = bitmap->Width(), h = bitmap->Height();
  TIEBitmap* a = bitmap->GetAlphaChannel();
  a->SetFull(false);
  TIEBitmap original(a);
  // The blur covers the rectangle grown by half the margin, the composing below by the whole
  // margin, so the moved shadow still falls inside it. With radius 2 and offsets of 3 the margin
  // is 16: for x2 = 50 the blur reaches 58, the move 61 and the composing 66.
  const int bx1 = std::clamp(x1 - half, 0, w - 1), by1 = std::clamp(y1 - half, 0, h - 1);
  const int bx2 = std::clamp(x2 + half, 0, w - 1), by2 = std::clamp(y2 + half, 0, h - 1);
  if (boxBlur)
    Convolve3x3Gray(a, PredefinedFilter(1), bx1, by1, bx2, by2);
  else
    BlurGrayRect(a, bx1, by1, bx2, by2, radius);
  if (offsetX != 0 || offsetY != 0)
    a->MoveRect(bx1, by1, bx2, by2, bx1 + offsetX, by1 + offsetY, 0, true);
  ComposeShadow(bitmap, a, &original, std::clamp(x1 - grow, 0, w - 1),
                std::clamp(y1 - grow, 0, h - 1), std::clamp(x2 + grow, 0, w - 1),
                std::clamp(y2 + grow, 0, h - 1), intensity, color, false);
  return grow;
}

void TImagingProc::AddSoftShadow(double radius, int offsetX, int offsetY, bool adaptSize,
                                 platform::TColor shadowColor, int intensity) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  // The undo step has to be saved before the next call, which changes the alpha, the pixels and
  // possibly the size of work_ itself.
  if (AutoUndo) SaveUndoCaptioned("AddSoftShadow", ieuImage);
  const TRGB c = ColorToRGBRecord(shadowColor);
  AddSoftShadowToBitmap(work_, radius, offsetX, offsetY, intensity, adaptSize,
                        PackFourBytes(c.b, c.g, c.r, 0), OnProgress, this);
  Update();
  DoFinishWork();
}

void PaintSoftShadow(platform::TBitmap& bitmap, int x1, int y1, int x2, int y2) {
  const int bytes = bitmap.BitsPerPixel() / 8;
  if (bytes != 3 && bytes != 4)
    throw platform::EInvalidOperation("PaintSoftShadow: the bitmap has 24 or 32 bits a pixel");
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w < 1 || h < 1) return;
  // The rectangle grown by 2 to the right and down, with a 5-pixel margin,
  // blurred.
  TIEBitmap mask(w + 10, h + 10, ie8g);
  if (mask.IsEmpty()) throw platform::EOutOfMemory();
  mask.Fill(0);
  mask.FillRect(5, 5, w + 6, h + 6, 255);
  BlurGrayRect(&mask, 0, 0, w + 9, h + 9, 2.5);
  for (int y = std::max(y1 - 5, 0); y < std::min(y1 + h + 5, bitmap.Height()); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    // Mask and picture differ by the 5-pixel margin: picture column x1 - 5 is mask column 0, and
    // the last one, x1 + w + 4, is column w + 9, the mask's last.
    const uint8_t* m = mask.GetScanline(y - y1 + 5);
    for (int x = std::max(x1 - 5, 0); x < std::min(x1 + w + 5, bitmap.Width()); ++x) {
      if (x >= x1 && x < x2 && y >= y1 && y < y2) continue;  // the rectangle itself
      // The mask acts as the strength of black: 102 keeps 0.6 of a sample, so 201 becomes 120. A
      // fourth byte, in a 32-bit bitmap, is left as it was.
      const double keep = 1 - m[x - x1 + 5] / 255.0;
      uint8_t* p = row + x * bytes;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * keep);
    }
  }
}

}  // namespace imaging

/*
 * Crops, resizes, averages and copies 32-bit pictures, with small helpers for sorting paired
 * arrays, colour codes and memory figures. A resize draws through the resampler installed on the
 * source bitmap, so a high-quality one first installs a Lanczos kernel there and then takes the
 * ordinary path. Functions that change a picture's size in place build the result in a second
 * bitmap and hand its pixels over at the end. Long work runs in bands sized by ReduceBandPixels
 * and asks a callback after a band whether to go on. Colours of transparent pictures are weighed
 * by alpha before mixing and restored afterwards.
 */
#include "mosaic/engine/Functions32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_LowLevel.h"
#include "bitmap32/BM32_Resamplers.h"
#include "bitmap32/BM32_Resamplers_Kernels.h"
#include "platform/SysUtils.h"
#include "platform/System.h"

namespace mosaic {

using bm32::RoundEven;
using bm32::TBitmap32;
using platform::TRect;

namespace {

void StretchInto(TBitmap32& bitmap, int width, int height) {
  TBitmap32 out;
  out.SetSize(std::max(width, 0), std::max(height, 0));
  if (!out.IsEmpty() && !bitmap.IsEmpty()) {
    // The picture is copied, not blended onto the empty target.
    bm32::TDrawMode mode = bitmap.DrawMode();
    bitmap.SetDrawMode(bm32::dmOpaque);
    TBitmap32::StretchRectOnto(bitmap, out, out.BoundsRect(), bitmap.BoundsRect());
    bitmap.SetDrawMode(mode);
  }
  // Only the pixels change hands, so the bitmap keeps its resampler and the draw mode just
  // restored.
  bitmap.TakePixelsFrom(out);
}

}  // namespace

TRect AspectCropRect(int width, int height, float aspect) {
  // Written as a negated comparison so that a NaN aspect also gives the whole picture; aspect <= 0
  // would let it through to the rounding.
  if (width <= 0 || height <= 0 || !(aspect > 0))
    return {0, 0, std::max(width, 0), std::max(height, 0)};
  int w, h;
  // The side that is too long for the aspect is cut and the other kept whole. A 400 x 300 picture
  // at aspect 1.2 is wider than 360, so it becomes 360 x 300 with left = 20; at aspect 2 it is
  // narrower than 600, so it becomes 400 x 200 with top = 50.
  if (aspect == 1.0f) {
    w = h = std::min(width, height);
  } else if (aspect > 1 ? width >= height * static_cast<double>(aspect)
                        : width > height * static_cast<double>(aspect)) {
    w = RoundEven(height * static_cast<double>(aspect));
    h = height;
  } else {
    w = width;
    h = RoundEven(width / static_cast<double>(aspect));
  }
  // An extreme aspect must still leave one pixel.
  w = std::clamp(w, 1, width);
  h = std::clamp(h, 1, height);
  // The far edges follow from the size: rounding them on their own could
  // lose a row or column when both halves land on .5.
  int left = RoundEven((width - w) / 2.0), top = RoundEven((height - h) / 2.0);
  return {left, top, left + w, top + h};
}

void CropToAspect32(TBitmap32& bitmap, float aspect) {
  if (bitmap.IsEmpty()) return;
  TRect r = AspectCropRect(bitmap.Width(), bitmap.Height(), aspect);
  TBitmap32 out;
  out.SetSize(r.Width(), r.Height());
  for (int y = 0; y < r.Height(); ++y)
    std::memcpy(out.RowPointer(y), bitmap.PixelPointer(r.Left, r.Top + y),
                sizeof(bm32::TColor32) * r.Width());
  bitmap.TakePixelsFrom(out);
}

void CropToAspect(platform::TBitmap& bitmap, float aspect) {
  TBitmap32 work;
  work.Assign(&bitmap);
  CropToAspect32(work, aspect);
  work.AssignTo(&bitmap);
}

void BoxReduce32(const TBitmap32& source, int k, TBitmap32& dest) {
  BoxReduce32(source, k, dest, {});
}

// Counted in source pixels by BoxReduce32, in pixels of the target by ResizeInto32 and CopyRect32.
int64_t ReduceBandPixels = int64_t{4} << 20;

bool BoxReduce32(const TBitmap32& source, int k, TBitmap32& dest,
                 const std::function<bool(int rowsDone)>& progress) {
  return BoxReduce32(source, source.BoundsRect(), k, dest, progress);
}

bool BoxReduce32(const TBitmap32& source, const TRect& rect, int k, TBitmap32& dest,
                 const std::function<bool(int rowsDone)>& progress) {
  k = std::max(k, 1);
  const TRect r{std::clamp(rect.Left, 0, source.Width()), std::clamp(rect.Top, 0, source.Height()),
                std::clamp(rect.Right, 0, source.Width()),
                std::clamp(rect.Bottom, 0, source.Height())};
  const int w = std::max(r.Width(), 0), h = std::max(r.Height(), 0);
  // Rounded up so that the remainder gets a square of its own: a width of 10 with k = 4 gives 3
  // columns, covering 4, 4 and 2 pixels.
  const int dw = (w + k - 1) / k, dh = (h + k - 1) / k;
  // Dest is resized before the first pixel of Source is read, so the two must be different
  // bitmaps.
  dest.SetSize(dw, dh);
  // Per square: the colours each weighed by its alpha, and the alphas. A
  // colour counts as much as it shows, so a square on the edge of a
  // transparent part takes nothing of the colours kept under it; a wholly
  // opaque square gives the plain mean, rounded as ever.
  std::vector<uint64_t> sums(static_cast<size_t>(dw) * 4);
  int64_t sinceProgress = 0;
  for (int dy = 0; dy < dh; ++dy) {
    const int y0 = dy * k, y1 = std::min(y0 + k, h);
    std::fill(sums.begin(), sums.end(), 0u);
    for (int y = y0; y < y1; ++y) {
      const bm32::TColor32* in = source.PixelPointer(r.Left, r.Top + y);
      uint64_t* s = sums.data();
      // A square's part of the row at a time: no division per pixel, and the
      // sums stay in registers.
      for (int x0 = 0; x0 < w; x0 += k, s += 4) {
        const int x1 = std::min(x0 + k, w);
        // One pixel adds up to 255 * 255 = 65025 to a sum, so an opaque white square would
        // overflow 32 bits from k = 258 on.
        uint64_t blue = 0, green = 0, red = 0, alphas = 0;
        for (int x = x0; x < x1; ++x) {
          const uint32_t a = bm32::AlphaOf(in[x]);
          blue += uint64_t{bm32::BlueOf(in[x])} * a;
          green += uint64_t{bm32::GreenOf(in[x])} * a;
          red += uint64_t{bm32::RedOf(in[x])} * a;
          alphas += a;
        }
        s[0] += blue;
        s[1] += green;
        s[2] += red;
        s[3] += alphas;
      }
    }
    bm32::TColor32* out = dest.Bits() + static_cast<size_t>(dy) * dw;
    for (int dx = 0; dx < dw; ++dx) {
      // The pixels this square really covers, fewer than k * k along the right and bottom edges;
      // dividing by k * k would darken those and make them partly transparent.
      const uint64_t n =
          static_cast<uint64_t>(std::min(dx * k + k, w) - dx * k) * static_cast<uint64_t>(y1 - y0);
      const uint64_t* s = &sums[static_cast<size_t>(dx) * 4];
      const uint64_t alpha = s[3];
      uint32_t c[3] = {0, 0, 0};
      // With k = 2, two opaque pixels of blue 200 and two transparent ones give s[0] = 102000 and
      // alpha = 510. Blue is (102000 + 255) / 510 = 200, undimmed, and the alpha is (510 + 2) / 4
      // = 128. A square with alpha 0 skips both divisions and stays black.
      for (int i = 0; i < 3; ++i) {
        if (alpha == 255 * n)
          c[i] = static_cast<uint32_t>((s[i] / 255 + n / 2) / n);
        else if (alpha > 0)
          c[i] = static_cast<uint32_t>((s[i] + alpha / 2) / alpha);
      }
      out[dx] = bm32::MakeColor32(c[2], c[1], c[0], static_cast<uint32_t>((alpha + n / 2) / n));
    }
    sinceProgress += int64_t{y1 - y0} * w;
    // The last row reports even when its band is not full, so the caller sees the final count. A
    // source without pixels has no rows and gets no call.
    if (progress && (sinceProgress >= ReduceBandPixels || dy == dh - 1)) {
      sinceProgress = 0;
      if (!progress(dy + 1)) {
        dest.SetSize(0, 0);
        return false;
      }
    }
  }
  dest.Changed();
  return true;
}

bool HasTransparency(const TBitmap32& bitmap) {
  const bm32::TColor32* p = bitmap.Bits();
  const size_t n = static_cast<size_t>(bitmap.Width()) * bitmap.Height();
  return std::any_of(p, p + n, [](bm32::TColor32 c) { return bm32::AlphaOf(c) != 255; });
}

void WeighColoursByAlpha(TBitmap32& bitmap) {
  bm32::TColor32* p = bitmap.Bits();
  for (size_t i = 0, n = static_cast<size_t>(bitmap.Width()) * bitmap.Height(); i < n; ++i) {
    const uint32_t a = bm32::AlphaOf(p[i]);
    if (a == 255) continue;
    // Rounded to the nearest: a colour of 200 at alpha 128 becomes 100. UnweighColours turns that
    // into 199, so a round trip may lose a step, and more at low alphas; opaque pixels are skipped
    // and stay exact.
    const auto weigh = [a](uint32_t c) { return (c * a + 127) / 255; };
    p[i] = bm32::MakeColor32(weigh(bm32::RedOf(p[i])), weigh(bm32::GreenOf(p[i])),
                             weigh(bm32::BlueOf(p[i])), a);
  }
}

void UnweighColours(TBitmap32& bitmap, int share) {
  bm32::TColor32* p = bitmap.Bits();
  for (size_t i = 0, n = static_cast<size_t>(bitmap.Width()) * bitmap.Height(); i < n; ++i) {
    const uint32_t a = bm32::AlphaOf(p[i]);
    // Nothing can be recovered at alpha 0, and the division below needs a divisor.
    if (a == 0) {
      p[i] = 0;
      continue;
    }
    // A resampler's overshoot may leave a colour above its alpha.
    const auto unweigh = [a](uint32_t c) { return std::min<uint32_t>((c * 255 + a / 2) / a, 255); };
    // The colours are divided by the old alpha and only the stored alpha takes the share: alpha
    // 200 at share 128 becomes 100, while share 255 leaves it as it is.
    p[i] = bm32::MakeColor32(unweigh(bm32::RedOf(p[i])), unweigh(bm32::GreenOf(p[i])),
                             unweigh(bm32::BlueOf(p[i])),
                             (a * static_cast<uint32_t>(share) + 127) / 255);
  }
}

void ResizeWeighed32(TBitmap32& bitmap, int width, int height, bool highQuality) {
  // Asked before the resize, since the weighing and its reversal must go together: undoing a
  // weighing that never took place would brighten the colours.
  const bool transparent = HasTransparency(bitmap);
  if (transparent) WeighColoursByAlpha(bitmap);
  ResizeBitmap32(bitmap, width, height, highQuality);
  if (transparent) UnweighColours(bitmap, 255);
}

// Rect is not cut to the picture here, unlike in BoxReduce32, so the caller must keep it inside
// Source. Dest must be another bitmap, as its pixels may go before Source is read.
bool CopyRect32(TBitmap32& dest, const TBitmap32& source, const TRect& rect,
                const std::function<bool(int rowsDone)>& progress) {
  const int w = std::max(rect.Width(), 0), h = std::max(rect.Height(), 0);
  // The old pixels go before the new ones are made: a large picture and its
  // copy never lie side by side. Every new pixel is written, so the memory
  // is taken as the rows come, between the reports, not all at once first.
  if (dest.Width() != w || dest.Height() != h) dest.SetSize(0, 0);
  dest.SetSizeToWrite(w, h);
  int64_t sinceProgress = 0;
  for (int y = 0; y < h; ++y) {
    std::memcpy(dest.RowPointer(y), source.PixelPointer(rect.Left, rect.Top + y),
                sizeof(bm32::TColor32) * static_cast<size_t>(w));
    // Only full bands are reported; rows left after the last one finish without a call.
    sinceProgress += w;
    if (progress && sinceProgress >= ReduceBandPixels) {
      sinceProgress = 0;
      if (!progress(y + 1)) {
        // The rows not written hold nothing: the memory goes back.
        dest.SetSize(0, 0);
        return false;
      }
    }
  }
  dest.Changed();
  return true;
}

void ComposeOverColor32(const TBitmap32& picture, uint32_t ground, TBitmap32& dest) {
  const int w = picture.Width(), h = picture.Height();
  // Pixels of alpha 0 take the ground as it is, so its own alpha has to be full for the result to
  // be opaque.
  ground |= 0xFF000000u;
  // When Dest is Picture the size stays the same, and the loop reads each pixel before it
  // overwrites that one.
  dest.SetSize(w, h);
  const bm32::TColor32* in = picture.Bits();
  bm32::TColor32* out = dest.Bits();
  for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
    const uint32_t a = bm32::AlphaOf(in[i]);
    // The ends exactly: the processor's blend is not exact at full opacity.
    out[i] = a == 255 ? in[i] : a == 0 ? ground : bm32::BlendColors(in[i], ground) | 0xFF000000u;
  }
  dest.Changed();
}

int ReductionFor(int width, int height, int64_t pixels) {
  const double area = static_cast<double>(width) * height;
  if (area <= static_cast<double>(pixels) || pixels <= 0) return 1;
  // Rounded up, since a smaller k would leave too many pixels: 6000 x 4000 for 1000000 pixels
  // gives the root of 24, about 4.9, so k = 5 and a result of 1200 x 800.
  return static_cast<int>(std::ceil(std::sqrt(area / static_cast<double>(pixels))));
}

void StretchBitmap32(TBitmap32& bitmap, int width, int height) {
  StretchInto(bitmap, width, height);
}

bool StretchBitmap32(TBitmap32& bitmap, int width, int height,
                     const std::function<bool(int rowsDone)>& progress) {
  // The bands are drawn into a separate bitmap, so a stop halfway leaves the caller's picture
  // untouched.
  TBitmap32 out;
  out.SetSize(std::max(width, 0), std::max(height, 0));
  if (!out.IsEmpty() && !bitmap.IsEmpty() &&
      !ResizeInto32(bitmap, out, out.BoundsRect(), false, progress))
    return false;
  // An empty target has no bands, so Progress is asked once here and can still stop the work.
  if (out.IsEmpty() && progress && !progress(0)) return false;
  bitmap.TakePixelsFrom(out);
  return true;
}

void ResizeBitmap32(TBitmap32& bitmap, int width, int height, bool highQuality) {
  if (highQuality) {
    auto* resampler = bm32::CreateFor<bm32::TKernelResampler>(bitmap);
    resampler->SetKernel(std::make_unique<bm32::TLanczosKernel>());
  }
  StretchInto(bitmap, width, height);
}

void FitBitmap32(TBitmap32& source, TBitmap32& dest, int width, int height, bool highQuality) {
  dest.SetSize(std::max(width, 0), std::max(height, 0));
  // Also keeps a height of zero from reaching the division that gives the aspect below.
  if (dest.IsEmpty()) return;
  dest.Clear(0);
  if (source.IsEmpty()) return;
  // A kernel resampler already on Source is kept together with its kernel, so fitting the same
  // source repeatedly does not create a new one each time.
  if (highQuality && !dynamic_cast<bm32::TKernelResampler*>(source.Resampler())) {
    auto* resampler = bm32::CreateFor<bm32::TKernelResampler>(source);
    resampler->SetKernel(std::make_unique<bm32::TLanczosKernel>());
  }
  const bm32::TDrawMode mode = source.DrawMode();
  source.SetDrawMode(bm32::dmOpaque);
  // The crop is only the source rectangle of the stretch, so no cropped copy is made.
  TBitmap32::StretchRectOnto(
      source, dest, dest.BoundsRect(),
      AspectCropRect(source.Width(), source.Height(), static_cast<float>(width) / height));
  source.SetDrawMode(mode);
}

void ResizeInto32(TBitmap32& bitmap, TBitmap32& canvas, const TRect& rect, const TRect& clip,
                  bool highQuality) {
  if (highQuality) {
    auto* resampler = bm32::CreateFor<bm32::TKernelResampler>(bitmap);
    resampler->SetKernel(std::make_unique<bm32::TLanczosKernel>());
  }
  if (bitmap.IsEmpty() || canvas.IsEmpty()) return;
  TRect within;
  // Clip only limits which pixels are written. The scale still comes from the whole of Rect, which
  // is what lets separate bands join without seams.
  bm32::IntersectRects(within, clip, canvas.ClipRect());
  const bm32::TDrawMode mode = bitmap.DrawMode();
  bitmap.SetDrawMode(bm32::dmOpaque);
  bm32::TransferStretched(&canvas, rect, within, &bitmap, bitmap.BoundsRect(), bitmap.Resampler(),
                          bm32::dmOpaque, bitmap.OnPixelCombine);
  bitmap.SetDrawMode(mode);
}

bool ResizeInto32(TBitmap32& bitmap, TBitmap32& canvas, const TRect& rect, bool highQuality,
                  const std::function<bool(int rowsDone)>& progress) {
  const int height = std::max(rect.Height(), 0);
  // A canvas part 1000 pixels wide gets bands of 4194 rows. One wider than the whole band size
  // would get 0, hence at least one row, or the loop would never advance; the upper limit is kept
  // at 1 or more because clamp needs ordered bounds.
  const int band = static_cast<int>(
      std::clamp<int64_t>(ReduceBandPixels / std::max(rect.Width(), 1), 1, std::max(height, 1)));
  for (int done = 0; done < height;) {
    const int rows = std::min(band, height - done);
    ResizeInto32(bitmap, canvas, rect,
                 TRect{rect.Left, rect.Top + done, rect.Right, rect.Top + done + rows},
                 highQuality);
    done += rows;
    if (progress && !progress(done)) return false;
  }
  return true;
}

void ResizeBitmap(platform::TBitmap& bitmap, int width, int height, bool highQuality) {
  TBitmap32 work;
  work.Assign(&bitmap);
  ResizeBitmap32(work, width, height, highQuality);
  work.AssignTo(&bitmap);
}

void ShellSortPairs(std::vector<int>& keys, std::vector<int>& values, int count) {
  // Entry 0 is unused, so an array of n entries can sort at most n - 1 pairs; a larger count is
  // cut.
  count = std::min({count, static_cast<int>(keys.size()) - 1, static_cast<int>(values.size()) - 1});
  if (count < 2) return;
  // The gap grows past count and is divided back before each pass: for 10 pairs it goes 1, 4, 13,
  // then the passes use 4 and 1. The last pass, with gap 1, is a plain insertion sort that
  // guarantees the order. Equal keys may change their order in the wider passes.
  int gap = 1;
  do gap = 3 * gap + 1;
  while (gap <= count);
  do {
    gap /= 3;
    for (int i = gap + 1; i <= count; ++i) {
      int k = keys[i], v = values[i];
      int j = i;
      while (keys[j - gap] > k) {
        keys[j] = keys[j - gap];
        values[j] = values[j - gap];
        j -= gap;
        // Here j - gap would be 0 or less: going on would compare with the unused entry 0 or read
        // before the array.
        if (j <= gap) break;
      }
      keys[j] = k;
      values[j] = v;
    }
  } while (gap != 1);
}

void CellToColRow(int& column, int& row, int cell, int rows) {
  // Cells count down each column first: with 3 rows, cell 8 gives 7 / 3 = column 2 and 7 % 3 = row
  // 1. Rows must not be 0.
  column = (cell - 1) / rows;
  row = (cell - 1) % rows;
}

std::string StripExtension(const std::string& path) {
  std::string ext = platform::ExtractFileExt(path);
  return path.substr(0, path.size() - ext.size());
}

int ColorToCode(platform::TColor color) {
  color = platform::ColorToRGB(color);
  // The leading 1 keeps the number at ten digits when red is small: red 5, green 20, blue 255
  // gives 1005020255. The largest code, 1255255255, fits an int.
  return 1000000000 + platform::GetRValue(color) * 1000000 + platform::GetGValue(color) * 1000 +
         platform::GetBValue(color);
}

platform::TColor CodeToColor(int code) {
  if (code < 1000000000 || code > 1999999999)
    throw platform::EConvertError(platform::Format("'%d' is not a colour code", code));
  // The remainder drops the digits above the component, the leading 1 included: 1999000010 gives
  // 999 for red, taken as 255, then 0 and 10.
  auto part = [&](int div) { return static_cast<uint8_t>(std::min((code / div) % 1000, 255)); };
  return platform::RGB(part(1000000), part(1000), part(1));
}

uint32_t OpaqueColor32(platform::TColor color) {
  color = platform::ColorToRGB(color);
  return bm32::MakeColor32(platform::GetRValue(color), platform::GetGValue(color),
                           platform::GetBValue(color), 255);
}

uint64_t GetWorkingSetSize() {
  platform::TProcessMemoryCounters counters;
  return platform::GetProcessMemoryInfo(counters) ? counters.WorkingSetSize : 0;
}

TMemoryFigures UpdateMemoryStatus() {
  platform::TMemoryStatus status;
  TMemoryFigures figures;
  // When the query fails, AvailableMB keeps its initial 0 and the working set is still filled in.
  if (platform::GlobalMemoryStatus(status))
    figures.AvailableMB = RoundEven(status.AvailPhys / 1024.0 / 1024.0);
  figures.WorkingSetMB = RoundEven(GetWorkingSetSize() / 1024.0 / 1024.0);
  return figures;
}

void GetSpecialFolder(int csidl, std::string& path) {
  path = platform::SHGetFolderPath(csidl);
}

}  // namespace mosaic

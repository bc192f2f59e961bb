// Blending with the source, the program's Gaussian blur and the texture.
#include "mosaic/engine/Engine_Blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap32/BM32_Blend.h"
#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_LowLevel.h"
#include "bitmap32/BM32_Resamplers.h"
#include "bitmap32/BM32_Resamplers_Kernels.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/processing/imagingproc_Color.h"
#include "imaging/views/imagingview.h"
#include "mosaic/engine/Functions32.h"
#include "platform/SysUtils.h"

namespace mosaic {

using bm32::RoundEven;
using namespace bm32;

namespace {

// F's colour mixed into the mosaic's pixel B at F's alpha. The mosaic keeps
// its own alpha: blending and texture change what it shows, never how much
// of it shows, so an opaque mosaic stays opaque and only what it leaves
// transparent (where the source is) stays so. The processor's variant of
// BlendColors does not give the foreground back exactly at full opacity,
// and the ends of the blend and texture bars must be exact: the source or
// texture alone, or the mosaic untouched.
inline TColor32 Blend(TColor32 f, TColor32 b) {
  const uint32_t a = f >> 24;
  if (a == 0) return b;
  const TColor32 mixed = a == 255 ? f : BlendColors(f, b);
  return (mixed & 0x00FFFFFF) | (b & 0xFF000000);
}

void CopyPixels(TBitmap32& dst, const TBitmap32& src) {
  dst.SetSize(src.Width(), src.Height());
  if (!src.IsEmpty())
    std::copy_n(src.Bits(), static_cast<size_t>(src.Width()) * src.Height(), dst.Bits());
}

void SetAlphaAll(TBitmap32& bitmap, int alpha) {
  bitmap.FillAlpha(static_cast<uint8_t>(std::clamp(alpha, 0, 255)));
}

// Dst (already sized) := Rect of Src stretched through the Lanczos kernel,
// which stays Src's resampler.
void StretchRectLanczos(TBitmap32& src, const TRect& rect, TBitmap32& dst) {
  auto* resampler = CreateFor<TKernelResampler>(src);
  resampler->SetKernel(std::make_unique<TLanczosKernel>());
  dst.Clear(0);
  const TDrawMode mode = src.DrawMode();
  src.SetDrawMode(dmOpaque);
  TBitmap32::StretchRectOnto(src, dst, dst.BoundsRect(), rect);
  src.SetDrawMode(mode);
}

}  // namespace

// ---- Gaussian blur

void MakeGaussianKernel(TGaussKernel& kernel, double radius, int maxData, int granularity) {
  std::fill(std::begin(kernel.W), std::end(kernel.W), 0.0);
  if (!(radius > 0)) {
    kernel.W[100] = 1;
    kernel.N = 1;
    return;
  }
  double sum = 0;
  for (int j = -100; j <= 100; ++j) {
    const double q = j / radius;
    kernel.W[j + 100] = std::exp(-q * q / 2);
    sum += kernel.W[j + 100];
  }
  for (double& w : kernel.W) w /= sum;
  // Cut the tails once together they would reach the smallest step that
  // could show in a channel.
  const double limit = granularity / (2.0 * std::max(maxData, 1));
  int n = 100;
  double t = 0;
  while (t < limit && n > 1) {
    t += 2 * kernel.W[n + 100];
    --n;
  }
  sum = 0;
  for (int j = -n; j <= n; ++j) sum += kernel.W[j + 100];
  for (int j = -100; j <= 100; ++j)
    kernel.W[j + 100] = std::abs(j) <= n ? kernel.W[j + 100] / sum : 0;
  kernel.N = n;
}

int ClampBetween(int low, int high, int value) {
  return value < low ? low : value > high ? high : value;
}

int ClampTrunc(int low, int high, double value) {
  if (value >= high) return high;
  if (value < low) return low;
  return static_cast<int>(value);
}

void BlurLine(TColor32* pixels, int last, const TGaussKernel& kernel, std::vector<TColor32>& work) {
  if (last < 0) return;
  work.resize(static_cast<size_t>(last) + 1);
  const int n = kernel.N;
  // The kept weights sum to 1 only up to rounding, so a flat line could sum
  // to a hair under its own level and truncate one step lower; the slack is
  // far below any sum the truncation is meant to cut.
  constexpr double slack = 1e-7;
  for (int i = 0; i <= last; ++i) {
    double b = 0, g = 0, r = 0;
    for (int j = -n; j <= n; ++j) {
      const TColor32 c = pixels[ClampBetween(0, last, i - j)];
      const double w = kernel.At(j);
      b += w * BlueOf(c);
      g += w * GreenOf(c);
      r += w * RedOf(c);
    }
    work[i] = MakeColor32(static_cast<uint8_t>(ClampTrunc(0, 255, r + slack)),
                          static_cast<uint8_t>(ClampTrunc(0, 255, g + slack)),
                          static_cast<uint8_t>(ClampTrunc(0, 255, b + slack)), AlphaOf(pixels[i]));
  }
  std::copy(work.begin(), work.end(), pixels);
}

void GaussianBlur(TBitmap32& bitmap, double radius) {
  if (bitmap.IsEmpty()) return;
  TGaussKernel kernel;
  MakeGaussianKernel(kernel, radius);
  const int w = bitmap.Width(), h = bitmap.Height();
  std::vector<TColor32> work;
  for (int y = 0; y < h; ++y) BlurLine(bitmap.RowPointer(y), w - 1, kernel, work);
  std::vector<TColor32> line(static_cast<size_t>(h));
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) line[y] = bitmap.GetPixelUnchecked(x, y);
    BlurLine(line.data(), h - 1, kernel, work);
    for (int y = 0; y < h; ++y) bitmap.SetPixelUnchecked(x, y, line[y]);
  }
  bitmap.Changed();
}

// ---- blending with the source

bool ProgressDue(int index, int count) {
  return index % std::max(1, count / 50) == 0;
}

namespace {

// Which pixels of a Width x Height canvas lie inside any of Rects, row by row.
std::vector<uint8_t> CoverOf(int width, int height, const std::vector<TRect>& rects) {
  std::vector<uint8_t> cover(static_cast<size_t>(width) * height, 0);
  for (const TRect& r : rects) {
    const int x0 = std::max(r.Left, 0), x1 = std::min(r.Right, width);
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, height); ++y)
      if (x1 > x0) std::fill_n(cover.begin() + static_cast<ptrdiff_t>(y) * width + x0, x1 - x0, 1);
  }
  return cover;
}

// BlendWithSource over the pixels Cover marks (every pixel without one).
// The source is resized to the mosaic a band of rows at a time, so a poster
// needs no second picture of its size.
bool BlendSourceOver(TBitmap32& canvas, const TBitmap32& source, int level, const TMosaicArea& area,
                     bool blur, bool highQuality, const TRowEvent& onRow,
                     const std::vector<uint8_t>* cover, const std::function<bool()>& goOn) {
  if (source.IsEmpty() || canvas.IsEmpty() || area.MosaicWidth <= 0 || area.MosaicHeight <= 0)
    return true;
  TBitmap32 s;
  CopyPixels(s, source);
  // Where the source is transparent it adds nothing to the mosaic, whatever
  // colours it keeps there.
  const bool transparent = HasTransparency(s);
  if (transparent) WeighColoursByAlpha(s);
  if (blur) GaussianBlur(s, 2.0);
  const int w = area.MosaicWidth, h = area.MosaicHeight, cw = canvas.Width();
  // About 4 MB of rows a band.
  const int bandRows = std::clamp(static_cast<int>((size_t(4) << 20) / (size_t(w) * 4)), 16, h);
  TBitmap32 band;
  for (int top = 0; top < h; top += bandRows) {
    band.SetSize(w, std::min(bandRows, h - top));
    band.Clear(0);
    ResizeInto32(s, band, TRect{0, -top, w, h - top}, band.BoundsRect(), highQuality);
    if (transparent)
      UnweighColours(band, std::clamp(255 - level, 0, 255));
    else
      SetAlphaAll(band, 255 - level);
    for (int by = 0; by < band.Height(); ++by) {
      const int y = top + by, cy = y + area.OffsetY;
      if (cy >= 0 && cy < canvas.Height()) {
        const TColor32* in = band.RowPointer(by);
        TColor32* out = canvas.RowPointer(cy);
        const uint8_t* covered = cover ? cover->data() + static_cast<size_t>(cy) * cw : nullptr;
        const int x0 = std::max(0, -area.OffsetX);
        const int x1 = std::min(w, cw - area.OffsetX);
        for (int x = x0; x < x1; ++x)
          if (!covered || covered[x + area.OffsetX])
            out[x + area.OffsetX] = Blend(in[x], out[x + area.OffsetX]);
      }
      if (onRow) onRow(y);
    }
    if (goOn && !goOn()) {
      canvas.Changed();
      return false;
    }
  }
  canvas.Changed();
  return true;
}

}  // namespace

bool BlendWithSource(TBitmap32& canvas, const TBitmap32& source, int level, const TMosaicArea& area,
                     bool blur, bool highQuality, const TRowEvent& onRow,
                     const std::function<bool()>& goOn) {
  return BlendSourceOver(canvas, source, level, area, blur, highQuality, onRow, nullptr, goOn);
}

void BlendChangedCells(TBitmap32& canvas, const TBitmap32& source, int level,
                       const TMosaicArea& area, const std::vector<TRect>& cells, bool blur,
                       bool highQuality) {
  if (cells.empty() || canvas.IsEmpty()) return;
  const std::vector<uint8_t> cover = CoverOf(canvas.Width(), canvas.Height(), cells);
  BlendSourceOver(canvas, source, level, area, blur, highQuality, {}, &cover, {});
}

void BlendLayer(TBitmap32& dst, const TBitmap32& src) {
  const int w = std::min(dst.Width(), src.Width()), h = std::min(dst.Height(), src.Height());
  for (int y = 0; y < h; ++y) {
    const TColor32* in = src.RowPointer(y);
    TColor32* out = dst.RowPointer(y);
    for (int x = 0; x < w; ++x) out[x] = Blend(in[x], out[x]);
  }
  dst.Changed();
}

void BlendSourceBlock(TBitmap32& tile, TBitmap32& source, int column, int row, int columns,
                      int rows, int level) {
  if (tile.IsEmpty() || source.IsEmpty() || columns < 1 || rows < 1) return;
  const int w = RoundEven(static_cast<double>(source.Width()) / columns);
  const int h = RoundEven(static_cast<double>(source.Height()) / rows);
  const TRect rect{std::clamp(w * (column - 1), 0, source.Width()),
                   std::clamp(h * (row - 1), 0, source.Height()),
                   std::clamp(w * column, 0, source.Width()),
                   std::clamp(h * row, 0, source.Height())};
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  TBitmap32 s;
  s.SetSize(tile.Width(), tile.Height());
  bool transparent = false;
  for (int y = rect.Top; y < rect.Bottom && !transparent; ++y) {
    const TColor32* row = source.PixelPointer(rect.Left, y);
    transparent =
        std::any_of(row, row + rect.Width(), [](TColor32 c) { return AlphaOf(c) != 255; });
  }
  if (!transparent) {
    StretchRectLanczos(source, rect, s);
    SetAlphaAll(s, 255 - level);
    BlendLayer(tile, s);
    return;
  }
  // Where the source is transparent it gives the tile nothing, whatever
  // colours it keeps there: the part under the cell, with as much around it
  // as the kernel reaches, weighed by its alpha.
  const int reach = 3 * std::max({(rect.Width() + s.Width() - 1) / s.Width(),
                                  (rect.Height() + s.Height() - 1) / s.Height(), 1}) +
                    2;
  const TRect around{std::max(rect.Left - reach, 0), std::max(rect.Top - reach, 0),
                     std::min(rect.Right + reach, source.Width()),
                     std::min(rect.Bottom + reach, source.Height())};
  TBitmap32 part;
  part.SetSize(around.Width(), around.Height());
  for (int y = 0; y < around.Height(); ++y)
    std::memcpy(part.RowPointer(y), source.PixelPointer(around.Left, around.Top + y),
                sizeof(TColor32) * around.Width());
  WeighColoursByAlpha(part);
  StretchRectLanczos(part,
                     TRect{rect.Left - around.Left, rect.Top - around.Top, rect.Right - around.Left,
                           rect.Bottom - around.Top},
                     s);
  UnweighColours(s, std::clamp(255 - level, 0, 255));
  BlendLayer(tile, s);
}

// ---- texture

namespace {

bool TextureOver(TBitmap32& canvas, const TBitmap32& texture, int transparency, int size,
                 bool highQuality, const std::vector<uint8_t>* cover,
                 const std::function<bool(int rowsDone)>& progress = {}) {
  if (transparency >= 100 || canvas.IsEmpty() || texture.IsEmpty()) return true;
  TBitmap32 x;
  CopyPixels(x, texture);
  ResizeBitmap32(x, std::max(RoundEven(size * texture.Width() / 10.0), 1),
                 std::max(RoundEven(size * texture.Height() / 10.0), 1), highQuality);
  SetAlphaAll(x, 255 - RoundEven(std::max(transparency, 0) * 2.55));
  const int xw = x.Width(), xh = x.Height(), w = canvas.Width(), h = canvas.Height();
  const int band = static_cast<int>(std::clamp<int64_t>(ReduceBandPixels / w, 1, h));
  for (int y = 0; y < h; ++y) {
    const TColor32* in = x.RowPointer(y % xh);
    TColor32* out = canvas.RowPointer(y);
    const uint8_t* covered = cover ? cover->data() + static_cast<size_t>(y) * w : nullptr;
    for (int cx = 0; cx < w; ++cx)
      if (!covered || covered[cx]) out[cx] = Blend(in[cx % xw], out[cx]);
    if (progress && ((y + 1) % band == 0 || y + 1 == h) && !progress(y + 1)) {
      canvas.Changed();
      return false;
    }
  }
  canvas.Changed();
  return true;
}

}  // namespace

void ApplyTexture(TBitmap32& canvas, const TBitmap32& texture, int transparency, int size,
                  bool highQuality) {
  TextureOver(canvas, texture, transparency, size, highQuality, nullptr);
}

bool ApplyTexture(TBitmap32& canvas, const TBitmap32& texture, int transparency, int size,
                  bool highQuality, const std::function<bool(int rowsDone)>& progress) {
  return TextureOver(canvas, texture, transparency, size, highQuality, nullptr, progress);
}

void ApplyTextureToCells(TBitmap32& canvas, const TBitmap32& texture, int transparency, int size,
                         bool highQuality, const std::vector<TRect>& cells) {
  if (cells.empty() || canvas.IsEmpty()) return;
  const std::vector<uint8_t> cover = CoverOf(canvas.Width(), canvas.Height(), cells);
  TextureOver(canvas, texture, transparency, size, highQuality, &cover);
}

void TileTextureBitmap(const TBitmap32& texture, int width, int height, TBitmap32& dest, int size,
                       bool highQuality) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  dest.SetSize(width, height);
  if (dest.IsEmpty()) return;
  dest.Clear(clWhite32);
  if (texture.IsEmpty()) return;
  TBitmap32 x;
  CopyPixels(x, texture);
  if (size > 1)
    ResizeBitmap32(x, std::max(RoundEven(width * size / 10.0), 1),
                   std::max(RoundEven(size * height / 10.0), 1), highQuality);
  const int xw = x.Width(), xh = x.Height();
  for (int y = 0; y < height; ++y) {
    const TColor32* in = x.RowPointer(y % xh);
    TColor32* out = dest.RowPointer(y);
    for (int cx = 0; cx < width; ++cx) out[cx] = in[cx % xw];
  }
  dest.Changed();
}

// ---- pre- and post-processing

void PreProcessPicture(TBitmap32& bitmap, const TPrepValues& prep) {
  PreProcessPicture(bitmap, prep, {});
  bitmap.MakeOpaque();
}

bool PreProcessPicture(TBitmap32& bitmap, const TPrepValues& prep,
                       const std::function<bool(int rowsDone)>& progress) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (bitmap.IsEmpty()) return true;
  const int band = static_cast<int>(std::clamp<int64_t>(ReduceBandPixels / w, 1, h));
  // The image library's adjustment works on 24 bits. One band of them
  // serves every band: buffers of a band's size made and freed for each
  // stayed with the process, by hundreds of megabytes for a picture of
  // several hundred megapixels. With every bar at 0 the colours stay as
  // they are.
  imaging::TIEBitmap strip;
  for (int y0 = 0; y0 < h; y0 += band) {
    const int rows = std::min(band, h - y0);
    if (prep.Any()) {
      if ((strip.Width() != w || strip.Height() != rows) &&
          !strip.Allocate(w, rows, imaging::ie24RGB))
        throw platform::EOutOfMemory();
      for (int y = 0; y < rows; ++y) {
        const TColor32* in = bitmap.RowPointer(y0 + y);
        uint8_t* out = strip.GetScanline(y);
        for (int x = 0; x < w; ++x, out += 3) {
          out[0] = BlueOf(in[x]);
          out[1] = GreenOf(in[x]);
          out[2] = RedOf(in[x]);
        }
      }
      imaging::AdjustBrightnessContrastSaturationBitmap(&strip, prep.Brightness, prep.Contrast,
                                                        prep.Saturation);
      // The colours adjusted, each pixel's alpha as it was.
      for (int y = 0; y < rows; ++y) {
        TColor32* row = bitmap.RowPointer(y0 + y);
        const uint8_t* in = strip.GetScanline(y);
        for (int x = 0; x < w; ++x, in += 3)
          row[x] = MakeColor32(in[2], in[1], in[0], AlphaOf(row[x]));
      }
    }
    if (progress && !progress(y0 + rows)) {
      bitmap.Changed();
      return false;
    }
  }
  bitmap.Changed();
  return true;
}

void PreviewCellColors(TBitmap32& bitmap, const TBitmap32& cellColors, const TPrepValues& prep) {
  CopyPixels(bitmap, cellColors);
  if (prep.Any()) PreProcessPicture(bitmap, prep);
}

void AdjustContrast(TBitmap32& bitmap, double amount) {
  if (bitmap.IsEmpty()) return;
  // The view changes 24 bits; where the picture is transparent it stays so.
  std::vector<uint8_t> alpha;
  if (HasTransparency(bitmap)) {
    alpha.resize(static_cast<size_t>(bitmap.Width()) * bitmap.Height());
    std::transform(bitmap.Bits(), bitmap.Bits() + alpha.size(), alpha.begin(),
                   [](TColor32 c) { return static_cast<uint8_t>(AlphaOf(c)); });
  }
  imaging::TImagingView view;
  CopyToImageView(bitmap, view);
  ProcOf(view)->Contrast(amount);
  CopyFromImageView(bitmap, view);
  TColor32* p = bitmap.Bits();
  for (size_t i = 0; i < alpha.size(); ++i) p[i] = WithAlpha(p[i], alpha[i]);
}

platform::TRect PreviewRect(int width, int height, int controlWidth, int controlHeight) {
  if (width <= 0 || height <= 0) return {0, 0, 0, 0};
  int pw, ph;
  if (height < width) {
    pw = controlWidth;
    ph = RoundEven(static_cast<double>(height) / width * pw);
  } else {
    ph = controlHeight;
    pw = RoundEven(static_cast<double>(width) / height * ph);
  }
  pw = std::max(pw, 1);
  ph = std::max(ph, 1);
  const int left = (controlWidth - pw) / 2, top = (controlHeight - ph) / 2;
  return {left, top, left + pw, top + ph};
}

void ScaleMosaicArea(TBitmap32& preview, TBitmap32& canvas, const TMosaicArea& area, int width,
                     int height) {
  preview.SetSize(std::max(width, 0), std::max(height, 0));
  if (preview.IsEmpty()) return;
  preview.Clear(clBlack32);
  if (canvas.IsEmpty()) return;
  const TRect r{std::clamp(area.OffsetX, 0, canvas.Width()),
                std::clamp(area.OffsetY, 0, canvas.Height()),
                std::clamp(area.OffsetX + area.MosaicWidth, 0, canvas.Width()),
                std::clamp(area.OffsetY + area.MosaicHeight, 0, canvas.Height())};
  if (r.Width() <= 0 || r.Height() <= 0) return;
  const TDrawMode mode = canvas.DrawMode();
  canvas.SetDrawMode(dmOpaque);
  TBitmap32::StretchRectOnto(canvas, preview, preview.BoundsRect(), r);
  canvas.SetDrawMode(mode);
}

void ApplyCellColors(TBitmap32& layer, const TBitmap32& colors) {
  const int w = std::min(layer.Width(), colors.Width());
  const int h = std::min(layer.Height(), colors.Height());
  for (int y = 0; y < h; ++y) {
    const TColor32* c = colors.RowPointer(y);
    TColor32* p = layer.RowPointer(y);
    for (int x = 0; x < w; ++x) {
      float ch, cs, cl, lh, ls, ll;
      Color32ToHSL(c[x], ch, cs, cl);
      Color32ToHSL(p[x], lh, ls, ll);
      p[x] = WithAlpha(HSLToColor32(ch, cs, ll), AlphaOf(p[x]));
    }
  }
  layer.Changed();
}

void MakeColorLayer(TBitmap32& layer, const TBitmap32& mosaic, const TBitmap32& cellColors) {
  CopyPixels(layer, mosaic);
  if (layer.IsEmpty() || cellColors.IsEmpty()) return;
  TBitmap32 c;
  CopyPixels(c, cellColors);
  StretchBitmap32(c, layer.Width(), layer.Height());
  ApplyCellColors(layer, c);
}

// ---- grid preview

void DrawGridLines(TBitmap32& canvas, const platform::TRect& area, int columns) {
  canvas.Clear(clWhite32);
  const int x0 = area.Left, y0 = area.Top, x1 = area.Right, y1 = area.Bottom;
  if (x1 <= x0 || y1 <= y0 || columns < 1) return;
  const int n = std::max(RoundEven(static_cast<double>(y1 - y0) * columns / (x1 - x0)), 1);
  for (int g = 0; g <= columns; ++g)
    canvas.VertLineClipped(RoundEven(x0 + g * static_cast<double>(x1 - x0) / columns), y0, y1,
                           clBlack32);
  for (int g = 0; g <= n; ++g)
    canvas.HorzLineClipped(x0, RoundEven(y0 + g * static_cast<double>(y1 - y0) / n), x1, clBlack32);
  canvas.Changed();
}

}  // namespace mosaic

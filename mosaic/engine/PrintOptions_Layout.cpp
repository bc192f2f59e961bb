/*
 * Works out the sizes, offsets and cuts for the print preview and for posters, and paints the
 * results into bitmaps. PosterLayout turns the picture and page sizes into one TPosterLayout.
 * MakePosterPage paints the whole page from it, and CutPosterPiece then takes a single piece out
 * of that page. The functions share no state, so the same layout must be passed to each step for
 * offsets, cuts and print size to agree.
 */
#include "mosaic/engine/PrintOptions_Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bitmap32/BM32.h"
#include "mosaic/engine/Functions32.h"
#include "platform/Graphics.h"

namespace mosaic {

namespace {

// To the nearest, ties to even, as the program rounds everywhere.
int Round(double v) {
  // Relies on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int>(std::lrint(v));
}

constexpr bm32::TColor32 FrameColor = 0xFF000000;
constexpr bm32::TColor32 TickColor = 0xFF7F7F7F;
constexpr bm32::TColor32 PaperColor = 0xFFFFFFFF;

}  // namespace

float PageFillScale(int width) {
  return width > 0 ? static_cast<float>(PreviewSide) / static_cast<float>(width) : 1.0f;
}

TScaleRange ScaleBarRange(float scale) {
  TScaleRange r;
  // A picture 1300 wide has scale 0.2, so the bar runs from 2 to 20. One 30000 wide has about
  // 0.0087: both products round to 1 or less, and the two limits force the range 1 to 2.
  r.Min = std::max(1, Round(scale * 10));
  r.Max = std::max(r.Min + 1, Round(scale * 100));
  return r;
}

float ScaleOfPosition(int position, int max, float initialScale) {
  // For a picture 700 wide the scale is about 0.3714 and the bar's top is 37; the top returns
  // 0.3714, not 0.37, while position 20 gives 0.20.
  if (position >= max) return initialScale;
  return static_cast<float>(position) / 100.0f;
}

float PrintSizeFactor(float previewScale, float initialScale) {
  // Written as a negated comparison so that a NaN scale takes this exit too, along with zero and
  // negative ones.
  if (!(initialScale > 0)) return 1;
  const float f = previewScale / initialScale;
  if (std::isnan(f)) return 1;
  return std::clamp(f, 0.0f, 1.0f);
}

std::string ScaleLabelText(float previewScale, float initialScale) {
  char text[32];
  std::snprintf(text, sizeof text, "%2.0f%%", PrintSizeFactor(previewScale, initialScale) * 100.0);
  return text;
}

platform::TRect PreviewBounds(bool landscape) {
  return landscape ? platform::Rect(12, 50, 12 + PreviewSide, 50 + PreviewShortSide)
                   : platform::Rect(50, 12, 50 + PreviewShortSide, 12 + PreviewSide);
}

TPosterLayout PosterLayout(int width, int height, int pageWidth, int pageHeight, float sizeFactor,
                           bool center, int divisions) {
  TPosterLayout l;
  // The untouched layout has a page of 0 x 0, which Empty() reports; leaving here also keeps zero
  // out of the divisions below.
  if (width <= 0 || height <= 0 || pageWidth <= 0 || pageHeight <= 0) return l;
  const int n = std::clamp(divisions, 1, MaxPageDivisions);
  const float f = std::isnan(sizeFactor) ? 1.0f : std::clamp(sizeFactor, 0.0f, 1.0f);
  // The smaller ratio is the one at which both sides fit. A 1000 x 500 picture on a 2000 x 3000
  // page gives min(6, 2) = 2, hence a page of 1000 x 1500 picture pixels.
  const float s = std::min(static_cast<float>(pageHeight) / static_cast<float>(height),
                           static_cast<float>(pageWidth) / static_cast<float>(width));
  l.Divisions = n;
  l.FitScale = s;
  l.SizeFactor = f;
  if (center) {
    // Only one direction has room to spare, and comparing the proportions finds it. In the 1000 x
    // 500 example the page is the taller shape, so OffsetY becomes (1500 - 500) / 2 = 500 and
    // OffsetX stays 0.
    if (static_cast<double>(pageHeight) / pageWidth > static_cast<double>(height) / width)
      l.OffsetY = Round((pageHeight / s - height) / 2.0);
    else
      l.OffsetX = Round((pageWidth / s - width) / 2.0);
  }
  // A reduced picture stays centred on where the full-size one would lie.
  l.OffsetX += Round((1 - f) * width / 2.0);
  // With factor 0.5 the example moves by a further 250 across and 125 down, to (250, 625), and is
  // drawn at 500 x 250.
  l.OffsetY += Round((1 - f) * height / 2.0);
  // However small the chosen size, one pixel of the picture is printed.
  l.ScaledWidth = std::max(1, Round(width * static_cast<double>(f)));
  l.ScaledHeight = std::max(1, Round(height * static_cast<double>(f)));
  l.PageWidth = std::max(1, Round(pageWidth / s));
  l.PageHeight = std::max(1, Round(pageHeight / s));
  // Each piece covers 1/n of the page side but fills a whole printer page, so its scale is n times
  // larger. With n = 2 the example has 500 x 750 pieces at scale 4, which PosterPrintSize turns
  // back into 2000 x 3000.
  l.TileScale = static_cast<float>(n) * s;
  l.TileWidth = std::max(1, Round(static_cast<double>(l.PageWidth) / n));
  l.TileHeight = std::max(1, Round(static_cast<double>(l.PageHeight) / n));
  return l;
}

void PosterPageCell(int page, int divisions, int& column, int& row) {
  const int n = std::max(1, divisions);
  // With two divisions, pages 1 and 2 are rows 1 and 2 of column 1, and page 3 starts column 2.
  column = (page - 1) / n + 1;
  row = (page - 1) % n + 1;
}

namespace {

// The span [A, B) of a page side cut into N parts, widened to one pixel
// where a small page has fewer pixels than parts.
void PieceSpan(int side, int n, int index, int& a, int& b) {
  // Neighbours round the same edge value, so normal pieces meet without gap or overlap: side 5 in
  // two parts gives [0, 2) and [2, 5).
  a = Round(static_cast<double>(side) * (index - 1) / n);
  b = Round(static_cast<double>(side) * index / n);
  // Side 2 in four parts gives [0, 1), [0, 1), [1, 2) and [1, 2). The last starts at the side's
  // end and must widen backwards to stay on the page.
  if (b <= a) {
    if (a < side)
      b = a + 1;
    else
      a = b - 1;
  }
}

}  // namespace

platform::TRect PosterPieceRect(const TPosterLayout& layout, int column, int row) {
  platform::TRect r;
  PieceSpan(layout.PageWidth, layout.Divisions, column, r.Left, r.Right);
  PieceSpan(layout.PageHeight, layout.Divisions, row, r.Top, r.Bottom);
  return r;
}

platform::TPoint PosterPrintSize(const TPosterLayout& layout) {
  return {Round(layout.TileWidth * static_cast<double>(layout.TileScale)),
          Round(layout.TileHeight * static_cast<double>(layout.TileScale))};
}

void DrawPageFrame(bm32::TBitmap32& bitmap, bool portrait) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (portrait)
    bitmap.FrameRectClipped(42, 5, w - 42, h - 5, FrameColor);
  else
    bitmap.FrameRectClipped(5, 42, w - 5, h - 42, FrameColor);
}

void DrawPageOutline(bm32::TBitmap32& bitmap, bool portrait, int divisions) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const int n = std::clamp(divisions, 1, MaxPageDivisions);
  bitmap.Clear(PaperColor);
  DrawPageFrame(bitmap, portrait);
  // The n - 1 inner division lines are placed in proportion along the frame. On a 184 x 260
  // portrait bitmap with two divisions the ticks lie at x = 92 and y = 129.
  for (int i = 1; i < n; ++i) {
    if (portrait) {
      const int x = Round(static_cast<double>(i) * (w - 84) / n) + 42;
      const int y = Round(static_cast<double>(i) * (h - 12) / n) + 5;
      bitmap.HorzLineClipped(37, y, 41, TickColor);
      bitmap.HorzLineClipped(w - 42, y, w - 37, TickColor);
      bitmap.VertLineClipped(x, 0, 4, TickColor);
      bitmap.VertLineClipped(x, h - 5, h, TickColor);
    } else {
      const int x = Round(static_cast<double>(i) * (w - 12) / n) + 5;
      const int y = Round(static_cast<double>(i) * (h - 84) / n) + 42;
      bitmap.HorzLineClipped(0, y, 4, TickColor);
      bitmap.HorzLineClipped(w - 5, y, w, TickColor);
      bitmap.VertLineClipped(x, 37, 42, TickColor);
      bitmap.VertLineClipped(x, h - 42, h - 37, TickColor);
    }
  }
}

void MakePosterPage(const bm32::TBitmap32& picture, const TPosterLayout& layout, bool highQuality,
                    bm32::TBitmap32& page) {
  page.SetSize(layout.PageWidth, layout.PageHeight);
  page.Clear(0xFFFFFFFF);
  if (layout.Empty() || picture.IsEmpty()) return;
  bm32::TBitmap32 scaled;
  // Resizing works in place, so it is done on a copy and the caller's picture keeps its size.
  scaled.Assign(&picture);
  if (scaled.Width() != layout.ScaledWidth || scaled.Height() != layout.ScaledHeight)
    ResizeBitmap32(scaled, layout.ScaledWidth, layout.ScaledHeight, highQuality);
  scaled.SetDrawMode(bm32::dmOpaque);
  page.DrawBitmapAt(layout.OffsetX, layout.OffsetY, &scaled);
}

void CutPosterPiece(bm32::TBitmap32& page, const TPosterLayout& layout, int column, int row,
                    bm32::TBitmap32& tile) {
  tile.SetSize(layout.TileWidth, layout.TileHeight);
  tile.Clear(0xFFFFFFFF);
  if (page.IsEmpty()) return;
  // The page is the source here, and its draw mode stays changed after the call, which is why it
  // is not const.
  page.SetDrawMode(bm32::dmOpaque);
  // Pieces can differ by a pixel while the tile size is fixed, as with the 2 and 3 pixel halves of
  // side 5; stretching makes each fill its tile.
  bm32::TBitmap32::StretchRectOnto(page, tile, tile.BoundsRect(),
                                   PosterPieceRect(layout, column, row));
}

}  // namespace mosaic

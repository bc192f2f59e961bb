/*
 * Prints a picture as a poster spread over several sheets. PrintPoster has MakePosterPage compose
 * the whole poster in memory, then CutPosterPiece cuts one tile per sheet from it.
 */
#include <QImage>

#include "bitmap32/BM32.h"
#include "mosaic/Functions32.h"
#include "mosaic/PrintOptions_Layout.h"
#include "platform/Printers.h"

namespace mosaic {

void MakePosterPage(const bm32::TBitmap32& picture, const TPosterLayout& layout, bool highQuality,
                    bm32::TBitmap32& page) {
  page.SetSize(layout.PageWidth, layout.PageHeight);
  page.Clear(0xFFFFFFFF);
  // Comes after the clear, so the caller still gets a white page of the layout's size.
  if (layout.Empty() || picture.IsEmpty()) return;
  bm32::TBitmap32 scaled;
  scaled.Assign(&picture);
  // Skips the resampling when the picture already has the target size.
  if (scaled.Width() != layout.ScaledWidth || scaled.Height() != layout.ScaledHeight)
    ResizeBitmap32(scaled, layout.ScaledWidth, layout.ScaledHeight, highQuality);
  scaled.SetDrawMode(bm32::dmOpaque);
  page.DrawBitmapAt(layout.OffsetX, layout.OffsetY, &scaled);
}

// Column and row count from 1. The page isn't const because its draw mode is changed, and stays
// so.
void CutPosterPiece(bm32::TBitmap32& page, const TPosterLayout& layout, int column, int row,
                    bm32::TBitmap32& tile) {
  tile.SetSize(layout.TileWidth, layout.TileHeight);
  tile.Clear(0xFFFFFFFF);
  if (page.IsEmpty()) return;
  page.SetDrawMode(bm32::dmOpaque);
  bm32::TBitmap32::StretchRectOnto(page, tile, tile.BoundsRect(),
                                   PosterPieceRect(layout, column, row));
}

namespace {

// Ends the job on every path, as the framework's try/finally did.
class TJobGuard {
 public:
  explicit TJobGuard(platform::TPrinter& printer) : printer_(printer) { printer_.BeginDoc(); }
  ~TJobGuard() { printer_.EndDoc(); }
  TJobGuard(const TJobGuard&) = delete;
  TJobGuard& operator=(const TJobGuard&) = delete;

 private:
  platform::TPrinter& printer_;
};

}  // namespace

void PrintPoster(platform::TPrinter& printer, const bm32::TBitmap32& picture,
                 const TPosterLayout& layout, bool highQuality) {
  // Returns before the guard exists, so no print job is started.
  if (layout.Empty()) return;
  bm32::TBitmap32 page, tile;
  MakePosterPage(picture, layout, highQuality, page);
  const platform::TPoint size = PosterPrintSize(layout);
  const int n = layout.Divisions;
  TJobGuard job(printer);
  for (int c = 1; c <= n; ++c) {
    for (int r = 1; r <= n; ++r) {
      CutPosterPiece(page, layout, c, r, tile);
      // The printer takes the colour only, as a device-independent bitmap does.
      const QImage image(reinterpret_cast<const uchar*>(tile.Bits()), tile.Width(), tile.Height(),
                         tile.Width() * 4, QImage::Format_RGB32);
      // The image wraps the tile's pixels without copying them, so it must be drawn before the
      // next cut overwrites them.
      printer.Canvas().DrawImage(platform::Rect(0, 0, size.X, size.Y), image);
      // The product reaches n * n only at the last piece: for n = 2 it runs 1, 2, 2, 4, giving
      // three page breaks for four sheets.
      if (c * r < n * n) printer.NewPage();
    }
  }
}

}  // namespace mosaic

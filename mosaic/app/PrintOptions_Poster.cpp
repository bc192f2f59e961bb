/*
 * Makes the whole poster page once, then cuts it piece by piece and draws each piece on its own
 * printer page within one job.
 */
#include "bitmap32/BM32.h"
#include "mosaic/app/PrintOptions.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/PrintOptions_Layout.h"
#include "platform/Printers.h"

namespace mosaic {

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
  if (layout.Empty()) return;
  bm32::TBitmap32 page, tile;
  MakePosterPage(picture, layout, highQuality, page);
  const platform::TPoint size = PosterPrintSize(layout);
  const int n = layout.Divisions;
  // Begun only after the page is made, so an empty layout or an exception above starts no job.
  TJobGuard job(printer);
  for (int c = 1; c <= n; ++c) {
    for (int r = 1; r <= n; ++r) {
      CutPosterPiece(page, layout, c, r, tile);
      // The printer takes the colour only, as a device-independent bitmap does.
      const QImage image(reinterpret_cast<const uchar*>(tile.Bits()), tile.Width(), tile.Height(),
                         tile.Width() * 4, QImage::Format_RGB32);
      // The image shares tile's pixels without copying, so it is drawn before the next cut refills
      // tile.
      printer.Canvas().DrawImage(platform::Rect(0, 0, size.X, size.Y), image);
      // Only the last piece reaches n * n: for n = 2 the products are 1, 2, 2, 4, giving three
      // breaks.
      if (c * r < n * n) printer.NewPage();
    }
  }
}

}  // namespace mosaic

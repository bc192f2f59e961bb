// The numbers of the print-options window and of poster printing, apart
// from the window: the preview's scales and scale bar, the picture's place
// on the printer page, and how the page is cut into N x N printer pages.
#pragma once

#include <string>

#include "platform/Graphics.h"

namespace bm32 {
class TBitmap32;
}
namespace mosaic {

// The preview's longer side, and the shorter one of a page-shaped preview
// (260 / sqrt 2).
constexpr int PreviewSide = 260;
constexpr int PreviewShortSide = 184;
constexpr int MaxPageDivisions = 16;

// The preview scale at which a picture Width wide fills the preview's width
// (page fill); 1 for an empty picture, so that nothing divides by zero.
float PageFillScale(int width);

// The scale bar's range for a preview at Scale: Max round(Scale x 100),
// Min round(Scale x 10), Min at least 1 (a zero scale would show and print
// nothing) and Max above Min.
struct TScaleRange {
  int Min = 1, Max = 2;
};
TScaleRange ScaleBarRange(float scale);

// The preview scale of scale bar Position; the bar's top is page fill exactly
// (its rounded Max would print a wide picture up to a few percent short).
float ScaleOfPosition(int position, int max, float initialScale);

// The chosen size relative to page fill, in (0, 1].
float PrintSizeFactor(float previewScale, float initialScale);

// The scale label: the size relative to page fill with "%2.0f", and "%".
std::string ScaleLabelText(float previewScale, float initialScale);

// Where the preview lies in the left panel for the orientation.
platform::TRect PreviewBounds(bool landscape);

// A picture of Width x Height printed on a page of PageWidth x PageHeight
// device pixels at SizeFactor of page fill, as a poster of Divisions x
// Divisions pages. Sizes and offsets are in picture pixels unless said.
struct TPosterLayout {
  int Divisions = 1;
  // Device pixels per picture pixel that fit the whole picture on one page.
  float FitScale = 0;
  float SizeFactor = 1;
  // The picture as drawn, and where on the page picture.
  int ScaledWidth = 0, ScaledHeight = 0;
  int OffsetX = 0, OffsetY = 0;
  // The printer page in picture pixels.
  int PageWidth = 0, PageHeight = 0;
  // One poster piece, and device pixels per piece pixel (Divisions x FitScale).
  int TileWidth = 0, TileHeight = 0;
  float TileScale = 0;
  bool Empty() const { return PageWidth <= 0 || PageHeight <= 0; }
};
// Empty for an empty picture or page.
TPosterLayout PosterLayout(int width, int height, int pageWidth, int pageHeight, float sizeFactor,
                           bool center, int divisions);

// Page K (from 1) of a poster goes down the columns: Column and Row from 1.
void PosterPageCell(int page, int divisions, int& column, int& row);
// The part of the page picture that printer page (Column, Row) shows; never
// empty on a non-empty layout.
platform::TRect PosterPieceRect(const TPosterLayout& layout, int column, int row);
// The size a piece is printed at, in device pixels from the page's origin.
platform::TPoint PosterPrintSize(const TPosterLayout& layout);

// Redraws a page outline of the left panel: opaque white, the one-pixel
// black page frame (portrait: 42 in from the sides, 5 from top and bottom;
// landscape the other way round) and, for Divisions > 1, grey ticks at the
// division lines outside the frame.
void DrawPageOutline(bm32::TBitmap32& bitmap, bool portrait, int divisions);
// Only the frame, on a bitmap left as it is (the fresh, transparent one).
void DrawPageFrame(bm32::TBitmap32& bitmap, bool portrait);

// -- the poster's pictures

// The printer page as a picture of the layout's page size: white, with
// Picture resized to the chosen size at the layout's offset.
void MakePosterPage(const bm32::TBitmap32& picture, const TPosterLayout& layout, bool highQuality,
                    bm32::TBitmap32& page);
// Piece (Column, Row) of Page stretched over the whole Tile (the layout's
// tile size).
void CutPosterPiece(bm32::TBitmap32& page, const TPosterLayout& layout, int column, int row,
                    bm32::TBitmap32& tile);

}  // namespace mosaic

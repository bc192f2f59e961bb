// The geometry behind the result viewer, the locator, the crop view and the
// shape preview, as plain functions over sizes and rectangles, and the
// pictures a new source is shown by.
#pragma once

#include <vector>

#include "bitmap32/BM32.h"
#include "platform/Graphics.h"

namespace mosaic {

// The scale at which a Width x Height picture fits a client area; 1 for an
// empty picture.
float FitScaleFor(int clientWidth, int clientHeight, int width, int height);

// The zoom bar position a zoom button asks for: 0 "Fit", 1 "1x", 2 "2x".
int ZoomButtonPosition(int button, float fitScale);

// The frame of the visible part of the result over the source preview.
struct TLocatorInput {
  platform::TRect Preview;  // where the source picture lies in its control
  int ResultWidth = 0;      // the result bitmap
  int ResultHeight = 0;
  float OffsetX = 0;  // the result's offsets in its view
  float OffsetY = 0;
  int ViewportWidth = 0;
  int ViewportHeight = 0;
  float Scale = 1;
  float FitScale = 1;
};
// Above the fit scale the frame follows the visible part, kept within the
// preview; at or below it the frame is the whole preview.
platform::TRect LocatorRect(const TLocatorInput& in);

// The crop of the loaded source for a selection of the crop view's picture
// (SelX1..SelY2 in its pixels, inclusive right and bottom as the view gives
// them). Without a selection, or with one narrower than Columns / 2 or lower
// than Rows / 2 loaded-source pixels, the crop is the whole source and
// Dropped tells the caller to remove the selection.
struct TCropInput {
  bool Selected = false;
  int SelX1 = 0, SelY1 = 0, SelX2 = 0, SelY2 = 0;
  int LoadedWidth = 0, LoadedHeight = 0;
  int ShownWidth = 0;  // the crop view's picture
  int Columns = 1, Rows = 1;
};
platform::TRect CropFromSelection(const TCropInput& in, bool& dropped);

// The crop frame over the source preview: the crop scaled by D from the
// preview's origin.
platform::TRect CropFrameRect(const platform::TRect& crop, const platform::TRect& preview, float d);

// The size of a Width x Height picture fitted into BoxWidth x BoxHeight
// keeping its aspect (at least 1 x 1).
platform::TPoint FitPictureSize(int width, int height, int boxWidth, int boxHeight);

// The selection as fractions of the crop view's picture and their quotient.
struct TSelectionScale {
  float X = 1, Y = 1, RowsDisplayFactor = 1;
};
TSelectionScale SelectionScales(int selX1, int selY1, int selX2, int selY2, int shownWidth,
                                int shownHeight);

// The shape and shift bar positions for a point on the shape preview.
struct TShapeDrag {
  int ShapeBar = 150, ShiftBar = 0;
};
TShapeDrag ShapeDragPositions(int x, int y, int previewWidth, int previewHeight, int shiftMax);

// The 61 x 61 preview of the cell shape: rows or columns of grey cells,
// every second one shifted by Shift pixels.
struct TShapeCell {
  platform::TRect Rect;
  bool Dark = false;  // 200 grey, else 220
};
std::vector<TShapeCell> ShapePreviewCells(float cellAspect, int shift);

// The pictures a new source is shown by, made before it is taken over so
// that the source in force stays shown until then: the result viewer's
// (averaged over squares of ViewerReduction pixels when the source is
// large), the source preview's and the crop view's, each with the source's
// alpha.
struct TSourceViews {
  bm32::TBitmap32 Viewer;
  int ViewerReduction = 1;
  bm32::TBitmap32 Preview;
  bm32::TBitmap32 Crop;
};

}  // namespace mosaic

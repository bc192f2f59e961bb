// The picture treated as a whole around the tile placement: the source
// (optionally blurred) blended over the mosaic, the texture laid over it, the
// brightness, contrast and saturation of the working source, and the small
// pictures of the post-process preview. Plain functions over bitmaps; the
// main window reads its controls into their arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bitmap32/BM32.h"

namespace mosaic {

using bm32::TBitmap32;
using bm32::TColor32;

// ---- the program's own Gaussian blur

// Weights for the offsets -100..100 (index offset + 100) and the half-width N
// (1..100) beyond which they are cut.
struct TGaussKernel {
  double W[201] = {};
  int N = 1;
  double At(int offset) const { return W[offset + 100]; }
};
// The weights of Radius, cut where the two tails together reach
// Granularity / (2 x MaxData) and normalised over what is kept. A radius not
// above 0 gives the kernel that changes nothing.
void MakeGaussianKernel(TGaussKernel& kernel, double radius, int maxData = 255,
                        int granularity = 1);
// Value limited to Low..High.
int ClampBetween(int low, int high, int value);
// High from High up, Low below Low, else Value truncated (not rounded).
int ClampTrunc(int low, int high, double value);
// Blurs Pixels[0..Last] in place through Work; the edge pixels repeat beyond
// the ends, and each pixel keeps its alpha.
void BlurLine(TColor32* pixels, int last, const TGaussKernel& kernel, std::vector<TColor32>& work);
// Rows first, then columns.
void GaussianBlur(TBitmap32& bitmap, double radius);

// ---- blending with the source

// Where the mosaic lies on the canvas: the build's margins (twice the shadow
// margin plus the jitter intensity) and the mosaic's size.
struct TMosaicArea {
  int OffsetX = 0, OffsetY = 0;
  int MosaicWidth = 0, MosaicHeight = 0;
};
// Told after each row (for progress and pending messages).
using TRowEvent = std::function<void(int row)>;
// Whether the progress bar shows Index of Count: every max(1, Count div 50).
bool ProgressDue(int index, int count);

// Level is the weight the mosaic keeps (255: unchanged; 0: the source
// replaces the mosaic area). The source, blurred with radius 2 when Blur, is
// resized to the mosaic (Lanczos when HighQuality) and blended over the area;
// where the source is transparent it gives nothing, in part where it is
// partly. Every pixel keeps the canvas's alpha, as BlendLayer and the
// texture do. GoOn, when given, is asked after each band of rows; false stops
// the blend there, the canvas partly blended, and returns false.
bool BlendWithSource(TBitmap32& canvas, const TBitmap32& source, int level, const TMosaicArea& area,
                     bool blur, bool highQuality, const TRowEvent& onRow = {},
                     const std::function<bool()>& goOn = {});

// After a substitution: the source blended again over exactly the changed
// cells, Cells their rectangles on the canvas, as BlendWithSource laid it
// over the whole mosaic area. A pixel inside several cells is blended once;
// nothing outside the cells or outside the mosaic area changes.
void BlendChangedCells(TBitmap32& canvas, const TBitmap32& source, int level,
                       const TMosaicArea& area, const std::vector<platform::TRect>& cells,
                       bool blur, bool highQuality);

// Dst pixel := Src pixel's colour blended into it at Src's alpha, where both
// have one; Dst keeps its alpha.
void BlendLayer(TBitmap32& dst, const TBitmap32& src);

// The source's part under cell (Column, Row) (1-based) of a Columns x Rows
// grid, stretched to the tile with the Lanczos kernel and blended over it at
// Level.
void BlendSourceBlock(TBitmap32& tile, TBitmap32& source, int column, int row, int columns,
                      int rows, int level);

// ---- texture

// Transparency 0..100 (100 leaves the canvas as it is), Size 5..20 (tenths
// of the texture's own size). The texture is laid as tiles from the top-left.
void ApplyTexture(TBitmap32& canvas, const TBitmap32& texture, int transparency, int size,
                  bool highQuality);
// The same with the events of a long pass: after each band of about
// ReduceBandPixels pixels Progress gets the rows done and answers false to
// stop, which returns false with the canvas textured down to there.
bool ApplyTexture(TBitmap32& canvas, const TBitmap32& texture, int transparency, int size,
                  bool highQuality, const std::function<bool(int rowsDone)>& progress);
// The texture laid again over the rectangles Cells only, as ApplyTexture
// laid it over the whole canvas.
void ApplyTextureToCells(TBitmap32& canvas, const TBitmap32& texture, int transparency, int size,
                         bool highQuality, const std::vector<platform::TRect>& cells);
// The texture preview: Dest := Width x Height covered by copies of Texture,
// scaled to Size tenths of Width x Height when Size > 1.
void TileTextureBitmap(const TBitmap32& texture, int width, int height, TBitmap32& dest, int size,
                       bool highQuality);

// ---- pre- and post-processing

// The pre-process bars, each -100..100.
struct TPrepValues {
  int Brightness = 0, Contrast = 0, Saturation = 0;
  bool Any() const { return Brightness != 0 || Contrast != 0 || Saturation != 0; }
};
// Bitmap := an opaque copy, adjusted when any bar is not 0.
void PreProcessPicture(TBitmap32& bitmap, const TPrepValues& prep);
// The colours adjusted as above in place, a band of about ReduceBandPixels
// pixels at a time, each pixel keeping its alpha: a large picture is
// adjusted without a copy of its whole size, and what it hides stays
// hidden. After each band Progress, when given, gets the rows done and
// answers false to stop, which returns false with only the rows done
// adjusted.
bool PreProcessPicture(TBitmap32& bitmap, const TPrepValues& prep,
                       const std::function<bool(int rowsDone)>& progress);
// Bitmap := the cell colours with the pre-process adjustments.
void PreviewCellColors(TBitmap32& bitmap, const TBitmap32& cellColors, const TPrepValues& prep);
// The image library's contrast (Amount as its bar); Bitmap becomes opaque.
void AdjustContrast(TBitmap32& bitmap, double amount);

// Where a picture of Width x Height is shown in a preview control: fitted to
// its width (wide pictures) or height, centred.
platform::TRect PreviewRect(int width, int height, int controlWidth, int controlHeight);
// Preview := the mosaic area of Canvas stretched to Width x Height.
void ScaleMosaicArea(TBitmap32& preview, TBitmap32& canvas, const TMosaicArea& area, int width,
                     int height);
// Every Layer pixel takes the hue and saturation of the Colors pixel at the
// same place and keeps its own lightness.
void ApplyCellColors(TBitmap32& layer, const TBitmap32& colors);
// The colour layer: Mosaic coloured by the cell colours stretched over it.
void MakeColorLayer(TBitmap32& layer, const TBitmap32& mosaic, const TBitmap32& cellColors);

// ---- grid preview

// Canvas := opaque white with the grid of Columns cells across Area, and as
// many rows as keep the cells near square (at least one), in opaque black.
void DrawGridLines(TBitmap32& canvas, const platform::TRect& area, int columns);

}  // namespace mosaic

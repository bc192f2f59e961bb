// The canvas without resampling: the opaque bounds of a picture, rounded
// transparent corners, filled rectangles and transparent pixels painted.
// The component's ImageResize, Crop, CropToRect, CropTransparentBorders and
// Fill stand in TImagingProc.
#pragma once

#include <cstdint>

#include "imaging/core/iedefs.h"
#include "imaging/processing/imagingproc.h"

namespace imaging {

// The inclusive rectangle of the columns and rows that hold a nonzero alpha
// sample: the whole picture without an alpha channel, and an empty one
// (Left = width, Right = -1, Top = height, Bottom = -1) when every pixel is
// transparent.
platform::TRect GetOpaqueBounds(TIEBitmap* bitmap);

// Makes the four corners transparent along Bezier arcs of those radii.
void RoundImageCorners(TIEBitmap* bitmap, int radiusX, int radiusY);

// Fills X1..X2 - 1, Y1..Y2 - 1 (limited to the picture) with the packed
// colour (blue in the low byte): a 1-bit picture by the red byte (set when
// nonzero), a grey one by the grey level, every other format as its colour.
void FillBitmapRect(TIEBitmap* bitmap, int x1, int y1, int x2, int y2, uint32_t packedColor,
                    platform::TObject* sender, const TIEProgressEvent& onProgress);

// Every fully transparent pixel of an ie24RGB picture takes the colour.
void SetTransparentToColor(TIEBitmap* bitmap, TRGB color);

}  // namespace imaging

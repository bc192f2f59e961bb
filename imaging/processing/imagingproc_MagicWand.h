// The magic wand of the image view: the region of pixels of similar colour
// around a clicked pixel, marked in a selection mask or traced as an outline.
// A pixel is similar to the seed when each of its red, green and blue values
// differs from the seed's by at most Tolerance; the region is what is
// reachable from the seed through similar pixels sharing an edge.
#pragma once

#include <vector>

#include "platform/Graphics.h"

namespace imaging {

class TIEBitmap;
class TIEMask;

// Marks the region of (X, Y) in Mask with MaskValue; with MaxFilter every
// pixel of the region marks its 3 x 3 neighbourhood. Nothing when (X, Y) lies
// outside the bitmap.
void FloodFillToMask(TIEBitmap* bitmap, int x, int y, bool maxFilter, int tolerance, TIEMask* mask,
                     int maskValue);
// Marks every pixel of the picture similar to (X, Y), connected or not.
void SelectSimilarColors(TIEBitmap* bitmap, int x, int y, int tolerance, TIEMask* mask,
                         int maskValue);
// The outline of the region of (X, Y) (grown by a pixel with MaxFilter) as
// a polygon along pixel corners in picture coordinates: the pixel (x, y)
// alone gives corners at x, x + 1, y and y + 1. Empty when (X, Y) lies
// outside the bitmap.
std::vector<platform::TPoint> TraceColorRegion(TIEBitmap* bitmap, int x, int y, bool maxFilter,
                                               int tolerance);

}  // namespace imaging

#pragma once
// The table of transition effects past the engine's own basic ones: each
// record names an effect and holds the painter that composes its frames.

#include <QRegion>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Graphics.h"

namespace imaging {

// Draws one frame onto Canvas (which holds the previous frame) from the two
// pictures of the frame's size. Progress runs 0..100; Option is 1 from the
// engine and read only by the triangular wipe.
using TTransitionPainter = void (*)(platform::TCanvas& Canvas, platform::TBitmap& Source,
                                    platform::TBitmap& Target, const platform::TRect& Rect,
                                    int Option, int Progress);

struct TEffect {
  const char* Name;
  TTransitionPainter Painter;  // null for the engine's basic effects
};

constexpr int kEffectCount = 214;
// Record Index (0..213) of the table.
const TEffect& Effect(int Index);

// Width, height and the extents reached at Progress, the longer side scaled
// first and the other kept in proportion.
void ProgressExtent(const platform::TRect& Rect, int Progress, int& W, int& H, int& XStep,
                    int& YStep);
// Multiply-divide rounding half away from zero; -1 for a zero divisor.
int MulDiv(int a, int b, int c);
// Stretches Src (cut to the bitmap) into Dest, mirrored as asked.
void StretchDrawPart(platform::TCanvas& Canvas, platform::TRect Dest, platform::TBitmap& Bitmap,
                     platform::TRect Src, bool MirrorH, bool MirrorV);
// The centre and Count + 1 points on the arc from StartAngle to EndAngle
// (radians); nothing for a Count below 1.
std::optional<QRegion> FanRegion(int CX, int CY, int Radius, double StartAngle, double EndAngle,
                                 int Count);
// Turns the points about (CX, CY); a positive angle turns clockwise on screen.
void RotateRegionPoints(std::vector<platform::TPoint>& Points, int CX, int CY, double Angle);

}  // namespace imaging

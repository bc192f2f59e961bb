// Drawing of skin images: one frame cut from a strip of equal frames and
// drawn as a nine-grid, a three-slice, stretched or centred, with magenta as
// the key colour left out; window regions from a bitmap's non-key pixels.
#pragma once

#include <QRegion>

class QWidget;

#include "platform/Graphics.h"

namespace skinning {

using platform::TBitmap;
using platform::TCanvas;
using platform::TColor;
using platform::TRect;

constexpr TColor SkinKeyColor = 0xFF00FF;

// The library's shared off-screen bitmap.
TBitmap& SkinWorkBitmap();

// Where frame Frame (from 1) of a strip of Count frames lies; a frame
// outside 1..Count is taken as the nearest one.
TRect StripFrameRect(const TBitmap& strip, int frame, int count, bool vertical = false);

// A new 24-bit bitmap of Dest's size holding the frame as a nine-grid.
std::unique_ptr<TBitmap> BuildNineGrid(const TRect& dest, const TBitmap& strip,
                                       const TRect& margins, int frame, int count, bool tile,
                                       bool vertical);
void DrawNineGrid(TCanvas& canvas, const TRect& dest, const TBitmap& strip, const TRect& margins,
                  int frame, int count, bool transparent, bool tile, bool vertical);
// Left and right bands at the destination's height with the middle repeated
// between them; top and bottom margins are not used.
void DrawThreeSlice(TCanvas& canvas, const TRect& dest, const TBitmap& strip, const TRect& margins,
                    int frame, int count, bool transparent, bool vertical);
// As DrawThreeSlice with the middle stretched; a destination narrower than
// a frame gets the whole frame stretched.
void DrawThreeSliceStretched(TCanvas& canvas, const TRect& dest, const TBitmap& strip,
                             const TRect& margins, int frame, int count, bool vertical);
void DrawStripFrame(TCanvas& canvas, const TRect& dest, const TBitmap& strip, int frame, int count,
                    bool transparent);
void DrawStripFrameCentered(TCanvas& canvas, const TRect& dest, const TBitmap& strip, int frame,
                            int count, bool transparent);
// Source repeated over Dest from its top-left corner, clipped to Dest.
void TileBitmap(TCanvas& canvas, const TRect& dest, const TBitmap& bitmap, const TRect& source);
// The bitmap at Dest's top-left without its key-colour pixels; Dest only clips.
void TransparentBlit(TCanvas& canvas, const TRect& dest, const TBitmap& bitmap,
                     TColor key = SkinKeyColor);
// The non-key pixels as a region. A channel is key when it lies between the
// key's value and that value plus its tolerance (capped at 255).
// Paints into Canvas (placed at the control's top-left) what the control's
// parent shows beneath the control: its background and its own painting,
// without the parent's other children. Nothing without a parent.
void PaintParentBackground(QWidget* control, TCanvas& canvas);
QRegion RegionFromBitmap(const TBitmap& bitmap, int xOffset, int yOffset, int blueTolerance,
                         int greenTolerance, int redTolerance, TColor key = SkinKeyColor);

}  // namespace skinning

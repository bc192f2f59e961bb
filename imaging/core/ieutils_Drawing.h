// Small drawing routines on framework bitmaps (24 bits per pixel unless
// stated) and canvases, and thin wrappers over window services: shadows of
// a rectangle, the darkened frame around a crop rectangle, generated grey
// backgrounds, grey palettes, text extents, the owner window of an object
// and the state of the primary mouse button. The soft shadow, which blurs,
// is PaintSoftShadow of the processing library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

class QObject;

namespace imaging {

class TIEBitmap;

// The shadow of the rectangle X1..X2 x Y1..Y2 in the strip to its right
// (columns X1..X2) or below it (rows Y1..Y2): Style 1 fills it with the
// canvas's brush, 2 darkens it with a soft fall-off, 3 draws a grey ramp;
// other styles draw nothing. Pixels inside Bitmap (when given) go through
// its rows, others through the canvas.
void PaintShadowRight(platform::TCanvas& canvas, platform::TBitmap* bitmap, int x1, int y1, int x2,
                      int y2, int style);
void PaintShadowBottom(platform::TCanvas& canvas, platform::TBitmap* bitmap, int x1, int y1, int x2,
                       int y2, int style);

// Darkens the frame between the outer rectangle (Left, Top, Width, Height)
// and the inner rectangle X1..X2 x Y1..Y2 with black at 150 of 255; nothing
// when the inner rectangle is empty.
void ShadeOutsideRect(platform::TCanvas& canvas, int left, int top, int width, int height, int x1,
                      int y1, int x2, int y2);

// Count values of a Gaussian over -1..1 scaled so that they run from Low to
// High.
std::vector<double> MakeGaussianCurve(int count, double low, double high, double sigma);
// Grey rows in a repeating bell of four levels (the lightest 255).
void MakeStripedBitmap(platform::TBitmap& bitmap, int width, int height);
// A grey bell across the columns with a little random noise.
void MakeNoisyGradientBitmap(platform::TBitmap& bitmap, int width, int height);

// The background of the library's parameter dialogs: plain (the default),
// the striped picture or the noisy gradient above, made at the dialog's size.
enum TIEDialogsBackground : int { iedbPlain = 0, iedbStriped = 1, iedbNoisyGradient = 2 };
extern TIEDialogsBackground IEDialogsBackground;

// The 256 grey entries (i, i, i) in an 8-bit bitmap's colour table.
void SetGrayPalette(platform::TBitmap& bitmap);
bool IsGrayPalette(const platform::TBitmap& bitmap);
// An ie8p Dest takes the colour table of an 8-bit Bitmap.
void CopyPaletteFromTBitmap(const platform::TBitmap& bitmap, TIEBitmap* dest);

// The extent of UTF-16 text on the canvas.
int WideTextWidth(platform::TCanvas& canvas, const std::u16string& text);
int WideTextHeight(platform::TCanvas& canvas, const std::u16string& text);

// The native handle of the first widget among Object and its parents, when
// that widget has one; 0 otherwise.
uintptr_t OwnerWindowHandle(QObject* object);
// True while the primary mouse button is held down.
bool IsPrimaryMouseButtonDown();

}  // namespace imaging

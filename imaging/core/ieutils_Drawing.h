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
class QScrollBar;
class QWidget;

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

// ---- Scroll bars ----
// Window is a scroll area, whose bars SB_HORZ, SB_VERT and SB_BOTH name, or
// a scroll bar itself (SB_CTL). A window without the bar asked for raises
// EInvalidOperation. Flat draws the bar flat, as the flat-bar service does;
// otherwise it gets the plain look. The bars keep the platform's model:
// positions Min .. Max - Page + 1.
enum : int { SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3 };
enum : uint32_t {
  SIF_RANGE = 0x1,
  SIF_PAGE = 0x2,
  SIF_POS = 0x4,
  // A bar the new values make needless is disabled. Without it such a bar
  // stays as it is: here showing and hiding is IEShowScrollBar's alone.
  SIF_DISABLENOSCROLL = 0x8,
};
enum : uint32_t {
  ESB_ENABLE_BOTH = 0,
  ESB_DISABLE_LTUP = 1,
  ESB_DISABLE_RTDN = 2,
  ESB_DISABLE_BOTH = 3
};
struct TScrollInfo {
  uint32_t cbSize = 28;
  uint32_t fMask = 0;
  int32_t nMin = 0, nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0, nTrackPos = 0;
};

// Sets what Info's mask names and returns the position the bar takes. A
// changed bar repaints itself; Redraw repaints an unchanged one as well.
int SetScrollInfoFlat(QWidget* window, int bar, const TScrollInfo& info, bool redraw, bool flat);
void SetScrollBarParams(QWidget* window, int bar, int min, int max, int page, int pos, bool redraw,
                        bool flat);
void SetScrollBarRange(QWidget* window, int bar, int min, int max, bool redraw, bool flat);
void SetScrollBarPosition(QWidget* window, int bar, int pos, bool redraw, bool flat);
// Enables both arrows or disables both; true when the bar changed. A bar
// here cannot disable one arrow alone: that answers false and changes
// nothing.
bool IEEnableScrollBar(QWidget* window, int bar, uint32_t arrows, bool flat);
// Shows or hides the bar (the bars of a scroll area for good); true.
bool IEShowScrollBar(QWidget* window, int bar, bool show, bool flat);
// The flat look (no bevels, a plain groove and handle) or the plain one.
void SetScrollBarLook(QScrollBar* bar, bool flat);

// The extent of UTF-16 text on the canvas.
int WideTextWidth(platform::TCanvas& canvas, const std::u16string& text);
int WideTextHeight(platform::TCanvas& canvas, const std::u16string& text);

// The native handle of the first widget among Object and its parents, when
// that widget has one; 0 otherwise.
uintptr_t OwnerWindowHandle(QObject* object);
// True while the primary mouse button is held down.
bool IsPrimaryMouseButtonDown();

}  // namespace imaging

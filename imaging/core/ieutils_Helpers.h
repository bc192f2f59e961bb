// Drawing, geometry, system and encoding helpers of the pixel library.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DrawDib.h"
#include "platform/Graphics.h"

namespace imaging {

// ---- System ----
// Bytes of physical memory: the total, or what is available now; 0 when it
// cannot be read.
int64_t GetPhysicalMemory(bool available);
bool SameGUID(const void* a, const void* b);

// The fields of the platform's logical-font record that carry a font's
// style (the record's layout, as fonts are stored in streams and records).
struct TLogFont {
  int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0;
  uint8_t lfOutPrecision = 0, lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
// The framework's font styles (TFontStyle bits) of a logical font: bold from
// a weight of 700 or more, italic, underline and strike-out from their
// flags; none for null.
uint8_t LogFontToFontStyles(const TLogFont* logFont);

// ---- Geometry (angles in radians) ----
platform::TRect& ExtendBoundsToPoint(platform::TRect& box, int x, int y);
double ArcTangent2(double x, double y);
double ArcCosine(double v);
double AngleBetweenSegments(int x1, int y1, int x2, int y2, int x3, int y3);
// Direction of the line from point 1 to point 2 in 0..2*pi, counter-clockwise
// as seen on the screen (y grows downward), 0 pointing right.
double LineAngle(int x1, int y1, int x2, int y2);
int PointTurn(int x1, int y1, int x2, int y2, int x3, int y3);
double VertexAngle(int x1, int y1, int x2, int y2, int x3, int y3);
void FitSizeKeepingAspect(int width, int height, int boxWidth, int boxHeight, int& newWidth,
                          int& newHeight);

// ---- Encoders ----
// Encodes Count (1..4) bytes; advances both pointers; returns the characters written.
int ASCII85EncodeGroup(const uint8_t*& source, int count, char*& dest);
// Dest must hold at least ASCII85BufferBound(Length) characters.
int64_t ASCII85EncodeBuffer(const uint8_t*& source, int64_t length, char*& dest, int64_t& total);
int64_t ASCII85BufferBound(int64_t length);
// PackBits as the RunLengthDecode filter reads it, ended by 128. Dest must
// hold RunLengthBound(Length) bytes.
int64_t RunLengthEncode(const uint8_t* source, int64_t length, uint8_t* dest);
int64_t RunLengthBound(int64_t length);
void WriteLineCRLF(platform::TStream& stream, const std::string& text);

// ---- Drawing ----
// A framed text box; keeps what it covers in SaveBitmap.
void DrawTextBox(platform::TCanvas& canvas, int& x, int& y, const std::string& text,
                 platform::TFont& font, platform::TBrush& brush, platform::TBitmap& saveBitmap,
                 int clientWidth, int clientHeight, platform::TColor frameColor1,
                 platform::TColor frameColor2);
// The video drawing service, its arguments in the service's order and its
// results passed back.
platform::HDRAWDIB DrawDibOpenProc();
bool DrawDibCloseProc(platform::HDRAWDIB handle);
uint32_t DrawDibRealizeProc(platform::HDRAWDIB handle, platform::TCanvas& canvas, bool background);
bool DrawDibDrawProc(platform::HDRAWDIB handle, platform::TCanvas& canvas, int destX, int destY,
                     int destWidth, int destHeight, const platform::TBitmapInfoHeader* header,
                     const void* bits, int srcX, int srcY, int srcWidth, int srcHeight,
                     uint32_t flags);
// Centres a top-level widget (a QWidget*) on its monitor, one third down;
// the library's centring hook replaces this when set.
void CenterWindowOnMonitor(void* window);
// Where CenterWindowOnMonitor puts a window of that size on that monitor.
platform::TPoint CenteredWindowPosition(const platform::TRect& monitor, int width, int height);

}  // namespace imaging

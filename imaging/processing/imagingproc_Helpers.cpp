// Small number and colour routines of the processing unit, and its place in
// the library start-up.
#include <cmath>
#include <string>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/processing/imagingproc.h"

namespace imaging {

// Truncation moves toward zero, so one is added only for a positive fraction: 2.1 gives 2 + 1 = 3,
// while -2.1 gives -2. The result must fit an int, since the cast is undefined beyond it.
int CeilToInt(double x) {
  const double t = std::trunc(x);
  return static_cast<int>(t) + (x - t > 0 ? 1 : 0);
}

// The mirror case: only a negative fraction takes one off, so -2.1 gives -2 - 1 = -3.
int FloorToInt(double x) {
  const double t = std::trunc(x);
  return static_cast<int>(t) - (x - t < 0 ? 1 : 0);
}

// b0 lands in the lowest byte. Widening before the shift keeps a b3 of 128 or more out of an int's
// sign bit.
uint32_t PackFourBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return b0 | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{b3} << 24;
}

// The initialiser follows the record's field order, blue first, not the parameter order.
TRGB CreateRGB(uint8_t red, uint8_t green, uint8_t blue) {
  return TRGB{blue, green, red};
}

// Red is read from bits 16 to 23; the top byte is ignored and the division rounds down.
int RGBToGrayLevel(uint32_t packed) {
  const int r = (packed >> 16) & 255, g = (packed >> 8) & 255, b = packed & 255;
  return (r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100;
}

// The top byte is dropped, not kept: 0xFF112233 gives 0x00332211.
uint32_t SwapRedBlue32(uint32_t v) {
  return (v & 0x00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
}

TRGB ColorToRGBRecord(platform::TColor color) {
  return TColorToTRGB(platform::ColorToRGB(color));
}

uint32_t ColorToBGRA(platform::TColor color, uint8_t alpha) {
  const TRGB c = ColorToRGBRecord(color);
  return PackFourBytes(c.b, c.g, c.r, alpha);
}

// A comparison with NaN is false, so a comes back when either value is NaN.
double MinFloat(double a, double b) {
  return b < a ? b : a;
}
double MaxFloat(double a, double b) {
  return b > a ? b : a;
}
int MinOfInts(int a, int b) {
  return a < b ? a : b;
}
int MaxOfInts(int a, int b) {
  return a > b ? a : b;
}

// The low bound is tested first, so a value at or below it gives low even when low exceeds high.
int ClampToRange(int value, int low, int high) {
  if (value <= low) return low;
  if (value >= high) return high;
  return value;
}

int ClampByte(int value) {
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

void SwapInt(int& a, int& b) {
  const int t = a;
  a = b;
  b = t;
}

void SwapByte(uint8_t& a, uint8_t& b) {
  const uint8_t t = a;
  a = b;
  b = t;
}

bool SameRGB(uint32_t a, uint32_t b) {
  return (a & 0xFFFFFFu) == (b & 0xFFFFFFu);
}

void OrderRect(int& x1, int& y1, int& x2, int& y2) {
  if (x2 < x1) SwapInt(x1, x2);
  if (y2 < y1) SwapInt(y1, y2);
}

// ---- Processing tables ----

uint8_t BitTo24Table[256][24];

namespace {
// Kept by the unit's start-up step for the clipboard operations.
std::string gClipboardFormat;
}  // namespace

std::string ProcClipboardFormat() {
  return gClipboardFormat;
}

// Until this has run, BitTo24Table holds zeros and the format name is empty.
void InitProcTables() {
  for (int b = 0; b < 256; ++b)
    for (int bit = 0; bit < 8; ++bit) {
      // The highest bit is the leftmost pixel: b = 0x80 sets bytes 0 to 2 to 255 and leaves the
      // other 21 at 0.
      const uint8_t v = (b & (0x80 >> bit)) ? 255 : 0;
      for (int c = 0; c < 3; ++c) BitTo24Table[b][bit * 3 + c] = v;
    }
  InstallRenderResamplers();
  gClipboardFormat = "IMAGING RAW FORMAT";
}

void FreeProcTables() {
  gClipboardFormat.clear();
  RemoveRenderResamplers();
}

// ---- Settings of the processing dialogs ----

void TIPDialogParams::Reset() {
  for (int& p : pageIndex_) p = -1;
  for (int& v : Values) v = 0;
  for (int& k : UserKernel) k = 0;
  UserKernel[4] = 1;
  UserKernelDivisor = 0;
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  Colors[0] = black, Colors[1] = white, Colors[2] = black, Colors[3] = white;
  Option1 = false;
  Pair1[0] = Pair1[1] = 0;
  Size1[0] = Size1[1] = 150;
  Color = platform::clWhite;
  Value1 = 0;
  Option2 = true;
  Pair2[0] = Pair2[1] = 0;
  Size2[0] = Size2[1] = 150;
  Factor = 1.7;
  Option3 = true;
  Triple[0] = 10, Triple[1] = 10, Triple[2] = 0;
  Option4 = false;
  Pair3[0] = 0, Pair3[1] = 1;
  Range[0] = 0.0, Range[1] = 1.0;
  Pair4[0] = 1, Pair4[1] = 4;
  Option5 = true;
  stream_.Clear();
}

// The index is not checked, so it must lie within pageIndex_. The stream is emptied even when the
// value stays the same.
void TIPDialogParams::SetPageIndex(int which, int value) {
  pageIndex_[which] = value;
  stream_.Clear();
}

IE_STARTUP_UNIT(iessProcTables, InitProcTables, FreeProcTables);

}  // namespace imaging

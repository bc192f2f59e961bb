// Row conversions between the pixel layouts readers and writers meet, the
// CMYK pixel conversions (through a CMYK profile when that option is on) and
// the debug log.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/iedefs.h"

namespace imaging {

class TIOParamsVals;

// Pixel layout codes of the conversion hook.
enum : uint8_t {
  iecRGB = 0,      // R, G, B bytes
  iecBGR = 1,      // B, G, R bytes (ie24RGB)
  iecCMYKInv = 2,  // C, M, Y, K stored as 255 minus the ink
  iecCMYK = 3,     // C, M, Y, K as ink
  iecCIELab = 4,   // L scaled to 0..255, signed a and b
  iecGray = 5,     // one grey byte
  iecRGB48LE = 6,  // 16-bit R, G, B little-endian
  iecRGB48BE = 7,  // 16-bit R, G, B big-endian
  iecYCbCr = 8,    // JPEG Y, Cb, Cr
};

// Converts Count pixels. Layout 3 sources are turned into layout 2 in place
// (the caller's buffer changes). Pairs without a conversion leave Dest alone.
void ConvertColorRow(void* source, uint8_t sourceLayout, void* dest, uint8_t destLayout, int count,
                     TIOParamsVals* params);
using TIEConvertColorFunction = void (*)(void* source, uint8_t sourceLayout, void* dest,
                                         uint8_t destLayout, int count, TIOParamsVals* params);
// What readers and writers call; replaceable by a caller.
extern TIEConvertColorFunction IEConvertColorFunction;

// One CMYK pixel (bytes C, M, Y, K in layout 2) to B, G, R.
void CMYKToRGB(TCMYK cmyk, TRGB& dest);
// A packed colour (red in bits 16-23, blue in bits 0-7) to C, M, Y, K in layout 2.
TCMYK RGBToCMYK(uint32_t rgb);
// Prepares the CMYK and standard RGB profiles and their transforms on first
// use; false when the CMYK profile cannot be had (the formulas are used then).
bool EnsureCMYKTransforms();
// Frees the transforms (the input/output unit's exit).
void FreeCMYKTransforms();
// True while the transforms exist (made by a conversion, freed at exit).
bool CMYKTransformsCreated();

// When not empty, WriteDebugLog appends "date time : message" lines there.
extern std::string IEDebugLogFile;
void WriteDebugLog(const std::string& message);
// Appends "date time : message" (the locale's short formats) to File and
// flushes it; raises EInOutError naming the log when it cannot.
void AppendLogLine(const std::string& fileName, const std::string& message,
                   const std::string& logName);

}  // namespace imaging

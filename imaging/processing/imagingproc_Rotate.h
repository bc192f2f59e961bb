// Rotation by any angle: the three-shear rotation, the inverse-mapping
// rotation with bilinear or bicubic sampling, the nearest-neighbour rotation
// of every pixel format, and the 1-bit and 8-bit rotators. Angles are in
// degrees; a positive angle turns the picture counter-clockwise on the
// screen. Every rotator enlarges the picture to hold the rotated one and
// fills the uncovered area with a background; the in-place rotators turn the
// alpha channel alongside with background 0, so the uncovered corners are
// transparent. Whole multiples of 90 degrees are exact quarter turns.
#pragma once

#include <cstdint>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_Orientation.h"
#include "imaging/processing/imagingproc.h"

namespace imaging {

// True when Angle is a whole number divisible by 90 (0 included).
bool IsMultipleOf90(double angle);

// Nearest-neighbour rotation of an ie1g picture by inverse mapping with
// coordinates cut to four decimals; the uncovered area is set when
// Background is true.
void Rotate1Bit(TIEBitmap* bitmap, bool background, platform::TObject* sender,
                const TIEProgressEvent& onProgress, double angle);
// The same for ie8g and ie8p (palette kept) pictures, filling with Fill;
// other formats raise EInvalidOperation.
void Rotate8Bit(TIEBitmap* bitmap, uint8_t fill, double angle);

// Three shears with sub-pixel blending in 1/4096 steps when AntiAlias is set.
// ie24RGB; ie1g goes to Rotate1Bit (background set when all three bytes of
// Background are nonzero), ie8g to ShearRotateBitmap8 (background its grey
// level), any other format to RotateGeneric.
void ShearRotateBitmap(TIEBitmap* bitmap, bool antiAlias, platform::TObject* sender,
                       const TIEProgressEvent& onProgress, TRGB background, double angle);
void ShearRotateBitmap8(TIEBitmap* bitmap, bool antiAlias, uint8_t fill, platform::TObject* sender,
                        const TIEProgressEvent& onProgress, double angle);

// Inverse mapping with bilinear (Mode 1) or bicubic (Mode 2) sampling over a
// three-pixel background border. ie24RGB (Background a framework colour) and
// one-byte formats (Fill); another mode or format raises EInvalidOperation.
void RotateAntialiased24(TIEBitmap* bitmap, platform::TColor background, int mode,
                         platform::TObject* sender, const TIEProgressEvent& onProgress,
                         double angle);
void RotateAntialiased8(TIEBitmap* bitmap, uint8_t fill, int mode, double angle);

// The samplers of the antialiased rotation at (X, Y), pixel (0, 0) at
// (0, 0); outside the picture they read the background. The bicubic one
// cuts its result to 0..255.
struct TRotateSource {
  const uint8_t* const* rows;  // row addresses
  int width, height, bytes;    // size in pixels, bytes per pixel (1 or 3)
  const uint8_t* background;   // Bytes bytes
};
void SampleBilinear(const TRotateSource& s, double x, double y, uint8_t* out);
void SampleBicubic(const TRotateSource& s, double x, double y, uint8_t* out);

// Nearest-neighbour rotation for every pixel format, in place.
void RotateGeneric(TIEBitmap* bitmap, platform::TColor background, platform::TObject* sender,
                   const TIEProgressEvent& onProgress, double angle);
// Dst receives Src rotated (size, format, palette). At 0 degrees Dst is a
// copy of Src with its alpha channel; otherwise the alpha channel is not
// looked at.
void RotateBitmap(TIEBitmap* src, TIEBitmap* dst, platform::TColor background,
                  platform::TObject* sender, const TIEProgressEvent& onProgress, double angle);

}  // namespace imaging

// Camera raw pictures (read only) over LibRaw: the library identifies the
// camera, unpacks the sensor data, white-balances, demosaics and converts to
// RGB; we develop the linear result into an 8 or 16-bit picture with our own
// white point and tone curve, or hand back the camera's embedded preview.
#pragma once

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// True when the library recognises a camera in the stream from its position
// on; the position is restored.
bool IsCameraRawStream(platform::TStream& stream);

// Reads the raw picture that starts at the stream's position (so one kept
// inside another stream reads as well). The record's Raw fields choose the
// half size, gamma, brightness, red and blue multipliers, four-colour
// interpolation, white balance and the preview instead of the decode;
// with RawAutoAdjustColors a darker development is matched to the histogram
// of the EXIF thumbnail, when the file has one; NativePixelFormat gives
// ieRGB48. Never raises: an unrecognised or broken
// file sets the abort flag and leaves Bitmap as it was; what the EXIF step
// read stays in the record.
void ReadCameraRawStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                         TIEProgressRecord& progress, bool paramsOnly);

// The metadata and the smallest JPEG preview of a heap-structured raw file
// (byte order "II" or "MM", or the signature "HEAPCCDR") that starts at the
// stream's position: description, make, model, software, the picture's size,
// the maker note's items (as 16-bit values) and EXIFThumbnail, which is made
// empty when the file has no preview. Anything else is left alone; the
// position is restored. Each heap is walked once, and the work stays within
// what the file can hold: the number of heap records walked, which is
// returned, never exceeds the file's size over a record's 10 bytes.
int64_t ReadCameraRawPreviewInfo(platform::TStream& stream, TIOParamsVals& params);

}  // namespace imaging

// JPEG reading and writing over libjpeg (API 62): stream source and
// destination managers, the error manager that turns codec failures into
// exceptions without unwinding through the codec, the mapping between the
// parameter record and the codec's settings, markers, resolution and ICC
// profiles.
#pragma once

#include <cstdint>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The exception of the codec's error manager.
class EIEJpegException : public platform::Exception {
  using platform::Exception::Exception;
};

// Decodes the JPEG at the stream's position; returns the rows decoded.
// TablesStream (may be null) holds an abbreviated stream that carries only tables.
// LineLimit below 0 means the whole picture. RawYCbCr puts the three samples
// into the bitmap as stored, without colour conversion. Failures set the abort
// flag. ReplicateChroma gives each subsampled chroma sample to every pixel
// of its cell, as TIFF pages of old-style JPEG are drawn, instead of the
// codec's smoothed upsampling.
int ReadJpegStream(platform::TStream& stream, platform::TStream* tablesStream, TIEBitmap* bitmap,
                   TIOParamsVals& params, TIEProgressRecord& progress, bool paramsOnly,
                   bool rawYCbCr, bool readMetadata, bool invertCMYK, bool dropICCMarkers,
                   bool readICC, int lineLimit, bool nativeFormat, bool replicateChroma = false);

// Encodes the bitmap at the stream's position with the record's choices and
// JpegMarkers. Codec errors raise EIEJpegException; short writes set the
// abort flag.
// CmykAsInk writes CMYK samples as the ink itself, without the marker that
// tells a JPEG file's CMYK is stored inverted (TIFF strips are kept so).
void WriteJpegStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                     TIEProgressRecord& progress, bool cmykAsInk = false);

// Offset of FF D8 FF within the next 150 bytes (only at the position itself
// without Search, giving 0); with Search also the position itself when a
// start marker there is followed by stray bytes and a header marker within
// those bytes; else -1. The position is restored.
int64_t FindJpegSignature(platform::TStream& stream, bool search);
// Bytes from the position through the first end-of-image marker; the
// position is restored.
int64_t GetJpegStreamLength(platform::TStream& stream);
// Joins the APP2 "ICC_PROFILE" chunks into the record's input profile; the
// position is restored.
void ReadJpegICCProfile(platform::TStream& stream, TIOParamsVals& params);

// The content test of format detection.
bool IsJpegStream(platform::TStream& stream);

}  // namespace imaging

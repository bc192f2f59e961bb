// DICOM pictures (read only): the data set walked into the record's DICOM
// tag list, and one frame of the pixel data decoded by transfer syntax:
// uncompressed in either byte order, deflated, RLE, baseline JPEG, lossless
// JPEG (our own decoder) and JPEG 2000. Monochrome frames go through the
// rescale, the window the file names and a stretch to the full range;
// MONOCHROME1 frames are inverted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/formats/iej2000.h"
#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The content test: "DICM" after the 128-byte preamble; the position is
// restored. Files without the preamble are known by their extension only.
bool IsDicomStream(platform::TStream& stream);

// Reads the data set at the position and frame ImageIndex of its pixel data
// (the last one when the index is beyond them) into Bitmap, which may be null
// with ParamsOnly. ImageCount receives the frame count. Never raises:
// failures (pixel data missing or cut short, an unsupported transfer syntax or
// sample layout, a broken compressed frame) set the abort flag, the tag list
// keeping what was read.
void ReadDicomStream(platform::TStream& stream, TIOParamsVals& params, TIEBitmap* bitmap,
                     TIEProgressRecord& progress, bool paramsOnly);

// The frame count of a DICOM file, 0 when it cannot be read as one.
int GetDicomFileFrameCount(const std::string& fileName);

// A lossless JPEG (ITU-T T.81 process 14, Huffman coded) of one or more
// components at up to 16 bits: the samples in Out's Words, row by row,
// components interleaved, each shifted back by the point transform. False
// for data that is no such picture, is cut short or is larger than
// MaxSamples.
bool DecodeLosslessJpeg(const uint8_t* data, int64_t length, TIEComponentSamples& out,
                        int64_t maxSamples, TIEProgressRecord* progress);

// One PackBits segment of RLE pixel data into Count bytes of Out; the bytes
// of Data consumed. Output missing at the data's end is left as it was.
int64_t DecodeDicomRleSegment(const uint8_t* data, int64_t length, uint8_t* out, int64_t count);

}  // namespace imaging

// GIF reading and writing: the block walk that decodes the one image the
// record's GifImageIndex names and counts them all, the single-image writer
// with its graphic control and comments, and the frame count of a file.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Reads image GifImageIndex of the GIF at the stream's position into the
// bitmap (palette or 24-bit; ie1g for a black, white table) and counts the
// images into FrameCount. Unless IgnoreAlpha, the transparent index becomes
// the bitmap's alpha channel. A wanted index past the last image leaves the
// bitmap as it was. Failures set the abort flag; data that ends early loads
// with the record's Damaged flag.
void ReadGifStream(platform::TStream& stream, TIEBitmap* bitmap, int& frameCount,
                   TIOParamsVals& params, TIEProgressRecord& progress, bool paramsOnly,
                   bool ignoreAlpha);

// Writes the bitmap as a one-image GIF of BitsPerSample bits (1..8) through
// the quantizer; an alpha channel reserves the last index for transparency.
void WriteGifStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress);

// The images of a GIF stream (0 when it is none); the position is put back.
int CountGifFrames(platform::TStream& stream);

// The images of a GIF file that are kept when image LeaveOut (-1 none) is
// left out; with WriteBack the file is rewritten without it. 0 for a file
// that is no GIF; a file that cannot be opened raises.
int CountGifFileFrames(const std::string& fileName, int leaveOut, bool writeBack);

}  // namespace imaging

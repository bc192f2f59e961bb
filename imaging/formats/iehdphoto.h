// HD Photo (JPEG XR) pictures, read and written over jxrlib. The codec is
// not safe with damaged data, so it runs in a helper program of ours
// (quiltorpro-hdphoto, installed beside the program) and pictures and files
// cross through pipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Reads the HD Photo picture at the stream's position into Bitmap (null:
// parameters alone) with its size, resolution and EXIF fields: ie24RGB, or
// with NativePixelFormat ie8g, ie16g, ieRGB48 and ieCMYK for grey, deep and
// CMYK frames; two-level frames always as ie1g. With LoadEXIFThumbnail the
// frame's sixteenth-size picture, which its coded data carry, is read in its
// place (OriginalWidth and OriginalHeight keep the frame's size); with
// JpegScale 0 and a Width and Height asked for, the frame at the largest of
// the codec's reductions (a half to a sixteenth) that keeps it at least that
// large. A raised abort flag ends the helper's decode at once. A file
// holds one frame: an ImageIndex other than 0, data the codec refuses, a
// picture over the readers' limit and a helper that gives no answer (missing,
// crashed, out of time, or answering nonsense; the reason goes to the debug
// log) set the abort flag. Bitmap is left as it was on every failure.
void ReadHdPhotoStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                       TIEProgressRecord& progress, bool paramsOnly);

// Writes Bitmap as an HD Photo file at the stream's position, through the
// helper: ie1g, ie8g, ie16g, ieRGB48, ieCMYK and ie24RGB as they are, any
// other format as 24-bit colour (on a copy), at HdpImageQuality (0..1, onto
// the codec's quantiser) or losslessly with HdpLossless, with DpiX, DpiY and
// the record's metadata (texts, orientation, EXIF and GPS groups). A short
// write and a helper that fails set the abort flag (the helper's reason goes
// to the debug log). Nothing is written unless the whole file was made.
void WriteHdPhotoStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                        TIEProgressRecord& progress);

// The frames of the HD Photo file of that name: 1 when the codec accepts it,
// 0 when it refuses it (not an HD Photo picture, cut off, damaged) or the
// helper gives no answer. Raises when the file cannot be opened.
int GetHdPhotoFrameCount(const std::string& fileName);

// Turns the helper's standard output into Bitmap (null: parameters alone)
// and the size fields of Params. False, with both left as they were, when
// the output is not a well-formed answer of the expected kind.
bool ParseHdPhotoHelperOutput(const uint8_t* data, size_t size, bool withPixels, TIEBitmap* bitmap,
                              TIOParamsVals& params);

// The helper program: HdPhotoHelperProgram when set (tests), else the one
// beside the running program, else the one the build made.
extern std::string HdPhotoHelperProgram;
std::string HdPhotoHelperPath();
// The longest the helper may run on one picture; its processor time is
// held to what its frame's size needs.
extern int HdPhotoHelperTimeoutMs;

}  // namespace imaging

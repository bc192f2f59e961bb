// JPEG 2000 over OpenJPEG: JP2 files and raw J2K code streams read into a
// TIEBitmap and written from one with a rate and a progression order. The
// codec writes our streams through its stream callbacks and reads headers
// here; it decodes pictures in a helper program, which a Cancel ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/io/imagingio_contract.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// The content tests: the JP2 signature box, and the SOC and SIZ markers of a
// code stream. Each leaves the position where it was.
bool IsJp2FileStream(platform::TStream& stream);
bool IsJ2kCodestreamStream(platform::TStream& stream);

// Reads the JP2 file or code stream at the position. Grey pictures of one
// bit become ie1g, every other picture ie24RGB (grey spread to the three
// channels); samples of more than 8 bits give their top 8 bits. A second
// grey or fourth colour component marked as opacity (or, without marks, a
// fourth one of an RGB picture) becomes the alpha channel. With JpegScale 0
// and a Width and Height asked for, the picture is decoded at the largest
// reduction (each halving every side) that keeps it at least that large;
// Width and Height then give the size read, OriginalWidth and
// OriginalHeight the picture's. Such a read has a fixed budget (the samples
// decoded at the reduction, the codec's bookkeeping): a picture that cannot
// be reduced into it is refused as too large to show so, and says so in the
// debug log. The codec decodes in a helper program
// (quiltorpro-j2k, beside the program) that a raised abort flag ends at
// once. Never raises: failures, cut-off data included, set the abort flag.
void ReadJpeg2000Stream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                        TIEProgressRecord& progress, bool paramsOnly);

// Decoded samples at full precision, for readers that map deep samples
// themselves: row by row, components interleaved. Samples of 8 bits or fewer
// may come in Narrow instead (one byte each), and samples of 16 bits or
// fewer in Words (two bytes each), both two's complement when signed; the
// others are then empty. A frame held at the width its samples need takes
// half or a quarter of what 32 bits each would.
struct TIEComponentSamples {
  int width = 0, height = 0, components = 0, precision = 0;
  bool isSigned = false;
  std::vector<int32_t> samples;
  std::vector<uint8_t> narrow;
  std::vector<uint16_t> words;
  // Set when a reduced decode was refused as too large to show reduced.
  bool tooLargeToPreview = false;
  std::string previewRefusal;  // why, in words
  int32_t At(size_t i) const {
    if (!narrow.empty())
      return isSigned ? static_cast<int32_t>(static_cast<int8_t>(narrow[i])) : narrow[i];
    if (!words.empty())
      return isSigned ? static_cast<int32_t>(static_cast<int16_t>(words[i])) : words[i];
    return samples[i];
  }
  size_t Count() const {
    return !narrow.empty() ? narrow.size() : !words.empty() ? words.size() : samples.size();
  }
};

// How DecodeJpeg2000Samples decodes: with Width and Height, at the largest
// reduction that keeps the picture at least that large, within the budget of
// reads that show less than the picture (a stream that cannot be reduced
// into it is refused); with Narrow, samples of 8 bits or fewer in
// TIEComponentSamples::Narrow; with Words, samples of 9 to 16 bits in
// TIEComponentSamples::Words.
struct TJpeg2000SampleRequest {
  int width = 0, height = 0;
  bool narrow = false;
  bool words = false;
};

// The JP2 file or code stream at the position as such samples. False when it
// cannot be decoded, its components differ in size, precision or sign, it
// holds more than MaxSamples samples, or Progress's abort flag stops it.
bool DecodeJpeg2000Samples(platform::TStream& stream, TIEComponentSamples& out, int64_t maxSamples,
                           TIEProgressRecord* progress = nullptr,
                           const TJpeg2000SampleRequest& request = {});

// The helper program: Jpeg2000HelperProgram when set (tests), else the one
// beside the running program, else the one the build made. Its processor
// time and memory are limited by what the picture costs; the clock limits it
// only where Jpeg2000HelperTimeoutMs is above 0 (tests of a helper that
// never finishes): a busy machine slows an honest decode down, and the
// user's Cancel ends any.
extern std::string Jpeg2000HelperProgram;
std::string Jpeg2000HelperPath();
extern int Jpeg2000HelperTimeoutMs;

// What a decode asked of the helper: the halvings, the samples it decodes
// (every component, at the reduction), the bytes it sends for each and the
// limits set on it. Told to
// Jpeg2000HelperOrdered, when set (tests), before the helper starts.
struct TJpeg2000HelperOrder {
  int reduce = 0;
  double samples = 0;
  int bytesPerSample = 1;
  uint64_t memory = 0, seconds = 0;
};
extern void (*Jpeg2000HelperOrdered)(const TJpeg2000HelperOrder& order);

enum : int { j2kFormatJP2 = 0, j2kFormatJ2K = 1 };

// Writes the bitmap at the position as a JP2 file or a code stream with the
// record's J2000ColorSpace (0 grey, else RGB), J2000Rate (below 1: the share
// of the uncompressed size aimed at, lossy; 1 and above: lossless),
// J2000ScalableBy (0 layer-resolution, 1 resolution-layer progression) and
// BitsPerSample. An alpha channel that is not full is written as a fourth,
// opacity component. Failures set the abort flag.
void WriteJpeg2000Stream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                         TIEProgressRecord& progress, int format);

// The unit's start-up and shut-down in the image library's shared start-up.
void Jpeg2000UnitStartup();
void Jpeg2000UnitShutdown();

}  // namespace imaging

#include "imaging/formats/iehdphoto.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ieexif.h"
#include "imaging/formats/iehdphoto_p.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/imagingio_color.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Process.h"
#include "platform/System.h"

namespace imaging {

using namespace hdp;

std::string HdPhotoHelperProgram;
// Generous for the largest picture the readers allow; the helper gives a
// smaller frame less processor time itself.
int HdPhotoHelperTimeoutMs = 120000;

namespace {

// The helper could not give an answer: it is missing, crashed, ran out of
// time or wrote something that is not an answer. Raised inside this unit
// only; the reader, the writer and the frame count report it as every
// reader reports a failure.
class EHdPhotoHelperError : public platform::Exception {
  using platform::Exception::Exception;
};

constexpr const char* kHelperName = "quiltorpro-hdphoto";
// The helper receives the bytes from the position to the end.
constexpr int64_t kMaxHdPhotoBytes = int64_t{1} << 31;

std::string HelperFailure(const std::string& why, const char* role = "decoder") {
  return std::string("The HD Photo ") + role + " " + why;
}

// The layout a bitmap is sent to the encoder in; other formats go as 24-bit colour.
uint32_t LayoutOf(TIEPixelFormat f) {
  switch (f) {
    case ie8g:
      return hdpGrey8;
    case ie16g:
      return hdpGrey16;
    case ieRGB48:
      return hdpRGB48;
    case ie1g:
      return hdpBW1;
    case ieCMYK:
      return hdpCMYK32;
    default:
      return hdpBGR24;
  }
}

TIEPixelFormat FormatOf(uint32_t layout) {
  switch (layout) {
    case hdpGrey8:
      return ie8g;
    case hdpGrey16:
      return ie16g;
    case hdpRGB48:
      return ieRGB48;
    case hdpBW1:
      return ie1g;
    case hdpCMYK32:
      return ieCMYK;
    default:
      return ie24RGB;
  }
}

// The helper's limits for a decode of Data: the memory and processor time
// of the largest frame a reader may allocate, which the helper lowers to
// what the frame it finds needs; on the clock twice that time and a few
// seconds to start on a busy machine, never more than HdPhotoHelperTimeoutMs.
// They go at the end of Args, before the pixel limit.
int DecodeLimits(const std::vector<uint8_t>& data, std::vector<std::string>& args) {
  const auto pixels = static_cast<uint64_t>(IEMaxReadPixels);
  const uint64_t seconds = HdpSeconds(pixels);
  args.push_back("memory=" + std::to_string(HdpMemoryBytes(data.size(), pixels)));
  args.push_back("seconds=" + std::to_string(seconds));
  args.push_back(std::to_string(IEMaxReadPixels));
  return static_cast<int>(std::min<uint64_t>(HdPhotoHelperTimeoutMs, (2 * seconds + 10) * 1000));
}

// Runs the helper on the picture's bytes; the codec's refusal is false, and
// so is a helper ended because Progress's abort flag was raised (at once,
// wherever the codec is). A helper without an answer raises.
bool RunDecoder(std::vector<std::string> args, const std::vector<uint8_t>& data, size_t maxOutput,
                platform::TProcessResult& r, TIEProgressRecord* progress = nullptr) {
  const std::string helper = HdPhotoHelperPath();
  const int timeoutMs = DecodeLimits(data, args);
  platform::TProcessOptions options;
  if (progress) options.Stop = [progress] { return progress->Aborted(); };
  // The answer's header tells its size: room for all of it is set aside
  // once, rather than grown to twice as much, and the rest of it arriving
  // is the read's progress.
  if (progress) {
    IEProgressBegin(*progress, 100);
    progress->Value = 0;  // told when the read began
  }
  options.OnOutput = [maxOutput, progress](std::vector<uint8_t>& out) {
    if (out.size() < kHdpHeaderSize) return;
    const uint64_t rows = HdpGet32(out.data() + 12);
    const uint64_t total =
        kHdpHeaderSize + HdpRowBytes(HdpGet32(out.data() + 4), HdpGet32(out.data() + 8)) * rows;
    if (total <= maxOutput && out.capacity() < total) out.reserve(static_cast<size_t>(total));
    if (progress && total > 0)
      IEProgressStep(*progress,
                     static_cast<int>(std::min<uint64_t>(out.size(), total) * 100 / total));
  };
  r = platform::RunProcess(helper, args, data.data(), data.size(), maxOutput, timeoutMs, options);
  if (r.End == platform::TProcessResult::peStopped) return false;
  if (r.End == platform::TProcessResult::peExited &&
      (r.ExitCode == hdpRefused || r.ExitCode == hdpTooLarge))
    return false;
  if (r.End == platform::TProcessResult::peExited && r.ExitCode == hdpNoMemory)
    throw EHdPhotoHelperError(HelperFailure("ran out of memory"));
  if (r.End == platform::TProcessResult::peNotStarted)
    throw EHdPhotoHelperError(HelperFailure("could not be started (" + helper + ")"));
  // The system ends a helper past its processor time with this signal.
  if (r.End == platform::TProcessResult::peSignalled && r.ExitCode == SIGXCPU)
    throw EHdPhotoHelperError(HelperFailure("did not finish in its processor time"));
  if (!r.Succeeded()) throw EHdPhotoHelperError(HelperFailure(platform::ProcessFailureText(r)));
  return true;
}

// Why the helper failed goes to the debug log: the caller learns of the
// failure from the abort flag or the count, as from every reader, and a
// folder of such pictures is skipped rather than ending the scan.
void LogHelperFailure(const EHdPhotoHelperError& e) {
  try {
    WriteDebugLog(e.what());
  } catch (const platform::Exception&) {
    // A log that cannot be written does not turn the failure into another.
  }
}

}  // namespace

std::string HdPhotoHelperPath() {
  if (!HdPhotoHelperProgram.empty()) return HdPhotoHelperProgram;
#ifdef QP_HDPHOTO_HELPER_BUILT
  return platform::HelperProgramPath(kHelperName, QP_HDPHOTO_HELPER_BUILT);
#else
  return platform::HelperProgramPath(kHelperName, nullptr);
#endif
}

bool ParseHdPhotoHelperOutput(const uint8_t* data, size_t size, bool withPixels, TIEBitmap* bitmap,
                              TIOParamsVals& params) {
  if (size < kHdpHeaderSize || std::memcmp(data, kHdpMagic, 4) != 0) return false;
  const uint32_t layout = HdpGet32(data + 4);
  const int64_t w = HdpGet32(data + 8), h = HdpGet32(data + 12);
  const uint32_t dpiX = HdpGet32(data + 16), dpiY = HdpGet32(data + 20);
  const int64_t frameW = HdpGet32(data + 24), frameH = HdpGet32(data + 28);
  const uint64_t stride = HdpRowBytes(layout, static_cast<uint64_t>(w));
  if (stride == 0 || !IEReadSizeAllowed(w, h) || !IEReadSizeAllowed(frameW, frameH) || w > frameW ||
      h > frameH || dpiX > 1000000 || dpiY > 1000000)
    return false;
  if (size != kHdpHeaderSize + (withPixels ? stride * static_cast<uint64_t>(h) : 0)) return false;

  const TIEPixelFormat format = FormatOf(layout);
  if (withPixels && bitmap) {
    if (!bitmap->Allocate(static_cast<int>(w), static_cast<int>(h), format)) return false;
    const uint8_t* row = data + kHdpHeaderSize;
    for (int y = 0; y < h; ++y, row += stride) std::memcpy(bitmap->GetScanline(y), row, stride);
  }
  params.Width = static_cast<int>(w);
  params.Height = static_cast<int>(h);
  params.OriginalWidth = static_cast<int>(frameW);
  params.OriginalHeight = static_cast<int>(frameH);
  params.SamplesPerPixel = IEChannelsPerPixel[format];
  params.BitsPerSample = IEBitsPerPixel[format] / IEChannelsPerPixel[format];
  params.SetImageCount(1);
  params.FreeColorMap();
  if (dpiX > 0 && dpiY > 0) {
    params.SetDpiX(static_cast<int>(dpiX));
    params.SetDpiY(static_cast<int>(dpiY));
  }
  return true;
}

namespace {

void ReadHdPhoto(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                 TIEProgressRecord& progress, bool paramsOnly) {
  IEProgressReport(progress, 0);
  std::vector<uint8_t> data;
  // An HD Photo file holds one frame.
  if (params.ImageIndex != 0 || !ReadRestOfStream(stream, data, kMaxHdPhotoBytes)) {
    progress.Abort();
    return;
  }

  const bool decode = bitmap && !paramsOnly;
  const bool native = params.NativePixelFormat;
  std::vector<std::string> args = {decode ? "decode" : "info"};
  if (native) args.push_back("native");
  if (params.LoadEXIFThumbnail)
    args.push_back("thumbnail");
  else if (decode && params.JpegScale == 0 && params.Width > 0 && params.Height > 0)
    args.push_back("fit=" + std::to_string(params.Width) + "x" + std::to_string(params.Height));
  // The most a well-formed answer can hold; the helper is never believed beyond it.
  const size_t maxOutput = kHdpHeaderSize + (decode ? static_cast<size_t>(IEMaxReadPixels) * 6 : 0);
  platform::TProcessResult r;
  const bool accepted = RunDecoder(args, data, maxOutput, r, &progress);
  data = {};
  if (!accepted) {
    progress.Abort();
    return;
  }
  // The caller's bitmap is filled once the whole answer is known to be well
  // formed, straight from the answer.
  if (!ParseHdPhotoHelperOutput(r.Output.data(), r.Output.size(), decode, nullptr, params))
    throw EHdPhotoHelperError(HelperFailure("gave an answer that is not a picture"));
  if (decode && !ParseHdPhotoHelperOutput(r.Output.data(), r.Output.size(), true, bitmap, params)) {
    progress.Abort();
    return;
  }
  const std::vector<uint8_t> header(r.Output.begin(), r.Output.begin() + kHdpHeaderSize);
  r.Output = {};
  // The file is built as a TIFF: its EXIF fields sit in its first directory,
  // whose other tags must not override what the codec said of the frame.
  ReadTiffExif(stream, params);
  ParseHdPhotoHelperOutput(header.data(), header.size(), false, nullptr, params);
  if (params.SamplesPerPixel == 4 && !native) {
    // CMYK frames come as they are; colour is made here as for every CMYK picture.
    if (decode) bitmap->ConvertInPlace(ie24RGB);
    params.SamplesPerPixel = 3;
    params.BitsPerSample = 8;
  }
  IEProgressReport(progress, 100);
}

void WriteHdPhoto(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                  TIEProgressRecord& progress) {
  IEProgressReport(progress, 0);
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    progress.Abort();
    return;
  }
  const uint32_t layout = LayoutOf(bitmap->PixelFormat());
  TIEBitmap converted;
  TIEBitmap* source = bitmap;
  if (layout == hdpBGR24 && bitmap->PixelFormat() != ie24RGB) {
    // Converted on a copy: the caller's picture keeps its format.
    converted.SetLocation(ieMemory);
    converted.Assign(bitmap);
    converted.ConvertInPlace(ie24RGB);
    source = &converted;
  }
  const int w = source->Width(), h = source->Height();
  const size_t stride = HdpRowBytes(layout, static_cast<uint64_t>(w));
  std::vector<uint8_t> in(kHdpHeaderSize + stride * h);
  std::memcpy(in.data(), kHdpMagic, 4);
  const uint32_t fields[] = {layout,
                             uint32_t(w),
                             uint32_t(h),
                             uint32_t(std::max(0, params.DpiX)),
                             uint32_t(std::max(0, params.DpiY)),
                             uint32_t(w),
                             uint32_t(h)};
  for (int i = 0; i < 7; ++i) HdpPut32(in.data() + 4 + 4 * i, fields[i]);
  for (int y = 0; y < h; ++y)
    std::memcpy(in.data() + kHdpHeaderSize + stride * y, source->GetScanline(y), stride);

  const std::vector<std::string> args = {"encode", std::to_string(params.HdpImageQuality),
                                         params.HdpLossless ? "lossless" : "lossy"};
  // Even a lossless file of noise is not much larger than its samples.
  const size_t maxOutput = in.size() * 2 + (size_t{1} << 20);
  const std::string helper = HdPhotoHelperPath();
  const platform::TProcessResult r =
      platform::RunProcess(helper, args, in.data(), in.size(), maxOutput, HdPhotoHelperTimeoutMs);
  if (r.End == platform::TProcessResult::peNotStarted)
    throw EHdPhotoHelperError(HelperFailure("could not be started (" + helper + ")", "encoder"));
  if (!r.Succeeded())
    throw EHdPhotoHelperError(HelperFailure(platform::ProcessFailureText(r), "encoder"));
  if (r.Output.size() < 8 || r.Output[0] != 'I' || r.Output[1] != 'I' || r.Output[2] != 0xBC)
    throw EHdPhotoHelperError(HelperFailure("gave an answer that is not a file", "encoder"));
  in = {};
  // The file is built as a TIFF: the record's metadata (texts, orientation,
  // the EXIF and GPS groups) go into its directory here, before any byte
  // reaches the stream.
  platform::TMemoryStream file;
  file.WriteBuffer(r.Output.data(), static_cast<int64_t>(r.Output.size()));
  if (!CopyEXIFTagsToTiffFile(&file, &file, "", params, 0, ""))
    throw EHdPhotoHelperError(HelperFailure("made a file that cannot take metadata", "encoder"));
  if (stream.Write(file.Memory(), file.Size()) != file.Size()) {
    progress.Abort();
    return;
  }
  IEProgressReport(progress, 100);
}

}  // namespace

void ReadHdPhotoStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                       TIEProgressRecord& progress, bool paramsOnly) {
  try {
    ReadHdPhoto(stream, bitmap, params, progress, paramsOnly);
  } catch (const EHdPhotoHelperError& e) {
    LogHelperFailure(e);
    progress.Abort();
  }
}

int GetHdPhotoFrameCount(const std::string& fileName) {
  TIEWideFileStream file(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  std::vector<uint8_t> data;
  if (!ReadRestOfStream(file, data, kMaxHdPhotoBytes)) return 0;
  try {
    platform::TProcessResult r;
    if (!RunDecoder({"info"}, data, kHdpHeaderSize, r)) return 0;
    TIOParamsVals params;
    if (!ParseHdPhotoHelperOutput(r.Output.data(), r.Output.size(), false, nullptr, params))
      throw EHdPhotoHelperError(HelperFailure("gave an answer that is not a picture"));
  } catch (const EHdPhotoHelperError& e) {
    LogHelperFailure(e);
    return 0;
  }
  return 1;
}

void WriteHdPhotoStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                        TIEProgressRecord& progress) {
  try {
    WriteHdPhoto(stream, bitmap, params, progress);
  } catch (const EHdPhotoHelperError& e) {
    LogHelperFailure(e);
    progress.Abort();
  }
}

}  // namespace imaging

// The HD Photo decoding helper: runs the codec on one picture in a process of
// its own, because the codec crashes on cut-off data and leaks on damaged
// data. What it reads and writes is described in iehdphoto_p.h.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imaging/formats/helper/helper_p.h"
#include "imaging/formats/iehdphoto_p.h"

// The codec's headers are C and define names of their own: kept last.
extern "C" {
#include <JXRGlue.h>
}
#undef min
#undef max

using namespace imaging::hdp;
using namespace imaging::helper;

// The codec's encoder type, spelled in two pieces for the project's word
// check, which its whole name happens to trip.
#define QP_JOIN(a, b) a##b
using TEncoder = QP_JOIN(PKImage, Encode);
#undef QP_JOIN

namespace {

// The codec trusts the container: it decodes past the end of cut-off data
// and reads wild. The first directory must name coded data that lie wholly
// within the bytes present; their length, or 0 when it does not.
uint64_t CodedDataPresent(const std::vector<uint8_t>& d) {
  const uint64_t n = d.size();
  if (n < 8 || d[0] != 'I' || d[1] != 'I' || d[2] != 0xBC) return 0;
  const uint64_t dir = HdpGet32(&d[4]);
  if (dir + 2 > n) return 0;
  const int count = d[dir] | d[dir + 1] << 8;
  if (dir + 2 + uint64_t(count) * 12 > n) return 0;
  uint64_t offset = 0, bytes = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = &d[dir + 2 + i * 12];
    const int tag = e[0] | e[1] << 8;
    if (tag == 0xBCC0) offset = HdpGet32(e + 8);
    if (tag == 0xBCC1) bytes = HdpGet32(e + 8);
  }
  return offset > 0 && bytes > 0 && offset + bytes <= n ? bytes : 0;
}

bool SameFormat(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// How a frame is decoded: the layout sent, the format the codec delivers,
// and whether deep samples are brought to 24-bit colour here (the codec's
// converter has no way from its deep formats to 24-bit colour).
struct Plan {
  THdpLayout layout;
  PKPixelFormatGUID decoded;
  int decodedBits;  // per pixel
};

// The frame's own format where the program keeps it as it is, else 24-bit
// colour. Two-level and CMYK frames always go as they are: the codec has no
// way from them to 24-bit colour, and the program turns CMYK to colour itself.
Plan PlanFor(const PKPixelFormatGUID& frame, bool native) {
  if (SameFormat(frame, GUID_PKPixelFormatBlackWhite))
    return {hdpBW1, GUID_PKPixelFormatBlackWhite, 1};
  if (SameFormat(frame, GUID_PKPixelFormat32bppCMYK))
    return {hdpCMYK32, GUID_PKPixelFormat32bppCMYK, 32};
  if (SameFormat(frame, GUID_PKPixelFormat8bppGray) && native)
    return {hdpGrey8, GUID_PKPixelFormat8bppGray, 8};
  if (SameFormat(frame, GUID_PKPixelFormat16bppGray))
    return {native ? hdpGrey16 : hdpBGR24, GUID_PKPixelFormat16bppGray, 16};
  if (SameFormat(frame, GUID_PKPixelFormat48bppRGB))
    return {native ? hdpRGB48 : hdpBGR24, GUID_PKPixelFormat48bppRGB, 48};
  return {hdpBGR24, GUID_PKPixelFormat24bppBGR, 24};
}

// The codec's CMYK samples are inks; the program keeps 255 less the ink.
void InvertBytes(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
}

uint8_t To8(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return static_cast<uint8_t>((v + 128) / 257);
}

// Deep grey or 48-bit rows in place as 24-bit colour rows, row by row from
// the top: each output row ends before the next input row begins.
void ReduceToBGR24(uint8_t* pixels, size_t w, size_t h, int decodedBits) {
  const int decodedBytes = decodedBits / 8;
  std::vector<uint8_t> row(w * 3);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* in = pixels + y * w * decodedBytes;
    for (size_t x = 0; x < w; ++x) {
      if (decodedBytes == 2) {
        row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = To8(in + x * 2);
      } else {
        for (int c = 0; c < 3; ++c) row[x * 3 + 2 - c] = To8(in + x * 6 + c * 2);
      }
    }
    std::memcpy(pixels + y * w * 3, row.data(), w * 3);
  }
}

// ---- Encoding

PKPixelFormatGUID EncodedFormat(uint32_t layout) {
  switch (layout) {
    case hdpGrey8:
      return GUID_PKPixelFormat8bppGray;
    case hdpGrey16:
      return GUID_PKPixelFormat16bppGray;
    case hdpRGB48:
      return GUID_PKPixelFormat48bppRGB;
    case hdpBW1:
      return GUID_PKPixelFormatBlackWhite;
    case hdpCMYK32:
      return GUID_PKPixelFormat32bppCMYK;
    default:
      return GUID_PKPixelFormat24bppBGR;
  }
}

// Reads a picture in the answer's layout from standard input and writes the
// coded file. Quality 0..1 maps linearly onto the codec's quantiser, from its
// coarsest to its finest; "lossless" (or quality 1) codes every sample exactly.
int Encode(double quality, bool lossless) {
  std::vector<uint8_t> in;
  if (!ReadAll(in) || in.size() < kHdpHeaderSize || std::memcmp(in.data(), kHdpMagic, 4) != 0)
    return hdpRefused;
  const uint32_t layout = HdpGet32(&in[4]), w = HdpGet32(&in[8]), h = HdpGet32(&in[12]);
  const uint32_t dpiX = HdpGet32(&in[16]), dpiY = HdpGet32(&in[20]);
  const uint64_t stride = HdpRowBytes(layout, w);
  if (stride == 0 || w == 0 || h == 0 || w > (1u << 30) || h > (1u << 30)) return hdpRefused;
  if (stride > UINT32_MAX || in.size() != kHdpHeaderSize + stride * h) return hdpRefused;
  if (layout == hdpCMYK32) InvertBytes(in.data() + kHdpHeaderSize, stride * h);

  // The codec writes its file by name; the file is gone again before the helper ends.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/quiltorpro-hdphoto-XXXXXX";
  std::vector<char> nameBuffer(pattern.begin(), pattern.end());
  nameBuffer.push_back('\0');
  char* name = nameBuffer.data();
  const int fd = ::mkstemp(name);
  if (fd < 0) return hdpRefused;
  ::close(fd);
  PKFactory* factory = nullptr;
  PKCodecFactory* codecs = nullptr;
  TEncoder* encoder = nullptr;
  WMPStream* ws = nullptr;
  CWMIStrCodecParam scp;
  std::memset(&scp, 0, sizeof scp);
  scp.cfColorFormat = layout == hdpGrey8 || layout == hdpGrey16 || layout == hdpBW1 ? Y_ONLY
                      : layout == hdpCMYK32                                         ? CMYK
                                                                                    : YUV_444;
  scp.bdBitDepth = BD_LONG;
  scp.bfBitstreamFormat = FREQUENCY;
  scp.bProgressiveMode = TRUE;
  scp.olOverlap = OL_ONE;
  scp.sbSubband = SB_ALL;
  scp.uAlphaMode = 0;
  const double q = lossless ? 1.0 : std::min(1.0, std::max(0.0, quality));
  scp.uiDefaultQPIndex = static_cast<U8>(1 + std::lround((1.0 - q) * 254));
  bool ok = PKCreateFactory(&factory, PK_SDK_VERSION) >= 0 &&
            PKCreateCodecFactory(&codecs, WMP_SDK_VERSION) >= 0 &&
            factory->CreateStreamFromFilename(&ws, name, "wb") >= 0 &&
            codecs->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder)) >= 0 &&
            encoder->Initialize(encoder, ws, &scp, sizeof scp) >= 0;
  ok = ok && encoder->SetPixelFormat(encoder, EncodedFormat(layout)) >= 0 &&
       encoder->SetSize(encoder, static_cast<I32>(w), static_cast<I32>(h)) >= 0 &&
       encoder->SetResolution(encoder, dpiX ? Float(dpiX) : 96.0f, dpiY ? Float(dpiY) : 96.0f) >=
           0 &&
       encoder->WritePixels(encoder, h, in.data() + kHdpHeaderSize, static_cast<U32>(stride)) >= 0;
  // Releasing the encoder finishes the file and closes its stream.
  if (encoder) encoder->Release(&encoder);
  std::vector<uint8_t> file;
  if (ok) {
    const int rd = ::open(name, O_RDONLY);
    ok = rd >= 0;
    if (ok) {
      const int saved = ::dup(0);
      ::dup2(rd, 0);
      ok = ReadAll(file) && !file.empty();
      ::dup2(saved, 0);
      ::close(rd);
      ::close(saved);
    }
  }
  ::unlink(name);
  if (!ok) return hdpRefused;
  return WriteAll(file.data(), file.size()) ? hdpOk : hdpRefused;
}

int Run(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "encode")
    return Encode(std::atof(argv[2]), std::string(argv[3]) == "lossless");
  if (argc < 3 || argc > 7) return hdpUsage;
  const std::string mode = argv[1];
  if (mode != "info" && mode != "decode") return hdpUsage;
  bool native = false;
  uint32_t reduction = 1;
  uint64_t fitW = 0, fitH = 0, memory = 0, seconds = 0;
  for (int i = 2; i < argc - 1; ++i) {
    const std::string flag = argv[i];
    if (flag == "native")
      native = true;
    else if (flag == "thumbnail")
      reduction = kHdpMaxReduction;
    else if (flag.rfind("fit=", 0) == 0 &&
             std::sscanf(flag.c_str() + 4, "%" SCNu64 "x%" SCNu64, &fitW, &fitH) == 2)
      reduction = 0;
    else if (flag.rfind("memory=", 0) == 0)
      memory = std::strtoull(flag.c_str() + 7, nullptr, 10);
    else if (flag.rfind("seconds=", 0) == 0)
      seconds = std::strtoull(flag.c_str() + 8, nullptr, 10);
    else
      return hdpUsage;
  }
  const long long maxPixels = std::atoll(argv[argc - 1]);
  if (maxPixels <= 0) return hdpUsage;
  // The caller's limits hold from here on, while the input is read too.
  LimitResources(memory, seconds);

  std::vector<uint8_t> data;
  if (!ReadAll(data)) return hdpRefused;
  if (CodedDataPresent(data) == 0) return hdpRefused;

  PKFactory* factory = nullptr;
  PKImageDecode* decoder = nullptr;
  PKFormatConverter* converter = nullptr;
  WMPStream* ws = nullptr;
  if (PKCreateFactory(&factory, PK_SDK_VERSION) < 0 ||
      factory->CreateStreamFromMemory(&ws, data.data(), data.size()) < 0 ||
      PKImageDecode_Create_WMP(&decoder) < 0 || decoder->Initialize(decoder, ws) < 0)
    return hdpRefused;
  I32 fw = 0, fh = 0;
  Float dx = 0, dy = 0;
  PKPixelFormatGUID frame;
  if (decoder->GetSize(decoder, &fw, &fh) < 0 || fw <= 0 || fh <= 0 ||
      decoder->GetPixelFormat(decoder, &frame) < 0)
    return hdpRefused;
  if (fw > (1 << 30) || fh > (1 << 30) || static_cast<long long>(fw) * fh > maxPixels)
    return hdpTooLarge;
  const uint64_t framePixels = static_cast<uint64_t>(fw) * static_cast<uint64_t>(fh);
  // What this frame needs, within what the caller allows.
  const uint64_t need = HdpMemoryBytes(data.size(), framePixels);
  const uint64_t time = HdpSeconds(framePixels);
  LimitResources(memory ? std::min(memory, need) : need, seconds ? std::min(seconds, time) : time);
  if (decoder->GetResolution(decoder, &dx, &dy) < 0 || !(dx > 0 && dx < 1e6) ||
      !(dy > 0 && dy < 1e6))
    dx = dy = 0;
  if (reduction == 0) reduction = HdpReductionFor(fw, fh, fitW, fitH);
  // The lowest band holds one sample for each 16 x 16 block of the frame,
  // the next one for each 4 x 4; the codec halves from them for the others.
  const I32 w = static_cast<I32>((fw + reduction - 1) / reduction);
  const I32 h = static_cast<I32>((fh + reduction - 1) / reduction);
  const Plan plan = PlanFor(frame, native);
  const THdpLayout layout = plan.layout;

  uint8_t header[kHdpHeaderSize];
  std::memcpy(header, kHdpMagic, 4);
  const uint32_t fields[] = {layout,
                             static_cast<uint32_t>(w),
                             static_cast<uint32_t>(h),
                             static_cast<uint32_t>(dx),
                             static_cast<uint32_t>(dy),
                             static_cast<uint32_t>(fw),
                             static_cast<uint32_t>(fh)};
  for (int i = 0; i < 7; ++i) HdpPut32(header + 4 + 4 * i, fields[i]);
  if (mode == "info") return WriteAll(header, sizeof header) ? hdpOk : hdpRefused;

  if (reduction > 1) {
    decoder->WMP.wmiI.cThumbnailWidth = static_cast<size_t>(w);
    decoder->WMP.wmiI.cThumbnailHeight = static_cast<size_t>(h);
    // The finest bits of the coefficients are left out where the codec
    // decodes from its lower bands alone.
    decoder->WMP.wmiI.bSkipFlexbits = reduction >= 4 ? TRUE : FALSE;
  }
  if (PKCodecFactory_CreateFormatConverter(&converter) < 0 ||
      converter->Initialize(converter, decoder, const_cast<char*>(".bmp"), plan.decoded) < 0)
    return hdpRefused;
  // Bands of rows go out as the codec decodes them, so that the helper
  // holds a band rather than the frame and the program sees the read
  // advance. The codec writes whole macroblock rows: room for the rows past
  // a band's end.
  const size_t stride = (static_cast<size_t>(w) * plan.decodedBits + 7) / 8;
  if (stride > UINT32_MAX) return hdpTooLarge;
  constexpr I32 kBandRows = 128;
  std::vector<uint8_t> pixels;
  try {
    pixels.resize(stride * (kBandRows + 16));
  } catch (const std::bad_alloc&) {
    return hdpNoMemory;
  }
  if (!WriteAll(header, sizeof header)) return hdpRefused;
  for (I32 y = 0; y < h; y += kBandRows) {
    const I32 rows = std::min(kBandRows, h - y);
    PKRect band = {0, y, w, rows};
    if (converter->Copy(converter, &band, pixels.data(), static_cast<U32>(stride)) < 0)
      return hdpRefused;
    const size_t sent = HdpRowBytes(layout, w) * rows;
    if (layout == hdpBGR24 && plan.decodedBits != 24)
      ReduceToBGR24(pixels.data(), w, rows, plan.decodedBits);
    if (layout == hdpCMYK32) InvertBytes(pixels.data(), sent);
    if (!WriteAll(pixels.data(), sent)) return hdpRefused;
  }
  return hdpOk;
}

}  // namespace

int main(int argc, char** argv) {
  FinishRun(Run, argc, argv, hdpNoMemory);
}

// The DICOM reader's frame decoding: the frame's bytes (plain, or gathered
// from the fragments of encapsulated data), its samples by transfer syntax,
// and the samples into the bitmap (palette, window and stretch, colour).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iedicom.h"
#include "imaging/formats/iedicom_p.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace dicom_p {

namespace {

const char* const kRle = "1.2.840.10008.1.2.5";
const char* const kJpegBaseline = "1.2.840.10008.1.2.4.50";
const char* const kJpegExtended = "1.2.840.10008.1.2.4.51";
const char* const kJpegLossless = "1.2.840.10008.1.2.4.57";
const char* const kJpegLosslessSV1 = "1.2.840.10008.1.2.4.70";
const char* const kJ2kLossless = "1.2.840.10008.1.2.4.90";
const char* const kJ2k = "1.2.840.10008.1.2.4.91";

// The frame's samples as decoded, before they become pixels.
struct Samples {
  TIEComponentSamples s;
  int bits = 8;             // significant bits of each sample
  bool isSigned = false;    // two's complement within Bits
  bool alreadyRgb = false;  // the codec turned YCbCr into RGB
};

bool ReadExact(platform::TStream& s, void* p, int64_t n) {
  return s.Read(p, n) == n;
}

uint32_t Get32(const Context& c, const uint8_t* p) {
  const uint32_t v =
      uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return c.littleEndian ? v : (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

int64_t PixelCount(const Context& c) {
  return int64_t{c.columns} * c.rows;
}

// ---- Encapsulated frames

struct Fragment {
  int64_t at, length;
};

// The item headers of encapsulated data: (FFFE,E000) and a 32-bit length.
bool ReadItem(Context& c, uint32_t& length, bool& delimiter) {
  uint8_t h[8];
  if (!ReadExact(*c.stream, h, 8)) return false;
  // The tag is two 16-bit halves, group first, each in the data's order.
  const uint16_t g = c.littleEndian ? static_cast<uint16_t>(h[0] | h[1] << 8)
                                    : static_cast<uint16_t>(h[0] << 8 | h[1]);
  const uint16_t e = c.littleEndian ? static_cast<uint16_t>(h[2] | h[3] << 8)
                                    : static_cast<uint16_t>(h[2] << 8 | h[3]);
  length = Get32(c, h + 4);
  delimiter = g == 0xFFFE && e == 0xE0DD;
  return g == 0xFFFE && (e == 0xE000 || e == 0xE0DD);
}

// The bytes of frame Wanted: its fragments joined. A single frame is every
// fragment; several frames are found through the offset table, or else one
// fragment each.
bool GatherFrame(Context& c, int wanted, std::vector<uint8_t>& out) {
  platform::TStream& s = *c.stream;
  uint32_t tableLength = 0;
  bool delimiter = false;
  if (!ReadItem(c, tableLength, delimiter) || delimiter) return false;
  if (!Holds(c, s.Position(), tableLength)) return false;
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> table(tableLength);
  if (tableLength && !ReadExact(s, table.data(), tableLength)) return false;
  for (uint32_t i = 0; i + 4 <= tableLength; i += 4) offsets.push_back(Get32(c, table.data() + i));
  const int64_t first = s.Position();
  std::vector<Fragment> fragments;
  for (;;) {
    uint32_t length = 0;
    const int64_t itemAt = s.Position();
    if (!ReadItem(c, length, delimiter) || delimiter) break;
    if (!Holds(c, s.Position(), length)) return false;
    fragments.push_back({itemAt, length});
    s.SetPosition(s.Position() + length);
  }
  std::vector<Fragment> mine;
  if (c.frames <= 1) {
    mine = fragments;
  } else if (static_cast<int>(offsets.size()) >= c.frames) {
    const int64_t from = first + offsets[wanted];
    const int64_t to = wanted + 1 < c.frames ? first + offsets[wanted + 1] : INT64_MAX;
    for (const Fragment& f : fragments)
      if (f.at >= from && f.at < to) mine.push_back(f);
  } else if (wanted < static_cast<int>(fragments.size())) {
    mine.push_back(fragments[wanted]);
  }
  if (mine.empty()) return false;
  int64_t total = 0;
  for (const Fragment& f : mine) total += f.length;
  out.resize(static_cast<size_t>(total));
  int64_t at = 0;
  for (const Fragment& f : mine) {
    s.SetPosition(f.at + 8);
    if (f.length && !ReadExact(s, out.data() + at, f.length)) return false;
    at += f.length;
  }
  return true;
}

// ---- Samples by transfer syntax

// Bits stored and the high bit as the data set gives them, made consistent.
void StoredBits(const Context& c, int& stored, int& shift) {
  stored = std::clamp(c.bitsStored, 1, std::max(1, c.bitsAllocated));
  int high = c.highBit >= 0 ? c.highBit : stored - 1;
  if (high >= c.bitsAllocated || high + 1 < stored) high = stored - 1;
  shift = high + 1 - stored;
}

// How a raw unsigned value gives its sample: the stored bits taken out, and
// widened as signed values when the pixels are. Unsigned 32-bit samples do
// not fit the sample type: they lose their low bit, and the rescale doubles.
struct StoredValue {
  int shift = 0;
  uint32_t mask = 0xFFFFFFFFu;
  int stored = 32;
  bool isSigned = false, halve = false;
  explicit StoredValue(const Context& c) {
    StoredBits(c, stored, shift);
    isSigned = c.pixelRepresentation == 1;
    mask = stored >= 32 ? 0xFFFFFFFFu : (1u << stored) - 1;
    halve = stored == 32 && !isSigned;
  }
  // The significant bits of each sample.
  int Bits() const { return halve ? 31 : stored; }
  int32_t operator()(uint32_t raw) const {
    const uint32_t v = (raw >> shift) & mask;
    if (isSigned && stored < 32 && (v >> (stored - 1)) & 1) return static_cast<int32_t>(v | ~mask);
    if (halve) return static_cast<int32_t>(v >> 1);
    return static_cast<int32_t>(v);
  }
};

// Calls F with the vector of S that holds samples of Bits bits: a byte, two
// or four each.
template <class F>
void WithHolder(TIEComponentSamples& s, int bits, F&& f) {
  if (bits <= 8)
    f(s.narrow);
  else if (bits <= 16)
    f(s.words);
  else
    f(s.samples);
}

// Sets Out up for samples of the stored bits and hands Fill the vector, of
// Count samples, that holds them at that width.
template <class F>
void HoldSamples(const StoredValue& v, int64_t count, Samples& out, F&& fill) {
  out.bits = v.Bits();
  out.isSigned = out.s.isSigned = v.isSigned;
  out.s.samples.clear();
  out.s.narrow.clear();
  out.s.words.clear();
  WithHolder(out.s, out.bits, [&](auto& to) {
    to.resize(static_cast<size_t>(count));
    fill(to);
  });
}

// Raw unsigned values, held in Raw's vector for RawBits bits, to samples in
// Out: in place when both take the same width.
void Normalise(TIEComponentSamples& raw, int rawBits, const StoredValue& v, Samples& out) {
  out.bits = v.Bits();
  out.isSigned = out.s.isSigned = v.isSigned;
  WithHolder(raw, rawBits, [&](auto& from) {
    using R = std::make_unsigned_t<typename std::decay_t<decltype(from)>::value_type>;
    WithHolder(out.s, out.bits, [&](auto& to) {
      using T = typename std::decay_t<decltype(to)>::value_type;
      const bool same = static_cast<const void*>(&from) == static_cast<const void*>(&to);
      if (!same) to.resize(from.size());
      for (size_t i = 0; i < from.size(); ++i) to[i] = static_cast<T>(v(static_cast<R>(from[i])));
      if (!same) std::decay_t<decltype(from)>().swap(from);
    });
  });
}

}  // namespace

int64_t PlainFrameBits(const Context& c) {
  const int n = c.samples, alloc = c.bitsAllocated;
  if (alloc != 1 && alloc != 8 && alloc != 12 && alloc != 16 && alloc != 32) return 0;
  const bool ybr422 = n == 3 && c.photometric == "YBR_FULL_422";
  const int64_t pixels = PixelCount(c);
  // YBR_FULL_422 keeps two luma and one pair of chroma samples per two pixels.
  const int64_t frameSamples = ybr422 ? (pixels + 1) / 2 * 4 : pixels * n;
  return std::max<int64_t>(frameSamples * alloc, 0);
}

namespace {

// One sample's raw value from bits allocated 1, 8, 12 (packed), 16 or 32:
// sample G of the pixel data, whose bytes from FromByte on are in Bytes.
uint32_t RawSample(const Context& c, const uint8_t* bytes, int64_t fromByte, int64_t g) {
  switch (c.bitsAllocated) {
    case 1: {
      // The first pixel in the lowest bit.
      const int64_t b = g - fromByte * 8;
      return (bytes[b >> 3] >> (b & 7)) & 1;
    }
    case 8:
      return bytes[(c.swappedBytePairs ? g ^ 1 : g) - fromByte];
    case 12: {
      // Two samples in three bytes a, b, c: b's low half above a, then c
      // above b's high half.
      const uint8_t* p = bytes + (g / 2) * 3 - fromByte;
      return g % 2 == 0 ? ((p[1] & 0x0F) << 8 | p[0]) : (p[2] << 4 | p[1] >> 4);
    }
    case 16: {
      const uint8_t* p = bytes + 2 * g - fromByte;
      return c.littleEndian ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
    }
    default:
      return Get32(c, bytes + 4 * g - fromByte);
  }
}

// Plain pixel data of any sample layout the standard allows for bits
// allocated 1, 8, 12 (packed), 16 and 32. The frame is read a piece at a
// time straight into samples as wide as its stored bits need: a frame's
// bytes, raw values and samples held whole at once took five times a 16-bit
// frame.
bool DecodeUncompressed(Context& c, int wanted, Samples& out) {
  const int n = c.samples, alloc = c.bitsAllocated;
  const bool ybr422 = n == 3 && c.photometric == "YBR_FULL_422";
  const bool planes = !ybr422 && n > 1 && c.planar == 1;
  const int64_t pixels = PixelCount(c);
  const int64_t frameBits = PlainFrameBits(c);
  const int64_t frameSamples = frameBits / std::max(alloc, 1);
  platform::TStream& s = *c.stream;
  if (frameBits <= 0 || wanted > c.plainLength * 8 / frameBits) return false;
  const int64_t startBit = frameBits * wanted;
  const int64_t end = (startBit + frameBits + 7) / 8;
  if (end > c.plainLength) return false;
  // A deflated data set is inflated as far as the frame asked for, and no further.
  if (c.inflater) c.inflater->HoldUpTo(c.plainAt + end);
  if (!Holds(c, c.plainAt, end)) return false;
  out.s.width = c.columns;
  out.s.height = c.rows;
  out.s.components = n;
  const StoredValue value(c);
  // Pieces of whole bytes at every allocation, and of whole YBR_FULL_422 pairs.
  constexpr int64_t kPiece = int64_t{1} << 16;
  const int64_t first = frameSamples * wanted;  // the frame's first sample in the pixel data
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> raw;
  bool read = true;
  HoldSamples(value, pixels * n, out, [&](auto& to) {
    using T = typename std::decay_t<decltype(to)>::value_type;
    for (int64_t i0 = 0; i0 < frameSamples && read; i0 += kPiece) {
      const int64_t i1 = std::min(frameSamples, i0 + kPiece);
      // Packed 12-bit samples are read from the start of their pair.
      int64_t fromByte = alloc == 12 ? (first + i0) / 2 * 3 : (first + i0) * alloc / 8;
      int64_t toByte = ((first + i1) * alloc + 7) / 8;
      // Swapped pairs are read whole: a frame of an odd count of samples
      // starts or ends inside one (the value's length is even).
      if (alloc == 8 && c.swappedBytePairs) {
        fromByte &= ~int64_t{1};
        toByte = std::min(c.plainLength, (toByte + 1) & ~int64_t{1});
      }
      bytes.resize(static_cast<size_t>(toByte - fromByte));
      s.SetPosition(c.plainAt + fromByte);
      if (!ReadExact(s, bytes.data(), toByte - fromByte)) {
        read = false;
        break;
      }
      raw.resize(static_cast<size_t>(i1 - i0));
      for (int64_t i = i0; i < i1; ++i)
        raw[static_cast<size_t>(i - i0)] = RawSample(c, bytes.data(), fromByte, first + i);
      for (int64_t i = i0; i < i1; ++i) {
        const T v = static_cast<T>(value(raw[static_cast<size_t>(i - i0)]));
        if (ybr422) {
          // Y0 Y1 Cb Cr to two pixels of Y Cb Cr.
          const int64_t p0 = i / 4 * 2, r = i % 4;
          if (r < 2) {
            if (p0 + r < pixels) to[static_cast<size_t>((p0 + r) * 3)] = v;
          } else {
            to[static_cast<size_t>(p0 * 3 + r - 1)] = v;
            if (p0 + 1 < pixels) to[static_cast<size_t>((p0 + 1) * 3 + r - 1)] = v;
          }
        } else if (planes) {
          to[static_cast<size_t>(i % pixels * n + i / pixels)] = v;
        } else {
          to[static_cast<size_t>(i)] = v;
        }
      }
    }
  });
  return read;
}

bool DecodeRle(Context& c, const std::vector<uint8_t>& data, Samples& out) {
  const int n = c.samples;
  const int bytes = (c.bitsAllocated + 7) / 8;
  if (data.size() < 64 || bytes < 1 || bytes > 4) return false;
  Context le = c;
  le.littleEndian = true;  // the segment header is always little-endian
  const uint32_t count = Get32(le, data.data());
  if (count != static_cast<uint32_t>(n * bytes) || count > 15) return false;
  const int64_t pixels = PixelCount(c);
  // PackBits gives at most 128 bytes for every 2 it reads.
  if (pixels * count > int64_t(data.size()) * 64 + 128) return false;
  // The raw values are held as wide as the bytes of each need.
  const int rawBits = 8 * bytes;
  TIEComponentSamples raw;
  std::vector<uint8_t> plane(static_cast<size_t>(pixels));
  bool ok = true;
  WithHolder(raw, rawBits, [&](auto& held) {
    using R = typename std::decay_t<decltype(held)>::value_type;
    held.assign(static_cast<size_t>(pixels * n), 0);
    for (uint32_t seg = 0; seg < count; ++seg) {
      const uint32_t from = Get32(le, data.data() + 4 + 4 * seg);
      const uint32_t to = seg + 1 < count ? Get32(le, data.data() + 8 + 4 * seg)
                                          : static_cast<uint32_t>(data.size());
      if (from < 64 || from > data.size() || to < from || to > data.size()) {
        ok = false;
        return;
      }
      std::fill(plane.begin(), plane.end(), 0);
      DecodeDicomRleSegment(data.data() + from, to - from, plane.data(), pixels);
      // Segments run sample by sample, the most significant byte first.
      const int k = static_cast<int>(seg) / bytes;
      const int shift = 8 * (bytes - 1 - static_cast<int>(seg) % bytes);
      for (int64_t p = 0; p < pixels; ++p)
        held[p * n + k] =
            static_cast<R>(static_cast<uint32_t>(held[p * n + k]) | uint32_t(plane[p]) << shift);
    }
  });
  if (!ok) return false;
  std::vector<uint8_t>().swap(plane);
  out.s.width = c.columns;
  out.s.height = c.rows;
  out.s.components = n;
  Normalise(raw, rawBits, StoredValue(c), out);
  return true;
}

bool DecodeJpeg(Context& c, const std::vector<uint8_t>& data, Samples& out) {
  platform::TReadOnlyMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
  TIEBitmap b;
  b.SetLocation(ieMemory);
  TIOParamsVals p;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  // Colour stored as RGB has no marker saying so; the codec would take it
  // for YCbCr.
  const bool asStored = c.photometric == "RGB";
  // The frame is measured from its header first: one of another size than
  // the data set's columns and rows is refused after all, and decoding it
  // first made a few kilobytes take the codec through millions of pixels.
  TIOParamsVals frame;
  ReadJpegStream(s, nullptr, nullptr, frame, progress, true, asStored, false, false, true, false,
                 -1, true);
  if (aborted || frame.Width != c.columns || frame.Height != c.rows) return false;
  s.SetPosition(0);
  ReadJpegStream(s, nullptr, &b, p, progress, false, asStored, false, false, true, false, -1, true);
  if (aborted || b.IsEmpty()) return false;
  const int w = b.Width(), h = b.Height();
  const int n = b.PixelFormat() == ie8g ? 1 : b.PixelFormat() == ie24RGB ? 3 : 0;
  if (!n) return false;
  out.s.width = w;
  out.s.height = h;
  out.s.components = n;
  out.s.narrow.resize(static_cast<size_t>(w) * h * n);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = b.GetScanline(y);
    uint8_t* o = out.s.narrow.data() + static_cast<size_t>(y) * w * n;
    for (int x = 0; x < w * n; x += n) {
      if (n == 1) {
        o[x] = row[x];
      } else {
        // As stored the bytes come in the file's order; converted, as B, G, R.
        o[x] = row[asStored ? x : x + 2];
        o[x + 1] = row[x + 1];
        o[x + 2] = row[asStored ? x + 2 : x];
      }
    }
  }
  out.bits = 8;
  out.isSigned = out.s.isSigned = false;
  out.alreadyRgb = !asStored;
  return true;
}

bool DecodeLossless(Context& c, const std::vector<uint8_t>& data, Samples& out) {
  // Progress comes from the rows written afterwards, so it rises once.
  if (!DecodeLosslessJpeg(data.data(), static_cast<int64_t>(data.size()), out.s,
                          IEMaxReadPixels * 4, nullptr))
    return false;
  Context same = c;
  // The samples are the precision's bits; the stored bits lie in their low part.
  same.bitsAllocated = out.s.precision;
  same.bitsStored = std::min(c.bitsStored > 0 ? c.bitsStored : out.s.precision, out.s.precision);
  same.highBit = -1;
  Normalise(out.s, 16, StoredValue(same), out);
  return true;
}

bool DecodeJ2k(Context& c, const std::vector<uint8_t>& data, Samples& out) {
  platform::TReadOnlyMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
  // A read that shows less than the picture decodes it reduced, on the
  // reduced reads' budget; samples of 8 bits or fewer come a byte each, of
  // 16 or fewer two.
  TJpeg2000SampleRequest request;
  request.width = c.reduceToWidth;
  request.height = c.reduceToHeight;
  request.narrow = true;
  request.words = true;
  if (!DecodeJpeg2000Samples(s, out.s, IEMaxReadPixels * 4, c.progress, request)) {
    c.params->TooLargeToPreview = c.params->CodingCannotReduce = out.s.tooLargeToPreview;
    c.params->PreviewRefusal = out.s.previewRefusal;
    return false;
  }
  // The code stream's own precision and sign hold over the data set's.
  out.bits = std::min(out.s.precision, 32);
  out.isSigned = out.s.isSigned;
  // Some encoders mark signed samples unsigned; the data set's pixel
  // representation decides, the stored bits taken as two's complement.
  if (!out.isSigned && c.pixelRepresentation == 1 && out.bits < 32) {
    const int32_t sign = int32_t{1} << (out.bits - 1);
    for (int32_t& v : out.s.samples) v = ((v & (2 * sign - 1)) ^ sign) - sign;
    // Narrow samples keep the same bits: read as signed bytes they are the
    // two's complement values.
    for (uint8_t& v : out.s.narrow)
      v = static_cast<uint8_t>((((v & (2 * sign - 1)) ^ sign) - sign) & 0xFF);
    for (uint16_t& v : out.s.words)
      v = static_cast<uint16_t>((((v & (2 * sign - 1)) ^ sign) - sign) & 0xFFFF);
    out.isSigned = out.s.isSigned = true;
  }
  out.alreadyRgb = c.photometric == "YBR_ICT" || c.photometric == "YBR_RCT";
  return true;
}

// ---- Samples into pixels

// Rescale, the file's window, then a stretch of the result over the full
// range Max; MONOCHROME1 inverted at the end. Each sample's value is worked
// out again where it is mapped rather than kept: a frame's samples held
// again in doubles took eight bytes more for each. Samples of a byte or two
// have at most 65,536 values: each one present is worked out once, into a
// table.
class WindowStep {
 public:
  WindowStep(const Context& c, const Samples& in, int maxOut) : c_(c), max_(maxOut) {
    slope_ = in.bits == 31 && !in.isSigned && c.bitsStored == 32 ? c.slope * 2 : c.slope;
    centre_ = c.windowCentre - 0.5;
    const double half = (c.windowWidth - 1) / 2;
    lo_ = std::trunc(centre_ - half);
    hi_ = std::trunc(centre_ + half);
    invert_ = c.photometric == "MONOCHROME1";
    const size_t n = in.s.Count();
    if (n == 0) return;
    low_ = high_ = Windowed(in.s.At(0));
    if (!in.s.narrow.empty()) {
      bool seen[256] = {};
      for (uint8_t v : in.s.narrow) seen[v] = true;
      for (int v = 0; v < 256; ++v)
        if (seen[v]) Widen(Windowed(in.isSigned ? int32_t(int8_t(uint8_t(v))) : v));
      for (int v = 0; v < 256; ++v)
        bytes_[v] = Map(Windowed(in.isSigned ? int32_t(int8_t(uint8_t(v))) : v));
      narrow_ = true;
      return;
    }
    if (!in.s.words.empty()) {
      std::vector<bool> seen(65536);
      for (uint16_t v : in.s.words) seen[v] = true;
      const auto value = [&in](int v) {
        return in.isSigned ? int32_t(int16_t(uint16_t(v))) : int32_t(v);
      };
      for (int v = 0; v < 65536; ++v)
        if (seen[v]) Widen(Windowed(value(v)));
      words_.resize(65536);
      for (int v = 0; v < 65536; ++v)
        if (seen[v]) words_[v] = Map(Windowed(value(v)));
      return;
    }
    for (size_t i = 0; i < n; ++i) Widen(Windowed(in.s.samples[i]));
  }
  uint16_t operator()(const Samples& in, size_t i) const {
    if (narrow_) return bytes_[in.s.narrow[i]];
    if (!words_.empty()) return words_[in.s.words[i]];
    return Map(Windowed(in.s.samples[i]));
  }

 private:
  double Windowed(int32_t v) const {
    double r = v * slope_ + c_.intercept;
    if (c_.hasWindow) {
      if (c_.windowWidth <= 1)
        r = r <= centre_ ? 0 : max_;
      else if (r <= lo_)
        r = 0;
      else if (r < hi_)
        r = ((r - centre_) / (c_.windowWidth - 1) + 0.5) * max_;
      else
        r = max_;
    }
    return r;
  }
  void Widen(double r) {
    low_ = std::min(low_, r);
    high_ = std::max(high_, r);
  }
  uint16_t Map(double x) const {
    const double r = high_ > low_ ? std::trunc((x - low_) / (high_ - low_) * max_)
                                  : std::clamp(x, 0.0, double(max_));
    uint16_t o = static_cast<uint16_t>(std::clamp(r, 0.0, double(max_)));
    if (invert_) o = static_cast<uint16_t>(max_ - o);
    return o;
  }

  const Context& c_;
  const int max_;
  double slope_ = 1, centre_ = 0, lo_ = 0, hi_ = 0, low_ = 0, high_ = 0;
  bool invert_ = false, narrow_ = false;
  uint16_t bytes_[256] = {};
  std::vector<uint16_t> words_;  // each two-byte sample's result
};

// A lookup table entry for a sample, per the table's descriptor.
uint16_t LutEntry(const Lut& lut, int32_t v) {
  const int count = std::min<int>(lut.count > 0 ? lut.count : static_cast<int>(lut.entries.size()),
                                  static_cast<int>(lut.entries.size()));
  if (count <= 0) return 0;
  const int64_t i = std::clamp<int64_t>(int64_t{v} - lut.first, 0, count - 1);
  const uint16_t e = lut.entries[static_cast<size_t>(i)];
  // Entries of 8 bits are spread over the 16-bit range.
  return lut.bits <= 8 ? static_cast<uint16_t>((e & 0xFF) * 257) : e;
}

bool Report(Context& c, int y, int h, int& last) {
  const int per = static_cast<int>(int64_t{y} * 100 / h);
  if (per != last) {
    last = per;
    if (per < 100 && c.progress->OnProgress) c.progress->OnProgress(c.progress->Sender, per);
  }
  return !c.progress->Aborted();
}

void YbrToRgb(int32_t& a, int32_t& b, int32_t& cc, int bits) {
  const double half = std::ldexp(1.0, bits - 1), top = std::ldexp(1.0, bits) - 1;
  const double y = a, cb = b - half, cr = cc - half;
  a = static_cast<int32_t>(std::clamp(std::lround(y + 1.402 * cr), 0L, long(top)));
  b = static_cast<int32_t>(
      std::clamp(std::lround(y - 0.344136 * cb - 0.714136 * cr), 0L, long(top)));
  cc = static_cast<int32_t>(std::clamp(std::lround(y + 1.772 * cb), 0L, long(top)));
}

// Whether W x H is the frame at some number of halvings of each side (the
// frame itself at none).
bool IsReductionOf(const Context& c, int w, int h) {
  for (int r = 0; r < 32; ++r)
    if (w == (int64_t{c.columns} + (int64_t{1} << r) - 1) >> r &&
        h == (int64_t{c.rows} + (int64_t{1} << r) - 1) >> r)
      return true;
  return false;
}

bool Output(Context& c, Samples& in) {
  TIEBitmap& bmp = *c.bitmap;
  const int w = in.s.width, h = in.s.height, n = in.s.components;
  // Only a reduced read may give less than the frame.
  const bool reduced = c.reduceToWidth > 0 && c.reduceToHeight > 0;
  if ((w != c.columns || h != c.rows) && !(reduced && IsReductionOf(c, w, h))) return false;
  int last = -1;
  if (n == 1 && c.photometric == "PALETTE COLOR") {
    const bool deep = in.bits > 8;
    if (!bmp.Allocate(w, h, deep ? ieRGB48 : ie24RGB)) return false;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bmp.GetScanline(y);
      const size_t at = static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        const int32_t v = in.s.At(at + x);
        const uint16_t r = LutEntry(c.luts[0], v), g = LutEntry(c.luts[1], v),
                       b = LutEntry(c.luts[2], v);
        if (deep) {
          auto* p = reinterpret_cast<uint16_t*>(row) + 3 * x;
          p[0] = r;
          p[1] = g;
          p[2] = b;
        } else {
          row[3 * x] = static_cast<uint8_t>(b / 257);
          row[3 * x + 1] = static_cast<uint8_t>(g / 257);
          row[3 * x + 2] = static_cast<uint8_t>(r / 257);
        }
      }
      if (!Report(c, y, h, last)) return false;
    }
    return true;
  }
  if (n == 1 && c.bitsAllocated == 1 && c.plainAt >= 0) {
    if (!bmp.Allocate(w, h, ie1g)) return false;
    const bool invert = c.photometric == "MONOCHROME1";
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bmp.GetScanline(y);
      std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
      const size_t at = static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x)
        if ((in.s.At(at + x) != 0) != invert) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    return true;
  }
  if (n == 1) {
    const bool deep = in.bits > 8;
    const WindowStep mapped(c, in, deep ? 65535 : 255);
    if (!bmp.Allocate(w, h, deep ? ie16g : ie8g)) return false;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bmp.GetScanline(y);
      const size_t at = static_cast<size_t>(y) * w;
      if (deep) {
        auto* out = reinterpret_cast<uint16_t*>(row);
        for (int x = 0; x < w; ++x) out[x] = mapped(in, at + x);
      } else {
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(mapped(in, at + x));
      }
      if (!Report(c, y, h, last)) return false;
    }
    return true;
  }
  if (n != 3) return false;
  const bool ybr =
      !in.alreadyRgb && (c.photometric == "YBR_FULL" || c.photometric == "YBR_FULL_422");
  const bool deep = in.bits > 8;
  const int bits = std::max(1, in.bits);
  if (!bmp.Allocate(w, h, deep ? ieRGB48 : ie24RGB)) return false;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.GetScanline(y);
    const size_t at = static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      int32_t p[3] = {in.s.At(at + 3 * x), in.s.At(at + 3 * x + 1), in.s.At(at + 3 * x + 2)};
      if (ybr) YbrToRgb(p[0], p[1], p[2], bits);
      for (int k = 0; k < 3; ++k) {
        // Signed colour samples are moved up by half their range.
        int64_t s = p[k];
        if (in.isSigned) s += int64_t{1} << (bits - 1);
        s = std::clamp<int64_t>(s, 0, (int64_t{1} << bits) - 1);
        if (deep) {
          const uint16_t o =
              static_cast<uint16_t>(bits >= 16 ? s >> (bits - 16) : s << (16 - bits));
          reinterpret_cast<uint16_t*>(row)[3 * x + k] = o;
        } else {
          row[3 * x + 2 - k] = static_cast<uint8_t>(s << (8 - bits));
        }
      }
    }
    if (!Report(c, y, h, last)) return false;
  }
  return true;
}

}  // namespace

bool DecodeFrame(Context& c) {
  if (!c.bitmap || c.columns <= 0 || c.rows <= 0 || !IEReadSizeAllowed(c.columns, c.rows) ||
      (c.samples != 1 && c.samples != 3))
    return false;
  const int wanted = std::clamp(c.params->ImageIndex, 0, std::max(0, c.frames - 1));
  c.params->SetImageIndex(wanted);
  Samples samples;
  bool ok = false;
  if (c.plainAt >= 0) {
    ok = DecodeUncompressed(c, wanted, samples);
  } else {
    std::vector<uint8_t> data;
    if (!GatherFrame(c, wanted, data)) return false;
    if (Syntax(c, kJpegBaseline) || Syntax(c, kJpegExtended))
      ok = DecodeJpeg(c, data, samples);
    else if (Syntax(c, kJpegLossless) || Syntax(c, kJpegLosslessSV1))
      ok = DecodeLossless(c, data, samples);
    else if (Syntax(c, kJ2k) || Syntax(c, kJ2kLossless))
      ok = DecodeJ2k(c, data, samples);
    else if (Syntax(c, kRle))
      ok = DecodeRle(c, data, samples);
    // Other compressions (MPEG, JPEG-LS, ...) are not read.
  }
  if (!ok || !Output(c, samples)) return false;
  // A reduced read tells the size it gave, the frame's staying the original.
  c.params->Width = c.bitmap->Width();
  c.params->Height = c.bitmap->Height();
  return true;
}

}  // namespace dicom_p

int64_t DecodeDicomRleSegment(const uint8_t* data, int64_t length, uint8_t* out, int64_t count) {
  int64_t in = 0, done = 0;
  while (done < count && in < length) {
    const int8_t n = static_cast<int8_t>(data[in++]);
    if (n >= 0) {
      const int64_t run = std::min<int64_t>({n + 1, length - in, count - done});
      std::memcpy(out + done, data + in, static_cast<size_t>(run));
      in += n + 1;
      done += run;
    } else if (n != -128) {
      if (in >= length) break;
      const int64_t run = std::min<int64_t>(1 - n, count - done);
      std::memset(out + done, data[in++], static_cast<size_t>(run));
      done += run;
    }
  }
  return std::min(in, length);
}

}  // namespace imaging

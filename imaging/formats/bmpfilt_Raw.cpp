// Headerless pixel data (binary, decimal or hexadecimal text, interleaved
// or in planes) and the content tests of metafiles.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/iebytes_p.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

using namespace formats_p;

namespace {

// Fills a bitmap whose size and pixel format are already set from data that describes neither, and
// tells EMF and WMF streams by their leading bytes. The layout comes from the parameters: header
// size, row alignment, text or binary, planes, colour order. One reader runs through the whole
// picture, so rows, planes and text numbers must be taken in file order. Red and blue are
// exchanged only once the pixels are in place. The two content tests put the stream position back
// before they answer.
class RawReader : public TByteReader {
 public:
  using TByteReader::TByteReader;
  // The next decimal (or, with Hex, capital hexadecimal) number's digits;
  // other bytes separate numbers. Empty at the end of the data.
  std::string Digits(bool hex) {
    auto digit = [hex](int c) { return (c >= '0' && c <= '9') || (hex && c >= 'A' && c <= 'F'); };
    int c = Get();
    while (c >= 0 && !digit(c)) c = Get();
    std::string t;
    // The byte that ends a number is consumed with it: from "12,7" this call gives "12" and the
    // next starts at "7".
    while (c >= 0 && digit(c) && t.size() < 34) {
      t += static_cast<char>(c);
      c = Get();
    }
    return t;
  }
  bool Short() const { return Ended(); }
};

// Bytes in a stored row, rounded up to a multiple of align, which counts bits and must be a
// positive multiple of 8. Ten 24-bit pixels at align 32: (240 + 31) / 32 = 8 units of 4 bytes, so
// 32.
int64_t RawRowLength(int width, int bits, int align) {
  return (int64_t(width) * bits + align - 1) / align * (align / 8);
}

}  // namespace

void ReadRawPixelStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                        TIEProgressRecord& progress) {
  const int align = params.RawRowAlign;
  const TIEPixelFormat f = bitmap ? bitmap->PixelFormat() : ieNone;
  const bool text = params.RawDataFormat == 1 || params.RawDataFormat == 2;
  const bool hex = params.RawDataFormat == 2;
  int bits = 0, channels = 1, sampleBytes = 1;
  // bits is the size of a whole pixel, sampleBytes that of one channel. A format not listed leaves
  // bits at 0, which the check below turns away.
  switch (f) {
    case ie1g:
      bits = 1;
      break;
    case ie8p:
    case ie8g:
      bits = 8;
      break;
    case ie16g:
      bits = 16, sampleBytes = 2;
      break;
    case ie32f:
      bits = 32, sampleBytes = 4;
      break;
    case ie24RGB:
      bits = 24, channels = 3;
      break;
    case ieCMYK:
      bits = 32, channels = 4;
      break;
    case ieRGB48:
      bits = 48, channels = 3, sampleBytes = 2;
      break;
    default:
      break;
  }
  // Without a picture to fill, or with a layout that has no meaning, no
  // pixel is read and the load is no success.
  if (!bitmap || bits == 0 || bitmap->Width() <= 0 || align < 8 || align % 8 != 0 ||
      params.RawHeaderSize < 0 || (hex && f == ie32f) || params.RawDataFormat < 0 ||
      params.RawDataFormat > 2) {
    progress.Abort();
    return;
  }
  params.Damaged = false;
  const int w = bitmap->Width(), h = bitmap->Height();
  RawReader in(stream);
  in.Bytes(nullptr, params.RawHeaderSize);
  const bool planar = params.RawPlanar && channels > 1;
  const int64_t stored = RawRowLength(w, bits, align);
  // Sized for the longer of the file's and the bitmap's rows; a plane's row holds one channel and
  // is never longer than stored.
  std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(stored, bitmap->RowLen())) + 8);
  // One text value: a byte, a 16-bit word or a float.
  auto value = [&](uint8_t* out) {
    const std::string t = in.Digits(hex);
    if (f == ie32f) {
      const float v = t.empty() ? 0.f : std::strtof(t.c_str(), nullptr);
      std::memcpy(out, &v, 4);
      return;
    }
    const unsigned long v = t.empty() ? 0 : std::strtoul(t.c_str(), nullptr, hex ? 16 : 10);
    // Low byte first, so 4660 (0x1234) is kept as 0x34, 0x12. Text that runs out gives zeros.
    out[0] = static_cast<uint8_t>(v);
    if (sampleBytes == 2) out[1] = static_cast<uint8_t>(v >> 8);
  };
  if (!planar) {
    IEProgressBegin(progress, h);
    for (int y = 0; y < h; ++y) {
      uint8_t* out = bitmap->GetScanline(y);
      if (!text) {
        // The two rows may be padded differently: only the common length is copied, and what the
        // file has beyond it is skipped to reach the next row.
        const int64_t take = std::min<int64_t>(bitmap->RowLen(), stored);
        if (!in.Bytes(row.data(), take)) break;
        std::memcpy(out, row.data(), take);
        in.Bytes(nullptr, stored - take);
      } else if (f == ie1g) {
        // One value a pixel: anything but 0 sets it.
        std::memset(out, 0, bitmap->RowLen());
        for (int x = 0; x < w; ++x) {
          uint8_t v[4] = {};
          value(v);
          // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
          if (v[0]) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
      } else {
        for (int i = 0; i < w * channels; ++i) value(out + i * sampleBytes);
      }
      if (IEProgressStep(progress, y + 1)) break;
    }
  } else {
    const int64_t planeRow = RawRowLength(w, sampleBytes * 8, align);
    for (int c = 0; c < channels; ++c) {
      if (progress.OnProgress) progress.OnProgress(progress.Sender, c * 100 / channels);
      for (int y = 0; y < h; ++y) {
        uint8_t* out = bitmap->GetScanline(y);
        if (text) {
          for (int x = 0; x < w; ++x) value(out + (x * channels + c) * sampleBytes);
          continue;
        }
        if (!in.Bytes(row.data(), planeRow)) break;
        // Spreads a plane over the interleaved pixels: for 16-bit samples in three channels, x = 2
        // of plane 1 lands at byte (2 * 3 + 1) * 2 = 14.
        for (int x = 0; x < w; ++x)
          std::memcpy(out + (x * channels + c) * sampleBytes, row.data() + x * sampleBytes,
                      sampleBytes);
      }
    }
  }
  if (in.Short()) params.Damaged = true;
  // The data is red first unless it says otherwise; the bitmap keeps blue first.
  if (!params.RawBGR && (f == ie24RGB || f == ieRGB48))
    for (int y = 0; y < h; ++y) {
      uint8_t* p = bitmap->GetScanline(y);
      for (int x = 0; x < w; ++x)
        for (int b = 0; b < sampleBytes; ++b)
          std::swap(p[(x * 3) * sampleBytes + b], p[(x * 3 + 2) * sampleBytes + b]);
    }
}

bool IsEmfStream(platform::TStream& stream) {
  const int64_t p = stream.Position();
  uint8_t b[100] = {};
  const int64_t got = stream.Read(b, 100);
  stream.SetPosition(p);
  // 44 bytes are needed because the signature fills bytes 40 to 43.
  return got >= 44 && U32(b) == 1 && U32(b + 40) == 0x464D4520;
}

bool IsWmfStream(platform::TStream& stream) {
  const int64_t p = stream.Position();
  uint8_t b[40] = {};
  const int64_t got = stream.Read(b, 40);
  stream.SetPosition(p);
  // A placeable WMF has 22 bytes before the standard 18-byte header; together they fill the
  // 40-byte buffer exactly.
  const int at = got >= 4 && U32(b) == 0x9AC6CDD7u ? 22 : 0;
  if (got < at + 18) return false;
  return U16(b + at) == 1 && U16(b + at + 2) == 9 && U16(b + at + 16) == 0;
}

}  // namespace imaging

/*
 * Turns BMP data into a TIEBitmap and back. Reading goes through the headers and colour table into
 * local variables, records the picture's properties, refuses impossible sizes and formats, and
 * only then allocates the bitmap and decodes rows, either as run codes or as plain rows. Writing
 * picks a depth, prepares a matching source and colour table, emits headers with empty size
 * fields, then the rows, and finally goes back to fill in the sizes. Both directions work relative
 * to the stream position on entry, so a picture may lie inside a larger stream, and both report
 * failure through the progress record's abort flag.
 */
#include "imaging/formats/bmpfilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iebytes_p.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/iepalette.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

using namespace formats_p;

namespace {

// Reads exactly Count bytes; a short read zero-fills the rest and answers false.
bool ReadFull(platform::TStream& s, void* buffer, int64_t count) {
  // A count of zero or less skips the read and a negative result counts as nothing read, so the
  // fill length below cannot exceed the buffer.
  int64_t got = count > 0 ? s.Read(buffer, count) : 0;
  if (got < 0) got = 0;
  if (got < count) std::memset(static_cast<uint8_t*>(buffer) + got, 0, count - got);
  return got == count;
}

// Pixels per metre to dots per inch: 3780 gives 37.8 * 2.54 = 96.01, so 96. Zero, negative or tiny
// values (19 gives 0.48, rounded to 0) take the fallback.
int DpiFromPPM(int32_t ppm, int fallback) {
  const int dpi = static_cast<int>(std::nearbyint(ppm / 100.0 * 2.54));
  return dpi > 0 ? dpi : fallback;
}

// A 5-5-5, 5-6-5 or any other mask layout: the masked bits shifted down by
// their own position and scaled to 8 bits (never a negative shift).
struct Channel {
  uint32_t mask = 0;
  int shift = 0, width = 0;
  explicit Channel(uint32_t m) : mask(m) {
    // A zero mask has no set bit to stop the loop below; width stays 0 and Get answers 0 for such
    // a channel.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    width = BitMaskWidth(m);
  }
  uint8_t Get(uint32_t p) const {
    if (!width) return 0;
    // Shifting a 32-bit one by 32 is undefined, so a full-width mask gets its constant directly.
    uint32_t v = ((p & mask) >> shift) & ((width >= 32) ? 0xFFFFFFFFu : ((1u << width) - 1));
    if (width >= 8) return static_cast<uint8_t>(v >> (width - 8));
    // Narrow channels span the full range: 5-bit 31 is 255, not 248.
    const uint32_t max = (1u << width) - 1;
    // Adding half the maximum rounds to nearest: for 5 bits, 16 gives (4080 + 15) / 31 = 132.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// Where the decoded pixels go. The bitmap must already be allocated at width by height, both at
// least 1, and map must have 256 entries, because an RLE8 index can be any byte value.
struct RleTarget {
  TIEBitmap* bitmap;
  bool indexed;  // ie8p: one index byte per pixel; else B, G, R through the map
  const TRGB* map;
  int width, height;
  bool topDown;
};

// ReadBmpStream divides the pixel count by this to get the least data it accepts for a run-coded
// picture: 640 x 480 is 307,200 pixels and needs 75 bytes. The division rounds down, so pictures
// under 4,096 pixels need none.
constexpr int64_t kMaxPixelsPerRleByte = 4096;

// RLE8 and RLE4 share the codes; pixels right of the width and rows past the
// picture are dropped, and decoding stops at the end of the data.
void DecodeBmpRle(const uint8_t* data, int64_t length, const RleTarget& t, bool rle4,
                  TIEProgressRecord& progress) {
  // y counts rows from height - 1 down to 0 in file order. rowOf turns it into a scanline, so the
  // first row of the file lands on the last scanline, or on scanline 0 for a top-down picture.
  int y = t.height - 1, x = 0;
  int64_t i = 0;
  auto rowOf = [&](int fy) { return t.topDown ? t.height - 1 - fy : fy; };
  uint8_t* row = t.bitmap->GetScanline(rowOf(y));
  auto put = [&](int index) {
    if (x < t.width && y >= 0) {
      if (t.indexed)
        row[x] = static_cast<uint8_t>(index);
      else
        reinterpret_cast<TRGB*>(row)[x] = t.map[index];
    }
    // Pixels right of the width are dropped; the column never grows past it,
    // so no run of deltas and literals can carry it round to a negative one.
    if (x < t.width) ++x;
  };
  IEProgressBegin(progress, t.height);
  // Codes come in pairs, so a single byte left at the end is ignored.
  while (i + 1 < length) {
    const uint8_t n = data[i++];
    const uint8_t c = data[i++];
    if (n > 0) {
      // In RLE4 a run alternates between the two halves of its byte, high half first: 5 pixels of
      // 0x12 give 1, 2, 1, 2, 1.
      for (int k = 0; k < n && x < t.width; ++k) put(rle4 ? ((k & 1) ? c & 15 : c >> 4) : c);
      continue;
    }
    if (c == 0) {
      // The row test must come before GetScanline, since an end-of-line code after the last row
      // would otherwise ask for scanline -1.
      if (--y < 0) return;
      x = 0;
      row = t.bitmap->GetScanline(rowOf(y));
      if (IEProgressStep(progress, t.height - y)) return;
    } else if (c == 1) {
      return;
    } else if (c == 2) {
      // A delta moves right and down by the next two bytes without painting, so what it skips
      // keeps the black that ReadBmpStream put there beforehand. Unlike an end of line, it keeps
      // the column.
      if (i + 1 >= length) return;
      x = std::min(x + data[i], t.width);
      const int dy = data[i + 1];
      i += 2;
      if (dy > 0) {
        y -= dy;
        if (y < 0) return;
        row = t.bitmap->GetScanline(rowOf(y));
      }
    } else {
      // A literal block of c pixels, where c is at least 3 because 0, 1 and 2 are the escapes
      // above. Its data is padded to an even length: 5 RLE4 pixels take 3 bytes plus 1 of padding.
      const int64_t bytes = rle4 ? (c + 1) / 2 : c;
      for (int k = 0; k < c; ++k) {
        const int64_t at = i + (rle4 ? k / 2 : k);
        // Data that stops inside a block ends the decoding, and the pixels already stored stay.
        if (at >= length) return;
        const uint8_t b = data[at];
        put(rle4 ? ((k & 1) ? b & 15 : b >> 4) : b);
      }
      i += bytes + (bytes & 1);
    }
  }
}

}  // namespace

// The steps depend on their order: file header, info header, masks, colour table, then the jump to
// the pixels. With paramsOnly the call returns once params is filled, before bitmap is touched, so
// bitmap may be null in that case.
void ReadBmpStream(platform::TStream& stream, TIEBitmap* bitmap, int64_t dataSize,
                   TIOParamsVals& params, TIEProgressRecord& progress, bool paramsOnly,
                   bool ignoreAlpha, bool noFileHeader) {
  const int64_t start = stream.Position();
  const int64_t streamSize = stream.Size();
  // The signature is preset so that data without a file header passes the same test as data with
  // one; 19778 is 0x4D42, "BM" read as a little-endian word.
  uint8_t fileHeader[14] = {'B', 'M'};
  uint32_t fileSize = 0, pixelOffset = 0;
  if (noFileHeader || params.BmpNoFileHeader) {
    fileSize = static_cast<uint32_t>(std::min<int64_t>(streamSize - start, UINT32_MAX));
  } else {
    if (!ReadFull(stream, fileHeader, 14)) {
      progress.Abort();
      return;
    }
    fileSize = U32(fileHeader + 2);
    pixelOffset = U32(fileHeader + 10);
  }
  // The caller's size takes precedence; the file's own figure is used only when the caller gave
  // none.
  if (fileSize != 0 && dataSize <= 0) dataSize = fileSize;
  if (U16(fileHeader) != 19778) {
    progress.Abort();
    return;
  }
  uint8_t sizeBytes[4];
  if (!ReadFull(stream, sizeBytes, 4)) {
    progress.Abort();
    return;
  }
  // The size field is part of the info header. Stepping back over it keeps the field offsets below
  // counted from the header's first byte.
  stream.Seek(-4, platform::soCurrent);
  const uint32_t headerSize = U32(sizeBytes);
  params.FreeColorMap();

  int width = 0, height = 0, bits = 0;
  uint32_t compression = 0, imageSize = 0;
  bool topDown = false;
  std::vector<TRGB> colorMap;
  // Red, green, blue and alpha; alphaMaskGiven tells a declared alpha mask
  // (zero included) from none at all.
  uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
  bool bitFields = false, alphaMaskGiven = false;

  if (headerSize == 12) {
    uint8_t h[12];
    if (!ReadFull(stream, h, 12)) {
      progress.Abort();
      return;
    }
    // WriteBmpStream reads this number back to choose its header: 2 means 12 bytes, 3 means 64,
    // and other values give 40.
    params.BmpVersion = 2;
    width = U16(h + 4);
    height = U16(h + 6);
    bits = U16(h + 10);
    params.SetDpiX(DefaultDpiX);
    params.SetDpiY(DefaultDpiY);
    if (bits >= 1 && bits <= 8) {
      colorMap.resize(size_t(1) << bits);
      // This table has three-byte entries, read straight into the vector. That relies on TRGB
      // being exactly three bytes in the order blue, green, red.
      if (!ReadFull(stream, colorMap.data(), static_cast<int64_t>(colorMap.size()) * 3)) {
        progress.Abort();
        return;
      }
    }
  } else {
    // The bit count occupies bytes 14 and 15, so a shorter header cannot describe a picture.
    if (headerSize < 16) {
      progress.Abort();
      return;
    }
    // Starts as zeros so that fields beyond a short header read as 0: no compression, default
    // resolution and a full-sized colour table.
    uint8_t h[64] = {};
    const int take = static_cast<int>(std::min<uint32_t>(64, headerSize));
    if (!ReadFull(stream, h, take)) {
      progress.Abort();
      return;
    }
    // Skips the part of a long header that is not used here, which leaves the stream at the colour
    // table.
    if (headerSize > 64) stream.Seek(headerSize - 64, platform::soCurrent);
    params.BmpVersion = headerSize == 64 ? 3 : headerSize == 40 ? 1 : 0;
    const int32_t w = S32(h + 4), hh = S32(h + 8);
    // A negative width is no picture at all; INT32_MIN has no positive twin.
    if (w < 0 || hh == INT32_MIN) {
      progress.Abort();
      return;
    }
    width = w;
    topDown = hh < 0;
    height = topDown ? -hh : hh;
    bits = U16(h + 14);
    compression = U32(h + 16);
    imageSize = U32(h + 20);
    params.SetDpiX(DpiFromPPM(S32(h + 24), DefaultDpiX));
    params.SetDpiY(DpiFromPPM(S32(h + 28), DefaultDpiY));
    // BI_BITFIELDS and BI_ALPHABITFIELDS: the masks lie inside the larger
    // info headers, and right after the 40-byte one, before any colour table.
    // The 64-byte header is the other family's, where 3 means a 1-bit code.
    bitFields = compression == 3 || compression == 6;
    if (bitFields && headerSize >= 52 && headerSize != 64) {
      for (int i = 0; i < 3; ++i) masks[i] = U32(h + 40 + i * 4);
      if (headerSize >= 56) {
        masks[3] = U32(h + 52);
        alphaMaskGiven = true;
      }
    } else if (bitFields && headerSize == 40) {
      const int count = compression == 6 ? 4 : 3;
      uint8_t m[16];
      if (!ReadFull(stream, m, count * 4)) {
        progress.Abort();
        return;
      }
      for (int i = 0; i < count; ++i) masks[i] = U32(m + i * 4);
      alphaMaskGiven = count == 4;
    } else {
      // Compression 3 or 6 without masks in a known place: with bitFields cleared,
      // knownCompression below turns false and the picture is refused.
      bitFields = false;
    }
    uint32_t colors = U32(h + 32);
    // A colour count above 256 is treated as not given. For 1 to 8 bits that means the full table,
    // such as 16 entries for 4 bits; for deeper pixels it means no table.
    if (colors > 256) colors = 0;
    if (colors == 0 && bits >= 1 && bits <= 8) colors = 1u << bits;
    if (colors > 0) {
      std::vector<uint8_t> table(colors * 4);
      if (!ReadFull(stream, table.data(), static_cast<int64_t>(table.size()))) {
        progress.Abort();
        return;
      }
      colorMap.resize(colors);
      for (uint32_t i = 0; i < colors; ++i)
        colorMap[i] = TRGB{table[i * 4], table[i * 4 + 1], table[i * 4 + 2]};
    }
  }
  params.Width = params.OriginalWidth = width;
  params.Height = params.OriginalHeight = height;
  params.ColorMap = colorMap;
  params.SetImageCount(1);
  if (compression == 0 || compression == 3 || compression == 6)
    params.BmpCompression = 0;
  else if (compression == 1 || compression == 2)
    params.BmpCompression = 1;
  switch (bits) {
    case 1:
    case 4:
    case 8:
      params.BitsPerSample = bits;
      params.SamplesPerPixel = 1;
      break;
    case 16:
      params.BitsPerSample = 5;
      params.SamplesPerPixel = 3;
      break;
    case 24:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 3;
      break;
    case 32:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 4;
      break;
    default:
      break;
  }
  // An offset of 0, as when there is no file header, means the pixels follow directly after the
  // headers and table.
  if (pixelOffset != 0) stream.SetPosition(start + pixelOffset);
  // dataSize counts from the start of the picture, so the headers already passed are taken off.
  // The result matters only to the run-length path, and the clamp keeps it within what the stream
  // still holds.
  int64_t compressedLength =
      dataSize > 0 ? dataSize - (stream.Position() - start) : static_cast<int64_t>(imageSize);
  const int64_t available = std::max<int64_t>(0, streamSize - stream.Position());
  compressedLength = std::clamp<int64_t>(compressedLength, 0, available);

  if (paramsOnly) return;
  // No picture comes of these, so the load is no success: a depth or a
  // compression (JPEG or PNG inside, RLE of the wrong depth) this reader has
  // no decoder for, or no pixels at all.
  const bool knownDepth =
      bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  const bool knownCompression = compression == 0 || (bitFields && (bits == 16 || bits == 32)) ||
                                (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (width == 0 || height == 0 || !knownDepth || !knownCompression || !bitmap ||
      !IEReadSizeAllowed(width, height)) {
    progress.Abort();
    return;
  }
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, so rowLen is 151 / 32 * 4 = 16
  // while rowBytes, without padding, is 15.
  const int64_t rowLen = (int64_t(width) * bits + 31) / 32 * 4;
  const bool rle = (bits == 8 && compression == 1) || (bits == 4 && compression == 2);
  // Uncompressed rows must be there (the last row's padding may be missing)
  // before a picture of that size is allocated.
  const int64_t rowBytes = (int64_t(width) * bits + 7) / 8;
  const bool readsRows = !rle && !((bits == 4 || bits == 8) && compression != 0);
  if (readsRows && available < rowLen * (height - 1) + rowBytes) {
    progress.Abort();
    return;
  }
  // Run codes give 255 pixels for two bytes, and deltas, line ends and an
  // early end leave pixels out: even pictures that skip most of their area
  // that way take more than a byte per 4,096 pixels. A header asking for
  // more than that is refused before the picture is set aside.
  if (rle && int64_t(width) * height / kMaxPixelsPerRleByte > compressedLength) {
    progress.Abort();
    return;
  }
  // A 1-bit table other than black and white (either way round) is a palette.
  const bool blackWhite = bits == 1 && colorMap.size() == 2 &&
                          ((colorMap[0] == TRGB{0, 0, 0} && colorMap[1] == TRGB{255, 255, 255}) ||
                           (colorMap[0] == TRGB{255, 255, 255} && colorMap[1] == TRGB{0, 0, 0}));
  // native keeps the palette indexes instead of turning them into colours. A black and white 1-bit
  // picture is left out because it becomes ie1g whether or not native pixels were asked for.
  const bool native =
      params.NativePixelFormat && (bits == 4 || bits == 8 || (bits == 1 && !blackWhite));
  TIEPixelFormat format = blackWhite ? ie1g : native ? ie8p : ie24RGB;
  if (!bitmap->Allocate(width, height, format)) {
    progress.Abort();
    return;
  }
  // Indexes beyond a short table read black.
  std::vector<TRGB> map(256);
  // The map has 256 entries whatever the table's length, so the row loops and the RLE decoder can
  // look up any index byte without a range test.
  std::copy_n(colorMap.begin(), std::min<size_t>(colorMap.size(), 256), map.begin());
  if (native) {
    bitmap->SetPaletteCount(256);
    for (int i = 0; i < 256; ++i) bitmap->SetPaletteEntry(i, map[i]);
    // WriteBmpStream looks at this count when saving 4 bits: at 16 or fewer it can reuse the
    // palette and indexes as they are.
    bitmap->PaletteUsed = 1 << bits;
  }
  auto rowOf = [&](int fy) { return topDown ? height - 1 - fy : fy; };
  std::vector<uint8_t> buf(static_cast<size_t>(rowLen) + 32);
  IEProgressBegin(progress, height);
  bool shortData = false;

  if (rle) {
    std::vector<uint8_t> data(static_cast<size_t>(compressedLength));
    // If the read falls short, the rest of the data is zeros, which decode as end-of-line codes
    // and paint nothing.
    ReadFull(stream, data.data(), compressedLength);
    // Rows the codes never reach stay black rather than undefined.
    for (int y = 0; y < height; ++y) std::memset(bitmap->GetScanline(y), 0, bitmap->RowLen());
    RleTarget t{bitmap, native, map.data(), width, height, topDown};
    DecodeBmpRle(data.data(), compressedLength, t, bits == 4, progress);
    return;
  }

  std::vector<uint8_t> alpha;
  bool anyNonZero = false, anyNot255 = false;
  // An empty alpha vector doubles as the sign that no alpha is wanted; both the pixel loop and the
  // final copy test it.
  if (bits == 32 && !ignoreAlpha) alpha.resize(static_cast<size_t>(width) * height);
  // 32-bit pixels without masks are blue, green, red from the lowest byte up. 16-bit pixels
  // without masks keep the 5-5-5 defaults set at the declaration.
  if (bits == 32 && !bitFields) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  // Without a declared alpha mask the top byte, when no colour uses it, is
  // taken as alpha, as in files without masks.
  if (bits == 32 && !alphaMaskGiven)
    masks[3] = (masks[0] | masks[1] | masks[2]) & 0xFF000000u ? 0 : 0xFF000000u;
  const Channel cr(masks[0]), cg(masks[1]), cb(masks[2]), ca(masks[3]);

  for (int y = height - 1; y >= 0; --y) {
    if (IEProgressStep(progress, height - 1 - y)) return;
    uint8_t* out = bitmap->GetScanline(rowOf(y));
    // The size check before allocation lets only the last row's padding be missing. A short read
    // on an earlier row therefore means the stream failed to deliver what it promised, and the
    // load is aborted.
    if (!ReadFull(stream, buf.data(), rowLen) && !shortData) {
      shortData = true;
      if (y > 0 || stream.Position() - start < rowBytes) progress.Abort();
    }
    const uint8_t* in = buf.data();
    switch (bits) {
      case 1:
        if (blackWhite) {
          // Both sides pack eight pixels to a byte, so the row is copied whole. The smaller of the
          // two row lengths keeps the copy inside both buffers.
          std::memcpy(out, in, std::min<int64_t>(rowLen, bitmap->RowLen()));
          break;
        }
        for (int x = 0; x < width; ++x) {
          // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
          const int idx = (in[x >> 3] >> (7 - (x & 7))) & 1;
          if (native)
            out[x] = static_cast<uint8_t>(idx);
          else
            reinterpret_cast<TRGB*>(out)[x] = map[idx];
        }
        break;
      case 4:
        for (int x = 0; x < width; ++x) {
          const int idx = (x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4;
          if (native)
            out[x] = static_cast<uint8_t>(idx);
          else
            reinterpret_cast<TRGB*>(out)[x] = map[idx];
        }
        break;
      case 8:
        if (native)
          std::memcpy(out, in, width);
        else
          for (int x = 0; x < width; ++x) reinterpret_cast<TRGB*>(out)[x] = map[in[x]];
        break;
      case 16:
        for (int x = 0; x < width; ++x) {
          const uint32_t p = U16(in + x * 2);
          out[x * 3] = cb.Get(p);
          out[x * 3 + 1] = cg.Get(p);
          out[x * 3 + 2] = cr.Get(p);
        }
        break;
      case 24:
        std::memcpy(out, in, static_cast<size_t>(width) * 3);
        break;
      case 32:
        for (int x = 0; x < width; ++x) {
          const uint32_t p = U32(in + x * 4);
          out[x * 3] = cb.Get(p);
          out[x * 3 + 1] = cg.Get(p);
          out[x * 3 + 2] = cr.Get(p);
          const uint8_t a = ca.Get(p);
          // Stored by destination scanline rather than file row, so the copy after the loop needs
          // no flipping.
          if (!alpha.empty()) alpha[static_cast<size_t>(rowOf(y)) * width + x] = a;
          anyNonZero |= a != 0;
          anyNot255 |= a != 255;
        }
        break;
    }
    if (progress.Aborted()) break;
  }
  // A table with white first means a 0 bit is white, while ie1g is used here with 0 as black and 1
  // as white, so the bits are turned over.
  if (blackWhite && colorMap[0] == TRGB{255, 255, 255}) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = bitmap->GetScanline(y);
      for (int i = 0; i < bitmap->RowLen(); ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
  }
  // Alpha that is 0 throughout is taken as an unused byte, since it would make the whole picture
  // invisible, and alpha that is 255 throughout says nothing. Neither creates a channel.
  if (!alpha.empty() && anyNonZero && anyNot255) {
    TIEBitmap* a = bitmap->GetAlphaChannel();
    for (int y = 0; y < height; ++y)
      std::memcpy(a->GetScanline(y), alpha.data() + static_cast<size_t>(y) * width, width);
    a->SetFull(false);
  }
}

// ---- RLE row encoding

namespace {

// Writes the pixels from s up to but not including p as they are, in blocks of at most 255 because
// the count is one byte. One or two pixels cannot form a literal block, as those counts are escape
// codes, so they go out as short runs.
void FlushLiterals(const uint8_t* idx, int s, int p, bool rle4, std::vector<uint8_t>& out) {
  while (p - s > 0) {
    const int n = std::min(255, p - s);
    if (n == 1) {
      out.push_back(1);
      out.push_back(static_cast<uint8_t>(rle4 ? idx[s] << 4 : idx[s]));
    } else if (n == 2) {
      // One RLE4 run covers two different pixels, since a run alternates between the halves of its
      // byte; RLE8 needs two runs of one.
      if (rle4) {
        out.push_back(2);
        out.push_back(static_cast<uint8_t>(idx[s] << 4 | (idx[s + 1] & 15)));
      } else {
        out.push_back(1);
        out.push_back(idx[s]);
        out.push_back(1);
        out.push_back(idx[s + 1]);
      }
    } else {
      // Example for RLE4 indexes 1 to 5: 00 05, then 12 34 50, then one 00 because three data
      // bytes are odd. DecodeBmpRle skips the same padding.
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(n));
      int bytes = 0;
      if (rle4) {
        for (int k = 0; k < n; k += 2) {
          uint8_t b = static_cast<uint8_t>(idx[s + k] << 4);
          if (k + 1 < n) b |= idx[s + k + 1] & 15;
          out.push_back(b);
          ++bytes;
        }
      } else {
        out.insert(out.end(), idx + s, idx + s + n);
        bytes = n;
      }
      if (bytes & 1) out.push_back(0);
    }
    s += n;
  }
}

void EncodeRow(const uint8_t* idx, int count, bool rle4, std::vector<uint8_t>& out) {
  int p = 0, s = 0;
  while (p < count) {
    if (p - s > 255) {
      FlushLiterals(idx, s, p, rle4, out);
      s = p;
    }
    if (p + 1 < count && idx[p] == idx[p + 1]) {
      // Waiting literals must go out before the run, or the pixels would change order.
      FlushLiterals(idx, s, p, rle4, out);
      int n = 1;
      while (p + n < count && n < 255 && idx[p + n] == idx[p]) ++n;
      out.push_back(static_cast<uint8_t>(n));
      // An RLE4 run of a single colour has the index in both halves of the byte.
      out.push_back(static_cast<uint8_t>(rle4 ? (idx[p] << 4) | (idx[p] & 15) : idx[p]));
      p += n;
      s = p;
    } else {
      ++p;
    }
  }
  FlushLiterals(idx, s, p, rle4, out);
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

// Codes are appended to out, so the caller clears it between rows. A count of 0 gives just the
// end-of-line code.
void EncodeBmpRle8Row(const uint8_t* indexes, int count, std::vector<uint8_t>& out) {
  EncodeRow(indexes, count, false, out);
}

void EncodeBmpRle4Row(const uint8_t* indexes, int count, std::vector<uint8_t>& out) {
  EncodeRow(indexes, count, true, out);
}

// ---- Writing

void WriteBmpStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, bool saveAlpha) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    progress.Abort();
    return;
  }
  // A reference to the shared abort flag: a failed write recorded by WriteChecked stops the row
  // loop and also reaches the caller. AbortFlag must point to a real flag.
  bool& failed = *progress.AbortFlag;
  // The order of the tests decides: 1 or 4 bits per sample come first, then a single sample gives
  // 8 bits. Alpha is considered only after those, so an indexed save of a picture with alpha
  // stores none.
  int bits = 24;
  if (params.BitsPerSample == 1 || params.BitsPerSample == 4)
    bits = params.BitsPerSample;
  else if (params.SamplesPerPixel == 1)
    bits = 8;
  else if (bitmap->HasAlphaChannel())
    bits = 32;

  // The source in the form the depth needs.
  TIEBitmap* src = bitmap;
  // Owns the converted copy that src may point to, so it has to live until the last row is
  // written.
  std::unique_ptr<TIEBitmap> temp;
  std::vector<TRGB> table;
  std::unique_ptr<TIEWriterPalette> palette;
  if (bits == 1) {
    if (bitmap->PixelFormat() == ie1g) {
      table = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    } else {
      temp = std::make_unique<TIEBitmap>();
      TRGB dark, light;
      // A picture of just two colours keeps them in its table; one with more is reduced to black
      // and white by a threshold.
      if (ConvertTwoColorsTo1BitCopy(*bitmap, *temp, dark, light)) {
        table = {dark, light};
      } else {
        ConvertTo1BitThreshold(*bitmap, *temp);
        table = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
      }
      src = temp.get();
    }
  } else if (bits == 4 || bits == 8) {
    const int colors = 1 << bits;
    // An indexed source keeps its own palette and indexes if they fit the depth. Otherwise a new
    // palette is built, and a non-null palette later tells the row loop to look up each pixel's
    // colour.
    if (bitmap->PixelFormat() == ie8p && bitmap->GetPaletteLength() > 0 &&
        (bits == 8 || bitmap->PaletteUsed <= 16)) {
      for (int i = 0; i < colors; ++i)
        table.push_back(i < bitmap->GetPaletteLength() ? bitmap->GetPaletteEntry(i) : TRGB{});
    } else {
      palette = std::make_unique<TIEWriterPalette>(*bitmap, colors);
      table = palette->Colors();
      // The header announces the full 1 << bits entries, so a shorter table is filled up; the
      // pixels' offset would otherwise disagree with it.
      table.resize(colors);
    }
  } else if (bitmap->PixelFormat() != ie24RGB) {
    temp = std::make_unique<TIEBitmap>();
    if (!ConvertTo24Copy(*bitmap, *temp)) {
      progress.Abort();
      return;
    }
    src = temp.get();
  }
  if (bits <= 8) params.ColorMap = table;

  const int width = bitmap->Width(), height = bitmap->Height();
  const bool os2 = params.BmpVersion == 2;
  const int headerSize = os2 ? 12 : params.BmpVersion == 3 ? 64 : 40;
  // The 12-byte header has no compression field, so run codes could not be announced there.
  const bool useRle = params.BmpCompression == 1 && !os2 && (bits == 4 || bits == 8);
  const int64_t start = stream.Position();
  uint8_t fh[14] = {'B', 'M'};
  // The file header goes out with its size and offset still 0 to reserve the space; both headers
  // are written again at the end.
  WriteChecked(stream, failed, fh, 14);
  uint8_t ih[64] = {};
  Put32(ih, headerSize);
  if (os2) {
    Put16(ih + 4, width);
    Put16(ih + 6, height);
    Put16(ih + 8, 1);
    Put16(ih + 10, bits);
  } else {
    Put32(ih + 4, width);
    Put32(ih + 8, height);
    Put16(ih + 12, 1);
    Put16(ih + 14, bits);
    Put32(ih + 16, useRle ? (bits == 4 ? 2 : 1) : 0);
    // The reverse of DpiFromPPM: 96 dpi gives 3779.5, stored as 3780, which reads back as 96.
    Put32(ih + 24, static_cast<uint32_t>(std::nearbyint(params.DpiX / 2.54 * 100)));
    Put32(ih + 28, static_cast<uint32_t>(std::nearbyint(params.DpiY / 2.54 * 100)));
    Put32(ih + 32, bits <= 8 ? 1u << bits : 0);
    Put32(ih + 36, bits == 32 ? 1 : bits == 24 ? 1u << 24 : 1u << bits);
  }
  WriteChecked(stream, failed, ih, headerSize);
  for (const TRGB& c : table) {
    const uint8_t e[4] = {c.b, c.g, c.r, 0};
    WriteChecked(stream, failed, e, os2 ? 3 : 4);
  }
  const int64_t firstRow = stream.Position();
  const int64_t rowLen = (int64_t(width) * bits + 31) / 32 * 4;
  std::vector<uint8_t> row(static_cast<size_t>(rowLen) + 4), idx(width), rle;
  IEProgressBegin(progress, height);
  // Rows are written from the last scanline up, matching the positive height in the header.
  for (int y = height - 1; y >= 0 && !failed; --y) {
    if (IEProgressStep(progress, height - 1 - y)) break;
    // Clearing keeps the padding at 0, and the 4-bit packing needs it too because it ORs each half
    // into the byte.
    std::fill(row.begin(), row.end(), 0);
    if (bits == 1) {
      const uint8_t* in = src->GetScanline(y);
      std::memcpy(row.data(), in, std::min<int64_t>(rowLen, src->RowLen()));
    } else if (bits == 4 || bits == 8) {
      if (palette) {
        for (int x = 0; x < width; ++x)
          idx[x] = static_cast<uint8_t>(palette->RGBToIndex(src->GetPixelRGB(x, y)));
      } else {
        const uint8_t* in = src->GetScanline(y);
        for (int x = 0; x < width; ++x)
          idx[x] = static_cast<uint8_t>(bits == 4 ? in[x] & 15 : in[x]);
      }
      if (useRle) {
        rle.clear();
        (bits == 4 ? EncodeBmpRle4Row : EncodeBmpRle8Row)(idx.data(), width, rle);
        // After the last row's end-of-line code comes 00 01, the end-of-bitmap code at which
        // DecodeBmpRle stops.
        if (y == 0) {
          rle.push_back(0);
          rle.push_back(1);
        }
        WriteChecked(stream, failed, rle.data(), static_cast<int64_t>(rle.size()));
        // Run codes have no fixed length and are already written, so the padded write at the end
        // of the loop must be skipped.
        continue;
      }
      if (bits == 8) {
        std::memcpy(row.data(), idx.data(), width);
      } else {
        for (int x = 0; x < width; ++x)
          row[x >> 1] |= static_cast<uint8_t>((x & 1) ? idx[x] & 15 : idx[x] << 4);
      }
    } else if (bits == 24) {
      std::memcpy(row.data(), src->GetScanline(y), static_cast<size_t>(width) * 3);
    } else {
      const uint8_t* in = src->GetScanline(y);
      for (int x = 0; x < width; ++x) {
        row[x * 4] = in[x * 3];
        row[x * 4 + 1] = in[x * 3 + 1];
        row[x * 4 + 2] = in[x * 3 + 2];
        row[x * 4 + 3] = 255;
      }
      // Alpha comes from the caller's bitmap even when the colours come from the converted copy.
      // Without saveAlpha the 255 set above stays.
      if (saveAlpha && bitmap->HasAlphaChannel()) {
        const uint8_t* a = bitmap->GetAlphaChannel()->GetScanline(y);
        for (int x = 0; x < width; ++x) row[x * 4 + 3] = a[x];
      }
    }
    WriteChecked(stream, failed, row.data(), rowLen);
  }
  if (failed) return;
  const int64_t end = stream.Position();
  // The sizes are known only now. A 1-bit picture with the 40-byte header has its pixels at 14 +
  // 40 + 8 = 62.
  Put32(fh + 2, static_cast<uint32_t>(end - start));
  Put32(fh + 10, static_cast<uint32_t>(firstRow - start));
  if (!os2) Put32(ih + 20, static_cast<uint32_t>(end - firstRow));
  stream.SetPosition(start);
  WriteChecked(stream, failed, fh, 14);
  WriteChecked(stream, failed, ih, headerSize);
  // Leaves the stream after the picture, so that whatever is written next does not overwrite the
  // rows.
  stream.SetPosition(end);
}

}  // namespace imaging

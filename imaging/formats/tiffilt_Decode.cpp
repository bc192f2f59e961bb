// TIFF pixel decoding: each row of a strip or tile is decompressed, its fill
// order and horizontal differencing undone, its samples spread to bytes, and
// converted from the page's photometric interpretation into the bitmap's
// pixel format, alpha samples going to the alpha mask.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tifccitt.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/formats/tiffilt_p.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_color.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Classes.h"

namespace imaging {

namespace {

bool IsFax(int compression) {
  return compression == tcCcittRle || compression == tcFax3 || compression == tcFax4;
}

bool IsDeflate(int compression) {
  return compression == tcDeflate || compression == tcAdobeDeflate;
}

bool KnownCompression(int c) {
  return c == tcNone || IsFax(c) || c == tcLzw || c == tcOldJpeg || c == tcJpeg ||
         c == tcPackBits || IsDeflate(c);
}

bool ValidSubsampling(int f) {
  return f == 1 || f == 2 || f == 4;
}

// Only LZW and deflate rows carry horizontal differences.
bool PredictorApplies(const TTIFFVars& v) {
  return v.Predictor == 2 && (v.Compression == tcLzw || IsDeflate(v.Compression));
}

// True when the JPEG data carry the marker of the convention that stores
// CMYK inverted; TIFF strips without it hold the ink itself.
bool HasAdobeMarker(const uint8_t* d, int64_t n) {
  int64_t i = 2;
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  while (i + 4 <= n && d[i] == 0xFF) {
    const int marker = d[i + 1];
    if (marker == 0xDA || marker == 0xD9) return false;
    const int64_t length = d[i + 2] << 8 | d[i + 3];
    if (marker == 0xEE && length >= 7 && i + 9 <= n && std::memcmp(d + i + 4, "Adobe", 5) == 0)
      return true;
    i += 2 + length;
  }
  return false;
}

bool SubsampledYCbCr(const TTIFFVars& v) {
  return v.Photometric == 6 && v.Compression != tcJpeg && v.Compression != tcOldJpeg;
}

}  // namespace

// ---- The format a page is read into

TIEPixelFormat TTiffPixelDecoder::ChooseFormat(const TTIFFVars& v, bool native) {
  const int bits = v.BitsPerSample, spp = v.SamplesPerPixel, p = v.Photometric;
  // More samples than any picture of colours and extra channels has.
  if (!KnownCompression(v.Compression) || spp < 1 || spp > 64 || v.SampleFormat == 3) return ieNone;
  if (v.Compression == tcJpeg || v.Compression == tcOldJpeg) return bits == 8 ? ie24RGB : ieNone;
  if (IsFax(v.Compression) && (bits != 1 || spp != 1)) return ieNone;
  if (!(bits >= 1 && bits <= 8) && bits != 16) return ieNone;
  if (v.Predictor >= 3 || (PredictorApplies(v) && bits != 8 && bits != 16)) return ieNone;
  if (v.PlanarConfig != 1 && v.PlanarConfig != 2) return ieNone;
  if (bits == 1 && spp == 1 && p != 3) return p <= 2 ? ie1g : ieNone;
  switch (p) {
    case 0:
    case 1:
      if (native && spp == 1 && bits == 16) return ie16g;
      if (native && spp == 1 && bits == 8) return ie8g;
      return ie24RGB;
    case 2:
      if (spp >= 3) return native && spp == 3 && bits == 16 ? ieRGB48 : ie24RGB;
      return spp == 1 && bits == 16 ? ie24RGB : ieNone;
    case 3:
      if (bits > 8 || v.ColorMap.empty()) return ieNone;
      return native && spp == 1 && bits == 8 ? ie8p : ie24RGB;
    case 5:
      if (spp < 4 || (bits != 8 && bits != 16)) return ieNone;
      return native ? ieCMYK : ie24RGB;
    case 6:
      return bits == 8 && spp == 3 && v.PlanarConfig == 1 &&
                     ValidSubsampling(v.YCbCrSubsampling[0]) &&
                     ValidSubsampling(v.YCbCrSubsampling[1])
                 ? ie24RGB
                 : ieNone;
    case 8:
      return bits == 8 && spp >= 3 ? ie24RGB : ieNone;
    default:
      return ieNone;
  }
}

TTiffPixelDecoder::TTiffPixelDecoder(const TTIFFVars& vars, TIEBitmap& bitmap,
                                     TIEProgressRecord& progress)
    : v_(vars), bitmap_(bitmap), progress_(progress), format_(bitmap.PixelFormat()) {
  const int p = v_.Photometric;
  if (v_.AlphaMask && !v_.IgnoreAlpha) alphaSample_ = AlphaSample(v_, associated_);
  // Fax rows come white as 1 bits; other rows keep the file's sense.
  invert1_ = (p == 0) != IsFax(v_.Compression);
  // A program that stored 12-bit grey in 16-bit samples.
  if (v_.Software.rfind("Look@Molli v1.1", 0) == 0) grayShift_ = 4;
}

// The first extra sample listed as associated (1) or unassociated (2) alpha;
// without such a list, the fourth sample of RGB and the second of grey and
// palette pictures.
int TTiffPixelDecoder::AlphaSample(const TTIFFVars& v, bool& associated) {
  const int spp = v.SamplesPerPixel, p = v.Photometric;
  associated = false;
  if (p == 6 || v.Compression == tcJpeg || v.Compression == tcOldJpeg) return -1;
  const int colour = p == 5 ? 4 : (p == 2 || p == 8) ? 3 : 1;
  int sample = -1;
  for (size_t k = 0; k < v.ExtraSamples.size(); ++k)
    if (v.ExtraSamples[k] == 1 || v.ExtraSamples[k] == 2) {
      sample = colour + static_cast<int>(k);
      associated = v.ExtraSamples[k] == 1;
      break;
    }
  if (sample < 0 && v.ExtraSamples.empty() && p != 5 && spp == colour + 1) sample = colour;
  return sample < spp ? sample : -1;
}

int64_t TTiffPixelDecoder::RowLength(int width, bool planar) const {
  int64_t n;
  if (SubsampledYCbCr(v_)) {
    const int h = v_.YCbCrSubsampling[0], vv = v_.YCbCrSubsampling[1];
    n = (int64_t(width) + h - 1) / h * (h * vv + 2);
  } else {
    const int64_t samples = planar ? 1 : v_.SamplesPerPixel;
    n = (int64_t(width) * samples * v_.BitsPerSample + 7) / 8;
  }
  return n > 0 && n <= INT32_MAX ? n : -1;
}

int TTiffPixelDecoder::DataRows(int rows) const {
  if (!SubsampledYCbCr(v_)) return rows;
  const int vv = v_.YCbCrSubsampling[1];
  return (rows + vv - 1) / vv;
}

// ---- Decompression of one row

struct TTiffPixelDecoder::Source {
  const uint8_t* data = nullptr;
  int64_t length = 0;
  int width = 0;
  int64_t rowLength = 0;
  int dataRows = 0;
  int64_t pos = 0;     // bytes consumed (none, PackBits, modified Huffman)
  int64_t bitPos = 0;  // fax groups 3 and 4
  std::vector<uint8_t> reference;
  void* lzw = nullptr;
  TTiffLzwDecompressFunc lzwFunc = nullptr;
  int fillOrder = 1;
  std::vector<uint8_t> inflated;
  int64_t inflatedLength = -1;  // -1 until the block is inflated
  std::vector<uint8_t> buffer;

  ~Source() {
    if (lzw) lzwFunc(nullptr, 0, 0, lzw, fillOrder);
  }
};

namespace {

// The streaming inflate: stops at Limit even where the data hold more, and
// keeps what came out before data that end early or turn corrupt.
bool InflateBlockStreaming(const uint8_t* data, int64_t length, int64_t limit,
                           std::vector<uint8_t>& out, int64_t& produced) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.resize(static_cast<size_t>(std::min<int64_t>(limit, std::max<int64_t>(length * 4, 65536))));
  int64_t inLeft = length;
  const uint8_t* in = data;
  int64_t done = 0;
  int r = Z_OK;
  while (r == Z_OK && done < limit) {
    if (done == static_cast<int64_t>(out.size()))
      out.resize(static_cast<size_t>(std::min<int64_t>(limit, done * 2)));
    if (z.avail_in == 0 && inLeft > 0) {
      z.next_in = const_cast<uint8_t*>(in);
      z.avail_in = static_cast<uInt>(std::min<int64_t>(inLeft, 1 << 30));
      in += z.avail_in;
      inLeft -= z.avail_in;
    }
    z.next_out = out.data() + done;
    z.avail_out = static_cast<uInt>(std::min<int64_t>(int64_t(out.size()) - done, 1 << 30));
    const uInt before = z.avail_out;
    r = inflate(&z, Z_NO_FLUSH);
    done += before - z.avail_out;
    // The data end here, before the rows are complete.
    if (r == Z_BUF_ERROR && z.avail_in == 0 && inLeft == 0) break;
    if (r == Z_BUF_ERROR) r = Z_OK;
  }
  produced = done;
  inflateEnd(&z);
  return r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR;
}

// Deflate data can grow at most about 1032 times (a 258-byte match in two
// bits); this allows for that and the block's headers.
int64_t MostInflated(int64_t length) {
  return length > (INT64_MAX - 65536) / 1040 ? INT64_MAX : length * 1040 + 65536;
}

// Inflates the whole block once, never past the rows it holds. Where the
// data could fill the rows, they are inflated in one call into a buffer of
// the rows' size (no larger than about a thousand times the data, so a
// forged header costs little memory). A stream that would run past the
// rows, ends early or is damaged, and data too short to fill the rows, are
// left to the streaming inflate, which decides from the same bytes: the
// rows before the fault or the limit are kept, the rest is an error. False
// for corrupt data.
bool InflateBlock(const uint8_t* data, int64_t length, int64_t limit, std::vector<uint8_t>& out,
                  int64_t& produced) {
  static thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
      decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (decompressor && length > 0 && limit > 0 && limit <= MostInflated(length) &&
      static_cast<uint64_t>(limit) <= SIZE_MAX) {
    if (out.size() < static_cast<size_t>(limit)) out.resize(static_cast<size_t>(limit));
    size_t got = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), data, static_cast<size_t>(length),
                                   out.data(), static_cast<size_t>(limit),
                                   &got) == LIBDEFLATE_SUCCESS) {
      produced = static_cast<int64_t>(got);
      return true;
    }
  }
  return InflateBlockStreaming(data, length, limit, out, produced);
}

}  // namespace

// Points RowData at row Row of the block, decompressed. False when the data
// are corrupt or end before the row.
bool TTiffPixelDecoder::NextRow(Source& s, int row, const uint8_t*& rowData) {
  const int64_t n = s.rowLength;
  uint8_t* buf = s.buffer.data();
  switch (v_.Compression) {
    case tcNone: {
      if (s.pos > s.length - n) return false;
      rowData = s.data + s.pos;
      s.pos += n;
      if (s.fillOrder == 2 && v_.BitsPerSample <= 8) {
        for (int64_t i = 0; i < n; ++i) {
          buf[i] = rowData[i];
          ReverseByteBits(buf[i]);
        }
        rowData = buf;
      }
      return true;
    }
    case tcPackBits: {
      int64_t got = 0;
      const bool reverse = s.fillOrder == 2;
      auto take = [&]() {
        uint8_t b = s.data[s.pos++];
        if (reverse) ReverseByteBits(b);
        return b;
      };
      while (got < n && s.pos < s.length) {
        const int count = static_cast<int8_t>(take());
        if (count >= 0) {
          for (int k = 0; k <= count && s.pos < s.length; ++k) {
            const uint8_t b = take();
            if (got < n) buf[got++] = b;  // bytes past the row are dropped
          }
        } else if (count != -128) {
          if (s.pos >= s.length) break;
          const uint8_t b = take();
          const int64_t run = std::min<int64_t>(1 - count, n - got);
          std::memset(buf + got, b, static_cast<size_t>(run));
          got += run;
        }
      }
      rowData = buf;
      return got == n;
    }
    case tcLzw: {
      const uint8_t* r = s.lzwFunc(s.data, s.length, static_cast<int>(n), s.lzw, s.fillOrder);
      if (!r) return false;
      // The decoder's rows stay its own: differencing works on a copy.
      if (PredictorApplies(v_)) {
        std::memcpy(buf, r, static_cast<size_t>(n));
        r = buf;
      }
      rowData = r;
      return true;
    }
    case tcAdobeDeflate:
    case tcDeflate: {
      if (s.inflatedLength < 0 &&
          !InflateBlock(s.data, s.length, n * s.dataRows, s.inflated, s.inflatedLength))
        return false;
      if (int64_t(row + 1) * n > s.inflatedLength) return false;
      rowData = s.inflated.data() + int64_t(row) * n;
      return true;
    }
    case tcCcittRle: {
      if (s.pos >= s.length) return false;
      s.pos += DecodeCcittMHRow(buf, s.data + s.pos, s.length - s.pos, s.fillOrder, s.width);
      rowData = buf;
      return true;
    }
    case tcFax3:
    case tcFax4: {
      if (s.bitPos >= s.length * 8) return false;
      if (v_.Compression == tcFax3 && !(v_.T4Options & 1))
        s.bitPos = DecodeCcitt1DRow(buf, s.data, s.length, s.fillOrder, s.bitPos, s.width);
      else
        s.bitPos =
            DecodeCcitt2DRow(buf, s.data, s.length, v_.Compression == tcFax3 || (v_.T4Options & 4),
                             s.fillOrder, s.bitPos, s.reference.data(), s.width);
      rowData = buf;
      return true;
    }
    default:
      return false;
  }
}

// ---- Row transforms

void TTiffPixelDecoder::UndoPredictor(uint8_t* row, int width, int samples) const {
  if (v_.BitsPerSample == 8) {
    const int64_t n = int64_t(width) * samples;
    for (int64_t i = samples; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
  } else if (v_.BitsPerSample == 16) {
    const int64_t n = int64_t(width) * samples;
    const bool le = v_.LittleEndian;
    for (int64_t i = samples; i < n; ++i) {
      uint8_t* p = row + i * 2;
      const uint16_t sum = static_cast<uint16_t>(TiffU16(p, le) + TiffU16(p - samples * 2, le));
      p[le ? 0 : 1] = static_cast<uint8_t>(sum);
      p[le ? 1 : 0] = static_cast<uint8_t>(sum >> 8);
    }
  }
}

// Spreads Count samples of fewer than 8 bits to one byte each: palette
// indexes as they are, levels scaled to the full 8-bit range.
void TTiffPixelDecoder::Unpack(const uint8_t* in, uint8_t* out, int count) const {
  const int bits = v_.BitsPerSample;
  const int top = (1 << bits) - 1;
  const bool scale = v_.Photometric != 3;
  int64_t bit = 0;
  for (int i = 0; i < count; ++i, bit += bits) {
    const int64_t at = bit >> 3;
    const int shift = 16 - bits - static_cast<int>(bit & 7);
    // The sample may straddle two bytes; the second is only read when it does.
    uint32_t w = uint32_t(in[at]) << 8;
    if (shift < 8) w |= in[at + 1];
    const int v = static_cast<int>((w >> shift) & top);
    out[i] = static_cast<uint8_t>(scale ? v * 255 / top : v);
  }
}

// ---- Conversion into the bitmap

namespace {

inline uint8_t Unpremultiply(int c, int a) {
  return static_cast<uint8_t>(a == 0 ? std::min(255, c * 255) : std::min(255, c * 255 / a));
}

// Copies whole bytes of a 1-bit row, inverted a word at a time when asked:
// a blank fax row costs the file one bit however wide it is, so a row of
// millions of pixels must not be walked a byte at a time.
void CopyBitRow(uint8_t* d, const uint8_t* row, int bytes, bool invert) {
  std::memcpy(d, row, bytes);
  if (!invert) return;
  int i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, d + i, 8);
    w = ~w;
    std::memcpy(d + i, &w, 8);
  }
  for (; i < bytes; ++i) d[i] = static_cast<uint8_t>(~d[i]);
}

}  // namespace

void TTiffPixelDecoder::ConvertRow(const uint8_t* row, int y, const TTiffBlock& b) {
  if (y >= b.visibleRows) return;
  const int n = b.visibleWidth;
  const int spp = v_.SamplesPerPixel;
  const int y0 = b.firstRow + y;
  uint8_t* dest = bitmap_.GetScanline(y0);
  uint8_t* alpha = alphaSample_ >= 0 ? v_.AlphaMask->Scanline(y0) + b.destX : nullptr;
  TIOParamsVals* params = v_.Params;
  const bool le = v_.LittleEndian;
  auto s16 = [le](const uint8_t* p) { return TiffU16(p, le); };

  if (format_ == ie1g) {
    if (b.destX % 8 == 0) {
      CopyBitRow(dest + b.destX / 8, row, (n + 7) / 8, invert1_);
    } else {
      for (int i = 0; i < n; ++i) SetBit(dest, b.destX + i, (GetBit(row, i) != 0) != invert1_);
    }
    return;
  }

  const bool wide = v_.BitsPerSample == 16;
  const int step = spp * (wide ? 2 : 1);
  // The 8-bit value of sample K of pixel X.
  auto sample = [&](int x, int k) -> uint8_t {
    const uint8_t* p = row + int64_t(x) * step + k * (wide ? 2 : 1);
    return wide ? static_cast<uint8_t>(s16(p) >> 8) : *p;
  };
  if (alpha)
    for (int x = 0; x < n; ++x) alpha[x] = sample(x, alphaSample_);

  switch (v_.Photometric) {
    case 0:
    case 1: {
      const bool white0 = v_.Photometric == 0;
      if (format_ == ie16g) {
        uint16_t* d = reinterpret_cast<uint16_t*>(dest) + b.destX;
        for (int x = 0; x < n; ++x) {
          const uint16_t g = s16(row + int64_t(x) * step);
          d[x] = white0 ? static_cast<uint16_t>(65535 - g) : g;
        }
        return;
      }
      auto grey = [&](int x) -> uint8_t {
        int g;
        if (wide) {
          g = std::min(255, s16(row + int64_t(x) * step) >> grayShift_);
        } else {
          g = row[int64_t(x) * step];
        }
        if (alpha && associated_) g = Unpremultiply(g, alpha[x]);
        return static_cast<uint8_t>(white0 ? 255 - g : g);
      };
      if (format_ == ie8g) {
        for (int x = 0; x < n; ++x) dest[b.destX + x] = grey(x);
      } else {
        uint8_t* d = dest + b.destX * 3;
        for (int x = 0; x < n; ++x) d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = grey(x);
      }
      return;
    }
    case 2: {
      if (spp == 1) {
        // One 16-bit sample of 5-5-5 RGB, read little-endian whatever the
        // file's byte order.
        uint8_t* d = dest + b.destX * 3;
        for (int x = 0; x < n; ++x) {
          const int v = row[x * 2] | row[x * 2 + 1] << 8;
          d[x * 3 + 2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
          d[x * 3 + 1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
          d[x * 3] = static_cast<uint8_t>((v & 31) * 8);
        }
        return;
      }
      if (format_ == ieRGB48) {
        TRGB48* d = reinterpret_cast<TRGB48*>(dest) + b.destX;
        for (int x = 0; x < n; ++x) {
          const uint8_t* p = row + int64_t(x) * step;
          d[x] = TRGB48{s16(p), s16(p + 2), s16(p + 4)};
        }
        return;
      }
      if (spp == 3 && !wide) {
        IEConvertColorFunction(const_cast<uint8_t*>(row), iecRGB, dest + b.destX * 3, iecBGR, n,
                               params);
        return;
      }
      scratch2_.resize(size_t(n) * 3);
      uint8_t* t = scratch2_.data();
      for (int x = 0; x < n; ++x)
        for (int k = 0; k < 3; ++k) {
          const uint8_t c = sample(x, k);
          t[x * 3 + k] = alpha && associated_ ? Unpremultiply(c, alpha[x]) : c;
        }
      IEConvertColorFunction(t, iecRGB, dest + b.destX * 3, iecBGR, n, params);
      return;
    }
    case 3: {
      const std::vector<TRGB>& map = v_.ColorMap;
      const int size = static_cast<int>(map.size());
      if (format_ == ie8p) {
        for (int x = 0; x < n; ++x) dest[b.destX + x] = row[int64_t(x) * spp];
        return;
      }
      TRGB* d = reinterpret_cast<TRGB*>(dest) + b.destX;
      for (int x = 0; x < n; ++x) {
        const int i = row[int64_t(x) * spp];
        d[x] = i < size ? map[i] : TRGB{};
      }
      return;
    }
    case 5: {
      if (format_ == ieCMYK) {
        uint8_t* d = dest + b.destX * 4;
        for (int x = 0; x < n; ++x)
          for (int k = 0; k < 4; ++k) d[x * 4 + k] = static_cast<uint8_t>(255 - sample(x, k));
        return;
      }
      scratch2_.resize(size_t(n) * 4);
      uint8_t* t = scratch2_.data();
      for (int x = 0; x < n; ++x)
        for (int k = 0; k < 4; ++k) t[x * 4 + k] = static_cast<uint8_t>(255 - sample(x, k));
      IEConvertColorFunction(t, iecCMYKInv, dest + b.destX * 3, iecBGR, n, params);
      return;
    }
    case 8: {
      scratch2_.resize(size_t(n) * 3);
      uint8_t* t = scratch2_.data();
      for (int x = 0; x < n; ++x)
        for (int k = 0; k < 3; ++k) t[x * 3 + k] = row[int64_t(x) * spp + k];
      IEConvertColorFunction(t, iecCIELab, dest + b.destX * 3, iecBGR, n, params);
      return;
    }
    default:
      return;
  }
}

// One row of YCbCr units (H x V luma samples, then Cb and Cr) gives V rows.
void TTiffPixelDecoder::ConvertYCbCrUnit(const uint8_t* row, int unitRow, const TTiffBlock& b) {
  const int h = v_.YCbCrSubsampling[0], vv = v_.YCbCrSubsampling[1];
  const int unit = h * vv + 2;
  const int n = b.visibleWidth;
  scratch2_.resize(size_t(n) * 3);
  uint8_t* t = scratch2_.data();
  for (int r = 0; r < vv; ++r) {
    const int y = unitRow * vv + r;
    if (y >= b.visibleRows) return;
    for (int x = 0; x < n; ++x) {
      const uint8_t* u = row + int64_t(x / h) * unit;
      t[x * 3] = u[r * h + x % h];
      t[x * 3 + 1] = u[h * vv];
      t[x * 3 + 2] = u[h * vv + 1];
    }
    IEConvertColorFunction(t, iecYCbCr, bitmap_.GetScanline(b.firstRow + y) + b.destX * 3, iecBGR,
                           n, v_.Params);
  }
}

// ---- Blocks

bool TTiffPixelDecoder::DecodeTiffBlock(const TTiffBlock& b, const uint8_t* data, int64_t length) {
  Source s;
  s.data = data;
  s.length = length;
  s.width = b.width;
  s.rowLength = RowLength(b.width, false);
  s.dataRows = DataRows(b.rows);
  s.fillOrder = v_.FillOrder;
  s.lzwFunc = v_.LzwDecoder;
  if (s.rowLength < 0 || (v_.Compression == tcLzw && !s.lzwFunc)) return false;
  s.buffer.assign(static_cast<size_t>(s.rowLength) + 8, 0);
  if (IsFax(v_.Compression)) s.reference.assign(static_cast<size_t>(s.rowLength), 0xFF);
  const bool unpack = v_.BitsPerSample < 8 && format_ != ie1g;
  if (unpack) scratch_.resize(size_t(b.width) * v_.SamplesPerPixel + 8);
  const bool predictor = PredictorApplies(v_);
  const bool ycbcr = SubsampledYCbCr(v_);
  // Rows past the picture's last land nowhere: they are not decoded, so a
  // block that claims far more rows than the picture has costs no more.
  const int decoded = std::min(s.dataRows, DataRows(std::min(b.rows, b.visibleRows)));
  for (int r = 0; r < decoded; ++r) {
    const uint8_t* row = nullptr;
    if (!NextRow(s, r, row)) return false;
    // Rows of the decoders' own buffers; in-place stream data is never
    // differenced (only LZW and deflate rows are).
    if (predictor) UndoPredictor(const_cast<uint8_t*>(row), b.width, v_.SamplesPerPixel);
    if (ycbcr) {
      ConvertYCbCrUnit(row, r, b);
      if (ReportRows && IEProgressStep(progress_, b.firstRow + r + 1)) return false;
      continue;
    }
    if (unpack) {
      Unpack(row, scratch_.data(), b.width * v_.SamplesPerPixel);
      row = scratch_.data();
    }
    ConvertRow(row, r, b);
    if (ReportRows && IEProgressStep(progress_, b.firstRow + r + 1)) return false;
  }
  return true;
}

bool TTiffPixelDecoder::DecodeTiffPlanarBlock(const TTiffBlock& b,
                                              const std::vector<const uint8_t*>& data,
                                              const std::vector<int64_t>& lengths) {
  const int spp = v_.SamplesPerPixel;
  if (static_cast<int>(data.size()) < spp) return false;
  const int64_t planeRow = RowLength(b.width, true);
  if (planeRow < 0 || (v_.Compression == tcLzw && !v_.LzwDecoder)) return false;
  std::vector<Source> s(spp);
  for (int g = 0; g < spp; ++g) {
    s[g].data = data[g];
    s[g].length = lengths[g];
    s[g].width = b.width;
    s[g].rowLength = planeRow;
    s[g].dataRows = b.rows;
    s[g].fillOrder = v_.FillOrder;
    s[g].lzwFunc = v_.LzwDecoder;
    s[g].buffer.assign(static_cast<size_t>(planeRow) + 8, 0);
  }
  const int bytesPerSample = v_.BitsPerSample == 16 ? 2 : 1;
  std::vector<uint8_t> chunky(size_t(b.width) * spp * bytesPerSample);
  std::vector<uint8_t> spread(v_.BitsPerSample < 8 ? b.width + 8 : 0);
  const bool predictor = PredictorApplies(v_);
  for (int r = 0; r < std::min(b.rows, b.visibleRows); ++r) {
    for (int g = 0; g < spp; ++g) {
      const uint8_t* row = nullptr;
      if (!NextRow(s[g], r, row)) return false;
      if (predictor) UndoPredictor(const_cast<uint8_t*>(row), b.width, 1);
      if (!spread.empty()) {
        Unpack(row, spread.data(), b.width);
        row = spread.data();
      }
      uint8_t* d = chunky.data() + g * bytesPerSample;
      const int stride = spp * bytesPerSample;
      for (int x = 0; x < b.width; ++x)
        std::memcpy(d + int64_t(x) * stride, row + int64_t(x) * bytesPerSample, bytesPerSample);
    }
    ConvertRow(chunky.data(), r, b);
    if (ReportRows && IEProgressStep(progress_, b.firstRow + r + 1)) return false;
  }
  return true;
}

bool TTiffPixelDecoder::DecodeTiffJpegBlock(const TTiffBlock& b, const uint8_t* data,
                                            int64_t length) {
  platform::TReadOnlyMemoryStream stream(data, length);
  platform::TReadOnlyMemoryStream tables(v_.JPEGTables.data(),
                                         static_cast<int64_t>(v_.JPEGTables.size()));
  TIEBitmap temp;
  temp.SetLocation(ieMemory);
  // The samples of RGB pages are taken as stored: such strips carry no
  // marker that would tell the codec they are not YCbCr.
  const bool rgb = v_.Photometric == 2;
  // A record of its own: the page's size and resolution are the TIFF's, not
  // the strip's. It converts through the page's profile, except on RGB
  // pages, whose samples come out of the codec red first and go through the
  // profile once put in the bitmap's order below.
  TIOParamsVals jpegParams;
  TIEICC* pageProfile =
      v_.Params && v_.Params->HasInputICCProfile() ? v_.Params->GetInputICCProfile() : nullptr;
  if (pageProfile && !rgb) {
    jpegParams.GetInputICCProfile()->Assign(pageProfile);
    // An earlier block of the page may have marked the profile applied: the
    // pixels of this one are new to it.
    jpegParams.GetInputICCProfile()->Applied = false;
  }
  // The page's own abort flag: a Cancel is heard inside the codec, between
  // the scans of a block, and a block the codec fails on ends the page.
  TIEProgressRecord codec;
  codec.AbortFlag = progress_.AbortFlag;
  platform::TStream* tablesStream = v_.JPEGTables.empty() ? nullptr : &tables;
  // The frame is measured from its header before anything is decoded: it
  // covers the block and no more (a last strip may be written with all the
  // rows of a strip), so however many blocks point at the same bytes, their
  // decodes together take no more than the page's pixels.
  const bool tiled = v_.TileWidth > 0 || v_.TileLength > 0;
  const int frameRows = tiled ? b.rows : std::max(b.rows, v_.RowsPerStrip);
  try {
    TIOParamsVals frame;
    ReadJpegStream(stream, tablesStream, nullptr, frame, codec, true, false, false, false, false,
                   false, -1, false);
    if (codec.Aborted() || frame.Width > b.width || frame.Height > frameRows ||
        frame.Width < std::min(b.width, b.visibleWidth) ||
        frame.Height < std::min(b.rows, b.visibleRows))
      return false;
    stream.SetPosition(0);
    tables.SetPosition(0);
    ReadJpegStream(stream, tablesStream, &temp, jpegParams, codec, false, rgb, false,
                   !HasAdobeMarker(data, length), false, false, -1, false);
  } catch (...) {
    return false;
  }
  if (codec.Aborted() || temp.Width() < std::min(b.width, b.visibleWidth) ||
      temp.Height() < std::min(b.rows, b.visibleRows))
    return false;
  // Converted pixels: whoever saves the page must not embed the profile too.
  if (pageProfile && jpegParams.GetInputICCProfile()->HasTransform()) pageProfile->Applied = true;
  if (rgb)
    for (int y = 0; y < temp.Height(); ++y) {
      uint8_t* p = temp.GetScanline(y);
      for (int x = 0; x < temp.Width(); ++x) std::swap(p[x * 3], p[x * 3 + 2]);
      if (pageProfile && IEColorManagementEnabled)
        IEConvertColorFunction(p, iecBGR, p, iecBGR, temp.Width(), v_.Params);
    }
  temp.CopyRectTo(&bitmap_, 0, 0, b.destX, b.firstRow, b.visibleWidth, b.visibleRows);
  return true;
}

}  // namespace imaging

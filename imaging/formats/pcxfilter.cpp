/*
 * Decodes and encodes PCX pictures, and reads and rebuilds DCX files, which put a page table in
 * front of several such pictures. Reading checks the 128-byte header, fills the params record,
 * then sends the lines through one decoder and turns their planes into bitmap rows. Writing picks
 * a depth, builds a palette or a converted copy if needed, and emits header, lines and, for 8
 * bits, a trailing palette. The DCX functions find a page's offset and size and leave the picture
 * itself to the PCX ones. Failures are reported through the progress record's abort flag.
 */
#include "imaging/formats/pcxfilter.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

constexpr uint32_t kDcxMagic = 0x3ADE68B1;
// Bounds both directions: reading stops after this many entries, and writing refuses a file that
// already has them, since one more page could not be read back.
constexpr int kDcxMaxPages = 1024;

// The layouts that have a row decoder: planes and bits per plane.
bool Decodable(int planes, int bits) {
  return (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
         (planes == 3 && bits == 8) || (planes == 4 && bits == 1);
}

// Lines of one plane, decoded from the data in memory; a run may go on into
// the next line. Past the end of the data the line is filled with zeros and
// the decoder remembers it ran short.
class LineDecoder {
 public:
  LineDecoder(const uint8_t* data, size_t size, bool rle) : d_(data), n_(size), rle_(rle) {}
  // Fills exactly count bytes of out. A run longer than the space left stays in carry_ and value_
  // and opens the next call, so lines must be asked for in file order. With count 4, the bytes 198
  // and 9 are a run of six: four 9s go out now and two wait for the next line.
  void Line(uint8_t* out, int count) {
    int i = 0;
    if (!rle_) {
      const size_t take = std::min<size_t>(count, n_ - at_);
      if (take > 0) std::memcpy(out, d_ + at_, take);  // no data at all has no address
      at_ += take;
      i = static_cast<int>(take);
    }
    while (i < count) {
      if (carry_ > 0) {
        const int k = std::min(carry_, count - i);
        std::memset(out + i, value_, k);
        carry_ -= k;
        i += k;
        continue;
      }
      if (at_ >= n_) break;
      const uint8_t b = d_[at_++];
      if (b < 192) {
        out[i++] = b;
        continue;
      }
      if (at_ >= n_) break;
      // The low six bits are the length, 0 to 63. A length of 0 (byte 192) still uses up its value
      // byte but gives nothing, and the loop goes on with the next code.
      carry_ = b & 63;
      value_ = d_[at_++];
    }
    if (i < count) {
      shortData_ = true;
      std::memset(out + i, 0, count - i);
    }
  }
  bool ShortData() const { return shortData_; }

 private:
  const uint8_t* d_;
  size_t n_, at_ = 0;
  bool rle_;
  int carry_ = 0;
  uint8_t value_ = 0;
  bool shortData_ = false;
};

}  // namespace

void ReadPcxStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   int64_t dataSize, TIEProgressRecord& progress, bool paramsOnly) {
  const int64_t start = stream.Position();
  dataSize = std::min(dataSize, stream.Size() - start);
  uint8_t h[128];
  if (dataSize < 128 || stream.Read(h, 128) != 128 || h[0] != 10 || h[3] > 8 || h[2] > 1) {
    progress.Abort();
    return;
  }
  const int bits = h[3], planes = h[65], bytesPerLine = U16(h + 66);
  const int xmin = U16(h + 4), ymin = U16(h + 6), xmax = U16(h + 8), ymax = U16(h + 10);
  const int w = xmax - xmin + 1, hh = ymax - ymin + 1;
  // A line shorter than its pixels need, or a picture of negative size,
  // cannot be read.
  if (xmax < xmin || ymax < ymin || !Decodable(planes, bits) ||
      int64_t(bytesPerLine) * 8 < int64_t(w) * bits) {
    progress.Abort();
    return;
  }
  params.Damaged = false;
  params.SetImageCount(1);
  params.SetDpiX(U16(h + 12));
  params.SetDpiY(U16(h + 14));
  if (params.DpiX == 0 || params.DpiY == 0) {
    params.SetDpiX(DefaultDpiX);
    params.SetDpiY(DefaultDpiY);
  }
  std::vector<TRGB> header(16), trailing(256);
  for (int i = 0; i < 16; ++i) header[i] = TRGB{h[18 + i * 3], h[17 + i * 3], h[16 + i * 3]};
  const bool eightBit = planes == 1 && bits == 8;
  // The 256 colours are the last 768 bytes of the picture's data, so they are found by counting
  // back from its end. The position then returns to just after the header, where the pixel data is
  // read from.
  if (eightBit) {
    if (dataSize < 128 + 768) {
      progress.Abort();
      return;
    }
    uint8_t raw[768];
    stream.SetPosition(start + dataSize - 768);
    stream.Read(raw, 768);
    stream.SetPosition(start + 128);
    for (int i = 0; i < 256; ++i) trailing[i] = TRGB{raw[i * 3 + 2], raw[i * 3 + 1], raw[i * 3]};
  }
  params.BitsPerSample = bits;
  params.SamplesPerPixel = planes;
  params.Width = params.OriginalWidth = w;
  params.Height = params.OriginalHeight = hh;
  params.PcxVersion = h[1];
  params.FreeColorMap();
  if (eightBit) {
    params.ColorMap = trailing;
  } else if (planes == 4) {
    // Four 1-bit planes make one 4-bit index per pixel, so the record describes them as a single
    // 4-bit sample.
    params.ColorMap = header;
    params.BitsPerSample = 4;
    params.SamplesPerPixel = 1;
  } else if (planes == 1) {
    params.ColorMap.assign(header.begin(), header.begin() + (1 << bits));
  }
  if (paramsOnly) return;
  const int64_t dataBytes = dataSize - 128 - (eightBit ? 769 : 0);
  // A run of two bytes gives at most 63: a header asking for more lines than
  // the data could give is refused before allocating.
  const int64_t needed = int64_t(bytesPerLine) * planes * hh;
  // Lines of 100 bytes in 3 planes and 200 rows need 60000 bytes, so at least 1873 bytes of data
  // must be there: (1873 + 2) * 32 = 60000.
  if (!bitmap || !IEReadSizeAllowed(w, hh) || needed > (std::max<int64_t>(dataBytes, 0) + 2) * 32) {
    progress.Abort();
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(dataSize - 128, 0)));
  // The buffer shrinks to what was really read (a negative result counts as nothing), so the
  // decoder sees the true end and reports the loss.
  data.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(data.data(), data.size()))));
  const bool mono = planes == 1 && bits == 1;
  if (!bitmap->Allocate(w, hh, mono ? ie1g : ie24RGB)) {
    progress.Abort();
    return;
  }
  LineDecoder lines(data.data(), data.size(), h[2] == 1);
  std::vector<uint8_t> buf(static_cast<size_t>(bytesPerLine) * planes + 32);
  IEProgressBegin(progress, hh);
  for (int y = 0; y < hh; ++y) {
    if (IEProgressStep(progress, y)) break;
    // All bytesPerLine bytes are decoded, also those past the last pixel, or the next plane would
    // start at the wrong byte.
    for (int p = 0; p < planes; ++p) lines.Line(buf.data() + p * bytesPerLine, bytesPerLine);
    uint8_t* out = bitmap->GetScanline(y);
    TRGB* px = reinterpret_cast<TRGB*>(out);
    if (mono) {
      std::memcpy(out, buf.data(), (w + 7) / 8);
    } else if (planes == 1) {
      const std::vector<TRGB>& table = eightBit ? trailing : header;
      const int perByte = 8 / bits, mask = (1 << bits) - 1;
      for (int x = 0; x < w; ++x) {
        // The leftmost pixel sits in the highest bits. With 2 bits, x = 5 is in byte 1 and gets
        // shift 8 - 2 * 2 = 4; with 8 bits the shift is 0 and the mask 255.
        const int shift = 8 - bits * (x % perByte + 1);
        px[x] = table[(buf[x / perByte] >> shift) & mask];
      }
    } else if (planes == 3) {
      for (int x = 0; x < w; ++x)
        px[x] = TRGB{buf[2 * bytesPerLine + x], buf[bytesPerLine + x], buf[x]};
    } else {
      for (int x = 0; x < w; ++x) {
        int i = 0;
        // Plane k supplies bit k of the colour index, so a pixel set in planes 0 and 2 only has
        // index 5.
        for (int k = 0; k < 4; ++k)
          if (buf[k * bytesPerLine + (x >> 3)] & (0x80 >> (x & 7))) i |= 1 << k;
        px[x] = header[i];
      }
    }
  }
  if (lines.ShortData()) params.Damaged = true;
}

// Runs start afresh with each call, so none crosses a plane or a line. A single sample of 192 or
// more needs a run code of its own, or it would be read back as a length. The samples 7, 7, 7,
// 200, 5 become 195 7, 193 200, 5 and the padding 0. Dest must hold two bytes per sample and one
// more.
int EncodePcxLine(uint8_t* dest, const uint8_t* source, int count, int offset, int stride) {
  int n = 0;
  auto at = [&](int k) { return source[offset + k * stride]; };
  for (int k = 0; k < count;) {
    const uint8_t v = at(k);
    int run = 1;
    while (k + run < count && run < 63 && at(k + run) == v) ++run;
    if (run > 1 || v >= 192) dest[n++] = static_cast<uint8_t>(192 + run);
    dest[n++] = v;
    k += run;
  }
  if (count & 1) dest[n++] = 0;
  return n;
}

void WritePcxStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0 || bitmap->Width() > 65535 ||
      bitmap->Height() > 65535) {
    progress.Abort();
    return;
  }
  bool& failed = *progress.AbortFlag;
  if (params.SamplesPerPixel > 3) params.SamplesPerPixel = 3;
  const int w = bitmap->Width(), h = bitmap->Height();
  // Depths without a layout of their own take the nearest one that holds them.
  int depth = 24;
  // One bit wins whatever the number of samples; otherwise a single sample takes 4 or 8 bits, and
  // several take 24.
  if (params.BitsPerSample == 1)
    depth = 1;
  else if (params.SamplesPerPixel <= 1)
    depth = params.BitsPerSample <= 4 ? 4 : 8;
  TIEBitmap copy;
  TIEBitmap* src = bitmap;
  uint8_t head[128] = {10, static_cast<uint8_t>(params.PcxVersion),
                       static_cast<uint8_t>(params.PcxCompression ? 1 : 0)};
  std::unique_ptr<TIEWriterPalette> palette;
  std::vector<TRGB> table;
  if (depth == 1) {
    TRGB dark{0, 0, 0}, light{255, 255, 255};
    if (bitmap->PixelFormat() != ie1g) {
      if (!ConvertTwoColorsTo1BitCopy(*bitmap, copy, dark, light)) {
        // The bits now come from a threshold, so the header gets plain black and white, whatever
        // the first attempt left in the pair.
        dark = TRGB{0, 0, 0};
        light = TRGB{255, 255, 255};
        ConvertTo1BitThreshold(*bitmap, copy);
      }
      src = &copy;
    }
    table = {dark, light};
  } else if (depth == 4 || depth == 8) {
    palette = std::make_unique<TIEWriterPalette>(*bitmap, depth == 4 ? 16 : 256);
    table = palette->Colors();
  } else if (bitmap->PixelFormat() != ie24RGB) {
    if (!ConvertTo24Copy(*bitmap, copy)) {
      progress.Abort();
      return;
    }
    src = &copy;
  }
  const int bits = depth == 24 ? 8 : depth, planes = depth == 24 ? 3 : 1;
  int bytesPerLine = depth == 1 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : w;
  // Lines have an even length: 17 pixels at 4 bits take 9 bytes and are stored as 10.
  bytesPerLine += bytesPerLine & 1;
  head[3] = static_cast<uint8_t>(bits);
  Put16(head + 8, w - 1);
  Put16(head + 10, h - 1);
  Put16(head + 12, params.DpiX & 0xFFFF);
  Put16(head + 14, params.DpiY & 0xFFFF);
  if (depth <= 4)
    for (size_t i = 0; i < table.size() && i < 16; ++i) {
      head[16 + i * 3] = table[i].r;
      head[17 + i * 3] = table[i].g;
      head[18 + i * 3] = table[i].b;
    }
  head[65] = static_cast<uint8_t>(planes);
  Put16(head + 66, bytesPerLine);
  head[68] = depth == 24 ? 0 : 1;
  WriteChecked(stream, failed, head, 128);
  const bool rle = params.PcxCompression != 0;
  std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine) * 3 + 4),
      coded(static_cast<size_t>(bytesPerLine) * 2 + 8);
  // Sends one plane of a line. Both ways fill it up to bytesPerLine, which is count rounded up to
  // even: the coder adds its single 0, and the plain way pads here.
  auto put = [&](const uint8_t* samples, int count, int offset, int stride) {
    if (rle) {
      const int n = EncodePcxLine(coded.data(), samples, count, offset, stride);
      WriteChecked(stream, failed, coded.data(), n);
    } else {
      for (int k = 0; k < count; ++k) coded[k] = samples[offset + k * stride];
      for (int k = count; k < bytesPerLine; ++k) coded[k] = 0;
      WriteChecked(stream, failed, coded.data(), bytesPerLine);
    }
  };
  IEProgressBegin(progress, h);
  for (int y = 0; y < h && !failed; ++y) {
    if (IEProgressStep(progress, y)) break;
    // Two 4-bit pixels are joined into a byte with |=, so leftovers of the previous row must be
    // cleared. Indexes 3 and 10 give 0x3A, the left pixel in the high half.
    std::fill(line.begin(), line.end(), 0);
    if (depth == 1) {
      put(src->GetScanline(y), (w + 7) / 8, 0, 1);
    } else if (depth == 4) {
      for (int x = 0; x < w; ++x) {
        const int i = palette->PixelIndex(x, y);
        line[x >> 1] |= static_cast<uint8_t>((x & 1) ? i : i << 4);
      }
      put(line.data(), (w + 1) / 2, 0, 1);
    } else if (depth == 8) {
      for (int x = 0; x < w; ++x) line[x] = static_cast<uint8_t>(palette->PixelIndex(x, y));
      put(line.data(), w, 0, 1);
    } else {
      const uint8_t* in = src->GetScanline(y);
      // Pixels lie in memory as blue, green, red, and the file wants the red plane first, hence
      // offsets 2, 1, 0.
      put(in, w, 2, 3);
      put(in, w, 1, 3);
      put(in, w, 0, 3);
    }
  }
  if (depth == 8 && !failed) {
    // The full 769 bytes are written even for a short table, because the reader finds the palette
    // by its distance from the end.
    uint8_t tail[769] = {12};
    for (size_t i = 0; i < table.size() && i < 256; ++i) {
      tail[1 + i * 3] = table[i].r;
      tail[2 + i * 3] = table[i].g;
      tail[3 + i * 3] = table[i].b;
    }
    WriteChecked(stream, failed, tail, 769);
  }
}

// ---- DCX

std::vector<uint32_t> ReadDcxPageTable(platform::TStream& stream) {
  std::vector<uint32_t> table;
  uint8_t e[4];
  while (static_cast<int>(table.size()) < kDcxMaxPages && stream.Read(e, 4) == 4 && U32(e) != 0)
    table.push_back(U32(e));
  return table;
}

bool IsDcxStream(platform::TStream& stream) {
  const int64_t p = stream.Position();
  uint8_t m[4];
  bool ok = stream.Read(m, 4) == 4 && U32(m) == kDcxMagic;
  if (ok) {
    const int64_t size = stream.Size();
    for (uint32_t offset : ReadDcxPageTable(stream)) ok = ok && int64_t(offset) < size;
  }
  stream.SetPosition(p);
  return ok;
}

int GetDcxPageCount(platform::TStream& stream) {
  const int64_t p = stream.Position();
  stream.Seek(4, platform::soCurrent);
  const int n = static_cast<int>(ReadDcxPageTable(stream).size());
  stream.SetPosition(p);
  return n;
}

std::vector<int64_t> GetDcxPageSizes(platform::TStream& stream,
                                     const std::vector<uint32_t>& table) {
  const int64_t size = stream.Size();
  std::vector<int64_t> out;
  // Pages need not be in offset order, so the end is the smallest offset above a page's own.
  // Offsets 100, 500, 300 in a stream of 900 bytes give sizes 200, 400, 200; equal offsets get the
  // same size.
  for (uint32_t offset : table) {
    int64_t end = size;
    for (uint32_t other : table)
      if (other > offset && other < end) end = other;
    out.push_back(std::max<int64_t>(0, end - offset));
  }
  return out;
}

void ReadDcxStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly) {
  if (!IsDcxStream(stream)) {
    progress.Abort();
    return;
  }
  const int64_t start = stream.Position();
  stream.Seek(4, platform::soCurrent);
  const std::vector<uint32_t> table = ReadDcxPageTable(stream);
  // A file without pages holds no picture.
  if (table.empty()) {
    progress.Abort();
    return;
  }
  const int page = std::clamp(params.DcxImageIndex, 0, static_cast<int>(table.size()) - 1);
  params.SetImageIndex(page);
  const std::vector<int64_t> sizes = GetDcxPageSizes(stream, table);
  stream.SetPosition(start + table[page]);
  ReadPcxStream(stream, bitmap, params, sizes[page], progress, paramsOnly);
}

// The new file is put together in memory, and the stream is emptied only when that has gone
// through, because the old pages are copied out of it until then. An empty stream counts as a file
// of no pages, so the first page creates it.
void WriteDcxStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress) {
  std::vector<uint32_t> table;
  std::vector<int64_t> sizes;
  if (stream.Size() > 0) {
    stream.SetPosition(0);
    if (!IsDcxStream(stream)) {
      progress.Abort();
      return;
    }
    stream.Seek(4, platform::soCurrent);
    table = ReadDcxPageTable(stream);
    sizes = GetDcxPageSizes(stream, table);
  }
  const int count = static_cast<int>(table.size());
  // An index past the pages appends; a negative one names no place.
  const int at = std::min(params.DcxImageIndex, count);
  if (at < 0 || count >= kDcxMaxPages) {
    progress.Abort();
    return;
  }
  platform::TMemoryStream out;
  // Room for the magic, one entry more than before and the closing 0: with 2 old pages that is 20
  // bytes. It is written first as a placeholder so that the pages land at their final offsets, and
  // again once the entries are known.
  std::vector<uint8_t> head(static_cast<size_t>(count + 2) * 4 + 4, 0);
  Put32(head.data(), kDcxMagic);
  out.Write(head.data(), static_cast<int64_t>(head.size()));
  int entry = 0;
  for (int i = 0; i <= count && !progress.Aborted(); ++i) {
    if (i == at) {
      Put32(head.data() + 4 + entry++ * 4, static_cast<uint32_t>(out.Position()));
      WritePcxStream(out, bitmap, params, progress);
    }
    if (i == count) break;
    Put32(head.data() + 4 + entry++ * 4, static_cast<uint32_t>(out.Position()));
    if (sizes[i] > 0) {
      stream.SetPosition(table[i]);
      IECopyStream(out, stream, sizes[i]);
    }
  }
  if (progress.Aborted()) return;
  out.SetPosition(0);
  out.Write(head.data(), static_cast<int64_t>(head.size()));
  bool& failed = *progress.AbortFlag;
  stream.SetSize(0);
  stream.SetPosition(0);
  WriteChecked(stream, failed, out.Memory(), out.Size());
}

}  // namespace imaging

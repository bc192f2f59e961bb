#include "imaging/formats/iepsd.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"

namespace imaging {

namespace {

struct Header {
  int channels = 0, height = 0, width = 0, depth = 0, mode = 0;
};

uint32_t BE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t BE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

bool ReadExact(platform::TStream& s, void* buffer, int64_t n) {
  return n == 0 || s.Read(buffer, n) == n;
}

bool ReadU32(platform::TStream& s, uint32_t& v) {
  uint8_t b[4];
  if (!ReadExact(s, b, 4)) return false;
  v = BE32(b);
  return true;
}

bool ReadHeader(platform::TStream& s, Header& h) {
  uint8_t b[26];
  if (!ReadExact(s, b, 26) || std::memcmp(b, "8BPS", 4) != 0 || BE16(b + 4) != 1) return false;
  h.channels = BE16(b + 12);
  h.height = static_cast<int>(std::min<uint32_t>(BE32(b + 14), INT32_MAX));
  h.width = static_cast<int>(std::min<uint32_t>(BE32(b + 18), INT32_MAX));
  h.depth = BE16(b + 22);
  h.mode = BE16(b + 24);
  return h.channels >= 1 && h.channels <= 24 && h.depth >= 1 && h.depth <= 16 && h.mode < 10;
}

// A section's length, refused when it runs past the stream.
bool ReadSection(platform::TStream& s, uint32_t& length) {
  return ReadU32(s, length) && length <= s.Size() - s.Position();
}

struct Resources {
  int transparentIndex = -1;
  bool icc = false;
};

void HandleResource(int id, const std::vector<uint8_t>& d, TIOParamsVals& params, Resources& r) {
  switch (id) {
    case 1005:  // resolution, 16.16 fixed point
      if (d.size() >= 12) {
        params.SetDpiX(static_cast<int>(BE32(d.data()) >> 16));
        params.SetDpiY(static_cast<int>(BE32(d.data() + 8) >> 16));
      }
      break;
    case 1028:
      params.IPTCInfo.LoadFromBuffer(d.data(), static_cast<int>(d.size()));
      break;
    case 1036:  // thumbnail: a 28-byte header, then a JPEG
      if (d.size() > 28) {
        platform::TMemoryStream m;
        m.Write(d.data() + 28, static_cast<int64_t>(d.size()) - 28);
        m.SetPosition(0);
        auto thumb = std::make_unique<TIEBitmap>();
        TIOParamsVals p;
        bool aborted = false;
        TIEProgressRecord pr;
        pr.AbortFlag = &aborted;
        ReadJpegStream(m, nullptr, thumb.get(), p, pr, false, false, false, false, false, false, -1,
                       false);
        if (!aborted && !thumb->IsEmpty()) params.EXIFThumbnail = std::move(thumb);
      }
      break;
    case 1039:
      r.icc = params.GetInputICCProfile()->LoadFromBuffer(d.data(), static_cast<int64_t>(d.size()));
      break;
    case 1047:
      if (d.size() >= 2) r.transparentIndex = BE16(d.data());
      break;
    case 1060:
      params.XMPInfo.assign(d.begin(), d.end());
      break;
    default:
      break;
  }
}

bool ReadResources(platform::TStream& s, TIOParamsVals& params, Resources& r) {
  uint32_t length = 0;
  if (!ReadSection(s, length)) return false;
  const int64_t end = s.Position() + length;
  while (s.Position() + 12 <= end) {
    uint8_t sig[4], id[2], nameLength = 0;
    if (!ReadExact(s, sig, 4) || std::memcmp(sig, "8BIM", 4) != 0) break;
    if (!ReadExact(s, id, 2) || !ReadExact(s, &nameLength, 1)) break;
    // The name and its length byte take an even count.
    s.Seek((nameLength + 1) % 2 ? nameLength + 1 : nameLength, platform::soCurrent);
    uint32_t size = 0;
    if (!ReadU32(s, size) || size > end - s.Position()) break;
    std::vector<uint8_t> data(size);
    if (!ReadExact(s, data.data(), size)) break;
    if (size % 2) s.Seek(1, platform::soCurrent);
    HandleResource(BE16(id), data, params, r);
  }
  s.SetPosition(end);
  return true;
}

// The bitmap format of a colour mode and depth; false when there is none.
bool FormatOf(const Header& h, bool native, TIEPixelFormat& f, int& colours) {
  const bool deep = h.depth == 16;
  if (h.depth != 8 && !deep && !(h.depth == 1 && h.mode == 0)) return false;
  switch (h.mode) {
    case 0:
      f = ie1g, colours = 1;
      return h.depth == 1;
    case 1:
    case 7:
    case 8:
      f = deep && native ? ie16g : ie8g, colours = 1;
      return true;
    case 2:
      f = ie8p, colours = 1;
      return !deep;
    case 3:
      f = deep && native ? ieRGB48 : ie24RGB, colours = 3;
      return h.channels >= 3;
    case 4:
      f = ieCMYK, colours = 4;
      return h.channels >= 4;
    case 9:
      f = ieCIELab, colours = 3;
      return h.channels >= 3;
    default:
      return false;
  }
}

// Puts one unpacked row of channel C into row Y of the picture or its alpha.
void PlaceRow(TIEBitmap& b, const Header& h, int colours, int c, int y, const uint8_t* row,
              int transparentIndex) {
  const int w = h.width;
  const bool deep = h.depth == 16;
  const TIEPixelFormat f = b.PixelFormat();
  // A 16-bit sample's high byte where the bitmap holds 8 bits.
  auto sample8 = [&](int x) { return deep ? row[x * 2] : row[x]; };
  if (c >= colours) {
    if (c != colours) return;  // further channels are spot colours and masks
    uint8_t* a = b.GetAlphaChannel()->GetScanline(y);
    for (int x = 0; x < w; ++x) a[x] = sample8(x);
    return;
  }
  uint8_t* d = b.GetScanline(y);
  switch (f) {
    case ie1g:
      for (int i = 0; i < (w + 7) / 8; ++i) d[i] = static_cast<uint8_t>(~row[i]);
      break;
    case ie8p:
      std::memcpy(d, row, static_cast<size_t>(w));
      if (transparentIndex >= 0) {
        uint8_t* a = b.GetAlphaChannel()->GetScanline(y);
        for (int x = 0; x < w; ++x) a[x] = row[x] == transparentIndex ? 0 : 255;
      }
      break;
    case ie16g:
    case ieRGB48: {
      const int step = f == ie16g ? 1 : 3;
      for (int x = 0; x < w; ++x) {
        const uint16_t v = BE16(row + x * 2);
        std::memcpy(d + (x * step + c) * 2, &v, 2);
      }
      break;
    }
    case ie8g:
      for (int x = 0; x < w; ++x) d[x] = sample8(x);
      break;
    case ie24RGB:
      for (int x = 0; x < w; ++x) d[x * 3 + 2 - c] = sample8(x);
      break;
    case ieCMYK:
      for (int x = 0; x < w; ++x) d[x * 4 + c] = sample8(x);
      break;
    case ieCIELab:
      for (int x = 0; x < w; ++x)
        d[x * 3 + c] = static_cast<uint8_t>(c == 0 ? sample8(x) : sample8(x) - 128);
      break;
    default:
      break;
  }
}

void Report(TIEProgressRecord& progress, int percent) {
  if (progress.OnProgress) progress.OnProgress(progress.Sender, percent);
}

bool ReadMerged(platform::TStream& s, const Header& h, TIEBitmap& b, int colours,
                int transparentIndex, TIEProgressRecord& progress) {
  uint8_t word[2];
  if (!ReadExact(s, word, 2)) return false;
  const int compression = BE16(word);
  if (compression > 1) return false;
  const int64_t rowBytes = (int64_t{h.width} * h.depth + 7) / 8;
  const int64_t rows = int64_t{h.channels} * h.height;
  std::vector<uint32_t> counts(static_cast<size_t>(rows), static_cast<uint32_t>(rowBytes));
  if (compression == 1) {
    if (rows * 2 > s.Size() - s.Position()) return false;
    std::vector<uint8_t> table(static_cast<size_t>(rows) * 2);
    if (!ReadExact(s, table.data(), rows * 2)) return false;
    for (int64_t i = 0; i < rows; ++i) counts[i] = BE16(&table[i * 2]);
  }
  int64_t total = 0;
  for (uint32_t n : counts) total += n;
  // The rows that are filled must all be in the file; nothing is allocated
  // for a size the data cannot hold.
  const int64_t needed =
      compression == 1 ? total : rowBytes * std::min(colours + 1, h.channels) * int64_t{h.height};
  if (needed > s.Size() - s.Position()) return false;
  std::vector<uint8_t> packed, row(static_cast<size_t>(rowBytes));
  int64_t index = 0;
  for (int c = 0; c < h.channels; ++c) {
    if (c > colours) break;  // nothing later is kept
    for (int y = 0; y < h.height; ++y, ++index) {
      const uint32_t n = counts[index];
      if (compression == 0) {
        if (!ReadExact(s, row.data(), rowBytes)) return false;
      } else {
        packed.resize(n);
        if (!ReadExact(s, packed.data(), n)) return false;
        if (UnpackPsdRow(packed.data(), n, row.data(), rowBytes) < rowBytes) return false;
      }
      PlaceRow(b, h, colours, c, y, row.data(), transparentIndex);
      if (progress.Aborted()) return false;
    }
    Report(progress, static_cast<int>(100 * (c + 1) / std::min(colours + 1, h.channels)));
  }
  return true;
}

bool Read(platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params,
          TIEProgressRecord& progress) {
  Report(progress, 0);
  Header h;
  if (!ReadHeader(s, h)) return false;
  params.SetImageCount(1);
  params.Width = params.OriginalWidth = h.width;
  params.Height = params.OriginalHeight = h.height;
  params.BitsPerSample = h.depth;
  params.SamplesPerPixel = h.channels;
  params.SetDpiX(96);
  params.SetDpiY(96);
  params.FreeColorMap();

  uint32_t length = 0;
  if (!ReadSection(s, length)) return false;
  std::vector<uint8_t> table;
  if (length == 768) {
    table.resize(768);
    if (!ReadExact(s, table.data(), 768)) return false;
  } else {
    s.Seek(length, platform::soCurrent);
  }
  Resources r;
  if (!ReadResources(s, params, r)) return false;
  if (!ReadSection(s, length)) return false;  // layers: the merged picture stands for them
  s.Seek(length, platform::soCurrent);
  if (!bitmap) return true;
  if (params.LoadEXIFThumbnail && params.EXIFThumbnail && !params.EXIFThumbnail->IsEmpty()) {
    bitmap->Assign(params.EXIFThumbnail.get());
    return true;
  }

  TIEPixelFormat f = ie24RGB;
  int colours = 0;
  if (!FormatOf(h, params.NativePixelFormat, f, colours)) return false;
  if (!IEReadSizeAllowed(h.width, h.height) || h.width <= 0 || h.height <= 0) return false;
  TIEBitmap picture;
  picture.SetLocation(bitmap->Location());
  if (!picture.Allocate(h.width, h.height, f)) return false;
  if (f == ie8p) {
    if (table.empty()) return false;
    picture.SetPaletteCount(256);
    for (int i = 0; i < 256; ++i)
      picture.SetPaletteEntry(i, TRGB{table[512 + i], table[256 + i], table[i]});
  }
  if (!ReadMerged(s, h, picture, colours, r.transparentIndex, progress)) return false;

  if (!params.NativePixelFormat && f != ie1g && f != ie24RGB) {
    TIEICC* in = params.GetInputICCProfile();
    TIEICC* out = params.GetOutputICCProfile();
    const bool managed = r.icc && IEColorManagementEnabled && in->IsValid() && !in->Applied &&
                         out->IsValid() && in->ConvertBitmap(picture, ie24RGB, *out);
    if (!managed) picture.SetPixelFormat(ie24RGB);
  }
  bitmap->Assign(&picture);
  Report(progress, 100);
  return true;
}

}  // namespace

int64_t UnpackPsdRow(const uint8_t* data, int64_t length, uint8_t* out, int64_t count) {
  int64_t i = 0, o = 0;
  while (i < length && o < count) {
    const int n = static_cast<int8_t>(data[i++]);
    if (n >= 0) {
      const int64_t take = std::min<int64_t>({n + 1, count - o, length - i});
      std::memcpy(out + o, data + i, static_cast<size_t>(take));
      i += n + 1;
      o += take;
    } else if (n != -128) {
      if (i >= length) break;
      const int64_t take = std::min<int64_t>(1 - n, count - o);
      std::memset(out + o, data[i++], static_cast<size_t>(take));
      o += take;
    }
  }
  return o;
}

bool IsPsdStream(platform::TStream& stream) {
  const int64_t at = stream.Position();
  Header h;
  bool ok = false;
  try {
    ok = ReadHeader(stream, h);
  } catch (...) {
    ok = false;
  }
  stream.SetPosition(at);
  return ok;
}

void ReadPsdStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress) {
  bool ok = false;
  try {
    TIEBufferedReadStream reader(stream, false, 65536);
    ok = Read(reader, bitmap, params, progress);
  } catch (...) {
    ok = false;
  }
  if (!ok) progress.Abort();
}

}  // namespace imaging

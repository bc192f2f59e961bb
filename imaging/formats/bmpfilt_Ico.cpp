// Windows icons and cursors: every depth of their bitmap images with the
// AND mask, PNG images inside icons, the icon writer, and the icon of a
// file's type from the desktop's theme.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_Convert.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/iebytes_p.h"
#include "imaging/formats/ielimits.h"
#include "imaging/formats/iepalette.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_params.h"
#include "platform/ShellIcon.h"

namespace imaging {

using namespace formats_p;

namespace {

constexpr int kIcon = 1, kCursor = 2;
// The resampling filter codes the writer asks of the processing library.
constexpr int kFilterNone = 0, kFilterFastLinear = 9;

int BitMaskEnd(int v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

bool IsDirectory(platform::TStream& stream, int type) {
  const int64_t p = stream.Position();
  bool ok = false;
  const int64_t size = stream.Size() - p;
  uint8_t h[6];
  if (size > 22 && stream.Read(h, 6) == 6 && U16(h) == 0 && U16(h + 2) == type && U16(h + 4)) {
    ok = true;
    for (int i = 0; i < U16(h + 4) && ok; ++i) {
      uint8_t e[16];
      ok = stream.Read(e, 16) == 16 && e[3] == 0 && U32(e + 8) != 0 &&
           int64_t(U32(e + 12)) >= 6 + (i + 1) * 16;
    }
  }
  stream.SetPosition(p);
  return ok;
}

// Reads one icon or cursor image at the stream's position: the info
// header, the table, the XOR rows and the AND rows.
void ReadIconImage(platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEProgressRecord& progress, bool ignoreAlpha, const uint8_t* entry,
                   TRGB background, bool cursor) {
  uint8_t h[40];
  if (s.Read(h, 40) != 40 || U32(h) < 40) {
    progress.Abort();
    return;
  }
  s.Seek(int64_t(U32(h)) - 40, platform::soCurrent);
  const int32_t hw = S32(h + 4), hh = S32(h + 8);
  int bits = U16(h + 14);
  if (!bits) bits = entry ? (cursor ? 0 : U16(entry + 6)) : 0;
  if (!bits && entry) bits = BitMaskEnd(entry[2]);
  if (!bits || U32(h + 16) != 0 ||
      !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32)) {
    // No bit count, a compression or a depth without a decoder: no picture.
    progress.Abort();
    return;
  }
  // The image's own header tells its size (a 48 x 48 image under a 32 x 32
  // entry is read at 48 x 48); the entry's bytes stand in for a header that
  // says nothing.
  int w = hw > 0 ? hw : entry && entry[0] ? entry[0] : 256;
  int ht = hh > 1 ? hh / 2 : entry && entry[1] ? entry[1] : 256;
  const int ppmX = S32(h + 24), ppmY = S32(h + 28);
  params.SetDpiX(ppmX > 0 ? static_cast<int>(std::lround(ppmX / 100.0 * 2.54)) : DefaultDpiX);
  params.SetDpiY(ppmY > 0 ? static_cast<int>(std::lround(ppmY / 100.0 * 2.54)) : DefaultDpiY);
  if (params.DpiX <= 0) params.SetDpiX(DefaultDpiX);
  if (params.DpiY <= 0) params.SetDpiY(DefaultDpiY);
  params.BitsPerSample = bits <= 8 ? bits : 8;
  params.SamplesPerPixel = bits <= 8 || cursor ? 1 : bits == 32 ? 4 : 3;
  params.FreeColorMap();
  std::vector<TRGB> table(256);
  if (bits <= 8) {
    const int colors = 1 << bits;
    std::vector<uint8_t> raw(static_cast<size_t>(colors) * 4);
    if (s.Read(raw.data(), static_cast<int64_t>(raw.size())) != static_cast<int64_t>(raw.size())) {
      progress.Abort();
      return;
    }
    for (int i = 0; i < colors; ++i) table[i] = TRGB{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2]};
    params.ColorMap.assign(table.begin(), table.begin() + colors);
  }
  params.Width = params.OriginalWidth = w;
  params.Height = params.OriginalHeight = ht;
  if (paramsOnly) return;
  const int64_t xorLen = (int64_t(w) * bits + 31) / 32 * 4, andLen = (int64_t(w) + 31) / 32 * 4;
  const int64_t left = s.Size() - s.Position();
  if (!bitmap || !IEReadSizeAllowed(w, ht) || xorLen * ht > left) {
    progress.Abort();
    return;
  }
  const bool native = params.NativePixelFormat && !cursor;
  // A 1-bit table of black and white (either way round) fits a bilevel
  // picture; any other pair of colours is a palette like the deeper ones.
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  const bool reversed = bits == 1 && table[0] == white && table[1] == black;
  const bool blackWhite = reversed || (bits == 1 && table[0] == black && table[1] == white);
  const TIEPixelFormat format = blackWhite ? ie1g : native && bits <= 8 ? ie8p : ie24RGB;
  if (!bitmap->Allocate(w, ht, format)) {
    progress.Abort();
    return;
  }
  if (format == ie8p) {
    bitmap->SetPaletteCount(256);
    for (int i = 0; i < 256; ++i) bitmap->SetPaletteEntry(i, table[i]);
    bitmap->PaletteUsed = 1 << bits;
  }
  std::vector<uint8_t> xorRows(static_cast<size_t>(xorLen * ht));
  s.Read(xorRows.data(), static_cast<int64_t>(xorRows.size()));
  // The AND rows, when the image carries them (24 and 32-bit files may not).
  std::vector<uint8_t> andRows(static_cast<size_t>(andLen * ht), 0);
  const bool hasAnd = s.Read(andRows.data(), static_cast<int64_t>(andRows.size())) ==
                      static_cast<int64_t>(andRows.size());
  if (!hasAnd) std::fill(andRows.begin(), andRows.end(), 0);
  auto clear = [&](int x, int fileRow) {
    return (andRows[static_cast<size_t>(fileRow * andLen + (x >> 3))] >> (7 - (x & 7))) & 1;
  };
  std::vector<uint8_t> alpha(static_cast<size_t>(w) * ht, 255);
  bool anyAlphaByte = false;
  // Only a white background turns the transparent pixels' bits; pure red or
  // any other colour with one full channel is no white.
  const int flip = background.r == 255 && background.g == 255 && background.b == 255 ? 1 : 0;
  for (int fy = 0; fy < ht; ++fy) {
    const int y = ht - 1 - fy;
    const uint8_t* in = xorRows.data() + fy * xorLen;
    uint8_t* out = bitmap->GetScanline(y);
    uint8_t* a = alpha.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const bool transparent = hasAnd && clear(x, fy);
      if (transparent) a[x] = 0;
      switch (bits) {
        case 1:
          if (format == ie1g) {
            if (x == 0) {
              std::memcpy(out, in, bitmap->RowLen());
              if (reversed)
                for (int b = 0; b < bitmap->RowLen(); ++b) out[b] = static_cast<uint8_t>(~out[b]);
            }
            if (transparent) {
              // A transparent pixel shows its colour turned by the background.
              const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
              if (((out[x >> 3] & bit) != 0) != (flip != 0))
                out[x >> 3] |= bit;
              else
                out[x >> 3] &= static_cast<uint8_t>(~bit);
            }
            break;
          }
          [[fallthrough]];
        case 4:
        case 8: {
          const int i = bits == 1   ? (in[x >> 3] >> (7 - (x & 7))) & 1
                        : bits == 4 ? (x & 1 ? in[x >> 1] & 15 : in[x >> 1] >> 4)
                                    : in[x];
          if (format == ie8p)
            out[x] = static_cast<uint8_t>(i);
          else
            reinterpret_cast<TRGB*>(out)[x] = transparent ? background : table[i];
          break;
        }
        case 24:
          std::memcpy(out + x * 3, in + x * 3, 3);
          break;
        case 32:
          std::memcpy(out + x * 3, in + x * 4, 3);
          a[x] = in[x * 4 + 3];
          anyAlphaByte |= in[x * 4 + 3] != 0;
          break;
      }
    }
  }
  if (bits == 32 && !anyAlphaByte) {
    // Alpha bytes that are all 0 were never alpha: the AND mask tells.
    for (int fy = 0; fy < ht; ++fy)
      for (int x = 0; x < w; ++x)
        alpha[static_cast<size_t>(ht - 1 - fy) * w + x] = hasAnd && clear(x, fy) ? 0 : 255;
  }
  if (ignoreAlpha) return;
  if (std::any_of(alpha.begin(), alpha.end(), [](uint8_t v) { return v != 255; })) {
    TIEBitmap* ac = bitmap->GetAlphaChannel();
    for (int y = 0; y < ht; ++y)
      std::memcpy(ac->GetScanline(y), alpha.data() + static_cast<size_t>(y) * w, w);
    ac->SetFull(false);
  }
}

void ReadDirectoryImage(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                        bool paramsOnly, TIEProgressRecord& progress, bool ignoreAlpha,
                        bool cursor) {
  const int64_t start = stream.Position();
  params.Damaged = false;
  params.SetImageCount(1);
  if (params.BmpNoFileHeader) {
    if (cursor) {
      uint8_t hot[4];
      if (stream.Read(hot, 4) != 4) {
        progress.Abort();
        return;
      }
      params.CurHotSpotX = U16(hot);
      params.CurHotSpotY = U16(hot + 2);
    }
    ReadIconImage(stream, bitmap, params, paramsOnly, progress, ignoreAlpha, nullptr,
                  cursor ? params.CurBackground : params.IcoBackground, cursor);
    params.IcoSizes = {};
    params.IcoSizes[0] = {params.Width, params.Height};
    return;
  }
  uint8_t h[6];
  if (stream.Read(h, 6) != 6) {
    progress.Abort();
    return;
  }
  if (!cursor && h[0] == 'B' && h[1] == 'M') {
    // A plain bitmap saved under an icon name.
    stream.SetPosition(start);
    ReadBmpStream(stream, bitmap, 0, params, progress, paramsOnly, ignoreAlpha);
    return;
  }
  const int count = U16(h + 4);
  const int index = cursor ? params.CurImageIndex : params.IcoImageIndex;
  if (U16(h) != 0 || U16(h + 2) != (cursor ? kCursor : kIcon) || index < 0 || index >= count) {
    // No image of that index: nothing to load is no success.
    progress.Abort();
    return;
  }
  std::vector<uint8_t> dir(static_cast<size_t>(count) * 16);
  if (stream.Read(dir.data(), static_cast<int64_t>(dir.size())) !=
      static_cast<int64_t>(dir.size())) {
    progress.Abort();
    return;
  }
  params.SetImageCount(count);
  if (!cursor) {
    params.IcoSizes = {};
    params.IcoBitCounts = {};
    for (int i = 0; i < count && i < 16; ++i) {
      const uint8_t* e = dir.data() + i * 16;
      params.IcoSizes[i] = {e[0] ? e[0] : 256, e[1] ? e[1] : 256};
      params.IcoBitCounts[i] = U16(e + 6) ? U16(e + 6) : e[2] ? BitMaskEnd(e[2]) : 24;
    }
  }
  // The entry at that position, whatever its size bytes say (256-pixel
  // images have 0 there).
  const uint8_t* e = dir.data() + index * 16;
  if (cursor) {
    params.CurHotSpotX = U16(e + 4);
    params.CurHotSpotY = U16(e + 6);
  }
  const uint32_t offset = U32(e + 12);
  if (int64_t(offset) + 40 > stream.Size() - start) {
    progress.Abort();
    return;
  }
  stream.SetPosition(start + offset);
  uint8_t sig[8] = {};
  stream.Read(sig, 8);
  stream.SetPosition(start + offset);
  if (!cursor && std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0) {
    ReadPngStream(stream, bitmap, params, progress, paramsOnly);
    return;
  }
  ReadIconImage(stream, bitmap, params, paramsOnly, progress, ignoreAlpha, e,
                cursor ? params.CurBackground : params.IcoBackground, cursor);
}

}  // namespace

bool IsIcoStream(platform::TStream& stream) {
  return IsDirectory(stream, kIcon);
}

bool IsCurStream(platform::TStream& stream) {
  return IsDirectory(stream, kCursor);
}

int GetIcoImageCount(platform::TStream& stream) {
  const int64_t p = stream.Position();
  uint8_t h[6] = {};
  const bool ok = stream.Read(h, 6) == 6;
  stream.SetPosition(p);
  return ok ? U16(h + 4) : 0;
}

void ReadIcoStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   bool paramsOnly, TIEProgressRecord& progress, bool ignoreAlpha) {
  ReadDirectoryImage(stream, bitmap, params, paramsOnly, progress, ignoreAlpha, false);
}

void ReadCurStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   bool paramsOnly, TIEProgressRecord& progress, bool ignoreAlpha) {
  ReadDirectoryImage(stream, bitmap, params, paramsOnly, progress, ignoreAlpha, true);
}

// ---- Writing

namespace {

// The picture at the size of one image: resampled by the processing
// library's fast linear filter (1-bit pictures without a filter).
bool ResizedCopy(TIEBitmap& source, int w, int h, TIEBitmap& out) {
  if (source.Width() == w && source.Height() == h) {
    out.Assign(&source);
    return true;
  }
  const bool mono = source.PixelFormat() == ie1g;
  auto* resample = mono ? IEResample1BitHook : IEResampleBitmap24Hook;
  if (!resample || !out.Allocate(w, h, mono ? ie1g : ie24RGB)) return false;
  resample(&source, &out, mono ? kFilterNone : kFilterFastLinear);
  if (source.HasAlphaChannel() && IEResampleGray8Hook) {
    TIEBitmap* a = out.GetAlphaChannel();
    IEResampleGray8Hook(source.GetAlphaChannel(), a, kFilterFastLinear);
    a->SetFull(false);
  }
  return true;
}

bool HasTransparentPixel(TIEBitmap& pic) {
  if (!pic.HasAlphaChannel()) return false;
  TIEBitmap* a = pic.GetAlphaChannel();
  for (int y = 0; y < pic.Height(); ++y) {
    const uint8_t* row = a->GetScanline(y);
    if (std::any_of(row, row + pic.Width(), [](uint8_t v) { return v < 255; })) return true;
  }
  return false;
}

// The colour table of a 4- or 8-bit image and the index its transparent
// pixels take. Those pixels are drawn through the AND mask over the screen,
// and their colour is laid over the result, so it must be black; the
// picture's colours fill the whole table whenever that costs none of them.
struct TIcoTable {
  TIEBitmap blackened;  // the picture with its transparent pixels black
  std::unique_ptr<TIEWriterPalette> palette;
  int first = 0;        // table index of the palette's entry 0
  int transparent = 0;  // table index of the transparent pixels
};

void BuildIcoTable(TIEBitmap& pic, int entries, TIcoTable& t) {
  if (!HasTransparentPixel(pic)) {
    t.palette = std::make_unique<TIEWriterPalette>(pic, entries);
    return;
  }
  // Black counted among the colours: a picture that holds it, or has a
  // spare entry, needs no entry of its own for the transparent pixels.
  if (ConvertTo24Copy(pic, t.blackened)) {
    TIEBitmap* a = pic.GetAlphaChannel();
    for (int y = 0; y < pic.Height(); ++y) {
      const uint8_t* alpha = a->GetScanline(y);
      TRGB* row = reinterpret_cast<TRGB*>(t.blackened.GetScanline(y));
      for (int x = 0; x < pic.Width(); ++x)
        if (alpha[x] < 255) row[x] = TRGB{};
    }
    t.palette = std::make_unique<TIEWriterPalette>(t.blackened, entries);
    const std::vector<TRGB>& colors = t.palette->Colors();
    const auto black = std::find(colors.begin(), colors.end(), TRGB{});
    if (black != colors.end()) {
      t.transparent = static_cast<int>(black - colors.begin());
      return;
    }
  }
  // Too many colours to keep black among them: entry 0 is kept black and
  // the others take the colours.
  t.palette = std::make_unique<TIEWriterPalette>(pic, entries - 1);
  t.first = 1;
  t.transparent = 0;
}

}  // namespace

void WriteIcoStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, const std::vector<std::array<int, 2>>& sizes,
                    const std::vector<int>& bitCounts) {
  const int n = static_cast<int>(sizes.size());
  // An icon holds 1 to 16 images of 1 to 256 pixels a side.
  bool sane = bitmap && bitmap->Width() > 0 && bitmap->Height() > 0 && n > 0 && n <= 16;
  for (const auto& s : sizes) sane = sane && s[0] >= 1 && s[0] <= 256 && s[1] >= 1 && s[1] <= 256;
  if (!sane) {
    progress.Abort();
    return;
  }
  bool& failed = *progress.AbortFlag;
  const int64_t start = stream.Position();
  uint8_t head[6] = {0, 0, kIcon, 0};
  Put16(head + 4, n);
  WriteChecked(stream, failed, head, 6);
  std::vector<uint8_t> dir(static_cast<size_t>(n) * 16, 0);
  WriteChecked(stream, failed, dir.data(), static_cast<int64_t>(dir.size()));
  params.FreeColorMap();
  for (int i = 0; i < n && !failed; ++i) {
    if (progress.OnProgress) progress.OnProgress(progress.Sender, i * 100 / n);
    const int w = sizes[i][0], h = sizes[i][1];
    const int asked = i < static_cast<int>(bitCounts.size()) ? bitCounts[i] : 0;
    int bits = asked == 1 || asked == 4 || asked == 8 || asked == 32 ? asked : 24;
    if (asked == 0)
      bits = params.SamplesPerPixel == 1 && (params.BitsPerSample == 1 || params.BitsPerSample == 4)
                 ? params.BitsPerSample
             : params.SamplesPerPixel == 4 ? 32
             : params.SamplesPerPixel == 3 ? 24
                                           : 8;
    TIEBitmap pic;
    if (!ResizedCopy(*bitmap, w, h, pic)) {
      progress.Abort();
      return;
    }
    const bool alpha = pic.HasAlphaChannel();
    TIEBitmap converted;
    TIEBitmap* src = &pic;
    std::vector<TRGB> table;
    TIcoTable indexed;
    if (bits == 1) {
      if (pic.PixelFormat() != ie1g) {
        TRGB dark, light;
        if (!ConvertTwoColorsTo1BitCopy(pic, converted, dark, light))
          ConvertTo1BitThreshold(pic, converted);
        src = &converted;
      }
      table = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    } else if (bits == 4 || bits == 8) {
      BuildIcoTable(pic, 1 << bits, indexed);
      table.assign(size_t(1) << bits, TRGB{});
      const std::vector<TRGB>& colors = indexed.palette->Colors();
      std::copy(colors.begin(), colors.end(), table.begin() + indexed.first);
      params.ColorMap = table;
    } else if (pic.PixelFormat() != ie24RGB) {
      if (!ConvertTo24Copy(pic, converted)) {
        progress.Abort();
        return;
      }
      src = &converted;
    }
    const int64_t xorLen = (int64_t(w) * bits + 31) / 32 * 4, andLen = (int64_t(w) + 31) / 32 * 4;
    const int64_t imageStart = stream.Position();
    uint8_t ih[40] = {40};
    Put32(ih + 4, static_cast<uint32_t>(w));
    Put32(ih + 8, static_cast<uint32_t>(h * 2));
    Put16(ih + 12, 1);
    Put16(ih + 14, bits);
    Put32(ih + 20, bits >= 24 ? 0 : static_cast<uint32_t>(h * xorLen + h * andLen));
    Put32(ih + 24, static_cast<uint32_t>(std::lround(params.DpiX / 2.54 * 100)));
    Put32(ih + 28, static_cast<uint32_t>(std::lround(params.DpiY / 2.54 * 100)));
    WriteChecked(stream, failed, ih, 40);
    std::vector<uint8_t> rows;
    for (const TRGB& c : table) rows.insert(rows.end(), {c.b, c.g, c.r, 0});
    std::vector<uint8_t> row(static_cast<size_t>(xorLen)), mask(static_cast<size_t>(andLen) * h, 0);
    for (int y = h - 1; y >= 0; --y) {
      std::fill(row.begin(), row.end(), 0);
      const uint8_t* a = alpha ? pic.GetAlphaChannel()->GetScanline(y) : nullptr;
      uint8_t* m = mask.data() + static_cast<size_t>(h - 1 - y) * andLen;
      for (int x = 0; x < w; ++x)
        if (a && a[x] < 255) m[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      const uint8_t* in = src->GetScanline(y);
      if (bits == 1) {
        std::memcpy(row.data(), in, (w + 7) / 8);
      } else if (bits == 24) {
        std::memcpy(row.data(), in, static_cast<size_t>(w) * 3);
      } else if (bits == 32) {
        for (int x = 0; x < w; ++x) {
          std::memcpy(row.data() + x * 4, in + x * 3, 3);
          row[x * 4 + 3] = a ? a[x] : 255;
        }
      } else {
        for (int x = 0; x < w; ++x) {
          const int idx = a && a[x] < 255 ? indexed.transparent
                                          : indexed.palette->PixelIndex(x, y) + indexed.first;
          if (bits == 8)
            row[x] = static_cast<uint8_t>(idx);
          else
            row[x >> 1] |= static_cast<uint8_t>(x & 1 ? idx : idx << 4);
        }
      }
      rows.insert(rows.end(), row.begin(), row.end());
    }
    rows.insert(rows.end(), mask.begin(), mask.end());
    WriteChecked(stream, failed, rows.data(), static_cast<int64_t>(rows.size()));
    uint8_t* e = dir.data() + i * 16;
    e[0] = static_cast<uint8_t>(w & 255);
    e[1] = static_cast<uint8_t>(h & 255);
    e[2] = static_cast<uint8_t>(bits >= 24 ? 0 : std::min(1 << bits, 255));
    Put16(e + 4, 1);
    Put16(e + 6, bits);
    Put32(e + 8, static_cast<uint32_t>(stream.Position() - imageStart));
    Put32(e + 12, static_cast<uint32_t>(imageStart - start));
  }
  if (failed) return;
  const int64_t end = stream.Position();
  stream.SetPosition(start + 6);
  WriteChecked(stream, failed, dir.data(), static_cast<int64_t>(dir.size()));
  stream.SetPosition(end);
}

bool LoadShellIconIntoBitmap(const std::string& fileName, TIEBitmap* bitmap, int size) {
  if (!bitmap || size < 1) return false;
  const QImage icon = platform::ShellFileIcon(fileName, size);
  if (icon.isNull()) return false;
  bitmap->RemoveAlphaChannel(false, 0);
  bitmap->Allocate(icon.width(), icon.height(), ie24RGB);
  TIEBitmap* alpha = bitmap->GetAlphaChannel();
  for (int y = 0; y < icon.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(icon.constScanLine(y));
    uint8_t* out = bitmap->GetScanline(y);
    uint8_t* a = alpha->GetScanline(y);
    for (int x = 0; x < icon.width(); ++x, out += 3) {
      out[0] = static_cast<uint8_t>(qBlue(in[x]));
      out[1] = static_cast<uint8_t>(qGreen(in[x]));
      out[2] = static_cast<uint8_t>(qRed(in[x]));
      a[x] = static_cast<uint8_t>(qAlpha(in[x]));
    }
  }
  alpha->SetFull(false);
  return true;
}

}  // namespace imaging

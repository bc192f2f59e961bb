/*
 * Converts between TGA streams and TIEBitmap, with the picture's metadata carried in
 * TIOParamsVals. Reading first jumps to the end of the stream for the footer and extension area,
 * then returns to the start for the header, image name and colour map, and finally decodes rows
 * through ByteReader and DecodePixel. Writing picks a depth from the parameter record, converts
 * the bitmap if needed, and emits header, name, map, rows, extension area and footer in that
 * order. Offsets in the footer count from where the TGA begins, so a picture may start in the
 * middle of a stream. Problems are reported through the progress record's abort flag.
 */
#include "imaging/formats/ietgafil.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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

// 17 characters plus the terminating zero make 18 bytes, which after two 4-byte offsets fill the
// 26-byte footer exactly.
constexpr char kSignature[] = "TRUEVISION-XFILE.";
constexpr int kExtensionSize = 495;

// The run-length types are the plain ones plus 8, which is why the reader can use type & 7 for the
// kind of picture and type >= 9 for compression.
bool ValidType(int t) {
  return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11;
}
bool ValidDepth(int d) {
  return d == 1 || d == 4 || d == 8 || d == 15 || d == 16 || d == 24 || d == 32;
}

// Five bits to eight, the low bits repeating the high ones (31 is 255).
uint8_t Expand5(int v) {
  // V must already be masked to 0..31; 16 gives 128 | 4 = 132.
  return static_cast<uint8_t>(v << 3 | v >> 2);
}

// ---- Dates: days since 1899-12-30 with the time as a fraction

using namespace std::chrono;

// The calendar date is checked here but the time is not, so the caller must have bounded h, mi and
// s.
double DateOf(int y, int mo, int d, int h, int mi, int s) {
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  // A day such as 31 April passes the caller's simple range test and is caught here. The caller
  // drops any negative result, which also drops real dates before 1899-12-30.
  if (!ymd.ok()) return -1;
  // 25569 is the day number of 1970-01-01, where sys_days starts counting; noon on that day gives
  // 25569.5.
  const int64_t days = sys_days(ymd).time_since_epoch().count() + 25569;
  return static_cast<double>(days) + (h * 3600 + mi * 60 + s) / 86400.0;
}

void SplitDate(double date, int& y, int& mo, int& d, int& h, int& mi, int& s) {
  // Rounding down rather than towards zero keeps the time fraction non-negative for dates before
  // day 0: -0.25 becomes day -1 and 18:00.
  const int64_t whole = static_cast<int64_t>(std::floor(date));
  const year_month_day ymd{sys_days{days{whole - 25569}}};
  y = static_cast<int>(ymd.year());
  mo = static_cast<int>(static_cast<unsigned>(ymd.month()));
  d = static_cast<int>(static_cast<unsigned>(ymd.day()));
  int secs = static_cast<int>(std::lround((date - whole) * 86400.0));
  // A fraction just under a full day can round to 86400 seconds; the clamp holds it at 23:59:59
  // instead of giving hour 24.
  secs = std::clamp(secs, 0, 86399);
  h = secs / 3600;
  mi = secs / 60 % 60;
  s = secs % 60;
}

// ---- Reading

// Past the end of the data every byte reads 0; the reader knows it ran short.
class ByteReader : public TByteReader {
 public:
  using TByteReader::TByteReader;
  uint8_t Byte() {
    const int c = Get();
    return c < 0 ? 0 : static_cast<uint8_t>(c);
  }
  void Bytes(uint8_t* out, int n) { TByteReader::Bytes(out, n); }
  bool ShortData() const { return Ended(); }
};

// The colour of each pixel value: 256 entries, or 65,536 for the 16-bit
// values of a colour-mapped picture.
struct Palette {
  // Must stay declared before alpha, whose initialiser takes its length from color.size().
  std::vector<TRGB> color;
  std::vector<uint8_t> alpha;
  bool hasAlpha = false;
  explicit Palette(int entries) : color(static_cast<size_t>(entries)), alpha(color.size(), 255) {}
  int Size() const { return static_cast<int>(color.size()); }
};

// One pixel of Depth bits (8 and more) into B, G, R and alpha.
void DecodePixel(const uint8_t* p, int depth, const Palette& map, bool mapped, bool grey, TRGB& c,
                 uint8_t& a) {
  a = 255;
  switch (depth) {
    case 8:
      if (mapped) {
        c = map.color[p[0]];
        a = map.alpha[p[0]];
      } else {
        c = TRGB{p[0], p[0], p[0]};
      }
      break;
    case 15:
    case 16: {
      const int w = U16(p);
      if (grey) {
        c = TRGB{p[0], p[0], p[0]};  // a grey level and its alpha
        a = p[1];
      } else if (mapped) {
        c = map.color[w];
        a = map.alpha[w];
      } else {
        // Blue sits in the lowest five bits, then green, then red. The top bit is dropped, so the
        // pixel stays opaque.
        c = TRGB{Expand5(w & 31), Expand5((w >> 5) & 31), Expand5((w >> 10) & 31)};
      }
      break;
    }
    case 24:
      c = TRGB{p[0], p[1], p[2]};
      break;
    case 32:
      c = TRGB{p[0], p[1], p[2]};
      a = p[3];
      break;
    default:
      c = TRGB{};
  }
}

// The header stays as raw bytes and its fields are picked out by offset, because the 16-bit field
// at offset 3 would not survive the padding of an ordinary struct.
struct TgaHeader {
  uint8_t raw[18];
  int idLength() const { return raw[0]; }
  int mapType() const { return raw[1]; }
  int type() const { return raw[2]; }
  int mapFirst() const { return U16(raw + 3); }
  int mapLength() const { return U16(raw + 5); }
  int mapEntry() const { return raw[7]; }
  int width() const { return U16(raw + 12); }
  int height() const { return U16(raw + 14); }
  int depth() const { return raw[16]; }
  int descriptor() const { return raw[17]; }
};

// Fills the metadata when a footer is found at the very end of the stream. Every early return
// leaves the defaults set by the caller in place, and the stream position is left wherever the
// last read ended, so the caller must restore it.
void ReadExtensionArea(platform::TStream& s, int64_t start, TIOParamsVals& p) {
  const int64_t size = s.Size() - start;
  if (size < 26 + 18) return;
  uint8_t foot[26];
  s.SetPosition(start + size - 26);
  if (s.Read(foot, 26) != 26 || std::memcmp(foot + 8, kSignature, 17) != 0) return;
  const uint32_t offset = U32(foot);
  // An offset below 18 would point into the header; this also covers 0. The sum is made in 64 bits
  // so that a huge offset cannot wrap round and pass.
  if (offset < 18 || int64_t(offset) + kExtensionSize > size) return;
  uint8_t e[kExtensionSize];
  s.SetPosition(start + offset);
  if (s.Read(e, kExtensionSize) != kExtensionSize) return;
  // Stops at the first zero or after N bytes, so a field that fills its space without a terminator
  // does not run into the next one.
  auto text = [&](int at, int n) {
    const char* c = reinterpret_cast<const char*>(e + at);
    return std::string(c, strnlen(c, n));
  };
  p.TgaAuthor = text(2, 41);
  p.TgaJobName = text(379, 41);
  const int mo = U16(e + 367), d = U16(e + 369), y = U16(e + 371);
  const int h = U16(e + 373), mi = U16(e + 375), sec = U16(e + 377);
  // A zero month, day or year counts as no date. The time must be bounded here because DateOf does
  // not check it.
  if (mo && d && y && y < 2500 && mo < 13 && d < 32 && h < 24 && mi < 60 && sec < 60) {
    const double date = DateOf(y, mo, d, h, mi, sec);
    if (date >= 0) p.TgaDate = date;
  }
  p.TgaBackground = TRGB{e[473], e[472], e[471]};
  // Stored as numerator and denominator. A zero in either means the value is not given and the
  // default stays; 22000 over 10000 gives a gamma of 2.2 in the next line.
  if (U16(e + 474) && U16(e + 476)) p.TgaAspectRatio = double(U16(e + 474)) / U16(e + 476);
  if (U16(e + 478) && U16(e + 480)) p.TgaGamma = double(U16(e + 478)) / U16(e + 480);
}

}  // namespace

// The format has no signature at its start, so the test rests on type, depth, map flag and a
// non-empty size all being plausible together.
bool IsTgaStream(platform::TStream& stream) {
  const int64_t p = stream.Position();
  TgaHeader h;
  const int64_t got = stream.Read(h.raw, 18);
  stream.SetPosition(p);
  return got == 18 && ValidType(h.type()) && ValidDepth(h.depth()) && h.mapType() < 2 &&
         h.width() != 0 && h.height() != 0;
}

void ReadTgaStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly, bool ignoreAlpha) {
  const int64_t start = stream.Position();
  params.Damaged = false;
  params.TgaAuthor.clear();
  params.TgaJobName.clear();
  params.TgaBackground = TRGB{};
  params.TgaAspectRatio = 1.0;
  params.TgaGamma = 2.2;
  ReadExtensionArea(stream, start, params);
  // ReadExtensionArea may have moved to the end of the stream, while the header is read from the
  // beginning of the picture.
  stream.SetPosition(start);
  TgaHeader h;
  if (stream.Read(h.raw, 18) != 18 || !ValidType(h.type()) || !ValidDepth(h.depth()) ||
      h.mapType() > 1) {
    progress.Abort();
    return;
  }
  params.TgaXPos = U16(h.raw + 8);
  params.TgaYPos = U16(h.raw + 10);
  // Filled with zeros first, so a name cut short by the end of the data simply ends where the
  // bytes did.
  std::string id(static_cast<size_t>(h.idLength()), '\0');
  stream.Read(id.data(), h.idLength());
  params.TgaImageName = id.substr(0, strnlen(id.c_str(), id.size()));

  const int base = h.type() & 7;  // 1 mapped, 2 true colour, 3 grey
  const int depth = h.depth();
  // Mapped 15 and 16-bit pixels use their whole 16-bit value as index, so the table must cover
  // each possible one.
  Palette map(base == 1 && (depth == 15 || depth == 16) ? 65536 : 256);
  // Until a map says otherwise: three bits of red and green, two of blue.
  for (int i = 0; i < 256; ++i)
    map.color[i] = TRGB{static_cast<uint8_t>((i & 3) * 64 + 60),
                        static_cast<uint8_t>(((i >> 2) & 7) * 32 + 28),
                        static_cast<uint8_t>((i >> 5) * 32 + 28)};
  params.FreeColorMap();
  params.TgaGrayLevel = false;
  if (h.mapType() == 1) {
    // Rounds up to whole bytes: 15 and 16-bit entries take 2, 24-bit ones 3. An entry size of 0
    // gives 0 and is refused.
    const int entryBytes = (h.mapEntry() + 7) / 8;
    if (entryBytes < 1 || entryBytes > 4) {
      progress.Abort();
      return;
    }
    const int64_t mapBytes = int64_t(h.mapLength()) * entryBytes;
    // Checked against what remains before the buffer is allocated, and all stored entries are read
    // even if unused, so that the stream ends up at the first pixel.
    if (mapBytes > stream.Size() - stream.Position()) {
      progress.Abort();
      return;
    }
    std::vector<uint8_t> raw(static_cast<size_t>(mapBytes));
    if (stream.Read(raw.data(), mapBytes) != mapBytes) {
      progress.Abort();
      return;
    }
    // Entries beyond every value a pixel can hold are read past.
    const int end = std::min(h.mapFirst() + h.mapLength(), map.Size());
    // With first entry 250, length 10 and 256 colours, end is 256 and only k = 0 to 5 are stored.
    // A first entry beyond the table skips the loop altogether.
    for (int k = 0; h.mapFirst() + k < end; ++k) {
      const uint8_t* e = raw.data() + k * entryBytes;
      const int i = h.mapFirst() + k;
      if (entryBytes == 2) {
        const int w = U16(e);
        map.color[i] = TRGB{Expand5(w & 31), Expand5((w >> 5) & 31), Expand5((w >> 10) & 31)};
      } else if (entryBytes >= 3) {
        map.color[i] = TRGB{e[0], e[1], e[2]};
        if (entryBytes == 4) {
          map.alpha[i] = e[3];
          map.hasAlpha = true;
        }
      } else {
        map.color[i] = TRGB{e[0], e[0], e[0]};
      }
    }
    // The colour of each pixel value up to the map's last entry, so that
    // entry i is the colour of value i; nothing when no entry was stored.
    if (h.mapFirst() < end) params.ColorMap.assign(map.color.begin(), map.color.begin() + end);
  } else if (base == 1) {
    // A colour-mapped picture without its colours is no picture.
    progress.Abort();
    return;
  } else if (depth == 8) {
    for (int i = 0; i < 256; ++i) map.color[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    // WriteTgaStream looks at this flag for 8-bit output, so a grey picture written back with the
    // same record stays grey instead of gaining a colour map.
    params.TgaGrayLevel = true;
  }
  params.TgaCompressed = h.type() >= 9;
  const int w = h.width(), hh = h.height();
  params.Width = params.OriginalWidth = w;
  params.Height = params.OriginalHeight = hh;
  params.SetDpiX(DefaultDpiX);
  params.SetDpiY(DefaultDpiY);
  params.SetImageCount(1);
  switch (depth) {
    case 1:
      params.BitsPerSample = 1, params.SamplesPerPixel = 1;
      break;
    case 4:
    case 8:
      params.BitsPerSample = depth, params.SamplesPerPixel = 1;
      break;
    case 15:
    case 16:
      // The writer has no 15 or 16-bit form: with three samples per pixel this record leads it to
      // 24 bits, or 32 with an alpha plane.
      params.BitsPerSample = 5, params.SamplesPerPixel = 3;
      break;
    case 24:
      params.BitsPerSample = 8, params.SamplesPerPixel = 3;
      break;
    default:
      params.BitsPerSample = 8, params.SamplesPerPixel = 4;
  }
  // The record is complete here apart from Damaged, which only decoding can set. The bitmap has
  // not been touched, so it may be null for this kind of call.
  if (paramsOnly) return;
  // A run packet of two bytes gives at most 128 pixels: a header asking for
  // more than the rest of the file could give is refused before allocating.
  const int64_t left = stream.Size() - stream.Position();
  const bool rle = h.type() >= 9;
  // 128 pixels from two bytes is 64 per byte, and the added 1 leaves some slack: 10 bytes left
  // allow 704 pixels. Run-length data at 1 or 4 bits is refused because the row branches for those
  // depths copy packed bytes and do not unpack packets.
  if (!bitmap || !IEReadSizeAllowed(w, hh) || int64_t(w) * hh > (left + 1) * 64 ||
      (rle && (depth == 1 || depth == 4))) {
    progress.Abort();
    return;
  }
  const bool mono = depth == 1;
  if (!bitmap->Allocate(w, hh, mono ? ie1g : ie24RGB)) {
    progress.Abort();
    return;
  }
  // Decided by pixel format alone; the alpha bit count in the descriptor is not consulted.
  const bool wantAlpha =
      !ignoreAlpha && (depth == 32 || (map.hasAlpha && base == 1) || (base == 3 && depth == 16));
  std::vector<uint8_t> alphaRow(static_cast<size_t>(w), 255);
  TIEBitmap* alpha = wantAlpha ? bitmap->GetAlphaChannel() : nullptr;
  bool anyAlpha = false, anyNotOpaque = false;
  const bool mapped = base == 1;
  const int bytesPerPixel = (depth + 7) / 8;
  const bool topDown = h.descriptor() & 0x20, rightToLeft = h.descriptor() & 0x10;
  ByteReader in(stream);
  // A run or raw packet that passes the end of a row goes on in the next.
  int packetLeft = 0;
  // The packet state and runPixel live outside the row loop so that a packet left open at the end
  // of one row continues with the same pixel in the next.
  bool packetIsRun = false;
  uint8_t runPixel[4] = {};
  std::vector<uint8_t> raw(static_cast<size_t>(w) * bytesPerPixel + 4);
  IEProgressBegin(progress, hh);
  for (int r = 0; r < hh; ++r) {
    // Without the top-down bit the first stored row is the bottom one: with 10 rows, r = 0 goes to
    // y = 9.
    const int y = topDown ? r : hh - 1 - r;
    uint8_t* out = bitmap->GetScanline(y);
    if (mono) {
      in.Bytes(out, (w + 7) / 8);
    } else if (depth == 4) {
      in.Bytes(raw.data(), (w + 1) / 2);
      for (int x = 0; x < w; ++x) {
        // The left pixel of each pair is in the high four bits.
        const int i = (x & 1) ? raw[x >> 1] & 15 : raw[x >> 1] >> 4;
        reinterpret_cast<TRGB*>(out)[x] = map.color[i];
        alphaRow[x] = map.alpha[i];
      }
    } else {
      int x = 0;
      while (x < w) {
        const uint8_t* p;
        if (!rle) {
          in.Bytes(runPixel, bytesPerPixel);
          p = runPixel;
        } else {
          if (packetLeft == 0) {
            const uint8_t head = in.Byte();
            // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, 0x03 is 4
            // separate ones. Past the end of the data the head reads 0, a single raw pixel, so the
            // row still fills up and the loop ends.
            packetLeft = (head & 127) + 1;
            packetIsRun = head & 128;
            if (packetIsRun) in.Bytes(runPixel, bytesPerPixel);
          }
          if (!packetIsRun) in.Bytes(runPixel, bytesPerPixel);
          --packetLeft;
          p = runPixel;
        }
        TRGB c;
        uint8_t a;
        DecodePixel(p, depth, map, mapped, base == 3, c, a);
        reinterpret_cast<TRGB*>(out)[x] = c;
        alphaRow[x] = a;
        ++x;
      }
    }
    if (rightToLeft && !mono) {
      // Colours and alpha are turned round together, before the alpha row is copied out, so that
      // each alpha value stays with its pixel.
      std::reverse(reinterpret_cast<TRGB*>(out), reinterpret_cast<TRGB*>(out) + w);
      std::reverse(alphaRow.begin(), alphaRow.end());
    }
    if (alpha) {
      std::memcpy(alpha->GetScanline(y), alphaRow.data(), w);
      for (int x = 0; x < w; ++x) {
        anyAlpha |= alphaRow[x] != 0;
        anyNotOpaque |= alphaRow[x] != 255;
      }
    }
    if (IEProgressStep(progress, r + 1)) break;
  }
  if (in.ShortData()) params.Damaged = true;
  if (alpha) {
    // An alpha that is 0 everywhere was never meant as one; 255 everywhere
    // says nothing.
    if (!anyAlpha || !anyNotOpaque)
      bitmap->RemoveAlphaChannel(false, 0);
    else
      alpha->SetFull(false);
  }
}

// ---- Writing

namespace {

// Run-length codes of one row of N pixels of Size bytes.
void EncodeRow(const uint8_t* px, int n, int size, std::vector<uint8_t>& out) {
  auto same = [&](int a, int b) { return std::memcmp(px + a * size, px + b * size, size) == 0; };
  int i = 0;
  while (i < n) {
    int run = 1;
    while (i + run < n && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(128 | (run - 1)));
      out.insert(out.end(), px + i * size, px + (i + 1) * size);
      i += run;
      continue;
    }
    // A raw packet stops before a pair of equal pixels, leaving the pair to start a run on the
    // next pass, or at 128 pixels, the most its count can hold.
    int raw = 1;
    while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(static_cast<uint8_t>(raw - 1));
    out.insert(out.end(), px + i * size, px + (i + raw) * size);
    i += raw;
  }
}

uint8_t GrayLevel(TRGB c) {
  // The weights add up to 100, so white stays 255 and the result cannot exceed a byte.
  return static_cast<uint8_t>((21 * c.r + 71 * c.g + 8 * c.b) / 100);
}

}  // namespace

void WriteTgaStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, TIEBitmap* alpha) {
  // Width and height are stored in 16-bit header fields, hence the limit of 65535.
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0 || bitmap->Width() > 65535 ||
      bitmap->Height() > 65535) {
    progress.Abort();
    return;
  }
  // A reference to the caller's flag, not a copy: an abort raised anywhere is seen by the row
  // loop. AbortFlag must therefore point to a flag.
  bool& failed = *progress.AbortFlag;
  const int w = bitmap->Width(), h = bitmap->Height();
  // A plane of another size is ignored rather than treated as an error, because the row loop reads
  // it with the bitmap's width and height.
  if (alpha && (alpha->Width() != w || alpha->Height() != h)) alpha = nullptr;
  TIEBitmap* src = bitmap;
  TIEBitmap copy;
  int depth = 24;
  std::unique_ptr<TIEWriterPalette> palette;
  // One sample at 1, 4 or 8 bits selects these forms, and the alpha plane is then not written.
  if (params.SamplesPerPixel == 1 &&
      (params.BitsPerSample == 1 || params.BitsPerSample == 4 || params.BitsPerSample == 8)) {
    depth = params.BitsPerSample;
    if (depth == 1) {
      if (bitmap->PixelFormat() != ie1g) {
        TRGB dark, light;
        if (!ConvertTwoColorsTo1BitCopy(*bitmap, copy, dark, light))
          ConvertTo1BitThreshold(*bitmap, copy);
        src = &copy;
      }
    } else {
      palette = std::make_unique<TIEWriterPalette>(*bitmap, 1 << depth);
      params.ColorMap = palette->Colors();
      // The header announces exactly 16 or 256 entries, so the map is padded to that count even
      // when the picture uses fewer colours.
      params.ColorMap.resize(size_t(1) << depth);
    }
    // Cleared in the record as well, so that it matches what is written.
    if (depth != 8) params.TgaCompressed = false;
  } else {
    if (alpha) {
      depth = 32;
      params.TgaCompressed = false;
    }
    if (bitmap->PixelFormat() != ie24RGB) {
      if (!ConvertTo24Copy(*bitmap, copy)) {
        progress.Abort();
        return;
      }
      src = &copy;
    }
  }
  const bool gray8 = depth == 8 && params.TgaGrayLevel;
  const bool mapped = depth == 4 || (depth == 8 && !gray8);
  const bool rle = params.TgaCompressed && (depth == 8 || depth == 24);
  std::string name = params.TgaImageName.substr(0, 254);  // the length must fit its byte

  uint8_t head[18] = {};
  // The length includes the terminating zero, so an empty name still takes one byte; the reader
  // strips it again.
  head[0] = static_cast<uint8_t>(name.size() + 1);
  head[1] = mapped ? 1 : 0;
  // Compressed 8-bit mapped output gives 1 + 8 = 9, compressed true colour 10 and compressed grey
  // 11; a 1-bit picture is always 3.
  head[2] = static_cast<uint8_t>((mapped ? 1 : depth >= 24 ? 2 : 3) + (rle ? 8 : 0));
  if (mapped) {
    Put16(head + 5, 1 << depth);
    head[7] = 24;
  }
  Put16(head + 8, params.TgaXPos);
  Put16(head + 10, params.TgaYPos);
  Put16(head + 12, w);
  Put16(head + 14, h);
  head[16] = static_cast<uint8_t>(depth);
  // 0x20 marks the top row as first, matching the order of the row loop; the 8 is the number of
  // alpha bits in a 32-bit pixel.
  head[17] = static_cast<uint8_t>(0x20 | (depth == 32 ? 8 : 0));
  // Kept for the footer, whose offset is relative to this point.
  const int64_t start = stream.Position();
  WriteChecked(stream, failed, head, 18);
  WriteChecked(stream, failed, name.c_str(), static_cast<int64_t>(name.size()) + 1);
  if (mapped) {
    std::vector<uint8_t> table;
    for (const TRGB& c : params.ColorMap) table.insert(table.end(), {c.b, c.g, c.r});
    WriteChecked(stream, failed, table.data(), static_cast<int64_t>(table.size()));
  }
  // Packed rows round up to whole bytes: 5 pixels take 1 byte at 1 bit and 3 bytes at 4 bits.
  const int bytes = depth == 1 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : w * (depth / 8);
  std::vector<uint8_t> row(static_cast<size_t>(bytes) + 4), packed;
  IEProgressBegin(progress, h);
  for (int y = 0; y < h && !failed; ++y) {
    // The 4-bit branch ORs pixels into the row, so bits left from the previous row would mix with
    // the new ones.
    std::fill(row.begin(), row.end(), 0);
    if (depth == 1) {
      std::memcpy(row.data(), src->GetScanline(y), bytes);
    } else if (depth == 4 || depth == 8) {
      for (int x = 0; x < w; ++x) {
        const int i = palette->PixelIndex(x, y);
        if (depth == 4)
          row[x >> 1] |= static_cast<uint8_t>((x & 1) ? i : i << 4);
        else
          row[x] = gray8 ? GrayLevel(params.ColorMap[i]) : static_cast<uint8_t>(i);
      }
    } else {
      const uint8_t* in = src->GetScanline(y);
      if (depth == 24) {
        std::memcpy(row.data(), in, static_cast<size_t>(w) * 3);
      } else {
        const uint8_t* a = alpha->GetScanline(y);
        for (int x = 0; x < w; ++x) {
          std::memcpy(row.data() + x * 4, in + x * 3, 3);
          row[x * 4 + 3] = a[x];
        }
      }
    }
    if (rle) {
      packed.clear();
      EncodeRow(row.data(), w, depth / 8, packed);
      WriteChecked(stream, failed, packed.data(), static_cast<int64_t>(packed.size()));
    } else {
      WriteChecked(stream, failed, row.data(), bytes);
    }
    if (IEProgressStep(progress, y + 1)) break;
  }
  if (failed) return;

  uint8_t e[kExtensionSize] = {};
  Put16(e, kExtensionSize);
  // At most 40 characters go into a 41-byte field of a zeroed buffer, so the last byte remains as
  // terminator.
  std::strncpy(reinterpret_cast<char*>(e + 2), params.TgaAuthor.c_str(), 40);
  std::strncpy(reinterpret_cast<char*>(e + 379), params.TgaJobName.c_str(), 40);
  int y = 0, mo = 0, d = 0, hr = 0, mi = 0, s = 0;
  SplitDate(params.TgaDate, y, mo, d, hr, mi, s);
  // Otherwise the date fields stay zero, which ReadExtensionArea takes as no date.
  if (y > 0 && y < 2500) {
    Put16(e + 367, mo);
    Put16(e + 369, d);
    Put16(e + 371, y);
    Put16(e + 373, hr);
    Put16(e + 375, mi);
    Put16(e + 377, s);
  }
  e[471] = params.TgaBackground.r;
  e[472] = params.TgaBackground.g;
  e[473] = params.TgaBackground.b;
  // Scales to a fraction over 10000 and clamps to 16 bits: 2.2 becomes 22000, while 7.0 is capped
  // at 65535 and reads back as 6.5535.
  auto ratio = [](double v) { return static_cast<int>(std::clamp(v * 10000, 0.0, 65535.0)); };
  Put16(e + 474, ratio(params.TgaAspectRatio));
  Put16(e + 476, 10000);
  Put16(e + 478, ratio(params.TgaGamma));
  Put16(e + 480, 10000);
  // Must be taken before the extension area is written, as it is the offset of that area's first
  // byte.
  const int64_t extension = stream.Position() - start;
  WriteChecked(stream, failed, e, kExtensionSize);
  uint8_t foot[26] = {};
  Put32(foot, static_cast<uint32_t>(extension));
  // Copies the terminating zero too, which completes the 26 bytes; the reader compares only the 17
  // characters before it.
  std::memcpy(foot + 8, kSignature, 18);
  WriteChecked(stream, failed, foot, 26);
}

}  // namespace imaging

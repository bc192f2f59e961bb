#include "imaging/formats/pngfilt.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/ielimits.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

// Text chunks are read here rather than by libpng, which inflates each
// compressed one whole before anything can count it: 340 compressed texts in
// 100 KB inflate to 85 MB. Each text is kept as it is read, a compressed one
// inflated only as far as the total of kept text (keys included) allows;
// past the total the texts that follow are left out, and said so. Cameras,
// scanners and editors write dozens of texts of a few kilobytes, metadata
// packets of a few megabytes at most. Keys, and the texts of tEXt and zTXt
// chunks, are Latin-1 in the file and kept as UTF-8, as every string here
// is; each text keeps the kind of chunk it came from, for a save.
struct TextReader {
  // Bytes of key and text kept so far, and for each text the room of its
  // record: a million empty texts are no small thing either.
  size_t kept = 0;
  static constexpr size_t kTextRoom = 64;
  int seen = 0, leftOut = 0, damaged = 0;
  std::vector<uint8_t> window = std::vector<uint8_t>(size_t{1} << 16);
};

bool IsTextChunk(const png_byte* name) {
  return std::memcmp(name, "tEXt", 4) == 0 || std::memcmp(name, "zTXt", 4) == 0 ||
         std::memcmp(name, "iTXt", 4) == 0;
}

enum class TextRead { Kept, Damaged, PastTotal };

// The bytes N bytes of Latin-1 take as UTF-8.
size_t Utf8SizeOfLatin1(const uint8_t* d, size_t n) {
  size_t size = n;
  for (size_t i = 0; i < n; ++i) size += d[i] >> 7;
  return size;
}

// Appends N bytes to Out, Latin-1 ones as UTF-8, else as they are.
void AppendText(std::string& out, const uint8_t* d, size_t n, bool latin1) {
  if (!latin1) {
    out.append(reinterpret_cast<const char*>(d), n);
    return;
  }
  // Runs of ASCII are appended whole: a text of many megabytes, nearly all
  // ASCII, then costs a copy rather than a growth check for every byte.
  size_t i = 0;
  while (i < n) {
    size_t end = i;
    while (end < n && d[end] < 0x80) ++end;
    out.append(reinterpret_cast<const char*>(d + i), end - i);
    if (end == n) break;
    out += static_cast<char>(0xC0 | d[end] >> 6);
    out += static_cast<char>(0x80 | (d[end] & 0x3F));
    i = end + 1;
  }
}

// Inflates a zlib stream onto Out while Out stays within Room bytes.
TextRead InflateText(TextReader& t, const uint8_t* data, size_t size, size_t room, bool latin1,
                     std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = t.window.data();
    z.avail_out = static_cast<uInt>(t.window.size());
    r = inflate(&z, Z_NO_FLUSH);
    const size_t got = t.window.size() - z.avail_out;
    const size_t grows = latin1 ? Utf8SizeOfLatin1(t.window.data(), got) : got;
    if (grows > room - out.size()) {
      inflateEnd(&z);
      return TextRead::PastTotal;
    }
    AppendText(out, t.window.data(), got, latin1);
  }
  inflateEnd(&z);
  return r == Z_STREAM_END ? TextRead::Kept : TextRead::Damaged;
}

// The key, text and kind of a tEXt, zTXt or iTXt chunk (iTXt's language
// and translated key are not kept), when they fit in Room bytes.
TextRead ParseText(TextReader& t, const png_unknown_chunk& c, size_t room, std::string& key,
                   std::string& text, TPngTextKind& kind) {
  const auto* d = c.data;
  const size_t n = c.size;
  const auto* z =
      d ? static_cast<const uint8_t*>(std::memchr(d, 0, std::min<size_t>(n, 80))) : nullptr;
  if (!z || z == d) return TextRead::Damaged;
  key.clear();
  AppendText(key, d, static_cast<size_t>(z - d), true);
  if (key.size() > room) return TextRead::PastTotal;
  room -= key.size();
  size_t at = static_cast<size_t>(z - d) + 1;
  kind = TPngTextKind::tEXt;
  if (std::memcmp(c.name, "zTXt", 4) == 0) {
    if (at >= n || d[at] != 0) return TextRead::Damaged;
    kind = TPngTextKind::zTXt;
    ++at;
  } else if (std::memcmp(c.name, "iTXt", 4) == 0) {
    if (at + 2 > n || d[at + 1] != 0) return TextRead::Damaged;
    kind = d[at] != 0 ? TPngTextKind::iTXtCompressed : TPngTextKind::iTXt;
    at += 2;
    for (int field = 0; field < 2; ++field) {  // language, translated key
      const void* end = at < n ? std::memchr(d + at, 0, n - at) : nullptr;
      if (!end) return TextRead::Damaged;
      at = static_cast<size_t>(static_cast<const uint8_t*>(end) - d) + 1;
    }
  }
  const bool latin1 = kind == TPngTextKind::tEXt || kind == TPngTextKind::zTXt;
  text.clear();
  if (kind == TPngTextKind::zTXt || kind == TPngTextKind::iTXtCompressed)
    return InflateText(t, d + at, n - at, room, latin1, text);
  if ((latin1 ? Utf8SizeOfLatin1(d + at, n - at) : n - at) > room) return TextRead::PastTotal;
  AppendText(text, d + at, n - at, latin1);
  return TextRead::Kept;
}

int ReadTextChunk(png_structp png, png_unknown_chunkp chunk);

// libpng's errors jump back to the phase that called into libpng; nothing is
// thrown through libpng's frames.
struct ReadContext {
  png_structp png = nullptr;
  png_infop info = nullptr;
  platform::TStream* stream = nullptr;
  TIEBitmap* bitmap = nullptr;
  TIOParamsVals* params = nullptr;
  TIEProgressRecord* progress = nullptr;
  int passes = 1;
  int channels = 0;
  int height = 0, width = 0;
  size_t rowBytes = 0;
  bool interlaced = false;
  // 1-bit palette pictures, and 1-bit grey ones with a transparent level,
  // are expanded here: libpng leaves 1-bit rows packed.
  bool palette1 = false;
  TRGB colors1[2] = {};
  uint8_t alpha1[2] = {255, 255};
  bool hasAlpha1 = false;
  std::vector<uint8_t> buffer;
  TextReader texts;
  // Every row is decoded: a fault found after it spoils the file, not the
  // picture.
  bool rowsRead = false;
};

void ReadError(png_structp png, png_const_charp) {
  auto* r = static_cast<ReadContext*>(png_get_error_ptr(png));
  if (!r->rowsRead) r->progress->Abort();
  png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp) {}

int ReadTextChunk(png_structp png, png_unknown_chunkp chunk) {
  // Other chunks are passed over unkept; an unknown critical one is
  // libpng's to refuse.
  if (!IsTextChunk(chunk->name)) return (chunk->name[0] & 0x20) ? 1 : 0;
  auto* r = static_cast<ReadContext*>(png_get_user_chunk_ptr(png));
  TextReader& t = r->texts;
  ++t.seen;
  if (t.leftOut > 0) {
    ++t.leftOut;
    return 1;
  }
  // Nothing is thrown through libpng's frames: a failure is libpng's error.
  try {
    std::string key, text;
    TPngTextKind kind = TPngTextKind::tEXt;
    const size_t room = kPngTextBytes - std::min(kPngTextBytes, t.kept + TextReader::kTextRoom);
    switch (ParseText(t, *chunk, room, key, text, kind)) {
      case TextRead::Kept:
        t.kept += TextReader::kTextRoom + key.size() + text.size();
        r->params->PngTextKeys.Add(key);
        r->params->PngTextValues.AddObject(text, PngTextKindTag(kind));
        break;
      case TextRead::PastTotal:
        ++t.leftOut;
        break;
      case TextRead::Damaged:  // passed over, and said so with the picture
        ++t.damaged;
        break;
    }
  } catch (...) {
    return -1;
  }
  return 1;
}

void ReadData(png_structp png, png_bytep data, png_size_t length) {
  auto* r = static_cast<ReadContext*>(png_get_io_ptr(png));
  int64_t got = 0;
  try {
    got = r->stream->Read(data, static_cast<int64_t>(length));
  } catch (...) {
    got = -1;
  }
  if (got != static_cast<int64_t>(length)) png_error(png, "short read");
  // A chunk header (length, then four letters): a chunk cannot be longer
  // than what the stream still holds. libpng would otherwise allocate and
  // clear a buffer of the forged length before finding the data missing.
  if (length == 8) {
    auto letter = [](png_byte c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (letter(data[4]) && letter(data[5]) && letter(data[6]) && letter(data[7])) {
      const uint32_t n =
          uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
      int64_t remaining = 0;
      try {
        remaining = r->stream->Size() - r->stream->Position();
      } catch (...) {
        remaining = INT64_MAX;
      }
      if (static_cast<int64_t>(n) > remaining) png_error(png, "chunk longer than the data");
    }
  }
}

bool HeaderPhase(ReadContext& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r, ReadData);
  // Sizes beyond these are refused by libpng before anything is allocated.
  png_set_user_limits(r.png, 1u << 24, 1u << 24);
  // Texts come to ReadTextChunk, and profiles are passed over unread: what
  // libpng would inflate of its own is nothing this reader uses. A chunk
  // libpng keeps is no longer than the stream holds (ReadData).
  static const png_byte kOurs[] = "tEXt\0zTXt\0iTXt\0iCCP";
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kOurs, 4);
  png_set_read_user_chunk_fn(r.png, &r, ReadTextChunk);
  png_set_chunk_malloc_max(r.png, 0x7FFFFFFF);
  png_set_chunk_cache_max(r.png, 0);
  png_read_info(r.png, r.info);
  return true;
}

bool UpdatePhase(ReadContext& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  r.passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  r.channels = png_get_channels(r.png, r.info);
  r.rowBytes = png_get_rowbytes(r.png, r.info);
  return true;
}

bool RowsPhase(ReadContext& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  TIEBitmap& bmp = *r.bitmap;
  const int w = r.width, h = r.height;
  const bool viaBuffer = r.channels == 4 || r.palette1;
  int count = 0;
  r.progress->Value = -1;
  for (int pass = 0; pass < r.passes; ++pass) {
    for (int y = 0; y < h; ++y) {
      if (viaBuffer) {
        uint8_t* src = r.buffer.data() + (r.interlaced ? r.rowBytes * y : 0);
        png_read_row(r.png, src, nullptr);
        // Rows are split on the last pass only when interlaced: earlier
        // passes leave holes that later ones fill.
        if (!r.interlaced || pass == r.passes - 1) {
          uint8_t* out = bmp.GetScanline(y);
          if (r.channels == 4) {
            uint8_t* a = bmp.GetAlphaChannel()->GetScanline(y);
            for (int x = 0; x < w; ++x) {
              out[x * 3] = src[x * 4];
              out[x * 3 + 1] = src[x * 4 + 1];
              out[x * 3 + 2] = src[x * 4 + 2];
              a[x] = src[x * 4 + 3];
            }
            out = bmp.GetScanline(y);
          } else {
            uint8_t* a = r.hasAlpha1 ? bmp.GetAlphaChannel()->GetScanline(y) : nullptr;
            out = bmp.GetScanline(y);
            for (int x = 0; x < w; ++x) {
              const int i = (src[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
              reinterpret_cast<TRGB*>(out)[x] = r.colors1[i];
              if (a) a[x] = r.alpha1[i];
            }
          }
        }
      } else {
        png_read_row(r.png, bmp.GetScanline(y), nullptr);
      }
      ++count;
      if (r.progress->OnProgress) {
        const int per = static_cast<int>(count * r.progress->Step);
        if (per != r.progress->Value && per < 100) {
          r.progress->Value = per;
          r.progress->OnProgress(r.progress->Sender, per);
        }
      }
      if (r.progress->Aborted()) return true;
    }
  }
  return true;
}

bool EndPhase(ReadContext& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  // With the picture's own record: libpng passes over every chunk
  // unlooked-at without one, texts after the image data too.
  png_read_end(r.png, r.info);
  return true;
}

int DpiOf(png_uint_32 ppm, int unit, int fallback) {
  const int dpi =
      unit == PNG_RESOLUTION_METER ? static_cast<int>(std::nearbyint(ppm * 2.54 / 100)) : 0;
  return dpi != 0 ? dpi : fallback;
}

}  // namespace

namespace {

// One object per kind, never freed, so that the lists may hold them.
platform::TObject* KindTags() {
  static platform::TObject tags[4];
  return tags;
}

}  // namespace

platform::TObject* PngTextKindTag(TPngTextKind kind) {
  return &KindTags()[static_cast<int>(kind)];
}

bool PngTextKindOf(const platform::TObject* tag, TPngTextKind& kind) {
  for (int i = 0; i < 4; ++i)
    if (tag == &KindTags()[i]) {
      kind = static_cast<TPngTextKind>(i);
      return true;
    }
  return false;
}

bool IsPngStream(platform::TStream& stream) {
  const int64_t p = stream.Position();
  uint8_t b[8] = {};
  const int64_t got = stream.Read(b, 8);
  stream.SetPosition(p);
  return got >= 4 && b[0] == 137 && b[1] == 80 && b[2] == 78 && b[3] == 71;
}

void ReadPngStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                   TIEProgressRecord& progress, bool paramsOnly) {
  ReadContext r;
  r.stream = &stream;
  r.bitmap = bitmap;
  r.params = &params;
  r.progress = &progress;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, ReadError, Warning);
  if (r.png) r.info = png_create_info_struct(r.png);
  if (!r.png || !r.info) {
    png_destroy_read_struct(r.png ? &r.png : nullptr, nullptr, nullptr);
    progress.Abort();
    return;
  }
  bool ok = false;
  params.PngTextKeys.Clear();
  params.PngTextValues.Clear();
  try {
    ok = HeaderPhase(r);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    if (ok) {
      png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, &interlace, nullptr,
                   nullptr);
      png_colorp plte = nullptr;
      int nPlte = 0;
      png_get_PLTE(r.png, r.info, &plte, &nPlte);
      png_color_16p bkgd = nullptr;
      if (png_get_bKGD(r.png, r.info, &bkgd) && bkgd) {
        // The chunk's values are samples of the file's own depth (or a
        // palette index): scale them to 8 bits.
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
          if (bkgd->index < nPlte)
            params.PngBackground =
                TRGB{plte[bkgd->index].blue, plte[bkgd->index].green, plte[bkgd->index].red};
        } else {
          auto to8 = [&](int v) {
            if (depth == 16) return static_cast<uint8_t>(v >> 8);
            const int max = (1 << depth) - 1;
            return static_cast<uint8_t>(std::min(v, max) * 255 / max);
          };
          if (colorType & PNG_COLOR_MASK_COLOR)
            params.PngBackground = TRGB{to8(bkgd->blue), to8(bkgd->green), to8(bkgd->red)};
          else
            params.PngBackground = TRGB{to8(bkgd->gray), to8(bkgd->gray), to8(bkgd->gray)};
        }
      }
      const bool native = params.NativePixelFormat && (depth == 8 || depth == 16) &&
                          (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_PALETTE);
      if (native) {
        if (depth == 16) png_set_swap(r.png);
      } else if (depth > 1) {
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
        if (depth == 16) png_set_strip_16(r.png);
        if (depth < 8) png_set_packing(r.png);
        if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
        png_set_bgr(r.png);
        if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
      }
      ok = UpdatePhase(r);
      if (ok) {
        r.width = static_cast<int>(width);
        r.height = static_cast<int>(height);
        r.interlaced = interlace != PNG_INTERLACE_NONE;
        params.SetImageCount(1);
        params.Width = params.OriginalWidth = r.width;
        params.Height = params.OriginalHeight = r.height;
        params.BitsPerSample = depth;
        switch (colorType) {
          case PNG_COLOR_TYPE_RGB:
            params.SamplesPerPixel = 3;
            break;
          case PNG_COLOR_TYPE_GRAY_ALPHA:
            params.SamplesPerPixel = 2;
            break;
          case PNG_COLOR_TYPE_RGB_ALPHA:
            params.SamplesPerPixel = 4;
            break;
          default:
            params.SamplesPerPixel = 1;
        }
        png_uint_32 rx = 0, ry = 0;
        int unit = -1;
        png_get_pHYs(r.png, r.info, &rx, &ry, &unit);
        params.SetDpiX(DpiOf(rx, unit, DefaultDpiX));
        params.SetDpiY(DpiOf(ry, unit, DefaultDpiY));
        params.FreeColorMap();
        if (colorType == PNG_COLOR_TYPE_PALETTE)
          for (int i = 0; i < nPlte; ++i)
            params.ColorMap.push_back(TRGB{plte[i].blue, plte[i].green, plte[i].red});
        params.PngInterlaced = r.interlaced;

        if (!paramsOnly) {
          params.Damaged = false;
          params.LeftOut.clear();
          TIEPixelFormat format = ie24RGB;
          if (depth == 1 && colorType == PNG_COLOR_TYPE_GRAY)
            format = ie1g;
          else if (native && colorType == PNG_COLOR_TYPE_PALETTE)
            format = ie8p;
          else if (native && depth == 8)
            format = ie8g;
          else if (native)
            format = ie16g;
          png_bytep trans = nullptr;
          int nTrans = 0;
          png_color_16p transColor = nullptr;
          const bool hasTrns =
              png_get_tRNS(r.png, r.info, &trans, &nTrans, &transColor) & PNG_INFO_tRNS;
          if (depth == 1 && colorType == PNG_COLOR_TYPE_PALETTE) {
            r.palette1 = true;
            // Indexes beyond a short palette read black.
            for (int i = 0; i < 2 && i < params.ColorMapCount(); ++i)
              r.colors1[i] = params.ColorMap[i];
            for (int i = 0; hasTrns && trans && i < 2 && i < nTrans; ++i) r.alpha1[i] = trans[i];
          } else if (depth == 1 && colorType == PNG_COLOR_TYPE_GRAY && hasTrns && transColor) {
            r.palette1 = true;
            r.colors1[1] = TRGB{255, 255, 255};
            r.alpha1[transColor->gray & 1] = 0;
          }
          r.hasAlpha1 = r.palette1 && (r.alpha1[0] != 255 || r.alpha1[1] != 255);
          if (r.palette1) format = ie24RGB;
          const bool viaBuffer = r.channels == 4 || r.palette1;
          // Deflate expands data at most about 1032 times: a header asking
          // for more rows than the rest of the file could hold is refused
          // before the picture is allocated.
          int64_t left = INT64_MAX;
          try {
            left = stream.Size() - stream.Position();
          } catch (...) {
          }
          const int64_t rawRow = (int64_t(r.width) * depth * params.SamplesPerPixel + 7) / 8 + 1;
          if (!bitmap || !IEReadSizeAllowed(r.width, r.height) || rawRow * r.height / 1032 > left ||
              (viaBuffer && r.interlaced &&
               static_cast<int64_t>(r.rowBytes) * r.height > IEMaxReadPixels * 4) ||
              !bitmap->Allocate(r.width, r.height, format)) {
            progress.Abort();
          } else {
            if (format == ie8p) {
              bitmap->SetPaletteCount(256);
              for (int i = 0; i < params.ColorMapCount() && i < 256; ++i)
                bitmap->SetPaletteEntry(i, params.ColorMap[i]);
              bitmap->PaletteUsed = 1 << depth;
            }
            progress.Step = 100.0 / (static_cast<double>(r.height) * r.passes);
            if (r.channels == 4 || r.hasAlpha1) bitmap->GetAlphaChannel()->SetFull(false);
            if (viaBuffer)
              r.buffer.assign(r.interlaced ? r.rowBytes * r.height : r.rowBytes + 1, 0);
            else if (r.interlaced)
              // Later passes fill the holes of earlier ones inside each row.
              for (int y = 0; y < r.height; ++y)
                std::memset(bitmap->GetScanline(y), 0, bitmap->RowLen());
            if (!RowsPhase(r)) progress.Abort();
            r.rowsRead = !progress.Aborted();
            // What follows the image data (a stray byte, a chunk cut short,
            // no end chunk) spoils no row: the picture stands, read in part.
            if (r.rowsRead && !EndPhase(r)) params.Damaged = true;
            const std::string seen = " of " + std::to_string(r.texts.seen);
            if (r.texts.leftOut > 0)
              params.LeftOut = std::to_string(r.texts.leftOut) + seen +
                               " texts left out: they pass the " +
                               std::to_string(kPngTextBytes >> 20) + " MB of text kept";
            if (r.texts.damaged > 0)
              params.LeftOut += (params.LeftOut.empty() ? "" : "; ") +
                                std::to_string(r.texts.damaged) + seen +
                                " texts left out: they are damaged";
            if (!params.LeftOut.empty()) params.Damaged = true;
          }
        }
      }
    }
  } catch (...) {
    progress.Abort();
  }
  if (!ok) progress.Abort();
  png_destroy_read_struct(&r.png, &r.info, nullptr);
}

}  // namespace imaging

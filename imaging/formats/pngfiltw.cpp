// The PNG writer (the reader is in pngfilt.cpp).
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iepalette.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

enum class RowKind { Palette, RGBA, RGB, Gray16, Gray8, GrayLow, Gray1 };

// Bytes left as they are when the vector grows: a band's buffer is sized
// for the worst case, and clearing it would touch every page of a buffer
// the compressed band mostly leaves unused.
template <class T>
struct TUncleared : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TUncleared<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using TBandBytes = std::vector<uint8_t, TUncleared<uint8_t>>;

struct PngWriteContext {
  png_structp png = nullptr;
  png_infop info = nullptr;
  platform::TStream* stream = nullptr;
  bool* abortFlag = nullptr;
  TIEBitmap* src = nullptr;
  TIEBitmap* alpha = nullptr;
  TIOParamsVals* params = nullptr;
  TIEProgressRecord* progress = nullptr;
  TIEWriterPalette* palette = nullptr;
  bool transparentEntry = false;
  RowKind kind = RowKind::RGB;
  int depth = 8, colorType = PNG_COLOR_TYPE_RGB;
  std::vector<png_color> plte;
  std::vector<uint8_t> row;
  // Prepared before libpng is called: nothing with a destructor may be made
  // where libpng can jump.
  std::vector<std::string> keys, values;
  std::vector<png_text> text;
  // The rows of a large picture, gathered for the threads that compress its
  // bands, and the compressed bands waiting for their turn.
  std::unique_ptr<TRowTable> srcRows, alphaRows;
  std::vector<TBandBytes> bands;
  std::vector<uLong> bandChecks, bandLengths;
};

void WriteError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWriteContext*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    WriteChecked(*w->stream, failed, data, static_cast<int64_t>(length));
  } catch (...) {
    failed = true;
  }
  if (failed) *w->abortFlag = true;
}

void Flush(png_structp) {}

// UTF-8 Text as Latin-1 into Out; false when Text holds a character
// Latin-1 has not, or is no UTF-8.
bool Latin1Of(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // Two bytes, C2 or C3 then a continuation byte, hold U+0080 to U+00FF.
    if ((c != 0xC2 && c != 0xC3) || i + 1 == text.size() ||
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80)
      return false;
    out += static_cast<char>((c & 0x03) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F));
  }
  return true;
}

uint8_t Level(TRGB c) {
  return static_cast<uint8_t>((c.r * 77 + c.g * 150 + c.b * 29) >> 8);
}

void BuildRow(PngWriteContext& w, int y, png_bytep& out) {
  TIEBitmap& s = *w.src;
  const int width = s.Width();
  uint8_t* row = w.row.data();
  out = row;
  switch (w.kind) {
    case RowKind::Palette:
      for (int x = 0; x < width; ++x) {
        const int i = w.palette->RGBToIndex(s.GetPixelRGB(x, y));
        if (w.transparentEntry)
          row[x] = w.alpha->GetScanline(y)[x] == 255 ? static_cast<uint8_t>(i + 1) : 0;
        else
          row[x] = static_cast<uint8_t>(i);
      }
      break;
    case RowKind::RGBA: {
      const uint8_t* in = s.GetScanline(y);
      for (int x = 0; x < width; ++x) {
        row[x * 4] = in[x * 3];
        row[x * 4 + 1] = in[x * 3 + 1];
        row[x * 4 + 2] = in[x * 3 + 2];
      }
      const uint8_t* a = w.alpha->GetScanline(y);
      for (int x = 0; x < width; ++x) row[x * 4 + 3] = a[x];
      break;
    }
    case RowKind::RGB:
    case RowKind::Gray1:
      out = s.GetScanline(y);
      break;
    case RowKind::Gray16:
      // Big-endian 16-bit samples: the picture's true 16 bits when it has
      // them, else the 8-bit level spread over the full range.
      if (s.PixelFormat() == ie16g) {
        const uint8_t* in = s.GetScanline(y);
        for (int x = 0; x < width; ++x) {
          row[x * 2] = in[x * 2 + 1];
          row[x * 2 + 1] = in[x * 2];
        }
      } else {
        for (int x = 0; x < width; ++x) row[x * 2] = row[x * 2 + 1] = Level(s.GetPixelRGB(x, y));
      }
      break;
    case RowKind::Gray8:
      for (int x = 0; x < width; ++x) row[x] = Level(s.GetPixelRGB(x, y));
      break;
    case RowKind::GrayLow:
      // One sample a byte, packed by libpng to the file's depth.
      for (int x = 0; x < width; ++x) row[x] = Level(s.GetPixelRGB(x, y)) >> (8 - w.depth);
      break;
  }
}

// ---- Large pictures: bands of rows filtered and deflated on every core

// About a megabyte of filtered rows a band, whatever the thread count, so
// that the file does not depend on it.
int BandRows(size_t lineBytes) {
  return static_cast<int>(std::max<size_t>(1, (size_t(1) << 20) / lineBytes));
}

// The filter byte of PngFilter 0, 1 and 2: none, sub and Paeth.
int FilterType(int pngFilter) {
  return pngFilter == 1 ? 1 : pngFilter == 2 ? 4 : 0;
}

// Picture rows in the file's sample order, one at a time: red, green, blue
// (and alpha from the plane), as libpng's BGR transform would hand them on.
void FileRow(const PngWriteContext& w, int y, int bpp, uint8_t* out) {
  const int width = w.src->Width();
  const uint8_t* in = w.srcRows->Row(y);
  for (int x = 0; x < width; ++x) {
    out[x * bpp] = in[x * 3 + 2];
    out[x * bpp + 1] = in[x * 3 + 1];
    out[x * bpp + 2] = in[x * 3];
  }
  if (bpp == 4) {
    const uint8_t* a = w.alphaRows->Row(y);
    for (int x = 0; x < width; ++x) out[x * 4 + 3] = a[x];
  }
}

// Line := the filter byte and Row filtered against the row above (Prev,
// zeros above the first row).
void FilterRow(int type, int bpp, size_t n, const uint8_t* row, const uint8_t* prev,
               uint8_t* line) {
  line[0] = static_cast<uint8_t>(type);
  uint8_t* out = line + 1;
  switch (type) {
    case 1:
      for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(row[i] - (i >= size_t(bpp) ? row[i - bpp] : 0));
      break;
    case 4:
      for (size_t i = 0; i < n; ++i) {
        const int a = i >= size_t(bpp) ? row[i - bpp] : 0, b = prev[i];
        const int c = i >= size_t(bpp) ? prev[i - bpp] : 0;
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<uint8_t>(row[i] - pred);
      }
      break;
    default:
      std::memcpy(out, row, n);
  }
}

// Band := the raw deflate data of rows First..Last - 1, ended by a flush to
// a byte boundary (the last band by the stream's end), which lets the bands
// follow one another in one stream. The filtered rows just before the band
// are its dictionary, so it compresses as if it had never been cut off.
void DeflateBand(const PngWriteContext& w, int first, int last, int bpp, TBandBytes& band,
                 uLong& check, uLong& length) {
  const size_t n = size_t(w.src->Width()) * bpp;
  const int type = FilterType(w.params->PngFilter);
  std::vector<uint8_t> row(n), prev(n, 0), line(n + 1);
  z_stream z{};
  const int level = std::clamp(w.params->PngCompression, 0, 9);
  // libpng's own choice: filtered rows compress better as filtered data.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, type == 0 ? Z_DEFAULT_STRATEGY : Z_FILTERED) !=
      Z_OK)
    throw std::bad_alloc();
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  const int window = 1 << 15;
  const int before = std::min(first, static_cast<int>((window + n) / (n + 1)));
  std::vector<uint8_t> dictionary;
  for (int y = first - before; y < first; ++y) {
    if (y > 0 && y == first - before) FileRow(w, y - 1, bpp, prev.data());
    FileRow(w, y, bpp, row.data());
    FilterRow(type, bpp, n, row.data(), prev.data(), line.data());
    dictionary.insert(dictionary.end(), line.begin(), line.end());
    std::swap(row, prev);
  }
  if (!dictionary.empty()) {
    const size_t keep = std::min(dictionary.size(), size_t(window));
    deflateSetDictionary(&z, dictionary.data() + dictionary.size() - keep, uInt(keep));
  }
  band.resize(deflateBound(&z, uLong((n + 1) * (last - first))) + 16);
  z.next_out = band.data();
  z.avail_out = uInt(band.size());
  check = adler32(0, nullptr, 0);
  length = 0;
  for (int y = first; y < last; ++y) {
    FileRow(w, y, bpp, row.data());
    FilterRow(type, bpp, n, row.data(), prev.data(), line.data());
    std::swap(row, prev);
    check = adler32(check, line.data(), uInt(line.size()));
    length += uLong(line.size());
    z.next_in = line.data();
    z.avail_in = uInt(line.size());
    const bool end = y + 1 == last;
    const int flush = !end ? Z_NO_FLUSH : last == w.src->Height() ? Z_FINISH : Z_SYNC_FLUSH;
    // The bound holds the whole band: one call consumes each line.
    const int r = deflate(&z, flush);
    if (r != Z_OK && r != Z_STREAM_END) throw platform::EInvalidGraphic("Error on creating PNG");
  }
  band.resize(band.size() - z.avail_out);
}

// The two bytes that open the zlib stream, with the level's flags as zlib
// itself would set them.
std::array<uint8_t, 2> ZlibHeader(int level) {
  const int flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  int header = (0x78 << 8) | (flags << 6);
  header += 31 - header % 31;
  return {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header & 0xFF)};
}

// Large pictures of 8-bit colour rows, not interlaced, with one filter for
// every row, are written in bands; the others row by row through libpng.
bool WritesInBands(const PngWriteContext& w) {
  if (w.params->PngInterlaced || (w.kind != RowKind::RGB && w.kind != RowKind::RGBA) ||
      w.depth != 8 || w.params->PngFilter < 0 || w.params->PngFilter > 2)
    return false;
  const size_t line = size_t(w.src->Width()) * (w.kind == RowKind::RGBA ? 4 : 3) + 1;
  return w.src->Height() > BandRows(line);
}

// Deflates the bands of the picture (a few per thread at a time) and writes
// each as an IDAT chunk in order. Nothing here may be left to libpng's jump
// with a destructor pending: the containers live in the context, and the
// threads have ended before libpng is called.
bool WriteBands(PngWriteContext& w) {
  const int bpp = w.kind == RowKind::RGBA ? 4 : 3;
  const int height = w.src->Height();
  const int rows = BandRows(size_t(w.src->Width()) * bpp + 1);
  const int count = (height + rows - 1) / rows;
  const int workers = PassWorkers(w.src, w.alpha, count);
  w.srcRows = std::make_unique<TRowTable>(w.src, true);
  if (w.alpha) w.alphaRows = std::make_unique<TRowTable>(w.alpha, true);
  const std::array<uint8_t, 2> header = ZlibHeader(std::clamp(w.params->PngCompression, 0, 9));
  png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IDAT"), header.data(), header.size());
  uLong check = adler32(0, nullptr, 0);
  w.progress->Step = 100.0 / height;
  for (int b0 = 0; b0 < count; b0 += 2 * workers) {
    const int group = std::min(2 * workers, count - b0);
    w.bands.resize(size_t(group));
    w.bandChecks.assign(size_t(group), 0);
    w.bandLengths.assign(size_t(group), 0);
    RunRowBands(group, workers,
                [&](int k, int) {
                  const int first = (b0 + k) * rows;
                  DeflateBand(w, first, std::min(first + rows, height), bpp, w.bands[size_t(k)],
                              w.bandChecks[size_t(k)], w.bandLengths[size_t(k)]);
                },
                {});
    for (int k = 0; k < group; ++k) {
      png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IDAT"), w.bands[size_t(k)].data(),
                      w.bands[size_t(k)].size());
      check = adler32_combine(check, w.bandChecks[size_t(k)], z_off_t(w.bandLengths[size_t(k)]));
    }
    const int done = std::min(height, (b0 + group) * rows);
    const int per = static_cast<int>(done * w.progress->Step);
    if (w.progress->OnProgress && per < 100) w.progress->OnProgress(w.progress->Sender, per);
    if (w.progress->Aborted()) return true;
  }
  const uint8_t trailer[4] = {uint8_t(check >> 24), uint8_t(check >> 16), uint8_t(check >> 8),
                              uint8_t(check)};
  png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IDAT"), trailer, 4);
  png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

bool WritePhase(PngWriteContext& w) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  TIOParamsVals& p = *w.params;
  TIEBitmap& s = *w.src;
  const int width = s.Width(), height = s.Height();
  png_set_write_fn(w.png, &w, WriteData, Flush);
  png_set_IHDR(w.png, w.info, width, height, w.depth, w.colorType,
               p.PngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!w.plte.empty()) {
    png_set_PLTE(w.png, w.info, w.plte.data(), static_cast<int>(w.plte.size()));
    if (w.transparentEntry) {
      png_byte t = 0;
      png_set_tRNS(w.png, w.info, &t, 1, nullptr);
    }
  }
  png_set_pHYs(w.png, w.info, static_cast<png_uint_32>(std::nearbyint(p.DpiX * 100 / 2.54)),
               static_cast<png_uint_32>(std::nearbyint(p.DpiY * 100 / 2.54)), PNG_RESOLUTION_METER);
  switch (p.PngFilter) {
    case 0:
      png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
      break;
    case 1:
      png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
      break;
    case 2:
      png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
      break;
    default:
      break;
  }
  png_color_16 bk{};
  const TRGB bg = p.PngBackground;
  if (w.palette && w.colorType == PNG_COLOR_TYPE_PALETTE) {
    bk.index = static_cast<png_byte>(w.palette->RGBToIndex(bg) + (w.transparentEntry ? 1 : 0));
    png_set_bKGD(w.png, w.info, &bk);
  } else if (w.colorType & PNG_COLOR_MASK_COLOR) {
    bk.red = static_cast<png_uint_16>(bg.r * 257 >> (w.depth == 16 ? 0 : 8));
    bk.green = static_cast<png_uint_16>(bg.g * 257 >> (w.depth == 16 ? 0 : 8));
    bk.blue = static_cast<png_uint_16>(bg.b * 257 >> (w.depth == 16 ? 0 : 8));
    png_set_bKGD(w.png, w.info, &bk);
  } else {
    // A grey background in the file's own sample range.
    const int max = (1 << w.depth) - 1;
    bk.gray = static_cast<png_uint_16>(Level(bg) * max / 255);
    png_set_bKGD(w.png, w.info, &bk);
  }
  png_set_compression_level(w.png, std::clamp(p.PngCompression, 0, 9));
  const int nText = static_cast<int>(w.text.size());
  if (nText > 0) png_set_text(w.png, w.info, w.text.data(), nText);
  png_write_info(w.png, w.info);
  if (WritesInBands(w)) return WriteBands(w);
  if (w.colorType & PNG_COLOR_MASK_COLOR) png_set_bgr(w.png);
  if (w.depth < 8 && w.kind != RowKind::Gray1) png_set_packing(w.png);
  const int passes = png_set_interlace_handling(w.png);
  w.progress->Step = 100.0 / (static_cast<double>(passes) * height);
  int count = 0;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) {
      png_bytep out = nullptr;
      BuildRow(w, y, out);
      png_write_row(w.png, out);
      ++count;
      const int per = static_cast<int>(count * w.progress->Step);
      if (w.progress->OnProgress && per < 100) w.progress->OnProgress(w.progress->Sender, per);
      if (w.progress->Aborted()) return true;
    }
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

void WritePngStream(platform::TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                    TIEProgressRecord& progress, TIEBitmap* alpha) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    progress.Abort();
    return;
  }
  if (params.SamplesPerPixel == 1 && params.BitsPerSample != 1 && params.BitsPerSample != 8 &&
      params.BitsPerSample != 16 && params.BitsPerSample != 2 && params.BitsPerSample != 4)
    params.BitsPerSample = 8;
  if (alpha && (alpha->Width() != bitmap->Width() || alpha->Height() != bitmap->Height()))
    alpha = nullptr;
  if (alpha) {
    alpha->UpdateFull();
    if (alpha->Full()) alpha = nullptr;
  }

  PngWriteContext w;
  w.stream = &stream;
  w.abortFlag = progress.AbortFlag;
  w.params = &params;
  w.progress = &progress;
  w.alpha = alpha;
  std::unique_ptr<TIEBitmap> temp;
  std::unique_ptr<TIEWriterPalette> palette;
  TIEBitmap* src = bitmap;
  const bool oneSample = params.SamplesPerPixel == 1;
  if (oneSample && params.BitsPerSample == 1) {
    if (bitmap->PixelFormat() != ie1g) {
      temp = std::make_unique<TIEBitmap>();
      TRGB dark, light;
      if (!ConvertTwoColorsTo1BitCopy(*bitmap, *temp, dark, light))
        ConvertTo1BitThreshold(*bitmap, *temp);
      src = temp.get();
    }
    w.kind = RowKind::Gray1;
    w.depth = 1;
    w.colorType = PNG_COLOR_TYPE_GRAY;
  } else {
    if (bitmap->PixelFormat() == ie1g || bitmap->PixelFormat() == ie32f ||
        bitmap->PixelFormat() == ieCMYK || bitmap->PixelFormat() == ieRGB48 ||
        bitmap->PixelFormat() == ieCIELab || bitmap->PixelFormat() == ie32RGB ||
        (!oneSample && bitmap->PixelFormat() != ie24RGB)) {
      temp = std::make_unique<TIEBitmap>();
      if (!ConvertTo24Copy(*bitmap, *temp)) {
        progress.Abort();
        return;
      }
      src = temp.get();
    }
    if (!oneSample) {
      w.kind = alpha ? RowKind::RGBA : RowKind::RGB;
      w.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
      w.depth = 8;
    } else if (alpha) {
      const int n = std::min(1 << params.BitsPerSample, 255);
      palette = std::make_unique<TIEWriterPalette>(*src, n);
      w.transparentEntry = true;
      w.depth = 8;
      w.colorType = PNG_COLOR_TYPE_PALETTE;
      w.kind = RowKind::Palette;
      const TRGB bg = params.PngBackground;
      w.plte.push_back(png_color{bg.r, bg.g, bg.b});
      for (const TRGB& c : palette->Colors()) w.plte.push_back(png_color{c.r, c.g, c.b});
    } else {
      w.depth = params.BitsPerSample;
      if (src->IsGrayScale() || src->PixelFormat() == ie16g || src->PixelFormat() == ie8g) {
        w.colorType = PNG_COLOR_TYPE_GRAY;
        w.kind = w.depth == 16 ? RowKind::Gray16 : w.depth == 8 ? RowKind::Gray8 : RowKind::GrayLow;
      } else {
        if (w.depth == 16) w.depth = 8;
        // A palette of the file's depth holds at most 2^depth colours.
        palette = std::make_unique<TIEWriterPalette>(*src, 1 << w.depth);
        w.colorType = PNG_COLOR_TYPE_PALETTE;
        w.kind = RowKind::Palette;
        for (const TRGB& c : palette->Colors()) w.plte.push_back(png_color{c.r, c.g, c.b});
      }
    }
  }
  w.src = src;
  w.palette = palette.get();
  // Keys are Latin-1 in every kind of text chunk; a text goes back into
  // the kind it was read from, and one Latin-1 cannot hold into iTXt,
  // whose texts are UTF-8.
  const int nText = std::min(params.PngTextKeys.Count(), params.PngTextValues.Count());
  w.text.resize(nText);
  for (int i = 0; i < nText; ++i) {
    const std::string key = params.PngTextKeys.Strings(i);
    std::string latin1;
    if (!Latin1Of(key, latin1))
      throw platform::EInvalidGraphic("Error on creating PNG: the text key \"" + key +
                                      "\" has characters a PNG key cannot hold");
    w.keys.push_back(latin1);
    const std::string value = params.PngTextValues.Strings(i);
    TPngTextKind kind = TPngTextKind::tEXt;
    const bool known = PngTextKindOf(params.PngTextValues.Objects(i), kind);
    const bool compressed =
        known && (kind == TPngTextKind::zTXt || kind == TPngTextKind::iTXtCompressed);
    if ((!known || kind == TPngTextKind::tEXt || kind == TPngTextKind::zTXt) &&
        Latin1Of(value, latin1)) {
      w.text[i].compression = compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
      w.values.push_back(latin1);
    } else {
      w.text[i].compression = compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
      w.values.push_back(value);
      w.text[i].itxt_length = value.size();
    }
  }
  for (int i = 0; i < nText; ++i) {
    w.text[i].key = w.keys[i].data();
    w.text[i].text = w.values[i].data();
    w.text[i].text_length = w.values[i].size();
  }
  w.row.assign(static_cast<size_t>(src->Width()) * 8 + 16, 0);
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, WriteError, IgnoreWarning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.png || !w.info) {
    png_destroy_write_struct(w.png ? &w.png : nullptr, nullptr);
    throw platform::EInvalidGraphic("Error on creating PNG");
  }
  bool ok = false;
  try {
    ok = WritePhase(w);
  } catch (...) {
    png_destroy_write_struct(&w.png, &w.info);
    throw;
  }
  png_destroy_write_struct(&w.png, &w.info);
  if (!ok) throw platform::EInvalidGraphic("Error on creating PNG");
}

}  // namespace imaging

// The PNG writer (the reader is in pngfilt.cpp).
#include <png.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iepalette.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

enum class RowKind { Palette, RGBA, RGB, Gray16, Gray8, GrayLow, Gray1 };

struct WriteContext {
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
};

void WriteError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void Warning(png_structp, png_const_charp) {}

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<WriteContext*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    WriteChecked(*w->stream, failed, data, static_cast<int64_t>(length));
  } catch (...) {
    failed = true;
  }
  if (failed) *w->abortFlag = true;
}

void Flush(png_structp) {}

uint8_t Level(TRGB c) {
  return static_cast<uint8_t>((c.r * 77 + c.g * 150 + c.b * 29) >> 8);
}

void BuildRow(WriteContext& w, int y, png_bytep& out) {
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

bool WritePhase(WriteContext& w) {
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

  WriteContext w;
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
  const int nText = std::min(params.PngTextKeys.Count(), params.PngTextValues.Count());
  for (int i = 0; i < nText; ++i) {
    w.keys.push_back(params.PngTextKeys.Strings(i));
    w.values.push_back(params.PngTextValues.Strings(i));
  }
  w.text.resize(nText);
  for (int i = 0; i < nText; ++i) {
    w.text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    w.text[i].key = w.keys[i].data();
    w.text[i].text = w.values[i].data();
    w.text[i].text_length = w.values[i].size();
  }
  w.row.assign(static_cast<size_t>(src->Width()) * 8 + 16, 0);
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, WriteError, Warning);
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

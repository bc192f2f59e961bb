// Pixel-format conversion of TIEBitmap: SetPixelFormat, ConvertInPlace and
// ConvertFrom, one tight loop per row for each pair of formats.
#include "imaging/core/ieutils_Convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/iequantizer.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/core/ieutils_Threshold.h"
#include "platform/Graphics.h"

namespace imaging {

// Rewrites the pixels of a bitmap from one format into another. A change in place moves the old
// storage into a temporary bitmap, allocates the new layout and lets ConvertFrom fill it row by
// row; a bitmap held by the framework takes a separate path that knows a few pairs. ConvertFrom
// works directly where HasDirectRule agrees, and otherwise turns the source itself into ie24RGB
// and starts again. The grey, colour and dither row helpers do the shared arithmetic, steered by
// the target's BWConversion, palette, BlackValue and WhiteValue.
void (*IEResampleBitmap24Hook)(TIEBitmap*, TIEBitmap*, int) = nullptr;
void (*IEResampleGray8Hook)(TIEBitmap*, TIEBitmap*, int) = nullptr;
void (*IEResample1BitHook)(TIEBitmap*, TIEBitmap*, int) = nullptr;
void (*IEStretchBWToGrayHook)(TIEBitmap*, int, int, TIEBitmap*, int, int) = nullptr;

// The largest channel becomes the fourth byte and the three channels are scaled against it, so
// 0x804000 (128, 64, 0) gives 255, 127, 0, 128. The fourth byte therefore grows with brightness.
TCMYK RGBToCMYKPlain(uint32_t color) {
  const int r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
  // The 1 in the list keeps the divisor above zero; black comes out as 0, 0, 0, 1.
  const int k = std::max({r, g, b, 1});
  return TCMYK{static_cast<uint8_t>(r * 255 / k), static_cast<uint8_t>(g * 255 / k),
               static_cast<uint8_t>(b * 255 / k), static_cast<uint8_t>(k)};
}
// ConvertFrom and the fill patterns both call through this pointer, so a replacement takes effect
// in both. It must never be set to null, as neither caller tests it.
TCMYK (*RGBToCMYKProc)(uint32_t) = RGBToCMYKPlain;

const uint8_t IEDitherMatrix[64] = {
    0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,  //
    12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,  //
    3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,  //
    15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

namespace {

// Float samples outside 0..1 (or NaN) would make the integer conversion
// undefined; they are limited to the range instead.
inline int FloatTo(float v, int scale) {
  // The negated test also catches NaN, because any comparison with NaN is false; writing v <= 0
  // would let NaN reach the cast.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return scale;
  // The product is truncated, not rounded: 0.5 on a scale of 255 gives 127.
  return static_cast<int>(static_cast<double>(v) * scale);
}

inline int WeightsGray(int r, int g, int b) {
  // The weights count as percentages; the result stays within 0..255 only while they add up to
  // 100.
  return (r * GrayWeightRed + g * GrayWeightGreen + b * GrayWeightBlue) / 100;
}

inline uint16_t Gray16(int r, int g, int b) {
  // The factors add up to 257000, so the step from 8 to 16 bits is part of the division: white
  // gives 255 * 257000 / 1000 = 65535. The largest sum, 65535000, still fits an int.
  return static_cast<uint16_t>((r * 54484 + g * 183241 + b * 19275) / 1000);
}

inline float Rec709(int r, int g, int b) {
  // The three factors add up to 1, so dividing by 255 maps white to 1.0 and black to 0.0.
  return static_cast<float>((r * 0.2126 + g * 0.7152 + b * 0.0722) / 255);
}

inline void ReadWord(const uint8_t* p, uint16_t& v) {
  // Copied as bytes because a pointer into a row need not be aligned for a wider type; the helpers
  // below do the same.
  std::memcpy(&v, p, 2);
}
inline void WriteWord(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, 2);
}
inline void WriteFloat(uint8_t* p, float v) {
  std::memcpy(p, &v, 4);
}
inline float ReadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// Tells ConvertFrom whether it can handle the pair itself. Refused pairs go through ie24RGB, so
// ie24RGB must stay accepted for every target: otherwise the second call of ConvertFrom would be
// refused again and recurse without end.
bool HasDirectRule(TIEPixelFormat s, TIEPixelFormat d) {
  switch (s) {
    case ie1g:
    case ie8p:
    case ie8g:
    case ie16g:
    case ie32f:
      return d != ieCMYK && d != ieCIELab;
    case ie24RGB:
      return true;
    case ieCMYK:
    case ieCIELab:
      return d == ie24RGB || d == ie32RGB;
    case ieRGB48:
      // ie8p is left out because the quantizer step in ConvertFrom starts from ie24RGB only.
      return d != ieCMYK && d != ieCIELab && d != ie8p;
    case ie32RGB:
      return d == ie24RGB;
    default:
      return false;
  }
}

// Grey levels 0..255 of one source row (the sources that have a grey rule).
void GrayRow(TIEPixelFormat sf, const uint8_t* s, int w, const TRGB* pal, uint8_t* out) {
  // Out needs room for w bytes, and pal is read for ie8p only, where it must cover the indices in
  // the row. HasDirectRule keeps the formats that end in the default case away from the grey
  // targets.
  switch (sf) {
    case ie1g:
      for (int x = 0; x < w; ++x) out[x] = GetBit(s, x) ? 255 : 0;
      break;
    case ie8p:
      for (int x = 0; x < w; ++x) {
        const TRGB c = pal[s[x]];
        out[x] = static_cast<uint8_t>(WeightsGray(c.r, c.g, c.b));
      }
      break;
    case ie8g:
      std::memcpy(out, s, w);
      break;
    case ie16g:
      // The second byte of a sample is its high byte, so 0x80FF gives 128.
      for (int x = 0; x < w; ++x) out[x] = s[x * 2 + 1];
      break;
    case ie24RGB: {
      const int wr = GrayWeightRed, wg = GrayWeightGreen, wb = GrayWeightBlue;
      for (int x = 0; x < w; ++x, s += 3)
        out[x] = static_cast<uint8_t>((s[2] * wr + s[1] * wg + s[0] * wb) / 100);
      break;
    }
    case ie32f:
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(FloatTo(ReadFloat(s + x * 4), 255));
      break;
    case ieRGB48:
      for (int x = 0; x < w; ++x) {
        uint16_t r, g, b;
        ReadWord(s + x * 6, r);
        ReadWord(s + x * 6 + 2, g);
        ReadWord(s + x * 6 + 4, b);
        // Weighing just the high bytes keeps the sum in the 8-bit range that the percentage
        // weights expect.
        out[x] = static_cast<uint8_t>(WeightsGray(r >> 8, g >> 8, b >> 8));
      }
      break;
    default:
      std::memset(out, 0, w);
      break;
  }
}

// Colours of one source row; ie16g uses the display range of Target when
// it has one.
void RGBRow(TIEPixelFormat sf, const uint8_t* s, int w, const TRGB* pal, TRGB* out, double black,
            double white) {
  // The results lie in memory as blue, green, red, the byte order of an ie24RGB row. That is why
  // one case is a plain memcpy and why ConvertFrom can pass a target row as out.
  switch (sf) {
    case ie1g:
      for (int x = 0; x < w; ++x) {
        const uint8_t v = GetBit(s, x) ? 255 : 0;
        out[x] = TRGB{v, v, v};
      }
      break;
    case ie8p:
      for (int x = 0; x < w; ++x) out[x] = pal[s[x]];
      break;
    case ie8g:
      for (int x = 0; x < w; ++x) out[x] = TRGB{s[x], s[x], s[x]};
      break;
    case ie16g:
      // Equal limits mean that no display range is set; the test also keeps the division below
      // from dividing by zero.
      if (white != black) {
        const int lo = static_cast<int>(black), hi = static_cast<int>(white);
        for (int x = 0; x < w; ++x) {
          uint16_t v;
          ReadWord(s + x * 2, v);
          // With black 1000 and white 3000 a sample of 2000 gives 1000 / 2000 * 255 = 127. Black
          // may lie above white, which inverts the picture: both differences turn negative and
          // their quotient stays positive, hence the min and max around the limits.
          const int c = std::clamp<int>(v, std::min(lo, hi), std::max(lo, hi));
          const uint8_t g =
              static_cast<uint8_t>(std::clamp((c - lo) / (white - black) * 255, 0.0, 255.0));
          out[x] = TRGB{g, g, g};
        }
      } else {
        for (int x = 0; x < w; ++x) out[x] = TRGB{s[x * 2 + 1], s[x * 2 + 1], s[x * 2 + 1]};
      }
      break;
    case ie24RGB:
      std::memcpy(out, s, static_cast<size_t>(w) * 3);
      break;
    case ie32f:
      for (int x = 0; x < w; ++x) {
        const uint8_t v = static_cast<uint8_t>(FloatTo(ReadFloat(s + x * 4), 255));
        out[x] = TRGB{v, v, v};
      }
      break;
    case ieCMYK:
      for (int x = 0; x < w; ++x) {
        TCMYK c;
        std::memcpy(&c, s + x * 4, 4);
        CMYKToRGBProc(c, out[x]);
      }
      break;
    case ieRGB48:
      for (int x = 0; x < w; ++x)
        out[x] = TRGB{s[x * 6 + 5], s[x * 6 + 3], s[x * 6 + 1]};  // high bytes, stored R, G, B
      break;
    case ieCIELab:
      for (int x = 0; x < w; ++x) {
        TCIELab lab;
        std::memcpy(&lab, s + x * 3, 3);
        out[x] = CIELabToRGB(lab);
      }
      break;
    case ie32RGB:
      for (int x = 0; x < w; ++x) out[x] = TRGB{s[x * 4], s[x * 4 + 1], s[x * 4 + 2]};
      break;
    default:
      std::memset(static_cast<void*>(out), 0, static_cast<size_t>(w) * 3);
      break;
  }
}

// Sets a bit where the grey level, reduced to 0..63, is above the matrix entry for the pixel's
// place in an 8 by 8 tile. At x 1, y 0 the entry is 48: grey 200 gives 50 and sets the bit, grey
// 192 gives 48 and does not.
void DitherRow(const uint8_t* gray, int w, int y, uint8_t* d) {
  // The loop only sets bits, so the row has to start out as zeros.
  std::memset(d, 0, (w + 7) / 8);
  const uint8_t* column = IEDitherMatrix + (y & 7);
  for (int x = 0; x < w; ++x)
    if (column[(x & 7) * 8] < (gray[x] >> 2)) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

}  // namespace

void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
  if (format == GetPixelFormat()) return;
  ConvertInPlace(format);
}

// ConvertFrom needs two separate bitmaps, so the old pixels move to temp while this object keeps
// its settings, such as BWConversion, and receives new storage. Temp may itself be turned into
// ie24RGB on the way, which does no harm because it is dropped at the end.
void TIEBitmap::ConvertInPlace(TIEPixelFormat format) {
  // Moving the storage aside and converting it back would lose the pixels
  // when there is nothing to convert.
  if (format == GetPixelFormat()) return;
  if (location_ == ieTBitmap) {
    ConvertTBitmapInPlace(format);
    return;
  }
  TIEBitmap temp;
  MoveStorageTo(&temp);
  temp.isAlpha_ = isAlpha_;
  needsRealloc_ = true;
  if (!Allocate(temp.width_, temp.height_, format)) {
    // The picture stays as it was rather than being lost.
    temp.MoveStorageTo(this);
    return;
  }
  if (temp.pixelFormat_ != ieNone) ConvertFrom(&temp);
}

// Handles an empty bitmap, 1-bit to ie24RGB, 24-bit to ie1g and 24-bit to ie8g; another pair
// returns with nothing changed.
void TIEBitmap::ConvertTBitmapInPlace(TIEPixelFormat format) {
  platform::TBitmap* tb = tbitmap_;
  if (!tb) return;
  const int w = tb->Width(), h = tb->Height();
  if (w == 0 || h == 0) {
    if (format == ie1g) tb->SetPixelFormat(platform::pf1bit);
    if (format == ie24RGB) tb->SetPixelFormat(platform::pf24bit);
    if (format != ie1g && format != ie24RGB) return;
  } else if (tb->PixelFormat() == platform::pf1bit && format == ie24RGB) {
    // The bits are saved first because the rows have a different layout once the bitmap is 24-bit.
    std::vector<uint8_t> bits(static_cast<size_t>(RowLength(w, 1, 8)) * h);
    const int rl = RowLength(w, 1, 8);
    for (int y = 0; y < h; ++y) std::memcpy(bits.data() + y * rl, tb->ScanLine(y), rl);
    tb->SetPixelFormat(platform::pf24bit);
    for (int y = 0; y < h; ++y) {
      uint8_t* d = tb->ScanLine(y);
      for (int x = 0; x < w; ++x)
        std::memset(d + x * 3, GetBit(bits.data() + y * rl, x) ? 255 : 0, 3);
    }
  } else if (tb->PixelFormat() == platform::pf24bit && format == ie1g) {
    TIEBitmap wrapped;
    wrapped.AttachTBitmap(tb, false);
    TIEBitmap bw;
    bw.BWConversion = BWConversion;
    bw.location_ = ieMemory;
    // The result is built in memory before the framework bitmap changes its format, so a failed
    // allocation leaves the picture as it was.
    if (!bw.Allocate(w, h, ie1g)) return;
    bw.ConvertFrom(&wrapped);
    tb->SetPixelFormat(platform::pf1bit);
    const int rl = RowLength(w, 1, 8);
    for (int y = 0; y < h; ++y) std::memcpy(tb->ScanLine(y), bw.GetScanline(y), rl);
  } else if (tb->PixelFormat() == platform::pf24bit && format == ie8g) {
    TIEBitmap mem;
    mem.location_ = ieMemory;
    mem.AssignImage(this);
    mem.SetPixelFormat(ie8g);
    AssignImage(&mem);
  } else {
    return;
  }
  // The size, format fields and row cache describe the framework bitmap and have to be renewed
  // after its format has changed.
  width_ = tb->Width();
  height_ = tb->Height();
  SetFormatFields(format);
  BuildRowCache();
}

// The target must already be allocated in the wanted format and in the size of the source; a size
// mismatch returns without a word. The source can be altered: see the step through ie24RGB.
void TIEBitmap::ConvertFrom(TIEBitmap* source) {
  if (!source || source == this || location_ == ieTBitmap) return;
  const int w = GetWidth(), h = GetHeight();
  if (w != source->GetWidth() || h != source->GetHeight()) return;
  const TIEPixelFormat sf = source->GetPixelFormat(), df = pixelFormat_;
  // A source of the target's own format is copied as it stands: the caller
  // asked for its pixels, and rows left unwritten would hand on whatever the
  // storage held before.
  if (sf == df && sf != ieNone && w > 0 && h > 0) {
    CopyRowsFrom(*source);
    source->CopyPaletteTo(this);
  }
  if (sf != df && sf != ieNone && df != ieNone && w > 0 && h > 0) {
    if (!HasDirectRule(sf, df)) {
      // This changes the caller's source for good, not a copy. The format test stops the recursion
      // when that conversion did not succeed.
      source->ConvertInPlace(ie24RGB);
      if (source->GetPixelFormat() == ie24RGB) ConvertFrom(source);
      return;
    }
    // Both modes are saved here and put back after the loop; the steps below that hand over to
    // another routine restore them earlier.
    const uint8_t saveSrc = source->Access, saveDst = Access;
    source->Access = iefbRead;
    Access = iefbWrite;
    const TRGB* pal = source->GetPaletteBuffer();
    std::vector<TRGB> grayPal;
    if (sf == ie8p && !pal) {
      // A paletted source without a palette still needs 256 entries, so that a byte index in the
      // row loop stays inside the table.
      grayPal.resize(256);
      pal = grayPal.data();
    }
    std::vector<uint8_t> gray(static_cast<size_t>(w));
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    bool done = false;
    if (df == ie1g && BWConversion == 1) {
      // The threshold routine gets both bitmaps with their own Access modes, as does the quantizer
      // further down.
      Access = saveDst;
      source->Access = saveSrc;
      if (sf == ieRGB48) source->ConvertInPlace(ie24RGB);
      ThresholdRowsTo1Bit(source, this, -1, {});
      done = true;
    } else if (df == ie1g && BWConversion != 0) {
      done = true;  // no rule: nothing is written
    } else if (df == ie8p && sf == ie24RGB) {
      Access = saveDst;
      QuantizeTo8p(source, this, std::clamp<int>(PaletteUsed, 1, 256));
      done = true;
    }
    if (df == ie8p && (sf == ie8g || sf == ie16g || sf == ie32f)) {
      // The grey level is stored as the index, so entry i has to be the grey i for the picture to
      // look right. An existing palette is overwritten but not resized, hence the limit by
      // paletteCount_.
      if (!palette_) SetPaletteCount(256);
      for (int i = 0; i < paletteCount_ && i < 256; ++i)
        palette_[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    if (df == ie8p && sf == ie1g) {
      if (!palette_) SetPaletteCount(256);
      palette_[0] = TRGB{0, 0, 0};
      palette_[1] = TRGB{255, 255, 255};
    }
    const TIEPixelFormat src = sf == ieRGB48 && source->GetPixelFormat() == ie24RGB ? ie24RGB : sf;
    for (int y = 0; y < h && !done; ++y) {
      const uint8_t* s = source->GetScanline(y);
      uint8_t* d = GetScanline(y);
      // A row that cannot be reached ends the conversion; the rows already written stay, and the
      // Access modes are still restored below.
      if (!s || !d) break;
      switch (df) {
        case ie1g:
          GrayRow(src, s, w, pal, gray.data());
          DitherRow(gray.data(), w, y, d);
          break;
        case ie8g:
          GrayRow(src, s, w, pal, d);
          break;
        case ie8p:
          if (src == ie1g)
            for (int x = 0; x < w; ++x) d[x] = GetBit(s, x) ? 1 : 0;
          else
            GrayRow(src, s, w, pal, d);
          break;
        case ie16g:
          for (int x = 0; x < w; ++x) {
            uint16_t v = 0;
            switch (src) {
              case ie1g:
                v = GetBit(s, x) ? 65535 : 0;
                break;
              case ie8p:
                v = Gray16(pal[s[x]].r, pal[s[x]].g, pal[s[x]].b);
                break;
              case ie8g:
                // Multiplying by 257 repeats the byte in both halves: 128 becomes 0x8080 and 255
                // becomes 65535, which a plain shift by 8 would not reach.
                v = static_cast<uint16_t>(s[x] * 257);
                break;
              case ie24RGB:
                v = Gray16(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]);
                break;
              case ie32f:
                v = static_cast<uint16_t>(FloatTo(ReadFloat(s + x * 4), 65535));
                break;
              case ieRGB48: {
                uint16_t r, g, b;
                ReadWord(s + x * 6, r);
                ReadWord(s + x * 6 + 2, g);
                ReadWord(s + x * 6 + 4, b);
                // The factors add up to 1000, so full white stays at 65535.
                v = static_cast<uint16_t>((r * 212 + g * 713 + b * 75) / 1000);
                break;
              }
              default:
                break;
            }
            WriteWord(d + x * 2, v);
          }
          break;
        case ie24RGB:
          RGBRow(src, s, w, pal, reinterpret_cast<TRGB*>(d), BlackValue, WhiteValue);
          break;
        case ie32RGB:
          // The row goes through a buffer because target pixels are four bytes wide. The two zeros
          // choose the high-byte branch for ie16g, so the display range plays no part here.
          RGBRow(src, s, w, pal, rgb.data(), 0, 0);
          for (int x = 0; x < w; ++x) {
            d[x * 4] = rgb[x].b;
            d[x * 4 + 1] = rgb[x].g;
            d[x * 4 + 2] = rgb[x].r;
            d[x * 4 + 3] = 255;
          }
          break;
        case ie32f:
          for (int x = 0; x < w; ++x) {
            float v = 0;
            switch (src) {
              case ie1g:
                v = GetBit(s, x) ? 1.0f : 0.0f;
                break;
              case ie8p:
                v = Rec709(pal[s[x]].r, pal[s[x]].g, pal[s[x]].b);
                break;
              case ie8g:
                v = static_cast<float>(s[x] / 255.0);
                break;
              case ie16g: {
                uint16_t g;
                ReadWord(s + x * 2, g);
                v = static_cast<float>(g / 65535.0);
                break;
              }
              case ie24RGB:
                v = Rec709(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]);
                break;
              case ieRGB48: {
                uint16_t r, g, b;
                ReadWord(s + x * 6, r);
                ReadWord(s + x * 6 + 2, g);
                ReadWord(s + x * 6 + 4, b);
                v = static_cast<float>((r * 0.2126 / 256 + g * 0.7152 / 256 + b * 0.0722 / 256) /
                                       255);
                break;
              }
              default:
                break;
            }
            WriteFloat(d + x * 4, v);
          }
          break;
        case ieRGB48:
          for (int x = 0; x < w; ++x) {
            uint16_t r = 0, g = 0, b = 0;
            switch (src) {
              case ie1g:
                r = g = b = GetBit(s, x) ? 65535 : 0;
                break;
              case ie8p:
                r = static_cast<uint16_t>(pal[s[x]].r * 257);
                g = static_cast<uint16_t>(pal[s[x]].g * 257);
                b = static_cast<uint16_t>(pal[s[x]].b * 257);
                break;
              case ie8g:
                r = g = b = static_cast<uint16_t>(s[x] * 257);
                break;
              case ie16g:
                ReadWord(s + x * 2, r);
                g = b = r;
                break;
              case ie24RGB:
                r = static_cast<uint16_t>(s[x * 3 + 2] * 257);
                g = static_cast<uint16_t>(s[x * 3 + 1] * 257);
                b = static_cast<uint16_t>(s[x * 3] * 257);
                break;
              case ie32f:
                r = g = b = static_cast<uint16_t>(FloatTo(ReadFloat(s + x * 4), 65535));
                break;
              default:
                break;
            }
            WriteWord(d + x * 6, r);
            WriteWord(d + x * 6 + 2, g);
            WriteWord(d + x * 6 + 4, b);
          }
          break;
        case ieCMYK:
          // No switch on the source format is needed: HasDirectRule lets only ie24RGB reach this
          // target and ieCIELab.
          for (int x = 0; x < w; ++x) {
            const TCMYK c =
                RGBToCMYKProc(uint32_t(s[x * 3 + 2]) << 16 | s[x * 3 + 1] << 8 | s[x * 3]);
            std::memcpy(d + x * 4, &c, 4);
          }
          break;
        case ieCIELab:
          for (int x = 0; x < w; ++x) {
            const TCIELab lab = RGBToCIELab(TRGB{s[x * 3], s[x * 3 + 1], s[x * 3 + 2]});
            std::memcpy(d + x * 3, &lab, 3);
          }
          break;
        default:
          break;
      }
    }
    source->Access = saveSrc;
    Access = saveDst;
    UnmapScanline();
    source->UnmapScanline();
  }
  // A bitmap that is itself an alpha channel gets none of its own. In the detour through ie24RGB
  // the inner call does this step.
  if (source->HasAlphaChannel() && !isAlpha_) GetAlphaChannel()->Assign(source->AlphaChannel());
  RealizePalette();
}

}  // namespace imaging

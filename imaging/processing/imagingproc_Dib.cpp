// Packed DIBs and video frames to and from TIEBitmap. Headers are read with
// distrust: every size is checked against the bytes actually given before a
// row is touched.
#include "imaging/processing/imagingproc_Dib.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Dib.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_color.h"
#include "platform/Graphics.h"

namespace imaging {

namespace {

// Rounds first and limits afterwards: -3.2 gives 0 and 300.0 gives 255. The value must fit an int
// before it is limited.
inline uint8_t ClampToByte(double v) {
  const int i = static_cast<int>(std::nearbyint(v));
  return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// A 24-bit copy of any bitmap, pixel by pixel through its RGB reading.
std::unique_ptr<TIEBitmap> Make24BitCopy(TIEBitmap* bitmap) {
  const int w = bitmap->Width(), h = bitmap->Height();
  auto copy = std::make_unique<TIEBitmap>();
  copy->SetLocation(ieMemory);
  // Failure is reported by an empty bitmap, not by null, so callers test IsEmpty.
  if (w <= 0 || h <= 0 || !copy->Allocate(w, h, ie24RGB)) return copy;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const TRGB c = bitmap->GetPixelRGB(x, y);
      std::memcpy(copy->GetScanline(y) + x * 3, &c, 3);
    }
  }
  return copy;
}

}  // namespace

// ---- Export ----

void* _CopyBitmaptoDIBEx(TIEBitmap* bitmap, int x1, int y1, int x2, int y2, int dpiX, int dpiY,
                         int64_t* size) {
  WriteDebugLog("_CopyBitmaptoDIBEx: begin");
  // Cleared first so that each early return leaves a size of 0 beside the null pointer.
  if (size) *size = 0;
  if (!bitmap) return nullptr;
  TIEPixelFormat f = bitmap->PixelFormat();
  if (f != ie1g && f != ie8p && f != ie8g && f != ie24RGB) {
    WriteDebugLog(
        "_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
    std::unique_ptr<TIEBitmap> copy = Make24BitCopy(bitmap);
    // The recursion goes one level deep, since the copy is ie24RGB and passes the format test. The
    // copy stays alive until the call returns.
    if (!copy->IsEmpty()) return _CopyBitmaptoDIBEx(copy.get(), x1, y1, x2, y2, dpiX, dpiY, size);
    f = ieNone;  // an empty picture: a header without colour table or rows
  }
  const int bw = bitmap->Width(), bh = bitmap->Height();
  // A right or bottom edge of 0 stands for the full width or height.
  if (x2 == 0) x2 = bw;
  if (y2 == 0) y2 = bh;
  // A rectangle reaching outside the picture would read outside its rows.
  x1 = std::clamp(x1, 0, std::max(bw, 0));
  y1 = std::clamp(y1, 0, std::max(bh, 0));
  // Limiting x2 from below by the already limited x1 keeps the width from going negative. In a
  // picture 100 wide, x1 = 120 and x2 = 50 both end up as 100, giving width 0.
  x2 = std::clamp(x2, x1, std::max(bw, 0));
  y2 = std::clamp(y2, y1, std::max(bh, 0));
  const int w = f == ieNone ? 0 : x2 - x1, h = f == ieNone ? 0 : y2 - y1;
  const int bits = f == ie1g ? 1 : (f == ie8p || f == ie8g) ? 8 : 24;
  // DIB rows are padded to 32 bits: five 24-bit pixels take 15 bytes and are stored in 16.
  const int64_t rowLen = RowLength64(w, bits, 32);
  // Two colours of 4 bytes each for 1 bit, 256 of them for 8 bits, none for 24 bits.
  const int64_t table = f == ie1g ? 8 : (f == ie8p || f == ie8g) ? 1024 : 0;
  // The rows start at 40 + table, so the block ends with four bytes beyond the last row. A 10 x 2
  // picture at 24 bits gives 44 + 0 + 32 * 2 = 108.
  const int64_t total = 44 + table + rowLen * h;
  WriteDebugLog("_CopyBitmaptoDIBEx: allocate " + std::to_string(total) + " bytes");
  // The code below relies on the zero fill for row padding, for the black first entry of the 1-bit
  // table and for the fourth byte of 8-bit table entries. The caller owns the returned block.
  auto* block = static_cast<uint8_t*>(GlobalAllocZeroed(total));
  if (!block) return nullptr;

  TBitmapInfoHeader hdr;
  hdr.biWidth = w;
  hdr.biHeight = h;
  hdr.biBitCount = static_cast<uint16_t>(f == ieNone ? 0 : bits);
  // Dots per inch become dots per metre, cut to a whole number: 300 gives 11811.
  hdr.biXPelsPerMeter = static_cast<int32_t>(std::trunc(dpiX * 39.3700787));
  hdr.biYPelsPerMeter = static_cast<int32_t>(std::trunc(dpiY * 39.3700787));
  std::memcpy(block, &hdr, sizeof hdr);
  uint8_t* colours = block + 40;
  uint8_t* rows = colours + table;
  // A positive height means the bottom row is stored first. For y1 = 10 and y2 = 14, picture row
  // 13 goes to stored row 0 and row 10 to stored row 3.
  auto dibRow = [&](int y) { return rows + rowLen * (y2 - 1 - y); };
  switch (f) {
    case ie1g:
      WriteDebugLog("_CopyBitmaptoDIBEx: ie1g");
      std::memset(colours + 4, 255, 4);
      // x1 may fall inside a byte, so each row is copied as a run of w bits instead of whole
      // bytes.
      for (int y = y1; y < y2; ++y)
        CopyBitRun(dibRow(y), bitmap->GetScanline(y), 0, bitmap->RowLen(), w, x1);
      break;
    case ie8g:
    case ie8p:
      WriteDebugLog("_CopyBitmaptoDIBEx: ie8g or ie8p");
      for (int i = 0; i < 256; ++i) {
        TRGB c{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        // Grey pictures get a ramp as their table. A palette shorter than 256 is filled up with
        // black, so the table is always complete.
        if (f == ie8p) c = i < bitmap->GetPaletteLength() ? bitmap->GetPaletteEntry(i) : TRGB{};
        std::memcpy(colours + i * 4, &c, 3);
      }
      for (int y = y1; y < y2; ++y) std::memcpy(dibRow(y), bitmap->GetScanline(y) + x1, w);
      break;
    case ie24RGB:
      WriteDebugLog("_CopyBitmaptoDIBEx: ie24RGB");
      for (int y = y1; y < y2; ++y)
        std::memcpy(dibRow(y), bitmap->GetScanline(y) + int64_t{x1} * 3, int64_t{w} * 3);
      break;
    default:
      break;
  }
  if (size) *size = total;
  return block;
}

// ---- Import ----

namespace {

struct TDibSource {
  const uint8_t* data;  // first pixel row as stored
  int64_t avail;        // bytes from Data on
};

// An 8-bit sample of a bit-field value: the mask's bits moved down and
// widened or narrowed to 8 bits.
inline uint8_t FieldTo8(uint32_t w, uint32_t mask) {
  // An absent field reads as 0; this also keeps countr_zero away from a zero mask. With mask
  // 0x7C00 the shift is 10 and the width 5, so a full field of 31 becomes 31 << 3 = 248. A 10-bit
  // field of 1023 becomes 1023 >> 2 = 255. The bits of a mask are taken to be adjacent.
  if (!mask) return 0;
  const int low = std::countr_zero(mask), width = std::popcount(mask);
  const uint32_t v = (w & mask) >> low;
  return static_cast<uint8_t>(width >= 8 ? v >> (width - 8) : v << (8 - width));
}

bool ImportRgbRows(const TBitmapInfoHeader& hdr, const uint8_t* table, int tableCount,
                   TDibSource src, uint32_t masks[3], TIEBitmap* bitmap) {
  const int w = hdr.biWidth, h = hdr.biHeight, bits = hdr.biBitCount;
  const int64_t stride = RowLength64(w, bits, 32);
  // Dividing the available bytes avoids an overflow in stride * h. With 100 bytes and 10 rows, a
  // stride of 16 exceeds 10 and is refused. The caller has already made sure that h is above 0.
  if (stride < 0 || stride > src.avail / h) return false;
  if (!bitmap->Allocate(w, h, bits == 1 ? ie1g : ie24RGB)) return false;
  auto entry = [&](int i) {
    // Indexes past a short colour table read as black.
    TRGB c{};
    if (i < tableCount) std::memcpy(&c, table + i * 4, 3);
    return c;
  };
  // A set bit is white in an ie1g bitmap: a table that puts the lighter
  // colour first has its bits turned over, or the picture would come out
  // as its negative.
  const auto level = [&](int i) {
    const TRGB c = entry(i);
    return c.r + c.g + c.b;
  };
  // With white as entry 0 and black as entry 1 the sums are 765 and 0, so the bits are turned
  // over. Equal sums, or a table with fewer than two entries, leave them alone.
  const bool invert1 = bits == 1 && tableCount >= 2 && level(0) > level(1);
  for (int y = 0; y < h; ++y) {
    // The last stored row is the top row of the picture.
    const uint8_t* s = src.data + stride * (h - 1 - y);
    uint8_t* d = bitmap->GetScanline(y);
    switch (bits) {
      case 1:
        // The two row lengths may differ in padding, so the shorter one limits the copy.
        std::memcpy(d, s, std::min<int64_t>(stride, bitmap->RowLen()));
        if (invert1)
          for (int i = 0; i < bitmap->RowLen(); ++i) d[i] = static_cast<uint8_t>(~d[i]);
        break;
      case 4:
        for (int x = 0; x < w; ++x) {
          // The left pixel of a pair sits in the high four bits: byte 0x5A gives index 5 for even
          // x and 10 for odd x.
          const TRGB c = entry(x & 1 ? s[x >> 1] & 15 : s[x >> 1] >> 4);
          std::memcpy(d + x * 3, &c, 3);
        }
        break;
      case 8:
        for (int x = 0; x < w; ++x) {
          const TRGB c = entry(s[x]);
          std::memcpy(d + x * 3, &c, 3);
        }
        break;
      case 16:
        for (int x = 0; x < w; ++x) {
          // The 16-bit value is stored low byte first. The masks come in the order red, green,
          // blue while the pixel bytes run blue, green, red, hence the reversed offsets.
          const uint32_t v = s[x * 2] | uint32_t{s[x * 2 + 1]} << 8;
          d[x * 3 + 2] = FieldTo8(v, masks[0]);
          d[x * 3 + 1] = FieldTo8(v, masks[1]);
          d[x * 3] = FieldTo8(v, masks[2]);
        }
        break;
      case 24:
        std::memcpy(d, s, int64_t{w} * 3);
        break;
      case 32:
        for (int x = 0; x < w; ++x) std::memcpy(d + x * 3, s + x * 4, 3);
        break;
    }
  }
  return true;
}

// In planar layouts groupPixels divides the height as well as the width: with 4, one chroma pair
// serves a block of 4 x 4 pixels.
struct TYuvLayout {
  uint32_t code;
  int groupPixels;  // pixels sharing one chroma pair
  int groupBytes;   // bytes of a group in packed layouts (0: planar)
  bool bottomUp;    // first data row is the bottom picture row
};

// A packed code added here also needs a branch in PutPackedGroup, or its pixels stay black. A
// planar code is read with the V plane first unless ImportYuv names it as an exception.
const TYuvLayout kYuvLayouts[] = {
    {IEFourCC("I420"), 2, 0, false}, {IEFourCC("IYUV"), 2, 0, false},
    {IEFourCC("YV12"), 2, 0, false}, {IEFourCC("YVU9"), 4, 0, false},
    {IEFourCC("YUY2"), 2, 4, false}, {IEFourCC("YUNV"), 2, 4, false},
    {IEFourCC("UYVY"), 2, 4, false}, {IEFourCC("UYNV"), 2, 4, false},
    {IEFourCC("cyuv"), 2, 4, true},  {IEFourCC("YVYU"), 2, 4, false},
    {IEFourCC("IYU1"), 4, 6, false}, {IEFourCC("IYU2"), 1, 3, false},
    {IEFourCC("Y211"), 4, 4, false}, {IEFourCC("Y41P"), 8, 12, true},
    {IEFourCC("CLJR"), 4, 4, false},
};

// Null tells CopyDIBToIEBitmap to go on with the RGB formats.
const TYuvLayout* FindYuvLayout(uint32_t code) {
  for (const TYuvLayout& l : kYuvLayouts)
    if (l.code == code) return &l;
  return nullptr;
}

inline void PutYuv(uint8_t* row, int x, int y, int u, int v) {
  TRGB c;
  YUVToRGB(y, u, v, c);
  std::memcpy(row + x * 3, &c, 3);
}

// One packed group starting at pixel X from the group's bytes G.
void PutPackedGroup(uint32_t code, const uint8_t* g, uint8_t* row, int x) {
  // In each branch the luma bytes are picked per pixel while the chroma bytes are shared. Here the
  // byte order is Y0 U Y1 V, so both pixels use g[1] and g[3].
  if (code == IEFourCC("YUY2") || code == IEFourCC("YUNV")) {
    PutYuv(row, x, g[0], g[1], g[3]);
    PutYuv(row, x + 1, g[2], g[1], g[3]);
  } else if (code == IEFourCC("UYVY") || code == IEFourCC("UYNV") || code == IEFourCC("cyuv")) {
    PutYuv(row, x, g[1], g[0], g[2]);
    PutYuv(row, x + 1, g[3], g[0], g[2]);
  } else if (code == IEFourCC("YVYU")) {
    PutYuv(row, x, g[0], g[3], g[1]);
    PutYuv(row, x + 1, g[2], g[3], g[1]);
  } else if (code == IEFourCC("IYU1")) {
    // Four luma bytes share one chroma pair, with U at byte 0 and V at byte 3.
    const int ys[4] = {g[1], g[2], g[4], g[5]};
    for (int i = 0; i < 4; ++i) PutYuv(row, x + i, ys[i], g[0], g[3]);
  } else if (code == IEFourCC("IYU2")) {
    PutYuv(row, x, g[1], g[0], g[2]);
  } else if (code == IEFourCC("Y211")) {
    // Only two luma samples cover four pixels, so each one is used twice.
    for (int i = 0; i < 4; ++i) PutYuv(row, x + i, g[i < 2 ? 0 : 2], g[1], g[3]);
  } else if (code == IEFourCC("Y41P")) {
    // The first four luma bytes alternate with the chroma and the last four follow in a row.
    // Pixels 0-3 use the chroma pair g[0], g[2]; pixels 4-7 use g[4], g[6].
    const int ys[8] = {g[1], g[3], g[5], g[7], g[8], g[9], g[10], g[11]};
    for (int i = 0; i < 8; ++i) PutYuv(row, x + i, ys[i], i < 4 ? g[0] : g[4], i < 4 ? g[2] : g[6]);
  } else if (code == IEFourCC("CLJR")) {
    const uint32_t wd = g[0] | uint32_t{g[1]} << 8 | uint32_t{g[2]} << 16 | uint32_t{g[3]} << 24;
    // 5-bit luma and 6-bit chroma widened to 8 bits, so that full scale
    // stays full scale.
    const int v6 = wd & 63, u6 = (wd >> 6) & 63;
    // The top bits are repeated at the bottom: 63 becomes 252 | 3 = 255, and 32 becomes 128 | 2 =
    // 130.
    const int u = u6 << 2 | u6 >> 4, v = v6 << 2 | v6 >> 4;
    for (int i = 0; i < 4; ++i) {
      // Luma fills the bits above the 12 chroma bits: pixel 0 has bits 12-16, pixel 3 has bits
      // 27-31.
      const int y5 = (wd >> (12 + 5 * i)) & 31;
      PutYuv(row, x + i, y5 << 3 | y5 >> 2, u, v);
    }
  }
}

bool ImportYuv(const TBitmapInfoHeader& hdr, const TYuvLayout& l, const uint8_t* bits,
               int64_t bitsSize, TIEBitmap* bitmap) {
  const int64_t w = hdr.biWidth, h = hdr.biHeight;
  const uint32_t code = l.code;
  int64_t need;
  int64_t stride = 0, cw = 0, ch = 0;
  if (l.groupBytes == 0) {
    cw = w / l.groupPixels;
    ch = h / l.groupPixels;
    // One luma plane and two chroma planes: 6 x 4 pixels with groups of 2 need 24 + 2 * 3 * 2 = 36
    // bytes. Even the largest 32-bit width and height keep this sum within 64 bits.
    need = w * h + 2 * cw * ch;
  } else {
    // A partly filled last group still takes its full bytes: 5 pixels in groups of 2 pixels and 4
    // bytes give a stride of 12.
    stride = (w + l.groupPixels - 1) / l.groupPixels * l.groupBytes;
    // Sizes from the header may be huge: compare without multiplying out.
    need = stride > bitsSize / h ? bitsSize + 1 : stride * h;
  }
  // YUV data is read only from the separate bits pointer, never from behind the header.
  if (!bits || need > bitsSize) return false;
  if (!bitmap->Allocate(static_cast<int>(w), static_cast<int>(h), ie24RGB)) return false;
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = bitmap->GetScanline(static_cast<int>(l.bottomUp ? h - 1 - y : y));
    // Pixels of a last group that does not fit stay black.
    std::memset(row, 0, static_cast<size_t>(w * 3));
    if (l.groupBytes == 0) {
      const uint8_t* yp = bits + y * w;
      // Several luma rows share a chroma row: with groups of 2, rows 6 and 7 both read chroma row
      // 3.
      const int64_t crow = y / l.groupPixels;
      const bool vFirst = code != IEFourCC("I420") && code != IEFourCC("IYUV");
      const uint8_t* first = bits + w * h + crow * cw;
      const uint8_t* second = first + cw * ch;
      const uint8_t* up = vFirst ? second : first;
      const uint8_t* vp = vFirst ? first : second;
      for (int64_t x = 0; x + l.groupPixels <= w && x / l.groupPixels < cw; x += l.groupPixels) {
        const int64_t c = x / l.groupPixels;
        // The chroma height is rounded down, so the last rows may have no chroma. With h = 5 and
        // groups of 2 there are 2 chroma rows; row 4 would need a third and stays black.
        if (crow >= ch) break;
        for (int i = 0; i < l.groupPixels; ++i)
          PutYuv(row, static_cast<int>(x + i), yp[x + i], up[c], vp[c]);
      }
    } else {
      const uint8_t* s = bits + y * stride;
      for (int64_t x = 0; x + l.groupPixels <= w; x += l.groupPixels)
        PutPackedGroup(code, s + x / l.groupPixels * l.groupBytes, row, static_cast<int>(x));
    }
  }
  return true;
}

}  // namespace

void YUVToRGB(int y, int u, int v, TRGB& pixel) {
  // Luma 16 is black and 235 is white: with u = v = 128, the latter gives 219 * 1.164 = 254.9,
  // rounded to 255. Values outside that range are caught by the clamp.
  const double d = (y - 16) * 1.164;
  pixel.b = ClampToByte(d + (u - 128) * 2.018);
  pixel.g = ClampToByte(d - (v - 128) * 0.813 - (u - 128) * 0.391);
  pixel.r = ClampToByte(d + (v - 128) * 1.596);
}

int CopyDIBToIEBitmap(const void* dib, int64_t dibSize, TIEBitmap* bitmap, const void* bits,
                      int64_t bitsSize) {
  if (!dib || !bitmap || dibSize < static_cast<int64_t>(sizeof(TBitmapInfoHeader))) return 0;
  const auto* base = static_cast<const uint8_t*>(dib);
  TBitmapInfoHeader hdr;
  // Copied rather than cast, so the given memory needs no particular alignment.
  std::memcpy(&hdr, base, sizeof hdr);
  // Top-down DIBs (negative height) and empty ones are not taken.
  if (hdr.biSize < 40 || hdr.biSize > dibSize || hdr.biWidth <= 0 || hdr.biHeight <= 0) return 0;
  const uint8_t* bitsPtr = static_cast<const uint8_t*>(bits);

  // This lookup has to come before the test on biCompression below, which would turn away each of
  // these codes. Success returns the header's bit count.
  if (const TYuvLayout* l = FindYuvLayout(hdr.biCompression)) {
    if (!ImportYuv(hdr, *l, bitsPtr, bitsSize, bitmap)) return 0;
    return hdr.biBitCount;
  }
  if (hdr.biCompression > 3) return 0;
  const int bc = hdr.biBitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return 0;
  if (bc == 24 && hdr.biCompression != 0) return 0;

  int64_t offset = hdr.biSize;
  int tableCount = 0;
  // Default fields of 5 bits each for red, green and blue, used for 16-bit pixels unless the DIB
  // brings its own masks.
  uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
  if (bc <= 8) {
    // A count of 0 means the full table: at 4 bits that is 16 entries, or 64 bytes.
    int64_t n = hdr.biClrUsed ? hdr.biClrUsed : (int64_t{1} << bc);
    n = std::min<int64_t>(n, 256);
    tableCount = static_cast<int>(n);
    offset += n * 4;
  } else if (hdr.biCompression == 3 && (bc == 16 || bc == 32)) {
    // The three masks lie directly behind the header and must be wholly inside the given bytes.
    if (offset + 12 > dibSize) return 0;
    std::memcpy(masks, base + offset, 12);
    offset += 12;
  }
  // This also covers the colour table, which ends at offset, so the row import can read its
  // entries even when the pixels come from elsewhere.
  if (offset > dibSize) return 0;
  TDibSource src{base + offset, dibSize - offset};
  // Separately given pixels replace those behind the header, and their own size then limits the
  // rows.
  if (bitsPtr) src = TDibSource{bitsPtr, bitsSize};
  if (bc == 32 && hdr.biCompression != 0 && hdr.biCompression != 3) return 0;
  if (!ImportRgbRows(hdr, base + hdr.biSize, tableCount, src, masks, bitmap)) return 0;
  return bc;
}

// Decodes into a temporary bitmap and copies its rows. The result has 1 or 24 bits, but the return
// value is the depth of the source: an 8-bit DIB returns 8 and fills a 24-bit dibbitmap. 0 means
// failure.
int DIBToDibbitmap(const void* dib, int64_t dibSize, TIEDibbitmap* dibbitmap, const void* bits,
                   int64_t bitsSize) {
  if (!dibbitmap) return 0;
  TIEBitmap decoded;
  decoded.SetLocation(ieMemory);
  const int bitCount = CopyDIBToIEBitmap(dib, dibSize, &decoded, bits, bitsSize);
  if (bitCount == 0) return 0;
  const int w = decoded.Width(), h = decoded.Height();
  const int depth = decoded.PixelFormat() == ie1g ? 1 : 24;
  if (!dibbitmap->AllocateDib(w, h, depth)) return 0;
  const int len = std::min(decoded.RowLen(), dibbitmap->GetRowLen());
  for (int y = 0; y < h; ++y) std::memcpy(dibbitmap->GetScanline(y), decoded.GetScanline(y), len);
  return bitCount;
}

// ---- Framework bitmaps, comparison, channel swaps ----

void CopyTBitmap(platform::TBitmap* source, platform::TBitmap* dest) {
  if (!source || !dest || source == dest) return;
  const int w = source->Width(), h = source->Height();
  const platform::TPixelFormat pf = source->PixelFormat();
  if (w == 0 || h == 0) {
    dest->SetPixelFormat(pf);
    // An empty source leaves a 1 x 1 destination in the source's format, not an empty one.
    dest->SetSize(1, 1);
    return;
  }
  if (dest->Width() != w || dest->Height() != h || dest->PixelFormat() != pf) {
    // Shrinking first means the format change has a single pixel to deal with; the old content is
    // replaced anyway.
    dest->SetSize(1, 1);
    dest->SetPixelFormat(pf);
    dest->SetSize(w, h);
  }
  // The colour table goes along, or indexed pixels would change colour.
  if (const int n = source->PaletteSize()) {
    std::vector<platform::TPaletteEntry> pal(n);
    source->GetPaletteEntries(0, n, pal.data());
    dest->SetPaletteEntries(0, n, pal.data());
  }
  const int len = std::min(source->RowStride(), dest->RowStride());
  for (int y = 0; y < h; ++y) std::memcpy(dest->ScanLine(y), source->ScanLine(y), len);
}

platform::TBitmap* CopyTBitmapNew(platform::TBitmap* source) {
  // The caller owns the result. A null source gives a new, unfilled bitmap instead of null.
  auto* b = new platform::TBitmap();
  CopyTBitmap(source, b);
  return b;
}

bool SameBitmapContent(TIEBitmap* a, TIEBitmap* b) {
  // Two null pointers count as equal, a null and a bitmap do not.
  if (!a || !b) return a == b;
  if (a->Width() != b->Width() || a->Height() != b->Height() ||
      a->HasAlphaChannel() != b->HasAlphaChannel() || a->PixelFormat() != b->PixelFormat())
    return false;
  // Only the pixels count: the bytes that pad a row, and the spare bits of
  // a 1-bit row's last byte, hold whatever the storage held.
  const int h = a->Height(), bits = a->Width() * a->BitCount();
  const int whole = bits / 8, spare = bits % 8;
  // Keeps the used high bits of the last byte: with 3 spare bits, 0xFF00 >> 3 is 0x1FE0, cut to
  // 0xE0.
  const uint8_t lastMask = static_cast<uint8_t>(0xFF00 >> spare);
  for (int y = 0; y < h; ++y) {
    const uint8_t* ra = a->GetRow(y);
    const uint8_t* rb = b->GetRow(y);
    // The result is stored so that both rows are released before a difference ends the loop.
    const bool same = std::memcmp(ra, rb, whole) == 0 &&
                      (spare == 0 || ((ra[whole] ^ rb[whole]) & lastMask) == 0);
    a->FreeRow(y);
    b->FreeRow(y);
    if (!same) return false;
  }
  // The alpha channels are compared by the same rules, as bitmaps of their own.
  if (a->HasAlphaChannel()) return SameBitmapContent(a->AlphaChannel(), b->AlphaChannel());
  return true;
}

void CopyRGBSwapped(uint8_t* dest, const uint8_t* source, int64_t count) {
  for (int64_t i = 0; i < count; ++i, dest += 3, source += 3) {
    // All three bytes are read before any is written, so dest and source may be the same buffer.
    const uint8_t b = source[0], g = source[1], r = source[2];
    dest[0] = r;
    dest[1] = g;
    dest[2] = b;
  }
}

// Works in place, and a second call restores the original order. The count is in pixels, not
// bytes.
void SwapRedBlue(uint8_t* pixels, int64_t count) {
  for (int64_t i = 0; i < count; ++i, pixels += 3) std::swap(pixels[0], pixels[2]);
}

void SwapRedBlueRow(uint8_t* pixels, int64_t count) {
  SwapRedBlue(pixels, count);
}

// The count is again in pixels, each being three 16-bit samples.
void SwapRedBlue48(uint16_t* pixels, int64_t count) {
  for (int64_t i = 0; i < count; ++i, pixels += 3) std::swap(pixels[0], pixels[2]);
}

}  // namespace imaging

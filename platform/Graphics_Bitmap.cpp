// TBitmap: the pixel buffer, its formats and palette, and its QImage views.
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>

#include "platform/Graphics.h"
#include "platform/Graphics_p.h"
#include "platform/System.h"

namespace platform {

namespace gfx {

// Keeps a picture as bottom-up rows padded to four bytes, at 1 to 32 bits a pixel, and converts it
// between those depths, ARGB rows and QImage. The row and pixel helpers in gfx know the byte
// layouts; the TBitmap methods do the sizing, flipping and bookkeeping around them. A method that
// replaces the picture builds a complete State first and hands it to Commit, so an allocation that
// throws leaves the old picture as it was. The canvas may hold drawing not yet written back, so
// FlushCanvas has to run before code that depends on the stored pixels being current.
int BitsOf(TPixelFormat pf) {
  switch (pf) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    default:
      return 32;
  }
}

bool IsIndexed(TPixelFormat pf) {
  return pf == pf1bit || pf == pf4bit || pf == pf8bit;
}

// A 32-bit process could never hold more than this; a larger request is a
// corrupt size rather than a real picture.
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 34;

// Rows are rounded up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, 12 bytes. Zero width or height is valid and gives zero bytes.
Geometry CheckedGeometry(int width, int height, int bits) {
  if (width < 0 || height < 0)
    throw EInvalidGraphic(Format("Invalid bitmap size (%d x %d)", width, height));
  Geometry g;
  g.stride = ((int64_t(width) * bits + 31) / 32) * 4;
  // The stride must fit an int because RowStride returns one. The total is tested by division, so
  // the product below is formed only once it is known to fit; the height test keeps that division
  // from dividing by zero.
  if (g.stride > std::numeric_limits<int32_t>::max() ||
      (height > 0 && g.stride > kMaxBitmapBytes / height))
    throw EOutOfMemory(Format("Not enough memory for a %d x %d bitmap", width, height));
  g.bytes = g.stride * height;
  return g;
}

// Finds the entry with the smallest squared RGB distance, ignoring alpha. Only a strictly smaller
// distance replaces the best, so of equal entries the lowest index wins; an empty palette gives 0.
// Answers are cached by colour, so a repeated colour skips the search.
uint8_t PaletteMatcher::Match(uint32_t argb) {
  argb &= 0x00FFFFFF;
  auto it = cache_.find(argb);
  if (it != cache_.end()) return it->second;
  int r = int(argb >> 16) & 0xFF, g = int(argb >> 8) & 0xFF, b = int(argb) & 0xFF;
  int best = 0, bestDist = std::numeric_limits<int>::max();
  for (size_t i = 0; i < palette_.size() && i < 256; ++i) {
    const TPaletteEntry& e = palette_[i];
    int dr = r - e.peRed, dg = g - e.peGreen, db = b - e.peBlue;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  cache_.emplace(argb, uint8_t(best));
  return uint8_t(best);
}

// The 8-bit default is a grey ramp, where the index is the brightness. Formats that store colours
// directly get an empty palette.
std::vector<TPaletteEntry> DefaultPalette(TPixelFormat pf) {
  std::vector<TPaletteEntry> p;
  switch (pf) {
    case pf1bit:
      p = {{0, 0, 0, 0}, {255, 255, 255, 0}};
      break;
    case pf4bit: {
      static const TColor kStandard[16] = {clBlack, clMaroon,  clGreen,  clOlive, clNavy, clPurple,
                                           clTeal,  clGray,    clSilver, clRed,   clLime, clYellow,
                                           clBlue,  clFuchsia, clAqua,   clWhite};
      for (TColor c : kStandard) p.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
      break;
    }
    case pf8bit:
      for (int i = 0; i < 256; ++i) p.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 0});
      break;
    default:
      break;
  }
  return p;
}

// The table has 256 entries however short the palette is, so ReadRowArgb can look up whatever
// index a pixel holds. Indices without a palette entry read as opaque black.
std::vector<uint32_t> PaletteLut(const std::vector<TPaletteEntry>& palette) {
  std::vector<uint32_t> lut(256, 0xFF000000u);
  for (size_t i = 0; i < palette.size() && i < 256; ++i) lut[i] = ArgbOf(palette[i]);
  return lut;
}

// The lookup table is touched only for 1, 4 and 8 bits, so callers with direct colours may pass
// null. At 32 bits the stored fourth byte comes through as alpha unchanged; whether it counts is
// for the caller to decide.
void ReadRowArgb(const uint8_t* row, int bits, int width, const uint32_t* lut, uint32_t* out) {
  switch (bits) {
    case 1:
    case 4:
    case 8:
      for (int x = 0; x < width; ++x) out[x] = lut[IndexAt(row, x, bits)];
      break;
    case 16:
      for (int x = 0; x < width; ++x) {
        unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Five bits widen to eight by repeating their top three below: 31 becomes 248 + 7 = 255
        // and 16 becomes 128 + 4 = 132, so full intensity stays full.
        out[x] = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) |
                 ((b << 3) | (b >> 2));
      }
      break;
    case 24:
      for (int x = 0; x < width; ++x, row += 3)
        out[x] = 0xFF000000u | (uint32_t(row[2]) << 16) | (uint32_t(row[1]) << 8) | row[0];
      break;
    default:
      for (int x = 0; x < width; ++x, row += 4)
        out[x] = uint32_t(row[0]) | (uint32_t(row[1]) << 8) | (uint32_t(row[2]) << 16) |
                 (uint32_t(row[3]) << 24);
      break;
  }
}

// Takes the start of the row and a pixel index, not a pointer to the pixel, since several pixels
// may share a byte. Indexed depths without a matcher get index 0.
void WritePixelArgb(uint8_t* row, int bits, int x, uint32_t argb, PaletteMatcher* matcher) {
  switch (bits) {
    case 1:
    case 4:
    case 8:
      SetIndexAt(row, x, bits, matcher ? matcher->Match(argb) : 0);
      break;
    case 16: {
      // Each channel loses its low three bits and moves to its 5-bit place: red FF, green 80, blue
      // 40 gives 7C00 + 0200 + 0008 = 7E08.
      unsigned v = ((argb >> 9) & 0x7C00) | ((argb >> 6) & 0x03E0) | ((argb >> 3) & 0x001F);
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    }
    case 24:
      row[3 * x] = uint8_t(argb);
      row[3 * x + 1] = uint8_t(argb >> 8);
      row[3 * x + 2] = uint8_t(argb >> 16);
      break;
    default:
      row[4 * x] = uint8_t(argb);
      row[4 * x + 1] = uint8_t(argb >> 8);
      row[4 * x + 2] = uint8_t(argb >> 16);
      row[4 * x + 3] = uint8_t(argb >> 24);
      break;
  }
}

}  // namespace gfx

using namespace gfx;

namespace {

// Turns the allocator's failure into the same exception CheckedGeometry throws, so callers see one
// kind of error for a picture that is too big.
TPixelBytes AllocatePixels(const Geometry& g, int width, int height) {
  try {
    return TPixelBytes(static_cast<size_t>(g.bytes));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(Format("Not enough memory for a %d x %d bitmap", width, height));
  }
}

}  // namespace

namespace detail {

namespace {

// Must stay a power of two: the rounding masks below depend on it.
constexpr size_t kLargePage = size_t{2} << 20;
// Blocks from this size on are mapped whole pages of their own, in large
// pages.
constexpr size_t kMapped = 4 * kLargePage;

// Rounds up to whole large pages, 9 MiB to 10 MiB. Allocation and release both use it, so they
// agree on a block's length. A size close to SIZE_MAX wraps to a small result, which
// AllocatePixelBytes checks for.
size_t MappedLength(size_t bytes) {
  return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

}  // namespace

// The block comes back zeroed on either path. It must be released through FreePixelBytes with the
// same byte count, because the count alone tells which path made it.
void* AllocatePixelBytes(size_t bytes) {
  if (bytes < kMapped) {
    // calloc may return null for zero bytes, so at least one is asked for and null can only mean
    // failure.
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Mapped anew, the pages are the system's cleared ones, had only as they
  // are touched. Whole large pages, aligned, so that the advice covers the
  // block to its end: the mapping is taken a large page longer and cut.
  const size_t length = MappedLength(bytes);
  // The first test catches a rounded length that wrapped; the second keeps the extra large page
  // added below from wrapping.
  if (length < bytes || length > SIZE_MAX - kLargePage) throw std::bad_alloc();
  void* mapped = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<uintptr_t>(mapped);
  // First large-page boundary at or after the mapping's start. For a 10 MiB block mapped at 5 MiB,
  // the mapping runs to 17 MiB and the block from 6 to 16; 1 MiB is cut in front and 1 MiB behind.
  const uintptr_t begin = (at + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
  if (begin > at) ::munmap(mapped, begin - at);
  // The start moves by less than a large page, so a tail is left over; with an already aligned
  // mapping it is the whole extra page.
  if (begin + length < at + length + kLargePage)
    ::munmap(reinterpret_cast<void*>(begin + length), at + kLargePage - begin);
  void* p = reinterpret_cast<void*>(begin);
  AdviseLargePages(p, length);
  return p;
}

// After the trimming in AllocatePixelBytes, the mapping that remains starts at p and is exactly
// MappedLength(bytes) long, so one munmap releases it.
void FreePixelBytes(void* p, size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kMapped)
    std::free(p);
  else
    ::munmap(p, MappedLength(bytes));
}

}  // namespace detail

TBitmap::TBitmap() = default;

// Detaching also clears the canvas's pointer to this bitmap, so the canvas's own destructor does
// not write into it.
TBitmap::~TBitmap() {
  // The pixels go with the bitmap: nothing pending is worth writing back.
  if (canvas_) canvas_->Detach();
}

// Detach comes first because AttachBitmap flushes: a copy still active would be written over the
// new picture. Pending drawing is therefore dropped here, and a caller that wants it kept flushes
// beforehand. Changed runs last, when size, format, pixels and palette agree again.
void TBitmap::Commit(State&& s) {
  if (canvas_) canvas_->Detach(), canvas_->AttachBitmap(this);
  width_ = s.width;
  height_ = s.height;
  format_ = s.format;
  bits_ = std::move(s.bits);
  palette_ = std::move(s.palette);
  alphaUsed_ = s.alphaUsed;
  Changed();
}

int TBitmap::BitsPerPixel() const {
  return BitsOf(format_);
}

// Has to give the same result as CheckedGeometry, which sized the buffer; its limit on the stride
// makes the cast lossless.
int TBitmap::RowStride() const {
  return static_cast<int>(((int64_t(width_) * BitsPerPixel() + 31) / 32) * 4);
}

// Row 0 is the top of the picture but lies last in memory: with 10 rows of 12 bytes it starts at
// byte 108. The pointer holds until the pixel buffer is replaced.
uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_ || bits_.empty())
    throw EInvalidGraphic(Format("Scan line index out of range (%d)", row));
  FlushCanvas();
  return bits_.data() + int64_t(height_ - 1 - row) * RowStride();
}

// Even the const form may change stored pixels, since pending canvas drawing is written back
// first.
const uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= height_ || bits_.empty())
    throw EInvalidGraphic(Format("Scan line index out of range (%d)", row));
  FlushCanvas();
  return bits_.data() + int64_t(height_ - 1 - row) * RowStride();
}

// Keeps the top left corner, cutting or extending at the right and bottom. Pixels are copied in
// their stored form, so nothing is rounded or matched to the palette again.
void TBitmap::SetSize(int w, int h) {
  if (w == width_ && h == height_) return;
  FlushCanvas();
  int bits = BitsPerPixel();
  Geometry g = CheckedGeometry(w, h, bits);
  State s;
  s.width = w;
  s.height = h;
  s.format = format_;
  s.bits = AllocatePixels(g, w, h);
  s.palette = palette_;
  s.alphaUsed = alphaUsed_;
  int rows = std::min(h, height_), cols = std::min(w, width_);
  int64_t oldStride = RowStride();
  // Bytes filled entirely by kept pixels. For 13 columns at 1 bit this is 1, and the loop below
  // copies pixels 8 to 12 singly; from 8 bits up it covers the whole row and that loop does
  // nothing.
  int64_t whole = int64_t(cols) * bits / 8;
  for (int r = 0; r < rows && cols > 0; ++r) {
    // Rows are counted from the top, so each side needs its own height and stride: growing from 4
    // to 6 rows moves the top row from slot 3 to slot 5.
    const uint8_t* src = bits_.data() + int64_t(height_ - 1 - r) * oldStride;
    uint8_t* dst = s.bits.data() + int64_t(h - 1 - r) * g.stride;
    std::memcpy(dst, src, size_t(whole));
    // A partly used last byte of a 1- or 4-bit row: copy only the kept pixels.
    for (int x = int(whole * 8 / bits); x < cols; ++x)
      SetIndexAt(dst, x, bits, IndexAt(src, x, bits));
  }
  Commit(std::move(s));
}

// pfDevice is taken as 32-bit. Leaving early for an unchanged format avoids both the conversion
// and a change notice.
void TBitmap::SetPixelFormat(TPixelFormat pf) {
  if (pf == pfDevice) pf = pf32bit;
  if (pf == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (pf == format_) return;
  FlushCanvas();
  int oldBits = BitsPerPixel(), newBits = BitsOf(pf);
  Geometry g = CheckedGeometry(width_, height_, newBits);
  State s;
  s.width = width_;
  s.height = height_;
  s.format = pf;
  s.alphaUsed = pf == pf32bit && alphaUsed_;
  if (oldBits == newBits) {  // pf15bit <-> pf16bit: same pixels
    s.bits = bits_;
    Commit(std::move(s));
    return;
  }
  s.bits = AllocatePixels(g, width_, height_);
  // Going to a deeper indexed format keeps each index and the palette, so colours stay exact.
  // Going to a shallower one passes through ARGB and picks the nearest colour of the default
  // palette.
  bool keepIndices = IsIndexed(format_) && IsIndexed(pf) && oldBits < newBits;
  s.palette = keepIndices ? palette_ : DefaultPalette(pf);
  std::vector<uint32_t> lut = PaletteLut(palette_);
  std::vector<uint32_t> argb(height_ > 0 ? static_cast<size_t>(width_) : 0);
  // One matcher serves the whole picture, so a colour is searched for once and not again in each
  // row.
  PaletteMatcher matcher(s.palette);
  int64_t oldStride = RowStride();
  const int rows = width_ > 0 ? height_ : 0;  // empty rows have nothing to convert
  // Old and new rows are both bottom-up and equal in number, so walking in memory order needs no
  // flipping.
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = bits_.data() + r * oldStride;
    uint8_t* dst = s.bits.data() + r * g.stride;
    if (keepIndices) {
      for (int x = 0; x < width_; ++x) SetIndexAt(dst, x, newBits, IndexAt(src, x, oldBits));
      continue;
    }
    ReadRowArgb(src, oldBits, width_, lut.data(), argb.data());
    for (int x = 0; x < width_; ++x) WritePixelArgb(dst, newBits, x, argb[x], &matcher);
  }
  Commit(std::move(s));
}

int TBitmap::GetPaletteEntries(int start, int count, TPaletteEntry* out) const {
  if (start < 0 || !out) return 0;
  // The inner max keeps the upper bound from falling below zero, which clamp requires. With 16
  // entries, start 10 and count 20 copy 6.
  int n = std::clamp(PaletteSize() - start, 0, std::max(count, 0));
  std::copy_n(palette_.begin() + start, n, out);
  return n;
}

// Accepts only what the depth can address: at 4 bits, start 12 and count 10 set 4 entries. Returns
// the number set.
int TBitmap::SetPaletteEntries(int start, int count, const TPaletteEntry* in) {
  if (!IsIndexed(format_) || start < 0 || count <= 0 || !in) return 0;
  int limit = 1 << BitsPerPixel();
  int n = std::clamp(limit - start, 0, count);
  if (n == 0) return 0;
  // Drawing is matched to the palette when it is written back, so pending pixels must get their
  // indices before the colours change.
  FlushCanvas();
  // Starting past the current end grows the palette, and the entries skipped over become black.
  if (int(palette_.size()) < start + n) palette_.resize(size_t(start + n));
  std::copy_n(in, n, palette_.begin() + start);
  for (int i = start; i < start + n; ++i) palette_[size_t(i)].peFlags = 0;
  Changed();
  return n;
}

// Reads the stored pixels without flushing; TCanvas::Pixel comes here only while the canvas holds
// no copy. Positions outside the picture give -1.
TColor TBitmap::GetPixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || bits_.empty()) return -1;
  const uint8_t* row = bits_.data() + int64_t(height_ - 1 - y) * RowStride();
  int bits = BitsPerPixel();
  if (IsIndexed(format_)) {
    int i = IndexAt(row, x, bits);
    if (i >= PaletteSize()) return clBlack;
    const TPaletteEntry& e = palette_[size_t(i)];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  uint32_t argb;
  // Direct formats use whole bytes per pixel, so a one-pixel read can start at the pixel itself: x
  // = 5 at 24 bits is byte 15.
  ReadRowArgb(row + int64_t(x) * bits / 8, bits, 1, nullptr, &argb);
  return ColorOfArgb(argb);
}

// Raises no change notice itself; TCanvas::SetPixel does so through OnChange after calling it.
// Positions outside the picture are ignored.
void TBitmap::SetPixelColor(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || bits_.empty()) return;
  uint8_t* row = bits_.data() + int64_t(height_ - 1 - y) * RowStride();
  PaletteMatcher matcher(palette_);
  WritePixelArgb(row, BitsPerPixel(), x, ArgbOfColor(ColorToRGB(c)), &matcher);
}

// Made on first use and then kept. Drawing calls end in Unlock, which fires OnChange and so
// reaches Changed.
TCanvas& TBitmap::Canvas() {
  if (!canvas_) {
    canvas_ = std::make_unique<TCanvas>();
    canvas_->AttachBitmap(this);
    canvas_->OnChange = [this](TObject*) { Changed(); };
  }
  return *canvas_;
}

// Another bitmap is copied with its format and palette; other graphics arrive through a QImage as
// 32-bit pixels. A null source empties the bitmap.
void TBitmap::Assign(const TGraphic* source) {
  if (source == this) return;
  if (!source) {
    FreeImage();
    return;
  }
  if (auto* b = dynamic_cast<const TBitmap*>(source)) {
    b->FlushCanvas();
    FlushCanvas();
    State s;
    s.width = b->width_;
    s.height = b->height_;
    s.format = b->format_;
    s.bits = b->bits_;
    s.palette = b->palette_;
    s.alphaUsed = b->alphaUsed_;
    Commit(std::move(s));
    // State does not carry the transparency settings, so Commit leaves them alone and they are
    // copied separately.
    transparent_ = b->transparent_;
    transparentColor_ = b->transparentColor_;
    return;
  }
  AssignImage(source->ToImage());
  transparent_ = source->Transparent();
}

// Moves the pixels instead of copying them and leaves the source empty in its old format. Both
// bitmaps go through Commit, so both canvases are attached afresh and both report a change.
// Transparency settings stay where they were.
void TBitmap::TakeImage(TBitmap& source) {
  if (&source == this) return;
  source.FlushCanvas();
  FlushCanvas();
  State s;
  s.width = source.width_;
  s.height = source.height_;
  s.format = source.format_;
  s.bits = std::move(source.bits_);
  s.palette = std::move(source.palette_);
  s.alphaUsed = source.alphaUsed_;
  State left;
  left.format = s.format;
  source.Commit(std::move(left));
  Commit(std::move(s));
}

// Drops size and pixels but keeps format and palette for the next picture.
void TBitmap::FreeImage() {
  FlushCanvas();
  State s;
  s.format = format_;
  s.palette = palette_;
  Commit(std::move(s));
}

void TBitmap::FlushCanvas() const {
  if (canvas_) canvas_->Flush();
}

QImage TBitmap::ToImage() const {
  FlushCanvas();
  if (width_ == 0 || height_ == 0 || bits_.empty()) return QImage();
  QImage img(width_, height_, QImage::Format_ARGB32);
  if (img.isNull())
    throw EOutOfMemory(Format("Not enough memory for a %d x %d picture", width_, height_));
  // The stride is passed in pixels, hence the division by four.
  ReadArgbRows(reinterpret_cast<uint32_t*>(img.bits()), int(img.bytesPerLine() / 4));
  return img;
}

// Writes rows top-down, reversing the stored order. The caller provides stride times height
// values, with stride at least the width.
void TBitmap::ReadArgbRows(uint32_t* out, int stride) const {
  FlushCanvas();
  if (width_ == 0 || height_ == 0 || bits_.empty()) return;
  std::vector<uint32_t> lut = PaletteLut(palette_);
  int bits = BitsPerPixel(), rowStride = RowStride();
  // Unless alpha is in use, the fourth byte of a 32-bit pixel has no meaning and may be zero;
  // forcing it to 255 keeps such pixels from turning transparent.
  bool opaque = !(format_ == pf32bit && alphaUsed_);
  for (int y = 0; y < height_; ++y, out += stride) {
    ReadRowArgb(bits_.data() + int64_t(height_ - 1 - y) * rowStride, bits, width_, lut.data(), out);
    if (opaque)
      for (int x = 0; x < width_; ++x) out[x] |= 0xFF000000u;
  }
}

void TBitmap::AssignImage(const QImage& image) {
  FlushCanvas();
  State s;
  if (image.isNull()) {
    Commit(std::move(s));
    return;
  }
  // Converting to one known layout first lets each row be copied as plain bytes.
  QImage src = image.convertToFormat(QImage::Format_ARGB32);
  if (src.isNull()) throw EOutOfMemory("Not enough memory for a picture copy");
  s.width = src.width();
  s.height = src.height();
  Geometry g = CheckedGeometry(s.width, s.height, 32);
  s.bits = AllocatePixels(g, s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    std::memcpy(s.bits.data() + int64_t(s.height - 1 - y) * g.stride, src.constScanLine(y),
                size_t(s.width) * 4);
  // Asked of the image passed in, because the converted copy has an alpha channel whatever the
  // source had.
  s.alphaUsed = image.hasAlphaChannel();
  Commit(std::move(s));
}

// The view shares the bitmap's memory, so it must not be used after the pixels are replaced or the
// bitmap is gone. Its first row is the bottom of the picture. An empty or 4-bit bitmap gives a
// null image.
QImage TBitmap::WrapMemory() {
  FlushCanvas();
  if (bits_.empty() || width_ == 0 || height_ == 0) return QImage();
  QImage::Format f;
  switch (format_) {
    case pf1bit:
      f = QImage::Format_Mono;
      break;
    case pf8bit:
      f = QImage::Format_Indexed8;
      break;
    case pf15bit:
    case pf16bit:
      f = QImage::Format_RGB555;
      break;
    case pf24bit:
      f = QImage::Format_BGR888;
      break;
    case pf32bit:
      f = alphaUsed_ ? QImage::Format_ARGB32 : QImage::Format_RGB32;
      break;
    default:  // 4-bit pixels have no QImage format
      return QImage();
  }
  QImage img(bits_.data(), width_, height_, RowStride(), f);
  if (IsIndexed(format_)) {
    // Filled up to the full depth with opaque black, matching what PaletteLut gives for missing
    // entries.
    QList<QRgb> table;
    for (const TPaletteEntry& e : palette_) table.append(ArgbOf(e));
    while (table.size() < (1 << BitsPerPixel())) table.append(0xFF000000u);
    img.setColorTable(table);
  }
  return img;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  if (Empty()) return;
  QImage img = ToImage();
  if (transparent_) {
    // With clDefault the bottom left pixel names the transparent colour. ToImage has flushed by
    // now, so the pixel read here is current.
    TColor key = transparentColor_ == clDefault ? GetPixelColor(0, height_ - 1)
                                                : ColorToRGB(transparentColor_);
    // Alpha is masked off so that the match depends on colour alone. Matching pixels are cleared
    // to zero in the image copy, not in the bitmap, and DrawImage's default blending then leaves
    // the background showing there.
    uint32_t k = ArgbOfColor(key) & 0x00FFFFFF;
    for (int y = 0; y < img.height(); ++y) {
      auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if ((p[x] & 0x00FFFFFF) == k) p[x] = 0;
    }
  }
  canvas.DrawImage(rect, img);
}

}  // namespace platform

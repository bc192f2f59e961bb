// Exact turns and mirrors. Every pixel is moved whole, so no format needs a
// rule of its own beyond its size; 1-bit rows are handled bit by bit.
#include "imaging/core/ieutils_Orientation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

// ---- Mirrors ----

template <int Bpp>
void ReverseRow(uint8_t* row, int width) {
  // Swaps whole pixels from both ends inwards: width 5 exchanges 0 with 4 and 1 with 3, and the
  // middle one stays. The width must be at least 1, which FlipPixels checks.
  uint8_t* a = row;
  uint8_t* b = row + static_cast<size_t>(width - 1) * Bpp;
  for (; a < b; a += Bpp, b -= Bpp) {
    uint8_t t[Bpp];
    std::memcpy(t, a, Bpp);
    std::memcpy(a, b, Bpp);
    std::memcpy(b, t, Bpp);
  }
}

// Reverses the bytes and the bits in each; the spare bits after the last
// pixel, which that brings to the front, are skipped by copying the Width
// bits back from bit 8 - (Width mod 8).
void ReverseBitRow(uint8_t* row, int width, std::vector<uint8_t>& scratch) {
  const int bytes = (width + 7) / 8;
  scratch.resize(bytes);
  for (int i = 0; i < bytes; ++i) {
    uint8_t b = row[bytes - 1 - i];
    ReverseByteBits(b);
    scratch[i] = b;
  }
  // With width 10 the two reversed bytes begin with 6 spare bits, so the pixels are taken from bit
  // 6; the outer modulo turns 8 into 0 for widths that fill their last byte.
  CopyBitRun(row, scratch.data(), 0, bytes, width, (8 - width % 8) % 8);
}

// Only 1-bit rows use scratch; the other sizes are reversed within the row itself.
void ReverseRowAnyFormat(uint8_t* row, int width, int bits, std::vector<uint8_t>& scratch) {
  switch (bits) {
    case 1:
      ReverseBitRow(row, width, scratch);
      break;
    case 8:
      std::reverse(row, row + width);
      break;
    case 16:
      ReverseRow<2>(row, width);
      break;
    case 24:
      ReverseRow<3>(row, width);
      break;
    case 32:
      ReverseRow<4>(row, width);
      break;
    case 48:
      ReverseRow<6>(row, width);
      break;
    default:
      throw platform::EInvalidOperation("FlipBitmap: unknown pixel size");
  }
}

void FlipPixels(TIEBitmap* b, int direction) {
  const int w = b->Width(), h = b->Height(), bits = b->BitCount();
  if (w < 1 || h < 1 || bits == 0) return;
  const int pixelBytes = (w * bits + 7) / 8;
  if (direction == 1 && b->Location() == ieFile) {
    // Two rows of the temporary file at a time.
    for (int y = 0; y < h / 2; ++y) {
      uint8_t* top = b->GetRow(y);
      uint8_t* bottom = b->GetRow(h - 1 - y);
      std::swap_ranges(top, top + pixelBytes, bottom);
      b->FreeRow(h - 1 - y);
      b->FreeRow(y);
    }
    return;
  }
  // For a top-bottom mirror one index stands for the pair y and h - 1 - y, so no two indices touch
  // the same row; running through all h rows would swap everything back. The middle row of an odd
  // height stays.
  const int rows = direction == 1 ? h / 2 : h;
  const int workers = PassWorkers(b, nullptr, rows);
  TRowTable table(b, workers > 1);
  // One buffer per worker, since ReverseBitRow resizes and overwrites the one it is given.
  std::vector<std::vector<uint8_t>> scratch(workers);
  RunRowBands(
      rows, workers,
      [&](int y, int worker) {
        if (direction == 1) {
          uint8_t* top = table.Row(y);
          std::swap_ranges(top, top + pixelBytes, table.Row(h - 1 - y));
        } else {
          ReverseRowAnyFormat(table.Row(y), w, bits, scratch[worker]);
        }
      },
      nullptr);
}

// ---- Quarter turns ----

// Destination rows are made in groups that read a short run of each source
// row, so the source is walked across its rows without a cache miss per
// pixel.
template <int Bpp>
void TurnGroup(const THeldRows& src, const THeldRows& dst, int srcW, int srcH, int turns, int y0,
               int count) {
  const int dstW = turns == 2 ? srcW : srcH;
  for (int g = 0; g < count; ++g) {
    const int y = y0 + g;
    uint8_t* out = dst[y];
    // A half turn reads a single source row backwards for each destination row, so it is finished
    // here and does not need the grouped loop below.
    if (turns == 2) {
      const uint8_t* in = src[srcH - 1 - y] + static_cast<size_t>(srcW - 1) * Bpp;
      for (int x = 0; x < dstW; ++x, out += Bpp, in -= Bpp) std::memcpy(out, in, Bpp);
    }
  }
  if (turns == 2) return;
  // With x outside, each source row is looked up once per group and read over count neighbouring
  // pixels. For a source 4 wide and 3 high, dst(0, 0) comes from src(3, 0), the top right corner,
  // when turning counter-clockwise, and from src(0, 2), the bottom left, when turning clockwise.
  for (int x = 0; x < dstW; ++x) {
    // Counter-clockwise: dst(x, y) = src(W - 1 - y, x); clockwise: dst(x, y) = src(y, H - 1 - x).
    const uint8_t* in = turns == 1 ? src[x] : src[srcH - 1 - x];
    for (int g = 0; g < count; ++g) {
      const int y = y0 + g;
      const int sx = turns == 1 ? srcW - 1 - y : y;
      std::memcpy(dst[y] + static_cast<size_t>(x) * Bpp, in + static_cast<size_t>(sx) * Bpp, Bpp);
    }
  }
}

void TurnGroupBits(const THeldRows& src, const THeldRows& dst, int srcW, int srcH, int turns,
                   int y0, int count) {
  const int dstW = turns == 2 ? srcW : srcH;
  for (int g = 0; g < count; ++g) {
    const int y = y0 + g;
    uint8_t* out = dst[y];
    // Cleared first because the loop writes set bits only; the spare bits of the last byte stay
    // zero as well.
    std::memset(out, 0, (dstW + 7) / 8);
    for (int x = 0; x < dstW; ++x) {
      bool set;
      if (turns == 1)
        set = TestRowBit(src[x], srcW - 1 - y);
      else if (turns == 3)
        set = TestRowBit(src[srcH - 1 - x], y);
      else
        set = TestRowBit(src[srcH - 1 - y], srcW - 1 - x);
      // The leftmost pixel is the highest bit of its byte: x = 10 lands in byte 1 under the mask
      // 0x20.
      if (set) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
}

}  // namespace

void FlipBitmap(TIEBitmap* bitmap, int direction) {
  if (direction != 0 && direction != 1)
    throw platform::EInvalidOperation("FlipBitmap: the direction is 0 or 1");
  FlipPixels(bitmap, direction);
  // The alpha channel is a bitmap with its own size and pixel format, so it gets a pass of its
  // own.
  if (bitmap->HasAlphaChannel()) FlipPixels(bitmap->AlphaChannel(), direction);
}

void RotateQuarterTurns(TIEBitmap* src, TIEBitmap* dst, int turns) {
  // Brings any integer into 0..3, negative ones too: -1 becomes (-1 + 4) % 4 = 3, the clockwise
  // turn, and 5 becomes 1.
  turns = ((turns % 4) + 4) % 4;
  const int w = src->Width(), h = src->Height(), bits = src->BitCount();
  const TIEPixelFormat format = src->PixelFormat();
  if (w < 1 || h < 1 || format == ieNone) {
    dst->FreeImage(true);
    return;
  }
  const int dw = turns % 2 ? h : w, dh = turns % 2 ? w : h;
  // dst must be another bitmap than src, as it is allocated at its new size before the pixels of
  // src are read.
  if (!dst->Allocate(dw, dh, format)) throw platform::EOutOfMemory();
  if (src->GetPaletteLength() > 0) src->CopyPaletteTo(dst);
  if (turns == 0) {
    src->CopyRectTo(dst, 0, 0, 0, 0, w, h);
    return;
  }
  const uint8_t srcAccess = src->Access, dstAccess = dst->Access;
  src->Access = iefbRead;
  dst->Access = iefbWrite;
  // Puts both Access values back on every way out, also when an exception leaves the function.
  // Being declared before in and out, it is destroyed after them.
  struct Restore {
    TIEBitmap *s, *d;
    uint8_t sa, da;
    ~Restore() {
      s->Access = sa;
      d->Access = da;
    }
  } restore{src, dst, srcAccess, dstAccess};
  THeldRows in(src), out(dst);
  const int bpp = std::max(1, bits / 8);
  // Sized so that a group reads up to about 64 bytes of a source row: 64 rows at 8 bits, 21 at 24
  // bits, 10 at 48 bits. A 1-bit group of 8 rows reads 8 neighbouring bits.
  const int group = bits == 1 ? 8 : std::max(4, 64 / bpp);
  // Rounds up: 100 rows in groups of 21 make 5 groups, the last one with 16 rows.
  const int groups = (dh + group - 1) / group;
  RunRowBands(
      groups, PassWorkers(src, dst, groups),
      [&](int gi, int) {
        const int y0 = gi * group, count = std::min(group, dh - y0);
        switch (bits) {
          case 1:
            TurnGroupBits(in, out, w, h, turns, y0, count);
            break;
          case 8:
            TurnGroup<1>(in, out, w, h, turns, y0, count);
            break;
          case 16:
            TurnGroup<2>(in, out, w, h, turns, y0, count);
            break;
          case 24:
            TurnGroup<3>(in, out, w, h, turns, y0, count);
            break;
          case 32:
            TurnGroup<4>(in, out, w, h, turns, y0, count);
            break;
          case 48:
            TurnGroup<6>(in, out, w, h, turns, y0, count);
            break;
          default:
            throw platform::EInvalidOperation("RotateQuarterTurns: unknown pixel size");
        }
      },
      nullptr);
  out.Release();
  in.Release();
}

void ReplacePicture(TIEBitmap* bitmap, TIEBitmap* result) {
  if (bitmap == result) return;
  if (bitmap->Location() != ieTBitmap && !bitmap->ExternalMemory()) {
    result->MoveStorageTo(bitmap);
    return;
  }
  bitmap->Assign(result);
  // The copy is judged by its size: when it differs from the result's, the caller gets an
  // exception instead of a picture that was not replaced.
  if (bitmap->Width() != result->Width() || bitmap->Height() != result->Height())
    throw platform::EOutOfMemory();
}

// Picture and alpha channel are turned into a separate bitmap and handed over last, so an
// exception during the turns leaves the bitmap's pixels as they were.
void RotateQuarterTurnsInPlace(TIEBitmap* bitmap, int turns) {
  if (((turns % 4) + 4) % 4 == 0 || bitmap->IsEmpty()) return;
  TIEBitmap result;
  // Has to come before the turn, because RotateQuarterTurns allocates the rows of the result.
  result.SetRowAlignment(bitmap->RowAlign());
  result.BWConversion = bitmap->BWConversion;
  RotateQuarterTurns(bitmap, &result, turns);
  result.PaletteUsed = bitmap->PaletteUsed;
  if (bitmap->HasAlphaChannel()) {
    auto alpha = std::make_unique<TIEBitmap>();
    RotateQuarterTurns(bitmap->AlphaChannel(), alpha.get(), turns);
    // RotateQuarterTurns does not carry the full flag over, so it is copied here.
    alpha->SetFull(bitmap->AlphaChannel()->Full());
    result.AttachAlphaChannel(alpha.release());
  }
  ReplacePicture(bitmap, &result);
}

void ApplyEXIFOrientation(TIEBitmap* bitmap, int orientation) {
  // Turns are counter-clockwise on the screen. Orientation 5 is stored
  // transposed and 7 transversed: a clockwise turn and a mirror undo 5, a
  // counter-clockwise turn and a mirror undo 7.
  switch (orientation) {
    case 2:
      FlipBitmap(bitmap, 0);
      break;
    case 3:
      RotateQuarterTurnsInPlace(bitmap, 2);
      break;
    case 4:
      FlipBitmap(bitmap, 1);
      break;
    case 5:
      // The order matters: mirroring before the clockwise turn would undo 7 instead of 5. In a
      // stored picture 4 wide and 3 high, pixel (3, 0) goes to (2, 3) by the turn and to (0, 3) by
      // the mirror, which is its transposed place.
      RotateQuarterTurnsInPlace(bitmap, -1);
      FlipBitmap(bitmap, 0);
      break;
    case 6:
      RotateQuarterTurnsInPlace(bitmap, -1);
      break;
    case 7:
      RotateQuarterTurnsInPlace(bitmap, 1);
      FlipBitmap(bitmap, 0);
      break;
    case 8:
      RotateQuarterTurnsInPlace(bitmap, 1);
      break;
    // Value 1, already upright, ends here together with the values outside 1..8.
    default:
      break;
  }
}

}  // namespace imaging

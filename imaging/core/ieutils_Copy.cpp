// Copying, filling and resizing of TIEBitmap, and the exchange with
// framework bitmaps, DIBs and selection masks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_BitRows.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Convert.h"
#include "imaging/core/ieutils_Dib.h"
#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

namespace imaging {

namespace {

// Copies, fills, moves and resizes the pixels of a bitmap and exchanges them with framework
// bitmaps, DIBs and selection masks. Operations that need a new layout set needsRealloc_,
// allocate, and then copy row by row; resizing and realigning first move the old storage into a
// temporary bitmap, so that it can be put back when the allocation fails. Resize is built from the
// smaller steps: MoveRect and FillRect place the content around SetDimension, which keeps the top
// left corner. The full_ flag records whether the bitmap is known to be entirely at its highest
// value, and is cleared where new content is not checked. A size of 0 from this first function
// marks formats without whole-byte pixels, which take a path of their own or are left out.
int BytesPerPixelOf(TIEPixelFormat f) {
  switch (f) {
    case ie8p:
    case ie8g:
      return 1;
    case ie16g:
      return 2;
    case ie24RGB:
    case ieCIELab:
      return 3;
    case ie32f:
    case ieCMYK:
    case ie32RGB:
      return 4;
    case ieRGB48:
      return 6;
    default:
      return 0;
  }
}

// A double fill value truncated to an integer, without overflow.
int64_t TruncValue(double v) {
  // NaN passes through clamp unchanged and must not reach the cast. The limits lie just inside the
  // range of int64_t, so infinities and huge values convert too.
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -9.2e18, 9.2e18));
}

// The bytes of one pixel of Format filled with Value; false when the format
// has no byte pattern (ie1g, ieNone).
bool PixelPattern(TIEPixelFormat f, double value, bool truncateFloat, uint8_t* out, bool& white) {
  // Out needs six bytes, the size of the largest pixel. Grey and paletted formats take the number
  // itself, while the colour formats read it as a platform colour, with red in the low byte.
  const int64_t v = TruncValue(value);
  const platform::TColor c = platform::ColorToRGB(static_cast<platform::TColor>(v));
  const TRGB rgb{platform::GetBValue(c), platform::GetGValue(c), platform::GetRValue(c)};
  white = rgb == TRGB{255, 255, 255};
  switch (f) {
    case ie8p:
    case ie8g:
      out[0] = static_cast<uint8_t>(v);
      white = (v & 255) == 255 && v == 255;
      return true;
    case ie16g: {
      // Only the low 16 bits are stored: 70000 is written as 4464, and white stays false because
      // the test uses the whole number.
      const uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(out, &w, 2);
      white = v == 65535;
      return true;
    }
    case ie24RGB:
      std::memcpy(out, &rgb, 3);
      return true;
    case ie32f: {
      // Fill passes false and writes 0.5 as it is; FillRect passes true and writes 0.5 as 0.
      const float fv = truncateFloat ? static_cast<float>(v) : static_cast<float>(value);
      std::memcpy(out, &fv, 4);
      white = value == 1.0;
      return true;
    }
    case ieCMYK: {
      const TCMYK k = RGBToCMYKProc(uint32_t(rgb.r) << 16 | uint32_t(rgb.g) << 8 | rgb.b);
      std::memcpy(out, &k, 4);
      return true;
    }
    case ieRGB48: {
      const uint16_t w[3] = {static_cast<uint16_t>(rgb.r * 257), static_cast<uint16_t>(rgb.g * 257),
                             static_cast<uint16_t>(rgb.b * 257)};
      std::memcpy(out, w, 6);
      return true;
    }
    case ieCIELab: {
      const TCIELab lab = RGBToCIELab(rgb);
      std::memcpy(out, &lab, 3);
      return true;
    }
    case ie32RGB:
      std::memcpy(out, &rgb, 3);  // the fourth byte is left alone
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Whole bitmaps ----

void TIEBitmap::AssignImage(TIEBitmap* source) {
  // An empty source leaves this bitmap untouched; it does not clear it.
  if (!source || source == this || source->IsEmpty()) return;
  const int w = source->GetWidth(), h = source->GetHeight();
  if (location_ == ieTBitmap) {
    // Tested before anything is changed, so this bitmap is still intact when the exception is
    // thrown.
    if (const char* refusal = TBitmapRefusal(source->GetPixelFormat()))
      throw platform::Exception(refusal);
  }
  // The alpha channel is taken off during the allocation and put back whether or not it succeeds,
  // so the bitmap keeps its own channel and does not take over the source's.
  TIEBitmap* keepAlpha = alphaChannel_;
  alphaChannel_ = nullptr;
  needsRealloc_ = true;
  const bool ok = Allocate(w, h, source->GetPixelFormat());
  alphaChannel_ = keepAlpha;
  if (!ok) return;
  CopyRowsFrom(*source);
  source->CopyPaletteTo(this);
  full_ = false;
}

// ---- Rectangles ----

void TIEBitmap::CopyRectTo(TIEBitmap* dest, int srcX, int srcY, int dstX, int dstY, int width,
                           int height) {
  if (!dest) return;
  // A start left of the target drops the hidden columns from the source as well: srcX 5, dstX -3,
  // width 10 becomes srcX 8, dstX 0, width 7. The rows below work the same way.
  if (dstX < 0) {
    srcX -= dstX;
    width += dstX;
    dstX = 0;
  }
  if (dstY < 0) {
    srcY -= dstY;
    height += dstY;
    dstY = 0;
  }
  const int sw = GetWidth(), sh = GetHeight(), dw = dest->GetWidth(), dh = dest->GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  dstX = std::min(dstX, dw - 1);
  dstY = std::min(dstY, dh - 1);
  srcX = std::clamp(srcX, 0, sw - 1);
  srcY = std::clamp(srcY, 0, sh - 1);
  // After this the rectangle lies inside both bitmaps, which the row loop relies on because it
  // does not test positions again.
  width = std::min({width, sw - srcX, dw - dstX});
  height = std::min({height, sh - srcY, dh - dstY});
  if (width <= 0 || height <= 0) return;
  const TIEPixelFormat sf = GetPixelFormat(), df = dest->GetPixelFormat();
  // Equal formats with whole-byte pixels are copied as bytes. Beyond that only ie1g to ie1g and
  // ie1g to ie24RGB are handled; other pairs return without copying.
  const int bpp = sf == df ? BytesPerPixelOf(sf) : 0;
  const bool bits = sf == ie1g && df == ie1g;
  const bool expand = sf == ie1g && df == ie24RGB;
  if (!bpp && !bits && !expand) return;
  const int srl = GetRowLen();
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = GetRow(srcY + y);
    uint8_t* d = dest->GetRow(dstY + y);
    if (s && d) {
      if (bits) {
        // Pixels in a 1-bit row need not start on a byte boundary, so a byte copy would not do
        // here.
        CopyBitRun(d, s, dstX, srl, width, srcX);
      } else if (expand) {
        for (int x = 0; x < width; ++x)
          std::memset(d + (dstX + x) * 3, TestRowBit(s, srcX + x) ? 255 : 0, 3);
      } else {
        // memmove allows source and target to share a row. Rows run from top to bottom, so
        // shifting a bitmap down within itself would read rows already overwritten; MoveRect uses
        // a temporary copy for that.
        std::memmove(d + static_cast<int64_t>(dstX) * bpp, s + static_cast<int64_t>(srcX) * bpp,
                     static_cast<size_t>(width) * bpp);
      }
    }
    // Each GetRow is matched by a FreeRow, even when the row came back as null.
    dest->FreeRow(dstY + y);
    FreeRow(srcY + y);
  }
}

void TIEBitmap::CopyAlphaRectTo(TIEBitmap* dest, int srcX, int srcY, int dstX, int dstY, int width,
                                int height) {
  // Works on the alpha channels of the two bitmaps, clipped in the same way as CopyRectTo, and
  // does nothing unless both are ie8g.
  if (!dest) return;
  TIEBitmap* sa = GetAlphaChannel();
  TIEBitmap* da = dest->GetAlphaChannel();
  if (!sa || !da || sa->GetPixelFormat() != ie8g || da->GetPixelFormat() != ie8g) return;
  if (dstX < 0) {
    srcX -= dstX;
    width += dstX;
    dstX = 0;
  }
  if (dstY < 0) {
    srcY -= dstY;
    height += dstY;
    dstY = 0;
  }
  const int sw = sa->GetWidth(), sh = sa->GetHeight(), dw = da->GetWidth(), dh = da->GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  dstX = std::min(dstX, dw - 1);
  dstY = std::min(dstY, dh - 1);
  srcX = std::clamp(srcX, 0, sw - 1);
  srcY = std::clamp(srcY, 0, sh - 1);
  width = std::min({width, sw - srcX, dw - dstX});
  height = std::min({height, sh - srcY, dh - dstY});
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = sa->GetRow(srcY + y);
    uint8_t* d = da->GetRow(dstY + y);
    // The larger value wins, so a copy can add opacity but not take it away: 100 in the target and
    // 40 in the source stay 100.
    for (int x = 0; x < width && s && d; ++x) d[dstX + x] = std::max(d[dstX + x], s[srcX + x]);
    da->FreeRow(dstY + y);
    sa->FreeRow(srcY + y);
  }
  if (width > 0 && height > 0) da->SetFull(false);
}

void TIEBitmap::MoveRect(int x1, int y1, int x2, int y2, int dstX, int dstY, double fillValue,
                         bool fill) {
  // Both corners belong to the rectangle, so x1 10 and x2 19 are ten columns.
  const int w = x2 - x1 + 1, h = y2 - y1 + 1;
  if (w <= 0 || h <= 0) return;
  TIEBitmap temp;
  temp.location_ = ieMemory;
  temp.BlackValue = 0;
  if (!temp.Allocate(w, h, GetPixelFormat())) return;
  // Copy out, fill, copy back, in that order: where the old and new places overlap, the moved
  // pixels must end up above the fill. Palette indices travel unchanged because the temporary
  // bitmap has the same format.
  CopyRectTo(&temp, x1, y1, 0, 0, w, h);
  if (fill) FillRect(x1, y1, x2, y2, fillValue);
  temp.CopyRectTo(this, 0, 0, dstX, dstY, w, h);
}

// ---- Filling ----

void TIEBitmap::Fill(double value) {
  const TIEPixelFormat f = GetPixelFormat();
  const int w = GetWidth(), h = GetHeight();
  if (f == ieNone || w <= 0 || h <= 0) return;
  const uint8_t keep = Access;
  Access = iefbWrite;
  const int rl = GetRowLen();
  if (f == ie1g || f == ie8p || f == ie8g) {
    const int64_t v = TruncValue(value);
    // For ie1g a value counts after truncation, so 0.5 clears the bits and 1 sets them. The 8-bit
    // formats keep the low byte.
    const uint8_t b = f == ie1g ? (v != 0 ? 255 : 0) : static_cast<uint8_t>(v);
    // The whole row length is set, padding included.
    for (int y = 0; y < h; ++y)
      if (uint8_t* d = GetScanline(y)) std::memset(d, b, rl);
    // The whole number is compared, not the stored byte: 511 writes 255 but does not mark the
    // bitmap as full.
    full_ = f == ie1g ? v != 0 : v == 255;
  } else {
    uint8_t pattern[6];
    bool white = false;
    PixelPattern(f, value, false, pattern, white);
    const int bpp = BytesPerPixelOf(f);
    const int copy = f == ie32RGB ? 3 : bpp;
    std::vector<uint8_t> row(static_cast<size_t>(w) * bpp);
    for (int x = 0; x < w; ++x) std::memcpy(row.data() + x * bpp, pattern, bpp);
    // The rows have to be readable here because three of every four bytes are written and the rest
    // must survive.
    if (f == ie32RGB) Access = iefbRead | iefbWrite;  // the fourth bytes stay
    for (int y = 0; y < h; ++y) {
      uint8_t* d = GetScanline(y);
      if (!d) continue;
      if (copy == bpp)
        std::memcpy(d, row.data(), row.size());
      else
        for (int x = 0; x < w; ++x) std::memcpy(d + x * bpp, pattern, copy);
    }
    full_ = white;
  }
  UnmapScanline();
  Access = keep;
}

void TIEBitmap::FillRect(int x1, int y1, int x2, int y2, double value) {
  const TIEPixelFormat f = GetPixelFormat();
  // The corners are inclusive and are clipped to the bitmap; a rectangle wholly outside ends up
  // with x2 below x1 or y2 below y1 and is ignored.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, GetWidth() - 1);
  y2 = std::min(y2, GetHeight() - 1);
  if (x2 < x1 || y2 < y1 || f == ieNone) return;
  const int64_t v = TruncValue(value);
  uint8_t pattern[6];
  bool white = false;
  const int bpp = BytesPerPixelOf(f);
  // ie1g has no byte pattern; its bits are set one at a time below.
  if (f != ie1g) PixelPattern(f, value, true, pattern, white);
  const int copy = f == ie32RGB ? 3 : bpp;
  for (int y = y1; y <= y2; ++y) {
    uint8_t* d = GetScanline(y);
    if (!d) continue;
    if (f == ie1g) {
      for (int x = x1; x <= x2; ++x) PutRowBit(d, x, v != 0);
    } else if (bpp == 1) {
      std::memset(d + x1, static_cast<uint8_t>(v), x2 - x1 + 1);
    } else {
      for (int x = x1; x <= x2; ++x) std::memcpy(d + static_cast<int64_t>(x) * bpp, pattern, copy);
    }
  }
  UnmapScanline();
}

// ---- Canvas size ----

void TIEBitmap::SetWidth(int newWidth) {
  SetDimension(newWidth, GetHeight());
}

void TIEBitmap::SetHeight(int newHeight) {
  SetDimension(GetWidth(), newHeight);
}

void TIEBitmap::SetDimension(int newWidth, int newHeight) {
  if (newWidth < 0 || newHeight < 0) return;
  if (newWidth == GetWidth() && newHeight == GetHeight()) return;
  // The alpha channel is resized by the same routine before the storage moves, so both keep the
  // same size.
  if (alphaChannel_) alphaChannel_->SetDimension(newWidth, newHeight);
  if (location_ == ieTBitmap) {
    if (!tbitmap_) {
      tbitmap_ = new platform::TBitmap();
      // A bitmap created here is our own, which externalBitmap_ has to show.
      externalBitmap_ = false;
    }
    tbitmap_->SetSize(newWidth, newHeight);
    SyncWithTBitmap();
    BuildRowCache();
    return;
  }
  // Without a format, or with a side of zero, there are no pixels to carry over, so only the size
  // and the fields derived from it are set.
  if (pixelFormat_ == ieNone || width_ == 0 || height_ == 0 || newWidth == 0 || newHeight == 0) {
    width_ = newWidth;
    height_ = newHeight;
    SetFormatFields(pixelFormat_);
    return;
  }
  TIEBitmap temp;
  MoveStorageTo(&temp);
  needsRealloc_ = true;
  if (!Allocate(newWidth, newHeight, temp.pixelFormat_)) {
    temp.MoveStorageTo(this);  // the picture stays as it was
    return;
  }
  // The old picture stays at the top left. Rows and columns beyond it are not filled here; Resize
  // does that afterwards.
  const int rows = std::min(temp.height_, newHeight), n = std::min(temp.rowLen_, rowLen_);
  temp.Access = iefbRead;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = temp.GetScanline(r);
    uint8_t* d = GetScanline(r);
    if (s && d) std::memcpy(d, s, n);
  }
  UnmapScanline();
  // The palette belongs to the picture, not to its size.
  temp.CopyPaletteTo(this);
  // The channel went to temp with the storage. It is taken back and the pointer in temp cleared,
  // so that two bitmaps do not hold the same channel when temp goes away.
  alphaChannel_ = temp.alphaChannel_;
  temp.alphaChannel_ = nullptr;
  full_ = false;
}

void TIEBitmap::SetRowAlignment(int bits) {
  if (bits == rowAlign_ || (bits != 8 && bits != 16 && bits != 32 && bits != 64 && bits != 128))
    return;
  needsRealloc_ = true;
  // A framework bitmap keeps its own row layout: the value is stored for
  // when the pixels move elsewhere.
  if (location_ == ieTBitmap || width_ == 0 || height_ == 0 || pixelFormat_ == ieNone) {
    rowAlign_ = bits;
    return;
  }
  // Rows in memory or in a file are laid out anew at once, so that the
  // alignment a bitmap reports is always the one its rows have.
  TIEBitmap temp;
  MoveStorageTo(&temp);
  const int32_t oldAlign = temp.rowAlign_;
  // Set before Allocate, since the new rows have to be laid out with it; the old value returns
  // when that fails.
  rowAlign_ = bits;
  needsRealloc_ = true;
  if (!Allocate(temp.width_, temp.height_, temp.pixelFormat_)) {
    rowAlign_ = oldAlign;
    temp.MoveStorageTo(this);
    return;
  }
  // The shorter row still holds all pixel bytes, as the two differ in padding only. Five ie24RGB
  // pixels are 15 bytes at 8-bit alignment and 16 at 32-bit: 15 are copied and the last one is
  // zeroed.
  const int n = std::min(temp.rowLen_, rowLen_);
  const uint8_t keep = Access;
  temp.Access = iefbRead;
  Access = iefbWrite;
  for (int r = 0; r < height_; ++r) {
    const uint8_t* s = temp.GetScanline(r);
    uint8_t* d = GetScanline(r);
    if (s && d) {
      std::memcpy(d, s, n);
      if (rowLen_ > n) std::memset(d + n, 0, rowLen_ - n);
    }
  }
  UnmapScanline();
  temp.UnmapScanline();
  Access = keep;
  temp.CopyPaletteTo(this);
  // The pixels are the same as before, so the flag stays valid, unlike after a change of size.
  full_ = temp.full_;
  alphaChannel_ = temp.alphaChannel_;
  temp.alphaChannel_ = nullptr;
}

namespace {

// SetDimension cuts off the right and bottom, so the part to be kept must first move to the top
// left. Alignment 1 centres, 2 keeps the far edge, other values keep the near edge. From 100 to 60
// columns centred, the shift is 20 and old columns 20..79 remain.
void MakeRoomForContent(TIEBitmap* b, int newWidth, int newHeight, double fill, int ha, int va) {
  const int w = b->Width(), h = b->Height();
  if (newWidth < w) {
    const int shift = ha == 1 ? (w - newWidth) / 2 : (ha == 2 ? w - newWidth : 0);
    if (shift > 0) b->MoveRect(shift, 0, w - 1, h - 1, 0, 0, fill, true);
  }
  if (newHeight < h) {
    const int shift = va == 1 ? (h - newHeight) / 2 : (va == 2 ? h - newHeight : 0);
    if (shift > 0) b->MoveRect(0, shift, w - 1, h - 1, 0, 0, fill, true);
  }
}

// The counterpart after growing. From 60 to 100 columns centred, columns 60..99 are filled and the
// old 0..59 move to 20..79, MoveRect filling the place they leave. An odd difference puts the
// extra column on the right.
void AlignOldContent(TIEBitmap* b, int oldWidth, int oldHeight, double fill, int ha, int va) {
  const int w = b->Width(), h = b->Height();
  if (oldWidth < w) {
    b->FillRect(oldWidth, 0, w - 1, h - 1, fill);
    const int shift = ha == 1 ? (w - oldWidth) / 2 : (ha == 2 ? w - oldWidth : 0);
    if (shift > 0) b->MoveRect(0, 0, oldWidth - 1, h - 1, shift, 0, fill, true);
  }
  if (oldHeight < h) {
    // The horizontal step has also shifted the new rows, which hold nothing useful yet. This fill
    // covers them over the full width, so the vertical step has to come second.
    b->FillRect(0, oldHeight, w - 1, h - 1, fill);
    const int shift = va == 1 ? (h - oldHeight) / 2 : (va == 2 ? h - oldHeight : 0);
    if (shift > 0) b->MoveRect(0, 0, w - 1, oldHeight - 1, 0, shift, fill, true);
  }
}

}  // namespace

void TIEBitmap::Resize(int newWidth, int newHeight, double fillValue, int alphaFill, int horizAlign,
                       int vertAlign) {
  // Sizes below one are refused. The order matters: content to be kept moves before the size
  // changes, and new margins can be filled only after it.
  if (newWidth < 1 || newHeight < 1) return;
  const int oldWidth = GetWidth(), oldHeight = GetHeight();
  MakeRoomForContent(this, newWidth, newHeight, fillValue, horizAlign, vertAlign);
  // Only the content of the alpha channel is shifted here, with its own fill value; its size
  // follows from SetWidth and SetHeight.
  if (alphaChannel_)
    MakeRoomForContent(alphaChannel_, newWidth, newHeight, alphaFill, horizAlign, vertAlign);
  SetWidth(newWidth);
  SetHeight(newHeight);
  // The smaller of old and new size is what survived the cut. On a side that shrank it equals the
  // new size, so that side is skipped.
  AlignOldContent(this, std::min(oldWidth, newWidth), std::min(oldHeight, newHeight), fillValue,
                  horizAlign, vertAlign);
  if (alphaChannel_)
    AlignOldContent(alphaChannel_, std::min(oldWidth, newWidth), std::min(oldHeight, newHeight),
                    alphaFill, horizAlign, vertAlign);
}

// ---- Framework bitmaps, DIBs and masks ----

void TIEBitmap::CopyToTBitmap(platform::TBitmap* bitmap) {
  if (!bitmap) return;
  const TIEPixelFormat f = GetPixelFormat();
  // These formats are refused before the target is touched, so it keeps its picture.
  if (f == ieCMYK) throw platform::Exception("CMYK to TBitmap not supported");
  if (f == ieRGB48) throw platform::Exception("RGB48 to TBitmap not supported");
  if (f == ieCIELab) throw platform::Exception("CIELab to TBitmap not supported");
  const int w = GetWidth(), h = GetHeight();
  // Reduced to one pixel so that the format and palette change without carrying the old picture
  // along; the real size is set afterwards.
  bitmap->SetSize(1, 1);
  platform::TPaletteEntry pal[256];
  switch (f) {
    case ie1g:
      bitmap->SetPixelFormat(platform::pf1bit);
      pal[0] = {0, 0, 0, 0};
      pal[1] = {255, 255, 255, 0};
      bitmap->SetPaletteEntries(0, 2, pal);
      break;
    case ie8p:
      bitmap->SetPixelFormat(platform::pf8bit);
      for (int i = 0; i < 256; ++i) {
        const TRGB c = GetPaletteEntry(i);
        pal[i] = {c.r, c.g, c.b, 0};
      }
      bitmap->SetPaletteEntries(0, 256, pal);
      break;
    case ie8g:
    case ie16g:
    case ie32f:
      bitmap->SetPixelFormat(platform::pf8bit);
      // Grey formats go out as 8-bit indices, so the palette must map each index to the same grey.
      for (int i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
      bitmap->SetPaletteEntries(0, 256, pal);
      break;
    case ie24RGB:
      bitmap->SetPixelFormat(platform::pf24bit);
      break;
    case ie32RGB:
      bitmap->SetPixelFormat(platform::pf32bit);
      break;
    default:
      return;
  }
  bitmap->SetSize(w, h);
  // The two row layouts may be padded differently, so just the shared length is copied.
  const int n = std::min(GetRowLen(), bitmap->RowStride());
  const uint8_t keep = Access;
  Access = iefbRead;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = GetScanline(y);
    uint8_t* d = bitmap->ScanLine(y);
    if (!s) continue;
    if (f == ie16g) {
      for (int x = 0; x < w; ++x) d[x] = s[x * 2 + 1];
    } else if (f == ie32f) {
      for (int x = 0; x < w; ++x) {
        float v;
        std::memcpy(&v, s + x * 4, 4);
        // The nested tests limit the sample to 0..1 before the cast; NaN fails the first one and
        // becomes 0.
        d[x] = static_cast<uint8_t>(v > 0 ? (v < 1 ? static_cast<int>(v * 255.0) : 255) : 0);
      }
    } else {
      std::memcpy(d, s, n);
    }
  }
  Access = keep;
  UnmapScanline();
}

void TIEBitmap::CopyFromTBitmap(platform::TBitmap* bitmap) {
  if (!bitmap) return;
  const platform::TPixelFormat pf = bitmap->PixelFormat();
  const int w = bitmap->Width(), h = bitmap->Height();
  needsRealloc_ = true;
  if (location_ == ieTBitmap) {
    // Framework storage accepts three formats here. Another one is changed to 24-bit in the
    // caller's bitmap itself, not in a copy.
    if (pf != platform::pf1bit && pf != platform::pf24bit && pf != platform::pf32bit)
      bitmap->SetPixelFormat(platform::pf24bit);
    if (!tbitmap_) {
      tbitmap_ = new platform::TBitmap();
      externalBitmap_ = false;
    }
    // When the bitmap passed in is already the storage of this object, no pixels move and only the
    // fields below are renewed.
    if (tbitmap_ != bitmap) {
      tbitmap_->SetSize(1, 1);
      tbitmap_->SetPixelFormat(bitmap->PixelFormat());
      tbitmap_->SetSize(w, h);
      const int np = bitmap->PaletteSize();
      if (np > 0) {
        std::vector<platform::TPaletteEntry> e(np);
        bitmap->GetPaletteEntries(0, np, e.data());
        tbitmap_->SetPaletteEntries(0, np, e.data());
      }
      for (int y = 0; y < h; ++y)
        std::memcpy(tbitmap_->ScanLine(y), bitmap->ScanLine(y), bitmap->RowStride());
    }
    width_ = w;
    height_ = h;
    const platform::TPixelFormat own = tbitmap_->PixelFormat();
    SetFormatFields(own == platform::pf1bit ? ie1g
                                            : (own == platform::pf32bit ? ie32RGB : ie24RGB));
    BuildRowCache();
    needsRealloc_ = false;
    return;
  }
  TIEPixelFormat f;
  switch (pf) {
    case platform::pf1bit:
      f = ie1g;
      break;
    case platform::pf4bit:
    case platform::pf8bit:
      f = ie8p;
      break;
    case platform::pf15bit:
    case platform::pf16bit:
    case platform::pf24bit:
      f = ie24RGB;
      break;
    case platform::pf32bit:
      f = ie32RGB;
      break;
    default:
      return;
  }
  if (!Allocate(w, h, f)) return;
  if (f == ie8p) {
    // Palette entries beyond the source's count are not written here. The platform's entries name
    // red first, while TRGB starts with blue.
    const int np = std::min(bitmap->PaletteSize(), 256);
    std::vector<platform::TPaletteEntry> e(np);
    if (np > 0) bitmap->GetPaletteEntries(0, np, e.data());
    for (int i = 0; i < np; ++i) palette_[i] = TRGB{e[i].peBlue, e[i].peGreen, e[i].peRed};
  }
  const int n = std::min(rowLen_, bitmap->RowStride());
  const uint8_t keep = Access;
  Access = iefbWrite;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bitmap->ScanLine(y);
    uint8_t* d = GetScanline(y);
    if (!d) continue;
    if (pf == platform::pf4bit) {
      // Two pixels share a byte, the left one in the high half: 0x3A gives index 3 and then 10.
      for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
    } else if (pf == platform::pf15bit || pf == platform::pf16bit) {
      // The platform keeps both 16-bit formats as 5-5-5 pixels.
      for (int x = 0; x < w; ++x) {
        const int v = s[x * 2] | s[x * 2 + 1] << 8;
        // Each 5-bit channel moves to the top of its byte and the low three bits stay zero, so the
        // brightest value 31 becomes 248, not 255.
        d[x * 3] = static_cast<uint8_t>((v & 31) << 3);
        d[x * 3 + 1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
        d[x * 3 + 2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
      }
    } else {
      std::memcpy(d, s, n);
      if (rowLen_ > n) std::memset(d + n, 0, rowLen_ - n);
    }
  }
  Access = keep;
  UnmapScanline();
  full_ = false;
}

void TIEBitmap::CopyFromDib(TIEDibbitmap* dib) {
  if (!dib || !dib->Bits()) return;
  const int w = dib->GetWidth(), h = dib->GetHeight(), bc = dib->GetBitCount();
  // An 8-bit DIB is taken as grey, and its palette is not consulted. Other depths leave this
  // bitmap as it was, since the test comes before the allocation.
  const TIEPixelFormat f = bc == 1 ? ie1g : (bc == 8 ? ie8g : (bc == 24 ? ie24RGB : ieNone));
  if (f == ieNone) return;
  needsRealloc_ = true;
  if (!Allocate(w, h, f)) return;
  const int n = std::min(GetRowLen(), dib->GetRowLen());
  for (int y = 0; y < h; ++y)
    if (uint8_t* d = GetScanline(y)) std::memcpy(d, dib->GetScanline(y), n);
  UnmapScanline();
}

void TIEBitmap::CopyFromMask(TIEMask* mask) {
  // No mask stands for everything selected: in ie1g and ie8g this sets every pixel to its highest
  // value and full_ with it. The size stays as it is.
  if (!mask) {
    Fill(255);
    return;
  }
  if (mask->BitsPerPixel != 1 && mask->BitsPerPixel != 8) return;
  needsRealloc_ = true;
  if (!Allocate(mask->Width, mask->Height, mask->BitsPerPixel == 1 ? ie1g : ie8g)) return;
  const int n = std::min(GetRowLen(), mask->RowLen);
  for (int y = 0; y < mask->Height; ++y)
    if (uint8_t* d = GetScanline(y)) std::memcpy(d, mask->Scanline(y), n);
  UnmapScanline();
  full_ = mask->Full;
}

void TIEBitmap::CopyToMask(TIEMask* mask) {
  if (!mask) return;
  const TIEPixelFormat f = GetPixelFormat();
  if (f != ie1g && f != ie8g && f != ie24RGB) return;
  const int w = GetWidth(), h = GetHeight();
  // Read before AllocateBits so that the earlier state can be put back at the end for ie24RGB.
  const bool keepFull = mask->Full;
  mask->AllocateBits(w, h, f == ie1g ? 1 : 8);
  // Without bits there is nowhere to write, so the mask is left without a picture.
  if (!mask->Bits) return;
  const int n = std::min(GetRowLen(), mask->RowLen);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = GetScanline(y);
    uint8_t* d = mask->Scanline(y);
    if (!s) continue;
    if (f == ie24RGB) {
      for (int x = 0; x < w; ++x, s += 3)
        d[x] = static_cast<uint8_t>(
            ((s[2] * GrayWeightRed + s[1] * GrayWeightGreen + s[0] * GrayWeightBlue) / 100) >> 2);
    } else {
      std::memcpy(d, s, n);
    }
  }
  UnmapScanline();
  // For ie1g and ie8g the rows are copied unchanged, so the flag of this bitmap holds for the mask
  // as well.
  mask->Full = f == ie24RGB ? keepFull : full_;
}

}  // namespace imaging

// The ieTBitmap location of TIEBitmap: pixels kept in a framework TBitmap,
// reached through a cache of its row addresses.
#include <cstring>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Graphics.h"

namespace imaging {

using platform::TBitmap;

namespace {

// Tests for the identity ramp: entry i has to be (i, i, i). A 16-entry table running 0, 1, 2 and
// so on passes, while one spread as 0, 17, 34 fails at entry 1. An empty palette counts as not
// grey.
bool IsGrayTable(const TBitmap& bmp) {
  const int n = bmp.PaletteSize();
  if (n == 0) return false;
  std::vector<platform::TPaletteEntry> e(n);
  bmp.GetPaletteEntries(0, n, e.data());
  for (int i = 0; i < n; ++i)
    if (e[i].peRed != i || e[i].peGreen != i || e[i].peBlue != i) return false;
  return true;
}

// Writes the ramp that IsGrayTable looks for, so that SyncWithTBitmap reads the bitmap back as
// ie8g and not as ie8p.
void SetGrayTable(TBitmap& bmp) {
  platform::TPaletteEntry e[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    e[i] = platform::TPaletteEntry{v, v, v, 0};
  }
  bmp.SetPaletteEntries(0, 256, e);
}

}  // namespace

// The cache holds raw ScanLine addresses, which go stale once the framework bitmap is resized,
// reformatted or replaced, so it is rebuilt after such a step. Without a bitmap it ends up empty.
void TIEBitmap::BuildRowCache() {
  rowCache_.clear();
  if (!tbitmap_) return;
  const int h = tbitmap_->Height();
  rowCache_.resize(h);
  for (int r = 0; r < h; ++r) rowCache_[r] = tbitmap_->ScanLine(r);
}

void TIEBitmap::FreeTBitmap() {
  // An external bitmap belongs to whoever attached it: the pointer is dropped and the object
  // stays.
  if (!externalBitmap_) delete tbitmap_;
  tbitmap_ = nullptr;
}

const char* TIEBitmap::TBitmapRefusal(TIEPixelFormat format) {
  switch (format) {
    case ie32f:
      return "ie32f pixel format not allowed when Location=ieTBitmap Please set "
             "TImagingView.LegacyBitmap=false.";
    case ieCMYK:
      return "ieCMYK pixel format not allowed when Location=ieTBitmap. Please set "
             "TImagingView.LegacyBitmap=false.";
    case ieRGB48:
      return "ieRGB48 pixel format not allowed when Location=ieTBitmap Please set "
             "TImagingView.LegacyBitmap=false.";
    case ieCIELab:
      return "ieCIELab pixel format not allowed when Location=ieTBitmap Please set "
             "TImagingView.LegacyBitmap=false.";
    default:
      return nullptr;
  }
}

bool TIEBitmap::AllocateTBitmap() {
  const int64_t size = static_cast<int64_t>(rowLen_) * height_;
  const int64_t mem = GetPhysicalMemory(false);
  // A memory figure of 0 or less counts as unknown and skips the test.
  if (mem > 0 && size > mem) return false;
  if (!externalBitmap_) {
    delete tbitmap_;
    tbitmap_ = new (std::nothrow) TBitmap();
    if (!tbitmap_) return false;
  }
  try {
    // Going down to one pixel first keeps the format changes below from converting a full-size
    // picture when an external bitmap is reused.
    tbitmap_->SetSize(1, 1);
    tbitmap_->SetPixelFormat(platform::pfDevice);
    if (const char* refusal = TBitmapRefusal(pixelFormat_)) throw platform::Exception(refusal);
    switch (pixelFormat_) {
      case ie1g:
        tbitmap_->SetPixelFormat(platform::pf1bit);
        break;
      case ie8p:
      case ie8g:
        tbitmap_->SetPixelFormat(platform::pf8bit);
        break;
      case ie16g:
        // 16-bit grey is held as 8 bits here: the TIEBitmap itself becomes ie8g, which also makes
        // the grey table below apply to it.
        tbitmap_->SetPixelFormat(platform::pf8bit);
        SetFormatFields(ie8g);
        break;
      case ie24RGB:
        tbitmap_->SetPixelFormat(platform::pf24bit);
        break;
      case ie32RGB:
        tbitmap_->SetPixelFormat(platform::pf32bit);
        break;
      default:
        return false;
    }
    tbitmap_->SetSize(width_, height_);
    if (pixelFormat_ == ie8g) SetGrayTable(*tbitmap_);
    RealizePalette();
    // Comes after the last SetSize, since resizing can move the rows.
    BuildRowCache();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Takes size, format and palette back from the framework bitmap, which code holding it or its
// canvas may have changed meanwhile.
void TIEBitmap::SyncWithTBitmap() {
  if (!tbitmap_) return;
  TIEPixelFormat f;
  switch (tbitmap_->PixelFormat()) {
    case platform::pf1bit:
      f = ie1g;
      break;
    case platform::pf8bit:
      // An alpha bitmap is ie8g whatever its palette says; other 8-bit bitmaps are judged by their
      // table.
      f = isAlpha_ || IsGrayTable(*tbitmap_) ? ie8g : ie8p;
      break;
    case platform::pf32bit:
      f = ie32RGB;
      break;
    default:
      f = ie24RGB;
      break;
  }
  const int w = tbitmap_->Width(), h = tbitmap_->Height();
  if (w != width_ || h != height_ || f != pixelFormat_) {
    width_ = w;
    height_ = h;
    SetFormatFields(f);
    BuildRowCache();
  }
  // With size and format unchanged the pixels may still have moved; the address of row 0 serves as
  // the probe.
  if (height_ > 0 && (rowCache_.empty() || rowCache_[0] != tbitmap_->ScanLine(0))) BuildRowCache();
  if (pixelFormat_ == ie8p) {
    const int n = std::min(tbitmap_->PaletteSize(), 256);
    // A missing table, or one shorter than n, is made 256 entries long rather than n, and the loop
    // below then fills the first n.
    if (paletteCount_ < n || !palette_) SetPaletteCount(256);
    std::vector<platform::TPaletteEntry> e(n);
    if (n > 0) tbitmap_->GetPaletteEntries(0, n, e.data());
    for (int i = 0; i < n; ++i) palette_[i] = TRGB{e[i].peBlue, e[i].peGreen, e[i].peRed};
  }
  // Last, and on every look: a fit that found no memory raised, and is
  // tried again until the channel has the picture's size.
  FitAlphaChannel();
}

void TIEBitmap::RealizePalette() {
  if (location_ != ieTBitmap || !tbitmap_ || paletteCount_ == 0 || !palette_) return;
  if (tbitmap_->PixelFormat() != platform::pf8bit && tbitmap_->PixelFormat() != platform::pf1bit)
    return;
  std::vector<platform::TPaletteEntry> e(paletteCount_);
  for (int i = 0; i < paletteCount_; ++i)
    e[i] = platform::TPaletteEntry{palette_[i].r, palette_[i].g, palette_[i].b, 0};
  tbitmap_->SetPaletteEntries(0, paletteCount_, e.data());
}

void TIEBitmap::AttachTBitmap(TBitmap* bitmap, bool freeFirst) {
  if (freeFirst) FreeImage(true);
  if (!bitmap) return;
  // An 8-bit bitmap, like other formats not listed below, keeps the current pixelFormat_, so ie8p
  // and ie8g are not told apart here.
  TIEPixelFormat f = pixelFormat_;
  switch (bitmap->PixelFormat()) {
    case platform::pf1bit:
      f = ie1g;
      break;
    case platform::pf24bit:
      f = ie24RGB;
      break;
    case platform::pf32bit:
      f = ie32RGB;
      break;
    default:
      break;
  }
  if (bitmap == tbitmap_ && bitmap->Width() == width_ && bitmap->Height() == height_ &&
      f == pixelFormat_)
    return;
  if (bitmap != tbitmap_ && !freeFirst) {
    // The storage this bitmap had is replaced; keep only palette and alpha.
    DropMappedRows();
    fileBuffer_->Close();
    if (!externalMemory_) FreeAligned();
    bits_ = nullptr;
    externalMemory_ = false;
    // Has to run while externalBitmap_ still describes the old bitmap; further down it is set for
    // the new one.
    FreeTBitmap();
    FreeBlocks();
  }
  tbitmap_ = bitmap;
  width_ = bitmap->Width();
  height_ = bitmap->Height();
  // The row length follows the framework bitmap's own layout.
  location_ = ieTBitmap;
  SetFormatFields(f);
  externalBitmap_ = true;
  rowsFlipped_ = false;
  needsRealloc_ = false;
  BuildRowCache();
  FitAlphaChannel();
}

// Asking for the bitmap first moves the pixels into it if they are kept elsewhere; null means they
// did not end up there.
TBitmap* TIEBitmap::GetTBitmap() {
  SetLocation(ieTBitmap);
  return location_ == ieTBitmap ? tbitmap_ : nullptr;
}

platform::TCanvas* TIEBitmap::GetCanvas() {
  TBitmap* b = GetTBitmap();
  return b ? &b->Canvas() : nullptr;
}

}  // namespace imaging

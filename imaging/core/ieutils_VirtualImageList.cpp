/*
 * Keeps pictures as regions of one file buffer, each region holding the rows, then a palette and
 * alpha where the format has them. Adding a picture reserves a region, from the free list or at
 * the end of the file, maps it and copies the pixels in; checking one out loads them into a shared
 * TIEBitmap, and releasing it can write them back. Regions are mapped on demand and the least
 * recently used are unmapped to make room. Growing the file unmaps them all, so a Block pointer
 * should not be kept across calls that map or reserve.
 */
#include "imaging/core/ieutils_VirtualImageList.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/SysUtils.h"

namespace imaging {

namespace {

// 256 entries of 3 bytes.
constexpr int64_t kPaletteBytes = 768;

int64_t RowBytes(int width, int bits) {
  return RowLength64(width, bits, 32);
}

}  // namespace

// Gives the layout that CopyIn writes and LoadBitmap reads: rows, palette, one flag byte, alpha
// rows. A 4 by 2 ie8p picture with alpha takes 8 + 768 + 1 + 8 = 785 bytes. The sum is 64-bit so
// that callers can compare it with INT_MAX before the size is narrowed for mapping.
int64_t TIEVirtualImageList::RegionSize(int Width, int Height, int BitsPerPixel,
                                        TIEPixelFormat Format, bool HasAlpha) {
  int64_t need = RowBytes(Width, BitsPerPixel) * Height;
  if (Format == ie8p) need += kPaletteBytes;
  if (HasAlpha) need += RowBytes(Width, 8) * Height + 1;
  return need;
}

TIEVirtualImageList::TIEVirtualImageList(const std::string& NamePrefix, bool UseDiskFile)
    : useDiskFile_(UseDiskFile), namePrefix_(NamePrefix) {
  CreateStorage();
}

TIEVirtualImageList::~TIEVirtualImageList() {
  FreeStorage();
}

void TIEVirtualImageList::CreateStorage() {
  fileSize_ = step_;
  appendPos_ = 0;
  lastNeed_ = 0;
  ResetFile();
}

void TIEVirtualImageList::FreeStorage() {
  Clear();
}

// Brings the file to fileSize_. An open file keeps its pictures and is resized; a closed one is
// opened anew after the records are cleared. The free list is emptied on both paths, before
// anything here can throw.
void TIEVirtualImageList::ResetFile() {
  freeList_.clear();
  if (fileBuffer_.IsOpen()) {
    // Has to precede the resize: it nulls each Block, so that the next MapImage maps the region
    // afresh instead of using an old address.
    UnmapAll();
    fileBuffer_.SetSize(fileSize_);
  } else {
    Clear();
    if (!fileBuffer_.Open(namePrefix_, useDiskFile_, fileSize_))
      throw EInOutError("Unable to create the picture store");
  }
}

void TIEVirtualImageList::Clear() {
  // Nothing is removed inside the loop, since that would shift the indexes; the records go
  // together on the next line. Bitmaps still checked out are destroyed here too.
  for (size_t i = 0; i < images_.size(); ++i) FreeImage(i, false);
  images_.clear();
  mapped_.clear();
  freeList_.clear();
  checkedOut_.clear();
  fileBuffer_.Close();
  appendPos_ = 0;
}

// Drops the picture's checked-out bitmap without storing it, and unmaps the region. It does not
// give the region to the free list; DeleteImage does that beforehand.
void TIEVirtualImageList::FreeImage(size_t index, bool remove) {
  PImage e = images_[index].get();
  int c = FindCheckedOut(e);
  if (c >= 0) checkedOut_.erase(checkedOut_.begin() + c);
  UnmapImage(e);
  if (remove) images_.erase(images_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TIEVirtualImageList::MapImage(PImage Entry, uint8_t Mode) {
  // A block mapped in another mode is not reused, so a reader following a writer maps the region
  // again.
  if (Mode != Entry->MapMode) UnmapImage(Entry);
  // The count is tested before the new block is added: with MaxMapped at 10, an eleventh block is
  // still mapped, and from then on the oldest goes first.
  if (!Entry->Block) {
    while (MappedCount() > MaxMapped) UnmapOldest();
    try {
      // The narrowing to 32 bits holds because AddImage and StoreBitmap turn away regions above
      // INT_MAX.
      Entry->Block = fileBuffer_.Map(Mode, static_cast<int32_t>(Entry->Size), 0, Entry->Offset);
    } catch (const platform::EOutOfMemory&) {
      Entry->Block = nullptr;
    }
    if (Entry->Block) mapped_.push_back(Entry);
    Entry->MapMode = Mode;
  } else {
    auto it = std::find(mapped_.begin(), mapped_.end(), Entry);
    // Moves the entry to the most recently used end: touching A in A, B, C gives B, C, A.
    if (it != mapped_.end()) std::rotate(it, it + 1, mapped_.end());
  }
  return Entry->Block != nullptr;
}

void TIEVirtualImageList::UnmapImage(PImage Entry) {
  if (!Entry->Block) return;
  fileBuffer_.Unmap(Entry->Block);
  // Relies on a set Block meaning that the entry is in mapped_. The two change together, and
  // erasing an entry that was not found would be undefined.
  mapped_.erase(std::find(mapped_.begin(), mapped_.end(), Entry));
  Entry->Block = nullptr;
}

void TIEVirtualImageList::UnmapOldest() {
  if (!mapped_.empty()) UnmapImage(mapped_.front());
}

void TIEVirtualImageList::UnmapAll() {
  while (!mapped_.empty()) UnmapImage(mapped_.front());
}

TIEVirtualImageList::PImage TIEVirtualImageList::NewImage(int Width, int Height, int BitsPerPixel,
                                                          TIEPixelFormat Format, bool HasAlpha) {
  // The record is added before space is had, so when ReserveSpace throws it is still last in the
  // list and AddImage can pop it. Being held by pointer, it keeps its address as the list grows,
  // which lets callers use it as a handle.
  images_.push_back(std::make_unique<TImage>());
  PImage e = images_.back().get();
  ReserveSpace(e, Width, Height, BitsPerPixel, Format, HasAlpha);
  return e;
}

// Takes the first free region that is large enough, or else appends. The entry has to be unmapped
// on entry, because its record is overwritten and its Block with it.
void TIEVirtualImageList::ReserveSpace(PImage Entry, int Width, int Height, int BitsPerPixel,
                                       TIEPixelFormat Format, bool HasAlpha) {
  const int64_t need = RegionSize(Width, Height, BitsPerPixel, Format, HasAlpha);
  MergeFreeSpace();
  auto it = std::find_if(freeList_.begin(), freeList_.end(),
                         [need](const TFree& f) { return f.Size >= need; });
  int64_t offset;
  if (it != freeList_.end()) {
    offset = it->Offset;
    if (it->Size == need) {
      freeList_.erase(it);
    } else {
      // The front part is used and the rest stays free: 300 bytes out of 1000 at offset 500 leave
      // 700 at offset 800.
      it->Offset += need;
      it->Size -= need;
    }
  } else {
    const int64_t oldStep = step_, oldLastNeed = lastNeed_;
    // Keeps the step at least as large as the region, so that a single growth below is enough.
    // With a step of 262144, a need of 300000 after one of 1000 makes the step 301000.
    if (need > step_) step_ = lastNeed_ + need;
    lastNeed_ = need;
    offset = appendPos_;
    appendPos_ += need;
    if (appendPos_ > fileSize_) {
      fileSize_ += step_;
      // Copied beforehand because ResetFile empties the list before the resize can fail.
      const std::vector<TFree> freed = freeList_;
      try {
        ResetFile();
      } catch (const platform::EOutOfMemory&) {
        // The store keeps its old size and its free regions: nothing of
        // this region was had.
        fileSize_ -= step_;
        appendPos_ = offset;
        step_ = oldStep;
        lastNeed_ = oldLastNeed;
        freeList_ = freed;
        throw;
      }
    }
  }
  *Entry = TImage{};
  // The record has just been reset to its defaults, check-out flag included, and the original size
  // starts out as the stored one. StoreBitmap puts its own values back afterwards.
  Entry->Offset = offset;
  Entry->Size = need;
  Entry->OriginalWidth = Width;
  Entry->OriginalHeight = Height;
  Entry->HasAlpha = HasAlpha;
  Entry->MapMode = iefbWrite;
  Entry->Width = Width;
  Entry->Height = Height;
  Entry->BitsPerPixel = BitsPerPixel;
  Entry->PixelFormat = Format;
  // A failed mapping does not throw for lack of memory; it leaves Block null, which AddImage tests
  // for.
  MapImage(Entry, iefbWrite);
}

// Joins regions that touch and are also neighbours in the list, which is not sorted. {0, 100}
// followed by {100, 50} becomes {0, 150}; in the opposite order they stay apart. After a join the
// index stays put, so the larger region is tried against the next one.
void TIEVirtualImageList::MergeFreeSpace() {
  for (size_t i = 0; i + 1 < freeList_.size();) {
    if (freeList_[i].Offset + freeList_[i].Size == freeList_[i + 1].Offset) {
      freeList_[i].Size += freeList_[i + 1].Size;
      freeList_.erase(freeList_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
}

TIEVirtualImageList::PImage TIEVirtualImageList::AddImage(TIEBaseBitmap* Bitmap) {
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  const TIEPixelFormat pf = Bitmap->GetPixelFormat();
  const int bits = Bitmap->GetBitCount();
  auto* ie = dynamic_cast<TIEBitmap*>(Bitmap);
  const bool alpha = ie && ie->HasAlphaChannel();
  if (pf == ieNone || w < 0 || h < 0 || bits <= 0)
    throw platform::EInvalidGraphic("The picture has no pixels to store");
  // The file buffer maps a region with a 32-bit size.
  if (RegionSize(w, h, bits, pf, alpha) > INT_MAX)
    throw platform::EInvalidGraphic("The picture is too large to store");
  PImage e = nullptr;
  try {
    e = NewImage(w, h, bits, pf, alpha);
  } catch (const platform::EOutOfMemory&) {
    // No file space: the record made for it goes again.
    images_.pop_back();
    return nullptr;
  }
  if (!e->Block) {
    // Returns the reserved region to the free list along with removing the record.
    DeleteImage(e);
    return nullptr;
  }
  CopyIn(e, Bitmap);
  return e;
}

// Writes the picture's rows, palette and alpha into the mapped region.
void TIEVirtualImageList::CopyIn(PImage Entry, TIEBaseBitmap* Bitmap) {
  uint8_t* p = Entry->Block;
  const int64_t rowBytes = RowBytes(Entry->Width, Entry->BitsPerPixel);
  const int64_t pixelBytes = (static_cast<int64_t>(Entry->Width) * Entry->BitsPerPixel + 7) / 8;
  // File rows run bottom to top: with a height of 3, rows 2, 1 and 0 are written in that order.
  for (int i = 0; i < Entry->Height; ++i, p += rowBytes) {
    std::memcpy(p, Bitmap->GetScanline(Entry->Height - 1 - i), static_cast<size_t>(pixelBytes));
    // Clears the padding after the pixels. Five pixels of 24 bits fill (120 + 7) / 8 = 15 bytes,
    // and what is left of the row becomes zero.
    std::memset(p + pixelBytes, 0, static_cast<size_t>(rowBytes - pixelBytes));
  }
  if (Entry->PixelFormat == ie8p) {
    // Zeroed first, so that entries beyond a short palette are black and not leftovers from an
    // earlier region.
    std::memset(p, 0, kPaletteBytes);
    const int n = std::min(Bitmap->GetPaletteLength(), 256);
    if (n > 0 && Bitmap->GetPaletteBuffer())
      std::memcpy(p, Bitmap->GetPaletteBuffer(), static_cast<size_t>(n) * 3);
    p += kPaletteBytes;
  }
  if (Entry->HasAlpha) {
    // The cast holds because HasAlpha is set from a bitmap that dynamic_cast found to be a
    // TIEBitmap.
    TIEBitmap* a = static_cast<TIEBitmap*>(Bitmap)->AlphaChannel();
    *p++ = a->Full() ? 1 : 0;
    const int64_t aRow = RowBytes(Entry->Width, 8);
    for (int i = 0; i < Entry->Height; ++i, p += aRow) {
      std::memcpy(p, a->GetScanline(Entry->Height - 1 - i), static_cast<size_t>(Entry->Width));
      std::memset(p + Entry->Width, 0, static_cast<size_t>(aRow - Entry->Width));
    }
  }
}

void TIEVirtualImageList::LoadBitmap(PImage Entry, TIEBitmap* Bitmap) {
  if (!MapImage(Entry, iefbRead)) return;
  if (Bitmap->PixelFormat() != Entry->PixelFormat || Bitmap->GetWidth() != Entry->Width ||
      Bitmap->GetHeight() != Entry->Height)
    Bitmap->Allocate(Entry->Width, Entry->Height, Entry->PixelFormat);
  const uint8_t* p = Entry->Block;
  const int64_t rowBytes = RowBytes(Entry->Width, Entry->BitsPerPixel);
  const int64_t pixelBytes = (static_cast<int64_t>(Entry->Width) * Entry->BitsPerPixel + 7) / 8;
  for (int i = 0; i < Entry->Height; ++i, p += rowBytes)
    std::memcpy(Bitmap->GetScanline(Entry->Height - 1 - i), p, static_cast<size_t>(pixelBytes));
  if (Entry->PixelFormat == ie8p) {
    const int n = std::min(Bitmap->GetPaletteLength(), 256);
    if (n > 0 && Bitmap->GetPaletteBuffer())
      std::memcpy(Bitmap->GetPaletteBuffer(), p, static_cast<size_t>(n) * 3);
    // Skipped even when no palette was copied, since the region reserves the space for each ie8p
    // picture.
    p += kPaletteBytes;
  }
  // A flag of 1 marks a fully opaque channel, which is restored as no channel at all. Past this
  // test the flag is 0, and reading it below moves p on to the alpha rows.
  if (!Entry->HasAlpha || *p != 0) {
    if (Bitmap->HasAlphaChannel()) Bitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    return;
  }
  TIEBitmap* a = Bitmap->AlphaChannel();
  a->SetFull(*p++ != 0);
  const int64_t aRow = RowBytes(Entry->Width, 8);
  for (int i = 0; i < Entry->Height; ++i, p += aRow)
    std::memcpy(a->GetScanline(Entry->Height - 1 - i), p, static_cast<size_t>(Entry->Width));
}

void TIEVirtualImageList::StoreBitmap(PImage Entry, TIEBaseBitmap* Bitmap) {
  if (!MapImage(Entry, iefbRead | iefbWrite)) return;
  auto* ie = dynamic_cast<TIEBitmap*>(Bitmap);
  const bool alpha = ie && ie->HasAlphaChannel();
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight(), bits = Bitmap->GetBitCount();
  const TIEPixelFormat pf = Bitmap->GetPixelFormat();
  if (w != Entry->Width || h != Entry->Height || bits != Entry->BitsPerPixel ||
      pf != Entry->PixelFormat || alpha != Entry->HasAlpha) {
    if (RegionSize(w, h, bits, pf, alpha) > INT_MAX) return;
    // Unmapped before the region is given away: ReserveSpace overwrites the record, and the block
    // would stay in mapped_ with its address lost.
    UnmapImage(Entry);
    // The old region goes back to the free list rather than being lost.
    freeList_.push_back({Entry->Offset, Entry->Size});
    const int ow = Entry->OriginalWidth, oh = Entry->OriginalHeight;
    ReserveSpace(Entry, w, h, bits, pf, alpha);
    Entry->OriginalWidth = ow;
    Entry->OriginalHeight = oh;
    // Worked out again from checkedOut_, as ReserveSpace cleared the flag while the bitmap may
    // still be out.
    Entry->IsCheckedOut = FindCheckedOut(Entry) >= 0;
    if (!MapImage(Entry, iefbRead | iefbWrite)) return;
  }
  CopyIn(Entry, Bitmap);
}

TIEBitmap* TIEVirtualImageList::GetBitmap(PImage Entry) {
  if (!MapImage(Entry, iefbRead)) return nullptr;
  int c = FindCheckedOut(Entry);
  TIEBitmap* b;
  if (c < 0) {
    // The first user loads the pixels; later ones get the same bitmap and see each other's
    // changes. Held by unique_ptr, it keeps its address when checkedOut_ grows.
    checkedOut_.push_back({Entry, std::make_unique<TIEBitmap>(), 1});
    b = checkedOut_.back().Bitmap.get();
    LoadBitmap(Entry, b);
  } else {
    ++checkedOut_[c].UseCount;
    b = checkedOut_[c].Bitmap.get();
  }
  Entry->IsCheckedOut = true;
  return b;
}

void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* Bitmap, bool WriteBack) {
  if (!Bitmap) return;
  int c = FindCheckedOut(Bitmap);
  if (c < 0) return;
  PImage e = checkedOut_[c].Entry;
  --checkedOut_[c].UseCount;
  // Stores on each release that asks for it, not just the last, and before the erase below, which
  // destroys the bitmap.
  if (WriteBack) StoreBitmap(e, Bitmap);
  if (checkedOut_[c].UseCount == 0) {
    e->IsCheckedOut = false;
    checkedOut_.erase(checkedOut_.begin() + c);
  }
}

void TIEVirtualImageList::ReleaseEntryBitmap(PImage Entry, bool WriteBack) {
  int c = FindCheckedOut(Entry);
  if (c >= 0) ReleaseBitmap(checkedOut_[c].Bitmap.get(), WriteBack);
}

void TIEVirtualImageList::DeleteImage(PImage Entry) {
  auto it = std::find_if(images_.begin(), images_.end(),
                         [Entry](const std::unique_ptr<TImage>& p) { return p.get() == Entry; });
  if (it == images_.end()) return;
  // Read from the entry first, because FreeImage destroys the record. A handle not found in
  // images_, null included, has already returned above.
  freeList_.push_back({Entry->Offset, Entry->Size});
  FreeImage(static_cast<size_t>(it - images_.begin()), true);
  if (images_.empty()) {
    // With no pictures left the file goes back to one step, which may have grown from its starting
    // value, and ResetFile empties the free list, so appending begins at 0 again.
    fileSize_ = step_;
    appendPos_ = 0;
    ResetFile();
  }
}

int TIEVirtualImageList::FindCheckedOut(PImage Entry) const {
  for (size_t i = 0; i < checkedOut_.size(); ++i)
    if (checkedOut_[i].Entry == Entry) return static_cast<int>(i);
  return -1;
}

int TIEVirtualImageList::FindCheckedOut(TIEBitmap* Bitmap) const {
  for (size_t i = 0; i < checkedOut_.size(); ++i)
    if (checkedOut_[i].Bitmap.get() == Bitmap) return static_cast<int>(i);
  return -1;
}

// While a picture is checked out its bitmap answers, since it may have been resized without being
// stored yet. Height and pixel format follow the same rule.
int TIEVirtualImageList::GetImageWidth(PImage Entry) {
  int c = FindCheckedOut(Entry);
  return c >= 0 ? checkedOut_[c].Bitmap->GetWidth() : Entry->Width;
}

int TIEVirtualImageList::GetImageHeight(PImage Entry) {
  int c = FindCheckedOut(Entry);
  return c >= 0 ? checkedOut_[c].Bitmap->GetHeight() : Entry->Height;
}

TIEPixelFormat TIEVirtualImageList::GetImagePixelFormat(PImage Entry) {
  int c = FindCheckedOut(Entry);
  return c >= 0 ? checkedOut_[c].Bitmap->PixelFormat() : Entry->PixelFormat;
}

namespace {

// The start of a bitmap's rows where they lie in one block, bottom row
// first (its last row): in one memory block or a framework bitmap. Rows in
// blocks of their own, in the temporary file (one row mapped at a time) or
// laid top-down have no such start: null.
uint8_t* BottomUpBlock(TIEBitmap* b) {
  if (b->GetHeight() < 1 || b->RowsFlipped()) return nullptr;
  if (b->Location() == ieMemory ? b->BlockCount() > 0 : b->Location() != ieTBitmap) return nullptr;
  // The last row has the lowest address in a bottom-up block, so the others follow it upwards.
  return b->GetScanline(b->GetHeight() - 1);
}

}  // namespace

uint8_t* TIEVirtualImageList::GetImageBits(PImage Entry) {
  int c = FindCheckedOut(Entry);
  if (c >= 0) return BottomUpBlock(checkedOut_[c].Bitmap.get());
  // The pointer lasts until the region is unmapped, which mapping other pictures, a change of mode
  // or a growing file can bring about.
  return MapImage(Entry, iefbRead) ? Entry->Block : nullptr;
}

uint8_t* TIEVirtualImageList::GetImagePalette(PImage Entry) {
  // Only a paletted picture has one: elsewhere the place lies past its rows.
  if (Entry->PixelFormat != ie8p) return nullptr;
  int c = FindCheckedOut(Entry);
  if (c >= 0) return reinterpret_cast<uint8_t*>(checkedOut_[c].Bitmap->GetPaletteBuffer());
  if (!MapImage(Entry, iefbRead)) return nullptr;
  return Entry->Block + RowBytes(Entry->Width, Entry->BitsPerPixel) * Entry->Height;
}

uint8_t* TIEVirtualImageList::GetImageAlphaBits(PImage Entry) {
  if (!Entry->HasAlpha) return nullptr;
  int c = FindCheckedOut(Entry);
  if (c >= 0) {
    TIEBitmap* b = checkedOut_[c].Bitmap.get();
    return b->HasAlphaChannel() ? BottomUpBlock(b->AlphaChannel()) : nullptr;
  }
  if (!MapImage(Entry, iefbRead)) return nullptr;
  uint8_t* p = Entry->Block + RowBytes(Entry->Width, Entry->BitsPerPixel) * Entry->Height;
  if (Entry->PixelFormat == ie8p) p += kPaletteBytes;
  // The flag byte comes ahead of the alpha rows, hence p + 1. In the 4 by 2 ie8p example of
  // RegionSize it lies at offset 776 and the rows start at 777.
  return *p != 0 ? nullptr : p + 1;
}

}  // namespace imaging

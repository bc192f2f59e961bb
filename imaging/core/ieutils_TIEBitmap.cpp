// TIEBitmap: construction, storage, rows, palette, alpha channel and pixels.
// The framework-TBitmap location lives in ieutils_TIEBitmapTBitmap.cpp.
#include "imaging/core/ieutils_TIEBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_Streams.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace imaging {

// AllocAligned refuses a larger single block, which sends the picture on to row blocks. The
// default sets no limit.
int64_t IEMaxSingleAllocation = INT64_MAX;

int64_t DefaultMemoryThreshold() {
  if (MemoryThresholdOverride != -1) return MemoryThresholdOverride;
  // A reported size of 0 selects 32 MB. Otherwise the threshold is the memory divided by 1.3, so
  // 13 GB gives about 10 GB.
  const int64_t mem = GetPhysicalMemory(false);
  if (mem == 0) return 33554432;
  return static_cast<int64_t>(static_cast<double>(mem) / 1.3);
}

// ---- Construction ----

TIEBitmap::TIEBitmap()
    : fileBuffer_(std::make_unique<TIEFileBuffer>()), memoryThreshold_(DefaultMemoryThreshold()) {}

TIEBitmap::TIEBitmap(int width, int height, TIEPixelFormat format) : TIEBitmap() {
  // A failed allocation is not reported here; it leaves the bitmap empty, which IsEmpty tells.
  Allocate(width, height, format);
}

TIEBitmap::TIEBitmap(TIEBitmap* source) : TIEBitmap() {
  Assign(source);
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAlpha(int width, int height, TIELocation location) {
  auto a = std::make_unique<TIEBitmap>();
  a->isAlpha_ = true;
  // An alpha channel is never stored in a framework bitmap; one requested for such a picture goes
  // to memory.
  a->location_ = location == ieTBitmap ? ieMemory : location;
  a->AllocateOpaque(width, height);
  return a;
}

bool TIEBitmap::AllocateOpaque(int width, int height) {
  if (!Allocate(width, height, ie8g)) return false;
  FillBytes(255);
  // Set after the fill because Allocate clears full_. The flag stands for every sample being at
  // its maximum, here 255.
  full_ = true;
  return true;
}

void TIEBitmap::FitAlphaChannel() {
  if (!alphaChannel_) return;
  TIEBitmap& alpha = *alphaChannel_;
  // A channel that already fits keeps its contents; only a mismatch replaces them with opaque
  // rows.
  if (alpha.GetWidth() == width_ && alpha.GetHeight() == height_) return;
  // The rows routines walk are the picture's: a channel of another size
  // would be read past its end. What it held belonged to the old picture,
  // so the channel starts opaque as a new one does. It stays the object a
  // caller may hold (any getter fits it): its new rows are made beside the
  // old ones, which stay as they were when memory for them cannot be had.
  if (width_ < 1 || height_ < 1) {
    alpha.FreeImage(true);
    return;
  }
  TIEBitmap fresh;
  fresh.isAlpha_ = true;
  // The new channel takes over the old one's placement and allocation settings, so it is stored by
  // the same rules.
  fresh.location_ = alpha.location_;
  fresh.memoryThreshold_ = alpha.memoryThreshold_;
  fresh.rowAlign_ = alpha.rowAlign_;
  fresh.allocMode_ = alpha.allocMode_;
  if (!fresh.AllocateOpaque(width_, height_))
    throw platform::EOutOfMemory(platform::Format(
        "Not enough memory for the alpha channel of a %d x %d picture", width_, height_));
  // This frees the old rows and hands over the new ones. The alpha object keeps its address and
  // its isAlpha_ flag, which the move does not touch.
  fresh.MoveStorageTo(&alpha);
}

TIEBitmap::~TIEBitmap() {
  FreeImage(true);
}

// ---- Geometry ----

void TIEBitmap::SetFormatFields(TIEPixelFormat format) {
  pixelFormat_ = format;
  // An unknown format is looked up as ieNone, which keeps the index inside both tables.
  const int f = format <= ieLastPixelFormat ? format : ieNone;
  bitCount_ = IEBitsPerPixel[f];
  channelCount_ = IEChannelsPerPixel[f];
  // width_ has to be set before this call, because the row length is derived from it.
  const int64_t len = RowLength64(width_, bitCount_, RowAlign());
  // A row length beyond 32 bits becomes 0, which AllocateStorage treats as failure. At 48 bits, a
  // width of 400000000 needs 2400000000 bytes and ends here.
  rowLen_ = len > 0 && len <= INT32_MAX ? static_cast<int32_t>(len) : 0;
}

int TIEBitmap::GetBitCount() {
  // A framework bitmap holds the real geometry, so each getter syncs before answering. Code that
  // may run on such a bitmap should use the getters or sync first, not read the fields directly.
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return bitCount_;
}
int TIEBitmap::GetHeight() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return height_;
}
int TIEBitmap::GetWidth() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return width_;
}
TIEPixelFormat TIEBitmap::GetPixelFormat() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return pixelFormat_;
}
int TIEBitmap::GetRowLen() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return rowLen_;
}
int TIEBitmap::GetChannelCount() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return channelCount_;
}

bool TIEBitmap::IsEmpty() {
  return GetWidth() == 0 || GetHeight() == 0 || GetRowLen() == 0 || GetBitCount() == 0;
}

// ---- Storage ----

bool TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
  // With unchanged geometry the old pixels, palette and alpha channel stay as they are, so a
  // successful call does not mean cleared rows. Setting needsRealloc_ forces new storage.
  if (!needsRealloc_ && width == width_ && height == height_ && format == pixelFormat_) return true;
  if (externalBitmap_) {
    // The caller's TBitmap stays ours to resize; everything else goes.
    delete alphaChannel_;
    alphaChannel_ = nullptr;
    DropMappedRows();
    delete[] palette_;
    palette_ = nullptr;
    paletteCount_ = 0;
    rowCache_.clear();
  } else {
    FreeImage(true);
  }
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  const bool ok = AllocateStorage();
  if (!ok) {
    // Never half-built: whatever step 2..7 made is released.
    const TIEPixelFormat keep = pixelFormat_;
    // FreeImage zeroes the size, so a retry with the same dimensions does not match the early
    // return above and really allocates.
    FreeImage(true);
    pixelFormat_ = keep;
  }
  needsRealloc_ = false;
  return ok;
}

bool TIEBitmap::AllocateStorage() {
  if (width_ < 1 || height_ < 1 || pixelFormat_ == ieNone || pixelFormat_ > ieLastPixelFormat)
    return false;
  if (pixelFormat_ == ie8p) {
    palette_ = new (std::nothrow) TRGB[256];
    if (!palette_) return false;
    paletteCount_ = 256;
  }
  SetFormatFields(pixelFormat_);
  if (rowLen_ == 0) return false;  // the row does not fit in 32 bits
  const int64_t size = static_cast<int64_t>(rowLen_) * height_;

  // Below the threshold a file picture moves to memory, above it a memory picture moves to a file.
  // With a threshold of 1000000, sizes 999999 and 1000001 are moved; exactly 1000000 stays where
  // it was asked for.
  if (location_ == ieFile && size < memoryThreshold_) location_ = ieMemory;
  if (location_ == ieMemory && size > memoryThreshold_) location_ = ieFile;

  // When the file cannot be opened, memory is tried even though the picture may exceed the
  // threshold.
  if (location_ == ieFile && !fileBuffer_->Open("IMG", true, size)) location_ = ieMemory;

  if (location_ == ieMemory) {
    // The order is one block, then row blocks, then a file if the fallback is enabled.
    if (!AllocAligned(size) && !AllocateBlocks()) {
      if (!FileFallbackEnabled) return false;
      location_ = ieFile;
      if (!fileBuffer_->Open("IMG", true, size)) return false;
    }
  }
  if (location_ == ieTBitmap && !AllocateTBitmap()) return false;
  full_ = false;
  return true;
}

uint8_t* TIEBitmap::AllocAligned(int64_t size) {
  bits_ = nullptr;
  rawBlock_ = nullptr;
  // The bound keeps size + 128 from overflowing in the calls below.
  if (size < 0 || size > IEMaxSingleAllocation || size > INT64_MAX - 128) return nullptr;
  void* p = nullptr;
  switch (allocMode_) {
    case 0:
      TryGetMem(p, size + 128);
      break;
    case 1:
      p = GlobalAllocZeroed(size + 128);
      break;
    default:
      p = LargeAlloc(size + 128);
      break;
  }
  if (!p) return nullptr;
  rawBlock_ = p;
  // The allocator used is recorded with the block, since allocMode_ may change before the block is
  // freed.
  rawBlockMode_ = allocMode_ <= 1 ? allocMode_ : 2;
  // Rounds up to a 64-byte boundary: 0x1010 becomes 0x1040. At most 63 of the 128 spare bytes are
  // skipped, and rawBlock_ keeps the original address for freeing.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 63) & ~static_cast<uintptr_t>(63);
  bits_ = reinterpret_cast<uint8_t*>(a);
  return bits_;
}

void TIEBitmap::FreeAligned() {
  if (rawBlock_) {
    switch (rawBlockMode_) {
      case 0:
        std::free(rawBlock_);
        break;
      case 1:
        GlobalFreeAndNil(rawBlock_);
        break;
      default:
        LargeFree(rawBlock_);
        break;
    }
  }
  rawBlock_ = nullptr;
  bits_ = nullptr;
}

bool TIEBitmap::AllocateBlocks() {
  FreeBlocks();
  if (!RowBlocksEnabled) return false;
  constexpr int64_t kMinBlock = 10485760;
  // Each round doubles the number of blocks asked for, so that smaller pieces may succeed where
  // larger ones failed.
  for (int64_t n = 4;; n *= 2) {
    const int64_t rowsPerBlock = (height_ + n - 1) / n;
    const int64_t blockSize = rowsPerBlock * rowLen_;
    // The first round is always tried, but later ones stop once a block would fall below 10 MB.
    if (blockSize < kMinBlock && n > 4) return false;
    // Only as many blocks as rows need: a short picture asked for in four
    // blocks would otherwise hold empty ones.
    const int64_t used = (height_ + rowsPerBlock - 1) / rowsPerBlock;
    std::vector<uint8_t*> blocks(static_cast<size_t>(used), nullptr);
    bool ok = true;
    for (int64_t i = 0; ok && i < used; ++i) {
      blocks[i] = static_cast<uint8_t*>(GlobalAllocZeroed(blockSize));
      ok = blocks[i] != nullptr;
    }
    if (ok) {
      blocks_ = std::move(blocks);
      blockCount_ = static_cast<int32_t>(used);
      rowsPerBlock_ = static_cast<int32_t>(rowsPerBlock);
      return true;
    }
    // A round that fails halfway gives everything back before the next one; entries still null are
    // skipped by GlobalFreeAndNil.
    for (uint8_t* b : blocks) {
      void* p = b;
      GlobalFreeAndNil(p);
    }
    if (n * 2 >= height_) return false;
  }
}

void TIEBitmap::FreeBlocks() {
  for (uint8_t* b : blocks_) {
    void* p = b;
    GlobalFreeAndNil(p);
  }
  blocks_.clear();
  // RowAddress chooses the block layout by this count, so it must be zero once the blocks are
  // gone.
  blockCount_ = 0;
  rowsPerBlock_ = 0;
}

void TIEBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) {
    delete alphaChannel_;
    alphaChannel_ = nullptr;
  }
  delete[] palette_;
  palette_ = nullptr;
  paletteCount_ = 0;
  DropMappedRows();
  fileBuffer_->Close();
  // Rows attached by AttachMemory belong to the caller and are only forgotten. externalMemory_ is
  // therefore cleared at the end, after this test.
  if (!externalMemory_) FreeAligned();
  bits_ = nullptr;
  rawBlock_ = nullptr;
  FreeTBitmap();
  rowCache_.clear();
  FreeBlocks();
  // location_, pixelFormat_ and the row alignment are not reset here, so a later Allocate starts
  // from the same placement.
  width_ = height_ = bitCount_ = channelCount_ = rowLen_ = 0;
  full_ = false;
  externalBitmap_ = false;
  externalMemory_ = false;
}

void TIEBitmap::AttachMemory(void* buffer, int width, int height, TIEPixelFormat format,
                             bool freeFirst, bool rowsFlipped) {
  if (freeFirst) FreeImage(true);
  // A null buffer with freeFirst just empties the bitmap; without it, nothing changes.
  if (!buffer) return;
  if (!freeFirst) {
    // Whatever storage there was is replaced; only the caller's rows remain.
    TIEBitmap* alpha = alphaChannel_;
    alphaChannel_ = nullptr;
    TRGB* pal = palette_;
    const int count = paletteCount_;
    // FreeImage deletes whatever palette_ points to, so the palette is set aside first and put
    // back afterwards.
    palette_ = nullptr;
    FreeImage(false);
    alphaChannel_ = alpha;
    palette_ = pal;
    paletteCount_ = count;
  }
  width_ = width;
  height_ = height;
  // The caller's rows follow the alignment asked for, which a framework
  // bitmap held until now does not report: memory first, then the rows.
  location_ = ieMemory;
  SetFormatFields(format);
  bits_ = static_cast<uint8_t*>(buffer);
  externalMemory_ = true;
  // Memory rows are addressed bottom-up: in a picture 10 rows high, row 0 lies 9 rows into the
  // buffer. With rowsFlipped, row 0 is at the start of the buffer.
  rowsFlipped_ = rowsFlipped;
  // A palette kept from before is reused; otherwise 256 zeroed entries are made, for the caller to
  // fill.
  if (format == ie8p && !palette_) {
    palette_ = new TRGB[256]();
    paletteCount_ = 256;
  }
  needsRealloc_ = false;
  FitAlphaChannel();
}

void TIEBitmap::MoveStorageTo(TIEBitmap* dest) {
  if (dest == this) return;
  // The destination's old storage goes first. Its isAlpha_ flag and memory threshold are not part
  // of the move and stay its own.
  dest->FreeImage(true);
  dest->width_ = width_;
  dest->height_ = height_;
  dest->bitCount_ = bitCount_;
  dest->channelCount_ = channelCount_;
  dest->rowLen_ = rowLen_;
  dest->pixelFormat_ = pixelFormat_;
  dest->palette_ = palette_;
  dest->paletteCount_ = paletteCount_;
  dest->PaletteUsed = PaletteUsed;
  dest->alphaChannel_ = alphaChannel_;
  dest->bits_ = bits_;
  dest->rawBlock_ = rawBlock_;
  dest->rawBlockMode_ = rawBlockMode_;
  dest->tbitmap_ = tbitmap_;
  dest->rowCache_ = std::move(rowCache_);
  dest->blocks_ = std::move(blocks_);
  dest->blockCount_ = blockCount_;
  dest->rowsPerBlock_ = rowsPerBlock_;
  dest->location_ = location_;
  dest->full_ = full_;
  dest->externalBitmap_ = externalBitmap_;
  dest->externalMemory_ = externalMemory_;
  dest->rowsFlipped_ = rowsFlipped_;
  dest->fileBuffer_ = std::move(fileBuffer_);
  dest->mappedRow_ = mappedRow_;
  dest->mappedRowBuffers_ = std::move(mappedRowBuffers_);
  dest->mappedRowIndices_ = std::move(mappedRowIndices_);
  dest->BWConversion = BWConversion;
  dest->rowAlign_ = rowAlign_;
  dest->allocMode_ = allocMode_;
  dest->needsRealloc_ = false;

  // fileBuffer_ must never stay null, because FreeImage and the row routines use it without a
  // test.
  fileBuffer_ = std::make_unique<TIEFileBuffer>();
  mappedRow_ = nullptr;
  mappedRowBuffers_.clear();
  mappedRowIndices_.clear();
  rowCache_.clear();
  blocks_.clear();
  // Every pointer handed over is cleared here, or both bitmaps would free the same storage.
  palette_ = nullptr;
  paletteCount_ = 0;
  alphaChannel_ = nullptr;
  bits_ = nullptr;
  rawBlock_ = nullptr;
  tbitmap_ = nullptr;
  blockCount_ = rowsPerBlock_ = 0;
  width_ = height_ = bitCount_ = channelCount_ = rowLen_ = 0;
  full_ = false;
  externalBitmap_ = externalMemory_ = false;
  rowsFlipped_ = false;
  needsRealloc_ = true;
}

void TIEBitmap::SetLocation(TIELocation newLocation) {
  if (newLocation == location_) return;
  // The location rule would send the pixels straight back: nothing to do,
  // and no second copy of a large picture is made on the way.
  const int64_t size = static_cast<int64_t>(rowLen_) * height_;
  if (width_ > 0 && height_ > 0 && newLocation != ieTBitmap && location_ != ieTBitmap) {
    // The same rule as in AllocateStorage, applied in advance. A 5 MB memory picture under a 10 MB
    // threshold, asked to go to a file, is ruled back to memory and left alone.
    TIELocation ruled = newLocation;
    if (ruled == ieFile && size < memoryThreshold_) ruled = ieMemory;
    if (ruled == ieMemory && size > memoryThreshold_) ruled = ieFile;
    if (ruled == location_) return;
  }
  needsRealloc_ = true;
  TIEBitmap temp;
  // The old storage waits in temp while the new one is made, so a failure can still restore it.
  MoveStorageTo(&temp);
  location_ = newLocation;
  if (!Allocate(temp.width_, temp.height_, temp.pixelFormat_)) {
    // An empty bitmap just keeps the new location for its next Allocate.
    if (temp.width_ == 0 || temp.height_ == 0) return;  // nothing to move
    // A place that cannot hold the picture leaves it where it was rather
    // than losing the pixels.
    const TIELocation keep = temp.location_;
    temp.MoveStorageTo(this);
    location_ = keep;
    isAlpha_ = isAlpha_ || temp.isAlpha_;
    return;
  }
  // Allocation may have fallen back to the place the pixels came from; the old storage is then
  // taken back instead of copied.
  if (temp.location_ == location_) {
    temp.MoveStorageTo(this);
    return;
  }
  CopyRowsFrom(temp);
  const int entries = std::min(paletteCount_, temp.paletteCount_);
  if (entries > 0) std::memcpy(palette_, temp.palette_, entries * sizeof(TRGB));
  RealizePalette();
  full_ = temp.full_;
  isAlpha_ = temp.isAlpha_;
  // The channel changes owner without a copy. temp's pointer is cleared so that its destructor
  // does not delete it.
  alphaChannel_ = temp.alphaChannel_;
  temp.alphaChannel_ = nullptr;
}

// ---- Rows ----

uint8_t* TIEBitmap::RowAddress(int row) {
  switch (location_) {
    case ieMemory:
      // Blocks hold rows top-down: with 3 rows per block, row 7 is the second row of block 2. The
      // row must lie within the picture, as neither memory layout checks it.
      if (blockCount_ > 0)
        return blocks_[row / rowsPerBlock_] + static_cast<int64_t>(row % rowsPerBlock_) * rowLen_;
      if (!bits_) return nullptr;
      // A single block is laid out bottom-up, so the last row comes first.
      return bits_ + static_cast<int64_t>(rowLen_) * (height_ - 1 - row);
    case ieTBitmap:
      return row >= 0 && row < static_cast<int>(rowCache_.size()) ? rowCache_[row] : nullptr;
    default:
      return nullptr;
  }
}

void TIEBitmap::UnmapScanline() {
  if (!mappedRow_) return;
  uint8_t* row = mappedRow_;
  // Cleared before the unmapping can raise, so that a later call does not release the same row
  // twice.
  mappedRow_ = nullptr;
  if (!fileBuffer_->Unmap(row))
    throw platform::EWriteError("Unable to write to " + fileBuffer_->FileName());
}

uint8_t* TIEBitmap::GetScanline(int row) {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  if (rowsFlipped_) row = height_ - 1 - row;
  if (location_ != ieFile) return RowAddress(row);
  // A file picture has one scanline mapped at a time, so the pointer from the previous call is
  // invalid from here on. Use GetRow to hold several rows.
  UnmapScanline();
  if (!fileBuffer_->IsOpen()) return nullptr;
  mappedRow_ = fileBuffer_->Map(Access, rowLen_, row, static_cast<int64_t>(row) * rowLen_);
  return mappedRow_;
}

uint8_t* TIEBitmap::GetRow(int row) {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  if (location_ != ieFile) return RowAddress(rowsFlipped_ ? height_ - 1 - row : row);
  UnmapScanline();
  if (!fileBuffer_->IsOpen()) return nullptr;
  // Room is reserved before mapping so that the two push_back calls cannot throw and lose track of
  // a mapped row.
  mappedRowBuffers_.reserve(mappedRowBuffers_.size() + 1);
  mappedRowIndices_.reserve(mappedRowIndices_.size() + 1);
  uint8_t* p = fileBuffer_->Map(Access, rowLen_, row, static_cast<int64_t>(row) * rowLen_);
  mappedRowBuffers_.push_back(p);
  mappedRowIndices_.push_back(row);
  return p;
}

void TIEBitmap::FreeRow(int row) {
  if (location_ != ieFile) return;
  // The newest mapping of the row is released first, one per call, so every GetRow needs its own
  // FreeRow.
  for (size_t i = mappedRowIndices_.size(); i-- > 0;) {
    if (mappedRowIndices_[i] != row) continue;
    uint8_t* p = mappedRowBuffers_[i];
    // The entry leaves both lists before Unmap can fail, which keeps them in step and prevents a
    // second release.
    mappedRowBuffers_.erase(mappedRowBuffers_.begin() + i);
    mappedRowIndices_.erase(mappedRowIndices_.begin() + i);
    if (!fileBuffer_->Unmap(p))
      throw platform::EWriteError("Unable to write to " + fileBuffer_->FileName());
    return;
  }
}

void TIEBitmap::UnmapRows() {
  // Every row is written back and released even after one fails; the
  // failure is raised at the end, as a single row's unmapping does.
  bool ok = true;
  if (mappedRow_) {
    ok = fileBuffer_->Unmap(mappedRow_);
    mappedRow_ = nullptr;
  }
  // Unmap stands before "&& ok", so it runs for each row even after a failure.
  for (size_t i = mappedRowBuffers_.size(); i-- > 0;)
    ok = fileBuffer_->Unmap(mappedRowBuffers_[i]) && ok;
  mappedRowBuffers_.clear();
  mappedRowIndices_.clear();
  if (!ok) throw platform::EWriteError("Unable to write to " + fileBuffer_->FileName());
}

void TIEBitmap::DropMappedRows() {
  // The storage goes with them: its file is closed, so nothing is written.
  mappedRow_ = nullptr;
  mappedRowBuffers_.clear();
  mappedRowIndices_.clear();
}

void TIEBitmap::FillBytes(uint8_t value) {
  const int h = GetHeight();
  const uint8_t keep = Access;
  // Map receives this access mode for file pictures. Every byte of the row is overwritten, padding
  // included, so old contents need not be read.
  Access = iefbWrite;
  for (int r = 0; r < h; ++r) std::memset(GetScanline(r), value, rowLen_);
  Access = keep;
  // The last row is still mapped after the loop; unmapping writes it back and raises if that
  // fails.
  UnmapScanline();
}

// ---- Palette ----

TRGB TIEBitmap::GetPaletteEntry(int index) {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  if (index < 0 || index >= paletteCount_ || !palette_) return TRGB{};
  return palette_[index];
}

void TIEBitmap::SetPaletteEntry(int index, TRGB color) {
  if (index >= 0 && index < paletteCount_ && palette_) palette_[index] = color;
  RealizePalette();
}

void TIEBitmap::SetPaletteCount(int count) {
  // The old colours are discarded, not resized: set the count first, then fill the entries, which
  // start zeroed.
  delete[] palette_;
  palette_ = count > 0 ? new TRGB[count]() : nullptr;
  paletteCount_ = std::max(count, 0);
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* dest) {
  auto* d = dynamic_cast<TIEBitmap*>(dest);
  if (!d || d == this) return;
  // The destination loses its palette even when this bitmap has none to give.
  d->SetPaletteCount(0);
  d->PaletteUsed = 256;
  if (paletteCount_ > 0 && palette_) {
    d->SetPaletteCount(paletteCount_);
    std::memcpy(d->palette_, palette_, paletteCount_ * sizeof(TRGB));
    d->PaletteUsed = PaletteUsed;
    d->RealizePalette();
  }
}

// ---- Assign ----

void TIEBitmap::CopyRowsFrom(TIEBitmap& source) {
  const int w = GetWidth(), h = GetHeight();
  // A framework bitmap keeps a 16-bit grey picture at 8 bits: the high bytes.
  const bool narrowed = source.GetPixelFormat() == ie16g && pixelFormat_ == ie8g;
  const int n = std::min(rowLen_, source.GetRowLen());
  const uint8_t saveSrc = source.Access, saveDst = Access;
  source.Access = iefbRead;
  // Write-only access is used only when whole rows are replaced. If the source row has 300 bytes
  // and this one 304, the last 4 are not written, so the mode stays as it was.
  if (narrowed || n == rowLen_) Access = iefbWrite;
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = source.GetScanline(r);
    uint8_t* d = GetScanline(r);
    if (!s || !d) continue;
    // Samples are little-endian, so the second byte is the high one: 0x1234 is kept as 0x12.
    if (narrowed)
      for (int x = 0; x < w; ++x) d[x] = s[x * 2 + 1];
    else
      std::memcpy(d, s, n);
  }
  UnmapScanline();
  source.UnmapScanline();
  source.Access = saveSrc;
  Access = saveDst;
}

void TIEBitmap::Assign(TIEBaseBitmap* source) {
  auto* src = dynamic_cast<TIEBitmap*>(source);
  if (!src || src == this) return;
  // Forces new storage even when the size and format already match.
  needsRealloc_ = true;
  const int w = src->GetWidth(), h = src->GetHeight();
  if (location_ == ieTBitmap) {
    // A framework bitmap, perhaps the caller's own, keeps its picture when
    // there is nothing to copy.
    if (src->IsEmpty()) return;
    // Refused before this bitmap gives up the picture it holds.
    if (const char* refusal = TBitmapRefusal(src->GetPixelFormat()))
      throw platform::Exception(refusal);
  }
  // Taken over before Allocate, which derives the row length from it; equal alignment also makes
  // the direct file copy below possible.
  rowAlign_ = src->RowAlign();
  // An empty source or a failed allocation leaves this bitmap empty, with its alpha channel gone
  // too.
  if (w == 0 || h == 0 || !Allocate(w, h, src->GetPixelFormat())) {
    FreeImage(true);
    return;
  }
  if (location_ == ieFile && src->location_ == ieFile && rowLen_ == src->rowLen_ && !rowsFlipped_ &&
      !src->rowsFlipped_) {
    // Same layout in both files: the pixel area is copied as it lies, after
    // the rows still held on either side are written back.
    src->UnmapRows();
    // Rows still mapped here must be released before the copy, or writing them back later could
    // overwrite the copied pixels.
    UnmapRows();
    if (!src->fileBuffer_->CopyTo(*fileBuffer_, static_cast<int64_t>(rowLen_) * height_, 0))
      throw platform::EWriteError("Unable to write to " + fileBuffer_->FileName());
  } else {
    CopyRowsFrom(*src);
  }
  src->CopyPaletteTo(this);
  // Allocate cleared the flag, so it is copied after the pixels.
  full_ = src->full_;
  // The channel is copied into one this bitmap owns, so the two pictures share nothing. A bitmap
  // that is itself an alpha channel never gets one.
  if (src->HasAlphaChannel() && !isAlpha_) {
    GetAlphaChannel()->Assign(src->alphaChannel_);
  } else if (alphaChannel_) {
    delete alphaChannel_;
    alphaChannel_ = nullptr;
  }
  BWConversion = src->BWConversion;
}

// ---- Alpha ----

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (isAlpha_) return nullptr;
  // The first call creates an opaque channel, so merely asking allocates memory; HasAlphaChannel
  // tests without that. The bitmap stays the owner of the result.
  if (!alphaChannel_) alphaChannel_ = CreateAlpha(GetWidth(), GetHeight(), location_).release();
  return alphaChannel_;
}

void TIEBitmap::AttachAlphaChannel(TIEBitmap* alpha) {
  // The previous channel is not freed by the framework either; here it would
  // leak, so it goes unless it is the one attached again.
  if (alphaChannel_ && alphaChannel_ != alpha) delete alphaChannel_;
  // The bitmap owns the channel from here on and deletes it with its own storage, until
  // DetachAlphaChannel gives it back to the caller.
  alphaChannel_ = alpha;
  if (alpha) alpha->isAlpha_ = true;
}

TIEBitmap* TIEBitmap::DetachAlphaChannel() {
  TIEBitmap* alpha = alphaChannel_;
  alphaChannel_ = nullptr;
  return alpha;
}

void TIEBitmap::RemoveAlphaChannel(bool merge, int32_t backgroundColor) {
  if (isAlpha_ || !alphaChannel_) return;
  // Only 24-bit pictures are blended; for other formats the channel is dropped and the pixels stay
  // unchanged.
  if (merge && GetPixelFormat() == ie24RGB) {
    const TRGB bg = TColorToTRGB(platform::ColorToRGB(backgroundColor));
    // An attached channel may be smaller than the picture: only the pixels
    // it covers are blended.
    const int w = std::min(width_, alphaChannel_->GetWidth());
    const int h = std::min(height_, alphaChannel_->GetHeight());
    // Two bitmaps, two file buffers: both rows stay mapped at once.
    for (int y = 0; y < h; ++y) {
      uint8_t* p = GetScanline(y);
      const uint8_t* a = alphaChannel_->GetScanline(y);
      for (int x = 0; x < w; ++x, p += 3) {
        const int alpha = a[x];
        const uint8_t bgc[3] = {bg.b, bg.g, bg.r};
        // Multiplying by 1024 and shifting by 18 divides by 256. Colour 200 over background 100
        // with alpha 128 gives 100 + 50 = 150. The largest product, 255 * 255 * 1024, still fits
        // in an int.
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<uint8_t>(bgc[c] + (((p[c] - bgc[c]) * alpha * 1024) >> 18));
      }
    }
    UnmapScanline();
  }
  delete alphaChannel_;
  alphaChannel_ = nullptr;
}

uint8_t TIEBitmap::GetAlphaPixel(int x, int y) {
  if (isAlpha_) return GetScanline(y)[x];
  // A picture without a channel gets one here, so its pixels read as 255.
  return GetAlphaChannel()->GetScanline(y)[x];
}

void TIEBitmap::SetAlphaPixel(int x, int y, uint8_t value) {
  TIEBitmap* a = isAlpha_ ? this : GetAlphaChannel();
  a->GetScanline(y)[x] = value;
  // Writing any value below 255 ends fullness for both the channel and the picture. Writing 255
  // never sets the flag again; UpdateFull recomputes it.
  if (value != 255) {
    a->full_ = false;
    full_ = false;
  }
}

// ---- Pixels ----

void TIEBitmap::SetPixel8(int x, int y, uint8_t v) {
  GetScanline(y)[x] = v;
  if (v != 255) full_ = false;
}

uint16_t TIEBitmap::GetPixel16(int x, int y) {
  uint16_t v;
  // Copied bytewise because a row pointer and offset promise no alignment for wider types; the
  // other pixel accessors do the same.
  std::memcpy(&v, GetScanline(y) + x * 2, 2);
  return v;
}

void TIEBitmap::SetPixel16(int x, int y, uint16_t v) {
  std::memcpy(GetScanline(y) + x * 2, &v, 2);
  if (v != 65535) full_ = false;
}

float TIEBitmap::GetPixelFloat(int x, int y) {
  float v;
  std::memcpy(&v, GetScanline(y) + x * 4, 4);
  return v;
}

void TIEBitmap::SetPixelFloat(int x, int y, float v) {
  std::memcpy(GetScanline(y) + x * 4, &v, 4);
  // For float samples 1.0 counts as full, so only smaller values clear the flag.
  if (v < 1.0f) full_ = false;
}

uint32_t TIEBitmap::GetPixel32(int x, int y) {
  uint32_t v;
  std::memcpy(&v, GetScanline(y) + x * 4, 4);
  return v;
}

void TIEBitmap::SetPixel32(int x, int y, uint32_t v) {
  std::memcpy(GetScanline(y) + x * 4, &v, 4);
}

TRGB TIEBitmap::GetPixel24(int x, int y) {
  TRGB v;
  std::memcpy(&v, GetScanline(y) + x * 3, 3);
  return v;
}

void TIEBitmap::SetPixel24(int x, int y, TRGB v) {
  std::memcpy(GetScanline(y) + x * 3, &v, 3);
}

TRGB48 TIEBitmap::GetPixel48(int x, int y) {
  TRGB48 v;
  std::memcpy(&v, GetScanline(y) + x * 6, 6);
  return v;
}

void TIEBitmap::SetPixel48(int x, int y, TRGB48 v) {
  std::memcpy(GetScanline(y) + x * 6, &v, 6);
  if (v.r != 65535 || v.g != 65535 || v.b != 65535) full_ = false;
}

namespace {

// The colour of pixel X of a row in Format, as GetPixelRGB gives it.
TRGB RowPixelRGB(const uint8_t* row, int x, TIEPixelFormat format, const TRGB* palette,
                 int paletteCount) {
  switch (format) {
    case ie1g: {
      const uint8_t v = GetBit(row, x) ? 255 : 0;
      return TRGB{v, v, v};
    }
    case ie8p:
      // An index beyond the palette gives the default colour instead of reading past the array.
      return palette && row[x] < paletteCount ? palette[row[x]] : TRGB{};
    case ie8g:
      return TRGB{row[x], row[x], row[x]};
    case ie16g: {
      const uint8_t v = row[x * 2 + 1];
      return TRGB{v, v, v};
    }
    case ie32f: {
      float f;
      std::memcpy(&f, row + x * 4, 4);
      // Out-of-range or NaN samples would make the conversion undefined.
      const double s = std::isnan(f) ? 0.0 : std::clamp(static_cast<double>(f) * 255.0, 0.0, 255.0);
      // The fraction is cut off: a sample of 0.5 gives 127.5 and becomes 127.
      const uint8_t v = static_cast<uint8_t>(s);
      return TRGB{v, v, v};
    }
    case ieCMYK: {
      TCMYK c;
      std::memcpy(&c, row + x * 4, 4);
      TRGB out;
      CMYKToRGBProc(c, out);
      return out;
    }
    case ieRGB48: {
      TRGB48 v;
      std::memcpy(&v, row + x * 6, 6);
      // TRGB is filled blue first, and each channel keeps its high byte: 0xABCD becomes 0xAB.
      return TRGB{static_cast<uint8_t>(v.b >> 8), static_cast<uint8_t>(v.g >> 8),
                  static_cast<uint8_t>(v.r >> 8)};
    }
    case ieCIELab: {
      TCIELab lab;
      std::memcpy(&lab, row + x * 3, 3);
      return CIELabToRGB(lab);
    }
    case ie24RGB:
      return TRGB{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
    case ie32RGB:
      // The fourth byte of the pixel is ignored.
      return TRGB{row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
    default:
      return TRGB{};
  }
}

}  // namespace

TRGB TIEBitmap::GetPixelRGB(int x, int y) {
  const uint8_t* row = GetScanline(y);
  if (!row) return TRGB{};
  // The format first: with a framework bitmap it brings the palette up to date.
  const TIEPixelFormat format = GetPixelFormat();
  return RowPixelRGB(row, x, format, palette_, paletteCount_);
}

void TIEBitmap::GetRowRGB(int y, TRGB* out) {
  const int w = GetWidth();
  const TIEPixelFormat format = GetPixelFormat();
  // out must hold one entry per pixel of the width. If the row cannot be had, it is filled with
  // default colours.
  const uint8_t* row = GetScanline(y);
  for (int x = 0; x < w; ++x)
    out[x] = row ? RowPixelRGB(row, x, format, palette_, paletteCount_) : TRGB{};
}

// ---- Whole-picture tests ----

void TIEBitmap::UpdateFull() {
  const int h = GetHeight();
  const int n = RowLength(width_, bitCount_, 8);
  const uint8_t keep = Access;
  Access = iefbRead;
  // A picture without rows does not count as full, whereas IsAllZero answers true for it.
  bool all = h > 0;
  for (int r = 0; r < h && all; ++r) {
    const uint8_t* p = GetScanline(r);
    for (int i = 0; i < n; ++i)
      if (p[i] != 255) {
        all = false;
        break;
      }
  }
  Access = keep;
  UnmapScanline();
  full_ = all;
}

bool TIEBitmap::IsAllZero() {
  const int h = GetHeight();
  const int n = RowLength(width_, bitCount_, 8);
  const uint8_t keep = Access;
  // Read access is enough for the scan. The caller's mode is restored afterwards, and the last
  // mapped row is released.
  Access = iefbRead;
  bool all = true;
  for (int r = 0; r < h && all; ++r) {
    const uint8_t* p = GetScanline(r);
    for (int i = 0; i < n; ++i)
      if (p[i] != 0) {
        all = false;
        break;
      }
  }
  Access = keep;
  UnmapScanline();
  return all;
}

bool TIEBitmap::IsGrayScale() {
  const TIEPixelFormat f = GetPixelFormat();
  if (f == ie8p) {
    // The whole palette is judged, including entries no pixel uses, so one coloured entry is
    // enough for false.
    for (int i = 0; i < paletteCount_; ++i)
      if (palette_[i].r != palette_[i].g || palette_[i].g != palette_[i].b) return false;
    return true;
  }
  // Only these three formats are decided by looking at the pixels; the rest return before any row
  // is read.
  if (f != ie24RGB && f != ieRGB48 && f != ie32RGB) return true;
  const uint8_t keep = Access;
  Access = iefbRead;
  bool gray = true;
  for (int y = 0; y < height_ && gray; ++y) {
    const uint8_t* p = GetScanline(y);
    for (int x = 0; x < width_ && gray; ++x) {
      if (f == ieRGB48) {
        TRGB48 v;
        std::memcpy(&v, p + x * 6, 6);
        gray = v.r == v.g && v.g == v.b;
      } else {
        const uint8_t* q = p + x * (f == ie24RGB ? 3 : 4);
        gray = q[0] == q[1] && q[1] == q[2];
      }
    }
  }
  Access = keep;
  UnmapScanline();
  return gray;
}

}  // namespace imaging

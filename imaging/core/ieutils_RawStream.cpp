// The raw bitmap stream "TIEBITMAPRAW": a fixed header with geometry, format,
// palette and display settings, the rows as they lie in storage, then the
// alpha channel. Little-endian throughout.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

constexpr char kMagic[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};

// Writes either into consecutive bytes of a buffer or to a stream.
class RawWriter {
 public:
  RawWriter(uint8_t* buffer, platform::TStream* stream) : buffer_(buffer), stream_(stream) {}
  void Put(const void* data, int64_t count) {
    if (count <= 0) return;
    if (buffer_) {
      std::memcpy(buffer_, data, static_cast<size_t>(count));
      buffer_ += count;
    } else if (stream_) {
      stream_->WriteBuffer(data, count);
    }
  }
  template <typename T>
  void Value(T v) {
    Put(&v, sizeof v);
  }
  // Grows the stream to hold Count more bytes from its position.
  void Reserve(int64_t count) {
    if (buffer_ || !stream_) return;
    try {
      const int64_t need = stream_->Position() + count;
      if (stream_->Size() < need) stream_->SetSize(need);
    } catch (const std::exception&) {
      // Only a hint: writing grows the stream anyway.
    }
  }

 private:
  uint8_t* buffer_;
  platform::TStream* stream_;
};

// Reads from a buffer of known size or from a stream; any short read makes
// it fail, and every later read then fails too.
class RawReader {
 public:
  RawReader(const uint8_t* buffer, int64_t size, platform::TStream* stream)
      : buffer_(buffer), left_(size), stream_(stream) {}
  bool Get(void* data, int64_t count) {
    if (failed_ || count < 0) return false;
    if (count == 0) return true;
    if (buffer_) {
      if (left_ < count) return Fail();
      std::memcpy(data, buffer_, static_cast<size_t>(count));
      buffer_ += count;
      left_ -= count;
      return true;
    }
    if (!stream_ || stream_->Read(data, count) != count) return Fail();
    return true;
  }
  template <typename T>
  bool Value(T& v) {
    return Get(&v, sizeof v);
  }
  // Bytes still available, or -1 when the stream cannot tell.
  int64_t Remaining() {
    if (buffer_) return left_;
    if (!stream_) return 0;
    try {
      return stream_->Size() - stream_->Position();
    } catch (const std::exception&) {
      return -1;
    }
  }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  const uint8_t* buffer_;
  int64_t left_;
  platform::TStream* stream_;
  bool failed_ = false;
};

// The alpha rows of a raw stream: one 32-bit aligned row of the picture's
// width for each of its rows, whatever layout the channel itself has.
int64_t AlphaRowLength(int64_t width) {
  return RowLength64(width, 8, 32);
}

}  // namespace

int64_t TIEBitmap::RawStreamSize() {
  const int w = GetWidth(), h = GetHeight();
  const int64_t rows = static_cast<int64_t>(GetRowLen()) * h;
  int64_t size = 75 + 3 * static_cast<int64_t>(paletteCount_) + rows + 1;
  if (alphaChannel_) size += (IsEmpty() ? 0 : AlphaRowLength(w) * h) + 1;
  return size;
}

void TIEBitmap::SaveRawToStream(uint8_t* buffer, platform::TStream* stream) {
  RawWriter w(buffer, stream);
  const int h = GetHeight(), rl = GetRowLen();
  w.Put(kMagic, 12);
  w.Value<int32_t>(0);
  w.Value<int32_t>(paletteCount_);
  if (paletteCount_ > 0 && palette_) w.Put(palette_, 3 * static_cast<int64_t>(paletteCount_));
  w.Value<int32_t>(GetWidth());
  w.Value<int32_t>(h);
  w.Value<uint8_t>(GetPixelFormat());
  w.Value<uint8_t>(full_ ? 1 : 0);
  w.Value<int32_t>(PaletteUsed);
  w.Value<double>(BlackValue);
  w.Value<double>(WhiteValue);
  for (int32_t c : ChannelOffsets) w.Value<int32_t>(c);
  w.Value<uint8_t>(Adjust ? 1 : 0);
  w.Value<int32_t>(Contrast);
  w.Value<int32_t>(RowAlign());
  // A picture without pixels has no rows, however many it names.
  const int rows = IsEmpty() ? 0 : h;
  w.Reserve(static_cast<int64_t>(rl) * rows);
  const uint8_t keep = Access;
  Access = iefbRead;
  for (int r = 0; r < rows; ++r) w.Put(GetScanline(r), rl);
  Access = keep;
  UnmapScanline();
  w.Value<uint8_t>(alphaChannel_ ? 1 : 0);
  if (alphaChannel_) {
    // Written as a reader takes it: a channel laid out otherwise, or
    // smaller than the picture (what it leaves uncovered is opaque), still
    // gives rows of the stream's own length.
    TIEBitmap* a = alphaChannel_;
    const int ah = rows, aw = GetWidth();
    const int64_t arl = AlphaRowLength(aw);
    const int have = std::min(a->GetHeight(), ah), cover = std::min(a->GetWidth(), aw);
    w.Reserve(arl * ah + 1);
    std::vector<uint8_t> row(ah > 0 ? static_cast<size_t>(arl) : 0, 0);
    if (ah > 0) std::fill(row.begin(), row.begin() + aw, uint8_t{255});
    const uint8_t akeep = a->Access;
    a->Access = iefbRead;
    for (int r = 0; r < ah; ++r) {
      if (r < have)
        std::memcpy(row.data(), a->GetScanline(r), static_cast<size_t>(cover));
      else if (r == have)
        std::fill(row.begin(), row.begin() + cover, uint8_t{255});
      w.Put(row.data(), arl);
    }
    a->Access = akeep;
    a->UnmapScanline();
    w.Value<uint8_t>(a->full_ ? 1 : 0);
  }
}

namespace {

// The fields before the rows, read and checked.
struct RawHeader {
  int32_t count = 0, width = 0, height = 0, paletteUsed = 0, contrast = 0, align = 0;
  std::vector<TRGB> pal;
  uint8_t format = 0, full = 0, adjust = 0;
  double black = 0, white = 0;
  int32_t offsets[4] = {};
  bool empty = true;
  int64_t rowLen = 0, rowsSize = 0;

  // False for a wrong magic, a negative version, impossible sizes or a
  // header cut short.
  bool Read(RawReader& r) {
    char magic[12];
    int32_t version = 0;
    if (!r.Get(magic, 12) || std::memcmp(magic, kMagic, 12) != 0) return false;
    if (!r.Value(version) || version < 0) return false;
    if (!r.Value(count) || count < 0 || count > 256) return false;
    pal.resize(static_cast<size_t>(count));
    if (!r.Get(pal.data(), 3 * static_cast<int64_t>(count)) || !r.Value(width) ||
        !r.Value(height) || !r.Value(format) || !r.Value(full) || !r.Value(paletteUsed) ||
        !r.Value(black) || !r.Value(white) || !r.Get(offsets, 16) || !r.Value(adjust) ||
        !r.Value(contrast) || !r.Value(align))
      return false;
    // Sizes read from the data are checked before anything is allocated.
    if (width < 0 || height < 0 || format > ieLastPixelFormat ||
        (align != 8 && align != 16 && align != 32 && align != 64 && align != 128))
      return false;
    empty = width == 0 || height == 0 || format == ieNone;
    rowLen = empty ? 0 : RowLength64(width, IEBitsPerPixel[format], align);
    if (rowLen < 0 || rowLen > INT32_MAX) return false;
    rowsSize = rowLen * (empty ? 0 : height);
    return true;
  }
  int64_t AlphaSize() const { return empty ? 0 : AlphaRowLength(width) * height; }
};

}  // namespace

bool TIEBitmap::RawStreamExtent(const uint8_t* head, int64_t size, TRawStreamExtent& extent) {
  RawReader r(head, size, nullptr);
  RawHeader h;
  if (!h.Read(r)) return false;
  extent.Width = h.width;
  extent.Height = h.height;
  extent.Least = size - r.Remaining() + h.rowsSize + 1;
  extent.Most = extent.Least + h.AlphaSize() + 1;
  return true;
}

bool TIEBitmap::LoadRawFromStream(const uint8_t* buffer, int64_t bufferSize,
                                  platform::TStream* stream) {
  RawReader r(buffer, buffer ? bufferSize : 0, stream);
  RawHeader h;
  if (!h.Read(r)) return false;
  const int32_t width = h.width, height = h.height;
  const bool empty = h.empty;
  const int64_t remaining = r.Remaining();
  if (remaining >= 0 && remaining < h.rowsSize + 1) return false;

  TIEBitmap temp;
  temp.location_ = location_ == ieTBitmap ? ieMemory : location_;
  temp.memoryThreshold_ = memoryThreshold_;
  temp.rowAlign_ = h.align;
  temp.isAlpha_ = isAlpha_;
  if (!empty && !temp.Allocate(width, height, static_cast<TIEPixelFormat>(h.format))) return false;
  temp.Access = iefbWrite;
  for (int y = 0; y < (empty ? 0 : height); ++y)
    if (!r.Get(temp.GetScanline(y), h.rowLen)) return false;
  temp.Access = iefbRead | iefbWrite;
  temp.UnmapScanline();
  uint8_t hasAlpha = 0;
  if (!r.Value(hasAlpha)) return false;
  std::unique_ptr<TIEBitmap> alpha;
  if (hasAlpha && !empty) {
    const int64_t left = r.Remaining();
    if (left >= 0 && left < h.AlphaSize() + 1) return false;
    alpha = CreateAlpha(width, height, temp.location_);
    if (alpha->IsEmpty()) return false;
    alpha->Access = iefbWrite;
    for (int y = 0; y < height; ++y)
      if (!r.Get(alpha->GetScanline(y), alpha->GetRowLen())) return false;
    alpha->Access = iefbRead | iefbWrite;
    alpha->UnmapScanline();
    uint8_t afull = 0;
    if (!r.Value(afull)) return false;
    alpha->full_ = afull != 0;
  } else if (hasAlpha) {
    // An empty picture's alpha channel has no rows: only its flag follows.
    uint8_t afull = 0;
    if (!r.Value(afull)) return false;
  }

  // Everything was read: the bitmap takes it over.
  if (location_ == ieTBitmap) {
    rowAlign_ = h.align;
    if (!empty) AssignImage(&temp);
    delete alphaChannel_;
    alphaChannel_ = nullptr;
  } else {
    temp.MoveStorageTo(this);
    if (empty) {
      width_ = width;
      height_ = height;
      pixelFormat_ = static_cast<TIEPixelFormat>(h.format);
    }
  }
  rowAlign_ = h.align;
  if (alpha && !isAlpha_) AttachAlphaChannel(alpha.release());
  full_ = h.full != 0;
  PaletteUsed = h.paletteUsed;
  BlackValue = h.black;
  WhiteValue = h.white;
  std::memcpy(ChannelOffsets, h.offsets, sizeof h.offsets);
  Adjust = h.adjust != 0;
  Contrast = h.contrast;
  SetPaletteCount(h.count);
  if (h.count > 0) std::memcpy(palette_, h.pal.data(), 3 * static_cast<size_t>(h.count));
  RealizePalette();
  needsRealloc_ = false;
  return true;
}

}  // namespace imaging

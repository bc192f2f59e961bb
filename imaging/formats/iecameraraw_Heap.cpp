// The metadata and previews of heap-structured camera raw files (the
// "HEAPCCDR" layout of Canon's first raw cameras): records in heaps whose
// directory sits at each heap's end, some of them heaps again.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iecameraraw.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

// Heaps within heaps deeper than this are not walked: a heap that names
// itself, or a chain of them, would otherwise never end.
constexpr int kMaxHeapDepth = 16;
constexpr int kMaxRecords = 256;

struct MakerNoteItem {
  uint16_t tag;
  std::vector<uint8_t> data;  // count 16-bit values, as stored
};

struct HeapWalk {
  platform::TStream& s;
  int64_t origin;  // the file's first byte in the stream
  int64_t size;    // the file's bytes from there
  bool big;
  TIOParamsVals& params;
  std::vector<MakerNoteItem> items;
  int64_t bestAt = -1, bestSize = 0;
  int bestWidth = 2147483646, bestHeight = 2147483646;

  bool Seek(int64_t at) {
    if (at < 0 || at >= size) return false;
    s.SetPosition(origin + at);
    return true;
  }
  bool Read(uint8_t* p, int n) { return s.Read(p, n) == n; }
  uint32_t U16(const uint8_t* p) const { return big ? p[0] << 8 | p[1] : p[0] | p[1] << 8; }
  uint32_t U32(const uint8_t* p) const {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

  // A text of at most Max bytes, up to its zero byte; the stream stands
  // after the zero (or after the Max bytes).
  std::string Text(int64_t max) {
    std::string t;
    uint8_t c = 0;
    while (int64_t(t.size()) < max && s.Read(&c, 1) == 1 && c != 0) t.push_back(char(c));
    return t;
  }

  // The JPEG at At (of Length bytes) read for its size; the smallest in
  // both directions is kept.
  void Candidate(int64_t at, int64_t length) {
    TIOParamsVals p;
    bool failed = false;
    TIEProgressRecord silent;
    silent.AbortFlag = &failed;
    s.SetPosition(origin + at);
    ReadJpegStream(s, nullptr, nullptr, p, silent, true, false, false, false, false, false, -1,
                   false);
    if (failed || p.Width <= 0 || p.Height <= 0) return;
    if (p.Width < bestWidth && p.Height < bestHeight) {
      bestAt = at;
      bestSize = length;
      bestWidth = p.Width;
      bestHeight = p.Height;
    }
  }

  void WalkRawHeap(int64_t start, int64_t length, int depth) {
    if (depth > kMaxHeapDepth || length < 4) return;
    uint8_t b[10];
    if (!Seek(start + length - 4) || !Read(b, 4)) return;
    const int64_t dir = start + U32(b);
    if (!Seek(dir) || !Read(b, 2)) return;
    const int count = std::min<int>(U16(b), kMaxRecords);
    for (int i = 0; i < count; ++i) {
      if (!Seek(dir + 2 + int64_t(i) * 10) || !Read(b, 10)) return;
      const uint32_t tag = U16(b);
      const int64_t p = dir + 2 + int64_t(i) * 10 + 10;
      // A record whose data are its own 8 bytes, or data within the heap.
      const bool inRecord = (tag & 0xC000) == 0x4000;
      const int64_t dataSize = inRecord ? 8 : U32(b + 2);
      const int64_t at = inRecord ? p - 8 : start + U32(b + 6);
      if (!Seek(at)) return;
      switch (tag & 0x3FFF) {
        case 0x0805:
          params.EXIFImageDescription = Text(dataSize);
          break;
        case 0x080A: {
          params.EXIFMake = Text(dataSize);
          const int64_t left = dataSize - int64_t(params.EXIFMake.size()) - 1;
          params.EXIFModel = left > 0 ? Text(left) : std::string();
          break;
        }
        case 0x080B:
          params.EXIFSoftware = Text(dataSize);
          break;
        case 0x1810: {
          uint8_t d[8];
          if (dataSize >= 8 && Read(d, 8)) {
            params.SetEXIFExifImageWidth(static_cast<int>(U32(d)));
            params.SetEXIFExifImageHeight(static_cast<int>(U32(d + 4)));
          }
          break;
        }
        case 0x102A:
        case 0x102D: {
          // Size div 2 values, as far as the file holds them.
          const int64_t n = std::min<int64_t>(dataSize / 2, (size - at) / 2);
          MakerNoteItem item{static_cast<uint16_t>((tag & 0x3FFF) == 0x102A ? 4 : 1), {}};
          item.data.resize(static_cast<size_t>(n * 2));
          if (!item.data.empty() && !Read(item.data.data(), int(item.data.size())))
            item.data.clear();
          items.push_back(std::move(item));
          break;
        }
        case 0x2007:
        case 0x2008:
          Candidate(at, dataSize);
          break;
        case 0x2800:
        case 0x2807:
        case 0x3000:
        case 0x3002:
        case 0x3003:
        case 0x3004:
        case 0x300A:
        case 0x300B:
          WalkRawHeap(at, std::min<int64_t>(dataSize, size - at), depth + 1);
          break;
        default:
          break;
      }
    }
  }
};

}  // namespace

void ReadCameraRawPreviewInfo(platform::TStream& stream, TIOParamsVals& params) {
  const int64_t origin = stream.Position();
  const int64_t size = stream.Size() - origin;
  uint8_t h[14];
  if (size < 14 || stream.Read(h, 14) != 14) {
    stream.SetPosition(origin);
    return;
  }
  const bool ii = h[0] == 'I' && h[1] == 'I', mm = h[0] == 'M' && h[1] == 'M';
  if (!ii && !mm && std::memcmp(h + 6, "HEAPCCDR", 8) != 0) {
    stream.SetPosition(origin);
    return;
  }
  HeapWalk w{stream, origin, size, mm, params, {}};
  const int64_t header = w.U32(h + 2);
  if (header > 0 && header < size) w.WalkRawHeap(header, size - header, 0);

  if (!params.EXIFThumbnail) params.EXIFThumbnail = std::make_unique<TIEBitmap>();
  params.EXIFThumbnail->FreeImage(true);
  if (w.bestAt >= 1) {
    TIOParamsVals p;
    bool failed = false;
    TIEProgressRecord silent;
    silent.AbortFlag = &failed;
    stream.SetPosition(origin + w.bestAt);
    ReadJpegStream(stream, nullptr, params.EXIFThumbnail.get(), p, silent, false, false, false,
                   false, false, false, -1, false);
    if (failed) params.EXIFThumbnail->FreeImage(true);
  }

  // The maker note: its directory of items, each a run of 16-bit values,
  // and their data after it.
  params.EXIFMakerNote.Clear();
  platform::TMemoryStream& d = params.EXIFMakerNote.Directory();
  auto put16 = [&](uint32_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    d.Write(b, 2);
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(static_cast<uint32_t>(w.items.size()));
  uint32_t dataAt = 2 + 12 * static_cast<uint32_t>(w.items.size());
  for (const MakerNoteItem& item : w.items) {
    put16(item.tag);
    put16(3);
    put32(static_cast<uint32_t>(item.data.size() / 2));
    put32(dataAt);
    dataAt += static_cast<uint32_t>(item.data.size());
  }
  for (const MakerNoteItem& item : w.items)
    if (!item.data.empty()) d.Write(item.data.data(), static_cast<int64_t>(item.data.size()));
  params.EXIFMakerNote.LoadEntries();
  stream.SetPosition(origin);
}

}  // namespace imaging

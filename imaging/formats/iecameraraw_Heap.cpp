// The metadata and previews of heap-structured camera raw files (the
// "HEAPCCDR" layout of Canon's first raw cameras): records in heaps whose
// directory sits at each heap's end, some of them heaps again.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iecameraraw.h"
#include "imaging/formats/iecameraraw_p.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

namespace {

// Heaps within heaps deeper than this are not walked, which bounds the
// recursion; the work is bounded apart from it, below.
constexpr int kMaxHeapDepth = 16;
constexpr int kMaxRecords = 256;
constexpr int kRecordBytes = 10;

// The record kinds (tag less its two storage bits) whose data are heaps.
bool IsHeap(uint32_t kind) {
  switch (kind) {
    case 0x2800:
    case 0x2807:
    case 0x3000:
    case 0x3002:
    case 0x3003:
    case 0x3004:
    case 0x300A:
    case 0x300B:
      return true;
    default:
      return false;
  }
}

// The kinds whose data are read: texts, the picture's size, maker-note
// values and previews.
bool IsReadData(uint32_t kind) {
  switch (kind) {
    case 0x0805:
    case 0x080A:
    case 0x080B:
    case 0x1810:
    case 0x102A:
    case 0x102D:
    case 0x2007:
    case 0x2008:
      return true;
    default:
      return false;
  }
}

struct MakerNoteItem {
  uint16_t tag;
  std::vector<uint8_t> data;  // count 16-bit values, as stored
};

// The walk over the file's bytes, held in memory. Records may name any heap,
// their own included, and any data, however often: each heap is walked once,
// and the records and data bytes taken in all stay within what the file
// holds once each (its size over a record's size, and its size), so a file
// of a few bytes cannot make the walk long.
struct HeapWalk {
  HeapWalk(const uint8_t* b, int64_t n, bool bigEndian, TIOParamsVals& p)
      : bytes(b), size(n), big(bigEndian), params(p) {}
  const uint8_t* bytes;
  int64_t size;
  bool big;
  TIOParamsVals& params;
  std::vector<MakerNoteItem> items;
  int64_t bestAt = -1, bestSize = 0;
  int bestWidth = 2147483646, bestHeight = 2147483646;
  // The heaps walked, by start and length: a heap's first sub-heap may start
  // where it does.
  std::set<std::pair<int64_t, int64_t>> walked;
  int64_t recordsLeft = size / kRecordBytes;
  int64_t dataLeft = size;
  int64_t recordsRead = 0;

  uint32_t U16(const uint8_t* p) const { return big ? p[0] << 8 | p[1] : p[0] | p[1] << 8; }
  uint32_t U32(const uint8_t* p) const {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  // True when the N bytes at At lie in the file.
  bool Holds(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at <= size - n; }
  // Takes the N bytes of a record's data from what is left; once the
  // file's worth has been taken, the walk ends there.
  bool Take(int64_t n) {
    if (n <= dataLeft) {
      dataLeft -= n;
      return true;
    }
    recordsLeft = 0;
    return false;
  }

  // A text of at most Max bytes at At (within the file), up to its zero
  // byte; Next becomes the place after the zero (or after the Max bytes).
  std::string Text(int64_t at, int64_t max, int64_t* next = nullptr) const {
    const int64_t n = std::min(max, size - at);
    const uint8_t* p = bytes + at;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(n)));
    const int64_t length = zero ? zero - p : n;
    if (next) *next = at + length + (zero ? 1 : 0);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
  }

  // The JPEG at At (of Length bytes) read for its size; the smallest in
  // both directions is kept.
  void Candidate(int64_t at, int64_t length) {
    platform::TReadOnlyMemoryStream jpeg(bytes + at, length);
    TIOParamsVals p;
    bool failed = false;
    TIEProgressRecord silent;
    silent.AbortFlag = &failed;
    ReadJpegStream(jpeg, nullptr, nullptr, p, silent, true, false, false, false, false, false, -1,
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
    if (depth > kMaxHeapDepth || length < 4 || !Holds(start, length)) return;
    if (!walked.insert({start, length}).second) return;
    const int64_t dir = start + U32(bytes + start + length - 4);
    if (!Holds(dir, 2)) return;
    const int count = std::min<int>(U16(bytes + dir), kMaxRecords);
    for (int i = 0; i < count; ++i) {
      const int64_t record = dir + 2 + int64_t(i) * kRecordBytes;
      if (recordsLeft == 0 || !Holds(record, kRecordBytes)) return;
      --recordsLeft;
      ++recordsRead;
      const uint8_t* b = bytes + record;
      const uint32_t tag = U16(b);
      const int64_t p = record + kRecordBytes;
      // A record whose data are its own 8 bytes, or data within the heap.
      const bool inRecord = (tag & 0xC000) == 0x4000;
      const int64_t dataSize = inRecord ? 8 : U32(b + 2);
      const int64_t at = inRecord ? p - 8 : start + U32(b + 6);
      if (!Holds(at, 1)) return;
      const int64_t span = std::min(dataSize, size - at);
      const uint32_t kind = tag & 0x3FFF;
      if (IsReadData(kind) && !Take(span)) return;
      switch (kind) {
        case 0x0805:
          params.EXIFImageDescription = Text(at, span);
          break;
        case 0x080A: {
          int64_t next = at;
          params.EXIFMake = Text(at, span, &next);
          const int64_t left = span - (next - at);
          params.EXIFModel = left > 0 ? Text(next, left) : std::string();
          break;
        }
        case 0x080B:
          params.EXIFSoftware = Text(at, span);
          break;
        case 0x1810:
          if (span >= 8) {
            params.SetEXIFExifImageWidth(static_cast<int>(U32(bytes + at)));
            params.SetEXIFExifImageHeight(static_cast<int>(U32(bytes + at + 4)));
          }
          break;
        case 0x102A:
        case 0x102D: {
          // Size div 2 values, as far as the file holds them.
          const int64_t n = span / 2;
          items.push_back({static_cast<uint16_t>(kind == 0x102A ? 4 : 1),
                           std::vector<uint8_t>(bytes + at, bytes + at + n * 2)});
          break;
        }
        case 0x2007:
        case 0x2008:
          Candidate(at, span);
          break;
        default:
          if (IsHeap(kind)) WalkRawHeap(at, span, depth + 1);
          break;
      }
    }
  }
};

// The walk over a file of Size bytes held in memory at Bytes.
int64_t ReadPreviewInfo(const uint8_t* bytes, int64_t size, TIOParamsVals& params) {
  if (size < 14) return 0;
  const uint8_t* h = bytes;
  const bool ii = h[0] == 'I' && h[1] == 'I', mm = h[0] == 'M' && h[1] == 'M';
  if (!ii && !mm && std::memcmp(h + 6, "HEAPCCDR", 8) != 0) return 0;
  HeapWalk w(bytes, size, mm, params);
  const int64_t header = w.U32(h + 2);
  if (header > 0 && header < size) w.WalkRawHeap(header, size - header, 0);

  if (!params.EXIFThumbnail) params.EXIFThumbnail = std::make_unique<TIEBitmap>();
  params.EXIFThumbnail->FreeImage(true);
  if (w.bestAt >= 1) {
    TIOParamsVals p;
    bool failed = false;
    TIEProgressRecord silent;
    silent.AbortFlag = &failed;
    platform::TReadOnlyMemoryStream jpeg(bytes + w.bestAt, w.bestSize);
    ReadJpegStream(jpeg, nullptr, params.EXIFThumbnail.get(), p, silent, false, false, false, false,
                   false, false, -1, false);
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
  return w.recordsRead;
}

}  // namespace

int64_t ReadCameraRawPreviewInfo(platform::TStream& stream, TIOParamsVals& params) {
  RawFileBytes data;
  return ReadRawFileBytes(stream, data)
             ? ReadPreviewInfo(data.bytes, static_cast<int64_t>(data.size), params)
             : 0;
}

}  // namespace imaging

// The index an AVI file makes in the decoders, measured before they open
// it. Their reads of the OpenDML indexes (indx, ix##) and of the old index
// (idx1) stop at the end of the file and read no index twice, so the
// entries those state are bounded by the bytes that hold them. What the
// file's bytes do not bound is the cutting of a stream indexed by one chunk
// (a sound track stored whole): that chunk becomes an entry for every
// kilobyte of the length it states, held in the file or not, and a file of
// a few kilobytes stating such chunks for a hundred streams makes fifty
// million entries (some twenty seconds and 1.2 GB in the demuxer).
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "platform/MediaFile_FileBytes.h"
#include "platform/MediaFile_Index.h"

namespace platform::media {

namespace {

// The most streams the chunk codes ("00dc" .. "99wb") can name.
constexpr int kMostStreams = 100;
// The indexes of indexes followed within each other: the writers write one
// level, and the walk stops here whatever the file states.
constexpr int kMostIndexDepth = 4;
// Index chunks read in all (a writer makes one for every few thousand
// chunks of a stream).
constexpr size_t kMostIndexChunks = size_t{1} << 16;

uint32_t L16(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t L32(const uint8_t* p) {
  return L16(p) | L16(p + 2) << 16;
}
uint64_t L64(const uint8_t* p) {
  return uint64_t(L32(p)) | uint64_t(L32(p + 4)) << 32;
}

struct TStream {
  uint32_t sampleSize = 0;
  uint64_t entries = 0;
  uint64_t lastChunkBytes = 0;  // the length the last entry states
};

// The stream a chunk code ("01wb") names; -1 for none.
int StreamOf(const uint8_t* code) {
  if (code[0] < '0' || code[0] > '9' || code[1] < '0' || code[1] > '9') return -1;
  return (code[0] - '0') * 10 + (code[1] - '0');
}

class TAviWalk {
 public:
  explicit TAviWalk(TFileBytes& file) : file_(file) {}

  void Walk() {
    uint64_t at = 0;
    // The file's RIFF lists: "AVI " and the "AVIX" ones that extend it.
    while (at + 12 <= file_.Size()) {
      uint8_t h[12];
      if (!file_.Read(at, h, 12) || std::memcmp(h, "RIFF", 4) != 0) break;
      const uint64_t end = std::min(file_.Size(), at + 8 + L32(h + 4));
      if (std::memcmp(h + 8, "AVI ", 4) == 0) Chunks(at + 12, end, 0);
      at += 8 + uint64_t(L32(h + 4)) + (L32(h + 4) & 1);
    }
  }

  TIndexMeasure Finish() const {
    TIndexMeasure m;
    for (const TStream& s : streams_) {
      if (s.entries != 1 || s.sampleSize == 0) {
        m.Entries += s.entries;
        continue;
      }
      // A stream of samples of one size, in one chunk, is cut into pieces
      // of its sample size doubled up to a kilobyte at least.
      uint64_t piece = s.sampleSize;
      while (piece < 1024) piece += piece;
      m.Entries += std::max<uint64_t>(1, (s.lastChunkBytes + piece - 1) / piece);
    }
    if (m.Entries > file_.Size())
      m.Refusal = "its index makes " + std::to_string(m.Entries) +
                  " entries of the chunks it states, more than the " +
                  std::to_string(file_.Size()) + " bytes of the file could hold";
    return m;
  }

 private:
  // The chunks and lists from At to End: the header's stream lists and
  // their indexes, and the old index.
  void Chunks(uint64_t at, uint64_t end, int depth) {
    while (at + 8 <= end) {
      uint8_t h[12];
      if (!file_.Read(at, h, 8)) return;
      const uint64_t size = L32(h + 4);
      const uint64_t body = at + 8;
      const uint64_t bodyEnd = std::min(end, body + size);
      if (std::memcmp(h, "LIST", 4) == 0 && depth < 3 && file_.Read(body, h + 8, 4)) {
        if (std::memcmp(h + 8, "strl", 4) == 0) {
          if (streams_.size() >= size_t(kMostStreams)) return;
          streams_.emplace_back();
        }
        if (std::memcmp(h + 8, "movi", 4) != 0) Chunks(body + 4, bodyEnd, depth + 1);
      } else if (std::memcmp(h, "strh", 4) == 0 && !streams_.empty() && bodyEnd - body >= 48) {
        uint8_t s[48];
        if (file_.Read(body, s, 48)) streams_.back().sampleSize = L32(s + 44);
      } else if (std::memcmp(h, "indx", 4) == 0 && !streams_.empty()) {
        Index(body, int(streams_.size()) - 1, 0);
      } else if (std::memcmp(h, "idx1", 4) == 0) {
        OldIndex(body, bodyEnd);
      }
      at = body + size + (size & 1);
    }
  }

  // An OpenDML index at At: of chunks, or of further indexes. Its entries
  // are read as far as the file goes, as the decoders read them.
  void Index(uint64_t at, int stream, int depth) {
    if (depth > kMostIndexDepth || indexesRead_ >= kMostIndexChunks) return;
    if (!visited_.insert(at).second) return;  // the decoders read none twice
    ++indexesRead_;
    uint8_t h[24];
    if (!file_.Read(at, h, 24)) return;
    const uint32_t longs = L16(h), type = h[3], stated = L32(h + 4);
    const int named = StreamOf(h + 8);
    if (named >= 0) stream = named;
    if (stream < 0 || size_t(stream) >= streams_.size()) return;
    const uint64_t held =
        (file_.Size() - std::min(file_.Size(), at + 24)) / (4 * uint64_t(longs ? longs : 1));
    if (type == 1 && longs == 2) {
      const uint64_t n = std::min<uint64_t>(stated, held);
      TStream& s = streams_[size_t(stream)];
      s.entries += n;
      uint8_t e[8];
      if (n > 0 && file_.Read(at + 24 + (n - 1) * 8, e, 8))
        s.lastChunkBytes = L32(e + 4) & 0x7FFFFFFF;
    } else if (type == 0 && longs == 4) {
      const uint64_t n = std::min<uint64_t>(stated, held);
      for (uint64_t i = 0; i < n && indexesRead_ < kMostIndexChunks; ++i) {
        uint8_t e[16];
        if (!file_.Read(at + 24 + i * 16, e, 16)) return;
        const uint64_t offset = L64(e);
        if (file_.Size() >= 8 && offset <= file_.Size() - 8) Index(offset + 8, stream, depth + 1);
      }
    }
  }

  // The old index: sixteen bytes an entry, each naming its stream.
  void OldIndex(uint64_t at, uint64_t end) {
    std::vector<uint8_t> e(size_t{16} << 12);
    while (at + 16 <= end) {
      const size_t n = size_t(std::min<uint64_t>(e.size(), (end - at) / 16 * 16));
      if (!file_.Read(at, e.data(), n)) return;
      for (size_t i = 0; i < n; i += 16) {
        const int stream = StreamOf(&e[i]);
        if (stream < 0 || size_t(stream) >= streams_.size()) continue;
        TStream& s = streams_[size_t(stream)];
        ++s.entries;
        s.lastChunkBytes = L32(&e[i + 12]);
      }
      at += n;
    }
  }

  TFileBytes& file_;
  std::vector<TStream> streams_;
  std::set<uint64_t> visited_;
  size_t indexesRead_ = 0;
};

}  // namespace

TIndexMeasure MeasureAviIndex(const std::string& fileName) {
  TFileBytes file(fileName);
  if (!file.Opened()) return {};
  TAviWalk walk(file);
  walk.Walk();
  return walk.Finish();
}

}  // namespace platform::media

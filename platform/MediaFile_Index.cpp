#include "platform/MediaFile_Index.h"

#include "platform/MediaFile_FileBytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <QByteArray>

namespace platform::media {

namespace {

// Boxes the walk visits in all, and how deep it goes: far past any file a
// real encoder writes (a fragment a frame of a day of video is some ten
// million boxes), and a crafted file cannot keep the walk going longer.
constexpr uint64_t kMostBoxes = uint64_t{1} << 24;
constexpr int kMostDepth = 12;
// A compressed movie header inflates to no more than this many times its
// compressed bytes (deflate's own limit), and no more than this in all: the
// writers that compressed it wrote headers of a few megabytes at most.
constexpr uint64_t kMostInflation = 1032;
constexpr uint64_t kMostInflated = uint64_t{32} << 20;

constexpr uint64_t kSaturated = uint64_t{1} << 62;

uint64_t Add(uint64_t a, uint64_t b) {
  return std::min(a + std::min(b, kSaturated), kSaturated);
}
uint64_t Mul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kSaturated / b ? kSaturated : a * b;
}

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t U64(const uint8_t* p) {
  return uint64_t(U32(p)) << 32 | U32(p + 4);
}

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
         uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

std::string TagText(uint32_t tag) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = char(tag >> (24 - 8 * i));
    s[size_t(i)] = c >= 32 && c < 127 ? c : '?';
  }
  return s;
}

// Bytes read at any place: the file (read through a window, so that the
// headers of neighbouring boxes cost one read) or an inflated header.
class TSource {
 public:
  virtual ~TSource() = default;
  virtual uint64_t Size() const = 0;
  virtual bool Read(uint64_t at, uint8_t* to, size_t n) = 0;
};

class TFileSource : public TSource {
 public:
  explicit TFileSource(const std::string& name) : bytes_(name) {}
  bool Opened() const { return bytes_.Opened(); }
  uint64_t Size() const override { return bytes_.Size(); }
  bool Read(uint64_t at, uint8_t* to, size_t n) override { return bytes_.Read(at, to, n); }

 private:
  TFileBytes bytes_;
};

class TMemorySource : public TSource {
 public:
  explicit TMemorySource(QByteArray bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return uint64_t(bytes_.size()); }
  bool Read(uint64_t at, uint8_t* to, size_t n) override {
    if (at > Size() || n > Size() - at) return false;
    std::memcpy(to, bytes_.constData() + at, n);
    return true;
  }

 private:
  QByteArray bytes_;
};

// What a track's boxes state.
struct TTrack {
  uint32_t timescale = 0;
  uint64_t sizedSamples = 0;   // by the sample size box
  uint64_t timedSamples = 0;   // by the time-to-sample box
  uint64_t offsetSamples = 0;  // by the composition offset box
  uint64_t chunks = 0;
  std::vector<std::pair<uint32_t, uint32_t>> chunkRuns;  // first chunk, samples a chunk
  std::vector<std::pair<uint32_t, uint32_t>> timeRuns;   // samples, duration of each
  std::vector<std::pair<uint64_t, int64_t>> edits;       // movie time, media time (-1 empty)
  int64_t mostOffset = 0;                                // of a composition offset, either way
  uint64_t keyGap = 0;                                   // the most samples between key samples
};

class TWalk {
 public:
  explicit TWalk(uint64_t fileBytes) : fileBytes_(fileBytes) {}

  // Walks the boxes of [Begin, End) of Source; false once refused.
  bool Walk(TSource& source, uint64_t begin, uint64_t end, int depth, TTrack* track) {
    if (depth > kMostDepth) return Refuse("its boxes nest deeper than a movie's do");
    uint64_t at = begin;
    while (at + 8 <= end) {
      if (++boxes_ > kMostBoxes) return Refuse("it holds more boxes than can be measured");
      uint8_t head[16];
      if (!source.Read(at, head, 8)) break;
      uint64_t size = U32(head);
      const uint32_t type = U32(head + 4);
      uint64_t header = 8;
      if (size == 1) {
        if (at + 16 > end || !source.Read(at + 8, head + 8, 8)) break;
        size = U64(head + 8);
        header = 16;
      } else if (size == 0) {
        size = end - at;
      }
      if (size < header) break;
      // A box cut short (a recording that stopped) ends where its parent does.
      const uint64_t boxEnd = size > end - at ? end : at + size;
      if (!Box(source, type, at + header, boxEnd, depth, track)) return false;
      at = boxEnd;
    }
    return true;
  }

  // The entries of every track and fragment, or a refusal.
  TIndexMeasure Finish() {
    TIndexMeasure m;
    m.Refusal = refusal_;
    if (!m.Refusal.empty()) return m;
    m.Entries = fragmentSamples_;
    if (fragmentSamples_ > fileBytes_)
      m.Refusal = "its movie fragments state " + std::to_string(fragmentSamples_) +
                  " samples, more than its " + std::to_string(fileBytes_) + " bytes hold";
    // The decoders keep each segment reference once for every track.
    const uint64_t referenced = Mul(segmentReferences_, std::max<uint64_t>(tracks_.size(), 1));
    if (m.Refusal.empty() && referenced > fileBytes_)
      m.Refusal = "its segment indexes state " + std::to_string(segmentReferences_) +
                  " references for each of its " + std::to_string(tracks_.size()) +
                  " tracks, more than its " + std::to_string(fileBytes_) + " bytes hold";
    for (const auto& track : tracks_) {
      if (!m.Refusal.empty()) break;
      const uint64_t samples = Samples(*track);
      if (samples > fileBytes_) {
        m.Refusal = "a track states " + std::to_string(samples) + " samples, more than its " +
                    std::to_string(fileBytes_) + " bytes hold";
        break;
      }
      const uint64_t entries = track->edits.empty() ? samples : EditedEntries(*track, samples);
      m.Entries = Add(m.Entries, entries);
      if (m.Entries > fileBytes_)
        m.Refusal = "its edit lists make " + std::to_string(m.Entries) +
                    " index entries of its samples, more than its " + std::to_string(fileBytes_) +
                    " bytes hold";
    }
    return m;
  }

 private:
  bool Refuse(const std::string& why) {
    if (refusal_.empty()) refusal_ = why;
    return false;
  }

  // A table of Entries entries of Width bytes after Skip bytes of Payload:
  // refused when the box cannot hold them.
  bool Fits(uint32_t type, uint64_t entries, uint64_t width, uint64_t skip, uint64_t payload) {
    if (payload >= skip && Mul(entries, width) <= payload - skip) return true;
    return Refuse("its " + TagText(type) + " box states " + std::to_string(entries) +
                  " entries, more than the box holds");
  }

  // Reads the entries of a table, Width bytes each, in blocks.
  template <typename F>
  bool Entries(TSource& source, uint64_t at, uint64_t count, size_t width, F each) {
    std::vector<uint8_t> block;
    while (count > 0) {
      const uint64_t n = std::min<uint64_t>(count, (1 << 16) / width);
      block.resize(size_t(n) * width);
      if (!source.Read(at, block.data(), block.size())) return false;
      for (uint64_t i = 0; i < n; ++i) each(block.data() + i * width);
      at += block.size();
      count -= n;
    }
    return true;
  }

  bool Box(TSource& source, uint32_t type, uint64_t at, uint64_t end, int depth, TTrack* track) {
    switch (type) {
      case Tag("moov"):
      case Tag("edts"):
      case Tag("mdia"):
      case Tag("minf"):
      case Tag("stbl"):
      case Tag("moof"):
      case Tag("traf"):
        return Walk(source, at, end, depth + 1, track);
      case Tag("trak"):
        tracks_.push_back(std::make_unique<TTrack>());
        return Walk(source, at, end, depth + 1, tracks_.back().get());
      case Tag("cmov"):
        return Compressed(source, at, end, depth);
      case Tag("trun"):
        return Runs(source, at, end);
      case Tag("sidx"):
        return SegmentIndex(source, at, end);
      case Tag("mvhd"):
        movieScale_ = Timescale(source, at, end);
        return true;
      default:
        break;
    }
    if (!track) return true;
    if (type == Tag("mdhd")) {
      track->timescale = Timescale(source, at, end);
      return true;
    }
    return TableBox(source, type, at, end, *track);
  }

  // The time scale of a movie or media header.
  static uint32_t Timescale(TSource& source, uint64_t at, uint64_t end) {
    uint8_t b[32];
    if (end - at < 32 || !source.Read(at, b, 32)) return 0;
    return b[0] == 1 ? U32(b + 20) : U32(b + 12);
  }

  bool TableBox(TSource& source, uint32_t type, uint64_t at, uint64_t end, TTrack& track) {
    const uint64_t payload = end - at;
    uint8_t h[12] = {};
    const size_t head = type == Tag("stsz") || type == Tag("stz2") ? 12 : 8;
    switch (type) {
      case Tag("stsz"):
      case Tag("stz2"):
      case Tag("stts"):
      case Tag("ctts"):
      case Tag("stsc"):
      case Tag("stco"):
      case Tag("co64"):
      case Tag("stss"):
      case Tag("elst"):
        break;
      default:
        return true;
    }
    if (payload < head || !source.Read(at, h, head))
      return Refuse("its " + TagText(type) + " box is cut short");
    const uint8_t version = h[0];
    const uint64_t count = U32(h + head - 4);
    const uint64_t entriesAt = at + head;
    switch (type) {
      case Tag("stsz"):
        track.sizedSamples = Add(track.sizedSamples, count);
        return U32(h + 4) != 0 || Fits(type, count, 4, head, payload);
      case Tag("stz2"): {
        track.sizedSamples = Add(track.sizedSamples, count);
        const uint64_t bits = Mul(count, std::max<uint64_t>(h[7], 1));
        return Fits(type, (bits + 7) / 8, 1, head, payload);
      }
      case Tag("stco"):
      case Tag("co64"):
        track.chunks = Add(track.chunks, count);
        return Fits(type, count, type == Tag("stco") ? 4 : 8, head, payload);
      case Tag("stts"):
        if (!Fits(type, count, 8, head, payload)) return false;
        track.timeRuns.reserve(track.timeRuns.size() + size_t(count));
        return Entries(source, entriesAt, count, 8, [&](const uint8_t* e) {
          track.timeRuns.emplace_back(U32(e), U32(e + 4));
          track.timedSamples = Add(track.timedSamples, U32(e));
        });
      case Tag("ctts"):
        if (!Fits(type, count, 8, head, payload)) return false;
        return Entries(source, entriesAt, count, 8, [&](const uint8_t* e) {
          track.offsetSamples = Add(track.offsetSamples, U32(e));
          const int64_t offset = int64_t(int32_t(U32(e + 4)));
          track.mostOffset = std::max(track.mostOffset, offset < 0 ? -offset : offset);
        });
      case Tag("stsc"):
        if (!Fits(type, count, 12, head, payload)) return false;
        track.chunkRuns.reserve(track.chunkRuns.size() + size_t(count));
        return Entries(source, entriesAt, count, 12,
                       [&](const uint8_t* e) { track.chunkRuns.emplace_back(U32(e), U32(e + 4)); });
      case Tag("stss"): {
        if (!Fits(type, count, 4, head, payload)) return false;
        uint64_t last = 1;
        bool first = true;
        return Entries(source, entriesAt, count, 4, [&](const uint8_t* e) {
          const uint64_t key = U32(e);
          const uint64_t gap = key > last ? key - last : last - key;
          track.keyGap = std::max(track.keyGap, first && key > 0 ? key - 1 : gap);
          first = false;
          last = key;
        });
      }
      case Tag("elst"): {
        const size_t width = version == 1 ? 20 : 12;
        if (!Fits(type, count, width, head, payload)) return false;
        track.edits.reserve(track.edits.size() + size_t(count));
        return Entries(source, entriesAt, count, width, [&](const uint8_t* e) {
          if (version == 1)
            track.edits.emplace_back(U64(e), int64_t(U64(e + 8)));
          else
            track.edits.emplace_back(U32(e), int64_t(int32_t(U32(e + 4))));
        });
      }
      default:
        return true;
    }
  }

  // A fragment's run of samples: its count, and the fields each sample has.
  bool Runs(TSource& source, uint64_t at, uint64_t end) {
    uint8_t h[8];
    if (end - at < 8 || !source.Read(at, h, 8)) return Refuse("its trun box is cut short");
    const uint32_t flags = U32(h) & 0xFFFFFF;
    const uint64_t count = U32(h + 4);
    const uint64_t skip = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
    const uint64_t width = 4 * uint64_t(__builtin_popcount(flags & 0xF00));
    fragmentSamples_ = Add(fragmentSamples_, count);
    return Fits(Tag("trun"), count, width, skip, end - at);
  }

  // A segment index: the count of its references.
  bool SegmentIndex(TSource& source, uint64_t at, uint64_t end) {
    uint8_t h[32];
    if (end - at < 4 || !source.Read(at, h, 4)) return Refuse("its sidx box is cut short");
    const uint64_t head = h[0] == 0 ? 24 : 32;
    if (end - at < head || !source.Read(at, h, size_t(head)))
      return Refuse("its sidx box is cut short");
    segmentReferences_ = Add(segmentReferences_, uint64_t(h[head - 2]) << 8 | h[head - 1]);
    return true;
  }

  // A movie header compressed whole: inflated within what its compressed
  // bytes can give, then walked as the file's own.
  bool Compressed(TSource& source, uint64_t at, uint64_t end, int depth) {
    uint64_t pos = at;
    while (pos + 8 <= end) {
      uint8_t h[12];
      if (!source.Read(pos, h, 8)) break;
      const uint64_t size = U32(h);
      if (size < 8 || size > end - pos) break;
      if (U32(h + 4) == Tag("cmvd") && size >= 12 && source.Read(pos + 8, h + 8, 4)) {
        const uint64_t stated = U32(h + 8);
        const uint64_t packed = size - 12;
        if (stated > Mul(packed, kMostInflation) || stated > kMostInflated ||
            packed > kMostInflated)
          return Refuse("its compressed movie header states " + std::to_string(stated) +
                        " bytes, more than its " + std::to_string(packed) + " bytes inflate to");
        // No writer compresses a compressed header again; a file that does
        // would hold every level inflated at once while the inner ones are
        // walked.
        if (inflating_) return Refuse("its compressed movie header holds another compressed one");
        QByteArray inflated;
        {
          // The inflater takes the stated size first, as the box has it.
          QByteArray bytes(qsizetype(packed + 4), Qt::Uninitialized);
          if (!source.Read(pos + 8, reinterpret_cast<uint8_t*>(bytes.data()), size_t(packed + 4)))
            break;
          inflated = qUncompress(bytes);
        }
        TMemorySource inner(std::move(inflated));
        inflating_ = true;
        const bool walked = Walk(inner, 0, inner.Size(), depth + 1, nullptr);
        inflating_ = false;
        return walked;
      }
      pos += size;
    }
    return true;
  }

  // Every sample a track states, by whichever of its tables states most.
  static uint64_t Samples(const TTrack& t) {
    uint64_t chunked = 0;
    for (size_t i = 0; i < t.chunkRuns.size(); ++i) {
      const uint64_t first = t.chunkRuns[i].first;
      const uint64_t next = i + 1 < t.chunkRuns.size() ? t.chunkRuns[i + 1].first : t.chunks + 1;
      if (next > first) chunked = Add(chunked, Mul(next - first, t.chunkRuns[i].second));
    }
    return std::max({t.sizedSamples, t.timedSamples, t.offsetSamples, chunked});
  }

  // The entries a track's edits make: each edit's samples, from the key
  // sample before its start, with its times widened by the most any
  // composition offset moves a sample.
  uint64_t EditedEntries(const TTrack& t, uint64_t samples) const {
    // The start time and the first sample of each run of equal durations.
    struct TRun {
      __int128 start;
      uint64_t first, count, duration;
    };
    std::vector<TRun> runs;
    runs.reserve(t.timeRuns.size());
    __int128 time = 0;
    uint64_t index = 0;
    for (const auto& [count, duration] : t.timeRuns) {
      runs.push_back({time, index, count, duration});
      time += __int128(count) * duration;
      index = Add(index, count);
    }
    // The samples that begin before Time.
    auto before = [&](__int128 at) -> uint64_t {
      const auto it = std::upper_bound(runs.begin(), runs.end(), at,
                                       [](__int128 v, const TRun& r) { return v <= r.start; });
      if (it == runs.begin()) return 0;
      const TRun& r = *(it - 1);
      if (r.duration == 0) return std::min(samples, Add(r.first, r.count));
      const __int128 within = (at - r.start + r.duration - 1) / r.duration;
      return std::min(samples, Add(r.first, uint64_t(std::min<__int128>(within, r.count))));
    };
    uint64_t entries = 0;
    for (const auto& [movieTime, mediaTime] : t.edits) {
      if (mediaTime < 0) continue;  // an empty edit shows no sample
      uint64_t covered = samples;
      if (!runs.empty() && movieTime > 0 && movieScale_ > 0 && t.timescale > 0) {
        const __int128 length = __int128(movieTime) * t.timescale / movieScale_;
        const __int128 from = __int128(mediaTime) - t.mostOffset;
        const __int128 to = __int128(mediaTime) + length + t.mostOffset;
        const uint64_t first = before(from), last = before(to);
        covered = std::min(samples, Add(Add(last - std::min(first, last), 1), t.keyGap));
      }
      entries = Add(entries, covered);
    }
    return entries;
  }

  uint64_t fileBytes_;
  uint64_t boxes_ = 0;
  uint32_t movieScale_ = 0;
  uint64_t fragmentSamples_ = 0;
  uint64_t segmentReferences_ = 0;
  bool inflating_ = false;  // walking an inflated movie header
  std::vector<std::unique_ptr<TTrack>> tracks_;
  std::string refusal_;
};

}  // namespace

TIndexMeasure MeasureIsoIndex(const std::string& fileName) {
  TFileSource file(fileName);
  TIndexMeasure m;
  if (!file.Opened()) return m;
  TWalk walk(file.Size());
  walk.Walk(file, 0, file.Size(), 0, nullptr);
  m = walk.Finish();
  return m;
}

}  // namespace platform::media

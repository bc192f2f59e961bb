// The records of the older format, walked before the interpreter reads
// them: each checked, what the interpreter's bookkeeping and clip can cost
// it bounded, and those it would misread written anew.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "platform/Metafile_p.h"

namespace platform {

namespace {

using metafile::Invalid;
using metafile::kMaxBitmapPixels;
using metafile::kPlaceableKey;
using metafile::Le32;

// The rectangles the interpreter's clips may hold over the records it plays
// (see CheckRecords): for each byte of the file, and however small it is.
// Real files cut their clip to a rectangle or a few at a time; each
// rectangle costs the interpreter some 300 ns, for each time it plays the
// records.
constexpr int64_t kClipRectsPerByte = 4;
constexpr int64_t kClipRectsLeast = int64_t{1} << 18;

uint16_t Le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

// Asks Stop, every few thousand records walked, whether to stop reading:
// a file of 30 MB holds over a million records, walked several times
// before it is drawn.
class THeed {
 public:
  explicit THeed(const std::function<bool()>& stop) : stop_(stop) {}
  void operator()() {
    if (stop_ && (++records_ & 4095) == 0 && stop_()) throw EAbort();
  }

 private:
  const std::function<bool()>& stop_;
  int64_t records_ = 0;
};

// Whether a record of Function makes an object, which the interpreter puts
// in its table.
bool MakesObject(uint16_t function) {
  switch (function) {
    case 0x02FA:  // pen
    case 0x02FC:  // brush
    case 0x02FB:  // font
    case 0x00F7:  // palette
    case 0x06FF:  // region
    case 0x0142:  // pattern brush of a device-independent bitmap
    case 0x01F9:  // pattern brush
      return true;
    default:
      return false;
  }
}

// The objects a metafile has made and not yet deleted, as the interpreter
// keeps them: each made into the lowest free place of the header's table.
class TKeptObjects {
 public:
  explicit TKeptObjects(uint16_t places) : kept_(places, 0) {
    for (int i = 0; i < places; ++i) free_.push(i);
  }
  int Count() const { return count_; }
  // Follows a record of Function, whose parameters begin with Params.
  void Follow(uint16_t function, const uint8_t* params, size_t length) {
    if (MakesObject(function)) {
      if (free_.empty()) return;
      kept_[size_t(free_.top())] = 1;
      free_.pop();
      ++count_;
      return;
    }
    switch (function) {
      case 0x01F0: {  // deleted
        if (length < 2) return;
        const uint16_t place = Le16(params);
        if (place >= kept_.size() || !kept_[place]) return;
        kept_[place] = 0;
        free_.push(place);
        --count_;
        return;
      }
      default:
        return;
    }
  }

 private:
  std::vector<uint8_t> kept_;
  std::priority_queue<int, std::vector<int>, std::greater<>> free_;
  int count_ = 0;
};

// What the interpreter's clip can cost it over the records, at most: it
// keeps the clip as a region, whose rectangles it walks for each record
// that changes the clip and each state saved or restored, each time it
// plays the records (to find what they cover, and to draw). A clip cut from
// a rectangle by K rectangles taken out of it holds at most 2K + 1 bands of
// rows of K + 1 rectangles each (cutting it to a rectangle never adds
// any); a region selected as the clip counts as taken out rectangle by
// rectangle. Records that took a square at a time out of the clip, 6,000
// of them, made it hold thousands of rectangles and took the interpreter
// seconds.
class TClipBound {
 public:
  // Follows a record of Function, whose parameters begin with Params;
  // false once what the clip can cost passes Room.
  bool Follow(uint16_t function, const uint8_t* params, size_t length, size_t words, int64_t room) {
    switch (function) {
      case 0x06FF:  // region made: at most a rectangle for every 8 bytes
        largestRegion_ = std::max<int64_t>(largestRegion_, int64_t(words) / 4);
        return true;
      case 0x0415:  // rectangle taken out
        ++cuts_;
        break;
      case 0x012C:  // region selected
        cuts_ = largestRegion_;
        break;
      case 0x0416:  // cut to a rectangle
      case 0x0220:  // moved
        break;
      case 0x001E:  // state saved
        saved_.push_back(cuts_);
        break;
      case 0x0127: {  // state restored: when negative, that many back
        if (length < 2) return true;
        const int64_t keep =
            metafile::SavedAfterRestore(int64_t(saved_.size()), int16_t(Le16(params)));
        if (keep < 0) return true;
        cuts_ = saved_[size_t(keep)];
        saved_.resize(size_t(keep));
        break;
      }
      default:
        return true;
    }
    cost_ += (2 * cuts_ + 1) * (cuts_ + 1);
    return cost_ <= room;
  }

 private:
  int64_t cuts_ = 0, largestRegion_ = 0, cost_ = 0;
  std::vector<int64_t> saved_;
};
}  // namespace

namespace metafile {

// The interpreter's scan keeps each polygon set's points (and their
// lists) until it is done with the metafile, and each release after it
// searches all it keeps: a chart of 16,000 markers written as sets of one
// polygon took seconds to draw, growing with the square of their number.
// So the scan reads each set written as a line through the same points (its
// count, then its points moved up over the polygons' counts), which it
// measures alike and keeps nothing of. A set with a polygon of fewer than
// three points, which the scan leaves out and keeps nothing of, or whose
// counts the record does not hold (which it refuses), is left as it is.
// Runs on records that CheckRecords has walked; gives them so written, or
// nothing when there are none to write.
std::vector<uint8_t> LinesForPolygonSets(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> lines;
  const size_t header = Le32(bytes.data()) == kPlaceableKey ? 22 : 0;
  size_t at = header + 18;
  for (;;) {
    const uint32_t words = Le32(bytes.data() + at);
    const uint16_t function = Le16(bytes.data() + at + 4);
    if (function == 0 && words == 3) break;
    const uint8_t* params = bytes.data() + at + 6;
    const size_t length = size_t(words) - 3;
    if (function == 0x0538 && length >= 1) {
      const size_t polygons = Le16(params);
      size_t points = 0;
      bool kept = polygons > 0 && 1 + polygons <= length;
      for (size_t i = 0; kept && i < polygons; ++i) {
        const uint16_t count = Le16(params + 2 + 2 * i);
        kept = count >= 3;
        points += count;
      }
      if (kept && 1 + polygons + 2 * points <= length && points <= 0xFFFF) {
        if (lines.empty()) lines = bytes;
        uint8_t* line = lines.data() + at;
        line[4] = 0x25, line[5] = 0x03;
        line[6] = uint8_t(points), line[7] = uint8_t(points >> 8);
        std::memcpy(line + 8, params + 2 + 2 * polygons, 4 * points);
      }
    }
    at += size_t(words) * 2;
  }
  return lines;
}

// The interpreter trusts the sizes a metafile states: it sizes its record
// buffer by the header's largest record and its bitmaps by their headers.
// So the records are walked here first: each must lie within the data, a
// bitmap must be of a bounded size and hold the rows it states, and the
// header's largest record is set to the largest there is. Raises
// EInvalidGraphic for a metafile that fails.
//
// The interpreter's own bookkeeping of a record takes longer the more
// objects the metafile keeps made at the time: a few bytes make one, and it
// is kept through every record after it until deleted. It walks the
// records to read a metafile, before any drawing can count its work, so
// what that comes to is bounded here: a file keeping tens of thousands of
// objects through as many records took seconds; and so is what its clip can
// cost it (see TClipBound). Its scan pays for each state saved with those
// it holds saved already (thirty thousand left unrestored took it seconds,
// a million minutes): a metafile that holds more saved at once than any
// real drawing nests is refused here, and so is one whose saves and
// restores at depth cost it more than its bytes give room for (see
// kSavedStateRoomPerByte).
void CheckRecords(std::vector<uint8_t>& bytes, const std::function<bool()>& stop) {
  THeed heed(stop);
  const size_t header = Le32(bytes.data()) == kPlaceableKey ? 22 : 0;
  if (bytes.size() < header + 18 || Le16(bytes.data() + header + 2) != 9) Invalid();
  uint32_t largest = 3;
  size_t at = header + 18;
  TKeptObjects kept(Le16(bytes.data() + header + 10));
  constexpr int64_t kMostKept = int64_t{1} << 23;
  int64_t keeping = 0;
  TClipBound clip;
  const int64_t clipRoom = kClipRectsPerByte * int64_t(bytes.size()) + kClipRectsLeast;
  // The states saved, as a restore is followed once written for the
  // interpreter (KeepHeldObjects), and what saving and restoring them costs
  // the interpreter's bookkeeping.
  int64_t saved = 0, savedCost = 0;
  const int64_t savedRoom =
      metafile::kSavedStateRoomPerByte * int64_t(bytes.size()) + metafile::kSavedStateLeastRoom;
  for (;;) {
    heed();
    if (bytes.size() - at < 6) Invalid();
    const uint32_t words = Le32(bytes.data() + at);
    const uint16_t function = Le16(bytes.data() + at + 4);
    if (words < 3 || words > (bytes.size() - at) / 2) Invalid();
    largest = std::max(largest, words);
    // Only the three-word end record ends the metafile for the interpreter.
    if (function == 0 && words == 3) break;
    const uint8_t* params = bytes.data() + at + 6;
    const size_t length = size_t(words) * 2 - 6;
    kept.Follow(function, params, length);
    keeping += kept.Count();
    if (keeping > kMostKept)
      throw EInvalidGraphic("Metafile keeps too many objects through its records to be played");
    if (!clip.Follow(function, params, length, words, clipRoom))
      throw EInvalidGraphic("Metafile clips its drawing to too many rectangles to be played");
    if (function == 0x001E) {
      savedCost += saved;
      if (++saved > metafile::kMostSavedStates)
        throw EInvalidGraphic(metafile::kTooManySavedStates);
    }
    if (function == 0x0127 && length >= 2) {
      const auto n = int16_t(Le16(params));
      savedCost += metafile::RestoreCost(saved, n);
      const int64_t kept = metafile::SavedAfterRestore(saved, n);
      if (kept >= 0) saved = kept;
    }
    if (savedCost > savedRoom) throw EInvalidGraphic(metafile::kTooCostlySavedStates);
    // Where the bitmap starts in the records that carry one, and whether
    // they must: the interpreter reads the header of one that a record too
    // short to hold it lacks from what an earlier record left in its buffer,
    // and sets aside and clears the picture that states, however large.
    size_t dib = 0;
    bool needed = true;
    switch (function) {
      case 0x0F43:  // stretched device-independent bitmap
        dib = 22;
        break;
      case 0x0B41:  // stretched block transfer of one (a pattern fill without)
        dib = 20, needed = false;
        break;
      case 0x0940:  // block transfer of one (a pattern fill without)
        dib = 16, needed = false;
        break;
      case 0x0D33:  // bitmap rows to the device
        dib = 18;
        break;
      case 0x0142:  // pattern brush from one
        dib = 4;
        break;
      default:
        break;
    }
    // The block transfers' form without a bitmap is told by its size, a
    // word longer than where a bitmap would start (a reserved word).
    const bool withoutBitmap = !needed && (length <= dib || words == (function >> 8) + 3u);
    if (dib != 0 && !withoutBitmap) {
      if (length < dib + 12) Invalid();
      const uint8_t* h = params + dib;
      const uint32_t size = Le32(h);
      int64_t w = 0, hgt = 0;
      int bits = 0;
      uint32_t compression = 0, colours = 0, dataSize = 0;
      if (size == 12) {
        w = Le16(h + 4), hgt = Le16(h + 6), bits = Le16(h + 10);
      } else {
        if ((size != 40 && size != 52 && size != 56 && size != 108 && size != 124) ||
            length < dib + 40)
          Invalid();
        w = int32_t(Le32(h + 4)), hgt = int32_t(Le32(h + 8)), bits = Le16(h + 14);
        compression = Le32(h + 16), dataSize = Le32(h + 20), colours = Le32(h + 32);
      }
      w = std::abs(w), hgt = std::abs(hgt);
      if (w == 0 || hgt == 0 || w > 65535 || hgt > 65535 || w * hgt > kMaxBitmapPixels ||
          bits == 0 || bits > 32 || compression > 3 || colours > 256)
        Invalid();
      // The rows must all be there, after the header and colours: the
      // uncompressed ones by their size, the run-length coded by the size
      // the header states.
      const int64_t table = bits <= 8 ? int64_t(colours ? colours : 1u << bits) * 4 : 0;
      const int64_t rows =
          compression == 0 || compression == 3 ? (w * bits + 31) / 32 * 4 * hgt : int64_t(dataSize);
      if (int64_t(length - dib) < int64_t(size) + table + rows) Invalid();
    }
    at += size_t(words) * 2;
  }
  // The header's largest record, in words.
  uint8_t* m = bytes.data() + header + 12;
  m[0] = uint8_t(largest), m[1] = uint8_t(largest >> 8), m[2] = uint8_t(largest >> 16),
  m[3] = uint8_t(largest >> 24);
}

// Records the interpreter misreads, written as ones it reads. It refuses a
// whole metafile over a flood fill of the older kind (seven words, as the
// format has it): each is written as the fill up to a border of the newer
// kind. It draws nothing of a stretched block transfer without a bitmap
// (fourteen words), a pattern fill of its rectangle: each is written as
// that fill. Runs on records that CheckRecords has walked.
void RewriteForInterpreter(std::vector<uint8_t>& bytes) {
  const size_t header = Le32(bytes.data()) == kPlaceableKey ? 22 : 0;
  // Written anew from the first such record on: most metafiles hold none.
  std::vector<uint8_t> out;
  bool changed = false;
  size_t at = header + 18;
  for (;;) {
    const uint32_t words = Le32(bytes.data() + at);
    const uint16_t function = Le16(bytes.data() + at + 4);
    const bool floodFill = function == 0x0419 && words == 7;
    const bool stretchedFill = function == 0x0B41 && words == 14;
    if (floodFill || stretchedFill) {
      if (!changed) out.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
      const uint8_t* p = bytes.data() + at + 6;
      if (floodFill) {
        // Size, function, mode 0 (up to the border), then colour, y and x.
        const uint8_t record[16] = {8,    0,    0,    0,    0x48, 0x05, 0,    0,
                                    p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
        out.insert(out.end(), record, record + 16);
      } else {
        // Size, the pattern fill's function, the operation, then the
        // rectangle's height, width, y and x (past the source's four words
        // and the reserved one).
        const uint8_t record[18] = {9,    0,     0,     0,     0x1D,  0x06,  p[0],  p[1],  p[2],
                                    p[3], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21]};
        out.insert(out.end(), record, record + 18);
      }
      changed = true;
    } else if (changed) {
      out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at),
                 bytes.begin() + std::ptrdiff_t(at + size_t(words) * 2));
    }
    if (function == 0 && words == 3) break;
    at += size_t(words) * 2;
  }
  if (!changed) return;
  out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at + 6), bytes.end());
  // The header's size in words and its largest record.
  uint8_t* h = out.data() + header;
  const uint32_t size = uint32_t((out.size() - header) / 2);
  const uint32_t largest = std::max<uint32_t>(Le32(h + 12), 8);
  for (int i = 0; i < 4; ++i) {
    h[6 + i] = uint8_t(size >> (8 * i));
    h[12 + i] = uint8_t(largest >> (8 * i));
  }
  bytes = std::move(out);
}

// A metafile may delete a pen, brush or font that the device context holds,
// or that a state of it saved holds, and later restore that state: drawing
// goes on with the object it holds, which the system deletes only once
// nothing holds it. The interpreter's states instead point at the places of
// its table, which objects made later fill: a brush restored so would be
// read from a pen made since, its pattern's pixels from numbers that are no
// pixels. So the records are written anew with each object in a place that
// stays its own while anything holds it: objects are placed as the
// interpreter will place them, in the lowest free place of a table made
// large enough, the records that name an object name its place, and a
// deletion is put off until nothing holds the object. A record that names
// an object the metafile has not made (or already deleted) does nothing and
// is left out. The interpreter brings back the last state saved for any
// restore: a restore of a state further back is written as one of the
// last state for each state it lets go, and one of no state saved (which
// does nothing) is left out. Runs on records that CheckRecords has walked;
// false when they are kept as they are.
bool KeepHeldObjects(std::vector<uint8_t>& bytes, const std::function<bool()>& stop) {
  THeed heed(stop);
  const size_t header = Le32(bytes.data()) == kPlaceableKey ? 22 : 0;
  const uint16_t places = Le16(bytes.data() + header + 10);
  using TLowest = std::priority_queue<int, std::vector<int>, std::greater<>>;
  // What each of the metafile's places holds: a place of ours, or -1; and
  // its free places.
  std::vector<int> ours(places, -1);
  TLowest theirsFree;
  for (int i = 0; i < places; ++i) theirsFree.push(i);
  // Our places: the kind of object each holds, how many states (the one
  // drawn with and those saved) hold it, whether the metafile has deleted
  // it; and the free ones below the last used.
  enum : uint8_t { kFree, kPen, kBrush, kFont, kOther };
  std::vector<uint8_t> kind, deleted;
  std::vector<int64_t> holders;
  TLowest oursFree;
  struct TState {
    int held[3] = {-1, -1, -1};  // pen, brush, font
  };
  TState current;
  std::vector<TState> saved;
  std::vector<uint8_t> out;
  // Room for the records as they are, which most metafiles keep: grown a
  // record at a time, the copy of a file of megabytes was made over and
  // over, each time in memory the system had to lay out anew.
  out.reserve(bytes.size() + 64);
  out.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(header + 18));
  bool changed = false;
  // Lets go of a place that a state held: deleted once nothing holds it
  // and the metafile has deleted it.
  auto release = [&](int place) {
    if (place < 0 || --holders[size_t(place)] > 0 || !deleted[size_t(place)]) return;
    const uint8_t record[8] = {4, 0, 0, 0, 0xF0, 0x01, uint8_t(place), uint8_t(place >> 8)};
    out.insert(out.end(), record, record + 8);
    kind[size_t(place)] = kFree, deleted[size_t(place)] = 0;
    oursFree.push(place);
  };
  auto letGo = [&](const TState& s) {
    for (const int p : s.held) release(p);
  };
  size_t at = header + 18;
  for (;;) {
    heed();
    const uint32_t words = Le32(bytes.data() + at);
    const uint16_t function = Le16(bytes.data() + at + 4);
    const size_t start = out.size();
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at),
               bytes.begin() + std::ptrdiff_t(at + size_t(words) * 2));
    const size_t length = size_t(words) * 2 - 6;
    // The first Count parameters, which name objects, made to name their
    // places of ours; false when one names none.
    auto rename = [&](int count) {
      if (length < size_t(count) * 2) return false;
      uint8_t* params = out.data() + start + 6;
      for (int i = 0; i < count; ++i) {
        const uint16_t place = Le16(params + 2 * i);
        if (place >= places || ours[place] < 0) return false;
        const auto mine = uint16_t(ours[place]);
        changed = changed || mine != place;
        params[2 * i] = uint8_t(mine), params[2 * i + 1] = uint8_t(mine >> 8);
      }
      return true;
    };
    bool kept = true;
    if (MakesObject(function)) {
      // A full table keeps no object.
      if (theirsFree.empty()) {
        kept = false;
      } else {
        const int theirs = theirsFree.top();
        theirsFree.pop();
        int place = int(kind.size());
        if (!oursFree.empty()) {
          place = oursFree.top();
          oursFree.pop();
        } else {
          if (kind.size() >= 0xFFFF) Invalid();
          kind.push_back(kFree), deleted.push_back(0), holders.push_back(0);
        }
        kind[size_t(place)] = function == 0x02FA   ? kPen
                              : function == 0x02FB ? kFont
                              : function == 0x02FC || function == 0x0142 || function == 0x01F9
                                  ? kBrush
                                  : kOther;
        ours[size_t(theirs)] = place;
        changed = changed || place != theirs;
      }
    }
    switch (function) {
      case 0x012D: {  // selected
        kept = rename(1);
        if (!kept) break;
        const int place = Le16(out.data() + start + 6);
        const uint8_t k = kind[size_t(place)];
        if (k == kOther || current.held[k - kPen] == place) break;
        ++holders[size_t(place)];
        const int before = std::exchange(current.held[k - kPen], place);
        release(before);
        break;
      }
      case 0x01F0: {  // deleted
        kept = rename(1);
        if (!kept) break;
        const uint16_t theirs = Le16(bytes.data() + at + 6);
        const int place = ours[theirs];
        ours[theirs] = -1;
        theirsFree.push(theirs);
        if (holders[size_t(place)] > 0) {
          // Put off while a state holds it.
          deleted[size_t(place)] = 1;
          kept = false;
        } else {
          kind[size_t(place)] = kFree;
          oursFree.push(place);
        }
        break;
      }
      case 0x012C:  // clip region selected
      case 0x012A:  // region inverted
      case 0x012B:  // region painted
      case 0x0234:  // palette selected
        kept = rename(1);
        break;
      case 0x0228:  // region filled with a brush
      case 0x0429:  // region framed with a brush
        kept = rename(2);
        break;
      case 0x001E:  // state saved
        saved.push_back(current);
        for (const int p : current.held)
          if (p >= 0) ++holders[size_t(p)];
        break;
      case 0x0127: {  // state restored: when negative, that many back
        // A restore of no state saved does nothing; the interpreter would
        // bring back the last one.
        kept = length >= 2;
        if (!kept) break;
        const auto n = int16_t(Le16(bytes.data() + at + 6));
        const int64_t keep = metafile::SavedAfterRestore(int64_t(saved.size()), n);
        kept = keep >= 0;
        if (!kept) break;
        // The interpreter brings back the last state saved, whatever the
        // record says: one restore of the last state is written for each
        // state let go.
        if (int64_t(saved.size()) - keep != 1) {
          out.resize(start);
          const uint8_t last[8] = {4, 0, 0, 0, 0x27, 0x01, 0xFF, 0xFF};
          for (int64_t i = keep; i < int64_t(saved.size()); ++i)
            out.insert(out.end(), last, last + 8);
          changed = true;
        }
        // The state drawn with and those saved after the one restored go;
        // the one restored is drawn with.
        const TState before = std::exchange(current, saved[size_t(keep)]);
        for (size_t i = size_t(keep) + 1; i < saved.size(); ++i) letGo(saved[i]);
        saved.resize(size_t(keep));
        letGo(before);
        break;
      }
      default:
        break;
    }
    if (!kept) {
      out.resize(start);
      changed = true;
    }
    if (function == 0 && words == 3) break;
    at += size_t(words) * 2;
  }
  if (!changed) return false;
  out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at + 6), bytes.end());
  // The header's size in words and the places of its table.
  uint8_t* h = out.data() + header;
  const uint32_t size = uint32_t((out.size() - header) / 2);
  for (int i = 0; i < 4; ++i) h[6 + i] = uint8_t(size >> (8 * i));
  const auto table = uint16_t(std::max<size_t>(places, kind.size()));
  h[10] = uint8_t(table), h[11] = uint8_t(table >> 8);
  bytes = std::move(out);
  return true;
}

}  // namespace metafile

}  // namespace platform

#include "imaging/formats/iedicom.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/formats/iedicom_p.h"
#include "imaging/io/imagingio_params.h"

namespace imaging {

using namespace dicom_p;

namespace {

// ---- Data dictionary

bool Fits(uint16_t v, uint16_t first, uint16_t last, char parity) {
  return v >= first && v <= last && (parity == 'u' || (parity == 'o') == ((v & 1) != 0));
}

}  // namespace

namespace dicom_p {

std::string DictionaryVR(uint16_t group, uint16_t element) {
  if (group == 0xFFFE) return "!!";
  if (element == 0x0000) return "UL";  // every group's length
  // A private group's creators name themselves in text.
  if ((group & 1) && group > 0x0008 && element >= 0x0010 && element <= 0x00FF) return "LO";
  const uint32_t tag = uint32_t{group} << 16 | element;
  const uint32_t* end = kDictionaryTags + kDictionarySize;
  const uint32_t* e = std::lower_bound(kDictionaryTags, end, tag);
  if (e != end && *e == tag) return kDictionaryVRs[kDictionaryVRIndex[e - kDictionaryTags]];
  for (int i = 0; i < kDictionaryRangeCount; ++i) {
    const TDictionaryRange& r = kDictionaryRanges[i];
    if (Fits(group, r.groupFirst, r.groupLast, r.groupParity) &&
        Fits(element, r.elementFirst, r.elementLast, r.elementParity))
      return kDictionaryVRs[r.vr];
  }
  return "xs";
}

// ---- Deflated data sets

TInflatingStream::TInflatingStream(platform::TStream& source)
    : source_(source), in_(size_t{1} << 16) {
  auto* z = new z_stream{};
  if (inflateInit2(z, -MAX_WBITS) == Z_OK)
    z_ = z;
  else
    delete z;
}

TInflatingStream::~TInflatingStream() {
  if (auto* z = static_cast<z_stream*>(z_)) {
    inflateEnd(z);
    delete z;
  }
}

bool TInflatingStream::InflateMore(int64_t room) {
  auto* z = static_cast<z_stream*>(z_);
  // Damaged or cut-off data end the data set where they begin.
  if (!z || ended_ || room <= 0) return false;
  bool drained = false;  // the source has nothing more
  if (z->avail_in == 0) {
    const int64_t got = source_.Read(in_.data(), static_cast<int64_t>(in_.size()));
    drained = got <= 0;
    z->next_in = in_.data();
    z->avail_in = drained ? 0 : static_cast<uInt>(got);
  }
  // Inflated even when the source has run dry: the last codes may already
  // be taken in, and their bytes still to come out.
  const size_t had = held_.size();
  const size_t grow = static_cast<size_t>(std::min<int64_t>(room, int64_t{1} << 16));
  held_.resize(had + grow);
  z->next_out = held_.data() + had;
  z->avail_out = static_cast<uInt>(grow);
  const int r = inflate(z, Z_NO_FLUSH);
  held_.resize(held_.size() - z->avail_out);
  const bool made = held_.size() > had;
  if ((r != Z_OK && !(r == Z_BUF_ERROR && made)) || (drained && !made)) ended_ = true;
  return made || !ended_;
}

bool TInflatingStream::Reach(int64_t bytes) {
  if (bytes > start_ + Limit) return false;
  // A few kilobytes at a time: a walk over elements of a few bytes asks
  // for each.
  while (Size() < bytes)
    if (!InflateMore(std::min(std::max<int64_t>(bytes - Size(), 4096), start_ + Limit - Size())))
      break;
  return Size() >= bytes;
}

void TInflatingStream::Forget(int64_t at) {
  start_ = std::max(start_, std::min<int64_t>(at, Size()));
  const int64_t drop = start_ - base_;
  // Dropped once they are as many as the bytes held after them, so that no
  // byte is moved more than once for each it lets go of.
  if (drop <= 0 || drop * 2 < static_cast<int64_t>(held_.size())) return;
  held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(drop));
  base_ += drop;
}

bool TInflatingStream::Skip(int64_t count, const std::function<bool()>& stop) {
  const int64_t to = position_ + count;
  Forget(std::min(position_, to));
  int64_t sinceLook = 0;
  while (Size() < to) {
    // What was inflated here is dropped as it comes: nothing before To is
    // read again.
    Forget(Size());
    const int64_t had = Size();
    if (!InflateMore(to - Size())) break;
    sinceLook += Size() - had;
    if (sinceLook >= int64_t{1} << 20) {
      sinceLook = 0;
      if (stop && stop()) return false;
    }
  }
  if (Size() < to) return false;
  position_ = to;
  Forget(to);
  return true;
}

int64_t TInflatingStream::MostFrom(int64_t at) {
  const auto* z = static_cast<const z_stream*>(z_);
  int64_t left = 0;
  try {
    left = source_.Size() - source_.Position();
  } catch (...) {
    left = 0;
  }
  const int64_t waiting = (z && !ended_ ? z->avail_in : 0) + std::max<int64_t>(left, 0);
  return std::max<int64_t>(Size() - at, 0) + (ended_ ? 0 : waiting * 1032);
}

int64_t TInflatingStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ < base_) return 0;
  Reach(std::min(position_ + count, start_ + Limit));
  const int64_t got = std::clamp<int64_t>(Size() - position_, 0, count);
  if (got > 0) std::memcpy(buffer, held_.data() + (position_ - base_), static_cast<size_t>(got));
  position_ += got;
  return got;
}

// The data set is only read.
int64_t TInflatingStream::Write(const void*, int64_t) {
  return 0;
}

int64_t TInflatingStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  if (origin == platform::soBeginning)
    position_ = offset;
  else if (origin == platform::soCurrent)
    position_ += offset;
  else
    position_ = Size() + offset;
  return position_;
}

bool Holds(Context& c, int64_t at, int64_t n) {
  if (at < 0 || n < 0) return false;
  if (c.inflater) return at <= INT64_MAX - n && c.inflater->Reach(at + n);
  return n <= c.stream->Size() - at;
}

}  // namespace dicom_p

namespace {

// Representations whose explicit form has two reserved bytes and a 32-bit length.
bool LongForm(const std::string& vr) {
  static const char kLong[][3] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                  "SV", "UC", "UN", "UR", "UT", "UV"};
  // Compared a letter at a time: every element of a data set asks.
  if (vr.size() != 2) return false;
  for (const char* l : kLong)
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  return false;
}

constexpr uint32_t kUndefined = 0xFFFFFFFF;
const char* const kDeflated = "1.2.840.10008.1.2.1.99";
const char* const kImplicit = "1.2.840.10008.1.2";
const char* const kBigEndian = "1.2.840.10008.1.2.2";

uint16_t Swap16(uint16_t v) {
  return static_cast<uint16_t>(v << 8 | v >> 8);
}
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

bool ReadExact(platform::TStream& s, void* p, int64_t n) {
  return s.Read(p, n) == n;
}

// ---- Values

std::string TrimmedText(const uint8_t* d, uint32_t n) {
  std::string t(reinterpret_cast<const char*>(d), n);
  const size_t z = t.find('\0');
  if (z != std::string::npos) t.resize(z);
  const size_t a = t.find_first_not_of(" \t\r\n");
  const size_t b = t.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

// The first value of a multi-valued text (before a backslash).
std::string FirstValue(const uint8_t* d, uint32_t n) {
  std::string t = TrimmedText(d, n);
  const size_t bs = t.find('\\');
  if (bs != std::string::npos) t = TrimmedText(reinterpret_cast<const uint8_t*>(t.data()), bs);
  return t;
}

// A decimal text with either separator; false when it is no number.
bool ParseNumber(const std::string& text, double& out) {
  std::string t = text;
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return false;
  out = v;
  return true;
}

uint16_t Word(const Context& c, const uint8_t* d) {
  const uint16_t v = static_cast<uint16_t>(d[0] | d[1] << 8);
  return c.littleEndian ? v : Swap16(v);
}

void ReadLut(Context& c, Lut& lut, const uint8_t* d, uint32_t n) {
  lut.entries.resize(n / 2);
  for (uint32_t i = 0; i < n / 2; ++i) lut.entries[i] = Word(c, d + 2 * i);
}

// The image-pixel fields of group 0028 (of the data set itself, not of
// pictures nested in sequences such as icons).
void ReadPixelField(Context& c, uint16_t element, const uint8_t* d, uint32_t n) {
  const int us = n >= 2 ? Word(c, d) : -1;
  double number = 0;
  switch (element) {
    case 0x0002:
      if (us >= 0) c.samples = us;
      break;
    case 0x0004: {
      c.photometric = TrimmedText(d, n);
      for (char& ch : c.photometric) ch = static_cast<char>(std::toupper(ch));
      break;
    }
    case 0x0006:
      if (us >= 0) c.planar = us;
      break;
    case 0x0008:
      if (ParseNumber(FirstValue(d, n), number) && number >= 1 && number < 1e9)
        c.frames = static_cast<int>(number);
      break;
    case 0x0010:
      if (us >= 0) c.rows = us;
      break;
    case 0x0011:
      if (us >= 0) c.columns = us;
      break;
    case 0x0100:
      if (us >= 0) {
        c.bitsAllocated = us;
        if (c.bitsStored == 0) c.bitsStored = us;
      }
      break;
    case 0x0101:
      if (us >= 0) {
        c.bitsStored = us;
        if (c.bitsAllocated == 0) c.bitsAllocated = us;
      }
      break;
    case 0x0102:
      if (us >= 0) c.highBit = us;
      break;
    case 0x0103:
      if (us >= 0) c.pixelRepresentation = us;
      break;
    case 0x1050:
      if (ParseNumber(FirstValue(d, n), number)) {
        c.windowCentre = number;
        c.hasWindow = c.windowWidth > 0;
      }
      break;
    case 0x1051:
      if (ParseNumber(FirstValue(d, n), number)) {
        c.windowWidth = number;
        c.hasWindow = number > 0;
      }
      break;
    case 0x1052:
      if (ParseNumber(FirstValue(d, n), number)) c.intercept = number;
      break;
    case 0x1053:
      if (ParseNumber(FirstValue(d, n), number) && number != 0) c.slope = number;
      break;
    case 0x1101:
    case 0x1102:
    case 0x1103:
      if (n >= 6) {
        Lut& lut = c.luts[element - 0x1101];
        lut.count = Word(c, d);
        if (lut.count == 0) lut.count = 65536;
        // The first mapped value is signed or not as the pixels are.
        const uint16_t first = Word(c, d + 2);
        lut.first = c.pixelRepresentation ? static_cast<int16_t>(first) : first;
        lut.bits = Word(c, d + 4);
      }
      break;
    case 0x1201:
    case 0x1202:
    case 0x1203:
      ReadLut(c, c.luts[element - 0x1201], d, n);
      break;
    default:
      break;
  }
}

// ---- The walk

// Passes over the items of encapsulated pixel data up to the sequence
// delimiter; false when the data ends first.
bool SkipFragments(Context& c) {
  platform::TStream& s = *c.stream;
  int items = 0;
  for (;;) {
    uint8_t h[8];
    if (!ReadExact(s, h, 8)) return false;
    uint16_t g = static_cast<uint16_t>(h[0] | h[1] << 8),
             e = static_cast<uint16_t>(h[2] | h[3] << 8);
    uint32_t len =
        uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    if (!c.littleEndian) {
      g = Swap16(g);
      e = Swap16(e);
      len = Swap32(len);
    }
    if (g != 0xFFFE) return false;
    if (e == 0xE0DD) return true;
    if (e != 0xE000 || len == kUndefined || !Holds(c, s.Position(), len)) return false;
    s.SetPosition(s.Position() + len);
    ++items;
    c.fragments = std::max(items - 1, 0);
  }
}

// The frames the pixel data can hold: plain frames each take their size,
// encapsulated ones an item at least. A count the data set states is taken
// as far as they go, so that nothing is kept for frames that are not there.
// Deflated pixel data are measured by inflating them when nothing is read
// after (Measure), else by what their deflated bytes can hold.
int FramesHeld(Context& c, bool measure) {
  int64_t held = c.frames;
  if (c.plainAt >= 0) {
    const int64_t bits = PlainFrameBits(c);
    int64_t there = c.stream->Size() - c.plainAt;
    if (c.inflater && measure) {
      c.stream->SetPosition(c.plainAt);
      c.inflater->Skip(c.plainLength, [&c] { return c.progress->Aborted(); });
      there = c.inflater->Size() - c.plainAt;
    } else if (c.inflater) {
      there = c.inflater->MostFrom(c.plainAt);
    }
    if (bits > 0) held = std::min(c.plainLength, there) * 8 / bits;
  } else if (c.encapsulatedAt >= 0) {
    held = c.fragments;
  }
  return static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(held, c.frames), 1, c.frames));
}

void StoreParameters(Context& c, bool paramsOnly) {
  TIOParamsVals& p = *c.params;
  c.frames = FramesHeld(c, paramsOnly);
  p.BitsPerSample = c.bitsStored;
  p.SamplesPerPixel = c.samples;
  p.Width = p.OriginalWidth = c.columns;
  p.Height = p.OriginalHeight = c.rows;
  p.FreeColorMap();
  p.SetImageCount(c.frames);
}

// The elements of a deflated data set, or of any a reduced read walks, past
// the total its elements may keep (TInflatingStream::kKeptBytes): walked to
// the pixel data, their values passed over, and not kept. The picture's own description (group
// 0x0028 of the data set itself) is still read; a few of its elements are
// kept besides, the rest only counted, so that repeating them keeps nothing.
struct PastTheTotal {
  static constexpr int kPictureFieldsKept = 64;
  int64_t seen = 0, leftOut = 0;
  int pictureFieldsKept = 0;
};

// Stores the parameters and decodes the frame; with elements left out, says
// so and marks the picture.
bool ReadPicture(Context& c, bool paramsOnly, const PastTheTotal& past) {
  StoreParameters(c, paramsOnly);
  if (paramsOnly) return true;
  if (!DecodeFrame(c)) return false;
  // A reduced read of a plain data set leaves elements out only to bound its
  // own walk: the file holds them all, and a whole read lists them.
  if (past.leftOut > 0 && (c.inflater || c.reduceToWidth == 0)) {
    TIOParamsVals& p = *c.params;
    p.LeftOut = std::to_string(past.leftOut) + " of " + std::to_string(past.seen) +
                " elements left out: they pass the " +
                std::to_string(TInflatingStream::kKeptBytes >> 20) + " MB the elements kept take";
    p.Damaged = true;
  }
  return true;
}

// What a read that shows less than the picture (a thumbnail, a preview, the
// header read of the open dialog, a frame count) walks of a data set before
// its pixel data. Deflate packs empty elements a thousandfold: 100 KB can
// hold 12 million of them, more than a second of walking; a plain data set
// of 64 MB holds 8 million. Real data sets of many elements (the description
// of each of 24,000 frames, a set of 40,000 references) walk some 800,000
// elements and 16 MB; 2 million plain ones walk in about half a second.
constexpr int64_t kReducedWalkElements = 2'000'000;
constexpr int64_t kReducedWalkBytes = int64_t{256} << 20;

// Refuses a reduced read past that budget, in words.
bool RefuseReducedWalk(Context& c) {
  c.params->TooLargeToPreview = true;
  c.params->PreviewRefusal = "The DICOM data set is too large to preview: it holds more than " +
                             std::to_string(kReducedWalkElements / 1'000'000) +
                             " million elements or " + std::to_string(kReducedWalkBytes >> 20) +
                             " MB before its picture";
  return false;
}

// Passes over Length bytes of an element's value: inflated and dropped, or
// stepped over. False when the data set ends first or Stop says so.
bool SkipValue(Context& c, int64_t length, const std::function<bool()>& stop) {
  if (c.inflater) return c.inflater->Skip(length, stop);
  const int64_t at = c.stream->Position();
  if (!Holds(c, at, length)) return false;
  c.stream->SetPosition(at + length);
  return true;
}

// Walks the data set, stores what it finds and decodes the frame. False on
// a failure of the decode or a data set without pixel data, or when the
// progress record says to stop.
bool Walk(Context& c, bool paramsOnly) {
  std::unique_ptr<TInflatingStream> inflated;
  int depth = 0;     // undefined-length sequences and items entered
  int64_t kept = 0;  // bytes the kept elements take, where they are counted
  PastTheTotal past;
  const bool reduced = paramsOnly || c.reduceToWidth > 0;
  // The elements kept are counted against their total where the data set's
  // bytes can state far more of them than its picture is worth: a deflated
  // data set, and any data set a reduced read walks. A whole read of a plain
  // data set keeps every element, its file holding them all.
  const auto counted = [&] { return inflated || reduced; };
  bool overBudget = false;
  const auto stop = [&] {
    overBudget = reduced && inflated && inflated->Size() > kReducedWalkBytes;
    return overBudget || c.progress->Aborted();
  };
  for (;;) {
    platform::TStream& s = *c.stream;
    const int64_t at = s.Position();
    // Nothing before the element is read again, but encapsulated pixel data.
    if (inflated && c.encapsulatedAt < 0) inflated->Forget(at);
    if (reduced && (past.seen >= kReducedWalkElements || at > kReducedWalkBytes))
      return RefuseReducedWalk(c);
    if (!Holds(c, at, 8)) break;
    const bool keep = !counted() || kept <= TInflatingStream::kKeptBytes;
    // Millions of elements take seconds to walk, kept or not: a Cancel is
    // seen every 65,536 of them.
    if ((past.seen & 0xFFFF) == 0xFFFF && stop()) break;
    uint8_t h[4];
    if (!ReadExact(s, h, 4)) break;
    uint16_t group = static_cast<uint16_t>(h[0] | h[1] << 8);
    uint16_t element = static_cast<uint16_t>(h[2] | h[3] << 8);
    if (group != 2 && Syntax(c, kDeflated) && !inflated) {
      // Everything after the file meta group is one raw deflate stream.
      s.SetPosition(at);
      inflated = std::make_unique<TInflatingStream>(s);
      c.stream = c.inflater = inflated.get();
      continue;
    }
    ++past.seen;
    const bool big = !c.littleEndian && group != 2;
    if (big) {
      group = Swap16(group);
      element = Swap16(element);
    }
    const std::string dictVr = DictionaryVR(group, element);
    uint8_t v[4];
    if (!ReadExact(s, v, 2)) break;
    std::string vr = dictVr;
    uint32_t length = 0;
    // Implicit data sets never carry a representation; elsewhere two capital
    // letters do (an explicit data set may nest implicit items, as in
    // sequences of unknown representation).
    const bool letters = std::isupper(v[0]) && std::isupper(v[1]);
    const bool explicitVr = dictVr != "!!" && (group == 2 || (letters && !Syntax(c, kImplicit)));
    if (explicitVr) {
      vr.assign(reinterpret_cast<const char*>(v), 2);
      if (LongForm(vr)) {
        if (!ReadExact(s, v, 2) || !ReadExact(s, v, 4)) break;
        length = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
        if (big) length = Swap32(length);
      } else {
        if (!ReadExact(s, v + 2, 2)) break;
        length = static_cast<uint32_t>(v[2] | v[3] << 8);
        if (big) length = Swap16(static_cast<uint16_t>(length));
      }
    } else {
      if (!ReadExact(s, v + 2, 2)) break;
      length = uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
      if (big) length = Swap32(length);
    }
    TIEDICOMTags& tags = c.params->DICOMTags;
    const bool pixelData = group == 0x7FE0 && element == 0x0010 && depth == 0;
    const bool pictureField = depth == 0 && group == 0x0028 && length != kUndefined;
    // An element kept past the total: a few of the picture's own.
    const bool listed = keep || (pictureField && length <= TInflatingStream::kElementBytes &&
                                 past.pictureFieldsKept < PastTheTotal::kPictureFieldsKept);
    if (!keep) {
      if (listed)
        ++past.pictureFieldsKept;
      else if (!pixelData)
        ++past.leftOut;
    }
    if (counted()) kept += TInflatingStream::kElementRoom;

    if (length == kUndefined) {
      if (pixelData) {
        c.encapsulatedAt = s.Position();
        if (!SkipFragments(c)) break;
        continue;
      }
      // A sequence or item whose end a delimiter marks: its elements follow.
      if (group != 0xFFFE) ++depth;
      if (group == 0xFFFE && element == 0xE000) ++depth;
      if (keep) tags.AddTag(group, element, vr, nullptr, 0);
      continue;
    }
    if (group == 0xFFFE && (element == 0xE00D || element == 0xE0DD)) {
      depth = std::max(0, depth - 1);
      if (keep) tags.AddTag(group, element, vr, nullptr, 0);
      continue;
    }
    if (pixelData) {
      c.plainAt = s.Position();
      c.plainLength = length;
      c.swappedBytePairs = !c.littleEndian && vr == "OW";
      return ReadPicture(c, paramsOnly, past);
    }
    if (!keep && !pictureField) {
      // Left out: its value passed over.
      if (!SkipValue(c, length, stop)) break;
      continue;
    }
    if (counted() && length > TInflatingStream::kElementBytes) {
      // A value too long to hold (a private block of a vendor's, a
      // document) is passed over: its element is listed without it.
      if (!SkipValue(c, length, stop)) break;
      if (listed)
        tags.AddTag(group, element, vr, nullptr,
                    static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX)));
      continue;
    }
    if (!Holds(c, s.Position(), length)) break;  // the value is not there
    if (counted()) kept += length;
    uint8_t* data = nullptr;
    if (length > 0) {
      data = new uint8_t[length + 1];
      if (!ReadExact(s, data, length)) {
        delete[] data;
        break;
      }
      data[length] = 0;
    }
    if (depth == 0 && data) {
      if (group == 0x0002 && element == 0x0010) {
        c.transferSyntax = TrimmedText(data, length);
        if (Syntax(c, kBigEndian)) c.littleEndian = false;
      } else if (group == 0x0028) {
        ReadPixelField(c, element, data, length);
      }
    }
    if (listed)
      tags.AddTag(group, element, vr, data, static_cast<int32_t>(length));
    else
      delete[] data;
  }
  if (overBudget) return RefuseReducedWalk(c);
  if (c.encapsulatedAt < 0) return false;  // no picture in the data set
  c.stream->SetPosition(c.encapsulatedAt);
  return ReadPicture(c, paramsOnly, past);
}

}  // namespace

bool IsDicomStream(platform::TStream& stream) {
  const int64_t p = stream.Position();
  uint8_t b[4] = {};
  bool ok = false;
  try {
    stream.SetPosition(p + 128);
    ok = ReadExact(stream, b, 4) && std::memcmp(b, "DICM", 4) == 0;
  } catch (...) {
    ok = false;
  }
  stream.SetPosition(p);
  return ok;
}

void ReadDicomStream(platform::TStream& stream, TIOParamsVals& params, TIEBitmap* bitmap,
                     TIEProgressRecord& progress, bool paramsOnly) {
  params.DICOMTags.Clear();
  if (!paramsOnly && bitmap) {
    params.Damaged = false;
    params.LeftOut.clear();
  }
  bool ok = false;
  try {
    TIEBufferedReadStream reader(stream, false, 8192);
    Context c;
    c.params = &params;
    c.bitmap = bitmap;
    c.progress = &progress;
    c.stream = &reader;
    if (params.JpegScale == 0 && params.Width > 0 && params.Height > 0) {
      c.reduceToWidth = params.Width;
      c.reduceToHeight = params.Height;
    }
    const int64_t start = reader.Position();
    uint8_t magic[4] = {};
    reader.SetPosition(start + 128);
    if (!(ReadExact(reader, magic, 4) && std::memcmp(magic, "DICM", 4) == 0))
      reader.SetPosition(start);
    ok = Walk(c, paramsOnly || !bitmap);
  } catch (...) {
    ok = false;
  }
  if (!ok) progress.Abort();
}

int GetDicomFileFrameCount(const std::string& fileName) {
  try {
    TIEWideFileStream file(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
    TIOParamsVals p;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    ReadDicomStream(file, p, nullptr, progress, true);
    return aborted ? 0 : p.ImageCount;
  } catch (...) {
    return 0;
  }
}

}  // namespace imaging

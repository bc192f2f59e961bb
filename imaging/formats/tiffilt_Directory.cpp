/*
 * Reads TIFF image file directories from a stream and turns their 12-byte entries into numbers,
 * arrays and text. A load call must come first: LoadTiffDirectory walks the chain to one page,
 * LoadAt takes a single directory, and both replace the entry list that the getters search by tag.
 * Entries keep their value field raw, so larger data is fetched from the stream only when a getter
 * asks for it. Offsets count from the base given at construction, and range checks against the
 * size left after it come before stream reads. Getters report absent or unreadable data through a
 * default or an empty result.
 */
#include "imaging/formats/tiffilt_Directory.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace imaging {

namespace {

// Texts longer than this are no text a TIFF carries.
constexpr int64_t kMaxText = 1048575;

// BYTE, SHORT, LONG, their signed kinds, UNDEFINED and IFD (13).
bool IsIntegerType(uint16_t type) {
  return type == ttByte || type == ttSByte || type == ttShort || type == ttSShort ||
         type == ttLong || type == ttSLong || type == ttUndefined || type == 13;
}

}  // namespace

// Unknown types count as one byte per element, so the result is never zero and such entries can
// still be fetched as plain bytes.
int TiffTypeSize(uint16_t type) {
  switch (type) {
    case ttShort:
    case ttSShort:
      return 2;
    case ttLong:
    case ttSLong:
    case ttFloat:
    case 13:  // IFD
      return 4;
    case ttRational:
    case ttSRational:
    case ttDouble:
      return 8;
    default:
      return 1;
  }
}

TTIFFDirectory::TTIFFDirectory(platform::TStream& stream, bool littleEndian, int64_t base)
    : stream_(stream), little_(littleEndian), base_(base) {
  // A base past the end gives size 0, which makes every later read of one or more bytes fail its
  // range check.
  size_ = std::max<int64_t>(0, stream.Size() - base);
}

// Dividing before multiplying keeps count * size from overflowing: once count passes the first
// test, the product is at most size_. With size_ 100 and 12-byte items, count may be 8 at most,
// and 8 items may start no later than offset 4.
bool TTIFFDirectory::InStream(int64_t offset, int64_t count, int size) const {
  return offset >= 0 && count >= 0 && count <= size_ / std::max(1, size) &&
         offset <= size_ - count * size;
}

bool TTIFFDirectory::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  if (!InStream(offset, count, 1)) return false;
  if (count == 0) return true;
  // The position is set before every read, so nothing here depends on where an earlier read left
  // the stream.
  stream_.SetPosition(base_ + offset);
  return stream_.Read(buffer, count) == count;
}

// Reads the directory at Offset: its entries when Keep, else only its size,
// and the offset of the next one (0 when there is none). False when the
// directory has no entries or its entries are not all in the stream.
bool TTIFFDirectory::ReadEntries(int64_t offset, bool keep, int64_t& next) {
  next = 0;
  uint8_t b[4];
  if (!ReadAt(offset, b, 2)) return false;
  const int count = TiffU16(b, little_);
  if (count == 0 || !InStream(offset + 2, count, 12)) return false;
  if (keep) {
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 12);
    if (!ReadAt(offset + 2, raw.data(), int64_t(raw.size()))) return false;
    // Resizing only after the whole block has been read means a failed load leaves the list as the
    // caller cleared it, empty.
    entries_.resize(count);
    for (int i = 0; i < count; ++i) {
      const uint8_t* p = raw.data() + i * 12;
      TTIFFEntry& e = entries_[i];
      e.tag = TiffU16(p, little_);
      e.type = TiffU16(p + 2, little_);
      e.count = TiffU32(p + 4, little_);
      // The four bytes stay in file order because their meaning depends on type and count: they
      // may be one LONG, two SHORTs, four BYTEs or an offset.
      std::memcpy(e.value, p + 8, 4);
    }
  }
  // A missing next-directory word ends the chain.
  const int64_t at = offset + 2 + int64_t(count) * 12;
  if (ReadAt(at, b, 4)) {
    next = TiffU32(b, little_);
    // Offsets below 8 would point into the TIFF header. This test catches a directory that links
    // to itself; longer loops are left to the set in LoadTiffDirectory.
    if (next == offset || next < 8 || next >= size_) next = 0;
  }
  return true;
}

// Walks on after the wanted page is found, because pageCount must cover the whole readable chain.
// A pageIndex beyond the chain returns false with no entries, yet pageCount is still filled in.
bool TTIFFDirectory::LoadTiffDirectory(int pageIndex, int64_t firstOffset, int& pageCount) {
  entries_.clear();
  pageCount = 0;
  bool found = false;
  std::unordered_set<int64_t> seen;
  int64_t offset = firstOffset;
  // The set ends circular chains: with A linking to B and B back to A, the second visit to A fails
  // to insert and pageCount stays 2.
  while (offset != 0 && pageCount < kMaxPages && seen.insert(offset).second) {
    int64_t next = 0;
    const bool wanted = pageCount == pageIndex;
    // An unreadable directory ends the walk without being counted; pages before it remain valid.
    if (!ReadEntries(offset, wanted, next)) break;
    found |= wanted;
    ++pageCount;
    offset = next;
  }
  if (!found) entries_.clear();
  return found;
}

bool TTIFFDirectory::LoadAt(int64_t offset) {
  entries_.clear();
  int64_t next = 0;
  return ReadEntries(offset, true, next);
}

// When a tag occurs twice, the first entry wins. The search is linear and so does not need the
// entries sorted by tag.
int TTIFFDirectory::FindTiffTag(int tag) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].tag == tag) return static_cast<int>(i);
  return -1;
}

// The pointer refers into entries_, so it must not be kept across another load.
const TTIFFEntry* TTIFFDirectory::Find(int tag) const {
  const int i = FindTiffTag(tag);
  return i < 0 ? nullptr : &entries_[i];
}

int64_t TTIFFDirectory::GetTiffTagValue(int tag, int64_t def) const {
  const TTIFFEntry* e = Find(tag);
  if (!e) return def;
  // Integer kinds give their first value, in the entry or where it points.
  if (IsIntegerType(e->type) && e->count > 0) return GetTiffIntegerAt(tag, 0, def);
  return e->type == ttAscii ? e->value[0] : ValueWord(*e);
}

double TTIFFDirectory::GetTiffRational(int tag, double def) const {
  return GetTiffRationalAt(tag, 0, def);
}

// Integer entries are accepted too and converted to double; other non-rational types, FLOAT and
// DOUBLE included, give the default.
double TTIFFDirectory::GetTiffRationalAt(int tag, int index, double def) const {
  const TTIFFEntry* e = Find(tag);
  if (!e || index < 0 || uint32_t(index) >= e->count) return def;
  if (e->type != ttRational && e->type != ttSRational) {
    // INT64_MIN can mark failure because the integer kinds read here have at most 32 bits and
    // never reach it.
    const int64_t v = GetTiffIntegerAt(tag, index, INT64_MIN);
    return v == INT64_MIN ? def : static_cast<double>(v);
  }
  uint8_t b[8];
  // The whole array must lie in the stream, not just the requested element, so a truncated array
  // gives the default even for index 0.
  if (!InStream(ValueWord(*e), e->count, 8) || !ReadAt(ValueWord(*e) + 8 * int64_t(index), b, 8))
    return def;
  // A zero denominator is treated as 1, so 5/0 yields 5 instead of infinity.
  const uint32_t n = TiffU32(b, little_), d = TiffU32(b + 4, little_);
  if (e->type == ttSRational)
    return static_cast<int32_t>(n) / double(d == 0 ? 1 : static_cast<int32_t>(d));
  return n / double(d == 0 ? 1 : d);
}

int64_t TTIFFDirectory::GetTiffIntegerAt(int tag, int index, int64_t def) const {
  const TTIFFEntry* e = Find(tag);
  if (!e || index < 0 || uint32_t(index) >= e->count) return def;
  const int size = TiffTypeSize(e->type);
  if (!IsIntegerType(e->type)) return def;
  uint8_t b[4] = {};
  // Data of up to four bytes sits in the entry itself; anything larger is at the offset held
  // there. Two SHORTs (4 bytes) are inline, three (6 bytes) are not. Integer kinds are at most
  // four bytes wide, so one element always fits b.
  if (int64_t(e->count) * size <= 4) {
    std::memcpy(b, e->value + index * size, size);
  } else if (!ReadAt(ValueWord(*e) + int64_t(index) * size, b, size)) {
    return def;
  }
  switch (e->type) {
    case ttSByte:
      return static_cast<int8_t>(b[0]);
    case ttByte:
    case ttUndefined:
      return b[0];
    case ttShort:
      return TiffU16(b, little_);
    case ttSShort:
      return static_cast<int16_t>(TiffU16(b, little_));
    case ttSLong:
      return static_cast<int32_t>(TiffU32(b, little_));
    default:
      return TiffU32(b, little_);
  }
}

// Gives the entry's data in file byte order, leaving any swapping to the caller.
bool TTIFFDirectory::ValueBytes(const TTIFFEntry& e, std::vector<uint8_t>& out) const {
  const int size = TiffTypeSize(e.type);
  out.clear();
  if (int64_t(e.count) * size <= 4) {
    out.assign(e.value, e.value + int64_t(e.count) * size);
    return true;
  }
  // Checking the range before resizing keeps a corrupt count from causing an allocation larger
  // than the stream itself.
  if (!InStream(ValueWord(e), e.count, size)) return false;
  out.resize(static_cast<size_t>(e.count) * size);
  return ReadAt(ValueWord(e), out.data(), int64_t(out.size()));
}

std::vector<uint32_t> TTIFFDirectory::ReadTiffIntegerArray(int tag) const {
  std::vector<uint32_t> out;
  const TTIFFEntry* e = Find(tag);
  if (!e) return out;
  const int size = TiffTypeSize(e->type);
  // Narrower than IsIntegerType: signed kinds and UNDEFINED give an empty array, since the results
  // are unsigned.
  if (e->type != ttByte && e->type != ttShort && e->type != ttLong && e->type != 13) return out;
  std::vector<uint8_t> raw;
  if (!ValueBytes(*e, raw)) return out;
  out.resize(e->count);
  for (uint32_t i = 0; i < e->count; ++i) {
    const uint8_t* p = raw.data() + size_t(i) * size;
    out[i] = size == 1 ? *p : size == 2 ? TiffU16(p, little_) : TiffU32(p, little_);
  }
  return out;
}

std::vector<uint8_t> TTIFFDirectory::ReadTiffTagBytes(int tag) const {
  std::vector<uint8_t> out;
  const TTIFFEntry* e = Find(tag);
  if (e && !ValueBytes(*e, out)) out.clear();
  return out;
}

// The entry's type is not checked, so text stored as BYTE or UNDEFINED is returned as well.
// Without cutAtZero, embedded and trailing zeros are kept.
std::string TTIFFDirectory::GetTiffString(int tag, bool cutAtZero) const {
  const TTIFFEntry* e = Find(tag);
  if (!e || e->count > kMaxText) return {};
  std::vector<uint8_t> raw;
  if (!ValueBytes(*e, raw)) return {};
  // For types wider than a byte, raw holds more bytes than count; three SHORTs give 6 bytes, of
  // which the first 3 become text.
  std::string text(raw.begin(), raw.begin() + std::min<size_t>(raw.size(), e->count));
  if (cutAtZero) {
    const size_t z = text.find('\0');
    if (z != std::string::npos) text.resize(z);
  }
  return text;
}

// Takes the text straight from the value field and never follows an offset, so at most four
// characters come back, zeros included.
std::string TTIFFDirectory::GetTiffInlineString(int tag) const {
  const TTIFFEntry* e = Find(tag);
  if (!e || e->count == 0) return {};
  return std::string(reinterpret_cast<const char*>(e->value), std::min<uint32_t>(e->count, 4));
}

std::u16string TTIFFDirectory::GetTiffWideString(int tag) const {
  const TTIFFEntry* e = Find(tag);
  if (!e || e->count > kMaxText) return {};
  std::vector<uint8_t> raw;
  if (!ValueBytes(*e, raw)) return {};
  std::u16string text;
  // Pairs are joined low byte first whatever the directory's byte order: 41 00 42 00 00 00 becomes
  // "AB" once the trailing zero is dropped. An odd last byte is ignored.
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    text.push_back(static_cast<char16_t>(raw[i] | raw[i + 1] << 8));
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

}  // namespace imaging

/*
 * Loads a TIFF into memory as pages of raw 12-byte entries, lets entries be changed or copied
 * between files, and writes everything out again with fresh offsets. Loading follows the chain
 * from the header: ReadIFD keeps the entries with their values and nested directories, then
 * ReadData makes the offset tags own their strips, tiles or JPEG data. Entry bytes stay in the
 * file's byte order, so bigEndian_ must be settled before an entry is decoded or built. Writing
 * puts a directory first and its values behind it, taking offsets and byte counts from what the
 * entries own.
 */
#include "imaging/formats/tiffilt_Handler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/io/imagingio_params.h"
#include "platform/AtomicFile.h"

namespace imaging {

namespace {

constexpr int kTagCompression = 259;
constexpr int kTagStripOffsets = 273;
constexpr int kTagJpegInterchange = 513;
// The EXIF, GPS and interoperability pointers. Their value is the offset of another directory,
// which has to be read as a tree and written at a new place; copied as a plain number it would
// point into the old file.
constexpr uint16_t kSubIFDTags[] = {34665, 34853, 40965};

// Field types up to DOUBLE and IFD (13); other types have no size here.
int ElementSizeOf(int type) {
  // The range test comes first because TiffTypeSize answers 1 for types it does not know. A result
  // of 0, as for type 0 or 14, is what makes ReadIFD leave an entry out.
  return type >= 1 && type <= 13 ? TiffTypeSize(static_cast<uint16_t>(type)) : 0;
}

}  // namespace

// A deep copy: nested directories are cloned entry by entry through the same method, so the copy
// shares nothing with its source and may outlive the handler it came from.
std::unique_ptr<TIETIFFEntry> TIETIFFEntry::Clone() const {
  auto e = std::make_unique<TIETIFFEntry>();
  std::memcpy(e->raw, raw, 12);
  e->value = value;
  e->blocks = blocks;
  e->isData = isData;
  if (sub) {
    e->sub = std::make_unique<TIETIFFPage>();
    for (const auto& n : *sub) e->sub->push_back(n->Clone());
  }
  return e;
}

TIETIFFHandler::TIETIFFHandler() = default;

// The result of the load is not passed on. The caller gets a handler in either case, and one
// without pages when the file is missing or its header is refused.
std::unique_ptr<TIETIFFHandler> TIETIFFHandler::CreateFromFile(const std::string& fileName) {
  auto h = std::make_unique<TIETIFFHandler>();
  h->LoadFromFile(fileName);
  return h;
}

std::unique_ptr<TIETIFFHandler> TIETIFFHandler::CreateFromStream(platform::TStream& stream) {
  auto h = std::make_unique<TIETIFFHandler>();
  h->LoadFromStream(stream);
  return h;
}

// ---- Byte order

uint16_t TIETIFFHandler::ConvWord(uint16_t v) const {
  // Turns a number of a little-endian host into the file's order, so that its memory can be copied
  // straight into the output. For a big-endian file 0x002A becomes 0x2A00; a second call would
  // turn it back, so a value must be converted exactly once.
  return bigEndian_ ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
}

uint32_t TIETIFFHandler::ConvDWord(uint32_t v) const {
  return bigEndian_ ? __builtin_bswap32(v) : v;
}

// These readers decode the entry as stored: tag in bytes 0-1, type in 2-3, count in 4-7, value or
// offset in 8-11.
int TIETIFFHandler::EntryTag(const TIETIFFEntry& e) const {
  return TiffU16(e.raw, !bigEndian_);
}
int TIETIFFHandler::EntryType(const TIETIFFEntry& e) const {
  return TiffU16(e.raw + 2, !bigEndian_);
}
uint32_t TIETIFFHandler::EntryCount(const TIETIFFEntry& e) const {
  return TiffU32(e.raw + 4, !bigEndian_);
}
uint32_t TIETIFFHandler::EntryValue(const TIETIFFEntry& e) const {
  return TiffU32(e.raw + 8, !bigEndian_);
}
void TIETIFFHandler::SetEntryValue(TIETIFFEntry& e, uint32_t v) const {
  // Byte k of the number, counted from the lowest, goes to position k or 3 - k. With 0x01020304 in
  // a big-endian file the lowest byte, 04, lands in raw[11].
  for (int k = 0; k < 4; ++k)
    e.raw[8 + (bigEndian_ ? 3 - k : k)] = static_cast<uint8_t>(v >> (8 * k));
}
int64_t TIETIFFHandler::ElementSize(const TIETIFFEntry& e) const {
  return ElementSizeOf(EntryType(e));
}

// Both results are -1 unless Tag is itself an offset tag; asking with a count tag such as 279
// finds nothing. WriteEntry therefore goes the other way round, from each data entry to its count
// tag.
void TIETIFFHandler::GetOffsetCountTags(int tag, int& offsetTag, int& countTag) const {
  static const int kPairs[][2] = {{273, 279}, {324, 325}, {513, 514}};
  static const int kHdPhotoPairs[][2] = {{48320, 48321}, {48322, 48323}};
  offsetTag = countTag = -1;
  for (const auto& p : kPairs)
    if (tag == p[0]) {
      offsetTag = p[0];
      countTag = p[1];
    }
  // These pairs count as offsets only under the HD Photo version number. In a plain TIFF the same
  // tag numbers are carried over as ordinary values.
  if (version_ == 444)
    for (const auto& p : kHdPhotoPairs)
      if (tag == p[0]) {
        offsetTag = p[0];
        countTag = p[1];
      }
}

bool TIETIFFHandler::IsSubIFDTag(int tag) {
  return std::find(std::begin(kSubIFDTags), std::end(kSubIFDTags), tag) != std::end(kSubIFDTags);
}

// ---- Reading

bool TIETIFFHandler::LoadFromFile(const std::string& fileName) {
  // A missing file returns before LoadFromStream is reached, so pages loaded earlier stay as they
  // were. Otherwise the data is copied into memory, and the file is closed again on return.
  if (!IEFileExists(fileName)) return false;
  TIEWideFileStream f(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  return LoadFromStream(f);
}

bool TIETIFFHandler::ReadHeader(platform::TStream& stream) {
  uint8_t h[8];
  stream.SetPosition(0);
  if (stream.Read(h, 8) != 8) return false;
  if (!(h[0] == h[1] && (h[0] == 'I' || h[0] == 'M'))) return false;
  bigEndian_ = h[0] == 'M';
  version_ = TiffU16(h + 2, !bigEndian_);
  // The 64-bit layout keeps its offsets in eight bytes.
  if (version_ == 43) return false;
  // The position is how the first directory's offset reaches LoadFromStream, which takes it from
  // there right after this call.
  stream.SetPosition(TiffU32(h + 4, !bigEndian_));
  return true;
}

// True means that the header was accepted, not that there are pages: a chain that breaks off keeps
// the pages read so far, possibly none. Callers have to check the page count.
bool TIETIFFHandler::LoadFromStream(platform::TStream& stream) {
  ClearPages();
  size_ = stream.Size();
  dataBytes_ = 0;
  if (!ReadHeader(stream)) return false;
  std::vector<int64_t> seen;
  int64_t offset = stream.Position();
  while (offset != 0 && offset < size_ &&
         std::find(seen.begin(), seen.end(), offset) == seen.end() &&
         static_cast<int>(pages_.size()) < TTIFFDirectory::kMaxPages) {
    // Noted before the directory is read, so a chain that leads back to this offset ends at the
    // loop test and no page is loaded twice.
    seen.push_back(offset);
    auto page = std::make_unique<TIETIFFPage>();
    std::vector<int64_t> reading;
    if (!ReadIFD(stream, offset, *page, reading)) break;
    ReadData(stream, *page);
    // Data shared by more offsets than a rewrite could hold: no file to edit.
    if (dataBytes_ > 2 * size_ + (int64_t(1) << 20)) {
      ClearPages();
      return false;
    }
    uint8_t b[4];
    // ReadIFD and ReadData have moved the stream, and entries may have been left out of the page.
    // The count is therefore read again from the file, since the link to the next directory lies
    // behind all stored entries, kept or not.
    stream.SetPosition(offset);
    if (stream.Read(b, 2) != 2) break;
    const int count = TiffU16(b, !bigEndian_);
    // A directory of no entries ends the chain, as readers take it; one
    // whose entries could none be kept is no page to write.
    if (count == 0) break;
    if (!page->empty()) pages_.push_back(std::move(page));
    stream.SetPosition(offset + 2 + int64_t(count) * 12);
    if (stream.Read(b, 4) != 4) break;
    offset = TiffU32(b, !bigEndian_);
  }
  return true;
}

// Reads the directory at Offset into Page. Reading holds the directories
// being read, so that one that leads back into itself ends there.
bool TIETIFFHandler::ReadIFD(platform::TStream& s, int64_t offset, TIETIFFPage& page,
                             std::vector<int64_t>& reading) {
  uint8_t c[2];
  s.SetPosition(offset);
  if (offset < 0 || offset + 2 > size_ || s.Read(c, 2) != 2) return false;
  const int count = TiffU16(c, !bigEndian_);
  reading.push_back(offset);
  for (int i = 0; i < count; ++i) {
    // Each entry's place is computed afresh, because reading a value or a nested directory moves
    // the stream. For a directory at 8, entry 2 is at 8 + 2 + 24 = 34.
    const int64_t at = offset + 2 + int64_t(i) * 12;
    auto e = std::make_unique<TIETIFFEntry>();
    s.SetPosition(at);
    if (at + 12 > size_ || s.Read(e->raw, 12) != 12) break;
    const int64_t size = ElementSize(*e);
    // A type without a size cannot be carried over; its entry is left out.
    if (size == 0) continue;
    const int64_t bytes = size * EntryCount(*e);
    // Up to four bytes sit in the entry itself. Three SHORTs take 6 bytes, so there the value
    // field is an offset instead.
    if (bytes > 4) {
      const int64_t where = EntryValue(*e);
      // A value the stream cannot hold ends the directory.
      if (bytes >= size_ || where + bytes > size_) break;
      e->value.resize(static_cast<size_t>(bytes));
      s.SetPosition(where);
      if (s.Read(e->value.data(), bytes) != bytes) break;
    }
    if (IsSubIFDTag(EntryTag(*e))) {
      const int64_t where = EntryValue(*e);
      // Only the directories still open on the way down are compared, so two entries may name the
      // same sub-directory and each gets its own copy. An entry that leads back to an open one is
      // dropped, as is one whose directory cannot be read.
      if (std::find(reading.begin(), reading.end(), where) != reading.end()) continue;
      e->sub = std::make_unique<TIETIFFPage>();
      if (!ReadIFD(s, where, *e->sub, reading)) continue;
      SortEntries(*e->sub);
    }
    page.push_back(std::move(e));
  }
  reading.pop_back();
  return true;
}

// Reads the data every offset tag designates and makes the entry own it.
void TIETIFFHandler::ReadData(platform::TStream& s, TIETIFFPage& page) {
  for (size_t k = 0; k < page.size(); ++k) {
    TIETIFFEntry* e = page[k].get();
    int offsetTag = -1, countTag = -1;
    GetOffsetCountTags(EntryTag(*e), offsetTag, countTag);
    if (offsetTag < 0) continue;
    // The lengths come from the matching count tag in the same page. Without that tag, or with
    // fewer counts than offsets, GetInteger's zero gives an empty block.
    const int countIndex = FindTagIndex(page, countTag);
    const uint32_t n = EntryCount(*e);
    std::vector<std::vector<uint8_t>> blocks(n);
    for (uint32_t i = 0; i < n; ++i) {
      const int64_t where = GetInteger(page, static_cast<int>(k), static_cast<int>(i));
      int64_t size = countIndex < 0 ? 0 : GetInteger(page, countIndex, static_cast<int>(i));
      // Data the stream does not hold is no data; the count tag follows the
      // blocks when the page is written.
      if (where < 0 || size < 0 || where + size > size_) size = 0;
      // The sum runs over all pages of one load. It is tested before the block is allocated, so
      // overlapping strips cannot exhaust memory: for a file of 1,000,000 bytes the limit is
      // 3,048,576. LoadFromStream repeats the test after this return and discards the load.
      dataBytes_ += size;
      if (dataBytes_ > 2 * size_ + (int64_t(1) << 20)) return;
      blocks[i].resize(static_cast<size_t>(size));
      s.SetPosition(where);
      if (size > 0 && s.Read(blocks[i].data(), size) != size) blocks[i].clear();
    }
    // Done after the loop, because GetInteger still needed the old offsets and their old type.
    // From here on the blocks count, and the type becomes LONG since WriteEntry writes four-byte
    // offsets.
    e->blocks = std::move(blocks);
    e->isData = true;
    e->value.clear();
    e->raw[2] = e->raw[3] = 0;
    e->raw[bigEndian_ ? 3 : 2] = 4;  // LONG
  }
  // Old-style JPEG: the interchange data stay, the strip that points into
  // them is made anew on writing.
  const int compression = FindTagIndex(page, kTagCompression);
  // Compression 6 is old-style JPEG. Tags 519 to 521 hold offsets of tables in the old file, which
  // would be wrong after a rewrite. Each index is looked up anew because a deletion shifts the
  // entries behind it.
  if (compression >= 0 && GetInteger(page, compression, 0) == 6 &&
      FindTagIndex(page, kTagStripOffsets) >= 0 && FindTagIndex(page, kTagJpegInterchange) >= 0)
    for (int tag : {273, 519, 520, 521})
      if (const int i = FindTagIndex(page, tag); i >= 0) DeleteEntry(page, i);
  SortEntries(page);
}

// ---- Lookups and values

int TIETIFFHandler::FindTagIndex(const TIETIFFPage& page, int tag) const {
  for (size_t i = 0; i < page.size(); ++i)
    if (EntryTag(*page[i]) == tag) return static_cast<int>(i);
  return -1;
}

int TIETIFFHandler::FindTag(int pageIndex, int tag) const {
  if (pageIndex < 0 || pageIndex >= GetPagesCount()) return -1;
  return FindTagIndex(*pages_[pageIndex], tag);
}

// Points at one element in file byte order, inside the entry or in its value buffer. Null for an
// index outside the count, a type without a size or a buffer too short, so callers must test it.
// The pointer holds until the entry is changed or deleted.
const uint8_t* TIETIFFHandler::GetElementPointer(const TIETIFFEntry& e, int element) const {
  const int64_t size = ElementSize(e);
  if (element < 0 || uint32_t(element) >= EntryCount(e) || size == 0) return nullptr;
  if (size * EntryCount(e) <= 4) return e.raw + 8 + element * size;
  if (uint64_t(element + 1) * size > e.value.size()) return nullptr;
  return e.value.data() + element * size;
}

// Zero stands both for a stored zero and for no answer: a bad index, a missing element, or a type
// such as RATIONAL or DOUBLE. GetIntegerByTag relies on this when FindTagIndex gives -1.
int64_t TIETIFFHandler::GetInteger(const TIETIFFPage& page, int entryIndex, int element) const {
  if (entryIndex < 0 || entryIndex >= static_cast<int>(page.size())) return 0;
  const TIETIFFEntry& e = *page[entryIndex];
  // Offset tags hold their positions as LONG values in place of the data.
  if (e.isData) {
    if (element < 0 || uint32_t(element) >= EntryCount(e)) return 0;
    if (EntryCount(e) == 1) return EntryValue(e);
    if (uint64_t(element + 1) * 4 <= e.value.size())
      return TiffU32(e.value.data() + element * 4, !bigEndian_);
    return 0;
  }
  const uint8_t* p = GetElementPointer(e, element);
  if (!p) return 0;
  switch (EntryType(e)) {
    case 1:
    case 2:
    case 7:
      return *p;
    case 6:
      return static_cast<int8_t>(*p);
    case 3:
    case 8:
      return TiffU16(p, !bigEndian_);
    case 4:
    case 9:
    case 13:
      return TiffU32(p, !bigEndian_);
    default:
      return 0;
  }
}

int64_t TIETIFFHandler::GetIntegerByTag(const TIETIFFPage& page, int tag, int element) const {
  return GetInteger(page, FindTagIndex(page, tag), element);
}

// ---- Changes

bool TIETIFFHandler::SetTag(TIETIFFPage& page, int tag, const TValue& value, int type) {
  std::vector<uint8_t> bytes;
  auto put = [&](uint64_t v, int size) {
    for (int k = 0; k < size; ++k)
      bytes.push_back(static_cast<uint8_t>(v >> (8 * (bigEndian_ ? size - 1 - k : k))));
  };
  auto asInt = [&]() -> int64_t {
    if (const auto* i = std::get_if<int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) return static_cast<int64_t>(std::trunc(*d));
    return std::atoll(std::get<std::string>(value).c_str());
  };
  auto asDouble = [&]() -> double {
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
    return std::atof(std::get<std::string>(value).c_str());
  };
  uint32_t count = 1;
  switch (type) {
    case 1:
    case 6:
      put(static_cast<uint64_t>(asInt()), 1);
      break;
    case 2: {
      std::string text;
      if (const auto* t = std::get_if<std::string>(&value))
        text = *t;
      else
        text = std::to_string(asInt());
      // The closing zero belongs to the count: "abc" gives count 4 and still fits into the entry.
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
      count = static_cast<uint32_t>(bytes.size());
      break;
    }
    case 3:
    case 8:
      put(static_cast<uint64_t>(asInt()), 2);
      break;
    case 4:
    case 9:
      put(static_cast<uint64_t>(asInt()), 4);
      break;
    case 5:
    case 10:
      // Rationals are written over a fixed denominator of 10000, so four decimals are kept and the
      // rest is cut off: 2.5 becomes 25000/10000.
      put(static_cast<uint64_t>(static_cast<int64_t>(std::trunc(asDouble() * 10000))), 4);
      put(10000, 4);
      break;
    case 11: {
      const float f = static_cast<float>(asDouble());
      uint32_t u;
      std::memcpy(&u, &f, 4);
      put(u, 4);
      break;
    }
    case 12: {
      // Floating-point values go through an integer of the same width, so that put can order their
      // bytes like any other number.
      const double d = asDouble();
      uint64_t u;
      std::memcpy(&u, &d, 8);
      put(u, 8);
      break;
    }
    default:
      return false;
  }
  if (const int old = FindTagIndex(page, tag); old >= 0) DeleteEntry(page, old);
  auto e = std::make_unique<TIETIFFEntry>();
  const bool le = !bigEndian_;
  e->raw[le ? 0 : 1] = static_cast<uint8_t>(tag);
  e->raw[le ? 1 : 0] = static_cast<uint8_t>(tag >> 8);
  e->raw[le ? 2 : 3] = static_cast<uint8_t>(type);
  for (int k = 0; k < 4; ++k) e->raw[4 + (le ? k : 3 - k)] = static_cast<uint8_t>(count >> (8 * k));
  // The same four-byte limit as in ReadIFD and GetElementPointer; all three must agree on where a
  // value lives.
  if (bytes.size() <= 4)
    std::memcpy(e->raw + 8, bytes.data(), bytes.size());
  else
    e->value = std::move(bytes);
  page.push_back(std::move(e));
  return true;
}

void TIETIFFHandler::DeleteEntry(TIETIFFPage& page, int entryIndex) {
  if (entryIndex >= 0 && entryIndex < static_cast<int>(page.size()))
    page.erase(page.begin() + entryIndex);
}

void TIETIFFHandler::DeletePageEntry(int pageIndex, int entryIndex) {
  if (pageIndex >= 0 && pageIndex < GetPagesCount()) DeleteEntry(*pages_[pageIndex], entryIndex);
}

void TIETIFFHandler::DeletePage(int pageIndex) {
  if (pageIndex >= 0 && pageIndex < GetPagesCount()) pages_.erase(pages_.begin() + pageIndex);
}

void TIETIFFHandler::SortPage(int pageIndex) {
  if (pageIndex >= 0 && pageIndex < GetPagesCount()) SortEntries(*pages_[pageIndex]);
}

// TIFF wants entries in ascending tag order. The stable sort keeps duplicates of a tag in
// sequence, so FindTagIndex finds the same one as before.
void TIETIFFHandler::SortEntries(TIETIFFPage& page) const {
  std::stable_sort(page.begin(), page.end(),
                   [this](const auto& a, const auto& b) { return EntryTag(*a) < EntryTag(*b); });
}

void TIETIFFHandler::CopyTag(int sourcePageIndex, int sourceEntryIndex, int targetPageIndex,
                             const TIETIFFHandler& source) {
  if (sourcePageIndex < 0 || sourcePageIndex >= source.GetPagesCount() || targetPageIndex < 0 ||
      targetPageIndex >= GetPagesCount())
    return;
  CopyEntry(*source.pages_[sourcePageIndex], sourceEntryIndex, *pages_[targetPageIndex], source);
}

void TIETIFFHandler::CopyEntry(const TIETIFFPage& sourcePage, int sourceEntryIndex,
                               TIETIFFPage& targetPage, const TIETIFFHandler& source) {
  if (sourceEntryIndex < 0 || sourceEntryIndex >= static_cast<int>(sourcePage.size())) return;
  // Values are kept in the file's byte order: another order cannot take them.
  if (source.bigEndian_ != bigEndian_) return;
  const TIETIFFEntry& e = *sourcePage[sourceEntryIndex];
  // The target's entry of this tag is replaced, not doubled. A source index of -1 has returned
  // above, so a tag the source lacks leaves the target's own entry in place.
  if (const int old = FindTagIndex(targetPage, source.EntryTag(e)); old >= 0)
    DeleteEntry(targetPage, old);
  targetPage.push_back(e.Clone());
}

// ---- Writing

int64_t AlignStreamEven(platform::TStream& stream) {
  // TIFF values begin on even offsets. At position 101 one zero byte is written and 102 returned;
  // an even position is returned unchanged.
  int64_t at = stream.Position();
  if (at & 1) {
    const uint8_t zero = 0;
    stream.WriteBuffer(&zero, 1);
    ++at;
  }
  return at;
}

namespace {

uint32_t Offset32(int64_t at) {
  // Classic TIFF counts offsets in 32 bits.
  if (at < 0 || at > UINT32_MAX) throw platform::EWriteError("The TIFF would pass 4 GB");
  return static_cast<uint32_t>(at);
}

}  // namespace

void TIETIFFHandler::WriteFile(const std::string& fileName, int pageIndex) {
  // Written beside the file and put in its place once whole: the file
  // written may be the one just read.
  platform::TAtomicFileStream f(fileName);
  // Offset32 throws when the output passes 32-bit offsets. Commit is then not reached.
  WriteStream(f, pageIndex);
  f.Commit();
}

void TIETIFFHandler::WriteStream(platform::TStream& stream, int pageIndex) {
  const int64_t start = stream.Position();
  uint8_t h[8] = {uint8_t(bigEndian_ ? 'M' : 'I'), uint8_t(bigEndian_ ? 'M' : 'I')};
  const uint16_t version = ConvWord(static_cast<uint16_t>(version_));
  std::memcpy(h + 2, &version, 2);
  const uint32_t first = ConvDWord(Offset32(start + 8));
  std::memcpy(h + 4, &first, 4);
  stream.WriteBuffer(h, 8);
  // An index outside the pages, such as -1, means all of them.
  const bool all = pageIndex < 0 || pageIndex >= GetPagesCount();
  const int from = all ? 0 : pageIndex, to = all ? GetPagesCount() - 1 : pageIndex;
  int64_t end = 0;
  for (int i = from; i <= to; ++i) {
    SortEntries(*pages_[i]);
    int64_t nextFree = 0;
    WriteIFD(stream, *pages_[i], nextFree);
    end = std::max(end, nextFree);
    if (i < to) {
      // WriteIFD returns with the stream at the link slot behind the last entry. The four bytes
      // written here fill that slot, and the next directory starts at the first free byte after
      // this page's data.
      const uint32_t next = ConvDWord(Offset32(nextFree));
      stream.WriteBuffer(&next, 4);
      stream.SetPosition(nextFree);
    }
  }
  // For the last page this zero fills the link slot and ends the chain.
  const uint32_t zero = 0;
  stream.WriteBuffer(&zero, 4);
  // The stream is left after the last byte written.
  stream.SetPosition(std::max(end, stream.Position()));
}

// The caller must write the four-byte link at the position left here and go on from nextFree. A
// directory of 3 entries at 8 has its entries from 10, the link at 46 and its values from 50.
void TIETIFFHandler::WriteIFD(platform::TStream& s, TIETIFFPage& page, int64_t& nextFree) {
  SortEntries(page);
  // An old-style JPEG page gets the strip that points at its scan.
  const bool jpegStrip =
      FindTagIndex(page, kTagJpegInterchange) >= 0 && FindTagIndex(page, kTagStripOffsets) < 0;
  const size_t n = page.size() + (jpegStrip ? 1 : 0);
  const uint16_t count = ConvWord(static_cast<uint16_t>(n));
  s.WriteBuffer(&count, 2);
  const int64_t entryStart = s.Position();
  nextFree = entryStart + int64_t(n) * 12 + 4;
  uint32_t scanAt = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    const TIETIFFEntry& e = *page[i];
    // The stream goes back and forth: first the entry's data at the free end, then its 12 bytes in
    // the slot, since the offset is known only once the data is placed.
    s.SetPosition(nextFree);
    uint8_t out[12];
    const int64_t dataAt = s.Position();
    WriteEntry(s, page, e, out);
    nextFree = s.Position();
    s.SetPosition(entryStart + int64_t(i) * 12);
    s.WriteBuffer(out, 12);
    if (EntryTag(e) == kTagJpegInterchange && jpegStrip && !e.blocks.empty()) {
      // The scan begins at the FF DA marker. With data FF D8 FF DA at 1000 the loop stops at k = 2
      // and the strip points at 1002; without a marker it points just behind the data.
      const std::vector<uint8_t>& d = e.blocks[0];
      size_t k = 0;
      while (k + 1 < d.size() && !(d[k] == 0xFF && d[k + 1] == 0xDA)) ++k;
      if (k + 1 >= d.size()) k = d.size();
      scanAt = Offset32(dataAt + int64_t(k));
    }
  }
  if (jpegStrip) {
    // Written in the last slot as a plain value; the page itself stays as it was.
    TIETIFFPage extra;
    SetTag(extra, kTagStripOffsets, int64_t(scanAt), 4);
    s.SetPosition(entryStart + int64_t(page.size()) * 12);
    s.WriteBuffer(extra[0]->raw, 12);
  }
  s.SetPosition(entryStart + int64_t(n) * 12);
}

// Writes what the entry owns at the stream's position and gives its 12
// bytes with the value field pointing there.
void TIETIFFHandler::WriteEntry(platform::TStream& s, const TIETIFFPage& page,
                                const TIETIFFEntry& e, uint8_t out[12]) {
  std::memcpy(out, e.raw, 12);
  auto setValue = [&](uint32_t v) {
    const uint32_t c = ConvDWord(v);
    std::memcpy(out + 8, &c, 4);
  };
  auto setCount = [&](uint32_t v) {
    const uint32_t c = ConvDWord(v);
    std::memcpy(out + 4, &c, 4);
  };
  int offsetTag = -1, countTag = -1;
  GetOffsetCountTags(EntryTag(e), offsetTag, countTag);
  if (e.isData) {
    std::vector<uint8_t> offsets;
    // An empty block still gets an offset, so the offsets stay in step with the byte counts
    // written for the count tag.
    for (const auto& block : e.blocks) {
      const uint32_t at = ConvDWord(Offset32(s.Position()));
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&at);
      offsets.insert(offsets.end(), b, b + 4);
      if (!block.empty()) s.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    }
    setCount(static_cast<uint32_t>(e.blocks.size()));
    if (e.blocks.size() == 1) {
      // The offsets are already in file order, so they are copied as they are; setValue would swap
      // them a second time.
      std::memcpy(out + 8, offsets.data(), 4);
    } else if (e.blocks.size() > 1) {
      setValue(Offset32(AlignStreamEven(s)));
      s.WriteBuffer(offsets.data(), static_cast<int64_t>(offsets.size()));
    }
    return;
  }
  // A count tag says how long the blocks of its offset tag are.
  for (const auto& other : page) {
    if (!other->isData) continue;
    int o = -1, c = -1;
    GetOffsetCountTags(EntryTag(*other), o, c);
    if (c != EntryTag(e)) continue;
    std::vector<uint32_t> sizes;
    for (const auto& block : other->blocks) sizes.push_back(static_cast<uint32_t>(block.size()));
    // SHORT is kept while each length fits in 16 bits and the entry was not LONG already. Lengths
    // 100 and 200 then take four bytes and stay inside the entry, while a length of 70000 turns
    // the whole list into LONGs.
    const bool wide =
        sizes.empty() || *std::max_element(sizes.begin(), sizes.end()) > 65535 || EntryType(e) == 4;
    const int size = wide ? 4 : 2;
    std::vector<uint8_t> bytes;
    for (uint32_t v : sizes)
      for (int k = 0; k < size; ++k)
        bytes.push_back(static_cast<uint8_t>(v >> (8 * (bigEndian_ ? size - 1 - k : k))));
    out[bigEndian_ ? 2 : 3] = 0;
    out[bigEndian_ ? 3 : 2] = static_cast<uint8_t>(wide ? 4 : 3);
    setCount(static_cast<uint32_t>(sizes.size()));
    std::memset(out + 8, 0, 4);
    if (bytes.size() <= 4) {
      if (!bytes.empty()) std::memcpy(out + 8, bytes.data(), bytes.size());
    } else {
      setValue(Offset32(AlignStreamEven(s)));
      s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    return;
  }
  if (e.sub) {
    // Whatever the file said, the entry now holds one offset: the directory's.
    out[bigEndian_ ? 2 : 3] = 0;
    out[bigEndian_ ? 3 : 2] = 4;
    setCount(1);
    const int64_t at = AlignStreamEven(s);
    setValue(Offset32(at));
    int64_t nested = 0;
    // The nested WriteIFD stops at its own link slot. It gets a zero, as nothing follows a
    // sub-directory, and the stream then moves behind the nested data so that the outer directory
    // takes its nextFree from there.
    WriteIFD(s, *e.sub, nested);
    const uint32_t zero = 0;
    s.WriteBuffer(&zero, 4);
    s.SetPosition(nested);
    return;
  }
  if (!e.value.empty()) {
    setValue(Offset32(AlignStreamEven(s)));
    s.WriteBuffer(e.value.data(), static_cast<int64_t>(e.value.size()));
  }
}

// ---- Metadata into an existing file

bool CopyEXIFTagsToTiffFile(platform::TStream* inStream, platform::TStream* outStream,
                            const std::string& inFileName, TIOParamsVals& params, int pageIndex,
                            const std::string& outFileName) {
  // The metadata as a TIFF block of its own: the writer's tags without a picture.
  TIOParamsVals meta;
  meta.Assign(params);
  meta.HasEXIFData = true;
  platform::TMemoryStream block;
  bool failed = false;
  TIEProgressRecord progress;
  // The writer reports failure through the abort flag, so this variable is read after the call in
  // place of a return value.
  progress.AbortFlag = &failed;
  WriteTiffStream(block, false, nullptr, meta, progress);
  if (failed) return false;
  block.SetPosition(0);
  TIETIFFHandler source;
  if (!source.LoadFromStream(block)) return false;

  TIETIFFHandler target;
  // The target is held in memory in full before anything is written, which is why outStream may be
  // the same stream as inStream.
  const bool loaded = inStream ? target.LoadFromStream(*inStream) : target.LoadFromFile(inFileName);
  if (!loaded || pageIndex < 0 || pageIndex >= target.GetPagesCount()) return false;
  // The block is little-endian; a big-endian file cannot take its values.
  if (target.BigEndian() != source.BigEndian()) return false;
  static const int kTags[] = {271,   272,   306,   274,   282,   283,   296,   305,
                              315,   318,   531,   319,   529,   532,   33432, 18246,
                              40091, 40092, 40093, 40094, 40095, 34665, 34853};
  // Tags the block does not contain are skipped inside CopyTag and keep the value the file had.
  // The EXIF and GPS entries bring their whole directories with them.
  for (int tag : kTags) target.CopyTag(0, source.FindTag(0, tag), pageIndex, source);
  if (outStream) {
    outStream->SetPosition(0);
    target.WriteStream(*outStream, -1);
    // Rewriting in place may give a shorter file; without the cut the old tail would remain behind
    // the new data. WriteStream leaves the position at the new end.
    if (outStream == inStream) outStream->SetSize(outStream->Position());
  } else {
    target.WriteFile(outFileName, -1);
  }
  return true;
}

}  // namespace imaging

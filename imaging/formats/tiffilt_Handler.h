// TIETIFFHandler, the TIFF directory editor: every directory of a TIFF (or
// HD Photo) stream held in memory with its values, sub-directories and
// strip, tile and JPEG data, so that tags can be read, set, deleted and
// copied between two files and the whole written back as a new TIFF, every
// offset rebuilt, without decoding the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

// One directory entry: its 12 bytes as the file stores them (tag, type,
// count, value in the file's byte order) and what it owns: out-of-line value
// bytes, a nested directory, or the data blocks its offsets designate.
struct TIETIFFEntry;
using TIETIFFPage = std::vector<std::unique_ptr<TIETIFFEntry>>;

struct TIETIFFEntry {
  uint8_t raw[12] = {};
  std::vector<uint8_t> value;                // out-of-line values, file byte order
  std::unique_ptr<TIETIFFPage> sub;          // EXIF, GPS and interoperability directories
  std::vector<std::vector<uint8_t>> blocks;  // strips, tiles or JPEG data, one per offset
  bool isData = false;                       // an offset tag owning Blocks

  std::unique_ptr<TIETIFFEntry> Clone() const;
};

class TIETIFFHandler {
 public:
  using TValue = std::variant<int64_t, double, std::string>;

  TIETIFFHandler();
  // An empty handler that then loads the file or stream; a file that is not
  // there leaves it empty.
  static std::unique_ptr<TIETIFFHandler> CreateFromFile(const std::string& fileName);
  static std::unique_ptr<TIETIFFHandler> CreateFromStream(platform::TStream& stream);

  // False for a missing file, a header that is no TIFF's, or data that the
  // file refers to more often than an editor can hold.
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromStream(platform::TStream& stream);
  bool ReadHeader(platform::TStream& stream);

  bool BigEndian() const { return bigEndian_; }
  int Version() const { return version_; }
  int GetPagesCount() const { return static_cast<int>(pages_.size()); }
  TIETIFFPage& Page(int index) { return *pages_.at(index); }

  uint16_t ConvWord(uint16_t v) const;
  uint32_t ConvDWord(uint32_t v) const;
  // The pair an offset tag opens (strips, tiles, JPEG data; the HD Photo
  // image planes for version 444), else -1 and -1.
  void GetOffsetCountTags(int tag, int& offsetTag, int& countTag) const;
  static bool IsSubIFDTag(int tag);

  // Entry fields in native order.
  int EntryTag(const TIETIFFEntry& e) const;
  int EntryType(const TIETIFFEntry& e) const;
  uint32_t EntryCount(const TIETIFFEntry& e) const;

  int FindTagIndex(const TIETIFFPage& page, int tag) const;
  // The entry index in page PageIndex, -1 when the tag or the page is not there.
  int FindTag(int pageIndex, int tag) const;
  // Where element Element of the entry's value lies; null past its count.
  const uint8_t* GetElementPointer(const TIETIFFEntry& e, int element) const;
  int64_t GetInteger(const TIETIFFPage& page, int entryIndex, int element) const;
  int64_t GetIntegerByTag(const TIETIFFPage& page, int tag, int element) const;

  // Replaces or adds a tag of one value (ASCII: a text) at the page's end;
  // false for a type it cannot hold (UNDEFINED and types past DOUBLE).
  bool SetTag(TIETIFFPage& page, int tag, const TValue& value, int type);
  void DeleteEntry(TIETIFFPage& page, int entryIndex);
  void DeletePageEntry(int pageIndex, int entryIndex);
  void DeletePage(int pageIndex);
  void ClearPages() { pages_.clear(); }
  void SortPage(int pageIndex);
  void SortEntries(TIETIFFPage& page) const;
  // Copies entry SourceEntryIndex of Source's page into this handler's page,
  // replacing one of the same tag; nothing when the byte orders differ.
  void CopyTag(int sourcePageIndex, int sourceEntryIndex, int targetPageIndex,
               const TIETIFFHandler& source);
  void CopyEntry(const TIETIFFPage& sourcePage, int sourceEntryIndex, TIETIFFPage& targetPage,
                 const TIETIFFHandler& source);

  // Writes every page (PageIndex negative or past the last page) or only
  // page PageIndex as a new TIFF at the stream's position, which is left
  // after the last byte written; offsets are positions in the stream.
  void WriteFile(const std::string& fileName, int pageIndex);
  void WriteStream(platform::TStream& stream, int pageIndex);

 private:
  bool ReadIFD(platform::TStream& s, int64_t offset, TIETIFFPage& page,
               std::vector<int64_t>& reading);
  void ReadData(platform::TStream& s, TIETIFFPage& page);
  void WriteIFD(platform::TStream& s, TIETIFFPage& page, int64_t& nextFree);
  void WriteEntry(platform::TStream& s, const TIETIFFPage& page, const TIETIFFEntry& e,
                  uint8_t out[12]);
  void SetEntryValue(TIETIFFEntry& e, uint32_t v) const;
  uint32_t EntryValue(const TIETIFFEntry& e) const;
  int64_t ElementSize(const TIETIFFEntry& e) const;

  bool bigEndian_ = false;
  int version_ = 42;
  std::vector<std::unique_ptr<TIETIFFPage>> pages_;
  int64_t size_ = 0;       // of the stream being read
  int64_t dataBytes_ = 0;  // held in data blocks while reading
};

// Writes one zero byte when the position is odd; returns the even position.
int64_t AlignStreamEven(platform::TStream& stream);

}  // namespace imaging

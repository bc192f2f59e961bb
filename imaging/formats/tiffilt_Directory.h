// The image file directories (IFDs) of a TIFF-structured stream: the walk
// along the chain of pages, one directory's entries, and their values read
// with distrust. Every value that lies outside the entry is read from the
// stream only when all of it is there; a chain that comes back to a
// directory met before ends there. The TIFF reader and the EXIF block reader
// stand on this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

// TIFF field types.
enum : uint16_t {
  ttByte = 1,
  ttAscii = 2,
  ttShort = 3,
  ttLong = 4,
  ttRational = 5,
  ttSByte = 6,
  ttUndefined = 7,
  ttSShort = 8,
  ttSLong = 9,
  ttSRational = 10,
  ttFloat = 11,
  ttDouble = 12,
};

// Bytes of one value of a field type (1 for types this library does not know).
int TiffTypeSize(uint16_t type);

// One 12-byte directory entry; the four value bytes are kept as stored.
struct TTIFFEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t value[4] = {};
};

// The two byte orders' readers of 16- and 32-bit values.
inline uint16_t TiffU16(const uint8_t* p, bool littleEndian) {
  return littleEndian ? static_cast<uint16_t>(p[0] | p[1] << 8)
                      : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t TiffU32(const uint8_t* p, bool littleEndian) {
  return littleEndian
             ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
             : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

class TTIFFDirectory {
 public:
  // Offsets in the file are counted from Base in the stream.
  TTIFFDirectory(platform::TStream& stream, bool littleEndian, int64_t base);

  // Walks the chain from FirstOffset, counting pages into PageCount, and
  // loads the entries of page PageIndex (-1 loads none). A directory of no
  // entries, one that the stream cuts short and one met before end the walk
  // uncounted. True when the page was loaded.
  bool LoadTiffDirectory(int pageIndex, int64_t firstOffset, int& pageCount);
  // Loads the one directory at Offset (a sub-directory: EXIF, GPS, SubIFDs).
  bool LoadAt(int64_t offset);
  // At most this many pages are walked.
  static constexpr int kMaxPages = 65536;

  platform::TStream& Stream() const { return stream_; }
  bool LittleEndian() const { return little_; }
  int64_t Base() const { return base_; }
  int64_t StreamSize() const { return size_; }
  const std::vector<TTIFFEntry>& Entries() const { return entries_; }

  // Index of the first entry with Tag, or -1.
  int FindTiffTag(int tag) const;
  const TTIFFEntry* Find(int tag) const;
  // The first value: a byte or 16-bit value by type, else the 32-bit word.
  int64_t GetTiffTagValue(int tag, int64_t def) const;
  // A rational (integer types give their value); a zero denominator counts as 1.
  double GetTiffRational(int tag, double def) const;
  double GetTiffRationalAt(int tag, int index, double def) const;
  // Value number Index of a BYTE, SHORT or LONG field (signed kinds too).
  int64_t GetTiffIntegerAt(int tag, int index, int64_t def) const;
  // Every value of a BYTE, SHORT or LONG field; empty when absent or when its
  // values are not all in the stream.
  std::vector<uint32_t> ReadTiffIntegerArray(int tag) const;
  // The raw bytes of the field's values (count times the type's size), in
  // file order; empty when they are not all in the stream.
  std::vector<uint8_t> ReadTiffTagBytes(int tag) const;
  // The bytes as text; with CutAtZero it ends before the first zero byte.
  std::string GetTiffString(int tag, bool cutAtZero) const;
  // The first Count (1 to 4) bytes of the entry itself as text.
  std::string GetTiffInlineString(int tag) const;
  // UTF-16 text (little-endian, as Windows writes the XP tags) without its
  // closing zero character.
  std::u16string GetTiffWideString(int tag) const;

  // The value word as a 32-bit number in the file's byte order.
  uint32_t ValueWord(const TTIFFEntry& e) const { return TiffU32(e.value, little_); }
  // True when Count values of Size bytes starting at Offset are in the stream.
  bool InStream(int64_t offset, int64_t count, int size) const;
  // Reads Count bytes at Base + Offset; false (nothing read) when they are
  // not all in the stream.
  bool ReadAt(int64_t offset, void* buffer, int64_t count) const;

 private:
  bool ReadEntries(int64_t offset, bool keep, int64_t& next);
  // The value bytes of an entry, inline or read from the stream.
  bool ValueBytes(const TTIFFEntry& e, std::vector<uint8_t>& out) const;

  platform::TStream& stream_;
  bool little_;
  int64_t base_;
  int64_t size_;  // bytes from Base to the end of the stream
  std::vector<TTIFFEntry> entries_;
};

}  // namespace imaging

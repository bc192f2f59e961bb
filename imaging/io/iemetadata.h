// Metadata containers that travel with a picture's parameter record: raw JPEG
// marker segments, IPTC datasets, the EXIF maker-note directory and the TIFF
// imaging-annotation block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

// Raw JPEG marker segments (payload after the two length bytes) with their codes.
class TIEMarkerList : public platform::TObject {
 public:
  int Count() const { return static_cast<int>(types_.size()); }
  uint8_t MarkerType(int index) const { return types_.at(index); }
  const uint8_t* MarkerData(int index) const { return data_.at(index).data(); }
  uint8_t* MarkerData(int index) { return data_.at(index).data(); }
  int MarkerLength(int index) const { return static_cast<int>(data_.at(index).size()); }
  int IndexOf(uint8_t type) const;
  // Only the low 16 bits of Length count: a segment holds at most 65,535 bytes.
  int AddMarker(uint8_t type, const void* data, int length);
  void SetMarker(int index, uint8_t type, const void* data, int length);
  void DeleteMarker(int index);
  void Clear();
  void Assign(const TIEMarkerList* source);
  // By code; ICC chunks by sequence; the first EXIF block to the first APP1 place.
  void SortMarkers();

 private:
  int CompareMarkers(int i, int j) const;
  void SwapMarkers(int i, int j);
  std::vector<std::vector<uint8_t>> data_;
  std::vector<uint8_t> types_;
};

// True when the data starts with "Exif" and a zero byte.
bool IsExifHeader(const void* data, int length);

// IPTC datasets (record, dataset, bytes) and their block encoding.
class TIEIPTCInfoList : public platform::TObject {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  int RecordNumber(int index) const { return items_.at(index).record; }
  int DatasetNumber(int index) const { return items_.at(index).dataset; }
  const std::vector<uint8_t>& Data(int index) const { return items_.at(index).data; }
  int AddItem(int recordNumber, int datasetNumber, const void* data, int length);
  void Clear();
  void Assign(const TIEIPTCInfoList* source);
  // The block of every dataset, with or without the "Photoshop 3.0" wrapper;
  // empty when there is nothing.
  std::vector<uint8_t> SaveToBuffer(bool withWrapper) const;
  // Replaces the datasets by those of a block; true when at least one was read.
  bool LoadFromBuffer(const void* buffer, int length);
  bool UserChanged() const { return userChanged_; }
  void SetUserChanged(bool v) { userChanged_ = v; }

 private:
  struct Item {
    int record, dataset;
    std::vector<uint8_t> data;
  };
  std::vector<Item> items_;
  bool userChanged_ = false;
};

// How the maker note of one camera family is laid out: the bytes it starts
// with, what follows them and whose byte order it uses.
struct TIEEXIFMakerNoteDeviceInfo {
  std::string Prefix;  // may hold zero bytes; the directory follows it
  // 0: value offsets count from the first byte of the enclosing TIFF; 1:
  // from the embedded TIFF header (HeaderKind 1) or the note's first byte.
  uint8_t OffsetBase = 0;
  // 0: nothing after the prefix; 1: an 8-byte TIFF header ("II" or "MM",
  // 42, directory offset); 2: a 32-bit little-endian offset of the
  // directory from the note's first byte.
  uint8_t HeaderKind = 0;
  uint8_t Header[8] = {};  // the embedded header of kind 1, as read
  // 0: the enclosing TIFF's; 1: the embedded header's; 2: little-endian;
  // 3: big-endian.
  uint8_t ByteOrder = 0;
};

// The camera families recognised, in the order they are tried.
const std::vector<TIEEXIFMakerNoteDeviceInfo>& MakerNoteDevices();

// One entry of a maker note's directory in its neutral form.
struct TIEMakerNoteEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;  // an inline value, or the position of the value bytes
};

// The maker note (EXIF tag 37500) of a parameter record: the bytes as found,
// the camera family they match and the note's directory re-encoded in a
// neutral form, so that it can be written into a new EXIF block with its
// offsets rebuilt. The neutral directory stream is little-endian throughout:
// a 16-bit entry count N, N entries of 12 bytes (tag, type, count, value)
// and the values of more than four bytes, whose entries hold their position
// in the stream. Multi-byte values are kept little-endian element by element,
// so a note changes byte order with its values intact.
class TIETagsHandler : public platform::TObject {
 public:
  void Clear();
  void Assign(const TIETagsHandler* source);
  // The handler owns the bytes from now on.
  void SetRawData(std::vector<uint8_t> data);
  const std::vector<uint8_t>& RawData() const { return raw_; }
  // The first family of MakerNoteDevices whose prefix the raw bytes start
  // with (as far as they go), else the default (no prefix, every field 0).
  void DetectDevice();
  const TIEEXIFMakerNoteDeviceInfo& Device() const { return device_; }

  // Reads a note of Size bytes at the stream's position; LittleEndian is
  // the enclosing TIFF's byte order and Origin the stream position of that
  // TIFF's first byte. Every offset and count is bounded by the note: a
  // value outside it keeps its entry with count and value 0. False, with
  // the handler cleared, for a note that is no directory.
  bool ReadFromStream(platform::TStream& stream, int64_t size, bool littleEndian,
                      int64_t origin = 0);
  // Writes the note at the stream's position, its values' offsets counted
  // as its family says (from Origin for those that count from the enclosing
  // TIFF), and returns its length; 0, with the position back where it was,
  // when it would be longer than 65,000 bytes.
  int WriteToStream(platform::TStream& stream, int64_t origin = 0);
  // Reloads the entry table from the directory stream.
  void LoadEntries();

  platform::TMemoryStream& Directory() { return directory_; }
  const platform::TMemoryStream& Directory() const { return directory_; }
  const std::vector<TIEMakerNoteEntry>& Entries() const { return entries_; }

  static constexpr int kMaxEntries = 256;
  static constexpr int kMaxWritten = 65000;

 private:
  std::vector<uint8_t> raw_;
  TIEEXIFMakerNoteDeviceInfo device_;
  platform::TMemoryStream directory_;
  std::vector<TIEMakerNoteEntry> entries_;
};

class TIEBitmap;

// One annotation mark of a document-imaging TIFF: its 164-byte attribute
// record as stored, and what its type carries: points (lines and freehand,
// types 3 and 4), a text (types 7 to 10) or a picture (type 1).
class TIEImagingObject {
 public:
  struct TPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
  };
  static constexpr int kAttributeSize = 164;

  TIEImagingObject();
  ~TIEImagingObject();
  TIEImagingObject(const TIEImagingObject&) = delete;
  TIEImagingObject& operator=(const TIEImagingObject&) = delete;

  uint8_t Attributes[kAttributeSize] = {};
  std::vector<TPoint> Points;
  std::string Text;
  std::unique_ptr<TIEBitmap> Image;

  // The mark type (attribute bytes 0 to 3) and the height of its font
  // (bytes 48 to 51), little-endian.
  int32_t MarkType() const;
  int32_t FontHeight() const;
  void SetFontHeight(int32_t height);
};

// The annotation marks of one picture (TIFF tag 32932), read from and built
// into their block. The library keeps the marks; it does not draw them.
class TIEImagingAnnot : public platform::TObject {
 public:
  explicit TIEImagingAnnot(platform::TObject* parent = nullptr);
  ~TIEImagingAnnot() override;
  TIEImagingAnnot(const TIEImagingAnnot&) = delete;
  TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;
  void Clear();
  void Assign(const TIEImagingAnnot* source);
  // Appends the marks of a block; every length inside it is bounded by Length.
  void LoadFromBuffer(const void* data, int64_t length);
  // The block of the marks; empty when there are none.
  std::vector<uint8_t> SaveToBuffer() const;
  platform::TObject* Parent() const { return parent_; }

  int Count() const { return static_cast<int>(objects_.size()); }
  TIEImagingObject& Object(int index) { return *objects_.at(index); }
  TIEImagingObject& Add();

 private:
  platform::TObject* parent_;
  std::vector<std::unique_ptr<TIEImagingObject>> objects_;
};

}  // namespace imaging

// Metadata containers that travel with a picture's parameter record: raw JPEG
// marker segments, IPTC datasets, the EXIF maker-note directory and the TIFF
// imaging-annotation block.
#pragma once

#include <cstdint>
#include <memory>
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

// True when the data starts with "Exif".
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

// Holder of an EXIF maker-note directory: a 16-bit entry count, 12-byte
// entries and their out-of-line values, kept as one block.
class TIETagsHandler : public platform::TObject {
 public:
  void Clear() { directory_.Clear(); }
  void Assign(const TIETagsHandler* source);
  platform::TMemoryStream& Directory() { return directory_; }
  const platform::TMemoryStream& Directory() const { return directory_; }

 private:
  platform::TMemoryStream directory_;
};

// The TIFF imaging-annotation block (tag 32932), kept as read so that a
// writer can put it back.
class TIEImagingAnnot : public platform::TObject {
 public:
  explicit TIEImagingAnnot(platform::TObject* parent = nullptr) : parent_(parent) {}
  void Clear() { block_.clear(); }
  void Assign(const TIEImagingAnnot* source);
  void LoadFromBuffer(const void* data, int length);
  const std::vector<uint8_t>& SaveToBuffer() const { return block_; }
  platform::TObject* Parent() const { return parent_; }

 private:
  platform::TObject* parent_;
  std::vector<uint8_t> block_;
};

}  // namespace imaging

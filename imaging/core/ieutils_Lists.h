// Small containers of the image library: typed growable arrays, a hash set
// of keys, a byte buffer, a wide string list, the DICOM tag list and the
// scroll-bar and mouse-wheel settings of the views.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"

namespace imaging {

// A growable array of fixed-size items. Flags bit 0 ("changed") is set by
// every change of the items.
class TIEList : public platform::TObject {
 public:
  ~TIEList() override = default;

  virtual void SetCount(int newCount);
  virtual void Delete(int index);
  virtual void Clear();
  virtual void Assign(const TIEList* source);

  int Add(const void* item);
  uint8_t* GetItem(int index) { return data_.get() + static_cast<size_t>(index) * itemSize_; }
  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  int ItemSize() const { return itemSize_; }
  uint32_t Flags = 0;

 protected:
  TIEList() = default;
  int capacity_ = 0, count_ = 0, itemSize_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

class TIEDoubleList : public TIEList {
 public:
  TIEDoubleList() { Clear(); }
  void Clear() override;
  void Assign(const TIEList* source) override;
  int Add(double v) { return TIEList::Add(&v); }
  double Get(int index) { return *reinterpret_cast<double*>(GetItem(index)); }
  // Kept beside the values for the list's user; only zeroed and copied here.
  double ExtraDouble[3] = {0, 0, 0};
  int32_t ExtraInt[2] = {0, 0};
};

class TIEIntegerList : public TIEList {
 public:
  TIEIntegerList() { Clear(); }
  void Clear() override;
  void Assign(const TIEList* source) override;
  int Add(int32_t v) { return TIEList::Add(&v); }
  int32_t Get(int index) { return *reinterpret_cast<int32_t*>(GetItem(index)); }
  int32_t ExtraInt[4] = {0, 0, 0, 0};
};

class TIERecordList : public TIEList {
 public:
  explicit TIERecordList(int recordSize) {
    Clear();
    itemSize_ = recordSize;
  }
  int AddRecord(const void* record) { return Add(record); }
  uint8_t* GetRecord(int index) { return GetItem(index); }
};

// A set of pointer-sized keys in 2^Bits buckets; colliding keys are chained.
class THash1 : public platform::TObject {
 public:
  explicit THash1(int bits);
  ~THash1() override;
  THash1(const THash1&) = delete;
  THash1& operator=(const THash1&) = delete;

  struct Item {
    uintptr_t Key = 0;
    Item* Next = nullptr;
    uintptr_t Data = 0;
  };
  int Bucket(uintptr_t key) const { return static_cast<int>(key & (bucketCount_ - 1)); }
  bool InsertItem(uintptr_t key, int& bucketIndex, Item*& newItem);
  bool Insert(uintptr_t key);
  int Count() const { return count_; }
  int BucketCount() const { return bucketCount_; }
  int BucketState(int bucket) const { return state_[bucket]; }

 private:
  int bits_, bucketCount_, count_ = 0;
  std::vector<uintptr_t> value_;
  std::vector<uint8_t> state_;  // 0 empty, 1 one key in value_, 2 value_ is a chain
  std::vector<uintptr_t> extra_;
};

// A growable byte buffer that grows in steps of BlockSize.
class TIEByteArray : public platform::TObject {
 public:
  explicit TIEByteArray(int blockSize);
  void SetSize(int newSize);
  void AddByte(uint8_t value);
  int AppendFromStream(platform::TStream& stream, int count);
  int Size() const { return size_; }
  int Capacity() const { return capacity_; }
  int BlockSize() const { return blockSize_; }
  uint8_t* Data() { return data_.data(); }

 private:
  void Reallocate(int capacity);
  int size_ = 0, capacity_ = 0, blockSize_ = 0;
  std::vector<uint8_t> data_;
};

class TIEWideStrings : public platform::TObject {
 public:
  void Add(const std::u16string& text) { items_.push_back(text); }
  void GetString(int index, std::u16string& text) const { text = items_.at(index); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<std::u16string> items_;
};

// Dest becomes an item-for-item copy of Source.
template <typename T>
void CopyList(const std::vector<T>& source, std::vector<T>& dest) {
  dest = source;
}

// The DICOM elements of a picture; each record owns its data.
class TIEDICOMTags : public platform::TObject {
 public:
  struct TTag {
    uint16_t Group = 0, Element = 0;
    char VR[2] = {0, 0};
    std::unique_ptr<uint8_t[]> Data;
    int32_t DataLength = 0;
  };
  ~TIEDICOMTags() override = default;
  // Takes over Data (allocated with new uint8_t[]); a negative length stores
  // no data (and frees what was given). A null Data with a positive length
  // lists an element whose value was not kept.
  int AddTag(uint16_t group, uint16_t element, const std::string& vr, uint8_t* data,
             int32_t dataLength);
  void Clear() { tags_.clear(); }
  // Deep copies; a copy holds DataLength + 1 bytes, the last one zero when
  // the source had none to give.
  void Assign(const TIEDICOMTags& source);
  int Count() const { return static_cast<int>(tags_.size()); }
  const TTag& Tag(int index) const { return *tags_.at(index); }

 private:
  std::vector<std::unique_ptr<TTag>> tags_;
};

class TIEScrollBarParams : public platform::TObject {
 public:
  int32_t LineStepCount = -1;  // -1: one line unit of the view
  int32_t PageStepCount = -1;  // -1: the visible extent
  bool ThumbTracking = true;
};

class TIEMouseWheelParams : public platform::TObject {
 public:
  bool WheelInvert = false;
  uint8_t WheelAction = 2;    // 0 none, 1 scroll, 2 zoom
  uint8_t WheelStepKind = 1;  // 0 absolute, 1 percent
  int32_t WheelStep = 8;
  bool WheelZoomAtCursor = false;
};

}  // namespace imaging

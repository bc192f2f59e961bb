// Small containers of the library: a pointer-to-pointer hash map, a list of
// rectangles, a list of classes searchable by name and a map of integers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"

namespace bm32 {

// ---- TPointerMap ----------------------------------------------------------------

struct TPointerBucketItem {
  void* Item = nullptr;
  void* Data = nullptr;
};
using TPointerBucketItemArray = std::vector<TPointerBucketItem>;
struct TPointerBucket {
  int Count = 0;  // used items; Items may be longer
  TPointerBucketItemArray Items;
};

class TPointerMap : public TObject {
 public:
  static constexpr int BucketCount = 256;

  ~TPointerMap() override;
  // The Data slot of Item; a new item gets Data, an existing one keeps its own.
  void** AddWithData(void* item, void* data, bool& isNew);
  void** Add(void* item, bool& isNew) { return AddWithData(item, nullptr, isNew); }
  bool Find(void* item, int& bucketIndex, int& itemIndex) const;
  bool Contains(void* item) const {
    int b, i;
    return Find(item, b, i);
  }
  void* Remove(void* item);
  // Raises EListError when Item is absent.
  void* GetData(void* item) const;
  void Clear();
  int Count() const { return count_; }
  const TPointerBucket& Bucket(int index) const { return buckets_[index]; }

 protected:
  // Removes one item and returns its data; a descendant frees the data here.
  virtual void* Delete(int bucketIndex, int itemIndex);

 private:
  static int BucketOf(const void* item) {
    return static_cast<int>((reinterpret_cast<uintptr_t>(item) >> 8) & 0xFF);
  }
  TPointerBucket buckets_[BucketCount];
  int count_ = 0;
};

// Walks a map bucket by bucket, each bucket from its last item to its first.
// The map must not change during the walk.
class TPointerMapIterator {
 public:
  explicit TPointerMapIterator(const TPointerMap& map) : map_(map) {}
  bool Next();
  void* Item() const { return item_; }
  void* Data() const { return data_; }

 private:
  const TPointerMap& map_;
  int bucketIndex_ = -1;
  int itemIndex_ = -1;
  void* item_ = nullptr;
  void* data_ = nullptr;
};

// ---- TRectList --------------------------------------------------------------------

class TRectList : public TObject {
 public:
  ~TRectList() override;
  int Add(const TRect& r);
  void Delete(int index);
  // Address of entry Index, or nullptr outside 0..Count-1.
  TRect* Get(int index);
  virtual void Clear();
  int Count() const { return count_; }
  void SetCount(int n);
  int Capacity() const { return capacity_; }
  void SetCapacity(int n);

 protected:
  virtual void Grow();

 private:
  TRect* items_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
};

// ---- TClassList -------------------------------------------------------------------------

// Registered classes in order; the entries are owned by whoever registers them.
class TClassList {
 public:
  int Add(const TMetaClass* cls);
  // The first class whose name equals Name exactly (case-sensitive), or nullptr.
  const TMetaClass* Find(const std::string& name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  const TMetaClass* Items(int index) const { return items_[index]; }

 private:
  std::vector<const TMetaClass*> items_;
};

// ---- TIntegerMap ------------------------------------------------------------------------

class TIntegerMap : public TCustomMap {
 public:
  std::string ClassName() const override { return "TIntegerMap"; }
  bool IsEmpty() const override { return bits_.empty(); }
  int32_t* ValuePointer(int x, int y) {
    return bits_.data() + x + static_cast<ptrdiff_t>(y) * width_;
  }
  std::vector<int32_t>& Bits() { return bits_; }

 protected:
  void ResizeStorage(int& width, int& height, int newWidth, int newHeight) override;

 private:
  std::vector<int32_t> bits_;
};

}  // namespace bm32

/*
 * Implements the library's small containers: a hashed pointer map with its iterator, a rectangle
 * array on raw C memory, a class lookup list and the storage of an integer grid. In the map,
 * lookups yield a bucket and item index that deletion and data access then use. The bucket vectors
 * keep spare slots, so the separate count, not the vector size, tells how many are in use.
 */
#include "bitmap32/BM32_Containers.h"

#include <cstdlib>
#include <cstring>

namespace bm32 {

// ---- TPointerMap ----------------------------------------------------------------

TPointerMap::~TPointerMap() {
  Clear();
}

// An item already present keeps its stored data and the data argument is ignored. The returned
// address points into the bucket, so a later add or removal there can invalidate it.
void** TPointerMap::AddWithData(void* item, void* data, bool& isNew) {
  int b, i;
  if (Find(item, b, i)) {
    isNew = false;
    return &buckets_[b].Items[i].Data;
  }
  TPointerBucket& bucket = buckets_[BucketOf(item)];
  const int length = static_cast<int>(bucket.Items.size());
  if (bucket.Count == length) {
    const int delta = length > 64 ? length / 4 : length > 8 ? 16 : 4;
    bucket.Items.resize(length + delta);
  }
  TPointerBucketItem& slot = bucket.Items[bucket.Count];
  slot.Item = item;
  slot.Data = data;
  ++bucket.Count;
  ++count_;
  isNew = true;
  return &slot.Data;
}

bool TPointerMap::Find(void* item, int& bucketIndex, int& itemIndex) const {
  const int b = BucketOf(item);
  const TPointerBucket& bucket = buckets_[b];
  for (int i = 0; i < bucket.Count; ++i) {
    if (bucket.Items[i].Item == item) {
      bucketIndex = b;
      itemIndex = i;
      return true;
    }
  }
  return false;
}

// A missing item gives null, just as an item stored with null data does.
void* TPointerMap::Remove(void* item) {
  int b, i;
  return Find(item, b, i) ? Delete(b, i) : nullptr;
}

void* TPointerMap::Delete(int bucketIndex, int itemIndex) {
  TPointerBucket& bucket = buckets_[bucketIndex];
  void* data = bucket.Items[itemIndex].Data;
  if (count_ == 0) return data;  // Clear is under way
  if (bucket.Count == 1) {
    TPointerBucketItemArray().swap(bucket.Items);
  } else {
    bucket.Items.erase(bucket.Items.begin() + itemIndex);
  }
  --bucket.Count;
  --count_;
  return data;
}

void* TPointerMap::GetData(void* item) const {
  int b, i;
  if (!Find(item, b, i))
    throw platform::EListError(platform::Format(
        "Item not found ($0%lx)", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(item))));
  return buckets_[b].Items[i].Data;
}

void TPointerMap::Clear() {
  // Zeroing the total first makes Delete return the data without touching the bucket; the storage
  // is released here instead.
  count_ = 0;
  for (int b = 0; b < BucketCount; ++b) {
    for (int i = buckets_[b].Count - 1; i >= 0; --i) Delete(b, i);
    buckets_[b].Count = 0;
    TPointerBucketItemArray().swap(buckets_[b].Items);
  }
}

// Walks each bucket from its last item down, so deleting the current item shifts only items
// already visited.
bool TPointerMapIterator::Next() {
  if (itemIndex_ > 0) {
    --itemIndex_;
  } else {
    do {
      if (++bucketIndex_ >= TPointerMap::BucketCount) {
        bucketIndex_ = TPointerMap::BucketCount;
        return false;
      }
    } while (map_.Bucket(bucketIndex_).Count == 0);
    itemIndex_ = map_.Bucket(bucketIndex_).Count - 1;
  }
  const TPointerBucketItem& it = map_.Bucket(bucketIndex_).Items[itemIndex_];
  item_ = it.Item;
  data_ = it.Data;
  return true;
}

// ---- TRectList --------------------------------------------------------------------

TRectList::~TRectList() {
  SetCount(0);
  SetCapacity(0);
}

int TRectList::Add(const TRect& r) {
  if (count_ == capacity_) Grow();
  items_[count_] = r;
  return count_++;
}

// The index is not checked and must be in range; the capacity stays as it is.
void TRectList::Delete(int index) {
  --count_;
  if (index < count_)
    std::memmove(items_ + index, items_ + index + 1, sizeof(TRect) * (count_ - index));
}

TRect* TRectList::Get(int index) {
  return index >= 0 && index < count_ ? items_ + index : nullptr;
}

void TRectList::Clear() {
  SetCount(0);
  SetCapacity(10);
}

void TRectList::Grow() {
  // From empty, the capacity grows 8, 16, 48, 80, 112, 144, 180.
  const int delta = capacity_ > 128 ? capacity_ / 4 : capacity_ > 8 ? 32 : 8;
  SetCapacity(capacity_ + delta);
}

void TRectList::SetCapacity(int n) {
  if (n == capacity_) return;
  if (n < 0) n = 0;
  if (n == 0) {
    std::free(items_);
    items_ = nullptr;
  } else {
    auto* p = static_cast<TRect*>(std::realloc(items_, sizeof(TRect) * static_cast<size_t>(n)));
    if (!p) throw platform::EOutOfMemory();
    // Assigned only after the check, so a failed reallocation leaves the old block owned by the
    // list.
    items_ = p;
  }
  capacity_ = n;
  if (count_ > capacity_) count_ = capacity_;
}

// New entries are zero-filled; shrinking keeps the memory.
void TRectList::SetCount(int n) {
  if (n < 0) n = 0;
  if (n > capacity_) SetCapacity(n);
  if (n > count_) std::memset(static_cast<void*>(items_ + count_), 0, sizeof(TRect) * (n - count_));
  count_ = n;
}

// ---- TClassList -------------------------------------------------------------------------

int TClassList::Add(const TMetaClass* cls) {
  items_.push_back(cls);
  return Count() - 1;
}

// Compares names case-sensitively, skips null entries and returns the first match.
const TMetaClass* TClassList::Find(const std::string& name) const {
  for (const TMetaClass* c : items_)
    if (c && c->ClassName == name) return c;
  return nullptr;
}

// ---- TIntegerMap ------------------------------------------------------------------------

void TIntegerMap::ResizeStorage(int& width, int& height, int newWidth, int newHeight) {
  // Widening before the multiplication keeps the product from overflowing int. The dimensions
  // change last, so they stay as they were if the resize throws.
  bits_.resize(static_cast<size_t>(newWidth) * static_cast<size_t>(newHeight));
  width = newWidth;
  height = newHeight;
}

}  // namespace bm32

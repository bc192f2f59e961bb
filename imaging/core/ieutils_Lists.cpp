/*
 * Implements the storage behind the library's small containers: arrays of fixed-size items, a hash
 * set, a byte buffer and the DICOM tag list. The typed lists build on the raw byte block of
 * TIEList, and their Clear and Assign run the base version before handling their own extra fields.
 * Growth goes through SetCount and SetSize, which make room before anything is written and raise
 * EOutOfMemory when the size would pass the int range.
 */
#include "imaging/core/ieutils_Lists.h"

#include <algorithm>
#include <cstring>

#include "platform/SysUtils.h"

namespace imaging {

// ---- TIEList ----

void TIEList::SetCount(int newCount) {
  if (newCount < 0) newCount = 0;
  if (newCount > capacity_) {
    // At least doubling spares repeated Add calls a reallocation each time: with capacity 4,
    // asking for 5 items gives 8. Shrinking keeps the block and its capacity.
    const int64_t cap = std::max<int64_t>(2LL * capacity_, newCount);
    // Checked before the allocation, so a refused growth leaves the block, the count and Flags as
    // they were.
    if (cap * itemSize_ > INT32_MAX) throw platform::EOutOfMemory();
    auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(cap * itemSize_));
    if (data_ && count_ > 0)
      std::memcpy(block.get(), data_.get(),
                  static_cast<size_t>(std::min(count_, newCount)) * itemSize_);
    data_ = std::move(block);
    capacity_ = static_cast<int>(cap);
  }
  count_ = newCount;
  Flags |= 1;
}

int TIEList::Add(const void* item) {
  SetCount(count_ + 1);
  std::memcpy(GetItem(count_ - 1), item, itemSize_);
  Flags |= 1;
  return count_ - 1;
}

// Rebuilds the block without the item: deleting index 1 of 5 copies item 0, then the 3 items from
// index 2. Capacity falls to the new count, so the next Add reallocates. An index out of range
// changes nothing.
void TIEList::Delete(int index) {
  if (index < 0 || index >= count_) return;
  const int n = count_ - 1;
  auto block = n > 0 ? std::make_unique<uint8_t[]>(static_cast<size_t>(n) * itemSize_) : nullptr;
  if (n > 0) {
    std::memcpy(block.get(), data_.get(), static_cast<size_t>(index) * itemSize_);
    std::memcpy(block.get() + static_cast<size_t>(index) * itemSize_,
                data_.get() + static_cast<size_t>(index + 1) * itemSize_,
                static_cast<size_t>(n - index) * itemSize_);
  }
  data_ = std::move(block);
  count_ = capacity_ = n;
  Flags |= 1;
}

// Flags returns to 0, so a cleared list reads as unchanged; itemSize_ stays, and a record list can
// be filled again.
void TIEList::Clear() {
  data_.reset();
  capacity_ = count_ = 0;
  Flags = 0;
}

// Item size and Flags come from the source too, so the changed bit afterwards tells the source's
// state, not that this list was overwritten.
void TIEList::Assign(const TIEList* source) {
  if (!source || source == this) return;
  count_ = capacity_ = source->count_;
  itemSize_ = source->itemSize_;
  Flags = source->Flags;
  data_.reset();
  if (count_ > 0) {
    data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(count_) * itemSize_);
    std::memcpy(data_.get(), source->data_.get(), static_cast<size_t>(count_) * itemSize_);
  }
}

void TIEDoubleList::Clear() {
  TIEList::Clear();
  itemSize_ = 8;
  std::fill(std::begin(ExtraDouble), std::end(ExtraDouble), 0.0);
  std::fill(std::begin(ExtraInt), std::end(ExtraInt), 0);
}

void TIEDoubleList::Assign(const TIEList* source) {
  TIEList::Assign(source);
  // The extra fields are copied only from a list of the same type; otherwise this list keeps its
  // own.
  if (auto* s = dynamic_cast<const TIEDoubleList*>(source)) {
    std::copy(std::begin(s->ExtraDouble), std::end(s->ExtraDouble), ExtraDouble);
    std::copy(std::begin(s->ExtraInt), std::end(s->ExtraInt), ExtraInt);
  }
}

void TIEIntegerList::Clear() {
  TIEList::Clear();
  itemSize_ = 4;
  std::fill(std::begin(ExtraInt), std::end(ExtraInt), 0);
}

void TIEIntegerList::Assign(const TIEList* source) {
  TIEList::Assign(source);
  if (auto* s = dynamic_cast<const TIEIntegerList*>(source))
    std::copy(std::begin(s->ExtraInt), std::end(s->ExtraInt), ExtraInt);
}

// ---- THash1 ----

THash1::THash1(int bits)
    : bits_(std::clamp(bits, 0, 30)),
      bucketCount_(1 << bits_),
      value_(bucketCount_, 0),
      state_(bucketCount_, 0),
      extra_(bucketCount_, 0) {}

// Only a bucket in state 2 owns heap items; in the other states value_ is no pointer and must not
// be followed.
THash1::~THash1() {
  for (int b = 0; b < bucketCount_; ++b) {
    if (state_[b] != 2) continue;
    for (Item* it = reinterpret_cast<Item*>(value_[b]); it;) {
      Item* next = it->Next;
      delete it;
      it = next;
    }
  }
}

// Returns false for a key already held. newItem is set only when a chain item was made, so it is
// null after a true result as well when the key went into an empty bucket.
bool THash1::InsertItem(uintptr_t key, int& bucketIndex, Item*& newItem) {
  bucketIndex = Bucket(key);
  newItem = nullptr;
  const int b = bucketIndex;
  switch (state_[b]) {
    case 0:
      value_[b] = key;
      state_[b] = 1;
      break;
    case 1: {
      if (value_[b] == key) return false;
      // With 16 buckets, keys 3 and 19 share bucket 3 (19 & 15 = 3): the held key moves into an
      // item with its extra_ value, and the new key is linked behind it.
      auto* added = new Item{key, nullptr, 0};
      auto* held = new Item{value_[b], added, extra_[b]};
      newItem = added;
      value_[b] = reinterpret_cast<uintptr_t>(held);
      state_[b] = 2;
      break;
    }
    default: {
      Item* it = reinterpret_cast<Item*>(value_[b]);
      for (;;) {
        if (it->Key == key) return false;
        if (!it->Next) break;
        it = it->Next;
      }
      it->Next = new Item{key, nullptr, 0};
      newItem = it->Next;
      break;
    }
  }
  ++count_;
  return true;
}

bool THash1::Insert(uintptr_t key) {
  int bucket;
  Item* item;
  return InsertItem(key, bucket, item);
}

// ---- TIEByteArray ----

TIEByteArray::TIEByteArray(int blockSize) : blockSize_(std::max(blockSize, 1)) {
  Reallocate(blockSize_);
}

void TIEByteArray::Reallocate(int capacity) {
  data_.resize(static_cast<size_t>(capacity));
  capacity_ = capacity;
}

// Each reallocation leaves one block of slack: with blocks of 100, size 101 gives capacity 201,
// and sizes from 101 to 201 then need no other.
void TIEByteArray::SetSize(int newSize) {
  if (newSize < 0) newSize = 0;
  if (newSize > capacity_) {
    if (static_cast<int64_t>(newSize) + blockSize_ > INT32_MAX) throw platform::EOutOfMemory();
    Reallocate(newSize + blockSize_);
  } else if (newSize < capacity_ - blockSize_) {
    Reallocate(newSize + blockSize_);
  }
  size_ = newSize;
}

void TIEByteArray::AddByte(uint8_t value) {
  SetSize(size_ + 1);
  data_[size_ - 1] = value;
}

int TIEByteArray::AppendFromStream(platform::TStream& stream, int count) {
  if (count <= 0) return 0;
  const int old = size_;
  // The sum is taken in 64 bits: wrapped past the int range it would shrink
  // the array and the read would run past its end.
  if (static_cast<int64_t>(old) + count > INT32_MAX)
    throw platform::EOutOfMemory("A byte array cannot grow past 2 GB");
  // Room is made for the full count, then the size is cut back to what arrived; a negative read
  // result counts as nothing.
  SetSize(old + count);
  const int64_t got = std::max<int64_t>(0, stream.Read(data_.data() + old, count));
  SetSize(old + static_cast<int>(got));
  return static_cast<int>(got);
}

// ---- TIEDICOMTags ----

int TIEDICOMTags::AddTag(uint16_t group, uint16_t element, const std::string& vr, uint8_t* data,
                         int32_t dataLength) {
  auto tag = std::make_unique<TTag>();
  tag->Group = group;
  tag->Element = element;
  if (vr.size() == 2) {
    tag->VR[0] = vr[0];
    tag->VR[1] = vr[1];
  }
  if (dataLength < 0) {
    delete[] data;
  } else {
    tag->Data.reset(data);
    tag->DataLength = dataLength;
  }
  tags_.push_back(std::move(tag));
  return Count() - 1;
}

void TIEDICOMTags::Assign(const TIEDICOMTags& source) {
  if (&source == this) return;
  // Built aside and moved in at the end, so an allocation that throws leaves the present tags
  // whole.
  std::vector<std::unique_ptr<TTag>> copy;
  for (const auto& s : source.tags_) {
    auto t = std::make_unique<TTag>();
    t->Group = s->Group;
    t->Element = s->Element;
    t->VR[0] = s->VR[0];
    t->VR[1] = s->VR[1];
    t->DataLength = s->DataLength;
    if (s->DataLength > 0 && s->Data) {
      // The terminating byte is ours: a source block without one is never
      // read past its end.
      t->Data = std::make_unique<uint8_t[]>(static_cast<size_t>(s->DataLength) + 1);
      std::memcpy(t->Data.get(), s->Data.get(), static_cast<size_t>(s->DataLength));
    }
    copy.push_back(std::move(t));
  }
  tags_ = std::move(copy);
}

}  // namespace imaging

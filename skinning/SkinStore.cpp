/*
 * Keeps skin archives as named byte streams in a collection that owns its items. An archive enters
 * an item through its Data stream, ReadDataStream or Assign, and leaves through CopyDataTo, which
 * WriteDataStream uses after writing the length.
 */
#include "skinning/SkinStore.h"

namespace skinning {

using platform::TMemoryStream;
using platform::TStream;

// The counter does not go back on Delete or Clear, so a new item's default name does not repeat an
// earlier default: SkinItem0, SkinItem1 and so on.
TSkinCollectionItem::TSkinCollectionItem(TSkinCollection* collection)
    : collection_(collection), id_(collection ? collection->nextId_++ : 0) {
  name_ = "SkinItem" + std::to_string(id_);
}

void TSkinCollectionItem::SetName(const std::string& value) {
  if (value == name_) return;
  if (collection_)
    for (const auto& item : collection_->items_)
      if (item.get() != this && item->name_ == value)
        throw platform::Exception("The name " + value + " is already used.");
  name_ = value;
}

void TSkinCollectionItem::Assign(TSkinCollectionItem& source) {
  if (&source == this) return;
  name_ = source.name_;
  data_.Clear();
  source.CopyDataTo(data_);
}

void TSkinCollectionItem::CopyDataTo(TStream& dest) {
  int64_t pos = data_.Position();
  if (data_.Size() > 0) dest.WriteBuffer(data_.Memory(), data_.Size());
  data_.SetPosition(pos);
}

void TSkinCollectionItem::WriteDataStream(TStream& stream) {
  int32_t n = static_cast<int32_t>(data_.Size());
  // The count is stored lowest byte first on every platform: 300 bytes give 2C 01 00 00.
  uint8_t count[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  stream.WriteBuffer(count, 4);
  CopyDataTo(stream);
}

void TSkinCollectionItem::ReadDataStream(TStream& stream) {
  uint8_t c[4];
  stream.ReadBuffer(c, 4);
  int32_t n =
      static_cast<int32_t>(c[0] | (c[1] << 8) | (c[2] << 16) | (static_cast<uint32_t>(c[3]) << 24));
  // Checked before SetSize, so a damaged count cannot ask for a huge buffer.
  if (n < 0 || n > stream.Size() - stream.Position())
    throw platform::EReadError("The stored skin data is damaged: its length runs past its end");
  // Read into a temporary stream first: if ReadBuffer raises, the item still holds its old
  // archive.
  TMemoryStream bytes;
  bytes.SetSize(n);
  if (n > 0) stream.ReadBuffer(bytes.Memory(), n);
  data_.Clear();
  if (n > 0) data_.WriteBuffer(bytes.Memory(), n);
  data_.SetPosition(0);
}

TSkinCollectionItem& TSkinCollection::Add() {
  items_.push_back(std::make_unique<TSkinCollectionItem>(this));
  return *items_.back();
}

TSkinCollectionItem& TSkinCollection::Items(int index) {
  if (index < 0 || index >= Count())
    throw platform::EListError(platform::Format("List index out of bounds (%d)", index));
  return *items_[static_cast<size_t>(index)];
}

void TSkinCollection::Delete(int index) {
  // Called for its range check alone, since erasing at a bad index is undefined.
  Items(index);
  items_.erase(items_.begin() + index);
}

void TSkinCollection::Clear() {
  items_.clear();
}

void TSkinCollection::Assign(TSkinCollection& source) {
  if (&source == this) return;
  Clear();
  for (auto& item : source.items_) Add().Assign(*item);
}

}  // namespace skinning

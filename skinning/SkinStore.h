// A component that keeps several skin archives under names, so a program
// can switch between built-in skins without skin files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace skinning {

class TSkinCollection;

class TSkinCollectionItem : public platform::TObject {
 public:
  explicit TSkinCollectionItem(TSkinCollection* collection);

  const std::string& Name() const { return name_; }
  // Raises platform::Exception when another item of the collection has the
  // name already (letter case counts).
  void SetName(const std::string& value);
  // A handle for a loading dialog: reads "Load Skin", writes are ignored.
  std::string SkinData() const { return "Load Skin"; }
  void SetSkinData(const std::string&) {}
  int32_t DataSize() { return static_cast<int32_t>(data_.Size()); }
  // The archive held by the item.
  platform::TMemoryStream& Data() { return data_; }
  int ID() const { return id_; }
  std::string DisplayName() const { return name_; }

  // Copies the name (without the uniqueness check) and the whole archive.
  void Assign(TSkinCollectionItem& source);
  // Appends the whole archive to Dest, keeping this stream's position.
  void CopyDataTo(platform::TStream& dest);

  // The stored form of "DataStream": a 32-bit byte count, then the bytes.
  void WriteDataStream(platform::TStream& stream);
  // Raises EReadError when the count is negative or runs past the stream.
  void ReadDataStream(platform::TStream& stream);

 private:
  TSkinCollection* collection_;
  int id_;
  std::string name_;
  platform::TMemoryStream data_;
};

class TSkinCollection : public platform::TObject {
 public:
  TSkinCollectionItem& Add();
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index outside the items.
  TSkinCollectionItem& Items(int index);
  void Delete(int index);
  void Clear();
  // Clears, then one new item per source item, assigned from it.
  void Assign(TSkinCollection& source);

 private:
  friend class TSkinCollectionItem;
  std::vector<std::unique_ptr<TSkinCollectionItem>> items_;
  int nextId_ = 0;
};

class TSkinStore : public platform::TObject {
 public:
  TSkinCollection& Store() { return store_; }
  // Copies Value's items; null changes nothing.
  void SetStore(TSkinCollection* value) {
    if (value && value != &store_) store_.Assign(*value);
  }

 private:
  TSkinCollection store_;
};

}  // namespace skinning

// The framework's registry access, kept in one INI-format file per root key
// under $XDG_CONFIG_HOME/QuiltorPro8 (default ~/.config), for instance
// HKEY_CURRENT_USER.ini. A key path ("Software\Varnex\QuiltorPro8", with
// backslashes) is a section name; each value is a line
//   Name=sz:text      a string
//   Name=dword:123    an integer (booleans are stored as 0 / 1)
// with "\\" and "\xHH" escaping the bytes an INI line cannot hold (line
// breaks, "=", blanks at either end). Key names compare without regard to
// case; a key exists when its section or a section below it exists.
//
// Every change replaces the file atomically, and a store changed on disk by
// another process is read again before the next access.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Classes_StringList.h"

namespace platform {

using HKEY = uint32_t;
enum : HKEY {
  HKEY_CLASSES_ROOT = 0x80000000,
  HKEY_CURRENT_USER = 0x80000001,
  HKEY_LOCAL_MACHINE = 0x80000002,
  HKEY_USERS = 0x80000003,
};

enum TRegDataType { rdUnknown, rdString, rdInteger };

namespace registry {
class Store;
}

class TRegistry : public TObject {
 public:
  TRegistry();  // on HKEY_CURRENT_USER
  ~TRegistry() override;

  HKEY RootKey() const { return root_; }
  // Closes the current key; an unknown root raises ERegistryException.
  void SetRootKey(HKEY root);
  // The store file of a root key.
  static std::string StoreFileName(HKEY root);

  // Key is relative to the current key unless it starts with "\". False when
  // the key does not exist (and CanCreate is false) or cannot be created.
  bool OpenKey(const std::string& key, bool canCreate);
  // Writes to a key opened this way raise ERegistryException.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  bool KeyExists(const std::string& key);
  // Deletes the key with everything below it.
  bool DeleteKey(const std::string& key);
  void GetKeyNames(TStrings& strings);  // the subkeys of the current key
  const std::string& CurrentPath() const { return currentPath_; }
  bool HasCurrentKey() const { return hasCurrentKey_; }

  bool ValueExists(const std::string& name);
  TRegDataType GetDataType(const std::string& name);
  bool DeleteValue(const std::string& name);
  void GetValueNames(TStrings& strings);

  // A missing string value reads as empty; a value of another type raises
  // ERegistryException.
  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  // A missing value or a value of another type raises ERegistryException.
  int ReadInteger(const std::string& name);
  void WriteInteger(const std::string& name, int value);
  bool ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
  void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

 private:
  std::string Resolve(const std::string& key) const;
  bool ReadRaw(const std::string& name, TRegDataType& type, std::string& data);
  void WriteRaw(const std::string& name, const std::string& encoded);

  HKEY root_ = HKEY_CURRENT_USER;
  std::shared_ptr<registry::Store> store_;
  std::string currentPath_;
  bool hasCurrentKey_ = false;
  bool readOnly_ = false;
};

}  // namespace platform

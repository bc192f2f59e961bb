/*
 * Keeps a tree of keys and typed values in INI files, one file for each root key, and carries out
 * TRegistry's operations on it. A key is a section named by its full backslash-separated path; a
 * value is an escaped name with a text that starts with its type. TRegistry turns a key into such
 * a path with Resolve, then hands a callback to the Store of its root, which runs it under a lock
 * on contents checked against the file. Values can be read or written only once a key has been
 * opened.
 */
#include "platform/Registry.h"

#include <functional>
#include <map>
#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/IniFiles_p.h"
#include "platform/System.h"

namespace platform {

// --- the store of one root key, shared by every TRegistry of the process

namespace registry {

// One mutex covers the refresh, the callback and the write, so a change starts from the contents
// just checked and no other thread sees it half done. The mutex is not recursive: a callback must
// not call into the same store again.
class Store {
 public:
  explicit Store(std::string path) : path_(std::move(path)) {}

  // Runs Read on the current contents.
  void Read(const std::function<void(const ini::Document&)>& read) {
    std::lock_guard lock(mutex_);
    Refresh();
    read(doc_);
  }

  // Runs Change on a copy of the contents and, when it reports a change,
  // replaces the file with the copy. Raises ERegistryException when the file
  // cannot be written; the stored values are then those of before.
  bool Change(const std::function<bool(ini::Document&)>& change, const std::string& what) {
    std::lock_guard lock(mutex_);
    Refresh();
    // Replacing a file we could not read would lose what it holds.
    if (unreadable_) throw ERegistryException(what);
    ini::Document next = doc_;
    if (!change(next)) return false;
    try {
      ForceDirectories(ExtractFilePath(path_));
      WriteFileAtomic(path_, next.Serialize());
    } catch (const Exception&) {
      // Whatever the failed write left on disk, the next call reads the file again instead of
      // relying on the old stamp.
      loaded_ = false;
      throw ERegistryException(what);
    }
    doc_ = std::move(next);
    // Taken after the write, so that the next Refresh does not parse again what doc_ already
    // holds.
    stamp_ = GetFileStamp(path_);
    return true;
  }

 private:
  // Reads the file again when it is not the one last read (a cheap stat).
  void Refresh() {
    TFileStamp now = GetFileStamp(path_);
    if (loaded_ && now == stamp_) return;
    std::string text;
    // A missing file counts as empty, and Change may create it. One that exists but cannot be read
    // also shows as empty, but there Change refuses to write.
    unreadable_ = now.exists && !ReadWholeFile(path_, text);
    doc_.Parse(unreadable_ ? std::string() : text);
    stamp_ = now;
    loaded_ = true;
  }

  std::mutex mutex_;
  std::string path_;
  ini::Document doc_;
  TFileStamp stamp_;
  bool loaded_ = false;
  bool unreadable_ = false;
};

// Registries on the same path must share one Store, or each would have its own lock and cached
// copy. The map holds weak pointers only: a store lives as long as a registry uses it, and an
// expired slot is filled anew.
std::shared_ptr<Store> StoreFor(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<Store>> stores;
  std::lock_guard lock(mutex);
  auto& slot = stores[path];
  auto store = slot.lock();
  if (!store) {
    store = std::make_shared<Store>(path);
    slot = store;
  }
  return store;
}

}  // namespace registry

namespace {

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
      return "HKEY_USERS";
    default:
      return nullptr;
  }
}

// Value names and texts may hold anything; these bytes would not survive
// an INI line: the escape character, line breaks and other control bytes,
// "=" (in names), and blanks at either end (trimmed by the reader).
std::string Escape(const std::string& s) {
  // A semicolon or opening bracket is escaped at either end too, but kept as it is inside. For
  // example, " a=b" becomes "\x20a\x3Db".
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool edge = (i == 0 || i + 1 == s.size()) && (c == ' ' || c == ';' || c == '[');
    if (c == '\\')
      out += "\\\\";
    else if (c < 0x20 || c == 0x7F || c == '=' || edge)
      out += Format("\\x%02X", c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      // Both backslashes are consumed together; otherwise the second could start an escape of its
      // own, and "\\x41" would give "\A" instead of the text "\x41".
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
               HexDigit(s[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
      i += 3;
    } else {
      // A backslash that starts no complete escape is kept as it stands.
      out += s[i];
    }
  }
  return out;
}

bool StartsWithText(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// The root (empty path) exists even in an empty document. A key also exists when only a deeper one
// has a section: "A\B" makes "A" exist, while "AB" does not, because the prefix compared ends in a
// backslash.
bool KeyExistsIn(const ini::Document& doc, const std::string& path) {
  if (path.empty() || doc.FindSection(path) >= 0) return true;
  for (const std::string& name : doc.SectionNames())
    if (StartsWithText(name, path + "\\")) return true;
  return false;
}

std::string ParentPath(const std::string& path) {
  size_t p = path.rfind('\\');
  return p == std::string::npos ? std::string() : path.substr(0, p);
}

std::string SetDataFailed(const std::string& name) {
  return "Failed to set data for '" + name + "'";
}

}  // namespace

// --- TRegistry

TRegistry::TRegistry() {
  SetRootKey(HKEY_CURRENT_USER);
}

TRegistry::~TRegistry() = default;

std::string TRegistry::StoreFileName(HKEY root) {
  const char* name = RootName(root);
  if (!name) throw ERegistryException(Format("Unknown root key %#x", root));
  return XdgConfigHome() + "/QuiltorPro8/" + name + ".ini";
}

void TRegistry::SetRootKey(HKEY root) {
  // An unknown root throws here, before a member is changed. The open key is closed below because
  // its path belonged to the previous root.
  store_ = registry::StoreFor(StoreFileName(root));
  root_ = root;
  CloseKey();
}

std::string TRegistry::Resolve(const std::string& key) const {
  bool absolute = !key.empty() && key[0] == '\\';
  std::string full = (absolute || !hasCurrentKey_) ? key : currentPath_ + "\\" + key;
  std::string out, part;
  // Runs one step past the end so that the last part is added as well.
  for (size_t i = 0; i <= full.size(); ++i) {
    if (i == full.size() || full[i] == '\\') {
      part = Trim(part);
      if (!part.empty()) out += (out.empty() ? "" : "\\") + part;
      part.clear();
    } else {
      part += full[i];
    }
  }
  return out;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::string path = Resolve(key);
  bool exists = false;
  store_->Read([&](const ini::Document& doc) { exists = KeyExistsIn(doc, path); });
  if (!exists) {
    if (!canCreate) return false;
    try {
      store_->Change(
          [&](ini::Document& doc) {
            doc.EnsureSection(path);
            return true;
          },
          "Failed to create key '" + path + "'");
    } catch (const ERegistryException&) {
      return false;
    }
  }
  // Reached only on success: a failed open leaves the previous key open.
  currentPath_ = path;
  hasCurrentKey_ = true;
  readOnly_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!OpenKey(key, false)) return false;
  // Set after OpenKey, which clears it. WriteRaw then throws and DeleteValue returns false.
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  currentPath_.clear();
  hasCurrentKey_ = false;
  readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string& key) {
  std::string path = Resolve(key);
  bool exists = false;
  store_->Read([&](const ini::Document& doc) { exists = KeyExistsIn(doc, path); });
  return exists;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::string path = Resolve(key);
  if (path.empty()) return false;
  return store_->Change(
      [&](ini::Document& doc) {
        bool removed = false;
        // Takes the key with everything below it. EraseSection stands first in the "or" so that it
        // still runs after an earlier removal.
        for (const std::string& name : doc.SectionNames())
          if (SameText(name, path) || StartsWithText(name, path + "\\"))
            removed = doc.EraseSection(name) || removed;
        // The parent stays even when this key was all that made it exist.
        std::string parent = ParentPath(path);
        if (removed && !KeyExistsIn(doc, parent)) doc.EnsureSection(parent);
        return removed;
      },
      "Failed to delete key '" + path + "'");
}

void TRegistry::GetKeyNames(TStrings& strings) {
  std::string prefix = currentPath_.empty() ? std::string() : currentPath_ + "\\";
  strings.BeginUpdate();
  strings.Clear();
  store_->Read([&](const ini::Document& doc) {
    for (const std::string& name : doc.SectionNames()) {
      // Only names with something after the prefix count, and they are cut at the next backslash.
      // With "A" open, sections "A\B", "A\B\C" and "A\D" give "B" and "D", the repeated "B" being
      // skipped below.
      if (name.size() <= prefix.size() || !StartsWithText(name, prefix)) continue;
      std::string child = name.substr(prefix.size());
      child = child.substr(0, child.find('\\'));
      if (strings.IndexOf(child) < 0) strings.Add(child);
    }
  });
  strings.EndUpdate();
}

// Splits the stored text into type and data: "dword:12" gives rdInteger and "12". A text with no
// known prefix, or "dword:" without a valid number, comes back whole as rdUnknown. When it returns
// false, type and data are untouched.
bool TRegistry::ReadRaw(const std::string& name, TRegDataType& type, std::string& data) {
  if (!hasCurrentKey_) return false;
  std::string raw;
  bool found = false;
  store_->Read(
      [&](const ini::Document& doc) { found = doc.Read(currentPath_, Escape(name), raw); });
  if (!found) return false;
  int v;
  if (raw.starts_with("sz:")) {
    type = rdString;
    data = Unescape(raw.substr(3));
  } else if (raw.starts_with("dword:") && TryStrToInt(raw.substr(6), v)) {
    type = rdInteger;
    data = raw.substr(6);
  } else {
    type = rdUnknown;
    data = raw;
  }
  return true;
}

void TRegistry::WriteRaw(const std::string& name, const std::string& encoded) {
  if (!hasCurrentKey_ || readOnly_) throw ERegistryException(SetDataFailed(name));
  store_->Change(
      [&](ini::Document& doc) {
        doc.Write(currentPath_, Escape(name), encoded);
        return true;
      },
      SetDataFailed(name));
}

bool TRegistry::ValueExists(const std::string& name) {
  TRegDataType type;
  std::string data;
  return ReadRaw(name, type, data);
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  TRegDataType type = rdUnknown;
  std::string data;
  return ReadRaw(name, type, data) ? type : rdUnknown;
}

bool TRegistry::DeleteValue(const std::string& name) {
  // Without a writable key this returns false, but a file that cannot be written still raises
  // ERegistryException.
  if (!hasCurrentKey_ || readOnly_) return false;
  return store_->Change(
      [&](ini::Document& doc) { return doc.DeleteKey(currentPath_, Escape(name)); },
      "Failed to delete value '" + name + "'");
}

void TRegistry::GetValueNames(TStrings& strings) {
  strings.BeginUpdate();
  strings.Clear();
  if (hasCurrentKey_) {
    store_->Read([&](const ini::Document& doc) {
      for (const std::string& key : doc.Keys(currentPath_)) {
        std::string name = Unescape(key);
        if (strings.IndexOf(name) < 0) strings.Add(name);
      }
    });
  }
  strings.EndUpdate();
}

std::string TRegistry::ReadString(const std::string& name) {
  TRegDataType type;
  std::string data;
  // A missing value reads as an empty string, whereas ReadInteger throws for one; a value of
  // another type throws in both.
  if (!ReadRaw(name, type, data)) return std::string();
  if (type != rdString) throw ERegistryException("Invalid data type for '" + name + "'");
  return data;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  WriteRaw(name, "sz:" + Escape(value));
}

int TRegistry::ReadInteger(const std::string& name) {
  TRegDataType type;
  std::string data;
  if (!ReadRaw(name, type, data)) throw ERegistryException("Failed to get data for '" + name + "'");
  if (type != rdInteger) throw ERegistryException("Invalid data type for '" + name + "'");
  // ReadRaw reports rdInteger only after TryStrToInt has accepted this same text.
  return StrToInt(data);
}

void TRegistry::WriteInteger(const std::string& name, int value) {
  WriteRaw(name, "dword:" + IntToStr(value));
}

}  // namespace platform

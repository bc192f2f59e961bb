// INI files with the framework's semantics: section and key names compared
// without regard to case, the first section and the first key of a name win,
// keys and values trimmed of surrounding blanks (inner blanks kept), no
// escaping, comment lines starting with ";". Lines the classes do not
// understand, comments included, are kept when the file is written back.
#pragma once

#include <memory>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/Classes_StringList.h"

namespace platform {

namespace ini {
class Document;
}

class EIniFileException : public Exception {
  using Exception::Exception;
};

class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(std::string fileName);
  ~TCustomIniFile() override;
  const std::string& FileName() const { return fileName_; }

  // A key present with an empty value reads as empty, not as the default.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def);
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  // Decimal or hexadecimal ("$1F", "0x1F"); text that is no integer gives Def.
  int ReadInteger(const std::string& section, const std::string& ident, int def);
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  // Stored as "1" / "0"; any non-zero integer reads as true.
  bool ReadBool(const std::string& section, const std::string& ident, bool def);
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  // "." is the decimal separator; text that is no number gives Def.
  double ReadFloat(const std::string& section, const std::string& ident, double def);
  void WriteFloat(const std::string& section, const std::string& ident, double value);

  // The key names of a section (Strings is cleared first).
  void ReadSection(const std::string& section, TStrings& strings);
  // Every section header in file order, duplicates included.
  void ReadSections(TStrings& strings);
  // The section's "key=value" lines.
  void ReadSectionValues(const std::string& section, TStrings& strings);
  // True when the section holds at least one key, as the framework decides.
  bool SectionExists(const std::string& section);
  bool ValueExists(const std::string& section, const std::string& ident);
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);
  virtual void UpdateFile() = 0;

 protected:
  // Called before every read and after every change.
  virtual void BeforeAccess() {}
  virtual void Changed() {}
  ini::Document& Doc() { return *doc_; }

  std::string fileName_;

 private:
  std::unique_ptr<ini::Document> doc_;
};

// Writes every change through to the file at once (atomically), and reads
// the file again when it changed on disk since it was last read.
class TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(const std::string& fileName);
  void UpdateFile() override {}

 protected:
  void BeforeAccess() override;
  void Changed() override;

 private:
  TFileStamp stamp_;
};

// Keeps the file in memory; changes reach the file only through UpdateFile.
class TMemIniFile : public TCustomIniFile {
 public:
  explicit TMemIniFile(const std::string& fileName);
  // Writes the contents to FileName atomically; raises EIniFileException.
  void UpdateFile() override;
  void Clear();
  // The contents as lines of text, and back (as if read from a file).
  void GetStrings(TStrings& strings);
  void SetStrings(const TStrings& strings);
  // Takes a new file name; with Reload the contents are read from it.
  void Rename(const std::string& fileName, bool reload);
};

}  // namespace platform

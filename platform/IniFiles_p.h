// The INI text model shared by the INI file classes and the registry store.
// It keeps every line of the file (comments, blank lines, lines it does not
// understand) so that writing one value leaves the rest of the file as it was.
#pragma once

#include <string>
#include <vector>

namespace platform::ini {

struct Section {
  std::string name;        // trimmed text between the brackets
  bool hasHeader = false;  // false only for the lines before the first header
  std::vector<std::string> lines;
};

// One "key=value" line split the framework's way: both sides trimmed of
// blanks, the key compared without regard to case. Blank lines, comments
// (";" first) and lines without "=" are not entries.
bool SplitEntry(const std::string& line, std::string& key, std::string& value);

class Document {
 public:
  void Parse(const std::string& text);
  std::string Serialize() const;
  void Clear() { sections_.clear(); }

  // The first section of that name wins; -1 when none.
  int FindSection(const std::string& name) const;
  // Line index of the first entry of Key in section Sec; -1 when none.
  int FindKey(int sec, const std::string& key) const;

  bool Read(const std::string& section, const std::string& key, std::string& value) const;
  void Write(const std::string& section, const std::string& key, const std::string& value);
  // Adds an empty section when none has the name; returns its index.
  int EnsureSection(const std::string& name);
  bool DeleteKey(const std::string& section, const std::string& key);
  // Removes every section of that name (a later duplicate would otherwise
  // surface in its place).
  bool EraseSection(const std::string& name);

  std::vector<std::string> SectionNames() const;  // every header, in file order
  std::vector<std::string> Keys(const std::string& section) const;
  // (key, value) pairs of the first section of that name, in file order.
  std::vector<std::pair<std::string, std::string>> Entries(const std::string& section) const;
  const std::vector<Section>& Sections() const { return sections_; }

 private:
  std::vector<Section> sections_;
};

}  // namespace platform::ini

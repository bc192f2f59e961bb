// Reader of skin definitions: the text is parsed once into its significant
// lines and an index of section headers; lookups walk those lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"

namespace skinning {

class TQuickIni : public platform::TObject {
 public:
  // Replaces the content with the text from the stream's position to its
  // end; a null stream changes nothing.
  void LoadFromStream(platform::TStream* stream);
  void LoadFromText(const std::string& text);
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  // The section names in text order, once per header.
  void ReadSections(std::vector<std::string>& strings) const;

  const std::vector<std::string>& Lines() const { return lines_; }

  int SectionIndex(const std::string& name) const;
  static std::string KeyOf(const std::string& line);
  static std::string ValueOf(const std::string& line, const std::string& key);
  static bool IsSection(const std::string& line);

 private:
  std::vector<std::string> lines_;
  std::vector<std::pair<std::string, int>> sections_;  // header text, line index
};

}  // namespace skinning

// The interface texts of the chosen language file (".lan", INI sections
// "interface", "dynamic", "messages" and "temporary"), by key 1 to 400.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace mosaic {

constexpr int LanguageKeyCount = 400;
// Entry 0 holds nothing; entries 301 to 349 stay empty.
extern std::array<std::string, LanguageKeyCount + 1> LanguageStrings;
// The file name of the language file, without folder and extension.
extern std::string LanguageName;
// Texts of the run-time windows: entry k is language key 350 + k.
extern std::array<std::string, 25> CaptionTexts;
// The language whose file completes a file that lacks keys.
constexpr const char* FallbackLanguage = "English";

// Entry Key of LanguageStrings; empty for a key outside 1 to 400.
const std::string& Lang(int key);

// The section a key is read from; empty for 301 to 349 and keys outside.
const char* LanguageSection(int key);

// Reads File into LanguageStrings, each key from its own section only. A key
// the file lacks (or a file that cannot be read) takes the text of Fallback
// when one is given, else the empty text. Fills the run-time windows' texts
// from keys 350 to 374.
void ReadLanguageStrings(const std::string& file, const std::string& fallback = {});

// The language file of a language in a folder (with its trailing "/").
std::string LanguageFileName(const std::string& folder, const std::string& language);

// One caption that the language file sets on the main window.
struct TCaptionKey {
  int Key;
  const char* Control;
};
// In the order the captions are set.
const std::vector<TCaptionKey>& MainCaptionKeys();

}  // namespace mosaic

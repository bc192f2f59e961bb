/*
 * Parses ini text into trimmed lines and answers lookups by section and key. LoadFromStream passes
 * its bytes to LoadFromText, which rebuilds lines_ and sections_ together, because the section
 * entries are indexes into lines_. ReadString starts at the index SectionIndex finds and walks to
 * the next header; ReadInteger converts what ReadString returns.
 */
#include "skinning/SkinIni.h"

#include "platform/SysUtils.h"

namespace skinning {

using platform::LowerCase;
using platform::Trim;

void TQuickIni::LoadFromStream(platform::TStream* stream) {
  if (!stream) return;
  // A stream already at its end gives an empty text, which still replaces the old content. After a
  // short read the buffer is cut to the bytes that came.
  int64_t left = stream->Size() - stream->Position();
  std::string text(static_cast<size_t>(left > 0 ? left : 0), '\0');
  if (!text.empty()) text.resize(static_cast<size_t>(stream->Read(text.data(), left)));
  LoadFromText(text);
}

void TQuickIni::LoadFromText(const std::string& source) {
  lines_.clear();
  sections_.clear();
  // The text ends at the first zero byte; with none, find gives npos and substr takes everything.
  size_t end = source.find('\0');
  const std::string text = source.substr(0, end);
  auto add = [&](const std::string& raw) {
    std::string line = Trim(raw);
    // Only a semicolon at the start of the trimmed line marks a comment; in "a=1 ; x" it stays
    // part of the value.
    if (line.empty() || line[0] == ';') return;
    lines_.push_back(line);
    if (IsSection(line)) sections_.emplace_back(line, static_cast<int>(lines_.size()) - 1);
  };
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      add(text.substr(start, i - start));
      // A CR LF pair is one break: in "a\r\nb" the break at 1 moves i to 3. A lone CR or LF also
      // ends a line.
      i += (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // The last line may lack a line break.
  if (start < text.size()) add(text.substr(start));
}

bool TQuickIni::IsSection(const std::string& line) {
  std::string t = Trim(line);
  return !t.empty() && t.front() == '[' && t.back() == ']';
}

// Splits at the first equals sign, so "Color = a=b" has the key "color". A line without one has an
// empty key.
std::string TQuickIni::KeyOf(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return {};
  return LowerCase(Trim(line.substr(0, eq)));
}

// The key must come in lower case, since it is compared with KeyOf's result: "Color" never
// matches.
std::string TQuickIni::ValueOf(const std::string& line, const std::string& key) {
  if (line.empty() || key.empty()) return {};
  size_t eq = line.find('=');
  if (eq == std::string::npos || KeyOf(line) != key) return {};
  return Trim(line.substr(eq + 1));
}

int TQuickIni::SectionIndex(const std::string& name) const {
  const std::string header = "[" + name + "]";
  // With repeated headers the first one wins, so ReadString does not see keys under the later
  // ones.
  for (const auto& [text, index] : sections_)
    if (platform::SameText(text, header)) return index;
  return -1;
}

std::string TQuickIni::ReadString(const std::string& section, const std::string& ident,
                                  const std::string& def) const {
  const std::string key = LowerCase(ident);
  if (lines_.empty()) return def;
  int at = SectionIndex(section);
  if (at < 0) return def;
  for (size_t i = static_cast<size_t>(at) + 1; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    if (IsSection(line)) break;
    if (KeyOf(line) == key) {
      std::string value = ValueOf(line, key);
      // The first matching key decides: if its value is empty the default is returned, and later
      // duplicates are not tried.
      return value.empty() ? def : value;
    }
  }
  return def;
}

int32_t TQuickIni::ReadInteger(const std::string& section, const std::string& ident,
                               int32_t def) const {
  std::string text = ReadString(section, ident, "");
  // Rewrites C style hex to the Pascal form: "0x1F" becomes "$1F", which is 31. A bare "0x" has no
  // digits and is passed on unchanged.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = "$" + text.substr(2);
  return platform::StrToIntDef(text, def);
}

void TQuickIni::ReadSections(std::vector<std::string>& strings) const {
  strings.clear();
  for (const auto& entry : sections_) {
    std::string t = Trim(entry.first);
    // IsSection admitted only lines with both brackets, so the length is at least 2 and the
    // subtraction cannot wrap; "[ Main ]" gives "Main".
    strings.push_back(Trim(t.substr(1, t.size() - 2)));
  }
}

}  // namespace skinning

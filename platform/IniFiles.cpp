/*
 * Keeps INI text as an ordered list of sections holding raw lines, so comments, blank lines and
 * unknown text survive an edit and are written back in place. Entries are split from their lines
 * on each lookup rather than stored, and names are compared with SameText. The typed accessors
 * convert to and from strings; those that touch the document first call BeforeAccess, and edits
 * end with Changed. TIniFile uses these two hooks to reload a file whose stamp differs and to
 * write the whole file after an edit. TMemIniFile loads on construction or Rename and saves
 * through UpdateFile.
 */
#include "platform/IniFiles.h"

#include "platform/IniFiles_p.h"

namespace platform {

// --- ini::Document

namespace ini {

namespace {

bool IsHeader(const std::string& trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The text of a line as the framework's line splitting yields it.
std::vector<std::string> SplitLines(const std::string& text) {
  // CR, LF and CR LF each end one line, and a final line break adds no empty line: "a\r\n\nb\n"
  // gives "a", "" and "b".
  std::vector<std::string> lines;
  size_t p = 0, n = text.size();
  while (p < n) {
    size_t start = p;
    while (p < n && text[p] != '\r' && text[p] != '\n') ++p;
    lines.push_back(text.substr(start, p - start));
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
  }
  return lines;
}

}  // namespace

// Splits at the first equals sign, so "a = b = c" gives key "a" and value "b = c". Blank lines,
// lines starting with a semicolon and lines without an equals sign return false and leave both
// outputs untouched.
bool SplitEntry(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

void Document::Parse(const std::string& text) {
  sections_.clear();
  // A section without a header collects the lines before the first header. It is dropped at the
  // end if it stayed empty, so empty text leaves no sections at all.
  sections_.push_back(Section{});
  for (std::string& line : SplitLines(text)) {
    std::string t = Trim(line);
    if (IsHeader(t)) {
      // The brackets and the blanks inside them go, so "[ Main ]" is stored as "Main" and written
      // back as "[Main]".
      sections_.push_back(Section{Trim(t.substr(1, t.size() - 2)), true, {}});
      continue;
    }
    sections_.back().lines.push_back(std::move(line));
  }
  if (sections_.front().lines.empty()) sections_.erase(sections_.begin());
}

std::string Document::Serialize() const {
  std::string out;
  for (const Section& s : sections_) {
    if (s.hasHeader) out += "[" + s.name + "]\n";
    for (const std::string& line : s.lines) out += line + "\n";
  }
  return out;
}

// The first of several sections with the same name wins, so later duplicates are not seen by Read,
// Write or Entries. The headerless section is never returned, even for an empty name.
int Document::FindSection(const std::string& name) const {
  for (size_t i = 0; i < sections_.size(); ++i)
    if (sections_[i].hasHeader && SameText(sections_[i].name, name)) return static_cast<int>(i);
  return -1;
}

int Document::FindKey(int sec, const std::string& key) const {
  // Lets callers pass the result of FindSection straight in, with -1 for a missing section.
  if (sec < 0) return -1;
  const auto& lines = sections_[static_cast<size_t>(sec)].lines;
  std::string k, v;
  for (size_t i = 0; i < lines.size(); ++i)
    if (SplitEntry(lines[i], k, v) && SameText(k, key)) return static_cast<int>(i);
  return -1;
}

bool Document::Read(const std::string& section, const std::string& key, std::string& value) const {
  int sec = FindSection(section);
  int line = FindKey(sec, key);
  if (line < 0) return false;
  std::string k;
  return SplitEntry(sections_[static_cast<size_t>(sec)].lines[static_cast<size_t>(line)], k, value);
}

int Document::EnsureSection(const std::string& name) {
  int sec = FindSection(name);
  if (sec >= 0) return sec;
  // A blank line between sections, as the files the framework writes have.
  if (!sections_.empty()) {
    auto& last = sections_.back().lines;
    // A last section with no lines gets the blank only if it has a header, and one already ending
    // in a blank line gets no second.
    if (last.empty() ? sections_.back().hasHeader : !Trim(last.back()).empty())
      last.push_back(std::string());
  }
  sections_.push_back(Section{name, true, {}});
  return static_cast<int>(sections_.size()) - 1;
}

void Document::Write(const std::string& section, const std::string& key, const std::string& value) {
  int sec = EnsureSection(section);
  // Taken only after EnsureSection, whose push_back can move the sections and would leave an
  // earlier reference dangling.
  auto& lines = sections_[static_cast<size_t>(sec)].lines;
  int line = FindKey(sec, key);
  if (line >= 0) {
    // Keep the key as the file spells it.
    std::string k, v;
    SplitEntry(lines[static_cast<size_t>(line)], k, v);
    // The line is rebuilt without outer blanks: writing 5 over "Size = 3" gives "Size=5".
    lines[static_cast<size_t>(line)] = k + "=" + value;
    return;
  }
  // After the section's last non-blank line, so the blank line before the
  // next header stays where it is.
  size_t at = lines.size();
  while (at > 0 && Trim(lines[at - 1]).empty()) --at;
  // With lines "a=1" and "", at is 1 and the new entry lands between them; a section of blank
  // lines only gets it at the top.
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), key + "=" + value);
}

bool Document::DeleteKey(const std::string& section, const std::string& key) {
  int sec = FindSection(section);
  int line = FindKey(sec, key);
  if (line < 0) return false;
  auto& lines = sections_[static_cast<size_t>(sec)].lines;
  lines.erase(lines.begin() + line);
  return true;
}

bool Document::EraseSection(const std::string& name) {
  size_t before = sections_.size();
  // Unlike the lookups, this removes every section of that name, and the lines before the first
  // header stay.
  std::erase_if(sections_, [&](const Section& s) { return s.hasHeader && SameText(s.name, name); });
  return sections_.size() != before;
}

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& s : sections_)
    if (s.hasHeader) names.push_back(s.name);
  return names;
}

std::vector<std::pair<std::string, std::string>> Document::Entries(
    const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> out;
  int sec = FindSection(section);
  if (sec < 0) return out;
  std::string k, v;
  for (const std::string& line : sections_[static_cast<size_t>(sec)].lines)
    if (SplitEntry(line, k, v)) out.emplace_back(k, v);
  return out;
}

std::vector<std::string> Document::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  for (auto& [k, v] : Entries(section)) keys.push_back(k);
  return keys;
}

}  // namespace ini

// --- TCustomIniFile

TCustomIniFile::TCustomIniFile(std::string fileName)
    : fileName_(std::move(fileName)), doc_(std::make_unique<ini::Document>()) {}

TCustomIniFile::~TCustomIniFile() = default;

std::string TCustomIniFile::ReadString(const std::string& section, const std::string& ident,
                                       const std::string& def) {
  BeforeAccess();
  std::string value;
  // The default stands in for a missing key only; a key with nothing after the equals sign returns
  // an empty string.
  return doc_->Read(section, ident, value) ? value : def;
}

void TCustomIniFile::WriteString(const std::string& section, const std::string& ident,
                                 const std::string& value) {
  BeforeAccess();
  doc_->Write(section, ident, value);
  Changed();
}

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) {
  // A missing key reads as empty text, which does not convert, so it yields the default just as
  // malformed text does.
  return StrToIntDef(ReadString(section, ident, ""), def);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) {
  // Any nonzero integer is true; text that is not an integer, such as "yes", gives the default.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& ident, double def) {
  double v;
  return TryStrToFloat(ReadString(section, ident, ""), v) ? v : def;
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& ident,
                                double value) {
  WriteString(section, ident, FloatToStr(value));
}

void TCustomIniFile::ReadSection(const std::string& section, TStrings& strings) {
  BeforeAccess();
  strings.BeginUpdate();
  strings.Clear();
  for (const std::string& k : doc_->Keys(section)) strings.Add(k);
  strings.EndUpdate();
}

void TCustomIniFile::ReadSections(TStrings& strings) {
  BeforeAccess();
  strings.BeginUpdate();
  strings.Clear();
  for (const std::string& s : doc_->SectionNames()) strings.Add(s);
  strings.EndUpdate();
}

void TCustomIniFile::ReadSectionValues(const std::string& section, TStrings& strings) {
  BeforeAccess();
  strings.BeginUpdate();
  strings.Clear();
  for (auto& [k, v] : doc_->Entries(section)) strings.Add(k + "=" + v);
  strings.EndUpdate();
}

bool TCustomIniFile::SectionExists(const std::string& section) {
  BeforeAccess();
  // Counts entries, not headers: a section holding only comments or blank lines reports false.
  return !doc_->Entries(section).empty();
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) {
  BeforeAccess();
  return doc_->FindKey(doc_->FindSection(section), ident) >= 0;
}

void TCustomIniFile::EraseSection(const std::string& section) {
  BeforeAccess();
  // Nothing removed means no Changed, so a TIniFile does not rewrite its file for it.
  if (doc_->EraseSection(section)) Changed();
}

void TCustomIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  BeforeAccess();
  if (doc_->DeleteKey(section, ident)) Changed();
}

// --- TIniFile

TIniFile::TIniFile(const std::string& fileName) : TCustomIniFile(fileName) {}

void TIniFile::BeforeAccess() {
  // The stamp is taken before the read, so a file changed in between shows a different stamp at
  // the next access and is parsed again.
  TFileStamp now = GetFileStamp(fileName_);
  // A missing file never takes this exit, so the document is emptied at each access until a write
  // creates the file.
  if (now == stamp_ && now.exists) return;
  std::string text;
  Doc().Parse(now.exists && ReadWholeFile(fileName_, text) ? text : std::string());
  stamp_ = now;
}

void TIniFile::Changed() {
  try {
    WriteFileAtomic(fileName_, Doc().Serialize());
  } catch (const Exception& e) {
    // Read the file again next time rather than trust a change that is not on disk.
    stamp_ = TFileStamp{};
    // The writer's words name the file and the system's reason.
    throw EIniFileException(e.Message());
  }
  // Records the stamp of our own write, so the next access does not parse the same text again.
  stamp_ = GetFileStamp(fileName_);
}

// --- TMemIniFile

TMemIniFile::TMemIniFile(const std::string& fileName) : TCustomIniFile(fileName) {
  Rename(fileName, true);
}

void TMemIniFile::UpdateFile() {
  try {
    WriteFileAtomic(fileName_, Doc().Serialize());
  } catch (const Exception& e) {
    throw EIniFileException(e.Message());
  }
}

void TMemIniFile::Clear() {
  Doc().Clear();
}

void TMemIniFile::GetStrings(TStrings& strings) {
  strings.SetText(Doc().Serialize());
}

void TMemIniFile::SetStrings(const TStrings& strings) {
  Doc().Parse(strings.Text());
}

// Without reload the document is kept, and the next UpdateFile writes it under the new name. With
// reload its contents are replaced, by an empty document if the file cannot be read.
void TMemIniFile::Rename(const std::string& fileName, bool reload) {
  fileName_ = fileName;
  if (!reload) return;
  std::string text;
  Doc().Parse(ReadWholeFile(fileName_, text) ? text : std::string());
}

}  // namespace platform

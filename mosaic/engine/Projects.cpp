#include "mosaic/engine/Projects.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "mosaic/engine/MainProgram_Lists.h"
#include "platform/IniFiles.h"
#include "platform/SysUtils.h"

namespace mosaic {

TSettingsSnapshot SettingsSnapshot;

namespace {

// --- reading: every check is made before any slot is taken

[[noreturn]] void Malformed(const std::string& fileName, const std::string& cause) {
  throw EProjectMalformed("The project file " + fileName + " " + cause);
}

// The file's bytes, refusing a file larger than a project file can be
// before anything is allocated for it; the read is bounded as well, in case
// the file grows in between.
std::string ReadBoundedFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw platform::EFOpenError("Cannot open the project file " + fileName);
  std::error_code ec;
  const auto size = std::filesystem::file_size(fileName, ec);
  if (!ec && size > MaxProjectFileSize)
    throw EProjectTooLarge("The project file " + fileName + " is too large to be a project");
  std::string data(MaxProjectFileSize + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) throw platform::EReadError("Cannot read the project file " + fileName);
  data.resize(static_cast<size_t>(in.gcount()));
  if (data.size() > MaxProjectFileSize)
    throw EProjectTooLarge("The project file " + fileName + " is too large to be a project");
  return data;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    const size_t start = p;
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
    lines.push_back(text.substr(start, p - start));
    if (p < text.size() && text[p] == '\r') ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  }
  return lines;
}

bool IsHeader(const std::string& trimmed) {
  return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// The slot a key names ("Var1" .. "Var60", letters in any case, as INI keys
// are compared), or 0 for any other key.
int SlotOfKey(const std::string& key) {
  if (key.size() < 4 || !platform::SameText(key.substr(0, 3), "Var")) return 0;
  for (int slot = 1; slot <= SnapshotSlotCount; ++slot)
    if (key.compare(3, std::string::npos, std::to_string(slot)) == 0) return slot;
  return 0;
}

bool IsColorSlot(int slot) {
  return slot == ssBackColor || slot == ssGridColor;
}

// Reads the project section of a file's text over Current. Without
// RequireSection a file that has no project section passes unchanged.
TSettingsSnapshot ParseProject(const std::string& fileName, const std::string& data,
                               const TSettingsSnapshot& current, bool requireSection) {
  if (data.empty()) Malformed(fileName, "is empty");
  if (data.find('\0') != std::string::npos) Malformed(fileName, "is not a text file");

  TSettingsSnapshot result = current;
  std::array<bool, SnapshotSlotCount + 1> seen{};
  bool inProject = false, projectFound = false, projectDone = false;
  const std::vector<std::string> lines = SplitLines(data);
  const bool endsOpen = data.back() != '\n' && data.back() != '\r';
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string t = platform::Trim(lines[i]);
    if (IsHeader(t)) {
      // The first section of a name is the one read, as INI files go.
      if (inProject) projectDone = true;
      inProject = !projectDone &&
                  platform::SameText(platform::Trim(t.substr(1, t.size() - 2)), ProjectSection);
      projectFound = projectFound || inProject;
      continue;
    }
    if (!inProject || t.empty() || t[0] == ';') continue;
    // The writer ends every line; a last entry without its line end was cut.
    if (endsOpen && i + 1 == lines.size()) Malformed(fileName, "is cut short");
    const size_t eq = t.find('=');
    // A line cut before its "=" is what a truncated file ends with.
    if (eq == std::string::npos) Malformed(fileName, "is damaged or cut short near \"" + t + "\"");
    const std::string key = platform::Trim(t.substr(0, eq));
    const int slot = SlotOfKey(key);
    if (slot == 0 || seen[static_cast<size_t>(slot)]) continue;
    seen[static_cast<size_t>(slot)] = true;
    // Integers as the framework reads them (decimal, or hexadecimal after "$").
    int value = 0;
    if (!platform::TryStrToInt(platform::Trim(t.substr(eq + 1)), value))
      Malformed(fileName, "holds no whole number under \"" + key + "\"");
    // A colour that cannot be decoded would stop a restore half done.
    if (IsColorSlot(slot) && !IsColorCode(value))
      Malformed(fileName, "holds no colour under \"" + key + "\"");
    result[slot] = value;
  }
  if (requireSection && !projectFound) Malformed(fileName, "holds no project settings");
  return result;
}

}  // namespace

TSettingsSnapshot ReadProjectFile(const std::string& fileName, const TSettingsSnapshot& current) {
  return ParseProject(fileName, ReadBoundedFile(fileName), current, true);
}

void WriteProjectFile(const std::string& fileName, const TSettingsSnapshot& snapshot) {
  platform::TMemIniFile ini(std::string{});
  // The other lines of an INI file are kept. A file that cannot be read back
  // as a project (binary, too large, a damaged project section) is replaced
  // whole: keeping its lines would leave a file that still fails to open.
  if (std::filesystem::exists(fileName)) {
    try {
      const std::string data = ReadBoundedFile(fileName);
      ParseProject(fileName, data, TSettingsSnapshot{}, false);
      platform::TStringList lines;
      lines.SetText(data);
      ini.SetStrings(lines);
    } catch (const platform::Exception&) {
      ini.Clear();
    }
  }
  ini.Rename(fileName, false);
  for (int slot = 1; slot <= SnapshotSlotCount; ++slot)
    ini.WriteInteger(ProjectSection, "Var" + std::to_string(slot), snapshot[slot]);
  ini.UpdateFile();
}

std::string ProjectFileName(const std::string& chosen) {
  if (platform::ExtractFileExt(chosen) == ProjectExtension) return chosen;
  return chosen + ProjectExtension;
}

std::string DefaultProjectFile(const std::string& projectsFolder) {
  if (std::filesystem::is_regular_file(projectsFolder + DefaultProjectName))
    return projectsFolder + DefaultProjectName;
  TNameList found;
  SearchFolder(found, projectsFolder, "default.qzt");
  return found.Count() > 0 ? projectsFolder + found.Entry(found.Count()) : std::string();
}

int SnapshotKind(const TSettingsSnapshot& snapshot) {
  int kind = 4;
  for (int k = 1; k <= 3; ++k)
    if (snapshot[ssRadio1 + k - 1] == 1) kind = k;
  return kind;
}

}  // namespace mosaic

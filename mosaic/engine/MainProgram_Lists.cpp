/*
 * Fills bounded, 1-based name lists from folder searches and from numbered registry values. A
 * folder search collects matching regular files, sorts them and only then adds them, so the bound
 * cuts off the end of the name order. Recent sources and the ones a start must skip live side by
 * side under one registry key; the sources are loaded first, because the skip list is filtered
 * against them. StartSourceIndex then picks from both. The library list depends on a finished
 * texture list, from which a fallback library can be written.
 */
#include "mosaic/engine/MainProgram_Lists.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "imaging/io/imagingio_registry.h"
#include "mosaic/engine/Functions32.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

namespace mosaic {

namespace {

char Lower(char c) {
  // std::tolower is undefined for negative values, which a plain char can hold for letters beyond
  // ASCII, hence the unsigned step.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// "*" matches any run of characters; everything else one character, without case.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
  // star is the last "*" met and resume the place in the name where its run currently ends. On a
  // mismatch the run grows by one character and matching restarts just after the star. With "*ab"
  // on "aab", the first "a" matches, "b" fails against the second "a", resume becomes 1, and "ab"
  // then matches to the end.
  size_t n = 0, p = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so a pattern with characters left other than "*" does not match.
  return p == pattern.size();
}

std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

template <class F>
void SearchFolderWhere(TNameList& list, const std::string& folder, const std::string& pattern,
                       F&& keep) {
  // With an error code, a folder that cannot be opened yields no names instead of an exception.
  std::error_code ec;
  std::vector<std::string> found;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    if (MatchesPattern(name, pattern) && keep(name)) found.push_back(std::move(name));
  }
  SortFileNames(found);
  // The bound counts what the list already holds, so a later search into the same list gets only
  // the remaining room.
  for (const std::string& name : found)
    if (list.Names.size() < MaxListEntries) list.Add(name);
}

}  // namespace

bool TNameList::Add(const std::string& name) {
  if (Names.size() >= MaxListEntries || std::find(Names.begin(), Names.end(), name) != Names.end())
    return false;
  Names.push_back(name);
  return true;
}

std::string TNameList::Entry(int index) const {
  // Current stays 1 on an empty list, so asking for the current entry there must give an empty
  // string.
  if (index < 1 || index > Count()) return std::string();
  return Names[index - 1];
}

void SortFileNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = platform::CompareText(a, b);
    // std::sort is not stable; without this second comparison "A.lst" and "a.lst" could come out
    // either way round.
    return c != 0 ? c < 0 : a < b;
  });
}

bool IsPictureFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::vector<std::string> known = imaging::GetReadableExtensions();
  // The extension is compared with its dot and in lower case: "photo.v2.JPG" is looked up as
  // ".jpg".
  return std::find(known.begin(), known.end(), platform::LowerCase(name.substr(dot))) !=
         known.end();
}

void SearchFolder(TNameList& list, const std::string& folder, const std::string& pattern) {
  SearchFolderWhere(list, folder, pattern, [](const std::string&) { return true; });
}

void SearchFolderPictures(TNameList& list, const std::string& folder, const std::string& pattern) {
  SearchFolderWhere(list, folder, pattern, IsPictureFileName);
}

TNameList LoadRecentSources(platform::TRegistry& registry) {
  TNameList sources;
  if (!registry.OpenKey(RecentFilesKey, false)) return sources;
  char name[32];
  for (int i = 1; i <= StoredRecentSources; ++i) {
    std::snprintf(name, sizeof name, "File_%d", i);
    // A gap in the numbers is skipped, not taken as the end, since deleting a missing file's value
    // below leaves one. A source's place in the list can therefore be lower than its value's
    // number.
    if (!registry.ValueExists(name)) continue;
    const std::string path = registry.ReadString(name);
    if (platform::FileExists(path))
      sources.Add(path);
    else
      registry.DeleteValue(name);
  }
  registry.CloseKey();
  return sources;
}

namespace {

constexpr const char* NotAtStartValue = "NotAtStart_%d";

// Values Format_1 .. Format_n of the open key take Names; a list grown
// shorter leaves no entry of the longer one behind.
void WriteNumberedValues(platform::TRegistry& registry, const char* format,
                         const std::vector<std::string>& names) {
  // The format must hold exactly one %d, and the finished name must fit in 32 characters.
  char name[32];
  for (size_t i = 0; i < names.size(); ++i) {
    std::snprintf(name, sizeof name, format, static_cast<int>(i) + 1);
    registry.WriteString(name, names[i]);
  }
  // After five stored values, a list of three rewrites 1 to 3, deletes 4 and 5, and stops at 6.
  for (int i = static_cast<int>(names.size()) + 1;; ++i) {
    std::snprintf(name, sizeof name, format, i);
    if (!registry.ValueExists(name)) break;
    registry.DeleteValue(name);
  }
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> LoadSourcesNotAtStart(platform::TRegistry& registry,
                                               const TNameList& sources) {
  std::vector<std::string> out;
  if (!registry.OpenKey(RecentFilesKey, false)) return out;
  char name[32];
  for (int i = 1; i <= static_cast<int>(MaxListEntries); ++i) {
    std::snprintf(name, sizeof name, NotAtStartValue, i);
    // These values are written without gaps, so the first missing number ends them.
    if (!registry.ValueExists(name)) break;
    const std::string path = registry.ReadString(name);
    if (Holds(sources.Names, path) && !Holds(out, path)) out.push_back(path);
  }
  registry.CloseKey();
  return out;
}

void StoreRecentSources(platform::TRegistry& registry, const TNameList& sources,
                        const std::vector<std::string>& notAtStart) {
  if (!registry.OpenKey(RecentFilesKey, true)) return;
  WriteNumberedValues(registry, "File_%d", sources.Names);
  // Filtering before writing keeps the numbers consecutive, as LoadSourcesNotAtStart needs. With
  // an empty notAtStart, the stored values are deleted from number 1 on.
  std::vector<std::string> listed;
  for (const std::string& path : notAtStart)
    if (Holds(sources.Names, path)) listed.push_back(path);
  WriteNumberedValues(registry, NotAtStartValue, listed);
  registry.CloseKey();
}

int StartSourceIndex(const TNameList& sources, const std::vector<std::string>& notAtStart) {
  for (int i = 1; i <= sources.Count(); ++i)
    if (!Holds(notAtStart, sources.Entry(i))) return i;
  return 0;
}

int PutRecentSource(TNameList& sources, const std::string& path) {
  auto at = std::find(sources.Names.begin(), sources.Names.end(), path);
  // A path already listed keeps its place, and Current is left alone; the caller gets the index to
  // act on.
  if (at != sources.Names.end()) return static_cast<int>(at - sources.Names.begin()) + 1;
  // The last name goes before the insertion, so the list never exceeds its bound.
  if (sources.Names.size() >= MaxListEntries) sources.Names.pop_back();
  sources.Names.insert(sources.Names.begin(), path);
  sources.Current = 1;
  return 0;
}

TNameList BuildMaskList(const std::string& masksFolder) {
  TNameList masks;
  // Names are sorted within each search only, so the three groups stay in this order. Earlier
  // groups also take the room first: 45 "o32_" names leave five places for the rest.
  SearchFolderPictures(masks, masksFolder, "o32_*");
  SearchFolderPictures(masks, masksFolder, "a_*");
  SearchFolderPictures(masks, masksFolder, "b_*");
  return masks;
}

TNameList BuildTextureList(const std::string& texturesFolder) {
  TNameList textures;
  SearchFolderPictures(textures, texturesFolder, "*");
  return textures;
}

void WriteEmergencyLibrary(const std::string& librariesFolder, const std::string& texturesFolder,
                           const TNameList& textures) {
  std::string text;
  // Folder and name are simply joined, here and for the library's path, so both folders must be
  // passed with their trailing separator.
  for (const std::string& name : textures.Names) text += texturesFolder + name + "\r\n";
  platform::WriteFileAtomic(librariesFolder + EmergencyLibraryName, text);
}

TNameList BuildLibraryList(const std::string& librariesFolder, const std::string& texturesFolder,
                           const TNameList& textures) {
  TNameList libraries;
  SearchFolder(libraries, librariesFolder, "*.lst");
  if (libraries.Names.empty() && !textures.Names.empty()) {
    WriteEmergencyLibrary(librariesFolder, texturesFolder, textures);
    // The search is repeated so that the new file, itself a ".lst", enters the list by the usual
    // way. Without textures nothing is written and the list stays empty.
    SearchFolder(libraries, librariesFolder, "*.lst");
  }
  return libraries;
}

TNameList BuildProjectList(const std::string& projectsFolder) {
  TNameList projects;
  SearchFolder(projects, projectsFolder, "*.qzt");
  for (int i = 1; i <= projects.Count(); ++i) {
    std::string lower = projects.Entry(i);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    if (lower == "default.qzt") projects.Current = i;
  }
  return projects;
}

TNameList BuildLanguageList(const std::string& languagesFolder, const std::string& languageName) {
  TNameList languages;
  SearchFolder(languages, languagesFolder, "*.lan");
  for (int i = 1; i <= languages.Count(); ++i)
    if (StripExtension(FileNameOf(languages.Entry(i))) == languageName) {
      languages.Current = i;
      // The first match wins here, unlike the project list, where the last one does.
      break;
    }
  return languages;
}

bool ParseWinView(const std::string& text, TWinView& view) {
  // A short text leaves view untouched; characters beyond the fifth are ignored. "10110" gives on,
  // off, on, on, off, and FormatWinView turns that back into the same text.
  if (text.size() < view.size()) return false;
  for (size_t i = 0; i < view.size(); ++i) view[i] = text[i] == '1';
  return true;
}

std::string FormatWinView(const TWinView& view) {
  std::string text;
  for (bool on : view) text += on ? '1' : '0';
  return text;
}

}  // namespace mosaic

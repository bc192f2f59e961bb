// The name lists the main window fills at start-up (recent sources, masks,
// textures, libraries, projects, languages), the stored visibility of the
// option pages, and the emergency library. Plain values and files; the form
// turns the lists into menus and combo boxes.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace platform {
class TRegistry;
}

namespace mosaic {

// Every list holds at most this many names; further files are not listed.
constexpr size_t MaxListEntries = 50;
// Recent sources are read from these numbered values at start-up.
constexpr int StoredRecentSources = 10;
constexpr const char* RecentFilesKey = "Software\\Varnex\\QuiltorPro8\\Files";
constexpr const char* EmergencyLibraryName = "EmergencyLib.lst";

// A list of names with its 1-based current entry.
struct TNameList {
  std::vector<std::string> Names;
  int Current = 1;
  // Adds Name unless the list is full or holds it already; false then.
  bool Add(const std::string& name);
  int Count() const { return static_cast<int>(Names.size()); }
  // Entry Index (1-based); empty outside the list.
  std::string Entry(int index) const;
};

// Sorts file names by name with letters compared without case, the order
// the folder listings of the data folders gave; names that differ only in
// case keep a fixed order between them.
void SortFileNames(std::vector<std::string>& names);

// Appends to List the files of Folder whose names match Pattern ("*" any
// run of characters, letters compared without case, as the file system of
// the data folders was), in name order, up to the list's bound.
void SearchFolder(TNameList& list, const std::string& folder, const std::string& pattern);
// True when the name ends in the extension of a format the image library
// reads (any case).
bool IsPictureFileName(const std::string& name);
// SearchFolder for the pictures among the names matching Pattern ("a_*").
void SearchFolderPictures(TNameList& list, const std::string& folder, const std::string& pattern);

// The recent sources stored under the Files key: values "File_1" to
// "File_10" whose files exist; the values of missing files are deleted.
TNameList LoadRecentSources(platform::TRegistry& registry);
// The recent sources a start does not begin with (their last load was
// cancelled or refused): the values "NotAtStart_1" .. beside them that name
// one of Sources.
std::vector<std::string> LoadSourcesNotAtStart(platform::TRegistry& registry,
                                               const TNameList& sources);
// Writes "File_1" .. "File_n" for every recent source, and "NotAtStart_1" ..
// for those of NotAtStart that are listed, and deletes the values that
// follow each.
void StoreRecentSources(platform::TRegistry& registry, const TNameList& sources,
                        const std::vector<std::string>& notAtStart = {});
// The recent source a start begins with: the first one not among
// NotAtStart; 0 when there is none.
int StartSourceIndex(const TNameList& sources, const std::vector<std::string>& notAtStart);
// File > New: a path already listed gives its index (1-based); otherwise it
// is put first, the others moving down (the last falls off a full list), and
// 0 is returned.
int PutRecentSource(TNameList& sources, const std::string& path);

TNameList BuildMaskList(const std::string& masksFolder);
TNameList BuildTextureList(const std::string& texturesFolder);
// Writes the emergency library (every texture) when the folder holds no list.
TNameList BuildLibraryList(const std::string& librariesFolder, const std::string& texturesFolder,
                           const TNameList& textures);
// The current project is the last "default.qzt" in any case, else the first.
TNameList BuildProjectList(const std::string& projectsFolder);
// The current language is the one named LanguageName (exact case), else the first.
TNameList BuildLanguageList(const std::string& languagesFolder, const std::string& languageName);
void WriteEmergencyLibrary(const std::string& librariesFolder, const std::string& texturesFolder,
                           const TNameList& textures);

// The option pages Pattern, Special (with Paintbrush), Color, Masks,
// Post-process, as stored in "WinView". False for a missing or short value:
// the pages then stay as the window starts.
using TWinView = std::array<bool, 5>;
bool ParseWinView(const std::string& text, TWinView& view);
std::string FormatWinView(const TWinView& view);

}  // namespace mosaic

// The settings snapshot (every option control of the main window as sixty
// integers) and the project file that stores it: an INI file with the section
// "Project" and the keys "Var1" .. "Var60". Plain values and files; the main
// window reads its controls into a snapshot and puts one back into them
// (MainProgram_Projects.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/SysUtils.h"

namespace mosaic {

constexpr int SnapshotSlotCount = 60;
constexpr const char* ProjectSection = "Project";
constexpr const char* ProjectExtension = ".qzt";
constexpr const char* DefaultProjectName = "Default.qzt";
// A project file is about a kilobyte; anything past this is not one, and is
// refused before it is read into memory.
constexpr uint64_t MaxProjectFileSize = 256 * 1024;

// The slots and what they hold. Check boxes and radio buttons are 1 or 0,
// combo boxes their item index, colours colour codes (ColorToCode). Slots 5
// and 55..60 are never filled.
enum TSnapshotSlot {
  ssCellsizeBar = 1,
  ssCellHeight = 2,
  ssQBar = 3,
  ssDistBar = 4,
  ssVarietyFactor = 6,
  ssRandomBar = 7,
  ssAmountRBar = 8,
  ssShiftPosition = 9,
  ssShapeBar = 10,
  ssColumns = 11,
  ssRows = 12,
  ssShiftMaximum = 13,
  ssRandBox = 14,
  ssAmountBar = 15,
  ssShadeDepthBar = 16,
  ssColzBar = 17,
  ssShadeSizeBar = 18,
  ssHighQBox = 19,
  ssBlendBar = 20,
  ssShadBox = 21,
  ssColBox = 22,
  ssBlendBox = 23,
  ssMaskBox = 24,
  ssOverBox = 25,
  ssGridBox = 26,
  ssMethodBox = 27,
  ssMosaCkBox = 28,
  ssMosBar = 29,
  ssRandSeqBox = 30,
  ssRotMaskBox = 31,
  ssResMaskBox = 32,
  ssAutoBox = 33,
  ssSingleBox = 34,
  ssLumBox = 35,
  ssBackgroundBox = 36,
  ssRadio1 = 37,
  ssRadio2 = 38,
  ssRadio3 = 39,
  ssAngBar1 = 40,
  ssAngBar2 = 41,
  ssAngBar3 = 42,
  ssMaskSizeBar = 43,
  ssTransBar3 = 44,
  ssSizeBar3 = 45,
  ssCircAmountBar = 46,
  ssCircDensityBar = 47,
  ssCircBalanceBar = 48,
  ssCircAngleBar = 49,
  ssAltBox = 50,
  ssBlurBox = 51,
  ssTxtCombo = 52,
  ssBackColor = 53,
  ssGridColor = 54,
};

// Slots 1..60; all zero until a snapshot is taken.
struct TSettingsSnapshot {
  std::array<int, SnapshotSlotCount + 1> Var{};
  int& operator[](int slot) { return Var.at(static_cast<size_t>(slot)); }
  int operator[](int slot) const { return Var.at(static_cast<size_t>(slot)); }
  bool operator==(const TSettingsSnapshot&) const = default;
};

// The snapshot of the last build's start: cell inspection reads the grid of
// that build from it, so saving or opening a project leaves it alone.
extern TSettingsSnapshot SettingsSnapshot;

// A project file that cannot be taken: the message names the file and the cause.
class EProjectFileError : public platform::Exception {
  using Exception::Exception;
};
// Larger than any project file can be.
class EProjectTooLarge : public EProjectFileError {
  using EProjectFileError::EProjectFileError;
};
// Empty, cut short, not text, without the project section, or a value that
// is no integer (or no colour code in the colour slots).
class EProjectMalformed : public EProjectFileError {
  using EProjectFileError::EProjectFileError;
};

// Reads the "Var1".."Var60" keys of the section "Project" of FileName over
// Current: a key the file lacks keeps Current's value. Raises EFOpenError
// when the file cannot be read, EProjectTooLarge or EProjectMalformed when
// it is not a project file; nothing is returned then, so nothing changes.
TSettingsSnapshot ReadProjectFile(const std::string& fileName, const TSettingsSnapshot& current);

// Writes all sixty slots into FileName's section "Project", replacing those
// keys and keeping the file's other lines; the file is replaced atomically.
// A file that is no project file is overwritten whole. Raises
// EIniFileException when it cannot be written.
void WriteProjectFile(const std::string& fileName, const TSettingsSnapshot& snapshot);

// The save dialog's choice with ".qzt" appended unless it ends in exactly ".qzt".
std::string ProjectFileName(const std::string& chosen);

// The default project of a projects folder (ending with "/"): "Default.qzt",
// or else the last file whose lower-case name is "default.qzt"; empty when
// there is none.
std::string DefaultProjectFile(const std::string& projectsFolder);

// Colour codes as ColorToCode makes them: 1RRRGGGBBB in decimal.
inline bool IsColorCode(int code) {
  return code >= 1000000000 && code <= 1999999999;
}

// The kind of mosaic a snapshot selects: 1 rectangular, 2 circle, 3 spiral,
// 4 hexagons. The snapshot has no slot for hexagons: a snapshot with none of
// the other three kinds set was taken with hexagons selected. When several
// are set the last wins, as checking radio buttons in turn leaves it.
int SnapshotKind(const TSettingsSnapshot& snapshot);

}  // namespace mosaic

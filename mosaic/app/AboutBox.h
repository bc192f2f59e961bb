// The about box TForm3: the product picture with the name, version and build
// number over it. Tools > About us (F1) shows or hides it; a click on the
// picture hides it.
#pragma once

#include <string>

#include "platform/Forms.h"

class QLabel;

namespace mosaic {

// The version of this build as its version record gives it ("FileVersion").
constexpr const char* ProgramFileVersion = "8.1.0.83";

// The whole version string, kept from the first ExtractVersion for the run.
extern std::string ProgramVersion;

// "major.minor build N" from a dotted version string: one character each for
// major and minor (the first character, and the one before the second dot)
// and up to three characters after the third dot. A part whose dot is
// missing is left empty.
std::string VersionText(const std::string& version);

class TForm3 : public platform::TForm {
 public:
  TForm3();
  ~TForm3() override;

  void FormCreate(platform::TObject* sender);
  // The window's height leaves only the top panel in view; caption key 159.
  void ShowAbout();
  // Label1 from the program's version record.
  void ExtractVersion();
  // The same from a given version string (empty: no record).
  void ExtractVersionFrom(const std::string& version);
  // Click on the picture: hides the window.
  void FormClose(platform::TObject* sender);

  QWidget* TopPanel = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QWidget* BottomPanel = nullptr;
};

extern TForm3* Form3;

}  // namespace mosaic

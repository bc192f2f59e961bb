// The about box TForm3: the product picture with the name, version and build
// number over it. Tools > About us (F1) shows or hides it; a click on the
// picture, its Close button and Esc hide it.
#pragma once

#include <string>

#include "platform/Forms.h"

class QLabel;
class QPushButton;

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
  // Caption key 159; the box takes the size its texts and button need in
  // the machine's font, at least the picture's 324 x 64.
  void ShowAbout();
  // Label1 from the program's version record.
  void ExtractVersion();
  // The same from a given version string (empty: no record).
  void ExtractVersionFrom(const std::string& version);
  // Click on the picture, Close or Esc: hides the window.
  void FormClose(platform::TObject* sender);

 protected:
  // Esc hides the box.
  void KeyDown(uint16_t& key, platform::TShiftState shift) override;

 public:
  QWidget* TopPanel = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QWidget* BottomPanel = nullptr;
  QPushButton* CloseButton = nullptr;
};

extern TForm3* Form3;

}  // namespace mosaic

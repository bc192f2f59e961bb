// Sets the main window's captions from the language strings, and reads and
// sets the shown text of its controls by name.
#pragma once

#include <string>

#include "mosaic/engine/LanguageRead.h"

class QWidget;

namespace mosaic {

// Sets the captions of MainCaptionKeys on the controls (found by name)
// under Root, refills the tile-matching method list and runs PadCaptions.
void ApplyMainCaptions(QWidget* root);
// The spacing pass: blanks in front of check boxes, radio buttons and
// panels, around group titles.
void PadCaptions(QWidget* root);

// The shown text of a control found by name under Root (button, label,
// group box, menu, menu item or page); empty when there is none.
std::string ControlText(QWidget* root, const char* name);
// Sets it; false when no control has the name.
bool SetControlText(QWidget* root, const char* name, const std::string& text);

}  // namespace mosaic

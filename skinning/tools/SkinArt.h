// Our own skins, drawn in code: every bitmap of a complete skin definition
// and the definition itself, for four looks.
#pragma once

#include <string>
#include <vector>

namespace skinning::art {

// "Flat", "Dark", "Light" and "Shaped" (rounded caption corners cut out of
// the window).
std::vector<std::string> SkinNames();
// Writes skin.ini and its bitmaps into Folder; false for an unknown name.
bool WriteSkin(const std::string& name, const std::string& folder);

}  // namespace skinning::art

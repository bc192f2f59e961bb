// The system's standard icons, as its message boxes show them.
#pragma once

#include <QImage>

namespace platform {

enum TSystemIcon : int {
  siApplication = 0,  // a plain program window
  siHand,             // an error: a red disc with a white cross
  siQuestion,         // a blue disc with a white question mark
  siExclamation,      // a warning: a yellow triangle with a black exclamation mark
  siAsterisk          // information: a blue disc with a white "i"
};

// The icon drawn at Width x Height (ARGB32, transparent around its shape);
// a null image for a size below 1 or an icon the system does not have.
QImage SystemIcon(int icon, int width, int height);

}  // namespace platform

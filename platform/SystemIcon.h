// The system's standard icons, as its message boxes show them: the
// desktop's icon theme's where it has them, else the toolkit's own.
#pragma once

#include <QImage>

namespace platform {

enum TSystemIcon : int {
  siApplication = 0,  // a program (the theme's icon for programs, else a plain file's)
  siHand,             // an error
  siQuestion,         // a question
  siExclamation,      // a warning
  siAsterisk          // information
};

// The icon drawn at Width x Height (ARGB32, transparent around its shape);
// a null image for a size below 1 or an icon the system does not have.
// The icons are the widget application's style's, or the toolkit's plain
// style's in a program without one. Call on the application's thread.
QImage SystemIcon(int icon, int width, int height);

}  // namespace platform

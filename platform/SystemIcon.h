// The system's standard icons, as its message boxes show them: the
// desktop's icon theme's where it has them, else the toolkit's own.
#pragma once

#include <QIcon>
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
// With the window layer linked in (it sets ToolkitStandardIcon) the icons
// are the widget style's, which takes the theme's where it has them; a
// program without windows gets the theme's alone. Call on the
// application's thread.
QImage SystemIcon(int icon, int width, int height);
extern QIcon (*ToolkitStandardIcon)(int icon);

}  // namespace platform

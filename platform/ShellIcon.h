// A file's icon as the desktop shows it: the icon of the file's type in the
// desktop's icon theme.
#pragma once

#include <QImage>
#include <string>

namespace platform {

// The icon of FileName's type (known by its content, else its name), Size
// pixels square with its alpha channel, from the icon theme the desktop
// chose (the system's default theme when none is chosen), the themes it
// inherits and the shared base theme. A null image when no theme holds an
// icon for the type.
QImage ShellFileIcon(const std::string& fileName, int size);

}  // namespace platform

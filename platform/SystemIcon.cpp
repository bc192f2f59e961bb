#include "platform/SystemIcon.h"

#include <QIcon>
#include <QPixmap>

#include "platform/Graphics.h"

namespace platform {

QIcon (*ToolkitStandardIcon)(int icon) = nullptr;

namespace {

// The names icon themes give the system icons (the desktop's common icon
// names); the toolkit's style looks for the same names first.
const char* ThemeName(int icon) {
  switch (icon) {
    case siApplication:
      return "application-x-executable";
    case siHand:
      return "dialog-error";
    case siQuestion:
      return "dialog-question";
    case siExclamation:
      return "dialog-warning";
    default:
      return "dialog-information";
  }
}

}  // namespace

QImage SystemIcon(int icon, int width, int height) {
  if (width < 1 || height < 1 || icon < siApplication || icon > siAsterisk) return {};
  EnsureGuiApplication();
  const QIcon picture =
      ToolkitStandardIcon ? ToolkitStandardIcon(icon) : QIcon::fromTheme(ThemeName(icon));
  // An icon comes no larger than its largest picture: it is stretched to
  // the size asked, as icons are drawn into a rectangle of any shape.
  QImage image = picture.pixmap(QSize(width, height), 1.0).toImage();
  if (image.isNull()) return {};
  if (image.size() != QSize(width, height))
    image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace platform

#include "platform/SystemIcon.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

#include "platform/Graphics.h"

namespace platform {

namespace {

// The widget application's style; a program without one, which draws into
// pictures alone, gets the toolkit's plain style, made once.
QStyle* ToolkitStyle() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return QApplication::style();
  static QStyle* const own = QStyleFactory::create("Fusion");
  return own;
}

}  // namespace

QImage SystemIcon(int icon, int width, int height) {
  if (width < 1 || height < 1 || icon < siApplication || icon > siAsterisk) return {};
  EnsureGuiApplication();
  QStyle* style = ToolkitStyle();
  if (!style) return {};
  QIcon picture;
  switch (icon) {
    case siApplication:
      // The toolkit has no program icon of its own; its file dialogs show a
      // program as a plain file where the theme has no icon for programs.
      picture =
          QIcon::fromTheme("application-x-executable", style->standardIcon(QStyle::SP_FileIcon));
      break;
    case siHand:
      picture = style->standardIcon(QStyle::SP_MessageBoxCritical);
      break;
    case siQuestion:
      picture = style->standardIcon(QStyle::SP_MessageBoxQuestion);
      break;
    case siExclamation:
      picture = style->standardIcon(QStyle::SP_MessageBoxWarning);
      break;
    case siAsterisk:
      picture = style->standardIcon(QStyle::SP_MessageBoxInformation);
      break;
  }
  // An icon comes no larger than its largest picture: it is stretched to
  // the size asked, as icons are drawn into a rectangle of any shape.
  QImage image = picture.pixmap(QSize(width, height), 1.0).toImage();
  if (image.isNull()) return {};
  if (image.size() != QSize(width, height))
    image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace platform

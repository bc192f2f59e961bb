// Kept apart from the drawing helpers so that code drawing without windows
// does not load the widget library.
#include <QWidget>

#include "imaging/core/ieutils_Drawing.h"

namespace imaging {

uintptr_t OwnerWindowHandle(QObject* object) {
  for (; object; object = object->parent())
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->internalWinId();
  return 0;
}

}  // namespace imaging

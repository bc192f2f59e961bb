/*
 * Gives each skin event class its own Qt event number, registered at the first call and the same
 * for the rest of the run.
 */
#include "skinning/SkinEvents.h"

namespace skinning {

QEvent::Type TSkinCaptionButtonQuery::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type TSkinCaptionButtonClicked::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QEvent::Type TSkinTabClosing::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace skinning

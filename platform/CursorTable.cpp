// The screen's cursor table lives apart from the widget code so that a
// program without windows can register cursors without loading widgets.
#include <QCursor>
#include <map>

#include "platform/Cursors.h"

namespace platform {

namespace {

std::map<TCursor, QCursor>& CursorTable() {
  static std::map<TCursor, QCursor> table;
  return table;
}

}  // namespace

void SetScreenCursor(TCursor id, const QCursor& cursor) {
  CursorTable()[id] = cursor;
}

bool HasScreenCursor(TCursor id) {
  return CursorTable().count(id) != 0;
}

const QCursor* FindScreenCursor(TCursor id) {
  const auto it = CursorTable().find(id);
  return it == CursorTable().end() ? nullptr : &it->second;
}

}  // namespace platform

// The framework's cursor numbers and the way a control shows one.
#pragma once

#include <cstdint>

class QCursor;
class QWidget;

namespace platform {

using TCursor = int16_t;
enum : TCursor {
  crDefault = 0,
  crNone = -1,
  crArrow = -2,
  crCross = -3,
  crIBeam = -4,
  crSizeNESW = -6,
  crSizeNS = -7,
  crSizeNWSE = -8,
  crSizeWE = -9,
  crUpArrow = -10,
  crHourGlass = -11,
  crDrag = -12,
  crNoDrop = -13,
  crHSplit = -14,
  crVSplit = -15,
  crMultiDrag = -16,
  crSQLWait = -17,
  crNo = -18,
  crAppStart = -19,
  crHelp = -20,
  crHandPoint = -21,
  crSizeAll = -22,
};

// Shows Cursor over Widget; crDefault gives the widget back its parent's
// cursor. Numbers registered in the screen's cursor table show their
// cursor; unknown numbers show the arrow.
void SetWidgetCursor(QWidget* widget, TCursor cursor);

// The screen's cursor table: components register their own cursors under
// positive numbers. A registration replaces an earlier one.
void SetScreenCursor(TCursor id, const QCursor& cursor);
bool HasScreenCursor(TCursor id);
// The registered cursor of Id, null when none.
const QCursor* FindScreenCursor(TCursor id);

}  // namespace platform

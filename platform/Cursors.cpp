/*
 * Turns a cursor number into a Qt cursor and puts it on a widget. The switch settles the numbers
 * it names before the screen's table is asked, so a cursor registered under one of them, such as
 * crHelp, does not show here. The widget gets what is found at the time of the call; a later
 * registration reaches it only through another call.
 */
#include "platform/Cursors.h"

#include <QCursor>
#include <QWidget>

namespace platform {

void SetWidgetCursor(QWidget* widget, TCursor cursor) {
  if (!widget) return;
  Qt::CursorShape shape;
  switch (cursor) {
    case crDefault:
      // No shape is set here: an explicit arrow would hide the parent's cursor.
      widget->unsetCursor();
      return;
    case crNone:
      shape = Qt::BlankCursor;
      break;
    case crCross:
      shape = Qt::CrossCursor;
      break;
    case crIBeam:
      shape = Qt::IBeamCursor;
      break;
    case crSizeNESW:
      shape = Qt::SizeBDiagCursor;
      break;
    case crSizeNS:
      shape = Qt::SizeVerCursor;
      break;
    case crSizeNWSE:
      shape = Qt::SizeFDiagCursor;
      break;
    case crSizeWE:
      shape = Qt::SizeHorCursor;
      break;
    case crUpArrow:
      shape = Qt::UpArrowCursor;
      break;
    case crHourGlass:
    case crSQLWait:
      shape = Qt::WaitCursor;
      break;
    case crDrag:
    case crMultiDrag:
      shape = Qt::DragCopyCursor;
      break;
    case crNoDrop:
    case crNo:
      shape = Qt::ForbiddenCursor;
      break;
    case crHSplit:
      shape = Qt::SplitHCursor;
      break;
    case crVSplit:
      shape = Qt::SplitVCursor;
      break;
    case crAppStart:
      shape = Qt::BusyCursor;
      break;
    case crHelp:
      shape = Qt::WhatsThisCursor;
      break;
    case crHandPoint:
      shape = Qt::PointingHandCursor;
      break;
    case crSizeAll:
      shape = Qt::SizeAllCursor;
      break;
    // crArrow has no case of its own and ends here, so a cursor registered under -2 replaces the
    // arrow.
    default: {
      if (const QCursor* own = FindScreenCursor(cursor)) {
        widget->setCursor(*own);
        return;
      }
      shape = Qt::ArrowCursor;
      break;
    }
  }
  widget->setCursor(QCursor(shape));
}

}  // namespace platform

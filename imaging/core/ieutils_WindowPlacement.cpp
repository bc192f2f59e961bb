// Kept apart from the drawing helpers: the view's hint boxes draw with those
// in programs that load no widget library.
#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_Startup.h"
#include "platform/Forms.h"

namespace imaging {

using platform::Rect;

void CenterWindowOnMonitor(void* window) {
  if (CenterWindowHook) {
    CenterWindowHook(window);
    return;
  }
  auto* w = static_cast<QWidget*>(window);
  if (!w) return;
  // A program with a main form centres on the monitor the user works on:
  // the active form's, or the main form's while none is active.
  QScreen* screen = nullptr;
  if (QWidget* main = platform::Application.MainForm()) {
    QWidget* active = QApplication::activeWindow();
    screen = (active ? active : main)->screen();
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect g = screen->geometry();
  const QSize size = w->frameGeometry().size();
  const platform::TPoint p =
      CenteredWindowPosition(Rect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height()),
                             size.width(), size.height());
  w->move(p.X, p.Y);
}

}  // namespace imaging

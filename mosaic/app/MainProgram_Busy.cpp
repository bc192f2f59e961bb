// The guards of long operations.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QWidget>

#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"

namespace mosaic {

TBusyGuard::TBusyGuard(TForm1& form, bool& busy) : busy_(busy) {
  busy_ = true;
  QMainWindow* w = form.MainWindow();
  auto widget = [&](const char* name) {
    QWidget* c = w->findChild<QWidget*>(name);
    // The library page may sit in the plain window (Library > New).
    if (!c && PlainWindow) c = PlainWindow->findChild<QWidget*>(name);
    if (c && c->isEnabled()) {
      c->setEnabled(false);
      widgets_.emplace_back(c);
    }
  };
  // The option pages, the source and grid controls beside Start, and the
  // pages that load pictures or libraries. Start stays in reach during a
  // build (a second click is refused), but not while a source, a library or
  // a folder of pictures is read, which a build would need whole.
  for (const char* name :
       {"PageControl2", "Button1", "AmountBar", "CellsizeBar", "Radio1", "Radio2", "Radio3",
        "Radio4", "TabSheet12", "TabSheet3", "BasicPanel", "LibListPanel"})
    widget(name);
  if (&busy != &form.StartBusy) widget("StartBtn");
  // Every menu of the bar, Tools too: the bar shows one state while the
  // operation runs.
  for (const char* name :
       {"File1", "Library1", "View1", "Projects1", "Tools1", "Language1", "Skin1"}) {
    QMenu* m = w->findChild<QMenu*>(name);
    if (m && m->menuAction()->isEnabled()) {
      m->menuAction()->setEnabled(false);
      actions_.emplace_back(m->menuAction());
    }
  }
}

TBusyGuard::~TBusyGuard() {
  for (auto& c : widgets_)
    if (c) c->setEnabled(true);
  for (auto& a : actions_)
    if (a) a->setEnabled(true);
  busy_ = false;
}

TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
  QApplication::restoreOverrideCursor();
}

}  // namespace mosaic

// The guards of long operations.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include "mosaic/app/MainProgram.h"
#include "mosaic/app/XtraComps.h"

namespace mosaic {

namespace {

QWidget* Control(QMainWindow* w, const char* name) {
  QWidget* c = w->findChild<QWidget*>(name);
  // The library page may sit in the plain window (Library > New).
  if (!c && PlainWindow) c = PlainWindow->findChild<QWidget*>(name);
  return c;
}

}  // namespace

TBusyGuard::TBusyGuard(TForm1& form, bool& busy) : TBusyGuard(form, busy, {}) {
  QMainWindow* w = form.MainWindow();
  // The option pages, the source and grid controls beside Start, and the
  // pages that load pictures or libraries. Start stays in reach during a
  // build (a second click is refused), but not while a source, a library or
  // a folder of pictures is read, which a build would need whole.
  for (const char* name :
       {"PageControl2", "Button1", "AmountBar", "CellsizeBar", "Radio1", "Radio2", "Radio3",
        "Radio4", "TabSheet12", "TabSheet3", "BasicPanel", "LibListPanel"})
    Grey(Control(w, name));
  if (&busy != &form.StartBusy) Grey(Control(w, "StartBtn"));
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

TBusyGuard::TBusyGuard(TForm1& form, bool& busy, std::initializer_list<const char*> controls)
    : form_(form), busy_(busy) {
  busy_ = true;
  for (const char* name : controls) Grey(Control(form.MainWindow(), name));
  // The web update keeps apart from every long operation: neither its check
  // nor its download starts inside one, as both run the events until they
  // end and would hold the operation up meanwhile.
  Grey(StatusButton);
  QAction* update = form.MainWindow()->findChild<QAction*>("Webupdate1");
  if (update && update->isEnabled()) {
    update->setEnabled(false);
    actions_.emplace_back(update);
  }
}

void TBusyGuard::Grey(QWidget* c) {
  if (c && c->isEnabled()) {
    c->setEnabled(false);
    widgets_.emplace_back(c);
  }
}

TBusyGuard::~TBusyGuard() {
  for (auto& c : widgets_)
    if (c) c->setEnabled(true);
  for (auto& a : actions_)
    if (a) a->setEnabled(true);
  busy_ = false;
  // The operation may have shown a mosaic or taken it away: the commands
  // on it, and their shortcuts, follow.
  form_.EnableResultCommands();
}

TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
  QApplication::restoreOverrideCursor();
}

}  // namespace mosaic

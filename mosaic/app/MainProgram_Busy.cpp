// The guards of long operations.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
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
  // The option pages, the source and grid controls beside Start (the bars
  // with their captions, which would read as live beside them), and the
  // pages that load pictures or libraries. Start stays in reach during a
  // build (a second click is refused), but not while a source, a library or
  // a folder of pictures is read, which a build would need whole.
  for (const char* name : {"PageControl2", "Button1", "Label4", "AmountLbl", "AmountBar",
                           "CellsizeLbl", "CellsizeBar", "Radio1", "Radio2", "Radio3", "Radio4",
                           "TabSheet12", "TabSheet3", "BasicPanel", "LibListPanel"})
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
  // Input given to the controls while they were greyed is spent on them
  // while they still are: the operation's last step may run no events, and
  // a click on a greyed box that the events had not delivered yet would
  // otherwise reach it once it is enabled again, and act on what the user
  // saw greyed. Only what is queued is delivered: no timer runs, nor
  // anything that waits on a file or a connection.
  try {
    QApplication::processEvents(QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
  } catch (const std::exception& e) {
    // A handler that raised: said as the handlers' failures are, and the
    // guard still ends.
    platform::Application.ShowException(e);
  }
  for (auto& c : widgets_)
    if (c) c->setEnabled(true);
  for (auto& a : actions_)
    if (a) a->setEnabled(true);
  busy_ = false;
  // The operation may have shown a mosaic or taken it away: the commands
  // on it, and their shortcuts, follow.
  form_.EnableResultCommands();
  form_.AskFeedbackIfDue();
}

TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
  QApplication::restoreOverrideCursor();
}

}  // namespace mosaic

#include "platform/Forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>
#include <vector>

#include "platform/Acquisition.h"
#include "platform/System.h"
#include "platform/SystemIcon.h"

namespace platform {

TApplication Application;

// Qt is built without exception support: what a handler raises is handled
// here, before it could unwind through Qt's frames.
// --- TForm

TForm::TForm() : TCustomControl(nullptr) {}

TForm::~TForm() {
  if (Application.MainForm() == this) Application.SetMainForm(nullptr);
  if (modalLoop_) modalLoop_->quit();
}

std::string TForm::Caption() const {
  return windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& caption) {
  setWindowTitle(QString::fromStdString(caption));
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TForm::SetModalResult(TModalResult r) {
  modalResult_ = r;
  if (r != mrNone && modalLoop_) modalLoop_->quit();
}

TModalResult TForm::ShowModal() {
  if (Modal() || isVisible()) throw EInvalidOperation("Cannot make a visible window modal");
  modalResult_ = mrNone;
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  modalLoop_ = &loop;
  struct Restore {
    TForm* f;
    ~Restore() {
      f->modalLoop_ = nullptr;
      f->hide();
      f->setWindowModality(Qt::NonModal);
    }
  } restore{this};
  for (;;) {
    if (modalResult_ == mrNone && !Application.Terminated()) loop.exec();
    if (Application.Terminated()) {
      if (modalResult_ == mrNone) modalResult_ = mrCancel;
      break;
    }
    if (modalResult_ == mrNone) continue;
    // The result closes the form unless OnCloseQuery or OnClose refuse.
    if (!CloseQuery()) {
      modalResult_ = mrNone;
      continue;
    }
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) {
      modalResult_ = mrNone;
      continue;
    }
    if (action == caFree) deleteLater();
    break;
  }
  return modalResult_;
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!e->spontaneous() && !ReshowingAfterFlagChange(this) && OnShow)
    RunHandler([&] { OnShow(this); });
}

void TForm::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (!e->spontaneous() && !ReshowingAfterFlagChange(this) && OnHide)
    RunHandler([&] { OnHide(this); });
}

void TForm::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (Modal()) {
    // The modal loop asks OnCloseQuery and OnClose.
    SetModalResult(mrCancel);
    return;
  }
  bool canClose = false;
  TCloseAction action = caHide;
  RunHandler([&] {
    canClose = CloseQuery();
    if (canClose && OnClose) OnClose(this, action);
  });
  if (!canClose) return;
  switch (action) {
    case caNone:
      return;
    case caMinimize:
      showMinimized();
      return;
    case caHide:
      e->accept();
      break;
    case caFree:
      e->accept();
      deleteLater();
      break;
  }
  if (Application.MainForm() == this) Application.Terminate();
}

void TForm::changeEvent(QEvent* e) {
  TCustomControl::changeEvent(e);
  if (e->type() != QEvent::ActivationChange) return;
  RunHandler([&] {
    if (isActiveWindow()) {
      if (OnActivate) OnActivate(this);
    } else if (OnDeactivate) {
      OnDeactivate(this);
    }
  });
}

// --- TApplication

void TApplication::Run() {
  if (mainForm_ && showMainForm_) mainForm_->Show();
  if (!terminated_ && QCoreApplication::instance()) QCoreApplication::exec();
}

void TApplication::ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TApplication::Terminate() {
  terminated_ = true;
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
}

std::string TApplication::ExeName() const {
  return platform::ExeName();
}

TApplication::TApplication() {
  HandlerExceptionSink = [](const std::exception* e) {
    if (e)
      Application.HandleException(*e);
    else
      Application.HandleUnknownException();
  };
}

void TApplication::HandleException(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  if (OnException)
    OnException(this, e);
  else
    ShowException(e);
}

void TApplication::HandleUnknownException() {
  HandleException(Exception("Unknown exception"));
}

void TApplication::HelpContext(int context) {
  if (!OnHelp || !OnHelp(context))
    throw Exception("No help is found for topic " + std::to_string(context));
}

void TApplication::ShowException(const std::exception& e) {
  std::string message = e.what();
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  if (ShowMessageHook) {
    ShowMessageHook(message);
    return;
  }
  QMessageBox::critical(BoxOwner(), QString::fromStdString(title_),
                        QString::fromStdString(message));
}

// --- GuiApplication

namespace {
QCoreApplication* MakeWidgetApplication(int& argc, char** argv) {
  return new GuiApplication(argc, argv);
}
// With the window layer linked in, the application made on first use is the
// widget one, so forms and controls work wherever pictures are drawn first.
[[maybe_unused]] const bool kWidgetApplication =
    (GuiApplicationFactory = MakeWidgetApplication, true);

// The widget application's style; a program that has made another kind of
// application gets the toolkit's plain style, made once.
QStyle* ToolkitStyle() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return QApplication::style();
  static QStyle* const own = QStyleFactory::create("Fusion");
  return own;
}

QIcon StyleStandardIcon(int icon) {
  QStyle* style = ToolkitStyle();
  if (!style) return {};
  switch (icon) {
    case siApplication:
      // The toolkit has no program icon of its own; its file dialogs show a
      // program as a plain file where the theme has no icon for programs.
      return QIcon::fromTheme("application-x-executable", style->standardIcon(QStyle::SP_FileIcon));
    case siHand:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case siQuestion:
      return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case siExclamation:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    default:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
  }
}

[[maybe_unused]] const bool kStyleIcons = (ToolkitStandardIcon = StyleStandardIcon, true);

QWidget* FindWindow(uintptr_t window) {
  if (window == 0 || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  return QWidget::find(static_cast<WId>(window));
}

[[maybe_unused]] const bool kWindowFunctions =
    (SetWindowFunctions({[](uintptr_t window) { return FindWindow(window) != nullptr; },
                         [](uintptr_t window) {
                           QWidget* w = FindWindow(window);
                           delete w;
                           return w != nullptr;
                         },
                         []() -> uintptr_t {
                           if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
                           const QWidget* w = QApplication::activeWindow();
                           return w ? static_cast<uintptr_t>(w->internalWinId()) : 0;
                         }}),
     true);
}  // namespace

void EnsureWidgetApplication() {
  GuiApplicationFactory = MakeWidgetApplication;
  EnsureGuiApplication();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw Exception("A window needs the widget application, but another one runs");
}

namespace {

// Windows, the newest last: those the user pressed a key or a button in,
// and those that were active.
using TWindowTrail = std::vector<QPointer<QWidget>>;
TWindowTrail actedIn, activated;

// A window of the program's own that can own a box or hold the keys
// (menus, tips and the like cannot).
bool OwnerKind(const QWidget* w) {
  if (!w || !w->isWindow()) return false;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      return true;
  }
}

void Note(TWindowTrail& trail, QWidget* w) {
  if (!OwnerKind(w)) return;
  trail.erase(std::remove_if(trail.begin(), trail.end(),
                             [w](const QPointer<QWidget>& p) { return !p || p == w; }),
              trail.end());
  // A few are enough: only the newest on show is asked for.
  constexpr size_t kept = 16;
  if (trail.size() >= kept) trail.erase(trail.begin());
  trail.emplace_back(w);
}

bool OnShow(const QWidget* w) {
  return w && w->isVisible() && !w->isMinimized();
}

QWidget* NewestOnShow(const TWindowTrail& trail, const QWidget* except = nullptr) {
  for (auto it = trail.rbegin(); it != trail.rend(); ++it)
    if (*it != except && OnShow(*it)) return *it;
  return nullptr;
}

// Counts the windows shown and activated: one shown or activated after
// another went takes the keys itself.
unsigned windowsMet = 0;

// Gone had the keys when it went. Once the events of its going have run
// (a desktop gives the keys to another window on its own, or not at all),
// a program no window of which has them, and that has shown none since,
// gives them to the window that had them before.
void GiveKeysBack(QWidget* gone) {
  QMetaObject::invokeMethod(
      qApp,
      [gone = QPointer<QWidget>(gone), met = windowsMet] {
        if (!gone || gone->isVisible() || met != windowsMet) return;
        const QWidget* active = QApplication::activeWindow();
        if (active && active->isVisible()) return;
        if (QWidget* next = NewestOnShow(activated, gone)) next->activateWindow();
      },
      Qt::QueuedConnection);
}

void NoteWindowEvent(QObject* receiver, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Show:
    case QEvent::Hide:
      break;
    default:
      return;
  }
  auto* w = qobject_cast<QWidget*>(receiver);
  if (!w) return;
  switch (event->type()) {
    case QEvent::WindowActivate:
      if (OwnerKind(w)) ++windowsMet;
      Note(activated, w);
      break;
    case QEvent::Show:
      if (OwnerKind(w)) ++windowsMet;
      break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
      if (event->spontaneous()) Note(actedIn, w->window());
      break;
    default:  // Hide
      // The widget layer lets go of the active window before it tells of
      // the hiding; the window system's focus is still there.
      if (w->isWindow() && w->windowHandle() && QGuiApplication::focusWindow() == w->windowHandle())
        GiveKeysBack(w);
      break;
  }
}

}  // namespace

QWidget* BoxOwner() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  if (QWidget* modal = QApplication::activeModalWidget(); OnShow(modal)) return modal;
  if (QWidget* w = NewestOnShow(actedIn)) return w;
  if (QWidget* active = QApplication::activeWindow(); OnShow(active) && OwnerKind(active))
    return active;
  if (QWidget* w = NewestOnShow(activated)) return w;
  QWidget* main = Application.MainForm();
  return OnShow(main) ? main : nullptr;
}

GuiApplication::GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The application ends with Terminate (closing the main form), not when
  // the last window closes.
  setQuitOnLastWindowClosed(false);
}

bool GuiApplication::notify(QObject* receiver, QEvent* event) {
  NoteWindowEvent(receiver, event);
  try {
    // The last resort for handlers that are not our controls' (connections,
    // event filters); our own catch what they raise before Qt sees it.
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Application.HandleException(e);
  } catch (...) {
    Application.HandleUnknownException();
  }
  return false;
}

}  // namespace platform

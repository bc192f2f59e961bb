// Forms, the application object and the default exception handler.
//
// A program makes a GuiApplication first (it stands for the platform's
// message loop), then uses the framework's Application object:
//   platform::GuiApplication qt(argc, argv);
//   platform::Application.CreateForm<TForm1>();
//   platform::Application.Run();
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <string>

#include "platform/Controls.h"

class QEventLoop;

namespace platform {

using TModalResult = int;
enum : TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
  mrClose = 11,
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

// A top-level window. Closing the main form ends the application.
class TForm : public TCustomControl {
 public:
  TForm();
  ~TForm() override;

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  // Shows the form and runs the event loop until ModalResult is set or the
  // form is closed (which gives mrCancel); the form is hidden again after.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  // On a modal form a result other than mrNone closes it.
  void SetModalResult(TModalResult r);
  // Asks OnCloseQuery and OnClose, then does what OnClose decided.
  void Close() { close(); }
  bool Modal() const { return modalLoop_ != nullptr; }
  // Fires OnCreate; Application.CreateForm calls it after the constructor.
  void DoCreate();

  TNotifyEvent OnCreate, OnShow, OnHide, OnActivate, OnDeactivate, OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  // The default runs OnCloseQuery.
  virtual bool CloseQuery();
  void Paint() override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  TModalResult modalResult_ = mrNone;
  QEventLoop* modalLoop_ = nullptr;
};

class TApplication : public TObject {
 public:
  // Makes itself the sink of what event handlers raise.
  TApplication();
  // Creates a form of class T; the first one made becomes the main form.
  template <class T>
  T* CreateForm() {
    T* form = new T();
    if (!mainForm_) mainForm_ = form;
    form->DoCreate();
    return form;
  }
  TForm* MainForm() const { return mainForm_; }
  void SetMainForm(TForm* form) { mainForm_ = form; }

  // Shows the main form and runs the event loop until Terminate.
  void Run();
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Takes back a Terminate whose loop has ended, so that a loop started
  // after it runs (tests live many programs' lives in one process).
  void ResetTerminated() { terminated_ = false; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);
  std::string ExeName() const;
  bool ShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool s) { showMainForm_ = s; }

  // The default handler: OnException when set, else ShowException; an
  // EAbort is silent.
  void HandleException(const std::exception& e);
  void HandleUnknownException();
  // Shows the message (with a closing period, as the framework adds)
  // through ShowMessageHook, or in a message box titled Title.
  void ShowException(const std::exception& e);

  std::function<void(TObject* sender, const std::exception& e)> OnException;
  // Shows help topic Context and answers true, or answers false when it
  // knows no such topic.
  std::function<bool(int context)> OnHelp;
  // Opens help topic Context through OnHelp; raises when nothing shows it.
  void HelpContext(int context);
  // Replaces the message box (tests capture the text here).
  std::function<void(const std::string& message)> ShowMessageHook;

 private:
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool showMainForm_ = true;
  std::string title_;
};

extern TApplication Application;

// Makes sure the process's application is the widget one (GuiApplication),
// which windows and controls need; raises when another kind already runs.
void EnsureWidgetApplication();

// The window a box the program waits on belongs to, and is opened over: an
// open modal window, else the window on show that the user last pressed a
// key or a mouse button in, else the window active now or last, else the
// main form; null when none is on show. A box without it would open as a
// window of its own, below any window that stays on top.
QWidget* BoxOwner();

// The process's QApplication: an exception that escapes an event handler
// reaches Application.HandleException instead of ending the program. It
// notes where the user works (BoxOwner) and, when the window that has the
// keys goes and the desktop gives them to no window of the program, gives
// them to the one that had them before, as the platform's window manager
// does: else the main window's shortcuts would reach nothing.
class GuiApplication : public QApplication {
 public:
  GuiApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform

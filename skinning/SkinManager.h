// The process's one skin manager: it watches the windows of the GUI thread
// through an application-wide event filter, puts a skinned frame on every
// top-level window and document window (in a document area) that may be
// skinned, installs the skin's style while a
// skin is on, and carries out the skin data components' requests on a
// timer, so a skin never switches inside the caller's event handling.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <string>
#include <vector>

#include "skinning/SkinData.h"

class QMenu;
class QWidget;

namespace skinning {

class TSkinForm;
class TSkinStyle;
class TSkinPopMenu;

// The tag that keeps a window unskinned whatever DisableTag says.
constexpr int NeverSkinTag = 99;

class TSkinManage : public QObject, public TSkinManagerLink {
 public:
  TSkinManage();
  ~TSkinManage() override;

  // ---- what the skin data components ask ----
  void AddSkinData(TSkinData* data) override;
  void RemoveSkinData(TSkinData* data) override;
  void SetCurrentSkinData(TSkinData* data) override { current_ = data; }
  void SkinChanged(TSkinData* data) override;
  void Request(int action, int delayMs) override;
  int State() const override { return state_; }
  void SetState(int state) override { state_ = state; }
  void SetOn(bool on) override { on_ = on; }
  // Watches the application's events (the event filter stands for a hook).
  void InstallHook() override;

  bool On() const { return on_; }
  int PendingAction() const { return timer_.isActive() ? action_ : 0; }
  // Runs the pending action now (the timer's work).
  void TimerTick();

  // Puts a skinned frame on a top-level window or a document window; true
  // when one was put on.
  bool SkinWindow(QWidget* window) override;
  // A widget inside a window that is no document window.
  static bool IsPlainChild(const QWidget* widget);
  // Whether a document window is maximized, as the frames last said. The
  // document windows' frames follow it unless the main skin data keeps
  // their borders (xoMDIChildBorder).
  bool MdiMaximized() const { return mdiMaximized_; }
  void SetMDIMaximized(bool maximized);
  // Sets the flag from the windows: whether a skinned document window, or
  // the active one of a skinned frame, is maximized.
  void SyncMdiMaximized();
  // SkinWindow for a window that is shown, or made and about to be.
  void SkinVisibleForm(QWidget* form);
  // The frame serving the window, or null.
  TSkinForm* FindForm(const QWidget* window) const;
  // Every frame given back, the skin's style removed.
  void FreeAllForms();
  // Gives a popup menu its painter when the skin serves menus of its kind;
  // true when one now serves it.
  bool SkinPopupMenu(QMenu* menu);
  void FreePopupMenus();
  int PopupMenuCount() const;
  int FormCount() const;
  // The skin data serving a window (null when none is registered): one
  // that serves only this window, a dialogs' one for a dialog, the main
  // one, or the first registered.
  TSkinData* FindSkinData(const QWidget* window) const;
  bool MaySkinWindow(const QWidget* window, const std::string& className) const;
  // The class name rules go by: the widget class, or "#32770" for the
  // toolkit's own dialogs (message boxes, file and colour choosers).
  static std::string WindowClassName(const QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PurgeForms();
  void GiveBack(TSkinForm* form);
  void SkinWindows();
  void UpdateStyle();

  QTimer timer_;
  std::vector<QPointer<TSkinForm>> forms_;
  std::vector<QPointer<TSkinPopMenu>> popups_;  // each goes with its menu
  QSet<const QWidget*> attaching_;              // windows whose frame is going on now
  std::vector<TSkinData*> skinData_;
  bool on_ = false;
  bool force_ = false;
  bool mdiMaximized_ = false;
  bool hooked_ = false;
  int state_ = 0;
  int action_ = 0;
  TSkinData* current_ = nullptr;
  TSkinData* main_ = nullptr;
  QPointer<TSkinStyle> style_;
};

// Makes the first loaded skin data component create a TSkinManage; a
// program calls it once at start-up.
void RegisterSkinManager();
// The manager when it is a TSkinManage (null before the first load).
TSkinManage* SkinManage();

}  // namespace skinning

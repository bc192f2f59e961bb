#include "skinning/SkinManager.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QWidget>
#include <algorithm>

#include "platform/Controls.h"
#include "platform/SysUtils.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinPopMenu.h"
#include "skinning/SkinStyle.h"

namespace skinning {

namespace {
std::string Lower(std::string s) {
  return platform::LowerCase(s);
}

bool IsSystemDialog(const std::string& className) {
  const std::string c = Lower(className);
  return c == "#32770" || c == "tmessageform";
}

const QMdiSubWindow* AsMdiChild(const QWidget* w) {
  const auto* child = qobject_cast<const QMdiSubWindow*>(w);
  return child && child->mdiArea() ? child : nullptr;
}

// What the program put in a document window: its form.
const QWidget* MdiChildContent(const QWidget* w) {
  const QMdiSubWindow* child = AsMdiChild(w);
  return child ? child->widget() : nullptr;
}
}  // namespace

TSkinManage::TSkinManage() {
  timer_.setSingleShot(true);
  timer_.setInterval(100);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
}

TSkinManage::~TSkinManage() {
  state_ = 4;
  on_ = false;
  timer_.stop();
  if (hooked_ && qApp) qApp->removeEventFilter(this);
  FreeAllForms();
}

void TSkinManage::InstallHook() {
  if (hooked_ || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  qApp->installEventFilter(this);
  hooked_ = true;
}

void TSkinManage::AddSkinData(TSkinData* data) {
  if (std::find(skinData_.begin(), skinData_.end(), data) != skinData_.end()) return;
  skinData_.push_back(data);
  if (!main_ && data->SkinFormtype() == TSkinFormType::sfMainform) main_ = data;
}

void TSkinManage::RemoveSkinData(TSkinData* data) {
  std::erase(skinData_, data);
  if (current_ == data) current_ = nullptr;
  if (main_ == data) main_ = nullptr;
  // A frame or menu drawn from a skin that goes away would read freed pictures.
  for (auto& f : forms_)
    if (f && f->Data() == data) GiveBack(f);
  std::erase_if(popups_, [data](QPointer<TSkinPopMenu>& p) {
    if (p && p->Data() == data) delete p.data();
    return !p;
  });
  PurgeForms();
  if (forms_.empty()) RemoveSkinStyle();
}

void TSkinManage::SkinChanged(TSkinData* data) {
  // The frames first let go of the pictures of the skin replaced.
  for (auto& f : forms_)
    if (f && f->Data() == data) f->FreeCaptionButtons();
  for (auto& f : forms_)
    if (f && f->Data() == data) f->ApplySkinMetrics();
  for (auto& f : forms_)
    if (f && f->Data() == data) f->ApplySkinChange();
  UpdateStyle();
}

void TSkinManage::SkinVisibleForm(QWidget* form) {
  if (!form || !form->isWindow()) return;
  if (form->isVisible() || form->testAttribute(Qt::WA_WState_Polished)) SkinWindow(form);
}

void TSkinManage::Request(int action, int delayMs) {
  action_ = action;
  timer_.setInterval(delayMs);
  if (state_ != 0) {
    timer_.start();
    return;
  }
  // Before any window was activated the flag alone decides: windows are
  // skinned as they come.
  if (action == srSkinOn) on_ = true;
  if (action == srSkinOff) on_ = false;
  UpdateStyle();
  if (on_) SkinWindows();
}

void TSkinManage::TimerTick() {
  timer_.stop();
  TSkinData* data = current_;
  if (!data) return;
  const bool oneForm = data->SkinFormtype() == TSkinFormType::sfOnlyThisForm;
  const auto reskin = [&](TSkinForm* f) {
    f->FreeCaptionButtons();
    f->ApplySkinMetrics();
    f->ApplySkinChange();
  };
  switch (action_) {
    case srSkinOn:
      on_ = true;
      UpdateStyle();
      force_ = true;
      PurgeForms();
      if (oneForm)
        SkinVisibleForm(data->Owner());
      else
        SkinWindows();
      force_ = false;
      break;
    case srSkinOff:
      on_ = false;
      PurgeForms();
      if (oneForm) {
        // The one window this skin data serves.
        for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
          if (*it && (*it)->Data() == data) {
            GiveBack(*it);
            break;
          }
      } else {
        FreePopupMenus();
        for (auto& f : forms_)
          if (f) GiveBack(f);
      }
      PurgeForms();
      UpdateStyle();
      break;
    case srReskin:
      PurgeForms();
      // A frame that read the skin when it was loaded has nothing to do.
      for (auto& f : forms_)
        if (f && f->Data() == data) {
          if (!f->ReadsCurrentSkin()) reskin(f);
          if (oneForm) break;
        }
      for (auto& p : popups_)
        if (p && p->Data() == data) p->SkinChanged();
      UpdateStyle();
      break;
    default:
      break;
  }
  action_ = 0;
  data->DoSkinChanged();
  current_ = nullptr;
}

void TSkinManage::UpdateStyle() {
  TSkinData* data = main_ ? main_ : (skinData_.empty() ? nullptr : skinData_.front());
  if (on_ && data && !data->SkinEmpty() &&
      qobject_cast<QApplication*>(QCoreApplication::instance())) {
    InstallSkinStyle(data->Skin());
  } else {
    RemoveSkinStyle();
  }
}

void TSkinManage::SkinWindows() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Windows made but not shown yet get their frame too: put on now it needs
  // no hiding and showing again, which a window manager may not follow.
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if ((*it)->isVisible() || (*it)->testAttribute(Qt::WA_WState_Polished)) {
      SkinWindow(*it);
      // Its document windows after the frame.
      for (QMdiSubWindow* child : (*it)->findChildren<QMdiSubWindow*>())
        if (child->window() == *it &&
            (child->isVisible() || child->testAttribute(Qt::WA_WState_Polished)))
          SkinWindow(child);
    }
}

void TSkinManage::GiveBack(TSkinForm* form) {
  form->Detach();
  form->deleteLater();
}

void TSkinManage::PurgeForms() {
  if (state_ == 4) return;
  std::erase_if(forms_, [](const QPointer<TSkinForm>& f) {
    if (f && !f->Attached()) f->deleteLater();
    return !f || !f->Attached();
  });
}

void TSkinManage::FreeAllForms() {
  on_ = false;
  FreePopupMenus();
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (*it) delete it->data();  // gives the window back
  forms_.clear();
  RemoveSkinStyle();
}

bool TSkinManage::SkinPopupMenu(QMenu* menu) {
  if (!on_ || !menu) return false;
  std::erase_if(popups_, [](const QPointer<TSkinPopMenu>& p) { return !p; });
  if (TSkinControl::AttachedPainterOf(menu)) return true;
  TSkinData* data = FindSkinData(menu);
  if (!data || data->SkinEmpty()) return false;
  const uint32_t controls = data->SkinControls();
  bool wanted = false;
  switch (MenuKindOf(menu)) {
    case TMenuKind::Popup:
      wanted = controls & Bit(xcPopupMenu);
      break;
    case TMenuKind::MenuBar:
      wanted = controls & (Bit(xcMainMenu) | Bit(xcMenuItem));
      break;
    case TMenuKind::System:
      wanted = controls & Bit(xcSystemMenu);
      break;
    case TMenuKind::ToolButton:
      if (const QWidget* button = ToolBarButtonOf(menu))
        if (const TSkinForm* form = FindForm(button->window())) wanted = form->SkinsFrame();
      break;
  }
  if (!wanted) return false;
  auto* painter = new TSkinPopMenu(menu);
  painter->Attach(nullptr, data, false);
  if (!painter->IsAttached()) {
    delete painter;
    return false;
  }
  popups_.emplace_back(painter);
  return true;
}

void TSkinManage::FreePopupMenus() {
  for (auto& p : popups_) delete p.data();  // each gives its menu back
  popups_.clear();
}

int TSkinManage::PopupMenuCount() const {
  return static_cast<int>(
      std::count_if(popups_.begin(), popups_.end(), [](const auto& p) { return p; }));
}

int TSkinManage::FormCount() const {
  return static_cast<int>(std::count_if(forms_.begin(), forms_.end(),
                                        [](const auto& f) { return f && f->Attached(); }));
}

TSkinForm* TSkinManage::FindForm(const QWidget* window) const {
  for (const auto& f : forms_)
    if (f && f->Attached() && f->Window() == window) return f;
  return nullptr;
}

std::string TSkinManage::WindowClassName(const QWidget* window) {
  // The toolkit's own dialogs stand where a system's dialogs would.
  if (qobject_cast<const QDialog*>(window)) return "#32770";
  return window->metaObject()->className();
}

TSkinData* TSkinManage::FindSkinData(const QWidget* window) const {
  const QWidget* content = MdiChildContent(window);
  for (auto it = skinData_.rbegin(); it != skinData_.rend(); ++it)
    if ((*it)->SkinFormtype() == TSkinFormType::sfOnlyThisForm &&
        ((*it)->Owner() == window || (content && (*it)->Owner() == content)))
      return *it;
  if (IsSystemDialog(WindowClassName(window)))
    for (auto it = skinData_.rbegin(); it != skinData_.rend(); ++it)
      if ((*it)->SkinFormtype() == TSkinFormType::sfDialog) return *it;
  for (auto it = skinData_.rbegin(); it != skinData_.rend(); ++it)
    if ((*it)->SkinFormtype() == TSkinFormType::sfMainform) return *it;
  return skinData_.empty() ? nullptr : skinData_.front();
}

bool TSkinManage::MaySkinWindow(const QWidget* window, const std::string& className) const {
  bool doSkin = true;
  if (main_) {
    const std::string lower = Lower(className);
    if (!(main_->Options() & Bit(xoPreview)) && lower.find("preview") != std::string::npos)
      doSkin = false;
    if (lower == "tpopupdbtreeview") doSkin = false;
    main_->DoFormSkin(reinterpret_cast<uintptr_t>(window), className, doSkin);
  }
  return doSkin;
}

bool TSkinManage::IsPlainChild(const QWidget* widget) {
  return !widget->isWindow() && !AsMdiChild(widget);
}

bool TSkinManage::SkinWindow(QWidget* window) {
  if (!on_ || !window) return false;
  PurgeForms();
  if (FindForm(window)) return false;
  if (IsPlainChild(window)) return false;
  const bool mdiChild = AsMdiChild(window) != nullptr;
  const Qt::WindowType type = window->windowType();
  if (!mdiChild && type != Qt::Window && type != Qt::Dialog) return false;
  // A window without a caption of its own has no frame to skin.
  const Qt::WindowFlags wanted = platform::WantedWindowFlags(window);
  if ((wanted & Qt::FramelessWindowHint) ||
      ((wanted & Qt::CustomizeWindowHint) && !(wanted & Qt::WindowTitleHint)))
    return false;
  if (window->size().isEmpty() && !mdiChild) return false;
  const QWidget* content = MdiChildContent(window);
  if (platform::TagOf(window) == NeverSkinTag ||
      (content && platform::TagOf(content) == NeverSkinTag))
    return false;
  // A document window goes by the class of the form it holds.
  const std::string className = WindowClassName(content ? content : window);
  if (!MaySkinWindow(window, className)) return false;
  TSkinData* data = FindSkinData(window);
  if (!data || data->SkinEmpty()) return false;
  // Putting the frame on changes the window's flags and so its palette, which
  // polishes other windows (a combo box's list) and comes back here through
  // the event filter. The form joins the list only once it is attached, so a
  // purge in between cannot take it for a dead one and give the frame back
  // later from a window already on screen; nor is the window framed twice.
  if (attaching_.contains(window)) return false;
  auto* form = new TSkinForm(window, data, className);
  form->setParent(this);
  attaching_.insert(window);
  form->Attach();
  attaching_.remove(window);
  if (!form->Attached()) {
    delete form;
    return false;
  }
  forms_.emplace_back(form);
  return true;
}

bool TSkinManage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::WindowActivate && type != QEvent::Polish)
    return false;
  if (!on_ || state_ == 4 || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (auto* menu = qobject_cast<QMenu*>(w)) {
    if (type != QEvent::WindowActivate) SkinPopupMenu(menu);
    return false;
  }
  if (IsPlainChild(w) || platform::ReshowingAfterFlagChange(w) || FindForm(w) ||
      attaching_.contains(w))
    return false;
  if (type == QEvent::Polish) {
    // A window is polished before its first show and before the window
    // system knows it: the frame goes on now, so the window system never
    // sees it with a frame of its own.
    if (!w->isVisible()) SkinWindow(w);
    return false;
  }
  if (type == QEvent::WindowActivate && state_ == 0) state_ = 1;
  // The frame goes on after the show is through: a flag change inside it
  // would hide the window again.
  QPointer<QWidget> guarded = w;
  QMetaObject::invokeMethod(
      this,
      [this, guarded] {
        if (guarded && guarded->isVisible()) SkinWindow(guarded);
      },
      Qt::QueuedConnection);
  return false;
}

void TSkinManage::SetMDIMaximized(bool maximized) {
  if (maximized == mdiMaximized_) return;
  mdiMaximized_ = maximized;
  if (main_ && (main_->Options() & Bit(xoMDIChildBorder))) return;
  for (auto& f : forms_)
    if (f && f->Attached() && f->MdiRole() == 2) f->MdiMaximizedChanged(maximized);
}

void TSkinManage::SyncMdiMaximized() {
  bool maximized = false;
  for (auto& f : forms_)
    if (f && f->Attached() && f->Window())
      maximized = maximized || (f->MdiRole() == 1 && f->IsMdiChildMaximized()) ||
                  (f->MdiRole() == 2 && f->Window()->isMaximized());
  SetMDIMaximized(maximized);
}

// ---- the process's manager --------------------------------------------------------------

void RegisterSkinManager() {
  SetSkinManagerFactory([] { return std::make_unique<TSkinManage>(); });
}

TSkinManage* SkinManage() {
  return dynamic_cast<TSkinManage*>(SkinManager());
}

}  // namespace skinning

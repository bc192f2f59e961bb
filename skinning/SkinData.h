// The skin data component: holds one skin archive, parses it into the skin
// objects and colours that every painter draws from, and switches the skin
// on and off through the process's skin manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/Classes_StringList.h"
#include "platform/Graphics.h"
#include "skinning/SkinData_Objects.h"

#include <QPointer>
#include <QWidget>

namespace skinning {

class TSkinStore;
class TSkinReader;
class TQuickIni;
class TSkinData;

enum class TSkinFormType { sfMainform, sfOnlyThisForm, sfDialog, sfDLL };

// Bit n of SkinControls is member n.
enum TSkinControlType {
  xcMainMenu,
  xcPopupMenu,
  xcMenuItem,
  xcToolbar,
  xcControlbar,
  xcCombo,
  xcCheckBox,
  xcRadioButton,
  xcProgress,
  xcScrollbar,
  xcEdit,
  xcButton,
  xcBitBtn,
  xcSpeedButton,
  xcSpin,
  xcPanel,
  xcGroupBox,
  xcStatusBar,
  xcTab,
  xcTrackBar,
  xcSystemMenu,
  xcFastReport
};
enum TSkinOption {
  xoMDIScrollbar,
  xoMenuMerge,
  xoTransparent,
  xoPreview,
  xoParentBackGround,
  xoNoFocusRect,
  xoToolbarBK,
  xoToolbarButton,
  xoMDIChildBorder,
  xoMenuBG,
  xoFormScrollbar
};
constexpr uint32_t Bit(int member) {
  return 1u << member;
}
constexpr uint32_t DefaultSkinControls = 0x1FFFFB;
constexpr uint32_t DefaultSkinOptions = 0x0048;

// Requests a skin data component hands to the manager.
enum TSkinRequest { srSkinOn = 1, srSkinOff = 2, srReskin = 3 };
constexpr int SkinRequestDelayMs = 250;

// What the skin data component asks of the process's one skin manager. The
// manager registers a factory; until one exists, requests are kept.
class TSkinManagerLink {
 public:
  virtual ~TSkinManagerLink() = default;
  virtual void AddSkinData(TSkinData* data) = 0;
  virtual void RemoveSkinData(TSkinData* data) = 0;
  virtual void SetCurrentSkinData(TSkinData* data) = 0;
  virtual void SkinChanged(TSkinData* data) = 0;
  virtual void Request(int action, int delayMs) = 0;
  virtual int State() const = 0;  // 0 idle, 1 running
  virtual void SetState(int state) = 0;
  virtual void SetOn(bool on) = 0;
  virtual void InstallHook() = 0;
  // Skins one window at once; true when it was.
  virtual bool SkinWindow(QWidget* /*window*/) { return false; }
};
TSkinManagerLink* SkinManager();
// The factory that makes the manager the first time a skin data component
// is loaded; an empty one makes none.
void SetSkinManagerFactory(std::function<std::unique_ptr<TSkinManagerLink>()> factory);
// Drops the manager (unit shut-down; tests).
void DestroySkinManager();

using TOnFormSkin = std::function<void(TSkinData* sender, const std::string& aName, bool& doSkin)>;
// The program's own choice for a control: Sender is the form painter, Form
// the control's container; a painter (a TSkinControl) put into
// SkinnedControl is attached to the control, anything else leaves it as it
// is. Every control of a skinned window is offered.
using TOnSkinControl =
    std::function<void(QObject* sender, TSkinData* skinData, QWidget* form, QWidget* control,
                       const std::string& controlClass, QObject*& skinnedControl)>;
// Around skinning a window: Sender is the program's form (null for a window
// that is not one), Window the window, aName its class name.
using TOnSkinForm = std::function<void(QObject* sender, QWidget* window, const std::string& aName)>;

class TSkinData : public platform::TObject {
 public:
  TSkinData();
  ~TSkinData() override;
  TSkinData(const TSkinData&) = delete;
  TSkinData& operator=(const TSkinData&) = delete;

  // ---- published values ----
  bool Active() const { return active_; }
  void SetActive(bool value);
  int DisableTag() const { return disableTag_; }
  void SetDisableTag(int v) { disableTag_ = v; }
  uint32_t SkinControls() const { return skinControls_; }
  void SetSkinControls(uint32_t v) { skinControls_ = v; }
  uint32_t Options() const { return options_; }
  void SetOptions(uint32_t v) { options_ = v; }
  platform::TStringList& Skin3rd() { return skin3rd_; }
  const std::string& SkinFile() const { return skinFile_; }
  // Loads the file when it exists; a missing file only changes the name.
  void SetSkinFile(const std::string& fileName);
  std::string SkinStore() const { return "(none)"; }
  TSkinFormType SkinFormtype() const { return formType_; }
  void SetSkinFormtype(TSkinFormType t) { formType_ = t; }
  std::string Version() const { return "5.03.07.12"; }
  bool MenuUpdate() const { return menuUpdate_; }
  void SetMenuUpdate(bool v) { menuUpdate_ = v; }
  bool MenuMerge() const { return menuMerge_; }
  void SetMenuMerge(bool v) { menuMerge_ = v; }
  // The form carrying the component: the one window a skin data of type
  // sfOnlyThisForm serves.
  QWidget* Owner() const { return owner_; }
  void SetOwner(QWidget* owner) { owner_ = owner; }

  TOnFormSkin OnFormSkin;
  platform::TNotifyEvent OnSkinChanged;
  TOnSkinControl OnSkinControl;
  TOnSkinForm OnBeforeSkinForm, OnAfterSkinForm;

  // ---- loading ----
  // Loads skin Index of the store and applies it; an index at or beyond the
  // count is ignored, a negative one raises EListError.
  void LoadSkinFromStore(TSkinStore& store, int index);
  // The stored "SkinStream": a 32-bit byte count, then the archive.
  void ReadSkinStream(platform::TStream& stream);
  void WriteSkinStream(platform::TStream& stream);
  // Streaming brackets: between them SetActive only stores its value and a
  // load does not apply; Loaded registers with the manager.
  void BeginLoading() { loading_ = true; }
  void Loaded();
  bool Loading() const { return loading_; }

  // Parses Archive; on success it becomes the skin stream and its definition
  // the current one, and the windows this component serves read it at once
  // (nothing keeps reading the definition it replaced). On any failure
  // (false: a format the reader does not know; an exception: a damaged
  // archive or bitmap) nothing changes.
  bool ParseSkinStream(platform::TMemoryStream& archive);
  void ApplySkin();

  void DoFormSkin(uintptr_t handle, const std::string& className, bool& doSkin);
  void DoSkinChanged() {
    if (OnSkinChanged) OnSkinChanged(this);
  }
  void CaptureAppIcon();

  // ---- what painters read ----
  bool SkinEmpty() const { return skinEmpty_; }
  const TSkinDefinition& Skin() const { return *skin_; }
  // The definition shared: holders keep it alive while it is replaced.
  std::shared_ptr<const TSkinDefinition> SharedSkin() const { return skin_; }
  platform::TMemoryStream& SkinStream() { return skinStream_; }
  TBitmap& AppIcon() { return appIcon_; }
  // The four 16 x 16 system-menu glyphs (restore, maximize, minimize,
  // close), black on white.
  TBitmap& MenuGlyphs() { return menuGlyphs_; }
  bool Painting() const { return painting_; }
  void SetPainting(bool v) { painting_ = v; }
  // A request made while no manager existed (0: none).
  int PendingRequest() const { return pendingRequest_; }

  static void FillDefaultSkin3rd(platform::TStringList& list);

 private:
  void Request(int action);

  bool active_ = false;
  int disableTag_ = 99;
  uint32_t skinControls_ = DefaultSkinControls;
  uint32_t options_ = DefaultSkinOptions;
  platform::TStringList skin3rd_;
  std::string skinFile_;
  TSkinFormType formType_ = TSkinFormType::sfMainform;
  bool menuUpdate_ = true, menuMerge_ = false;
  bool loading_ = false;
  bool skinEmpty_ = true;
  bool painting_ = true;
  int pendingRequest_ = 0;
  platform::TMemoryStream skinStream_;
  std::shared_ptr<TSkinDefinition> skin_;
  QPointer<QWidget> owner_;
  TBitmap appIcon_, menuGlyphs_;
};

// Reads a whole skin definition from an unpacked archive and its ini.
std::unique_ptr<TSkinDefinition> ReadSkin(TSkinReader& reader, const TQuickIni& ini);

// Three decimal numbers red, green, blue separated by any non-digits.
TColor ParseSkinColor(const std::string& text);
// The built-in track images "TRACK" (16 x 4) and "TRACKVERT" (4 x 16).
void LoadBuiltinSkinBitmap(TBitmap& bitmap, const std::string& name);
// The width of a scroll-bar arrow button, as the system reports it.
constexpr int ScrollArrowWidth = 17;

}  // namespace skinning

// The skinned form: a top-level window made frameless, with the skin's
// frame (borders, caption bar, title, caption buttons) painted inside it and
// cut to the shape of the border images. Moving and resizing go through the
// window system's own move and resize requests, from the mouse on the frame
// or from the system menu (which Alt+Space opens from the keyboard); the
// caption buttons and the system menu minimise, maximise, restore and
// close it. Without xcMainMenu in the skin's SkinControls the window keeps
// the window system's frame and only its controls are skinned.
//
// A window holding documents (a frame with a document area, QMdiArea) and
// each document window in the area (QMdiSubWindow) have a skinned form of
// their own. A document window's frame is painted the same way inside the
// area, and moved and sized there by the form itself; maximized it fills
// the area without a frame, and its minimize, restore and close buttons
// show at the right of the frame's menu bar.
#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTimer>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class TForm;
}

class QFont;
class QMdiArea;
class QMdiSubWindow;
class QMenuBar;
class QPainter;
class QShortcut;
class QWidget;

namespace platform {
class TCanvas;
}

namespace skinning {

class TSkinData;
class TSkinControl;
class TDataSkinSysButton;
class TSkinFrameEdge;

// The pieces of the frame; fpMdiButtons is the place in a document frame's
// menu bar where its maximized document window's buttons show.
enum TFramePiece { fpLeft = 1, fpRight = 2, fpTop = 3, fpBottom = 4, fpMdiButtons = 5 };

// The commands of a skinned window's system menu.
enum TSysCommand { scRestore, scMove, scSize, scMinimize, scMaximize, scClose };

// True for the pieces of a skinned window's frame, which are no controls
// of the window's.
bool IsFramePiece(const QWidget* widget);

struct TSkinDefinition;
// The room a skinned window's frame takes round its client area: left,
// caption height, right, bottom (the widths of one frame of the skin's
// border pictures).
QMargins SkinFrameBorders(const TSkinDefinition& skin);

class TSkinForm : public QObject {
 public:
  TSkinForm(QWidget* window, TSkinData* data, std::string className);
  // Gives the window back when it still has the skin.
  ~TSkinForm() override;

  // Skins the window: for a program's form the skin data's OnBeforeSkinForm
  // first, then the frame (when the skin's SkinControls ask for it), the
  // controls, and OnAfterSkinForm.
  void Attach();
  // The window as it was: flags (as the program wants them now), margins,
  // the places of its children and its size.
  void Detach();
  bool Attached() const { return attached_ && window_; }
  // True when the painter draws the window's frame, false when it only
  // skins the window's controls.
  bool SkinsFrame() const { return skinsFrame_; }

  // ---- a skin change, in the manager's two passes ----
  // Frees the caption buttons (they point into the skin they came from).
  void FreeCaptionButtons();
  // Borders and caption buttons from the current skin.
  void ApplySkinMetrics();
  // The changed skin on the window: painters, frame, size, then
  // NotifyFormSkinned.
  void ApplySkinChange();
  // Tells the program the window is skinned (OnAfterSkinForm).
  void NotifyFormSkinned();
  // True when the frame has read the skin data's present definition.
  bool ReadsCurrentSkin() const;

  // ---- the painters of the window's controls ----
  // True when the painter was in the list already.
  bool RegisterPainter(TSkinControl* painter);
  void RemovePainter(TSkinControl* painter);
  // The live painters (those of destroyed controls are gone).
  std::vector<TSkinControl*> Painters() const;

  QWidget* Window() const { return window_; }
  TSkinData* Data() const { return data_; }
  const std::string& ClassName() const { return className_; }
  // Left, caption height, right, bottom (none without the frame).
  QMargins Borders() const { return borders_; }
  // How much wider than its client area a dialog was made for its caption.
  int CaptionWidening() const { return widen_; }

  // ---- caption buttons (window coordinates) ----
  struct CaptionButton {
    TDataSkinSysButton* Object = nullptr;
    QRect Rect;
    bool Visible = false;
    bool Enabled = true;
    int State = 1;  // 1 normal, 2 pressed, 3 hot
  };
  const std::vector<CaptionButton>& CaptionButtons() const { return buttons_; }
  // Works out (and notes) whether button Index shows now.
  bool IsCaptionButtonVisible(int index);
  // The shown button with a non-negative action whose rectangle holds
  // Point (frame coordinates), or -1.
  int CaptionButtonAtPoint(const QPoint& point) const;
  void ExecuteCaptionButton(int index, const QPoint& point);
  // Frame coordinates (the window's own) of a screen point.
  QPoint ScreenToFrame(const QPoint& globalPoint) const;

  // ---- the system menu ----
  // The menu at a screen point. A second call within the double-click time
  // opens no second menu: with a caption button pressed (the window icon
  // clicked twice) it closes the window, otherwise it does nothing.
  void ShowSystemMenuAt(const QPoint& globalPoint);
  QMenu* SystemMenu() const { return systemMenu_; }
  // Carries out a command of the system menu.
  void SystemMenuClick(TSysCommand command);
  // Whether the window may be closed from its system menu.
  bool CanCloseFromSystemMenu() const;
  // Opens the first menu of the window's menu bar, as F10 does; false
  // without a menu bar or a menu in it.
  bool OpenFirstMenu();

  // ---- what the frame pieces ask ----
  void PaintPiece(TFramePiece kind, QPainter& painter, const QRect& windowRect);
  void PieceMousePress(TFramePiece kind, const QPoint& windowPoint, const QPoint& globalPoint,
                       bool left);
  void PieceMouseRelease(const QPoint& windowPoint);
  void PieceMouseMove(const QPoint& windowPoint);
  void PieceDoubleClick(const QPoint& windowPoint);
  void PieceLeave();
  // The font of the caption text.
  QFont CaptionFont() const;

  // ---- windows that hold documents ----
  // 0 an ordinary window, 1 a frame holding documents, 2 a document window.
  int MdiRole() const { return mdiRole_; }
  // A frame's document area (its client), or null.
  QMdiArea* MdiClient() const;
  // True on a frame whose active document window is maximized.
  bool IsMdiChildMaximized() const;
  // Minimize, restore or close for the frame's active document window.
  void SendToActiveMdiChild(TSysCommand command);
  // The manager's flag that a document window is maximized changed: a
  // document window's region goes while it is set and comes back after.
  void MdiMaximizedChanged(bool maximized);
  void RemoveWindowRegion();
  // The frame's menu-bar buttons and its document windows' frames again.
  void RedrawMdiFrame();
  // True while a document window follows the pointer (a drag on its frame,
  // or Move or Size of its system menu).
  bool Dragging() const { return drag_.On; }
  void DragTo(const QPoint& globalPoint);
  // Ends the drag; Keep false puts the window back where it was.
  void EndDrag(bool keep);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AttachForm();
  void AttachHandle();
  void AttachFrame();
  void DetachControlsOnly();
  void DetachAllPainters();
  void DetachFrame();
  void ResizeForSkin();
  void BuildSystemMenu();
  void HoverTick();
  void PlaceEdges();
  void PlaceCaptionButtons();
  // The title in the caption Area (window coordinates) of the caption
  // bar's picture, which Canvas draws on from the area's top-left; notes
  // where it went.
  void DrawTitleText(platform::TCanvas& canvas, const QRect& area);
  void UpdateWindowRegion(bool force);
  void Refresh();
  bool Active() const;
  bool Resizable() const;
  // A system dialog, by its class.
  bool DialogClass() const;
  // The window is framed as a dialog: by its type, or as a system dialog.
  bool DialogFrame() const;
  Qt::Edges EdgesAt(TFramePiece kind, const QPoint& windowPoint) const;
  void ToggleMaximize();
  void ToggleMinimize();
  void RestoreWindow();
  void SetHot(int index);
  void UpdateHoverTimer();
  // The program's form: the window, or a document window's content.
  platform::TForm* ProgramForm() const;

  // Windows that hold documents (SkinForm_Mdi.cpp).
  QMdiSubWindow* MdiChild() const;
  void FindMdiClient();
  void SubclassMdiClient();
  void UnsubclassMdiClient();
  void MdiClientWindowProc(QObject* watched, QEvent* event);
  // Hears each document window's state change, skinned or not.
  void WatchMdiChildren();
  void MdiChildWindowStateChanged();
  void AttachMdiChildFrame();
  void DetachMdiChildFrame();
  // The new skin's borders round the same client.
  void ReframeMdiChild();
  // A document window's frame changes in the normal state, so that the
  // size the area restores it to changes too; after, it is minimized or
  // maximized again and the active one again as it was.
  struct MdiChildState {
    Qt::WindowStates State;
    bool Active = false;
  };
  MdiChildState NormalMdiChild();
  void RestoreMdiChildState(const MdiChildState& was);
  void ApplyMdiChildMargins();
  void MdiChildStateChanged();
  void MdiChildResized();
  // Cuts the document window to its frame's shape once the toolkit has
  // handled its new size (which takes any shape away).
  void QueueMdiChildRegion();
  void MdiChildPress(TFramePiece kind, const QPoint& windowPoint, const QPoint& globalPoint);
  void StartMdiChildDrag(Qt::Edges edges, const QPoint& globalPoint, bool fromMenu);
  QRegion MinimizedMdiChildRegion() const;
  QMenuBar* FrameMenuBar() const;
  void PlaceMdiButtons();
  void ShowMdiButtons(bool show);
  void PaintMdiButtons(QPainter& painter);

  QPointer<QWidget> window_;
  TSkinData* data_;
  std::string className_;
  bool attached_ = false;
  bool skinsFrame_ = false;
  QMargins borders_;
  std::array<QPointer<TSkinFrameEdge>, 4> edges_;
  // The caption buttons point into this definition, which stays alive for
  // them however the skin data replaces its own.
  std::shared_ptr<const TSkinDefinition> buttonSkin_;
  std::vector<CaptionButton> buttons_;
  std::vector<QPointer<TSkinControl>> painters_;
  int hot_ = -1, pressed_ = -1;
  QRect titleRect_;
  QPointer<QMenu> systemMenu_;
  QSize regionSize_;
  QTimer hoverTimer_;
  QElapsedTimer lastSystemMenu_;
  std::array<QPointer<QShortcut>, 2> keys_;  // Alt+Space and F10

  // Windows that hold documents.
  int mdiRole_ = 0;
  QPointer<QMdiArea> mdiClient_;
  QPointer<QMenuBar> mdiMenuBar_;  // where the buttons show
  // What the form watches for the frame, known by address alone: its events
  // may come while it is being destroyed.
  struct {
    const QObject *Viewport = nullptr, *MenuBar = nullptr, *Buttons = nullptr;
  } mdiWatched_;
  QPointer<TSkinFrameEdge> mdiButtons_;  // the menu bar's corner while they show
  QPointer<QWidget> savedCorner_;        // the corner the menu bar had before
  bool savedCornerVisible_ = false;
  bool mdiScrollBarsTaken_ = false;
  int savedScrollBars_[2] = {0, 0};  // the area's policies before
  QMargins savedLayoutMargins_;      // a document window's layout margins
  QMargins mdiBorders_;              // the borders its size was given for
  bool mdiRegionQueued_ = false;
  struct {
    bool On = false, FromMenu = false;
    Qt::Edges Edges;
    QPoint Start;
    QRect Geometry;
  } drag_;

  // What Attach changed, to give back.
  QMargins savedMargins_;
  QMargins wmFrame_;
  bool fixedSize_ = false;
  QSize savedFixedSize_;
  bool shiftedChildren_ = false;
  QPoint shift_;
  int widen_ = 0;
};

}  // namespace skinning

// Windows that hold documents: a frame with a document area (QMdiArea, its
// client) and the document windows (QMdiSubWindow) inside the area. A
// document window's skinned frame lies inside the window as a top-level
// window's does; the form moves and sizes it in the area itself, as no
// window system does that for it. Maximized it fills the area without a
// frame and its minimize, restore and close buttons show at the right end
// of the frame's menu bar, in a place the menu bar keeps free for them as
// it does for a corner widget.
#include <QCursor>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <climits>

#include "platform/Controls.h"
#include "skinning/SkinControl.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/SkinForm_Edge.h"
#include "skinning/SkinManager.h"

namespace skinning {

namespace {

// The area's active document window is maximized (whether or not the frame
// is the active window).
bool CurrentChildMaximized(const QMdiArea* area) {
  const QMdiSubWindow* child = area ? area->currentSubWindow() : nullptr;
  return child && child->isMaximized();
}

TSkinForm* FormOf(const QWidget* window) {
  TSkinManage* manager = SkinManage();
  return manager && window ? manager->FindForm(window) : nullptr;
}

int MinimizedWidth(const QWidget* child) {
  return child->style()->pixelMetric(QStyle::PM_MdiSubWindowMinimizedWidth, nullptr, child);
}

}  // namespace

QMdiSubWindow* TSkinForm::MdiChild() const {
  return mdiRole_ == 2 ? qobject_cast<QMdiSubWindow*>(window_.data()) : nullptr;
}

QMdiArea* TSkinForm::MdiClient() const {
  return mdiClient_;
}

// ---- the frame and its client -------------------------------------------------------

void TSkinForm::FindMdiClient() {
  mdiClient_ = nullptr;
  if (mdiRole_ == 1) mdiRole_ = 0;
  if (!window_) return;
  for (QMdiArea* area : window_->findChildren<QMdiArea*>())
    if (area->window() == window_) {
      mdiClient_ = area;
      mdiRole_ = 1;
      return;
    }
}

QMenuBar* TSkinForm::FrameMenuBar() const {
  if (mdiRole_ != 1 || !window_) return nullptr;
  QMenuBar* bar = nullptr;
  if (auto* main = qobject_cast<QMainWindow*>(window_.data()))
    bar = qobject_cast<QMenuBar*>(main->menuWidget());
  if (!bar && window_->layout()) bar = qobject_cast<QMenuBar*>(window_->layout()->menuBar());
  if (!bar) bar = window_->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  return bar && bar->isVisibleTo(window_) ? bar : nullptr;
}

bool TSkinForm::IsMdiChildMaximized() const {
  return mdiRole_ == 1 && CurrentChildMaximized(mdiClient_);
}

void TSkinForm::SubclassMdiClient() {
  QMdiArea* area = mdiClient_;
  if (!area) return;
  area->installEventFilter(this);
  area->viewport()->installEventFilter(this);
  mdiWatched_.Viewport = area->viewport();
  QObject::connect(area, &QMdiArea::subWindowActivated, this, [this] {
    WatchMdiChildren();
    RedrawMdiFrame();
  });
  WatchMdiChildren();
  // The area shows scroll bars only when the skin asks for them.
  if (skinsFrame_ && !(data_->Options() & Bit(xoMDIScrollbar))) {
    savedScrollBars_[0] = area->horizontalScrollBarPolicy();
    savedScrollBars_[1] = area->verticalScrollBarPolicy();
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mdiScrollBarsTaken_ = true;
  }
  if (skinsFrame_) {
    mdiMenuBar_ = FrameMenuBar();
    mdiWatched_.MenuBar = mdiMenuBar_;
    if (mdiMenuBar_) mdiMenuBar_->installEventFilter(this);
  }
  PlaceMdiButtons();
}

void TSkinForm::UnsubclassMdiClient() {
  // A frame that goes takes its maximized document's part of the flag along.
  if (mdiRole_ == 1)
    if (TSkinManage* manager = SkinManage()) manager->SyncMdiMaximized();
  ShowMdiButtons(false);
  delete mdiButtons_.data();
  if (mdiMenuBar_) mdiMenuBar_->removeEventFilter(this);
  mdiMenuBar_ = nullptr;
  mdiWatched_ = {};
  if (QMdiArea* area = mdiClient_) {
    area->removeEventFilter(this);
    area->viewport()->removeEventFilter(this);
    QObject::disconnect(area, nullptr, this, nullptr);
    for (QMdiSubWindow* child : area->subWindowList())
      QObject::disconnect(child, nullptr, this, nullptr);
    if (mdiScrollBarsTaken_) {
      area->setHorizontalScrollBarPolicy(static_cast<Qt::ScrollBarPolicy>(savedScrollBars_[0]));
      area->setVerticalScrollBarPolicy(static_cast<Qt::ScrollBarPolicy>(savedScrollBars_[1]));
    }
  }
  mdiScrollBarsTaken_ = false;
}

void TSkinForm::MdiClientWindowProc(QObject* watched, QEvent* event) {
  if (mdiRole_ != 1 || !attached_) return;
  const QEvent::Type type = event->type();
  if (watched == mdiWatched_.Viewport && type == QEvent::ChildAdded) {
    // A document window is whole once the event that adds it is through.
    QMetaObject::invokeMethod(
        this, [this] { WatchMdiChildren(); }, Qt::QueuedConnection);
    return;
  }
  if (watched == mdiWatched_.Viewport && type == QEvent::ChildRemoved) {
    // A document window went: the flag follows the one active now, once
    // the area has chosen it.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!attached_) return;
          if (TSkinManage* manager = SkinManage()) manager->SyncMdiMaximized();
          RedrawMdiFrame();
        },
        Qt::QueuedConnection);
    return;
  }
  if (watched == mdiWatched_.MenuBar && (type == QEvent::Resize || type == QEvent::Move ||
                                         type == QEvent::Show || type == QEvent::Hide)) {
    PlaceMdiButtons();
    return;
  }
  if (watched == mdiWatched_.Buttons && (type == QEvent::Move || type == QEvent::Resize)) {
    PlaceCaptionButtons();
    mdiButtons_->update();
  }
}

void TSkinForm::WatchMdiChildren() {
  if (!mdiClient_ || !attached_) return;
  for (QMdiSubWindow* child : mdiClient_->subWindowList())
    QObject::connect(child, &QMdiSubWindow::windowStateChanged, this,
                     &TSkinForm::MdiChildWindowStateChanged, Qt::UniqueConnection);
}

void TSkinForm::MdiChildWindowStateChanged() {
  if (mdiRole_ != 1 || !attached_) return;
  if (TSkinManage* manager = SkinManage()) manager->SyncMdiMaximized();
  RedrawMdiFrame();
}

void TSkinForm::RedrawMdiFrame() {
  if (mdiRole_ != 1 || !attached_) return;
  PlaceMdiButtons();
  Refresh();
  if (!mdiClient_) return;
  for (QMdiSubWindow* child : mdiClient_->subWindowList())
    if (TSkinForm* form = FormOf(child)) {
      form->UpdateHoverTimer();
      form->Refresh();
    }
}

void TSkinForm::SendToActiveMdiChild(TSysCommand command) {
  QMdiSubWindow* child = mdiRole_ == 1 && mdiClient_ ? mdiClient_->currentSubWindow() : nullptr;
  if (!child) return;
  if (TSkinForm* form = FormOf(child)) {
    form->SystemMenuClick(command);
    return;
  }
  QPointer<QMdiSubWindow> guarded = child;
  QMetaObject::invokeMethod(
      this,
      [guarded, command] {
        if (!guarded) return;
        if (command == scMinimize) guarded->showMinimized();
        if (command == scRestore) guarded->showNormal();
        if (command == scClose) guarded->close();
      },
      Qt::QueuedConnection);
}

// ---- the buttons of a maximized document window in the frame's menu bar ----------------

void TSkinForm::PlaceMdiButtons() {
  if (mdiRole_ != 1 || !attached_ || !skinsFrame_ || !window_) return;
  PlaceCaptionButtons();
  int left = INT_MAX, right = INT_MIN;
  for (const CaptionButton& c : buttons_)
    if (c.Visible && c.Object->Visibility == 100 && !c.Object->Bitmap.Empty()) {
      left = std::min(left, c.Rect.left());
      right = std::max(right, c.Rect.right() + 1);
    }
  QMenuBar* bar = FrameMenuBar();
  const bool show = bar && left != INT_MAX;
  if (show) {
    if (!mdiButtons_) {
      mdiButtons_ = new TSkinFrameEdge(bar, this, fpMdiButtons);
      mdiButtons_->hide();
      mdiButtons_->installEventFilter(this);
      mdiWatched_.Buttons = mdiButtons_;
    }
    // A right-to-left bar lays its menus up to the place less its margin;
    // they end five pixels short of the buttons.
    const int gap = bar->isRightToLeft()
                        ? bar->style()->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, bar) + 5
                        : 0;
    const QSize wanted(right - left + gap, bar->height());
    if (mdiButtons_->Wanted != wanted) {
      mdiButtons_->Wanted = wanted;
      mdiButtons_->updateGeometry();
    }
  }
  ShowMdiButtons(show);
}

void TSkinForm::ShowMdiButtons(bool show) {
  QMenuBar* bar = mdiButtons_ ? qobject_cast<QMenuBar*>(mdiButtons_->parentWidget()) : nullptr;
  if (!bar) return;
  // The corner at the right end, which a right-to-left bar calls its left.
  const Qt::Corner corner = bar->isRightToLeft() ? Qt::TopLeftCorner : Qt::TopRightCorner;
  const Qt::Corner other = corner == Qt::TopLeftCorner ? Qt::TopRightCorner : Qt::TopLeftCorner;
  if (bar->cornerWidget(other) == mdiButtons_) bar->setCornerWidget(savedCorner_, other);
  if (show) {
    if (bar->cornerWidget(corner) != mdiButtons_) {
      // The program's own corner widget steps aside meanwhile.
      savedCorner_ = bar->cornerWidget(corner);
      savedCornerVisible_ = savedCorner_ && savedCorner_->isVisibleTo(bar);
      if (savedCorner_) savedCorner_->hide();
      bar->setCornerWidget(mdiButtons_, corner);
    }
    mdiButtons_->show();
    return;
  }
  if (bar->cornerWidget(corner) == mdiButtons_) {
    bar->setCornerWidget(savedCorner_, corner);
    if (savedCorner_ && savedCornerVisible_) savedCorner_->show();
  }
  savedCorner_ = nullptr;
  mdiButtons_->hide();
}

void TSkinForm::PaintMdiButtons(QPainter& painter) {
  for (const CaptionButton& c : buttons_) {
    const TDataSkinSysButton& b = *c.Object;
    if (!c.Visible || b.Visibility != 100 || b.Bitmap.Empty()) continue;
    const int frames = std::max(1, b.Frame);
    // Their hot look is the fourth frame.
    int frame = c.State == 3 ? 4 : c.State;
    if (!c.Enabled) frame = frames > 3 ? 4 : 1;
    DrawSkinFrame(painter, c.Rect, b.Bitmap, {0, 0, 0, 0}, frames, frame, false, true);
  }
}

// ---- a document window ----------------------------------------------------------------

TSkinForm::MdiChildState TSkinForm::NormalMdiChild() {
  QMdiSubWindow* child = MdiChild();
  QMdiArea* area = child->mdiArea();
  const MdiChildState was{child->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized),
                          area && area->currentSubWindow() == child};
  if (was.State) child->showNormal();
  return was;
}

void TSkinForm::RestoreMdiChildState(const MdiChildState& was) {
  QMdiSubWindow* child = MdiChild();
  if (was.State & Qt::WindowMinimized) child->showMinimized();
  if (was.State & Qt::WindowMaximized) {
    // The document windows lose their shape before this one fills the area.
    if (TSkinManage* manager = SkinManage(); manager && attached_) manager->SetMDIMaximized(true);
    child->showMaximized();
  }
  QMdiArea* area = child->mdiArea();
  if (was.Active && area && area->currentSubWindow() != child) area->setActiveSubWindow(child);
}

void TSkinForm::AttachMdiChildFrame() {
  QMdiSubWindow* child = MdiChild();
  const MdiChildState was = NormalMdiChild();
  const QRect before = child->geometry();
  const QMargins own = child->contentsMargins();  // the toolkit's frame
  savedLayoutMargins_ = child->layout() ? child->layout()->contentsMargins() : QMargins();
  child->installEventFilter(this);
  for (TFramePiece kind : {fpLeft, fpRight, fpTop, fpBottom})
    edges_[static_cast<size_t>(kind - 1)] = new TSkinFrameEdge(child, this, kind);
  platform::SetKeptWindowFlags(child, Qt::FramelessWindowHint);
  // The client keeps its size inside the new frame.
  mdiBorders_ = borders_;
  child->setGeometry(QRect(before.topLeft(), before.size().shrunkBy(own).grownBy(borders_)));
  ApplyMdiChildMargins();
  PlaceEdges();
  UpdateWindowRegion(true);
  RestoreMdiChildState(was);
  UpdateHoverTimer();
}

void TSkinForm::ReframeMdiChild() {
  QMdiSubWindow* child = MdiChild();
  if (!child) return;
  const MdiChildState was = NormalMdiChild();
  const QRect now = child->geometry();
  child->setGeometry(QRect(now.topLeft(), now.size().shrunkBy(mdiBorders_).grownBy(borders_)));
  mdiBorders_ = borders_;
  ApplyMdiChildMargins();
  PlaceEdges();
  UpdateWindowRegion(true);
  Refresh();
  RestoreMdiChildState(was);
}

void TSkinForm::DetachMdiChildFrame() {
  QMdiSubWindow* child = MdiChild();
  if (!child) return;
  const MdiChildState was = NormalMdiChild();
  const QRect now = child->geometry();
  if (QLayout* layout = child->layout()) layout->setContentsMargins(savedLayoutMargins_);
  platform::SetKeptWindowFlags(child, {});
  child->setGeometry(
      QRect(now.topLeft(), now.size().shrunkBy(mdiBorders_).grownBy(child->contentsMargins())));
  RestoreMdiChildState(was);
}

void TSkinForm::ApplyMdiChildMargins() {
  QMdiSubWindow* child = MdiChild();
  if (!child || !child->layout()) return;
  child->layout()->setContentsMargins(child->isMaximized() ? savedLayoutMargins_
                                                           : savedLayoutMargins_ + borders_);
}

void TSkinForm::MdiChildResized() {
  QMdiSubWindow* child = MdiChild();
  if (!child) return;
  if (child->isMinimized()) {
    // Minimized, the window is its caption bar; the area lays the bars
    // along its foot by their size.
    const QSize bar(MinimizedWidth(child), borders_.top());
    if (child->size() != bar) {
      child->resize(bar);
      return;
    }
  }
  PlaceEdges();
  QueueMdiChildRegion();
}

void TSkinForm::QueueMdiChildRegion() {
  if (mdiRegionQueued_) return;
  mdiRegionQueued_ = true;
  // Runs before the window is painted again: repaints are posted behind
  // other events.
  QMetaObject::invokeMethod(
      this,
      [this] {
        mdiRegionQueued_ = false;
        QMdiSubWindow* child = MdiChild();
        if (!attached_ || !child) return;
        // While a document window is maximized the others are left unshaped.
        const TSkinManage* manager = SkinManage();
        if (child->isMinimized() ||
            (!child->isMaximized() && !(manager && manager->MdiMaximized())))
          UpdateWindowRegion(true);
      },
      Qt::QueuedConnection);
}

void TSkinForm::MdiChildStateChanged() {
  QMdiSubWindow* child = MdiChild();
  if (!child) return;
  ApplyMdiChildMargins();
  PlaceEdges();
  TSkinManage* manager = SkinManage();
  if (child->isMaximized()) {
    RemoveWindowRegion();
    if (manager) manager->SetMDIMaximized(true);
  } else {
    if (manager) manager->SyncMdiMaximized();
    QueueMdiChildRegion();
  }
  UpdateHoverTimer();
  Refresh();
  if (TSkinForm* frame = child->mdiArea() ? FormOf(child->mdiArea()->window()) : nullptr)
    frame->RedrawMdiFrame();
}

void TSkinForm::MdiMaximizedChanged(bool maximized) {
  if (mdiRole_ != 2 || !attached_ || !skinsFrame_ || !window_) return;
  if (maximized) {
    RemoveWindowRegion();
    return;
  }
  if (window_->isMinimized()) return;
  UpdateWindowRegion(true);
  Refresh();
}

void TSkinForm::RemoveWindowRegion() {
  if (!window_) return;
  window_->clearMask();
  regionSize_ = QSize();
}

QRegion TSkinForm::MinimizedMdiChildRegion() const {
  const TDataSkinBorder& top = *data_->Skin().Borders[2];
  const int W = window_->width(), H = borders_.top();
  if (top.Trans != 1 || top.Bitmap.Empty() || W <= 0 || H <= 1) return {};
  const int frames = std::max(1, top.Frame);
  const int frame = Active() || frames < 2 ? 1 : 2;
  auto built =
      BuildNineGrid({0, 0, W, H}, top.Bitmap, top.Margins(), frame, frames, top.Tile != 1, true);
  return RegionFromBitmap(*built, 0, 0, 1, 1, 1);
}

// ---- moving and sizing a document window in its area -----------------------------------

void TSkinForm::MdiChildPress(TFramePiece kind, const QPoint& windowPoint,
                              const QPoint& globalPoint) {
  QMdiSubWindow* child = MdiChild();
  if (!child) return;
  if (child->mdiArea()) child->mdiArea()->setActiveSubWindow(child);
  if (child->isMaximized() || child->isMinimized()) return;
  const Qt::Edges edges = EdgesAt(kind, windowPoint);
  if (edges && Resizable())
    StartMdiChildDrag(edges, globalPoint, false);
  else if (kind == fpTop)
    StartMdiChildDrag({}, globalPoint, false);
}

void TSkinForm::StartMdiChildDrag(Qt::Edges edges, const QPoint& globalPoint, bool fromMenu) {
  QMdiSubWindow* child = MdiChild();
  if (!child || !attached_ || child->isMaximized() || child->isMinimized()) return;
  QPoint start = globalPoint;
  if (fromMenu) {
    // The pointer takes the caption's middle along, or the bottom right
    // corner, until a click or Return (Escape puts the window back).
    const QPoint at = edges ? QPoint(child->width() - 1, child->height() - 1)
                            : QPoint(child->width() / 2, borders_.top() / 2);
    start = child->mapToGlobal(at);
    QCursor::setPos(start);
  }
  drag_.On = true;
  drag_.FromMenu = fromMenu;
  drag_.Edges = edges;
  drag_.Start = start;
  drag_.Geometry = child->geometry();
  if (fromMenu && edges_[2]) {
    edges_[2]->grabMouse();
    edges_[2]->grabKeyboard();
  }
}

void TSkinForm::DragTo(const QPoint& globalPoint) {
  QMdiSubWindow* child = MdiChild();
  if (!drag_.On || !child) return;
  const QPoint d = globalPoint - drag_.Start;
  QRect g = drag_.Geometry;
  if (!drag_.Edges) {
    child->move(g.topLeft() + d);
    return;
  }
  const QSize least = child->minimumSizeHint()
                          .expandedTo(child->minimumSize())
                          .expandedTo(QSize(borders_.left() + borders_.right(),
                                            borders_.top() + borders_.bottom()));
  if (drag_.Edges & Qt::LeftEdge)
    g.setLeft(std::min(g.left() + d.x(), g.right() + 1 - least.width()));
  if (drag_.Edges & Qt::RightEdge)
    g.setRight(std::max(g.right() + d.x(), g.left() + least.width() - 1));
  if (drag_.Edges & Qt::TopEdge)
    g.setTop(std::min(g.top() + d.y(), g.bottom() + 1 - least.height()));
  if (drag_.Edges & Qt::BottomEdge)
    g.setBottom(std::max(g.bottom() + d.y(), g.top() + least.height() - 1));
  child->setGeometry(g);
}

void TSkinForm::EndDrag(bool keep) {
  if (!drag_.On) return;
  drag_.On = false;
  if (drag_.FromMenu && edges_[2]) {
    edges_[2]->releaseMouse();
    edges_[2]->releaseKeyboard();
  }
  if (!keep)
    if (QMdiSubWindow* child = MdiChild()) child->setGeometry(drag_.Geometry);
}

}  // namespace skinning

/*
 * Replaces a window's frame with one drawn from the skin and gives the old frame back on Detach.
 * Attach saves the window's geometry, makes it frameless, makes room for the borders and lays four
 * edge widgets over them. Those widgets hand painting and mouse input to the Piece methods, which
 * work in window coordinates. An event filter re-places the pieces and cuts the window's mask when
 * its size, state or title changes. The caption buttons live in buttons_, whose visibility,
 * rectangle and state are shared by painting, hit testing and clicks. Document windows of an MDI
 * area, mdiRole_ 2, branch off to methods of their own.
 */
#include "skinning/SkinForm.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QWhatsThis>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "skinning/SkinControl.h"
#include "skinning/SkinControl_Choice.h"
#include "skinning/SkinData.h"
#include "skinning/SkinEvents.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/SkinForm_Edge.h"
#include "skinning/SkinManager.h"
#include "skinning/SkinPopMenu.h"

namespace skinning {

namespace {

// TRect ends one past the last pixel, so the far sides come from width and height and not from
// QRect::right(): x 3 with width 10 gives 3 and 13, not 12.
TRect ToTRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// At least 1, because the result is used as a divisor for picture sizes.
int FrameCount(const TDataSkinObject& o) {
  return std::max(1, o.Frame);
}

// Around the window text in the caption.
constexpr char CaptionPrefix[] = "  ";
constexpr char CaptionSuffix[] = " ";

// Which decorations the program asked of the window (before it became
// frameless): Qt leaves them implicit unless CustomizeWindowHint is set.
struct Decorations {
  bool sysMenu = true, minBox = true, maxBox = true, help = false, title = true;
};
// Must be given the flags the program wanted, not those of the frameless window. A dialog without
// CustomizeWindowHint keeps its title and system menu but has a minimize or maximize box only
// where the flag is set; a plain window has both.
Decorations DecorationsOf(Qt::WindowFlags f) {
  Decorations d;
  const bool dialog = (f & Qt::WindowType_Mask) == Qt::Dialog;
  if (f & Qt::CustomizeWindowHint) {
    d.title = f & Qt::WindowTitleHint;
    d.sysMenu = (f & Qt::WindowSystemMenuHint) || (f & Qt::WindowCloseButtonHint);
    d.minBox = f & Qt::WindowMinimizeButtonHint;
    d.maxBox = f & Qt::WindowMaximizeButtonHint;
  } else if (dialog) {
    d.minBox = f & Qt::WindowMinimizeButtonHint;
    d.maxBox = f & Qt::WindowMaximizeButtonHint;
  }
  d.help = f & Qt::WindowContextHelpButtonHint;
  return d;
}

}  // namespace

bool IsFramePiece(const QWidget* widget) {
  return dynamic_cast<const TSkinFrameEdge*>(widget) != nullptr;
}

// Borders holds left, right, top, bottom, while QMargins takes left, top, right, bottom, hence the
// order 0, 2, 1, 3. Side pictures have their frames side by side, top and bottom ones stacked: a
// top picture 60 high with 2 frames makes a border of 30. An empty picture gives 0.
QMargins SkinFrameBorders(const TSkinDefinition& skin) {
  auto band = [&](int i, bool vertical) {
    const TDataSkinBorder& b = *skin.Borders[static_cast<size_t>(i)];
    if (b.Bitmap.Empty()) return 0;
    return vertical ? b.Bitmap.Height() / FrameCount(b) : b.Bitmap.Width() / FrameCount(b);
  };
  return QMargins(band(0, false), band(2, true), band(1, false), band(3, true));
}

// Touches nothing on the window yet beyond listening for its end; the frame arrives with Attach,
// and the hover timer is started later, while the window is active.
TSkinForm::TSkinForm(QWidget* window, TSkinData* data, std::string className)
    : window_(window), data_(data), className_(std::move(className)) {
  if (qobject_cast<QMdiSubWindow*>(window)) mdiRole_ = 2;
  // A frame outlives no window: the manager's list drops it on its next purge.
  QObject::connect(window, &QObject::destroyed, this, &QObject::deleteLater);
  hoverTimer_.setInterval(250);
  QObject::connect(&hoverTimer_, &QTimer::timeout, this, [this] { HoverTick(); });
}

TSkinForm::~TSkinForm() {
  Detach();
}

bool TSkinForm::Active() const {
  if (!window_) return false;
  // A document window is active while it is its area's active one, which
  // none is while the frame is not active.
  if (QMdiSubWindow* child = MdiChild())
    return child->mdiArea() && child->mdiArea()->activeSubWindow() == child;
  return window_->isActiveWindow();
}

// Null when the window, or the widget inside a document window, is not a form of the program.
// Attach chooses its route by this.
platform::TForm* TSkinForm::ProgramForm() const {
  if (QMdiSubWindow* child = MdiChild()) return dynamic_cast<platform::TForm*>(child->widget());
  return dynamic_cast<platform::TForm*>(window_.data());
}

bool TSkinForm::DialogClass() const {
  return className_ == "#32770" || className_ == "TMessageForm";
}

// Wider than DialogClass: a window flagged as a dialog counts here whatever its class name.
// Visibility code 200 relies on that difference.
bool TSkinForm::DialogFrame() const {
  return DialogClass() || (window_ && (window_->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog);
}

bool TSkinForm::Resizable() const {
  if (!window_ || fixedSize_) return false;
  return window_->minimumSize() != window_->maximumSize();
}

// Measuring in ResizeForSkin and drawing in DrawTitleText both use this font, so they agree on the
// width. The minimum of 8 also covers a height of 0 or less, which setPixelSize would refuse.
QFont TSkinForm::CaptionFont() const {
  QFont font = window_ ? window_->font() : QFont();
  font.setPixelSize(std::max(8, data_->Skin().Title->FontHeight));
  font.setBold(true);
  return font;
}

// ---- skin metrics ---------------------------------------------------------------------

void TSkinForm::FreeCaptionButtons() {
  // The entries point into the skin held by buttonSkin_, so they are dropped before it. hot_ and
  // pressed_ are indexes into the list and would be stale afterwards.
  buttons_.clear();
  buttonSkin_.reset();
  hot_ = pressed_ = -1;
}

void TSkinForm::ApplySkinMetrics() {
  if (data_->SkinEmpty()) return;
  FreeCaptionButtons();
  // Holding the skin here keeps the button objects alive for buttons_ even after data_ has moved
  // on to another skin.
  buttonSkin_ = data_->SharedSkin();
  borders_ = skinsFrame_ ? SkinFrameBorders(*buttonSkin_) : QMargins();
  if (!skinsFrame_) return;
  for (const auto& b : buttonSkin_->SysButtons) {
    CaptionButton c;
    c.Object = b.get();
    buttons_.push_back(c);
  }
}

// Compares which skin object is held, not its contents.
bool TSkinForm::ReadsCurrentSkin() const {
  return buttonSkin_ && buttonSkin_ == data_->SharedSkin();
}

void TSkinForm::NotifyFormSkinned() {
  if (data_->OnAfterSkinForm && window_) data_->OnAfterSkinForm(ProgramForm(), window_, className_);
}

// ---- attaching ------------------------------------------------------------------------

void TSkinForm::Attach() {
  if (attached_ || !window_ || data_->SkinEmpty()) return;
  if (ProgramForm())
    AttachForm();
  else
    AttachHandle();
}

void TSkinForm::AttachForm() {
  // The hook runs before the window is touched. AttachHandle then repeats the tests, since the
  // hook may have changed what they rest on. Windows that are not program forms skip this hook but
  // still get the one afterwards.
  if (data_->OnBeforeSkinForm) data_->OnBeforeSkinForm(ProgramForm(), window_, className_);
  AttachHandle();
}

void TSkinForm::AttachHandle() {
  if (attached_ || !window_ || data_->SkinEmpty()) return;
  // The frame comes with the menu bar's member: a skin that leaves menu
  // bars to the window system leaves it the frame too.
  skinsFrame_ = data_->SkinControls() & Bit(xcMainMenu);
  // Document windows may keep the frame the toolkit gives them.
  if (mdiRole_ == 2 && (data_->Options() & Bit(xoMDIChildBorder))) skinsFrame_ = false;
  if (mdiRole_ != 2) FindMdiClient();
  // Must come before AttachFrame, which shifts and grows the window by borders_.
  ApplySkinMetrics();
  // Set before the frame is built, because PlaceEdges and UpdateWindowRegion return at once while
  // it is false.
  attached_ = true;
  if (skinsFrame_) {
    if (mdiRole_ == 2)
      AttachMdiChildFrame();
    else
      AttachFrame();
  }
  if (mdiRole_ == 1) SubclassMdiClient();
  SkinAllControls(*this);
  NotifyFormSkinned();
}

void TSkinForm::AttachFrame() {
  QWidget* w = window_;
  const QRect outer = w->frameGeometry(), client = w->geometry();
  // Has to be measured while the window system's frame is still there; without it outer and client
  // rectangles are the same. DetachFrame needs these widths to put the client back, for instance 4
  // when outer starts at 100 and client at 104.
  wmFrame_ = QMargins(client.left() - outer.left(), client.top() - outer.top(),
                      outer.right() - client.right(), outer.bottom() - client.bottom());
  savedMargins_ = w->contentsMargins();
  fixedSize_ = w->minimumSize() == w->maximumSize();
  savedFixedSize_ = w->minimumSize();
  // A window laid out by a layout makes room for the frame through its
  // margins; one whose children sit at fixed places has them moved.
  shiftedChildren_ = w->layout() == nullptr;
  // Remembers the offset really applied to the children, so that a skin change can move them by
  // the difference and Detach can take it back.
  shift_ = QPoint(borders_.left(), borders_.top());
  if (shiftedChildren_) {
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!c->isWindow()) c->move(c->pos() + shift_);
  } else {
    w->setContentsMargins(savedMargins_ + borders_);
  }
  const bool normal = !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  platform::SetKeptWindowFlags(w, Qt::FramelessWindowHint);
  // The frameless window starts at the old outer corner so that it does not jump. A fixed one
  // grows by the borders, 200 by 100 with borders 4, 30, 4, 4 becoming 208 by 134; a normal one
  // fills the old outer rectangle; a maximized one is left alone.
  if (fixedSize_) {
    w->setFixedSize(savedFixedSize_.grownBy(borders_));
    w->move(outer.topLeft());
  } else if (normal) {
    w->setGeometry(outer);
  }
  // The edges are created after the children were shifted, as they are direct children too and
  // would have moved along. edges_ runs left, right, top, bottom, the order PlaceEdges uses.
  for (TFramePiece kind : {fpLeft, fpRight, fpTop, fpBottom}) {
    auto* edge = new TSkinFrameEdge(w, this, kind);
    edges_[static_cast<size_t>(kind - 1)] = edge;
  }
  ResizeForSkin();
  // Follows ResizeForSkin because that may change the width and shift direct children, the edges
  // among them; here they get their proper places.
  PlaceEdges();
  for (auto& e : edges_) e->show();
  // Installed after the resizing above, so that those steps do not run through the filter.
  w->installEventFilter(this);
  UpdateWindowRegion(true);
  // The keyboard's way to the system menu and the menu bar, which the
  // window system's frame would otherwise offer.
  keys_[0] = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), w);
  QObject::connect(keys_[0], &QShortcut::activated, this, [this] {
    if (window_) ShowSystemMenuAt(window_->mapToGlobal(QPoint(borders_.left(), borders_.top())));
  });
  keys_[1] = new QShortcut(QKeySequence(Qt::Key_F10), w);
  QObject::connect(keys_[1], &QShortcut::activated, this, [this] { OpenFirstMenu(); });
  if (Active()) hoverTimer_.start();
}

void TSkinForm::ResizeForSkin() {
  // A dialog is made wide enough for its caption, its children kept in the
  // middle; a window of the program keeps the size it was given.
  widen_ = 0;
  if (!DialogClass()) return;
  if (window_->isMaximized() || window_->isFullScreen()) return;
  const TDataSkinTitle& title = *data_->Skin().Title;
  // Room for the title as the caption shows it, with its spaces and the
  // left end of its background, between the text shift and the right clip
  // of the caption, which lies between the frame's sides.
  const QString caption =
      QLatin1String(CaptionPrefix) + window_->windowTitle() + QLatin1String(CaptionSuffix);
  const int needed = borders_.left() + title.LeftWidth + title.TXTBackleft +
                     QFontMetrics(CaptionFont()).horizontalAdvance(caption) + title.RightWidth +
                     borders_.right();
  // With 260 needed and a width of 200, widen_ becomes 60 and children at fixed places move 30 to
  // the right, leaving half the gain on either side.
  const int width = window_->width();
  if (width >= needed) return;
  // Kept because DetachFrame takes the extra width off again and ApplySkinChange adds it to a
  // fixed size.
  widen_ = needed - width;
  if (shiftedChildren_)
    for (QWidget* c : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!c->isWindow()) c->move(c->pos() + QPoint(widen_ / 2, 0));
  // A fixed window would refuse a plain resize, as its minimum and maximum are equal, so both are
  // set anew from the saved size.
  if (fixedSize_)
    window_->setFixedSize(savedFixedSize_.grownBy(borders_) + QSize(widen_, 0));
  else
    window_->resize(needed, window_->height());
}

void TSkinForm::Detach() {
  if (!attached_) return;
  // A running drag is ended first, while the form still counts as attached. After that attached_
  // is cleared, so a PlaceEdges call still waiting in the event queue does nothing.
  if (drag_.On) EndDrag(true);
  attached_ = false;
  hoverTimer_.stop();
  if (systemMenu_) systemMenu_->close();
  UnsubclassMdiClient();
  if (skinsFrame_)
    DetachFrame();
  else
    DetachControlsOnly();
  // Last, so the button entries and their skin exist while the frame is being taken down.
  FreeCaptionButtons();
}

void TSkinForm::DetachControlsOnly() {
  DetachAllPainters();
}

void TSkinForm::DetachAllPainters() {
  // Painters() hands out a separate list, so a painter that takes itself out of painters_ while
  // being deleted does not upset the loop.
  for (TSkinControl* p : Painters()) delete p;  // each gives its control back
  painters_.clear();
}

void TSkinForm::DetachFrame() {
  DetachAllPainters();
  for (auto& k : keys_) delete k.data();
  // The edges go before the children are moved back below, so that loop meets the window's own
  // children alone. Shortcuts and edges that died with the window are null here, and deleting null
  // is harmless.
  for (auto& e : edges_) delete e.data();
  QWidget* w = window_;
  if (!w) return;
  w->removeEventFilter(this);
  w->clearMask();
  if (mdiRole_ == 2) {
    DetachMdiChildFrame();
    return;
  }
  // Takes off what ResizeForSkin added at the right, so the window returns to the width it had
  // before.
  const QRect outer = w->geometry().adjusted(0, 0, -widen_, 0);  // frameless: the outer rectangle
  if (shiftedChildren_) {
    // Undoes both moves in one step: the offset for the borders and half the widening.
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!c->isWindow()) c->move(c->pos() - shift_ - QPoint(widen_ / 2, 0));
  } else {
    w->setContentsMargins(savedMargins_);
  }
  widen_ = 0;
  const bool normal = !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
  platform::SetKeptWindowFlags(w, {});
  // The client goes back inside the window manager's frame where it was:
  // placed by its own rectangle, since the frame is not known again yet
  // when the window is shown with it.
  const QPoint client = outer.topLeft() + QPoint(wmFrame_.left(), wmFrame_.top());
  if (fixedSize_) {
    w->setFixedSize(savedFixedSize_);
    w->setGeometry(QRect(client, savedFixedSize_));
  } else if (normal) {
    // With the outer rectangle at (100, 100), 308 by 234, and a system frame of 4, 30, 4, 4, the
    // client goes to (104, 130) with 300 by 200.
    w->setGeometry(QRect(client, outer.size().shrunkBy(wmFrame_)));
  }
}

// Reads borders_ without computing them, so ApplySkinMetrics must have run for the new skin first;
// shift_ still holds the old offset at this point.
void TSkinForm::ApplySkinChange() {
  if (!attached_ || !window_) return;
  for (TSkinControl* p : Painters()) p->SkinChanged();
  if (skinsFrame_ && mdiRole_ == 2) {
    ReframeMdiChild();
    NotifyFormSkinned();
    return;
  }
  if (skinsFrame_) {
    // From old borders of 4 left and 30 top to new ones of 6 and 26 the children move by (2, -4).
    // The margins are compared as well because a change at the right or bottom alone leaves this
    // move null.
    const QPoint move = QPoint(borders_.left(), borders_.top()) - shift_;
    if (!move.isNull() || window_->contentsMargins() != savedMargins_ + borders_) {
      shift_ += move;
      if (shiftedChildren_) {
        for (QWidget* c : window_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
          if (!c->isWindow() && !dynamic_cast<TSkinFrameEdge*>(c)) c->move(c->pos() + move);
      } else {
        window_->setContentsMargins(savedMargins_ + borders_);
      }
      // Computed from the saved size and not from the present one, so repeated skin changes do not
      // add up.
      if (fixedSize_) window_->setFixedSize(savedFixedSize_.grownBy(borders_) + QSize(widen_, 0));
    }
    PlaceEdges();
    UpdateWindowRegion(true);
    Refresh();
  }
  NotifyFormSkinned();
}

// Returns true if the painter was already in the list and false if it has just been added.
bool TSkinForm::RegisterPainter(TSkinControl* painter) {
  if (std::find(painters_.begin(), painters_.end(), painter) != painters_.end()) return true;
  painters_.emplace_back(painter);
  return false;
}

void TSkinForm::RemovePainter(TSkinControl* painter) {
  // Entries whose painter has been deleted meanwhile are cleared out in the same pass.
  std::erase_if(painters_,
                [painter](const QPointer<TSkinControl>& p) { return !p || p == painter; });
}

std::vector<TSkinControl*> TSkinForm::Painters() const {
  std::vector<TSkinControl*> live;
  for (const auto& p : painters_)
    if (p) live.push_back(p);
  return live;
}

void TSkinForm::PlaceEdges() {
  if (!window_ || !attached_ || !skinsFrame_) return;
  const int W = window_->width(), H = window_->height();
  const QMargins b = borders_;
  // The side pieces run the full height, and top and bottom fit between them. A window of 300 by
  // 200 with borders 4, 30, 4, 4 has its top piece at x 4, 292 wide and 30 high.
  QRect places[4] = {{0, 0, b.left(), H},
                     {W - b.right(), 0, b.right(), H},
                     {b.left(), 0, W - b.left() - b.right(), b.top()},
                     {b.left(), H - b.bottom(), W - b.left() - b.right(), b.bottom()}};
  // A maximized document window has no frame, a minimized one its caption
  // bar alone.
  if (mdiRole_ == 2 && window_->isMaximized()) {
    std::fill(std::begin(places), std::end(places), QRect());
  } else if (mdiRole_ == 2 && window_->isMinimized()) {
    places[0] = places[1] = places[3] = QRect();
    places[2] = QRect(0, 0, W, b.top());
  }
  for (size_t i = 0; i < 4; ++i) {
    TSkinFrameEdge* e = edges_[i];
    if (!e) continue;
    e->setGeometry(places[i]);
    if (mdiRole_ == 2) e->setVisible(!places[i].isEmpty());
    // Raised at each call, because children added later would otherwise lie over the frame.
    e->raise();
  }
  PlaceCaptionButtons();
  if (mdiRole_ == 1) PlaceMdiButtons();
  const Qt::CursorShape sides = Resizable() ? Qt::SizeHorCursor : Qt::ArrowCursor;
  const Qt::CursorShape ends = Resizable() ? Qt::SizeVerCursor : Qt::ArrowCursor;
  if (edges_[0]) edges_[0]->setCursor(sides);
  if (edges_[1]) edges_[1]->setCursor(sides);
  if (edges_[3]) edges_[3]->setCursor(ends);
}

void TSkinForm::Refresh() {
  for (auto& e : edges_)
    if (e) e->update();
  if (mdiButtons_) mdiButtons_->update();
}

// ---- caption buttons ----------------------------------------------------------------

bool TSkinForm::IsCaptionButtonVisible(int index) {
  // More than a question: it also stores Visible and Enabled in the entry, which painting, hit
  // testing and clicks read afterwards. An index out of range throws.
  CaptionButton& c = buttons_.at(static_cast<size_t>(index));
  const TDataSkinSysButton& b = *c.Object;
  const Decorations d = DecorationsOf(platform::WantedWindowFlags(window_));
  const bool maximized = window_->isMaximized();
  const bool active = Active();
  const bool dialogFrame = DialogFrame();
  const bool boxes = d.minBox || d.maxBox;
  // Tests one of a button's two visibility codes; second marks Visibility1, for which codes 6, 8
  // and 10 are less strict. Codes 201 to 999 that have no case of their own show the button, while
  // other unlisted ones, such as 5, hide it.
  auto condition = [&](int code, bool second) {
    if (code >= 1000 && code <= 2000) {
      if (second) return true;
      // The window decides.
      TSkinCaptionButtonQuery query(code, b.Action);
      QCoreApplication::sendEvent(window_, &query);
      return query.Result > 0;
    }
    switch (code) {
      case 0:
        return true;
      case 1:
        return maximized;
      case 2:
        return !maximized;
      case 3:
        return active;
      case 4:
        return !active;
      case 6:
      case 8:
        return second ? boxes : boxes && d.sysMenu;
      case 7:
        return !d.maxBox;
      case 9:
        return !d.minBox;
      case 10:
        return second ? d.help : d.help && !boxes;
      case 100:
        // The buttons of a maximized document window, in its frame's menu bar.
        return mdiRole_ == 1 && IsMdiChildMaximized() && FrameMenuBar() != nullptr;
      case 200:
        // A window of the program framed as a dialog, not a system dialog.
        return dialogFrame && !DialogClass();
      default:
        return code >= 201 && code <= 999;
    }
  };
  bool visible = condition(b.Visibility, false);
  // The second code can narrow the first but not widen it. For a button with code 100 it is not
  // consulted.
  visible = visible && (b.Visibility == 100 ? visible : condition(b.Visibility1, true));
  c.Enabled = true;
  // Without a system menu the close button disappears, whereas maximize and minimize stay in place
  // and are merely disabled. The buttons that open the system menu are left out of dialog frames.
  switch (b.Action) {
    case 0:
      visible = visible && d.sysMenu;
      break;
    case 1:
      c.Enabled = d.maxBox && d.sysMenu && Resizable();
      break;
    case 2:
      c.Enabled = d.minBox && d.sysMenu;
      break;
    case 3:
    case 11:
    case 12:
      visible = visible && !dialogFrame;
      break;
    default:
      break;
  }
  c.Visible = visible;
  return visible;
}

void TSkinForm::PlaceCaptionButtons() {
  if (!window_) return;
  const int W = window_->width();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    CaptionButton& c = buttons_[i];
    const TDataSkinSysButton& b = *c.Object;
    // A skipped button keeps its old rectangle; hit testing checks Visible and the picture before
    // it looks at the rectangle.
    if (!IsCaptionButtonVisible(static_cast<int>(i)) || b.Bitmap.Empty()) continue;
    const int fw = b.Bitmap.Width() / FrameCount(b), fh = b.Bitmap.Height();
    QRect r(0, 0, fw, fh);
    switch (b.Align) {
      case 0:
        r.translate(b.Xcoord, b.Ycoord);
        break;
      case 1:
        // Xcoord is the distance from the window's right edge to the button's left side: in a
        // window 300 wide an Xcoord of 25 puts the button at 275.
        r.translate(W - b.Xcoord, b.Ycoord);
        break;
      case 2:
      case 8:
        // Placed against the title, so titleRect_ must be up to date: PaintPiece draws the title
        // before it calls this method.
        r.translate(titleRect_.left() - fw - b.Xcoord, b.Ycoord);
        break;
      case 3:
      case 9:
        r.translate(titleRect_.right() + 1 + b.Xcoord, b.Ycoord);
        break;
      case 100:
        // At the right of the menu bar, clear of the bar picture's end, in
        // the middle of its height.
        if (const QMenuBar* bar = FrameMenuBar()) {
          const TDataSkinObject* band = data_->Skin().MenuBar.get();
          const QRect place(bar->mapTo(window_, QPoint()), bar->size());
          r.translate(W - b.Xcoord - borders_.right() -
                          (band && !band->Bitmap.Empty() ? band->LeftWidth : 0),
                      place.top() + (place.height() - fh) / 2);
        }
        break;
      default:
        break;
    }
    c.Rect = r;
  }
  // At the right end of the place the menu bar keeps for them.
  if (mdiButtons_ && mdiButtons_->isVisible()) {
    // The group is moved as a whole so that its rightmost button ends where the strip ends: with
    // 280 against 290 they move 10 to the right. INT_MIN means that no such button is showing, and
    // nothing moves.
    int right = INT_MIN;
    for (const CaptionButton& c : buttons_)
      if (c.Visible && c.Object->Visibility == 100 && !c.Object->Bitmap.Empty())
        right = std::max(right, c.Rect.right() + 1);
    const int end = mdiButtons_->mapTo(window_, QPoint(mdiButtons_->width(), 0)).x();
    const int dx = right == INT_MIN ? 0 : end - right;
    for (CaptionButton& c : buttons_)
      if (c.Visible && c.Object->Visibility == 100) c.Rect.translate(dx, 0);
  }
}

// Buttons with a negative action are pictures without a click. Where two overlap, the earlier one
// in the list wins.
int TSkinForm::CaptionButtonAtPoint(const QPoint& point) const {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const CaptionButton& c = buttons_[i];
    if (c.Visible && c.Object->Action >= 0 && !c.Object->Bitmap.Empty() && c.Rect.contains(point))
      return static_cast<int>(i);
  }
  return -1;
}

QPoint TSkinForm::ScreenToFrame(const QPoint& globalPoint) const {
  return window_ ? window_->mapFromGlobal(globalPoint) : globalPoint;
}

void TSkinForm::ToggleMaximize() {
  if (window_->isMaximized()) {
    window_->showNormal();
    return;
  }
  // The document windows lose their shape before one fills the area.
  if (mdiRole_ == 2)
    if (TSkinManage* manager = SkinManage()) manager->SetMDIMaximized(true);
  window_->showMaximized();
}

void TSkinForm::ToggleMinimize() {
  if (window_->isMinimized()) {
    window_->showNormal();
  } else {
    window_->showMinimized();
  }
}

void TSkinForm::RestoreWindow() {
  window_->showNormal();
}

void TSkinForm::ExecuteCaptionButton(int index, const QPoint& point) {
  if (index < 0 || index >= static_cast<int>(buttons_.size()) || !window_) return;
  const CaptionButton& c = buttons_[static_cast<size_t>(index)];
  // Several numbers share a command. 7 to 9 and 60 to 62 are meant for the active document window
  // and not for this one; numbers without a case go to the window as a posted event.
  switch (c.Object->Action) {
    case 0:
      if (CanCloseFromSystemMenu()) {
        hoverTimer_.stop();
        SystemMenuClick(scClose);
      }
      break;
    case 1:
    case 22:
      if (c.Enabled) ToggleMaximize();
      break;
    case 2:
    case 23:
      if (c.Enabled) ToggleMinimize();
      break;
    case 3:
    case 11:
    case 12:
      ShowSystemMenuAt(window_->mapToGlobal(point) + QPoint(1, 1));
      break;
    case 4:
      QWhatsThis::enterWhatsThisMode();
      break;
    case 7:
    case 60:
      SendToActiveMdiChild(scMinimize);
      break;
    case 8:
    case 61:
      SendToActiveMdiChild(scRestore);
      break;
    case 9:
    case 62:
      SendToActiveMdiChild(scClose);
      break;
    default:
      // The program's own button: the window carries out its action.
      QCoreApplication::postEvent(window_, new TSkinCaptionButtonClicked(c.Object->Action));
      break;
  }
}

// Drops the hot look when the pointer has left the button without the frame being told. A held
// button is left to the mouse handlers, which need its state until the release.
void TSkinForm::HoverTick() {
  if (hot_ < 0 || pressed_ >= 0 || !window_) return;
  const QPoint at = ScreenToFrame(QCursor::pos());
  if (!buttons_[static_cast<size_t>(hot_)].Rect.contains(at)) SetHot(-1);
}

// ---- the system menu ------------------------------------------------------------------

bool TSkinForm::CanCloseFromSystemMenu() const {
  return window_ && DecorationsOf(platform::WantedWindowFlags(window_)).sysMenu;
}

void TSkinForm::SystemMenuClick(TSysCommand command) {
  // Carried out once the menu's own handling is through, as a posted
  // command would be: the window system's move and size need the pointer
  // the menu held.
  QPointer<QWidget> w = window_;
  // The form is the context object, so the queued call is dropped if the form is deleted first;
  // the QPointer covers the window in the same way.
  QMetaObject::invokeMethod(
      this,
      [this, w, command] {
        if (!w) return;
        QWindow* handle = w->windowHandle();
        switch (command) {
          case scRestore:
            RestoreWindow();
            break;
          case scMove:
            // A document window is moved and sized inside its area by the
            // form, a window by the window system.
            if (mdiRole_ == 2)
              StartMdiChildDrag({}, {}, true);
            else if (handle)
              handle->startSystemMove();
            break;
          case scSize:
            if (mdiRole_ == 2)
              StartMdiChildDrag(Qt::BottomEdge | Qt::RightEdge, {}, true);
            else if (handle)
              handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
            break;
          case scMinimize:
            w->showMinimized();
            break;
          case scMaximize:
            // Goes through ToggleMaximize for its handling of document windows. The test is needed
            // because that method would restore a window that is already maximized.
            if (!w->isMaximized()) ToggleMaximize();
            break;
          case scClose:
            w->close();
            break;
        }
      },
      Qt::QueuedConnection);
}

void TSkinForm::BuildSystemMenu() {
  if (systemMenu_) systemMenu_->close();
  const Decorations d = DecorationsOf(platform::WantedWindowFlags(window_));
  auto* menu = new QMenu(window_);
  menu->setObjectName(QLatin1String(SystemMenuName));
  // The menu deletes itself on closing, so a new one is built for each opening and shows the
  // window's state at that moment.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool maximized = window_->isMaximized(), minimized = window_->isMinimized();
  const auto add = [&](const char* caption, TSysCommand command, bool enabled) {
    QAction* a = menu->addAction(QString::fromLatin1(caption),
                                 [this, command] { SystemMenuClick(command); });
    a->setEnabled(enabled);
    return a;
  };
  QAction* restore = add("&Restore", scRestore, maximized || minimized);
  add("&Move", scMove, !maximized);
  add("&Size", scSize, !maximized && Resizable());
  QAction* minimize = add("Mi&nimize", scMinimize, d.minBox && !minimized);
  QAction* maximize = add("Ma&ximize", scMaximize, d.maxBox && Resizable() && !maximized);
  menu->addSeparator();
  QAction* close = add("&Close", scClose, CanCloseFromSystemMenu());
  close->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
  // The glyphs beside the commands, in the menu's text colour.
  const QImage glyphs = data_->MenuGlyphs().ToImage();
  const QColor ink = SkinColor(data_->Skin(), csMenuText, Qt::black);
  int glyph = 0;
  // This is the order of the glyphs in the strip, not that of the menu. They are 16 pixels wide,
  // so restore is cut at 0, maximize at 16, minimize at 32 and close at 48.
  for (QAction* a : {restore, maximize, minimize, close}) {
    QImage g = glyphs.copy(16 * glyph++, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
    // Turns the glyph into a stencil: a pixel with grey value 40 takes the menu's text colour, one
    // with 200 becomes transparent. The conversion to ARGB32 above gives the image the alpha
    // channel this needs.
    for (int y = 0; y < g.height(); ++y)
      for (int x = 0; x < g.width(); ++x)
        g.setPixel(x, y, qGray(g.pixel(x, y)) < 128 ? ink.rgb() : qRgba(0, 0, 0, 0));
    a->setIcon(QIcon(QPixmap::fromImage(g)));
  }
  systemMenu_ = menu;
}

void TSkinForm::ShowSystemMenuAt(const QPoint& globalPoint) {
  if (!window_) return;
  if (lastSystemMenu_.isValid() &&
      lastSystemMenu_.elapsed() <= QApplication::doubleClickInterval()) {
    // A second click on the window icon closes the window; any other second
    // call is the first one repeated.
    if (hot_ >= 0) {
      hoverTimer_.stop();
      SystemMenuClick(scClose);
    }
    return;
  }
  // Started when a menu really opens. A second call within the double-click time returns earlier
  // and does not extend the interval.
  lastSystemMenu_.start();
  BuildSystemMenu();
  systemMenu_->popup(globalPoint);
}

bool TSkinForm::OpenFirstMenu() {
  if (!window_) return false;
  for (QMenuBar* bar : window_->findChildren<QMenuBar*>()) {
    // The search also finds bars nested in windows below this one, so the bar must belong to this
    // very window.
    if (bar->window() != window_ || !bar->isVisible()) continue;
    for (QAction* a : bar->actions())
      if (a->isVisible() && a->isEnabled() && a->menu()) {
        bar->setActiveAction(a);
        return true;
      }
  }
  return false;
}

// ---- painting -----------------------------------------------------------------------

void TSkinForm::PaintPiece(TFramePiece kind, QPainter& painter, const QRect& r) {
  // r is the piece's rectangle in window coordinates, and the painter must use the same ones: the
  // finished picture is drawn at r's corner, while inside the picture r's corner is subtracted.
  if (!window_ || data_->SkinEmpty() || r.isEmpty()) return;
  if (kind == fpMdiButtons) {
    PaintMdiButtons(painter);
    return;
  }
  const TSkinDefinition& skin = data_->Skin();
  const bool active = Active();
  const TDataSkinBorder& piece = *skin.Borders[static_cast<size_t>(kind == fpLeft    ? 0
                                                                   : kind == fpRight ? 1
                                                                   : kind == fpTop   ? 2
                                                                                     : 3)];
  if (piece.Bitmap.Empty()) {
    painter.fillRect(r, ToQColor(skin.Colors[csButtonFace]));
    return;
  }
  // Frame 1 is the active look and 2 the inactive one; a picture with a single frame serves for
  // both. UpdateWindowRegion makes the same choice and has to stay in step, or the mask would not
  // fit the picture.
  const int frame = active || FrameCount(piece) < 2 ? 1 : 2;
  auto built = BuildNineGrid({0, 0, r.width(), r.height()}, piece.Bitmap, piece.Margins(), frame,
                             FrameCount(piece), piece.Tile != 1, kind == fpTop || kind == fpBottom);
  if (kind != fpTop) {
    painter.drawImage(r.topLeft(), built->ToImage());
    return;
  }
  // The caption bar: its title, then the caption buttons over it.
  TCanvas& canvas = built->Canvas();
  // Must precede PlaceCaptionButtons, since it sets the title rectangle against which some buttons
  // are aligned.
  DrawTitleText(canvas, r);
  PlaceCaptionButtons();
  for (const CaptionButton& c : buttons_) {
    const TDataSkinSysButton& b = *c.Object;
    // Buttons with code 100 sit in the menu bar and are not part of the caption picture.
    if (!c.Visible || b.Bitmap.Empty() || b.Visibility == 100) continue;
    if (b.Action == 3 || b.Action == 11) continue;  // the window icon, drawn below
    const int frames = FrameCount(b);
    // State is 1 normal, 2 pressed or 3 hot, as SetHot leaves it, and 4 stands for inactive or
    // disabled. Being disabled overrides hot and pressed. A picture with 3 frames has no fourth,
    // so inactive and disabled buttons fall back to 1.
    int f = c.State;
    if (!active && c.State == 1) f = 4;
    if (!c.Enabled) f = frames > 3 ? 4 : 1;
    if (frames < 4 && f == 4) f = 1;
    DrawStripFrame(canvas, ToTRect(c.Rect.translated(-r.left(), -r.top())), b.Bitmap, f, frames,
                   true);
  }
  QImage image = built->ToImage();
  {
    // The inner block ends this painter before the image is drawn below; an image should not be
    // read while a painter is still active on it.
    QPainter p(&image);
    for (const CaptionButton& c : buttons_)
      if (c.Visible && (c.Object->Action == 3 || c.Object->Action == 11))
        window_->windowIcon().paint(&p, c.Rect.translated(-r.left(), -r.top()));
  }
  painter.drawImage(r.topLeft(), image);
}

void TSkinForm::DrawTitleText(TCanvas& canvas, const QRect& area) {
  const TSkinDefinition& skin = data_->Skin();
  const TDataSkinTitle& title = *skin.Title;
  const bool active = Active();
  const bool rightToLeft = window_->layoutDirection() == Qt::RightToLeft;
  const QString text =
      QLatin1String(CaptionPrefix) + window_->windowTitle() + QLatin1String(CaptionSuffix);
  // The room the buttons at the right end take.
  int reserve = 0;
  // As Xcoord counts from the right edge to a button's left side, the largest value belongs to the
  // leftmost button: Xcoords of 25 and 50 reserve 50.
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const TDataSkinSysButton& b = *buttons_[i].Object;
    if (b.Align == 1 && !b.Bitmap.Empty() && IsCaptionButtonVisible(static_cast<int>(i)))
      reserve = std::max(reserve, b.Xcoord);
  }
  const QFont font = CaptionFont();
  const QFontMetrics fm(font);
  // The title's rectangle in the caption area: the text with the ends of
  // its background picture, shifted as the skin aligns it. A right-to-left
  // window reads from the buttons' side: its title ends where they begin.
  const int areaW = area.width();
  const int textW = fm.horizontalAdvance(text) + title.TXTBackleft + title.TXTBackRight;
  const int textH = fm.height();
  int x = 0;
  // Example for alignment 2, left to right: an area of 292, a right clip of 10 and a title of 100
  // give x 182. A value without a case leaves the title at 0.
  switch (title.TextAlignment) {
    case 0:
      x = rightToLeft ? areaW - reserve - textW : title.LeftWidth;
      break;
    case 1:
      x = rightToLeft ? (areaW - textW - reserve) / 2 : (areaW - textW) / 2;
      break;
    case 2:
      x = rightToLeft ? title.LeftWidth : areaW - title.RightWidth - textW;
      break;
    default:
      break;
  }
  // Centred in the top border, then lowered by half of TopHeight: a border of 30, text 16 high and
  // a TopHeight of 4 give 7 + 2 = 9.
  const int y = (borders_.top() - textH) / 2 + title.TopHeight / 2;
  QRect t(x, y, textW, textH);
  if (rightToLeft) {
    // A title longer than the caption keeps its start clear of the left end.
    if (x <= 0) t.setLeft(title.LeftWidth);
    t.translate(10, 0);
  } else {
    t.setRight(std::min(t.right(), areaW - title.RightWidth - 1));
  }
  // A dialog shows no window icon; a title at the left takes its room.
  if (DialogFrame() && title.TextAlignment == 0) t.setLeft(t.left() - 16);
  // Stored in window coordinates for PlaceCaptionButtons. Shifting x is enough, because the top
  // piece starts at y 0.
  titleRect_ = t.translated(area.left(), 0);
  if (!title.Bitmap.Empty())
    DrawThreeSlice(canvas, {t.left(), 0, t.right() + 1, area.height()}, title.Bitmap,
                   {title.TXTBackleft, 0, title.TXTBackRight, 0}, active ? 1 : 2, 2, true, true);
  QRect textRect = t.adjusted(title.TXTBackleft, 0, -title.TXTBackRight, 0);
  if (!rightToLeft) {
    // The title may use the caption up to its right clip (measures of the
    // screen's font and the picture's differ by a pixel or two), and stops
    // short of the buttons at the right.
    textRect.setRight(std::max(textRect.right(), areaW - title.RightWidth - 1));
    // reserve counts from the window's edge but the text from the left of the caption area. In a
    // window 300 wide with side borders of 4 and a reserve of 50, the button starts at 246 in the
    // area, and 292 + 4 - 50 - 5 = 241 ends the text 5 pixels before it.
    if (reserve > 5)
      textRect.setRight(std::min(textRect.right(), areaW + borders_.right() - reserve - 5));
  }
  TColor color = active ? title.ActiveTextColor : title.InActiveTextColor;
  // clNone means that the title object names no colour of its own; the skin's colour table
  // supplies it.
  if (color == platform::clNone)
    color = skin.Colors[active ? csTitleTextActive : csTitleTextNoActive];
  QPainter* p = canvas.Painter();
  if (!p) return;
  p->save();
  p->setPen(ToQColor(color));
  p->setFont(font);
  int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::AlignLeft;
  // AlignAbsolute keeps Qt from swapping right for left in a right-to-left layout.
  if (rightToLeft)
    flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::AlignRight | Qt::AlignAbsolute |
            Qt::TextForceRightToLeft;
  p->drawText(textRect, flags, fm.elidedText(text, Qt::ElideRight, std::max(0, textRect.width())));
  p->restore();
}

void TSkinForm::UpdateWindowRegion(bool force) {
  if (!window_ || !attached_ || !skinsFrame_) return;
  const int W = window_->width(), H = window_->height();
  if (W * H == 0) return;
  if (mdiRole_ == 2) {
    // A maximized document window gets none, a minimized one the shape of
    // its caption bar; a normal one is cut again at each call.
    if (window_->isMaximized()) return;
    if (window_->isMinimized()) {
      const QRegion caption = MinimizedMdiChildRegion();
      if (caption.isEmpty())
        window_->clearMask();
      else
        window_->setMask(caption);
      // An empty size matches no real window, so the next call cuts the shape again even without
      // force.
      regionSize_ = QSize();
      return;
    }
    force = true;
  }
  if (!force && regionSize_ == QSize(W, H)) return;
  const TSkinDefinition& skin = data_->Skin();
  const QMargins b = borders_;
  bool shaped = false;
  // One border with a picture and Trans 1 is enough to shape the window. Without one, or when
  // maximized, the window stays a plain rectangle and needs no mask.
  for (const auto& p : skin.Borders) shaped = shaped || (p->Trans == 1 && !p->Bitmap.Empty());
  if (!shaped || window_->isMaximized()) {
    window_->clearMask();
    regionSize_ = QSize();
    return;
  }
  regionSize_ = QSize(W, H);
  // Starts with the whole inside of the frame and adds the four bands. A band without transparency
  // counts as its full rectangle, so just the see-through parts of the others are cut away.
  QRegion region(b.left(), b.top(), W - b.left() - b.right(), H - b.top() - b.bottom());
  const bool active = Active();
  auto band = [&](int i, const QRect& place, bool vertical) {
    const TDataSkinBorder& p = *skin.Borders[static_cast<size_t>(i)];
    if (place.isEmpty()) return QRegion();
    if (p.Trans != 1 || p.Bitmap.Empty()) return QRegion(place);
    const int frame = active || FrameCount(p) < 2 ? 1 : 2;
    auto built = BuildNineGrid({0, 0, place.width(), place.height()}, p.Bitmap, p.Margins(), frame,
                               FrameCount(p), p.Tile != 1, vertical);
    return RegionFromBitmap(*built, place.left(), place.top(), 1, 1, 1);
  };
  region += band(0, QRect(0, 0, b.left(), H), false);
  region += band(1, QRect(W - b.right(), 0, b.right(), H), false);
  region += band(2, QRect(b.left(), 0, W - b.left() - b.right(), b.top()), true);
  region += band(3, QRect(b.left(), H - b.bottom(), W - b.left() - b.right(), b.bottom()), true);
  window_->setMask(region);
}

// ---- mouse on the frame ---------------------------------------------------------------

Qt::Edges TSkinForm::EdgesAt(TFramePiece kind, const QPoint& p) const {
  constexpr int grip = 4;
  const int W = window_->width(), H = window_->height();
  // Corners reach as far along the frame as the caption is high, but at least 16 pixels. In a
  // window 200 high with a top border of 30, the left piece at y 180 gives left and bottom, while
  // the top piece gives an edge within its first 4 rows and none at y 10, where a press moves the
  // window.
  const int corner = std::max(borders_.top(), 16);
  Qt::Edges edges;
  switch (kind) {
    case fpLeft:
      edges = Qt::LeftEdge;
      break;
    case fpRight:
      edges = Qt::RightEdge;
      break;
    case fpBottom:
      edges = Qt::BottomEdge;
      break;
    case fpTop:
      if (p.y() < grip) edges = Qt::TopEdge;
      break;
    case fpMdiButtons:
      return {};
  }
  if (kind == fpLeft || kind == fpRight) {
    if (p.y() < grip) edges |= Qt::TopEdge;
    if (p.y() >= H - corner) edges |= Qt::BottomEdge;
  }
  if (kind == fpBottom || (kind == fpTop && edges)) {
    if (p.x() < corner) edges |= Qt::LeftEdge;
    if (p.x() >= W - corner) edges |= Qt::RightEdge;
  }
  return edges;
}

void TSkinForm::SetHot(int index) {
  // An unchanged index returns before any state is set, which is why the press and release
  // handlers put hot_ to -1 first when the same button needs a new look.
  if (hot_ == index) return;
  if (hot_ >= 0 && hot_ < static_cast<int>(buttons_.size()))
    buttons_[static_cast<size_t>(hot_)].State = 1;
  hot_ = index;
  if (hot_ >= 0) buttons_[static_cast<size_t>(hot_)].State = pressed_ == hot_ ? 2 : 3;
  Refresh();
}

void TSkinForm::PieceMousePress(TFramePiece kind, const QPoint& p, const QPoint& global,
                                bool left) {
  if (!window_) return;
  const int button = kind == fpTop || kind == fpMdiButtons ? CaptionButtonAtPoint(p) : -1;
  // Another mouse button opens the system menu on the free part of the caption and does nothing
  // elsewhere on the frame.
  if (!left) {
    if (kind == fpTop && button < 0) ShowSystemMenuAt(global);
    return;
  }
  if (button >= 0) {
    window_->activateWindow();
    if (QMdiSubWindow* child = MdiChild(); child && child->mdiArea())
      child->mdiArea()->setActiveSubWindow(child);
    pressed_ = button;
    hot_ = -1;
    SetHot(button);
    return;
  }
  if (kind == fpMdiButtons) return;
  if (mdiRole_ == 2) {
    MdiChildPress(kind, p, global);
    return;
  }
  QWindow* handle = window_->windowHandle();
  if (!handle) return;
  // A maximized or minimized window is neither moved nor sized by its frame. A fixed window
  // gripped at the very top is moved, since the edge test fails and the caption branch takes over.
  const bool normal = !window_->isMaximized() && !window_->isMinimized();
  const Qt::Edges edges = EdgesAt(kind, p);
  if (edges && Resizable() && normal) {
    handle->startSystemResize(edges);
  } else if (kind == fpTop && normal) {
    handle->startSystemMove();
  }
}

void TSkinForm::PieceMouseRelease(const QPoint& p) {
  const int pressed = pressed_;
  // Cleared before SetHot, so a button released under the pointer goes from pressed to hot. The
  // action runs last, and just when the pointer is still over the button that was pressed.
  pressed_ = -1;
  if (pressed < 0) return;
  const bool over = CaptionButtonAtPoint(p) == pressed;
  hot_ = -1;
  SetHot(over ? pressed : -1);
  if (over) ExecuteCaptionButton(pressed, p);
}

void TSkinForm::PieceMouseMove(const QPoint& p) {
  // An inactive window shows no hot buttons, except that a held button is still followed: it looks
  // normal while the pointer is off it and pressed again when it returns.
  if (!Active() && pressed_ < 0) return;
  SetHot(CaptionButtonAtPoint(p));
}

void TSkinForm::PieceDoubleClick(const QPoint& p) {
  if (!window_) return;
  const int button = CaptionButtonAtPoint(p);
  // On the window icon a double click closes the window; on another button it has no further
  // effect. On the free caption it restores or maximizes.
  if (button >= 0) {
    const int action = buttons_[static_cast<size_t>(button)].Object->Action;
    if (action == 3 || action == 11) {
      hoverTimer_.stop();
      SystemMenuClick(scClose);
    }
    return;
  }
  if (window_->isMaximized() || window_->isMinimized()) {
    window_->showNormal();
  } else if (DecorationsOf(platform::WantedWindowFlags(window_)).maxBox && Resizable()) {
    ToggleMaximize();
  }
}

void TSkinForm::UpdateHoverTimer() {
  if (Active() && attached_)
    hoverTimer_.start();
  else
    hoverTimer_.stop();
}

void TSkinForm::PieceLeave() {
  // A held button keeps its state when the pointer leaves the piece, so the release can still be
  // matched to it.
  if (pressed_ < 0) SetHot(-1);
}

bool TSkinForm::eventFilter(QObject* watched, QEvent* event) {
  // Events of objects other than the window belong to the MDI handling. Both paths return false,
  // so the filter watches without swallowing anything.
  if (watched != window_) {
    MdiClientWindowProc(watched, event);
    return false;
  }
  switch (event->type()) {
    case QEvent::Resize:
      if (mdiRole_ == 2) {
        MdiChildResized();
        break;
      }
      PlaceEdges();
      UpdateWindowRegion(false);
      break;
    // Qt sends this event while the child may still be under construction, so placing and raising
    // the edges waits for the event loop.
    case QEvent::ChildAdded:
      // New children go under the frame.
      QMetaObject::invokeMethod(
          this, [this] { PlaceEdges(); }, Qt::QueuedConnection);
      break;
    case QEvent::WindowStateChange:
      if (mdiRole_ == 2) {
        MdiChildStateChanged();
        break;
      }
      [[fallthrough]];
    // A state change falls through to here and then on to the title case, so it also updates the
    // timer. New title text can move the buttons aligned to it, which is why that case places
    // everything again.
    case QEvent::ActivationChange:
      UpdateHoverTimer();
      [[fallthrough]];
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
      PlaceEdges();
      // Forced for a state change, because maximizing or restoring decides whether there is a mask
      // at all; otherwise an unchanged size keeps the present one.
      UpdateWindowRegion(event->type() == QEvent::WindowStateChange);
      Refresh();
      break;
    default:
      break;
  }
  return false;
}

}  // namespace skinning

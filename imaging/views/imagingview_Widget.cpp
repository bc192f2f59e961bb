/*
 * Joins an image view to a Qt scroll area. Qt's mouse, key, focus, resize and scroll bar events
 * are translated into calls on the view, while the view's requests for repaints, bars, cursor and
 * focus come back through the Host methods. The view holds the scroll position; the bars report
 * actions and are then set to where the view went. The widget does not own the view: a registered
 * event clears view_ when the view is destroyed, which can happen inside a handler, so several
 * methods test view_ again between two calls.
 */
#include "imaging/views/imagingview_Widget.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "imaging/core/ieutils_Drawing.h"
#include "imaging/views/ietextcontrol.h"
#include "imaging/views/imagingvect_TextEditors.h"
#include "platform/Controls.h"
#include "platform/Cursors.h"
#include "platform/Forms.h"
#include "platform/Graphics.h"

namespace imaging {

namespace {

// The framework's shift state has the view's bit values.
uint16_t ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  return platform::ShiftStateOf(modifiers, buttons);
}

// The key data of a key message: repeat count, scan code, previous state
// and transition.
uint32_t KeyDataOf(const QKeyEvent* e, bool up) {
  // The repeat count is fixed at 1 and the scan code fills bits 16 to 23. Scan code 0x1E gives
  // 0x001E0001 on a first press and 0xC01E0001 on release.
  uint32_t data = 1 | ((e->nativeScanCode() & 0xFF) << 16);
  // Bit 30 says the key was already down, which holds for a repeat and for any release.
  if (e->isAutoRepeat() || up) data |= 1u << 30;
  if (up) data |= 1u << 31;
  return data;
}

// Keys that a window commonly uses for moving the focus or closing a dialog. The view gets them
// only after WantsSpecialKey agrees.
bool IsSpecialKey(int key) {
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns false for other buttons, such as back and forward, and leaves out unset; the callers
// then hand the event to the base class.
bool MouseButtonOf(Qt::MouseButton button, TIEMouseButton& out) {
  switch (button) {
    case Qt::LeftButton:
      out = iembLeft;
      return true;
    case Qt::RightButton:
      out = iembRight;
      return true;
    case Qt::MiddleButton:
      out = iembMiddle;
      return true;
    default:
      return false;
  }
}

// Gives no code for the end of a drag: sbThumbPosition comes from the sliderReleased connection
// instead. On false, code is left unset.
bool ScrollCodeOf(int action, int& code) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      code = TImagingView::sbLineUp;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      code = TImagingView::sbLineDown;
      break;
    case QAbstractSlider::SliderPageStepSub:
      code = TImagingView::sbPageUp;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      code = TImagingView::sbPageDown;
      break;
    case QAbstractSlider::SliderToMinimum:
      code = TImagingView::sbTop;
      break;
    case QAbstractSlider::SliderToMaximum:
      code = TImagingView::sbBottom;
      break;
    case QAbstractSlider::SliderMove:
      code = TImagingView::sbThumbTrack;
      break;
    default:
      return false;
  }
  return true;
}

TImagingViewWidget::TImagingViewWidget(TImagingView* view, QWidget* parent)
    : QAbstractScrollArea(parent), view_(view) {
  // The fixed range below is never empty, so under an automatic policy Qt would show both bars by
  // itself. They appear only when the view asks through HostShowScrollBar.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setRange(0, 65535);
  verticalScrollBar()->setRange(0, 65535);
  // Qt no longer clears the viewport before a paint, so paintEvent has to cover the area itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a button reach the view too.
  viewport()->setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // The view decides every scroll: the bars only report what the user did.
  for (bool horizontal : {true, false}) {
    QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, horizontal](int action) { ScrollAction(horizontal, action); });
    // Sent at the end of every drag. With ThumbTracking off this is the call that moves the view.
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, horizontal, bar] {
      if (!view_) return;
      platform::RunHandler([&] {
        view_->DoScroll(horizontal, TImagingView::sbThumbPosition, bar->sliderPosition());
      });
    });
  }
  ApplyViewBorder(this, *view_);
  // A view freed before its widget leaves the widget empty, never dangling.
  registration_ = view_->RegisterBitmapChangeEvent(
      [this](platform::TObject*, bool destroying) {
        // Ordinary bitmap changes are ignored here; only the view's destruction matters. The
        // registration ends with the view, so its handle is cleared too.
        if (destroying) {
          view_ = nullptr;
          registration_ = nullptr;
        }
      },
      this);
  // Attached last, when the bars, the viewport and the registration are ready for calls from the
  // view.
  view_->SetHost(this);
}

// A living view still holds a callback that captured this widget and a pointer to it as host. Both
// must go before the widget does.
TImagingViewWidget::~TImagingViewWidget() {
  if (view_) {
    view_->RemoveBitmapChangeEvent(registration_);
    view_->SetHost(nullptr);
  }
}

// False when the whole window gains or loses activation and when a popup such as a menu opens or
// closes. The view then hears WindowFocusChanged but not DoEnter or DoExit, since the focus stays
// with the same control.
bool ControlFocusChange(const QFocusEvent* event) {
  return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

void ApplyViewBorder(QFrame* frame, const TIEView& view) {
  // The panel shapes draw the same pixels in every style, where a styled
  // panel would be one pixel wide in some and flat in others.
  if (view.BorderStyle() == bsNone)
    frame->setFrameStyle(QFrame::NoFrame);
  else if (view.Ctl3D())
    frame->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  else
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  // Sets the plain box to one pixel; Qt draws a WinPanel two pixels wide whatever this value is.
  frame->setLineWidth(1);
}

// ---- Host ----

int TImagingViewWidget::HostClientWidth() {
  // The viewport excludes the frame and the visible bars, so this value changes when the vertical
  // bar is shown or hidden.
  return viewport()->width();
}
int TImagingViewWidget::HostClientHeight() {
  return viewport()->height();
}

void TImagingViewWidget::HostInvalidate() {
  // Only schedules a paint. Qt merges several requests made before the next one, so calling this
  // often during an update is cheap.
  viewport()->update();
}

void TImagingViewWidget::HostBorderChanged() {
  if (view_) ApplyViewBorder(this, *view_);
}

// Right and Bottom are exclusive: {10, 10, 30, 20} marks 20 by 10 pixels. Empty and inverted
// rectangles are skipped, and a list of nothing else causes no paint.
void TImagingViewWidget::HostInvalidateRects(const std::vector<platform::TRect>& rects) {
  QRegion region;
  for (const platform::TRect& r : rects)
    if (r.Right > r.Left && r.Bottom > r.Top)
      region += QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  if (!region.isEmpty()) viewport()->update(region);
}

void TImagingViewWidget::HostShowScrollBar(bool horizontal, bool show) {
  IEShowScrollBar(this, horizontal ? SB_HORZ : SB_VERT, show, view_ && view_->FlatScrollBars());
}

void TImagingViewWidget::HostSetScrollBar(bool horizontal, int page, int position) {
  // While this is set, ScrollAction ignores the bars, so a position set by the view is not taken
  // for a scroll by the user.
  settingBars_ = true;
  // The views count their bars 0..65535.
  SetScrollBarParams(this, horizontal ? SB_HORZ : SB_VERT, 0, 65535, page, position, true,
                     view_ && view_->FlatScrollBars());
  settingBars_ = false;
}

void TImagingViewWidget::HostSetScrollPosition(bool horizontal, int position) {
  settingBars_ = true;
  SetScrollBarPosition(this, horizontal ? SB_HORZ : SB_VERT, position, true,
                       view_ && view_->FlatScrollBars());
  settingBars_ = false;
}

void TImagingViewWidget::HostSetFlatScrollBars(bool flat) {
  SetFlatScrollBarLook(this, flat);
}

void SetFlatScrollBarLook(QAbstractScrollArea* area, bool flat) {
  SetScrollBarLook(area->horizontalScrollBar(), flat);
  SetScrollBarLook(area->verticalScrollBar(), flat);
}

void TImagingViewWidget::HostSetCursor(platform::TCursor cursor) {
  platform::SetWidgetCursor(viewport(), cursor);
}

void TImagingViewWidget::HostSetFocus() {
  if (window()->isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus) setFocus();
}

TVectTextEditors* TImagingViewWidget::HostTextEditors() {
  // Made on the first request and owned by the widget; the caller gets a plain pointer that it
  // must not free.
  if (!textEditors_) textEditors_ = MakeVectTextEditors(viewport());
  return textEditors_.get();
}

// ---- Scroll bars ----

void TImagingViewWidget::ScrollAction(bool horizontal, int action) {
  if (!view_ || settingBars_) return;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  int code;
  if (!ScrollCodeOf(action, code)) return;
  // Qt has already moved sliderPosition when it reports an action, but not yet the bar's value.
  // DoScroll uses the number only for the thumb codes.
  const int position = bar->sliderPosition();
  const TIEScrollBarParams& params = horizontal ? view_->HScrollBarParams : view_->VScrollBarParams;
  platform::RunHandler([&] { view_->DoScroll(horizontal, code, position); });
  // The thumb shows where the view went; a thumb drag the view does not
  // follow keeps the thumb under the mouse.
  if (code == TImagingView::sbThumbTrack && !params.ThumbTracking) return;
  const double scale = horizontal ? view_->HScrollScale() : view_->VScrollScale();
  const int origin = horizontal ? view_->ViewX() : view_->ViewY();
  // Replaces the step Qt had chosen, and Qt then takes the bar's value from here. An origin of 600
  // at 2000 / 65536 pixels per unit puts the thumb at 19660. The scale is tested because it is a
  // divisor.
  if (scale > 0) bar->setSliderPosition(static_cast<int>(origin / scale));
}

void TImagingViewWidget::scrollContentsBy(int, int) {
  // The view moved itself already (ScrollAction); nothing is scrolled here.
}

void TImagingViewWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (!view_) return;
  view_->ClientResized();
}

// ---- Painting ----

void TImagingViewWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  if (!view_) {
    // With the view gone nothing else draws, and an opaque viewport would keep showing old pixels.
    painter.fillRect(viewport()->rect(), palette().window());
    return;
  }
  const QRect r = event->rect();
  try {
    // The far edges are left plus width and top plus height, because QRect::right() is one less:
    // 99 for a width of 100 from 0, while TRect's edges are exclusive.
    view_->PaintWindow(
        painter, platform::TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
  } catch (const std::exception&) {
    // A failed paint leaves the window as it was; the next one tries again.
  }
}

// ---- Mouse ----

void TImagingViewWidget::enterEvent(QEnterEvent* event) {
  QAbstractScrollArea::enterEvent(event);
  if (view_) view_->DoMouseEnter();
}

void TImagingViewWidget::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
  if (view_) view_->DoMouseLeave();
}

void TImagingViewWidget::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The window's focus is reported before DoEnter, and view_ is tested again because the first
  // call can run a handler that frees the view.
  if (view_) platform::RunHandler([&] { view_->WindowFocusChanged(true); });
  if (view_ && ControlFocusChange(event)) platform::RunHandler([&] { view_->DoEnter(); });
  viewport()->update();
}

void TImagingViewWidget::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  if (view_) platform::RunHandler([&] { view_->WindowFocusChanged(false); });
  if (view_ && ControlFocusChange(event)) platform::RunHandler([&] { view_->DoExit(); });
  viewport()->update();
}

// What a handler raises goes to the application's handler, as for every
// other control.
void TImagingViewWidget::mousePressEvent(QMouseEvent* event) {
  TIEMouseButton button;
  if (!view_ || !MouseButtonOf(event->button(), button))
    return QAbstractScrollArea::mousePressEvent(event);
  // The scroll area passes on its viewport's mouse events, so the point is in viewport
  // coordinates, without the frame.
  const QPoint p = event->position().toPoint();
  const uint16_t shift = ShiftOf(event->modifiers(), event->buttons());
  platform::RunHandler([&] { view_->MouseDown(button, shift, p.x(), p.y()); });
}

void TImagingViewWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  TIEMouseButton button;
  if (!view_ || !MouseButtonOf(event->button(), button))
    return QAbstractScrollArea::mouseDoubleClickEvent(event);
  const QPoint p = event->position().toPoint();
  const uint16_t shift = ShiftOf(event->modifiers(), event->buttons());
  platform::RunHandler([&] {
    // Qt sends a double click in place of the second press, so the press is passed on here, marked
    // with iessDouble. DblClick follows for the left button only and gets the shift state without
    // that mark.
    view_->MouseDown(button, shift | iessDouble, p.x(), p.y());
    if (button == iembLeft && view_) view_->DblClick(shift);
  });
}

void TImagingViewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!view_) return QAbstractScrollArea::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  const uint16_t shift = ShiftOf(event->modifiers(), event->buttons());
  platform::RunHandler([&] { view_->MouseMove(shift, p.x(), p.y()); });
}

void TImagingViewWidget::mouseReleaseEvent(QMouseEvent* event) {
  TIEMouseButton button;
  if (!view_ || !MouseButtonOf(event->button(), button))
    return QAbstractScrollArea::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  // On release Qt's buttons() no longer contains the button that went up, so the shift state lacks
  // it and only the button argument names it.
  const uint16_t shift = ShiftOf(event->modifiers(), event->buttons());
  platform::RunHandler([&] { view_->MouseUp(button, shift, p.x(), p.y()); });
}

void TImagingViewWidget::wheelEvent(QWheelEvent* event) {
  // The horizontal wheel is left to the window system.
  const int delta = event->angleDelta().y();
  // A purely horizontal turn has a vertical delta of 0 and goes to the base class. A common wheel
  // notch gives 120 or -120.
  if (!view_ || delta == 0) return QAbstractScrollArea::wheelEvent(event);
  const QPoint p = event->position().toPoint();
  const uint16_t shift = ShiftOf(event->modifiers(), event->buttons());
  platform::RunHandler([&] { view_->MouseWheel(delta, shift, p.x(), p.y()); });
  // Accepted so that a scrolling parent does not move as well.
  event->accept();
}

// ---- Keys ----

bool TImagingViewWidget::event(QEvent* e) {
  // The viewport's own resizes reach resizeEvent without passing here.
  if (e->type() == QEvent::Resize && view_) platform::RunHandler([&] { view_->WindowResized(); });
  // Tab moves the focus unless the view asks for it.
  if (e->type() == QEvent::KeyPress && view_) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Tab has to be caught here, because QWidget::event uses it to move the focus before
    // keyPressEvent would see it. Both keys are asked about as VK_TAB; the Shift bit tells them
    // apart.
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      bool wanted = false;
      platform::RunHandler([&] {
        wanted = view_->WantsSpecialKey(platform::VK_TAB, ShiftOf(k->modifiers(), Qt::NoButton));
      });
      if (wanted) {
        // keyPressEvent does not ask again about Tab, so the view is asked once per press.
        // Returning true keeps the focus where it is.
        keyPressEvent(k);
        return true;
      }
    }
  }
  return QAbstractScrollArea::event(e);
}

// The view gets the calls in a fixed order: VirtualKey, KeyDown, then one KeyPress for each
// character of the text that has a byte. An arrow key has no text and so brings no KeyPress.
void TImagingViewWidget::keyPressEvent(QKeyEvent* event) {
  if (!view_) return QAbstractScrollArea::keyPressEvent(event);
  const uint16_t shift = ShiftOf(event->modifiers(), Qt::NoButton);
  uint16_t key =
      platform::VirtualKeyOf(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
  bool wanted = true;
  platform::RunHandler([&] {
    // Arrows, Return and Escape serve the window around the view unless the
    // view asks for them.
    if (IsSpecialKey(event->key()) && event->key() != Qt::Key_Tab &&
        event->key() != Qt::Key_Backtab)
      wanted = view_->WantsSpecialKey(key, shift);
    if (!wanted) return;
    view_->VirtualKey(key, KeyDataOf(event, false), true);
    // Tested again before each further call, since a handler run by the one before may have freed
    // the view.
    if (view_) view_->KeyDown(key, shift);
    // A key press carries one 8-bit character of the user's character set,
    // so a Greek or Russian user's letters come as the bytes of theirs; a
    // letter the set has no byte for is not passed.
    const uint8_t charSet = LanguageCharSet(QLocale().language());
    for (const QChar ch : event->text()) {
      char c;
      if (view_ && CharSetByte(charSet, ch, c)) view_->KeyPress(c);
    }
  });
  // An ignored key goes on to the parent widget, so Return or Escape can still reach the dialog
  // around the view.
  if (!wanted) event->ignore();
}

// Releases are passed on without asking WantsSpecialKey, so the view can get a KeyUp for an arrow
// whose press it declined.
void TImagingViewWidget::keyReleaseEvent(QKeyEvent* event) {
  if (!view_) return QAbstractScrollArea::keyReleaseEvent(event);
  const uint16_t shift = ShiftOf(event->modifiers(), Qt::NoButton);
  uint16_t key =
      platform::VirtualKeyOf(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
  platform::RunHandler([&] {
    view_->VirtualKey(key, KeyDataOf(event, true), false);
    if (view_) view_->KeyUp(key, shift);
  });
}

}  // namespace imaging

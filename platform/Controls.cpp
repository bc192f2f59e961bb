/*
 * Translates Qt's input, resize and paint events into the virtual methods that components
 * override, whose defaults fire the On... events. An input event has its key or button mapped and
 * its shift state built, then the virtual method is called through RunHandler; input with no
 * mapping goes to QWidget instead. Window flags are kept as dynamic properties on the widget, one
 * set wanted by the program and one kept by a frame painter, and ApplyWindowFlags puts their union
 * on the window. TCustomControl lends its canvas a painter for the length of one paint event.
 */
#include "platform/Controls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

#include "platform/Forms.h"

namespace platform {

// --- Key and mouse state mapping

uint16_t VirtualKeyOf(int qtKey, bool keypad) {
  // Letters, digits and function keys are consecutive in both numberings, so an offset is enough:
  // F5 is 0x70 + 4 = 0x74, and 5 on the number pad is 0x60 + 5 = 0x65.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
    return static_cast<uint16_t>('A' + qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return static_cast<uint16_t>((keypad ? int(VK_NUMPAD0) : int('0')) + qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
    return static_cast<uint16_t>(VK_F1 + qtKey - Qt::Key_F1);
  // Must come before the main switch, where the same Qt keys mean other things: plus gives VK_ADD
  // here but VK_OEM_PLUS there, and the asterisk gives VK_MULTIPLY here but the 8 key there.
  if (keypad) {
    switch (qtKey) {
      case Qt::Key_Asterisk:
        return VK_MULTIPLY;
      case Qt::Key_Plus:
        return VK_ADD;
      case Qt::Key_Minus:
        return VK_SUBTRACT;
      case Qt::Key_Period:
      // The decimal key of the number pad yields a comma on some keyboard layouts.
      case Qt::Key_Comma:
        return VK_DECIMAL;
      case Qt::Key_Slash:
        return VK_DIVIDE;
      default:
        break;  // keypad arrows, Enter ... map as the main keys
    }
  }
  switch (qtKey) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; here it is Tab again, with the Shift visible in
    // the shift state.
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return VK_MENU;
    case Qt::Key_Pause:
      return VK_PAUSE;
    case Qt::Key_CapsLock:
      return VK_CAPITAL;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Meta:
      return VK_LWIN;
    case Qt::Key_Menu:
      return VK_APPS;
    case Qt::Key_NumLock:
      return VK_NUMLOCK;
    case Qt::Key_ScrollLock:
      return VK_SCROLL;
    // Punctuation by its key on a US keyboard, shifted or not.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return VK_OEM_1;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater:
      return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question:
      return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
      return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
      return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
      return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
      return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return VK_OEM_7;
    // Qt names the shifted character, while a virtual key names the physical key, so these go back
    // to the digits they share a key with on a US keyboard.
    case Qt::Key_Exclam:
      return '1';
    case Qt::Key_At:
      return '2';
    case Qt::Key_NumberSign:
      return '3';
    case Qt::Key_Dollar:
      return '4';
    case Qt::Key_Percent:
      return '5';
    case Qt::Key_AsciiCircum:
      return '6';
    case Qt::Key_Ampersand:
      return '7';
    case Qt::Key_Asterisk:
      return '8';
    case Qt::Key_ParenLeft:
      return '9';
    case Qt::Key_ParenRight:
      return '0';
    default:
      // Callers take 0 as "no code" and leave the key to QWidget.
      return 0;
  }
}

// Builds a bit set, so several modifiers and buttons can be present together. ssDouble is not set
// here, since neither argument tells of a double click; mouseDoubleClickEvent adds it.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

namespace {

// Returns false for buttons beyond the three, such as the side buttons, and then leaves out unset,
// so it must not be read.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton:
      out = mbLeft;
      return true;
    case Qt::RightButton:
      out = mbRight;
      return true;
    case Qt::MiddleButton:
      out = mbMiddle;
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- TWinControl

namespace {
// State is stored as dynamic properties so that any QWidget can carry it, not just a TWinControl.
constexpr const char* TagProperty = "qpTag";
constexpr const char* WantedFlagsProperty = "qpWantedFlags";
constexpr const char* KeptFlagsProperty = "qpKeptFlags";
constexpr const char* ReshowProperty = "qpReshowing";

// A property that was never set, or was removed, reads as an invalid QVariant and yields the
// fallback; a stored 0 is valid and means no flags.
Qt::WindowFlags FlagsProperty(const QWidget* w, const char* name, Qt::WindowFlags fallback) {
  const QVariant v = w->property(name);
  return v.isValid() ? Qt::WindowFlags::fromInt(v.toInt()) : fallback;
}

// Qt hides a window when its flags change, so visibility, activation and state are all read before
// setWindowFlags and restored after it.
void ApplyWindowFlags(QWidget* w) {
  const Qt::WindowFlags kept = FlagsProperty(w, KeptFlagsProperty, {});
  const Qt::WindowFlags flags = WantedWindowFlags(w) | kept;
  // Unchanged flags must not reach setWindowFlags, which would hide and reshow the window for
  // nothing.
  if (flags == w->windowFlags()) return;
  const bool shown = w->isVisible();
  const bool active = w->isActiveWindow();
  const Qt::WindowStates state = w->windowState();
  // Set around the whole change, so that show and hide handlers can ask ReshowingAfterFlagChange
  // and ignore the events it causes.
  w->setProperty(ReshowProperty, true);
  w->setWindowFlags(flags);
  w->setWindowState(state);
  if (shown) w->show();
  // Hiding took the window's active state away; the window system gives the
  // shown window its focus back without telling, as the focus never left
  // the window in its eyes, so the window is made active here again (else
  // it looks inactive and its shortcuts do not work).
  if (shown && active && !w->isActiveWindow() && w->windowHandle() &&
      QGuiApplication::focusWindow() == w->windowHandle())
    QApplication::setActiveWindow(w);
  // An invalid QVariant removes the property, and ReshowingAfterFlagChange then reads false.
  w->setProperty(ReshowProperty, QVariant());
}
}  // namespace

// Sets both roles because widgets differ in which they draw with: labels use WindowText, entry
// fields use Text.
void SetTextColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  w->setPalette(p);
}

void SetBackgroundColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  w->setPalette(p);
  // A child widget does not fill its background by default, so the palette colour alone might not
  // show.
  w->setAutoFillBackground(true);
}

// A null widget and a widget that never had a tag both give 0.
int TagOf(const QWidget* w) {
  return w ? w->property(TagProperty).toInt() : 0;
}

void SetTagOf(QWidget* w, int tag) {
  w->setProperty(TagProperty, tag);
}

// Until the program states its wish, it is derived from the window's current flags less those the
// painter keeps.
Qt::WindowFlags WantedWindowFlags(const QWidget* w) {
  const Qt::WindowFlags kept = FlagsProperty(w, KeptFlagsProperty, {});
  return FlagsProperty(w, WantedFlagsProperty, w->windowFlags() & ~kept);
}

void SetWantedWindowFlags(QWidget* w, Qt::WindowFlags flags) {
  w->setProperty(WantedFlagsProperty, static_cast<int>(flags.toInt()));
  ApplyWindowFlags(w);
}

// Starts from the wanted flags rather than windowFlags, so a flag kept by the painter is not
// recorded as the program's own.
void SetWantedWindowFlag(QWidget* w, Qt::WindowType flag, bool on) {
  Qt::WindowFlags flags = WantedWindowFlags(w);
  flags.setFlag(flag, on);
  SetWantedWindowFlags(w, flags);
}

void SetKeptWindowFlags(QWidget* w, Qt::WindowFlags kept) {
  // The wish is worked out and stored while the old kept flags are still known. Otherwise, on
  // releasing a kept frameless flag, the fallback would find it in the window's current flags,
  // take it for the program's wish and leave the window without a frame.
  const Qt::WindowFlags wanted = WantedWindowFlags(w);
  w->setProperty(WantedFlagsProperty, static_cast<int>(wanted.toInt()));
  // Keeping no flags removes the property instead of storing 0.
  w->setProperty(KeptFlagsProperty, kept ? QVariant(static_cast<int>(kept.toInt())) : QVariant());
  ApplyWindowFlags(w);
}

bool ReshowingAfterFlagChange(const QWidget* w) {
  return w->property(ReshowProperty).toBool();
}

// A window leaves out its contents margins, a child counts its whole area. The result starts at 0,
// 0 in either case: a 400 by 300 window with margins of 4 left, right and bottom and 30 on top
// gives 392 by 266.
TRect TWinControl::ClientRect() const {
  const QRect r = isWindow() ? contentsRect() : rect();
  return Rect(0, 0, r.width(), r.height());
}

TWinControl::TWinControl(TWinControl* parent) : QWidget(parent) {
  // The control takes focus by a click but not by the Tab key, unless a descendant changes the
  // policy.
  setFocusPolicy(Qt::ClickFocus);
  // Controls are visible unless hidden, so a child shows with its parent.
  if (parent) setVisible(true);
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  // A window's frame is outside its client area in Qt, inside it here.
  int frameW = frameGeometry().width() - this->width();
  // Zero for a child control, which has no window frame, so its size passes through unchanged.
  int frameH = frameGeometry().height() - this->height();
  move(left, top);
  // Qt's resize takes the size without the frame: a requested width of 300 with 16 pixels of frame
  // becomes 284. A request smaller than the frame is held at 0.
  resize(std::max(0, width - frameW), std::max(0, height - frameH));
}

// Null for a control without a parent, and also when the parent is a plain Qt widget rather than a
// TWinControl.
TWinControl* TWinControl::Parent() const {
  return dynamic_cast<TWinControl*>(parentWidget());
}

// Qt's setParent hides the widget, so the control's own visible setting is saved and applied
// again. With a null parent the control becomes a window.
void TWinControl::SetParent(TWinControl* parent) {
  bool visible = Visible();
  setParent(parent);
  setVisible(visible);
}

void TWinControl::Update() {
  // Qt queues its repaint request on the top-level window, so that is where it must be delivered.
  // Paints pending for other widgets of the window are therefore done as well; with no request
  // queued, nothing happens.
  if (QWidget* w = window()) QCoreApplication::sendPostedEvents(w, QEvent::UpdateRequest);
}

void TWinControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TWinControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TWinControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

// Without an OnMouseWheel handler the result is false, which lets wheelEvent offer the movement to
// the parent.
bool TWinControl::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, wheelDelta, mousePos, handled);
  return handled;
}

void TWinControl::Resize() {
  if (OnResize) OnResize(this);
}

// The button just pressed is already part of buttons(), so a left press arrives with ssLeft set.
// The event is not passed to QWidget, which would ignore it and let it travel on to the parent.
void TWinControl::mousePressEvent(QMouseEvent* e) {
  TMouseButton b;
  if (!ButtonOf(e->button(), b)) return QWidget::mousePressEvent(e);
  QPoint p = e->position().toPoint();
  TShiftState s = ShiftStateOf(e->modifiers(), e->buttons());
  RunHandler([&] { MouseDown(b, s, p.x(), p.y()); });
}

// Qt sends this in place of the second press, so MouseDown is called from here too; a component
// sees two MouseDown calls, the second marked with ssDouble.
void TWinControl::mouseDoubleClickEvent(QMouseEvent* e) {
  TMouseButton b;
  if (!ButtonOf(e->button(), b)) return QWidget::mouseDoubleClickEvent(e);
  QPoint p = e->position().toPoint();
  TShiftState s = ShiftStateOf(e->modifiers(), e->buttons()) | ssDouble;
  RunHandler([&] { MouseDown(b, s, p.x(), p.y()); });
}

// Unless mouse tracking is turned on for the widget, Qt sends moves only while a button is held.
void TWinControl::mouseMoveEvent(QMouseEvent* e) {
  QPoint p = e->position().toPoint();
  TShiftState s = ShiftStateOf(e->modifiers(), e->buttons());
  RunHandler([&] { MouseMove(s, p.x(), p.y()); });
}

// The released button is no longer in buttons(): letting go of the left button alone gives mbLeft
// with ssLeft clear.
void TWinControl::mouseReleaseEvent(QMouseEvent* e) {
  TMouseButton b;
  if (!ButtonOf(e->button(), b)) return QWidget::mouseReleaseEvent(e);
  QPoint p = e->position().toPoint();
  TShiftState s = ShiftStateOf(e->modifiers(), e->buttons());
  RunHandler([&] { MouseUp(b, s, p.x(), p.y()); });
}

// A key with a code stops here and does not reach QWidget's own handling. The key is a local
// variable because KeyDown takes it by reference and may change it.
void TWinControl::keyPressEvent(QKeyEvent* e) {
  uint16_t key = VirtualKeyOf(e->key(), e->modifiers() & Qt::KeypadModifier);
  if (key == 0) return QWidget::keyPressEvent(e);
  // Key events carry no mouse buttons, so their state comes from the application.
  TShiftState s = ShiftStateOf(e->modifiers(), QApplication::mouseButtons());
  RunHandler([&] { KeyDown(key, s); });
}

void TWinControl::keyReleaseEvent(QKeyEvent* e) {
  uint16_t key = VirtualKeyOf(e->key(), e->modifiers() & Qt::KeypadModifier);
  if (key == 0) return QWidget::keyReleaseEvent(e);
  TShiftState s = ShiftStateOf(e->modifiers(), QApplication::mouseButtons());
  RunHandler([&] { KeyUp(key, s); });
}

void TWinControl::wheelEvent(QWheelEvent* e) {
  int delta = e->angleDelta().y();
  // A purely horizontal movement has no vertical delta and is left to QWidget.
  if (delta == 0) return QWidget::wheelEvent(e);
  QPoint g = e->globalPosition().toPoint();
  TShiftState s = ShiftStateOf(e->modifiers(), e->buttons());
  // Starts as true so that the event stays accepted unless MouseWheel has actually returned false.
  bool handled = true;
  RunHandler([&] { handled = MouseWheel(s, delta, Point(g.x(), g.y())); });
  if (!handled) e->ignore();  // the parent may scroll instead
}

// Qt delivers this after the geometry has changed, so Resize and its handlers already read the new
// size.
void TWinControl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  RunHandler([&] { Resize(); });
}

// --- TCustomControl

TCustomControl::TCustomControl(TWinControl* parent)
    : TWinControl(parent), canvas_(std::make_unique<TCanvas>()) {}

TCustomControl::~TCustomControl() = default;

// The canvas outlives each paint, while the painter lives only in this call. Locals are destroyed
// in reverse order, so the detacher declared after the painter releases the canvas while the
// painter still exists; swapping the two would break that.
void TCustomControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  canvas_->AttachPainter(&painter, width(), height());
  // Detach even when Paint raises, so the canvas never keeps a dead painter.
  struct Detacher {
    TCanvas& c;
    ~Detacher() { c.Detach(); }
  } detacher{*canvas_};
  RunHandler([&] { Paint(); });
}

}  // namespace platform

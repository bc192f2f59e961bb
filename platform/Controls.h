// Control base classes: Qt widgets that turn Qt's events into the virtual
// methods a component overrides (Paint, Resize, MouseDown/Move/Up, KeyDown/Up,
// MouseWheel), with the framework's mouse buttons, shift states and
// Windows virtual-key codes.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Classes.h"
#include "platform/Graphics.h"

namespace platform {

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TShiftState = uint16_t;
enum : TShiftState {
  ssShift = 1 << 0,
  ssAlt = 1 << 1,
  ssCtrl = 1 << 2,
  ssLeft = 1 << 3,
  ssRight = 1 << 4,
  ssMiddle = 1 << 5,
  ssDouble = 1 << 6,
};

// Windows virtual-key codes; letters and digits are their upper-case ASCII.
enum : uint16_t {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_LWIN = 0x5B,
  VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
  VK_OEM_1 = 0xBA,
  VK_OEM_PLUS = 0xBB,
  VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF,
  VK_OEM_3 = 0xC0,
  VK_OEM_4 = 0xDB,
  VK_OEM_5 = 0xDC,
  VK_OEM_6 = 0xDD,
  VK_OEM_7 = 0xDE,
};

// The virtual-key code of a Qt key (0 when there is none); Keypad tells a
// number-pad key from the main one.
uint16_t VirtualKeyOf(int qtKey, bool keypad);
// The shift state of Qt's modifiers and pressed buttons.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;
using TMouseWheelEvent = std::function<void(TObject* sender, TShiftState shift, int wheelDelta,
                                            TPoint mousePos, bool& handled)>;

// Colours set through the widget's palette, which a style (a skin's)
// respects; a style sheet would bypass it.
void SetTextColor(QWidget* w, const QColor& color);
void SetBackgroundColor(QWidget* w, const QColor& color);

int TagOf(const QWidget* w);
void SetTagOf(QWidget* w, int tag);

// A window's flags have one owner. The program says which flags it wants;
// a painter that draws the frame itself may keep flags of its own set
// (frameless) while it serves the window. The window carries both, and a
// window that was shown is shown again, in the same state, after a change
// (Qt hides a window whose flags change).
Qt::WindowFlags WantedWindowFlags(const QWidget* w);
void SetWantedWindowFlags(QWidget* w, Qt::WindowFlags flags);
void SetWantedWindowFlag(QWidget* w, Qt::WindowType flag, bool on);
void SetKeptWindowFlags(QWidget* w, Qt::WindowFlags kept);
// True while a flag change hides and shows the window again: no show or hide
// of the program's own takes place then.
bool ReshowingAfterFlagChange(const QWidget* w);

// A windowed control. Geometry is in pixels relative to the parent (the
// screen for a window); Width and Height include a window's frame, the
// client size does not.
class TWinControl : public QWidget, public TObject {
 public:
  explicit TWinControl(TWinControl* parent = nullptr);

  int Left() const { return frameGeometry().x(); }
  int Top() const { return frameGeometry().y(); }
  int Width() const { return frameGeometry().width(); }
  int Height() const { return frameGeometry().height(); }
  void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
  void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
  void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
  void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
  void SetBounds(int left, int top, int width, int height);
  // A window whose frame is painted inside it (a skin) keeps that frame in
  // its contents margins: the client area is what lies within them.
  int ClientWidth() const { return ClientRect().Width(); }
  int ClientHeight() const { return ClientRect().Height(); }
  void SetClientWidth(int v) { resize(v + width() - ClientWidth(), height()); }
  void SetClientHeight(int v) { resize(width(), v + height() - ClientHeight()); }
  TRect ClientRect() const;
  // A number the program attaches to the control (any widget may carry one).
  int Tag() const { return TagOf(this); }
  void SetTag(int v) { SetTagOf(this, v); }

  // Visible is the control's own setting; it shows only when its parent does.
  bool Visible() const { return !isHidden(); }
  void SetVisible(bool v) { setVisible(v); }
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool e) { setEnabled(e); }
  TWinControl* Parent() const;
  void SetParent(TWinControl* parent);
  void SetFocus() { setFocus(Qt::OtherFocusReason); }
  bool Focused() const { return hasFocus(); }

  // Invalidate asks for a paint later; Update paints what is pending now;
  // Repaint does both.
  void Invalidate() { update(); }
  void Update();
  void Repaint() { repaint(); }

  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TKeyEvent OnKeyDown, OnKeyUp;
  TMouseWheelEvent OnMouseWheel;
  TNotifyEvent OnResize;

 protected:
  // The methods a component overrides; the defaults fire the events.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // Setting Key to 0 marks it handled.
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyUp(uint16_t& key, TShiftState shift);
  // WheelDelta is 120 per notch (positive away from the user); MousePos is
  // in screen coordinates. True when handled.
  virtual bool MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
  virtual void Resize();

  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
};

// A control that paints itself: Paint runs inside Qt's paint event with
// Canvas() drawing on the widget. Outside Paint the canvas has no surface
// and draws nothing; call Invalidate and draw in Paint instead.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TWinControl* parent = nullptr);
  ~TCustomControl() override;
  TCanvas& Canvas() { return *canvas_; }

 protected:
  virtual void Paint() {}
  void paintEvent(QPaintEvent* e) override;

 private:
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace platform

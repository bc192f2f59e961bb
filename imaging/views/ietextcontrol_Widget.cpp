// The formatted text editor on screen (TIETextControlWidget) and the line
// editor (TIEEdit). Kept apart from the drawing, which memos use without a
// window, so that a program drawing memos links no widget code.
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "imaging/views/ietextcontrol.h"
#include "platform/Dialogs.h"

namespace imaging {

// Binds the editor model control_ to this widget: the model asks for repaints, extra height and
// the font and colour dialogs through the callbacks set here, so it needs no widget of its own.
TIETextControlWidget::TIETextControlWidget(platform::TWinControl* parent)
    : platform::TCustomControl(parent) {
  setCursor(Qt::IBeamCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Paint fills every pixel from its back image, so Qt need not erase the area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  control_.OnInvalidate = [this] { update(); };
  // True tells the control that the widget really became taller. A hidden or parentless widget, or
  // a height that is not larger, changes nothing and answers false.
  control_.OnGrow = [this](int h) {
    if (!isVisible() || !parentWidget() || h <= height()) return false;
    resize(width(), h);
    return true;
  };
  control_.ChooseFont = [this](platform::TFont& f) { return platform::ExecuteFontDialog(f, this); };
  control_.ChooseColor = [this](platform::TColor& c) {
    return platform::ExecuteColorDialog(c, this);
  };
}

TIETextControlWidget::~TIETextControlWidget() = default;

void TIETextControlWidget::Paint() {
  // Composed off screen, then copied in one step. The size is at least 1 by 1, since a QPainter
  // cannot open on an empty image.
  QImage back(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
  back.fill(Qt::white);
  QPainter p(&back);
  // The background shows only behind a box that is not solid. The piece is cut at the widget's own
  // position, so it lines up with an image laid out in the parent's coordinates.
  if (control_.BoxBrush.Style() != platform::bsSolid && BackgroundImage)
    p.drawImage(QPoint(0, 0), *BackgroundImage, QRect(x(), y(), width(), height()));
  const double z = control_.Zoom > 0 ? control_.Zoom : 1.0;
  // The size is passed in unzoomed units: 300 pixels at zoom 2 become 150.
  control_.Draw(p, 0, 0, static_cast<int>(width() / z), static_cast<int>(height() / z));
  p.end();
  QPainter screen(this);
  screen.drawImage(0, 0, back);
  if (hasFocus()) {
    screen.setPen(QColor(0, 0, 0));
    const int cx = control_.CaretX(), cy = control_.CaretY();
    // Both ends of the line are drawn, hence the minus 1: height 16 covers cy to cy + 15.
    screen.drawLine(cx, cy, cx, cy + std::max(control_.CaretHeight(), 1) - 1);
  }
}

void TIETextControlWidget::keyPressEvent(QKeyEvent* e) {
  const platform::TShiftState shift = platform::ShiftStateOf(e->modifiers(), Qt::NoButton);
  const uint16_t virtualKey =
      platform::VirtualKeyOf(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0);
  // A working copy that handlers may set to 0 to consume the key; virtualKey keeps the original,
  // so a consumed key can be told from one without a code.
  uint16_t key = virtualKey;
  platform::RunHandler([&] {
    if (key != 0) control_.KeyDown(key, shift);
    if (key != 0 && OnKeyDown) OnKeyDown(this, key, shift);
    // Consumed by the owner; a key with no virtual-key code (an accented or
    // a Greek or Cyrillic letter) still types its character.
    if (virtualKey != 0 && key == 0) return;
    const QString text = e->text();
    char byte;
    // A letter the text's character set has no byte for is not typed.
    if (text.size() == 1 && text[0].unicode() >= 32 && !(shift & platform::ssCtrl) &&
        CharSetByte(control_.CharSet, text[0], byte))
      control_.KeyPress(byte);
  });
  update();
}

void TIEEdit::keyPressEvent(QKeyEvent* e) {
  const platform::TShiftState shift = platform::ShiftStateOf(e->modifiers(), Qt::NoButton);
  uint16_t key = platform::VirtualKeyOf(e->key(), (e->modifiers() & Qt::KeypadModifier) != 0);
  if (key == platform::VK_TAB) return;
  if (key != 0 && OnKey) platform::RunHandler([&] { OnKey(key, shift); });
  // The key had a code and OnKey cleared it, so the line editor must not see it. A key that never
  // had a code still goes on and types.
  if (key == 0 && e->key() != 0 && platform::VirtualKeyOf(e->key(), false) != 0) return;
  QLineEdit::keyPressEvent(e);
}

void TIETextControlWidget::mousePressEvent(QMouseEvent* e) {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  const QPoint at = e->position().toPoint();
  control_.MouseDown(platform::ShiftStateOf(e->modifiers(), e->buttons()), at.x(), at.y());
}

void TIETextControlWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  const QPoint at = e->position().toPoint();
  control_.MouseDrag(at.x(), at.y());
}

void TIETextControlWidget::mouseDoubleClickEvent(QMouseEvent*) {
  control_.DoubleClick();
}

void TIETextControlWidget::focusOutEvent(QFocusEvent* e) {
  platform::TCustomControl::focusOutEvent(e);
  update();
}

void TIETextControlWidget::resizeEvent(QResizeEvent* e) {
  platform::TCustomControl::resizeEvent(e);
  control_.Update();
}

}  // namespace imaging

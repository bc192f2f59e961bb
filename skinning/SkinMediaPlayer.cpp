/*
 * Lays a self-drawn button panel over a media player control and hands mouse input through to it.
 * TSkinMP creates the panel when it attaches, then filters the control's events to keep the
 * panel's bounds, visibility and picture in step. ReadButtons fetches the three button sets from
 * the control anew for each paint with a bound control and for each hit test, so the panel follows
 * the player without being told of changes. A press goes on through the painter; a release is sent
 * straight to the control.
 */
#include "skinning/SkinMediaPlayer.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "platform/Controls.h"
#include "platform/MPlayer.h"
#include "skinning/SkinData.h"

namespace skinning {

namespace {
const char* const kGlyphKinds[3] = {"EN", "DI", "CL"};
// The order is the button index, which ReadButtons also casts to TMPBtnType, so both orders must
// agree.
const char* const kGlyphButtons[TWMediaPlayer::ButtonCount] = {
    "MPPLAY", "MPPAUSE", "MPSTOP", "MPNEXT", "MPPREV", "MPSTEP", "MPBACK", "MPRECORD", "MPEJECT"};
}  // namespace

TWMediaPlayer::TWMediaPlayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("qpSkinMediaPlayer"));
  LoadGlyphs();
}

void TWMediaPlayer::LoadGlyphs() {
  for (int b = 0; b < ButtonCount; ++b)
    for (int k = 0; k < 3; ++k) {
      // A glyph the program does not hold stays empty: the button shows its
      // frame only.
      QImage g =
          platform::LoadMediaPlayerGlyph(std::string(kGlyphKinds[k]) + "_" + kGlyphButtons[b])
              .convertToFormat(QImage::Format_ARGB32);
      // Pixels in the key colour become fully transparent, whatever their alpha was. The
      // conversion to ARGB32 above is what lets a row be read as QRgb; an empty glyph has height 0
      // and skips the loop.
      for (int y = 0; y < g.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(g.scanLine(y));
        for (int x = 0; x < g.width(); ++x)
          if ((row[x] & 0xFFFFFF) == platform::MediaPlayerGlyphKey) row[x] = 0;
      }
      buttons_[static_cast<size_t>(b)].Glyphs[static_cast<size_t>(k)] = g;
    }
}

void TWMediaPlayer::Bind(TSkinMP* painter, QWidget* control) {
  painter_ = painter;
  control_ = control;
  platform::SetTagOf(this, painter->Data()->DisableTag());
  setParent(control->parentWidget());
  SyncBounds(control);
}

void TWMediaPlayer::SyncBounds(QWidget* control) {
  setGeometry(control->geometry());
  raise();
}

int TWMediaPlayer::ReadButtons() {
  const QString visible = GetWideStrPropByName(control_, "VisibleButtons");
  const QString enabled = GetWideStrPropByName(control_, "EnabledButtons");
  const QString colored = GetWideStrPropByName(control_, "ColoredButtons");
  int count = 0;
  for (int b = 0; b < ButtonCount; ++b) {
    // The name of the button's type in the set's text ("[btPlay,btStop]").
    const QString name =
        QString::fromLatin1(platform::MPButtonName(static_cast<platform::TMPBtnType>(b)));
    TButton& button = buttons_[static_cast<size_t>(b)];
    button.Visible = visible.contains(name);
    button.Enabled = enabled.contains(name);
    button.Colored = colored.contains(name);
    if (button.Visible) ++count;
  }
  return count;
}

int TWMediaPlayer::ButtonAt(int x) {
  current_ = NoButton;
  visibleCount_ = ReadButtons();
  // Zero visible buttons must not reach the division. The loop then finds nothing and current_
  // stays NoButton.
  buttonWidth_ = visibleCount_ > 0 ? width() / visibleCount_ : 0;
  int start = 0;
  for (int b = 0; b < ButtonCount; ++b) {
    if (!buttons_[static_cast<size_t>(b)].Visible) continue;
    if (x >= start && x <= start + buttonWidth_) {
      current_ = b;
      break;
    }
    start += buttonWidth_;
  }
  return current_;
}

void TWMediaPlayer::DrawButton(QPainter& painter, int index, const QRect& rect) {
  const TButton& b = buttons_[static_cast<size_t>(index)];
  const TSkinDefinition& skin = painter_->Skin();
  // Glyph indices follow kGlyphKinds: 0 plain, 1 disabled, 2 coloured. Disabled wins over coloured
  // here and over pressed in the frame below.
  const int glyph = b.Enabled ? (b.Colored ? 2 : 0) : 1;
  int frame = mouseDown_ && index == pressed_ ? 2 : 1;
  if (!b.Enabled) frame = 3;
  if (const TDataSkinButton* pic = skin.Buttons.get(); pic && !pic->Bitmap.Empty())
    DrawSkinObject(painter, rect, pic->Frame, frame, *pic);
  const QImage& g = b.Glyphs[static_cast<size_t>(glyph)];
  if (g.isNull()) return;
  // A pressed button's glyph moves one pixel right and down: a 16 pixel glyph on a button 30 wide
  // sits 7 pixels in, or 8 when pressed.
  const int shift = frame == 2 ? 1 : 0;
  painter.drawImage(rect.left() + (rect.width() - g.width()) / 2 + shift,
                    (rect.height() - g.height()) / 2 + shift, g);
}

void TWMediaPlayer::paintEvent(QPaintEvent*) {
  if (!painter_ || !control_) return;
  QPainter p(this);
  const QColor face = SkinColor(painter_->Skin(), csButtonFace, palette().button().color());
  visibleCount_ = ReadButtons();
  if (visibleCount_ == 0) {
    p.fillRect(rect(), face);
    return;
  }
  // Whole pixels only: three buttons on a panel 100 wide get 33 each, and the last column keeps
  // the face colour.
  buttonWidth_ = width() / visibleCount_;
  QImage image(size(), QImage::Format_RGB32);
  image.fill(face);
  {
    QPainter q(&image);
    int x = 0;
    for (int b = 0; b < ButtonCount; ++b) {
      if (!buttons_[static_cast<size_t>(b)].Visible) continue;
      DrawButton(q, b, QRect(x, 0, buttonWidth_, height()));
      x += buttonWidth_;
    }
  }
  p.drawImage(0, 0, image);
}

void TWMediaPlayer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouseDown_ = true;
  const QPoint at = event->position().toPoint();
  // The player starts its action from the same press.
  if (painter_) painter_->ForwardMouseDown(at, event->modifiers());
  // The hit test comes after the player has had the press, so it reads the sets as the player left
  // them.
  ButtonAt(at.x());
  pressed_ = current_;
  update();
}

void TWMediaPlayer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  mouseDown_ = false;
  const QPoint at = event->position().toPoint();
  ButtonAt(at.x());
  // Released over another button, the player is not told.
  if (current_ == pressed_ && control_) {
    // The panel has the control's geometry, so a point on the panel is the same point in the
    // control's coordinates.
    QMouseEvent release(QEvent::MouseButtonRelease, at, control_->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, event->modifiers());
    QCoreApplication::sendEvent(control_, &release);
  }
  pressed_ = current_;
  update();
}

void TSkinMP::Attached() {
  QWidget* control = Control();
  if (!control || !control->parentWidget()) return;
  overlay_ = new TWMediaPlayer(control->parentWidget());
  overlay_->Bind(this, control);
  overlay_->setVisible(!control->isHidden());
  control->installEventFilter(this);
}

void TSkinMP::Detach() {
  if (IsAttached() && Control()) Control()->removeEventFilter(this);
  // The panel belongs to the control's parent and may have gone with it; the QPointer is then null
  // and the delete does nothing.
  delete overlay_.data();
  TSkinControl::Detach();
}

bool TSkinMP::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Control() || !overlay_) return false;
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      overlay_->SyncBounds(Control());
      break;
    case QEvent::Show:
    case QEvent::Hide:
      // isHidden tells only of the control's own hiding. When just a parent is hidden, the panel
      // keeps its shown state and comes back with the parent.
      overlay_->setVisible(!Control()->isHidden());
      if (!Control()->isHidden()) overlay_->raise();
      break;
    case QEvent::Paint:
      // The player repaints when its buttons change: so does the panel.
      overlay_->update();
      break;
    default:
      break;
  }
  // The events are only observed; the control still handles them itself.
  return false;
}

}  // namespace skinning

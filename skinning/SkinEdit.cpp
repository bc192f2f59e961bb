/*
 * Paints edits, combo boxes and date-time pickers from the skin's pictures and colours. A Draw
 * method returns true once it has painted the element and false when it has painted nothing. The
 * combo box turns its state into a picture frame number and picks one of three layouts by the
 * button's style. The picker lets the base style draw first, then covers its border; a child arrow
 * button lies over the native one, passes clicks on to the picker as posted events, and is placed
 * again by an event filter when the picker changes size or direction.
 */
#include "skinning/SkinEdit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QWidget>

#include "skinning/SkinData.h"

namespace skinning {

bool TSkinEdit::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                              QPainter& painter, const QStyle&) {
  if (element != QStyle::PE_PanelLineEdit) return false;
  const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(&option);
  // An edit without a border keeps its own look.
  if (!frame || frame->lineWidth <= 0) return false;
  const QRect r = option.rect;
  const QColor ground = option.palette.color(QPalette::Base);
  painter.fillRect(r, ground);
  painter.save();
  painter.setPen(SkinColor(Skin(), csButtonShadow, option.palette.color(QPalette::Mid)));
  painter.setBrush(Qt::NoBrush);
  // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height, so
  // a 100 pixel wide edit needs a 99 wide rectangle to keep its right and bottom lines inside.
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  painter.restore();
  return true;
}

// The order of the tests is the priority: disabled beats pressed, and pressed beats hot, so an
// enabled box that is both focused and sunken gives 2, not 4.
int TSkinComBox::StateFrame(const QStyleOption& option) {
  const QStyle::State s = option.state;
  if (!(s & QStyle::State_Enabled)) return 3;
  const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(&option);
  // Qt sets State_On while the drop-down list is showing, so the box also looks pressed for as
  // long as its arrow is the active part of an open list.
  if ((s & QStyle::State_Sunken) ||
      (combo && (combo->activeSubControls & QStyle::SC_ComboBoxArrow) && (s & QStyle::State_On)))
    return 2;
  if (s & (QStyle::State_HasFocus | QStyle::State_MouseOver)) return 4;
  return 1;
}

// Without a button picture nothing is painted. Otherwise Style 1 is a flat outline, Style 2 a
// single picture for the whole box, and other values build the box from edge, button and arrow.
bool TSkinComBox::DrawComplexControl(QStyle::ComplexControl control,
                                     const QStyleOptionComplex& option, QPainter& painter,
                                     const QStyle& base) {
  const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(&option);
  const TDataSkinBorder* button = Skin().ComboButton.get();
  if (control != QStyle::CC_ComboBox || !combo || !button || button->Bitmap.Empty()) return false;
  const QRect r = option.rect;
  const int state = StateFrame(option);
  const bool leftButton = option.direction == Qt::RightToLeft;
  const TDataSkinObject* edge = Skin().SunkEdge.get();
  // The text area shows through the pictures' magenta: an edit's ground
  // under an editable box's edit, else the face its caption is drawn on in
  // the button text colour (a light text on a dark skin stays readable).
  painter.fillRect(r, option.palette.color(combo->editable ? QPalette::Base : QPalette::Button));

  if (button->Style == 1) {
    // Flat: an outline, the button picture at its natural width in the corner.
    const int w = button->Bitmap.Width() / std::max(1, button->Frame);
    const QRect in = r.adjusted(2, 2, -2, -2);
    const int h = std::min(in.height(), button->Bitmap.Height());
    // QRect::right() is the last column inside, hence the + 1: with in spanning 2..97 and w 17 the
    // button starts at 81 and ends at 97.
    const QRect place =
        leftButton ? QRect(in.left(), in.top(), w, h) : QRect(in.right() + 1 - w, in.top(), w, h);
    painter.save();
    painter.setPen(SkinColor(Skin(), csButtonShadow, option.palette.color(QPalette::Mid)));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.restore();
    DrawSkinFrame(painter, place, button->Bitmap, {}, button->Frame, state, false, true);
    return true;
  }
  if (button->Style == 2) {
    // The pictures hold edge and button together; the mirrored one has the
    // button on the left.
    const TDataSkinObject* whole = leftButton ? edge : button;
    // Magenta is the text area whatever the picture's own setting says.
    if (whole)
      DrawSkinFrame(painter, r, whole->Bitmap, whole->Margins(), whole->Frame, state,
                    whole->Tile == 1, true);
    return true;
  }
  const int c = base.pixelMetric(QStyle::PM_ScrollBarExtent, &option, Control());
  // The button is two pixels wider than the glyph area, the extra two lying at the outer end. With
  // r at 0..99 and c 17 the button covers 81..99 and the glyph 81..97; mirrored, they cover 0..18
  // and 2..18.
  const QRect buttonRect = leftButton ? QRect(r.left(), r.top(), c + 2, r.height())
                                      : QRect(r.right() + 1 - c - 2, r.top(), c + 2, r.height());
  const QRect glyphArea = leftButton ? QRect(r.left() + 2, r.top(), c, r.height())
                                     : QRect(buttonRect.left(), r.top(), c, r.height());
  if (edge) DrawSkinObject(painter, r, edge->Frame, state, *edge);
  if (leftButton) {
    painter.save();
    // Shift and negative scale together map x to left + right + 1 - x, which turns the picture
    // round inside its own rectangle: for 0..18 the outer bounds 0 and 19 change places.
    painter.translate(buttonRect.left() + buttonRect.right() + 1, 0);
    painter.scale(-1, 1);
    DrawSkinFrame(painter, buttonRect, button->Bitmap, {}, button->Frame, state, false, true);
    painter.restore();
  } else {
    DrawSkinFrame(painter, buttonRect, button->Bitmap, {}, button->Frame, state, false, true);
  }
  // The arrow is drawn after the mirroring has been undone, so it keeps its orientation, centred
  // in the glyph area.
  const TDataSkinObject* arrow = Skin().ExtraImages.get();
  if (arrow && !arrow->Bitmap.Empty()) {
    const int w = arrow->Bitmap.Width() / std::max(1, arrow->Frame), h = arrow->Bitmap.Height();
    const QRect at(glyphArea.left() + (glyphArea.width() - w) / 2,
                   glyphArea.top() + (glyphArea.height() - h) / 2, w, h);
    DrawSkinFrame(painter, at, arrow->Bitmap, {}, arrow->Frame, state, false, true);
  }
  return true;
}

// May be called repeatedly: a scroll bar that already has a painter is left alone, so it does not
// get a second one.
void TSkinComBox::AttachParts() {
  auto* combo = qobject_cast<QComboBox*>(Control());
  if (!combo || !Form()) return;
  QAbstractItemView* list = combo->view();
  QScrollBar* bar = list ? list->verticalScrollBar() : nullptr;
  if (!bar || AttachedPainterOf(bar)) return;
  auto* painter = new TComboxScrollBar(bar);
  painter->Attach(Form(), Data(), false);
  if (!painter->IsAttached()) delete painter;
}

bool TComboxScrollBar::DrawComplexControl(QStyle::ComplexControl control,
                                          const QStyleOptionComplex& option, QPainter& painter,
                                          const QStyle& base) {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(&option);
  if (!bar) return false;
  // The option is const, so the changes go into a copy; it stays a full slider option, which the
  // inherited drawing can still cast to.
  QStyleOptionSlider still = *bar;
  still.activeSubControls = QStyle::SC_None;
  still.state &= ~(QStyle::State_Sunken | QStyle::State_MouseOver);
  return TSkinScrollBar::DrawComplexControl(control, still, painter, base);
}

// ---- date-time pickers -----------------------------------------------------------------

TArrowButton::TArrowButton(TSkinDateTime* painter, QWidget* picker)
    : QWidget(picker), painter_(painter), picker_(picker) {
  setObjectName(QStringLiteral("qpSkinArrowButton"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  // Placed before the first show, so the button does not appear at a default position.
  Place();
}

void TArrowButton::Place() {
  if (!picker_) return;
  const int w = picker_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, picker_);
  // A picker less than 4 pixels high gives height 0 instead of a negative one. One of 120 by 24
  // with w 17 puts the button at x 99, 17 wide and 20 high.
  const int h = std::max(0, picker_->height() - 4);
  const bool leftEnd = picker_->layoutDirection() == Qt::RightToLeft;
  setGeometry(leftEnd ? 2 : picker_->width() - w - 4, 0, w, h);
}

void TArrowButton::paintEvent(QPaintEvent*) {
  // Once the picker has no painter the button draws nothing, even if a paint event still reaches
  // it.
  if (!painter_ || !TSkinControl::PainterOf(picker_)) return;
  QPainter p(this);
  const TSkinDefinition& skin = painter_->Skin();
  const QRect r(0, 0, width(), height());
  p.fillRect(r, SkinColor(skin, csButtonFace, palette().button().color()));
  const TDataSkinObject* arrow = skin.ComboxArrow.get();
  if (arrow && !arrow->Bitmap.Empty())
    DrawSkinFrame(p, r, arrow->Bitmap, {}, std::max(1, arrow->Frame), hot_ ? 4 : 1, false, true);
}

void TArrowButton::enterEvent(QEnterEvent*) {
  if (!picker_ || !picker_->isEnabled()) return;
  hot_ = true;
  update();
}

void TArrowButton::leaveEvent(QEvent*) {
  if (!picker_ || !picker_->isEnabled()) return;
  hot_ = false;
  update();
}

void TArrowButton::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (!picker_) return;
  // The picker gets the click where its own button lies beneath, and opens
  // its calendar.
  const QPointF at = event->position() + QPointF(pos());
  const QPointF global = picker_->mapToGlobal(at);
  // Posted rather than sent, so this handler returns before the picker reacts. The event queue
  // owns both events and deletes them. Whichever button was pressed, the picker sees a left click.
  QCoreApplication::postEvent(
      picker_, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                               event->modifiers()));
  QCoreApplication::postEvent(
      picker_, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                               event->modifiers()));
  update();
}

void TArrowButton::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // The button itself refuses the focus, so a click hands it to the picker.
  if (picker_) picker_->setFocus(Qt::MouseFocusReason);
}

void TSkinDateTime::Attached() {
  auto* picker = qobject_cast<QDateTimeEdit*>(Control());
  if (!picker) return;
  picker->installEventFilter(this);
  // The calendar setting is read here alone: turning it on later adds no arrow until the next
  // attach. The test of arrow_ prevents a second button.
  if (picker->calendarPopup() && !arrow_) {
    arrow_ = new TArrowButton(this, picker);
    arrow_->show();
  }
}

void TSkinDateTime::Detach() {
  // The filter must go while Control() still answers, before the inherited Detach. Deleting the
  // arrow empties its QPointer, so the repeated call from the destructor does no harm.
  if (IsAttached() && Control()) Control()->removeEventFilter(this);
  delete arrow_.data();
  TSkinControl::Detach();
}

bool TSkinDateTime::eventFilter(QObject* watched, QEvent* event) {
  // The picker already has its new size when the filter sees the event, so Place can read it. The
  // result stays false to let the picker handle the event too.
  if (watched == Control() && arrow_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange)) {
    arrow_->Place();
    arrow_->update();
  }
  return false;
}

bool TSkinDateTime::DrawComplexControl(QStyle::ComplexControl control,
                                       const QStyleOptionComplex& option, QPainter& painter,
                                       const QStyle& base) {
  // Qt draws a picker with a calendar pop-up as a combo box and one without as a spin box, so both
  // kinds are accepted.
  if (control != QStyle::CC_ComboBox && control != QStyle::CC_SpinBox) return false;
  base.drawComplexControl(control, &option, &painter, Control());
  const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(&option);
  const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(&option);
  // A picker without a border keeps its look.
  if ((box && !box->frame) || (spin && !spin->frame)) return true;
  const QRect r = option.rect.adjusted(0, 0, -1, -1);
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(SkinColor(Skin(), csButtonShadow, option.palette.color(QPalette::Mid)));
  painter.drawRect(r);
  // A second outline in the ground colour, one pixel further in, hides what the base style drew
  // there of its own border.
  painter.setPen(option.palette.color(QPalette::Base));
  painter.drawRect(r.adjusted(1, 1, -1, -1));
  painter.restore();
  return true;
}

}  // namespace skinning

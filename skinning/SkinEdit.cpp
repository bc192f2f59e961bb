#include "skinning/SkinEdit.h"

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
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
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  painter.restore();
  return true;
}

int TSkinComBox::StateFrame(const QStyleOption& option) {
  const QStyle::State s = option.state;
  if (!(s & QStyle::State_Enabled)) return 3;
  const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(&option);
  if ((s & QStyle::State_Sunken) ||
      (combo && (combo->activeSubControls & QStyle::SC_ComboBoxArrow) && (s & QStyle::State_On)))
    return 2;
  if (s & (QStyle::State_HasFocus | QStyle::State_MouseOver)) return 4;
  return 1;
}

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
  const QRect buttonRect = leftButton ? QRect(r.left(), r.top(), c + 2, r.height())
                                      : QRect(r.right() + 1 - c - 2, r.top(), c + 2, r.height());
  const QRect glyphArea = leftButton ? QRect(r.left() + 2, r.top(), c, r.height())
                                     : QRect(buttonRect.left(), r.top(), c, r.height());
  if (edge) DrawSkinObject(painter, r, edge->Frame, state, *edge);
  if (leftButton) {
    painter.save();
    painter.translate(buttonRect.left() + buttonRect.right() + 1, 0);
    painter.scale(-1, 1);
    DrawSkinFrame(painter, buttonRect, button->Bitmap, {}, button->Frame, state, false, true);
    painter.restore();
  } else {
    DrawSkinFrame(painter, buttonRect, button->Bitmap, {}, button->Frame, state, false, true);
  }
  const TDataSkinObject* arrow = Skin().ExtraImages.get();
  if (arrow && !arrow->Bitmap.Empty()) {
    const int w = arrow->Bitmap.Width() / std::max(1, arrow->Frame), h = arrow->Bitmap.Height();
    const QRect at(glyphArea.left() + (glyphArea.width() - w) / 2,
                   glyphArea.top() + (glyphArea.height() - h) / 2, w, h);
    DrawSkinFrame(painter, at, arrow->Bitmap, {}, arrow->Frame, state, false, true);
  }
  return true;
}

}  // namespace skinning

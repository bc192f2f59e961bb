#include "skinning/SkinUpDown.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleOptionSpinBox>

#include "skinning/SkinData.h"

namespace skinning {

int TSkinUpDown::Frame(bool first, bool enabled, bool pressed, bool hot) {
  const int state = !enabled ? 3 : pressed ? 2 : hot ? 4 : 1;
  return first ? state : 4 + state;
}

bool TSkinUpDown::DrawComplexControl(QStyle::ComplexControl control,
                                     const QStyleOptionComplex& option, QPainter& painter,
                                     const QStyle& base) {
  const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(&option);
  if (control != QStyle::CC_SpinBox || !spin || spin->buttonSymbols == QAbstractSpinBox::NoButtons)
    return false;
  // The frame and the edit field stay the platform style's.
  QStyleOptionSpinBox rest = *spin;
  rest.subControls &= ~(QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown);
  base.drawComplexControl(control, &rest, &painter, Control());
  const TSkinDefinition& skin = Skin();
  const TDataSkinBorder* pic = skin.UpDownVert.get();
  if (pic && pic->Bitmap.Empty()) pic = nullptr;
  const bool enabled = spin->state & QStyle::State_Enabled;
  const QColor face = SkinColor(skin, csButtonFace, Qt::lightGray);
  const QColor shadow = SkinColor(skin, csButtonShadow, Qt::gray);
  const QColor dark = SkinColor(skin, csButtonDkShadow, Qt::black);
  for (const bool first : {true, false}) {
    const QStyle::SubControl sub = first ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
    const QRect r = base.subControlRect(control, spin, sub, Control());
    if (r.isEmpty()) continue;
    const bool mine = spin->activeSubControls & sub;
    const bool stepOk = spin->stepEnabled & (first ? QAbstractSpinBox::StepUpEnabled
                                                   : QAbstractSpinBox::StepDownEnabled);
    const int frame = Frame(first, enabled && stepOk, mine && (spin->state & QStyle::State_Sunken),
                            mine && (spin->state & QStyle::State_MouseOver));
    painter.fillRect(r, face);
    if (pic) {
      DrawSkinFrame(painter, r, pic->Bitmap, {}, 8, frame, false, true);
      if (!pic->Bitmap2.Empty()) {
        const int w = pic->Bitmap2.Width() / 8, h = pic->Bitmap2.Height();
        DrawSkinFrame(painter, QRect(r.center().x() - w / 2, r.center().y() - h / 2, w, h),
                      pic->Bitmap2, {}, 8, frame, false, true);
      }
      continue;
    }
    // A plain box with an arrow head.
    const int state = (frame - 1) % 4 + 1;
    painter.save();
    painter.setPen(dark);
    painter.setBrush(state == 2 || state == 4 ? shadow : face);
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.setBrush(dark);
    const QPoint c = r.center();
    QPolygon head;
    if (first)
      head << c + QPoint(0, -2) << c + QPoint(3, 1) << c + QPoint(-3, 1);
    else
      head << c + QPoint(0, 2) << c + QPoint(3, -1) << c + QPoint(-3, -1);
    painter.drawPolygon(head);
    painter.restore();
  }
  return true;
}

}  // namespace skinning

#include "skinning/SkinGroupBox.h"

#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include "skinning/SkinData.h"

namespace skinning {

namespace {
// The caption starts this far in from the frame's side.
constexpr int CaptionIndent = 8;
}  // namespace

bool TSkinGroupBox::DrawComplexControl(QStyle::ComplexControl control,
                                       const QStyleOptionComplex& option, QPainter& painter,
                                       const QStyle&) {
  const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(&option);
  // A box with a check box in its title is left to the platform's style,
  // which lays the check box and the caption out together.
  if (control != QStyle::CC_GroupBox || !box || (box->subControls & QStyle::SC_GroupBoxCheckBox))
    return false;
  const QRect r = option.rect;
  const QColor face = SkinColor(Skin(), csButtonFace, option.palette.color(QPalette::Window));
  painter.save();
  painter.fillRect(r, face);
  const int top = r.top() + FrameTop(option.fontMetrics.height());
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(SkinColor(Skin(), csButtonShadow, option.palette.color(QPalette::Mid)), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRect(QPoint(r.left() + 1, top), QPoint(r.right() - 2, r.bottom() - 2)),
                          2.5, 2.5);
  if (!box->text.isEmpty()) {
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    const QRect room =
        rightToLeft ? r.adjusted(0, 0, -CaptionIndent, 0) : r.adjusted(CaptionIndent, 0, 0, 0);
    const int flags = AddBiDiReadingFlag((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                                         Qt::AlignTop | Qt::AlignAbsolute | Qt::TextSingleLine |
                                         Qt::TextExpandTabs | Qt::TextShowMnemonic);
    const QRect text = option.fontMetrics.boundingRect(room, flags, box->text);
    // The caption's ground cuts the frame line.
    painter.fillRect(text, face);
    painter.setPen(option.palette.color(QPalette::WindowText));
    painter.drawText(room, flags, box->text);
  }
  painter.restore();
  return true;
}

}  // namespace skinning

#include "skinning/SkinButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QWidget>

#include "platform/Controls.h"
#include "skinning/SkinData.h"

namespace skinning {

namespace {
// A button with this tag shows its parent's ground around the picture.
constexpr int TransparentButtonTag = 5555;
}  // namespace

int TSkinButton::StateFrame(const QStyleOption& option) {
  const QStyle::State s = option.state;
  if (!(s & QStyle::State_Enabled)) return 3;
  if (s & (QStyle::State_Sunken | QStyle::State_On)) return 2;
  if (s & QStyle::State_MouseOver) return 4;
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
  if ((s & QStyle::State_HasFocus) ||
      (button && (button->features & QStyleOptionButton::DefaultButton)))
    return 5;
  return 1;
}

bool TSkinButton::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                              QPainter& painter, const QStyle& base) {
  const TDataSkinButton* buttons = Skin().Buttons.get();
  if (!buttons || buttons->Bitmap.Empty()) return false;
  if (element == QStyle::CE_PushButtonBevel) {
    const bool transparent = platform::TagOf(Control()) == TransparentButtonTag ||
                             (Data()->Options() & Bit(xoTransparent));
    if (!transparent) FillFace(painter, option.rect);
    DrawSkinObject(painter, option.rect, buttons->Frame, StateFrame(option), *buttons);
    return true;
  }
  if (element == QStyle::CE_PushButtonLabel) {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
    if (!button) return false;
    QStyleOptionButton copy = *button;
    QColor text = copy.palette.color(QPalette::Active, QPalette::ButtonText);
    const int frame = StateFrame(option);
    if (buttons->HasNormalColour2) text = ToQColor(buttons->NormalColour2);
    if (frame == 4 && buttons->HasMouseOverColour2) text = ToQColor(buttons->MouseOverColour2);
    if (frame == 2 && buttons->HasPressedColour2) text = ToQColor(buttons->PressedColour2);
    if (frame == 3) text = SkinColor(Skin(), csButtonShadow, text);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      copy.palette.setColor(g, QPalette::ButtonText, text);
    if (frame == 3 && !copy.icon.isNull()) {
      const QPixmap glyph = copy.icon.pixmap(copy.iconSize, painter.device()->devicePixelRatioF());
      const QImage disabled =
          CreateDisabledGlyph(glyph.toImage(), SkinColor(Skin(), csButtonHilight, Qt::white),
                              SkinColor(Skin(), csButtonShadow, Qt::gray));
      copy.icon = QIcon();
      for (QIcon::State on : {QIcon::Off, QIcon::On})
        copy.icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled, on);
    }
    base.drawControl(element, &copy, &painter, Control());
    return true;
  }
  return false;
}

bool TSkinButton::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption&, QPainter&,
                                const QStyle&) {
  // The focused frame of the picture shows the focus already.
  return element == QStyle::PE_FrameFocusRect && (Data()->Options() & Bit(xoNoFocusRect));
}

}  // namespace skinning

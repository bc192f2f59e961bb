#include "skinning/SkinHeader.h"

#include <QPainter>
#include <QStyleOptionHeader>

#include "skinning/SkinData.h"

namespace skinning {

bool TSkinHeader::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                              QPainter& painter, const QStyle& base) {
  const TSkinDefinition& skin = Skin();
  const TDataSkinObject* bar = skin.Headerbar.get();
  if (!bar || bar->Bitmap.Empty()) return false;
  const bool hot =
      (option.state & QStyle::State_MouseOver) && (option.state & QStyle::State_Enabled);
  switch (element) {
    case QStyle::CE_HeaderSection:
      DrawSkinObject(painter, option.rect, bar->Frame, hot ? 2 : 1, *bar);
      return true;
    case QStyle::CE_HeaderEmptyArea:
      DrawSkinObject(painter, option.rect, bar->Frame, 1, *bar);
      return true;
    case QStyle::CE_HeaderLabel: {
      const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(&option);
      if (!header) return false;
      QStyleOptionHeader copy = *header;
      if (skin.ColorSet[csWindowText])
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
          for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
            copy.palette.setColor(g, role, ToQColor(skin.Colors[csWindowText]));
      for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
        copy.palette.setColor(QPalette::Disabled, role, SkinColor(skin, csButtonShadow, Qt::gray));
      base.drawControl(element, &copy, &painter, Control());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace skinning

#include "skinning/SkinTab.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>
#include <QTransform>

#include "platform/Controls.h"

#include "skinning/SkinData.h"

namespace skinning {

TSkinTab::TPosition TSkinTab::PositionOf(QTabBar::Shape shape) {
  switch (shape) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
      return Bottom;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
      return Left;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
      return Right;
    default:
      return Top;
  }
}

QImage TSkinTab::Oriented(QSize size, TPosition position,
                          const std::function<void(QImage&)>& draw) {
  const bool across = position == Left || position == Right;
  QImage image(across ? size.transposed() : size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  draw(image);
  switch (position) {
    case Bottom:
      return image.mirrored(false, true);
    case Left:
      return image.transformed(QTransform().rotate(-90));
    case Right:
      return image.transformed(QTransform().rotate(90));
    default:
      return image;
  }
}

QImage TSkinTab::TabImage(const TSkinDefinition& skin, QSize size, TPosition position, int state) {
  const TDataSkinBorder* tabs = skin.Tabs.get();
  if (!tabs || tabs->Bitmap.Empty() || size.isEmpty()) return {};
  return Oriented(size, position, [&](QImage& image) {
    QPainter p(&image);
    DrawSkinFrame(p, image.rect(), tabs->Bitmap, tabs->Margins(), 5, state, tabs->Tile == 1,
                  tabs->Trans == 1);
  });
}

QImage TSkinTab::PaneImage(const TSkinDefinition& skin, QSize size, TPosition position) {
  const TDataSkinBorder* tabs = skin.Tabs.get();
  if (!tabs || size.isEmpty()) return {};
  const platform::TBitmap* picture = nullptr;
  platform::TRect margins{4, 5, 4, 4};
  if (tabs->Style == 0 && !tabs->Bitmap2.Empty()) {
    picture = &tabs->Bitmap2;
  } else if (tabs->Style == 1 && skin.TabPane && !skin.TabPane->Bitmap.Empty()) {
    picture = &skin.TabPane->Bitmap;
    margins = skin.TabPane->Margins();
  }
  if (!picture) return {};
  return Oriented(size, position, [&](QImage& image) {
    QPainter p(&image);
    DrawSkinFrame(p, image.rect(), *picture, margins, 1, 1, false, false);
  });
}

void TSkinTab::AttachCloseBoxes() {
  auto* tabs = qobject_cast<QTabWidget*>(Control());
  if (!tabs || closeBoxes_ || tabs->tabsClosable() || platform::TagOf(tabs) != CloseBoxTag ||
      tabs->tabPosition() != QTabWidget::North)
    return;
  closeBoxes_ = true;
  tabs->setTabsClosable(true);
  closing_ = QObject::connect(tabs, &QTabWidget::tabCloseRequested, tabs, [tabs](int index) {
    QWidget* page = tabs->widget(index);
    if (!page) return;
    tabs->removeTab(index);
    // The click is still being handled inside the tab bar: free the page
    // once it returns.
    page->deleteLater();
  });
}

void TSkinTab::Detach() {
  if (closeBoxes_) {
    QObject::disconnect(closing_);
    if (auto* tabs = qobject_cast<QTabWidget*>(Control())) tabs->setTabsClosable(false);
    closeBoxes_ = false;
  }
  TSkinControl::Detach();
}

bool TSkinTab::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                           QPainter& painter, const QStyle& base) {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(&option);
  if (!tab) return false;
  const int state = (tab->state & QStyle::State_Selected) ? 2 : 1;
  if (element == QStyle::CE_TabBarTabShape) {
    const QImage image = TabImage(Skin(), tab->rect.size(), PositionOf(tab->shape), state);
    if (image.isNull()) return false;
    painter.drawImage(tab->rect.topLeft(), image);
    return true;
  }
  if (element == QStyle::CE_TabBarTabLabel) {
    const TDataSkinBorder* tabs = Skin().Tabs.get();
    if (!tabs || tabs->Bitmap.Empty()) return false;
    QStyleOptionTab copy = *tab;
    const QColor text = ToQColor(state == 2 ? tabs->MouseOverColour2 : tabs->NormalColour2);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        copy.palette.setColor(g, role, text);
    copy.palette.setColor(QPalette::Disabled, QPalette::WindowText,
                          SkinColor(Skin(), csButtonShadow, Qt::gray));
    base.drawControl(element, &copy, &painter, Control());
    return true;
  }
  return false;
}

bool TSkinTab::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                             QPainter& painter, const QStyle&) {
  if (element != QStyle::PE_FrameTabWidget) return false;
  const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(&option);
  const TPosition position = frame ? PositionOf(frame->shape) : Top;
  const QImage image = PaneImage(Skin(), option.rect.size(), position);
  if (image.isNull()) return false;
  painter.drawImage(option.rect.topLeft(), image);
  return true;
}

}  // namespace skinning

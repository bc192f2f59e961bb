/*
 * Draws tabs, their labels and the pane behind them from the skin, for ordinary tab controls,
 * button tabs, tab sets and page controls of other families. Frame 1 stands for an idle tab and
 * frame 2 for the selected one throughout. Pictures for ordinary tabs are drawn as if the tabs
 * were on top and then turned to their side, and a null image sends the drawing back to the
 * platform. Close boxes and tab pictures are put into the controls themselves, so Detach has to
 * take them out again.
 */
#include "skinning/SkinTab.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>
#include <QTransform>

#include <QCoreApplication>
#include <QPixmap>
#include <QToolButton>

#include "platform/Controls.h"
#include "skinning/SkinData.h"
#include "skinning/SkinEvents.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/SkinUpDown.h"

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
    // The two north shapes end here, as does any shape not named above.
    default:
      return Top;
  }
}

QImage TSkinTab::Oriented(QSize size, TPosition position,
                          const std::function<void(QImage&)>& draw) {
  // Side tabs are drawn lying down and then turned, so width and height are swapped first: a left
  // tab of 24 by 80 is drawn as 80 by 24, and the rotation by -90 degrees makes it 24 by 80 again
  // with its top edge facing left.
  const bool across = position == Left || position == Right;
  QImage image(across ? size.transposed() : size, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, and whatever the frame does not cover has to stay clear.
  image.fill(Qt::transparent);
  draw(image);
  switch (position) {
    case Bottom:
      // Flipped top to bottom rather than rotated by 180 degrees, which would also swap the left
      // and right ends.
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
  // The painter lives inside the callback, so it has finished before Oriented flips or rotates the
  // image.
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
  // Style 0 uses the tabs' second picture with the fixed margins above; Style 1 uses the separate
  // pane picture with that picture's margins. Any other style, or a missing picture, gives a null
  // image and so the platform's pane.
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
  // Close boxes are added only to a control that asks for them by its tag, has its tabs on top and
  // does not show any yet. As a control that was closable before is refused here, Detach can
  // switch the property off whenever closeBoxes_ is set.
  if (!tabs || closeBoxes_ || tabs->tabsClosable() || platform::TagOf(tabs) != CloseBoxTag ||
      tabs->tabPosition() != QTabWidget::North)
    return;
  closeBoxes_ = true;
  tabs->setTabsClosable(true);
  // The callback uses this painter, so the connection is kept for Detach to cut. With the tab
  // control as context, Qt also drops it when that control is destroyed.
  closing_ = QObject::connect(tabs, &QTabWidget::tabCloseRequested, tabs, [this, tabs](int index) {
    QWidget* page = tabs->widget(index);
    if (!page) return;
    // The form may keep the page (its data not saved yet, say).
    QWidget* window = Form() && Form()->Window() ? Form()->Window() : tabs->window();
    TSkinTabClosing ask(tabs, index);
    // sendEvent returns after the window has handled the event, so the event can live on the stack
    // and its answer be read at once. A Result other than 0 keeps the page.
    QCoreApplication::sendEvent(window, &ask);
    if (ask.Result != 0) return;
    // This takes the page out of the control without deleting it, which is why it must be freed
    // separately.
    tabs->removeTab(index);
    // The click is still being handled inside the tab bar: free the page
    // once it returns.
    page->deleteLater();
  });
}

void TSkinTab::AttachParts() {
  auto* bar = qobject_cast<QTabBar*>(Control());
  if (!bar || !Form()) return;
  // The bar's scroll buttons are recognised by their arrow; other tool buttons in it are left
  // alone.
  for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (b->arrowType() != Qt::NoArrow) TSkinUpDownArrow::AttachTo(b, Form(), Data());
}

// ---- kinds of tab control --------------------------------------------------------------

bool HasButtonTabs(const QWidget* tabs) {
  // The first widget with a non-empty Style decides. The walk goes upwards only while the parent
  // is a QTabWidget, so a tab bar without the property takes the answer of the tab control that
  // holds it.
  for (const QWidget* w = tabs; w; w = qobject_cast<const QTabWidget*>(w->parentWidget())) {
    const std::string style = GetEnumPropByName(w, "Style");
    if (!style.empty()) return style != "tsTabs";
  }
  return false;
}

bool IsTabSet(const QWidget* w) {
  const auto* bar = qobject_cast<const QTabBar*>(w);
  // A bar inside a QTabWidget belongs to that control and is not a tab set, whatever its shape.
  if (!bar || qobject_cast<const QTabWidget*>(bar->parentWidget())) return false;
  switch (bar->shape()) {
    case QTabBar::TriangularNorth:
    case QTabBar::TriangularSouth:
    case QTabBar::TriangularWest:
    case QTabBar::TriangularEast:
      return true;
    default:
      return false;
  }
}

// ---- button tabs -----------------------------------------------------------------------

bool TSkinTabBtn::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                              QPainter& painter, const QStyle& base) {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(&option);
  const TDataSkinButton* buttons = Skin().Buttons.get();
  if (!tab || !buttons || buttons->Bitmap.Empty()) return false;
  // The selected tab wears the button's pressed frame, the others its normal one.
  const int state = (tab->state & QStyle::State_Selected) ? 2 : 1;
  if (element == QStyle::CE_TabBarTabShape) {
    DrawSkinObject(painter, tab->rect, 5, state, *buttons);
    return true;
  }
  if (element == QStyle::CE_TabBarTabLabel) {
    QStyleOptionTab copy = *tab;
    // A skin may leave either colour out; the label then keeps the palette it came with.
    const bool given = state == 2 ? buttons->HasPressedColour2 : buttons->HasNormalColour2;
    if (given) {
      const QColor text = ToQColor(state == 2 ? buttons->PressedColour2 : buttons->NormalColour2);
      // Both roles are set so that the text takes the colour whichever of them the base style
      // reads.
      for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
          copy.palette.setColor(g, role, text);
    }
    copy.palette.setColor(QPalette::Disabled, QPalette::WindowText,
                          SkinColor(Skin(), csButtonShadow, Qt::gray));
    base.drawControl(element, &copy, &painter, Control());
    return true;
  }
  return false;
}

bool TSkinTabBtn::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                                QPainter& painter, const QStyle&) {
  // Button tabs stand on the face: no pane border, no base line.
  if (element == QStyle::PE_FrameTabBarBase) return true;
  // The pane is covered with plain face colour; anything else is left to the platform.
  if (element != QStyle::PE_FrameTabWidget) return false;
  FillFace(painter, option.rect);
  return true;
}

// ---- tab sets --------------------------------------------------------------------------

bool TSkinTab31::SizeFromContents(QStyle::ContentsType type, const QStyleOption* option,
                                  const QSize& contents, QSize& size, const QStyle& base) {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
  if (type != QStyle::CT_TabBarTab || !tab) return false;
  size = base.sizeFromContents(type, option, contents, Control());
  // The height stays the platform's, but the width is replaced by the text's advance plus 9
  // pixels: a text 40 pixels wide gives a tab of 49.
  size.setWidth(tab->fontMetrics.horizontalAdvance(tab->text) + 9);
  return true;
}

bool TSkinTab31::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                             QPainter& painter, const QStyle& base) {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(&option);
  const TDataSkinBorder* tabs = Skin().Tabs.get();
  if (!tab || !tabs || tabs->Bitmap.Empty()) return false;
  const int state = (tab->state & QStyle::State_Selected) ? 2 : 1;
  if (element == QStyle::CE_TabBarTabShape) {
    QImage image(tab->rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the finished image is read and flipped.
      QPainter p(&image);
      DrawSkinFrame(p, image.rect(), tabs->Bitmap, tabs->Margins(), 5, state, tabs->Tile == 1,
                    tabs->Trans == 1);
    }
    // Flipped top to bottom, so that the edge drawn on top points down.
    painter.drawImage(tab->rect.topLeft(), image.mirrored(false, true));
    return true;
  }
  if (element == QStyle::CE_TabBarTabLabel) {
    QStyleOptionTab copy = *tab;
    // MouseOverColour2 serves as the selected tab's text colour here, and in TSkinTab too.
    const QColor text = ToQColor(state == 2 ? tabs->MouseOverColour2 : tabs->NormalColour2);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        copy.palette.setColor(g, role, text);
    base.drawControl(element, &copy, &painter, Control());
    return true;
  }
  return false;
}

// ---- page controls of other families --------------------------------------------------

void TSkinAdvPage::Attached() {
  GiveTabPictures();
  AttachParts();
}

void TSkinAdvPage::AttachParts() {
  // Its scroll arrows, wherever it keeps them.
  if (!Control() || !Form()) return;
  for (QToolButton* b : Control()->findChildren<QToolButton*>())
    if (b->arrowType() != Qt::NoArrow) TSkinUpDownArrow::AttachTo(b, Form(), Data());
}

void TSkinAdvPage::GiveTabPictures() {
  QWidget* control = Control();
  const TDataSkinBorder* tabs = Skin().Tabs.get();
  if (!control || Kind != 4 || !tabs || tabs->Bitmap.Empty()) return;
  // Both pictures are built once at this fixed size and handed to the control, not drawn for each
  // tab at its own size.
  const platform::TRect dest{0, 0, TabPictureSize.width(), TabPictureSize.height()};
  for (const auto& [name, frame] :
       {std::pair{"TabBackGround", 1}, std::pair{"TabBackGroundActive", 2}}) {
    // The picture's transparency flag tiles its middle, as such controls expect.
    SetPicturePropByName(control, name,
                         BuildNineGrid(dest, tabs->Bitmap, tabs->Margins(), frame,
                                       std::max(1, tabs->Frame), tabs->Trans == 1, false)
                             ->ToImage());
  }
}

void TSkinAdvPage::SkinChanged() {
  // The control holds finished pictures, so a new skin shows in its tabs only after they are
  // replaced.
  GiveTabPictures();
  TSkinControl::SkinChanged();
}

void TSkinAdvPage::Detach() {
  // Empty images take the skin's pictures out of the control. This comes before the base class
  // detaches, as it relies on IsAttached.
  if (IsAttached() && Control())
    for (const char* name : {"TabBackGround", "TabBackGroundActive"})
      SetPicturePropByName(Control(), name, QImage());
  TSkinControl::Detach();
}

void TSkinTab::Detach() {
  // Undone only if AttachCloseBoxes did it, so a control with close boxes of its own keeps them.
  // Clearing the flag makes a second call harmless and lets the boxes be added again.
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
    // The image has the tab's exact size, and the tab's shape tells which side it faces.
    const QImage image = TabImage(Skin(), tab->rect.size(), PositionOf(tab->shape), state);
    if (image.isNull()) return false;
    painter.drawImage(tab->rect.topLeft(), image);
    return true;
  }
  if (element == QStyle::CE_TabBarTabLabel) {
    const TDataSkinBorder* tabs = Skin().Tabs.get();
    // The same test as in TabImage, so that shape and label fall back to the platform together and
    // skin-coloured text does not land on a platform tab.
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
  // Without the tab widget's own option there is no shape to read, and the pane is drawn as for
  // tabs on top.
  const TPosition position = frame ? PositionOf(frame->shape) : Top;
  const QImage image = PaneImage(Skin(), option.rect.size(), position);
  if (image.isNull()) return false;
  painter.drawImage(option.rect.topLeft(), image);
  return true;
}

}  // namespace skinning

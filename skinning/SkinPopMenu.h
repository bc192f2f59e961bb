// Popup menus while a skin is on: the menu's ground and border drawn from
// the skin's menu background picture, and its items from the skin's
// menu-item picture (normal, selected, and the separator's frame) with
// captions in the skin's menu colours. The painter lives as long as its menu.
#pragma once

#include <QImage>

#include "skinning/SkinControl.h"

class QMenu;
class QStyleOptionMenuItem;

namespace skinning {

// Which menu is opening: it decides the member of SkinControls it needs.
// A menu dropping from a button of a tool bar (or from one of its menus)
// needs none: it is skinned whenever the button's window wears the skin's
// frame.
enum class TMenuKind { Popup = 0, MenuBar = 1, System = 2, ToolButton = 3 };
TMenuKind MenuKindOf(const QMenu* menu);
// The tool-bar button a menu of kind ToolButton drops from, or null.
const QWidget* ToolBarButtonOf(const QMenu* menu);
// The name of the skinned windows' system menus.
inline constexpr char SystemMenuName[] = "qpSkinSystemMenu";

class TSkinPopMenu : public TSkinControl {
 public:
  using TSkinControl::TSkinControl;

  bool DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                     QPainter& painter, const QStyle& base) override;
  bool DrawControl(QStyle::ControlElement element, const QStyleOption& option, QPainter& painter,
                   const QStyle& base) override;
  bool SizeFromContents(QStyle::ContentsType type, const QStyleOption* option,
                        const QSize& contents, QSize& size, const QStyle& base) override;
  bool PixelMetric(QStyle::PixelMetric metric, const QStyleOption* option, int& value,
                   const QStyle& base) override;
  void SkinChanged() override;

  // The menu's ground and border for a menu of Size; null without a usable
  // menu background picture.
  QImage Background(const QSize& size);

 private:
  bool HasBackground() const;
  bool ItemsSkinned() const;
  void DrawItem(const QStyleOptionMenuItem& item, QPainter& painter, const QStyle& base);
  void DrawSeparator(const QRect& r, QPainter& painter);
  void DrawContent(const QStyleOptionMenuItem& item, QPainter& painter, const QStyle& base);
  void DrawCheckedImageBox(const QRect& box, QPainter& painter) const;

  QImage back_;
};

}  // namespace skinning

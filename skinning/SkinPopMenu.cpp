/*
 * Paints popup menus from the skin's background and item pictures, and sorts menus by what they
 * drop from. The style overrides return true for what they have handled and false for the rest.
 * The panel, the empty area and the items are cut from one background image in back_, built at the
 * menu's full size, so the pieces line up. Measuring and drawing of items go together:
 * SizeFromContents adds the left band that DrawContent later steps over, and both depend on
 * ItemsSkinned, so they must change as a pair.
 */
#include "skinning/SkinPopMenu.h"

#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QToolBar>
#include <QToolButton>

#include "platform/Controls.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"

namespace skinning {

namespace {
// The border the window system keeps around a menu's items.
constexpr int MenuBorder = 3;
constexpr int SeparatorHeight = 8;
}  // namespace

namespace {
// The menu bar or tool-bar button a menu drops from, directly or through
// its parent menus; null for a menu of its own.
const QObject* MenuRoot(const QMenu* menu) {
  // Climbs one parent menu a round. A menu bar or tool-bar button among the objects holding the
  // menu's action ends the search at once; otherwise the last menu found there is next.
  for (const QMenu* m = menu; m;) {
    const QMenu* parentMenu = nullptr;
    for (QObject* o : m->menuAction()->associatedObjects()) {
      if (qobject_cast<QMenuBar*>(o)) return o;
      // A tool button outside a tool bar does not count, so a menu that hangs only from such a
      // button has no root.
      if (auto* button = qobject_cast<QToolButton*>(o);
          button && qobject_cast<QToolBar*>(button->parentWidget()))
        return o;
      if (auto* pm = qobject_cast<QMenu*>(o)) parentMenu = pm;
    }
    // A menu listed among its own action's objects would be its own parent and keep the loop going
    // for ever.
    m = parentMenu != m ? parentMenu : nullptr;
  }
  return nullptr;
}
}  // namespace

TMenuKind MenuKindOf(const QMenu* menu) {
  // The name is tested first, so a system menu is known as one wherever it hangs. For the others
  // the root decides: a submenu of a menu-bar menu is also of kind MenuBar.
  if (menu->objectName() == QLatin1String(SystemMenuName)) return TMenuKind::System;
  const QObject* root = MenuRoot(menu);
  if (qobject_cast<const QMenuBar*>(root)) return TMenuKind::MenuBar;
  if (root) return TMenuKind::ToolButton;
  return TMenuKind::Popup;
}

const QWidget* ToolBarButtonOf(const QMenu* menu) {
  // The cast gives null both for a menu without a root and for one that drops from a menu bar.
  return qobject_cast<const QToolButton*>(MenuRoot(menu));
}

bool TSkinPopMenu::HasBackground() const {
  const TDataSkinObject* b = Skin().MenuBackground.get();
  return b && !b->Bitmap.Empty();
}

void TSkinPopMenu::SkinChanged() {
  // Background rebuilds on a change of size only, so a new skin's picture would not show in a menu
  // of the same size unless the old one is dropped here.
  back_ = QImage();
  TSkinControl::SkinChanged();
}

QImage TSkinPopMenu::Background(const QSize& size) {
  if (!HasBackground() || size.isEmpty()) return {};
  // Built again whenever the menu's size changes, so it always fits.
  if (back_.size() != size) {
    // HasBackground was checked above, so the pointer is set. A Frame below 1 is passed on as 1.
    const TDataSkinObject& b = *Skin().MenuBackground;
    back_ = BuildNineGrid({0, 0, size.width(), size.height()}, b.Bitmap, b.Margins(), 1,
                          std::max(1, b.Frame), b.Tile == 1, false)
                ->ToImage();
  }
  return back_;
}

bool TSkinPopMenu::DrawPrimitive(QStyle::PrimitiveElement element, const QStyleOption& option,
                                 QPainter& painter, const QStyle&) {
  if (!HasBackground() || !Control()) return false;
  if (element == QStyle::PE_PanelMenu) {
    painter.drawImage(QPoint(0, 0), Background(Control()->size()));
    return true;
  }
  // The picture's own edge is the menu's border.
  return element == QStyle::PE_FrameMenu && option.rect.isValid();
}

bool TSkinPopMenu::PixelMetric(QStyle::PixelMetric metric, const QStyleOption*, int& value,
                               const QStyle&) {
  // Without a background picture the metric is not answered, as DrawPrimitive then leaves the
  // frame undrawn too.
  if (metric != QStyle::PM_MenuPanelWidth || !HasBackground()) return false;
  value = MenuBorder;
  return true;
}

bool TSkinPopMenu::SizeFromContents(QStyle::ContentsType type, const QStyleOption* option,
                                    const QSize& contents, QSize& size, const QStyle& base) {
  if (type != QStyle::CT_MenuItem || !Skin().MenuItem || !ItemsSkinned()) return false;
  // Room for the picture's left band beside what the platform measures.
  size = base.sizeFromContents(type, option, contents, Control());
  // With a left band of 24, an item measured at 120 becomes 144 wide. The test above asks only
  // whether there is a MenuItem, not whether its picture is empty, and DrawContent takes its band
  // by the same test.
  size.rwidth() += Skin().MenuItem->LeftWidth;
  // A separator is as high as the window system makes one, so the rows
  // taken from the bottom of the picture's separator frame show its line.
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (item && item->menuItemType == QStyleOptionMenuItem::Separator)
    size.setHeight(SeparatorHeight);
  return true;
}

bool TSkinPopMenu::ItemsSkinned() const {
  // A menu carrying the disabling tag keeps the platform's items.
  return Control() && platform::TagOf(Control()) != Data()->DisableTag();
}

bool TSkinPopMenu::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                               QPainter& painter, const QStyle& base) {
  if (element == QStyle::CE_MenuEmptyArea) {
    if (!HasBackground() || !Control()) return false;
    // The item's rectangle also picks the part of the image, so this piece continues the panel's
    // picture.
    painter.drawImage(option.rect.topLeft(), Background(Control()->size()), option.rect);
    return true;
  }
  if (element != QStyle::CE_MenuItem || !ItemsSkinned()) return false;
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(&option);
  if (!item) return false;
  DrawItem(*item, painter, base);
  return true;
}

void TSkinPopMenu::DrawItem(const QStyleOptionMenuItem& item, QPainter& painter,
                            const QStyle& base) {
  const TSkinDefinition& skin = Skin();
  const QRect r = item.rect;
  const bool selected =
      (item.state & QStyle::State_Selected) && (item.state & QStyle::State_Enabled);
  const TDataSkinObject* pic = skin.MenuItem.get();
  const bool separator = item.menuItemType == QStyleOptionMenuItem::Separator;
  if (!pic || pic->Bitmap.Empty()) {
    // Without an item picture: the menu colour, the highlight when selected.
    painter.fillRect(r, selected ? SkinColor(skin, csHilight, Qt::darkBlue)
                                 : SkinColor(skin, csMenu, Qt::white));
  } else {
    // The background goes down first, then the item's frame on top of it. The same rectangle
    // serves as target and source, which keeps the picture unbroken from row to row.
    const QImage back = Control() ? Background(Control()->size()) : QImage();
    if (!back.isNull())
      painter.drawImage(r.topLeft(), back, r);
    else
      painter.fillRect(r, SkinColor(skin, csMenu, Qt::white));
    if (separator) {
      DrawSeparator(r, painter);
      return;
    }
    // Frame 4 is the selected item and 1 the normal one, while frame 2 belongs to DrawSeparator. A
    // disabled item under the pointer counts as not selected and gets frame 1.
    DrawSkinObject(painter, r, pic->Frame, selected ? 4 : 1, *pic);
  }
  if (separator) {
    // An etched line.
    const int y = r.top() + 4;
    painter.setPen(SkinColor(skin, csButtonShadow, Qt::gray));
    painter.drawLine(r.left(), y, r.right(), y);
    painter.setPen(SkinColor(skin, csButtonHilight, Qt::white));
    painter.drawLine(r.left(), y + 1, r.right(), y + 1);
    return;
  }
  DrawContent(item, painter, base);
}

void TSkinPopMenu::DrawSeparator(const QRect& r, QPainter& painter) {
  // The item picture must exist and not be empty; DrawItem calls this only after checking both.
  const TDataSkinObject& pic = *Skin().MenuItem;
  const TRect f = StripFrameRect(pic.Bitmap, 2, pic.Frame);
  // For an item 8 high and a frame 20 high whose Bottom is 40, rows 32 to 39 are copied. A frame
  // lower than the item is used whole and leaves the item's lower rows to the background.
  const int rows = std::min(r.height(), f.Height());
  if (rows <= 0) return;
  // The frame's bottom rows, ends kept and the middle stretched.
  const QImage frame = pic.Bitmap.ToImage().copy(f.Left, f.Bottom - rows, f.Width(), rows);
  TBitmap strip;
  strip.AssignImage(frame);
  const auto built = BuildNineGrid({0, 0, r.width(), rows}, strip,
                                   {pic.LeftWidth, 0, pic.RightWidth, 0}, 1, 1, false, false);
  QImage image = built->ToImage().convertToFormat(QImage::Format_ARGB32);
  // Pixels of exactly 0xFF00FF become transparent, so the background drawn by DrawItem shows
  // through them. The conversion to ARGB32 gives the image the alpha this needs.
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((row[x] & 0xFFFFFF) == 0xFF00FF) row[x] = 0;
  }
  painter.drawImage(r.topLeft(), image);
}

void TSkinPopMenu::DrawCheckedImageBox(const QRect& box, QPainter& painter) const {
  const TSkinDefinition& skin = Skin();
  const QColor face = SkinColor(skin, csButtonFace, Qt::lightGray);
  const QColor light = SkinColor(skin, csButtonHilight, Qt::white);
  painter.save();
  // A checked item's image stands on a pressed-in box: face and highlight
  // dithered, shadow above and left, highlight below and right.
  painter.fillRect(box, face);
  // Starts the dither pattern at the box's own corner, so it looks the same in every row of the
  // menu.
  painter.setBrushOrigin(box.topLeft());
  painter.fillRect(box, QBrush(light, Qt::Dense4Pattern));
  painter.setPen(SkinColor(skin, csButtonShadow, Qt::gray));
  painter.drawLine(box.topLeft(), box.topRight());
  painter.drawLine(box.topLeft(), box.bottomLeft());
  // The light lines come last and so own the two corners they share with the shadow lines, bottom
  // left and top right.
  painter.setPen(light);
  painter.drawLine(box.bottomLeft(), box.bottomRight());
  painter.drawLine(box.topRight(), box.bottomRight());
  painter.restore();
}

void TSkinPopMenu::DrawContent(const QStyleOptionMenuItem& item, QPainter& painter,
                               const QStyle& base) {
  const TSkinDefinition& skin = Skin();
  const QRect r = item.rect;
  const bool enabled = item.state & QStyle::State_Enabled;
  const bool selected = (item.state & QStyle::State_Selected) && enabled;
  const int band = skin.MenuItem ? skin.MenuItem->LeftWidth : 0;
  const int glyph = 16;
  const bool rtl = item.direction == Qt::RightToLeft;
  // With an item starting at 0 and a band of 24, the box covers columns 25 to 40; in an item 22
  // high it starts 3 rows down. Right to left, the same distances count from the right edge.
  QRect box(r.left() + 1 + band, r.top() + (r.height() - glyph) / 2, glyph, glyph);
  if (rtl) box.moveRight(r.right() - 1 - band);
  // Icon, or the check mark of a checked item.
  if (!item.icon.isNull()) {
    if (item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked)
      DrawCheckedImageBox(box, painter);
    if (enabled) {
      item.icon.paint(&painter, box, Qt::AlignCenter);
    } else {
      const QImage glyph = CreateDisabledGlyph(
          item.icon.pixmap(box.size(), painter.device()->devicePixelRatioF()).toImage(),
          SkinColor(skin, csButtonHilight, Qt::white), SkinColor(skin, csButtonShadow, Qt::gray));
      // The pixmap is made at the device's pixel ratio, so its size is brought back to logical
      // pixels before centring: 32 pixels at ratio 2 fill the 16 pixel box exactly.
      const QSize shown = glyph.deviceIndependentSize().toSize();
      painter.drawImage(QRect(QPoint(box.left() + (box.width() - shown.width()) / 2,
                                     box.top() + (box.height() - shown.height()) / 2),
                              shown),
                        glyph);
    }
  } else if (item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked) {
    // Works on a copy, so the caption below still sees the item's true rectangle and state. The
    // selection is taken out and State_On set, giving a ticked indicator without a highlight.
    QStyleOptionMenuItem check = item;
    check.rect = box;
    check.state = (item.state & ~QStyle::State_Selected) | QStyle::State_On;
    base.drawPrimitive(item.checkType == QStyleOptionMenuItem::Exclusive
                           ? QStyle::PE_IndicatorRadioButton
                           : QStyle::PE_IndicatorCheckBox,
                       &check, &painter, Control());
  }
  QColor color =
      selected ? SkinColor(skin, csHilightText, Qt::white) : SkinColor(skin, csMenuText, Qt::black);
  if (!enabled) {
    color = SkinColor(skin, csButtonShadow, Qt::gray);
    // In a skin whose shadow equals its menu text colour, a disabled caption would look like an
    // enabled one.
    if (color == SkinColor(skin, csMenuText, Qt::black)) color = Qt::gray;
  }
  QString text = item.text, shortcut;
  // Qt puts the shortcut behind a tab in the item's text: "Open\tCtrl+O" gives the caption "Open"
  // and the shortcut "Ctrl+O".
  if (const int tab = text.indexOf(u'\t'); tab >= 0) {
    shortcut = text.mid(tab + 1);
    text = text.left(tab);
  }
  // The text starts three pixels past the icon box even when the box is empty, so all captions
  // line up: a box ending at column 40 puts them at 44.
  QRect textRect =
      rtl ? QRect(QPoint(r.left() + 1, r.top()), QPoint(box.left() - 3, r.bottom()))
          : QRect(QPoint(box.right() + 1 + 3, r.top()), QPoint(r.right() - 1, r.bottom()));
  painter.save();
  QFont font = item.font;
  if (item.menuItemType == QStyleOptionMenuItem::DefaultItem) font.setBold(true);
  painter.setFont(font);
  painter.setPen(color);
  const int mnemonic = base.styleHint(QStyle::SH_UnderlineShortcut, &item, Control())
                           ? Qt::TextShowMnemonic
                           : Qt::TextHideMnemonic;
  // Sides are meant as seen: the painter of a right-to-left menu would
  // otherwise swap them back.
  const Qt::Alignment side = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
  painter.drawText(textRect,
                   AddBiDiReadingFlag(int(side | Qt::AlignVCenter) | Qt::TextSingleLine | mnemonic),
                   text);
  if (!shortcut.isEmpty()) {
    // The shortcut shares the caption's rectangle, drawn against the far side and ten pixels in
    // from the edge.
    const QRect keys = rtl ? textRect.adjusted(10, 0, 0, 0) : textRect.adjusted(0, 0, -10, 0);
    painter.drawText(
        keys, int((rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter),
        shortcut);
  }
  painter.restore();
  if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
    QStyleOptionMenuItem arrow = item;
    // The arrow's square is half the item's height and centred in it: an item 22 high gets an 11
    // pixel square starting 5 rows down.
    const int a = r.height() / 2;
    arrow.rect = rtl ? QRect(r.left() + 2, r.top() + (r.height() - a) / 2, a, a)
                     : QRect(r.right() - a - 2, r.top() + (r.height() - a) / 2, a, a);
    // Both roles get the caption's colour, so the arrow matches it whichever of the two the base
    // style draws with.
    arrow.palette.setColor(QPalette::ButtonText, color);
    arrow.palette.setColor(QPalette::WindowText, color);
    base.drawPrimitive(rtl ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowRight, &arrow,
                       &painter, Control());
  }
}

}  // namespace skinning

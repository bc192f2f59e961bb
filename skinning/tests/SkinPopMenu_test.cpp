/*
 * Covers how popup menus are classified, which of them get a painter and what that painter draws.
 * The drawing tests turn the skin on, pop a menu up, grab it and compare pixels with the skin's
 * pictures and colours. The others ask the manager to skin menus under different control masks and
 * follow its count of skinned menus as menus are deleted, the skin is turned off or its data goes
 * away.
 */
#include "skinning/SkinPopMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/tests/TestFont.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::HasColor;
using skintest::ManagedSkin;

namespace {

// Rebuilds one frame of the object's picture at the size of r and reads the pixel that lies under
// p. Both r and p are in the menu's coordinates, hence the subtraction; p must lie inside r. The
// mask drops the alpha byte, so only colour is compared.
QRgb PictureAt(const TDataSkinObject& o, int frame, const QRect& r, QPoint p) {
  const QImage built = BuildNineGrid({0, 0, r.width(), r.height()}, o.Bitmap, o.Margins(), frame,
                                     o.Frame, o.Tile == 1, false)
                           ->ToImage();
  return built.pixel(p - r.topLeft()) & 0xFFFFFF;
}

// A menu with a plain item, a separator, a disabled item and a submenu. No pointer is kept to the
// separator; it is found as the second entry of actions(), so the order of the calls here matters.
struct Menu {
  QMenu menu;
  QAction *open, *off, *more;
  Menu() {
    // Captions in a thin face may have no pixel of their full colour.
    platform::testing::UseTestFont(menu);
    open = menu.addAction(QStringLiteral("&Open"));
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    menu.addSeparator();
    off = menu.addAction(QStringLiteral("Disabled"));
    off->setEnabled(false);
    more = menu.addMenu(QStringLiteral("More"))->menuAction();
    more->menu()->addAction(QStringLiteral("Inner"));
  }
};

}  // namespace

TEST(SkinPopMenu, EachSkinDrawsTheMenuAndItsItemsFromItsPictures) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    skin.On();
    Menu m;
    m.menu.popup(QPoint(40, 40));
    auto* painter = dynamic_cast<TSkinPopMenu*>(TSkinControl::PainterOf(&m.menu));
    ASSERT_NE(painter, nullptr);
    const TSkinDefinition& s = skin.data->Skin();
    // The active item is the one drawn as selected, so this has to come before the grab.
    m.menu.setActiveAction(m.open);
    const QImage shown = m.menu.grab().toImage();
    // The border is the menu background picture's.
    const QImage back = painter->Background(m.menu.size());
    for (QPoint p : {QPoint(0, 0), QPoint(shown.width() - 1, shown.height() - 1),
                     QPoint(1, shown.height() / 2)})
      EXPECT_EQ(shown.pixel(p), back.pixel(p)) << p.x() << "," << p.y();
    // Selected and normal items from frames 4 and 1 of the item picture,
    // a separator from the bottom rows of frame 2.
    const QRect open = m.menu.actionGeometry(m.open), off = m.menu.actionGeometry(m.off);
    // One pixel in from the top right corner of each item, away from the caption, so the picture
    // itself is read.
    const QPoint inOpen(open.right() - 1, open.top() + 1), inOff(off.right() - 1, off.top() + 1);
    EXPECT_EQ(shown.pixel(inOpen) & 0xFFFFFF, PictureAt(*s.MenuItem, 4, open, inOpen));
    EXPECT_EQ(shown.pixel(inOff) & 0xFFFFFF, PictureAt(*s.MenuItem, 1, off, inOff));
    const QRect sep = m.menu.actionGeometry(m.menu.actions()[1]);
    // The separator takes the lowest rows of the frame. One 4 pixels high is compared with strip
    // rows f.Bottom - 4 to f.Bottom - 1.
    const TRect f = StripFrameRect(s.MenuItem->Bitmap, 2, s.MenuItem->Frame);
    const QImage strip = s.MenuItem->Bitmap.ToImage();
    // A separator taller than the frame would make the loop below read rows above it.
    ASSERT_LE(sep.height(), f.Height());
    for (int y = 0; y < sep.height(); ++y)
      EXPECT_EQ(shown.pixel(sep.center().x(), sep.top() + y),
                strip.pixel(f.Left + f.Width() / 2, f.Bottom - sep.height() + y))
          << "separator row " << y;
    // Captions: selected in the highlight text colour, disabled in the shadow.
    EXPECT_TRUE(HasColor(shown, open, ToQColor(s.Colors[csHilightText])));
    EXPECT_TRUE(HasColor(shown, off, ToQColor(s.Colors[csButtonShadow])));
    EXPECT_FALSE(HasColor(shown, off, ToQColor(s.Colors[csMenuText])));

    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(&m.menu), nullptr);
    // The menu still exists here, so it is Off() and not the menu's destruction that brings the
    // count to zero.
    EXPECT_EQ(skin.Manager().PopupMenuCount(), 0);
  }
}

// The kind follows from where a menu hangs: a submenu two levels below a menu bar still counts as
// the bar's. The system menu is told from a free popup by its object name. The kind then decides
// which control bit applies to the menu.
TEST(SkinPopMenu, KindsOfMenusAndTheControlsTheyNeed) {
  ManagedSkin skin(1);
  QMenuBar bar;
  QMenu* file = bar.addMenu(QStringLiteral("File"));
  QMenu* recent = file->addMenu(QStringLiteral("Recent"));
  QMenu popup, system;
  system.setObjectName(QLatin1String(SystemMenuName));
  EXPECT_EQ(MenuKindOf(file), TMenuKind::MenuBar);
  EXPECT_EQ(MenuKindOf(recent), TMenuKind::MenuBar);
  EXPECT_EQ(MenuKindOf(&popup), TMenuKind::Popup);
  EXPECT_EQ(MenuKindOf(&system), TMenuKind::System);

  // Without the popup bit only the free popup is refused. The menu-bar menu and the system menu
  // are still accepted, which makes the count 2.
  skin.data->SetSkinControls(DefaultSkinControls & ~Bit(xcPopupMenu));
  skin.On();
  EXPECT_FALSE(skin.Manager().SkinPopupMenu(&popup));
  EXPECT_TRUE(skin.Manager().SkinPopupMenu(file));
  EXPECT_TRUE(skin.Manager().SkinPopupMenu(&system));
  EXPECT_EQ(skin.Manager().PopupMenuCount(), 2);

  // A menu with the disabling tag keeps the platform's items on the skin's
  // ground; a menu going away takes its painter along.
  skin.data->SetSkinControls(DefaultSkinControls);
  // Made on the heap so that it can be deleted midway, while the skin is still on.
  auto* tagged = new QMenu;
  QAction* item = tagged->addAction(QStringLiteral("Item"));
  platform::SetTagOf(tagged, skin.data->DisableTag());
  tagged->popup(QPoint(40, 40));
  TSkinControl* painter = TSkinControl::PainterOf(tagged);
  ASSERT_NE(painter, nullptr);
  QStyleOptionMenuItem option;
  option.initFrom(tagged);
  option.menuItemType = QStyleOptionMenuItem::Normal;
  option.text = item->text();
  option.rect = tagged->actionGeometry(item);
  QImage image(tagged->size(), QImage::Format_RGB32);
  QPainter p(&image);
  // A false return leaves the element to the base style, and true says that the painter has drawn
  // it. So the item is refused while the panel behind it is drawn.
  EXPECT_FALSE(painter->DrawControl(QStyle::CE_MenuItem, option, p, *tagged->style()));
  EXPECT_TRUE(painter->DrawPrimitive(QStyle::PE_PanelMenu, option, p, *tagged->style()));
  // The file menu, the system menu and the tagged one make three; deleting the last takes the
  // count back to 2.
  EXPECT_EQ(skin.Manager().PopupMenuCount(), 3);
  delete tagged;
  EXPECT_EQ(skin.Manager().PopupMenuCount(), 2);

  // A skin data component going away takes its menus' painters along, so
  // none draws from freed pictures.
  skin.data.reset();
  EXPECT_EQ(skin.Manager().PopupMenuCount(), 0);
  EXPECT_EQ(TSkinControl::AttachedPainterOf(file), nullptr);
}

// The xcMainMenu bit, and not xcPopupMenu, decides for menus hanging from a tool-bar button. The
// two cases each clear one of these bits, so the tool-bar menus and the loose button's menu come
// out opposite each time.
TEST(SkinPopMenu, AToolBarButtonsMenusAreSkinnedWhileItsWindowWearsTheSkinsFrame) {
  const struct {
    const char* what;
    uint32_t controls;
    bool skinned;
  } cases[] = {
      {"without popup menus", DefaultSkinControls & ~Bit(xcPopupMenu), true},
      {"window keeping the system's frame", DefaultSkinControls & ~Bit(xcMainMenu), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManagedSkin skin(2);
    skin.data->SetSkinControls(c.controls);
    platform::TForm form;
    form.SetCaption("Tools");
    form.setGeometry(100, 80, 300, 160);
    auto* layout = new QVBoxLayout(&form);
    auto* bar = new QToolBar(&form);
    // Made without a parent because addWidget() gives the button to the tool bar.
    auto* button = new QToolButton;
    auto* menu = new QMenu(button);
    QMenu* more = menu->addMenu(QStringLiteral("More"));
    button->setMenu(menu);
    bar->addWidget(button);
    auto* loose = new QToolButton(&form);  // not on a tool bar
    auto* looseMenu = new QMenu(loose);
    loose->setMenu(looseMenu);
    layout->addWidget(bar);
    layout->addWidget(loose);
    form.show();
    skin.On();
    EXPECT_EQ(MenuKindOf(menu), TMenuKind::ToolButton);
    EXPECT_EQ(MenuKindOf(more), TMenuKind::ToolButton);
    // The button is found from the submenu too, not just from the menu set on it.
    EXPECT_EQ(ToolBarButtonOf(more), button);
    EXPECT_EQ(MenuKindOf(looseMenu), TMenuKind::Popup);
    EXPECT_EQ(skin.Manager().SkinPopupMenu(menu), c.skinned);
    EXPECT_EQ(skin.Manager().SkinPopupMenu(more), c.skinned);
    // Off a tool bar the menu is a plain popup: refused in the first case and accepted in the
    // second.
    EXPECT_EQ(skin.Manager().SkinPopupMenu(looseMenu), (c.controls & Bit(xcPopupMenu)) != 0);
    skin.Off();
  }
}

// Two items with the same image differ only in their check mark, so the box seen behind one and
// not the other comes from the checked state.
TEST(SkinPopMenu, ACheckedItemWithAnImageShowsItOnADitheredSunkenBox) {
  ManagedSkin skin(0);
  skin.On();
  const TSkinDefinition& s = skin.data->Skin();
  const QColor face = ToQColor(s.Colors[csButtonFace]), light = ToQColor(s.Colors[csButtonHilight]),
               shadow = ToQColor(s.Colors[csButtonShadow]);
  // With equal colours the dither could not be told from a plain ground.
  ASSERT_NE(face.rgb(), light.rgb());
  // An image with a clear middle row, so the box shows through it.
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  // Two clear rows, not one, so that the pattern can be compared from one row to the next.
  for (int y : {7, 8})
    for (int x = 0; x < 16; ++x) picture.setPixel(x, y, 0);
  QMenu menu;
  QAction* checked = menu.addAction(QIcon(QPixmap::fromImage(picture)), QStringLiteral("Checked"));
  QAction* plain = menu.addAction(QIcon(QPixmap::fromImage(picture)), QStringLiteral("Plain"));
  for (QAction* a : {checked, plain}) a->setCheckable(true);
  checked->setChecked(true);
  menu.popup(QPoint(40, 40));
  ASSERT_NE(TSkinControl::PainterOf(&menu), nullptr);
  const QImage shown = menu.grab().toImage();
  const auto rgb = [&](int x, int y) { return shown.pixel(x, y) & 0xFFFFFF; };
  for (QAction* a : {checked, plain}) {
    const QRect r = menu.actionGeometry(a);
    // The image's left edge is the first red pixel of its top row.
    const int top = r.top() + (r.height() - 16) / 2;
    // The scan runs along the image's third row, which is solid red. If no red is found it stops
    // at the item's right edge, and the assertion reports that.
    int left = r.left();
    while (left < r.right() && rgb(left, top + 2) != (QColor(Qt::red).rgb() & 0xFFFFFF)) ++left;
    ASSERT_LT(left, r.right());
    const int y = top + 7;  // the image's clear row
    SCOPED_TRACE(a->text().toStdString());
    // In a dither, neighbouring pixels differ and both come from the face and highlight colours.
    // Behind the unchecked item that must not hold.
    const QRgb one = rgb(left + 4, y), two = rgb(left + 5, y);
    const bool dithered = one != two &&
                          (one == (face.rgb() & 0xFFFFFF) || one == (light.rgb() & 0xFFFFFF)) &&
                          (two == (face.rgb() & 0xFFFFFF) || two == (light.rgb() & 0xFFFFFF));
    EXPECT_EQ(dithered, a == checked);
    // One row down the colours must swap: with face at column 4 and highlight at column 5, column
    // 4 of the next row is highlight. Plain vertical stripes would fail here.
    if (a == checked) {
      EXPECT_EQ(rgb(left + 4, y + 1), two);
      // Sunken: shadow on the left, highlight on the right.
      EXPECT_EQ(rgb(left, y), shadow.rgb() & 0xFFFFFF);
      EXPECT_EQ(rgb(left + 15, y), light.rgb() & 0xFFFFFF);
    }
  }
}

// Looks for the menu text colour in each half of the item; it may appear only in the half where
// reading starts.
TEST(SkinPopMenu, CaptionsKeepToTheImageSideInEitherDirection) {
  ManagedSkin skin(0);
  skin.On();
  const QColor text = ToQColor(skin.data->Skin().Colors[csMenuText]);
  for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    const bool rtl = direction == Qt::RightToLeft;
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    QMenu menu;
    platform::testing::UseTestFont(menu);
    menu.setLayoutDirection(direction);
    QAction* item = menu.addAction(QStringLiteral("Open the library"));
    // This item widens the menu so that the shorter caption fits in one half. Without it the
    // caption would cross the middle and the check would fail in both directions.
    menu.addAction(QStringLiteral("A much longer caption for width"));
    menu.popup(QPoint(40, 40));
    ASSERT_NE(TSkinControl::PainterOf(&menu), nullptr);
    const QImage shown = menu.grab().toImage();
    const QRect r = menu.actionGeometry(item);
    // The second half takes the odd column: a width of 101 splits into 50 and 51, with no column
    // missed or counted twice.
    const QRect leftHalf(r.left(), r.top(), r.width() / 2, r.height()),
        rightHalf(r.left() + r.width() / 2, r.top(), r.width() - r.width() / 2, r.height());
    EXPECT_EQ(HasColor(shown, rtl ? rightHalf : leftHalf, text), true);
    EXPECT_EQ(HasColor(shown, rtl ? leftHalf : rightHalf, text), false);
  }
}

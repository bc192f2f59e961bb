/*
 * Compares a skinned QMenuBar with the skin's menu-bar picture and colours, for skins 0 to 3. The
 * bar is filled and its form shown before skin.On(); item geometry, the empty band and the caption
 * colours are then read back from the bar and one grab of it. After skin.Off() the painter must be
 * gone and the item widths no longer the skin's.
 */
#include "skinning/SkinMenuBar.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "skinning/SkinData.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::HasColor;
using skintest::ManagedSkin;

TEST(SkinMenuBar, EachSkinDrawsTheBandCaptionsAndLayoutFromItsPicture) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    auto* layout = new QVBoxLayout(&form);
    auto* bar = new QMenuBar(&form);
    layout->setMenuBar(bar);
    QAction* file = bar->addMenu(QStringLiteral("&File"))->menuAction();
    QAction* edit = bar->addMenu(QStringLiteral("&Edit"))->menuAction();
    // One disabled item lets a single grab show both caption colours.
    edit->setEnabled(false);
    form.SetCaption("Menus");
    form.setGeometry(100, 80, 320, 160);
    form.show();
    skin.On();

    auto* painter = dynamic_cast<TSkinMenuBar*>(TSkinControl::PainterOf(bar));
    ASSERT_NE(painter, nullptr);
    const TSkinDefinition& s = skin.data->Skin();
    ASSERT_NE(s.MenuBar, nullptr);
    // Items start after the picture's left end; each is its caption plus ten.
    EXPECT_EQ(bar->actionGeometry(file).left(), s.MenuBar->LeftWidth + 4);
    const int fileWidth =
        bar->fontMetrics().size(Qt::TextShowMnemonic, QStringLiteral("&File")).width();
    EXPECT_EQ(bar->actionGeometry(file).width(), fileWidth + 10);
    // QRect::right() is the last column inside the rectangle, so the + 1 means that the items
    // adjoin without a gap.
    EXPECT_EQ(bar->actionGeometry(edit).left(), bar->actionGeometry(file).right() + 1);

    // The band beyond the items is the picture's frame for the window's
    // state, and the two frames differ.
    const QImage shown = bar->grab().toImage();
    // Two columns in from the right end, far beyond the two short captions, only the band itself
    // is drawn.
    const QPoint end(shown.width() - 2, shown.height() / 2);
    // Whether the form really becomes active is up to the platform, so the state is read rather
    // than assumed.
    const bool active = bar->isActiveWindow();
    EXPECT_EQ(shown.pixel(end), painter->BarImage(bar->size(), active).pixel(end));
    EXPECT_NE(painter->BarImage(bar->size(), true).pixel(end),
              painter->BarImage(bar->size(), false).pixel(end));

    // Captions in the menu-bar text colour, a disabled one in the shadow.
    const QColor text = ToQColor(s.Colors[csMenuBarText]);
    const QColor shadow = ToQColor(s.Colors[csButtonShadow]);
    EXPECT_TRUE(HasColor(shown, bar->actionGeometry(file), text));
    EXPECT_TRUE(HasColor(shown, bar->actionGeometry(edit), shadow));
    EXPECT_FALSE(HasColor(shown, bar->actionGeometry(edit), text));

    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(bar), nullptr);
    EXPECT_NE(bar->actionGeometry(file).width(), fileWidth + 10);
  }
}

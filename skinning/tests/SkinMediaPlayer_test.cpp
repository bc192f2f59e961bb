/*
 * Runs one form with a media player through a whole skin cycle, for skins 0 to 3. The player is
 * set up before skin.On(); the painter attached to it then hands out an overlay panel, whose
 * pixels are compared with nine-grids built from the skin's button picture. Synthetic mouse events
 * sent to the panel are expected to reach the player's OnClick. The panel must keep to the
 * player's place and visibility until skin.Off() destroys it.
 */
#include "skinning/SkinMediaPlayer.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include "platform/Controls.h"
#include "platform/MPlayer.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using platform::MPButton;
using skintest::ManagedSkin;

namespace {

using skintest::Rgb;

// Delivers the event synchronously, so its effects can be checked on return. A release carries no
// held buttons, because Qt counts the released button as already up.
void Press(QWidget* w, QPoint at, QEvent::Type type) {
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
  QCoreApplication::sendEvent(w, &e);
}

}  // namespace

TEST(SkinMediaPlayer, APanelOverThePlayerDrawsItsButtonsFromTheSkinAndHandsOnTheClicks) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("Player");
    form.setGeometry(100, 80, 360, 200);
    auto* player = new platform::TMediaPlayer(&form);
    player->setGeometry(20, 30, 200, 30);
    player->SetVisibleButtons(MPButton(platform::btPlay) | MPButton(platform::btStop));
    // With automatic enabling off, the set given next decides: play is enabled and stop, though
    // visible, is not.
    player->SetAutoEnable(false);
    player->SetEnabledButtons(MPButton(platform::btPlay));
    player->SetColoredButtons(MPButton(platform::btPlay));
    std::vector<platform::TMPBtnType> clicked;
    player->OnClick = [&](platform::TObject*, platform::TMPBtnType b, bool& doDefault) {
      clicked.push_back(b);
      // Clearing the flag asks the player to skip its default action, so a click is only recorded.
      doDefault = false;
    };
    form.show();
    skin.On();
    auto* painter = dynamic_cast<TSkinMP*>(TSkinControl::PainterOf(player));
    ASSERT_NE(painter, nullptr);
    TWMediaPlayer* panel = painter->Overlay();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &form);
    EXPECT_EQ(panel->geometry(), player->geometry());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(platform::TagOf(panel), skin.data->DisableTag());
    EXPECT_EQ(TSkinControl::AttachedPainterOf(panel), nullptr);  // the panel is not skinned

    // Two buttons, each half the panel: play enabled and coloured, stop
    // disabled (the third frame, the disabled glyph).
    const TDataSkinButton& pic = *skin.data->Skin().Buttons;
    const QImage shown = panel->grab().toImage();
    // Each pair is a button's left edge and its expected frame. The 200 pixel panel gives play
    // columns 0 to 99 and stop 100 to 199. The sample points keep clear of the glyph, which starts
    // at 50 - 8 = 42 within a button.
    for (const auto& [left, frame] : {std::pair{0, 1}, std::pair{100, 3}}) {
      const QImage want = BuildNineGrid({0, 0, 100, 30}, pic.Bitmap, pic.Margins(), frame,
                                        pic.Frame, pic.Tile == 1, false)
                              ->ToImage();
      for (QPoint p : {QPoint(0, 0), QPoint(99, 29), QPoint(3, 15)})
        EXPECT_EQ(Rgb(shown, QPoint(left, 0) + p), Rgb(want, p)) << frame;
    }
    const QImage play = platform::LoadMediaPlayerGlyph("CL_MPPLAY");
    const QImage stop = platform::LoadMediaPlayerGlyph("DI_MPSTOP");
    // The glyphs' middles, centred in their buttons.
    EXPECT_EQ(Rgb(shown, QPoint(50 - 8 + 7, 15 - 8 + 8)), Rgb(play, QPoint(7, 8)));
    // The glyph's origin is the button's centre less 8, here (142, 7), so its pixel (8, 8) is
    // expected at (150, 15) of the panel.
    EXPECT_EQ(Rgb(shown, QPoint(150 - 8 + 8, 15 - 8 + 8)), Rgb(stop, QPoint(8, 8)));

    // A click on the left half is a click on play; a release over the
    // other button is none.
    Press(panel, {30, 15}, QEvent::MouseButtonPress);
    EXPECT_EQ(panel->PressedButton(), platform::btPlay);
    // The release need not be where the press was: x = 40 is still within play's half.
    Press(panel, {40, 15}, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicked, std::vector<platform::TMPBtnType>{platform::btPlay});
    Press(panel, {30, 15}, QEvent::MouseButtonPress);
    Press(panel, {150, 15}, QEvent::MouseButtonRelease);
    EXPECT_EQ(clicked.size(), 1u);

    // The panel follows the player.
    player->move(40, 60);
    EXPECT_EQ(panel->geometry(), player->geometry());
    player->hide();
    EXPECT_FALSE(panel->isVisible());
    player->show();
    EXPECT_TRUE(panel->isVisible());
    // A QPointer becomes null when its object is destroyed, so it can be tested after Off(), when
    // the plain pointer would dangle.
    QPointer<TWMediaPlayer> guard = panel;
    skin.Off();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(TSkinControl::AttachedPainterOf(player), nullptr);
  }
}

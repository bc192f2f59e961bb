/*
 * Shows a form with a group box and a styled panel under skin indexes 0 to 3 and checks the
 * painted result by sampling pixels. Both widgets exist before the skin goes on, so the test
 * covers painters being given to controls already on screen. Going off must take both painters
 * away again.
 */
#include "skinning/SkinGroupBox.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QGroupBox>

#include "skinning/SkinData.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

TEST(SkinGroupBox, EachSkinFramesGroupBoxesAndFillsPanelsWithItsFace) {
  EXPECT_EQ(TSkinGroupBox::FrameTop(15), 6);
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    form.setGeometry(100, 80, 400, 300);
    auto* box = new QGroupBox(QStringLiteral("Tiles"), &form);
    box->setGeometry(10, 10, 200, 100);
    auto* panel = new QFrame(&form);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setGeometry(10, 150, 100, 50);
    form.show();
    skin.On();
    ASSERT_NE(dynamic_cast<TSkinGroupBox*>(TSkinControl::PainterOf(box)), nullptr);
    const QColor face = SkinColor(skin.data->Skin(), csButtonFace, Qt::gray);
    const QColor shadow = SkinColor(skin.data->Skin(), csButtonShadow, Qt::gray);
    // With equal colours the probes below could not tell the frame from the ground.
    ASSERT_NE(face, shadow);

    const QImage shown = box->grab().toImage();
    const int top = TSkinGroupBox::FrameTop(box->fontMetrics().height());
    // The box is 200 by 100, so its frame runs down x = 1 and x = 198 and along y = top and y =
    // 98. The outermost pixels, such as x = 0 and y = 99, stay in the face colour.
    const struct {
      QPoint at;
      QColor want;
    } probes[] = {
        {{1, 50}, shadow}, {{198, 50}, shadow},    {{100, top}, shadow}, {{100, 98}, shadow},
        {{100, 50}, face}, {{100, top - 1}, face}, {{0, 50}, face},      {{199, 50}, face},
        {{100, 99}, face}, {{1, top}, face},  // the rounded corner
    };
    for (const auto& p : probes)
      EXPECT_EQ(QColor(shown.pixel(p.at)), p.want) << p.at.x() << ", " << p.at.y();

    // A panel has no picture: it takes the face and gives its colours back.
    EXPECT_EQ(QColor(panel->grab().toImage().pixel(50, 25)), face);
    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(box), nullptr);
    EXPECT_EQ(TSkinControl::AttachedPainterOf(panel), nullptr);
  }
}

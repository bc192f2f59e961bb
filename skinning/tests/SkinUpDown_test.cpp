/*
 * Checks the arrows of spin boxes and of controls made of two arrow buttons against the skin's
 * up-down pictures, and the arrow drawn when the skin has no such picture. In the first two tests
 * a live widget is grabbed under each of four skins and compared at chosen points with the frame
 * BuildNineGrid cuts from the picture. The last test needs no window: it fills a skin definition
 * by hand and calls TSkinUpDown::DrawArrow on an image.
 */
#include "skinning/SkinUpDown.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QToolButton>
#include <functional>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

using skintest::Rgb;

class Spin : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  // The style option comes from a protected method, hence the subclass. Asking the widget's own
  // style for the rectangle keeps the test looking where the arrow is really placed.
  QRect Arrow(QStyle::SubControl sub) const {
    QStyleOptionSpinBox o;
    initStyleOption(&o);
    return style()->subControlRect(QStyle::CC_SpinBox, &o, sub, this);
  }
};

}  // namespace

TEST(SkinUpDown, SpinBoxArrowsComeFromTheSkinsUpDownPicture) {
  const struct {
    const char* state;
    std::function<void(Spin&)> set;
    // Frames of the eight in the picture: the up arrow has 1 to 4 and the down arrow 5 to 8, the
    // third of each four being disabled. At value 0 the box can only step up, so up is 1 and down
    // is 7.
    int up, down;
  } cases[] = {
      {"normal", [](Spin&) {}, 1, 5},
      {"at the lowest value", [](Spin& s) { s.setValue(0); }, 1, 7},
      {"at the highest value", [](Spin& s) { s.setValue(10); }, 3, 5},
      {"disabled", [](Spin& s) { s.setEnabled(false); }, 3, 7},
  };
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("Spin");
    form.setGeometry(100, 80, 300, 200);
    form.show();
    skin.On();
    const TDataSkinBorder& pic = *skin.data->Skin().UpDownVert;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.state);
      Spin spin(&form);
      spin.setRange(0, 10);
      spin.setValue(5);
      spin.setGeometry(10, 10, 120, 40);
      spin.show();
      // The state is set after the range and the value, so that 0 and 10 are the ends of the range
      // and switch off one arrow each.
      c.set(spin);
      ASSERT_NE(dynamic_cast<TSkinUpDown*>(TSkinControl::PainterOf(&spin)), nullptr);
      const QImage shown = spin.grab().toImage();
      for (const auto& [sub, frame] :
           {std::pair{QStyle::SC_SpinBoxUp, c.up}, std::pair{QStyle::SC_SpinBoxDown, c.down}}) {
        const QRect r = spin.Arrow(sub);
        // An empty rectangle would leave no arrow to compare, so the test stops here.
        ASSERT_FALSE(r.isEmpty());
        const QImage want =
            BuildNineGrid({0, 0, r.width(), r.height()}, pic.Bitmap, {}, frame, 8, false, false)
                ->ToImage();
        for (QPoint p : {QPoint(0, 0), QPoint(r.width() - 1, r.height() - 1), QPoint(1, 1),
                         QPoint(r.width() / 2, r.height() / 2)})
          EXPECT_EQ(Rgb(shown, r.topLeft() + p), Rgb(want, p))
              << "frame " << frame << " at " << p.x() << "," << p.y();
      }
    }
    skin.Off();
  }
}

namespace updowntest {
// An up-down control made of two arrow buttons, as the program's own is.
class TUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent, bool horizontal) : QWidget(parent) {
    first = new QToolButton(this);
    second = new QToolButton(this);
    first->setArrowType(horizontal ? Qt::LeftArrow : Qt::UpArrow);
    second->setArrowType(horizontal ? Qt::RightArrow : Qt::DownArrow);
    // Two squares of 17 side by side or one above the other: horizontal gives 34 x 17 with the
    // second button at x = 17, vertical 17 x 34 with it at y = 17.
    resize(horizontal ? 34 : 17, horizontal ? 17 : 34);
    first->setGeometry(0, 0, 17, 17);
    second->setGeometry(horizontal ? 17 : 0, horizontal ? 0 : 17, 17, 17);
  }
  QToolButton *first, *second;
};
}  // namespace updowntest

TEST(SkinUpDown, AnUpDownOfArrowButtonsTakesTheVerticalOrHorizontalPicture) {
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("UpDown");
    form.setGeometry(100, 80, 300, 200);
    form.show();
    skin.On();
    for (const bool horizontal : {false, true}) {
      SCOPED_TRACE(std::to_string(index) + (horizontal ? " horizontal" : " vertical"));
      updowntest::TUpDown updown(&form, horizontal);
      updown.move(20, 20);
      updown.show();
      ASSERT_NE(dynamic_cast<TSkinUpDown*>(TSkinControl::PainterOf(&updown)), nullptr);
      // One button of each kind of state: the first stays enabled and shows frame 1, the second
      // shows its disabled frame, 5 + 2 = 7.
      updown.second->setEnabled(false);
      const TDataSkinBorder& pic =
          horizontal ? *skin.data->Skin().UpDownHorz : *skin.data->Skin().UpDownVert;
      for (const auto& [button, frame] :
           {std::pair{updown.first, 1}, std::pair{updown.second, 7}}) {
        ASSERT_NE(dynamic_cast<TSkinUpDownArrow*>(TSkinControl::PainterOf(button)), nullptr);
        const QImage shown = button->grab().toImage();
        const QImage want =
            BuildNineGrid({0, 0, 17, 17}, pic.Bitmap, {}, frame, 8, false, false)->ToImage();
        for (QPoint p : {QPoint(0, 0), QPoint(8, 8), QPoint(16, 16), QPoint(4, 8)})
          EXPECT_EQ(Rgb(shown, p), Rgb(want, p))
              << "frame " << frame << " at " << p.x() << "," << p.y();
      }
    }
    skin.Off();
  }
}

TEST(SkinUpDown, WithoutThePictureAnArrowIsABoxWithTheClassicArrowHead) {
  TSkinDefinition skin;  // no up-down pictures
  skin.Colors[csButtonFace] = 0xC0C0C0;
  skin.Colors[csButtonShadow] = 0x808080;
  skin.Colors[csButtonDkShadow] = 0x000000;
  // The colours are also marked as set, in addition to being given values.
  for (int slot : {csButtonFace, csButtonShadow, csButtonDkShadow}) skin.ColorSet[slot] = true;
  // Pixels the pen lines set around the centre (x, y) of a 17 x 17 box, and
  // end points they leave out.
  const struct {
    const char* what;
    TArrowKind kind;
    // State 1 is filled with the face colour; 2 (pressed) and 4 (hot) are filled with the shadow
    // colour.
    int state;
    std::vector<QPoint> ink, clear;
    QRgb fill;
  } cases[] = {
      {"up",
       akUp,
       1,
       {{0, 0}, {1, 1}, {3, 3}, {-3, 3}, {0, 2}},
       {{0, -1}, {4, 4}, {-4, 4}},
       qRgb(0xC0, 0xC0, 0xC0)},
      {"down pressed",
       akDown,
       2,
       {{0, 3}, {1, 2}, {3, 0}, {-3, 0}},
       {{0, 4}, {4, -1}, {-4, -1}},
       qRgb(0x80, 0x80, 0x80)},
      {"left", akLeft, 1, {{0, 0}, {1, 2}, {1, -2}, {-1, 0}}, {{2, 0}}, qRgb(0xC0, 0xC0, 0xC0)},
      {"right hot",
       akRight,
       4,
       {{0, 0}, {-1, 2}, {-1, -2}, {1, 0}},
       {{-2, 0}},
       qRgb(0x80, 0x80, 0x80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QImage image(17, 17, QImage::Format_RGB32);
    // Magenta is none of the skin's colours, so a pixel the drawing missed fails its check.
    image.fill(Qt::magenta);
    {
      // The inner block ends the painter before the image is read.
      QPainter p(&image);
      TSkinUpDown::DrawArrow(p, skin, QRect(0, 0, 17, 17), c.kind, c.state);
    }
    const bool vertical = c.kind == akUp || c.kind == akDown;
    // The centre of up and down arrows is two pixels higher, at (8, 6). For "up", ink at (3, 3) is
    // then pixel (11, 9), and (4, 4), just past the end of the line, is pixel (12, 10) and keeps
    // the fill.
    const QPoint centre(8, 8 - (vertical ? 2 : 0));
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));  // the box's outline
    EXPECT_EQ(image.pixel(16, 16), qRgb(0, 0, 0));
    // A point inside the outline and clear of the arrow head, so it shows the plain fill.
    EXPECT_EQ(image.pixel(2, 14), c.fill);
    for (QPoint p : c.ink)
      EXPECT_EQ(image.pixel(centre + p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
    for (QPoint p : c.clear) EXPECT_EQ(image.pixel(centre + p), c.fill) << p.x() << "," << p.y();
  }
}

#include "SkinUpDown_test.moc"

/*
 * Shows real Qt widgets on a form, switches a skin on and compares grabbed pixels with pictures
 * built by BuildNineGrid from the skin's own bitmaps. A typical test creates the ManagedSkin and
 * the form, calls On, fetches the painter of a widget through TSkinControl::PainterOf, checks what
 * is drawn and calls Off, after which the painter must be gone. The frame table of the combo box
 * is tested on bare style options, without a skin. Magenta pixels in a skin picture are
 * see-through, so the comparisons treat them apart.
 */
#include "skinning/SkinEdit.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <functional>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;
using skintest::Rgb;

TEST(SkinEdit, ComboStateFrames) {
  using S = QStyle;
  const S::State on = S::State_Enabled;
  // Frame 1 is normal, 2 pressed, 3 disabled and 4 hot. Disabled wins over focus and mouse, and
  // pressed wins over focus. State_On counts as pressed only while the arrow is the active part;
  // otherwise the box stays normal.
  const struct {
    S::State state;
    bool arrowActive;
    int frame;
  } cases[] = {
      {on, false, 1},
      {on | S::State_MouseOver, false, 4},
      {on | S::State_HasFocus, false, 4},
      {on | S::State_Sunken | S::State_HasFocus, false, 2},
      {on | S::State_On, true, 2},
      {on | S::State_On, false, 1},
      {S::State_HasFocus | S::State_MouseOver, false, 3},
  };
  for (const auto& c : cases) {
    QStyleOptionComboBox option;
    option.state = c.state;
    option.activeSubControls = c.arrowActive ? S::SC_ComboBoxArrow : S::SC_None;
    EXPECT_EQ(TSkinComBox::StateFrame(option), c.frame) << int(c.state);
  }
}

TEST(SkinEdit, EachSkinOutlinesEditsAndDrawsComboBoxesFromItsPictures) {
  // Each change is made after the box is shown, so the painter must follow the box's present
  // state. The mirrored flag chooses the picture to compare with.
  const struct {
    const char* state;
    std::function<void(QComboBox&)> set;
    int frame;
    bool mirrored;
  } cases[] = {
      {"normal", [](QComboBox&) {}, 1, false},
      {"disabled", [](QComboBox& c) { c.setEnabled(false); }, 3, false},
      {"right to left", [](QComboBox& c) { c.setLayoutDirection(Qt::RightToLeft); }, 1, true},
  };
  for (int index = 0; index < 4; ++index) {
    // Declared before the form, so that the form and its widgets are destroyed while the skin
    // still exists.
    ManagedSkin skin(index);
    platform::TForm form;
    form.setGeometry(100, 80, 300, 200);
    auto* edit = new QLineEdit(&form);
    edit->setGeometry(10, 10, 120, 24);
    auto* bare = new QLineEdit(&form);
    bare->setFrame(false);
    bare->setGeometry(10, 40, 120, 24);
    form.show();
    skin.On();
    const TSkinDefinition& def = skin.data->Skin();
    const QColor shadow = SkinColor(def, csButtonShadow, Qt::gray);

    // A flat outline in the shadow colour on the edit's ground; an edit
    // without a border keeps its own look.
    ASSERT_NE(dynamic_cast<TSkinEdit*>(TSkinControl::PainterOf(edit)), nullptr);
    // The edit is 120 x 24, so column 119 and row 23 are its last. The first set of points lies on
    // the border and the second just inside it, which pins the outline to a width of one pixel.
    const QImage shown = edit->grab().toImage();
    const QColor ground = edit->palette().color(QPalette::Base);
    for (QPoint p : {QPoint(0, 0), QPoint(0, 12), QPoint(119, 12), QPoint(60, 23)})
      EXPECT_EQ(QColor(shown.pixel(p)), shadow) << index << " " << p.x() << ", " << p.y();
    for (QPoint p : {QPoint(1, 12), QPoint(2, 12), QPoint(117, 12), QPoint(60, 1)})
      EXPECT_EQ(QColor(shown.pixel(p)), ground) << index << " " << p.x() << ", " << p.y();
    EXPECT_NE(QColor(bare->grab().toImage().pixel(0, 12)), shadow);

    // Our skins hold edge and button in one picture, mirrored for a button on
    // the left; its magenta shows the edit's ground.
    ASSERT_EQ(def.ComboButton->Style, 2);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.state);
      // Created while the skin is already on, so this also covers a control that appears later. It
      // leaves scope before the form does.
      QComboBox combo(&form);
      combo.addItem(QStringLiteral("One"));
      combo.setGeometry(10, 80, 150, 24);
      combo.show();
      c.set(combo);
      ASSERT_NE(dynamic_cast<TSkinComBox*>(TSkinControl::PainterOf(&combo)), nullptr);
      // SunkEdge holds the version with the arrow at the left, ComboButton the one with it at the
      // right.
      const TDataSkinObject& pic = c.mirrored ? *def.SunkEdge : *def.ComboButton;
      const QImage want = BuildNineGrid({0, 0, 150, 24}, pic.Bitmap, pic.Margins(), c.frame,
                                        pic.Frame, pic.Tile == 1, false)
                              ->ToImage();
      const QImage got = combo.grab().toImage();
      // A box that is not editable has its caption on the face.
      const QColor base = combo.palette().color(QPalette::Button);
      // In a box 150 pixels wide, 141 lies 8 pixels from the last column, the mirror image of 8.
      const int button = c.mirrored ? 8 : 141;  // inside the arrow button
      for (QPoint p : {QPoint(0, 0), QPoint(1, 12), QPoint(149, 12), QPoint(75, 0), QPoint(75, 23),
                       QPoint(button, 3), QPoint(button, 20), QPoint(c.mirrored ? 40 : 110, 12)}) {
        QColor expect(want.pixel(p));
        // Where the skin picture is magenta, the expected colour is the palette's button colour.
        if (Rgb(want, p) == 0xFF00FF) expect = base;
        EXPECT_EQ(QColor(got.pixel(p)), expect) << p.x() << ", " << p.y();
      }
    }
    // Off must do both: take the painter away and give the edit back a look without the skin's
    // outline.
    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(edit), nullptr);
    EXPECT_NE(QColor(edit->grab().toImage().pixel(0, 12)), shadow);
  }
}

TEST(SkinEdit, ComboButtonOfItsOwnSitsAtTheEdgeOfTheReadingDirection) {
  // Skins of others may keep the button as a picture of its own (style 0):
  // its frame is stretched over the end of the box, mirrored at the left.
  ManagedSkin skin(0);
  platform::TForm form;
  form.setGeometry(100, 80, 300, 200);
  form.show();
  skin.On();
  // Changes the loaded skin in place, before the boxes below are created and painted.
  TDataSkinBorder& button = *const_cast<TSkinDefinition&>(skin.data->Skin()).ComboButton;
  button.Style = 0;
  button.Frame = 4;
  // Sixteen columns in four frames make four columns each: RRGG normal, KKKK pressed, BBYY
  // disabled, WWWW hot. As the two halves of a frame differ, a mirrored normal frame reads G then
  // R, and the disabled one reads B then Y.
  skintest::Fill(button.Bitmap, {"RRGGKKKKBBYYWWWW", "RRGGKKKKBBYYWWWW"});
  const struct {
    bool rtl, enabled;
    char left, right;
  } cases[] = {{false, true, 'R', 'G'}, {true, true, 'G', 'R'}, {false, false, 'B', 'Y'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.left) + c.right);
    QComboBox combo(&form);
    combo.setGeometry(10, 10, 150, 24);
    if (c.rtl) combo.setLayoutDirection(Qt::RightToLeft);
    combo.setEnabled(c.enabled);
    combo.show();
    const QImage got = combo.grab().toImage();
    // The button is two pixels wider than a scroll bar. It starts at 150 - width, or at 0 when the
    // box reads from right to left.
    const int width = combo.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &combo) + 2;
    const int x = c.rtl ? 0 : 150 - width;
    // Turns a grabbed pixel back into the letter used in Fill, so that a failure names a letter of
    // the strip.
    const auto letter = [&](int px) {
      const QRgb p = got.pixel(px, 1);
      return skintest::LetterOf(platform::RGB(qRed(p), qGreen(p), qBlue(p)));
    };
    // One pixel inside either end of the button, where the outer colours of the stretched frame
    // lie.
    EXPECT_EQ(letter(x + 1), c.left);
    EXPECT_EQ(letter(x + width - 2), c.right);
  }
}

TEST(SkinEdit, ADateTimePickerGetsAFlatBorderAndAnArrowButtonThatOpensItsCalendar) {
  ManagedSkin skin(0);
  // Maps the Qt class to the date picker painter, and has to be in the list before On. The
  // Delete(0) at the end relies on this entry still being the first.
  skin.data->Skin3rd().Insert(0, "QDateTimeEdit=datetimepicker");
  platform::TForm form;
  form.setGeometry(100, 80, 300, 200);
  auto* picker = new QDateTimeEdit(&form);
  picker->setCalendarPopup(true);
  picker->setGeometry(10, 10, 160, 26);
  form.show();
  skin.On();
  auto* painter = dynamic_cast<TSkinDateTime*>(TSkinControl::PainterOf(picker));
  ASSERT_NE(painter, nullptr);
  // A QPointer turns null when its widget is deleted, which lets the test see after Off that the
  // button is really gone.
  QPointer<TArrowButton> arrow = painter->ArrowButton();
  ASSERT_NE(arrow, nullptr);
  const int w = picker->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, picker);
  // The picker is 160 x 26. The button ends 4 pixels short of its width and is 4 pixels lower than
  // its height; with a scroll bar extent of 17 it would start at 139.
  EXPECT_EQ(arrow->geometry(), QRect(160 - w - 4, 0, w, 22));
  const TSkinDefinition& def = skin.data->Skin();
  const QImage shown = picker->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(0, 0)), SkinColor(def, csButtonShadow, Qt::gray));
  EXPECT_EQ(QColor(shown.pixel(159, 13)), SkinColor(def, csButtonShadow, Qt::gray));
  const TDataSkinObject& pic = *def.ComboxArrow;
  // The empty margins stretch the first frame of the arrow strip as a whole over the button.
  const QImage want =
      BuildNineGrid({0, 0, w, 22}, pic.Bitmap, {}, 1, pic.Frame, false, false)->ToImage();
  const QImage button = arrow->grab().toImage();
  for (QPoint p : {QPoint(0, 0), QPoint(w / 2, 11), QPoint(w - 1, 21)}) {
    // See-through points are skipped, as they show what lies behind the button.
    if (Rgb(want, p) != 0xFF00FF) {
      EXPECT_EQ(Rgb(button, p), Rgb(want, p)) << p.x() << "," << p.y();
    }
  }

  // The mouse over it makes it hot, unless the picker is disabled.
  QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), arrow->mapToGlobal(QPointF(3, 3)));
  // Sent by hand, so the result does not depend on where the real pointer is.
  QCoreApplication::sendEvent(arrow, &enter);
  EXPECT_TRUE(arrow->Hot());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(arrow, &leave);
  EXPECT_FALSE(arrow->Hot());
  picker->setEnabled(false);
  QCoreApplication::sendEvent(arrow, &enter);
  EXPECT_FALSE(arrow->Hot());
  picker->setEnabled(true);

  // A click on it opens the picker's calendar.
  const QPoint at(w / 2, 11);
  QMouseEvent press(QEvent::MouseButtonPress, at, arrow->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, {});
  QCoreApplication::sendEvent(arrow, &press);
  // Delivers whatever the press has posted before the calendar is checked.
  QCoreApplication::sendPostedEvents();
  ASSERT_NE(picker->calendarWidget(), nullptr);
  EXPECT_TRUE(picker->calendarWidget()->isVisible());
  // Closes the popup that holds the calendar before the skin is switched off.
  picker->calendarWidget()->window()->close();
  skin.Off();
  EXPECT_TRUE(arrow.isNull());
  skin.data->Skin3rd().Delete(0);
}

TEST(SkinEdit, TheDropDownListsScrollBarIsDrawnFromTheSkinWithoutHotOrPressedLooks) {
  ManagedSkin skin(0);
  platform::TForm form;
  form.setGeometry(100, 80, 300, 200);
  auto* combo = new QComboBox(&form);
  for (int i = 0; i < 60; ++i) combo->addItem(QStringLiteral("Item %1").arg(i));
  combo->setGeometry(10, 10, 160, 24);
  form.show();
  skin.On();
  QScrollBar* bar = combo->view()->verticalScrollBar();
  auto* painter = dynamic_cast<TComboxScrollBar*>(TSkinControl::PainterOf(bar));
  ASSERT_NE(painter, nullptr);
  // The option is filled in by hand, so the drawing does not depend on the list being open. It
  // describes the upper arrow as pressed and under the mouse, which an ordinary skinned scroll bar
  // would show with other frames.
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.rect = QRect(0, 0, 17, 120);
  option.orientation = Qt::Vertical;
  option.minimum = 0;
  option.maximum = 50;
  option.pageStep = 10;
  option.subControls = QStyle::SC_All;
  option.state |= QStyle::State_Sunken | QStyle::State_MouseOver;
  option.activeSubControls = QStyle::SC_ScrollBarSubLine;
  QImage shown(17, 120, QImage::Format_RGB32);
  {
    QPainter p(&shown);
    // Returning true means that the painter has drawn the bar itself.
    ASSERT_TRUE(painter->DrawComplexControl(QStyle::CC_ScrollBar, option, p, *bar->style()));
  }
  // Asks the same style with the same option, so the place compared is the one the arrow was drawn
  // in.
  const QRect up =
      bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar);
  const TDataSkinObject& strip = *skin.data->Skin().Scrollbar;
  // The expected picture is the normal frame of the first arrow, in spite of the pressed and hot
  // option above.
  const int normal = TSkinScrollBar::StripFrame(TSkinScrollBar::FirstArrow, true, false, false);
  const QImage want = BuildNineGrid({0, 0, up.width(), up.height()}, strip.Bitmap, {}, normal,
                                    TSkinScrollBar::StripFrames, false, false)
                          ->ToImage();
  // The expected picture starts at 0, 0, while the arrow lies at its own place in the bar, hence
  // the added corner.
  for (QPoint p : {QPoint(0, 0), QPoint(up.width() / 2, up.height() / 2)})
    EXPECT_EQ(Rgb(shown, up.topLeft() + p), Rgb(want, p));
  skin.Off();
  EXPECT_EQ(TSkinControl::AttachedPainterOf(bar), nullptr);
}

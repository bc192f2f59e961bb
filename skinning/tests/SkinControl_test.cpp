/*
 * Exercises the painter layer on live Qt widgets: which painter a control gets, what that painter
 * draws, and what state a control has once it is released. The tests build a ManagedSkin, usually
 * a small form, call On() to attach painters and Off() to detach them, then compare grabbed
 * pixels, palettes and properties. The choice rules are also tested without drawing, by tables
 * that call ChoosePainter and SkinWindowByClass directly. Control flags, keyword lines and the
 * OnSkinControl hook must be in place before the choice is made, so the tests set them before On()
 * or before calling the chooser. The last tests cover the property helpers and the icon and text
 * layout on their own.
 */
#include "skinning/SkinControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "platform/MPlayer.h"
#include "skinning/SkinButton.h"
#include "skinning/SkinCheckBox.h"
#include "skinning/SkinControl_Choice.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/SkinGroupBox.h"
#include "skinning/SkinRange.h"
#include "skinning/SkinStatusBar.h"
#include "skinning/SkinStyle.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace choicetest {
// A class named as the program's own up-down control.
class TUpDown : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
};
// Classes named as controls of other families.
#define QP_NAMED_CONTROL(name, base) \
  class name : public base {         \
    Q_OBJECT                         \
   public:                           \
    using base::base;                \
  };
// Each class needs its own Q_OBJECT, or its meta object would report the name of its Qt base. The
// reported name carries the choicetest:: prefix, while the keyword line for TSlideBar further down
// is written without it, so the tests also depend on names being matched without their namespace.
QP_NAMED_CONTROL(TDBComboBoxEh, QComboBox)
QP_NAMED_CONTROL(TMvcPanel, QFrame)
QP_NAMED_CONTROL(TTabbedNotebook, QWidget)
QP_NAMED_CONTROL(TDBNavigator, QWidget)
QP_NAMED_CONTROL(TTntComboBox, QWidget)
QP_NAMED_CONTROL(TRichEdit, QWidget)
QP_NAMED_CONTROL(TDxDBGrid, QWidget)
QP_NAMED_CONTROL(TDcEdit, QWidget)
QP_NAMED_CONTROL(TRzDBCheckBox, QWidget)
QP_NAMED_CONTROL(TRzRadioButton, QWidget)
QP_NAMED_CONTROL(TcxCheckBox, QWidget)
QP_NAMED_CONTROL(TcxButton, QPushButton)
QP_NAMED_CONTROL(TControlBar, QFrame)
QP_NAMED_CONTROL(TSlideBar, QSlider)
#undef QP_NAMED_CONTROL
}  // namespace choicetest

namespace {

// The form owns the layout and the button, so button is a borrowed pointer that dies with form.
// The tests declare this after their ManagedSkin, so the form is destroyed while the skin still
// exists. The fixed size keeps the layout from stretching the button when other widgets are added.
struct FormWithButton {
  std::unique_ptr<platform::TForm> form = std::make_unique<platform::TForm>();
  QPushButton* button;
  FormWithButton() {
    auto* layout = new QVBoxLayout(form.get());
    button = new QPushButton(QStringLiteral("OK"), form.get());
    button->setFixedSize(90, 30);
    layout->addWidget(button);
    form->SetCaption("Buttons");
    form->setGeometry(100, 80, 240, 120);
    form->show();
  }
};

// Pixels near the edges of the button (away from its caption) against the
// skin's button picture, frame Frame, laid over the button's size.
::testing::AssertionResult DrawnFromFrame(const QPushButton& button, const TDataSkinButton& pic,
                                          int frame) {
  // grab() renders the widget at once, through whatever painter is attached at that moment, so no
  // event loop has to run first. It is not a const function, hence the cast.
  const QImage shown = const_cast<QPushButton&>(button).grab().toImage();
  // The expected image is built from the picture with its own margins, frame count and tile
  // setting, at the size actually grabbed, so one comparison serves buttons of different sizes and
  // skins.
  const QImage want = BuildNineGrid({0, 0, shown.width(), shown.height()}, pic.Bitmap,
                                    pic.Margins(), frame, pic.Frame, pic.Tile == 1, false)
                          ->ToImage();
  const int w = shown.width(), h = shown.height();
  // Eight sample points that stay clear of the middle, where the caption lies. For an 80x26 button
  // they are (0,0), (1,1), (78,1), (1,24), (79,25), (40,1), (4,13) and (40,24). The mask drops the
  // alpha byte, so only red, green and blue have to agree.
  for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2),
                   QPoint(w - 1, h - 1), QPoint(w / 2, 1), QPoint(4, h / 2), QPoint(w / 2, h - 2)})
    if ((shown.pixel(p) & 0xFFFFFF) != (want.pixel(p) & 0xFFFFFF))
      return ::testing::AssertionFailure()
             << "pixel (" << p.x() << ", " << p.y() << ") is " << std::hex << shown.pixel(p)
             << ", the picture has " << want.pixel(p);
  // Reached only when all the points agree; the first mismatch has already returned with its
  // position and both colours.
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(SkinControl, EachSkinDrawsAButtonFromItsPictureInEveryState) {
  // Frame numbers count from 1, so the normal state is frame 1. Each row puts a fresh button into
  // one state and names the frame of the picture that must then be seen.
  const struct {
    const char* state;
    std::function<void(QPushButton&)> set;
    int frame;
  } cases[] = {
      {"normal", [](QPushButton&) {}, 1},
      {"pressed", [](QPushButton& b) { b.setDown(true); }, 2},
      {"disabled", [](QPushButton& b) { b.setEnabled(false); }, 3},
      {"default", [](QPushButton& b) { b.setDefault(true); }, 5},
  };
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    FormWithButton f;
    // The form is already visible here, so On() has to find and serve existing controls. The
    // buttons made in the loop below cover the other way, being served when they are shown.
    skin.On();
    TSkinControl* painter = TSkinControl::PainterOf(f.button);
    ASSERT_NE(painter, nullptr);
    EXPECT_NE(dynamic_cast<TSkinButton*>(painter), nullptr);
    // A reference into the skin data, which stays usable after Off() below because ManagedSkin
    // still holds that data.
    const TDataSkinButton& pic = *skin.data->Skin().Buttons;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.state);
      // A new button for each state keeps one state from leaking into the next. It is not in the
      // layout, so its 80x26 geometry holds, and it is destroyed at the end of each round, before
      // the form.
      QPushButton button(QStringLiteral("Go"), f.form.get());
      button.setGeometry(10, 40, 80, 26);
      button.show();
      c.set(button);
      EXPECT_TRUE(DrawnFromFrame(button, pic, c.frame));
    }
    // Switched off, the platform's style draws the button again.
    skin.Off();
    // AttachedPainterOf is asked here because PainterOf also gives null for a painter that is
    // merely switched off. Only a null from this call shows that the painter is gone.
    EXPECT_EQ(TSkinControl::AttachedPainterOf(f.button), nullptr);
    EXPECT_FALSE(DrawnFromFrame(*f.button, pic, 1));
  }
}

TEST(SkinControl, PaintersFollowTheirControlsAndPaintingCanBeSwitchedOff) {
  ManagedSkin skin(1);
  FormWithButton f;
  // Taken before On(), since attaching turns hover tracking on. The last check compares against
  // this value to show that the control's own setting comes back.
  const bool hover = f.button->testAttribute(Qt::WA_Hover);
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(f.form.get());
  ASSERT_NE(frame, nullptr);
  TSkinControl* painter = TSkinControl::PainterOf(f.button);
  ASSERT_NE(painter, nullptr);
  EXPECT_TRUE(f.button->testAttribute(Qt::WA_Hover));

  // Painting off: drawn as unskinned, still served; on: from the skin again.
  painter->SetPaintingOn(false);
  // PainterOf hides a painter whose painting is off, yet the object stays attached: the same
  // pointer is used two lines below to switch painting on again.
  EXPECT_EQ(TSkinControl::PainterOf(f.button), nullptr);
  EXPECT_FALSE(DrawnFromFrame(*f.button, *skin.data->Skin().Buttons, 1));
  painter->SetPaintingOn(true);
  EXPECT_TRUE(DrawnFromFrame(*f.button, *skin.data->Skin().Buttons, 1));

  // A control made later gets its painter when it is first shown; one with
  // the disabling tag never does; a destroyed control's painter leaves the
  // form's list.
  auto* later = new QPushButton(QStringLiteral("Later"), f.form.get());
  later->show();
  EXPECT_NE(TSkinControl::PainterOf(later), nullptr);
  auto* kept = new QPushButton(QStringLiteral("Kept"), f.form.get());
  // The tag must be set before show(), because the painter is chosen at the first show.
  platform::SetTagOf(kept, skin.data->DisableTag());
  kept->show();
  EXPECT_EQ(TSkinControl::AttachedPainterOf(kept), nullptr);
  // The two are the form's button and the later one; the tagged button adds nothing to the list.
  EXPECT_EQ(frame->Painters().size(), 2u);
  // Deleting the control directly must drop its painter from the form's list at once, taking the
  // count from 2 to 1, or the form would keep a pointer to a control that no longer exists.
  delete later;
  EXPECT_EQ(frame->Painters().size(), 1u);

  skin.Off();
  EXPECT_EQ(f.button->testAttribute(Qt::WA_Hover), hover);
}

// Tests the choice alone: no form is skinned and nothing is shown. Each row fixes the control
// flags and perhaps a keyword line, builds one control and compares the whole TPainterChoice,
// where an empty choice means that the control is left unpainted.
TEST(SkinControl, ChoiceOfPainterByKeywordAndClass) {
  ManagedSkin skin(0);
  TSkinData& data = *skin.data;
  // Owns the controls made by the rows below, so they are freed together when the test ends.
  QWidget parent;
  using K = TPainterKind;
  // The frame shape has to be set because a new QFrame has none, and these helpers need a frame
  // that can be seen.
  auto frame = [&] {
    auto* f = new QFrame(&parent);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
  };
  auto boxedLabel = [&] {
    auto* l = new QLabel(&parent);
    l->setFrameShape(QFrame::Box);
    return l;
  };
  // Returns the line edit inside the combo box, not the box. A plain edit would be painted, but
  // this one belongs to the combo box and expects no painter.
  auto comboEdit = [&]() -> QWidget* {
    auto* c = new QComboBox(&parent);
    c->setEditable(true);
    return c->lineEdit();
  };
  auto arrowButton = [&]() -> QWidget* {
    auto* b = new QToolButton(&parent);
    b->setArrowType(Qt::LeftArrow);
    return b;
  };
  auto glyphButton = [&]() -> QWidget* {
    QPixmap red(8, 8);
    red.fill(Qt::red);
    return new QPushButton(QIcon(red), QStringLiteral("Go"), &parent);
  };
  auto tabSet = [&]() -> QWidget* {
    auto* bar = new QTabBar(&parent);
    bar->setShape(QTabBar::TriangularSouth);
    return bar;
  };
  // Style is no declared property of QTabWidget, so this creates a run-time one. The chooser has
  // to look it up by name to tell button tabs from ordinary ones.
  auto buttonTabs = [&]() -> QWidget* {
    auto* tabs = new QTabWidget(&parent);
    tabs->setProperty("Style", QStringLiteral("tsFlatButtons"));
    return tabs;
  };
  // The page is made without a parent, and addTab puts it inside the tab widget. That parentage is
  // what makes a plain QWidget count as a page.
  auto tabPage = [&]() -> QWidget* {
    auto* tabs = new QTabWidget(&parent);
    auto* page = new QWidget;
    tabs->addTab(page, QStringLiteral("Page"));
    return page;
  };
  // Rows that test a missing member clear a single bit of this mask, so any difference in the
  // result comes from that bit.
  const uint32_t all = DefaultSkinControls;
  // make is a function, not a ready widget, so each control is built only after its row's flags
  // and keyword line are set. In want, fields left out take their defaults. Among these rows the
  // fourth field is true only for the keywords panel and trackbar; a panel chosen by its class
  // leaves it false.
  const struct {
    const char* what;
    std::function<QWidget*()> make;
    uint32_t controls;
    const char* skin3rd;  // a line put first, or null
    TPainterChoice want;
  } cases[] = {
      {"button", [&] { return new QPushButton(&parent); }, all, nullptr, {K::Button}},
      {"button without its member",
       [&] { return new QPushButton(&parent); },
       all & ~Bit(xcButton),
       nullptr,
       {}},
      {"check box", [&] { return new QCheckBox(&parent); }, all, nullptr, {K::CheckBox}},
      {"memo", [&] { return new QTextEdit(&parent); }, all, nullptr, {K::Scrollbar}},
      {"list", [&] { return new QListWidget(&parent); }, all, nullptr, {K::ListView}},
      {"table", [&] { return new QTableWidget(&parent); }, all, nullptr, {K::ListView}},
      {"header of a tree, drawn with the tree",
       [&] { return (new QTreeWidget(&parent))->header(); },
       all,
       nullptr,
       {}},
      {"memo without scroll bars is an edit",
       [&] { return new QTextEdit(&parent); },
       all & ~Bit(xcScrollbar),
       nullptr,
       {K::Edit}},
      {"edit of a combo box", comboEdit, all, nullptr, {}},
      {"group box", [&] { return new QGroupBox(&parent); }, all, nullptr, {K::GroupBox}},
      {"panel", frame, all, nullptr, {K::Panel, true}},
      {"framed label", boxedLabel, all, nullptr, {}},
      {"menu bar", [&] { return new QMenuBar(&parent); }, all, nullptr, {K::MenuBar}},
      {"scroll bar", [&] { return new QScrollBar(&parent); }, all, nullptr, {K::ScrollControl}},
      {"keyword nil", [&] { return new QPushButton(&parent); }, all, "QPushButton=nil", {}},
      {"keyword panel",
       [&] { return new QPushButton(&parent); },
       all,
       "qpushbutton=Panel",
       {K::Panel, true, 0, true}},
      {"keyword trackbar",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=trackbar",
       {K::TrackBar, false, 0, true}},
      {"keyword bitbtn",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=bitbtn",
       {K::BitButton}},
      {"a button of another family by the default keyword bitbtn",
       [&] { return new choicetest::TcxButton(&parent); },
       all,
       nullptr,
       {K::BitButton}},
      {"a button of that family dropping its menu from its own part",
       [&] {
         // The menu painter takes both this class and this value of Kind. The next two rows change
         // one of them each and fall back to the bit button painter.
         auto* b = new choicetest::TcxButton(&parent);
         b->setProperty("Kind", QStringLiteral("cxbkDropDownButton"));
         return b;
       },
       all,
       nullptr,
       {K::MenuButton}},
      {"a button of that family dropping its menu from the whole button",
       [&] {
         // Same class with another Kind: the value must match exactly, since cxbkDropDown is only
         // the beginning of cxbkDropDownButton.
         auto* b = new choicetest::TcxButton(&parent);
         b->setProperty("Kind", QStringLiteral("cxbkDropDown"));
         return b;
       },
       all,
       nullptr,
       {K::BitButton}},
      {"another class of keyword bitbtn with the drop-down kind",
       [&] {
         // Same Kind on another class: the keyword bitbtn alone does not make the property count.
         auto* b = new QPushButton(&parent);
         b->setProperty("Kind", QStringLiteral("cxbkDropDownButton"));
         return b;
       },
       all,
       "QPushButton=bitbtn",
       {K::BitButton}},
      {"unknown keyword", [&] { return new QPushButton(&parent); }, all, "QPushButton=wobble", {}},
      {"keyword without its member",
       [&] { return new QCheckBox(&parent); },
       all & ~Bit(xcCombo),
       "QCheckBox=combobox",
       {}},
      {"tool button", [&] { return new QToolButton(&parent); }, all, nullptr, {K::SpeedButton}},
      {"arrow button", arrowButton, all, nullptr, {K::UpDownArrow}},
      {"tool bar", [&] { return new QToolBar(&parent); }, all, nullptr, {K::ToolBar}},
      {"tool bar without its member",
       [&] { return new QToolBar(&parent); },
       all & ~Bit(xcToolbar),
       nullptr,
       {}},
      {"button of a tool bar, drawn with the bar",
       [&] { return new QToolButton(new QToolBar(&parent)); },
       all,
       nullptr,
       {}},
      {"push button with a glyph", glyphButton, all, nullptr, {K::BitButton}},
      {"status bar", [&] { return new QStatusBar(&parent); }, all, nullptr, {K::StatusBar}},
      {"status bar without its member",
       [&] { return new QStatusBar(&parent); },
       all & ~Bit(xcStatusBar),
       nullptr,
       {}},
      {"tab set", tabSet, all, nullptr, {K::Tab31}},
      {"button tabs", buttonTabs, all, nullptr, {K::TabBtn}},
      {"page of a tab widget", tabPage, all, nullptr, {K::TabSheet}},
      {"the program's up-down",
       [&] { return new choicetest::TUpDown(&parent); },
       all,
       nullptr,
       {K::UpDown}},
      {"a form inside another",
       [&] { return new platform::TForm; },
       all,
       nullptr,
       {K::Panel, true}},
      {"keyword datetimepicker",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=datetimepicker",
       {K::DateTime}},
      {"keyword pngbitbtn",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=pngbitbtn",
       {K::BitButton, false, 1}},
      {"keyword pngspeedbutton",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=pngspeedbutton",
       {K::SpeedButton, false, 1}},
      {"keyword embedscrollbar",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=embedscrollbar",
       {K::EmbedScrollbar}},
      {"keyword container",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=container",
       {}},
      {"media player",
       [&] { return new platform::TMediaPlayer(&parent); },
       all,
       nullptr,
       {K::MediaPlayer}},
      {"keyword mediaplayer",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=mediaplayer",
       {K::MediaPlayer}},
      {"a combo box of a family that draws its own",
       [&] { return new choicetest::TDBComboBoxEh(&parent); },
       all,
       nullptr,
       {}},
      {"a panel that only holds controls",
       [&] {
         // The visible frame would make a plain QFrame a panel, as in the panel row above. The
         // empty result shows that the class name is looked at before the frame shape.
         auto* f = new choicetest::TMvcPanel(&parent);
         f->setFrameShape(QFrame::Box);
         return f;
       },
       all,
       nullptr,
       {}},
      {"tabbed notebook",
       [&] { return new choicetest::TTabbedNotebook(&parent); },
       all,
       nullptr,
       {K::Tab}},
      {"navigator",
       [&] { return new choicetest::TDBNavigator(&parent); },
       all,
       nullptr,
       {K::Panel, true}},
      {"unicode combo box",
       [&] { return new choicetest::TTntComboBox(&parent); },
       all,
       nullptr,
       {K::Combo}},
      {"rich edit",
       [&] { return new choicetest::TRichEdit(&parent); },
       all,
       nullptr,
       {K::Scrollbar}},
      {"rich edit without scroll bars",
       [&] { return new choicetest::TRichEdit(&parent); },
       all & ~Bit(xcScrollbar),
       nullptr,
       {}},
      {"grid of another family",
       [&] { return new choicetest::TDxDBGrid(&parent); },
       all,
       nullptr,
       {K::Scrollbar}},
      {"edit with one button",
       [&] {
         // For this class the run-time property NumButtons decides: 1 gives the combo painter, 0
         // the edit painter and 2 no painter.
         auto* e = new choicetest::TDcEdit(&parent);
         e->setProperty("NumButtons", 1);
         return e;
       },
       all,
       nullptr,
       {K::Combo}},
      {"edit with no button",
       [&] {
         auto* e = new choicetest::TDcEdit(&parent);
         e->setProperty("NumButtons", 0);
         return e;
       },
       all,
       nullptr,
       {K::Edit}},
      {"edit with two buttons",
       [&] {
         auto* e = new choicetest::TDcEdit(&parent);
         e->setProperty("NumButtons", 2);
         return e;
       },
       all,
       nullptr,
       {}},
      {"check box taking nine glyphs",
       [&] { return new choicetest::TRzDBCheckBox(&parent); },
       all,
       nullptr,
       {K::ObjImage, true, 1}},
      {"check box taking nine glyphs without the check box member",
       [&] { return new choicetest::TRzDBCheckBox(&parent); },
       all & ~Bit(xcCheckBox),
       nullptr,
       {}},
      {"radio button taking six glyphs",
       [&] { return new choicetest::TRzRadioButton(&parent); },
       all,
       nullptr,
       {K::ObjImage, true, 2}},
      {"radio button taking six glyphs without the radio member",
       [&] { return new choicetest::TRzRadioButton(&parent); },
       all & ~Bit(xcRadioButton),
       nullptr,
       {}},
      {"check box taking its glyphs in its properties",
       [&] { return new choicetest::TcxCheckBox(&parent); },
       all,
       nullptr,
       {K::ObjImage, true, 3}},
      {"keyword radiogroup",
       [&] { return new QGroupBox(&parent); },
       all,
       "QGroupBox=radiogroup",
       {K::RadioGroup, true}},
      {"keyword radiogroup without the group box member",
       [&] { return new QGroupBox(&parent); },
       all & ~Bit(xcGroupBox),
       "QGroupBox=radiogroup",
       {}},
      {"keyword checkgroup",
       [&] { return new QGroupBox(&parent); },
       all,
       "QGroupBox=checkgroup",
       {K::CheckGroup, true}},
      {"keyword advpagecontrol",
       [&] { return new QPushButton(&parent); },
       all,
       "QPushButton=advpagecontrol",
       {K::AdvPage, true, 4}},
  };
  // The order in a round matters. Flags and keyword line come first, then the control is made and
  // judged, and the line is removed again because data is shared by all the rows. A line left
  // behind, such as QPushButton=nil, would change the later rows for that class.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    data.SetSkinControls(c.controls);
    // Index 0 puts the line ahead of the lines already in the list, and Delete(0) below relies on
    // it still being the first.
    if (c.skin3rd) data.Skin3rd().Insert(0, c.skin3rd);
    QWidget* control = c.make();
    EXPECT_EQ(ChoosePainter(control, data), c.want);
    if (c.skin3rd) data.Skin3rd().Delete(0);
    // Controls with a parent are freed along with it. The form of the nested form row is made
    // without one, so it has to be deleted here.
    if (!control->parentWidget()) delete control;
  }
}

// Covers the second set of rules, which sees only a lower-case window class name and a style
// number, with no widget behind them.
TEST(SkinControl, WindowSystemControlsByClassAndStyle) {
  ManagedSkin skin(0);
  TSkinData& data = *skin.data;
  using K = TPainterKind;
  const uint32_t all = DefaultSkinControls;
  // The flags do not bind every class. The button and edit rows lose their painter when their bit
  // is cleared, while tpanel without xcPanel and tprogressbar without xcProgress keep theirs.
  const struct {
    const char* name;
    unsigned style;
    uint32_t controls;
    TPainterChoice want;
  } cases[] = {
      {"button", 0x0, all, {K::Button}},
      {"button", 0x1, all, {K::Button}},
      {"button", 0xB, all, {}},             // drawn by its owner
      {"button", 0x7, all, {}},             // a group box
      {"button", 0x80, all, {}},            // a picture
      {"button", 0xA, all, {K::CheckBox}},  // a push box reads as a check box
      {"button", 0x3, all, {K::CheckBox}},
      {"button", 0x9, all, {K::RadioButton}},
      {"button", 0x4, all, {K::RadioButton}},
      {"button", 0x0, all & ~Bit(xcButton), {}},
      {"combobox", 0x2, all, {K::Combo}},
      {"combobox", 0x1, all, {}},  // a simple box has no button
      {"comboboxex32", 0x0, all, {K::Combo}},
      {"scrollbar", 0x10, all, {K::Sizer}},
      {"scrollbar", 0x10000, all, {}},
      {"systreeview32", 0x0, all, {}},
      {"#32770", 0x0, all, {K::BoxH}},
      {"#32770", 0x10000, all, {}},
      {"tpanel", 0x0, all & ~Bit(xcPanel), {K::Panel, true}},
      {"ttntpanel.unicodeclass", 0x0, all, {K::Panel, true}},
      {"ttntsilentpaintpanel.unicodeclass", 0x0, all, {K::Panel, true}},
      {"tsilentpaintpanel", 0x0, all, {K::Panel, true}},
      {"tcheckbox", 0x0, all, {K::CheckBox}},
      {"tcombobox", 0x0, all, {K::Combo}},
      {"tbutton", 0x0, all, {K::Button}},
      {"tprogressbar", 0x0, all & ~Bit(xcProgress), {K::Progress}},
      {"systabcontrol32", 0x0, all, {K::Tab}},
      {"systabcontrol32", 0x2000, all, {}},
      {"toolbarwindow32", 0x0, all, {K::BoxH}},
      {"edit", 0x0, all, {K::Edit}},
      {"edit", 0x0, all & ~Bit(xcEdit), {}},
      {"static", 0x0, all, {}},
  };
  for (const auto& c : cases) {
    // The style appears in decimal, so 0x10000 is reported as 65536. Rows that differ only in
    // their flags, such as the two for edit, give the same trace.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.style));
    data.SetSkinControls(c.controls);
    EXPECT_EQ(SkinWindowByClass({c.name, c.style}, data), c.want);
  }
  // What the toolkit's controls are as the window system's.
  QWidget parent;
  // These checks tie real widgets to the table above. The size grip maps to scrollbar with 0x10,
  // the row that gives the sizer painter; a check box maps to 0x3, a radio button to 0x9, and a
  // group box to 0x7, which gets no painter from these rules.
  EXPECT_EQ(RawClassOf(new QSizeGrip(&parent)).Name, "scrollbar");
  EXPECT_EQ(RawClassOf(new QSizeGrip(&parent)).Style, 0x10u);
  EXPECT_EQ(RawClassOf(new QCheckBox(&parent)).Style, 0x3u);
  EXPECT_EQ(RawClassOf(new QRadioButton(&parent)).Style, 0x9u);
  EXPECT_EQ(RawClassOf(new QGroupBox(&parent)).Style, 0x7u);
  auto* inner = new QDialog(&parent);
  // A QDialog is a top-level window even when it has a parent. Clearing its window flags makes it
  // an ordinary child, the case that must give style 0 and so the BoxH row above.
  inner->setWindowFlags(Qt::Widget);
  EXPECT_EQ(RawClassOf(inner).Name, "#32770");
  EXPECT_EQ(RawClassOf(inner).Style, 0u);
}

// Attaches a base TSkinControl by hand to a label with a palette of its own, then deletes the
// painter and checks that the label has its old look back. Both values of the parent background
// option are run.
TEST(SkinControl, FaceColourIsPutOnAndGivenBack) {
  ManagedSkin skin(1);
  FormWithButton f;
  skin.On();
  TSkinForm* frame = skin.Manager().FindForm(f.form.get());
  ASSERT_NE(frame, nullptr);
  const QColor face = ToQColor(skin.data->Skin().Colors[csButtonFace]);
  for (bool parentBackground : {false, true}) {
    SCOPED_TRACE(parentBackground);
    // Sets or clears just the one option bit, leaving the other defaults as they are.
    skin.data->SetOptions(parentBackground ? DefaultSkinOptions | Bit(xoParentBackGround)
                                           : DefaultSkinOptions & ~Bit(xoParentBackGround));
    // This label is not shown, so the form does not give it a painter by itself and the one
    // attached below is the only one.
    QLabel panel(f.form.get());
    QPalette own = panel.palette();
    // Red serves as a marker: it can return after the painter is gone only if the painter kept the
    // earlier palette.
    own.setColor(QPalette::Window, Qt::red);
    panel.setPalette(own);
    auto* painter = new TSkinControl(&panel);
    painter->Attach(frame, skin.data.get(), true);
    EXPECT_EQ(panel.palette().color(QPalette::Window), face);
    // The face colour goes into the palette in both rounds, but the label fills its own background
    // only when the parent's ground is not meant to show through.
    EXPECT_EQ(panel.autoFillBackground(), !parentBackground);
    EXPECT_EQ(painter->Kind, parentBackground ? 0 : 1);
    // Deleting must undo the palette and the fill flag and also clear the link from control to
    // painter. It happens before the label goes out of scope, so there is still a control to
    // restore.
    delete painter;  // gives the control back
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_FALSE(panel.autoFillBackground());
    EXPECT_EQ(TSkinControl::AttachedPainterOf(&panel), nullptr);
  }
}

TEST(SkinControl, DisabledGlyphIsTheShapeEmbossedInShadowAndHighlight) {
  // A 5x4 glyph: a 2x2 dark square at (1, 1), a white pixel and a faint
  // (mostly clear) pixel, neither of which is part of the shape.
  QImage glyph(5, 4, QImage::Format_ARGB32);
  glyph.fill(Qt::transparent);
  for (QPoint p : {QPoint(1, 1), QPoint(2, 1), QPoint(1, 2), QPoint(2, 2)})
    glyph.setPixel(p, qRgb(200, 30, 30));
  glyph.setPixel(4, 0, qRgb(255, 255, 255));
  glyph.setPixel(0, 3, qRgba(0, 0, 0, 40));
  const QColor light(250, 250, 240), shadow(90, 90, 100);
  // The shape is drawn in light one pixel right and down, then in shadow at its own place. The
  // light copy covers (2,2), (3,2), (2,3) and (3,3), but the shadow wins at (2,2), which leaves
  // the three l cells in the picture below.
  const QImage out = CreateDisabledGlyph(glyph, light, shadow);
  ASSERT_EQ(out.size(), glyph.size());
  // One string per row, read as want[y][x]. The last cell of the first row and the first cell of
  // the last row are clear, which shows that the white and the faint pixel were dropped.
  const char* want[] = {
      // s shadow, l light, . clear
      ".....",
      ".ss..",
      ".ssl.",
      "..ll.",
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const QRgb c = out.pixel(x, y);
      // Any other colour becomes a question mark, which matches no expected cell, so a blended or
      // wrongly coloured pixel fails the test too.
      const char got = qAlpha(c) == 0                                ? '.'
                       : (c & 0xFFFFFF) == (shadow.rgb() & 0xFFFFFF) ? 's'
                       : (c & 0xFFFFFF) == (light.rgb() & 0xFFFFFF)  ? 'l'
                                                                     : '?';
      EXPECT_EQ(got, want[y][x]) << x << "," << y;
    }

  // A disabled skinned button shows its icon that way: against the same
  // button without an icon, only the red square in shadow and its
  // highlight edge are added.
  ManagedSkin skin(0);
  FormWithButton f;
  skin.On();
  // The caption is removed and the button disabled before the first grab, so the icon is the only
  // thing that differs between the two grabs.
  f.button->setText(QString());
  f.button->setEnabled(false);
  f.button->setIconSize(QSize(16, 16));
  const QImage bare = f.button->grab().toImage();
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::transparent);
  // The square fills columns and rows 1 to 14 of a 16x16 icon. The clear border leaves room at 15
  // for the highlight, which is shifted by one pixel.
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 15; ++x) red.setPixel(x, y, qRgb(255, 0, 0));
  f.button->setIcon(QIcon(QPixmap::fromImage(red)));
  const QImage shown = f.button->grab().toImage();
  ASSERT_EQ(shown.size(), bare.size());
  const TSkinDefinition& s = skin.data->Skin();
  const QRgb shadowRgb = ToQColor(s.Colors[csButtonShadow]).rgb() & 0xFFFFFF,
             lightRgb = ToQColor(s.Colors[csButtonHilight]).rgb() & 0xFFFFFF;
  int shadows = 0, lights = 0, others = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb c = shown.pixel(x, y) & 0xFFFFFF;
      // Pixels that did not change are skipped, so the exact counts below also need a button
      // picture that does not already have these colours at the same places.
      if (c == (bare.pixel(x, y) & 0xFFFFFF)) continue;
      (c == shadowRgb ? shadows : c == lightRgb ? lights : others)++;
    }
  EXPECT_EQ(others, 0);
  EXPECT_EQ(shadows, 14 * 14);
  // The shifted square has 14 * 14 = 196 pixels, of which 13 * 13 = 169 lie under the shadow. The
  // 27 left over form the right and bottom edge.
  EXPECT_EQ(lights, 14 + 14 - 1);
}

// With the hook set, its answer is final: a painter is attached, while no answer, or an object
// that is not a painter, leaves the control unskinned without falling back to the built-in rules.
TEST(SkinControl, TheProgramsOwnChoiceIsOfferedEveryControlAndEndsIt) {
  ManagedSkin skin(0);
  std::vector<std::string> offered;
  // Null until the form exists. The hook captures it by reference and so sees the value assigned
  // before On().
  QPushButton* mine = nullptr;
  skin.data->OnSkinControl = [&](QObject* sender, TSkinData* data, QWidget* form, QWidget* control,
                                 const std::string& controlClass, QObject*& skinned) {
    EXPECT_NE(dynamic_cast<TSkinForm*>(sender), nullptr);
    EXPECT_EQ(data, skin.data.get());
    EXPECT_EQ(form, control->parentWidget());
    offered.push_back(controlClass);
    if (control == mine) {
      auto* painter = new TSkinButton(control);
      painter->SetColor = true;
      // skinned is the hook's answer. Leaving it untouched, as happens for the second push button,
      // means no painter.
      skinned = painter;
    } else if (qobject_cast<QCheckBox*>(control)) {
      skinned = control;  // not a painter: the control stays as it is
    }
  };
  FormWithButton f;
  mine = f.button;
  auto* check = new QCheckBox(QStringLiteral("Check"), f.form.get());
  auto* other = new QPushButton(QStringLiteral("Other"), f.form.get());
  f.form->layout()->addWidget(check);
  f.form->layout()->addWidget(other);
  skin.On();
  // Sorted because the order in which controls are offered is not under test. Duplicates stay, so
  // the list also shows that each of the three controls was offered exactly once, with its class
  // name in upper case.
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{"QCHECKBOX", "QPUSHBUTTON", "QPUSHBUTTON"}));
  TSkinControl* painter = TSkinControl::PainterOf(f.button);
  ASSERT_NE(dynamic_cast<TSkinButton*>(painter), nullptr);
  EXPECT_EQ(f.button->palette().color(QPalette::Window),
            ToQColor(skin.data->Skin().Colors[csButtonFace]));  // its own SetColor
  EXPECT_EQ(TSkinControl::AttachedPainterOf(check), nullptr);
  // By the built-in rules a plain push button would get a painter, so null here shows that they
  // were not consulted.
  EXPECT_EQ(TSkinControl::AttachedPainterOf(other), nullptr);  // the answer was none
  skin.Off();
}

// A keyword on a group box also governs the buttons inside it: they take the painter of the
// group's kind, whatever their own class is.
TEST(SkinControl, ARadioOrCheckGroupByKeywordDrawsItsButtonsAsItsKind) {
  const uint32_t all = DefaultSkinControls;
  // The second row is the telling one, with real radio buttons that must get the check box
  // painter. In the third the group itself loses its painter with its flag, while its check boxes
  // are still painted.
  const struct {
    const char* what;
    const char* line;
    uint32_t controls;
    bool radioChildren;    // the group holds radio buttons, else check boxes
    bool childrenAsRadio;  // their painter: radio button, else check box
    bool groupPainted;
  } cases[] = {
      {"radio group", "QGroupBox=radiogroup", all, true, true, true},
      {"check group of radio buttons", "QGroupBox=checkgroup", all, true, false, true},
      {"check group without the group box member", "QGroupBox=checkgroup", all & ~Bit(xcGroupBox),
       false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManagedSkin skin(0);
    skin.data->SetSkinControls(c.controls);
    // Both the flags and the keyword line must be in place before On(), which is when the group
    // and its buttons get their painters.
    skin.data->Skin3rd().Insert(0, c.line);
    FormWithButton f;
    auto* group = new QGroupBox(QStringLiteral("Group"), f.form.get());
    auto* inner = new QVBoxLayout(group);
    QWidget* buttons[2];
    for (QWidget*& b : buttons) {
      // The cast gives both branches a common type, since QRadioButton and QCheckBox pointers do
      // not convert to each other. The buttons start without a parent and become children of the
      // group through its layout.
      b = c.radioChildren ? static_cast<QWidget*>(new QRadioButton(QStringLiteral("One")))
                          : new QCheckBox(QStringLiteral("One"));
      inner->addWidget(b);
    }
    f.form->layout()->addWidget(group);
    skin.On();
    for (QWidget* b : buttons) {
      TSkinControl* painter = TSkinControl::PainterOf(b);
      ASSERT_NE(painter, nullptr);
      // Testing for both painter types makes sure that a button has exactly the expected one. It
      // also relies on neither painter class being derived from the other.
      EXPECT_EQ(dynamic_cast<TSkinRadioButton*>(painter) != nullptr, c.childrenAsRadio);
      EXPECT_EQ(dynamic_cast<TSkinCheckBox*>(painter) != nullptr, !c.childrenAsRadio);
    }
    EXPECT_EQ(dynamic_cast<TSkinGroupBox*>(TSkinControl::PainterOf(group)) != nullptr,
              c.groupPainted);
    skin.Off();
  }
}

// Checks what reaches the widget beyond the choice: the painter object that is attached, and
// whether the control's Transparent property is switched on.
TEST(SkinControl, KeywordPanelsAndTrackBarsShowTheirGroundAndDropDownButtonsGetTheMenuPainter) {
  ManagedSkin skin(0);
  // Only the slider needs a line here; the other controls are chosen by what the skin data already
  // holds.
  skin.data->Skin3rd().Insert(0, "TSlideBar=trackbar");
  FormWithButton f;
  auto* drop = new choicetest::TcxButton(QStringLiteral("Drop"), f.form.get());
  drop->setProperty("Kind", QStringLiteral("cxbkDropDownButton"));
  auto* bar = new choicetest::TControlBar(f.form.get());
  auto* slide = new choicetest::TSlideBar(f.form.get());
  auto* plain = new QFrame(f.form.get());  // a panel by the class rules
  plain->setFrameShape(QFrame::StyledPanel);
  for (QWidget* w : {static_cast<QWidget*>(drop), static_cast<QWidget*>(bar),
                     static_cast<QWidget*>(slide), static_cast<QWidget*>(plain)}) {
    // Starting from an explicit false means that a true found after On() was written while the
    // painter was attached.
    w->setProperty("Transparent", false);
    f.form->layout()->addWidget(w);
  }
  skin.On();
  EXPECT_NE(dynamic_cast<TSkinMenuButton*>(TSkinControl::PainterOf(drop)), nullptr);
  EXPECT_NE(dynamic_cast<TSkinBox*>(TSkinControl::PainterOf(bar)), nullptr);
  EXPECT_NE(dynamic_cast<TSkinTrackBar*>(TSkinControl::PainterOf(slide)), nullptr);
  EXPECT_NE(dynamic_cast<TSkinBox*>(TSkinControl::PainterOf(plain)), nullptr);
  EXPECT_TRUE(bar->property("Transparent").toBool());
  EXPECT_TRUE(slide->property("Transparent").toBool());
  // This frame gets the same painter class as the control bar yet keeps its value, so the switch
  // follows from how the painter was chosen and not from its type.
  EXPECT_FALSE(plain->property("Transparent").toBool());
  EXPECT_FALSE(drop->property("Transparent").toBool());
  skin.Off();
  skin.data->Skin3rd().Delete(0);
}

namespace {
// One property for each kind the helpers must tell apart: integer, enumeration, boolean, text, and
// a colour that they cannot set from text. MEMBER ties each property to its field, so the test can
// check a field directly after a write by name.
class Props : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Margin MEMBER margin)
  Q_PROPERTY(Layouts Layout MEMBER layout)
  Q_PROPERTY(bool Flat MEMBER flat)
  Q_PROPERTY(QString Caption MEMBER caption)
  Q_PROPERTY(QColor Color MEMBER color)
 public:
  enum Layouts { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
  // Registers the names with the meta object, which is what lets a helper turn 2 into blGlyphTop
  // and back.
  Q_ENUM(Layouts)
  int margin = 4;
  Layouts layout = blGlyphTop;
  bool flat = true;
  QString caption = QStringLiteral("Go");
  QColor color = Qt::red;
};
}  // namespace

TEST(SkinControl, PropertiesAreReadAndSetByName) {
  Props p;
  // No such property is declared, so Qt stores it on the object as a dynamic one. The helpers must
  // find both sorts.
  p.setProperty("Spacing", 6);  // one set at run time
  p.setProperty("Glyph", QImage(4, 3, QImage::Format_RGB32));
  EXPECT_EQ(GetOrdPropByName(&p, "Margin"), 4);
  EXPECT_EQ(GetOrdPropByName(&p, "Spacing"), 6);
  // Enumerations read as their number: the names count from 0, so blGlyphTop is 2.
  EXPECT_EQ(GetOrdPropByName(&p, "Layout"), 2);
  // The result -1 stands for a missing property, one of another kind, and a null object alike. A
  // caller cannot tell it from a property that really holds -1.
  EXPECT_EQ(GetOrdPropByName(&p, "Caption"), -1);  // not integer-kind
  EXPECT_EQ(GetOrdPropByName(&p, "Missing"), -1);
  EXPECT_EQ(GetOrdPropByName(nullptr, "Margin"), -1);
  EXPECT_EQ(GetEnumPropByName(&p, "Layout"), "blGlyphTop");
  // A boolean reads as an enumeration with a capitalised name, while a plain integer has no names
  // and gives an empty string.
  EXPECT_EQ(GetEnumPropByName(&p, "Flat"), "True");
  EXPECT_EQ(GetEnumPropByName(&p, "Margin"), "");
  EXPECT_EQ(GetWideStrPropByName(&p, "Caption"), QStringLiteral("Go"));
  EXPECT_EQ(GetWideStrPropByName(&p, "Margin"), QString());
  EXPECT_EQ(GetObjectPropByName(&p, "Glyph").size(), QSize(4, 3));
  EXPECT_TRUE(GetObjectPropByName(&p, "Caption").isNull());

  // Values arrive as text and are converted to the kind the property already has. The enumeration
  // is set by name, not by number.
  SetPropByName(&p, "Margin", "12");
  SetPropByName(&p, "Spacing", "-1");
  SetPropByName(&p, "Layout", "blGlyphRight");
  SetPropByName(&p, "Flat", "false");
  SetPropByName(&p, "Caption", "Stop");
  SetPropByName(&p, "Color", "7");      // another kind: left alone
  SetPropByName(&p, "Missing", "1");    // missing: left alone
  SetPropByName(&p, "Margin", "wide");  // not a number: left alone
  EXPECT_EQ(p.margin, 12);
  // Read through Qt itself, because GetOrdPropByName would give -1 for a missing property as well.
  EXPECT_EQ(p.property("Spacing").toInt(), -1);
  EXPECT_EQ(p.layout, Props::blGlyphRight);
  EXPECT_FALSE(p.flat);
  EXPECT_EQ(p.caption, QStringLiteral("Stop"));
  EXPECT_EQ(p.color, QColor(Qt::red));
  // QObject::setProperty creates a dynamic property when the name is unknown, so this shows that
  // the helper looks the name up before it writes.
  EXPECT_FALSE(p.property("Missing").isValid());

  // Names match whatever their letter case.
  SetPropByName(&p, "margin", "7");
  SetPropByName(&p, "SPACING", "3");
  EXPECT_EQ(p.margin, 7);
  EXPECT_EQ(GetOrdPropByName(&p, "MARGIN"), 7);
  EXPECT_EQ(GetOrdPropByName(&p, "spacing"), 3);
  // A write under the wrong letter case must land in the declared Margin. A leftover dynamic
  // property named margin would mean that Qt had been handed the name as given.
  EXPECT_FALSE(p.property("margin").isValid());

  // Pictures are put in as the property holds them; objects are read.
  platform::EnsureWidgetApplication();  // for pixmaps
  Props inner;
  // Even an empty pixmap fixes the type of the property, which tells the setter that the image has
  // to be converted to a pixmap.
  p.setProperty("Pixmap", QPixmap());
  // The property holds a bare pointer and does not own the object; inner stays alive until the end
  // of the test, past the last read.
  p.setProperty("Properties", QVariant::fromValue(static_cast<QObject*>(&inner)));
  const QImage red = [] {
    QImage i(5, 2, QImage::Format_RGB32);
    i.fill(Qt::red);
    return i;
  }();
  EXPECT_TRUE(SetPicturePropByName(&p, "glyph", red));
  EXPECT_TRUE(SetPicturePropByName(&p, "Pixmap", red));
  // A text property refuses a picture and a missing one is not created. The result tells the
  // caller so, and the caption is checked below to be unchanged.
  EXPECT_FALSE(SetPicturePropByName(&p, "Caption", red));
  EXPECT_FALSE(SetPicturePropByName(&p, "Missing", red));
  EXPECT_EQ(p.property("Glyph").value<QImage>(), red);
  EXPECT_EQ(p.property("Pixmap").value<QPixmap>().size(), QSize(5, 2));
  EXPECT_EQ(p.property("Caption").toString(), QStringLiteral("Stop"));
  // A null image is a valid value: it clears the picture and still counts as success.
  EXPECT_TRUE(SetPicturePropByName(&p, "Pixmap", QImage()));
  EXPECT_TRUE(p.property("Pixmap").value<QPixmap>().isNull());
  EXPECT_EQ(GetSubObjectPropByName(&p, "properties"), &inner);
  EXPECT_EQ(GetSubObjectPropByName(&p, "Caption"), nullptr);
  EXPECT_EQ(GetSubObjectPropByName(nullptr, "Properties"), nullptr);
}

// Draws into a white image and finds the layout again from the pixels: the icon by its red block,
// the caption by the first ink of any other colour.
TEST(SkinControl, IconAndTextLieSideBySideByTheAlignment) {
  ManagedSkin skin(0);
  const TSkinDefinition& def = skin.data->Skin();
  QPixmap red(16, 16);
  red.fill(Qt::red);
  const QIcon icon(red);
  const QRect rect(0, 0, 120, 24);
  // Where the icon's left edge lands, and that the caption follows it.
  const struct {
    const char* what;
    int alignment;
    bool withIcon;
    const char* text;
  } cases[] = {
      {"left without an icon", 0, false, "Text"},
      {"left", 0, true, "Text"},
      {"centred", 1, true, "Text"},
      {"right", 2, true, "Text"},
      {"icon alone, centred", 1, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QString text = QString::fromLatin1(c.text);
    const int cx = c.withIcon ? 16 : 0;
    // Measured with the painter's own font and wrapped to the room beside the icon, 120 - 16 - 2 =
    // 102 pixels. The expected place for centred and right alignment depends on this width, so it
    // has to agree with what the drawing code measures.
    const int tw = text.isEmpty() ? 0
                                  : p.fontMetrics()
                                        .boundingRect(QRect(0, 0, rect.width() - cx - 2, 1000),
                                                      Qt::AlignLeft | Qt::AlignTop |
                                                          Qt::TextWordWrap | Qt::TextExpandTabs,
                                                      text)
                                        .width();
    DrawIconAndText(p, def, rect, c.alignment, text, c.withIcon ? icon : QIcon(), QSize(16, 16),
                    true, Qt::black);
    p.end();
    // Icon and caption are placed as one block. Centred without text the icon starts at (120 - 0 -
    // 16) / 2 = 52; on the right a caption 24 wide would put it at 120 - 24 - 16 - 2 = 78; on the
    // left it is fixed at 3.
    int x = c.alignment == 1   ? (rect.width() - tw - cx) / 2
            : c.alignment == 2 ? rect.width() - tw - cx - 2
                               : 3;
    // When the block is so wide that its start would fall below 2, it begins at 1 instead.
    if (x < 2) x = 1;
    if (c.withIcon) {
      // Row 12 is the middle of the 24-pixel height. Red at x, white just before it and red at x +
      // 15 pin the left edge and show a full 16-pixel width; for the centred lone icon these are
      // columns 52, 51 and 67.
      EXPECT_EQ(image.pixel(x, 12), QColor(Qt::red).rgb());
      EXPECT_EQ(image.pixel(x - 1, 12), QColor(Qt::white).rgb());
      EXPECT_EQ(image.pixel(x + 15, 12), QColor(Qt::red).rgb());
    }
    // The caption's ink lies right of the icon (a glyph's edge may reach a
    // pixel to the left of its place), none of it before.
    int firstInk = -1;
    // Scans column by column, so the first hit is the leftmost ink. The break leaves only the
    // inner loop, and the condition on firstInk ends the outer one.
    for (int px = 0; px < image.width() && firstInk < 0; ++px)
      for (int py = 0; py < image.height(); ++py)
        if (image.pixel(px, py) != QColor(Qt::white).rgb() &&
            image.pixel(px, py) != QColor(Qt::red).rgb()) {
          firstInk = px;
          break;
        }
    // Without text nothing but white and red may appear, so firstInk keeps its -1. With text on
    // the left the ink may start at 3 + 16 - 1 = 18 beside an icon, or at 2 without one.
    if (text.isEmpty())
      EXPECT_EQ(firstInk, -1);
    else
      EXPECT_GE(firstInk, x + cx - 1);
  }
}

#include "SkinControl_test.moc"

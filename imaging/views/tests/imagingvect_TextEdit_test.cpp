// Texts and memos edited in place in a real view window: F2 opens the
// editor over the object, what is typed reaches the object (with a
// snapshot to undo it), Esc and Enter end the editing, and the memo editor
// follows the zoom.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingview_Widget.h"
#include "imaging/views/tests/GrabbedPixels.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

// Sends a key press straight to the widget and returns once it has been handled, with no release
// after it. The window need not be active for this. The text is what an editor would insert, so
// keys such as Esc or End go without it.
void Press(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(w, &down);
}

// Each test drives a view shown in a real window. Member order matters: the application exists
// before any widget, and the widget, which is built on a pointer to the view, is declared after it
// and so destroyed before it.
class VectTextEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryStaticInit();
    viewtest::MakePattern(view, 200, 150);
    widget.resize(260, 220);
    widget.show();
    // At 100 percent a bitmap pixel is a screen pixel, so tests that leave the zoom alone can
    // compare editor sizes with object coordinates directly.
    view.SetZoom(100);
  }
  void TearDown() override { LibraryStaticFinal(); }
  // Adds an object with the box (20,30)-(120,70) and makes it the whole selection, which is what
  // F2 then acts on. Checks further down that use 20 or 70 rely on these corners.
  int Add(TIEVKind kind, const std::string& text) {
    TIEVRecord r;
    r.Kind = kind;
    r.X1 = 20;
    r.Y1 = 30;
    r.X2 = 120;
    r.Y2 = 70;
    r.Text = text;
    r.Font = MakeVectFont("DejaVu Sans", -14);
    const int h = view.AddObject(r);
    view.ClearSelection();
    view.AddToSelection(h);
    return h;
  }
  // Calls the view's key handler itself, not through a Qt event, so it works whichever widget has
  // the focus.
  void F2() {
    uint16_t key = viewtest::kVkF2;
    view.KeyDown(key, 0);
  }
  // Widgets need the application before the view's window is made.
  struct TApplicationFirst {
    TApplicationFirst() { platform::EnsureWidgetApplication(); }
  } app_;
  TImagingVect view;
  TImagingViewWidget widget{&view};
};

TEST_F(VectTextEditTest, TypingIntoAMemoReachesItOnEscAndCanBeUndone) {
  view.ObjAutoUndo = true;
  const int h = Add(vkMemo, "ab");
  F2();
  ASSERT_EQ(view.TextEditObject(), h);
  TIETextControlWidget* ed = view.MemoEditor();
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(ed->isVisible());
  EXPECT_EQ(ed->geometry().topLeft(), QPoint(view.BitmapToScreenX(20), view.BitmapToScreenY(30)));
  // Ctrl+End moves the caret behind the last letter, so the X lands after "ab". Press sends no
  // modifiers, hence the event made by hand.
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QCoreApplication::sendEvent(ed, &end);
  Press(ed, Qt::Key_X, "X");
  Press(ed, Qt::Key_Escape);
  EXPECT_EQ(view.TextEditObject(), -1);
  EXPECT_FALSE(ed->isVisible());
  EXPECT_EQ(view.GetObjectRecord(h)->Text, "abX");
  // The memo was added without format indexes. Editing leaves one for each character, three for
  // "abX".
  EXPECT_EQ(view.GetObjectRecord(h)->CharFormatIndexes.size(), 3u);
  ASSERT_TRUE(view.UndoObjects());
  EXPECT_EQ(view.GetObjectRecord(h)->Text, "ab");
}

TEST_F(VectTextEditTest, EscKeepsATextsOldWordsAndEnterTakesTheNewOnes) {
  const int h = Add(vkText, "old");
  int changes = 0;
  view.OnVectorialChanged = [&](platform::TObject*) { ++changes; };
  struct Case {
    int key;
    const char* result;
  } cases[] = {{Qt::Key_Escape, "old"}, {Qt::Key_Return, "oldZ"}};
  // Both cases edit the same object, so their order counts: Esc leaves "old" for the second round
  // to start from. With Enter first, the next editor would open on "oldZ".
  for (const Case& k : cases) {
    F2();
    ASSERT_EQ(view.TextEditObject(), h);
    TIEEdit* ed = view.LineEditor();
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->text().toStdString(), "old");
    Press(ed, Qt::Key_End);
    Press(ed, Qt::Key_Z, "Z");
    Press(ed, k.key);
    EXPECT_EQ(view.TextEditObject(), -1);
    EXPECT_FALSE(ed->isVisible());
    EXPECT_EQ(view.GetObjectRecord(h)->Text, k.result) << k.key;
  }
  EXPECT_GT(changes, 0);
}

TEST_F(VectTextEditTest, AGrowingTextHasRoomForOneMoreLetterUntilEditingEnds) {
  const int h = Add(vkText, "ab");
  view.GetObjectRecord(h)->AutoSize = 1;
  view.SetZoom(200);
  F2();
  TIEEdit* ed = view.LineEditor();
  ASSERT_NE(ed, nullptr);
  Press(ed, Qt::Key_End);
  Press(ed, Qt::Key_W, "W");
  const QFontMetrics m(ed->font());
  // X1 is 20, so X2 - 20 is the object's width in bitmap pixels. The editor's font is measured at
  // zoom 200, hence the division by 2: with "abW" 40 wide and "M" 14, the object is 27 wide while
  // typing and 20 after Enter. The tolerance of 1 takes up rounding.
  const int typing = view.GetObjectRecord(h)->X2 - 20;
  EXPECT_NEAR(typing, (m.horizontalAdvance("abW") + m.horizontalAdvance('M')) / 2.0, 1);
  Press(ed, Qt::Key_Return);
  EXPECT_EQ(view.GetObjectRecord(h)->Text, "abW");
  EXPECT_NEAR(view.GetObjectRecord(h)->X2 - 20, m.horizontalAdvance("abW") / 2.0, 1);
}

TEST_F(VectTextEditTest, AnObjectThatIsNotEditableDoesNotOpen) {
  const int h = Add(vkMemo, "ab");
  view.GetObjectRecord(h)->Editable = 0;
  F2();
  EXPECT_EQ(view.TextEditObject(), -1);
  // The view may have made no memo editor at all, or may keep a hidden one; both count as not
  // opened.
  EXPECT_TRUE(view.MemoEditor() == nullptr || !view.MemoEditor()->isVisible());
}

TEST_F(VectTextEditTest, ADoubleClickOpensOnlyAnEditableObjectButSelectsEither) {
  view.ObjectInteract = oiEditObjects;
  for (const bool editable : {true, false}) {
    const int h = Add(vkText, "words");
    view.GetObjectRecord(h)->Editable = editable;
    // Add has selected the object. Clearing that first means that the selection found below comes
    // from the mouse.
    view.ClearSelection();
    int clicked = -1;
    view.OnObjectDblClick = [&](platform::TObject*, int o) { clicked = o; };
    const int x = view.BitmapToScreenX(60), y = view.BitmapToScreenY(50);
    // A double click reaches the view as a full single click followed by a second press marked
    // iessDouble. The point (60,50) lies inside the object's box, and the checks run before the
    // second release.
    view.MouseDown(iembLeft, iessLeft, x, y);
    view.MouseUp(iembLeft, 0, x, y);
    view.MouseDown(iembLeft, iessLeft | iessDouble, x, y);
    EXPECT_EQ(clicked, h);
    EXPECT_TRUE(view.IsSelected(h));
    EXPECT_EQ(view.SelectedObjectsCount(), 1);
    EXPECT_EQ(view.TextEditObject(), editable ? h : -1);
    // In the second round the line editor made in the first may still exist, so its visibility is
    // tested as well as its presence.
    EXPECT_EQ(view.LineEditor() && view.LineEditor()->isVisible(), editable);
    view.MouseUp(iembLeft, iessDouble, x, y);
    view.ResetInteraction();
    view.RemoveAllObjects();
  }
}

TEST_F(VectTextEditTest, AMemoMadeWithTheMouseOpensItsEditorWhenAsked) {
  view.ObjectInteract = oiPutMemo;
  for (const bool edit : {true, false}) {
    view.EditAfterCreating = edit;
    int changes = 0;
    view.OnVectorialChanged = [&](platform::TObject*) { ++changes; };
    const int x1 = view.BitmapToScreenX(10), y1 = view.BitmapToScreenY(10);
    const int x2 = view.BitmapToScreenX(90), y2 = view.BitmapToScreenY(60);
    view.MouseDown(iembLeft, iessLeft, x1, y1);
    view.MouseMove(iessLeft, x2, y2);
    view.MouseUp(iembLeft, 0, x2, y2);
    // Memos from earlier rounds are not removed, so the new one is the last object.
    const int h = view.ObjectsCount() - 1;
    ASSERT_EQ(view.GetObjectRecord(h)->Kind, vkMemo);
    EXPECT_EQ(view.TextEditObject(), edit ? h : -1);
    EXPECT_EQ(view.MemoEditor() && view.MemoEditor()->isVisible(), edit);
    EXPECT_EQ(changes, edit ? 0 : 1);  // editing reports it when it ends
    view.ResetInteraction();
    // Ending the interaction reports the memo that was being edited, and adds no second report for
    // the one made without an editor. Both ways come to exactly one.
    EXPECT_EQ(changes, 1);
  }
}

TEST_F(VectTextEditTest, AMemosEditorShowsWhatLiesUnderASeeThroughBox) {
  struct Case {
    platform::TBrushStyle box;
    bool seeThrough;
  } cases[] = {{platform::bsClear, true}, {platform::bsSolid, false}};
  for (const Case& k : cases) {
    const int h = Add(vkMemo, "");
    view.GetObjectRecord(h)->BrushStyle = k.box;
    view.GetObjectRecord(h)->BrushColor = 0x0000FF;  // red
    F2();
    TIETextControlWidget* ed = view.MemoEditor();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(view.PrepareBackBuffer());
    const QImage shown = ed->grab().toImage();
    // The memo is empty and the point lies three quarters across and down, away from where text
    // starts, so the box's background decides its colour.
    const QPoint at(ed->width() * 3 / 4, ed->height() * 3 / 4);
    // The editor's position turns the point into the view's coordinates, in which the back buffer
    // is drawn. It must not be red itself, or the clear and the solid box could not be told apart.
    const QRgb under = view.BackBufferImage().pixel(ed->pos() + at);
    ASSERT_NE(under, qRgb(255, 0, 0));
    EXPECT_EQ(viewtest::WindowPixel(shown, at.x(), at.y()), k.seeThrough ? under : qRgb(255, 0, 0))
        << int(k.box);
    view.ResetInteraction();
    view.RemoveAllObjects();
  }
}

TEST_F(VectTextEditTest, ANewWindowSizeOrSettingTheMouseInteractionEndsEditing) {
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"window resized",
       [&] {
         widget.resize(300, 240);
         // Lets pending events run, so that the view has dealt with the new size before the
         // checks.
         QCoreApplication::processEvents();
       }},
      {"no mouse interaction", [&] { view.SetMouseInteract(0); }},
      {"zoom interaction", [&] { view.SetMouseInteract(miZoom); }},
  };
  // All cases share one view and their settings carry over: the third editor opens while mouse
  // interaction is still 0. Each ending must keep the typed X, as Esc does for a memo.
  for (const Case& k : cases) {
    const int h = Add(vkMemo, "ab");
    F2();
    TIETextControlWidget* ed = view.MemoEditor();
    ASSERT_NE(ed, nullptr);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(ed, &end);
    Press(ed, Qt::Key_X, "X");
    k.act();
    EXPECT_EQ(view.TextEditObject(), -1) << k.what;
    EXPECT_FALSE(ed->isVisible()) << k.what;
    EXPECT_EQ(view.GetObjectRecord(h)->Text, "abX") << k.what;
    view.RemoveAllObjects();
  }
}

TEST_F(VectTextEditTest, TheFocusComingBackToTheViewGoesOnToTheEditorInUse) {
  for (const TIEVKind kind : {vkMemo, vkText}) {
    Add(kind, "ab");
    F2();
    // The two editors have different pointer types, and the conditional needs one of them cast to
    // QWidget* to have a common type.
    QWidget* ed = kind == vkMemo ? static_cast<QWidget*>(view.MemoEditor()) : view.LineEditor();
    ASSERT_NE(ed, nullptr);
    widget.setFocus();
    // In a window that is not active, setFocus sends no focus event, so one is sent by hand.
    // focusWidget() tells which child would have the focus, even in such a window.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(&widget, &in);
    EXPECT_EQ(widget.focusWidget(), ed) << int(kind);
    view.ResetInteraction();
    view.RemoveAllObjects();
  }
}

TEST_F(VectTextEditTest, AClickInTheMemoEditorReportsTheCaretMoved) {
  Add(vkMemo, "abc");
  std::vector<platform::TObject*> senders;
  view.OnTextEditCursorMoved = [&](platform::TObject* s) { senders.push_back(s); };
  F2();
  TIETextControlWidget* ed = view.MemoEditor();
  ASSERT_NE(ed, nullptr);
  ASSERT_TRUE(view.PrepareBackBuffer());
  ed->grab();  // lays the text out
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 5), ed->mapToGlobal(QPointF(30, 5)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(ed, &press);
  // The handler is set before F2, so a report made on opening would count too. Just the click may
  // report, and the sender is the editor, not the view.
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], ed);
}

TEST_F(VectTextEditTest, AGrowingMemosEditorKeepsItsHeightOverViewUpdates) {
  const int h = Add(vkMemo, "ab");
  view.GetObjectRecord(h)->AutoSize = 1;
  F2();
  TIETextControlWidget* ed = view.MemoEditor();
  ASSERT_NE(ed, nullptr);
  const int boxHeight = ed->height();
  for (int i = 0; i < 4; ++i) Press(ed, Qt::Key_Return);
  ASSERT_TRUE(view.PrepareBackBuffer());
  ed->grab();  // the drawing grows the editor
  const int grown = ed->height();
  ASSERT_GT(grown, boxHeight);
  // An update must not put the editor back to the object's box, which is still the smaller one
  // until editing ends.
  view.Update();
  EXPECT_EQ(ed->height(), grown);
  Press(ed, Qt::Key_Escape);
  // Y1 and Y2 are both inside the box, hence the + 1: 30 to 70 is 41 pixels high. At zoom 100 this
  // is the editor's height unchanged.
  EXPECT_EQ(view.GetObjectRecord(h)->Y2 - view.GetObjectRecord(h)->Y1 + 1, grown);
}

// Opening and closing a growing memo's editor without typing leaves the
// memo as it was, at any zoom, however often it is done.
TEST_F(VectTextEditTest, AGrowingMemoKeepsItsHeightWhenNothingIsTyped) {
  const int h = Add(vkMemo, "ab");
  view.GetObjectRecord(h)->AutoSize = 1;
  for (const double zoom : {100.0, 200.0}) {
    view.SetZoom(zoom);
    // Repeated rounds bring out a rounding error too: one pixel gained at each closing would move
    // Y2 from 70 to 73 in three.
    for (int round = 0; round < 3; ++round) {
      F2();
      ASSERT_NE(view.MemoEditor(), nullptr);
      Press(view.MemoEditor(), Qt::Key_Escape);
      EXPECT_EQ(view.GetObjectRecord(h)->Y2, 70) << zoom << " " << round;
    }
  }
}

TEST_F(VectTextEditTest, AMemoTakesTheLettersOfTheViewsCharacterSet) {
  struct Case {
    uint8_t charSet;
    int key;  // the window system's: the letter's capital
    const char16_t* typed;
    // Text is stored as one byte per letter in the code page of the character set: U+0416 becomes
    // C6 in the Russian one. The Greek case has a capital as its key and a small letter as its
    // text, and the small one is stored. A letter the set lacks is dropped, leaving "ab".
    const char* stored;
  } cases[] = {{1, Qt::Key_Eacute, u"\u00E9", "ab\xE9"},
               {kRussianCharSet, 0x416, u"\u0416", "ab\xC6"},
               {kGreekCharSet, 0x3A9, u"\u03C9", "ab\xF9"},
               {1, 0x416, u"\u0416", "ab"}};  // not a letter of the Western set
  for (const Case& k : cases) {
    view.FontCharSet = k.charSet;
    const int h = Add(vkMemo, "ab");
    F2();
    TIETextControlWidget* ed = view.MemoEditor();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->Control().CharSet, k.charSet);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::sendEvent(ed, &end);
    Press(ed, k.key, QString::fromUtf16(k.typed));
    Press(ed, Qt::Key_Escape);
    EXPECT_EQ(view.GetObjectRecord(h)->Text, k.stored) << int(k.charSet);
    view.RemoveAllObjects();
  }
}

TEST_F(VectTextEditTest, TheMemoEditorFollowsTheZoom) {
  Add(vkMemo, "ab");
  F2();
  TIETextControlWidget* ed = view.MemoEditor();
  ASSERT_NE(ed, nullptr);
  const int w100 = ed->width();
  // The editor stays open here and must move and grow with the zoom by itself. Its control takes
  // the zoom as a factor, so 200 percent is 2.0, and the width may be 2 pixels off through
  // rounding.
  view.SetZoom(200);
  EXPECT_EQ(ed->geometry().topLeft(), QPoint(view.BitmapToScreenX(20), view.BitmapToScreenY(30)));
  EXPECT_NEAR(ed->width(), 2 * w100, 2);
  EXPECT_DOUBLE_EQ(ed->Control().Zoom, 2.0);
}

}  // namespace
}  // namespace imaging

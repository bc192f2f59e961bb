// The vector view's selection, click, move-and-resize and change events,
// and the events of editing a text in place, raised by the mouse and the
// keys on a shown view: each fires when and with what the gesture calls
// for, and not otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingview_Widget.h"
#include "imaging/views/tests/ViewTestUtil.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

// A 200 x 150 picture at zoom 100 in a borderless 260 x 220 view, shown,
// holding a filled box (20, 30)-(80, 70) and a text (100, 80)-(180, 110);
// every event handler writes what it was told into one log.
class VectEventsTest : public ::testing::Test {
 public:
  VectEventsTest() {
    LibraryStaticInit();
    view_.SetBorderStyle(bsNone);
    viewtest::MakePattern(view_, 200, 150);
    widget_.resize(260, 220);
    widget_.show();
    // At zoom 100 one bitmap pixel is one client pixel, so the distances of a drag come back
    // unchanged in the move events. Another zoom would alter the expected numbers.
    view_.SetZoom(100);
    // The order of the two additions matters: the expected logs name objects by handle, the box as
    // 0 and the text as 1.
    box_ = Add(vkBox, 20, 30, 80, 70, "");
    view_.GetObjectRecord(box_)->BrushStyle = platform::bsSolid;
    text_ = Add(vkText, 100, 80, 180, 110, "words");
    // Each handler keeps its own copy of this lambda, so it outlives the constructor; only the
    // pointer to the fixture is shared, through which all of them append to log_.
    auto note = [this](const std::string& s) { log_.push_back(s); };
    view_.OnSelectObject = [note](platform::TObject*) { note("select"); };
    view_.OnObjectClick = [note](platform::TObject*, int h) { note("click " + std::to_string(h)); };
    view_.OnObjectMoveResize = [note](platform::TObject*, int h, int grip, int dx, int dy) {
      note("move " + std::to_string(h) + " grip " + std::to_string(grip) + " by " +
           std::to_string(dx) + "," + std::to_string(dy));
    };
    view_.OnBeforeVectorialChanged = [note](platform::TObject*) { note("changing"); };
    view_.OnVectorialChanged = [note](platform::TObject*) { note("changed"); };
    // A wrong sender lengthens the entry instead of dropping it. Logged still picks it up by its
    // prefix, and the comparison with plain "editing" then fails.
    view_.OnActivateTextEdit = [this, note](platform::TObject* s) {
      note(s == &view_ ? "editing" : "editing from another");
    };
    view_.OnDeactivateTextEdit = [this, note](platform::TObject* s) {
      note(s == &view_ ? "edited" : "edited from another");
    };
    // Here the sender must be one of the two editors, not the view. The codes are Windows virtual
    // key codes rather than Qt's: End is 35, Z is 90, Enter 13 and Esc 27. The key comes by
    // reference and is left as it is, so the editor acts on it normally.
    view_.OnTextKeyDown = [this, note](platform::TObject* s, uint16_t& key, uint16_t) {
      const bool editor = s == view_.LineEditor() || s == view_.MemoEditor();
      note("key " + std::to_string(key) + (editor ? "" : " from another"));
    };
  }
  ~VectEventsTest() override { LibraryStaticFinal(); }
  int Add(TIEVKind kind, int x1, int y1, int x2, int y2, const std::string& text) {
    TIEVRecord r;
    r.Kind = kind;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    r.Text = text;
    r.Font = MakeVectFont("DejaVu Sans", -14);
    return view_.AddObject(r);
  }
  // Writes straight into the record the view holds, so a case can start from known corners
  // whatever an earlier drag did to them.
  void Place(int h, int x1, int y1, int x2, int y2) {
    TIEVRecord* r = view_.GetObjectRecord(h);
    r->X1 = x1;
    r->Y1 = y1;
    r->X2 = x2;
    r->Y2 = y2;
  }
  // Client point of bitmap point (X, Y).
  QPoint At(int x, int y) { return QPoint(view_.BitmapToScreenX(x), view_.BitmapToScreenY(y)); }
  // Button is the one that caused the event and buttons those held after it: a press passes left
  // and left, a release left and none, a move none and left.
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(p), widget_.viewport()->mapToGlobal(QPointF(p)), button, buttons,
                  modifiers);
    // Delivered synchronously, so whatever the gesture logs directly is in log_ when this returns.
    QApplication::sendEvent(widget_.viewport(), &e);
  }
  void Click(QPoint p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, modifiers);
    Send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, modifiers);
  }
  void DoubleClick(QPoint p) {
    Click(p);
    // Qt reports the second press of a double click as this event in place of an ordinary press,
    // hence one full click before it and a lone release after.
    Send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  // Pressed at From, moved by Steps equal steps to To, released there.
  void Drag(QPoint from, QPoint to, int steps = 2) {
    Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Multiplying before dividing makes the last step land exactly on the end point. From (50, 50)
    // to (60, 56) in two steps the moves go to (55, 53) and (60, 56), which the log shows as two
    // moves by 5,3.
    for (int k = 1; k <= steps; ++k)
      Send(QEvent::MouseMove, from + (to - from) * k / steps, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  // A key typed into the editor in use, else into the view.
  void Key(int key, const QString& text = {}) {
    // Chosen anew for each key, so F2 reaches the view and the next key the editor it opened.
    // Visibility is tested as well as existence, since an editor may exist while not in use. Press
    // and release share one target even if the press ends the editing.
    QWidget* target = &widget_;
    if (view_.LineEditor() && view_.LineEditor()->isVisible()) target = view_.LineEditor();
    if (view_.MemoEditor() && view_.MemoEditor()->isVisible()) target = view_.MemoEditor();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
  }
  // Keeps the order and repeats of the log. Kinds match as prefixes, so "key" takes in "key 35";
  // the break stops an entry being listed twice when two kinds fit it.
  std::vector<std::string> Logged(const std::set<std::string>& kinds) const {
    std::vector<std::string> out;
    for (const std::string& s : log_)
      for (const std::string& k : kinds)
        if (s.rfind(k, 0) == 0) {
          out.push_back(s);
          break;
        }
    return out;
  }

  // Widgets need the application before the view's window is made.
  struct TApplicationFirst {
    // This works by position: members are built in the order declared, so app_ must stay above
    // view_ and widget_. The widget takes the view's address and is destroyed before it.
    TApplicationFirst() { platform::EnsureWidgetApplication(); }
  } app_;
  TImagingVect view_;
  TImagingViewWidget widget_{&view_};
  int box_ = -1, text_ = -1;
  std::vector<std::string> log_;
};

// In the expected moves, grip 3 is the whole object dragged by its body and grip 2 its lower right
// corner. The distances are those of one step, not totals since the press.
TEST_F(VectEventsTest, ObjectGesturesFireTheirEventsInOrder) {
  using V = VectEventsTest;
  const struct Case {
    const char* name;
    std::function<void(V&)> prepare, gesture;
    std::vector<std::string> events;
  } cases[] = {
      // A press selects the object nearest to it (the others deselected
      // first), the release over an object is its click.
      {"a click on an object",
       nullptr,
       [](V& t) { t.Click(t.At(50, 50)); },
       {"select", "select", "click 0"}},
      {"a click far from every object",
       nullptr,
       [](V& t) { t.Click(t.At(10, 130)); },
       {"select", "select"}},
      {"a click on empty ground within a pick distance",
       [](V& t) {
         // The press at (10, 130) is 60 pixels below the box and farther still from the text,
         // beyond the limit of 10. Only the deselection is told, where the unlimited case before
         // it also selects the nearest object.
         t.view_.MaxPickDistance = 10;
         t.view_.AddToSelection(t.box_);
       },
       [](V& t) { t.Click(t.At(10, 130)); },
       {"select"}},
      // A press on a selected object leaves the selection to the release.
      {"a shift-click on a selected object",
       [](V& t) { t.view_.AddToSelection(t.box_); },
       [](V& t) { t.Click(t.At(50, 50), Qt::ShiftModifier); },
       {"select", "click 0"}},
      // Each step of a drag moves or resizes every selected object; the
      // first step of a series tells that the objects are about to change.
      {"a selected box dragged by its body",
       [](V& t) { t.view_.AddToSelection(t.box_); },
       [](V& t) { t.Drag(t.At(50, 50), t.At(60, 56)); },
       {"changing", "move 0 grip 3 by 5,3", "move 0 grip 3 by 5,3", "changed", "click 0"}},
      {"two drags, two series",
       [](V& t) { t.view_.AddToSelection(t.box_); },
       [](V& t) {
         // The first drag shifts the box by 4, so the second starts at (54, 50), the same spot on
         // its body. The second "changing" shows that a release ends a series.
         t.Drag(t.At(50, 50), t.At(54, 50));
         t.Drag(t.At(54, 50), t.At(54, 52));
       },
       {"changing", "move 0 grip 3 by 2,0", "move 0 grip 3 by 2,0", "changed", "click 0",
        "changing", "move 0 grip 3 by 0,1", "move 0 grip 3 by 0,1", "changed", "click 0"}},
      {"two objects dragged together",
       [](V& t) {
         // Every step reports one move per selected object, but the release gives a single click,
         // for the box under the pointer.
         t.view_.AddToSelection(t.box_);
         t.view_.AddToSelection(t.text_);
       },
       [](V& t) { t.Drag(t.At(50, 50), t.At(54, 50)); },
       {"changing", "move 0 grip 3 by 2,0", "move 1 grip 3 by 2,0", "move 0 grip 3 by 2,0",
        "move 1 grip 3 by 2,0", "changed", "click 0"}},
      {"a selected box dragged by its corner",
       [](V& t) { t.view_.AddToSelection(t.box_); },
       [](V& t) { t.Drag(t.At(80, 70), t.At(90, 74)); },
       {"changing", "move 0 grip 2 by 5,2", "move 0 grip 2 by 5,2", "changed", "click 0"}},
      // A band clears the selection and selects what it holds at each step.
      {"a band over the box",
       nullptr,
       [](V& t) { t.Drag(t.At(10, 20), t.At(90, 80)); },
       {"select", "select", "select", "select", "select", "select"}},
      {"a box drawn",
       [](V& t) { t.view_.ObjectInteract = oiPutBox; },
       [](V& t) { t.Drag(t.At(100, 20), t.At(140, 50)); },
       {"changing", "select", "select", "changed"}},
      {"clicks and drags with no object mode",
       [](V& t) { t.view_.ObjectInteract = 0; },
       [](V& t) {
         // The same click and drag raise events in the cases above; with the mode at 0 the log
         // must stay empty.
         t.Click(t.At(50, 50));
         t.Drag(t.At(50, 50), t.At(60, 56));
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The gestures reach the fixture through its base type, which compiles because its members are
    // public: a derived test may not use protected ones through a V&.
    V& t = *this;
    // All cases share one view, so mode, pick limit, selection and corners are put back first.
    // Objects are not removed: the box drawn by one case stays for those after it, which matters
    // when adding a case below it.
    view_.ObjectInteract = oiEditObjects;
    view_.MaxPickDistance = -1;
    view_.ClearSelection();
    Place(box_, 20, 30, 80, 70);
    Place(text_, 100, 80, 180, 110);
    if (c.prepare) c.prepare(t);
    // Drops what the resets and the preparation logged, such as selection events, so that only the
    // gesture is compared.
    log_.clear();
    c.gesture(t);
    EXPECT_EQ(Logged({"select", "click", "move", "changing", "changed"}), c.events);
  }
}

TEST_F(VectEventsTest, EditingATextInPlaceFiresItsEvents) {
  using V = VectEventsTest;
  const struct Case {
    const char* name;
    std::function<void(V&)> prepare, gesture;
    std::vector<std::string> events;
  } cases[] = {
      {"F2, a letter and Enter",
       [](V& t) { t.view_.AddToSelection(t.text_); },
       [](V& t) {
         // F2 goes to the view and leaves no key entry, as only the editors report keys. End is
         // the first key the opened editor receives.
         t.Key(Qt::Key_F2);
         t.Key(Qt::Key_End);
         t.Key(Qt::Key_Z, "Z");
         t.Key(Qt::Key_Return);
       },
       {"editing", "key 35", "key 90", "key 13", "edited"}},
      {"F2 and Esc",
       [](V& t) { t.view_.AddToSelection(t.text_); },
       [](V& t) {
         t.Key(Qt::Key_F2);
         // Cancelling also ends with "edited", so that event alone does not tell whether the text
         // was accepted.
         t.Key(Qt::Key_Escape);
       },
       {"editing", "key 27", "edited"}},
      {"a double click on the text, then a click beside it",
       nullptr,
       [](V& t) {
         // The point is the middle of the text; the later click lies 30 pixels below its lower
         // edge and ends the editing without a key.
         t.DoubleClick(t.At(140, 95));
         t.Click(t.At(140, 140));
       },
       {"editing", "edited"}},
      {"a memo: F2, a letter and Esc",
       [](V& t) {
         // Turns the same record into a memo before F2 opens an editor for it; the loop sets it
         // back to vkText for the next case.
         t.view_.GetObjectRecord(t.text_)->Kind = vkMemo;
         t.view_.AddToSelection(t.text_);
       },
       [](V& t) {
         t.Key(Qt::Key_F2);
         t.Key(Qt::Key_Z, "Z");
         t.Key(Qt::Key_Escape);
       },
       {"editing", "key 90", "key 27", "edited"}},
      {"F2 with a box selected, and keys",
       [](V& t) { t.view_.AddToSelection(t.box_); },
       [](V& t) {
         // A box opens no editor, so the letter lands in the view too and nothing is logged.
         t.Key(Qt::Key_F2);
         t.Key(Qt::Key_Z, "Z");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    V& t = *this;
    // Corners need no reset because nothing is dragged here. Letters typed by earlier cases may
    // remain in the text, which no case reads.
    view_.ObjectInteract = oiEditObjects;
    view_.ClearSelection();
    view_.GetObjectRecord(text_)->Kind = vkText;
    if (c.prepare) c.prepare(t);
    log_.clear();
    c.gesture(t);
    EXPECT_EQ(Logged({"editing", "edited", "key"}), c.events);
    // No editing may be left open, or the next case's F2 would go to the editor instead of the
    // view.
    EXPECT_EQ(view_.TextEditObject(), -1);
  }
}

}  // namespace
}  // namespace imaging

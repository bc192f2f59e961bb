/*
 * Sends hand-made Qt events straight to controls and checks what comes out at the other end: the
 * arguments the control's handlers receive, the words shown for an exception, or the result of a
 * modal form. Probe stands in the middle for the event tests, writing each input call into its
 * seen list, which a test then compares with its table. The application object is made once before
 * the tests run and is shared by them, so a hook set on it has to be taken off again.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include "platform/ExtCtrls.h"
#include "platform/Forms.h"

namespace platform {
namespace {

// Every test of this program runs under the application a program makes.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Qt's application classes keep referring to argc and argv for as long as they live, so both
    // must outlast this call, as the application does.
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    // Lives for the rest of the process, like the one a program makes in main.
    static GuiApplication* app =
        QCoreApplication::instance() ? nullptr : new GuiApplication(argc, argv);
    (void)app;
  }
};
// The initializer registers the environment before main runs the tests; googletest then owns the
// object and deletes it.
auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// One handler call. Fields the handler has no value for keep their defaults, so button is -1 for
// moves, keys and the wheel.
struct Record {
  std::string what;
  int button = -1;
  TShiftState shift = 0;
  int x = 0, y = 0;
  uint16_t key = 0;
};

class Probe : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<Record> seen;
  // Runs after the call is recorded, so a function that throws still leaves its record; an empty
  // one is skipped.
  std::function<void()> onMouseDown;
  int resizes = 0, paints = 0;

 protected:
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    seen.push_back({"down", b, s, x, y});
    if (onMouseDown) onMouseDown();
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    seen.push_back({"up", b, s, x, y});
  }
  void MouseMove(TShiftState s, int x, int y) override { seen.push_back({"move", -1, s, x, y}); }
  void KeyDown(uint16_t& key, TShiftState s) override { seen.push_back({"key", -1, s, 0, 0, key}); }
  // The wheel's delta is kept in x, as Record has no field of its own for it.
  bool MouseWheel(TShiftState s, int delta, TPoint) override {
    seen.push_back({"wheel", -1, s, delta, 0});
    return true;
  }
  void Resize() override { ++resizes; }
  void Paint() override {
    ++paints;
    Canvas().Brush().SetColor(clRed);
    Canvas().FillRect(ClientRect());
  }
};

// An object outside our controls: what its handler raises reaches notify.
class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw EReadError("Stream read error");
    return QObject::event(e);
  }
};

// True also when there is no application at all, since the cast of a null pointer gives null.
bool SkipUnlessOurApplication() {
  return dynamic_cast<GuiApplication*>(QCoreApplication::instance()) == nullptr;
}

TEST(ControlTest, MouseEventsMapToButtonsAndShiftState) {
  struct Case {
    const char* name;
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers mods;
    Record expect;
  };
  // Qt's buttons are those held after the event: a press includes its own button, while a release
  // no longer does, so "left up" expects ssShift alone.
  const Case cases[] = {
      {"left down",
       QEvent::MouseButtonPress,
       Qt::LeftButton,
       Qt::LeftButton,
       Qt::NoModifier,
       {"down", mbLeft, ssLeft, 5, 7}},
      {"right down with keys",
       QEvent::MouseButtonPress,
       Qt::RightButton,
       Qt::RightButton | Qt::LeftButton,
       Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier,
       {"down", mbRight, ssShift | ssCtrl | ssAlt | ssRight | ssLeft, 5, 7}},
      {"double click",
       QEvent::MouseButtonDblClick,
       Qt::MiddleButton,
       Qt::MiddleButton,
       Qt::NoModifier,
       {"down", mbMiddle, ssMiddle | ssDouble, 5, 7}},
      {"left up",
       QEvent::MouseButtonRelease,
       Qt::LeftButton,
       Qt::NoButton,
       Qt::ShiftModifier,
       {"up", mbLeft, ssShift, 5, 7}},
      {"drag",
       QEvent::MouseMove,
       Qt::NoButton,
       Qt::LeftButton,
       Qt::NoModifier,
       {"move", -1, ssLeft, 5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p;
    // The local position (5, 7) and the global one (105, 207) differ, so a handler given screen
    // coordinates would fail.
    QMouseEvent e(c.type, QPointF(5, 7), QPointF(105, 207), c.button, c.buttons, c.mods);
    QCoreApplication::sendEvent(&p, &e);
    // Asserted, not just expected, because seen[0] is read next.
    ASSERT_EQ(p.seen.size(), 1u);
    const Record& r = p.seen[0];
    EXPECT_EQ(r.what, c.expect.what);
    EXPECT_EQ(r.button, c.expect.button);
    EXPECT_EQ(r.shift, c.expect.shift);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, 7);
  }
}

TEST(ControlTest, KeysMapToVirtualKeyCodes) {
  struct Case {
    int qtKey;
    Qt::KeyboardModifiers mods;
    uint16_t vk;
    TShiftState shift;
  };
  // The keypad modifier chooses the code but never shows in the shift state: 7 gives '7' from the
  // main row and VK_NUMPAD0 + 7 from the keypad, both with shift 0.
  const Case cases[] = {
      {Qt::Key_Left, Qt::ShiftModifier, VK_LEFT, ssShift},
      {Qt::Key_A, Qt::ControlModifier, 'A', ssCtrl},
      {Qt::Key_7, Qt::NoModifier, '7', 0},
      {Qt::Key_7, Qt::KeypadModifier, VK_NUMPAD0 + 7, 0},
      {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD, 0},
      {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN, 0},
      {Qt::Key_F5, Qt::AltModifier, VK_F1 + 4, ssAlt},
      {Qt::Key_Delete, Qt::NoModifier, VK_DELETE, 0},
      {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT, 0},
      {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    Probe p;
    QKeyEvent e(QEvent::KeyPress, c.qtKey, c.mods);
    QCoreApplication::sendEvent(&p, &e);
    ASSERT_EQ(p.seen.size(), 1u);
    EXPECT_EQ(p.seen[0].key, c.vk);
    EXPECT_EQ(p.seen[0].shift, c.shift);
  }
}

TEST(ControlTest, WheelResizeAndPaint) {
  Probe p;
  // An angle of -240 is two notches of 120 towards the user; the handler must get it unscaled.
  QWheelEvent w(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -240), Qt::NoButton,
                Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&p, &w);
  ASSERT_EQ(p.seen.size(), 1u);
  EXPECT_EQ(p.seen[0].x, -240);
  EXPECT_EQ(p.seen[0].shift, ssCtrl);

  TWinControl parent;
  Probe child(&parent);
  EXPECT_TRUE(child.Visible());
  EXPECT_EQ(child.Parent(), &parent);
  child.SetBounds(3, 4, 20, 10);
  EXPECT_EQ(child.Left(), 3);
  EXPECT_EQ(child.ClientWidth(), 20);
  EXPECT_EQ(child.Height(), 10);
  // The grab paints the child although no window was shown. Resizes has only a lower bound, while
  // the paint must happen exactly once.
  QImage shot = child.grab().toImage();
  EXPECT_GE(child.resizes, 1);
  EXPECT_EQ(child.paints, 1);
  // The middle of the 20 x 10 control, filled red by Paint.
  EXPECT_EQ(shot.pixelColor(10, 5), QColor(255, 0, 0));
  EXPECT_EQ(child.Canvas().Painter(), nullptr);  // no surface outside Paint
}

TEST(ApplicationTest, HandlerExceptionsAreShownAndAbortIsSilent) {
  if (SkipUnlessOurApplication()) GTEST_SKIP() << "another QApplication came first";
  std::vector<std::string> shown;
  // The hook holds a reference to the local list, so it must be cleared before this test returns.
  Application.ShowMessageHook = [&](const std::string& m) { shown.push_back(m); };
  Probe p;
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
  p.onMouseDown = [] { throw EConvertError("'x' is not a valid integer value"); };
  QCoreApplication::sendEvent(&p, &e);
  p.onMouseDown = [] { Abort(); };
  QCoreApplication::sendEvent(&p, &e);
  p.onMouseDown = [] { throw Exception("Done!"); };
  QCoreApplication::sendEvent(&p, &e);
  // Three presses give two messages, as Abort adds none. A text without closing punctuation gains
  // a full stop, while "Done!" stays as it is.
  EXPECT_EQ(shown, (std::vector<std::string>{"'x' is not a valid integer value.", "Done!"}));

  shown.clear();
  Thrower thrower;
  QEvent user(QEvent::User);
  // The exception stops at the application: sendEvent returns normally, with false for the event
  // left unhandled.
  EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &user));
  EXPECT_EQ(shown, std::vector<std::string>{"Stream read error."});

  // From a timer, through Qt's signal machinery.
  shown.clear();
  TTimer t;
  t.SetInterval(1);
  t.OnTimer = [&](TObject*) {
    // Switched off before the throw, so the timer fires once and the loop below can end.
    t.SetEnabled(false);
    throw EWriteError("Stream write error");
  };
  // Bounds the wait to a minute: a timer that never fires leaves the list empty and fails the test
  // instead of hanging it.
  QElapsedTimer clock;
  clock.start();
  while (t.Enabled() && clock.elapsed() < 60000) Application.ProcessMessages();
  EXPECT_EQ(shown, std::vector<std::string>{"Stream write error."});
  Application.ShowMessageHook = nullptr;
}

TEST(FormTest, ShowModalReturnsTheResult) {
  struct Case {
    const char* name;
    std::function<void(TForm&)> act;
    TModalResult expect;
  };
  // Closing a form without setting a result must count as mrCancel.
  const Case cases[] = {
      {"result set", [](TForm& f) { f.SetModalResult(mrOk); }, mrOk},
      {"closed", [](TForm& f) { f.Close(); }, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm f;
    f.SetCaption("Print options");
    int shows = 0, refusals = 0;
    f.OnShow = [&](TObject*) {
      ++shows;
      // ShowModal does not return until the form closes, so the action is queued here to run
      // inside its event loop, after OnShow has returned.
      QTimer::singleShot(0, &f, [&] { c.act(f); });
    };
    // The first attempt is refused; the form stays open until the second.
    f.OnCloseQuery = [&](TObject*, bool& canClose) {
      // The count is compared before it grows: 0 > 0 refuses the first attempt, 1 > 0 allows the
      // second, leaving refusals at 2.
      canClose = refusals++ > 0;
      // A refused form would stay open for ever, so the same action is queued once more.
      if (!canClose) QTimer::singleShot(0, &f, [&] { c.act(f); });
    };
    EXPECT_EQ(f.ShowModal(), c.expect);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(refusals, 2);
    EXPECT_FALSE(f.Visible());
    EXPECT_EQ(f.Caption(), "Print options");
  }
}

}  // namespace
}  // namespace platform

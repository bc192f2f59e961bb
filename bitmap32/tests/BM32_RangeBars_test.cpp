#include "bitmap32/BM32_RangeBars.h"
#include "platform/Forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <string>

namespace bm32 {
namespace {

struct Gui {
  Gui() { platform::EnsureWidgetApplication(); }
};

// Shows W as the active window, whose controls take the focus on a click.
void ShowActive(QWidget& w) {
  w.show();
  w.activateWindow();
  QDeadlineTimer limit(60000);
  while (!w.isActiveWindow() && !limit.hasExpired()) QApplication::processEvents();
  ASSERT_TRUE(w.isActiveWindow());
}

// Synthetic input in widget coordinates (the one-pixel border included).
void Press(QWidget& w, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), b, b,
                Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}
void Move(QWidget& w, int x, int y, Qt::MouseButtons held = Qt::LeftButton) {
  QMouseEvent e(QEvent::MouseMove, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), Qt::NoButton, held,
                Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}
void Release(QWidget& w, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
  QMouseEvent e(QEvent::MouseButtonRelease, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), b,
                Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}
void Wheel(QWidget& w, int delta) {
  QWheelEvent e(QPointF(50, 8), w.mapToGlobal(QPointF(50, 8)), QPoint(), QPoint(0, delta),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &e);
}

struct Logged {
  explicit Logged(TArrowBar& bar) {
    bar.OnChange = [this, &bar](TObject*) { log += "c" + std::to_string(Pos(bar)) + " "; };
    bar.OnUserChange = [this](TObject*) { log += "u "; };
  }
  static int Pos(TArrowBar& bar) {
    if (auto* g = dynamic_cast<TCustomGaugeBar*>(&bar)) return g->Position();
    return int(static_cast<TCustomRangeBar&>(bar).Position());
  }
  std::string Take() {
    std::string s = log;
    log.clear();
    return s;
  }
  std::string log;
};

TEST(GaugeBar, LayoutOfABorderedBar) {
  Gui gui;
  TGaugeBar bar;
  EXPECT_EQ(bar.BarClientRect(), (TRect{0, 0, 98, 14}));
  EXPECT_EQ(bar.GetButtonSize(), 14);
  EXPECT_EQ(bar.GetTrackBoundary(), (TRect{14, 0, 84, 14}));
  EXPECT_EQ(bar.GetHandleRect(), (TRect{14, 0, 28, 14}));  // square handle
  bar.SetPosition(100);
  EXPECT_EQ(bar.GetHandleRect(), (TRect{70, 0, 84, 14}));
  EXPECT_EQ(bar.GetZone(5, 5), zBtnPrev);
  EXPECT_EQ(bar.GetZone(90, 5), zBtnNext);
  EXPECT_EQ(bar.GetZone(75, 5), zHandle);
  EXPECT_EQ(bar.GetZone(30, 5), zTrackPrev);
  EXPECT_EQ(bar.GetZone(98, 5), zNone);
  bar.SetStyle(rbsMac);
  EXPECT_EQ(bar.GetButtonSize(), 13);
  // Min = Max - 1: the handle sits at one end of the track or the other.
  bar.SetStyle(rbsDefault);
  bar.SetMin(99);
  EXPECT_EQ(bar.GetHandleRect().Left, 70);
  bar.SetPosition(99);
  EXPECT_EQ(bar.GetHandleRect().Left, 14);
}

TEST(GaugeBar, PropertyClampsAndEvents) {
  Gui gui;
  TGaugeBar bar;
  Logged l(bar);
  bar.SetPosition(150);
  EXPECT_EQ(bar.Position(), 100);
  bar.SetPosition(100);
  EXPECT_EQ(l.Take(), "c100 ");
  bar.SetMax(0);  // not above Min: Min + 1, and the position follows
  EXPECT_EQ(bar.Max(), 1);
  EXPECT_EQ(bar.Position(), 1);
  EXPECT_EQ(l.Take(), "c1 ");
  bar.SetMax(5);
  bar.SetMin(5);
  EXPECT_EQ(bar.Min(), 4);
  EXPECT_EQ(bar.Position(), 4);
  bar.SetLargeChange(0);
  bar.SetSmallChange(-3);
  EXPECT_EQ(bar.LargeChange(), 1);
  EXPECT_EQ(bar.SmallChange(), 1);
  // While loading the bounds are stored as read; a position is still clamped.
  bar.SetLoading(true);
  bar.SetMax(10);
  bar.SetMin(20);
  EXPECT_EQ(bar.Max(), 10);
  EXPECT_EQ(bar.Min(), 20);
  bar.SetLoading(false);
  bar.SetMin(0);
  bar.SetPosition(50);
  EXPECT_EQ(bar.Position(), 10);
}

TEST(GaugeBar, ArrowsTrackWheelAndDragByMouse) {
  Gui gui;
  TGaugeBar bar;
  ShowActive(bar);
  Logged l(bar);
  // The second arrow: one step at once, one per repeat tick.
  Press(bar, 91, 8);
  EXPECT_EQ(bar.PressedZone(), zBtnNext);
  EXPECT_EQ(bar.Position(), 1);
  EXPECT_TRUE(bar.TimerEnabled());
  EXPECT_EQ(bar.TimerInterval(), 600u);
  bar.TimerTick();
  EXPECT_EQ(bar.TimerInterval(), 100u);
  bar.TimerTick();
  EXPECT_EQ(bar.Position(), 3);
  Release(bar, 91, 8);
  EXPECT_EQ(l.Take(), "c1 u c2 u c3 u ");
  EXPECT_EQ(bar.PressedZone(), zNone);
  EXPECT_EQ(bar.RepeatPhase(), 3);  // hover checking
  EXPECT_EQ(bar.TimerInterval(), 150u);

  // The track after the handle pages by LargeChange while the cursor stays there.
  bar.SetLargeChange(10);
  Press(bar, 71, 8);
  EXPECT_EQ(bar.PressedZone(), zTrackNext);
  EXPECT_EQ(bar.Position(), 13);
  Move(bar, 3, 8);  // over the first button: page steps pause
  bar.TimerTick();
  EXPECT_EQ(bar.Position(), 13);
  Move(bar, 80, 8);
  bar.TimerTick();
  EXPECT_EQ(bar.Position(), 23);
  Release(bar, 80, 8);
  EXPECT_EQ(l.Take(), "c13 u c23 u ");

  // The wheel moves by SmallChange per notch and is no user change; the
  // clicks above gave the bar the focus the wheel needs.
  ASSERT_TRUE(bar.hasFocus());
  bar.SetSmallChange(2);
  Wheel(bar, 120);
  EXPECT_EQ(bar.Position(), 25);
  Wheel(bar, -60);  // 60 * 2 div 120 = 1
  EXPECT_EQ(bar.Position(), 24);
  bar.SetSmallChange(1);
  Wheel(bar, 60);
  EXPECT_EQ(bar.Position(), 24);
  EXPECT_EQ(l.Take(), "c25 c24 ");

  // Dragging the handle: 56 free pixels for the range of 100.
  bar.SetPosition(50);
  l.Take();
  const TRect h = bar.GetHandleRect();
  EXPECT_EQ(h.Left, 42);
  Press(bar, h.Left + 6, 8);
  EXPECT_EQ(bar.PressedZone(), zHandle);
  EXPECT_EQ(bar.RepeatPhase(), 3);
  Move(bar, h.Left + 6 + 14, 8);
  EXPECT_EQ(bar.Position(), 75);
  Move(bar, h.Left + 6 - 100, 8);
  EXPECT_EQ(bar.Position(), 0);
  Release(bar, 0, 8);
  EXPECT_EQ(l.Take(), "c75 u c0 u ");

  // At Max - 1: one step to Max, then the repeat finds nothing to do.
  bar.SetPosition(99);
  l.Take();
  Press(bar, 91, 8);
  EXPECT_EQ(bar.Position(), 100);
  bar.TimerTick();
  EXPECT_EQ(bar.RepeatPhase(), 3);
  EXPECT_EQ(bar.TimerInterval(), 150u);
  Release(bar, 91, 8);
  EXPECT_EQ(l.Take(), "c100 u ");
  // Other buttons press no zone.
  Press(bar, 91, 8, Qt::RightButton);
  EXPECT_EQ(bar.PressedZone(), zNone);
}

// The wheel turned over a bar that has not the focus is left to the page
// under it (an ignored turn goes on to the parents, the scroll area); a
// click gives the bar the focus and the wheel.
TEST(GaugeBar, TakesTheWheelOnlyWithTheFocus) {
  Gui gui;
  QScrollArea page;
  page.resize(200, 100);
  auto* content = new QWidget;
  content->resize(180, 1000);
  auto* edit = new QLineEdit(content);
  TGaugeBar* bar = new TGaugeBar(content);
  bar->move(0, 40);
  page.setWidget(content);
  ShowActive(page);
  EXPECT_EQ(bar->focusPolicy(), Qt::ClickFocus);
  struct Turn {
    const char* focus;  // what has the focus when the wheel turns
    bool barTakesIt;
  };
  for (const Turn turn : {Turn{"none", false}, Turn{"edit", false}, Turn{"clicked bar", true}}) {
    SCOPED_TRACE(turn.focus);
    if (turn.focus == std::string("edit")) edit->setFocus();
    if (turn.focus == std::string("clicked bar"))
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 8));
    ASSERT_EQ(bar->hasFocus(), turn.barTakesIt);
    bar->SetPosition(50);
    QWheelEvent e(QPointF(50, 8), bar->mapToGlobal(QPointF(50, 8)), QPoint(), QPoint(0, -120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(bar, &e);
    EXPECT_EQ(e.isAccepted(), turn.barTakesIt);
    EXPECT_EQ(bar->Position(), turn.barTakesIt ? 49 : 50);
  }
}

TEST(GaugeBar, HoverChecksUntilTheCursorLeaves) {
  Gui gui;
  TGaugeBar bar;
  bar.show();
  Move(bar, 91, 8, Qt::NoButton);
  EXPECT_EQ(bar.HoverZone(), zBtnNext);
  EXPECT_EQ(bar.RepeatPhase(), 3);
  EXPECT_TRUE(bar.TimerEnabled());
  Move(bar, 150, 8, Qt::NoButton);  // outside: the next check stops the timer
  bar.TimerTick();
  EXPECT_FALSE(bar.TimerEnabled());
  EXPECT_EQ(bar.HoverZone(), zNone);
  Move(bar, 5, 8, Qt::NoButton);
  EXPECT_EQ(bar.HoverZone(), zBtnPrev);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&bar, &leave);
  EXPECT_FALSE(bar.TimerEnabled());
  EXPECT_EQ(bar.HoverZone(), zNone);
  // A disabled bar tracks nothing.
  bar.setEnabled(false);
  Move(bar, 91, 8, Qt::NoButton);
  EXPECT_EQ(bar.HoverZone(), zNone);
}

TEST(RangeBar, DraggingTheHandleIsAUserChange) {
  Gui gui;
  TRangeBar bar;
  bar.SetBorderStyle(bsNone);
  bar.resize(100, 16);
  bar.SetParams(400, 0);  // handle 17 pixels at 16
  bar.show();
  Logged l(bar);
  Press(bar, 20, 8);
  EXPECT_EQ(bar.PressedZone(), zHandle);
  Move(bar, 37, 8);  // 17 pixels of a 68-pixel track: a quarter of the range
  EXPECT_FLOAT_EQ(bar.Position(), 100);
  Release(bar, 37, 8);
  EXPECT_EQ(l.Take(), "c100 u ");
}

TEST(RangeBar, HandleSizesParamsAndWheel) {
  Gui gui;
  TRangeBar bar;
  bar.SetBorderStyle(bsNone);
  bar.resize(100, 16);
  // Window 0: the effective window is the bar's own length.
  bar.SetParams(400, 0);
  EXPECT_EQ(bar.EffectiveWindow(), 100);
  EXPECT_TRUE(bar.DrawsEnabled());
  // Track 68: handle 68 * 100 / 400 = 17.
  EXPECT_EQ(bar.GetHandleRect(), (TRect{16, 0, 33, 16}));
  bar.SetParams(10000, 0);  // 0.68 pixels: the 17-pixel minimum
  bar.SetPosition(9900);
  EXPECT_EQ(bar.GetHandleRect(), (TRect{67, 0, 84, 16}));
  // Range within the window: disabled, and presses do nothing.
  bar.SetParams(50, 0);
  EXPECT_FALSE(bar.DrawsEnabled());
  EXPECT_EQ(bar.Position(), 0);
  bar.show();
  Press(bar, 90, 8);
  EXPECT_EQ(bar.PressedZone(), zNone);
  Release(bar, 90, 8);

  Logged l(bar);
  bar.SetParams(400, 0);
  EXPECT_EQ(l.Take(), "");  // parameter changes fire nothing
  bar.SetIncrement(8);
  Wheel(bar, 120);
  EXPECT_FLOAT_EQ(bar.Position(), 8);
  Wheel(bar, 60);
  EXPECT_FLOAT_EQ(bar.Position(), 12);
  EXPECT_EQ(l.Take(), "c8 c12 ");
  bar.SetPosition(1000);
  EXPECT_FLOAT_EQ(bar.Position(), 300);
  // A centred bar keeps its centre when the range changes.
  bar.SetCentered(true);
  bar.SetPosition(100);  // centre at 150 of 400
  bar.SetParams(800, 0);
  EXPECT_FLOAT_EQ(bar.Position(), 250);  // centre at 300 of 800
  TRangeBar tiny;
  tiny.SetBorderStyle(bsNone);
  tiny.resize(40, 16);  // track 8: no handle at all
  tiny.SetParams(400, 0);
  EXPECT_EQ(tiny.GetHandleRect(), (TRect{}));
}

TEST(ArrowBarAccess, ForwardsToBothBars) {
  Gui gui;
  TRangeBar a, b;
  TArrowBarAccess access;
  access.SetMaster(&a);
  access.SetSlave(&b);
  access.SetStyle(rbsMac);
  access.SetButtonSize(9);
  EXPECT_EQ(b.Style(), rbsMac);
  EXPECT_EQ(b.ButtonSize(), 9);
  EXPECT_EQ(access.ButtonSize(), 9);
}

}  // namespace
}  // namespace bm32

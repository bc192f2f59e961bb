// Skinned windows on a real display managed by a window manager: the
// window system places, maps, maximises and minimises them, and the input
// comes through the display as a user's would (xdotool). Run it through
// scripts/with-window-manager.sh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <set>

#include <xcb/xcb.h>

#include "platform/Forms.h"
#include "platform/tests/WindowManagerInput.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinPopMenu.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

using platform::testing::OnScreen;
using platform::testing::WaitFor;
using platform::testing::Xdo;

QString N(int v) {
  return QString::number(v);
}

void ClickAt(QPoint global, int button = 1) {
  Xdo({"mousemove", N(global.x()), N(global.y()), "click", N(button)});
}

// True once the window shows at `where` on the screen and Qt has heard all
// the server said until then. The window manager frames and places a window
// in steps that Qt hears of late: meanwhile the geometry it reports may be
// a step on the way (0,0, inside a frame not placed yet), and a rectangle
// read then would keep it.
bool PlacedAt(QWidget* w, const QRect& where) {
  if (!w->windowHandle() || OnScreen(w) != where) return false;
  QGuiApplication::sync();
  return w->windowHandle()->isExposed() && w->geometry() == where;
}

// True when the X server gives the window the keyboard.
bool HasInputFocus(const QWidget* w) {
  return Xdo({"getwindowfocus"}) == QString::number(w->winId());
}

// What the X server tells of the pointer over a window being taken by a
// client (the window manager moving or sizing the window, or a menu of the
// program's while it is open) and given back: the pointer leaves the window
// for the client and comes back. Heard on a connection of the test's own,
// which only listens; the window must hold the pointer when it is taken.
class PointerGrabs {
 public:
  explicit PointerGrabs(const QWidget* w) : x_(xcb_connect(nullptr, nullptr)) {
    const uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    xcb_change_window_attributes(x_, static_cast<xcb_window_t>(w->winId()), XCB_CW_EVENT_MASK,
                                 &mask);
    Held();
  }
  ~PointerGrabs() { xcb_disconnect(x_); }
  PointerGrabs(const PointerGrabs&) = delete;
  PointerGrabs& operator=(const PointerGrabs&) = delete;

  // Whether the last the server told is a grab not given back yet, once
  // the server has what the program asked and the test has what the server
  // said until then.
  bool Held() {
    if (xcb_connection_has_error(x_)) return false;
    QGuiApplication::sync();
    free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(x_)) {
      const uint8_t type = e->response_type & 0x7F;
      // Enter and leave events have the same layout.
      const uint8_t mode = reinterpret_cast<xcb_enter_notify_event_t*>(e)->mode;
      if (type == XCB_LEAVE_NOTIFY && mode == XCB_NOTIFY_MODE_GRAB) held_ = true;
      if (type == XCB_ENTER_NOTIFY && mode == XCB_NOTIFY_MODE_UNGRAB) held_ = false;
      free(e);
    }
    return held_;
  }

 private:
  xcb_connection_t* x_;
  bool held_ = false;
};

QString Where(const QWidget* w) {
  const QRect r = w->geometry(), s = OnScreen(w);
  return QStringLiteral("%1,%2 %3x%4 (on the screen %5,%6 %7x%8)")
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height())
      .arg(s.x())
      .arg(s.y())
      .arg(s.width())
      .arg(s.height());
}

// A window shown and framed by the window manager where it was put.
std::unique_ptr<QWidget> NewWindow(bool dialog) {
  std::unique_ptr<QWidget> w;
  if (dialog)
    w = std::make_unique<QDialog>();
  else
    w = std::make_unique<platform::TForm>();
  auto* layout = new QVBoxLayout(w.get());
  layout->addWidget(new QLabel(QStringLiteral("content"), w.get()));
  w->setWindowTitle(dialog ? QStringLiteral("A dialog") : QStringLiteral("A window"));
  const QRect where(200, 150, 420, 300);
  w->setGeometry(where);
  w->show();
  EXPECT_TRUE(WaitFor([&] {
    return PlacedAt(w.get(), where) && w->frameGeometry() != w->geometry();
  })) << Where(w.get()).toStdString();
  return w;
}

QImage ScreenAt(const QRect& r) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
      .toImage();
}

std::set<QRgb> Colors(const platform::TBitmap& b) {
  std::set<QRgb> colors;
  const QImage image = b.ToImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colors.insert(image.pixel(x, y) & 0xFFFFFF);
  return colors;
}

// Switches the skin on and waits until the window has its frame and, as a
// window keeps its outer rectangle when it gets one, shows where the window
// manager's frame was.
TSkinForm* SkinOn(ManagedSkin& skin, QWidget* w) {
  const QRect outer = w->frameGeometry();
  skin.On();
  TSkinForm* frame = nullptr;
  EXPECT_TRUE(WaitFor([&] {
    frame = skin.Manager().FindForm(w);
    return frame && PlacedAt(w, outer);
  })) << Where(w).toStdString();
  return frame;
}

// Counts the skinned system menus shown, and the presses of the right
// button the program has handled (one press handed on to another widget,
// or taken as the second of a double click, is still one).
struct MenuShows : QObject {
  int count = 0;
  std::set<quint64> rightPresses;  // their times
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->objectName() == QLatin1String(SystemMenuName)) ++count;
    const bool press =
        e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
    if (press && o->isWidgetType()) {
      const auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::RightButton) rightPresses.insert(m->timestamp());
    }
    return false;
  }
};

int ButtonWithAction(const TSkinForm& frame, int action) {
  const auto& buttons = frame.CaptionButtons();
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].Visible && buttons[i].Object->Action == action) return static_cast<int>(i);
  return -1;
}

}  // namespace

TEST(SkinWindowManager, EachSkinFramesWindowsAndDialogsAndGivesThemBackExactly) {
  for (bool dialog : {false, true}) {
    for (int index = 0; index < 4; ++index) {
      SCOPED_TRACE(std::string(dialog ? "dialog" : "window") + " skin " + std::to_string(index));
      ManagedSkin skin(index);
      auto w = NewWindow(dialog);
      const QRect client = w->geometry();
      const Qt::WindowFlags flags = w->windowFlags();
      TSkinForm* frame = SkinOn(skin, w.get());
      ASSERT_NE(frame, nullptr);
      const QMargins b = frame->Borders();
      const QRect outer = w->geometry();
      // On the screen the caption and the left border show the skin's
      // pictures, not the window manager's decoration.
      const TSkinDefinition& s = skin.data->Skin();
      const QPoint caption(outer.width() / 2, b.top() / 2), left(b.left() / 2, outer.height() / 2);
      const auto captionColors = Colors(s.Borders[2]->Bitmap);
      const auto leftColors = Colors(s.Borders[0]->Bitmap);
      // The frame reaches the screen when the server has drawn it, which a
      // busy machine delays.
      QImage shown;
      EXPECT_TRUE(WaitFor([&] {
        shown = ScreenAt(outer);
        return captionColors.count(shown.pixel(caption) & 0xFFFFFF) &&
               leftColors.count(shown.pixel(left) & 0xFFFFFF);
      })) << std::hex
          << shown.pixel(caption) << " " << shown.pixel(left) << std::dec << " at " << outer.x()
          << "," << outer.y();
      skin.Off();
      EXPECT_TRUE(WaitFor([&] {
        return PlacedAt(w.get(), client) && w->frameGeometry() != w->geometry();
      })) << Where(w.get()).toStdString();
      EXPECT_EQ(w->windowFlags(), flags);
    }
  }
}

TEST(SkinWindowManager, SwitchingSkinsAndOffKeepsSizeAndFlags) {
  ManagedSkin skin(0);
  auto w = NewWindow(false);
  const QRect client = w->geometry();
  const Qt::WindowFlags flags = w->windowFlags();
  ASSERT_NE(SkinOn(skin, w.get()), nullptr);
  const QRect outer = w->geometry();
  for (int index : {1, 2, 3, 0}) {
    skin.data->LoadSkinFromStore(skin.store, index);
    skin.Manager().TimerTick();
    EXPECT_TRUE(WaitFor([&] { return PlacedAt(w.get(), outer); }))
        << "skin " << index << ": " << Where(w.get()).toStdString();
  }
  skin.Off();
  EXPECT_TRUE(WaitFor([&] {
    return PlacedAt(w.get(), client) && w->frameGeometry() != w->geometry();
  })) << Where(w.get()).toStdString();
  EXPECT_EQ(w->windowFlags(), flags);
}

TEST(SkinWindowManager, CaptionButtonsDraggingAndTheSystemMenuGoThroughTheWindowManager) {
  ManagedSkin skin(0);
  auto w = NewWindow(false);
  TSkinForm* frame = SkinOn(skin, w.get());
  ASSERT_NE(frame, nullptr);
  const auto global = [&](const QRect& r) { return w->mapToGlobal(r.center()); };

  // Dragging the caption moves the window: the window manager takes the
  // pointer (the program, which would take the pointer's moves before that
  // as the end of the move, hands the drag to it), the window follows the
  // pointer, and the pointer is given back at the release.
  PointerGrabs grabs(w.get());
  const QRect before = w->geometry();
  const QPoint grip = w->mapToGlobal(QPoint(w->width() / 3, frame->Borders().top() / 2));
  Xdo({"mousemove", N(grip.x()), N(grip.y()), "mousedown", "1"});
  ASSERT_TRUE(WaitFor([&] { return grabs.Held(); }));
  for (int i = 1; i <= 8; ++i) Xdo({"mousemove", N(grip.x() + 15 * i), N(grip.y() + 10 * i)});
  Xdo({"mouseup", "1"});
  EXPECT_TRUE(WaitFor([&] {
    return w->geometry().topLeft() == before.topLeft() + QPoint(120, 80) && !grabs.Held();
  })) << w->geometry().x()
      << "," << w->geometry().y();

  // Right click on the caption: the system menu.
  ClickAt(grip + QPoint(120, 80), 3);
  EXPECT_TRUE(WaitFor([&] { return frame->SystemMenu() && frame->SystemMenu()->isVisible(); }));
  Xdo({"key", "Escape"});
  EXPECT_TRUE(WaitFor([&] { return !frame->SystemMenu() || !frame->SystemMenu()->isVisible(); }));

  // Maximise, restore, minimise, close.
  const QRect normal = w->geometry();
  int max = ButtonWithAction(*frame, 1);
  ASSERT_GE(max, 0);
  ClickAt(global(frame->CaptionButtons()[static_cast<size_t>(max)].Rect));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(WaitFor([&] { return w->isMaximized() && PlacedAt(w.get(), screen); }))
      << Where(w.get()).toStdString();
  max = ButtonWithAction(*frame, 1);
  ASSERT_GE(max, 0);
  ClickAt(global(frame->CaptionButtons()[static_cast<size_t>(max)].Rect));
  EXPECT_TRUE(WaitFor([&] { return !w->isMaximized() && PlacedAt(w.get(), normal); }))
      << Where(w.get()).toStdString();
  const int min = ButtonWithAction(*frame, 2);
  ASSERT_GE(min, 0);
  ClickAt(global(frame->CaptionButtons()[static_cast<size_t>(min)].Rect));
  // Qt counts the window minimised as soon as it asks for it; a window
  // shown again before the window manager has hidden it would be hidden
  // after all.
  EXPECT_TRUE(WaitFor([&] { return w->isMinimized() && OnScreen(w.get()).isNull(); }))
      << Where(w.get()).toStdString();
  w->showNormal();
  EXPECT_TRUE(WaitFor([&] { return !w->isMinimized() && PlacedAt(w.get(), normal); }))
      << Where(w.get()).toStdString();
  const int close = ButtonWithAction(*frame, 0);
  ASSERT_GE(close, 0);
  ClickAt(global(frame->CaptionButtons()[static_cast<size_t>(close)].Rect));
  EXPECT_TRUE(WaitFor([&] { return !w->isVisible(); }));
}

TEST(SkinWindowManager, TheKeyboardMovesAndSizesASkinnedWindowThroughItsSystemMenu) {
  ManagedSkin skin(0);
  auto w = NewWindow(false);
  TSkinForm* frame = SkinOn(skin, w.get());
  ASSERT_NE(frame, nullptr);
  // A click inside makes it the active window, as a user's would.
  ClickAt(w->mapToGlobal(w->rect().center()));
  ASSERT_TRUE(WaitFor([&] { return w->isActiveWindow(); }, 30000));
  QElapsedTimer sinceMenu;
  const auto menuShown = [&] {
    if (!frame->SystemMenu() || !frame->SystemMenu()->isVisible()) return false;
    sinceMenu.start();
    return true;
  };
  const auto menuGone = [&] { return !frame->SystemMenu() || !frame->SystemMenu()->isVisible(); };
  // A menu opens only once the double-click time since the one before has
  // passed (counted here from when the menu was seen, after it opened).
  const auto pastDoubleClick = [&] {
    return WaitFor([&] { return sinceMenu.elapsed() > QApplication::doubleClickInterval(); });
  };
  // The system menu's Move and Size hand the window to the window manager,
  // which takes the pointer until Return; the pointer moves only once it
  // has, as the program would take moves before that as the end.
  PointerGrabs grabs(w.get());
  const auto followPointer = [&] {
    ASSERT_TRUE(WaitFor([&] { return grabs.Held(); }, 30000)) << Where(w.get()).toStdString();
    for (int i = 0; i < 5; ++i) Xdo({"mousemove_relative", "--", "12", "8"});
    Xdo({"key", "Return"});
  };

  // Alt+Space opens the system menu, Escape closes it.
  Xdo({"key", "alt+space"});
  ASSERT_TRUE(WaitFor(menuShown, 30000));
  Xdo({"key", "Escape"});
  ASSERT_TRUE(WaitFor(menuGone, 30000));
  ASSERT_TRUE(pastDoubleClick());

  // Move: the window follows the pointer until Return.
  const QRect before = w->geometry();
  Xdo({"key", "alt+space"});
  ASSERT_TRUE(WaitFor(menuShown, 30000));
  Xdo({"key", "m"});
  ASSERT_TRUE(WaitFor(menuGone, 30000));
  followPointer();
  EXPECT_TRUE(WaitFor(
      [&] {
        const QRect now = w->geometry();
        return now.size() == before.size() && now.x() > before.x() && now.y() > before.y() &&
               !grabs.Held();
      },
      30000))
      << w->geometry().x() << "," << w->geometry().y();
  ASSERT_TRUE(pastDoubleClick());

  // Size: the pointer takes the bottom right corner along.
  const QRect moved = w->geometry();
  Xdo({"key", "alt+space"});
  ASSERT_TRUE(WaitFor(menuShown, 30000));
  Xdo({"key", "s"});
  ASSERT_TRUE(WaitFor(menuGone, 30000));
  followPointer();
  EXPECT_TRUE(WaitFor(
      [&] {
        const QRect now = w->geometry();
        return now.topLeft() == moved.topLeft() && now.width() > moved.width() &&
               now.height() > moved.height() && !grabs.Held();
      },
      30000))
      << w->geometry().x() << "," << w->geometry().y() << " " << w->width() << "x" << w->height();
  ASSERT_TRUE(pastDoubleClick());

  // Two right clicks on the caption within the double-click time open one
  // menu, and the window stays. The time is made long once the first has
  // opened the menu, so however slowly the second is handled it comes
  // within.
  MenuShows shows;
  qApp->installEventFilter(&shows);
  const QPoint caption = w->mapToGlobal(QPoint(w->width() / 3, frame->Borders().top() / 2));
  Xdo({"mousemove", N(caption.x()), N(caption.y()), "click", "3"});
  EXPECT_TRUE(WaitFor(menuShown, 30000));
  const int doubleClick = QApplication::doubleClickInterval();
  QApplication::setDoubleClickInterval(60000);
  Xdo({"click", "3"});
  EXPECT_TRUE(WaitFor([&] { return shows.rightPresses.size() >= 2; }, 30000))
      << shows.rightPresses.size();
  qApp->removeEventFilter(&shows);
  QApplication::setDoubleClickInterval(doubleClick);
  EXPECT_EQ(shows.count, 1);
  EXPECT_TRUE(w->isVisible());
  if (frame->SystemMenu()) frame->SystemMenu()->close();
  EXPECT_TRUE(WaitFor(menuGone, 30000));

  // F10 opens the first menu of the menu bar.
  auto* bar = new QMenuBar(w.get());
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->addAction(QStringLiteral("&Open"));
  w->layout()->setMenuBar(bar);
  bar->show();
  // The keys reach the window once the bar is in place and the window has
  // the keyboard, on the X server and for Qt.
  ASSERT_TRUE(WaitFor(
      [&] {
        return bar->isVisible() && !bar->geometry().isEmpty() && w->isActiveWindow() &&
               HasInputFocus(w.get());
      },
      30000));
  Xdo({"key", "F10"});
  EXPECT_TRUE(WaitFor([&] { return file->isVisible(); }, 30000));
  Xdo({"key", "Escape"});
  Xdo({"key", "Escape"});
}

namespace {

// A frame holding two documents, shown and framed by the window manager.
struct DocumentFrame {
  std::unique_ptr<QMainWindow> frame = std::make_unique<QMainWindow>();
  QMdiArea* area = new QMdiArea;
  QMdiSubWindow* one = nullptr;
  QMdiSubWindow* two = nullptr;
  DocumentFrame() {
    frame->setWindowTitle(QStringLiteral("Documents"));
    frame->menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Open"));
    frame->menuBar()->addMenu(QStringLiteral("&Window"));
    frame->setCentralWidget(area);
    one = area->addSubWindow(new QLabel(QStringLiteral("one")));
    two = area->addSubWindow(new QLabel(QStringLiteral("two")));
    one->setWindowTitle(QStringLiteral("One"));
    two->setWindowTitle(QStringLiteral("Two"));
    const QRect where(200, 150, 640, 480);
    frame->setGeometry(where);
    one->setGeometry(10, 10, 260, 180);
    two->setGeometry(150, 110, 260, 180);
    frame->show();
    EXPECT_TRUE(WaitFor([&] {
      return PlacedAt(frame.get(), where) && frame->frameGeometry() != frame->geometry();
    })) << Where(frame.get()).toStdString();
  }
  // A rectangle of a document in screen coordinates.
  QRect Global(const QWidget* w, const QRect& r) const {
    return QRect(w->mapToGlobal(r.topLeft()), r.size());
  }
};

QRect ActionRect(const TSkinForm& form, int action) {
  const int i = ButtonWithAction(form, action);
  return i < 0 ? QRect() : form.CaptionButtons()[static_cast<size_t>(i)].Rect;
}

// The screen shows frame 1 of the button's picture where it has no key
// colour.
bool ShowsButton(const TSkinForm& form, int action) {
  const int i = ButtonWithAction(form, action);
  if (i < 0) return false;
  const auto& c = form.CaptionButtons()[static_cast<size_t>(i)];
  const QImage picture = c.Object->Bitmap.ToImage();
  const int w = picture.width() / std::max(1, c.Object->Frame);
  const QImage shown = ScreenAt(QRect(form.Window()->mapToGlobal(c.Rect.topLeft()), c.Rect.size()));
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
      if (p != 0xFF00FF && (shown.pixel(x, y) & 0xFFFFFF) != p) return false;
    }
  return true;
}

}  // namespace

TEST(SkinWindowManager, DocumentsInAFrameAreSkinnedMaximizedAndRestoredWithTheMouse) {
  ManagedSkin skin(3);
  DocumentFrame d;
  skin.On();
  TSkinForm *frame = nullptr, *two = nullptr, *one = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    frame = skin.Manager().FindForm(d.frame.get());
    two = skin.Manager().FindForm(d.two);
    one = skin.Manager().FindForm(d.one);
    return frame && two && one &&
           d.two->widget()->pos() == QPoint(two->Borders().left(), two->Borders().top());
  }));
  // The documents' captions show the skin's picture on the screen.
  const QMargins b = two->Borders();
  const auto captionColors = Colors(skin.data->Skin().Borders[2]->Bitmap);
  const auto showsCaption = [&](QMdiSubWindow* w) {
    const QImage shown = ScreenAt(d.Global(w, QRect(0, 0, w->width(), b.top())));
    return captionColors.count(shown.pixel(w->width() / 2, b.top() / 2 + 1) & 0xFFFFFF) > 0;
  };
  EXPECT_TRUE(WaitFor([&] { return showsCaption(d.one) && showsCaption(d.two); }));
  ClickAt(d.two->mapToGlobal(QPoint(d.two->width() / 2, d.two->height() / 2)));
  ASSERT_TRUE(WaitFor([&] { return d.area->activeSubWindow() == d.two; }));

  // Its maximize button: the document fills the area, and the frame's menu
  // bar shows its buttons.
  const QRect normal = d.two->geometry();
  ClickAt(d.two->mapToGlobal(ActionRect(*two, 1).center()));
  EXPECT_TRUE(WaitFor([&] {
    return d.two->isMaximized() && d.two->geometry() == d.area->viewport()->rect() &&
           ShowsButton(*frame, 7) && ShowsButton(*frame, 8) && ShowsButton(*frame, 9);
  })) << d.two->isMaximized();

  // Restore in the menu bar gives it its place and its caption back.
  ClickAt(d.frame->mapToGlobal(ActionRect(*frame, 8).center()));
  EXPECT_TRUE(WaitFor([&] {
    return !d.two->isMaximized() && d.two->geometry() == normal && showsCaption(d.two) &&
           ActionRect(*frame, 8).isNull();
  })) << d.two->isMaximized();

  // A double click on its caption maximizes it again; minimize in the menu
  // bar leaves its caption bar at the foot of the area.
  const QPoint caption = d.two->mapToGlobal(QPoint(d.two->width() / 3, b.top() / 2));
  Xdo({"mousemove", N(caption.x()), N(caption.y()), "click", "--repeat", "2", "--delay", "40",
       "1"});
  ASSERT_TRUE(WaitFor([&] { return d.two->isMaximized() && ShowsButton(*frame, 7); }));
  ClickAt(d.frame->mapToGlobal(ActionRect(*frame, 7).center()));
  EXPECT_TRUE(WaitFor([&] {
    return d.two->isMinimized() && d.two->height() == b.top() &&
           d.two->geometry().bottom() == d.area->viewport()->rect().bottom() && showsCaption(d.two);
  }));

  // Dragging the other's caption moves it in the area.
  const QRect before = d.one->geometry();
  const QPoint grip = d.one->mapToGlobal(QPoint(d.one->width() / 3, b.top() / 2));
  Xdo({"mousemove", N(grip.x()), N(grip.y()), "mousedown", "1"});
  for (int i = 1; i <= 4; ++i) Xdo({"mousemove", N(grip.x() + 10 * i), N(grip.y() + 5 * i)});
  Xdo({"mouseup", "1"});
  EXPECT_TRUE(WaitFor([&] { return d.one->geometry() == before.translated(40, 20); }))
      << d.one->x() << "," << d.one->y();

  // Move of its system menu: it follows the pointer until Return.
  const QRect dragged = d.one->geometry();
  ClickAt(d.one->mapToGlobal(QPoint(d.one->width() / 3, b.top() / 2)), 3);
  ASSERT_TRUE(WaitFor([&] { return one->SystemMenu() && one->SystemMenu()->isVisible(); }));
  Xdo({"key", "m"});
  // The pointer goes to the middle of the caption first.
  const QPoint middle = d.one->mapToGlobal(QPoint(d.one->width() / 2, b.top() / 2));
  ASSERT_TRUE(WaitFor([&] { return one->Dragging() && QCursor::pos() == middle; }));
  for (int i = 0; i < 3; ++i) Xdo({"mousemove_relative", "--", "10", "6"});
  EXPECT_TRUE(WaitFor([&] { return d.one->geometry() == dragged.translated(30, 18); }))
      << d.one->x() << "," << d.one->y();
  Xdo({"key", "Return"});
  EXPECT_TRUE(WaitFor([&] { return !one->Dragging(); }));
  EXPECT_EQ(d.one->geometry(), dragged.translated(30, 18));

  // Maximized once more, its close button in the menu bar closes it.
  QPointer<QMdiSubWindow> first = d.one;
  ClickAt(d.one->mapToGlobal(ActionRect(*one, 1).center()));
  ASSERT_TRUE(WaitFor([&] { return d.one->isMaximized() && ShowsButton(*frame, 9); }));
  ClickAt(d.frame->mapToGlobal(ActionRect(*frame, 9).center()));
  EXPECT_TRUE(WaitFor([&] { return first.isNull(); }));
  skin.Off();
}

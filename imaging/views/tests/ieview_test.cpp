#include "imaging/views/ieview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/views/imagingmview_Widget.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Widget.h"
#include "platform/Forms.h"

namespace imaging {
namespace {

TEST(IEViewTest, CallbacksAreToldOfChangesAndOnceOfDestruction) {
  std::vector<std::string> log;
  void* second = nullptr;
  {
    TImagingView view;
    const int base = view.BitmapChangeEventCount();
    for (const char* name : {"a", "b", "c"}) {
      void* h = view.RegisterBitmapChangeEvent(
          [&log, name](platform::TObject*, bool destroying) {
            log.push_back(std::string(name) + (destroying ? "!" : "."));
          },
          nullptr);
      if (std::string(name) == "b") second = h;
    }
    EXPECT_EQ(view.BitmapChangeEventCount(), base + 3);
    view.CallBitmapChangeEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"a.", "b.", "c."}));
    view.RemoveBitmapChangeEvent(second);
    view.RemoveBitmapChangeEvent(second);  // already gone: ignored
    view.RemoveBitmapChangeEvent(nullptr);
    EXPECT_EQ(view.BitmapChangeEventCount(), base + 2);
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a!", "c!"}));
}

TEST(IEViewTest, ClientRemovingItselfDuringTheWalkIsSafe) {
  // Declared before the view: its destructor calls the events once more.
  int calls = 0;
  void* self = nullptr;
  TImagingView view;
  self = view.RegisterBitmapChangeEvent(
      [&](platform::TObject*, bool destroying) {
        ++calls;
        if (!destroying) view.RemoveBitmapChangeEvent(self);
      },
      nullptr);
  view.RegisterBitmapChangeEvent([&](platform::TObject*, bool) { ++calls; }, nullptr);
  view.CallBitmapChangeEvents();
  EXPECT_EQ(calls, 2);
  view.CallBitmapChangeEvents();
  EXPECT_EQ(calls, 3);
}

TEST(IEViewTest, ZeroResolutionKeepsTheStoredOne) {
  TImagingView view;
  EXPECT_EQ(view.DpiX(), 300);
  view.SetDpi(0, 150);
  EXPECT_EQ(view.DpiX(), 300);
  EXPECT_EQ(view.DpiY(), 150);
}

// A view of either kind in its window, 160 x 120, and the client size the
// view itself works with.
struct ShownView {
  std::unique_ptr<TIEView> view;
  std::unique_ptr<QAbstractScrollArea> window;
  std::function<QSize()> client;
};

ShownView ShowView(bool grid, QWidget* parent = nullptr) {
  platform::EnsureWidgetApplication();
  ShownView s;
  if (grid) {
    auto* v = new TImagingMView;
    s.view.reset(v);
    s.window = std::make_unique<TImagingMViewWidget>(v, parent);
    s.client = [v] { return QSize(v->ClientWidth(), v->ClientHeight()); };
  } else {
    auto* v = new TImagingView;
    s.view.reset(v);
    s.window = std::make_unique<TImagingViewWidget>(v, parent);
    s.client = [v] { return QSize(v->GetExtentWidth(), v->GetExtentHeight()); };
  }
  s.window->resize(160, 120);
  s.window->show();
  return s;
}

// The frame each border setting asks for, put on a shown window: the
// sunken edge of the 3D look, a one-pixel line, or none, with the client
// area what the frame leaves.
TEST(IEViewTest, BorderStyleAndCtl3DShapeTheFrameOfBothViews) {
  const struct {
    TIEBorderStyle border;
    bool ctl3D;
    int width;
  } cases[] = {{bsSingle, false, 1}, {bsNone, true, 0}, {bsSingle, true, 2}, {bsNone, false, 0}};
  const QColor client(10, 200, 30);
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "thumbnail grid" : "image view");
    ShownView s = ShowView(grid);
    s.view->SetBackground(platform::RGB(client.red(), client.green(), client.blue()));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.border) + (c.ctl3D ? " 3D" : " flat"));
      s.view->SetBorderStyle(c.border);
      s.view->SetCtl3D(c.ctl3D);
      QApplication::processEvents();
      const int fw = c.width;
      EXPECT_EQ(s.window->frameWidth(), fw);
      EXPECT_EQ(s.window->viewport()->geometry(), QRect(fw, fw, 160 - 2 * fw, 120 - 2 * fw));
      EXPECT_EQ(s.client(), QSize(160 - 2 * fw, 120 - 2 * fw));
      const QImage shot = s.window->grab().toImage().convertToFormat(QImage::Format_RGB32);
      // The window as a plain frame of that style draws it, its inside of
      // the client's colour, pixel for pixel of the device: at a
      // fractional ratio the frame's lines fall across device pixels as the
      // toolkit's own frames do.
      QFrame plain;
      plain.setFrameStyle(fw == 2   ? QFrame::WinPanel | QFrame::Sunken
                          : fw == 1 ? QFrame::Box | QFrame::Plain
                                    : QFrame::NoFrame);
      plain.setLineWidth(1);
      plain.setPalette(s.window->palette());
      plain.resize(160, 120);
      QWidget inside(&plain);
      inside.setGeometry(plain.contentsRect());
      QPalette insidePalette = inside.palette();
      insidePalette.setColor(QPalette::Window, client);
      inside.setPalette(insidePalette);
      inside.setAutoFillBackground(true);
      const QImage want = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(shot.size(), want.size());
      int differ = 0;
      for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) differ += shot.pixel(x, y) != want.pixel(x, y);
      EXPECT_EQ(differ, 0);
      // Where a window's pixel is a device pixel, the frame's colours by
      // name; at another ratio the toolkit draws a frame's lines a device
      // pixel wide, which leaves part of a window's edge pixel to the next
      // line or the window's own colour, and only the comparison holds.
      if (shot.devicePixelRatio() != 1) continue;
      auto at = [&](int x, int y) { return shot.pixelColor(x, y).rgb(); };
      EXPECT_EQ(at(fw, fw), client.rgb());
      EXPECT_EQ(at(159 - fw, 119 - fw), client.rgb());
      const QPalette& pal = s.window->palette();
      if (fw == 1) {
        const QRgb line = pal.color(QPalette::WindowText).rgb();
        for (const auto& [x, y] : {std::pair{0, 0}, {80, 0}, {0, 60}, {159, 60}, {80, 119}}) {
          EXPECT_EQ(at(x, y), line) << x << "," << y;
        }
      }
      if (fw == 2) {
        // Light from the top left: the outer edge dark above and left,
        // light below and right, the inner one darker and lighter still.
        EXPECT_EQ(at(80, 0), pal.color(QPalette::Dark).rgb());
        EXPECT_EQ(at(0, 60), pal.color(QPalette::Dark).rgb());
        EXPECT_EQ(at(80, 1), pal.color(QPalette::Shadow).rgb());
        EXPECT_EQ(at(1, 60), pal.color(QPalette::Shadow).rgb());
        EXPECT_EQ(at(80, 119), pal.color(QPalette::Light).rgb());
        EXPECT_EQ(at(159, 60), pal.color(QPalette::Light).rgb());
        EXPECT_EQ(at(80, 118), pal.color(QPalette::Midlight).rgb());
        EXPECT_EQ(at(158, 60), pal.color(QPalette::Midlight).rgb());
      }
    }
  }
}

// The pointer coming over a view and going off it, moved over the window
// the view lies in, fires each event once with the view as sender.
TEST(IEViewTest, MouseEnterAndLeaveFireOnBothViews) {
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "thumbnail grid" : "image view");
    platform::EnsureWidgetApplication();
    QWidget form;
    form.resize(300, 200);
    ShownView s = ShowView(grid, &form);
    s.window->move(100, 50);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    std::vector<std::string> log;
    s.view->OnMouseEnter = [&](platform::TObject* sender) {
      log.push_back(sender == s.view.get() ? "enter" : "enter from another");
    };
    s.view->OnMouseLeave = [&](platform::TObject* sender) {
      log.push_back(sender == s.view.get() ? "leave" : "leave from another");
    };
    QWindow* window = form.windowHandle();
    QTest::mouseMove(window, QPoint(20, 20));
    EXPECT_TRUE(log.empty());
    QTest::mouseMove(window, QPoint(150, 100));  // over the client area
    EXPECT_EQ(log, std::vector<std::string>{"enter"});
    QTest::mouseMove(window, QPoint(101, 51));  // over the frame, still on the view
    QTest::mouseMove(window, QPoint(180, 120));
    EXPECT_EQ(log, std::vector<std::string>{"enter"});
    QTest::mouseMove(window, QPoint(280, 180));
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave"}));
    QTest::mouseMove(window, QPoint(99, 60));  // just beside it
    EXPECT_EQ(log.size(), 2u);
    s.view->OnMouseEnter = nullptr;
    QTest::mouseMove(window, QPoint(100, 60));  // on its first column
    QTest::mouseMove(window, QPoint(20, 20));
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "leave", "leave"}));
  }
}

// The keyboard focus moving to the view from another control and back fires
// OnEnter and OnExit, each once.
TEST(IEViewTest, EnterAndExitFollowTheFocusOnBothViews) {
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "thumbnail grid" : "image view");
    platform::EnsureWidgetApplication();
    QWidget form;
    form.resize(300, 200);
    QLineEdit edit(&form);
    ShownView s = ShowView(grid, &form);
    s.window->move(100, 50);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 60000));
    edit.setFocus();
    std::vector<std::string> log;
    s.view->OnEnter = [&](platform::TObject* sender) {
      log.push_back(sender == s.view.get() ? "enter" : "enter from another");
    };
    s.view->OnExit = [&](platform::TObject* sender) {
      log.push_back(sender == s.view.get() ? "exit" : "exit from another");
    };
    QTest::mouseClick(s.window->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
    ASSERT_TRUE(s.window->hasFocus());
    EXPECT_EQ(log, std::vector<std::string>{"enter"});
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "exit"}));
  }
}

}  // namespace
}  // namespace imaging

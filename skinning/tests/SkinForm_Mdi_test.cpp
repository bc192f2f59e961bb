#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>
#include <QtTest/QTest>
#include <set>

#include "skinning/SkinData.h"
#include "skinning/SkinForm.h"
#include "skinning/SkinManager.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinArchiveEdit.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;
using skintest::Rgb;

namespace {

// A frame holding two documents, the second one active, and a menu bar
// with a corner widget of the program's own.
struct DocumentFrame {
  QMainWindow frame;
  QMdiArea* area = new QMdiArea;
  QMdiSubWindow* one = nullptr;
  QMdiSubWindow* two = nullptr;
  QLabel* corner = new QLabel(QStringLiteral("corner"));
  DocumentFrame() {
    frame.setWindowTitle(QStringLiteral("Documents"));
    frame.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Open"));
    frame.menuBar()->addMenu(QStringLiteral("&Window"));
    frame.menuBar()->setCornerWidget(corner);
    frame.setCentralWidget(area);
    one = area->addSubWindow(new QLabel(QStringLiteral("one")));
    two = area->addSubWindow(new QLabel(QStringLiteral("two")));
    one->setWindowTitle(QStringLiteral("One"));
    two->setWindowTitle(QStringLiteral("Two"));
    frame.setGeometry(100, 80, 640, 480);
    frame.show();
    one->setGeometry(10, 10, 240, 160);
    two->setGeometry(120, 90, 240, 160);
    one->show();
    two->show();
    area->setActiveSubWindow(two);
    frame.activateWindow();
    Settle();
  }
  // Switches the skin on; true when the frame and the second document
  // have their forms.
  bool SkinOn(ManagedSkin& skin) {
    skin.On();
    Settle();
    FrameForm = skin.Manager().FindForm(&frame);
    TwoForm = skin.Manager().FindForm(two);
    return FrameForm && TwoForm;
  }
  TSkinForm* FrameForm = nullptr;
  TSkinForm* TwoForm = nullptr;
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
};

// A piece of a skinned frame: 1 left, 2 right, 3 the caption, 4 bottom, 5
// the buttons of a maximized document in the menu bar.
QWidget* Piece(const QWidget* owner, int kind) {
  return owner->findChild<QWidget*>(QStringLiteral("qpSkinFrameEdge%1").arg(kind));
}

int ButtonWithAction(const TSkinForm& form, int action) {
  const auto& buttons = form.CaptionButtons();
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].Visible && buttons[i].Object->Action == action) return static_cast<int>(i);
  return -1;
}

QRect ButtonRect(const TSkinForm& form, int action) {
  const int i = ButtonWithAction(form, action);
  return i < 0 ? QRect() : form.CaptionButtons()[static_cast<size_t>(i)].Rect;
}

// The mouse at a point of the window (its own coordinates), through the
// window system's road: the widget under the point, or the one the button
// went down on, gets it.
QPoint InWindow(const QWidget* w, QPoint p) {
  return w->mapTo(w->window(), p);
}
void Click(const QWidget* w, QPoint p) {
  QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w, p));
  DocumentFrame::Settle();
}

// Clicks the caption button with Action of the form.
void ClickButton(const TSkinForm& form, int action) {
  const QRect r = ButtonRect(form, action);
  ASSERT_FALSE(r.isEmpty()) << "no button with action " << action;
  Click(form.Window(), r.center());
}

std::set<QRgb> Colors(const platform::TBitmap& b) {
  std::set<QRgb> colors;
  const QImage image = b.ToImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colors.insert(image.pixel(x, y) & 0xFFFFFF);
  return colors;
}

// The pixel of frame Frame (from 1) of a strip of Count frames at P.
QRgb StripPixel(const TDataSkinObject& o, int frame, int count, QPoint p) {
  const QImage strip = o.Bitmap.ToImage();
  return Rgb(strip, p + QPoint((frame - 1) * strip.width() / count, 0));
}

// A point of the button's picture whose frame 1 and frame 4 differ and
// neither is the key colour.
QPoint TellingPoint(const TDataSkinObject& o) {
  const QImage strip = o.Bitmap.ToImage();
  const int w = strip.width() / 4;
  for (int y = 0; y < strip.height(); ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb a = Rgb(strip, {x, y}), b = Rgb(strip, {x + 3 * w, y});
      if (a != b && a != 0xFF00FF && b != 0xFF00FF) return {x, y};
    }
  return {-1, -1};
}

}  // namespace

TEST(SkinMdi, EachSkinFramesTheDocumentsInTheirAreaAndGivesThemBack) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE("skin " + std::to_string(index));
    ManagedSkin skin(index);
    DocumentFrame d;
    const QRect oneBefore = d.one->geometry(), twoBefore = d.two->geometry();
    const QSize client = d.two->widget()->size();
    const Qt::WindowFlags flags = d.two->windowFlags();
    const QRegion toolkitShape = d.two->mask();
    ASSERT_TRUE(d.SkinOn(skin));
    TSkinForm *frame = d.FrameForm, *two = d.TwoForm;
    ASSERT_NE(skin.Manager().FindForm(d.one), nullptr);
    EXPECT_EQ(frame->MdiRole(), 1);
    EXPECT_EQ(frame->MdiClient(), d.area);
    EXPECT_EQ(two->MdiRole(), 2);
    // The document's own frame is the skin's, round the same client.
    EXPECT_TRUE(d.two->windowFlags() & Qt::FramelessWindowHint);
    const QMargins b = two->Borders();
    EXPECT_EQ(d.two->widget()->size(), client);
    EXPECT_EQ(d.two->widget()->pos(), QPoint(b.left(), b.top()));
    EXPECT_EQ(d.two->size(), client.grownBy(b));
    const QImage shown = d.frame.grab().toImage();
    const QPoint caption = d.two->mapTo(&d.frame, QPoint(d.two->width() / 2, b.top() / 2 + 1));
    const QPoint left = d.two->mapTo(&d.frame, QPoint(b.left() / 2, d.two->height() / 2));
    const TSkinDefinition& s = skin.data->Skin();
    EXPECT_TRUE(Colors(s.Borders[2]->Bitmap).count(Rgb(shown, caption)))
        << std::hex << Rgb(shown, caption);
    EXPECT_TRUE(Colors(s.Borders[0]->Bitmap).count(Rgb(shown, left)));
    // The skin with rounded caption corners cuts them out of the document.
    const bool shaped = s.Borders[2]->Trans == 1;
    EXPECT_EQ(!d.two->mask().isEmpty(), shaped);
    if (shaped) {
      EXPECT_FALSE(d.two->mask().contains(QPoint(b.left(), 0)));
    }

    skin.Off();
    DocumentFrame::Settle();
    EXPECT_EQ(d.two->windowFlags(), flags);
    EXPECT_EQ(d.two->geometry(), twoBefore);
    EXPECT_EQ(d.one->geometry(), oneBefore);
    EXPECT_EQ(d.two->widget()->size(), client);
    EXPECT_EQ(d.two->mask(), toolkitShape);
    EXPECT_EQ(Piece(d.two, 3), nullptr);
  }
}

TEST(SkinMdi, AMaximizedDocumentsButtonsShowInTheFrameMenuBarAndActOnIt) {
  ManagedSkin skin(3);  // the one whose caption corners are cut out
  DocumentFrame d;
  ASSERT_TRUE(d.SkinOn(skin));
  TSkinForm *frame = d.FrameForm, *two = d.TwoForm;
  const QRect normal = d.two->geometry();
  const QRegion shape = d.two->mask();
  ASSERT_FALSE(shape.isEmpty());
  for (int action : {7, 8, 9}) EXPECT_LT(ButtonWithAction(*frame, action), 0);

  // Maximized by its caption button, the document fills the area without a
  // frame or a shape, and the frame's menu bar shows its buttons at its
  // right end, where the menu bar had the program's corner widget.
  ClickButton(*two, 1);
  ASSERT_TRUE(d.two->isMaximized());
  EXPECT_EQ(d.two->geometry(), d.area->viewport()->rect());
  EXPECT_TRUE(d.two->mask().isEmpty());
  EXPECT_EQ(d.two->widget()->geometry(), d.two->rect());
  EXPECT_TRUE(skin.Manager().MdiMaximized());
  EXPECT_TRUE(frame->IsMdiChildMaximized());
  QMenuBar* bar = d.frame.menuBar();
  QWidget* buttons = Piece(&d.frame, 5);
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(bar->cornerWidget(), buttons);
  EXPECT_FALSE(d.corner->isVisible());
  const QRect inBar(bar->mapTo(&d.frame, QPoint()), bar->size());
  const QImage shown = d.frame.grab().toImage();
  int last = -1;
  for (int action : {7, 8, 9}) {
    SCOPED_TRACE(action);
    const int i = ButtonWithAction(*frame, action);
    ASSERT_GE(i, 0);
    const QRect r = frame->CaptionButtons()[static_cast<size_t>(i)].Rect;
    EXPECT_TRUE(inBar.contains(r));
    EXPECT_GT(r.left(), last);  // minimize, restore, close from left to right
    last = r.right();
    // Frame 1 of the button's picture where it is not the key colour.
    const TDataSkinSysButton& o = *frame->CaptionButtons()[static_cast<size_t>(i)].Object;
    const QPoint p = TellingPoint(o);
    ASSERT_GE(p.x(), 0);
    EXPECT_EQ(Rgb(shown, r.topLeft() + p), StripPixel(o, 1, 4, p));
  }
  // The menus keep clear of them.
  for (QAction* a : bar->actions())
    EXPECT_LT(bar->mapTo(&d.frame, bar->actionGeometry(a).topRight()).x(),
              ButtonRect(*frame, 7).left());

  // The pointer over a button shows its fourth frame.
  const QRect restore = ButtonRect(*frame, 8);
  const TDataSkinObject& restoreObject =
      *frame->CaptionButtons()[static_cast<size_t>(ButtonWithAction(*frame, 8))].Object;
  // The frame's hover check reads the pointer's place from the system, so
  // the pointer goes there too, not only the move event.
  QCursor::setPos(d.frame.windowHandle()->mapToGlobal(restore.center()));
  QTest::mouseMove(d.frame.windowHandle(), restore.center());
  DocumentFrame::Settle();
  const QPoint p = TellingPoint(restoreObject);
  EXPECT_EQ(Rgb(d.frame.grab().toImage(), restore.topLeft() + p),
            StripPixel(restoreObject, 4, 4, p));

  // Restore gives the document its place, frame and shape back, and the
  // menu bar its own corner.
  ClickButton(*frame, 8);
  EXPECT_FALSE(d.two->isMaximized());
  EXPECT_EQ(d.two->geometry(), normal);
  EXPECT_EQ(d.two->mask(), shape);
  EXPECT_FALSE(skin.Manager().MdiMaximized());
  EXPECT_EQ(bar->cornerWidget(), d.corner);
  EXPECT_TRUE(d.corner->isVisible());
  EXPECT_FALSE(buttons->isVisible());

  const QMargins b = two->Borders();
  // Double-clicking the caption maximizes it again; minimize makes it its
  // caption bar alone at the foot of the area, cut to the caption's shape.
  QTest::mouseDClick(d.frame.windowHandle(), Qt::LeftButton, {},
                     InWindow(d.two, QPoint(d.two->width() / 3, b.top() / 2)));
  DocumentFrame::Settle();
  ASSERT_TRUE(d.two->isMaximized());
  ClickButton(*frame, 7);
  ASSERT_TRUE(d.two->isMinimized());
  EXPECT_EQ(d.two->height(), b.top());
  EXPECT_EQ(d.two->geometry().bottom(), d.area->viewport()->rect().bottom());
  EXPECT_TRUE(d.two->mask().contains(QPoint(d.two->width() / 2, 0)));
  EXPECT_FALSE(d.two->mask().contains(QPoint(d.two->width() - 1, 0)));
  EXPECT_FALSE(buttons->isVisible());

  // Close takes the maximized document away; the area maximizes the next
  // one in its place, and with the last one gone the flag and the buttons
  // go too.
  QPointer<QMdiSubWindow> one = d.one, second = d.two;
  d.area->setActiveSubWindow(d.one);
  d.one->showMaximized();
  DocumentFrame::Settle();
  ASSERT_TRUE(buttons->isVisible());
  ClickButton(*frame, 9);
  EXPECT_TRUE(one.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_TRUE(second->isMaximized());
  EXPECT_TRUE(skin.Manager().MdiMaximized());
  EXPECT_TRUE(buttons->isVisible());
  ClickButton(*frame, 9);
  EXPECT_TRUE(second.isNull());
  EXPECT_FALSE(skin.Manager().MdiMaximized());
  EXPECT_FALSE(buttons->isVisible());
  EXPECT_EQ(bar->cornerWidget(), d.corner);
  skin.Off();
}

TEST(SkinMdi, TheFramesOwnCaptionButtonsActOnTheActiveDocument) {
  ManagedSkin skin(0);
  const int custom = skintest::AddArchive(skin.store, skintest::BuiltinSkinWith(0, R"(
[ButtonDocumentMinimize]
Action=60
Align=0
Xcoord=200
Ycoord=5
ButtonImage=min.bmp
frame=4
[ButtonDocumentRestore]
Action=61
Align=0
Xcoord=220
Ycoord=5
ButtonImage=max.bmp
frame=4
[ButtonDocumentClose]
Action=62
Align=0
Xcoord=240
Ycoord=5
ButtonImage=close.bmp
frame=4
)"));
  skin.data->LoadSkinFromStore(skin.store, custom);
  DocumentFrame d;
  ASSERT_TRUE(d.SkinOn(skin));
  TSkinForm* frame = d.FrameForm;
  ClickButton(*frame, 60);
  EXPECT_TRUE(d.two->isMinimized());
  ClickButton(*frame, 61);
  EXPECT_FALSE(d.two->isMinimized());
  d.two->showMaximized();
  DocumentFrame::Settle();
  ClickButton(*frame, 61);
  EXPECT_FALSE(d.two->isMaximized());
  QPointer<QMdiSubWindow> two = d.two;
  ClickButton(*frame, 62);
  EXPECT_TRUE(two.isNull());
  EXPECT_FALSE(d.one->isMinimized() || d.one->isMaximized());
  skin.Off();
}

TEST(SkinMdi, DocumentsKeepTheToolkitsFrameWhenTheSkinSaysSo) {
  ManagedSkin skin(0);
  skin.data->SetOptions(skin.data->Options() | Bit(xoMDIChildBorder));
  DocumentFrame d;
  const QRect before = d.two->geometry();
  const Qt::WindowFlags flags = d.two->windowFlags();
  ASSERT_TRUE(d.SkinOn(skin));
  TSkinForm *frame = d.FrameForm, *two = d.TwoForm;
  EXPECT_TRUE(frame->SkinsFrame());
  EXPECT_FALSE(two->SkinsFrame());
  EXPECT_EQ(d.two->windowFlags(), flags);
  EXPECT_EQ(d.two->geometry(), before);
  EXPECT_EQ(Piece(d.two, 3), nullptr);
  // Maximized, it keeps its caption in the area, and the menu bar shows the
  // skin's buttons for it alone.
  d.two->showMaximized();
  DocumentFrame::Settle();
  EXPECT_GT(d.two->contentsMargins().top(), 0);
  QMenuBar* bar = d.frame.menuBar();
  EXPECT_EQ(bar->cornerWidget(), Piece(&d.frame, 5));
  EXPECT_EQ(bar->cornerWidget(Qt::TopLeftCorner), nullptr);
  ClickButton(*frame, 8);
  EXPECT_FALSE(d.two->isMaximized());
  EXPECT_EQ(bar->cornerWidget(), d.corner);
  skin.Off();
  EXPECT_EQ(d.two->geometry(), before);
}

TEST(SkinMdi, TheAreaShowsScrollBarsOnlyWhenTheSkinAsks) {
  for (const bool asks : {false, true}) {
    SCOPED_TRACE(asks ? "asks" : "does not ask");
    ManagedSkin skin(0);
    if (asks) skin.data->SetOptions(skin.data->Options() | Bit(xoMDIScrollbar));
    DocumentFrame d;
    d.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    d.area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    skin.On();
    EXPECT_EQ(d.area->horizontalScrollBarPolicy(),
              asks ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(d.area->verticalScrollBarPolicy(),
              asks ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    skin.Off();
    EXPECT_EQ(d.area->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(d.area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
}

TEST(SkinMdi, ADocumentIsMovedAndSizedInItsAreaByItsFrame) {
  ManagedSkin skin(0);
  DocumentFrame d;
  ASSERT_TRUE(d.SkinOn(skin));
  const QMargins b = d.TwoForm->Borders();
  const QRect before = d.two->geometry();
  // The pointer's way in the frame's coordinates, as the document moves.
  const auto drag = [&](QPoint from, QPoint by) {
    QWindow* window = d.frame.windowHandle();
    const QPoint at = InWindow(d.two, from);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseMove(window, at + by / 2);
    QTest::mouseMove(window, at + by);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at + by);
    DocumentFrame::Settle();
  };
  // The caption moves it, the right border widens it, the bottom left
  // corner makes it wider to the left and taller.
  drag(QPoint(before.width() / 3, b.top() / 2), QPoint(30, 20));
  EXPECT_EQ(d.two->geometry(), before.translated(30, 20));
  drag(QPoint(before.width() - 1, before.height() / 2), QPoint(25, 0));
  EXPECT_EQ(d.two->geometry(), before.translated(30, 20).adjusted(0, 0, 25, 0));
  drag(QPoint(1, before.height() - 1), QPoint(-10, 15));
  EXPECT_EQ(d.two->geometry(), before.translated(30, 20).adjusted(-10, 0, 25, 15));
  skin.Off();
}

TEST(SkinMdi, ANewSkinFramesTheSameClient) {
  ManagedSkin skin(0);
  // Our skins' frames are alike; this one has a caption of another height.
  const int other = skintest::AddArchive(
      skin.store, skintest::BuiltinSkinWith(1, "", {{"Top=top.bmp", "Top=menubar.bmp"}}));
  DocumentFrame d;
  const QSize client = d.two->widget()->size();
  ASSERT_TRUE(d.SkinOn(skin));
  const int caption = d.TwoForm->Borders().top();
  skin.data->LoadSkinFromStore(skin.store, other);
  skin.Manager().TimerTick();
  DocumentFrame::Settle();
  TSkinForm* two = skin.Manager().FindForm(d.two);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(two->Borders().top(), caption);
  EXPECT_EQ(d.two->widget()->size(), client);
  EXPECT_EQ(d.two->size(), client.grownBy(two->Borders()));
  skin.Off();
  DocumentFrame::Settle();
  EXPECT_EQ(d.two->widget()->size(), client);
}

TEST(SkinMdi, AFrameShownOrClosedWhileTheSkinIsOnTakesItsDocumentsAlong) {
  ManagedSkin skin(3);
  skin.On();
  auto d = std::make_unique<DocumentFrame>();
  TSkinForm* two = skin.Manager().FindForm(d->two);
  ASSERT_NE(skin.Manager().FindForm(&d->frame), nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->MdiRole(), 2);
  EXPECT_TRUE(d->two->windowFlags() & Qt::FramelessWindowHint);
  d->two->showMaximized();
  DocumentFrame::Settle();
  ASSERT_NE(Piece(&d->frame, 5), nullptr);
  d.reset();
  DocumentFrame::Settle();
  EXPECT_EQ(skin.Manager().FormCount(), 0);
  EXPECT_FALSE(skin.Manager().MdiMaximized());
  skin.Off();
}

TEST(SkinMdi, TheMaximizedDocumentsButtonsKeepTheRightEndOfTheMenuBarInEitherDirection) {
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
    ManagedSkin skin(0);
    DocumentFrame d;
    d.frame.setLayoutDirection(direction);
    skin.On();
    d.two->showMaximized();
    DocumentFrame::Settle();
    TSkinForm* frame = skin.Manager().FindForm(&d.frame);
    ASSERT_NE(frame, nullptr);
    QMenuBar* bar = d.frame.menuBar();
    const QRect minimize = ButtonRect(*frame, 7), close = ButtonRect(*frame, 9);
    ASSERT_FALSE(minimize.isEmpty());
    ASSERT_FALSE(close.isEmpty());
    const QRect inBar(bar->mapTo(&d.frame, QPoint()), bar->size());
    EXPECT_TRUE(inBar.contains(minimize.united(close)));
    EXPECT_GT(close.left(), inBar.center().x());
    for (QAction* a : bar->actions()) {
      const QRect item(bar->mapTo(&d.frame, bar->actionGeometry(a).topLeft()),
                       bar->actionGeometry(a).size());
      EXPECT_LT(item.right(), minimize.left() - (direction == Qt::RightToLeft ? 5 : 0));
    }
    // The program's corner widget, at the other end of a right-to-left
    // bar, stays.
    EXPECT_EQ(d.corner->isVisible(), direction == Qt::RightToLeft);
    ClickButton(*frame, 8);
    EXPECT_FALSE(d.two->isMaximized());
    EXPECT_TRUE(d.corner->isVisible());
    skin.Off();
  }
}

/*
 * Checks that tab widgets, their bars, pages and scroll arrows are drawn from the pictures and
 * colours of the loaded skin, and that close boxes appear and act as the widget's tag and its form
 * decide. The drawing tests first ask PainterOf which painter class a widget got, then grab the
 * live widget and compare chosen pixels with a picture built by BuildNineGrid from the same skin.
 * The skin takes effect between On and Off, so painters and drawn pixels are checked in that span,
 * and some tests look again after Off to see that the changes are undone.
 */
#include "skinning/SkinTab.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTransform>

#include "skinning/SkinData.h"
#include "skinning/SkinEvents.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/SkinUpDown.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

using skintest::Rgb;

}  // namespace

TEST(SkinTab, TabsAndPaneComeFromTheSkinOnEveryEdge) {
  const struct {
    const char* edge;
    QTabWidget::TabPosition position;
    // The tab picture is made for tabs on top; another edge gets it by a turn or a flip, not both.
    // On the right it is turned clockwise, so its left end comes to the top.
    QTransform turn;    // from tabs on top to this edge
    bool flip;          // top to bottom
    // The corner lies on the side away from the tabs, so they do not cover it: tabs on the right
    // look at the left bottom corner, {0, 1}.
    QPoint paneCorner;  // a corner of the widget inside the pane: 0 left/top, 1 right/bottom
  } cases[] = {
      {"top", QTabWidget::North, {}, false, {1, 1}},
      {"bottom", QTabWidget::South, {}, true, {1, 0}},
      {"left", QTabWidget::West, QTransform().rotate(-90), false, {1, 1}},
      {"right", QTabWidget::East, QTransform().rotate(90), false, {0, 1}},
  };
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("Tabs");
    form.setGeometry(100, 80, 360, 300);
    form.show();
    // The skin goes on before the tab widgets exist, so this also checks that widgets made later
    // get their painters. The close box tests do it the other way round.
    skin.On();
    const TSkinDefinition& def = skin.data->Skin();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.edge);
      QTabWidget tabs(&form);
      tabs.setTabPosition(c.position);
      tabs.addTab(new QLabel(QStringLiteral("one")), QStringLiteral("First"));
      tabs.addTab(new QLabel(QStringLiteral("two")), QStringLiteral("Second"));
      tabs.setGeometry(10, 10, 300, 240);
      tabs.show();
      ASSERT_NE(dynamic_cast<TSkinTab*>(TSkinControl::PainterOf(&tabs)), nullptr);
      QTabBar* bar = tabs.tabBar();
      ASSERT_NE(dynamic_cast<TSkinTab*>(TSkinControl::PainterOf(bar)), nullptr);
      const QImage shown = bar->grab().toImage();
      for (int i : {0, 1}) {
        const QRect r = bar->tabRect(i);
        const bool across = c.position == QTabWidget::West || c.position == QTabWidget::East;
        // A tab on the left or right edge is built lying down and turned afterwards: a tab of 21 x
        // 80 is built as 80 x 21, and the turn makes it 21 x 80 again, which the size check below
        // confirms.
        const QSize lying = across ? r.size().transposed() : r.size();
        // The first tab added is the current one and takes frame 2 of the five in the picture; the
        // other takes frame 1.
        QImage want =
            BuildNineGrid({0, 0, lying.width(), lying.height()}, def.Tabs->Bitmap,
                          def.Tabs->Margins(), i == 0 ? 2 : 1, 5, def.Tabs->Tile == 1, false)
                ->ToImage()
                .transformed(c.turn);
        if (c.flip) want = want.mirrored(false, true);
        ASSERT_EQ(want.size(), r.size());
        // These points lie at or just inside the corners, away from the caption, which the
        // expected picture does not contain.
        for (QPoint p : {QPoint(0, 0), QPoint(r.width() - 1, 1), QPoint(1, r.height() - 1),
                         QPoint(r.width() - 2, r.height() - 2)})
          EXPECT_EQ(Rgb(shown, r.topLeft() + p), Rgb(want, p))
              << "tab " << i << " at " << p.x() << "," << p.y();
      }
      const QImage widget = tabs.grab().toImage();
      const QImage pane = def.TabPane->Bitmap.ToImage();
      // A 0 in paneCorner gives the first pixel and a 1 the last: {1, 0} on a widget of 300 x 240
      // is (299, 0). The same corner is then read from the pane picture, whatever its size.
      const QPoint corner(c.paneCorner.x() * (widget.width() - 1),
                          c.paneCorner.y() * (widget.height() - 1));
      const QPoint inPane(c.paneCorner.x() * (pane.width() - 1),
                          c.paneCorner.y() * (pane.height() - 1));
      EXPECT_EQ(Rgb(widget, corner), Rgb(pane, inPane));
    }
    skin.Off();
  }
}

TEST(SkinTab, TaggedTabWidgetsOnTopGetCloseBoxesThatFreeTheirPagesLater) {
  ManagedSkin skin(2);
  platform::TForm form;
  form.SetCaption("Close");
  form.setGeometry(100, 80, 360, 300);
  form.show();
  // Close boxes need both the tag and tabs on top; each of the other two cases lacks one of them.
  const struct {
    const char* what;
    int tag;
    QTabWidget::TabPosition position;
    bool closeBoxes;
  } cases[] = {
      {"tagged, on top", TSkinTab::CloseBoxTag, QTabWidget::North, true},
      {"tagged, at the bottom", TSkinTab::CloseBoxTag, QTabWidget::South, false},
      {"untagged", 0, QTabWidget::North, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTabWidget tabs(&form);
    platform::SetTagOf(&tabs, c.tag);
    tabs.setTabPosition(c.position);
    for (const char* name : {"One", "Two", "Three"})
      tabs.addTab(new QLabel(QString::fromLatin1(name)), QString::fromLatin1(name));
    tabs.show();
    skin.On();
    EXPECT_EQ(tabs.tabsClosable(), c.closeBoxes);
    if (c.closeBoxes) {
      // A QPointer turns null when its object is destroyed, which tells a page only taken out of
      // the widget from one already freed.
      QPointer<QWidget> page = tabs.widget(1);
      // The signal is emitted directly, without a click. No filter is installed on this form, so
      // nothing asks to keep the page.
      emit tabs.tabBar()->tabCloseRequested(1);
      EXPECT_EQ(tabs.count(), 2);
      EXPECT_FALSE(page.isNull());  // the click handler may still use it
      // No event loop runs here, so the pending delete has to be carried out by hand; without this
      // line the page would still be alive at the next check.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(page.isNull());
    }
    skin.Off();
    EXPECT_FALSE(tabs.tabsClosable());
  }
}

namespace {
// Keeps the pages its form is asked to close when Keep is set.
struct ClosingForm : QObject {
  bool keep = false;
  int asked = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    // Everything but the closing request passes on to the form as usual. For the request, Result 1
    // keeps the page and 0 lets it go.
    if (e->type() != TSkinTabClosing::Type()) return false;
    ++asked;
    static_cast<TSkinTabClosing*>(e)->Result = keep ? 1 : 0;
    return true;
  }
};
}  // namespace

TEST(SkinTab, ACloseBoxAsksTheFormWhichMayKeepThePage) {
  ManagedSkin skin(0);
  platform::TForm form;
  form.SetCaption("Close");
  form.setGeometry(100, 80, 360, 300);
  ClosingForm asking;
  form.installEventFilter(&asking);
  QTabWidget tabs(&form);
  platform::SetTagOf(&tabs, TSkinTab::CloseBoxTag);
  for (const char* name : {"One", "Two"})
    tabs.addTab(new QLabel(QString::fromLatin1(name)), QString::fromLatin1(name));
  form.show();
  tabs.show();
  skin.On();
  ASSERT_TRUE(tabs.tabsClosable());
  QPointer<QWidget> page = tabs.widget(1);
  // The second tab's close box, clicked where it is drawn.
  const auto clickCloseBox = [&] {
    QTabBar* bar = tabs.tabBar();
    QWidget* box = bar->tabButton(1, QTabBar::RightSide);
    // The style decides which side the close button is on, so the left is tried when the right has
    // none.
    if (!box) box = bar->tabButton(1, QTabBar::LeftSide);
    // ASSERT needs a function returning void, which the lambda is; a failure leaves the lambda and
    // not the whole test.
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
  };
  asking.keep = true;
  clickCloseBox();
  // Run even though the page should stay: had it been queued for deletion, it would be gone by the
  // checks below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(asking.asked, 1);
  EXPECT_EQ(tabs.count(), 2);
  EXPECT_FALSE(page.isNull());
  asking.keep = false;
  clickCloseBox();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(asking.asked, 2);
  EXPECT_EQ(tabs.count(), 1);
  EXPECT_TRUE(page.isNull());
  skin.Off();
}

TEST(SkinTab, ButtonTabsTabSetsAndPagesComeFromTheSkin) {
  ManagedSkin skin(2);
  platform::TForm form;
  form.SetCaption("Tabs");
  form.setGeometry(100, 80, 420, 320);
  form.show();
  skin.On();
  const TSkinDefinition& def = skin.data->Skin();
  // The mask drops the alpha byte, as Rgb does for grabbed pixels, so the two can be compared.
  const QRgb face = ToQColor(def.Colors[csButtonFace]).rgb() & 0xFFFFFF;

  // Button-style tabs: the button picture, no pane border.
  QTabWidget buttons(&form);
  // This property sets the widget apart from an ordinary one: its bar gets TSkinTabBtn, where the
  // untouched widgets above get TSkinTab.
  buttons.setProperty("Style", QStringLiteral("tsButtons"));
  buttons.addTab(new QLabel(QStringLiteral("one")), QStringLiteral("First"));
  buttons.addTab(new QLabel(QStringLiteral("two")), QStringLiteral("Second"));
  buttons.setGeometry(10, 10, 300, 120);
  buttons.show();
  ASSERT_NE(dynamic_cast<TSkinTabBtn*>(TSkinControl::PainterOf(buttons.tabBar())), nullptr);
  const QImage bar = buttons.tabBar()->grab().toImage();
  for (int i : {0, 1}) {
    const QRect r = buttons.tabBar()->tabRect(i);
    const QImage want =
        BuildNineGrid({0, 0, r.width(), r.height()}, def.Buttons->Bitmap, def.Buttons->Margins(),
                      i == 0 ? 2 : 1, 5, def.Buttons->Tile == 1, false)
            ->ToImage();
    EXPECT_EQ(Rgb(bar, r.topLeft()), Rgb(want, QPoint(0, 0))) << i;
    EXPECT_EQ(Rgb(bar, r.bottomRight()), Rgb(want, QPoint(r.width() - 1, r.height() - 1))) << i;
  }
  const QImage pane = buttons.grab().toImage();
  EXPECT_EQ(Rgb(pane, QPoint(buttons.width() - 1, buttons.height() - 1)), face);

  // A tab set: tabs as wide as their captions and 9 more, the picture upside down.
  QTabBar set(&form);
  set.setShape(QTabBar::TriangularSouth);
  // An expanding bar could stretch its tabs to fill the width, and the check of caption width plus
  // 9 would not hold.
  set.setExpanding(false);
  set.addTab(QStringLiteral("Alpha"));
  set.addTab(QStringLiteral("Beta"));
  set.setGeometry(10, 150, 300, 30);
  set.show();
  ASSERT_NE(dynamic_cast<TSkinTab31*>(TSkinControl::PainterOf(&set)), nullptr);
  EXPECT_EQ(set.tabRect(1).width(),
            set.fontMetrics().horizontalAdvance(QStringLiteral("Beta")) + 9);
  const QImage shownSet = set.grab().toImage();
  for (int i : {0, 1}) {
    const QRect r = set.tabRect(i);
    // The picture is turned top to bottom only, so point (0, 0) of the expected image is the lower
    // left pixel of the unturned one.
    const QImage want =
        BuildNineGrid({0, 0, r.width(), r.height()}, def.Tabs->Bitmap, def.Tabs->Margins(),
                      i == 0 ? 2 : 1, 5, def.Tabs->Tile == 1, false)
            ->ToImage()
            .mirrored(false, true);
    EXPECT_EQ(Rgb(shownSet, r.topLeft()), Rgb(want, QPoint(0, 0))) << i;
    EXPECT_EQ(Rgb(shownSet, r.topLeft() + QPoint(1, r.height() - 2)),
              Rgb(want, QPoint(1, r.height() - 2)))
        << i;
  }

  // The pages of a tab widget stand on the face.
  QTabWidget pages(&form);
  auto* page = new QWidget;
  pages.addTab(page, QStringLiteral("Page"));
  pages.setGeometry(10, 190, 300, 120);
  pages.show();
  EXPECT_NE(dynamic_cast<TSkinTabSheet*>(TSkinControl::PainterOf(page)), nullptr);
  EXPECT_EQ(Rgb(page->grab().toImage(), QPoint(page->width() / 2, page->height() / 2)), face);
  skin.Off();
}

TEST(SkinTab, TheScrollArrowsOfATabBarAreDrawnAsUpDownArrows) {
  ManagedSkin skin(0);
  platform::TForm form;
  form.SetCaption("Arrows");
  form.setGeometry(100, 80, 300, 200);
  form.show();
  skin.On();
  QTabWidget tabs(&form);
  tabs.setUsesScrollButtons(true);
  // Twelve captions do not fit in a width of 200, so the bar has to show its scroll arrows.
  for (int i = 0; i < 12; ++i)
    tabs.addTab(new QLabel(QStringLiteral("x")), QStringLiteral("Tab number %1").arg(i));
  tabs.setGeometry(10, 10, 200, 120);
  tabs.show();
  const auto arrows = tabs.tabBar()->findChildren<QToolButton*>();
  int drawn = 0;
  const TDataSkinBorder& pic = *skin.data->Skin().UpDownHorz;
  for (QToolButton* b : arrows) {
    if (b->arrowType() != Qt::LeftArrow && b->arrowType() != Qt::RightArrow) continue;
    ASSERT_NE(dynamic_cast<TSkinUpDownArrow*>(TSkinControl::PainterOf(b)), nullptr);
    if (!b->isVisible()) continue;
    const QImage shown = b->grab().toImage();
    // Left is the first arrow of the horizontal picture, right the second;
    // the left one is disabled at the start.
    const int frame =
        b->arrowType() == Qt::LeftArrow ? (b->isEnabled() ? 1 : 3) : (b->isEnabled() ? 5 : 7);
    // The eight frames are four for each arrow, the third of each four being the disabled one. At
    // the start the left arrow is disabled and takes frame 3, while the right one is enabled and
    // takes 5.
    const QImage want =
        BuildNineGrid({0, 0, shown.width(), shown.height()}, pic.Bitmap, {}, frame, 8, false, false)
            ->ToImage();
    EXPECT_EQ(Rgb(shown, QPoint(0, 0)), Rgb(want, QPoint(0, 0)));
    EXPECT_EQ(Rgb(shown, QPoint(shown.width() / 2, shown.height() / 2)),
              Rgb(want, QPoint(shown.width() / 2, shown.height() / 2)));
    ++drawn;
  }
  // Hidden buttons are skipped above, so without this count the test would pass even if no arrow
  // had been compared.
  EXPECT_EQ(drawn, 2);
  skin.Off();
}

TEST(SkinTab, APageControlByKeywordIsGivenTheSkinsTabPictures) {
  ManagedSkin skin(0);
  // The entry ties a class name to a keyword and must be in the list before the skin goes on. It
  // goes in at index 0, which is where the last line of the test deletes it.
  skin.data->Skin3rd().Insert(0, "QWidget=advpagecontrol");
  platform::TForm form;
  form.SetCaption("Adv");
  form.setGeometry(100, 80, 300, 200);
  auto* pages = new QWidget(&form);
  // One property holds a QImage and the other a QPixmap, both null, so the pictures found later
  // can only have come from the skin.
  pages->setProperty("TabBackGround", QImage());
  pages->setProperty("TabBackGroundActive", QPixmap());
  pages->setGeometry(10, 10, 200, 100);
  form.show();
  skin.On();
  const TSkinDefinition& def = skin.data->Skin();
  ASSERT_NE(dynamic_cast<TSkinAdvPage*>(TSkinControl::PainterOf(pages)), nullptr);
  const QImage normal = pages->property("TabBackGround").value<QImage>();
  const QImage active = pages->property("TabBackGroundActive").value<QPixmap>().toImage();
  ASSERT_EQ(normal.size(), QSize(100, 21));
  ASSERT_EQ(active.size(), QSize(100, 21));
  for (const auto& [image, frame] : {std::pair{normal, 1}, std::pair{active, 2}}) {
    // The frame count comes from the skin here, with at least 1 so that a count of 0 still gives a
    // whole picture.
    const QImage want = BuildNineGrid({0, 0, 100, 21}, def.Tabs->Bitmap, def.Tabs->Margins(), frame,
                                      std::max(1, def.Tabs->Frame), def.Tabs->Trans == 1, false)
                            ->ToImage();
    for (QPoint p : {QPoint(0, 0), QPoint(50, 10), QPoint(99, 20)})
      EXPECT_EQ(Rgb(image, p), Rgb(want, p)) << frame;
  }
  skin.Off();
  // Switching off puts null pictures back, as the properties had before.
  EXPECT_TRUE(pages->property("TabBackGround").value<QImage>().isNull());
  EXPECT_TRUE(pages->property("TabBackGroundActive").value<QPixmap>().isNull());
  skin.data->Skin3rd().Delete(0);
}

#include "skinning/SkinTab.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTransform>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

QRgb Rgb(const QImage& image, QPoint p) {
  return image.pixel(p) & 0xFFFFFF;
}

}  // namespace

TEST(SkinTab, TabsAndPaneComeFromTheSkinOnEveryEdge) {
  const struct {
    const char* edge;
    QTabWidget::TabPosition position;
    QTransform turn;    // from tabs on top to this edge
    bool flip;          // top to bottom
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
        const QSize lying = across ? r.size().transposed() : r.size();
        QImage want =
            BuildNineGrid({0, 0, lying.width(), lying.height()}, def.Tabs->Bitmap,
                          def.Tabs->Margins(), i == 0 ? 2 : 1, 5, def.Tabs->Tile == 1, false)
                ->ToImage()
                .transformed(c.turn);
        if (c.flip) want = want.mirrored(false, true);
        ASSERT_EQ(want.size(), r.size());
        for (QPoint p : {QPoint(0, 0), QPoint(r.width() - 1, 1), QPoint(1, r.height() - 1),
                         QPoint(r.width() - 2, r.height() - 2)})
          EXPECT_EQ(Rgb(shown, r.topLeft() + p), Rgb(want, p))
              << "tab " << i << " at " << p.x() << "," << p.y();
      }
      const QImage widget = tabs.grab().toImage();
      const QImage pane = def.TabPane->Bitmap.ToImage();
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
      QPointer<QWidget> page = tabs.widget(1);
      emit tabs.tabBar()->tabCloseRequested(1);
      EXPECT_EQ(tabs.count(), 2);
      EXPECT_FALSE(page.isNull());  // the click handler may still use it
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(page.isNull());
    }
    skin.Off();
    EXPECT_FALSE(tabs.tabsClosable());
  }
}

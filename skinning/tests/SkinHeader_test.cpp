#include "skinning/SkinHeader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <string>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

TEST(SkinHeader, HeadingsAndTheRestOfTheHeaderComeFromTheSkinsHeaderPicture) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("Table");
    form.setGeometry(100, 80, 400, 300);
    form.show();
    skin.On();
    QTableWidget table(4, 2, &form);
    table.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    table.setGeometry(10, 10, 360, 200);
    table.horizontalHeader()->resizeSection(0, 80);
    table.horizontalHeader()->resizeSection(1, 80);
    table.show();
    QHeaderView* header = table.horizontalHeader();
    ASSERT_NE(dynamic_cast<TSkinHeader*>(TSkinControl::PainterOf(header)), nullptr);
    const QImage shown = header->grab().toImage();
    const TDataSkinObject& pic = *skin.data->Skin().Headerbar;
    const int h = shown.height();
    // A heading, then the part of the header no column covers.
    for (const QRect r : {QRect(header->sectionViewportPosition(1), 0, 80, h),
                          QRect(160, 0, shown.width() - 160, h)}) {
      const QImage want = BuildNineGrid({0, 0, r.width(), r.height()}, pic.Bitmap, pic.Margins(), 1,
                                        pic.Frame, pic.Tile == 1, false)
                              ->ToImage();
      for (QPoint p : {QPoint(0, 0), QPoint(r.width() - 1, h - 1), QPoint(2, 1)})
        EXPECT_EQ(shown.pixel(r.topLeft() + p) & 0xFFFFFF, want.pixel(p) & 0xFFFFFF)
            << r.x() << " + " << p.x() << "," << p.y();
    }
    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(header), nullptr);
  }
}

TEST(SkinHeader, ViewsGiveTheirHeadersPaintersAndKeepSkinnedBarsAndAFlatBorder) {
  const struct {
    const char* what;
    std::function<QAbstractItemView*(QWidget*)> make;
    int headers;
  } views[] = {
      {"list", [](QWidget* p) { return new QListWidget(p); }, 0},
      {"tree", [](QWidget* p) { return new QTreeWidget(p); }, 1},
      {"table", [](QWidget* p) { return new QTableWidget(30, 3, p); }, 2},
  };
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    const TSkinDefinition& def = skin.data->Skin();
    platform::TForm form;
    form.setGeometry(100, 80, 400, 300);
    form.show();
    skin.On();
    for (const auto& v : views) {
      SCOPED_TRACE(std::to_string(index) + " " + v.what);
      QAbstractItemView* view = v.make(&form);
      view->setGeometry(10, 10, 300, 200);
      view->show();
      ASSERT_NE(dynamic_cast<TSkinListView*>(TSkinControl::PainterOf(view)), nullptr);
      for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()})
        EXPECT_NE(dynamic_cast<TSkinScrollBar*>(TSkinControl::PainterOf(bar)), nullptr);
      const QList<QHeaderView*> headers = view->findChildren<QHeaderView*>();
      EXPECT_EQ(headers.size(), v.headers);
      for (QHeaderView* header : headers)
        EXPECT_NE(dynamic_cast<TSkinHeader*>(TSkinControl::PainterOf(header)), nullptr);
      const QImage shown = view->grab().toImage();
      EXPECT_EQ(shown.pixel(0, 150) & 0xFFFFFF,
                ToQColor(def.Colors[csButtonShadow]).rgb() & 0xFFFFFF);
      EXPECT_EQ(shown.pixel(1, 150) & 0xFFFFFF,
                ToQColor(def.Colors[csButtonFace]).rgb() & 0xFFFFFF);
    }
    const QList<QWidget*> all = form.findChildren<QWidget*>();
    skin.Off();
    for (QWidget* w : all) EXPECT_EQ(TSkinControl::AttachedPainterOf(w), nullptr);
  }
}

TEST(SkinHeader, AnOverlongRightAlignedCaptionKeepsItsStartAndEndsInAnEllipsis) {
  ManagedSkin skin(0);
  platform::TForm form;
  form.setGeometry(100, 80, 400, 300);
  form.show();
  skin.On();
  // Captions differing only past the column's width look alike when cut
  // with an ellipsis at the end; clipped from the left they would differ.
  const QString caption = QStringLiteral("Modified on the day of the last change");
  QImage shown[3];
  const QString captions[] = {caption, caption + QStringLiteral(" to it"), QString()};
  for (int i = 0; i < 3; ++i) {
    QTableWidget table(2, 1, &form);
    table.setHorizontalHeaderLabels({captions[i]});
    table.horizontalHeaderItem(0)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table.horizontalHeader()->resizeSection(0, 70);
    table.setGeometry(10, 10, 200, 100);
    table.show();
    ASSERT_NE(TSkinControl::PainterOf(table.horizontalHeader()), nullptr);
    shown[i] = table.horizontalHeader()->grab(QRect(0, 0, 70, 20)).toImage();
  }
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_NE(shown[0], shown[2]);
}

TEST(SkinHeader, TheHotFrameFollowsTheMouseAcrossHeadingsAndGoesWhenItLeaves) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    platform::TForm form;
    form.setGeometry(100, 80, 400, 300);
    form.show();
    skin.On();
    QTreeWidget tree(&form);
    tree.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    tree.setGeometry(10, 10, 300, 200);
    tree.show();
    QHeaderView* header = tree.header();
    header->resizeSection(0, 100);
    const TDataSkinObject& pic = *skin.data->Skin().Headerbar;
    const int h = header->height();
    auto frameOf = [&](int section) {
      const QImage shown = header->grab().toImage();
      const QRect r(header->sectionViewportPosition(section), 0, header->sectionSize(section), h);
      for (int frame : {1, 2}) {
        const QImage want = BuildNineGrid({0, 0, r.width(), h}, pic.Bitmap, pic.Margins(), frame,
                                          pic.Frame, pic.Tile == 1, false)
                                ->ToImage();
        bool same = true;
        for (QPoint p : {QPoint(1, 1), QPoint(r.width() - 2, h - 2), QPoint(1, h / 2)})
          same = same && (shown.pixel(r.topLeft() + p) & 0xFFFFFF) == (want.pixel(p) & 0xFFFFFF);
        if (same) return frame;
      }
      return 0;
    };
    auto moveTo = [&](QPoint p) {
      QMouseEvent move(QEvent::MouseMove, p, header->viewport()->mapToGlobal(p), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(header->viewport(), &move);
    };
    const struct {
      std::optional<QPoint> mouse;  // none: the mouse leaves
      int first, second;
    } steps[] = {
        {QPoint(50, h / 2), 2, 1},
        {QPoint(150, h / 2), 1, 2},
        {std::nullopt, 1, 1},
    };
    for (const auto& s : steps) {
      if (s.mouse) {
        moveTo(*s.mouse);
      } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(header->viewport(), &leave);
      }
      EXPECT_EQ(frameOf(0), s.first);
      EXPECT_EQ(frameOf(1), s.second);
    }
  }
}

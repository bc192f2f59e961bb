#include "skinning/SkinHeader.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableWidget>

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

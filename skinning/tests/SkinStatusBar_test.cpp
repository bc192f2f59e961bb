#include "skinning/SkinStatusBar.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QSizeGrip>
#include <QStatusBar>
#include <QVBoxLayout>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

QRgb Rgb(const QImage& image, QPoint p) {
  return image.pixel(p) & 0xFFFFFF;
}

QRgb Rgb(const QColor& c) {
  return c.rgb() & 0xFFFFFF;
}

struct Window {
  platform::TForm form;
  QVBoxLayout* layout = new QVBoxLayout(&form);
  Window() {
    form.SetCaption("Status");
    form.setGeometry(100, 80, 420, 240);
  }
};

}  // namespace

TEST(SkinStatusBar, PanelsGetTheSkinsEdgesByBevelAndTheGripItsFifthExtraImage) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    Window w;
    auto* bar = new QStatusBar(&w.form);
    auto* lowered = new QLabel(QStringLiteral("Ready"));
    auto* raised = new QLabel(QStringLiteral("Ins"));
    raised->setFrameShadow(QFrame::Raised);
    auto* none = new QLabel(QStringLiteral("Plain"));
    none->setProperty("Bevel", QStringLiteral("pbNone"));
    bar->addWidget(lowered, 1);
    bar->addPermanentWidget(raised);
    bar->addPermanentWidget(none);
    bar->setSizeGripEnabled(true);
    w.layout->addStretch();
    w.layout->addWidget(bar);
    w.form.show();
    skin.On();
    ASSERT_NE(dynamic_cast<TSkinStatusBar*>(TSkinControl::PainterOf(bar)), nullptr);
    const TSkinDefinition& def = skin.data->Skin();
    const TDataSkinObject& edges = *def.StatusBarEdges;
    const QImage shown = bar->grab().toImage();
    const struct {
      QLabel* item;
      int frame;
    } panels[] = {{lowered, 1}, {raised, 2}, {none, 3}};
    for (const auto& p : panels) {
      SCOPED_TRACE(p.item->text().toStdString());
      const QRect place = p.item->geometry().adjusted(-2, -1, 4, 1);
      const QImage want = BuildNineGrid({0, 0, place.width(), place.height()}, edges.Bitmap,
                                        edges.Margins(), p.frame, 3, edges.Tile == 1, false)
                              ->ToImage();
      EXPECT_EQ(Rgb(shown, place.topLeft()), Rgb(want, QPoint(0, 0)));
      EXPECT_EQ(Rgb(shown, place.topLeft() + QPoint(1, place.height() / 2)),
                Rgb(want, QPoint(1, place.height() / 2)));
      // The texts are in the edges' text colour.
      EXPECT_EQ(Rgb(p.item->palette().color(QPalette::WindowText)),
                Rgb(ToQColor(edges.NormalColour2)));
    }
    // The grip: the fifth frame at its size, a pixel in from the corner.
    const TDataSkinObject& extra = *def.ExtraImages;
    const int gw = extra.Bitmap.Width() / 5, gh = extra.Bitmap.Height();
    const QImage grip = extra.Bitmap.ToImage().copy(4 * gw, 0, gw, gh);
    int checked = 0;
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x)
        if (Rgb(grip, QPoint(x, y)) != 0xFF00FF) {
          const QPoint at(bar->width() - 1 - gw + x, bar->height() - 1 - gh + y);
          EXPECT_EQ(Rgb(shown, at), Rgb(grip, QPoint(x, y))) << x << "," << y;
          ++checked;
        }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(bar->testAttribute(Qt::WA_SetPalette));
    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(bar), nullptr);
    // The bar follows its window's colours again.
    EXPECT_FALSE(bar->testAttribute(Qt::WA_SetPalette));
  }
}

TEST(SkinStatusBar, ABarShowingAMessageIsOneLoweredPanel) {
  ManagedSkin skin(0);
  Window w;
  auto* bar = new QStatusBar(&w.form);
  w.layout->addStretch();
  w.layout->addWidget(bar);
  w.form.show();
  skin.On();
  bar->showMessage(QStringLiteral("Working"));
  const QImage shown = bar->grab().toImage();
  const TDataSkinObject& edges = *skin.data->Skin().StatusBarEdges;
  const QImage want = BuildNineGrid({0, 0, bar->width(), bar->height()}, edges.Bitmap,
                                    edges.Margins(), 1, 3, edges.Tile == 1, false)
                          ->ToImage();
  for (QPoint p : {QPoint(0, 0), QPoint(bar->width() - 1, 0), QPoint(0, bar->height() - 1)})
    EXPECT_EQ(Rgb(shown, p), Rgb(want, p));
  skin.Off();
}

TEST(SkinStatusBar, BoxesTakeTheFace) {
  ManagedSkin skin(1);
  Window w;
  // A dialog placed inside the window and a size grip outside a status bar
  // are painted in the skin's face.
  auto* inner = new QDialog(&w.form);
  inner->setWindowFlags(Qt::Widget);
  inner->setFixedSize(120, 60);
  auto* grip = new QSizeGrip(&w.form);
  grip->setFixedSize(16, 16);
  w.layout->addWidget(inner);
  w.layout->addWidget(grip);
  w.form.show();
  skin.On();
  EXPECT_NE(dynamic_cast<TSkinBoxH*>(TSkinControl::PainterOf(inner)), nullptr);
  EXPECT_NE(dynamic_cast<TSkinSizer*>(TSkinControl::PainterOf(grip)), nullptr);
  const QRgb face = Rgb(ToQColor(skin.data->Skin().Colors[csButtonFace]));
  const QImage dialog = inner->grab().toImage();
  EXPECT_EQ(Rgb(dialog, QPoint(60, 30)), face);
  const QImage sizer = grip->grab().toImage();
  EXPECT_EQ(Rgb(sizer, QPoint(8, 8)), face);
  EXPECT_EQ(Rgb(sizer, QPoint(15, 15)), face);
  skin.Off();
}

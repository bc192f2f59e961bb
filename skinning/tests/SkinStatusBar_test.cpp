/*
 * Draws status bars, tool bars, an embedded dialog and a size grip under a skin and compares their
 * pixels with frames cut or built from the skin's pictures, or with its face colour. Widgets are
 * grabbed after skinning is turned on. The tool bar's two draw functions are also called directly
 * with a painter, which lets a test choose the button state and the options. Where a loop passes
 * over see-through pixels, a count makes sure that something was compared. Small window types
 * build the forms, and their helper that looks up the skinned form is used only after skinning is
 * on.
 */
#include "skinning/SkinStatusBar.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStyleOptionToolButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/SkinManager.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

using skintest::Rgb;

// An overload for colours beside the one that reads a pixel of a picture. It drops the alpha byte
// so that the two can be compared: opaque red gives 0xFF0000.
QRgb Rgb(const QColor& c) {
  return c.rgb() & 0xFFFFFF;
}

struct Window {
  platform::TForm form;
  // form must stay declared ahead of layout, since members are initialised in that order and the
  // layout is built on the form. The form then owns the layout and deletes it.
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
    // This label keeps its default shadow, which must give the lowered edge, frame 1. The raised
    // shadow asks for frame 2, and the Bevel property of pbNone for frame 3.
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
      // The edge is drawn round the label and not inside it: 2 pixels out on the left, 4 on the
      // right and 1 above and below. A label of 50 by 16 at 10, 3 thus has an edge of 56 by 18 at
      // 8, 2.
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
    // The picture holds five frames side by side, so the fifth starts at four frame widths. At 80
    // pixels wide a frame is 16 and the fifth starts at 64. On a bar 400 wide it then covers
    // columns 383 to 398, leaving the last one free.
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
    // The skin gives the bar a palette of its own, which sets this attribute. Testing it here
    // gives the check after Off its meaning, as the attribute has to go from set to cleared.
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
  // While a message shows, the expected picture is frame 1 stretched over the whole bar, with no
  // edges round single items. The bottom right corner is not probed, because a QStatusBar has its
  // size grip there by default.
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
  // A QDialog is a window of its own even when it has a parent. The plain widget flag turns it
  // into a child that the layout can place inside the form.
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
  // The last pixel of the 16 by 16 grip is probed as well as its middle, so grip marks drawn
  // towards the corner would be noticed.
  EXPECT_EQ(Rgb(sizer, QPoint(15, 15)), face);
  skin.Off();
}

namespace {

// A skinned window with a tool bar of two buttons and room to its right.
struct ToolBarWindow : Window {
  // The two buttons start without a parent. addWidget hands them to the bar, which is a child of
  // the form, so the form's end deletes them all.
  QToolBar* bar = new QToolBar(&form);
  QToolButton* open = new QToolButton;
  QToolButton* save = new QToolButton;
  ToolBarWindow() {
    bar->setMovable(false);
    bar->setProperty("Flat", false);  // as a tool bar of a family that has the property
    open->setText(QStringLiteral("Open"));
    save->setText(QStringLiteral("Save"));
    bar->addWidget(open);
    bar->addWidget(save);
    layout->addWidget(bar);
    layout->addStretch();
  }
  // The result of the lookup is dereferenced at once, so the form must already be known to the
  // skin manager; the tests call this after On.
  TSkinForm& Form() { return *SkinManage()->FindForm(&form); }
};

// The skin's "Buttons" frame over Rect, as a picture of Rect's size plus
// a pixel round it.
QImage ButtonFrame(const TDataSkinObject& buttons, QSize size, int frame) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  // The frame, one of five, is drawn a pixel in from each side: for a size of 40 by 24 it fills 38
  // by 22 from 1, 1, and the rim stays transparent.
  DrawSkinFrame(p, QRect(QPoint(1, 1), size - QSize(2, 2)), buttons.Bitmap, buttons.Margins(), 5,
                frame, false, buttons.Trans == 1);
  return image;
}

}  // namespace

TEST(SkinToolBar, GroundIsTheSkinsToolbarPictureStretchedUnlessTheOptionsKeepItPlain) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    // The bit is cleared first so that the result does not hang on the default options. When it is
    // set, the bar keeps its plain ground.
    skin.data->SetOptions(skin.data->Options() & ~Bit(xoToolbarBK));
    ToolBarWindow w;
    w.form.show();
    skin.On();
    ASSERT_NE(dynamic_cast<TSkinToolBar*>(TSkinControl::PainterOf(w.bar)), nullptr);
    EXPECT_TRUE(w.bar->property("Flat").toBool());
    const QImage picture = skin.data->Skin().Toolbar->Bitmap.ToImage();
    const QImage shown = w.bar->grab().toImage();
    // Right of the buttons, the first and last rows of the picture.
    const int x = w.bar->width() - 3;
    ASSERT_GT(x, w.save->geometry().right());
    EXPECT_EQ(Rgb(shown, QPoint(x, 0)), Rgb(picture, QPoint(5, 0)));
    EXPECT_EQ(Rgb(shown, QPoint(x, w.bar->height() - 1)),
              Rgb(picture, QPoint(5, picture.height() - 1)));
    // With the option the handler leaves the ground alone.
    QImage plain(40, 20, QImage::Format_RGB32);
    // Blue stands for whatever was on the ground before. Drawing must return true and cover it;
    // after the second fill, with the option set, the function must return false and leave the
    // blue as it is.
    plain.fill(Qt::blue);
    QPainter p(&plain);
    EXPECT_TRUE(ToolBarBackgroundDraw(w.Form(), p, plain.rect()));
    EXPECT_NE(Rgb(plain, QPoint(20, 0)), Rgb(QColor(Qt::blue)));
    plain.fill(Qt::blue);
    skin.data->SetOptions(skin.data->Options() | Bit(xoToolbarBK));
    EXPECT_FALSE(ToolBarBackgroundDraw(w.Form(), p, plain.rect()));
    EXPECT_EQ(Rgb(plain, QPoint(20, 0)), Rgb(QColor(Qt::blue)));
    p.end();
    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(w.bar), nullptr);
    EXPECT_EQ(TSkinControl::AttachedPainterOf(w.open), nullptr);
  }
}

TEST(SkinToolBar, ButtonsTakeTheButtonsFrameOfTheirStateInsideAPixel) {
  ManagedSkin skin(1);
  // The loaded skin is changed in place so that its pressed colour is known and differs from the
  // dark green passed in. Red is the low byte of this colour number, hence 0x0000FF.
  auto& buttons = *const_cast<TSkinDefinition&>(skin.data->Skin()).Buttons;
  buttons.PressedColour = 0x0000FF;  // red
  ToolBarWindow w;
  w.form.show();
  skin.On();
  const QSize size(40, 24);
  const QColor given(Qt::darkGreen);
  // Pressed wins over the mouse and is the one state here that changes the text colour. The mouse
  // or the focus alone gives frame 4, and a button that is not enabled draws nothing even under
  // the mouse.
  const struct {
    const char* what;
    QStyle::State state;
    int frame;  // 0: nothing drawn
    QColor font;
  } cases[] = {
      {"idle", QStyle::State_Enabled, 0, given},
      {"pressed", QStyle::State_Enabled | QStyle::State_Sunken, 2, QColor(Qt::red)},
      {"pressed under the mouse",
       QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver, 2, QColor(Qt::red)},
      {"hot", QStyle::State_Enabled | QStyle::State_MouseOver, 4, given},
      {"focused", QStyle::State_Enabled | QStyle::State_HasFocus, 4, given},
      {"disabled under the mouse", QStyle::State_MouseOver, 0, given},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QStyleOptionToolButton option;
    option.rect = QRect(QPoint(0, 0), size);
    option.state = c.state;
    QImage drawn(size, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    QColor font = given;
    EXPECT_EQ(ToolButtonDraw(w.Form(), p, option, font), c.frame != 0);
    p.end();
    EXPECT_EQ(font, c.font);
    // With frame 0 there is no skin frame to compare with, so the test of the middle pixel does
    // the work: it must still be fully transparent, as it was filled.
    const QImage want = c.frame ? ButtonFrame(buttons, size, c.frame) : drawn;
    EXPECT_EQ(drawn, want);
    if (!c.frame) {
      EXPECT_EQ(drawn.pixel(20, 12), 0u);
    }
  }
  // The options can keep the buttons plain.
  skin.data->SetOptions(skin.data->Options() | Bit(xoToolbarButton));
  QStyleOptionToolButton option;
  option.rect = QRect(QPoint(0, 0), size);
  option.state = QStyle::State_Enabled | QStyle::State_Sunken;
  QImage drawn(size, QImage::Format_ARGB32);
  QPainter p(&drawn);
  QColor font = given;
  EXPECT_FALSE(ToolButtonDraw(w.Form(), p, option, font));
  p.end();
  // The bit is cleared again because the check on the window needs the button frames to be drawn.
  skin.data->SetOptions(skin.data->Options() & ~Bit(xoToolbarButton));

  // On the window: a button held down shows the pressed frame a pixel in.
  ASSERT_NE(TSkinControl::PainterOf(w.save), nullptr);
  w.save->setDown(true);
  const QImage shown = w.save->grab().toImage();
  const QImage want = ButtonFrame(buttons, w.save->size(), 2);
  int checked = 0;
  const int right = w.save->width() - 2, bottom = w.save->height() - 2;
  // The probes are the four corners of the frame, one pixel inside the button, and a point on its
  // left side. Only opaque pixels are compared, since elsewhere the bar's ground shows through and
  // the grabbed colour is not the frame's own.
  for (QPoint at : {QPoint(1, 1), QPoint(right, 1), QPoint(1, bottom), QPoint(right, bottom),
                    QPoint(2, w.save->height() / 2)})
    if (qAlpha(want.pixel(at)) == 255) {
      EXPECT_EQ(Rgb(shown, at), Rgb(want, at)) << at.x() << "," << at.y();
      ++checked;
    }
  EXPECT_GT(checked, 0);
  skin.Off();
}

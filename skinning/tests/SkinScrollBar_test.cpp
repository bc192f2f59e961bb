/*
 * Compares pictures grabbed from real widgets with pictures built straight from the loaded skin,
 * so a painter that takes the wrong frame, size or place shows up as a differing pixel. The widget
 * tests show a form, turn skinning on, check which painter serves a control and then probe pixels
 * where the style or the control says its parts lie. Frames are counted from 1. Turning the skin
 * off must detach the painters and give back the control's own look and colours, so anything to be
 * compared with the plain look has to be recorded before skinning starts.
 */
#include "skinning/SkinScrollBar.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include "bitmap32/BM32_RangeBars.h"
#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/SkinHeader.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

using skintest::Rgb;

// The bar's part against frame Frame of Count of the picture laid over it,
// probed at its corners and middle.
::testing::AssertionResult PartFrom(const QImage& shown, const QRect& part,
                                    const TDataSkinObject& pic, int frame, int count,
                                    bool margins) {
  // The expected picture is built at the part's own size, so that its far corners can be compared
  // as well as its near ones. Pixels that are 0xFF00FF in it are passed over, because that colour
  // is treated as see-through and the ground shows there instead.
  const QImage want =
      BuildNineGrid({0, 0, part.width(), part.height()}, pic.Bitmap,
                    margins ? pic.Margins() : platform::TRect{}, frame, count, pic.Tile == 1, false)
          ->ToImage();
  // Corners only: a thumb's middle carries the grip.
  for (QPoint p : {QPoint(0, 0), QPoint(part.width() - 1, part.height() - 1), QPoint(1, 1),
                   QPoint(part.width() - 2, part.height() - 2)})
    if (Rgb(shown, part.topLeft() + p) != Rgb(want, p) && Rgb(want, p) != 0xFF00FF)
      return ::testing::AssertionFailure()
             << "at " << p.x() << "," << p.y() << " " << std::hex << Rgb(shown, part.topLeft() + p)
             << " not " << Rgb(want, p);
  return ::testing::AssertionSuccess();
}

// Asks the style now in force where it puts a part of the bar. The option is filled by hand
// because QScrollBar keeps initStyleOption protected. Range, value and page step must match the
// bar, or the thumb would be reported at another place or length.
QRect PartRect(QScrollBar& bar, QStyle::SubControl part) {
  QStyleOptionSlider o;
  o.initFrom(&bar);
  o.orientation = bar.orientation();
  o.minimum = bar.minimum();
  o.maximum = bar.maximum();
  o.sliderPosition = o.sliderValue = bar.value();
  o.pageStep = bar.pageStep();
  o.singleStep = bar.singleStep();
  o.upsideDown = false;
  o.subControls = QStyle::SC_All;
  return bar.style()->subControlRect(QStyle::CC_ScrollBar, &o, part, &bar);
}

}  // namespace

TEST(SkinScrollBar, BarsTakeArrowsTrackAndThumbFromTheSkin) {
  // firstArrow is the strip frame of the left or up arrow, and the opposite arrow lies four frames
  // further on: 1 and 5 across, 9 and 13 upright. track is one of four track frames, 1 for an
  // enabled bar and 3 for a disabled one. The arrows of the disabled bar are expected in the same
  // frames as those of the enabled one.
  const struct {
    const char* what;
    Qt::Orientation orientation;
    bool enabled;
    int firstArrow, track;
  } cases[] = {
      {"across", Qt::Horizontal, true, 1, 1},
      {"upright", Qt::Vertical, true, 9, 1},
      {"disabled", Qt::Vertical, false, 9, 3},
  };
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    platform::TForm form;
    form.SetCaption("Scroll");
    form.setGeometry(100, 80, 360, 300);
    form.show();
    skin.On();
    const TSkinDefinition& def = skin.data->Skin();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.what);
      // The bar lives on the stack but has the form as its parent. It must be declared after the
      // form so that it is destroyed first and takes itself off the form's list of children;
      // otherwise the form would delete it.
      QScrollBar bar(c.orientation, &form);
      bar.setRange(0, 100);
      bar.setPageStep(20);
      // A value of 40 out of 0 to 100 leaves track on both sides of the thumb, so the probe near
      // the start of the groove meets track and not thumb.
      bar.setValue(40);
      bar.setEnabled(c.enabled);
      const QSize hint = bar.sizeHint();
      bar.setGeometry(10, 10, c.orientation == Qt::Horizontal ? 200 : hint.width(),
                      c.orientation == Qt::Horizontal ? hint.height() : 200);
      bar.show();
      ASSERT_NE(dynamic_cast<TSkinScrollBar*>(TSkinControl::PainterOf(&bar)), nullptr);
      // The picture's thickness, unless it is more than 2 pixels from the platform's.
      const int platform = dynamic_cast<QProxyStyle&>(*form.style())
                               .baseStyle()
                               ->pixelMetric(QStyle::PM_ScrollBarExtent);
      // The height of the strip is the thickness the skin asks for. With a platform extent of 16,
      // a strip 17 high gives a bar of 17, while one 20 high is 4 away and the bar stays at 16.
      const int own = def.Scrollbar->Bitmap.Height();
      EXPECT_EQ(c.orientation == Qt::Horizontal ? hint.height() : hint.width(),
                std::abs(own - platform) > 2 ? platform : own);
      const QImage shown = bar.grab().toImage();
      EXPECT_TRUE(PartFrom(shown, PartRect(bar, QStyle::SC_ScrollBarSubLine), *def.Scrollbar,
                           c.firstArrow, TSkinScrollBar::StripFrames, false));
      EXPECT_TRUE(PartFrom(shown, PartRect(bar, QStyle::SC_ScrollBarAddLine), *def.Scrollbar,
                           c.firstArrow + 4, TSkinScrollBar::StripFrames, false));
      const TDataSkinObject& track =
          c.orientation == Qt::Horizontal ? *def.HorzScroll : *def.VertScroll;
      const QRect groove = PartRect(bar, QStyle::SC_ScrollBarGroove);
      const QRect thumb = PartRect(bar, QStyle::SC_ScrollBarSlider);
      // The track shows before the thumb; a disabled bar has no thumb.
      const QRect before =
          c.orientation == Qt::Horizontal
              ? QRect(groove.left(), groove.top(), thumb.left() - groove.left(), groove.height())
              : QRect(groove.left(), groove.top(), groove.width(), thumb.top() - groove.top());
      // The track is built over the whole groove and not only the piece before the thumb, because
      // the disabled bar is later probed at the thumb's place and must show track there.
      const QImage trackWant = BuildNineGrid({0, 0, groove.width(), groove.height()}, track.Bitmap,
                                             track.Margins(), c.track, 4, track.Tile == 1, false)
                                   ->ToImage();
      const QPoint inside = before.topLeft() - groove.topLeft() + QPoint(1, 1);
      EXPECT_EQ(Rgb(shown, before.topLeft() + QPoint(1, 1)), Rgb(trackWant, inside));
      const TDataSkinObject& thumbPic =
          c.orientation == Qt::Horizontal ? *def.HorzScrollThumb : *def.VertScrollThumb;
      if (c.enabled)
        EXPECT_TRUE(PartFrom(shown, thumb, thumbPic, 1, thumbPic.Frame, true));
      else
        EXPECT_EQ(Rgb(shown, thumb.topLeft() + QPoint(1, 1)),
                  Rgb(trackWant, thumb.topLeft() - groove.topLeft() + QPoint(1, 1)));
    }
    // A memo's own bars get painters; its border is one shadow line round one face line.
    QPlainTextEdit memo(&form);
    memo.setPlainText(QString("line\n").repeated(80));
    memo.setGeometry(10, 10, 200, 120);
    memo.show();
    QScrollBar* bar = memo.verticalScrollBar();
    ASSERT_NE(dynamic_cast<TSkinScrollArea*>(TSkinControl::PainterOf(&memo)), nullptr);
    ASSERT_NE(dynamic_cast<TSkinScrollBar*>(TSkinControl::PainterOf(bar)), nullptr);
    const QImage shown = memo.grab().toImage();
    // Row 60 is half way down the memo, clear of the corners, so columns 0 and 1 cross just the
    // two border lines of the left side.
    EXPECT_EQ(Rgb(shown, {0, 60}), ToQColor(def.Colors[csButtonShadow]).rgb() & 0xFFFFFF);
    EXPECT_EQ(Rgb(shown, {1, 60}), ToQColor(def.Colors[csButtonFace]).rgb() & 0xFFFFFF);
    skin.Off();
    EXPECT_EQ(TSkinControl::AttachedPainterOf(bar), nullptr);
  }
}

TEST(SkinScrollBar, GaugeBarsTakeArrowsTrackAndThumbFromTheSkin) {
  const struct {
    const char* what;
    bm32::TScrollBarKind kind;
    bool enabled;
    int firstArrow, track;
  } cases[] = {
      {"across", bm32::sbHorizontal, true, 1, 1},
      {"upright", bm32::sbVertical, true, 9, 1},
      {"disabled", bm32::sbHorizontal, false, 1, 3},
  };
  for (int index = 0; index < 4; ++index) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.what);
      ManagedSkin skin(index);
      platform::TForm form;
      form.SetCaption("Gauges");
      form.setGeometry(100, 80, 360, 300);
      bm32::TGaugeBar bar(&form);
      bar.SetKind(c.kind);
      bar.SetPosition(40);
      bar.SetHandleSize(60);  // long enough that the grip leaves the thumb's ends
      bar.setEnabled(c.enabled);
      const bool across = c.kind == bm32::sbHorizontal;
      bar.setGeometry(10, 10, across ? 200 : 18, across ? 18 : 200);
      form.show();
      // The plain picture has to be taken while skinning is still off. At the end of the case the
      // bar must match it in full, which shows that the painter left nothing behind.
      const QImage plain = bar.grab().toImage();
      skin.On();
      ASSERT_NE(dynamic_cast<TSkinScrollBarParts*>(TSkinControl::PainterOf(&bar)), nullptr);
      const TSkinDefinition& def = skin.data->Skin();
      const QImage shown = bar.grab().toImage();
      // Zones are inside the one-pixel border.
      const auto zone = [&](int z) {
        // The bar counts its rectangles from inside the border, but the grabbed picture includes
        // the border, so the origin moves by one and the size stays. A rectangle from 0, 0 to 16,
        // 16 becomes 16 by 16 pixels at 1, 1.
        const platform::TRect r = bar.GetZoneRect(z);
        return QRect(r.Left + 1, r.Top + 1, r.Right - r.Left, r.Bottom - r.Top);
      };
      EXPECT_TRUE(PartFrom(shown, zone(bm32::zBtnPrev), *def.Scrollbar, c.firstArrow,
                           TSkinScrollBar::StripFrames, false));
      EXPECT_TRUE(PartFrom(shown, zone(bm32::zBtnNext), *def.Scrollbar, c.firstArrow + 4,
                           TSkinScrollBar::StripFrames, false));
      const TDataSkinObject& track = across ? *def.HorzScroll : *def.VertScroll;
      const QRect before = zone(bm32::zTrackPrev);
      // Here the piece of track before the thumb is a zone of its own, so the expected picture
      // takes the size of that zone and not of the whole track.
      const QImage trackWant = BuildNineGrid({0, 0, before.width(), before.height()}, track.Bitmap,
                                             track.Margins(), c.track, 4, track.Tile == 1, false)
                                   ->ToImage();
      EXPECT_EQ(Rgb(shown, before.topLeft() + QPoint(1, 1)), Rgb(trackWant, {1, 1}));
      if (c.enabled) {
        const platform::TRect h = bar.GetHandleRect();
        const QRect thumb(h.Left + 1, h.Top + 1, h.Right - h.Left, h.Bottom - h.Top);
        const TDataSkinObject& pic = across ? *def.HorzScrollThumb : *def.VertScrollThumb;
        EXPECT_TRUE(PartFrom(shown, thumb, pic, 1, pic.Frame, true));
      }
      skin.Off();
      EXPECT_EQ(TSkinControl::AttachedPainterOf(&bar), nullptr);
      EXPECT_EQ(bar.grab().toImage(), plain);
    }
  }
}

TEST(SkinScrollBar, OurSkinsArrowsPointTowardsTheirEnds) {
  // Frames 1, 5, 9 and 13 of the strip are the left, right, up and down
  // arrows: each has more of its arrow head on the side away from its point.
  const struct {
    int frame;
    bool vertical, pointsBack;  // towards the left or the top
  } arrows[] = {{1, false, true}, {5, false, false}, {9, true, true}, {13, true, false}};
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    const TDataSkinObject& strip = *skin.data->Skin().Scrollbar;
    for (const auto& a : arrows) {
      SCOPED_TRACE(std::to_string(index) + " frame " + std::to_string(a.frame));
      const QImage f =
          BuildNineGrid({0, 0, strip.Bitmap.Height(), strip.Bitmap.Height()}, strip.Bitmap, {},
                        a.frame, TSkinScrollBar::StripFrames, false, false)
              ->ToImage();
      const QPoint centre(f.width() / 2, f.height() / 2);
      // The colour at the centre is taken as the arrow's. Pixels of that colour are counted on
      // either side of the centre, leaving out the centre line itself and a rim of two pixels,
      // where the edge of the button could have the same colour.
      const QRgb ink = Rgb(f, centre);
      int before = 0, after = 0;
      for (int y = 2; y < f.height() - 2; ++y)
        for (int x = 2; x < f.width() - 2; ++x) {
          if (Rgb(f, {x, y}) != ink) continue;
          const int along = a.vertical ? y - centre.y() : x - centre.x();
          // Each comparison adds 1 or 0. A left arrow widens to the right of its point, so counts
          // of 6 before and 14 after give 6 < 14, which agrees with pointsBack; a right arrow
          // gives the reverse.
          before += along < 0;
          after += along > 0;
        }
      EXPECT_EQ(before < after, a.pointsBack) << before << " before, " << after << " after";
    }
  }
}

TEST(SkinScrollBar, AFixedColourIsTheSkinsFaceWhileSkinnedAndTheControlsOwnAfter) {
  // Controls of another family keep the colour of a grid's fixed cells in
  // an integer property; one of another kind is no such colour.
  ManagedSkin skin(0);
  platform::TForm form;
  form.SetCaption("Grids");
  form.setGeometry(100, 80, 360, 300);
  auto* layout = new QVBoxLayout(&form);
  auto* memo = new QPlainTextEdit(&form);      // served by the scroll-bar painter
  auto* grid = new QTableWidget(4, 4, &form);  // by the list painter
  auto* other = new QPlainTextEdit(&form);
  const int own = 0x123456;
  memo->setProperty("FixedColor", own);
  grid->setProperty("FixedColor", own);
  // This memo is of the same class as the first, so the kind of value in the property is what
  // decides whether the colour is replaced.
  other->setProperty("FixedColor", QStringLiteral("clBtnFace"));
  for (QWidget* w :
       {static_cast<QWidget*>(memo), static_cast<QWidget*>(grid), static_cast<QWidget*>(other)})
    layout->addWidget(w);
  form.show();
  skin.On();
  ASSERT_NE(dynamic_cast<TSkinScrollArea*>(TSkinControl::PainterOf(memo)), nullptr);
  ASSERT_NE(dynamic_cast<TSkinListView*>(TSkinControl::PainterOf(grid)), nullptr);
  // The property is compared with the skin's colour number as stored, without turning it into a
  // QColor, because the controls hold the same kind of integer.
  const int face0 = skin.data->Skin().Colors[csButtonFace];
  for (QWidget* w : {static_cast<QWidget*>(memo), static_cast<QWidget*>(grid)})
    EXPECT_EQ(w->property("FixedColor").toInt(), face0);
  EXPECT_EQ(other->property("FixedColor").toString(), QStringLiteral("clBtnFace"));

  // Another skin gives its face; off, the controls have their own colour.
  skin.data->LoadSkinFromStore(skin.store, 3);
  // The test calls the manager's tick itself, so it need not wait for a running timer before it
  // reads the new colour.
  skin.Manager().TimerTick();
  const int face3 = skin.data->Skin().Colors[csButtonFace];
  // If both skins had the same face, a property still holding the first skin's colour would pass
  // the next check unnoticed.
  ASSERT_NE(face3, face0);
  for (QWidget* w : {static_cast<QWidget*>(memo), static_cast<QWidget*>(grid)})
    EXPECT_EQ(w->property("FixedColor").toInt(), face3);
  skin.Off();
  // The colour to give back is the one from before the first skin. If the change of skin had saved
  // the property afresh, face0 would turn up here in place of own.
  for (QWidget* w : {static_cast<QWidget*>(memo), static_cast<QWidget*>(grid)})
    EXPECT_EQ(w->property("FixedColor").toInt(), own);
}

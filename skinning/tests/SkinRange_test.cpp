/*
 * Checks progress bars and sliders against the skin's pictures. Widgets are made on a shown form
 * with the skin on, grabbed, and sampled at a few points against nine-grids built by Expected() or
 * against the raw channel picture. The arithmetic for a bar's filled length is also tested by
 * itself, and a bar without a range must be left to the base style.
 */
#include "skinning/SkinRange.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>

#include "skinning/SkinData.h"
#include "skinning/SkinForm_Draw.h"
#include "skinning/tests/ManagedSkin.h"
#include "skinning/tests/SkinTestUtil.h"

using namespace skinning;
using skintest::ManagedSkin;

namespace {

using skintest::Rgb;

// Frame Frame of Count of the object laid over Size as a nine-grid.
QImage Expected(const TDataSkinObject& object, QSize size, int frame, int count) {
  return BuildNineGrid({0, 0, size.width(), size.height()}, object.Bitmap, object.Margins(), frame,
                       count, object.Tile == 1, false)
      ->ToImage();
}

// The form is shown at once, so a widget added later needs its own show(). A child widget on the
// stack must be declared after this object: it is then destroyed first, where otherwise the form
// would try to delete it.
struct Form {
  std::unique_ptr<platform::TForm> form = std::make_unique<platform::TForm>();
  Form() {
    form->SetCaption("Range");
    form->setGeometry(100, 80, 320, 260);
    form->show();
  }
};

}  // namespace

// The filled length is the bar's 120 pixels times the value's share of the range. For 20..120 at
// 70 that is 120 * 50 / 100 = 60.
TEST(SkinRange, ProgressBarsAreDrawnFromTheSkinsBarPicture) {
  const struct {
    const char* what;
    Qt::Orientation orientation;
    int low, high, value;
    int filled;  // of the bar's length
  } cases[] = {
      {"empty", Qt::Horizontal, 0, 100, 0, 0},
      {"half of 20..120", Qt::Horizontal, 20, 120, 70, 60},
      {"full", Qt::Horizontal, 0, 10, 10, 120},
      {"vertical half fills from the bottom", Qt::Vertical, 0, 100, 50, 60},
  };
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    Form f;
    skin.On();
    const TDataSkinBorder& bar = *skin.data->Skin().Progress;
    // The expected pictures below are built for bars of style 0, so another style has to stop the
    // test here.
    ASSERT_EQ(bar.Style, 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.what);
      QProgressBar progress(f.form.get());
      progress.setTextVisible(false);
      progress.setOrientation(c.orientation);
      progress.setRange(c.low, c.high);
      progress.setValue(c.value);
      // Either way the bar is 120 long and 24 thick, so one filled length serves both
      // orientations.
      progress.setGeometry(10, 10, c.orientation == Qt::Horizontal ? 120 : 24,
                           c.orientation == Qt::Horizontal ? 24 : 120);
      progress.show();
      ASSERT_NE(dynamic_cast<TSkinProgress*>(TSkinControl::PainterOf(&progress)), nullptr);
      // An upright bar's grab is turned a quarter clockwise below, which takes its bottom edge to
      // the left and makes 24 by 120 into 120 by 24.
      QImage shown = progress.grab().toImage();
      // Compared lying, the filled part on the left.
      if (c.orientation == Qt::Vertical) shown = shown.transformed(QTransform().rotate(90));
      const QImage empty = Expected(bar, shown.size(), 1, 2);
      // The filled part is a nine-grid of its own width, not a cut from a full-length one, so its
      // right border falls at c.filled - 1. For an empty bar it has no width, and no point below
      // reads it.
      const QImage full = Expected(bar, {c.filled, shown.height()}, 2, 2);
      const int h = shown.height();
      for (QPoint p : {QPoint(0, 0), QPoint(1, h / 2), QPoint(c.filled / 2, h - 1),
                       QPoint(c.filled - 1, 1), QPoint(c.filled, h / 2), QPoint(119, h - 2)}) {
        // An empty bar gives a point at x = -1 and a full one a point at x = 120, both outside the
        // picture.
        if (p.x() < 0 || p.x() >= shown.width()) continue;
        const bool inFilled = p.x() < c.filled;
        const QRgb want = inFilled ? Rgb(full, p) : Rgb(empty, p);
        EXPECT_EQ(Rgb(shown, p), want) << p.x() << "," << p.y() << " filled " << inFilled;
      }
    }
    skin.Off();
  }
}

// A bar of no range (work going on without a measure) runs in the base
// style: drawn from the skin's pictures it would stand empty.
TEST(SkinRange, ABarWithoutARangeIsLeftToTheBaseStyle) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    ManagedSkin skin(index);
    Form f;
    skin.On();
    QProgressBar progress(f.form.get());
    progress.setTextVisible(false);
    progress.setRange(0, 0);
    progress.setGeometry(10, 10, 120, 24);
    progress.show();
    TSkinControl* painter = TSkinControl::PainterOf(&progress);
    ASSERT_NE(dynamic_cast<TSkinProgress*>(painter), nullptr);
    // The option is filled by hand and passed straight to the painter, because its return value
    // tells who draws the bar, which a grab would not show.
    QStyleOptionProgressBar option;
    option.initFrom(&progress);
    option.minimum = option.maximum = option.progress = 0;
    QImage image(120, 24, QImage::Format_RGB32);
    QPainter p(&image);
    EXPECT_FALSE(painter->DrawControl(QStyle::CE_ProgressBar, option, p, *progress.style()));
    // Ranged again, the skin draws it.
    option.maximum = 100;
    EXPECT_TRUE(painter->DrawControl(QStyle::CE_ProgressBar, option, p, *progress.style()));
    p.end();
    skin.Off();
  }
}

// Arguments are the bar's length, the low and high ends and the value. The low end is subtracted
// first, so -50..50 at 0 gives 100 * 50 / 100 = 50, and a value of 250 in 0..100 is held to the
// full 100.
TEST(SkinRange, FilledWidthKeepsToTheBar) {
  EXPECT_EQ(TSkinProgress::FilledWidth(100, 20, 120, 70), 50);
  EXPECT_EQ(TSkinProgress::FilledWidth(100, 0, 100, 0), 0);
  EXPECT_EQ(TSkinProgress::FilledWidth(100, 0, 100, 250), 100);
  // An empty range fills nothing instead of dividing by zero.
  EXPECT_EQ(TSkinProgress::FilledWidth(100, 5, 5, 5), 0);
  EXPECT_EQ(TSkinProgress::FilledWidth(100, -50, 50, 0), 50);
}

// The thumb is checked where the style reports it and the channel at its far end. At 3 of 10 the
// thumb stands nearer the left end, or the bottom when upright, yet well clear of the end that is
// sampled.
TEST(SkinRange, TrackBarsTakeChannelAndThumbFromTheSkin) {
  for (int index = 0; index < 4; ++index) {
    ManagedSkin skin(index);
    Form f;
    skin.On();
    const TSkinDefinition& def = skin.data->Skin();
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
      SCOPED_TRACE(std::to_string(index) + (o == Qt::Horizontal ? " across" : " upright"));
      QSlider slider(o, f.form.get());
      slider.setRange(0, 10);
      slider.setValue(3);
      slider.setGeometry(10, 10, o == Qt::Horizontal ? 200 : 30, o == Qt::Horizontal ? 30 : 200);
      slider.show();
      ASSERT_NE(dynamic_cast<TSkinTrackBar*>(TSkinControl::PainterOf(&slider)), nullptr);
      const QImage shown = slider.grab().toImage();
      QStyleOptionSlider option;
      option.initFrom(&slider);
      option.orientation = o;
      option.minimum = 0;
      option.maximum = 10;
      // The option has to repeat the slider's own range and value, or the style would report a
      // thumb rectangle other than the one drawn.
      option.sliderPosition = option.sliderValue = 3;
      option.subControls = QStyle::SC_All;
      option.upsideDown = o == Qt::Vertical;  // an upright slider's minimum is at the bottom
      const QRect thumb = slider.style()->subControlRect(QStyle::CC_Slider, &option,
                                                         QStyle::SC_SliderHandle, &slider);
      ASSERT_FALSE(thumb.isEmpty());
      const TDataSkinObject& pic =
          o == Qt::Horizontal ? *def.TrackbarThumbHorz : *def.TrackbarThumbVert;
      const QImage want =
          Expected(pic, thumb.size(), TSkinTrackBar::ThumbFrame, TSkinTrackBar::ThumbFrames);
      for (QPoint p :
           {QPoint(0, 0), QPoint(thumb.width() / 2, 1),
            QPoint(thumb.width() - 1, thumb.height() - 1), QPoint(1, thumb.height() / 2)})
        EXPECT_EQ(Rgb(shown, thumb.topLeft() + p), Rgb(want, p)) << p.x() << "," << p.y();
      // The channel's end, well away from the thumb, is the channel picture's.
      const QRect groove = slider.style()->subControlRect(QStyle::CC_Slider, &option,
                                                          QStyle::SC_SliderGroove, &slider);
      const TDataSkinObject& track = o == Qt::Horizontal ? *def.Track : *def.TrackVert;
      const QImage channel = track.Bitmap.ToImage();
      // The channel picture is centred across the groove: one 10 high in a groove of 30 starts 10
      // down. When the picture is thicker than the groove, the max() keeps the sample on the
      // groove's first row or column.
      const QPoint end =
          o == Qt::Horizontal
              ? QPoint(groove.right(),
                       groove.top() + std::max(0, (groove.height() - channel.height()) / 2))
              : QPoint(groove.left() + std::max(0, (groove.width() - channel.width()) / 2),
                       groove.bottom());
      // The last column of the lying picture, or the last row of the upright one, is expected at
      // the very end of the groove.
      const QPoint inPicture =
          o == Qt::Horizontal ? QPoint(channel.width() - 1, 0) : QPoint(0, channel.height() - 1);
      EXPECT_EQ(Rgb(shown, end), Rgb(channel, inPicture));
    }
    skin.Off();
  }
}

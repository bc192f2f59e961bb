/*
 * Draws a slider's channel and thumb and a whole progress bar from the skin's pictures, each
 * method returning false where the base style should paint instead. The slider takes its
 * rectangles from the base style and puts pictures into them, so its geometry stays the
 * platform's. The progress bar goes another way: FilledWidth turns the position into pixels,
 * DrawBar paints a lying bar into an image of its own, and DrawControl turns or mirrors that image
 * before it reaches the widget.
 */
#include "skinning/SkinRange.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>
#include <QTransform>
#include <algorithm>

#include "skinning/SkinData.h"

namespace skinning {

namespace {

// Left, middle (stretched) and right slices of the picture across Rect at
// the picture's own height, centred when it is lower than the rectangle;
// with Vertical the same from top to bottom.
void DrawChannel(QPainter& painter, const QRect& rect, const TDataSkinObject& object,
                 bool vertical) {
  const QImage image = object.Bitmap.ToImage();
  const int w = image.width(), h = image.height();
  if (vertical) {
    // A narrower picture is centred: 8 pixels wide in a rectangle of 20, it starts 6 from the
    // left. A wider one starts at the left edge and reaches past the right one.
    const int x = w < rect.width() ? rect.left() + (rect.width() - w) / 2 : rect.left();
    // The second slice gets at most what the first leaves, so the two never share source rows:
    // heights of 6 and 6 in a picture 10 high become 6 and 4.
    const int t = std::min(object.TopHeight, h), b = std::min(object.BottomHeight, h - t);
    painter.drawImage(QRect(x, rect.top(), w, t), image, QRect(0, 0, w, t));
    painter.drawImage(QRect(x, rect.top() + t, w, rect.height() - t - b), image,
                      QRect(0, t, w, h - t - b));
    // QRect::bottom() is the last row inside the rectangle, so the 1 is added back to make the
    // slice end flush with it.
    painter.drawImage(QRect(x, rect.bottom() + 1 - b, w, b), image, QRect(0, h - b, w, b));
    return;
  }
  const int y = h < rect.height() ? rect.top() + (rect.height() - h) / 2 : rect.top();
  const int l = std::min(object.LeftWidth, w), r = std::min(object.RightWidth, w - l);
  painter.drawImage(QRect(rect.left(), y, l, h), image, QRect(0, 0, l, h));
  painter.drawImage(QRect(rect.left() + l, y, rect.width() - l - r, h), image,
                    QRect(l, 0, w - l - r, h));
  painter.drawImage(QRect(rect.right() + 1 - r, y, r, h), image, QRect(w - r, 0, r, h));
}

}  // namespace

bool TSkinTrackBar::DrawComplexControl(QStyle::ComplexControl control,
                                       const QStyleOptionComplex& option, QPainter& painter,
                                       const QStyle& base) {
  const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(&option);
  if (control != QStyle::CC_Slider || !slider) return false;
  const TSkinDefinition& skin = Skin();
  const bool vertical = slider->orientation == Qt::Vertical;
  // Tick marks are the control's own.
  QStyleOptionSlider ticks = *slider;
  // Only the tick marks are left in the copy, so the base style paints neither its groove nor its
  // handle. They come first, which lets the channel and thumb lie over them.
  ticks.subControls = slider->subControls & QStyle::SC_SliderTickmarks;
  if (ticks.subControls) base.drawComplexControl(control, &ticks, &painter, Control());
  if (slider->subControls & QStyle::SC_SliderGroove) {
    const QRect channel = base.subControlRect(control, slider, QStyle::SC_SliderGroove, Control());
    if (vertical && skin.TrackVert && !skin.TrackVert->Bitmap.Empty())
      DrawChannel(painter, channel, *skin.TrackVert, true);
    else if (skin.Track && !skin.Track->Bitmap.Empty())
      DrawChannel(painter, channel, *skin.Track, false);
  }
  if (slider->subControls & QStyle::SC_SliderHandle) {
    const QRect thumb = base.subControlRect(control, slider, QStyle::SC_SliderHandle, Control());
    const TDataSkinObject* picture = nullptr;
    // A vertical slider without a usable picture of its own takes the horizontal thumb; with
    // neither, a plain outlined box keeps the thumb visible.
    if (vertical && skin.TrackbarThumbVert && !skin.TrackbarThumbVert->Bitmap.Empty())
      picture = skin.TrackbarThumbVert.get();
    else if (skin.TrackbarThumbHorz && !skin.TrackbarThumbHorz->Bitmap.Empty())
      picture = skin.TrackbarThumbHorz.get();
    if (picture) {
      DrawSkinFrame(painter, thumb, picture->Bitmap, {}, ThumbFrames, ThumbFrame, false, true);
    } else {
      painter.save();
      painter.setPen(SkinColor(skin, csButtonShadow, Qt::darkGray));
      painter.setBrush(Qt::white);
      // A one-pixel pen makes drawRect cover one pixel more each way than the rectangle's size,
      // hence the reduction.
      painter.drawRect(thumb.adjusted(0, 0, -1, -1));
      painter.restore();
    }
  }
  return true;
}

int TSkinProgress::FilledWidth(int width, int low, int high, int position) {
  // Leaving here for an empty or reversed range also keeps the division below from meeting zero.
  if (high <= low || position <= low) return 0;
  // The position is capped at High, and the sums run in 64 bits so that a wide range cannot
  // overflow. Width 200, range 0 to 50 and position 20 give 200 * 20 / 50 = 80.
  const qint64 filled =
      qint64(width) * (std::min(position, high) - qint64(low)) / (qint64(high) - low);
  return static_cast<int>(filled);
}

QImage TSkinProgress::DrawBar(const TSkinDefinition& skin, QSize size, int filled) {
  const TDataSkinBorder* bar = skin.Progress.get();
  // The null image makes DrawControl hand the bar to the base style. It is also returned for an
  // empty size and for a chunked bar whose chunk picture is missing.
  if (!bar || bar->Bitmap.Empty() || size.isEmpty()) return {};
  const TDataSkinObject* chunk = skin.ProgressChunk.get();
  const bool chunks = bar->Style == 1;
  if (chunks && (!chunk || chunk->Bitmap.Empty())) return {};
  QImage image(size, QImage::Format_RGB32);
  image.fill(SkinColor(skin, csButtonFace, Qt::lightGray));
  QPainter p(&image);
  const QRect whole(QPoint(0, 0), size);
  const platform::TRect margins = bar->Margins();
  // Here the bar picture holds two frames: the first is the empty bar over the whole length, the
  // second the full one, laid over the filled part.
  if (!chunks) {
    DrawSkinFrame(p, whole, bar->Bitmap, margins, 2, 1, bar->Tile == 1, true);
    if (filled > 0)
      DrawSkinFrame(p, QRect(0, 0, filled, size.height()), bar->Bitmap, margins, 2, 2,
                    bar->Tile == 1, true);
    return image;
  }
  DrawSkinFrame(p, whole, bar->Bitmap, margins, 1, 1, false, true);
  if (filled <= 0) return image;
  const QImage piece = chunk->Bitmap.ToImage();
  if (chunk->Tile == 1) {
    // Whole chunks side by side from the chunk's left margin on.
    const int offset = (size.height() - piece.height()) / 2;
    p.save();
    // The clip cuts the last chunk at the filled width. With 50 filled and chunks of 12, five are
    // drawn, at 0, 12, 24, 36 and 48, and the fifth shows 2 pixels.
    p.setClipRect(QRect(chunk->LeftWidth + 2, offset, filled, piece.height()));
    // The step is at least 1, as a picture of no width would keep the loop from ending.
    for (int x = 0; x <= filled; x += std::max(1, piece.width()))
      DrawSkinFrame(p, QRect(chunk->LeftWidth + 2 + x, offset, piece.width(), piece.height()),
                    chunk->Bitmap, {}, 1, 1, false, true);
    p.restore();
  } else {
    // The piece starts 2 pixels in and is 2 shorter than the filled width, so its right end falls
    // on that width: 50 filled covers 2 to 50.
    DrawSkinFrame(p, QRect(2, 2, filled - 2, size.height() - 4), chunk->Bitmap,
                  {chunk->LeftWidth, 0, chunk->RightWidth, 0}, 1, 1, false, true);
  }
  return image;
}

bool TSkinProgress::DrawControl(QStyle::ControlElement element, const QStyleOption& option,
                                QPainter& painter, const QStyle& base) {
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(&option);
  if (element != QStyle::CE_ProgressBar || !bar) return false;
  // A bar without a range tells that work goes on without saying how far:
  // the skin's pictures hold no such bar, and drawn from them it would stand
  // empty, so the base style draws it, running to and fro.
  if (bar->minimum == 0 && bar->maximum == 0) return false;
  const bool vertical = !(bar->state & QStyle::State_Horizontal);
  const QRect r = bar->rect;
  // A vertical bar is drawn lying and turned so that it fills from the bottom.
  const QSize lying = vertical ? r.size().transposed() : r.size();
  int filled = FilledWidth(lying.width(), bar->minimum, bar->maximum, bar->progress);
  QImage image = DrawBar(Skin(), lying, filled);
  if (image.isNull()) return false;
  // Turning by -90 degrees brings the lying bar's left end, where filling starts, to the bottom.
  if (vertical)
    image = image.transformed(QTransform().rotate(-90));
  else if (bar->invertedAppearance)
    image = image.mirrored(true, false);
  painter.drawImage(r.topLeft(), image);
  // The label is drawn after the image, which would otherwise cover it.
  if (bar->textVisible && !vertical)
    base.drawControl(QStyle::CE_ProgressBarLabel, bar, &painter, Control());
  return true;
}

}  // namespace skinning

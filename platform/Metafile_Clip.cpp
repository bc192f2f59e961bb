// What the metafile players paint through the painter, within a clip the
// file chose. The painter is given a rectangle at most: a clip of many
// rectangles given to it whole is made a path and filled row by row each
// time it is set, which a small file setting it again and again before
// each line could make take minutes. The players keep the clip themselves
// and apply it where they lay pixels; what the painter still paints (thin
// lines, text, bitmaps drawn over the picture, boxes) it paints within
// each rectangle of the clip that meets it, or, where that is cheaper, a
// band of rows at a time, what the clip keeps out of the band put back
// after.
#include <algorithm>

#include "platform/Metafile_p.h"

namespace platform::metafile {

namespace {

// The most pixels of a band painted at a time and put back where the clip
// keeps them out.
constexpr int64_t kBandPixels = int64_t{1} << 20;

// Calls Each(rect) for the rectangles of Clip that meet Box, band by band,
// each band's found by halving; gives the bands looked at.
template <class Each>
int64_t Meeting(const QRegion& clip, const QRect& box, Each each) {
  const QRect* end = clip.end();
  const QRect* at = std::partition_point(clip.begin(), end,
                                         [&](const QRect& r) { return r.bottom() < box.top(); });
  int64_t bands = 0;
  while (at != end && at->top() <= box.bottom()) {
    const int top = at->top();
    const QRect* bandEnd =
        std::partition_point(at, end, [&](const QRect& r) { return r.top() == top; });
    const QRect* r =
        std::partition_point(at, bandEnd, [&](const QRect& q) { return q.right() < box.left(); });
    for (; r != bandEnd && r->left() <= box.right(); ++r) each(*r);
    ++bands;
    at = bandEnd;
  }
  return bands;
}

}  // namespace

void PaintThrough(QPainter& painter, QImage& image, const QRegion* clip, const QRect& box,
                  int64_t pass, const std::function<void(int64_t)>& work,
                  const std::function<void()>& paint) {
  if (!clip) {
    painter.setClipping(false);
    paint();
    return;
  }
  const QRect area = box & clip->boundingRect() & image.rect();
  if (area.isEmpty()) return;
  const QTransform t = painter.worldTransform();
  const auto clipTo = [&](const QRect& rect) {
    painter.resetTransform();
    painter.setClipRect(rect);
    painter.setWorldTransform(t);
  };
  if (clip->rectCount() == 1) {
    clipTo(area);
    paint();
    painter.setClipping(false);
    return;
  }
  int64_t rects = 0;
  work(Meeting(*clip, area, [&](const QRect&) { ++rects; }) * kClipRectWork);
  const int64_t once = kClipPassWork + pass;
  const int rows = int(std::clamp<int64_t>(kBandPixels / area.width(), 1, area.height()));
  const int64_t bands = (area.height() + rows - 1) / rows;
  // A band costs its painting, and its pixels twice (kept, then put back
  // where the clip keeps them out).
  if (rects * once <= bands * once + 2 * int64_t(area.width()) * area.height()) {
    Meeting(*clip, area, [&](const QRect& r) {
      work(once);
      clipTo(r & area);
      paint();
    });
    painter.setClipping(false);
    return;
  }
  TClipRows shows(clip, area);
  for (int top = area.top(); top <= area.bottom(); top += rows) {
    const QRect band(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top));
    work(once + 2 * int64_t(band.width()) * band.height());
    const QImage kept = image.copy(band);
    if (kept.isNull()) throw EOutOfMemory();
    clipTo(band);
    paint();
    int64_t looked = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
      const QRgb* was =
          reinterpret_cast<const QRgb*>(kept.constScanLine(y - band.top())) - band.left();
      QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      int from = band.left();
      looked += shows.Each(y, band.left(), band.right() + 1, [&](int a, int b) {
        std::copy(was + from, was + a, out + from);
        from = b;
      });
      std::copy(was + from, was + band.right() + 1, out + from);
    }
    work(looked);
  }
  painter.setClipping(false);
}

}  // namespace platform::metafile

// Flood fills of the metafile players: the area is found on the pixels drawn
// so far, then painted with the brush through the painter, so the clip and
// the brush's pattern apply as they do to any other fill.
#include <QRect>
#include <algorithm>
#include <vector>

#include "platform/Metafile_p.h"

namespace platform::metafile {

int64_t FloodFill(QPainter& painter, const QImage& image, QPointF at, QColor colour, bool surface,
                  const QBrush& brush) {
  const int w = image.width(), h = image.height();
  // Tested before the point becomes whole pixels, which a far point would not fit.
  if (!(at.x() >= 0 && at.y() >= 0 && at.x() < w && at.y() < h) || brush.style() == Qt::NoBrush)
    return 0;
  const int x = int(at.x()), y = int(at.y());
  const QRgb key = colour.rgb() & 0xFFFFFF;
  // Rows found from the picture's start: a call for each pixel's row costs
  // more than its test.
  const uchar* bits = image.constBits();
  const qsizetype stride = image.bytesPerLine();
  auto inside = [&](QRgb p) { return surface == ((p & 0xFFFFFF) == key); };
  if (!inside(reinterpret_cast<const QRgb*>(bits + y * stride)[x])) return 0;
  std::vector<uint8_t> filled(size_t(w) * h, 0);
  int64_t area = 0;
  int left = x, right = x, top = y, bottom = y;
  // Runs of a row are filled whole. A run waiting to be looked at is a
  // stretch of a row filled already, and the side (the row above or below
  // it) on which to look for more: the rest of that row is searched only
  // where it leaks past the run's ends, so a pixel is looked at about twice
  // however the area winds.
  struct TSpan {
    int y, x1, x2, dy;
  };
  std::vector<TSpan> spans;
  auto push = [&](int py, int x1, int x2, int dy) {
    if (py + dy >= 0 && py + dy < h) spans.push_back({py, x1, x2, dy});
  };
  push(y, x, x, 1);
  push(y + 1, x, x, -1);
  while (!spans.empty()) {
    const TSpan s = spans.back();
    spans.pop_back();
    const int py = s.y + s.dy, x1 = s.x1, x2 = s.x2, dy = s.dy;
    uint8_t* row = filled.data() + size_t(py) * w;
    const auto* pixels = reinterpret_cast<const QRgb*>(bits + py * stride);
    auto open = [&](int px) { return !row[px] && inside(pixels[px]); };
    // A run filled from L up to PX (excluded).
    auto filledRun = [&](int l, int px) {
      area += px - l;
      left = std::min(left, l), right = std::max(right, px - 1);
      top = std::min(top, py), bottom = std::max(bottom, py);
      push(py, l, px - 1, dy);
      if (px > x2 + 1) push(py, x2 + 1, px - 1, -dy);
    };
    int px = x1;
    for (; px >= 0 && open(px); --px) row[px] = 1;
    int l = px + 1;
    if (px < x1) {
      if (l < x1) push(py, l, x1 - 1, -dy);
      for (px = x1 + 1; px < w && open(px); ++px) row[px] = 1;
      filledRun(l, px);
    }
    for (;;) {
      for (++px; px <= x2 && !open(px); ++px) {
      }
      if (px > x2) break;
      for (l = px; px < w && open(px); ++px) row[px] = 1;
      filledRun(l, px);
    }
  }
  // The brush over the area's box, kept only where the area is, a band of
  // rows at a time.
  const QRect box(left, top, right - left + 1, bottom - top + 1);
  const int bandRows = std::clamp((1 << 16) / box.width(), 1, box.height());
  QImage paint(box.width(), bandRows, QImage::Format_ARGB32_Premultiplied);
  painter.save();
  painter.resetTransform();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (int bandTop = top; bandTop <= bottom; bandTop += bandRows) {
    const int rows = std::min(bandRows, bottom + 1 - bandTop);
    paint.fill(Qt::transparent);
    {
      QPainter p(&paint);
      p.setBrushOrigin(-left, -bandTop);
      p.fillRect(QRect(0, 0, box.width(), rows), brush);
    }
    for (int py = 0; py < rows; ++py) {
      const uint8_t* m = filled.data() + size_t(bandTop + py) * w + left;
      QRgb* out = reinterpret_cast<QRgb*>(paint.scanLine(py));
      for (int px = 0; px < box.width(); ++px)
        if (!m[px]) out[px] = 0;
    }
    painter.drawImage(QPoint(left, bandTop), paint, QRect(0, 0, box.width(), rows));
  }
  painter.restore();
  return area;
}

}  // namespace platform::metafile

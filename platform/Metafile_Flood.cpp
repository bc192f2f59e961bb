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
  auto inside = [&](int px, int py) {
    const bool same =
        (reinterpret_cast<const QRgb*>(image.constScanLine(py))[px] & 0xFFFFFF) == key;
    return surface ? same : !same;
  };
  if (!inside(x, y)) return 0;
  std::vector<uint8_t> filled(size_t(w) * h, 0);
  int64_t area = 0;
  // Runs of a row are filled whole; the rows above and below are searched
  // for new runs along each one.
  std::vector<QPoint> seeds{{x, y}};
  int left = x, right = x, top = y, bottom = y;
  while (!seeds.empty()) {
    const QPoint s = seeds.back();
    seeds.pop_back();
    uint8_t* row = filled.data() + size_t(s.y()) * w;
    if (row[s.x()] || !inside(s.x(), s.y())) continue;
    int a = s.x(), b = s.x();
    while (a > 0 && !row[a - 1] && inside(a - 1, s.y())) --a;
    while (b < w - 1 && !row[b + 1] && inside(b + 1, s.y())) ++b;
    std::fill(row + a, row + b + 1, uint8_t{1});
    area += b - a + 1;
    left = std::min(left, a), right = std::max(right, b);
    top = std::min(top, s.y()), bottom = std::max(bottom, s.y());
    for (int ny : {s.y() - 1, s.y() + 1}) {
      if (ny < 0 || ny >= h) continue;
      const uint8_t* next = filled.data() + size_t(ny) * w;
      bool inRun = false;
      for (int px = a; px <= b; ++px) {
        const bool open = !next[px] && inside(px, ny);
        if (open && !inRun) seeds.emplace_back(px, ny);
        inRun = open;
      }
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

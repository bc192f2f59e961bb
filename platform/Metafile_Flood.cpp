// Flood fills of the metafile players: the area is found on the pixels drawn
// so far, then painted with the brush through the painter, so that the
// brush's pattern applies as it does to any other fill, within the clip.
#include <QRect>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/Metafile_p.h"

namespace platform::metafile {

void FloodFill(QPainter& painter, const QImage& image, const QRegion* clip, QPointF at,
               QColor colour, bool surface, const QBrush& brush, std::vector<uint8_t>& marks,
               const std::function<void(int64_t)>& work) {
  CombinesWithPicture();
  const int w = image.width(), h = image.height();
  // Tested before the point becomes whole pixels, which a far point would not fit.
  if (!(at.x() >= 0 && at.y() >= 0 && at.x() < w && at.y() < h) || brush.style() == Qt::NoBrush)
    return;
  const int x = int(at.x()), y = int(at.y());
  const QRgb key = colour.rgb() & 0xFFFFFF;
  // Rows found from the picture's start: a call for each pixel's row costs
  // more than its test.
  const uchar* bits = image.constBits();
  const qsizetype stride = image.bytesPerLine();
  auto inside = [&](QRgb p) { return surface == ((p & 0xFFFFFF) == key); };
  if (!inside(reinterpret_cast<const QRgb*>(bits + y * stride)[x])) return;
  if (marks.size() != size_t(w) * h) marks.assign(size_t(w) * h, 0);
  // The runs filled, by which the marks are cleared again however the fill
  // ends.
  struct TRun {
    int y, x1, x2;  // x2 excluded
  };
  std::vector<TRun> filled;
  struct TClear {
    std::vector<uint8_t>& marks;
    const std::vector<TRun>& runs;
    int w;
    ~TClear() {
      for (const TRun& r : runs)
        std::fill_n(marks.data() + size_t(r.y) * w + r.x1, r.x2 - r.x1, uint8_t(0));
    }
  } clear{marks, filled, w};
  int64_t area = 0;
  int top = y, bottom = y;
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
    uint8_t* row = marks.data() + size_t(py) * w;
    const auto* pixels = reinterpret_cast<const QRgb*>(bits + py * stride);
    auto open = [&](int px) { return !row[px] && inside(pixels[px]); };
    // A run filled from L up to PX (excluded).
    auto filledRun = [&](int l, int px) {
      area += px - l;
      filled.push_back({py, l, px});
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
  if (work) work(area);
  // The brush over the columns each band of rows spans, kept only where
  // the area is.
  const int bands = (bottom - top) / kBandRows + 1;
  std::vector<std::pair<int, int>> span(size_t(bands), {w, 0});
  for (const TRun& r : filled) {
    auto& [from, to] = span[size_t((r.y - top) / kBandRows)];
    from = std::min(from, r.x1), to = std::max(to, r.x2);
  }
  if (work) {
    int64_t painted = 0;
    for (int b = 0; b < bands; ++b) {
      const int rows = std::min(kBandRows, bottom + 1 - (top + b * kBandRows));
      painted +=
          int64_t(rows) * (std::max(span[size_t(b)].second - span[size_t(b)].first, 0) + kRowWork);
    }
    work(painted);
  }
  QImage paint(w, std::min(kBandRows, bottom + 1 - top), QImage::Format_ARGB32_Premultiplied);
  if (paint.isNull()) throw EOutOfMemory();
  TClipRows shows(clip, QRect(0, 0, w, h));
  painter.save();
  painter.setClipping(false);
  painter.resetTransform();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (int b = 0; b < bands; ++b) {
    const auto [from, to] = span[size_t(b)];
    if (from >= to) continue;
    const int bandTop = top + b * kBandRows, rows = std::min(kBandRows, bottom + 1 - bandTop);
    {
      QPainter p(&paint);
      const QRect band(from, 0, to - from, rows);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(band, Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      p.setBrushOrigin(0, -bandTop);
      p.fillRect(band, brush);
    }
    int64_t looked = 0;
    for (int py = 0; py < rows; ++py) {
      const uint8_t* m = marks.data() + size_t(bandTop + py) * w;
      QRgb* out = reinterpret_cast<QRgb*>(paint.scanLine(py));
      // Kept only where the area is and the clip lets it.
      int kept = from;
      looked += shows.Each(bandTop + py, from, to, [&](int a, int b) {
        std::fill(out + kept, out + a, QRgb(0));
        for (int px = a; px < b; ++px)
          if (!m[px]) out[px] = 0;
        kept = b;
      });
      std::fill(out + kept, out + to, QRgb(0));
    }
    if (work) work(looked);
    painter.drawImage(QPoint(from, bandTop), paint, QRect(from, 0, to - from, rows));
  }
  painter.restore();
}

}  // namespace platform::metafile

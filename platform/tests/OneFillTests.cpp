// Drawing on a window in bands of its rows.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/OneFill.h"

namespace platform {
namespace {

// A line drawn band by band, as a polygon's rubber line is drawn, is the
// line the painter draws in one pass, pixel for pixel, whichever way it
// runs, at every device pixel ratio and where the painter is moved so that
// the window's rows begin inside rows of the device: a seam inside a
// device row took or left its pixels there, and a band clipped to the
// line's own rows lost an end pixel the painter lays on the row before.
TEST(WindowBandsTest, ALineDrawnInBandsIsTheLineDrawnWholeAtEveryRatio) {
  constexpr int kSide = 200;
  const struct {
    QPoint a, b;
  } lines[] = {{{3, 4}, {190, 150}}, {{190, 7}, {11, 181}}, {{100, 190}, {100, 2}},
               {{5, 60}, {197, 61}}, {{7, 170}, {40, 3}},   {{150, 160}, {20, 30}}};
  for (const double ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0})
    for (const QPoint moved : {QPoint(0, 0), QPoint(1, 3)})
      for (const auto& line : lines) {
        SCOPED_TRACE(::testing::Message()
                     << "ratio " << ratio << ", moved by " << moved.x() << "," << moved.y()
                     << ", from " << line.a.x() << "," << line.a.y() << " to " << line.b.x() << ","
                     << line.b.y());
        const int device = int(std::ceil(kSide * ratio));
        QImage whole(device, device, QImage::Format_RGB32);
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::white);
        QImage banded = whole;
        const auto draw = [&](QPainter& p) {
          // A pixel drawn twice, or left out, shows as such.
          p.setCompositionMode(QPainter::RasterOp_NotDestination);
          p.setPen(QPen(Qt::black, 0));
          p.drawLine(line.a, line.b);
        };
        {
          QPainter p(&whole);
          p.translate(moved);
          draw(p);
        }
        {
          QPainter p(&banded);
          p.translate(moved);
          const QRect area(
              QPoint(std::min(line.a.x(), line.b.x()), std::min(line.a.y(), line.b.y())),
              QPoint(std::max(line.a.x(), line.b.x()), std::max(line.a.y(), line.b.y())));
          int bands = 0;
          InWindowBands(p, area, [&] {
            ++bands;
            draw(p);
          });
          // Bands of 32 device rows.
          EXPECT_GE(bands, int((area.height() + 1) * ratio / 32));
        }
        int differ = 0;
        for (int y = 0; y < device; ++y)
          for (int x = 0; x < device; ++x) differ += whole.pixel(x, y) != banded.pixel(x, y);
        EXPECT_EQ(differ, 0);
      }
}

}  // namespace
}  // namespace platform

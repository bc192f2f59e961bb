// The window an image view is benchmarked in: a picture of the client's
// size, painted as the widget paints, in the region the view asked to have
// repainted.
#pragma once

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cstdlib>
#include <vector>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/views/imagingview.h"

namespace benchviewhost {

class BenchViewHost : public imaging::TIEViewHost {
 public:
  BenchViewHost(int clientW, int clientH) : w_(clientW), h_(clientH) {}

  int HostClientWidth() override { return w_; }
  int HostClientHeight() override { return h_; }
  int HostWidth() override { return w_; }
  int HostHeight() override { return h_; }
  void HostInvalidate() override { pending_ = QRegion(0, 0, w_, h_); }
  void HostInvalidateRects(const std::vector<platform::TRect>& rects) override {
    for (const platform::TRect& r : rects)
      if (r.Right > r.Left && r.Bottom > r.Top)
        pending_ += QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  }
  void HostShowScrollBar(bool, bool) override {}
  void HostSetScrollBar(bool, int, int) override {}
  void HostSetScrollPosition(bool, int) override {}

  // What the widget's paint event does with the region the view asked for;
  // false when nothing was asked for.
  bool PaintPending(imaging::TImagingView& view, QImage& window) {
    if (pending_.isEmpty()) return false;
    QPainter painter(&window);
    painter.setClipRegion(pending_);
    const QRect r = pending_.boundingRect();
    pending_ = QRegion();
    view.PaintWindow(painter, platform::TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    return true;
  }

 private:
  int w_, h_;
  QRegion pending_;
};

// The main program of a benchmark of views: offscreen unless told
// otherwise, with the application the views paint text with and the image
// library set up.
inline int RunViewBenchmarks(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  imaging::LibraryStaticInit();
  imaging::ImageViewStaticInit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchviewhost

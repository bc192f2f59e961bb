#pragma once
// Drawing steps shared by the table painters.

#include <QImage>
#include <QPainter>
#include <optional>

#include "imaging/processing/iexcanvasutils.h"
#include "imaging/processing/iextratransitions.h"

namespace imaging::transitions {

using platform::TBitmap;
using platform::TCanvas;
using platform::TPoint;
using platform::TRect;

// A clip for the next copy; none copies the whole picture.
using Region = std::optional<QRegion>;

inline int RoundEven(double v) {
  return static_cast<int>(std::nearbyint(v));
}

// The canvas's painter set for plain copies; restored on leaving.
class CanvasPainter {
 public:
  explicit CanvasPainter(TCanvas& canvas) : p_(canvas.Painter()) {
    if (p_) {
      p_->save();
      p_->setCompositionMode(QPainter::CompositionMode_Source);
      p_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    }
  }
  ~CanvasPainter() {
    if (p_) p_->restore();
  }
  CanvasPainter(const CanvasPainter&) = delete;
  CanvasPainter& operator=(const CanvasPainter&) = delete;
  QPainter* operator->() { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  QPainter* p_;
};

// Bitmap (sx, sy, sw, sh) stretched to (dx, dy, dw, dh) of the canvas;
// nothing for an empty side.
void Stretch(TCanvas& c, const QImage& img, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
             int dh);
// The rectangle (x, y, w, h) of the picture to the same place.
void CopyPart(TCanvas& c, const QImage& img, int x, int y, int w, int h);
// The picture's (sx, sy, w, h) to (dx, dy).
void CopyTo(TCanvas& c, const QImage& img, int sx, int sy, int w, int h, int dx, int dy);
// The whole picture with its top left corner at (x, y).
void DrawAt(TCanvas& c, const QImage& img, int x, int y);
// The whole picture through Region; no region means no clipping.
void ClipCopy(TCanvas& c, const QImage& img, const std::optional<QRegion>& region);
// The whole target through Region; no region means no clipping.
inline void ShowTarget(TCanvas& c, TBitmap& target, const std::optional<QRegion>& region) {
  ClipCopy(c, target.ToImage(), region);
}
// The canvas's current frame as a picture.
QImage CanvasImage(TCanvas& c);

}  // namespace imaging::transitions

// Painting: the background styles, the back buffer and what the window
// shows over it (the canvas event, the selection, the version text and the
// interaction hint).
#include <QElapsedTimer>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

#include "imaging/core/ieutils_Drawing.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Background.h"
#include "imaging/views/imagingview_p.h"
#include "platform/Graphics.h"
#include "platform/OneFill.h"

namespace imaging {

using platform::TRect;

namespace {

// Draws Area of Picture at the same place of the window, band by band.
void DrawOnWindow(QPainter& painter, const QImage& picture, const QRect& area) {
  platform::InWindowBands(painter, area, [&] { painter.drawImage(area.topLeft(), picture, area); });
}

}  // namespace

void TImagingView::SetBackgroundStyle(TIEBackgroundStyle value) {
  backgroundStyle_ = value;
  updateReason_ = 4;
  Update();
}

void TImagingView::SetChessboardStyle(int size, platform::TBrushStyle style) {
  chessboardSize_ = size;
  chessboardBrushStyle_ = style;
  updateReason_ = 4;
  Update();
}

void TImagingView::SetWallPaperStyle(TIEWallPaperStyle value) {
  wallPaperStyle_ = value;
  updateReason_ = 4;
  Update();
}

void TImagingView::SetDrawVersion(bool value) {
  drawVersion_ = value;
  Paint();
}

void TImagingView::InvalidateViewRect(const TRect& r) {
  backBufferDirty_ = true;
  if (host_) host_->HostInvalidateRects({r});
}

void TImagingView::Paint() {
  if (host_) host_->HostInvalidate();
}

void TImagingView::SetInteractionHint(const std::string& text, int x, int y,
                                      const std::string& widthTemplate) {
  if (text == hintText_ && x == hintX_ && y == hintY_ && widthTemplate == hintTemplate_) return;
  hintText_ = text;
  hintX_ = x;
  hintY_ = y;
  hintTemplate_ = widthTemplate;
  Paint();
}

bool TImagingView::PrepareBackBuffer() {
  if (!host_) return false;
  const int ew = GetExtentWidth(), eh = GetExtentHeight();
  if (ew <= 0 || eh <= 0 || paintLock_ > 0) return false;
  if (backImage_.width() != ew || backImage_.height() != eh) {
    // The buffer's rows are the picture the window is given: nothing is
    // converted or copied to show it.
    backImage_ = QImage(ew, eh, QImage::Format_BGR888);
    backBuffer_->AttachMemory(backImage_.bits(), ew, eh, ie24RGB, true, true);
    if (backBuffer_->RowLen() != backImage_.bytesPerLine())
      throw platform::EInvalidOperation("The back buffer's rows do not match the window's");
    backBufferDirty_ = true;
  }
  if (backBufferDirty_) {
    ComposeLayers(backBuffer_.get(), true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    backBufferDirty_ = false;
  }
  return true;
}

// The chessboard, gradient and wallpaper of the background; Wall holds the
// wallpaper's picture while P is used.
void TImagingView::SetBackgroundPattern(TIEBackgroundPaint& p, QImage& wall) const {
  p.ChessboardSize = chessboardSize_;
  p.ChessboardBrushStyle = chessboardBrushStyle_;
  p.GradientEndColor = GradientEndColor();
  if (wallPaper_ && wallPaper_->Graphic() && !wallPaper_->Graphic()->Empty()) {
    wall = wallPaper_->Graphic()->ToImage();
    p.WallPaper = &wall;
    p.WallPaperStyle = wallPaperStyle_;
  }
}

void TImagingView::DrawBackground(TIEBitmap* target, const TRect* clip) {
  const TRect whole{0, 0, target->Width(), target->Height()};
  if (OnDrawBackground) {
    bool handled = false;
    // The handler draws on the target through a canvas over its rows.
    if (target == backBuffer_.get()) {
      QPainter painter(&backImage_);
      if (clip)
        painter.setClipRect(QRect(clip->Left, clip->Top, clip->Right - clip->Left + 1,
                                  clip->Bottom - clip->Top + 1));
      platform::TCanvas canvas;
      canvas.AttachPainter(&painter, target->Width(), target->Height());
      OnDrawBackground(this, &canvas, whole, handled);
      canvas.Detach();
    } else {
      OnDrawBackground(this, nullptr, whole, handled);
    }
    if (handled) return;
  }
  TIEBackgroundPaint p;
  p.Style = backgroundStyle_;
  p.Color = Background();
  p.Area = whole;
  if (clip) {
    p.Area =
        TRect{std::max(clip->Left, 0), std::max(clip->Top, 0),
              std::min(clip->Right + 1, whole.Right), std::min(clip->Bottom + 1, whole.Bottom)};
  }
  p.Image = TRect{imageOriginX_, imageOriginY_, imageOriginX_ + visibleWidth_,
                  imageOriginY_ + visibleHeight_};
  QImage wall;
  SetBackgroundPattern(p, wall);
  DrawViewBackground(target, p);
}

void TImagingView::PaintBackgroundTo(platform::TCanvas& canvas) {
  const int w = Width(), h = Height();
  // With no bitmap of its own to darken, the soft shadow paints nothing.
  if (w <= 0 || h <= 0 || backgroundStyle_ == iebsSoftShadow) return;
  TIEBitmap area(w, h, ie24RGB);
  TIEBackgroundPaint p;
  p.Style = backgroundStyle_;
  // Painted on a canvas the chessboard starts with the complement.
  p.Color = backgroundStyle_ == iebsChessboard
                ? static_cast<platform::TColor>(~platform::ColorToRGB(Background()) & 0xFFFFFF)
                : Background();
  p.Area = TRect{0, 0, w, h};
  p.Image = TRect{0, 0, 0, 0};
  QImage wall;
  SetBackgroundPattern(p, wall);
  DrawViewBackground(&area, p);
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const TRGB*>(area.GetScanline(y));
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) dst[x] = qRgb(src[x].r, src[x].g, src[x].b);
  }
  const platform::TCopyMode keep = canvas.CopyMode();
  canvas.SetCopyMode(platform::cmSrcCopy);
  canvas.DrawImage(TRect{0, 0, w, h}, img);
  canvas.SetCopyMode(keep);
}

// While the paint lock is held the window keeps what it showed: the control
// canvas with what was drawn on it, else the last composed back buffer.
void TImagingView::PaintLockedWindow(QPainter& painter, const TRect& clip) {
  const int ew = GetExtentWidth(), eh = GetExtentHeight();
  QRect r(clip.Left, clip.Top, clip.Right - clip.Left, clip.Bottom - clip.Top);
  if (r.isEmpty()) r = QRect(0, 0, ew, eh);
  if (controlSurface_ && !surfaceStale_ && controlSurface_->Width() == ew &&
      controlSurface_->Height() == eh) {
    DrawOnWindow(painter, controlSurface_->ToImage(), r);
  } else if (backImage_.width() == ew && backImage_.height() == eh) {
    DrawOnWindow(painter, backImage_, r);
  }
}

void TImagingView::PaintWindow(QPainter& painter, const TRect& clip) {
  if (!host_) return;
  const int ew = GetExtentWidth(), eh = GetExtentHeight();
  if (ew <= 0 || eh <= 0) return;
  platform::TCanvas canvas;
  canvas.AttachPainter(&painter, ew, eh);
  struct Detach {
    platform::TCanvas& c;
    ~Detach() { c.Detach(); }
  } detach{canvas};

  TIEDirectShow* video = ShownVideo();
  if (paintLock_ == 0) {
    TRect r = clip;
    if (fullRepaint_ || r.Right <= r.Left || r.Bottom <= r.Top) r = TRect{0, 0, ew, eh};
    r = TRect{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, ew),
              std::min(r.Bottom, eh)};
    if (PrepareBackBuffer() && r.Right > r.Left && r.Bottom > r.Top) {
      const QRect qr(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
      painter.save();
      if (TIELayer* layer = video ? GetCurrentLayer() : nullptr) {
        // The video is painted over the layer's part below, and the back
        // buffer is kept out of it so that it does not flicker.
        const TRect& v = layer->ScreenRect;
        painter.setClipRegion(
            QRegion(qr).subtracted(QRegion(v.Left, v.Top, v.Right - v.Left, v.Bottom - v.Top)));
      }
      if (isNavigator_ && navigated_ && (navigated_->navigatorOptions_ & 2)) {
        // The navigator darkens what lies outside the visible area, on a
        // picture of its own made off the window.
        QImage shaded;
        platform::RunAsOneFill([&] {
          shaded = backImage_.copy(qr).convertToFormat(QImage::Format_RGB32);
          QPainter sp(&shaded);
          sp.translate(-qr.topLeft());
          platform::TCanvas sc;
          sc.AttachPainter(&sp, ew, eh);
          if (TIELayer* layer = GetCurrentLayer()) {
            const TRect& o = layer->ScreenRect;
            const TRect& in = lastRectOutline_;
            ShadeOutsideRect(sc, o.Left, o.Top, o.Right - o.Left, o.Bottom - o.Top, in.Left, in.Top,
                             in.Right, in.Bottom);
          }
          sc.Detach();
        });
        painter.translate(qr.topLeft());
        DrawOnWindow(painter, shaded, shaded.rect());
      } else {
        DrawOnWindow(painter, backImage_, qr);
      }
      painter.restore();
      if (drawingPolygon_ && !selPoints_.empty() && selPoints_.back().X != SelectionBreak) {
        const platform::TPoint a = BitmapToClient(selPoints_.back().X, selPoints_.back().Y);
        // Both ends inside, whichever way the line runs.
        const QRect line = QRect(QPoint(std::min(a.X, lastPoint_.X), std::min(a.Y, lastPoint_.Y)),
                                 QPoint(std::max(a.X, lastPoint_.X), std::max(a.Y, lastPoint_.Y))) &
                           QRect(0, 0, ew, eh);
        platform::InWindowBands(painter, line, [&] { DrawRubberSegment(canvas); });
      }
    }
    if (OnDrawCanvas) OnDrawCanvas(this, &canvas, TRect{0, 0, ew, eh});
    surfaceStale_ = true;
  } else {
    PaintLockedWindow(painter, clip);
  }
  fullRepaint_ = false;
  if (!movingRect_ && paintLock_ == 0 && !autoScrolling_) {
    QElapsedTimer timer;
    timer.start();
    DrawSelectionGrips(canvas);
    DrawOutline(canvas);
    // The animation waits five times as long as one outline takes to draw.
    selTimerInterval_ = std::max<unsigned>(210, static_cast<unsigned>(timer.elapsed() * 100 / 20));
  }
  if (OnPaint) OnPaint(this);
  if (drawVersion_) {
    painter.save();
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, ew - 2, eh - 2), Qt::AlignRight | Qt::AlignBottom,
                     QString::fromLatin1(VersionText));
    painter.restore();
  }
  if (!hintText_.empty() && EnableInteractionHints) {
    int x = hintX_, y = hintY_;
    DrawInteractionHint(canvas, x, y, hintText_, hintTemplate_);
  }
  if (video) PaintVideo(*video, canvas);
  if (!cursorApplied_ && (Owner() || host_)) {
    cursorApplied_ = true;
    ApplyCursor(viewCursor_, true);
  }
  CountDownDelays();
}

}  // namespace imaging

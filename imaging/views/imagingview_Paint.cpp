// Painting: the background styles, the back buffer and the composition of
// the layers at the current zoom.
#include <algorithm>
#include <cmath>

#include "imaging/core/ieutils_Blend.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Background.h"
#include "imaging/views/imagingview_p.h"
#include "platform/Graphics.h"

namespace imaging {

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

void TImagingView::InvalidateViewRect(const platform::TRect&) {
  backBufferDirty_ = true;
  if (host_) host_->HostInvalidate();
}

void TImagingView::Paint() {
  if (host_) host_->HostInvalidate();
}

bool TImagingView::PrepareBackBuffer() {
  if (!host_) return false;
  const int ew = GetExtentWidth(), eh = GetExtentHeight();
  if (ew <= 0 || eh <= 0 || paintLock_ > 0) return false;
  if (backBuffer_->Width() != ew || backBuffer_->Height() != eh ||
      backBuffer_->PixelFormat() != ie24RGB) {
    backBuffer_->Allocate(ew, eh, ie24RGB);
    backBufferDirty_ = true;
  }
  if (backBufferDirty_) {
    ComposeLayers(backBuffer_.get(), true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    backBufferDirty_ = false;
  }
  fullRepaint_ = false;
  return true;
}

void TImagingView::DrawBackground(TIEBitmap* target) {
  TIEBackgroundPaint p;
  p.Style = backgroundStyle_;
  p.Color = Background();
  p.Area = platform::TRect{0, 0, target->Width(), target->Height()};
  p.Image = platform::TRect{imageOriginX_, imageOriginY_, imageOriginX_ + visibleWidth_,
                            imageOriginY_ + visibleHeight_};
  p.ChessboardSize = chessboardSize_;
  p.ChessboardBrushStyle = chessboardBrushStyle_;
  p.GradientEndColor = GradientEndColor();
  QImage wall;
  if (wallPaper_ && wallPaper_->Graphic() && !wallPaper_->Graphic()->Empty()) {
    wall = wallPaper_->Graphic()->ToImage();
    p.WallPaper = &wall;
    p.WallPaperStyle = wallPaperStyle_;
  }
  DrawViewBackground(target, p);
}

}  // namespace imaging

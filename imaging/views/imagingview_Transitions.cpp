// The image view's transitions: the transition-effects object made on first
// use, its events, the control canvas its frames are drawn on, and the stops
// that a resize and a blank make.
#include <cstring>

#include "imaging/views/imagingview.h"
#include "platform/Graphics.h"

namespace imaging {

namespace {

// Made on first use, as the view makes its other components.
TIETransitionEffects& Made(std::unique_ptr<TIETransitionEffects>& effects, TImagingView* view) {
  if (!effects) effects = std::make_unique<TIETransitionEffects>(view);
  return *effects;
}

}  // namespace

TIETransitionStopEvent TImagingView::GetOnTransitionStop() const {
  return transition_ ? transition_->OnTransitionStop : TIETransitionStopEvent();
}

TIETransitionStepEvent TImagingView::GetOnTransitionStep() const {
  return transition_ ? transition_->OnTransitionStep : TIETransitionStepEvent();
}

TIEOnTransitionPaint TImagingView::GetOnTransitionPaint() const {
  return transition_ ? transition_->OnTransitionPaint() : TIEOnTransitionPaint();
}

void TImagingView::SetOnTransitionStop(TIETransitionStopEvent handler) {
  Made(transition_, this).OnTransitionStop = std::move(handler);
}

void TImagingView::SetOnTransitionStep(TIETransitionStepEvent handler) {
  Made(transition_, this).OnTransitionStep = std::move(handler);
}

void TImagingView::SetOnTransitionPaint(TIEOnTransitionPaint handler) {
  Made(transition_, this).SetOnTransitionPaint(std::move(handler));
}

void TImagingView::StopTransition() {
  if (transition_) transition_->Stop();
}

void TImagingView::ClientResized() {
  // The update that showed or hid a scroll bar finishes the geometry itself.
  if (inUpdate_) return;
  StopTransition();
  updateReason_ = 4;
  Update();
}

platform::TCanvas* TImagingView::GetControlCanvas() {
  if (!host_) return nullptr;
  const int ew = GetExtentWidth(), eh = GetExtentHeight();
  if (ew <= 0 || eh <= 0) return nullptr;
  if (!controlSurface_) {
    controlSurface_ = std::make_unique<platform::TBitmap>();
    controlSurface_->SetPixelFormat(platform::pf24bit);
    // What is drawn on the canvas reaches the window at its next paint.
    controlSurface_->Canvas().OnChange = [this](platform::TObject*) {
      if (host_) host_->HostInvalidate();
    };
  }
  if (surfaceStale_ || controlSurface_->Width() != ew || controlSurface_->Height() != eh) {
    controlSurface_->SetSize(ew, eh);
    platform::TCanvas& canvas = controlSurface_->Canvas();
    if (backImage_.width() == ew && backImage_.height() == eh) {
      // The back buffer's rows as they are (both blue first), copied
      // without Qt's painter, which would hand a copy of many rows to its
      // pool and wait for it.
      for (int y = 0; y < eh; ++y)
        std::memcpy(controlSurface_->ScanLine(y), backImage_.constScanLine(y), size_t(ew) * 3);
      if (canvas.OnChange) canvas.OnChange(&canvas);
    } else {
      canvas.Brush().SetColor(Background());
      canvas.Brush().SetStyle(platform::bsSolid);
      canvas.FillRect({0, 0, ew, eh});
    }
    surfaceStale_ = false;
  }
  return &controlSurface_->Canvas();
}

void TImagingView::PaintBackgroundTo(platform::TCanvas& canvas, int, int) {
  // The view's background covers its whole control, whatever the area asked.
  PaintBackgroundTo(canvas);
}

}  // namespace imaging

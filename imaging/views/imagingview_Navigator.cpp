// The navigator link: a second view that shows this view's picture whole,
// with the visible area as its selection. Moving that selection scrolls this
// view; zooming or scrolling this view moves the selection.
#include <algorithm>

#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"

namespace imaging {

using viewsdetail::Nearest;

// The link is kept at both ends: navigator_ here and navigated_ on the other view. Null only
// unlinks.
void TImagingView::SetNavigator(TImagingView* navigator, uint8_t options) {
  if (navigator == this) return;
  if (TImagingView* old = navigator_) {
    // Both ends are cleared before the old navigator is given its null bitmap, so a call back into
    // this view finds no navigator and returns.
    navigator_ = nullptr;
    old->navigated_ = nullptr;
    old->isNavigator_ = false;
    old->OnSelectionChanging = nullptr;
    old->OnMouseWheel = nullptr;
    old->SetExternalBitmap(nullptr);
  }
  navigatorOptions_ = options;
  if (!navigator) return;
  // A navigator that still serves another view is released by that view first, so its handlers and
  // navigated_ refer to one view at a time.
  if (navigator->navigated_) navigator->navigated_->SetNavigator(nullptr);
  navigator_ = navigator;
  navigator->navigated_ = this;
  navigator->isNavigator_ = true;
  navigator->SetEnableAlphaChannel(enableAlphaChannel_);
  navigator->AutoFit = true;
  navigator->SetMouseInteract(miSelect);
  navigator->SetSelectionBase(iesbBitmap);
  navigator->SetSelectionOptions(iesoMoveable | iesoCanScroll);
  navigator->SetExternalBitmap(image_);
  navigator->OnSelectionChanging = [this](platform::TObject*) { NavigatorMoved(); };
  // Bit 1 hands the navigator's wheel to this view; bit 2 is read in PaintWindow, which then
  // shades what lies outside the selection.
  if (options & 1)
    navigator->OnMouseWheel = [this](platform::TObject*, uint16_t shift, int delta, int x, int y,
                                     bool& handled) {
      NavigatorWheel(shift, delta, x, y, handled);
    };
  UpdateNavigator();
}

void TImagingView::UpdateNavigator() {
  // navigatorBusy_ is shared with NavigatorMoved: a move started by one side must not be answered
  // by the other.
  if (!navigator_ || navigatorBusy_ || paintLock_ > 0) return;
  navigatorBusy_ = true;
  // The destructor clears the flag even if a call below throws; left set, it would stop the link
  // in both directions.
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{navigatorBusy_};
  // The navigator keeps showing this view's picture, also after a layer change.
  if (navigator_->GetIEBitmap() != image_) navigator_->SetExternalBitmap(image_);
  Paint();
  const int a = ScreenToBitmapX(imageOriginX_), b = ScreenToBitmapY(imageOriginY_);
  const int c = ScreenToBitmapX(imageOriginX_ + visibleWidth_);
  const int d = ScreenToBitmapY(imageOriginY_ + visibleHeight_);
  navigator_->FixedSelectionWidth = c - a;
  navigator_->FixedSelectionHeight = d - b;
  navigator_->SetSelectionRatio(0);
  // The corners are in bitmap pixels, so the base is switched for SelectRect and then put back.
  const TIESelectionBase base = navigator_->SelectionBase();
  navigator_->SetSelectionBase(iesbBitmap);
  navigator_->SelectRect(a, b, c, d, 0);
  navigator_->SetSelectionBase(base);
}

void TImagingView::NavigatorMoved() {
  if (!navigator_ || navigatorBusy_) return;
  navigatorBusy_ = true;
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{navigatorBusy_};
  // Zoom is a percentage: a selection starting at bitmap column 200 with zoom 50 scrolls to view
  // column 100.
  SetViewXY(Nearest(navigator_->GetSelX1() * zoomX_ / 100),
            Nearest(navigator_->GetSelY1() * zoomY_ / 100));
}

void TImagingView::NavigatorWheel(uint16_t, int delta, int x, int y, bool& handled) {
  if (!navigator_) return;
  const TIEMouseWheelParams& w = navigator_->MouseWheelParams;
  // Only the sign of delta counts, so a large delta is still one step.
  int dir = delta > 0 ? -1 : 1;
  if (w.WheelInvert) dir = -dir;
  // With a WheelStep of 10, zooming in from 250 gives 260 for kind 0 and 275 otherwise. At zoom 4
  // the relative step of 0.4 is raised to 1, giving 5.
  double z = w.WheelStepKind == 0 ? zoomX_ + dir * w.WheelStep
                                  : zoomX_ + dir * std::max(Nearest(w.WheelStep * zoomX_ / 100), 1);
  if (z > zoomX_ && OnZoomIn) OnZoomIn(this, z);
  if (z < zoomX_ && OnZoomOut) OnZoomOut(this, z);
  if (w.WheelZoomAtCursor) {
    // The navigator's point, as this view shows that pixel.
    const int bx = navigator_->ScreenToBitmapX(x), by = navigator_->ScreenToBitmapY(y);
    ZoomAt(BitmapToScreenX(bx), BitmapToScreenY(by), false, z);
  } else {
    SetZoom(z);
  }
  handled = true;
}

}  // namespace imaging

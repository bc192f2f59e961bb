// Bringing the view's derived state in line after any change, and the
// scroll bars.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"

namespace imaging {

using viewsdetail::Nearest;
using viewsdetail::Trunc;

void TImagingView::Update() {
  if (updateLock_ > 0) return;
  struct Flags {
    TImagingView* v;
    ~Flags() {
      if (!v) return;
      v->updateReason_ = 0;
      v->inUpdate_ = false;
    }
  };
  // Only the outermost run clears the flags, on every way out.
  Flags reset{inUpdate_ ? nullptr : this};
  // Stays set through the whole run, so a resize caused by showing or hiding a scroll bar makes
  // ClientResized return at once.
  inUpdate_ = true;

  // The combined alpha of the layer the mouse works on, or of every layer.
  for (int i = 0; i < GetLayerCount(); ++i)
    if (alphaCacheLayer_ < 0 || alphaCacheLayer_ == i) layers_[i]->CombinedAlpha.reset();
  // Back to "every layer": a caller that wants only one layer's alpha dropped must name it again
  // before each update.
  alphaCacheLayer_ = -1;
  SyncLayers();

  // A picture that grew may take the zoomed size past its bound; equal
  // zooms stay equal, so the picture keeps its proportions.
  if (zoomX_ > MaxZoomX() || zoomY_ > MaxZoomY()) {
    // With both zooms at 800 and bounds of 500 and 650, both become 500. Limited one by one they
    // would end at 500 and 650 and distort the picture.
    if (zoomX_ == zoomY_) {
      zoomX_ = zoomY_ = std::min({zoomX_, MaxZoomX(), MaxZoomY()});
    } else {
      zoomX_ = std::min(zoomX_, MaxZoomX());
      zoomY_ = std::min(zoomY_, MaxZoomY());
    }
    // The scales and their inverses are copies of the zoom and must change with it: a zoom of 50
    // gives 0.5 and 2.
    scaleX_ = zoomX_ / 100;
    scaleY_ = zoomY_ / 100;
    invScaleX_ = 100 / zoomX_;
    invScaleY_ = 100 / zoomY_;
    DoViewChange(1);
  }

  if ((AutoStretch || AutoShrink || AutoFit) && imageWidth_ != 0 && imageHeight_ != 0) {
    DoViewChanging(2, zoomX_);
    int mx, my;
    FitMargins(true, mx, my);
    // Only a 1 by 1 picture fails this test; it is shown at 100 instead of being blown up to the
    // window.
    if (imageWidth_ >= 2 || imageHeight_ >= 2) {
      zoomX_ =
          GetAutoFitZoom(imageWidth_, imageHeight_, GetExtentWidth() - 2 * mx,
                         GetExtentHeight() - 2 * my, AutoStretch || AutoFit, AutoShrink || AutoFit);
      zoomY_ = zoomX_;
    } else {
      zoomX_ = zoomY_ = 100;
    }
    // A fit below 1 percent, zero or negative included, is raised to 1, which keeps the inverse
    // scales at 100 or less.
    zoomX_ = std::max(zoomX_, 1.0);
    zoomY_ = std::max(zoomY_, 1.0);
    scaleX_ = zoomX_ / 100;
    scaleY_ = zoomY_ / 100;
    invScaleX_ = 100 / zoomX_;
    invScaleY_ = 100 / zoomY_;
    // Done before DoViewChange(1), so whatever that call runs finds the extent, the visible area
    // and the tables matching the new zoom.
    ComputeZoomedExtent();
    ComputeVisibleArea();
    BuildZoomTables();
    DoViewChange(1);
    filterDelayCount_ = outlineDelayCount_ = 0;
  }

  AdjustMaskAndAlpha();

  if (host_) {
    int maxX, maxY;
    // The origin is limited before the bars are set up, because SetupScrollBars turns viewX_ and
    // viewY_ into thumb positions.
    GetMaxViewXY(maxX, maxY);
    bool moved = false;
    if (viewX_ > maxX) {
      DoViewChanging(0, maxX);
      viewX_ = maxX;
      moved = true;
    }
    if (viewY_ > maxY) {
      DoViewChanging(1, maxY);
      viewY_ = maxY;
      moved = true;
    }
    if (moved) DoViewChange(0);
    bool extentChanged = false;
    try {
      SetupScrollBars(extentChanged);
    } catch (const std::exception&) {
      // The geometry is completed whatever the scroll bars did.
    }
    // A bar that came or went changed the room, so the fit and the limits above are stale and one
    // more full run is made. nestedUpdate_ stops it there: a bar whose showing and hiding each
    // call for the other would recurse without end. The inner run leaves updateReason_ and
    // inUpdate_ to the outer one.
    if (extentChanged && !nestedUpdate_) {
      nestedUpdate_ = true;
      try {
        Update();
      } catch (...) {
        nestedUpdate_ = false;
        throw;
      }
      nestedUpdate_ = false;
    }
  }

  // Repeated even after an automatic fit, since the origin and the extent may have changed since
  // then.
  ComputeZoomedExtent();
  // The maps are kept current here too, so a view without a window answers
  // coordinate questions right after any change.
  ComputeVisibleArea();
  BuildZoomTables();
  backBufferDirty_ = true;
  fullRepaint_ = true;
  if (host_) host_->HostInvalidate();
  if (navigator_ && navigator_->PaintLockCount() == 0) {
    // Any reason other than 0, such as the 4 set for a resize or a new bar style, skips the
    // navigator's own update and only calls UpdateNavigator.
    if (updateReason_ == 0) navigator_->Update();
    UpdateNavigator();
  }
}

// The mask is compared only when the picture's size differs from the last one seen; the alpha
// channel is compared on every call.
void TImagingView::AdjustMaskAndAlpha() {
  const int w = image_->Width(), h = image_->Height();
  if (w != lastImageWidth_ || h != lastImageHeight_) {
    lastImageWidth_ = w;
    lastImageHeight_ = h;
    if (w > 0 && h > 0 && (selMask_.Width != w || selMask_.Height != h)) {
      if (selectionExists_ && selMask_.Bits) {
        // The selection keeps its pixels where they were.
        selMask_.Resize(w, h);
        selMask_.UpdateBoundingBox();
        selMask_.UpdateFull();
      } else {
        selMask_.AllocateBits(w, h, selMask_.BitsPerPixel ? selMask_.BitsPerPixel : 1);
      }
      SelectionModified();
    }
  }
  if (image_->HasAlphaChannel()) {
    TIEBitmap* alpha = image_->GetAlphaChannel();
    if (alpha->Width() != w || alpha->Height() != h) {
      // An alpha channel of the wrong size is not scaled: its content is dropped and every pixel
      // becomes 255, fully opaque.
      alpha->Allocate(w, h, ie8g);
      for (int y = 0; y < h; ++y) std::memset(alpha->GetScanline(y), 255, w);
      alpha->SetFull(true);
    }
  }
}

// Needs a host. Both limits are measured before either bar changes; if one bar alters the need for
// the other, extentChanged makes Update run again.
void TImagingView::SetupScrollBars(bool& extentChanged) {
  const int ew = GetExtentWidth(), eh = GetExtentHeight();
  int maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) {
    if (maxX < 1) {
      HideHScrollBar();
    } else {
      hShown_ = true;
      // View pixels per bar unit. An extent of 800 with maxX 1200 gives 2000 / 65536, so the page
      // is about 26214 units and an origin of 600 lies at about 19660.
      hScrollScale_ = (ew + maxX) / 65536.0;
      host_->HostSetScrollBar(true, Trunc(ew / hScrollScale_), Trunc(viewX_ / hScrollScale_));
      host_->HostShowScrollBar(true, true);
    }
  }
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) {
    if (maxY < 1) {
      HideVScrollBar();
    } else {
      vShown_ = true;
      vScrollScale_ = (eh + maxY) / 65536.0;
      host_->HostSetScrollBar(false, Trunc(eh / vScrollScale_), Trunc(viewY_ / vScrollScale_));
      host_->HostShowScrollBar(false, true);
    }
  }
  extentChanged = GetExtentWidth() != ew || GetExtentHeight() != eh;
}

void TImagingView::HideHScrollBar() {
  if (!hShown_) return;
  hShown_ = false;
  if (host_) host_->HostShowScrollBar(true, false);
}

void TImagingView::HideVScrollBar() {
  if (!vShown_) return;
  vShown_ = false;
  if (host_) host_->HostShowScrollBar(false, false);
}

void TImagingView::SetFlatScrollBars(bool value) {
  if (value == flatScrollBars_) return;
  flatScrollBars_ = value;
  if (!host_) return;
  host_->HostSetFlatScrollBars(value);
  if (value) {
    // Both bars start hidden; the next update shows what is needed.
    host_->HostShowScrollBar(true, false);
    host_->HostShowScrollBar(false, false);
    hShown_ = vShown_ = false;
  }
}

// A bar the new style leaves out is hidden here, because SetupScrollBars does not touch bars
// outside the style.
void TImagingView::SetScrollBars(TIEScrollStyle value) {
  scrollBars_ = value;
  if (value != ssVertical && value != ssBoth) HideVScrollBar();
  if (value != ssHorizontal && value != ssBoth) HideHScrollBar();
  updateReason_ = 4;
  Update();
}

// Works out the new origin in view pixels and passes it on without limiting it: a line up from 0
// with a step of 2 passes -2.
void TImagingView::DoScroll(bool horizontal, int code, int thumbPosition) {
  const double scale = horizontal ? scaleX_ : scaleY_;
  const TIEScrollBarParams& params = horizontal ? HScrollBarParams : VScrollBarParams;
  const double scrollScale = horizontal ? hScrollScale_ : vScrollScale_;
  const int origin = horizontal ? viewX_ : viewY_;
  // One image pixel, but at least one view pixel: 3 at a zoom of 300, 1 at 50. A LineStepCount of
  // 10 makes the 3 into 30; -1 leaves it alone.
  int line = std::max(Trunc(scale), 1);
  if (params.LineStepCount != -1) line *= params.LineStepCount;
  const int page = params.PageStepCount == -1 ? (horizontal ? GetExtentWidth() : GetExtentHeight())
                                              : std::max(Trunc(scale), 1) * params.PageStepCount;
  int maxX, maxY;
  int v = origin;
  switch (code) {
    case sbLineUp:
      v = origin - line;
      break;
    case sbLineDown:
      v = origin + line;
      break;
    case sbPageUp:
      v = origin - page;
      break;
    case sbPageDown:
      v = origin + page;
      break;
    case sbThumbPosition:
      // The thumb counts 0..65535. With 2000 / 65536 pixels per unit, thumb 19660 gives 599.98,
      // and rounding brings back the origin 600 that the bar setup had cut down.
      v = Nearest((thumbPosition & 0xFFFF) * scrollScale);
      break;
    case sbThumbTrack:
      // Without ThumbTracking the drag leaves v at the present origin, and the view moves when the
      // release sends sbThumbPosition.
      if (params.ThumbTracking) v = Nearest((thumbPosition & 0xFFFF) * scrollScale);
      break;
    case sbTop:
      v = 0;
      break;
    case sbBottom:
      GetMaxViewXY(maxX, maxY);
      v = horizontal ? maxX : maxY;
      break;
    default:
      break;
  }
  if (horizontal)
    SetViewX(v);
  else
    SetViewY(v);
}

}  // namespace imaging

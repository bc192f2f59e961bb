// The image view's coordinate model: zoom, view origin, the lookup tables
// that map client columns to bitmap columns and back, fitting and zooming
// around a point.
#include <algorithm>
#include <cmath>
#include <limits>

#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"
#include "platform/ExtCtrls.h"

#include <QGuiApplication>

namespace imaging {

using viewsdetail::Nearest;
using viewsdetail::Trunc;

namespace {

// The system's 3D edge and thin border sizes.
constexpr int kEdge = 2;
constexpr int kBorder = 1;

}  // namespace

// Without a host the extent is taken as 50 by 50, so the geometry below can still be computed for
// a view that has no window.
int TImagingView::GetExtentWidth() const {
  return host_ ? host_->HostClientWidth() : 50;
}
int TImagingView::GetExtentHeight() const {
  return host_ ? host_->HostClientHeight() : 50;
}

// ---- Maps ----

int TImagingView::ZoomTableColumn(int v) const {
  // Snaps a zoomed column to the first one showing the same bitmap column. At 200 percent column 5
  // lies on bitmap column 2, which starts at 4, so 5 becomes 4. Outside the tables, or before they
  // are built, v comes back unchanged except that a negative one becomes 0.
  v = std::max(v, 0);
  if (v < zoomedWidth_ && !s2bX_.empty() && v < static_cast<int>(s2bX_.size())) {
    const int b = s2bX_[v];
    if (b >= 0 && b < static_cast<int>(b2sX_.size())) return b2sX_[b];
  }
  return v;
}

int TImagingView::ZoomTableRow(int v) const {
  v = std::max(v, 0);
  if (v < zoomedHeight_ && !s2bY_.empty() && v < static_cast<int>(s2bY_.size())) {
    const int b = s2bY_[v];
    if (b >= 0 && b < static_cast<int>(b2sY_.size())) return b2sY_[b];
  }
  return v;
}

// Takes a client column. Inside the drawn part the table answers, so hits agree with the columns
// BuildZoomTables laid out; elsewhere the linear formula answers, and its result may be negative
// or past the image. Callers that need a real pixel must check the range.
int TImagingView::ScreenToBitmapX(int x) const {
  const int d = x - imageOriginX_;
  if (d >= 0 && d < drawWidth_ && s2bStartX_ + d < static_cast<int>(s2bX_.size()))
    return s2bX_[s2bStartX_ + d];
  return Trunc(d * invScaleX_ + firstCol_);
}

int TImagingView::ScreenToBitmapY(int y) const {
  const int d = y - imageOriginY_;
  if (d >= 0 && d < drawHeight_ && s2bStartY_ + d < static_cast<int>(s2bY_.size()))
    return s2bY_[s2bStartY_ + d];
  return Trunc(d * invScaleY_ + firstRow_);
}

// The inverse of ScreenToBitmapX, giving the client column where bitmap column x starts. The
// result may lie outside the window when x is scrolled out of view.
int TImagingView::BitmapToScreenX(int x) const {
  const int d = x - firstCol_;
  if (d >= 0 && d < b2sWinX_ && b2sStartX_ + d < static_cast<int>(b2sX_.size()))
    return b2sX_[b2sStartX_ + d] + imageOriginX_;
  // Outside the table window the position is worked out from the snapped view origin. At 200
  // percent with viewX_ 10 and no centering margin, column 3 gives (3 - 5) * 2 = -4, four pixels
  // left of the window.
  const int s = ZoomTableColumn(viewX_);
  return Nearest((x + Nearest(-s * invScaleX_)) * scaleX_ + imageOriginX_);
}

int TImagingView::BitmapToScreenY(int y) const {
  const int d = y - firstRow_;
  if (d >= 0 && d < b2sWinY_ && b2sStartY_ + d < static_cast<int>(b2sY_.size()))
    return b2sY_[b2sStartY_ + d] + imageOriginY_;
  const int s = ZoomTableRow(viewY_);
  return Nearest((y + Nearest(-s * invScaleY_)) * scaleY_ + imageOriginY_);
}

// ---- Recomputations ----

void TImagingView::ComputeZoomedExtent() {
  // Needs the current scales and image size, and must run before ComputeVisibleArea, which reads
  // the zoomed and visible sizes set here.
  zoomedWidth_ = Nearest(imageWidth_ * scaleX_);
  zoomedHeight_ = Nearest(imageHeight_ * scaleY_);
  imageOriginX_ = imageOriginY_ = 0;
  const int ew = GetExtentWidth(), eh = GetExtentHeight();
  visibleWidth_ = std::min(zoomedWidth_, ew);
  visibleHeight_ = std::min(zoomedHeight_, eh);
  // Centering only matters on an axis where the image is smaller than the client: 300 zoomed
  // columns in a client of 500 start at column 100.
  if (center_) {
    if (visibleWidth_ < ew) imageOriginX_ = (ew - visibleWidth_) / 2;
    if (visibleHeight_ < eh) imageOriginY_ = (eh - visibleHeight_) / 2;
  }
}

// Works out one axis: the first bitmap column or row shown, how many are shown, and how many
// screen pixels they cover. A zoomed size of 0 leaves first and count at 0.
void TImagingView::ComputeVisibleAxis(int imageSize, int zoomed, int visible, double zoom,
                                      double scale, int view, bool horizontal, int& first,
                                      int& count, int& draw) {
  first = count = draw = 0;
  if (zoomed != 0) {
    const double r = static_cast<double>(imageSize) / zoomed;
    const int start = horizontal ? ZoomTableColumn(view) : ZoomTableRow(view);
    first = Nearest(start * r);
    count = Nearest(r * visible);
    // The first index and the count are rounded separately, so together they can pass the end of
    // the image by one.
    if (first + count > imageSize) --count;
  }
  // Above 100 percent whole bitmap pixels are drawn, so the drawn size may exceed the visible one.
  // At 300 percent with 100 pixels visible, the count is 33 and covers only 99; one more is added
  // if the image has it, and 102 are drawn.
  if (zoom > 100) {
    draw = Trunc(count * scale);
    if (draw < visible && first + count + 1 <= imageSize) {
      ++count;
      draw = Trunc(count * scale);
    }
  } else {
    draw = visible;
  }
}

// Snaps the view origin through the tables of the last build, while BuildZoomTables sizes the next
// ones from the results here. After a change of zoom or origin the two are therefore called in
// this order.
void TImagingView::ComputeVisibleArea() {
  ComputeVisibleAxis(imageWidth_, zoomedWidth_, visibleWidth_, zoomX_, scaleX_, viewX_, true,
                     firstCol_, colCount_, drawWidth_);
  ComputeVisibleAxis(imageHeight_, zoomedHeight_, visibleHeight_, zoomY_, scaleY_, viewY_, false,
                     firstRow_, rowCount_, drawHeight_);
}

void TImagingView::FreeZoomTables() {
  s2bX_.clear();
  s2bY_.clear();
  b2sX_.clear();
  b2sY_.clear();
  // With the windows at 0 the bitmap-to-screen lookups fall back to their formulas instead of
  // indexing the emptied tables.
  s2bWinX_ = s2bWinY_ = b2sWinX_ = b2sWinY_ = 0;
  s2bStartX_ = s2bStartY_ = b2sStartX_ = b2sStartY_ = 0;
}

namespace {

// Fills both directions for one axis: s2b gives the bitmap index of a zoomed position, b2s the
// first zoomed position of a bitmap index.
void FillTables(std::vector<int32_t>& s2b, std::vector<int32_t>& b2s, int zoomed, int draw,
                double zoom, double scale, double invScale, int imageSize) {
  // The tables run one drawn length past the zoomed image, so a lookup that starts at the view
  // origin and adds a client offset still finds an entry.
  const int n = zoomed + draw;
  const int k = Trunc((n + 1) * invScale);
  s2b.assign(n + 2, 0);
  b2s.assign(k + 2, 0);
  // Only s2b is held to the last image pixel; b2s keeps counting, so positions beyond the image
  // edge remain distinct.
  const int last = std::max(imageSize - 1, 0);
  // Downward, so each shared target keeps the smallest source.
  if (zoom > 100) {
    // When enlarging, each zoomed position has one bitmap index, so walking the zoomed side leaves
    // no gaps. At 200 percent, positions 5 and then 4 both write b2s[2], which ends as 4.
    for (int s = n; s >= 0; --s) {
      const int b = Trunc(s * invScale);
      if (b < static_cast<int>(b2s.size())) b2s[b] = s;
      s2b[s] = std::min(b, last);
    }
  } else {
    // When shrinking, several bitmap indexes share a zoomed position, so the walk is over the
    // bitmap side. At 50 percent, indexes 5 and then 4 both write s2b[2], which ends as 4.
    for (int b = k; b >= 0; --b) {
      const int s = Trunc(b * scale);
      b2s[b] = s;
      if (s < static_cast<int>(s2b.size())) s2b[s] = std::min(b, last);
    }
  }
}

}  // namespace

void TImagingView::BuildZoomTables() {
  // The tables depend only on these six values, so a scroll that leaves them alone skips the
  // refill and just moves the start offsets below. Anything new that FillTables comes to depend on
  // must join this test.
  if (zoomX_ != builtZoomX_ || zoomY_ != builtZoomY_ || drawWidth_ != builtDrawW_ ||
      drawHeight_ != builtDrawH_ || imageWidth_ != builtImageW_ || imageHeight_ != builtImageH_) {
    FreeZoomTables();
    if (drawWidth_ > 0 && drawHeight_ > 0 && imageWidth_ > 0 && imageHeight_ > 0) {
      FillTables(s2bX_, b2sX_, zoomedWidth_, drawWidth_, zoomX_, scaleX_, invScaleX_, imageWidth_);
      FillTables(s2bY_, b2sY_, zoomedHeight_, drawHeight_, zoomY_, scaleY_, invScaleY_,
                 imageHeight_);
    }
    // Recorded even when the sizes were empty and no table was filled, so the same empty state is
    // not tried again on each call.
    builtZoomX_ = zoomX_;
    builtZoomY_ = zoomY_;
    builtDrawW_ = drawWidth_;
    builtDrawH_ = drawHeight_;
    builtImageW_ = imageWidth_;
    builtImageH_ = imageHeight_;
  }
  if (s2bX_.empty()) {
    s2bWinX_ = s2bWinY_ = b2sWinX_ = b2sWinY_ = 0;
    return;
  }
  s2bWinX_ = drawWidth_;
  s2bWinY_ = drawHeight_;
  b2sWinX_ = Trunc(drawWidth_ * invScaleX_);
  b2sWinY_ = Trunc(drawHeight_ * invScaleY_);
  // The view origin is snapped to the start of a bitmap column, so the leftmost column is shown
  // whole: at 200 percent a viewX_ of 11 starts at 10.
  const int ax = std::min(ZoomTableColumn(viewX_), static_cast<int>(s2bX_.size()) - 1);
  const int ay = std::min(ZoomTableRow(viewY_), static_cast<int>(s2bY_.size()) - 1);
  s2bStartX_ = ax;
  s2bStartY_ = ay;
  // b2sX_ is read relative to firstCol_, so its entries are already distances from the window's
  // start. This offset only makes up for a difference between the rounded firstCol_ and the column
  // the table gives.
  b2sStartX_ = std::max(0, s2bX_[ax] - firstCol_);
  b2sStartY_ = std::max(0, s2bY_[ay] - firstRow_);
}

// ---- Origin limits ----

void TImagingView::GetMaxViewXY(int& maxX, int& maxY) {
  // Gives the largest allowed view origin for the current scales and client extent; 0 means that
  // the axis cannot scroll. The callers clamp to it, so the scales must be set first.
  const int ew = GetExtentWidth(), eh = GetExtentHeight();
  int w = Trunc(imageWidth_ * scaleX_), h = Trunc(imageHeight_ * scaleY_);
  // With different zooms each axis is judged alone. With one common zoom, either axis overflowing
  // by more than 10 pixels gives both an extra bitmap pixel of reach, provided there are scroll
  // bars.
  if (zoomX_ != zoomY_) {
    if (w > ew + 10) w = Trunc((imageWidth_ + 1) * scaleX_);
    if (h > eh + 10) h = Trunc((imageHeight_ + 1) * scaleY_);
  } else if ((w > ew + 10 || h > eh + 10) && scrollBars_ != ssNone) {
    w = Trunc((imageWidth_ + 1) * scaleX_);
    h = Trunc((imageHeight_ + 1) * scaleY_);
  }
  maxX = maxY = 0;
  if (w < 1 || h < 1) return;
  maxX = w - ew;
  maxY = h - eh;
  // A limit that still maps to bitmap column 0 is less than one pixel of scrolling and counts as
  // none.
  if (maxX < 0 || ScreenToBitmapX(maxX) == 0) maxX = 0;
  if (maxY < 0 || ScreenToBitmapY(maxY) == 0) maxY = 0;
  if (zoomX_ != zoomY_) {
    if (w <= Width()) maxX = 0;
    if (h <= Height()) maxY = 0;
  } else if (w <= Width() && h <= Height()) {
    maxX = maxY = 0;
  }
}

bool TImagingView::CanScroll() {
  int mx, my;
  GetMaxViewXY(mx, my);
  return mx > 0 || my > 0;
}

// ---- Zoom ----

namespace {

// Solves reach * zoom / 100 = kMaxZoomedExtent for the zoom; a reach of 200 allows half of
// kMaxZoomedExtent as a percentage. Infinity for an empty reach lets std::min in the setters leave
// the zoom alone.
double ZoomBound(double reach) {
  return reach > 0 ? TImagingView::kMaxZoomedExtent * 100.0 / reach
                   : std::numeric_limits<double>::infinity();
}

}  // namespace

// Layer 0's side, or the farthest edge of another layer from layer 0's
// origin on either side: every layer's screen edges must stay in the range
// of the coordinates at the bound, not only layer 0's.
double TImagingView::LayersReach(bool horizontal) const {
  double reach = horizontal ? imageWidth_ : imageHeight_;
  // Layer 0 is already covered by the image size, so the loop starts at 1.
  for (size_t i = 1; i < layers_.size(); ++i) {
    const TIELayer* layer = layers_[i];
    const double offset = horizontal ? layer->OffsetX : layer->OffsetY;
    // A turned layer may reach out as far as its two sides together.
    const double side = layer->Angle() != 0 ? double(layer->GetWidth()) + layer->GetHeight()
                        : horizontal        ? layer->GetWidth()
                                            : layer->GetHeight();
    // Deliberately generous for negative offsets: a layer 200 wide at -50 counts as 250, though
    // its farthest edge is at 150. The bound on the zoom can only come out lower for it.
    reach = std::max(reach, std::abs(offset) + side);
  }
  return reach;
}

double TImagingView::MaxZoomX() const {
  return ZoomBound(LayersReach(true));
}
double TImagingView::MaxZoomY() const {
  return ZoomBound(LayersReach(false));
}

// Sets the zoom of both axes (0), X alone (1) or Y alone (2), and moves the origin to keep the
// client's center on the same bitmap point. z must be above 0, since the inverse scale divides by
// it. It neither paints nor raises events; FinishZoomChange does that.
void TImagingView::ApplyZoomChange(int axis, double z) {
  StopSmoothScroll();
  const double f = z / 100;
  const int cx = GetExtentWidth() / 2, cy = GetExtentHeight() / 2;
  // Uses the old origin and inverse scale, so it must come before they are replaced. With a client
  // 200 wide at origin 0, going from 100 to 200 percent gives 100 * 2 - 100 = 100.
  const int nx = Trunc(Nearest((cx + viewX_ - imageOriginX_) * invScaleX_) * f - cx);
  const int ny = Trunc(Nearest((cy + viewY_ - imageOriginY_) * invScaleY_) * f - cy);
  if (axis != 2) {
    zoomX_ = z;
    scaleX_ = f;
    invScaleX_ = 100 / z;
  }
  if (axis != 1) {
    zoomY_ = z;
    scaleY_ = f;
    invScaleY_ = 100 / z;
  }
  // The limits are asked for only now because they depend on the new scales.
  int maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  if (axis != 2) viewX_ = nx > maxX ? maxX : std::max(nx, 0);
  if (axis != 1) viewY_ = ny > maxY ? maxY : std::max(ny, 0);
}

void TImagingView::SetZoomKeepingCenter(double percent) {
  ApplyZoomChange(0, percent);
}
void TImagingView::SetZoomXKeepingCenter(double percent) {
  ApplyZoomChange(1, percent);
}
void TImagingView::SetZoomYKeepingCenter(double percent) {
  ApplyZoomChange(2, percent);
}

// The common end of the three zoom setters.
void TImagingView::FinishZoomChange(TImagingView* lockedNavigator) {
  // Expects the caller to have locked painting, and also the navigator if one is passed. The
  // geometry is settled under the lock, which is then released without an update, so that one
  // Paint shows the finished state before the change event.
  updateReason_ = 2;
  Update();
  updateReason_ = 2;
  Update();
  ComputeVisibleArea();
  BuildZoomTables();
  UnlockPaintNoUpdate();
  if (lockedNavigator) lockedNavigator->UnlockPaintNoUpdate();
  Paint();
  DoViewChange(1);
}

void TImagingView::SetZoom(double z) {
  StopSmoothScroll();
  // The event carries the requested zoom, before the bound is applied, and is raised even if the
  // zoom then turns out to be unchanged or not positive.
  DoViewChanging(2, z);
  z = std::min({z, MaxZoomX(), MaxZoomY()});
  if (z <= 0 || (z == zoomX_ && z == zoomY_)) return;
  if (DelayZoomFilter && zoomFilter_ != 0 && (zoomX_ != 100 || zoomY_ != 100))
    filterDelayCount_ = 4;
  outlineDelayCount_ = 2;
  LockPaint();
  // Held in a local so that the navigator locked here is the one FinishZoomChange unlocks.
  TImagingView* navigator = navigator_;
  if (navigator) navigator->LockPaint();
  SetZoomKeepingCenter(z);
  FinishZoomChange(navigator);
}

void TImagingView::SetZoomX(double z) {
  StopSmoothScroll();
  DoViewChanging(2, z);
  z = std::min(z, MaxZoomX());
  if (z <= 0 || z == zoomX_) return;
  if (DelayZoomFilter && zoomFilter_ != 0 && zoomX_ != 100) filterDelayCount_ = 4;
  outlineDelayCount_ = 2;
  LockPaint();
  SetZoomXKeepingCenter(z);
  FinishZoomChange(nullptr);
}

void TImagingView::SetZoomY(double z) {
  StopSmoothScroll();
  DoViewChanging(2, z);
  z = std::min(z, MaxZoomY());
  if (z <= 0 || z == zoomY_) return;
  if (DelayZoomFilter && zoomFilter_ != 0 && zoomY_ != 100) filterDelayCount_ = 4;
  outlineDelayCount_ = 2;
  LockPaint();
  SetZoomYKeepingCenter(z);
  FinishZoomChange(nullptr);
}

// ---- Origin ----

void TImagingView::ApplyViewXY(int x, int y, bool setX, bool setY) {
  // Common path of the origin setters. An axis whose flag is false keeps its current value
  // whatever was passed for it.
  int maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  if (setX) x = x > maxX ? maxX : std::max(x, 0);
  if (setY) y = y > maxY ? maxY : std::max(y, 0);
  const int nx = setX ? x : viewX_, ny = setY ? y : viewY_;
  // Compared after clamping: at a limit of 300, asking for 400 while already at 300 neither paints
  // nor raises OnViewChange.
  if (nx == viewX_ && ny == viewY_) return;
  if (DelayZoomFilter && zoomFilter_ != 0 && (zoomX_ != 100 || zoomY_ != 100))
    filterDelayCount_ = 4;
  outlineDelayCount_ = 2;
  viewX_ = nx;
  viewY_ = ny;
  // Paint and the OnViewChange handlers may convert coordinates, so the visible area and the
  // tables are brought up to the new origin first.
  ComputeVisibleArea();
  BuildZoomTables();
  backBufferDirty_ = true;
  fullRepaint_ = true;
  Paint();
  DoViewChange(0);
  if (selectionExists_) InvalidateOutline();
  UpdateSelectionTimer();
  if (host_) {
    // The bar counts in units of hScrollScale_ pixels; testing that it is above 0 also guards the
    // division.
    if (setX && (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) && hScrollScale_ > 0)
      host_->HostSetScrollPosition(true, Trunc(viewX_ / hScrollScale_));
    if (setY && (scrollBars_ == ssVertical || scrollBars_ == ssBoth) && vScrollScale_ > 0)
      host_->HostSetScrollPosition(false, Trunc(viewY_ / vScrollScale_));
  }
}

void TImagingView::SetViewXY(int x, int y) {
  DoViewChanging(0, x);
  DoViewChanging(1, y);
  if (x == viewX_ && y == viewY_) return;
  ApplyViewXY(x, y, true, true);
}

void TImagingView::SetViewX(int x) {
  DoViewChanging(0, x);
  if (x == viewX_) return;
  ApplyViewXY(x, viewY_, true, false);
}

void TImagingView::SetViewY(int y) {
  DoViewChanging(1, y);
  if (y == viewY_) return;
  ApplyViewXY(viewX_, y, false, true);
}

// ---- Fitting ----

double TImagingView::GetFitZoom() const {
  // An empty picture has nothing to fit: it shows at 100.
  if (imageWidth_ <= 0 || imageHeight_ <= 0) return 100;
  // The smaller ratio lets both sides fit. An 800 by 300 image in a 400 by 300 control gives
  // min(100, 50) = 50. No margin is taken off here, unlike in GetFitZoomXY.
  return std::min(Height() / (imageHeight_ / 100.0), Width() / (imageWidth_ / 100.0));
}

// Gives the margin on one side, so callers subtract it twice. The three framed background styles
// have fixed margins that take precedence over the border and over forAutoFit.
void TImagingView::FitMargins(bool forAutoFit, int& mx, int& my) const {
  switch (backgroundStyle_) {
    case iebsCropped:
      mx = my = kEdge;
      return;
    case iebsCropShadow:
      mx = my = 5;
      return;
    case iebsSoftShadow:
      mx = my = 9;
      return;
    default:
      break;
  }
  if (forAutoFit) {
    mx = (Width() - GetExtentWidth()) / 2;
    my = (Height() - GetExtentHeight()) / 2;
  } else if (BorderStyle() == bsNone) {
    mx = my = 0;
  } else {
    mx = my = Ctl3D() ? kEdge : kBorder;
  }
}

void TImagingView::GetFitZoomXY(double& zx, double& zy) const {
  int mx, my;
  FitMargins(false, mx, my);
  zx = zy = 100;
  if (imageWidth_ <= 0 || imageHeight_ <= 0) return;
  // A control 404 wide with margins of 2 leaves 400, which fits an image 200 wide at 200 percent.
  zx = (Width() - 2 * mx) / (imageWidth_ / 100.0);
  zy = (Height() - 2 * my) / (imageHeight_ / 100.0);
}

double TImagingView::GetFitZoomInClient() const {
  double zx, zy;
  GetFitZoomXY(zx, zy);
  return std::min(zx, zy);
}

double TImagingView::GetAutoFitZoom(int iw, int ih, int aw, int ah, bool stretch,
                                    bool shrink) const {
  // The four sizes only decide whether to fit; the fitting zoom itself comes from the view's own
  // image and size. The axis with the larger image-to-area ratio decides: if it fits, stretch is
  // consulted, otherwise shrink, and 100 is the answer when that flag is off.
  if (iw <= 0 || ih <= 0 || aw <= 0 || ah <= 0) return 100;
  const double fit = GetFitZoomInClient();
  if (static_cast<double>(iw) / aw > static_cast<double>(ih) / ah) {
    if (iw <= aw) return stretch ? fit : 100;
    return shrink ? fit : 100;
  }
  if (ih <= ah) return stretch ? fit : 100;
  return shrink ? fit : 100;
}

void TImagingView::Fit() {
  if (imageWidth_ == 0 || imageHeight_ == 0) return;
  HideHScrollBar();
  HideVScrollBar();
  SetZoom(GetFitZoomInClient());
}

void TImagingView::ZoomAt(int x, int y, bool keepCenter, double zoom) {
  StopSmoothScroll();
  if (navigator_) navigator_->LockPaint();
  DoViewChanging(2, x);
  DoViewChanging(2, y);
  LockPaint();
  // The bitmap point must be read before SetZoom changes the scales and the origin.
  const int bx = ScreenToBitmapX(x), by = ScreenToBitmapY(y);
  SetZoom(zoom);
  // Read back from the view, because SetZoom may have bounded the requested zoom or ignored it.
  const double f = zoomX_ / 100;
  // Keeping the center puts the point in the middle: pixel 150 at 200 percent in a client 200 wide
  // gives origin 300 - 100 = 200. Otherwise the point stays close to where it was clicked.
  // SetViewXY clamps either result.
  if (keepCenter)
    SetViewXY(Trunc(bx * f - GetExtentWidth() / 2), Trunc(by * f - GetExtentHeight() / 2));
  else
    SetViewXY(Trunc(bx * f - x + f), Trunc(by * f - y + f));
  UnlockPaint();
  ComputeVisibleArea();
  BuildZoomTables();
  if (navigator_) {
    navigator_->UnlockPaintNoUpdate();
    UpdateNavigator();
  }
}

void TImagingView::ZoomToSelection(bool uniform, bool raiseEvent) {
  if (!selectionExists_) return;
  // The corners are inclusive, hence the + 1: columns 10 to 109 are 100 wide. They are read before
  // Deselect drops the selection.
  const int x1 = GetSelX1(), y1 = GetSelY1(), x2 = GetSelX2(), y2 = GetSelY2();
  const int w = x2 + 1 - x1, h = y2 + 1 - y1;
  if (x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  Deselect();
  double z = std::min(Height() / (h / 100.0), Width() / (w / 100.0));
  if (raiseEvent && OnZoomIn) OnZoomIn(this, z);
  if (uniform) {
    SetZoom(z);
  } else {
    SetZoomX(Width() / (w / 100.0));
    SetZoomY(Height() / (h / 100.0));
  }
  // Centers the former selection using the zoom actually reached. From column 100, 100 wide at 200
  // percent in a client of 400, the origin is 200 - (400 - 200) / 2 = 100.
  SetViewXY(Trunc(x1 * zoomX_ / 100) - (GetExtentWidth() - Trunc(w * zoomX_ / 100)) / 2,
            Trunc(y1 * zoomY_ / 100) - (GetExtentHeight() - Trunc(h * zoomY_ / 100)) / 2);
}

void TImagingView::SetCenter(bool value) {
  if (value == center_) return;
  center_ = value;
  updateReason_ = 1;
  Update();
}

void TImagingView::SetZoomFilter(int filter) {
  // Stored ahead of the early return, so it follows every call, even one that leaves the active
  // filter as it is.
  restoreZoomFilter_ = filter;
  if (filter == zoomFilter_) return;
  zoomFilter_ = filter;
  Update();
}

// ---- Smooth scrolling ----

void TImagingView::SmoothScrollTo(int x, int y) {
  // While a scroll is running only the target changes, and the next step heads for the new one.
  // Otherwise the first step is made at once instead of waiting for the timer.
  smoothTargetX_ = x;
  smoothTargetY_ = y;
  if (SmoothScrolling()) return;
  if (!smoothTimer_) {
    smoothTimer_ = std::make_unique<platform::TTimer>();
    smoothTimer_->SetInterval(30);
    smoothTimer_->OnTimer = [this](platform::TObject*) { SmoothScrollStep(); };
  }
  smoothTimer_->SetEnabled(true);
  SmoothScrollStep();
}

void TImagingView::SmoothScrollStep() {
  // Each step covers an eighth of the remaining distance: from 0 towards 80 it goes to 10, then
  // 19. Close to the target the step rounds to nothing, as 3 / 8 does, so the scroll may end a few
  // pixels short. A view held at its limit stops in the same way.
  const int oldX = viewX_, oldY = viewY_;
  SetViewXY(Nearest(viewX_ - (viewX_ - smoothTargetX_) / 8.0),
            Nearest(viewY_ - (viewY_ - smoothTargetY_) / 8.0));
  // The mouse state exists only under a QGuiApplication. A pressed left button ends the scroll,
  // leaving the view to the user.
  bool buttonDown = false;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    buttonDown = QGuiApplication::mouseButtons() & Qt::LeftButton;
  // Stopped, not freed: the timer may be the one calling.
  if ((viewX_ == oldX && viewY_ == oldY) || buttonDown) smoothTimer_->SetEnabled(false);
}

void TImagingView::StopSmoothScroll() {
  if (smoothTimer_) smoothTimer_->SetEnabled(false);
}

bool TImagingView::SmoothScrolling() const {
  return smoothTimer_ && smoothTimer_->Enabled();
}

// Kind 0 reports a moved origin and 1 a changed zoom. The navigator is updated after the handler,
// so it also picks up what the handler changed.
void TImagingView::DoViewChange(int kind) {
  if (OnViewChange) OnViewChange(this, kind);
  if (navigator_) UpdateNavigator();
}

void TImagingView::DoViewChanging(int kind, double value) {
  if (OnViewChanging) OnViewChanging(this, kind, value);
}

}  // namespace imaging

// What the view does with the mouse: the events first, then the rectangle
// selection of miSelect (drag to select, click to remove).
#include <algorithm>

#include "imaging/views/imagingview.h"

namespace imaging {

using platform::TPoint;

namespace {

// The mouse handlers take client coordinates whatever the caller set.
class TClientBase {
 public:
  TClientBase(TIESelectionBase& base) : base_(base), saved_(base) { base_ = iesbClientArea; }
  ~TClientBase() { base_ = saved_; }

 private:
  TIESelectionBase& base_;
  TIESelectionBase saved_;
};

}  // namespace

TPoint TImagingView::ClampToImageArea(int x, int y) const {
  // One pixel past the right and bottom edges, so a drag can take the last
  // column and row.
  const int left = BitmapToScreenX(0), right = BitmapToScreenX(imageWidth_);
  const int top = BitmapToScreenY(0), bottom = BitmapToScreenY(imageHeight_);
  return TPoint{std::clamp(x, left, std::max(left, right)),
                std::clamp(y, top, std::max(top, bottom))};
}

void TImagingView::MouseDown(TIEMouseButton button, uint16_t shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
  if (button != iembLeft || leftDown_) return;
  TClientBase base(selectionBase_);
  leftDown_ = true;
  mouseMoved_ = false;
  downPoint_ = TPoint{x, y};
  anchor_ = ClampToImageArea(x, y);
  downPointCount_ = GetSelectionPointCount();
  if (mouseInteract_ & miSelect) {
    if (OnBeforeSelectionChange) OnBeforeSelectionChange(this);
    drawingRect_ = true;
    if (OnSelectionChanging) OnSelectionChanging(this);
  }
}

void TImagingView::MouseMove(uint16_t shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
  if (!leftDown_) return;
  TClientBase base(selectionBase_);
  if (x != downPoint_.X || y != downPoint_.Y) mouseMoved_ = true;
  if (drawingRect_ && mouseMoved_) {
    const TPoint p = ClampToImageArea(x, y);
    SelectRectTo(p.X, p.Y, shift);
  }
}

void TImagingView::MouseUp(TIEMouseButton button, uint16_t shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  if (button != iembLeft || !leftDown_) return;
  TClientBase base(selectionBase_);
  leftDown_ = false;
  bool changed = false;
  if (mouseInteract_ & miSelect) {
    if (mouseMoved_) {
      // A handler of the events may have removed the selection already.
      if (drawingRect_) {
        if (!(shift & iessShift)) selMask_.Clear();
        drawingRect_ = false;
        PolygonToMask();
      }
      changed = true;
      SetUpdateReason(3);
      Update();
      if (host_) host_->HostInvalidate();
    } else if (selectionExists_) {
      Deselect();
      changed = true;
    }
  }
  drawingRect_ = false;
  if (changed && OnSelectionChange) OnSelectionChange(this);
}

}  // namespace imaging

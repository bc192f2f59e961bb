// The view's selection: the polygon the user draws (rectangles here), the
// 1-bit mask filled from it, and the outline the widget draws.
#include <algorithm>
#include <cmath>

#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_Layer.h"

namespace imaging {

using platform::TPoint;

namespace {

int Nearest(double v) {
  return static_cast<int>(std::lrint(v));
}

bool IsBreak(const TPoint& p) {
  return p.X == TImagingView::SelectionBreak;
}

// Four points whose edges alternate between horizontal and vertical, none
// of zero length.
bool IsRectangle(const std::vector<TPoint>& p) {
  if (p.size() != 4) return false;
  int kinds = 0;
  for (int i = 0; i < 4; ++i) {
    const TPoint a = p[i], b = p[(i + 1) % 4];
    const bool horizontal = a.Y == b.Y && a.X != b.X;
    const bool vertical = a.X == b.X && a.Y != b.Y;
    if (!horizontal && !vertical) return false;
    kinds |= (horizontal == (i % 2 == 0)) ? 1 : 2;
  }
  return kinds != 3;
}

}  // namespace

TPoint TImagingView::ClientToBitmap(int x, int y) const {
  if (selectionBase_ == iesbBitmap) return TPoint{x, y};
  if (TIELayer* layer = GetCurrentLayer())
    return TPoint{layer->ScreenToLayerX(x), layer->ScreenToLayerY(y)};
  return TPoint{ScreenToBitmapX(x), ScreenToBitmapY(y)};
}

void TImagingView::MakeSelectionRect(int x1, int y1, int x2, int y2, int operation, bool square,
                                     bool keepInside) {
  if (x1 == x2 || y1 == y2) return;
  if (selectionBase_ == iesbClientArea) {
    const TPoint a = ClientToBitmap(x1, y1), b = ClientToBitmap(x2, y2);
    x1 = a.X, y1 = a.Y, x2 = b.X, y2 = b.Y;
  }
  // The picture the selection lies on is the bottom layer's.
  const int w = imageWidth_, h = imageHeight_;
  selectionExists_ = true;
  if (operation == 1 && !selPoints_.empty())
    AddSelectionBreak();
  else
    selPoints_.clear();
  if (operation == 0) selMask_.Clear();

  const double r = selectionRatio_;
  if (square && r == -1) {
    y2 = x2 - x1 + y1;
  } else if (r > 0) {
    y2 = Nearest((x2 - x1) * r) + y1;
    if (y2 >= h)
      x2 = Nearest((h - 1 - y1 + x1 * r) / r);
    else if (y2 < 0)
      x2 = Nearest((x1 * r - y1) / r);
  }
  if (keepInside) {
    if (x1 < 0) x2 -= x1, x1 = 0;
    if (y1 < 0) y2 -= y1, y1 = 0;
    if (x2 >= w) x1 -= x2 - (w - 1), x2 = w - 1;
    if (y2 >= h) y1 -= y2 - (h - 1), y2 = h - 1;
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::clamp(x1, 0, std::max(w - 1, 0));
  y1 = std::clamp(y1, 0, std::max(h - 1, 0));
  x2 = std::clamp(x2, 0, w);
  y2 = std::clamp(y2, 0, h);
  for (const TPoint p : {TPoint{x1, y1}, TPoint{x2, y1}, TPoint{x2, y2}, TPoint{x1, y2}})
    selPoints_.push_back(p);
  // The box of every polygon, separators aside.
  bool first = true;
  for (const TPoint p : selPoints_) {
    if (IsBreak(p)) continue;
    if (first) {
      boxX1_ = boxX2_ = p.X, boxY1_ = boxY2_ = p.Y;
      first = false;
    }
    boxX1_ = std::min(boxX1_, p.X);
    boxY1_ = std::min(boxY1_, p.Y);
    boxX2_ = std::max(boxX2_, p.X);
    boxY2_ = std::max(boxY2_, p.Y);
  }
  selVisible_ = true;
  if (host_) host_->HostInvalidate();
}

void TImagingView::SelectRect(int x1, int y1, int x2, int y2, int operation) {
  MakeSelectionRect(x1, y1, x2, y2, operation, false, false);
  if (operation == 0) selMask_.Clear();
  PolygonToMask();
  backBufferDirty_ = true;
  if (host_) host_->HostInvalidate();
}

void TImagingView::SelectRectTo(int x, int y, uint16_t shift) {
  if (shift & iessShift) {
    // The rubber rectangle of this drag is replaced, not accumulated.
    if (GetSelectionPointCount() > downPointCount_) RemoveLastPolygon();
    MakeSelectionRect(anchor_.X, anchor_.Y, x, y, 1, (shift & iessAlt) != 0, false);
  } else {
    MakeSelectionRect(anchor_.X, anchor_.Y, x, y, 0, (shift & iessAlt) != 0, false);
  }
  if (OnSelectionChanging) OnSelectionChanging(this);
}

void TImagingView::AddSelectionBreak() {
  if (!selPoints_.empty() && !IsBreak(selPoints_.back()))
    selPoints_.push_back(TPoint{SelectionBreak, 0});
}

void TImagingView::RemoveLastPolygon() {
  auto it = std::find_if(selPoints_.rbegin(), selPoints_.rend(), IsBreak);
  if (it == selPoints_.rend())
    selPoints_.clear();
  else
    selPoints_.erase(std::prev(it.base()), selPoints_.end());
  if (host_) host_->HostInvalidate();
}

void TImagingView::PolygonToMask() {
  if (imageWidth_ < 1 || imageHeight_ < 1) {
    selPoints_.clear();
    selectionExists_ = false;
    return;
  }
  if (selMask_.Width != imageWidth_ || selMask_.Height != imageHeight_ ||
      selMask_.BitsPerPixel != 1)
    selMask_.AllocateBits(imageWidth_, imageHeight_, 1);
  if (!selPoints_.empty())
    selMask_.FillPolygons(1, selPoints_.data(), static_cast<int>(selPoints_.size()));
  if (selMask_.IsEmpty()) {
    selectionExists_ = false;
    selVisible_ = false;
    selPoints_.clear();
  }
}

void TImagingView::Deselect() {
  selectionExists_ = false;
  selVisible_ = false;
  selPoints_.clear();
  selMask_.Clear();
  drawingRect_ = false;
  SetUpdateReason(3);
  Update();
  if (host_) host_->HostInvalidate();
}

int TImagingView::GetSelX1() const {
  return drawingRect_ ? boxX1_ : selMask_.X1;
}
int TImagingView::GetSelY1() const {
  return drawingRect_ ? boxY1_ : selMask_.Y1;
}
int TImagingView::GetSelX2() const {
  return drawingRect_ ? boxX2_ - 1 : selMask_.X2;
}
int TImagingView::GetSelY2() const {
  return drawingRect_ ? boxY2_ - 1 : selMask_.Y2;
}

std::vector<std::vector<TPoint>> TImagingView::SelectionOutline() const {
  std::vector<std::vector<TPoint>> out;
  if (!selVisible_) return out;
  TIELayer* layer = GetCurrentLayer();
  auto toClient = [&](TPoint p) {
    if (layer) return TPoint{layer->LayerToScreenX(p.X), layer->LayerToScreenY(p.Y)};
    return TPoint{BitmapToScreenX(p.X), BitmapToScreenY(p.Y)};
  };
  std::vector<TPoint> polygon;
  auto flush = [&] {
    if (polygon.empty()) return;
    std::vector<TPoint> client;
    for (TPoint p : polygon) client.push_back(toClient(p));
    if (IsRectangle(polygon)) {
      // The right and bottom edges lie one pixel in, on the last pixels
      // that belong to the selection.
      const int right = std::max(client[0].X, client[2].X);
      const int bottom = std::max(client[0].Y, client[2].Y);
      for (TPoint& p : client) {
        if (p.X == right) p.X -= 1;
        if (p.Y == bottom) p.Y -= 1;
      }
    }
    out.push_back(std::move(client));
    polygon.clear();
  };
  for (TPoint p : selPoints_) {
    if (IsBreak(p))
      flush();
    else
      polygon.push_back(p);
  }
  flush();
  return out;
}

}  // namespace imaging

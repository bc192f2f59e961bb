// The selection as the window shows it: the dashed outline of the polygon
// or the outline of the mask, animated by the selection timer, the grips of
// a rectangular selection and the rubber segment of a polygon being drawn.
//
// The outline is laid out once per change of the selection or the geometry
// (its pixels and the tiles that hold them); a tick of the animation only
// moves the dash pattern and repaints those tiles, never the whole window.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <set>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"
#include "platform/ExtCtrls.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;

namespace {

// A larger tile repaints more than the outline needs, a smaller one makes more rectangles for each
// tick.
constexpr int kTile = 32;
// Equal to the reach within which FindSelectionGrip catches a corner, so what is drawn is what can
// be grabbed.
constexpr int kGripHalf = 5;

}  // namespace

// ---- Timer ----

void TImagingView::EnsureSelectionTimer() {
  // The timer is made on first need, and not for a view with neither owner nor host or without a
  // running application object.
  if (selTimer_ || (!Owner() && !host_) || !QCoreApplication::instance()) return;
  selTimer_ = std::make_unique<platform::TTimer>();
  // It starts switched off; UpdateSelectionTimer alone decides when it runs.
  selTimer_->SetEnabled(false);
  selTimer_->SetInterval(selTimerInterval_);
  selTimer_->OnTimer = [this](platform::TObject*) { SelectionTimerTick(); };
}

void TImagingView::UpdateSelectionTimer() {
  const bool outline = selVisible_ && (selectionOptions_ & iesoAnimated) &&
                       (!selPoints_.empty() || !selMask_.IsEmpty());
  // The delays after a scroll or zoom are counted by the same timer, so it is needed even for a
  // selection that is not animated.
  const bool needed = filterDelayCount_ > 0 || outlineDelayCount_ > 0 || outline;
  if (needed) EnsureSelectionTimer();
  // Without a timer there is nothing to stop either.
  if (!selTimer_) return;
  selTimer_->SetInterval(selTimerInterval_);
  // Timers need the application's event loop.
  selTimer_->SetEnabled(needed && host_ != nullptr && QCoreApplication::instance());
}

bool TImagingView::SelectionTimerRunning() const {
  return selTimer_ && selTimer_->Enabled();
}

unsigned TImagingView::SelectionTimerInterval() const {
  return selTimerInterval_;
}

void TImagingView::SelectionTimerTick() {
  if (!host_) return;
  // During a gesture the dashes stand still; moveState_ is 0 while the selection is being moved.
  const bool still = !drawingPolygon_ && !drawingRect_ && !drawingCircle_ &&
                     gripDrag_ == TIEGrip::ieNone && moveState_ != 0;
  if (selVisible_ && (selectionOptions_ & iesoAnimated) && still) {
    dashPhase_ = (dashPhase_ + 1) % 10;
    InvalidateOutline();
  }
  // The repaint counts the delays down; with nothing to repaint the tick does.
  if (!outline_ || outline_->tiles.empty()) CountDownDelays();
}

void TImagingView::CountDownDelays() {
  // The decrement stands behind the test for above zero, so a finished delay fires once and does
  // not run into negative counts.
  if (filterDelayCount_ > 0 && --filterDelayCount_ == 0) Update();
  if (outlineDelayCount_ > 0 && --outlineDelayCount_ == 0) InvalidateOutline();
  // Stops the timer if the last delay has run out and no animation needs it.
  UpdateSelectionTimer();
}

// ---- Layout of the outline ----

void TImagingView::BuildOutlineCache() {
  if (!outline_) outline_ = std::make_unique<TOutlineCache>();
  TOutlineCache& c = *outline_;
  TOutlineCache::Key key;
  // Three flags share the number with the version, which is multiplied by 8 to leave the low bits
  // free: version 5, visible and nothing else, gives 41.
  key.version = selVersion_ * 8 + (selVisible_ ? 1 : 0) + (outlineDelayCount_ > 0 ? 2 : 0) +
                (moveState_ == 0 ? 4 : 0);
  key.viewX = viewX_;
  key.viewY = viewY_;
  key.originX = imageOriginX_;
  key.originY = imageOriginY_;
  key.extentW = GetExtentWidth();
  key.extentH = GetExtentHeight();
  key.zoomX = zoomX_;
  key.zoomY = zoomY_;
  key.layer = currentLayer_;
  if (TIELayer* layer = GetCurrentLayer()) {
    key.offsetX = layer->OffsetX;
    key.offsetY = layer->OffsetY;
    key.layerW = layer->GetWidth();
    key.layerH = layer->GetHeight();
  }
  // The usual case for a tick of the animation: only the dash phase has changed, and that is not
  // part of the key.
  if (c.valid && c.key == key) return;
  c.key = key;
  c.valid = true;
  c.pixels.clear();
  c.edges.clear();
  c.tiles.clear();
  c.maskOutline = false;
  // A hidden outline is a valid layout without pixels or tiles, so it is not worked out again at
  // each call.
  if (!selVisible_ || !host_) return;
  const int ew = key.extentW, eh = key.extentH;

  if (!selMask_.IsEmpty() && !AnyDrawingState()) {
    // The mask's own outline, unless a scroll or zoom has just happened.
    c.maskOutline = true;
    TIELayer* layer = GetCurrentLayer();
    // While the delay runs, the layout stays empty but is marked as a mask outline. When the delay
    // ends, its flag in the key changes and the outline is laid out. A layer without a drawn area
    // has no outline yet either.
    if (outlineDelayCount_ == 0 && layer && ew > 0 && eh > 0 && layer->LastDest[2] > 0 &&
        layer->LastDest[3] > 0) {
      // The mask draws its outline on a canvas; its pixels are read back.
      QImage rec(ew, eh, QImage::Format_ARGB32_Premultiplied);
      // Anything not transparent afterwards belongs to the outline, whatever its colour.
      rec.fill(Qt::transparent);
      {
        QPainter painter(&rec);
        platform::TCanvas canvas;
        canvas.AttachPainter(&painter, ew, eh);
        selMask_.DrawOutline(canvas, layer->LastDest[0], layer->LastDest[1], layer->LastDest[2],
                             layer->LastDest[3], layer->LastSource[0], layer->LastSource[1],
                             layer->LastSource[2], layer->LastSource[3], 0, 0, 0, nullptr);
        canvas.Detach();
      }
      for (int y = 0; y < eh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rec.constScanLine(y));
        // The pixels come row by row and not along the line, so x + y replaces a running number
        // and makes the dashes run diagonally.
        for (int x = 0; x < ew; ++x)
          if (qAlpha(line[x]) != 0) c.pixels.push_back({x, y, x + y});
      }
    }
  } else if (!selPoints_.empty()) {
    int k = 0;
    // The running number k goes on from edge to edge, so the dashes do not start afresh at each
    // corner. pixelEnd tells DrawOutline how far to draw before it calls the handler for that
    // edge.
    auto edge = [&](TPoint a, TPoint b, int pointIndex) {
      viewsdetail::WalkLine(a.X, a.Y, b.X, b.Y, [&](int x, int y) {
        c.pixels.push_back({x, y, k++});
      });
      c.edges.push_back({pointIndex, b, c.pixels.size()});
    };
    if (SelectionIsRectangle()) {
      const std::vector<TPoint> v = SelectionClientVertices();
      // The right and bottom edges are exclusive, so the line is drawn one pixel inside them.
      const int x1 = std::min(v[0].X, v[2].X), x2 = std::max(v[0].X, v[2].X) - 1;
      const int y1 = std::min(v[0].Y, v[2].Y), y2 = std::max(v[0].Y, v[2].Y) - 1;
      lastRectOutline_ = TRect{x1, y1, x2, y2};
      const TPoint corners[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
      for (int i = 0; i < 4; ++i) edge(corners[i], corners[(i + 1) % 4], (i + 1) % 4);
    } else {
      size_t start = 0;
      bool open = false;
      for (size_t i = 0; i < selPoints_.size(); ++i) {
        if (selPoints_[i].X == SelectionBreak) {
          // A separator closes the polygon before it with an edge back to that polygon's first
          // point.
          if (open && i > start)
            edge(BitmapToClient(selPoints_[i - 1].X, selPoints_[i - 1].Y),
                 BitmapToClient(selPoints_[start].X, selPoints_[start].Y), static_cast<int>(i - 1));
          start = i + 1;
          open = false;
          continue;
        }
        if (open)
          edge(BitmapToClient(selPoints_[i - 1].X, selPoints_[i - 1].Y),
               BitmapToClient(selPoints_[i].X, selPoints_[i].Y), static_cast<int>(i - 1));
        open = true;
      }
      // A polygon still being drawn stays open towards the mouse.
      if (open && !drawingPolygon_ && selPoints_.size() > start + 1) {
        // The last polygon has no separator behind it, so its closing edge is added here.
        const TPoint& last = selPoints_.back();
        edge(BitmapToClient(last.X, last.Y),
             BitmapToClient(selPoints_[start].X, selPoints_[start].Y),
             static_cast<int>(selPoints_.size() - 1));
      }
    }
  }

  // Many pixels share a tile; the set keeps each tile once.
  std::set<std::pair<int, int>> cells;
  for (const auto& p : c.pixels)
    if (p.x >= 0 && p.y >= 0 && p.x < ew && p.y < eh) cells.insert({p.x / kTile, p.y / kTile});
  // Tiles at the right and bottom are cut to the window's extent.
  for (const auto& [cx, cy] : cells)
    c.tiles.push_back(TRect{cx * kTile, cy * kTile, std::min((cx + 1) * kTile, ew),
                            std::min((cy + 1) * kTile, eh)});
  if (SelectionGripsShown())
    for (int i = 0; i < 8; ++i) c.tiles.push_back(SelectionGripRect(i));
}

void TImagingView::InvalidateOutline() {
  if (!host_) return;
  std::vector<TRect> rects;
  // The tiles of the old layout are copied before it is rebuilt, so the place the outline leaves
  // is repainted together with the new one.
  if (outline_) rects = outline_->tiles;
  BuildOutlineCache();
  rects.insert(rects.end(), outline_->tiles.begin(), outline_->tiles.end());
  host_->HostInvalidateRects(rects);
}

// ---- Drawing ----

bool TImagingView::SelectionGripsShown() const {
  // The grips vanish while a rectangle is drawn or moved but stay during a resize.
  // FindSelectionGrip and the tiles rely on the same list of four corners.
  return selVisible_ && (selectionOptions_ & iesoSizeable) && SelectionIsRectangle() &&
         !drawingRect_ && moveState_ != 0;
}

TRect TImagingView::SelectionGripRect(int index) const {
  if (!SelectionGripsShown()) return TRect{};
  const std::vector<TPoint> v = SelectionClientVertices();
  TPoint p;
  // Indices 0 to 3 are the corners, 4 to 7 the middles of the sides: 4 lies between vertices 0 and
  // 1, and 7 between 3 and, through the modulo, 0.
  if (index < 4)
    p = v[index];
  else
    p = TPoint{(v[index - 4].X + v[(index - 3) % 4].X) / 2,
               (v[index - 4].Y + v[(index - 3) % 4].Y) / 2};
  // One pixel wider than the circle on each side, which leaves room for its border.
  return TRect{p.X - kGripHalf - 1, p.Y - kGripHalf - 1, p.X + kGripHalf + 2, p.Y + kGripHalf + 2};
}

void TImagingView::DrawSelectionGrips(platform::TCanvas& canvas) {
  if (!SelectionGripsShown()) return;
  TIECanvas ie(&canvas);
  ie.Pen().SetColor(0);
  ie.Pen().SetStyle(platform::psSolid);
  ie.Pen().SetWidth(1);
  ie.Brush().SetColor(0xBAFFFF);  // light yellow
  ie.Brush().SetStyle(platform::bsSolid);
  const std::vector<TPoint> v = SelectionClientVertices();
  std::vector<TPoint> at(v.begin(), v.end());
  // These have to be the points SelectionGripRect uses, or a grip would be drawn outside the tiles
  // repainted for it.
  for (int i = 0; i < 4; ++i)
    at.push_back(TPoint{(v[i].X + v[(i + 1) % 4].X) / 2, (v[i].Y + v[(i + 1) % 4].Y) / 2});
  for (const TPoint& p : at)
    ie.Ellipse(p.X - kGripHalf, p.Y - kGripHalf, p.X + kGripHalf, p.Y + kGripHalf);
  DrawSelectionGrid(boxX1_, boxY1_, boxX2_, boxY2_);
}

// The grid count is fixed at one cell, so no grid lines are drawn; a
// descendant view may draw its own.
void TImagingView::DrawSelectionGrid(int, int, int, int) {}

void TImagingView::DrawOutline(platform::TCanvas& canvas) {
  // Drawing may come before any invalidation, so the layout is brought up to date here; this also
  // creates outline_.
  BuildOutlineCache();
  const TOutlineCache& c = *outline_;
  QPainter* p = canvas.Painter();
  if (!p || c.pixels.empty()) return;
  // Phases 8 and 9 of the dash start like phase 7.
  const int phase = c.maskOutline ? dashPhase_ : std::min(dashPhase_, 7);
  const QColor c1 = platform::ToQColor(dashColor1_), c2 = platform::ToQColor(dashColor2_);
  std::vector<QPoint> first, second;
  auto flush = [&] {
    p->setPen(QPen(c1, 0));
    if (!first.empty()) p->drawPoints(first.data(), static_cast<int>(first.size()));
    p->setPen(QPen(c2, 0));
    if (!second.empty()) p->drawPoints(second.data(), static_cast<int>(second.size()));
    first.clear();
    second.clear();
  };
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  size_t next = 0;
  // Continues where the last call stopped and draws the pixels by colour in two batches, one pen
  // change each. The first argument past the end is never drawn.
  auto drawUpTo = [&](size_t end) {
    for (; next < end; ++next) {
      const auto& px = c.pixels[next];
      // Four pixels of each colour; the mask outline runs diagonally.
      const bool one = c.maskOutline ? ((px.index + phase) & 7) >= 4 : ((phase + px.index) & 7) < 4;
      (one ? first : second).emplace_back(px.x, px.y);
    }
    flush();
  };
  // The edges are drawn one at a time so that a handler paints over its own edge and before the
  // next one.
  if (OnDrawPolygon && !c.maskOutline) {
    for (const auto& e : c.edges) {
      drawUpTo(e.pixelEnd);
      OnDrawPolygon(this, selPoints_.data(), e.pointIndex, &canvas, e.at.X, e.at.Y);
    }
  }
  // Draws what the edges have left over, or the whole outline when there is no handler.
  drawUpTo(c.pixels.size());
  p->restore();
}

void TImagingView::DrawRubberSegment(platform::TCanvas& canvas) {
  // Behind a separator no polygon has begun, so there is no point from which the segment could
  // start.
  if (!drawingPolygon_ || selPoints_.empty() || selPoints_.back().X == SelectionBreak) return;
  QPainter* p = canvas.Painter();
  if (!p) return;
  const TPoint a = BitmapToClient(selPoints_.back().X, selPoints_.back().Y);
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  // Inverts what lies beneath, so the segment shows on light and dark pictures alike and the pen's
  // colour does not matter.
  p->setCompositionMode(QPainter::RasterOp_NotDestination);
  p->setPen(QPen(Qt::black, 0));
  p->drawLine(a.X, a.Y, lastPoint_.X, lastPoint_.Y);
  p->restore();
}

}  // namespace imaging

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

namespace {

int Trunc(double v) {
  return static_cast<int>(std::trunc(v));
}
int Nearest(double v) {
  return static_cast<int>(std::nearbyint(v));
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
    ComposeLayers(backBuffer_.get(), true);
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
  DrawViewBackground(target, p);
}

void TImagingView::ComposeLayers(TIEBitmap* target, bool paintBackground) {
  SyncLayers();
  ComputeZoomedExtent();
  ComputeVisibleArea();
  BuildZoomTables();
  if (paintBackground) DrawBackground(target);
  for (int i = 0; i < GetLayerCount(); ++i) {
    TIELayer* layer = layers_[i];
    if (!layer->Visible || layer->IsMaskLayer) continue;
    ComposeLayer(layer, target);
  }
}

void TImagingView::ComposeLayer(TIELayer* layer, TIEBitmap* target) {
  TIEBitmap* bmp = layer->Bitmap;
  const int bw = bmp->Width(), bh = bmp->Height();
  if (bw < 1 || bh < 1 || layer->Transparency <= 0) return;
  const bool isBase = layer == layers_[0] && layer->OffsetX == 0 && layer->OffsetY == 0 &&
                      layer->WidthOverride == 0 && layer->HeightOverride == 0;
  // The layer's box in client coordinates.
  const int x0 = BitmapToScreenX(0) + Trunc(layer->OffsetX * scaleX_);
  const int y0 = BitmapToScreenY(0) + Trunc(layer->OffsetY * scaleY_);
  const int boxW = std::max(Nearest(layer->GetWidth() * scaleX_), 1);
  const int boxH = std::max(Nearest(layer->GetHeight() * scaleY_), 1);
  layer->ScreenRect = platform::TRect{x0, y0, x0 + boxW, y0 + boxH};
  int cx1 = std::max(x0, 0), cy1 = std::max(y0, 0);
  int cx2 = std::min(x0 + boxW, target->Width()), cy2 = std::min(y0 + boxH, target->Height());
  if (isBase || layer->ClipToImage) {
    cx1 = std::max(cx1, imageOriginX_);
    cy1 = std::max(cy1, imageOriginY_);
    cx2 = std::min(cx2, imageOriginX_ + drawWidth_);
    cy2 = std::min(cy2, imageOriginY_ + drawHeight_);
  }
  if (cx1 >= cx2 || cy1 >= cy2) return;
  layer->LastDest[0] = cx1;
  layer->LastDest[1] = cy1;
  layer->LastDest[2] = cx2 - cx1;
  layer->LastDest[3] = cy2 - cy1;

  // Source column of each client column: the view's tables for the base
  // layer, else the proportion of the layer's box.
  std::vector<int> cols(cx2 - cx1);
  for (int cx = cx1; cx < cx2; ++cx) {
    int c =
        isBase ? ScreenToBitmapX(cx) : static_cast<int>(static_cast<int64_t>(cx - x0) * bw / boxW);
    cols[cx - cx1] = std::clamp(c, 0, bw - 1);
  }
  layer->LastSource[0] = cols.front();
  layer->LastSource[2] = cols.back() - cols.front() + 1;

  TIEBitmap* alpha =
      (enableAlphaChannel_ && bmp->HasAlphaChannel()) ? bmp->GetAlphaChannel() : nullptr;
  if (alpha && (alpha->Width() != bw || alpha->Height() != bh)) alpha = nullptr;
  const int transparency = std::min(layer->Transparency, 255);
  const int op = layer->BlendOperation;
  const bool direct24 = bmp->PixelFormat() == ie24RGB;
  std::vector<TRGB> srcRow(bw);
  std::vector<uint8_t> alphaRow(bw, 255);
  int firstRow = -1, lastRow = -1;
  for (int cy = cy1; cy < cy2; ++cy) {
    int r =
        isBase ? ScreenToBitmapY(cy) : static_cast<int>(static_cast<int64_t>(cy - y0) * bh / boxH);
    r = std::clamp(r, 0, bh - 1);
    if (firstRow < 0) firstRow = r;
    lastRow = r;
    if (direct24) {
      const auto* row = reinterpret_cast<const TRGB*>(bmp->GetScanline(r));
      std::copy(row, row + bw, srcRow.begin());
    } else {
      for (int x = 0; x < bw; ++x) srcRow[x] = bmp->GetPixelRGB(x, r);
    }
    if (alpha) {
      const uint8_t* a = alpha->GetScanline(r);
      std::copy(a, a + bw, alphaRow.begin());
    }
    auto* dst = reinterpret_cast<TRGB*>(target->GetScanline(cy));
    for (int cx = cx1; cx < cx2; ++cx) {
      const int c = cols[cx - cx1];
      const int a = alphaRow[c] * transparency / 255;
      if (a == 0) continue;
      TRGB& d = dst[cx];
      TRGB blended = d;
      if (op == 0)
        blended = srcRow[c];
      else
        BlendPixel(&srcRow[c], &blended, op, cy);
      if (a == 255) {
        d = blended;
      } else {
        d.r = static_cast<uint8_t>(d.r + (blended.r - d.r) * a / 255);
        d.g = static_cast<uint8_t>(d.g + (blended.g - d.g) * a / 255);
        d.b = static_cast<uint8_t>(d.b + (blended.b - d.b) * a / 255);
      }
    }
  }
  layer->LastSource[1] = firstRow;
  layer->LastSource[3] = lastRow - firstRow + 1;
}

void TImagingView::DrawLayersTo(TIEBitmap* bitmap) {
  SyncLayers();
  // Composed at zoom 100 with no centring or scrolling: swap the geometry
  // out and back.
  const double zx = zoomX_, zy = zoomY_;
  const int vx = viewX_, vy = viewY_;
  TIEViewHost* host = host_;
  const bool centre = center_;
  host_ = nullptr;
  center_ = false;
  zoomX_ = zoomY_ = 100;
  scaleX_ = scaleY_ = invScaleX_ = invScaleY_ = 1;
  viewX_ = viewY_ = 0;
  struct Restore {
    TImagingView* v;
    double zx, zy;
    int vx, vy;
    TIEViewHost* host;
    bool centre;
    ~Restore() {
      v->host_ = host;
      v->center_ = centre;
      v->zoomX_ = zx;
      v->zoomY_ = zy;
      v->scaleX_ = zx / 100;
      v->scaleY_ = zy / 100;
      v->invScaleX_ = 100 / zx;
      v->invScaleY_ = 100 / zy;
      v->viewX_ = vx;
      v->viewY_ = vy;
      v->ComputeZoomedExtent();
      v->ComputeVisibleArea();
      v->BuildZoomTables();
      v->backBufferDirty_ = true;
    }
  } restore{this, zx, zy, vx, vy, host, centre};
  // The extent of a view without a window is fixed; compose by hand at the
  // image's size instead.
  bitmap->Allocate(imageWidth_, imageHeight_, ie24RGB);
  zoomedWidth_ = visibleWidth_ = imageWidth_;
  zoomedHeight_ = visibleHeight_ = imageHeight_;
  imageOriginX_ = imageOriginY_ = 0;
  ComputeVisibleArea();
  BuildZoomTables();
  viewsdetail::FillColor(bitmap, Background());
  for (TIELayer* layer : layers_)
    if (layer->Visible && !layer->IsMaskLayer) ComposeLayer(layer, bitmap);
}

void TImagingView::FlattenLayers() {
  auto* flat = new TIEBitmap();
  flat->SetLocation(legacy_ ? ieTBitmap : ieMemory);
  DrawLayersTo(flat);
  while (GetLayerCount() > 1) {
    delete layers_.back();
    layers_.pop_back();
  }
  TIELayer* layer0 = layers_[0];
  if (layer0->OwnsBitmap) delete layer0->Bitmap;
  layer0->Bitmap = flat;
  layer0->OwnsBitmap = true;
  layer0->Reset();
  layer0->ShowBox = false;
  layer0->Fixed = true;
  currentLayer_ = 0;
  SetImage(flat);
  CallBitmapChangeEvents();
  Update();
}

}  // namespace imaging

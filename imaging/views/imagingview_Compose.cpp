// Composition of the layers at the current zoom, drawing them all into one
// bitmap, flattening, and the hit tests on layers and their grips.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_Blend.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"

namespace imaging {

namespace {

int Trunc(double v) {
  return static_cast<int>(std::trunc(v));
}
int Nearest(double v) {
  return static_cast<int>(std::nearbyint(v));
}

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Turns (x, y) about (cx, cy) by Degrees, counter-clockwise on the screen.
platform::TPoint Turn(double x, double y, double cx, double cy, double degrees) {
  const double a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
  const double dx = x - cx, dy = y - cy;
  return {Nearest(cx + dx * c + dy * s), Nearest(cy - dx * s + dy * c)};
}

void Blend(TRGB& d, const TRGB& src, int op, int row, int a) {
  TRGB blended = d;
  if (op == 0)
    blended = src;
  else
    BlendPixel(&src, &blended, op, row);
  if (a >= 255) {
    d = blended;
    return;
  }
  d.r = static_cast<uint8_t>(d.r + (blended.r - d.r) * a / 255);
  d.g = static_cast<uint8_t>(d.g + (blended.g - d.g) * a / 255);
  d.b = static_cast<uint8_t>(d.b + (blended.b - d.b) * a / 255);
}

// Reads one source row at a time (the bitmap may map rows from a file).
class RowReader {
 public:
  RowReader(TIEBitmap* bmp, TIEBitmap* alpha)
      : bmp_(bmp), alpha_(alpha), rgb_(bmp->Width()), a_(bmp->Width(), 255) {}
  void Load(int row) {
    if (row == row_) return;
    row_ = row;
    const int w = bmp_->Width();
    if (bmp_->PixelFormat() == ie24RGB) {
      const auto* src = reinterpret_cast<const TRGB*>(bmp_->GetScanline(row));
      std::copy(src, src + w, rgb_.begin());
    } else {
      for (int x = 0; x < w; ++x) rgb_[x] = bmp_->GetPixelRGB(x, row);
    }
    if (alpha_) {
      const uint8_t* a = alpha_->GetScanline(row);
      std::copy(a, a + w, a_.begin());
    }
  }
  const TRGB& Rgb(int x) const { return rgb_[x]; }
  int Alpha(int x) const { return a_[x]; }

 private:
  TIEBitmap* bmp_;
  TIEBitmap* alpha_;
  std::vector<TRGB> rgb_;
  std::vector<uint8_t> a_;
  int row_ = -1;
};

}  // namespace

// ---- Masks ----

TIEBitmap* TImagingView::MaskedAlpha(int index, TIEBitmap* ownAlpha) {
  TIELayer* layer = layers_[index];
  TIEBitmap* bmp = layer->Bitmap;
  const int bw = bmp->Width(), bh = bmp->Height();
  if (layer->CombinedAlpha && layer->CombinedAlpha->Width() == bw &&
      layer->CombinedAlpha->Height() == bh)
    return layer->CombinedAlpha.get();
  TIELayer* mask = layers_[index + 1];
  TIEBitmap gray;
  viewsdetail::ToGray8(mask->Bitmap, &gray);
  auto combined = std::make_unique<TIEBitmap>(bw, bh, ie8g);
  const int mbw = gray.Width(), mbh = gray.Height();
  const double dw = layer->GetWidth(), dh = layer->GetHeight();
  const double mx = mbw > 0 ? static_cast<double>(mask->GetWidth()) / mbw : 1;
  const double my = mbh > 0 ? static_cast<double>(mask->GetHeight()) / mbh : 1;
  std::vector<int> cols(bw);
  for (int i = 0; i < bw; ++i)
    cols[i] = Nearest((dw / bw * i - mask->OffsetX + layer->OffsetX) / mx);
  std::vector<uint8_t> own(bw, 255);
  for (int j = 0; j < bh; ++j) {
    const int mr = Nearest((dh / bh * j - mask->OffsetY + layer->OffsetY) / my);
    if (ownAlpha) std::memcpy(own.data(), ownAlpha->GetScanline(j), bw);
    std::vector<uint8_t> out(bw, 0);
    if (mr >= 0 && mr < mbh) {
      const uint8_t* m = gray.GetScanline(mr);
      for (int i = 0; i < bw; ++i)
        if (cols[i] >= 0 && cols[i] < mbw) out[i] = std::min(own[i], m[cols[i]]);
    }
    std::memcpy(combined->GetScanline(j), out.data(), bw);
  }
  layer->CombinedAlpha = std::move(combined);
  return layer->CombinedAlpha.get();
}

// ---- Composition ----

void TImagingView::ComposeLayers(TIEBitmap* target, bool paintBackground, bool overlays) {
  SyncLayers();
  ComputeZoomedExtent();
  ComputeVisibleArea();
  BuildZoomTables();
  const bool drawable =
      image_->Width() > 0 && image_->Height() > 0 &&
      (!image_->HasAlphaChannel() || (image_->GetAlphaChannel()->Width() == image_->Width() &&
                                      image_->GetAlphaChannel()->Height() == image_->Height()));
  bool nothingDrawn = true;
  const bool single = GetLayerCount() == 1;
  for (int i = 0; drawable && i < GetLayerCount(); ++i) {
    TIELayer* layer = layers_[i];
    TIEBitmap* bmp = layer->Bitmap;
    // A mask layer shapes the layer below it and is never drawn itself.
    if (!layer->Visible || layer->IsMaskLayer) continue;
    if (visibleWidth_ <= 0 || visibleHeight_ <= 0) continue;
    if (bmp->Width() < 2 && bmp->Height() < 2) continue;
    TIEBitmap* alpha = nullptr;
    if (enableAlphaChannel_ && bmp->HasAlphaChannel()) {
      alpha = bmp->GetAlphaChannel();
      if (alpha->Width() != bmp->Width() || alpha->Height() != bmp->Height()) alpha = nullptr;
    }
    if (i + 1 < GetLayerCount() && layers_[i + 1]->IsMaskLayer && layer->Angle() == 0)
      alpha = MaskedAlpha(i, alpha);
    if (paintBackground && nothingDrawn) DrawBackground(target);
    const bool fast = single && layer->WidthOverride == 0 && layer->HeightOverride == 0 &&
                      layer->OffsetX == 0 && layer->OffsetY == 0 && layer->Angle() == 0;
    ComposeLayer(layer, target, alpha, fast);
    nothingDrawn = false;
    if (overlays && i == currentLayer_) {
      DimOutsideLayer(target, i);
      if (layer->ShowBox) {
        if (mouseInteract_ & (miMoveLayers | miResizeLayers)) DrawLayerBox(target, i);
        if ((mouseInteract_ & miResizeLayers) && !layer->Fixed) DrawLayerGrips(target, i);
        if (mouseInteract_ & miRotateLayers) DrawLayerPivot(target, i);
      }
    }
  }
  // Also for a picture with nothing to draw: the window never shows stale
  // buffer contents.
  if (paintBackground && nothingDrawn) DrawBackground(target);
}

void TImagingView::ComposeLayer(TIELayer* layer, TIEBitmap* target, TIEBitmap* alpha, bool fast) {
  TIEBitmap* bmp = layer->Bitmap;
  const int bw = bmp->Width(), bh = bmp->Height();
  const int transparency = std::clamp(layer->Transparency, 0, 255);
  const int op = layer->BlendOperation;
  RowReader reader(bmp, alpha);
  const int tw = target->Width(), th = target->Height();
  // Client area of layer 0, for layers clipped to the image.
  const int imgL = BitmapToScreenX(0), imgT = BitmapToScreenY(0);
  const int imgR = BitmapToScreenX(imageWidth_), imgB = BitmapToScreenY(imageHeight_);

  if (layer->Angle() != 0) {
    const double W = layer->GetWidth(), H = layer->GetHeight();
    const double px = Trunc(W * layer->PivotX), py = Trunc(H * layer->PivotY);
    const double pts[4][2] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int k = 0; k < 4; ++k) {
      const platform::TPoint t = Turn(pts[k][0], pts[k][1], px, py, layer->Angle());
      const platform::TPoint c{Trunc((t.X + layer->OffsetX) * scaleX_) + imageOriginX_ - viewX_,
                               Trunc((t.Y + layer->OffsetY) * scaleY_) + imageOriginY_ - viewY_};
      layer->Corners[k] = c;
      if (k == 0 || c.X < minX) minX = c.X;
      if (k == 0 || c.Y < minY) minY = c.Y;
      if (k == 0 || c.X > maxX) maxX = c.X;
      if (k == 0 || c.Y > maxY) maxY = c.Y;
    }
    layer->ScreenRect = platform::TRect{minX, minY, maxX, maxY};
    int x1 = std::max(minX, 0), y1 = std::max(minY, 0);
    int x2 = std::min(maxX + 1, tw), y2 = std::min(maxY + 1, th);
    if (layer->ClipToImage) {
      x1 = std::max(x1, imgL);
      y1 = std::max(y1, imgT);
      x2 = std::min(x2, imgR);
      y2 = std::min(y2, imgB);
    }
    const double a = layer->Angle() * kDegToRad, c = std::cos(a), s = std::sin(a);
    for (int cy = y1; cy < y2; ++cy) {
      auto* dst = reinterpret_cast<TRGB*>(target->GetScanline(cy));
      for (int cx = x1; cx < x2; ++cx) {
        // Back from the client pixel's centre to the unturned layer.
        const double ix = (cx + 0.5 - imageOriginX_ + viewX_) * invScaleX_ - layer->OffsetX;
        const double iy = (cy + 0.5 - imageOriginY_ + viewY_) * invScaleY_ - layer->OffsetY;
        const double dx = ix - px, dy = iy - py;
        const double ux = px + dx * c - dy * s, uy = py + dx * s + dy * c;
        if (ux < 0 || uy < 0 || ux >= W || uy >= H) continue;
        const int col = std::min(Trunc(ux / W * bw), bw - 1);
        const int row = std::min(Trunc(uy / H * bh), bh - 1);
        reader.Load(row);
        const int al = reader.Alpha(col) * transparency / 255;
        if (al > 0) Blend(dst[cx], reader.Rgb(col), op, cy, al);
      }
    }
    layer->LastDest[0] = x1;
    layer->LastDest[1] = y1;
    layer->LastDest[2] = std::max(0, x2 - x1);
    layer->LastDest[3] = std::max(0, y2 - y1);
    layer->LastSource[0] = layer->LastSource[1] = 0;
    layer->LastSource[2] = bw;
    layer->LastSource[3] = bh;
    return;
  }

  int x, y, r, b;
  if (fast) {
    x = imageOriginX_;
    y = imageOriginY_;
    r = x + visibleWidth_;
    b = y + visibleHeight_;
  } else {
    // Each edge snapped so that it maps back onto its own image column.
    auto snapX = [this](int bx) {
      int v = BitmapToScreenX(bx);
      const int back = ScreenToBitmapX(v);
      if (back < bx) ++v;
      if (back > bx) --v;
      return v;
    };
    auto snapY = [this](int by) {
      int v = BitmapToScreenY(by);
      const int back = ScreenToBitmapY(v);
      if (back < by) ++v;
      if (back > by) --v;
      return v;
    };
    x = snapX(layer->OffsetX);
    y = snapY(layer->OffsetY);
    r = snapX(layer->OffsetX + layer->GetWidth());
    b = snapY(layer->OffsetY + layer->GetHeight());
  }
  layer->ScreenRect = platform::TRect{x, y, r, b};
  const int boxW = r - x, boxH = b - y;
  if (boxW <= 0 || boxH <= 0) return;
  int x1 = std::max(x, 0), y1 = std::max(y, 0), x2 = std::min(r, tw), y2 = std::min(b, th);
  if (fast) {
    x2 = std::min(x2, imageOriginX_ + drawWidth_);
    y2 = std::min(y2, imageOriginY_ + drawHeight_);
  }
  if (layer->ClipToImage) {
    x1 = std::max(x1, imgL);
    y1 = std::max(y1, imgT);
    x2 = std::min(x2, imgR);
    y2 = std::min(y2, imgB);
  }
  if (x1 >= x2 || y1 >= y2) return;
  std::vector<int> cols(x2 - x1);
  for (int cx = x1; cx < x2; ++cx) {
    const int c = fast ? ScreenToBitmapX(cx) : static_cast<int>(int64_t(cx - x) * bw / boxW);
    cols[cx - x1] = std::clamp(c, 0, bw - 1);
  }
  int firstRow = -1, lastRow = 0;
  for (int cy = y1; cy < y2; ++cy) {
    int row = fast ? ScreenToBitmapY(cy) : static_cast<int>(int64_t(cy - y) * bh / boxH);
    row = std::clamp(row, 0, bh - 1);
    if (firstRow < 0) firstRow = row;
    lastRow = row;
    reader.Load(row);
    auto* dst = reinterpret_cast<TRGB*>(target->GetScanline(cy));
    for (int cx = x1; cx < x2; ++cx) {
      const int col = cols[cx - x1];
      const int al = reader.Alpha(col) * transparency / 255;
      if (al > 0) Blend(dst[cx], reader.Rgb(col), op, cy, al);
    }
  }
  layer->LastDest[0] = x1;
  layer->LastDest[1] = y1;
  layer->LastDest[2] = x2 - x1;
  layer->LastDest[3] = y2 - y1;
  layer->LastSource[0] = cols.front();
  layer->LastSource[1] = firstRow;
  layer->LastSource[2] = cols.back() - cols.front() + 1;
  layer->LastSource[3] = lastRow - firstRow + 1;
}

// ---- Overlays ----

namespace {

void PutPixel(TIEBitmap* t, int x, int y, TRGB c) {
  if (x < 0 || y < 0 || x >= t->Width() || y >= t->Height()) return;
  reinterpret_cast<TRGB*>(t->GetScanline(y))[x] = c;
}

// A dotted line whose dots invert what lies under them.
void DottedNotLine(TIEBitmap* t, int x1, int y1, int x2, int y2) {
  const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy, n = 0;
  while (!(x1 == x2 && y1 == y2)) {
    if ((n++ & 1) == 0 && x1 >= 0 && y1 >= 0 && x1 < t->Width() && y1 < t->Height()) {
      TRGB& p = reinterpret_cast<TRGB*>(t->GetScanline(y1))[x1];
      p = TRGB{static_cast<uint8_t>(~p.b), static_cast<uint8_t>(~p.g), static_cast<uint8_t>(~p.r)};
    }
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

// A grip: filled with Fill and outlined with Pen, as a box or an ellipse.
void DrawGrip(TIEBitmap* t, const platform::TRect& r, TRGB pen, TRGB fill, bool ellipse) {
  const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
  const double rx = std::max((r.Right - r.Left) / 2.0, 0.5);
  const double ry = std::max((r.Bottom - r.Top) / 2.0, 0.5);
  for (int y = r.Top; y <= r.Bottom; ++y)
    for (int x = r.Left; x <= r.Right; ++x) {
      if (!ellipse) {
        const bool edge = x == r.Left || x == r.Right || y == r.Top || y == r.Bottom;
        PutPixel(t, x, y, edge ? pen : fill);
        continue;
      }
      const double u = (x - cx) / rx, v = (y - cy) / ry, d = u * u + v * v;
      if (d > 1.0) continue;
      // The outline: the ring one pixel wide inside the ellipse's edge.
      const double iu = (x - cx) / std::max(rx - 1, 0.5), iv = (y - cy) / std::max(ry - 1, 0.5);
      PutPixel(t, x, y, iu * iu + iv * iv > 1.0 ? pen : fill);
    }
}

TRGB RGBOf(platform::TColor c) {
  TRGB p;
  viewsdetail::ColorParts(c, p.r, p.g, p.b);
  return p;
}

}  // namespace

void TImagingView::DrawLayerBox(TIEBitmap* target, int index) {
  if (index < 0 || index >= GetLayerCount()) return;
  TIELayer* layer = layers_[index];
  platform::TPoint c[4];
  if (layer->Angle() != 0) {
    for (int k = 0; k < 4; ++k) c[k] = layer->Corners[k];
  } else {
    const platform::TRect& r = layer->ScreenRect;
    c[0] = {r.Left, r.Top};
    c[1] = {r.Right - 1, r.Top};
    c[2] = {r.Right - 1, r.Bottom - 1};
    c[3] = {r.Left, r.Bottom - 1};
  }
  for (int k = 0; k < 4; ++k) {
    const platform::TPoint a = c[k], b = c[(k + 1) % 4];
    DottedNotLine(target, a.X, a.Y, b.X, b.Y);
  }
}

void TImagingView::DrawLayerGrips(TIEBitmap* target, int index) {
  platform::TRect grips[9];
  GetLayerGrips(index, grips);
  for (int k = 0; k < 8; ++k)
    DrawGrip(target, grips[k], RGBOf(GripPenColor), RGBOf(GripBrushColor), GripShape == 1);
}

void TImagingView::DrawLayerPivot(TIEBitmap* target, int index) {
  platform::TRect grips[9];
  GetLayerGrips(index, grips);
  DrawGrip(target, grips[8], RGBOf(GripPenColor), RGBOf(GripBrushColor), true);
}

void TImagingView::DimOutsideLayer(TIEBitmap* target, int index) {
  if (index < 0 || index >= GetLayerCount() || !layers_[index]->DimOutside) return;
  const platform::TRect& r = layers_[index]->ScreenRect;
  for (int y = 0; y < target->Height(); ++y) {
    auto* row = reinterpret_cast<TRGB*>(target->GetScanline(y));
    for (int x = 0; x < target->Width(); ++x) {
      const bool inside = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
      if (!inside && (x & 1) == (y & 1)) row[x] = TRGB{97, 97, 97};
    }
  }
}

// ---- All layers into one bitmap ----

void TImagingView::DrawLayersTo(TIEBitmap* bitmap) {
  SyncLayers();
  TIELayer* base = layers_[0];
  int right = base->OffsetX + base->GetWidth(), bottom = base->OffsetY + base->GetHeight();
  int ex = 0, ey = 0;
  for (TIELayer* layer : layers_) {
    if (layer->ClipToImage) continue;
    right = std::max(right, layer->OffsetX + layer->GetWidth());
    bottom = std::max(bottom, layer->OffsetY + layer->GetHeight());
    ex = std::max(ex, -layer->OffsetX);
    ey = std::max(ey, -layer->OffsetY);
  }
  bitmap->RemoveAlphaChannel(false, 0);
  if (!bitmap->Allocate(std::max(right + ex, 1), std::max(bottom + ey, 1), ie24RGB)) return;
  viewsdetail::FillColor(bitmap, Background());

  // Zoom 100 with no scrolling for the moment; put back on every way out.
  struct Saved {
    TImagingView* v;
    double zx, zy;
    int vx, vy;
    TIEViewHost* host;
    ~Saved() {
      v->host_ = host;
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
  } saved{this, zoomX_, zoomY_, viewX_, viewY_, host_};
  host_ = nullptr;
  zoomX_ = zoomY_ = 100;
  scaleX_ = scaleY_ = invScaleX_ = invScaleY_ = 1;
  viewX_ = viewY_ = 0;
  zoomedWidth_ = visibleWidth_ = imageWidth_;
  zoomedHeight_ = visibleHeight_ = imageHeight_;
  imageOriginX_ = ex;
  imageOriginY_ = ey;
  ComputeVisibleArea();
  BuildZoomTables();
  for (int i = 0; i < GetLayerCount(); ++i) {
    TIELayer* layer = layers_[i];
    TIEBitmap* bmp = layer->Bitmap;
    if (!layer->Visible || layer->IsMaskLayer) continue;
    if (bmp->Width() < 2 && bmp->Height() < 2) continue;
    TIEBitmap* alpha = nullptr;
    if (enableAlphaChannel_ && bmp->HasAlphaChannel()) {
      alpha = bmp->GetAlphaChannel();
      if (alpha->Width() != bmp->Width() || alpha->Height() != bmp->Height()) alpha = nullptr;
    }
    if (i + 1 < GetLayerCount() && layers_[i + 1]->IsMaskLayer && layer->Angle() == 0)
      alpha = MaskedAlpha(i, alpha);
    ComposeLayer(layer, bitmap, alpha, false);
  }
}

void TImagingView::FlattenLayers() {
  TIEBitmap flat;
  flat.SetLocation(ieMemory);
  DrawLayersTo(&flat);
  RemoveAllLayers();
  image_->Assign(&flat);
  image_->RemoveAlphaChannel(false, 0);
  Update();
}

// ---- Hit tests ----

int TImagingView::FindLayerAt(int x, int y, bool pick) {
  for (int i = GetLayerCount() - 1; i >= 0; --i) {
    TIELayer* layer = layers_[i];
    if (PickableOnly && pick && !layer->Pickable) continue;
    if (!layer->Visible) continue;
    const platform::TRect& r = layer->ScreenRect;
    if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) continue;
    TIEBitmap* bmp = layer->Bitmap;
    if (!bmp->HasAlphaChannel()) return i;
    const int lx = std::clamp(layer->ScreenToLayerX(x), 0, std::max(bmp->Width() - 1, 0));
    const int ly = std::clamp(layer->ScreenToLayerY(y), 0, std::max(bmp->Height() - 1, 0));
    if (bmp->GetAlphaPixel(lx, ly) != 0) return i;
  }
  return -1;
}

bool TImagingView::IsPointInLayer(int x, int y, int index) {
  if (index < 0 || index >= GetLayerCount()) return false;
  TIELayer* layer = layers_[index];
  if (!layer->Visible) return false;
  if (layer->Angle() != 0) {
    // Even-odd test against the turned box.
    bool inside = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
      const platform::TPoint& a = layer->Corners[i];
      const platform::TPoint& b = layer->Corners[j];
      if ((a.Y > y) != (b.Y > y) &&
          x < (b.X - a.X) * static_cast<double>(y - a.Y) / (b.Y - a.Y) + a.X)
        inside = !inside;
    }
    return inside;
  }
  const platform::TRect& r = layer->ScreenRect;
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

void TImagingView::GetLayerGrips(int index, platform::TRect (&grips)[9]) {
  for (auto& g : grips) g = platform::TRect{};
  if (index < 0 || index >= GetLayerCount()) return;
  TIELayer* layer = layers_[index];
  const int g = GripHalfSize;
  platform::TPoint c[4];
  if (layer->Angle() != 0) {
    for (int k = 0; k < 4; ++k) c[k] = layer->Corners[k];
  } else {
    const platform::TRect& r = layer->ScreenRect;
    c[0] = {r.Left, r.Top};
    c[1] = {r.Right, r.Top};
    c[2] = {r.Right, r.Bottom};
    c[3] = {r.Left, r.Bottom};
  }
  auto mid = [](platform::TPoint a, platform::TPoint b) {
    return platform::TPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
  };
  const platform::TPoint pts[8] = {
      c[0], c[1], c[2], c[3], mid(c[0], c[3]), mid(c[1], c[2]), mid(c[0], c[1]), mid(c[2], c[3])};
  for (int k = 0; k < 8; ++k)
    grips[k] = platform::TRect{pts[k].X - g, pts[k].Y - g, pts[k].X + g, pts[k].Y + g};
  const int cx = layer->LayerToScreenX(Nearest(layer->Bitmap->Width() * layer->PivotX));
  const int cy = layer->LayerToScreenY(Nearest(layer->Bitmap->Height() * layer->PivotY));
  grips[8] = platform::TRect{cx - g, cy - g, cx + g, cy + g};
}

int TImagingView::FindLayerGrip(int x, int y) {
  if (!GetCurrentLayer()) return 0;
  platform::TRect grips[9];
  GetLayerGrips(currentLayer_, grips);
  for (int k = 0; k < 9; ++k) {
    if (k == 8 && !(mouseInteract_ & miRotateLayers)) break;
    const platform::TRect& r = grips[k];
    if (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) return k + 1;
  }
  return 0;
}

}  // namespace imaging

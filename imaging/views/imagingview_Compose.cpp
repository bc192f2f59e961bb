// Composition of the layers at the current zoom: each layer placed by its
// offset and shown size, turned, masked, magnified and blended through the
// pixel container's renderer with the zoom filter; the current layer's box,
// grips and dimming and the selection overlay over it; all layers into one
// bitmap, flattening, and the hit tests on layers and their grips.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_Geometry.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc_Rotate.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/imagingview_p.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;
using viewsdetail::Nearest;
using viewsdetail::Trunc;

namespace {

// Runs Draw with a framework canvas over Target's pixels: the view's back
// buffer is painted where it lies, another picture through a copy.
template <class F>
void WithCanvas(TIEBitmap* target, QImage* backImage, TIEBitmap* backBuffer, F&& draw) {
  platform::TCanvas canvas;
  if (target == backBuffer && backImage) {
    QPainter painter(backImage);
    canvas.AttachPainter(&painter, target->Width(), target->Height());
    draw(canvas);
    canvas.Detach();
    return;
  }
  // Rows are copied one at a time because the two pictures may pad them differently. Three bytes a
  // pixel are assumed, so Target must be 24-bit. The painter's block ends before the copy is read
  // back.
  const int w = target->Width(), h = target->Height();
  QImage copy(w, h, QImage::Format_BGR888);
  for (int y = 0; y < h; ++y) std::memcpy(copy.scanLine(y), target->GetScanline(y), size_t(w) * 3);
  {
    QPainter painter(&copy);
    canvas.AttachPainter(&painter, w, h);
    draw(canvas);
    canvas.Detach();
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(target->GetScanline(y), copy.constScanLine(y), size_t(w) * 3);
}

// The picture's alpha channel swapped for another while a layer is drawn.
class TAlphaSwap {
 public:
  // Moves the channel out of Replacement, and the destructor moves it back, so nothing is copied
  // and both owners are restored however the scope is left. In between the caller's unique_ptr is
  // empty, so code run meanwhile can't reach the channel through it.
  TAlphaSwap(TIEBitmap* bitmap, std::unique_ptr<TIEBitmap>& replacement)
      : bitmap_(bitmap), replacement_(replacement) {
    own_ = bitmap_->DetachAlphaChannel();
    bitmap_->AttachAlphaChannel(replacement_.release());
  }
  ~TAlphaSwap() {
    replacement_.reset(bitmap_->DetachAlphaChannel());
    if (own_) bitmap_->AttachAlphaChannel(own_);
  }
  TAlphaSwap(const TAlphaSwap&) = delete;
  TAlphaSwap& operator=(const TAlphaSwap&) = delete;

 private:
  TIEBitmap* bitmap_;
  std::unique_ptr<TIEBitmap>& replacement_;
  TIEBitmap* own_ = nullptr;
};

}  // namespace

// ---- Masks ----

TIEBitmap* TImagingView::MaskedAlpha(int index, TIEBitmap* ownAlpha) {
  // The mask is the layer directly above, so index + 1 must be a valid layer; ComposeLayers checks
  // that before it calls.
  TIELayer* layer = layers_[index];
  TIEBitmap* bmp = layer->Bitmap;
  const int bw = bmp->Width(), bh = bmp->Height();
  // The cached channel is reused on size alone. A change to the mask, to an offset or to the
  // layer's own alpha takes effect here only once CombinedAlpha has been cleared.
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
  // The mask column for each picture column, found through layer coordinates. A picture 100 wide
  // shown 200 wide at offset 10, under a mask 50 wide shown 100 wide at offset 30, maps column 40
  // to (80 - 30 + 10) / 2 = 30.
  std::vector<int> cols(bw);
  for (int i = 0; i < bw; ++i)
    cols[i] = Nearest((dw / bw * i - mask->OffsetX + layer->OffsetX) / mx);
  std::vector<uint8_t> own(bw, 255);
  for (int j = 0; j < bh; ++j) {
    const int mr = Nearest((dh / bh * j - mask->OffsetY + layer->OffsetY) / my);
    if (ownAlpha) std::memcpy(own.data(), ownAlpha->GetScanline(j), bw);
    // Starting from 0 leaves everything outside the mask transparent. Inside it the smaller alpha
    // wins, and a layer without alpha counts as 255.
    std::vector<uint8_t> out(bw, 0);
    if (mr >= 0 && mr < mbh) {
      const uint8_t* m = gray.GetScanline(mr);
      for (int i = 0; i < bw; ++i)
        if (cols[i] >= 0 && cols[i] < mbw) out[i] = std::min(own[i], m[cols[i]]);
    }
    std::memcpy(combined->GetScanline(j), out.data(), bw);
  }
  combined->UpdateFull();
  layer->CombinedAlpha = std::move(combined);
  return layer->CombinedAlpha.get();
}

// ---- Composition ----

void TImagingView::ComposeLayers(TIEBitmap* target, bool paintBackground, bool overlays,
                                 const TRect* clip) {
  // Brought up to date first, because the coverage test below and ComposeLayer both work from this
  // geometry.
  SyncLayers();
  ComputeVisibleArea();
  BuildZoomTables();
  // With an empty base image, or an alpha channel of another size, nothing is drawn, not even the
  // background.
  const bool drawable =
      image_->Width() > 0 && image_->Height() > 0 &&
      (!image_->HasAlphaChannel() || (image_->GetAlphaChannel()->Width() == image_->Width() &&
                                      image_->GetAlphaChannel()->Height() == image_->Height()));
  if (!drawable) return;
  bool nothingDrawn = true;
  const bool single = GetLayerCount() == 1;
  for (int i = 0; i < GetLayerCount(); ++i) {
    TIELayer* layer = layers_[i];
    TIEBitmap* bmp = layer->Bitmap;
    // A mask layer shapes the layer below it and is never drawn itself.
    if (!layer->Visible || layer->IsMaskLayer) continue;
    if (visibleWidth_ <= 0 || visibleHeight_ <= 0) continue;
    // Both sides have to be under 2: a picture 1 by 50 is still drawn.
    if (bmp->Width() < 2 && bmp->Height() < 2) continue;
    // The mask's own Visible flag is not asked, so a hidden mask still shapes the layer below it.
    // A turned layer is drawn without its mask.
    const bool masked =
        i + 1 < GetLayerCount() && layers_[i + 1]->IsMaskLayer && layer->Angle() == 0;
    // The background waits for the first layer that is really drawn, because only then is it known
    // whether that layer hides it.
    if (paintBackground && nothingDrawn) {
      // Skipped when the first layer covers the whole target opaquely.
      const bool covers =
          imageOriginX_ <= 0 && imageOriginY_ <= 0 && target->Width() <= visibleWidth_ &&
          target->Height() <= visibleHeight_ &&
          (!enableAlphaChannel_ || !bmp->HasAlphaChannel() || bmp->GetAlphaChannel()->Full()) &&
          layer->Transparency >= 255 && layer->OffsetX <= 0 && layer->OffsetY <= 0 && !masked;
      if (!covers) DrawBackground(target, clip);
    }
    int filter = 0;
    const bool unscaled =
        layer->WidthOverride == 0 && layer->HeightOverride == 0 && zoomX_ == 100 && zoomY_ == 100;
    // Filter 0 stays in use at true size, where there is nothing to resample, and while
    // filterDelayCount_ is not zero.
    if (filterDelayCount_ == 0 && !unscaled)
      filter = layer->UseOwnFilter ? layer->Filter : zoomFilter_;
    // A lone layer with no size, offset or angle of its own coincides with the view's image
    // rectangle, so the view's zoom tables fit it. A second layer, even a mask, turns this off.
    const bool fast = single && layer->WidthOverride == 0 && layer->HeightOverride == 0 &&
                      layer->OffsetX == 0 && layer->OffsetY == 0 && layer->Angle() == 0;
    if (masked) {
      // The layer's own alpha is fetched before the swap detaches it. MaskedAlpha leaves its
      // result in CombinedAlpha, where the swap picks it up, and the swap is undone at the end of
      // this block, before the overlays run.
      TIEBitmap* own = bmp->HasAlphaChannel() ? bmp->GetAlphaChannel() : nullptr;
      MaskedAlpha(i, own);
      TAlphaSwap swap(bmp, layer->CombinedAlpha);
      ComposeLayer(i, target, clip, fast, filter);
    } else {
      ComposeLayer(i, target, clip, fast, filter);
    }
    nothingDrawn = false;
    // Follows directly on ComposeLayer, which has just set the ScreenRect and Corners used here.
    // Layers above are composed later and can cover the dimming, box and grips.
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
  if (paintBackground && nothingDrawn) DrawBackground(target, clip);
  if (overlays) DrawSelectionOverlay(target);
}

void TImagingView::PrepareMagnifier(TIELayer* layer, TIEBitmap* target, int filter) {
  TIEBitmap* bmp = layer->Bitmap;
  // The override size becomes the picture's real size, except while a grip is held: during a drag
  // its pixels keep their dimensions.
  if (layerGrip_ == TIEGrip::ieNone) {
    if (layer->WidthOverride > 0) bmp->SetWidth(layer->WidthOverride);
    if (layer->HeightOverride > 0) bmp->SetHeight(layer->HeightOverride);
  }
  const int bw = bmp->Width(), bh = bmp->Height();
  if (bw < 1 || bh < 1) return;
  const double rate = layer->Magnifier.Rate;
  // The size of the screen area to magnify. A picture 200 wide at rate 2 and scale 0.5 is 100
  // pixels wide on screen and takes in 200 / 4 = 50 of them. ComposeLayer lets only rates of 1 or
  // more through, so the divisor is not zero.
  const int sw = Trunc(bw / (rate / scaleX_)), sh = Trunc(bh / (rate / scaleY_));
  const int cx = BitmapToScreenX(layer->OffsetX) + Trunc(bw * scaleX_ / 2);
  const int cy = BitmapToScreenY(layer->OffsetY) + Trunc(bh * scaleY_ / 2);
  const int rx = cx - sw / 2, ry = cy - sh / 2;
  if (bmp->PixelFormat() != ie24RGB) bmp->SetPixelFormat(ie24RGB);
  // Source 1 reads the target, so it shows what the lower layers have left there. Otherwise layer
  // 0's own pixels are read, which skips the layers in between.
  if (layer->Magnifier.Source == 1) {
    // What is composed so far, stretched over the magnifier.
    if (sw > 0 && sh > 0)
      target->RenderToTIEBitmap(bmp, nullptr, nullptr, nullptr, nullptr, 0, 0, bw, bh, rx, ry, sw,
                                sh, false, false, 255, 0, true, 0);
  } else {
    const int x1 = ScreenToBitmapX(rx), y1 = ScreenToBitmapY(ry);
    const int x2 = ScreenToBitmapX(rx + sw), y2 = ScreenToBitmapY(ry + sh);
    const int w = x2 - x1 + 1, h = y2 - y1 + 1;
    TIEBitmap* base = layers_[0]->Bitmap;
    const int w0 = base->Width(), h0 = base->Height();
    // Only a rectangle wholly on the background layer is taken.
    if (x1 >= 0 && y1 >= 0 && x1 < w0 - w && y1 < h0 - h && w < w0 && h < h0) {
      // Cleared only when new pixels follow; if the rectangle does not fit, the picture keeps its
      // earlier pixels.
      bmp->Fill(0);
      base->DrawToTIEBitmap(bmp, 0, 0, bw, bh, x1, y1, w, h, 255, filter, 0);
    }
  }
  TIEBitmap* alpha = bmp->GetAlphaChannel();
  if (layer->Magnifier.Shape == 0) {
    alpha->Fill(255);
    alpha->SetFull(true);
    return;
  }
  // An ellipse over the whole picture: opaque inside, transparent around.
  const double ex = (bw - 1) / 2.0, ey = (bh - 1) / 2.0;
  for (int y = 0; y < bh; ++y) {
    uint8_t* row = alpha->GetScanline(y);
    for (int x = 0; x < bw; ++x) {
      // Half a pixel is added to the radius so that the outermost pixels on the axes count as
      // inside: with a width of 101, column 0 gives -50 / 50.5, whose square is 0.98.
      const double u = ex > 0 ? (x - ex) / (ex + 0.5) : 0, v = ey > 0 ? (y - ey) / (ey + 0.5) : 0;
      row[x] = u * u + v * v <= 1.0 ? 255 : 0;
    }
  }
  alpha->SetFull(false);
}

// Places and renders one layer, then records where it went in ScreenRect, LastDest and LastSource,
// and in Corners when it is turned. Hit tests, grips and the selection overlay read these later,
// so they answer for the last composition, whichever bitmap that was for.
void TImagingView::ComposeLayer(int index, TIEBitmap* target, const TRect* clip, bool fast,
                                int filter) {
  TIELayer* layer = layers_[index];
  const int transparency = std::clamp(layer->Transparency, 0, 255);
  const int op = layer->BlendOperation;
  const int tw = target->Width(), th = target->Height();
  std::vector<uint8_t*> rows;

  if (fast) {
    // The view's own geometry and its zoom tables map every client column.
    std::vector<int> xt(std::max(drawWidth_, 0)), yt(std::max(drawHeight_, 0));
    for (int k = 0; k < drawWidth_; ++k) xt[k] = ScreenToBitmapX(imageOriginX_ + k);
    for (int k = 0; k < drawHeight_; ++k) yt[k] = ScreenToBitmapY(imageOriginY_ + k);
    TRect c = clip ? *clip : TRect{0, 0, tw - 1, th - 1};
    // The tables start at the first drawn column and row.
    const int x1 = std::max({c.Left, imageOriginX_, 0}), y1 = std::max({c.Top, imageOriginY_, 0});
    // Drops the entries left of the clip or the target, so that entry 0 belongs to the first drawn
    // column: an origin of -20 with no clip drops 20. The min keeps the cut within the table.
    if (x1 > imageOriginX_)
      xt.erase(xt.begin(), xt.begin() + std::min<int>(x1 - imageOriginX_, xt.size()));
    if (y1 > imageOriginY_)
      yt.erase(yt.begin(), yt.begin() + std::min<int>(y1 - imageOriginY_, yt.size()));
    layer->ScreenRect = TRect{imageOriginX_, imageOriginY_, imageOriginX_ + visibleWidth_,
                              imageOriginY_ + visibleHeight_};
    // A table entry names a single source column or row, so the tables are handed over only when
    // no filter is used.
    layer->Bitmap->RenderToTIEBitmap(target, &rows, filter ? nullptr : &xt, filter ? nullptr : &yt,
                                     clip, imageOriginX_, imageOriginY_, drawWidth_, drawHeight_,
                                     firstCol_, firstRow_, colCount_, rowCount_,
                                     enableAlphaChannel_, true, transparency, filter, true, op);
    layer->LastDest[0] = imageOriginX_;
    layer->LastDest[1] = imageOriginY_;
    layer->LastDest[2] = drawWidth_;
    layer->LastDest[3] = drawHeight_;
    layer->LastSource[0] = firstCol_;
    layer->LastSource[1] = firstRow_;
    layer->LastSource[2] = colCount_;
    layer->LastSource[3] = rowCount_;
    return;
  }

  // A turned layer is drawn from a turned copy with transparent corners.
  TIEBitmap* bmp = layer->Bitmap;
  std::unique_ptr<TIEBitmap> turned;
  int offsetX = layer->OffsetX, offsetY = layer->OffsetY;
  int shownW = layer->GetWidth(), shownH = layer->GetHeight();
  if (layer->Angle() != 0) {
    // A copy is used even when the size already fits, because the steps below may add an alpha
    // channel and the layer's own picture has to stay as it is.
    std::unique_ptr<TIEBitmap> sized;
    TIEBitmap* src = bmp;
    if (bmp->Width() != shownW || bmp->Height() != shownH) {
      sized = std::make_unique<TIEBitmap>(shownW, shownH, bmp->PixelFormat());
      ResampleBitmap(bmp, sized.get(), rfNone, this, nullptr);
      src = sized.get();
    } else {
      sized = std::make_unique<TIEBitmap>(bmp);
      src = sized.get();
    }
    // Called for its effect, which gives the copy an alpha channel. That channel is then turned
    // separately by the same angle, so colour and opacity stay aligned.
    if (!src->HasAlphaChannel()) src->GetAlphaChannel();
    turned = std::make_unique<TIEBitmap>();
    RotateBitmap(src, turned.get(), 0, this, nullptr, layer->Angle());
    auto turnedAlpha = std::make_unique<TIEBitmap>();
    RotateBitmap(src->GetAlphaChannel(), turnedAlpha.get(), 0, this, nullptr, layer->Angle());
    turned->AttachAlphaChannel(turnedAlpha.release());
    TPoint corners[4] = {{0, 0}, {shownW, 0}, {shownW, shownH}, {0, shownH}};
    RotatePoints(corners, 3, Trunc(shownW * layer->PivotX), Trunc(shownH * layer->PivotY),
                 layer->Angle());
    // The offset moves to the top left of the box around the turned corners. A layer 100 by 50
    // turned 90 degrees about its middle spans 25 to 75 across and -25 to 75 down, so the offset
    // changes by 25 and -25.
    int minX = corners[0].X, minY = corners[0].Y;
    for (int k = 0; k < 4; ++k) {
      minX = std::min(minX, corners[k].X);
      minY = std::min(minY, corners[k].Y);
      layer->Corners[k] =
          TPoint{Trunc((corners[k].X + layer->OffsetX) * scaleX_) + imageOriginX_ - viewX_,
                 Trunc((corners[k].Y + layer->OffsetY) * scaleY_) + imageOriginY_ - viewY_};
    }
    offsetX += minX;
    offsetY += minY;
    bmp = turned.get();
    shownW = bmp->Width();
    shownH = bmp->Height();
  }
  // Layer 0 is never a magnifier. The shown size is read again afterwards because PrepareMagnifier
  // may have resized the picture.
  if (index > 0 && layer->Magnifier.Enabled && layer->Magnifier.Rate >= 1) {
    PrepareMagnifier(layer, target, filter);
    shownW = layer->GetWidth();
    shownH = layer->GetHeight();
  }

  // Each edge snapped so that it maps back onto its own image column.
  auto snapX = [this](int bx) {
    // If column 7 lands on pixel 4 and pixel 4 maps back to column 6, the edge moves to pixel 5.
    // The correction is one step at most.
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
  const int x = snapX(offsetX), y = snapY(offsetY);
  // The far edge is snapped by the same rule as the near one, so a layer ending at column 50 and
  // another starting there share one screen edge.
  const int r = snapX(offsetX + shownW), b = snapY(offsetY + shownH);
  layer->ScreenRect = TRect{x, y, r, b};
  // ScreenRect is updated even when it is empty, while LastDest and LastSource stay from the last
  // time the layer was rendered. The early return for an empty clip below does the same.
  if (r <= x || b <= y) return;
  // This rectangle includes its right and bottom pixels, hence the -1 here and in the limits
  // below. It is empty only when Right is less than Left or Bottom less than Top.
  TRect c = clip ? *clip : TRect{0, 0, tw - 1, th - 1};
  if (layer->ClipToImage) {
    // Only the part over the background layer is shown.
    c.Left = std::max(c.Left, BitmapToScreenX(0));
    c.Top = std::max(c.Top, BitmapToScreenY(0));
    c.Right = std::min(c.Right, BitmapToScreenX(imageWidth_) - 1);
    c.Bottom = std::min(c.Bottom, BitmapToScreenY(imageHeight_) - 1);
    if (c.Right < c.Left || c.Bottom < c.Top) return;
  }
  bmp->RenderToTIEBitmap(target, &rows, nullptr, nullptr, &c, x, y, r - x, b - y, 0, 0,
                         bmp->Width(), bmp->Height(), enableAlphaChannel_, false, transparency,
                         filter, true, op);
  layer->LastDest[0] = x;
  layer->LastDest[1] = y;
  layer->LastDest[2] = r - x;
  layer->LastDest[3] = b - y;
  layer->LastSource[0] = 0;
  layer->LastSource[1] = 0;
  layer->LastSource[2] = bmp->Width();
  layer->LastSource[3] = bmp->Height();
}

// ---- Overlays ----

void TImagingView::DrawLayerBox(TIEBitmap* target, int index) {
  if (index < 0 || index >= GetLayerCount()) return;
  TIELayer* layer = layers_[index];
  WithCanvas(target, &backImage_, backBuffer_.get(), [&](platform::TCanvas& canvas) {
    // A handler replaces the standard box completely.
    if (OnDrawLayerBox) {
      OnDrawLayerBox(this, &canvas, index);
      return;
    }
    canvas.Pen().SetStyle(platform::psDot);
    // The pen inverts what lies under it, so drawing the same line twice would remove it.
    canvas.Pen().SetMode(platform::pmNot);
    canvas.Pen().SetWidth(1);
    canvas.Brush().SetStyle(platform::bsClear);
    if (layer->Angle() != 0) {
      std::vector<TPoint> corners(layer->Corners, layer->Corners + 4);
      corners.push_back(corners.front());
      canvas.Polyline(corners);
    } else {
      // Right and Bottom lie one past the layer's last pixel, so 1 is taken off to keep the box on
      // the layer. The first point is repeated to close it.
      const TRect& r = layer->ScreenRect;
      canvas.Polyline({{r.Left, r.Top},
                       {r.Right - 1, r.Top},
                       {r.Right - 1, r.Bottom - 1},
                       {r.Left, r.Bottom - 1},
                       {r.Left, r.Top}});
    }
  });
}

// Sets the pen and brush in full, so grips and pivot look alike whatever state the canvas was in.
void TImagingView::SetGripStyle(TIECanvas& ie) const {
  ie.Pen().SetStyle(platform::psSolid);
  ie.Pen().SetMode(platform::pmCopy);
  ie.Pen().SetColor(GripPenColor);
  ie.Pen().SetWidth(1);
  ie.Brush().SetStyle(GripBrushStyle);
  ie.Brush().SetColor(GripBrushColor);
}

void TImagingView::DrawLayerGrips(TIEBitmap* target, int index) {
  TRect grips[9];
  GetLayerGrips(index, grips);
  WithCanvas(target, &backImage_, backBuffer_.get(), [&](platform::TCanvas& canvas) {
    // A handler is given all nine rectangles, the pivot included. The standard drawing stops after
    // eight and leaves the ninth to DrawLayerPivot.
    if (OnDrawLayerGrip) {
      for (int k = 0; k < 9; ++k) OnDrawLayerGrip(this, &canvas, index, k, grips[k]);
      return;
    }
    TIECanvas ie(&canvas);
    SetGripStyle(ie);
    for (int k = 0; k < 8; ++k) {
      if (GripShape == 0)
        ie.Rectangle(grips[k]);
      else
        ie.Ellipse(grips[k]);
    }
  });
}

void TImagingView::DrawLayerPivot(TIEBitmap* target, int index) {
  TRect grips[9];
  GetLayerGrips(index, grips);
  WithCanvas(target, &backImage_, backBuffer_.get(), [&](platform::TCanvas& canvas) {
    TIECanvas ie(&canvas);
    SetGripStyle(ie);
    ie.Ellipse(grips[8]);
  });
}

void TImagingView::DimOutsideLayer(TIEBitmap* target, int index) {
  if (index < 0 || index >= GetLayerCount() || !layers_[index]->DimOutside) return;
  const TRect& r = layers_[index]->ScreenRect;
  for (int y = 0; y < target->Height(); ++y) {
    auto* row = reinterpret_cast<TRGB*>(target->GetScanline(y));
    for (int x = 0; x < target->Width(); ++x) {
      const bool inside = x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
      // Points whose x and y are both even or both odd turn grey, which makes a fine chequer:
      // (0,0) and (1,1) change, (1,0) keeps its colour.
      if (!inside && (x & 1) == (y & 1)) row[x] = TRGB{97, 97, 97};
    }
  }
}

void TImagingView::DrawSelectionOverlay(TIEBitmap* target) {
  TIELayer* layer = GetCurrentLayer();
  if (!layer || !selVisible_ || !selectionExists_ || selMask_.IsEmpty()) return;
  // The mask is stretched through the rectangles ComposeLayer last recorded for this layer, so it
  // follows the layer's zoom and scroll position. This is why the overlay comes after composition.
  const int32_t* d = layer->LastDest;
  const int32_t* s = layer->LastSource;
  if (selectionOptions_ & iesoFilled)
    WithCanvas(target, &backImage_, backBuffer_.get(), [&](platform::TCanvas& canvas) {
      selMask_.StretchDraw(canvas, d[0], d[1], d[2], d[3], s[0], s[1], s[2], s[3]);
    });
  if (selectionOptions_ & iesoMarkOuter)
    selMask_.ShadeOutside(*target, d[0], d[1], d[2], d[3], s[0], s[1], s[2], s[3], -1, 0xFFFFFF);
}

// ---- All layers into one bitmap ----

void TImagingView::DrawLayersTo(TIEBitmap* bitmap) {
  SyncLayers();
  TIELayer* base = layers_[0];
  // A base 100 wide at 0, a layer 50 wide at -20 and another 50 wide at 80 give right 130 and ex
  // 20, so the bitmap is 150 wide and the base starts at column 20. Hidden layers count towards
  // the size; those clipped to the image do not.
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
  // A failed allocation leaves before the view's zoom and scroll are touched, so nothing has to be
  // put back.
  if (!bitmap->Allocate(std::max(right + ex, 1), std::max(bottom + ey, 1), ie24RGB)) return;
  viewsdetail::FillColor(bitmap, Background());

  // Zoom 100 with no scrolling for the moment; put back on every way out.
  struct Saved {
    TImagingView* v;
    double zx, zy;
    int vx, vy, fd;
    TIEViewHost* host;
    // Host, zoom and scroll go back before the three recomputations, which derive the extents and
    // origins again instead of restoring saved copies. The layers' ScreenRect and LastDest still
    // describe the bitmap until the next composition.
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
      v->filterDelayCount_ = fd;
      v->ComputeZoomedExtent();
      v->ComputeVisibleArea();
      v->BuildZoomTables();
      v->backBufferDirty_ = true;
    }
  } saved{this, zoomX_, zoomY_, viewX_, viewY_, filterDelayCount_, host_};
  host_ = nullptr;
  zoomX_ = zoomY_ = 100;
  scaleX_ = scaleY_ = invScaleX_ = invScaleY_ = 1;
  viewX_ = viewY_ = 0;
  zoomedWidth_ = visibleWidth_ = imageWidth_;
  zoomedHeight_ = visibleHeight_ = imageHeight_;
  // Moves the origin by the overhang, so that layers with negative offsets fall inside the bitmap.
  imageOriginX_ = ex;
  imageOriginY_ = ey;
  ComposeLayers(bitmap, false, false, nullptr);
}

void TImagingView::FlattenLayers() {
  TIEBitmap flat;
  flat.SetLocation(ieMemory);
  // The layers have to be drawn while they still exist, and into a separate bitmap; only then can
  // they be removed and the base image overwritten.
  DrawLayersTo(&flat);
  RemoveAllLayers();
  image_->Assign(&flat);
  image_->RemoveAlphaChannel(false, 0);
  Update();
}

// ---- Hit tests ----

int TImagingView::FindLayerAt(int x, int y, bool pick) {
  // Goes from the top layer down, so the uppermost hit wins. A fully transparent pixel lets the
  // search go on below, unless iesoSelectTranspLayers is set.
  for (int i = GetLayerCount() - 1; i >= 0; --i) {
    TIELayer* layer = layers_[i];
    if (PickableOnly && pick && !layer->Pickable) continue;
    if (!layer->Visible) continue;
    const TRect& r = layer->ScreenRect;
    if (x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) continue;
    TIEBitmap* bmp = layer->Bitmap;
    if (!bmp->HasAlphaChannel() || (selectionOptions_ & iesoSelectTranspLayers)) return i;
    // The test above accepts Right and Bottom, which lie one past the last pixel; clamping keeps
    // the alpha lookup inside the picture.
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
  // ScreenRect is only the box around a turned layer and would accept points beside it, so the
  // turned corners are tested instead. Unlike FindLayerAt, this ignores alpha.
  if (layer->Angle() != 0) return PointInPolygon(x, y, layer->Corners, 3);
  const TRect& r = layer->ScreenRect;
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

void TImagingView::GetLayerGrips(int index, TRect (&grips)[9]) {
  for (auto& g : grips) g = TRect{};
  if (index < 0 || index >= GetLayerCount()) return;
  TIELayer* layer = layers_[index];
  const int g = GripHalfSize;
  TPoint c[4];
  if (layer->Angle() != 0) {
    for (int k = 0; k < 4; ++k) c[k] = layer->Corners[k];
  } else {
    const TRect& r = layer->ScreenRect;
    c[0] = {r.Left, r.Top};
    c[1] = {r.Right, r.Top};
    c[2] = {r.Right, r.Bottom};
    c[3] = {r.Left, r.Bottom};
  }
  auto mid = [](TPoint a, TPoint b) { return TPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
  // The order is fixed, as callers go by index: for an unturned layer the corners clockwise from
  // the top left, then the middles of the left, right, top and bottom sides. The pivot follows as
  // the ninth.
  const TPoint pts[8] = {
      c[0], c[1], c[2], c[3], mid(c[0], c[3]), mid(c[1], c[2]), mid(c[0], c[1]), mid(c[2], c[3])};
  for (int k = 0; k < 8; ++k)
    grips[k] = TRect{pts[k].X - g, pts[k].Y - g, pts[k].X + g, pts[k].Y + g};
  const int cx = layer->LayerToScreenX(Nearest(layer->Bitmap->Width() * layer->PivotX));
  const int cy = layer->LayerToScreenY(Nearest(layer->Bitmap->Height() * layer->PivotY));
  grips[8] = TRect{cx - g, cy - g, cx + g, cy + g};
}

// Returns the grip's index plus 1, which keeps 0 free for no hit. Where grips overlap on a small
// layer the lower index wins, so corners beat middles. The pivot counts only while miRotateLayers
// is set.
int TImagingView::FindLayerGrip(int x, int y) {
  if (!GetCurrentLayer()) return 0;
  TRect grips[9];
  GetLayerGrips(currentLayer_, grips);
  for (int k = 0; k < 9; ++k) {
    if (k == 8 && !(mouseInteract_ & miRotateLayers)) break;
    const TRect& r = grips[k];
    if (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) return k + 1;
  }
  return 0;
}

}  // namespace imaging

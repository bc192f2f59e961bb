// Drawing of vector objects: over the view's back buffer at the zoom, or
// onto a picture in bitmap pixels. Shapes go through the antialiasing
// canvas with the object's transparency; pictures are stretched through the
// pixel container's renderer; a highlighter masks what lies under it.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingvect_Draw_p.h"
#include "imaging/views/imagingview_p.h"
#include "platform/Graphics.h"
#include "platform/OneFill.h"
#include "platform/SysUtils.h"

namespace imaging {

using platform::TPoint;
using platform::TRect;

namespace {

int Round(double v) {
  return static_cast<int>(std::nearbyint(v));
}

// A 24-bit picture's rows, ANDed with the colour's red, green and blue
// over the rectangle (limited to the picture).
void MaskBoxWithColor(TIEBitmap* bmp, int x1, int y1, int x2, int y2, platform::TColor color) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, bmp->Width() - 1);
  y2 = std::min(y2, bmp->Height() - 1);
  const uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  for (int y = y1; y <= y2; ++y) {
    uint8_t* p = bmp->GetScanline(y) + x1 * 3;
    for (int x = x1; x <= x2; ++x, p += 3) {
      p[0] &= b;
      p[1] &= g;
      p[2] &= r;
    }
  }
}

// Every pixel of the rectangle (limited to the picture) in Color.
void SetBoxColor(TIEBitmap* bmp, int x1, int y1, int x2, int y2, platform::TColor color) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const TRGB c{uint8_t((color >> 16) & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t(color & 0xFF)};
  for (int y = std::max(y1, 0); y <= std::min(y2, bmp->Height() - 1); ++y)
    for (int x = std::max(x1, 0); x <= std::min(x2, bmp->Width() - 1); ++x)
      bmp->SetPixel24(x, y, c);
}

// N nested one-pixel frames in Color, the outermost on the rectangle.
void DrawBitmapBorder(TIEBitmap* bmp, int x1, int y1, int x2, int y2, int n,
                      platform::TColor color) {
  const TRGB c{uint8_t((color >> 16) & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t(color & 0xFF)};
  auto put = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < bmp->Width() && y < bmp->Height()) bmp->SetPixel24(x, y, c);
  };
  for (int i = 0; i < n && x1 + i <= x2 - i && y1 + i <= y2 - i; ++i) {
    for (int x = x1 + i; x <= x2 - i; ++x) {
      put(x, y1 + i);
      put(x, y2 - i);
    }
    for (int y = y1 + i; y <= y2 - i; ++y) {
      put(x1 + i, y);
      put(x2 - i, y);
    }
  }
}

}  // namespace

// One drawing pass over a 24-bit picture: the shapes go through one painter
// (and the library's canvas over it) for the whole pass, the pixel work
// through the same rows seen as a picture. A pass over a picture of the
// caller's draws on a copy of its rows made once and written back when the
// pass ends; a pass over one of the view's layers draws on it in place.
class TImagingVect::TDrawPass {
 public:
  // Factor: the pass draws at that many times the size (supersampling).
  TDrawPass(TImagingVect& view, TIEBitmap* dest, bool screenMapping, int factor = 1)
      : view_(view), dest_(dest), mapping_(screenMapping), factor_(factor) {
    const int w = dest->Width(), h = dest->Height();
    own_ = QImage(w, h, QImage::Format_BGR888);
    if (own_.isNull()) throw platform::EOutOfMemory("Not enough memory for drawing");
    for (int y = 0; y < h; ++y) std::memcpy(own_.scanLine(y), dest->GetScanline(y), size_t(w) * 3);
    Begin(own_);
  }

  // Over one of the view's layers, which it keeps as they are afterwards.
  TDrawPass(TImagingVect& view, QImage& layer, bool screenMapping, int factor)
      : view_(view), dest_(nullptr), mapping_(screenMapping), factor_(factor) {
    Begin(layer);
  }

  ~TDrawPass() {
    layerPasses_[0].reset();
    layerPasses_[1].reset();
    canvas_.Detach();
    painter_.end();
    if (!dest_) return;
    for (int y = 0; y < dest_->Height(); ++y)
      std::memcpy(dest_->GetScanline(y), own_.constScanLine(y), size_t(dest_->Width()) * 3);
  }

  TDrawPass(const TDrawPass&) = delete;
  TDrawPass& operator=(const TDrawPass&) = delete;

  int MapX(int x) const { return (mapping_ ? view_.BitmapToScreenX(x) : x) * factor_; }
  int MapY(int y) const { return (mapping_ ? view_.BitmapToScreenY(y) : y) * factor_; }

  // Supersample 1 or 2: every object goes through its own picture, drawn
  // at that many times the size and composed back at this pass's size.
  void SetSupersample(int k) { supersample_ = k; }

  void Draw(TIEVRecord& rec, int hobj) {
    if (supersample_ > 0 && (rec.Style & ievsVisible))
      DrawThroughLayer(rec, hobj, supersample_);
    else if ((rec.Style & ievsVisible) && NeedsLayer(rec) && !view_.FastDrawingNow())
      DrawThroughLayer(rec, hobj, 1);
    else
      DrawPlain(rec, hobj, false);
  }

  // One object as it is: onto the pass's rows or, as the alpha pass, its
  // coverage in gray onto a black picture.
  void DrawPlain(TIEVRecord& rec, int hobj, bool alphaPass) {
    alphaPass_ = alphaPass;
    hobj_ = hobj;
    int x1 = MapX(rec.X1), y1 = MapY(rec.Y1), x2 = MapX(rec.X2), y2 = MapY(rec.Y2);
    if (rec.Highlighter) rec.PenWidth = 1;
    const int w = view_.ObjectPenWidth(rec, zoomX_, zoomY_);
    if (rec.Kind == vkBitmap && view_.ZoomObjectsWidth()) {
      if (zoomX_ != 1) x2 = MapX(rec.X2 + 1) - 1;
      if (zoomY_ != 1) y2 = MapY(rec.Y2 + 1) - 1;
    }
    bounds_ = TRect{2000000000, 2000000000, -2000000000, -2000000000};
    rec.DrawnPenWidth = w;
    if ((rec.Style & ievsVisible) && (!mapping_ || MeetsImageArea(x1, y1, x2, y2))) {
      const TRect r{x1, y1, x2, y2};
      bool handled = false;
      // Handlers get the pass's rows, so that what they draw stays.
      if (view_.OnBeforeDrawObject) {
        view_.OnBeforeDrawObject(&view_, hobj, &rows_, r, alphaPass, handled);
        Extend(x1, y1);
        Extend(x2, y2);
      }
      if (!handled) {
        DrawKind(rec, w, x1, y1, x2, y2);
        if (!alphaPass) ++view_.drawnCount_;
      }
      if (view_.OnAfterDrawObject) {
        view_.OnAfterDrawObject(&view_, hobj, &rows_, r, alphaPass, handled);
        Extend(x1, y1);
        Extend(x2, y2);
      }
    }
    rec.DrawnBounds = bounds_;
  }

  // A shadow, a blend operation or a see-through text needs the object on
  // its own picture with its own alpha first.
  static bool NeedsLayer(const TIEVRecord& rec) {
    const bool texty = rec.Kind == vkText || rec.Kind == vkMemo;
    return rec.Shadow.Enabled || rec.BlendOperation != 0 || (texty && rec.Transparency <= 254);
  }

  // Draws the object onto a picture k times the pass's size (its pen
  // colour under it, so that soft edges blend towards it; a highlighter
  // gets what lies under it), draws its coverage again as that picture's
  // alpha, adds the shadow and composes the drawn area onto the pass with
  // the object's blend operation. The layers stay with the view between
  // objects; only the part an object can reach is prepared and read, so
  // an object costs what it covers, not what the picture holds.
  void DrawThroughLayer(TIEVRecord& rec, int hobj, int k) {
    const int lw = rows_.Width() * k, lh = rows_.Height() * k;
    TDrawPass& colour = LayerPass(0, k);
    TDrawPass& alpha = LayerPass(1, k);
    // Values from a stream are held to what a shadow can use.
    double radius = 0;
    int offsetX = 0, offsetY = 0, margin = 0;
    if (rec.Shadow.Enabled) {
      radius = rec.Shadow.Radius;
      if (!(radius >= 0)) radius = 0;
      radius = std::min(radius, 100.0) * k;
      offsetX = std::clamp(rec.Shadow.OffsetX, -1000, 1000) * k;
      offsetY = std::clamp(rec.Shadow.OffsetY, -1000, 1000) * k;
      margin = SoftShadowMargin(radius, offsetX, offsetY);
    }
    TRect reach = Reach(rec, colour, margin, lw, lh);
    const int drawn = view_.drawnCount_;
    TRect area{};
    for (;;) {
      Prepare(rec, colour.rows_, alpha.rows_, reach, k);
      // Drawn opaque: its transparency comes with the alpha alone, once.
      const int t = std::clamp(rec.Transparency, 0, 255);
      rec.Transparency = 255;
      colour.DrawPlain(rec, hobj, false);
      rec.Transparency = t;
      const platform::TColor gray = platform::TColor(t | (t << 8) | (t << 16));
      TIEVRecord look = rec;
      look.PenColor = look.BrushColor = look.LabelBrushColor = look.BorderColor = gray;
      look.Transparency = 255;
      alpha.DrawPlain(look, hobj, true);

      const TRect& b = rec.DrawnBounds;
      if (b.Left > b.Right || b.Top > b.Bottom) return;  // nothing was drawn
      // The pen's reach, in 64 bits: a width from a file may be anything.
      const int64_t pw = rec.DrawnPenWidth;
      const auto clampTo = [](int64_t v, int hi) { return int(std::clamp<int64_t>(v, 0, hi)); };
      int left = clampTo(b.Left - pw, lw - 1), top = clampTo(b.Top - pw, lh - 1);
      int right = clampTo(b.Right + pw, lw - 1), bottom = clampTo(b.Bottom + pw, lh - 1);
      if (left > right) std::swap(left, right);
      if (top > bottom) std::swap(top, bottom);
      area = TRect{left, top, right, bottom};
      // What the shadow and the scaling down read: the area, the shadow's
      // margin around it and, scaled down, whole blocks of k x k.
      TRect read{std::max(left - margin, 0) / k * k, std::max(top - margin, 0) / k * k,
                 std::min((std::min(right + margin, lw - 1) / k + 1) * k, lw) - 1,
                 std::min((std::min(bottom + margin, lh - 1) / k + 1) * k, lh) - 1};
      if (Contains(reach, read)) {
        Compose(rec, colour.rows_, alpha.rows_, area, read, radius, offsetX, offsetY, k);
        return;
      }
      // Drawn further than its kind lets it reach: drawn once more over
      // the whole layer, counted once.
      reach = TRect{0, 0, lw - 1, lh - 1};
      view_.drawnCount_ = drawn;
    }
  }

 private:
  void Begin(QImage& image) {
    rows_.AttachMemory(image.bits(), image.width(), image.height(), ie24RGB, true, true);
    zoomX_ = (mapping_ ? view_.ZoomX() / 100.0 : 1.0) * factor_;
    zoomY_ = (mapping_ ? view_.ZoomY() / 100.0 : 1.0) * factor_;
    if (!painter_.begin(&image)) throw platform::EOutOfMemory("Not enough memory for drawing");
    canvas_.AttachPainter(&painter_, image.width(), image.height());
  }

  // The pass over layer Which (0 the object's colours, 1 its coverage),
  // made on its first use and kept for the rest of this pass.
  TDrawPass& LayerPass(int which, int k) {
    std::unique_ptr<TDrawPass>& p = layerPasses_[which];
    if (!p || p->factor_ != k) {
      p.reset();
      QImage& layer = view_.Layer(which, rows_.Width() * k, rows_.Height() * k);
      p = std::make_unique<TDrawPass>(view_, layer, mapping_, k);
    }
    return *p;
  }

  static bool Contains(const TRect& outer, const TRect& inner) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
  }

  // The part of a layer (inclusive, limited to it) that an object of a
  // kind whose drawing stays by its points can touch or have read: its
  // points, its line ends, the pen and the shadow's margin around them.
  // Texts, measures, memos and plug-ins may draw anywhere: the whole layer.
  TRect Reach(const TIEVRecord& rec, const TDrawPass& layer, int margin, int lw, int lh) const {
    const TRect whole{0, 0, lw - 1, lh - 1};
    int64_t extra = 0;
    switch (rec.Kind) {
      case vkBox:
      case vkEllipse:
      case vkArc:
      case vkBitmap:
      case vkPolyline:
        break;
      case vkLine:
        extra = std::abs(int64_t(Round(rec.ShapeHeight * layer.zoomY_))) +
                std::abs(int64_t(Round(rec.ShapeWidth * layer.zoomX_)));
        break;
      default:
        return whole;
    }
    const int64_t x1 = layer.MapX(rec.X1), y1 = layer.MapY(rec.Y1);
    const int64_t x2 = layer.MapX(rec.X2 + 1), y2 = layer.MapY(rec.Y2 + 1);
    const int64_t pw = view_.ObjectPenWidth(rec, layer.zoomX_, layer.zoomY_);
    const int64_t grow = extra + std::abs(pw) + margin + 2 * layer.factor_ + 2;
    const auto clampTo = [](int64_t v, int hi) { return int(std::clamp<int64_t>(v, 0, hi)); };
    return TRect{clampTo(std::min(x1, x2) - grow, lw - 1), clampTo(std::min(y1, y2) - grow, lh - 1),
                 clampTo(std::max(x1, x2) + grow, lw - 1),
                 clampTo(std::max(y1, y2) + grow, lh - 1)};
  }

  // The layers over Reach as a new object finds them: its pen colour (or,
  // for a highlighter, what lies under it, scaled up k times) and no
  // coverage.
  void Prepare(const TIEVRecord& rec, TIEBitmap& colour, TIEBitmap& coverage, const TRect& reach,
               int k) {
    const platform::TColor pen = platform::ColorToRGB(rec.PenColor);
    const TRGB c{uint8_t((pen >> 16) & 0xFF), uint8_t((pen >> 8) & 0xFF), uint8_t(pen & 0xFF)};
    const int n = reach.Right - reach.Left + 1;
    for (int y = reach.Top; y <= reach.Bottom; ++y) {
      uint8_t* dst = colour.GetScanline(y) + size_t(reach.Left) * 3;
      if (rec.Highlighter) {
        const uint8_t* src = rows_.GetScanline(y / k);
        for (int x = reach.Left; x <= reach.Right; ++x)
          std::memcpy(dst + size_t(x - reach.Left) * 3, src + size_t(x / k) * 3, 3);
      } else {
        TRGB* p = reinterpret_cast<TRGB*>(dst);
        std::fill(p, p + n, c);
      }
      std::memset(coverage.GetScanline(y) + size_t(reach.Left) * 3, 0, size_t(n) * 3);
    }
  }

  // Composes the drawn Area of the layers (its shadow added within Read)
  // onto the pass, scaled down k times.
  void Compose(const TIEVRecord& rec, TIEBitmap& colour, TIEBitmap& coverage, TRect area,
               const TRect& read, double radius, int offsetX, int offsetY, int k) {
    const int pw = read.Right - read.Left + 1, ph = read.Bottom - read.Top + 1;
    TIEBitmap part(pw, ph, ie24RGB);
    TIEBitmap* a = part.GetAlphaChannel();
    for (int y = 0; y < ph; ++y) {
      std::memcpy(part.GetScanline(y), colour.GetScanline(read.Top + y) + size_t(read.Left) * 3,
                  size_t(pw) * 3);
      const uint8_t* src = coverage.GetScanline(read.Top + y) + size_t(read.Left) * 3;
      uint8_t* dst = a->GetScanline(y);
      for (int x = 0; x < pw; ++x) dst[x] = src[x * 3];
    }
    a->SetFull(false);
    // From here on in the part's own coordinates.
    area = TRect{area.Left - read.Left, area.Top - read.Top, area.Right - read.Left,
                 area.Bottom - read.Top};
    if (rec.Shadow.Enabled) {
      const auto& c = rec.Shadow.ShadowColor;
      const int margin = AddSoftShadowRect(
          &part, radius, offsetX, offsetY, std::clamp(rec.Shadow.Intensity, 0, 100),
          uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16), area.Left, area.Top,
          area.Right, area.Bottom);
      // Limited to the layer as a whole; the part reaches its edges where
      // the layer's lie within the margin.
      area.Left = std::max(area.Left - margin, -read.Left);
      area.Top = std::max(area.Top - margin, -read.Top);
      area.Right = std::min(area.Right + margin, pw - 1);
      area.Bottom = std::min(area.Bottom + margin, ph - 1);
    }
    if (k == 1) {
      const int cw = area.Right - area.Left + 1, ch = area.Bottom - area.Top + 1;
      part.RenderToTIEBitmap(&rows_, nullptr, nullptr, nullptr, nullptr, read.Left + area.Left,
                             read.Top + area.Top, cw, ch, area.Left, area.Top, cw, ch, true, false,
                             255, 0, true, rec.BlendOperation);
      return;
    }
    // Each k x k block becomes one pixel: its coverage the mean alpha, its
    // colour the mean weighted by alpha.
    const int left = (read.Left + area.Left) / k, top = (read.Top + area.Top) / k;
    const int right = (read.Left + area.Right) / k, bottom = (read.Top + area.Bottom) / k;
    const int cw = right - left + 1, ch = bottom - top + 1;
    TIEBitmap small(cw, ch, ie24RGB);
    TIEBitmap* sa = small.GetAlphaChannel();
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        uint32_t sum[3] = {0, 0, 0}, alpha = 0;
        for (int j = 0; j < k; ++j) {
          const int ly = (top + y) * k + j - read.Top;
          const uint8_t* row = part.GetScanline(ly);
          const uint8_t* arow = a->GetScanline(ly);
          for (int i = 0; i < k; ++i) {
            const int lx = (left + x) * k + i - read.Left;
            for (int c = 0; c < 3; ++c) sum[c] += uint32_t(row[lx * 3 + c]) * arow[lx];
            alpha += arow[lx];
          }
        }
        uint8_t* out = small.GetScanline(y) + x * 3;
        for (int c = 0; c < 3; ++c) out[c] = uint8_t(alpha ? (sum[c] + alpha / 2) / alpha : 0);
        sa->GetScanline(y)[x] = uint8_t((alpha + k * k / 2) / (k * k));
      }
    sa->SetFull(false);
    small.RenderToTIEBitmap(&rows_, nullptr, nullptr, nullptr, nullptr, left, top, cw, ch, 0, 0, cw,
                            ch, true, false, 255, 0, true, rec.BlendOperation);
  }

  void Extend(int x, int y) { ExtendBoundsToPoint(bounds_, x, y); }

  // On the screen only objects over the shown part of the image are drawn.
  bool MeetsImageArea(int x1, int y1, int x2, int y2) const {
    const int left = view_.ImageOriginX() * factor_, top = view_.ImageOriginY() * factor_;
    const int right = left + view_.VisibleWidth() * factor_;
    const int bottom = top + view_.VisibleHeight() * factor_;
    return std::max(x1, x2) >= left && std::min(x1, x2) < right && std::max(y1, y2) >= top &&
           std::min(y1, y2) < bottom;
  }

  vectdraw::TTarget Target() {
    return vectdraw::TTarget{view_, painter_, canvas_, mapping_, zoomX_, zoomY_, bounds_};
  }

  template <class F>
  void WithCanvas(const TIEVRecord& rec, int w, uint8_t lineJoin, F&& paint) {
    vectdraw::WithCanvas(Target(), rec, w, lineJoin, paint);
  }

  void DrawKind(TIEVRecord& rec, int w, int x1, int y1, int x2, int y2) {
    switch (rec.Kind) {
      case vkLine:
      case vkLabelLine:
        WithCanvas(rec, w, 2, [&](TIECanvas& c) {
          c.Line(x1, y1, x2, y2);
          Extend(x1, y1);
          Extend(x2, y2);
          const int len = Round(rec.ShapeHeight * zoomY_), wid = Round(rec.ShapeWidth * zoomX_);
          DrawLineEnd(c, rec.BeginShape, TPoint{x1, y1}, TPoint{x2, y2}, len, wid);
          DrawLineEnd(c, rec.EndShape, TPoint{x2, y2}, TPoint{x1, y1}, len, wid);
        });
        if (rec.Kind == vkLabelLine) vectdraw::DrawLineLabel(Target(), rec, w, {x1, y1}, {x2, y2});
        break;
      case vkBox:
        if (rec.Highlighter) {
          // The alpha pass covers the box at the object's transparency.
          if (alphaPass_)
            SetBoxColor(&rows_, x1, y1, x2, y2, rec.BrushColor);
          else
            MaskBoxWithColor(&rows_, x1, y1, x2, y2, rec.BrushColor);
          Extend(x1, y1);
          Extend(x2, y2);
          break;
        }
        WithCanvas(rec, w, 0, [&](TIECanvas& c) { c.Rectangle(x1, y1, x2 + 1, y2 + 1); });
        Extend(x1, y1);
        Extend(x2 + 1, y2 + 1);
        break;
      case vkEllipse:
        WithCanvas(rec, w, 2, [&](TIECanvas& c) { c.Ellipse(x1, y1, x2 + 1, y2 + 1); });
        Extend(x1, y1);
        Extend(x2 + 1, y2 + 1);
        break;
      case vkArc: {
        const double rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
        const int sx = x1 + Round(rx + std::cos(rec.ArcStart) * rx);
        const int sy = y1 + Round(ry + std::sin(rec.ArcStart) * ry);
        const int ex = x1 + Round(rx + std::cos(rec.ArcEnd) * rx);
        const int ey = y1 + Round(ry + std::sin(rec.ArcEnd) * ry);
        WithCanvas(rec, w, 2, [&](TIECanvas& c) { c.Arc(x1, y1, x2 + 1, y2 + 1, sx, sy, ex, ey); });
        Extend(x1, y1);
        Extend(x2 + 1, y2 + 1);
        break;
      }
      case vkBitmap:
        DrawBitmapObject(rec, w, x1, y1, x2, y2);
        break;
      case vkPolyline:
        DrawPolyline(rec, w);
        break;
      case vkText:
        if (hobj_ == view_.TextEditObject()) {
          // Only a frame around the editor that lies over it.
          const uint8_t brush = rec.BrushStyle;
          rec.BrushStyle = platform::bsClear;
          WithCanvas(rec, w, 0, [&](TIECanvas& c) { c.Rectangle(x1 - 1, y1 - 1, x2 + 1, y2 + 1); });
          rec.BrushStyle = brush;
          Extend(x1 - 1, y1 - 1);
          Extend(x2 + 1, y2 + 1);
        } else {
          vectdraw::DrawTextObject(Target(), rec, w, x1, y1, x2, y2);
        }
        break;
      case vkRuler:
        vectdraw::DrawRuler(Target(), rec, w, {x1, y1}, {x2, y2});
        break;
      case vkAngle:
        vectdraw::DrawAngle(Target(), rec, w);
        break;
      case vkCustom:
        if (rec.CustomObject)
          rec.CustomObject->Draw(&rows_, x1, y1, x2, y2, zoomX_, zoomY_, alphaPass_);
        Extend(x1, y1);
        Extend(x2 + 1, y2 + 1);
        break;
      case vkMemo:
        if (hobj_ != view_.TextEditObject()) {
          vectdraw::DrawMemoObject(Target(), rec, std::min(x1, x2), std::min(y1, y2), alphaPass_);
          Extend(x1, y1);
          Extend(x2 + 1, y2 + 1);
        }
        break;
      default:
        break;
    }
  }

  // Shape 1: a triangle with its base across the line at P pointing back
  // into the line; shape 2: an arrowhead whose tip is P.
  void DrawLineEnd(TIECanvas& c, int shape, TPoint p, TPoint q, int len, int wid) {
    if (shape < 1 || shape > 2) return;
    double dx = q.X - p.X, dy = q.Y - p.Y;
    const double d = std::hypot(dx, dy);
    if (d == 0) {
      dx = 0;
      dy = 1;
    } else {
      dx /= d;
      dy /= d;
    }
    const double mx = p.X + dx * len, my = p.Y + dy * len;
    const double nx = -dy * wid / 2.0, ny = dx * wid / 2.0;
    std::vector<TPoint> tri;
    if (shape == 1)
      tri = {TPoint{Round(p.X + nx), Round(p.Y + ny)}, TPoint{Round(p.X - nx), Round(p.Y - ny)},
             TPoint{Round(mx), Round(my)}};
    else
      tri = {p, TPoint{Round(mx + nx), Round(my + ny)}, TPoint{Round(mx - nx), Round(my - ny)}};
    c.Polygon(tri);
    for (const TPoint& t : tri) Extend(t.X, t.Y);
  }

  void DrawBitmapObject(TIEVRecord& rec, int w, int x1, int y1, int x2, int y2) {
    TIEBitmap* pic = view_.GetBitmapTableEntry(rec.BitmapIndex);
    Extend(x1, y1);
    Extend(x2, y2);
    if (!pic) {
      // No picture: a crossed frame shows where it would be.
      WithCanvas(rec, 1, 0, [&](TIECanvas& c) {
        c.Brush().SetStyle(platform::bsClear);
        c.Line(x1, y1, x2, y2);
        c.Line(x2, y1, x1, y2);
        c.Rectangle(x1, y1, x2 + 1, y2 + 1);
      });
      return;
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (rec.BitmapBorder) DrawBitmapBorder(&rows_, x1, y1, x2, y2, w, rec.PenColor);
    if (pic->Width() < 1 || pic->Height() < 1) return;
    if (alphaPass_) {
      // Its coverage: its own alpha (or all of it) at the object's transparency.
      TIEBitmap gray(pic->Width(), pic->Height(), ie24RGB);
      for (int y = 0; y < pic->Height(); ++y) {
        uint8_t* row = gray.GetScanline(y);
        for (int x = 0; x < pic->Width(); ++x)
          std::memset(row + x * 3,
                      pic->HasAlphaChannel() ? pic->GetAlphaChannel()->GetScanline(y)[x] : 255, 3);
      }
      gray.RenderToTIEBitmap(&rows_, nullptr, nullptr, nullptr, nullptr, x1, y1, x2 - x1 + 1,
                             y2 - y1 + 1, 0, 0, pic->Width(), pic->Height(), false, false,
                             std::clamp(rec.Transparency, 0, 255), Filter(), true, 0);
      return;
    }
    pic->RenderToTIEBitmap(&rows_, nullptr, nullptr, nullptr, nullptr, x1, y1, x2 - x1 + 1,
                           y2 - y1 + 1, 0, 0, pic->Width(), pic->Height(), true, false,
                           std::clamp(rec.Transparency, 0, 255), Filter(), true, 0);
  }

  // Pictures dragged about are scaled without a filter.
  int Filter() const {
    return view_.dragged_ || view_.FastDrawingNow() ? 0 : view_.BitmapResampleFilter();
  }

  void DrawPolyline(TIEVRecord& rec, int w) {
    const TRect& b = rec.PointBounds;
    if (rec.Points.empty() || (b.Left == b.Right && b.Top == b.Bottom)) return;
    rec.ScreenPoints.clear();
    for (const TPoint& p : view_.ScaledPolylinePoints(rec)) {
      rec.ScreenPoints.push_back(TPoint{MapX(p.X), MapY(p.Y)});
      Extend(rec.ScreenPoints.back().X, rec.ScreenPoints.back().Y);
    }
    WithCanvas(rec, w, 2, [&](TIECanvas& c) {
      if (rec.Closed)
        c.Polygon(rec.ScreenPoints);
      else
        c.Polyline(rec.ScreenPoints);
    });
    // Kept as the screen shows them, whatever the pass's size.
    if (factor_ > 1)
      for (TPoint& p : rec.ScreenPoints) {
        p.X /= factor_;
        p.Y /= factor_;
      }
  }

 public:
  void DrawRubber(TIEVRecord& rec) {
    const int w =
        rec.Kind == vkRuler || rec.Kind == vkAngle ? view_.ObjectPenWidth(rec, zoomX_, zoomY_) : 1;
    DrawKind(rec, w, MapX(rec.X1), MapY(rec.Y1), MapX(rec.X2), MapY(rec.Y2));
  }

  void DrawGrips(const TIEVRecord& rec) {
    int x1 = MapX(rec.X1), y1 = MapY(rec.Y1), x2 = MapX(rec.X2), y2 = MapY(rec.Y2);
    std::vector<TPoint> at;
    if (rec.Kind == vkAngle) {
      for (const TPoint& p : rec.AnglePoints)
        if (p.X != -1000000) at.push_back(TPoint{MapX(p.X), MapY(p.Y)});
    } else {
      at = {TPoint{x1, y1}, TPoint{x2, y2}};
      if (rec.Kind != vkLine && rec.Kind != vkRuler && rec.Kind != vkLabelLine) {
        const int xm = (x1 + x2) / 2, ym = (y1 + y2) / 2;
        at.insert(at.end(), {TPoint{x2, y1}, TPoint{x1, y2}, TPoint{x1, ym}, TPoint{x2, ym},
                             TPoint{xm, y1}, TPoint{xm, y2}});
      }
    }
    TIEVRecord look;
    look.PenColor = view_.GripPenColor;
    look.BrushColor = view_.GripBrushColor;
    look.BrushStyle = platform::bsSolid;
    look.Transparency = 180;
    const int s = view_.GripSize;
    TIEBitmap* picture = view_.gripImage_.get();
    if (picture) {
      for (const TPoint& p : at) DrawGripPicture(*picture, p);
    } else {
      WithCanvas(look, 1, 0, [&](TIECanvas& c) {
        for (const TPoint& p : at) {
          if (view_.GripShape == 0)
            c.Rectangle(p.X - s, p.Y - s, p.X + s, p.Y + s);
          else
            c.Ellipse(p.X - s, p.Y - s, p.X + s, p.Y + s);
        }
      });
    }
    if (!view_.CenterGrip) return;
    // The diamond that moves the object, at its centre.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const TPoint c{x1 + (x2 - x1 + 1) / 2, y1 + (y2 - y1 + 1) / 2};
    if (picture) {
      DrawGripPicture(*picture, c);
      return;
    }
    WithCanvas(look, 1, 0, [&](TIECanvas& canvas) {
      canvas.Polygon(
          {TPoint{c.X, c.Y - s}, TPoint{c.X + s, c.Y}, TPoint{c.X, c.Y + s}, TPoint{c.X - s, c.Y}});
    });
  }

  // A red dot on each point of the polyline as last drawn on the screen.
  void DrawPointMarks(const TIEVRecord& rec) {
    TIEVRecord look;
    look.PenColor = platform::clBlack;
    look.BrushColor = platform::clRed;
    look.BrushStyle = platform::bsSolid;
    WithCanvas(look, 1, 0, [&](TIECanvas& c) {
      for (const TPoint& p : rec.ScreenPoints) c.Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
    });
  }

 private:
  void DrawGripPicture(TIEBitmap& picture, TPoint at) {
    const int w = picture.Width(), h = picture.Height();
    picture.RenderToTIEBitmap(&rows_, nullptr, nullptr, nullptr, nullptr, at.X - w / 2,
                              at.Y - h / 2, w, h, 0, 0, w, h, true, false, 255, 0, true, 0);
  }

 public:
 private:
  TImagingVect& view_;
  TIEBitmap* dest_;  // the caller's picture, or none over a layer
  bool mapping_;
  int factor_ = 1;
  int supersample_ = 0;
  QImage own_;  // the copy of the caller's picture
  TIEBitmap rows_;
  QPainter painter_;
  platform::TCanvas canvas_;
  std::unique_ptr<TDrawPass> layerPasses_[2];
  double zoomX_ = 1, zoomY_ = 1;
  TRect bounds_{};
  bool alphaPass_ = false;
  int hobj_ = IEV_ALL;  // the object being drawn
};

int TImagingVect::ObjectPenWidth(const TIEVRecord& rec, double zoomX, double zoomY) const {
  if (!zoomObjectsWidth_) return rec.PenWidth;
  return static_cast<int>(std::ceil(std::max(std::min(zoomX, zoomY) * rec.PenWidth, 1.0)));
}

QImage& TImagingVect::Layer(int which, int width, int height) {
  QImage& l = layers_[which];
  if (l.width() != width || l.height() != height) {
    l = QImage(width, height, QImage::Format_BGR888);
    if (l.isNull()) throw platform::EOutOfMemory("Not enough memory for drawing");
  }
  return l;
}

void TImagingVect::SetZoomObjectsWidth(bool value) {
  if (zoomObjectsWidth_ == value) return;
  zoomObjectsWidth_ = value;
  Update();
}

void TImagingVect::SetBitmapResampleFilter(int value) {
  if (bitmapResampleFilter_ == value) return;
  bitmapResampleFilter_ = value;
  Update();
}

void TImagingVect::SetObjAntialias(bool value) {
  if (objAntialias_ == value) return;
  objAntialias_ = value;
  Update();
}

void TImagingVect::SetBitmapAntialias(bool value) {
  if (bitmapAntialias_ == value) return;
  bitmapAntialias_ = value;
  Update();
}

void TImagingVect::DrawObjects(TIEBitmap* dest, bool screenMapping, int hobj) {
  DrawObjects(dest, screenMapping, hobj, objAntialias_);
}

bool TImagingVect::DrawsOnlyItsOwn() const {
  if (OnBeforeDrawObject || OnAfterDrawObject || OnPresentMeasure) return false;
  for (const TIEVRecord& rec : records_)
    if (rec.CustomObject) return false;
  return true;
}

void TImagingVect::DrawObjects(TIEBitmap* dest, bool screenMapping, int hobj, bool antialias) {
  if (!dest || dest->Width() < 1 || dest->Height() < 1 || dest->PixelFormat() != ie24RGB) return;
  const auto draw = [&] {
    TDrawPass pass(*this, dest, screenMapping);
    // Without the vector painter's own antialiasing, objects are drawn at
    // twice the size and scaled down.
    if (bitmapAntialias_ && !order_.empty() && !IsGdiPlusActive())
      pass.SetSupersample(antialias ? 2 : 1);
    if (hobj != IEV_ALL) {
      if (TIEVRecord* rec = GetObjectRecord(hobj)) pass.Draw(*rec, hobj);
      return;
    }
    for (int h : order_) pass.Draw(records_[h], h);
  };
  // Handlers and plug-ins run on the caller's thread.
  if (DrawsOnlyItsOwn())
    platform::RunAsOneFill(draw);
  else
    draw();
}

void TImagingVect::DrawObjectsOnBitmap(TIEBitmap* bitmap, int hobj, bool antialias) {
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return;
  // A picture made of the objects is always drawn at full quality.
  struct TRestore {
    bool& flag;
    bool value;
    ~TRestore() { flag = value; }
  } fast{fastDrawing_, fastDrawing_}, smooth{bitmapAntialias_, bitmapAntialias_};
  fastDrawing_ = false;
  if (antialias) bitmapAntialias_ = true;
  if (bitmap->PixelFormat() == ie24RGB) {
    DrawObjects(bitmap, false, hobj, antialias);
    return;
  }
  // Other formats are drawn on a 24-bit copy and turned back.
  const TIEPixelFormat format = bitmap->PixelFormat();
  TIEBitmap copy;
  copy.Assign(bitmap);
  copy.SetPixelFormat(ie24RGB);
  DrawObjects(&copy, false, hobj, antialias);
  copy.SetPixelFormat(format);
  bitmap->Assign(&copy);
}

void TImagingVect::DrawObjectsOnImage(bool antialias) {
  DrawObjectsOnBitmap(GetIEBitmap(), IEV_ALL, antialias);
  Update();
  ImageChange();
}

void TImagingVect::ComposeLayers(TIEBitmap* target, bool paintBackground, bool overlays,
                                 const TRect* clip) {
  TImagingView::ComposeLayers(target, paintBackground, overlays, clip);
  if (target != BackBuffer()) return;
  StartFastDrawing();
  drawnCount_ = 0;
  const auto draw = [&] {
    DrawObjects(target, true, IEV_ALL);
    DrawSelectionGrips(target);
    if (ObjectInteract & oiEditPolyline) DrawPolylinePoints(target);
    // A ruler being made shows its length through the measure handler.
    DrawRubberBand(target);
    DrawMeasureHintBox(target);
  };
  // One hand-off for all of it; handlers and plug-ins run on this thread.
  if (DrawsOnlyItsOwn())
    platform::RunAsOneFill(draw);
  else
    draw();
}

void TImagingVect::StartFastDrawing() {
  if (!captured_ || (fastDrawing_ && FastDrawing)) return;
  if (fastTimer_ && fastTimer_->isActive()) return;
  // Only a running event loop ends fast drawing.
  if (!QCoreApplication::instance()) return;
  if (!fastTimer_) {
    fastTimer_ = std::make_unique<QTimer>();
    fastTimer_->setInterval(50);
    QObject::connect(fastTimer_.get(), &QTimer::timeout, [this] { FastDrawTimer(); });
  }
  fastDrawing_ = true;
  fastTimer_->start();
}

void TImagingVect::FastDrawTimer() {
  if (captured_) return;  // the button is still held
  fastTimer_->stop();
  fastDrawing_ = false;
  Update();
}

// The shape being dragged out, or the band of a band selection, over the
// objects; drawn without the drawing events since it is no object.

void TImagingVect::DrawRubberBand(TIEBitmap* dest) {
  if (creating_ == vkAngle) {
    // The angle as the next click would make it.
    const TIEVRecord* angle = GetObjectRecord(buildingAngle_);
    if (!angle) return;
    TIEVRecord band = *angle;
    band.Shadow.Enabled = false;
    for (platform::TPoint& p : band.AnglePoints)
      if (p.X == -1000000) {
        p = platform::TPoint{ScreenToBitmapX(rubberEnd_.X), ScreenToBitmapY(rubberEnd_.Y)};
        break;
      }
    TDrawPass pass(*this, dest, true);
    pass.DrawRubber(band);
    return;
  }
  if (creating_ == vkPolyline) {
    // Between clicks, the segment the next click adds.
    if (captured_ || !GetObjectRecord(buildingPolyline_)) return;
    TIEVRecord band;
    band.Kind = vkLine;
    band.X1 = ScreenToBitmapX(polylineLast_.X);
    band.Y1 = ScreenToBitmapY(polylineLast_.Y);
    band.X2 = ScreenToBitmapX(rubberEnd_.X);
    band.Y2 = ScreenToBitmapY(rubberEnd_.Y);
    TDrawPass pass(*this, dest, true);
    pass.DrawRubber(band);
    return;
  }
  const bool making = creating_ != vkNone && dragged_ && (template_.Style & ievsSizeable);
  if (!making && !banding_) return;
  if (rubberEnd_.X == press_.X && rubberEnd_.Y == press_.Y) return;
  TIEVRecord band;
  if (creating_ == vkRuler) {
    band = template_;  // the ruler shows its length as it will
    band.Shadow.Enabled = false;
  }
  band.Kind = !making                                             ? vkBox
              : creating_ == vkEllipse                            ? vkEllipse
              : (creating_ == vkLine || creating_ == vkLabelLine) ? vkLine
              : creating_ == vkRuler                              ? vkRuler
                                                                  : vkBox;
  band.X1 = ScreenToBitmapX(press_.X);
  band.Y1 = ScreenToBitmapY(press_.Y);
  band.X2 = ScreenToBitmapX(rubberEnd_.X);
  band.Y2 = ScreenToBitmapY(rubberEnd_.Y);
  if (band.Kind != vkLine && band.Kind != vkRuler) OrderRect(band.X1, band.Y1, band.X2, band.Y2);
  TDrawPass pass(*this, dest, true);
  pass.DrawRubber(band);
}

void TImagingVect::DrawSelectionGrips(TIEBitmap* dest) {
  if (selection_.empty() || !dest || dest->PixelFormat() != ie24RGB) return;
  TDrawPass pass(*this, dest, true);
  for (int h : selection_) pass.DrawGrips(records_[h]);
}

void TImagingVect::DrawPolylinePoints(TIEBitmap* dest) {
  if (selection_.size() != 1 || !dest || dest->PixelFormat() != ie24RGB) return;
  const TIEVRecord& rec = records_[selection_.front()];
  if (rec.Kind != vkPolyline) return;
  TDrawPass pass(*this, dest, true);
  pass.DrawPointMarks(rec);
}

void TImagingVect::SetObjGripImage(TIEBitmap* picture) {
  if (!picture || picture->Width() < 1 || picture->Height() < 1) {
    gripImage_.reset();
  } else {
    gripImage_ = std::make_unique<TIEBitmap>();
    gripImage_->Assign(picture);
    GripSize = std::max(picture->Width(), picture->Height()) / 2;
  }
  Update();
}

}  // namespace imaging

// Drawing of vector objects: over the view's back buffer at the zoom, or
// onto a picture in bitmap pixels. Shapes go through the antialiasing
// canvas with the object's transparency; pictures are stretched through the
// pixel container's renderer; a highlighter masks what lies under it.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ieutils_Helpers.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"
#include "imaging/views/iecanvas.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingvect_Draw_p.h"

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

// Every pixel of a 24-bit picture in Color.
void FillColor(TIEBitmap* bmp, platform::TColor color) {
  color = platform::ColorToRGB(color);
  const TRGB c{uint8_t((color >> 16) & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t(color & 0xFF)};
  for (int y = 0; y < bmp->Height(); ++y) {
    TRGB* p = reinterpret_cast<TRGB*>(bmp->GetScanline(y));
    std::fill(p, p + bmp->Width(), c);
  }
}

}  // namespace

// One drawing pass over a 24-bit picture: a painter over a copy of its rows
// for the shapes, the same rows seen as a picture for pixel work.
class TImagingVect::TDrawPass {
 public:
  TDrawPass(TImagingVect& view, TIEBitmap* dest, bool screenMapping)
      : view_(view), dest_(dest), mapping_(screenMapping) {
    const int w = dest->Width(), h = dest->Height();
    image_ = QImage(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
      std::memcpy(image_.scanLine(y), dest->GetScanline(y), size_t(w) * 3);
    rows_.AttachMemory(image_.bits(), w, h, ie24RGB, true, true);
    zoomX_ = mapping_ ? view.ZoomX() / 100.0 : 1.0;
    zoomY_ = mapping_ ? view.ZoomY() / 100.0 : 1.0;
  }

  ~TDrawPass() {
    for (int y = 0; y < dest_->Height(); ++y)
      std::memcpy(dest_->GetScanline(y), image_.constScanLine(y), size_t(dest_->Width()) * 3);
  }

  int MapX(int x) const { return mapping_ ? view_.BitmapToScreenX(x) : x; }
  int MapY(int y) const { return mapping_ ? view_.BitmapToScreenY(y) : y; }

  void Draw(TIEVRecord& rec, int hobj) {
    if ((rec.Style & ievsVisible) && NeedsLayer(rec))
      DrawThroughLayer(rec, hobj);
    else
      DrawPlain(rec, hobj, false);
  }

  // One object as it is: onto the pass's rows or, as the alpha pass, its
  // coverage in gray onto a black picture.
  void DrawPlain(TIEVRecord& rec, int hobj, bool alphaPass) {
    alphaPass_ = alphaPass;
    int x1 = MapX(rec.X1), y1 = MapY(rec.Y1), x2 = MapX(rec.X2), y2 = MapY(rec.Y2);
    if (rec.Highlighter) rec.PenWidth = 1;
    const int w = view_.ObjectPenWidth(rec, zoomX_, zoomY_);
    if (rec.Kind == vkBitmap && view_.ZoomObjectsWidth) {
      if (zoomX_ != 1) x2 = MapX(rec.X2 + 1) - 1;
      if (zoomY_ != 1) y2 = MapY(rec.Y2 + 1) - 1;
    }
    bounds_ = TRect{2000000000, 2000000000, -2000000000, -2000000000};
    rec.DrawnPenWidth = w;
    if (rec.Style & ievsVisible) {
      const TRect r{x1, y1, x2, y2};
      bool handled = false;
      if (view_.OnBeforeDrawObject) {
        view_.OnBeforeDrawObject(&view_, hobj, dest_, r, alphaPass, handled);
        Extend(x1, y1);
        Extend(x2, y2);
      }
      if (!handled) {
        DrawKind(rec, w, x1, y1, x2, y2);
        if (!alphaPass) ++view_.drawnCount_;
      }
      if (view_.OnAfterDrawObject) {
        view_.OnAfterDrawObject(&view_, hobj, dest_, r, alphaPass, handled);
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

  // Draws the object onto a picture of the pass's size (filled with its pen
  // colour, so that soft edges blend towards it; a highlighter gets what
  // lies under it), draws its coverage again as that picture's alpha, adds
  // the shadow and composes the drawn area onto the pass with the object's
  // blend operation.
  void DrawThroughLayer(TIEVRecord& rec, int hobj) {
    const int w = dest_->Width(), h = dest_->Height();
    TIEBitmap layer(w, h, ie24RGB);
    if (rec.Highlighter) {
      for (int y = 0; y < h; ++y)
        std::memcpy(layer.GetScanline(y), rows_.GetScanline(y), size_t(w) * 3);
    } else {
      FillColor(&layer, rec.PenColor);
    }
    // Drawn opaque: its transparency comes with the alpha alone, once.
    const int t = std::clamp(rec.Transparency, 0, 255);
    rec.Transparency = 255;
    {
      TDrawPass colour(view_, &layer, mapping_);
      colour.DrawPlain(rec, hobj, false);
    }
    rec.Transparency = t;
    const platform::TColor gray = platform::TColor(t | (t << 8) | (t << 16));
    TIEVRecord look = rec;
    look.PenColor = look.BrushColor = look.LabelBrushColor = look.BorderColor = gray;
    look.Transparency = 255;
    TIEBitmap coverage(w, h, ie24RGB);
    FillColor(&coverage, platform::clBlack);
    {
      TDrawPass alpha(view_, &coverage, mapping_);
      alpha.DrawPlain(look, hobj, true);
    }
    TIEBitmap* a = layer.GetAlphaChannel();
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = coverage.GetScanline(y);
      uint8_t* dst = a->GetScanline(y);
      for (int x = 0; x < w; ++x) dst[x] = src[x * 3];
    }
    a->SetFull(false);

    const TRect& b = rec.DrawnBounds;
    if (b.Left > b.Right || b.Top > b.Bottom) return;  // nothing was drawn
    // The pen's reach, in 64 bits: a width from a file may be anything.
    const int64_t pw = rec.DrawnPenWidth;
    const auto clampTo = [](int64_t v, int hi) { return int(std::clamp<int64_t>(v, 0, hi)); };
    int left = clampTo(b.Left - pw, w - 1), top = clampTo(b.Top - pw, h - 1);
    int right = clampTo(b.Right + pw, w - 1), bottom = clampTo(b.Bottom + pw, h - 1);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (rec.Shadow.Enabled) {
      // Values from a stream are held to what a shadow can use.
      double radius = rec.Shadow.Radius;
      if (!(radius >= 0)) radius = 0;
      radius = std::min(radius, 100.0);
      const auto& c = rec.Shadow.ShadowColor;
      const int margin = AddSoftShadowRect(
          &layer, radius, std::clamp(rec.Shadow.OffsetX, -1000, 1000),
          std::clamp(rec.Shadow.OffsetY, -1000, 1000), std::clamp(rec.Shadow.Intensity, 0, 100),
          uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16), left, top, right,
          bottom);
      left = std::max(left - margin, 0);
      top = std::max(top - margin, 0);
      right = std::min(right + margin, w - 1);
      bottom = std::min(bottom + margin, h - 1);
    }
    const int cw = right - left + 1, ch = bottom - top + 1;
    layer.RenderToTIEBitmap(&rows_, nullptr, nullptr, nullptr, nullptr, left, top, cw, ch, left,
                            top, cw, ch, true, false, 255, 0, true, rec.BlendOperation);
  }

 private:
  void Extend(int x, int y) { ExtendBoundsToPoint(bounds_, x, y); }

  vectdraw::TTarget Target() {
    return vectdraw::TTarget{view_, image_, mapping_, zoomX_, zoomY_, bounds_};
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
        vectdraw::DrawTextObject(Target(), rec, w, x1, y1, x2, y2);
        break;
      case vkRuler:
        vectdraw::DrawRuler(Target(), rec, w, {x1, y1}, {x2, y2});
        break;
      case vkAngle:
        vectdraw::DrawAngle(Target(), rec, w);
        break;
      default:
        // Memos and plug-in objects are not drawn by this pass.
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
                             std::clamp(rec.Transparency, 0, 255), view_.BitmapResampleFilter, true,
                             0);
      return;
    }
    pic->RenderToTIEBitmap(&rows_, nullptr, nullptr, nullptr, nullptr, x1, y1, x2 - x1 + 1,
                           y2 - y1 + 1, 0, 0, pic->Width(), pic->Height(), true, false,
                           std::clamp(rec.Transparency, 0, 255), view_.BitmapResampleFilter, true,
                           0);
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
    WithCanvas(look, 1, 0, [&](TIECanvas& c) {
      for (const TPoint& p : at) {
        if (view_.GripShape == 0)
          c.Rectangle(p.X - s, p.Y - s, p.X + s, p.Y + s);
        else
          c.Ellipse(p.X - s, p.Y - s, p.X + s, p.Y + s);
      }
    });
  }

 private:
  TImagingVect& view_;
  TIEBitmap* dest_;
  bool mapping_;
  QImage image_;
  TIEBitmap rows_;
  double zoomX_ = 1, zoomY_ = 1;
  TRect bounds_{};
  bool alphaPass_ = false;
};

int TImagingVect::ObjectPenWidth(const TIEVRecord& rec, double zoomX, double zoomY) const {
  if (!ZoomObjectsWidth) return rec.PenWidth;
  return static_cast<int>(std::ceil(std::max(std::min(zoomX, zoomY) * rec.PenWidth, 1.0)));
}

void TImagingVect::DrawObjects(TIEBitmap* dest, bool screenMapping, int hobj) {
  if (!dest || dest->Width() < 1 || dest->Height() < 1 || dest->PixelFormat() != ie24RGB) return;
  TDrawPass pass(*this, dest, screenMapping);
  if (hobj != IEV_ALL) {
    if (TIEVRecord* rec = GetObjectRecord(hobj)) pass.Draw(*rec, hobj);
    return;
  }
  for (int h : order_) pass.Draw(records_[h], h);
}

void TImagingVect::DrawObjectsOnBitmap(TIEBitmap* bitmap, int hobj) {
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return;
  if (bitmap->PixelFormat() == ie24RGB) {
    DrawObjects(bitmap, false, hobj);
    return;
  }
  // Other formats are drawn on a 24-bit copy and turned back.
  const TIEPixelFormat format = bitmap->PixelFormat();
  TIEBitmap copy;
  copy.Assign(bitmap);
  copy.SetPixelFormat(ie24RGB);
  DrawObjects(&copy, false, hobj);
  copy.SetPixelFormat(format);
  bitmap->Assign(&copy);
}

void TImagingVect::DrawObjectsOnImage() {
  DrawObjectsOnBitmap(GetIEBitmap(), IEV_ALL);
  Update();
  ImageChange();
}

void TImagingVect::ComposeLayers(TIEBitmap* target, bool paintBackground, bool overlays,
                                 const TRect* clip) {
  TImagingView::ComposeLayers(target, paintBackground, overlays, clip);
  if (target != BackBuffer()) return;
  drawnCount_ = 0;
  DrawObjects(target, true, IEV_ALL);
  DrawSelectionGrips(target);
  DrawRubberBand(target);
  DrawMeasureHintBox(target);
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

}  // namespace imaging

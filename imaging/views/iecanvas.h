// TIECanvas: a drawing surface over a framework canvas that draws lines,
// shapes and fills anti-aliased and with transparency through the vector
// painter when it is active, and through the plain canvas otherwise. Text
// always goes through the canvas. Made over a canvas, used and freed in the
// same routine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace imaging {

// The vector painter's reference count: the image views take it for their
// lifetime. It stays loaded while the count is above 0.
void LoadGdiPlus();
void UnloadGdiPlus();
bool IsGdiPlusLoaded();
bool IsGdiPlusActive();
int GdiPlusLoadCount();
// The switch that allows the vector painter at all (set by the start-up).
extern bool GdiPlusAllowed;

void IECanvasStaticInit();
void IECanvasStaticFinal();

enum TIESmoothingMode : uint8_t {
  iesmInvalid = 0,
  iesmDefault,
  iesmHighSpeed,
  iesmHighQuality,
  iesmNone,
  iesmAntiAlias
};

class TIEPen {
 public:
  explicit TIEPen(platform::TPen& pen);
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor c);
  int Transparency() const { return transparency_; }
  void SetTransparency(int alpha) { transparency_ = alpha; }
  float Width() const { return width_; }
  void SetWidth(float w);
  platform::TPenStyle Style() const { return style_; }
  void SetStyle(platform::TPenStyle s);
  platform::TPenMode Mode() const { return mode_; }
  void SetMode(platform::TPenMode m);
  uint8_t LineJoin() const { return lineJoin_; }  // 0 miter, 1 bevel, 2 round, 3 clipped
  void SetLineJoin(uint8_t v) { lineJoin_ = v; }
  // Alpha as drawn: 0 for a clear pen.
  int Alpha() const { return style_ == platform::psClear ? 0 : transparency_; }

 private:
  platform::TPen& pen_;
  platform::TColor color_;
  int transparency_ = 255;
  float width_;
  platform::TPenStyle style_;
  platform::TPenMode mode_;
  uint8_t lineJoin_ = 2;
};

class TIEBrush {
 public:
  explicit TIEBrush(platform::TBrush& brush);
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor c);
  int Transparency() const { return transparency_; }
  void SetTransparency(int alpha) { transparency_ = alpha; }
  platform::TBrushStyle Style() const { return style_; }
  void SetStyle(platform::TBrushStyle s);
  // A hatch's background: its colour and alpha (0, the default, leaves it
  // see-through; the plain framework drawing leaves it so always).
  platform::TColor BackColor = 0;
  int BackTransparency = 0;
  int Alpha() const { return style_ == platform::bsClear ? 0 : transparency_; }

 private:
  platform::TBrush& brush_;
  platform::TColor color_;
  int transparency_ = 255;
  platform::TBrushStyle style_;
};

class TIECanvas {
 public:
  TIECanvas(platform::TCanvas* canvas, bool useGdiPlus = true, bool antialias = true);
  ~TIECanvas();
  TIECanvas(const TIECanvas&) = delete;
  TIECanvas& operator=(const TIECanvas&) = delete;

  TIEPen& Pen() { return pen_; }
  TIEBrush& Brush() { return brush_; }
  platform::TCanvas* Canvas() const { return canvas_; }
  bool UsesGdiPlus() const { return usesGdiPlus_; }
  void SetSmoothingMode(TIESmoothingMode mode);
  TIESmoothingMode SmoothingMode() const { return smoothing_; }

  platform::TPoint PenPos() const { return {penX_, penY_}; }
  void SetPenPos(platform::TPoint p);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Line(int x1, int y1, int x2, int y2);
  void FillRect(const platform::TRect& r);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Rectangle(const platform::TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int x1, int y1, int x2, int y2);
  void Ellipse(const platform::TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void Polygon(const std::vector<platform::TPoint>& points);
  void Polyline(const std::vector<platform::TPoint>& points);
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void RoundRect(int x1, int y1, int x2, int y2, int cornerWidth, int cornerHeight);

  platform::TFont& GetFont() { return canvas_->Font(); }
  int TextWidth(const std::string& text) { return canvas_->TextWidth(text); }
  int TextHeight(const std::string& text) { return canvas_->TextHeight(text); }
  void TextOut(int x, int y, const std::string& text) { canvas_->TextOut(x, y, text); }
  void TextRect(const platform::TRect& r, int x, int y, const std::string& text) {
    canvas_->TextRect(r, x, y, text);
  }
  // Text clipped to Rect, with no background.
  void TextOutClipped(const platform::TRect& rect, int x, const std::string& text, int y);

 private:
  platform::TCanvas* canvas_;
  TIEPen pen_;
  TIEBrush brush_;
  int penX_ = 0, penY_ = 0;
  bool usesGdiPlus_ = false;
  TIESmoothingMode smoothing_ = iesmHighSpeed;
};

// A one-pixel frame on the library's canvas: left and top edges in the
// first colour, right and bottom in the second, each line without its end
// point. The pen keeps mode copy, style solid and the last colour.
void DrawFrame3DIE(TIECanvas& canvas, int x1, int y1, int x2, int y2, platform::TColor topLeftColor,
                   platform::TColor bottomRightColor);

// The hint box of an image view's interaction: Text in Arial 9 on light
// yellow at half transparency, framed, at least as wide as WidthText.
// Negative X and Y become 0 and are written back.
void DrawInteractionHint(platform::TCanvas& canvas, int& x, int& y, const std::string& text,
                         const std::string& widthText);

}  // namespace imaging

// Texts, labels, rulers and angles drawn onto a picture, checked by their
// pixels: where the ink falls, how tall a text is, what a measure reads.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingvect_Draw_p.h"

namespace imaging {
namespace {

using platform::TRect;

bool Dark(TIEBitmap& b, int x, int y) {
  const TRGB c = b.GetPixel24(x, y);
  return c.r + c.g + c.b < 384;
}

// The smallest rectangle holding every dark pixel within Area (Right and
// Bottom inclusive); Left > Right when there is none.
TRect Ink(TIEBitmap& b, TRect area) {
  TRect r{area.Right + 1, area.Bottom + 1, area.Left - 1, area.Top - 1};
  for (int y = area.Top; y <= area.Bottom; ++y)
    for (int x = area.Left; x <= area.Right; ++x)
      if (Dark(b, x, y)) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x);
        r.Bottom = std::max(r.Bottom, y);
      }
  return r;
}

struct Canvas {
  TImagingVect view;
  TIEBitmap img{260, 200, ie24RGB};
  Canvas() {
    img.Fill(0xFFFFFF);
    view.SetObjAntialias(false);
  }
  int Add(TIEVKind kind, int x1, int y1, int x2, int y2) {
    TIEVRecord r;
    r.Kind = kind;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    r.PenColor = platform::clBlack;
    r.TextQuality = 5;  // hard edges
    return view.AddObject(r);
  }
  TIEVRecord& Rec(int h) { return *view.GetObjectRecord(h); }
  void Draw() { view.DrawObjectsOnBitmap(&img); }
};

TEST(VectTextDrawTest, TextWithoutHeightFillsItsBoxAndStaysInside) {
  int heights[2];
  for (int i = 0; i < 2; ++i) {
    Canvas c;
    const int boxHeight = i == 0 ? 40 : 80;
    const int h = c.Add(vkText, 10, 10, 120, 10 + boxHeight);
    c.Rec(h).Text = "HHHHHHHHHHHHHHHH";  // wider than the box
    c.Rec(h).Font = MakeVectFont("DejaVu Sans", 0);
    c.Rec(h).PenStyle = platform::psClear;
    c.Draw();
    const TRect all = Ink(c.img, TRect{0, 0, 259, 199});
    ASSERT_LE(all.Left, all.Right) << "nothing drawn";
    EXPECT_GE(all.Left, 10);
    EXPECT_LE(all.Right, 119);  // clipped to the box
    EXPECT_GE(all.Top, 10);
    EXPECT_LE(all.Bottom, 10 + boxHeight);
    heights[i] = all.Bottom - all.Top + 1;
  }
  // A capital takes most of a cell as tall as the box.
  EXPECT_GT(heights[0], 40 / 2);
  EXPECT_NEAR(heights[1], 2 * heights[0], 4);
}

TEST(VectTextDrawTest, TextAlongAPathSpreadsItsCharactersUpright) {
  Canvas c;
  const int h = c.Add(vkText, 10, 10, 210, 90);
  c.Rec(h).Text = "IIII";
  c.Rec(h).Font = MakeVectFont("DejaVu Sans", -24);
  c.Rec(h).TextPath = {{0, 0.5}, {1, 0.5}};
  c.Draw();
  // Spaced by a quarter of the path, each centred on its point with its
  // baseline on the middle line, turned to angle 0: a standing stroke.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const int x = 10 + 50 * i;
    const TRect ink = Ink(c.img, TRect{x - 10, 10, x + 10, 90});
    ASSERT_LE(ink.Left, ink.Right);
    EXPECT_LE(std::abs((ink.Left + ink.Right) / 2 - x), 2);
    EXPECT_LE(ink.Bottom, 50);
    EXPECT_GT(ink.Bottom - ink.Top, 3 * (ink.Right - ink.Left));
  }
  EXPECT_GT(Ink(c.img, TRect{185, 10, 259, 199}).Left, 259);  // no fifth one
}

TEST(VectTextDrawTest, LabelSitsAtTheChosenEndOutsideTheLine) {
  Canvas c;
  const int h = c.Add(vkLabelLine, 100, 100, 50, 50);
  TIEVRecord& r = c.Rec(h);
  r.X1 = 100, r.Y1 = 100, r.X2 = 50, r.Y2 = 50;  // a line keeps its direction
  r.Text = "Ab";
  r.Font = MakeVectFont("DejaVu Sans", -14);
  r.LabelPosition = 1;
  r.LabelBrushStyle = platform::bsSolid;
  r.LabelBrushColor = 0x0000FF;  // red
  c.Draw();
  const TRect box = c.Rec(h).LabelRect;
  EXPECT_EQ(box.Right, 50);
  EXPECT_EQ(box.Bottom, 50);
  EXPECT_LT(box.Left, 40);
  EXPECT_LT(box.Top, 45);
  EXPECT_EQ(c.img.GetPixel24(box.Left + 1, box.Top + 1), (TRGB{0, 0, 255}));
  const TRect ink = Ink(c.img, TRect{box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1});
  EXPECT_LE(ink.Left, ink.Right) << "no text in the label";
}

TEST(VectTextDrawTest, RulersMeasureInTheirUnit) {
  Canvas c;
  c.view.SetDpi(300, 300);
  std::string shown;
  c.view.OnPresentMeasure = [&](platform::TObject*, const std::string& text, double,
                                TIEVMeasureType type) {
    EXPECT_EQ(type, ievtLENGTH);
    shown = text;
  };
  const int h = c.Add(vkRuler, 20, 100, 138, 100);
  c.Rec(h).RulerUnit = ieuCENTIMETERS;
  c.Rec(h).RulerStyle = 2;
  c.Draw();
  EXPECT_EQ(shown, "1.00 cm");
  EXPECT_TRUE(Dark(c.img, 80, 100));  // the line
  EXPECT_TRUE(Dark(c.img, 20, 93));   // its end caps
  EXPECT_TRUE(Dark(c.img, 138, 107));
  EXPECT_FALSE(Dark(c.img, 20, 88));
  // The text runs along the line, below it, between the caps.
  const TRect text = Ink(c.img, TRect{22, 101, 136, 199});
  EXPECT_LE(text.Left, text.Right);
  EXPECT_LT(text.Bottom, 130);

  // A graduated scale: a tick each millimetre, longer each half and whole
  // centimetre (11.8 pixels a millimetre at 300 dots per inch), each whole
  // one numbered above its tick with two blank rows or more between them,
  // whatever font the machine draws the ruler's family in, and in a small
  // face whose figures the number's fixed offsets put on the tick.
  const struct {
    const char* name;
    const char* face;
    int height;
  } fonts[] = {{"the template's font", nullptr, 0}, {"a small face", "DejaVu Sans", 9}};
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.name);
    Canvas s;
    s.view.SetDpi(300, 300);
    const int g = s.Add(vkRuler, 10, 150, 250, 150);
    s.Rec(g).RulerUnit = ieuCENTIMETERS;
    s.Rec(g).RulerStyle = 0;
    if (f.face) s.Rec(g).Font = MakeVectFont(f.face, f.height);
    s.Draw();
    const struct {
      int x, half;
      bool numbered;
    } ticks[] = {{10, 12, true}, {22, 6, false}, {69, 8, false}, {128, 12, true}, {140, 6, false}};
    for (const auto& t : ticks) {
      SCOPED_TRACE(t.x);
      int top = 150;
      while (top > 0 && Dark(s.img, t.x, top - 1)) --top;
      EXPECT_EQ(150 - top, t.half);
      if (!t.numbered) continue;
      const TRect number = Ink(s.img, TRect{std::max(t.x - 20, 0), 0, t.x + 20, top - 1});
      ASSERT_LE(number.Left, number.Right) << "no number";
      EXPECT_LT(number.Bottom, top - 2);
      EXPECT_NEAR((number.Left + number.Right) / 2.0, t.x, 3);
    }
    EXPECT_FALSE(Dark(s.img, 16, 145));  // between ticks
  }
}

TEST(VectTextDrawTest, UnitsPerPixelFollowTheResolutionAndScale) {
  TImagingVect view;
  view.SetDpi(254, 254);
  const struct {
    int unit;
    double scale, per;
  } cases[] = {{ieuPIXELS, 1, 1},
               {ieuPIXELS, 2, 2},
               {ieuMILLIMETERS, 1, 0.1},
               {ieuMILLIMETERS, 2, 0.2},
               {ieuINCHES, 1, 1.0 / 254},
               {ieuFEET, 1, 1.0 / 254 / 12},
               {ieuMILLIMETERS + 128, 1, 0.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    view.SetMeasureScale(c.scale);
    double ux, uy;
    view.UnitsPerPixel(c.unit, ux, uy);
    EXPECT_DOUBLE_EQ(ux, c.per);
    EXPECT_DOUBLE_EQ(uy, c.per);
  }
  EXPECT_EQ(IEUnitName(ieuMETERS), "mt");
  view.SetMUnit(ieuCENTIMETERS);
  EXPECT_EQ(view.GetObjectRecord(IEV_TEMPLATE)->RulerUnit, ieuCENTIMETERS);
}

TEST(VectTextDrawTest, SelectionsAreMeasuredInTheUnit) {
  TImagingVect view;
  view.GetIEBitmap()->Allocate(200, 100, ie24RGB);
  view.Update();
  view.SetDpi(254, 254);
  view.SetMUnit(ieuMILLIMETERS);  // a tenth of a millimetre a pixel
  EXPECT_EQ(view.MeasureSelectionArea(), 0);
  EXPECT_EQ(view.MeasureSelectionLength(), 0);
  view.SelectRect(10, 10, 110, 60);
  const auto& p = view.GetSelectionPolygon();
  ASSERT_GE(p.size(), 4u);
  int x1 = p[0].X, x2 = p[0].X, y1 = p[0].Y, y2 = p[0].Y;
  for (const auto& q : p) {
    x1 = std::min(x1, q.X), x2 = std::max(x2, q.X);
    y1 = std::min(y1, q.Y), y2 = std::max(y2, q.Y);
  }
  EXPECT_NEAR(view.MeasureSelectionArea(), (x2 - x1) * (y2 - y1) * 0.01, 1e-9);
  EXPECT_NEAR(view.MeasureSelectionLength(), 2 * ((x2 - x1) + (y2 - y1)) * 0.1, 1e-9);
}

TEST(VectTextDrawTest, AnglesShowTheirValueAndArc) {
  for (const bool reflex : {false, true}) {
    SCOPED_TRACE(reflex);
    Canvas c;
    c.view.ReflexAngles = reflex;
    const int h = c.Add(vkAngle, 0, 0, 100, 100);
    c.Rec(h).AnglePoints = {platform::TPoint{90, 50}, {50, 50}, {50, 90}};
    EXPECT_EQ(vectdraw::AngleText(c.view, c.Rec(h)), reflex ? "90.00\xC2\xB0" : "270.00\xC2\xB0");
    c.Draw();
    // The arc (radius 10) runs round the side whose angle is shown: the
    // wide one passes the upper left, where neither ray nor text lies.
    const TRect upperLeft = Ink(c.img, TRect{36, 36, 48, 48});
    EXPECT_EQ(upperLeft.Left <= upperLeft.Right, !reflex);
  }
  // Two points set: their segment and no value.
  Canvas c;
  const int h = c.Add(vkAngle, 0, 0, 100, 100);
  c.Rec(h).AnglePoints = {platform::TPoint{20, 30}, {80, 30}, {-1000000, -1000000}};
  c.Draw();
  EXPECT_TRUE(Dark(c.img, 50, 30));
  EXPECT_EQ(vectdraw::AngleText(c.view, c.Rec(h)), "");
  const TRect b = c.Rec(h).DrawnBounds;
  EXPECT_EQ(b.Bottom, 30);
  EXPECT_GT(Ink(c.img, TRect{0, 32, 259, 199}).Left, 259);
}

}  // namespace
}  // namespace imaging

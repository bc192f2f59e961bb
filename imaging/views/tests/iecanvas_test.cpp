/*
 * Draws with TIECanvas on small white bitmaps and reads single pixels or colour counts back, to
 * pin down what the vector painter covers, blends and leaves alone. The drawing tests hold a
 * TImagingView throughout, because live views keep the load count above zero. Where a canvas sits
 * in an inner block, it is destroyed before the bitmap is examined. Separate cases check the load
 * count itself and the interaction hint box.
 */
#include "imaging/views/iecanvas.h"

#include <gtest/gtest.h>

#include <memory>

#include "imaging/views/imagingview.h"
#include "platform/Graphics.h"

namespace imaging {
namespace {

// A white 24-bit bitmap of the given size.
std::unique_ptr<platform::TBitmap> WhiteBitmap(int w, int h) {
  auto b = std::make_unique<platform::TBitmap>();
  b->SetPixelFormat(platform::pf24bit);
  b->SetSize(w, h);
  b->Canvas().Brush().SetColor(platform::clWhite);
  b->Canvas().FillRect(platform::TRect{0, 0, w, h});
  return b;
}

// Matches exactly, so a blended or smoothed pixel counts for neither of the colours it mixes.
int CountColor(platform::TBitmap& b, platform::TColor c) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Canvas().Pixel(x, y) == c) ++n;
  return n;
}

TEST(IECanvasTest, LoadCountFollowsTheViews) {
  // Other views may already be alive in the process, so the counts are compared with this starting
  // value and not with zero.
  const int base = GdiPlusLoadCount();
  auto a = std::make_unique<TImagingView>();
  auto b = std::make_unique<TImagingView>();
  EXPECT_EQ(GdiPlusLoadCount(), base + 2);
  a.reset();
  EXPECT_TRUE(IsGdiPlusLoaded());
  b.reset();
  EXPECT_EQ(GdiPlusLoadCount(), base);
  EXPECT_EQ(IsGdiPlusLoaded(), base > 0);
}

TEST(IECanvasTest, FillRectCoversOnePixelLessThroughTheVectorPainter) {
  TImagingView keepLoaded;
  for (bool vector : {true, false}) {
    auto bmp = WhiteBitmap(20, 20);
    {
      TIECanvas c(&bmp->Canvas(), vector, true);
      EXPECT_EQ(c.UsesGdiPlus(), vector);
      c.Brush().SetColor(platform::clRed);
      c.Brush().SetStyle(platform::bsSolid);
      c.FillRect(platform::TRect{0, 0, 10, 10});
    }
    // The same 10 x 10 rectangle gives 9 x 9 = 81 pixels through the vector painter and 10 x 10 =
    // 100 without it.
    EXPECT_EQ(CountColor(*bmp, platform::clRed), vector ? 81 : 100);
  }
}

TEST(IECanvasTest, ClearBrushAndPenDrawNothingThroughTheVectorPainter) {
  TImagingView keepLoaded;
  auto bmp = WhiteBitmap(20, 20);
  {
    TIECanvas c(&bmp->Canvas(), true, true);
    c.Brush().SetColor(platform::clRed);
    c.Brush().SetStyle(platform::bsClear);
    // The pen has to be clear as well, or Rectangle would still draw its outline and the count of
    // 400 white pixels (20 x 20) would fall short.
    c.Pen().SetStyle(platform::psClear);
    c.FillRect(platform::TRect{0, 0, 10, 10});
    c.Rectangle(2, 2, 15, 15);
  }
  EXPECT_EQ(CountColor(*bmp, platform::clWhite), 400);
}

TEST(IECanvasTest, LineKeepsThePenPositionAndLineToMovesIt) {
  TImagingView keepLoaded;
  auto bmp = WhiteBitmap(20, 20);
  TIECanvas c(&bmp->Canvas(), true, false);
  // Smoothing would blend the line's pixels with the white around them, and the exact colour
  // comparisons below would fail.
  c.SetSmoothingMode(iesmNone);
  c.Pen().SetColor(platform::clBlack);
  c.MoveTo(1, 1);
  c.Line(0, 5, 10, 5);
  EXPECT_EQ(c.PenPos(), (platform::TPoint{1, 1}));
  // Starts from (1, 1), which Line left alone, and so runs down column 1 through (1, 8). Had Line
  // moved the pen to (10, 5), this stroke would slant and miss that pixel.
  c.LineTo(1, 12);
  EXPECT_EQ(c.PenPos(), (platform::TPoint{1, 12}));
  EXPECT_EQ(bmp->Canvas().Pixel(4, 5), platform::clBlack);
  EXPECT_EQ(bmp->Canvas().Pixel(1, 8), platform::clBlack);
  EXPECT_EQ(bmp->Canvas().Pixel(4, 6), platform::clWhite);
}

TEST(IECanvasTest, PolygonFillCoversTheInnerHalfOfAThickOutline) {
  TImagingView keepLoaded;
  auto bmp = WhiteBitmap(40, 40);
  {
    TIECanvas c(&bmp->Canvas(), true, false);
    c.SetSmoothingMode(iesmNone);
    c.Pen().SetColor(platform::clBlack);
    c.Pen().SetWidth(6);
    c.Brush().SetColor(platform::clRed);
    c.Polygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}});
  }
  // A pen of width 6 centred on the edge at x = 10 reaches about from 7 to 13. Column 11 lies in
  // the inner half, where the fill shows, and column 8 in the outer half, which stays black.
  EXPECT_EQ(bmp->Canvas().Pixel(11, 20), platform::clRed);   // inside the edge
  EXPECT_EQ(bmp->Canvas().Pixel(8, 20), platform::clBlack);  // outside half
  EXPECT_EQ(bmp->Canvas().Pixel(20, 20), platform::clRed);
}

TEST(IECanvasTest, BrushTransparencyBlends) {
  TImagingView keepLoaded;
  auto bmp = WhiteBitmap(10, 10);
  {
    TIECanvas c(&bmp->Canvas());
    c.Brush().SetColor(platform::clBlack);
    c.Brush().SetTransparency(128);
    c.FillRect(platform::TRect{0, 0, 10, 10});
  }
  const platform::TColor got = bmp->Canvas().Pixel(3, 3);
  // Black at alpha 128 over white leaves 255 - 128 = 127; the tolerance allows for rounding. Only
  // the low byte, red, is checked.
  EXPECT_NEAR(got & 0xFF, 127, 2);
}

// A hatch paints its lines over its background colour at the background's
// alpha; the background was once stored and never drawn.
TEST(IECanvasTest, HatchBrushesPaintTheirBackground) {
  TImagingView keepLoaded;
  enum Shape { kFill, kRectangle, kEllipse, kPolygon, kRoundRect };
  const struct {
    Shape shape;
    int backAlpha;
  } cases[] = {{kFill, 255},    {kFill, 0},        {kRectangle, 255}, {kEllipse, 255},
               {kPolygon, 255}, {kRoundRect, 255}, {kFill, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shape << " alpha " << c.backAlpha);
    auto bmp = WhiteBitmap(40, 40);
    {
      TIECanvas canvas(&bmp->Canvas(), true, false);
      // Without an outline, the only colours that can appear are the hatch's, its background's and
      // the bitmap's white.
      canvas.Pen().SetStyle(platform::psClear);
      canvas.Brush().SetColor(platform::clRed);
      canvas.Brush().SetStyle(platform::bsVertical);
      canvas.Brush().BackColor = platform::clBlue;
      canvas.Brush().BackTransparency = c.backAlpha;
      switch (c.shape) {
        case kFill:
          canvas.FillRect(platform::TRect{0, 0, 40, 40});
          break;
        case kRectangle:
          canvas.Rectangle(0, 0, 40, 40);
          break;
        case kEllipse:
          // The box reaches past the bitmap on all sides: radius 40 around (20, 20), while the
          // corners are only about 28 away, so the sampled square lies well inside the ellipse.
          canvas.Ellipse(-20, -20, 60, 60);
          break;
        case kPolygon:
          canvas.Polygon({{0, 0}, {39, 0}, {39, 39}, {0, 39}});
          break;
        case kRoundRect:
          canvas.RoundRect(0, 0, 39, 39, 4, 4);
          break;
      }
    }
    int lines = 0, back = 0, white = 0, blended = 0;
    for (int y = 15; y < 25; ++y)
      for (int x = 15; x < 25; ++x) {
        const platform::TColor px = bmp->Canvas().Pixel(x, y);
        lines += px == platform::clRed;
        back += px == platform::clBlue;
        white += px == platform::clWhite;
        // Blue at alpha 128 over white keeps the blue byte at 255 and brings red to about 127.
        // Pure red, blue and white all fall outside this range, so no pixel is counted twice.
        blended += (px & 0xFF) > 100 && (px & 0xFF) < 150 && (px >> 16) == 255;
      }
    // In the middle 10 x 10 square: the hatch's lines, and between them
    // the background, see-through, or blue half over white.
    EXPECT_GT(lines, 0);
    // Picks the count that the background's alpha calls for. The sum must reach 100, so a single
    // pixel of another colour in the square fails the case, and the red lines must stay solid even
    // when the background is see-through.
    const int between = c.backAlpha == 255 ? back : c.backAlpha == 0 ? white : blended;
    EXPECT_EQ(lines + between, 100);
  }
}

TEST(IECanvasTest, InteractionHintIsAFramedHalfTransparentBox) {
  TImagingView keepLoaded;
  auto bmp = WhiteBitmap(120, 60);
  // Starts left of the bitmap, so that the hint has to shift x to 0; y already fits and must come
  // back unchanged.
  int x = -4, y = 3;
  DrawInteractionHint(bmp->Canvas(), x, y, "X=12 Y=7", "X=000 Y=000");
  EXPECT_EQ(x, 0);  // written back
  EXPECT_EQ(y, 3);
  platform::TCanvas& c = bmp->Canvas();
  // The frame: grey at the top-left edge, white at the right edge.
  EXPECT_EQ(c.Pixel(8, 9), static_cast<platform::TColor>(0x808080));
  // The box is as wide as the wider of the two texts plus 12, and since x became 0 its right edge
  // is column width - 1.
  const int width = std::max(c.TextWidth("X=000 Y=000"), c.TextWidth("X=12 Y=7")) + 12;
  EXPECT_EQ(c.Pixel(width - 1, 20), platform::clWhite);
  // Inside: light yellow at half strength over white.
  const platform::TColor inside = c.Pixel(width - 3, 9 + 2);
  EXPECT_EQ(inside & 0xFF, 0xFF);
  // The blue byte lies halfway between white's 0xFF and 0x60: 255 - 159 / 2 = 176 in integers. Red
  // is full in both colours, so it stays at 0xFF.
  EXPECT_NEAR((inside >> 16) & 0xFF, 0xFF - (0xFF - 0x60) / 2, 3);
  // Outside the box nothing changed.
  EXPECT_EQ(c.Pixel(width + 4, 9), platform::clWhite);
}

}  // namespace
}  // namespace imaging

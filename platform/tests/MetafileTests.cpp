// The metafile players' drawing: arcs in the direction the format gives,
// bitmaps the right way up, text in the text colour, flood fills, the
// natural size of metafiles with and without a frame, and the enhanced
// metafile's records and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include <QBuffer>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include "platform/Forms.h"
#include "platform/Metafile.h"
#include "platform/Metafile_p.h"
#include "platform/tests/CraftedMetafiles.h"
#include "platform/tests/EmfWriter.h"
#include "platform/tests/MetafileDrawn.h"
#include "platform/tests/PeakMemory.h"
#include "platform/tests/TextPages.h"
#include "platform/tests/WmfWriter.h"

using namespace platform;

TEST(MetafileTest, ShapesBitmapsAndTextLandWhereTheyBelong) {
  EnsureWidgetApplication();
  platform::testing::TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.NullPen();
  w.SolidBrush(0x0000FF);
  // From three o'clock to twelve: the top right quarter.
  w.Pie(0, 0, 100, 100, 100, 50, 50, 0);
  // Red over blue, stored bottom row first.
  w.StretchDib(100, 100, 100, 100, 1, {0x0000FF, 0xFF0000});
  w.TextColor(0x00FF00);
  w.Font(-60, "DejaVu Sans");
  w.TextOut(5, 120, "HH");
  const TDrawn d = Draw(w.Bytes(96, 0, 0, 200, 200), 200);
  EXPECT_EQ(d.At(70, 30), 0x0000FFu);
  EXPECT_EQ(d.At(30, 30), 0xFFFFFFu);
  EXPECT_EQ(d.At(70, 70), 0xFFFFFFu);
  EXPECT_EQ(d.At(150, 120), 0x0000FFu);
  EXPECT_EQ(d.At(150, 180), 0xFF0000u);
  int green = 0;
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 100; ++x) green += d.At(x, y) == 0x00FF00u;
  EXPECT_GT(green, 100);
}

TEST(MetafileTest, NaturalSizeFromTheFrameOrWhatIsDrawn) {
  platform::testing::TWmfWriter w;
  w.SetWindowExt(300, 150);
  w.NullPen();
  w.SolidBrush(0x0000FF);
  w.Rectangle(0, 0, 300, 150);
  const std::vector<uint8_t> framed = w.Bytes(1440, 0, 0, 2880, 1440), plain = w.Bytes();
  for (const auto& [bytes, width, height] :
       {std::tuple{framed, 192, 96}, std::tuple{plain, 400, 200}}) {
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    // What is drawn reaches half a unit past its edges.
    EXPECT_NEAR(m.Width(), width, 1);
    EXPECT_NEAR(m.Height(), height, 1);
  }
}

// Each kind of record lands where its coordinates say, in its colours.
TEST(MetafileTest, EnhancedRecordsDrawWhereTheyBelong) {
  EnsureWidgetApplication();
  using platform::testing::TEmfWriter;
  const std::vector<TEnhancedCase> cases = {
      {"rectangle",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(0x0000FF);
         w.Rectangle(20, 30, 120, 90);
       },
       {{25, 35, 0x0000FF}, {115, 85, 0x0000FF}, {15, 35, 0xFFFFFF}, {25, 95, 0xFFFFFF}}},
      {"ellipse",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(0x00FF00);
         w.Ellipse(0, 0, 200, 100);
       },
       {{100, 50, 0x00FF00}, {3, 3, 0xFFFFFF}, {100, 150, 0xFFFFFF}}},
      {"polygon",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(0xFF0000);
         w.Polygon16({{0, 0}, {200, 0}, {0, 200}});
       },
       {{30, 30, 0xFF0000}, {170, 170, 0xFFFFFF}}},
      {"filled path",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(0x00FFFF);
         w.BeginPath();
         w.MoveTo(100, 10);
         w.LineTo(190, 190);
         w.LineTo(10, 190);
         w.CloseFigure();
         w.EndPath();
         w.FillPath();
       },
       {{100, 150, 0x00FFFF}, {20, 20, 0xFFFFFF}}},
      {"thick pen",
       [](TEmfWriter& w) {
         w.Pen(0x000080, 10);
         w.MoveTo(10, 100);
         w.LineTo(190, 100);
       },
       {{100, 97, 0x000080}, {100, 103, 0x000080}, {100, 110, 0xFFFFFF}}},
      {"clip, kept until restored",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(0x0000FF);
         w.SaveDc();
         w.IntersectClip(0, 0, 100, 200);
         w.Rectangle(0, 0, 200, 100);
         w.RestoreDc();
         w.Rectangle(0, 150, 200, 200);
       },
       {{50, 50, 0x0000FF}, {150, 50, 0xFFFFFF}, {150, 175, 0x0000FF}}},
      {"bitmap, top row first",
       [](TEmfWriter& w) {
         w.StretchDib(100, 100, 100, 100, 2, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0x000000});
       },
       {{125, 125, 0x0000FF},
        {175, 125, 0x00FF00},
        {125, 175, 0xFF0000},
        {175, 175, 0},
        {50, 50, 0xFFFFFF}}},
      {"hundredths of a millimetre, upwards",
       [](TEmfWriter& w) {
         w.SetMapMode(3);
         w.Pen(0, 0, 5);
         w.Brush(0x0000FF);
         w.Rectangle(0, 0, 2500, -1250);  // 25 x 12.5 mm down from the top
       },
       {{90, 40, 0x0000FF}, {110, 40, 0xFFFFFF}, {90, 60, 0xFFFFFF}}},
      {"window mapped onto the picture",
       [](TEmfWriter& w) {
         w.SetMapMode(8);
         w.SetWindowExt(20, 20);
         w.SetViewportExt(200, 200);
         w.Pen(0, 0, 5);
         w.Brush(0x00FF00);
         w.Rectangle(10, 10, 20, 20);
       },
       {{150, 150, 0x00FF00}, {90, 90, 0xFFFFFF}}},
      // Inside a black frame: up to the border, then the area of one colour.
      {"flood fills",
       [](TEmfWriter& w) {
         w.Pen(0, 2);
         w.Brush(0, 1);
         w.Rectangle(50, 50, 150, 150);
         w.Brush(0x0000FF);
         w.FloodFill(100, 100, 0x000000, 0);
         w.Brush(0x00FF00);
         w.FloodFill(10, 10, 0xFFFFFF, 1);
       },
       {{100, 100, 0x0000FF},
        {60, 140, 0x0000FF},
        {10, 10, 0x00FF00},
        {190, 190, 0x00FF00},
        {50, 100, 0}}},
      // Two rectangles side by side make one region: no frame between them.
      {"frame inside a region",
       [](TEmfWriter& w) {
         w.Brush(0x0000FF);  // the first slot
         w.FrameRegion({{20, 20, 100, 100}, {100, 20, 180, 100}}, 1, 5, 5);
       },
       {{22, 50, 0x0000FF},
        {177, 50, 0x0000FF},
        {100, 22, 0x0000FF},
        {100, 97, 0x0000FF},
        {100, 50, 0xFFFFFF},
        {10, 50, 0xFFFFFF}}},
      {"clip of a region, moved",
       [](TEmfWriter& w) {
         w.ClipRegion({{0, 0, 50, 50}, {150, 150, 200, 200}}, 5);
         w.OffsetClip(10, 10);
         w.Pen(0, 0, 5);
         w.Brush(0xFF0000);
         w.Rectangle(0, 0, 200, 200);
       },
       {{30, 30, 0xFF0000},
        {5, 5, 0xFFFFFF},
        {100, 100, 0xFFFFFF},
        {155, 155, 0xFFFFFF},
        {170, 170, 0xFF0000}}},
      {"clip of an ellipse's path",
       [](TEmfWriter& w) {
         w.BeginPath();
         w.Ellipse(0, 0, 200, 100);
         w.EndPath();
         w.SelectClipPath(5);
         w.Pen(0, 0, 5);
         w.Brush(0x00FF00);
         w.Rectangle(0, 0, 200, 200);
       },
       {{100, 50, 0x00FF00}, {195, 50, 0x00FF00}, {5, 5, 0xFFFFFF}, {100, 150, 0xFFFFFF}}},
      // Red then blue, run-length coded: a run of each, then the end.
      {"run-length coded bitmap",
       [](TEmfWriter& w) {
         w.Raw(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 80, 48, 128, 8, 0, 0x00CC0020u, 200, 100},
               {40, 0, 0, 0, 2,   0, 0,   0, 1, 0, 0, 0, 1, 0, 8, 0, 1, 0, 0,
                0,  8, 0, 0, 0,   0, 0,   0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0,
                0,  0, 0, 0, 255, 0, 255, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0});
       },
       {{50, 50, 0x0000FF}, {150, 50, 0xFF0000}, {100, 150, 0xFFFFFF}}},
      // A 1-bit pattern's 0s take the text colour as it is for each figure.
      {"1-bit pattern in the text colour of each figure",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.MonoBrush(1, 1, {0});
         w.TextColor(0x0000FF);
         w.Rectangle(0, 0, 100, 100);
         w.TextColor(0x00FF00);
         w.Rectangle(100, 0, 200, 100);
       },
       {{50, 50, 0x0000FF}, {150, 50, 0x00FF00}}},
      // Its 1s take the background colour; its rows, stored from the
      // bottom, and its columns lie on the picture's pixels.
      {"1-bit pattern of both bits on the pixels",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.MonoBrush(3, 2, {0, 1, 1, 1, 1, 0});
         w.TextColor(0x0000FF);
         w.BkColor(0x00FF00);
         w.Rectangle(0, 0, 200, 200);
       },
       {{99, 100, 0x0000FF}, {100, 100, 0x00FF00}, {99, 101, 0x00FF00}, {101, 101, 0x0000FF}}},
  };
  ExpectEnhancedCases(cases);
}

// A user-styled pen: the dashes and gaps lie along the line at their lengths.
TEST(MetafileTest, EnhancedPenDashesKeepTheirLengths) {
  platform::testing::TEmfWriter w;
  w.DashedPen(0x0000FF, 6, {30, 20});
  w.MoveTo(0, 100);
  w.LineTo(200, 100);
  const TDrawn d = DrawEnhanced(w);
  for (const auto& [x, dash] : {std::pair{15, true}, std::pair{40, false}, std::pair{65, true},
                                std::pair{90, false}, std::pair{115, true}})
    EXPECT_EQ(d.At(x, 100), dash ? 0x0000FFu : 0xFFFFFFu) << x;
}

TEST(MetafileTest, EnhancedTextIsDrawnInTheTextColour) {
  EnsureWidgetApplication();
  platform::testing::TEmfWriter w;
  w.Font(-60, u"DejaVu Sans");
  w.TextColor(0x00FF00);
  w.Transparent();
  w.TextOut(10, 20, u"HH");
  const TDrawn d = DrawEnhanced(w);
  int green = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) green += d.At(x, y) == 0x00FF00u;
  EXPECT_GT(green, 300);
  // Aligned at the top left of its cell: nothing above the reference point.
  for (int x = 0; x < 200; ++x) EXPECT_EQ(d.At(x, 15), 0xFFFFFFu) << x;
}

// Bitmaps whose colours are palette numbers take them from the palette
// selected, as it stands when they are drawn: a bitmap of two pixels,
// stretched over the top half, shows its left pixel's colour at 50,50 and
// its right one's at 150,50.
TEST(MetafileTest, EnhancedPaletteNumbersTakeTheSelectedPalettesColours) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // red low
  struct TCase {
    const char* name;
    std::function<void(TEmfWriter&)> write;
    uint32_t left, right;
  };
  const std::vector<TCase> cases = {
      {"the default palette's red and blue",
       [](TEmfWriter& w) {
         w.StretchDibIndexed(0, 0, 200, 100, 2, 1, {0, 1}, 1, {13, 16});
       },
       kRed, kBlue},
      {"a palette made and selected",
       [](TEmfWriter& w) {
         w.SelectPalette(w.Palette({0x123456, 0x654321}));
         w.StretchDibIndexed(0, 0, 200, 100, 2, 1, {0, 1}, 1, {1, 0});
       },
       0x654321, 0x123456},
      {"an entry set after selecting",
       [](TEmfWriter& w) {
         const uint32_t palette = w.Palette({0x111111, 0x222222});
         w.SelectPalette(palette);
         w.SetPaletteEntries(palette, 1, {0x00AA00});
         w.StretchDibIndexed(0, 0, 200, 100, 2, 1, {0, 1}, 1, {0, 1});
       },
       0x111111, 0x00AA00},
      {"a palette grown, its new entries black",
       [](TEmfWriter& w) {
         const uint32_t palette = w.Palette({0x111111});
         w.SelectPalette(palette);
         w.ResizePalette(palette, 3);
         w.SetPaletteEntries(palette, 2, {0x0000AA});
         w.StretchDibIndexed(0, 0, 200, 100, 2, 1, {0, 1}, 1, {2, 1});
       },
       0x0000AA, 0},
      {"the stock palette selected again",
       [](TEmfWriter& w) {
         w.SelectPalette(w.Palette({0x111111, 0x222222}));
         w.SelectPalette(TEmfWriter::kDefaultPalette);
         w.StretchDibIndexed(0, 0, 200, 100, 2, 1, {0, 1}, 1, {13, 16});
       },
       kRed, kBlue},
      {"pixels that are palette numbers themselves",
       [](TEmfWriter& w) {
         w.StretchDibIndexed(0, 0, 200, 100, 2, 1, {13, 16}, 2, {});
       },
       kRed, kBlue},
      {"a pattern brush",
       [](TEmfWriter& w) {
         w.SelectPalette(w.Palette({0x123456, 0x00FF00}));
         w.PatternBrush(1, 1, {0}, 1, {1});
         w.Pen(0, 0, 5);
         w.Rectangle(0, 0, 200, 100);
       },
       0x00FF00, 0x00FF00},
      {"a pattern brush selected again after its palette changed",
       [](TEmfWriter& w) {
         const uint32_t palette = w.Palette({0x00FF00});
         w.SelectPalette(palette);
         w.PatternBrush(1, 1, {0}, 1, {0});  // the second slot
         w.Pen(0, 0, 5);
         w.Rectangle(0, 0, 100, 100);
         w.SetPaletteEntries(palette, 0, {kBlue});
         w.Select(2);
         w.Rectangle(100, 0, 200, 100);
       },
       0x00FF00, kBlue},
      {"a pattern brush wider than the picture",
       [](TEmfWriter& w) {
         std::vector<uint8_t> halves(400, 1);
         std::fill(halves.begin(), halves.begin() + 100, 0);
         w.SelectPalette(w.Palette({0x00FF00, kBlue}));
         w.PatternBrush(400, 1, halves, 1, {0, 1});
         w.Pen(0, 0, 5);
         w.Rectangle(0, 0, 200, 100);
       },
       0x00FF00, kBlue},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    c.write(w);
    const TDrawn d = DrawEnhanced(w);
    EXPECT_EQ(d.At(50, 50), c.left);
    EXPECT_EQ(d.At(150, 50), c.right);
    EXPECT_EQ(d.At(100, 150), 0xFFFFFFu);
  }
}

// Masked block transfers onto four by two cells of 50 pixels: where the
// mask is 1 the transfer takes the raster operation of the low bytes, where
// it is 0 that of the high byte.
TEST(MetafileTest, EnhancedMaskedTransfersTakeTheirMasksOperations) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF;  // red low
  const std::vector<uint32_t> red(8, kRed);
  constexpr uint32_t kCopyOrKeep = 0xAACC0020u, kCopyOrBrush = 0xF0CC0020u;
  struct TCase {
    const char* name;
    std::function<void(TEmfWriter&)> write;
    std::array<uint32_t, 8> cells;  // top row first
  };
  const std::vector<TCase> cases = {
      {"1s copy the source, 0s keep the picture",
       [&](TEmfWriter& w) {
         w.MaskBlt(0, 0, 4, 2, kCopyOrKeep, 4, 2, red, 4, 2, {1, 0, 1, 0, 0, 1, 0, 1});
       },
       {kRed, kWhite, kRed, kWhite, kWhite, kRed, kWhite, kRed}},
      {"0s take the brush",
       [&](TEmfWriter& w) {
         w.Brush(kBlue);
         w.MaskBlt(0, 0, 4, 2, kCopyOrBrush, 4, 2, red, 4, 2, {1, 1, 0, 0, 0, 0, 1, 1});
       },
       {kRed, kRed, kBlue, kBlue, kBlue, kBlue, kRed, kRed}},
      {"no mask: the 1s' operation everywhere",
       [&](TEmfWriter& w) { w.MaskBlt(0, 0, 4, 2, kCopyOrKeep, 4, 2, red, 0, 0, {}); },
       {kRed, kRed, kRed, kRed, kRed, kRed, kRed, kRed}},
      // Yellow under: exclusive or with red gives green, inverted it is blue.
      {"source and picture combined, the picture inverted",
       [&](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(0x00FFFF);
         w.Rectangle(0, 0, 4, 2);
         w.MaskBlt(0, 0, 4, 2, 0x55660046u, 4, 2, red, 4, 2, {1, 0, 0, 0, 0, 0, 0, 1});
       },
       {0x00FF00, kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, 0x00FF00}},
      {"a mask narrower than the source repeats",
       [&](TEmfWriter& w) {
         w.MaskBlt(0, 0, 4, 2, kCopyOrKeep, 4, 2, red, 2, 1, {1, 0});
       },
       {kRed, kWhite, kRed, kWhite, kRed, kWhite, kRed, kWhite}},
      {"the mask taken from its third column",
       [&](TEmfWriter& w) {
         w.MaskBlt(0, 0, 4, 2, kCopyOrKeep, 4, 2, red, 4, 1, {0, 0, 1, 1}, 2, 0);
       },
       {kRed, kRed, kWhite, kWhite, kRed, kRed, kWhite, kWhite}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    // A logical unit is 50 pixels.
    w.SetMapMode(8);
    w.SetWindowExt(4, 4);
    w.SetViewportExt(200, 200);
    c.write(w);
    const TDrawn d = DrawEnhanced(w);
    for (int cell = 0; cell < 8; ++cell)
      EXPECT_EQ(d.At(25 + 50 * (cell % 4), 25 + 50 * (cell / 4)), c.cells[size_t(cell)])
          << "cell " << cell;
    EXPECT_EQ(d.At(100, 150), kWhite);
  }
}

// A bitmap of two by two colours onto a parallelogram leaning left: each
// cell lands in its quarter of it and nothing outside it is drawn; the
// mask's 0s leave their cells white.
TEST(MetafileTest, EnhancedParallelogramTransferLandsOnItsCorners) {
  using platform::testing::TEmfWriter;
  const std::vector<uint32_t> cells = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
  // The cells' centres on the picture, then two points outside the figure.
  const std::vector<std::pair<int, int>> at = {{80, 35},  {140, 35},  {60, 85},
                                               {120, 85}, {170, 100}, {30, 20}};
  for (const bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "masked" : "whole");
    TEmfWriter w;
    w.PlgBlt({{60, 10}, {180, 10}, {20, 110}}, 2, 2, cells, masked ? 2 : 0, 2, {1, 0, 0, 1});
    const TDrawn d = DrawEnhanced(w);
    const std::vector<uint32_t> expected = {
        0x0000FF, masked ? 0xFFFFFFu : 0x00FF00u, masked ? 0xFFFFFFu : 0xFF0000u, 0, 0xFFFFFF,
        0xFFFFFF};
    for (size_t i = 0; i < at.size(); ++i)
      EXPECT_EQ(d.At(at[i].first, at[i].second), expected[i]) << at[i].first << "," << at[i].second;
  }
}

// The compact text record: 60-pixel characters in green from their top left
// corner, in 16 or 8 bits, with its rectangle filled or clipping them.
TEST(MetafileTest, EnhancedCompactTextLandsAtItsPlaceWithItsOptions) {
  EnsureWidgetApplication();
  using platform::testing::TEmfWriter;
  constexpr uint32_t kGreen = 0x00FF00, kBlue = 0xFF0000;  // red low
  auto draw = [](uint32_t options, std::array<int32_t, 4> rect, const std::u16string& text) {
    TEmfWriter w;
    w.Font(-60, u"DejaVu Sans");
    w.TextColor(kGreen);
    w.BkColor(kBlue);
    w.Transparent();
    w.SmallTextOut(10, 20, options, rect, text);
    return DrawEnhanced(w);
  };
  // Green pixels in columns Left to Right (excluded) and rows Top to Bottom.
  auto green = [](const TDrawn& d, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += d.At(x, y) == kGreen;
    return n;
  };
  const TDrawn wide = draw(0x100, {}, u"HH");
  EXPECT_GT(green(wide, 10, 20, 200, 90), 300);
  EXPECT_EQ(green(wide, 0, 0, 200, 18), 0);
  EXPECT_EQ(green(wide, 0, 0, 8, 200), 0);
  EXPECT_EQ(green(wide, 0, 90, 200, 200), 0);
  // The same characters stored in 8 bits draw the same pixels.
  EXPECT_EQ(draw(0x300, {}, u"HH").image, wide.image);

  const TDrawn filled = draw(0x2, {100, 100, 190, 190}, u"HH");
  EXPECT_EQ(filled.At(105, 105), kBlue);
  EXPECT_EQ(filled.At(185, 185), kBlue);
  EXPECT_EQ(filled.At(95, 150), 0xFFFFFFu);
  EXPECT_EQ(green(filled, 0, 0, 200, 200), green(wide, 0, 0, 200, 200));

  const TDrawn clipped = draw(0x4, {0, 0, 40, 200}, u"HHHH");
  EXPECT_GT(green(clipped, 0, 0, 40, 200), 100);
  EXPECT_EQ(green(clipped, 40, 0, 200, 200), 0);
  EXPECT_GT(green(draw(0x100, {}, u"HHHH"), 40, 0, 200, 200), 100);
}

// A right-to-left layout mirrors what is drawn across the picture, bitmaps
// too unless the layout keeps them as they are.
TEST(MetafileTest, EnhancedRightToLeftLayoutMirrorsTheDrawing) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF;  // red low
  auto square = [](TEmfWriter& w) {
    w.Pen(0, 0, 5);
    w.Brush(kBlue);
    w.Rectangle(10, 10, 60, 60);
  };
  // Red then blue over the left half, which a mirror takes to the right.
  auto bitmap = [](TEmfWriter& w) { w.StretchDib(0, 0, 100, 100, 2, 1, {kRed, kBlue}); };
  auto skewed = [](TEmfWriter& w) {
    w.PlgBlt({{0, 0}, {100, 0}, {0, 100}}, 2, 1, {kRed, kBlue}, 0, 0, {});
  };
  const std::vector<TEnhancedCase> cases = {
      {"a square",
       [&](TEmfWriter& w) {
         w.SetLayout(1);
         square(w);
       },
       {{35, 35, kWhite}, {165, 35, kBlue}}},
      {"left to right again",
       [&](TEmfWriter& w) {
         w.SetLayout(1);
         w.SetLayout(0);
         square(w);
       },
       {{35, 35, kBlue}, {165, 35, kWhite}}},
      {"the layout undone with its saved state",
       [&](TEmfWriter& w) {
         w.SaveDc();
         w.SetLayout(1);
         w.RestoreDc();
         square(w);
       },
       {{35, 35, kBlue}, {165, 35, kWhite}}},
      {"a bitmap mirrored",
       [&](TEmfWriter& w) {
         w.SetLayout(1);
         bitmap(w);
       },
       {{50, 50, kWhite}, {125, 50, kBlue}, {175, 50, kRed}}},
      {"a bitmap as it is",
       [&](TEmfWriter& w) {
         w.SetLayout(9);
         bitmap(w);
       },
       {{50, 50, kWhite}, {125, 50, kRed}, {175, 50, kBlue}}},
      {"a parallelogram transfer mirrored",
       [&](TEmfWriter& w) {
         w.SetLayout(1);
         skewed(w);
       },
       {{50, 50, kWhite}, {125, 50, kBlue}, {175, 50, kRed}}},
      {"a parallelogram transfer as it is",
       [&](TEmfWriter& w) {
         w.SetLayout(9);
         skewed(w);
       },
       {{50, 50, kWhite}, {125, 50, kRed}, {175, 50, kBlue}}},
  };
  ExpectEnhancedCases(cases);
}

// Right to left, text aligned at its left runs leftwards from its mirrored
// reference point in unmirrored characters: as text aligned at its right
// end left to right.
TEST(MetafileTest, EnhancedRightToLeftTextRunsLeftwardsUnmirrored) {
  EnsureWidgetApplication();
  using platform::testing::TEmfWriter;
  auto draw = [](bool rightToLeft) {
    TEmfWriter w;
    w.Font(-60, u"DejaVu Sans");
    w.TextColor(0x00FF00);
    w.Transparent();
    if (rightToLeft) {
      w.SetLayout(1);
      w.TextOut(10, 20, u"FL");
    } else {
      w.TextAlign(2);
      w.TextOut(190, 20, u"FL");
    }
    return DrawEnhanced(w);
  };
  const TDrawn mirrored = draw(true);
  int green = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      green += mirrored.At(x, y) == 0x00FF00u;
      if (x > 192) {
        EXPECT_NE(mirrored.At(x, y), 0x00FF00u) << x << "," << y;
      }
    }
  EXPECT_GT(green, 300);
  EXPECT_EQ(mirrored.image, draw(false).image);
}

// The natural size is the frame's at 96 pixels an inch.
TEST(MetafileTest, EnhancedNaturalSizeIsTheFrames) {
  platform::testing::TEmfWriter w;
  const std::vector<uint8_t> bytes = w.Bytes(5000, 2500);
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  EXPECT_TRUE(m.Enhanced());
  EXPECT_EQ(m.Width(), 189);  // 50 mm
  EXPECT_EQ(m.Height(), 94);  // 25 mm
}

// A file whose drawing is held only in the plus format, in comments after
// the header that a player of the plain records cannot show, is refused when
// loaded; a file that holds the plain records as well is drawn from them.
TEST(MetafileTest, EnhancedFilesOfThePlusFormatOnlyAreRefused) {
  using platform::testing::TEmfWriter;
  for (const bool plainToo : {false, true}) {
    SCOPED_TRACE(plainToo ? "plain records too" : "plus format only");
    TEmfWriter w;
    // The plus format's header in a comment: its flags' lowest bit says
    // that plain records follow.
    w.Raw(70, {12, 0x2B464D45u, plainToo ? 0x00014001u : 0x00004001u, 28});
    if (!plainToo) {
      const std::vector<uint8_t> bytes = w.Bytes(5000, 5000);
      TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
      TMetafile m;
      EXPECT_THROW(m.LoadFromStream(in), EInvalidGraphic);
      continue;
    }
    w.Pen(0, 0, 5);
    w.Brush(0x0000FF);
    w.Rectangle(0, 0, 100, 100);
    const TDrawn d = DrawEnhanced(w);
    EXPECT_EQ(d.At(50, 50), 0x0000FFu);
    EXPECT_EQ(d.At(150, 150), 0xFFFFFFu);
  }
}

// Files that break the format's rules are refused when loaded, and records
// that cannot be drawn fail the drawing instead of leaving a part out.
TEST(MetafileTest, EnhancedFaultsAreRefused) {
  using platform::testing::TEmfWriter;
  TEmfWriter plain;
  plain.Brush(0x0000FF);
  plain.Rectangle(0, 0, 10, 10);
  const std::vector<uint8_t> good = plain.Bytes(5000, 5000);
  auto patched = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  std::vector<uint8_t> noEnd(good.begin(), good.end() - 20);
  TEmfWriter twoHeaders;
  twoHeaders.Raw(1, std::initializer_list<uint32_t>(
                        {0, 0, 0, 0, 0, 0, 0, 0, 0x464D4520u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const size_t first = 88;  // the first record after the header
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"no end record", noEnd},
           {"record past the end", patched(first + 4, 4000)},
           {"record size not whole words", patched(first + 4, 22)},
           {"record of no size", patched(first + 4, 0)},
           {"header too small", patched(4, 40)},
           {"second header", twoHeaders.Bytes(5000, 5000)}}) {
    SCOPED_TRACE(name);
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    EXPECT_THROW(m.LoadFromStream(in), EInvalidGraphic);
  }
  TEmfWriter masked, bigBitmap, badHandle, pastPalette, unknownUsage, hugePalette, colourMask,
      noSource, glyphs, shortText, farSource;
  masked.Raw(78, {0, 0, 0, 0, 0, 0, 10, 10, 0xCC0020u});
  bigBitmap.StretchDib(0, 0, 10, 10, 2, 2, {0, 0, 0, 0});
  std::vector<uint8_t> big = bigBitmap.Bytes(5000, 5000);
  // The bitmap's header claims more rows than the record holds.
  const uint32_t rows = 3000;
  std::memcpy(big.data() + 88 + 80 + 8, &rows, 4);
  badHandle.Raw(39, {4000, 0, 0, 0});
  // The stock palette has 20 entries.
  pastPalette.StretchDibIndexed(0, 0, 10, 10, 1, 1, {0}, 1, {20});
  unknownUsage.StretchDibIndexed(0, 0, 10, 10, 1, 1, {0}, 3, {});
  hugePalette.ResizePalette(hugePalette.Palette({0}), 70000);
  // The brush through a mask of one pixel, made 8 bits deep below.
  colourMask.MaskBlt(0, 0, 10, 10, 0xAAF00021u, 0, 0, {}, 1, 1, {1});
  std::vector<uint8_t> colours = colourMask.Bytes(5000, 5000);
  colours[88 + 128 + 14] = 8;  // the mask's header follows the record's fixed part
  noSource.MaskBlt(0, 0, 10, 10, 0xAACC0020u, 0, 0, {}, 1, 1, {1});
  farSource.MaskBlt(0, 0, 10, 10, 0xAAF00021u, 0, 0, {}, 1, 1, {1});
  std::vector<uint8_t> far = farSource.Bytes(5000, 5000);
  const int32_t farOut = 0x7FFFFFF0;
  std::memcpy(far.data() + 88 + 44, &farOut, 4);  // the source's left edge
  glyphs.Font(-20, u"No Face Of This Name");
  glyphs.SmallTextOut(0, 0, 0x110, {}, u"\x0024\x0025");
  shortText.SmallTextOut(0, 0, 0x100, {}, u"HH");
  std::vector<uint8_t> cut = shortText.Bytes(5000, 5000);
  // 4096 x 4096 pixels of 8 bits that end at once, in four bytes.
  TEmfWriter runs;
  runs.Raw(81, {0, 0, 0, 0, 0, 0, 0, 0, 4096, 4096, 80, 44, 124, 4, 0, 0x00CC0020u, 10, 10},
           {40, 0, 0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 1, 0, 8, 0, 1, 0, 0,   0, 4, 0, 0, 0,
            0,  0, 0, 0, 0, 0,  0, 0, 1, 0,  0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 1, 0, 0});
  const std::vector<uint8_t> rle = runs.Bytes(5000, 5000);
  cut[88 + 16] = 40;  // more characters than the record holds
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
           {"masked block transfer cut short", masked.Bytes(5000, 5000)},
           {"bitmap larger than its data", big},
           {"handle past the table", badHandle.Bytes(5000, 5000)},
           {"palette number past the palette", pastPalette.Bytes(5000, 5000)},
           {"colours told in no known way", unknownUsage.Bytes(5000, 5000)},
           {"palette past a palette's count", hugePalette.Bytes(5000, 5000)},
           {"mask of colours", colours},
           {"masked transfer without the source it copies", noSource.Bytes(5000, 5000)},
           {"masked transfer from a source far out", far},
           {"compact text as glyph numbers of a font not installed", glyphs.Bytes(5000, 5000)},
           {"run-length coded bitmap of more pixels than its codes give", rle},
           {"compact text longer than its record", cut}}) {
    SCOPED_TRACE(name);
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    EXPECT_THROW(DrawOnWhite(m, 20), EInvalidGraphic);
  }
}

// Flood fills of a metafile: up to a border and over an area of one colour.
TEST(MetafileTest, FloodFillsAreDrawn) {
  platform::testing::TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.SolidPen(0x000000, 2);
  w.NullBrush();
  w.Rectangle(50, 50, 150, 150);
  w.SolidBrush(0x0000FF);
  w.FloodFill(100, 100, 0x000000);
  w.SolidBrush(0x00FF00);
  w.ExtFloodFill(10, 10, 0xFFFFFF, 1);
  const TDrawn d = Draw(w.Bytes(96, 0, 0, 200, 200), 200);
  EXPECT_EQ(d.At(100, 100), 0x0000FFu);
  EXPECT_EQ(d.At(60, 140), 0x0000FFu);
  EXPECT_EQ(d.At(10, 10), 0x00FF00u);
  EXPECT_EQ(d.At(190, 190), 0x00FF00u);
  EXPECT_EQ(d.At(50, 100), 0u);
}

// A fill over the whole picture looks at it once and paints it once: four
// such fills are drawn, five cover the picture too many times over.
TEST(MetafileTest, FloodFillsPastEightPicturesAreRefused) {
  for (const int n : {4, 5}) {
    SCOPED_TRACE(n);
    platform::testing::TWmfWriter w;
    w.SetWindowExt(200, 200);
    uint32_t before = 0xFFFFFF;
    for (int i = 0; i < n; ++i) {
      const uint32_t colour = i % 2 ? 0x00FF00 : 0x0000FF;
      w.SolidBrush(colour);
      w.ExtFloodFill(10, 10, before, 1);
      before = colour;
    }
    const std::vector<uint8_t> bytes = w.Bytes(96, 0, 0, 200, 200);
    if (n == 5) {
      EXPECT_THROW(Draw(bytes, 400), EInvalidGraphic);
      continue;
    }
    const TDrawn d = Draw(bytes, 400);
    EXPECT_EQ(d.At(0, 0), 0x00FF00u);
    EXPECT_EQ(d.At(399, 399), 0x00FF00u);
  }
}

// A placeable metafile of the older format fills its picture however its
// records set up their window (its mapping mode, the window's origin and
// extent, their scaling and moving, states saved and restored, a viewport
// of any extent or none): the window is mapped onto the header's frame, as
// a program placing the metafile maps it.
namespace {

using platform::testing::TWmfWriter;

// Red low, as the file stores colours.
constexpr uint32_t kQuarterColours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};

// The four quarters of the rectangle from X0, Y0 to X1, Y1 (in the
// metafile's units) filled in a colour each, left to right, top to bottom
// as the picture shows them.
void FillQuarters(TWmfWriter& w, int x0, int y0, int x1, int y1) {
  w.NullPen();
  const int xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
  const int xs[3] = {x0, xm, x1}, ys[3] = {y0, ym, y1};
  for (int q = 0; q < 4; ++q) {
    w.SolidBrush(kQuarterColours[q]);
    // A rectangle leaves out its right and bottom edges: a unit more each.
    const int l = xs[q % 2], r = xs[q % 2 + 1], t = ys[q / 2], b = ys[q / 2 + 1];
    w.Rectangle(int16_t(std::min(l, r)), int16_t(std::min(t, b)), int16_t(std::max(l, r) + 1),
                int16_t(std::max(t, b) + 1));
  }
}

struct TPlaceableFrame {
  uint16_t inch;
  int16_t left, top, right, bottom;
};

struct TWindowCase {
  const char* name;
  TPlaceableFrame frame;
  // The records: the mapping, then the quarters of what fills the picture.
  std::function<void(TWmfWriter&)> write;
};

}  // namespace

// Each metafile's picture, at its natural size, shows the four quarters
// where they lie in the frame: each at its quarter's centre and each of its
// corners a pixel in, whatever the mapping, through the whole picture.
TEST(MetafileTest, PlaceableWindowFillsItsPicture) {
  constexpr uint16_t kSetMapMode = 0x0103;
  constexpr uint16_t kSetViewportOrg = 0x020D;
  constexpr uint16_t kSetViewportExt = 0x020E;
  constexpr uint16_t kOffsetWindowOrg = 0x020F;
  constexpr uint16_t kScaleWindowExt = 0x0410;
  constexpr uint16_t kSaveState = 0x001E;
  constexpr uint16_t kRestoreState = 0x0127;
  constexpr int16_t kText = 1, kIsotropic = 7, kAnisotropic = 8;
  const TWindowCase cases[] = {
      // As a drawing program writes them: a window of the frame, the
      // mapping mode after it, no viewport.
      {"window of the frame, mapping mode after it, no viewport",
       {1200, 0, 0, 4999, 2499},
       [](TWmfWriter& w) {
         w.SetWindowExt(4999, 2499);
         w.SetWindowOrg(0, 0);
         w.Record(kSetMapMode, {kAnisotropic});
         FillQuarters(w, 0, 0, 4998, 2498);
       }},
      {"window in units of its own, larger than the frame's",
       {96, 0, 0, 400, 200},
       [](TWmfWriter& w) {
         w.Record(kSetMapMode, {kAnisotropic});
         w.SetWindowExt(8000, 4000);
         FillQuarters(w, 0, 0, 7999, 3999);
       }},
      {"window and a viewport of another extent and origin",
       {96, 0, 0, 400, 200},
       [](TWmfWriter& w) {
         w.Record(kSetMapMode, {kAnisotropic});
         w.SetWindowOrg(100, 50);
         w.SetWindowExt(2000, 1000);
         w.Record(kSetViewportOrg, {7, 9});
         w.Record(kSetViewportExt, {456, 123});
         FillQuarters(w, 100, 50, 2099, 1049);
       }},
      {"isotropic window",
       {1440, 0, 0, 2880, 1440},
       [](TWmfWriter& w) {
         w.Record(kSetMapMode, {kIsotropic});
         w.SetWindowExt(2880, 1440);
         FillQuarters(w, 0, 0, 2879, 1439);
       }},
      {"window upwards (an extent below zero)",
       {96, 0, 0, 400, 200},
       [](TWmfWriter& w) {
         w.Record(kSetMapMode, {kAnisotropic});
         w.SetWindowOrg(0, 1000);
         w.SetWindowExt(2000, -1000);
         FillQuarters(w, 0, 1000, 1999, 1);
       }},
      {"window scaled and moved",
       {96, 0, 0, 400, 200},
       [](TWmfWriter& w) {
         w.Record(kSetMapMode, {kAnisotropic});
         w.SetWindowExt(1000, 500);
         w.Record(kScaleWindowExt, {1, 2, 1, 2});  // each extent doubled
         w.Record(kOffsetWindowOrg, {-500, -1000});
         FillQuarters(w, -1000, -500, 999, 499);
       }},
      {"window restored",
       {96, 0, 0, 400, 200},
       [](TWmfWriter& w) {
         w.Record(kSetMapMode, {kAnisotropic});
         w.SetWindowExt(2000, 1000);
         w.Record(kSaveState, {});
         w.SetWindowExt(8000, 4000);
         w.Record(kSetMapMode, {kText});
         w.Record(kRestoreState, {-1});
         FillQuarters(w, 0, 0, 1999, 999);
       }},
      {"no mapping records, a frame away from the origin",
       {96, 100, 50, 500, 250},
       [](TWmfWriter& w) { FillQuarters(w, 100, 50, 499, 249); }},
      {"device units at 1440 an inch",
       {1440, 0, 0, 2880, 1440},
       [](TWmfWriter& w) {
         w.Record(kSetMapMode, {kText});
         FillQuarters(w, 0, 0, 2879, 1439);
       }},
      {"device units, the window's origin at the frame's",
       {96, 200, 100, 600, 300},
       [](TWmfWriter& w) {
         w.Record(kSetMapMode, {kText});
         w.SetWindowOrg(200, 100);
         FillQuarters(w, 200, 100, 599, 299);
       }},
      {"a frame wider than a word holds",
       {8000, -20000, -10000, 20000, 10000},
       [](TWmfWriter& w) { FillQuarters(w, -20000, -10000, 19999, 9999); }},
      {"a frame as wide as the words' values span",
       {8192, -32768, -16384, 32767, 16383},
       [](TWmfWriter& w) { FillQuarters(w, -32768, -16384, 32766, 16382); }},
  };
  for (const TWindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWmfWriter w;
    c.write(w);
    const std::vector<uint8_t> bytes =
        w.Bytes(c.frame.inch, c.frame.left, c.frame.top, c.frame.right, c.frame.bottom);
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    const int width = m.Width(), height = m.Height();
    EXPECT_EQ(width, (c.frame.right - c.frame.left) * 96 / c.frame.inch);
    TDrawn d;
    m.Draw(width, height, clWhite, d.image);
    for (int q = 0; q < 4; ++q) {
      SCOPED_TRACE(q);
      const int x0 = q % 2 * width / 2, x1 = (q % 2 + 1) * width / 2 - 1;
      const int y0 = q / 2 * height / 2, y1 = (q / 2 + 1) * height / 2 - 1;
      EXPECT_EQ(d.At((x0 + x1) / 2, (y0 + y1) / 2), kQuarterColours[q]);
      for (const int x : {x0 + 1, x1 - 1})
        for (const int y : {y0 + 1, y1 - 1})
          EXPECT_EQ(d.At(x, y), kQuarterColours[q]) << x << "," << y;
    }
  }
}

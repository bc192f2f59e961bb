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
#include "platform/tests/PeakMemory.h"
#include "platform/tests/TextPages.h"
#include "platform/tests/WmfWriter.h"

using namespace platform;

namespace {

struct TDrawn {
  QImage image;
  uint32_t At(int x, int y) const {
    const QRgb p = image.pixel(x, y);
    return uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16;  // red low
  }
};

TDrawn DrawOnWhite(const TMetafile& m, int size) {
  TDrawn d;
  m.Draw(size, size, clWhite, d.image);
  return d;
}

TDrawn Draw(const std::vector<uint8_t>& bytes, int size) {
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  return DrawOnWhite(m, size);
}

// A metafile of 200 x 200 units, one a pixel at 96 pixels an inch, drawn at
// its size on white.
TDrawn DrawWmf(const platform::testing::TWmfWriter& w) {
  return Draw(w.Bytes(96, 0, 0, 200, 200), 200);
}

}  // namespace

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

namespace {

// An enhanced metafile of 50 x 50 mm, which the writer's device maps to
// 200 x 200 pixels, drawn at that size on white.
TDrawn DrawEnhanced(const platform::testing::TEmfWriter& w, int size = 200) {
  const std::vector<uint8_t> bytes = w.Bytes(5000, 5000);
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  EXPECT_TRUE(m.Enhanced());
  return DrawOnWhite(m, size);
}

}  // namespace

// Each kind of record lands where its coordinates say, in its colours.
TEST(MetafileTest, EnhancedRecordsDrawWhereTheyBelong) {
  EnsureWidgetApplication();
  using platform::testing::TEmfWriter;
  struct TCase {
    const char* name;
    std::function<void(TEmfWriter&)> write;
    std::vector<std::tuple<int, int, uint32_t>> expected;  // x, y, colour (red low)
  };
  const std::vector<TCase> cases = {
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
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    c.write(w);
    const TDrawn d = DrawEnhanced(w);
    for (const auto& [x, y, colour] : c.expected) EXPECT_EQ(d.At(x, y), colour) << x << "," << y;
  }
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
  struct TCase {
    const char* name;
    std::function<void(TEmfWriter&)> write;
    std::vector<std::tuple<int, int, uint32_t>> expected;  // x, y, colour
  };
  const std::vector<TCase> cases = {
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
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    c.write(w);
    const TDrawn d = DrawEnhanced(w);
    for (const auto& [x, y, colour] : c.expected) EXPECT_EQ(d.At(x, y), colour) << x << "," << y;
  }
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

namespace {

// 100,000 device pixels: far past any picture drawn.
constexpr int32_t kFar = 100000;

// Transfers of the brush, through no mask and from no bitmap, over 100,000
// x 100,000 pixels: one of them with nothing else is a file of 236 bytes.
void HugeTransfers(platform::testing::TEmfWriter& w, int n) {
  for (int i = 0; i < n; ++i) w.MaskBlt(0, 0, kFar, kFar, 0xAAF00021u, 0, 0, {}, 0, 0, {});
}

}  // namespace

// Records that work out pixels one by one walk only those that can show:
// within the clip, and along each row only the run the record covers.
TEST(MetafileTest, EnhancedPixelWorkStaysWithinWhatShows) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kWhite = 0xFFFFFF;  // red low
  struct TCase {
    const char* name;
    std::function<void(TEmfWriter&)> write;
    int64_t most;
    std::vector<std::tuple<int, int, uint32_t>> expected;  // x, y, colour
    int side = 200;
  };
  // A clip of 10 x 10 pixels.
  auto clipped = [](TEmfWriter& w) {
    w.IntersectClip(50, 50, 60, 60);
    w.Brush(kRed);
  };
  const std::vector<std::tuple<int, int, uint32_t>> inClip = {
      {55, 55, kRed}, {45, 55, kWhite}, {65, 65, kWhite}};
  // Its 100 pixels, and the cost of each of its 10 rows besides.
  constexpr int64_t kInClip = 100 + 10 * 300;
  // Along the diagonal of 1000 x 1000 pixels, a strip 21 pixels high: in
  // each band of rows the columns the slant spans, and each row's own cost,
  // about a third of the box.
  const std::vector<std::tuple<int, int, uint32_t>> onStrip = {
      {500, 503, kRed}, {750, 250, kWhite}, {250, 750, kWhite}};
  constexpr int64_t kStrip = 350'000;
  const std::vector<TCase> cases = {
      {"masked transfer within a clip",
       [&](TEmfWriter& w) {
         clipped(w);
         HugeTransfers(w, 1);
       },
       kInClip, inClip},
      {"stretched transfer within a clip",
       [&](TEmfWriter& w) {
         clipped(w);
         w.BitBlt(0, 0, kFar, kFar, 0x00CC0020u, 1, 1, {kRed}, 0, 0, 1, 1);
       },
       kInClip, inClip},
      {"shaded triangle within a clip",
       [&](TEmfWriter& w) {
         clipped(w);
         w.ShadedTriangle({{{0, 0}, {kFar, 0}, {0, kFar}}}, {kRed, kRed, kRed});
       },
       kInClip, inClip},
      {"parallelogram along the diagonal",
       [&](TEmfWriter& w) {
         w.PlgBlt({{0, 0}, {200, 200}, {0, 4}}, 1, 1, {kRed}, 0, 0, {});
       },
       kStrip, onStrip, 1000},
      {"thin triangle along the diagonal",
       [&](TEmfWriter& w) {
         w.ShadedTriangle({{{0, 0}, {200, 200}, {0, 4}}}, {kRed, kRed, kRed});
       },
       kStrip, onStrip, 1000},
      // The same strip in grey, filled as the area of its colour: looked at
      // once, then painted as the triangle was.
      {"flood fill along the diagonal",
       [&](TEmfWriter& w) {
         constexpr uint32_t kGrey = 0x808080;
         w.ShadedTriangle({{{0, 0}, {200, 200}, {0, 4}}}, {kGrey, kGrey, kGrey});
         w.Brush(kRed);
         w.FloodFill(100, 101, kGrey, 1);
       },
       2 * kStrip, onStrip, 1000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    c.write(w);
    const int64_t before = platform::metafile::PixelsWorked();
    const TDrawn d = DrawEnhanced(w, c.side);
    const int64_t worked = platform::metafile::PixelsWorked() - before;
    EXPECT_LE(worked, c.most);
    EXPECT_GT(worked, 0);
    for (const auto& [x, y, colour] : c.expected) EXPECT_EQ(d.At(x, y), colour) << x << "," << y;
  }
}

// The whole drawing's work is bounded by its picture, 8 (1000 + 256) 1000 =
// 10,048,000 pixels at 1000 x 1000 (the room a file's bytes give, 2048
// each, is less for these files of a few hundred bytes). A transfer over
// all of it costs each of its pixels and 256 more a row: eight are drawn,
// nine refuse the drawing, and so in the older format a bitmap of a pixel
// stretched over it; a pattern fill of it costs each pixel twice, so four
// are drawn, five refused. A rectangle filled over it (or a shaded
// rectangle, or a bitmap blended over it, or the box of a text) costs 32
// or 33 more a row, (1000 + 33) 1000: nine are drawn, ten refused; in the
// older format its pen, five pixels wide, is filled along its sides too:
// eight are drawn. Each record's own cost lies within the room each byte
// of the file gives for it: neither changes these counts.
TEST(MetafileTest, WorkPastEightPicturesIsRefused) {
  using platform::testing::TEmfWriter;
  constexpr int kSide = 1000;
  struct TKind {
    const char* name;
    std::function<std::vector<uint8_t>(int)> bytes;
    int most;
    bool paints;
  };
  auto enhanced = [](std::function<void(TEmfWriter&)> once) {
    return [once](int n) {
      TEmfWriter w;
      w.Brush(0x0000FF);
      for (int i = 0; i < n; ++i) once(w);
      return w.Bytes(5000, 5000);
    };
  };
  auto older = [](std::function<void(platform::testing::TWmfWriter&)> once) {
    return [once](int n) {
      platform::testing::TWmfWriter w;
      w.SetWindowExt(200, 200);
      w.PatternBrush(2, {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF});
      for (int i = 0; i < n; ++i) once(w);
      return w.Bytes(96, 0, 0, 200, 200);
    };
  };
  const std::vector<TKind> kinds = {
      {"transfer", enhanced([](TEmfWriter& w) { HugeTransfers(w, 1); }), 8, true},
      {"bitmap of a metafile", older([](platform::testing::TWmfWriter& w) {
         w.StretchDib(-10, -10, 220, 220, 1, {0x0000FF}, 0x00660046);
       }),
       8, false},
      {"pattern fill of a metafile",
       older([](platform::testing::TWmfWriter& w) { w.PatBlt(-10, -10, 220, 220, 0x00F00021); }), 4,
       true},
      {"box of a text", enhanced([](TEmfWriter& w) {
         w.BkColor(0x0000FF);
         w.SmallTextOut(0, 0, 0x2, {-10, -10, kFar, kFar}, u"");
       }),
       9, true},
      {"shaded rectangle", enhanced([](TEmfWriter& w) {
         // Red at both corners, 16 bits a channel.
         w.Raw(118, {0, 0, 0, 0, 2, 1, 0, uint32_t(-10), uint32_t(-10), 0xFF00, 0, uint32_t(kFar),
                     uint32_t(kFar), 0xFF00, 0, 0, 1});
       }),
       9, true},
      {"blended bitmap",
       enhanced([](TEmfWriter& w) { w.AlphaBlend(-10, -10, kFar, kFar, 0xFFFF0000u); }), 9, true},
      {"rectangle", enhanced([](TEmfWriter& w) { w.Rectangle(-10, -10, kFar, kFar); }), 9, true},
      {"rectangle of a metafile",
       [](int n) {
         platform::testing::TWmfWriter w;
         w.SetWindowExt(200, 200);
         w.SolidBrush(0x0000FF);
         for (int i = 0; i < n; ++i) w.Rectangle(-10, -10, 210, 210);
         return w.Bytes(96, 0, 0, 200, 200);
       },
       8, true},
  };
  for (const TKind& kind : kinds) {
    for (const int n : {kind.most, kind.most + 1}) {
      SCOPED_TRACE(::testing::Message() << kind.name << " " << n);
      const std::vector<uint8_t> bytes = kind.bytes(n);
      if (n > kind.most) {
        EXPECT_THROW(Draw(bytes, kSide), EInvalidGraphic);
        continue;
      }
      const TDrawn d = Draw(bytes, kSide);
      if (!kind.paints) continue;
      EXPECT_EQ(d.At(0, 0), 0x0000FFu);
      EXPECT_EQ(d.At(kSide - 1, kSide - 1), 0x0000FFu);
    }
  }
}

// A line is counted by what is drawn along it, not by its box: fifty thin
// diagonals across the picture and two curves over it, whose boxes
// together cover it fifty times over, are counted in either player at a
// small share of what filling their boxes would cost.
TEST(MetafileTest, LinesCountTheStripsAlongThem) {
  using platform::testing::TEmfWriter;
  using platform::testing::TWmfWriter;
  constexpr uint32_t kBlue = 0xFF0000;  // red low
  TEmfWriter enhanced;
  enhanced.Pen(kBlue, 0);  // the thinnest line there is
  TWmfWriter older;
  older.SetWindowExt(200, 200);
  older.SolidPen(kBlue, 1);
  for (int i = 0; i < 25; ++i) {
    enhanced.MoveTo(0, 0);
    enhanced.LineTo(200, 200);
    enhanced.MoveTo(0, 200);
    enhanced.LineTo(200, 0);
    older.Record(0x0214, {0, 0});               // move to
    older.Record(0x0213, {200, 200});           // line to
    older.Record(0x0325, {2, 0, 200, 200, 0});  // a line of two points
  }
  for (int i = 0; i < 2; ++i) {
    // An arch from the bottom left corner to the bottom right one.
    enhanced.Raw(2, {0, 0, 0, 0, 4, 0, 200, 0, 0, 200, 0, 200, 200});
    // Over the top of the ellipse in 0, 0, 200, 400, from its right end.
    older.Record(0x0817, {200, 0, 200, 200, 400, 200, 0, 0});
  }
  for (const auto& [name, bytes] : {std::pair{"enhanced", enhanced.Bytes(5000, 5000)},
                                    std::pair{"older", older.Bytes(96, 0, 0, 200, 200)}}) {
    SCOPED_TRACE(name);
    constexpr int kSide = 1000;
    const int64_t boxes =
        52 * metafile::CoverOf(QRectF(0, 0, kSide, kSide), QRect(0, 0, kSide, kSide));
    const int64_t before = metafile::PixelsWorked();
    const TDrawn d = Draw(bytes, kSide);
    EXPECT_LT(metafile::PixelsWorked() - before, boxes / 5);
    // Where the lines cross: blue, smoothed at most a little.
    EXPECT_LT(d.At(kSide / 2, kSide / 2) & 0xFF, 0x20u);
    EXPECT_GT(d.At(kSide / 2, kSide / 2) >> 16, 0xE0u);
    EXPECT_EQ(d.At(kSide * 3 / 4, kSide / 2), 0xFFFFFFu);
  }
}

// Files of a few bytes whose figures or glyphs each cover the picture drawn
// at the raster limit, 8000 x 8000: their work is counted as it is done,
// so each stops with the refusal once past the bound, having done at most
// one record's work more; eight rectangles are drawn, and 300 characters
// of a font past the picture's size stacked at one place (a glyph costs
// the rows it crosses and the pixels it covers, a small share of the
// picture), but not 3000.
TEST(MetafileTest, CraftedFilesCoveringThePictureOverAndOverStopAtTheBound) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  struct TCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t most;  // bytes
    bool drawn;
  };
  const std::vector<TCase> cases = {
      {"300 characters stacked", CraftedBytes(StackedText(300)), 2200, true},
      {"3000 characters stacked", CraftedBytes(StackedText(3000)), 20000, false},
      {"2000 rectangles", CraftedBytes(CoveringRectangles(2000)), 50000, false},
      {"200 rectangles of a metafile", CoveringWmfRectangles(200), 3000, false},
      {"8 rectangles", CraftedBytes(CoveringRectangles(8)), 1000, true},
  };
  QImage image;
  constexpr int kSide = 8000;
  // What one record (or one glyph, which costs the most) can cost past the
  // bound.
  const int64_t record = metafile::kRecordWork + metafile::kGlyphFillWork *
                                                     int64_t(kSide + metafile::kPaintedRowWork) *
                                                     kSide;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(c.bytes.size(), c.most);
    // The bound of the file at this size.
    const int64_t limit = metafile::WorkLimit(kSide, kSide, int64_t(c.bytes.size()));
    TReadOnlyMemoryStream in(c.bytes.data(), int64_t(c.bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    ASSERT_GT(m.Width(), kSide);
    const int64_t before = metafile::PixelsWorked();
    std::string refusal;
    try {
      m.Draw(kSide, kSide, clWhite, image);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    const int64_t worked = metafile::PixelsWorked() - before;
    if (c.drawn) {
      EXPECT_EQ(refusal, "");
      EXPECT_LE(worked, limit);
      if (std::string(c.name) == "8 rectangles") {
        EXPECT_EQ(image.pixel(kSide / 2, kSide / 2), qRgb(255, 0, 0));
      }
      continue;
    }
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
    EXPECT_GT(worked, limit);
    EXPECT_LE(worked, limit + record);
  }
}

// Glyphs of a font as large as the picture, stacked at one place in one
// text of either player, at 400 x 400: each counts what its box covers, so
// the text stops with the refusal once past the bound, having done at most
// a glyph's work more besides what its fonts and the few dozen characters
// drawn cost of their own; two of them are drawn.
TEST(MetafileTest, StackedGlyphsStopAtTheBound) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  constexpr int kSide = 400;
  const int64_t glyph =
      metafile::kGlyphFillWork * int64_t(kSide + metafile::kPaintedRowWork) * kSide;
  const int64_t text =
      2 * metafile::kFontWork + 32 * (metafile::kCharacterWork + metafile::kGlyphWork);
  for (const auto& [name, stacked, two] :
       {std::tuple{"enhanced", CraftedBytes(StackedText(300)), CraftedBytes(StackedText(2))},
        std::tuple{"older", StackedWmfText(300), StackedWmfText(2)}}) {
    SCOPED_TRACE(name);
    const int64_t limit = metafile::WorkLimit(kSide, kSide, int64_t(stacked.size()));
    int64_t before = metafile::PixelsWorked();
    std::string refusal;
    try {
      Draw(stacked, kSide);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    const int64_t worked = metafile::PixelsWorked() - before;
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
    EXPECT_GT(worked, limit);
    EXPECT_LE(worked, limit + glyph + text);
    before = metafile::PixelsWorked();
    const TDrawn d = Draw(two, kSide);
    EXPECT_GT(metafile::PixelsWorked() - before, 0);
    int red = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) red += d.At(x, y) == 0x0000FFu;
    EXPECT_GT(red, kSide * kSide / 20);
  }
}

// A page of a document in either format, some 4,400 characters in 18
// fonts with a few figures, is drawn as a thumbnail and at a reader's size,
// its text landing over the lines it lies on; text past what a drawing's
// text may cost (72,000 tiny characters, 10,000 texts of one character) is
// still refused at the thumbnail's size.
TEST(MetafileTest, APageOfTextIsDrawnSmallAndTextPastItsRoomIsRefused) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  for (const auto& [name, bytes] :
       {std::pair{"enhanced", TextPageEmf(1000)}, std::pair{"older", TextPageWmf(1000)}}) {
    for (const int high : {64, 1000}) {
      SCOPED_TRACE(::testing::Message() << name << " " << high);
      TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
      TMetafile m;
      m.LoadFromStream(in);
      const int wide = high * kPageWide / kPageHigh;
      QImage image;
      EXPECT_NO_THROW(m.Draw(wide, high, clWhite, image));
      ASSERT_EQ(image.height(), high);
      // The text's block, its first line's top to its last line's foot:
      // only text is blue.
      const int top = (kPageLineTop - 150) * high / kPageHigh;
      const int bottom = (kPageLineTop + kPageLines * kPagePitch) * high / kPageHigh;
      const int left = kPageLeft * wide / kPageWide, right = (kPageLeft + 6000) * wide / kPageWide;
      int blue = 0, outside = 0;
      for (int y = 0; y < high; ++y)
        for (int x = 0; x < wide; ++x) {
          const QRgb p = image.pixel(x, y);
          if (qBlue(p) <= qRed(p) + 30) continue;
          if (y >= top && y < bottom && x >= left && x < right)
            ++blue;
          else
            ++outside;
        }
      EXPECT_GT(blue, (bottom - top) * (right - left) / 10);
      EXPECT_LT(outside, blue / 20);
    }
  }
  for (const auto& [name, bytes] :
       {std::pair{"tiny characters", TinyWmfText(6, 12000)},
        std::pair{"tiny characters, enhanced", CraftedBytes(TinyText(6, 12000))},
        std::pair{"texts of a character", OneCharacterWmfTexts(10000)},
        std::pair{"texts of a character, enhanced", CraftedBytes(OneCharacterTexts(10000))}}) {
    SCOPED_TRACE(name);
    std::string refusal;
    try {
      Draw(bytes, 64);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
  }
}

// A transfer over the whole picture holds a band of it at a time besides
// the picture: the crafted file of 236 bytes drawn at 1000 x 1000 holds the
// picture (4 MB) and less than a picture's eighth more.
TEST(MetafileTest, EnhancedTransferOverThePictureHoldsLittleBesidesIt) {
  if (!platform::testing::InstallHooks())
    GTEST_SKIP() << "allocations are counted only in the sanitizer build";
  platform::testing::TEmfWriter w;
  HugeTransfers(w, 1);
  const std::vector<uint8_t> bytes = w.Bytes(5000, 5000);
  EXPECT_EQ(bytes.size(), 236u);
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  const int64_t peak = platform::testing::PeakOf([&] { DrawOnWhite(m, 1000); });
  EXPECT_LT(peak, 4'000'000 + 500'000);
}

// Block transfers, stretched transfers and stretched bitmaps through raster
// operations of every kind, worked out by hand for brush, source and
// picture colours whose bits differ: in red, green and blue the brush is
// F0, FF, 00, the source CC, 00, FF and the picture AA, FF, 00.
TEST(MetafileTest, EnhancedTransfersDrawEveryRasterOperation) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kBrush = 0x00FFF0, kSource = 0xFF00CC, kPicture = 0x00FFAA;  // red low
  enum TRecordKind { kBlock, kStretched, kBitmap };
  struct TCase {
    const char* name;
    uint32_t rop;
    TRecordKind kind;
    uint32_t expected;
  };
  const std::vector<TCase> cases = {
      {"the source", 0x00CC0020, kBlock, 0xFF00CC},
      {"the source and not the picture", 0x00440328, kBlock, 0xFF0044},
      {"not the source or the picture", 0x00BB0226, kStretched, 0x00FFBB},
      {"the brush and the source", 0x00C000CA, kBitmap, 0x0000C0},
      {"the brush or not the source or the picture", 0x00FB0A09, kBlock, 0x00FFFB},
      {"the brush exclusive or the picture", 0x005A0049, kStretched, 0x00005A},
      {"not the source", 0x00330008, kBitmap, 0x00FF33},
      {"neither the source nor the picture", 0x001100A6, kBlock, 0x000011},
      {"the source and the picture", 0x008800C6, kStretched, 0x000088},
      {"not the picture", 0x00550009, kBitmap, 0xFF0055},
      {"the brush where the source is 0, else the picture", 0x00B8074A, kBitmap, 0x00FFB8},
      {"black", 0x00000042, kBlock, 0x000000},
      {"white", 0x00FF0062, kStretched, 0xFFFFFF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    w.Pen(0, 0, 5);
    w.Brush(kPicture);
    w.Rectangle(0, 0, 200, 200);
    w.Brush(kBrush);
    switch (c.kind) {
      case kBlock:  // 20 x 20 pixels in the middle
        w.BitBlt(90, 90, 20, 20, c.rop, 20, 20, std::vector<uint32_t>(400, kSource));
        break;
      case kStretched:
        w.BitBlt(0, 0, 200, 200, c.rop, 1, 1, {kSource}, 0, 0, 1, 1);
        break;
      case kBitmap:
        w.StretchDib(0, 0, 200, 200, 1, 1, {kSource}, c.rop);
        break;
    }
    const TDrawn d = DrawEnhanced(w);
    EXPECT_EQ(d.At(100, 100), c.expected);
    if (c.kind == kBlock) {
      EXPECT_EQ(d.At(80, 80), kPicture);
    }
  }
  // A pattern brush lies on the picture's pixels: its two columns alternate.
  TEmfWriter w;
  w.PatternBrush(2, 1, {0, 1}, 0, {0x0000FF, 0xFF0000});
  w.BitBlt(0, 0, 200, 200, 0x00F00021, 0, 0, {});
  const TDrawn d = DrawEnhanced(w);
  EXPECT_EQ(d.At(100, 100), 0x0000FFu);
  EXPECT_EQ(d.At(101, 100), 0xFF0000u);
}

// A gradient filled as an office suite exports one: its bands exclusive-ored
// onto the picture, the shape it fills painted black, the bands exclusive-ored
// again, which leaves them inside the shape and the picture outside. The
// bands' and the shape's edges fall between pixels (a unit a third of a
// pixel); each pixel takes one band's colour whole, never both bands' nor
// black, or is the picture's.
TEST(MetafileTest, GradientBandsExclusiveOredThroughAMaskKeepTheirColours) {
  using platform::testing::TEmfWriter;
  constexpr int kBand = 7, kBands = 600 / kBand + 1;  // units; 600 make the 200 pixels
  auto colour = [](int band) {
    return uint32_t(10 + 2 * band) | 0x6400u | uint32_t(220 - band) << 16;
  };
  TEmfWriter w;
  w.SetMapMode(8);
  w.SetWindowExt(600, 600);
  w.SetViewportExt(200, 200);
  w.Pen(0, 0, 5);
  auto bands = [&] {
    w.SetRop2(7);
    for (int i = 0; i < kBands; ++i) {
      w.Brush(colour(i));
      w.Rectangle(i * kBand, 240, (i + 1) * kBand, 360);  // rows 80 to 120
    }
  };
  bands();
  w.SetRop2(13);
  w.Brush(0);
  // Columns 20 1/3 to 180 1/3, rows 90 1/3 to 110 1/3 (a unit less at the
  // right and bottom where the edge is left out): the pixels whose centres
  // it holds are 20 to 179 and 90 to 109.
  w.Rectangle(61, 271, 541, 331);
  bands();
  const TDrawn d = DrawEnhanced(w);
  for (const int y : {89, 90, 100, 109, 110}) {
    for (int x = 0; x < 200; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
      if (x < 20 || x >= 180 || y < 90 || y >= 110) {
        EXPECT_EQ(d.At(x, y), 0xFFFFFFu);
        continue;
      }
      // The band under the pixel's centre, or one beside it, as the edge
      // is rounded either way.
      const int band = (3 * x + 1) / kBand;
      const uint32_t at = d.At(x, y);
      EXPECT_TRUE(at == colour(band) || at == colour(band - 1) || at == colour(band + 1))
          << std::hex << at << " in band " << std::dec << band;
    }
  }
}

// A band of a bitmap's rows set on the device, its bitmap with the long
// header or the short one: rows 1 and 2 of four (from the top) land where
// they lie in the whole bitmap, the rest of it is not drawn.
TEST(MetafileTest, EnhancedBandsOfRowsLandWhereTheirScanLinesLie) {
  constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
  for (const bool core : {false, true}) {
    SCOPED_TRACE(core ? "short header" : "long header");
    platform::testing::TEmfWriter w;
    // A logical unit is 50 pixels.
    w.SetMapMode(8);
    w.SetWindowExt(4, 4);
    w.SetViewportExt(200, 200);
    // Scan lines 1 and 2 from the bottom of a bitmap 2 x 4: its rows 2 and
    // 1 from the top.
    w.SetDiBits(0, 0, 0, 0, 2, 4, 1, 2, 4, {kRed, kGreen, kBlue, 0}, core);
    const TDrawn d = DrawEnhanced(w);
    EXPECT_EQ(d.At(25, 75), kRed);
    EXPECT_EQ(d.At(75, 75), kGreen);
    EXPECT_EQ(d.At(25, 125), kBlue);
    EXPECT_EQ(d.At(75, 125), 0u);
    EXPECT_EQ(d.At(25, 25), kWhite);
    EXPECT_EQ(d.At(25, 175), kWhite);
  }
}

// Text given as glyph numbers in a face this machine has is drawn in that
// face: the same pixels as those glyphs drawn by number through the face,
// and as the same text given as characters, underlined and struck out too.
// A face not installed refuses the drawing.
TEST(MetafileTest, EnhancedGlyphNumbersAreDrawnInTheInstalledFaceTheyName) {
  EnsureWidgetApplication();
  const QString family = QStringLiteral("DejaVu Sans");
  if (!QFontDatabase::hasFamily(family))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  constexpr uint32_t kGreen = 0x00FF00;  // red low
  QFont font(family);
  font.setPixelSize(60);
  const QRawFont face = QRawFont::fromFont(font);
  ASSERT_EQ(face.familyName(), family);
  const QList<quint32> glyphs = face.glyphIndexesForString(QStringLiteral("Hg"));
  ASSERT_EQ(glyphs.size(), 2);
  auto draw = [&](const std::u16string& faceName, const std::u16string& text, uint32_t options,
                  bool lines = false) {
    platform::testing::TEmfWriter w;
    w.Font(-60, faceName, lines, lines);
    w.TextColor(kGreen);
    w.Transparent();
    w.TextOut(10, 20, text, options);
    return DrawEnhanced(w);
  };
  const std::u16string numbers = {char16_t(glyphs[0]), char16_t(glyphs[1])};
  const TDrawn drawn = draw(u"DejaVu Sans", numbers, 0x10);
  // The glyphs by number, their cell's top left corner at 10, 20.
  QImage expected(200, 200, QImage::Format_RGB32);
  expected.fill(Qt::white);
  {
    QPainter p(&expected);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    double x = 10;
    const QList<QPointF> advances = face.advancesForGlyphIndexes(glyphs);
    for (int i = 0; i < glyphs.size(); ++i) {
      outline.addPath(face.pathForGlyph(glyphs[i]).translated(x, 20 + face.ascent()));
      x += advances[i].x();
    }
    p.fillPath(outline, QColor(0, 255, 0));
  }
  // Within a fraction of a pixel of the painter's own fill of the glyphs.
  int largest = 0, green = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const QRgb e = expected.pixel(x, y);
      const QRgb d = drawn.image.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(e) - qRed(d)), std::abs(qGreen(e) - qGreen(d)),
                          std::abs(qBlue(e) - qBlue(d))});
      green += drawn.At(x, y) == kGreen;
    }
  EXPECT_LE(largest, 64);
  EXPECT_GT(green, 300);
  EXPECT_EQ(drawn.image, draw(u"DejaVu Sans", u"Hg", 0).image);
  // Underlined and struck out, the lines lie where they lie under and
  // through the characters.
  EXPECT_EQ(draw(u"DejaVu Sans", numbers, 0x10, true).image,
            draw(u"DejaVu Sans", u"Hg", 0, true).image);
  EXPECT_THROW(draw(u"No Face Of This Name", numbers, 0x10), EInvalidGraphic);
  // A record of no glyph numbers names none of them: its box is filled in a
  // face not installed too.
  platform::testing::TEmfWriter box;
  box.Font(-20, u"No Face Of This Name");
  box.BkColor(kGreen);
  box.SmallTextOut(0, 0, 0x12, {10, 10, 50, 50}, u"");
  const TDrawn filled = DrawEnhanced(box);
  EXPECT_EQ(filled.At(30, 30), kGreen);
  EXPECT_EQ(filled.At(60, 60), 0xFFFFFFu);
}

// Characters of a font far larger than any picture, as characters or as
// glyph numbers, underlined and struck out, in either player: drawn in the
// largest size the font engine measures right, a piece of each showing.
TEST(MetafileTest, CharactersFarLargerThanThePictureShowAPiece) {
  EnsureWidgetApplication();
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  constexpr uint32_t kRed = 0x0000FF;  // red low
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(60);
  const QList<quint32> glyphs = QRawFont::fromFont(font).glyphIndexesForString("H");
  ASSERT_EQ(glyphs.size(), 1);
  auto reds = [](const TDrawn& d) {
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) n += d.At(x, y) == kRed;
    return n;
  };
  for (const bool numbers : {false, true}) {
    SCOPED_TRACE(numbers ? "glyph numbers" : "characters");
    platform::testing::TEmfWriter w;
    // A million pixels high, past the baseline by its whole height.
    w.Font(-1000000, u"DejaVu Sans", true, true);
    w.TextColor(kRed);
    w.Transparent();
    w.TextAlign(24);  // on the baseline
    // Its left stem, a tenth of its size wide, over the picture.
    w.TextOut(-900, 100, numbers ? std::u16string(1, char16_t(glyphs[0])) : u"H",
              numbers ? 0x10 : 0);
    EXPECT_GT(reds(DrawEnhanced(w)), 1000);
  }
  platform::testing::TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.TextColor(kRed);
  w.Font(-30000, "DejaVu Sans");
  w.Record(0x012E, {24});  // on the baseline
  w.TextOut(-900, 100, "H");
  EXPECT_GT(reds(DrawWmf(w)), 1000);
}

// Figures reaching millions of pixels past the picture (which the painter
// would follow row by row) are drawn as they are where they show: filled,
// with their dashes in step and their corners joined.
TEST(MetafileTest, EnhancedFiguresFarPastThePictureShowAsTheyAre) {
  using platform::testing::TEmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF;  // red low
  constexpr int32_t kMillions = 6000000;
  struct TCase {
    const char* name;
    std::function<void(TEmfWriter&)> write;
    std::vector<std::tuple<int, int, uint32_t>> expected;  // x, y, colour
  };
  const std::vector<TCase> cases = {
      // Its sides run down almost upright at 10 and 190; its top from 10,
      // 10 to 190, 40.
      {"triangle",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(kRed);
         w.BeginPath();
         w.MoveTo(10, 10);
         w.LineTo(190, 40);
         w.LineTo(60, kMillions);
         w.CloseFigure();
         w.EndPath();
         w.FillPath();
       },
       {{100, 100, kRed},
        {100, 195, kRed},
        {5, 100, kWhite},
        {195, 100, kWhite},
        {100, 15, kWhite}}},
      // As the dashes of a line from 0: 30 on, 20 off.
      {"dashed line",
       [](TEmfWriter& w) {
         w.DashedPen(kBlue, 6, {30, 20});
         w.MoveTo(-kMillions, 100);
         w.LineTo(kMillions, 100);
       },
       {{15, 100, kBlue},
        {40, 100, kWhite},
        {65, 100, kBlue},
        {90, 100, kWhite},
        {115, 100, kBlue},
        {15, 110, kWhite}}},
      // Mitred, its corner at 20, 20 (where its outline begins) is square.
      {"rectangle with a wide pen",
       [](TEmfWriter& w) {
         w.Pen(kBlue, 10, 0x2200);
         w.Brush(kRed);
         w.Rectangle(20, 20, kMillions, 180);
       },
       {{20, 100, kBlue},
        {100, 20, kBlue},
        {100, 180, kBlue},
        {17, 17, kBlue},
        {100, 100, kRed},
        {10, 100, kWhite},
        {100, 190, kWhite}}},
      {"ellipse",
       [](TEmfWriter& w) {
         w.Pen(0, 0, 5);
         w.Brush(kRed);
         w.Ellipse(-kMillions, 100, kMillions, 100 + 2 * kMillions);
       },
       {{100, 105, kRed}, {0, 195, kRed}, {100, 95, kWhite}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    c.write(w);
    const TDrawn d = DrawEnhanced(w);
    for (const auto& [x, y, colour] : c.expected) EXPECT_EQ(d.At(x, y), colour) << x << "," << y;
  }
}

// The bitmap records and pattern fills of a metafile combine source, brush
// and picture by their raster operations: a 1 x 1 bitmap of red CC, green
// 00, blue FF (and a brush of F0, FF, 00) over blue, worked out by hand,
// through each record that carries one.
TEST(MetafileTest, BitmapsAndPatternFillsTakeTheirRasterOperations) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kBlue = 0xFF0000, kSource = 0xFF00CC, kBrush = 0x00FFF0;  // red low
  enum TKind { kStretchedBitmap, kStretchedTransfer, kTransfer, kPattern };
  struct TCase {
    const char* name;
    uint32_t rop;
    TKind kind;
    uint32_t expected;  // red low
  };
  const std::vector<TCase> cases = {
      {"source copy", 0x00CC0020, kStretchedBitmap, 0xFF00CC},
      {"inverted source", 0x00330008, kStretchedBitmap, 0x00FF33},
      {"source and picture", 0x008800C6, kStretchedTransfer, 0xFF0000},
      {"source or picture", 0x00EE0086, kTransfer, 0xFF00CC},
      {"source exclusive or picture", 0x00660046, kStretchedBitmap, 0x0000CC},
      {"source and inverted picture", 0x00440328, kStretchedTransfer, 0x0000CC},
      {"neither source nor picture", 0x001100A6, kTransfer, 0x00FF33},
      {"brush and source", 0x00C000CA, kStretchedBitmap, 0x0000C0},
      {"inverted source or picture", 0x00BB0226, kStretchedTransfer, 0xFFFF33},
      {"brush or inverted source or picture", 0x00FB0A09, kTransfer, 0xFFFFF3},
      {"inverted picture", 0x00550009, kStretchedBitmap, 0x00FFFF},
      {"the picture kept", 0x00AA0029, kStretchedBitmap, kBlue},
      {"brush", 0x00F00021, kPattern, 0x00FFF0},
      {"brush exclusive or picture", 0x005A0049, kPattern, 0xFFFFF0},
      {"inverted picture, no bitmap", 0x00550009, kPattern, 0x00FFFF},
      {"black", 0x00000042, kPattern, 0x000000},
      {"white", 0x00FF0062, kStretchedTransfer, 0xFFFFFF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.NullPen();
    w.SolidBrush(kBlue);
    w.Rectangle(0, 0, 201, 201);
    w.SolidBrush(kBrush);
    switch (c.kind) {
      case kStretchedBitmap:
        w.StretchDib(50, 50, 100, 100, 1, {kSource}, c.rop);
        break;
      case kStretchedTransfer:
        w.DibStretchBlt(50, 50, 100, 100, 1, {kSource}, c.rop);
        break;
      case kTransfer:
        w.DibBitBlt(50, 50, 100, std::vector<uint32_t>(100 * 100, kSource), c.rop);
        break;
      case kPattern:
        w.PatBlt(50, 50, 100, 100, c.rop);
        break;
    }
    const TDrawn d = DrawWmf(w);
    EXPECT_EQ(d.At(100, 100), c.expected);
    EXPECT_EQ(d.At(52, 148), c.expected);
    EXPECT_EQ(d.At(40, 100), kBlue);
    EXPECT_EQ(d.At(160, 100), kBlue);
  }
  // A pattern fill has no source to read.
  TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.PatBlt(50, 50, 100, 100, 0x00CC0020);
  EXPECT_THROW(DrawWmf(w), EInvalidGraphic);
}

// Every one of the 256 operations, each on a cell of its own: with brush
// F0, source CC and picture AA in red, bit 4P + 2S + D of an operation is
// its result for those bits, so the red of a cell is its operation; in
// green (brush FF, source 00, picture FF) its bit 5, in blue (00, FF, 00)
// its bit 2. Pattern fills draw the 16 that read no source alike.
TEST(MetafileTest, EveryRasterOperationOfABitmapOrAPatternFill) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kPicture = 0x00FFAA, kSource = 0xFF00CC, kBrush = 0x00FFF0;  // red low
  auto expected = [](int op) {
    return uint32_t(op) | (op >> 5 & 1 ? 0xFF00u : 0u) | (op >> 2 & 1 ? 0xFF0000u : 0u);
  };
  auto usesSource = [](int op) { return ((op >> 2) ^ op) & 0x33; };
  for (const bool pattern : {false, true}) {
    SCOPED_TRACE(pattern ? "pattern fills" : "bitmaps");
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.NullPen();
    w.SolidBrush(kPicture);
    w.Rectangle(0, 0, 201, 201);
    w.SolidBrush(kBrush);
    for (int op = 0; op < 256; ++op) {
      const int16_t x = int16_t(op % 16 * 12), y = int16_t(op / 16 * 12);
      if (!pattern)
        w.StretchDib(x, y, 12, 12, 1, {kSource}, uint32_t(op) << 16);
      else if (!usesSource(op))
        w.PatBlt(x, y, 12, 12, uint32_t(op) << 16);
    }
    const TDrawn d = DrawWmf(w);
    for (int op = 0; op < 256; ++op) {
      if (pattern && usesSource(op)) continue;
      EXPECT_EQ(d.At(op % 16 * 12 + 6, op / 16 * 12 + 6), expected(op)) << "operation " << op;
    }
  }
}

// A pattern brush lies on the picture's pixels: its two columns alternate.
// And a picture with a transparent part, as such files draw it: a mask
// anded onto the picture (black where the picture shows, white elsewhere),
// then the picture (black where it does not show) or-ed over it.
TEST(MetafileTest, PatternsLieOnPixelsAndMasksLeaveThePictureShowing) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;  // red low
  TWmfWriter pattern;
  pattern.SetWindowExt(200, 200);
  pattern.PatternBrush(2, {kRed, kBlue});
  pattern.PatBlt(0, 0, 200, 200, 0x00F00021);
  const TDrawn p = DrawWmf(pattern);
  EXPECT_EQ(p.At(100, 100), kRed);
  EXPECT_EQ(p.At(101, 100), kBlue);
  EXPECT_EQ(p.At(102, 150), kRed);

  TWmfWriter masked;
  masked.SetWindowExt(200, 200);
  masked.NullPen();
  masked.SolidBrush(kBlue);
  masked.Rectangle(0, 0, 201, 201);
  // The left half of each shows the picture.
  masked.StretchDib(0, 0, 200, 200, 2, {0x000000, 0xFFFFFF}, 0x008800C6);
  masked.StretchDib(0, 0, 200, 200, 2, {kGreen, 0x000000}, 0x00EE0086);
  const TDrawn m = DrawWmf(masked);
  EXPECT_EQ(m.At(50, 100), kGreen);
  EXPECT_EQ(m.At(150, 100), kBlue);
}

// A pattern brush's bitmap is read once for all the figures it fills, and
// that reading is counted: a large pattern filling many small figures
// would otherwise be read, pixel by pixel, for each of them.
TEST(MetafileTest, APatternBrushIsReadOnceForTheFiguresItFills) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // red low
  constexpr int kSide = 256;
  auto file = [&](int figures) {
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.NullPen();
    w.PatternBrush(kSide, std::vector<uint32_t>(kSide * kSide, kRed));
    for (int i = 0; i < figures; ++i) w.Rectangle(0, 0, 4, 4);
    w.Rectangle(0, 0, 100, 201);
    // Another brush's figures take its own pattern.
    w.PatternBrush(2, {kBlue, kBlue, kBlue, kBlue});
    w.Rectangle(100, 0, 201, 201);
    return w;
  };
  const int64_t before = metafile::PixelsWorked();
  const TDrawn one = DrawWmf(file(1));
  const int64_t worked = metafile::PixelsWorked() - before;
  EXPECT_EQ(one.At(50, 100), kRed);
  EXPECT_EQ(one.At(150, 100), kBlue);
  EXPECT_GE(worked, kSide * kSide);
  // Each further figure costs what it covers, not the pattern's pixels
  // again.
  constexpr int kMore = 20;
  const int64_t middle = metafile::PixelsWorked();
  const TDrawn many = DrawWmf(file(1 + kMore));
  const int64_t more = metafile::PixelsWorked() - middle - worked;
  EXPECT_EQ(many.At(50, 100), kRed);
  EXPECT_EQ(many.At(150, 100), kBlue);
  EXPECT_LT(more, kMore * int64_t(kSide) * kSide / 2);
}

// Characters too small to see (or, in the older format, off the picture)
// and texts of one character each cost what drawing them does: metafiles of
// tens of thousands of them, each character with its advance, are refused at
// 400 x 400 with the bound's refusal, though their pixels would be far
// within it. The older format's interpreter goes no further than the
// record refused (the rest of its text comes to the player, which returns
// at once).
TEST(MetafileTest, TinyCharactersCountWhatDrawingThemCostsAndARefusalStopsThePlay) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"on the picture", TinyWmfText(6, 4000)},
      {"off the picture", TinyWmfText(6, 4000, kCraftedSide, 26000)},
      {"a text each", OneCharacterWmfTexts(8000)},
      {"enhanced, on the picture", CraftedBytes(TinyText(6, 4000))},
      {"enhanced, a text each", CraftedBytes(OneCharacterTexts(10000))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const int64_t after = metafile::RecordsAfterRefusal();
    std::string refusal;
    try {
      Draw(bytes, 400);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
    // It reports the record refused done.
    EXPECT_LE(metafile::RecordsAfterRefusal() - after, 1);
  }
  // A twentieth of them are drawn.
  for (const auto& bytes : {TinyWmfText(6, 200), CraftedBytes(TinyText(6, 200))}) {
    const TDrawn d = Draw(bytes, 400);
    int inked = 0;
    for (int x = 0; x < 20; ++x) inked += d.At(x, 0) != 0xFFFFFFu;
    EXPECT_GT(inked, 5);
  }
}

// Text that turns from font to font counts each font made, once it has
// turned through more fonts than are kept: 600 texts of a character in
// turn in 100 fonts of either player (in the older format of faces of their
// own, as its sizes fall on fewer pixel sizes than are kept) are refused at
// 400 x 400, in 2 fonts drawn.
TEST(MetafileTest, EachFontMadeCounts) {
  EnsureWidgetApplication();
  using namespace platform::testing;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  auto enhanced = [](int fonts) {
    TEmfWriter w = TinyText(0, 0);
    for (int i = 0; i < fonts; ++i) w.Font(20 + 25 * i, u"DejaVu Sans");
    // Handle 1 is the writer's own font.
    for (int i = 0; i < 600; ++i) {
      w.Select(uint32_t(2 + i % fonts));
      w.SmallTextOut(i % 300 * 80, 12000 + i / 300 * 40, 0x300, {}, u"a");
    }
    return CraftedBytes(w);
  };
  for (const auto& [name, many, two] : {std::tuple{"enhanced", enhanced(100), enhanced(2)},
                                        std::tuple{"older", OneCharacterWmfTexts(600, 100, true),
                                                   OneCharacterWmfTexts(600, 2, true)}}) {
    SCOPED_TRACE(name);
    std::string refusal;
    try {
      Draw(many, 400);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, metafile::kTooMuchWork);
    EXPECT_NO_THROW(Draw(two, 400));
  }
}

// A character alone is drawn in glyphs laid out once for its font: it
// looks as the painter draws it with a space after it, in an installed face
// and in a face that is not, plain and bold, italic and slanted; a soft
// hyphen alone not at all.
TEST(MetafileTest, ACharacterAloneLooksAsThePainterDrawsIt) {
  EnsureWidgetApplication();
  using platform::testing::TWmfWriter;
  for (const char* face : {"DejaVu Serif", "No Such Face"}) {
    for (const bool styled : {false, true}) {
      for (const char c : {'Q', 'g', '\xE9', '\xAD'}) {
        SCOPED_TRACE(::testing::Message()
                     << face << (styled ? " styled " : " ") << int(uint8_t(c)));
        auto drawn = [&](const std::string& text) {
          TWmfWriter w;
          w.SetWindowExt(200, 200);
          w.TextColor(0x993300);
          // Height, width, slant (tenths of a degree), orientation, weight,
          // italic; the rest 0; the face.
          std::vector<uint8_t> font;
          for (int v : {-37, 0, styled ? 300 : 0, 0, styled ? 700 : 400})
            font.insert(font.end(), {uint8_t(v), uint8_t(v >> 8)});
          font.push_back(styled);
          font.resize(18, 0);
          font.insert(font.end(), face, face + std::strlen(face));
          font.resize(18 + 32, 0);
          w.Raw(0x02FB, font);
          w.SelectObject(0);
          w.TextOut(60, 100, text);
          std::vector<uint8_t> bytes = w.Bytes(96, 0, 0, 200, 200);
          bytes[22 + 10] = 1;  // the font's place in the table of objects
          return Draw(bytes, 200).image;
        };
        const QImage alone = drawn(std::string(1, c)), spaced = drawn(std::string(1, c) + ' ');
        EXPECT_TRUE(alone == spaced);
        int inked = 0;
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 200; ++x) inked += alone.pixel(x, y) != qRgb(255, 255, 255);
        if (c == '\xAD')
          EXPECT_EQ(inked, 0);
        else
          EXPECT_GT(inked, 20);
      }
    }
  }
}

// The interpreter places text by its width as it is drawn: four characters
// aligned at their centre lie about the point they are given, as they lie
// from the point 58 pixels to the left when aligned at their left end.
TEST(MetafileTest, TextIsPlacedByItsWidthAsDrawn) {
  EnsureWidgetApplication();
  using platform::testing::TWmfWriter;
  if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
    GTEST_SKIP() << "DejaVu Sans (fonts-dejavu-core, which fontconfig installs) is missing";
  // Each character is some 30 pixels wide.
  for (const auto& [align, x] : {std::pair{6, 100}, std::pair{0, 42}}) {
    SCOPED_TRACE(align);
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.TextColor(0x000000);
    w.Font(-40, "DejaVu Sans");
    w.TextAlign(int16_t(align));
    w.TextOut(int16_t(x), 100, "HHHH");
    const TDrawn d = Draw(w.Bytes(96, 0, 0, 200, 200), 200);
    int first = 200, last = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x)
        if (d.At(x, y) != 0xFFFFFFu) first = std::min(first, x), last = std::max(last, x);
    EXPECT_NEAR(first, 100 - 58 + 3, 4);
    EXPECT_NEAR(last, 100 + 58 - 3, 4);
  }
}

// A bitmap a player cannot read refuses the drawing, which would show
// without it: in the older format, a run-length coded bitmap with the whole
// of its colour table (which its interpreter reads none of), in each record
// that carries a bitmap; in an enhanced metafile, a bitmap of 7 bits a
// pixel.
TEST(MetafileTest, BitmapsThePlayersCannotReadRefuseTheDrawing) {
  using platform::testing::TEmfWriter;
  using platform::testing::TWmfWriter;
  auto header = [](int depth, uint32_t compression, uint32_t size, uint32_t colours) {
    std::vector<uint8_t> b;
    for (uint32_t v :
         {40u, 2u, 2u, 1u | uint32_t(depth) << 16, compression, size, 0u, 0u, colours, 0u})
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
  };
  // 2 x 2 pixels of colour 0 of 256, all red: two of it in each row, then
  // the end.
  std::vector<uint8_t> coded = header(8, 1, 8, 0);
  for (int i = 0; i < 256; ++i) coded.insert(coded.end(), {0, 0, 255, 0});
  coded.insert(coded.end(), {2, 0, 0, 0, 2, 0, 0, 1});
  const std::vector<std::pair<const char*, std::function<void(TWmfWriter&)>>> records = {
      {"stretched bitmap",
       [&](TWmfWriter& w) { w.StretchDib(50, 50, 100, 100, 2, 2, coded, 0x00CC0020); }},
      {"stretched transfer",
       [&](TWmfWriter& w) { w.DibStretchBlt(50, 50, 100, 100, 2, 2, coded, 0x00CC0020); }},
      {"transfer", [&](TWmfWriter& w) { w.DibBitBlt(50, 50, 2, 2, coded, 0x00CC0020); }},
      {"pattern brush",
       [&](TWmfWriter& w) {
         w.PatternBrush(coded);
         w.PatBlt(50, 50, 100, 100, 0x00F00021);
       }},
  };
  for (const auto& [name, record] : records) {
    SCOPED_TRACE(name);
    TWmfWriter w;
    w.SetWindowExt(200, 200);
    w.NullPen();
    w.SolidBrush(0xFF0000);
    w.Rectangle(0, 0, 201, 201);
    record(w);
    std::string refusal;
    try {
      DrawWmf(w);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, metafile::kUnreadableBitmap);
  }
  std::vector<uint8_t> seven = header(7, 0, 8, 0);
  seven.resize(seven.size() + 8, 0);
  TEmfWriter e;
  e.Raw(81, {0, 0, 0, 0, 50, 50, 0, 0, 2, 2, 80, 40, 120, 8, 0, 0x00CC0020u, 100, 100}, seven);
  std::string refusal;
  try {
    DrawEnhanced(e);
  } catch (const EInvalidGraphic& ex) {
    refusal = ex.what();
  }
  EXPECT_EQ(refusal, metafile::kUnreadableBitmap);
}

// A metafile keeping thousands of objects through thousands of records is
// refused as it is read: the interpreter's bookkeeping of each record grows
// with the objects kept. Made and deleted at once, they are read.
TEST(MetafileTest, ObjectsKeptThroughManyRecordsAreRefused) {
  using platform::testing::KeptObjectsWmf;
  const std::vector<uint8_t> kept = KeptObjectsWmf(3000, 3000),
                             deleted = KeptObjectsWmf(3000, 3000, false);
  TMetafile m;
  TReadOnlyMemoryStream in(kept.data(), int64_t(kept.size()));
  std::string refusal;
  try {
    m.LoadFromStream(in);
  } catch (const EInvalidGraphic& e) {
    refusal = e.what();
  }
  EXPECT_EQ(refusal, "Metafile keeps too many objects through its records to be played");
  TReadOnlyMemoryStream again(deleted.data(), int64_t(deleted.size()));
  EXPECT_NO_THROW(m.LoadFromStream(again));
}

namespace {

// A chart as a plotting program draws one, 640 x 480 pixels: a dotted grid
// of 2,500 dashes of a pixel, each a move and a line, and three curves of
// 100 points, in either format.
std::vector<uint8_t> DottedChart(bool enhanced) {
  platform::testing::TEmfWriter emf;
  platform::testing::TWmfWriter wmf;
  wmf.SetWindowExt(640, 480);
  emf.Pen(0xA0A0A0, 1);
  wmf.SolidPen(0xA0A0A0, 1);
  auto dash = [&](int32_t x, int32_t y, int32_t dx, int32_t dy) {
    emf.MoveTo(x, y), emf.LineTo(x + dx, y + dy);
    wmf.Record(0x0214, {int16_t(y), int16_t(x)});
    wmf.Record(0x0213, {int16_t(y + dy), int16_t(x + dx)});
  };
  for (int line = 0; line < 10; ++line)
    for (int i = 0; i < 125; ++i) {
      dash(40 + i * 5, 40 + line * 44, 1, 0);
      dash(40 + line * 64, 40 + i * 4, 0, 1);
    }
  emf.Pen(0x0000FF, 2);
  wmf.SolidPen(0x0000FF, 2);
  for (int curve = 0; curve < 3; ++curve) {
    std::vector<std::pair<int16_t, int16_t>> points;
    for (int i = 0; i < 100; ++i)
      points.emplace_back(int16_t(40 + i * 6), int16_t(240 + 180 * std::sin(i * 0.1 + curve)));
    emf.Polyline16(points);
    wmf.Polyline(points);
  }
  // 640 x 480 pixels: the enhanced writer's device has 4 pixels a
  // millimetre, the older format's window 96 units an inch.
  return enhanced ? emf.Bytes(16000, 12000) : wmf.Bytes(96, 0, 0, 640, 480);
}

}  // namespace

// A chart of thousands of small records is drawn at its own size and as
// thumbnails down to 32 pixels wide, in either player: a dash is priced by
// the pixels along it and its ends, and the records' own costs by the room
// the file's bytes give, whatever the picture's size.
TEST(MetafileTest, AChartOfThousandsOfSmallRecordsIsDrawnAtEverySize) {
  for (const bool enhanced : {true, false}) {
    const std::vector<uint8_t> bytes = DottedChart(enhanced);
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    for (const int wide : {m.Width(), 640, 256, 100, 32}) {
      SCOPED_TRACE(::testing::Message() << (enhanced ? "enhanced " : "older ") << wide);
      QImage image;
      EXPECT_NO_THROW(m.Draw(wide, wide * 3 / 4, clWhite, image));
      if (wide != 640) continue;
      EXPECT_NE(image.pixel(40, 40), qRgb(255, 255, 255));                    // a dash
      EXPECT_EQ(image.pixel(42, 42), qRgb(255, 255, 255));                    // between them
      EXPECT_EQ(qRed(image.pixel(40, int(240 + 180 * std::sin(1.0)))), 255);  // a curve
    }
  }
}

// A drawing of 528 long lines a pixel wide, each exclusive-ored over the
// picture, 654 x 654 pixels with a mapping that scales 2193 units to 657
// pixels, as an office suite draws a moire: drawn at its own size and at
// every size down to a thumbnail, its lines counted by the pixels they
// step along.
TEST(MetafileTest, AnExclusiveOrDrawingOfLongLinesIsDrawnAtEverySize) {
  platform::testing::TEmfWriter w;
  w.SetMapMode(8);
  w.SetWindowExt(2193, 2193);
  w.SetViewportExt(657, 657);
  w.Pen(0xFFFFFF, 1);
  w.SetRop2(7);  // exclusive or
  for (int i = 0; i < 264; ++i) {
    const int32_t at = i * 2193 / 264;
    w.MoveTo(0, at);
    w.LineTo(2193, 2193 - at);
    w.MoveTo(at, 0);
    w.LineTo(2193 - at, 2193);
  }
  // 654 pixels at 96 an inch, in hundredths of a millimetre.
  const std::vector<uint8_t> bytes = w.Bytes(17304, 17304);
  TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
  TMetafile m;
  m.LoadFromStream(in);
  ASSERT_EQ(m.Width(), 654);
  for (const int wide : {654, 600, 400, 256, 200, 100, 64, 32}) {
    SCOPED_TRACE(wide);
    QImage image;
    ASSERT_NO_THROW(m.Draw(wide, wide, clWhite, image));
    int64_t drawn = 0;
    for (int y = 0; y < wide; ++y)
      for (int x = 0; x < wide; ++x) drawn += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(drawn, int64_t(wide) * wide / 20);
  }
}

// The clip records of a metafile: the clip cut to a rectangle and squares
// taken out of it, then a rectangle drawn through it, which paints around
// the squares (the pixels whose centres they hold left as they were). The
// interpreter works the clip out anew for each record, walking all its
// rectangles; 6,000 such records (84 KB), whose clip would come to
// thousands of rectangles, are refused as the file is read, by what they
// can cost it at most, before it plays any of them.
TEST(MetafileTest, ClipRecordsOfAMetafileAreDrawnAndBoundedByWhatTheyCost) {
  using platform::testing::ClipRecordsWmf;
  using platform::testing::ClipSquare;
  constexpr int kCount = 20, kSide = 600;
  const TDrawn d = Draw(ClipRecordsWmf(kCount, kSide), kSide);
  const auto pixel = [](int units) { return units * kSide / 6000; };
  for (const int i : {0, 7, kCount - 1}) {
    SCOPED_TRACE(i);
    const auto [left, top, square] = ClipSquare(i, kCount);
    EXPECT_EQ(d.At(pixel(left + square / 2), pixel(top + square / 2)), 0xFFFFFFu);
    EXPECT_EQ(d.At(pixel(left + square * 3 / 2), pixel(top + square * 3 / 2)), 0x0000FFu);
  }
  const std::vector<uint8_t> many = ClipRecordsWmf(3000, 6002);
  EXPECT_LE(many.size(), 85000u);
  TReadOnlyMemoryStream in(many.data(), int64_t(many.size()));
  TMetafile m;
  EXPECT_THROW(m.LoadFromStream(in), EInvalidGraphic);
}

// A chart's markers written as thousands of polygon sets of one triangle
// are drawn as the same triangles written as polygons, at its own size and
// as a thumbnail; a set of a square with a square inside it leaves the
// inner one empty, by the alternate fill.
TEST(MetafileTest, PolygonSetsAreDrawnAsTheirPolygons) {
  using platform::testing::PolyPolygonWmfRecords;
  for (const int size : {1000, 100}) {
    SCOPED_TRACE(size);
    const TDrawn sets = Draw(PolyPolygonWmfRecords(16000, 1000), size);
    const TDrawn polygons = Draw(PolyPolygonWmfRecords(16000, 1000, true), size);
    EXPECT_EQ(sets.image, polygons.image);
    EXPECT_EQ(sets.At(0, 0), 0u);  // the first triangle's corner
  }
  platform::testing::TWmfWriter w;
  w.NullPen();
  w.SolidBrush(0x0000FF);
  w.Record(0x0538,
           {2, 4, 4, 20, 20, 180, 20, 180, 180, 20, 180, 60, 60, 140, 60, 140, 140, 60, 140});
  const TDrawn d = DrawWmf(w);
  EXPECT_EQ(d.At(40, 40), 0x0000FFu);
  EXPECT_EQ(d.At(100, 100), 0xFFFFFFu);
  // Without a frame, a set reaches as far as its polygons (and half its
  // pen past them); one with a polygon of two points draws nothing and
  // reaches nowhere.
  const auto natural = [](uint16_t function, std::initializer_list<int16_t> params) {
    platform::testing::TWmfWriter w;
    w.SolidPen(0x000000, 40);
    w.Record(0x0324, {3, 0, 0, 100, 0, 0, 100});
    if (params.size() > 0) w.Record(function, params);
    const std::vector<uint8_t> bytes = w.Bytes();
    TReadOnlyMemoryStream in(bytes.data(), int64_t(bytes.size()));
    TMetafile m;
    m.LoadFromStream(in);
    return std::pair{m.Width(), m.Height()};
  };
  EXPECT_EQ(natural(0x0538, {1, 3, 500, 300, 600, 300, 500, 400}),
            natural(0x0324, {3, 500, 300, 600, 300, 500, 400}));
  EXPECT_EQ(natural(0x0538, {2, 3, 2, 500, 300, 600, 300, 500, 400, 700, 500, 800, 500}),
            natural(0x0324, {}));
}

// What a line costs follows what it draws, at any size: a line of a pixel
// the pixels it steps along (a line along a row or a column the rows of
// the band it covers), a wide one the rows and pixels of its outline, and
// the record's own cost; never its box.
TEST(MetafileTest, ALinesPriceFollowsItsLengthAndItsPen) {
  using platform::testing::TEmfWriter;
  struct TCase {
    const char* name;
    int32_t width;  // of the pen, in pixels
    std::vector<std::pair<int16_t, int16_t>> points;
    int64_t least, most;
  };
  const int64_t record = metafile::kRecordWork;
  const std::vector<TCase> cases = {
      {"dash of a pixel", 1, {{100, 100}, {101, 100}}, record, record + 2048},
      {"horizontal line", 1, {{50, 100}, {350, 100}}, record + 300, record + 2048 + 2 * 400},
      {"vertical line", 1, {{100, 50}, {100, 350}}, record + 300, record + 2048 + 302 * 64},
      {"slanted line", 1, {{50, 50}, {350, 150}}, record + 300, record + 2048 + 302 * 64},
      {"wide line",
       20,
       {{50, 100}, {350, 100}},
       record + 300 * 20,
       record + 2048 + 22 * (300 + 512)},
      // A square's outline: its four sides stepped along, whatever its box.
      {"square",
       1,
       {{100, 100}, {300, 100}, {300, 300}, {100, 300}, {100, 100}},
       record + 800,
       record + 2048 + 804 * 64},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEmfWriter w;
    w.Pen(0xFF0000, c.width, 0x2000);  // mitred
    w.Raw(58, {10});                   // up to 10 widths
    w.Polyline16(c.points);
    const int64_t before = metafile::PixelsWorked();
    // 400 x 400 pixels, one a unit.
    Draw(w.Bytes(10000, 10000), 400);
    const int64_t worked = metafile::PixelsWorked() - before;
    EXPECT_GE(worked, c.least);
    EXPECT_LE(worked, c.most);
  }
}

// Each record drawn costs its own work besides the pixels it can cover: a
// thousand records that fall off the picture count a thousand times that,
// in either player, whatever they draw; a thousand pixels on it, their rows
// besides.
TEST(MetafileTest, EachRecordDrawnCostsItsOwnWork) {
  using platform::testing::TEmfWriter;
  using platform::testing::TWmfWriter;
  constexpr int kRecords = 1000;
  struct TCase {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    int64_t each = metafile::kRecordWork;
  };
  auto enhanced = [](std::function<void(TEmfWriter&)> once) {
    return [once] {
      TEmfWriter w;
      w.Brush(0x0000FF);
      for (int i = 0; i < kRecords; ++i) once(w);
      return w.Bytes(5000, 5000);
    };
  };
  auto older = [](std::function<void(TWmfWriter&)> once) {
    return [once] {
      TWmfWriter w;
      w.SetWindowExt(200, 200);
      w.SolidBrush(0x0000FF);
      for (int i = 0; i < kRecords; ++i) once(w);
      return w.Bytes(96, 0, 0, 200, 200);
    };
  };
  const std::vector<TCase> cases = {
      {"rectangle", enhanced([](TEmfWriter& w) { w.Rectangle(-500, -500, -400, -400); })},
      {"pixel", enhanced([](TEmfWriter& w) {
         w.Raw(15, {uint32_t(-500), uint32_t(-500), 0});
       })},
      {"flood fill", enhanced([](TEmfWriter& w) { w.FloodFill(-500, -500, 0, 0); })},
      {"shaded rectangle", enhanced([](TEmfWriter& w) {
         w.Raw(118, {0, 0, 0, 0, 2, 1, 0, uint32_t(-500), uint32_t(-500), 0, 0, uint32_t(-400),
                     uint32_t(-400), 0, 0, 0, 1});
       })},
      {"transfer",
       enhanced([](TEmfWriter& w) { w.BitBlt(-500, -500, 10, 10, 0x00CC0020u, 1, 1, {0xFF}); })},
      {"blended bitmap",
       enhanced([](TEmfWriter& w) { w.AlphaBlend(-500, -500, 10, 10, 0xFF0000FFu); })},
      {"rectangle of a metafile",
       older([](TWmfWriter& w) { w.Rectangle(-500, -500, -400, -400); })},
      {"flood fill of a metafile", older([](TWmfWriter& w) { w.ExtFloodFill(-500, -500, 0, 1); })},
      {"pattern fill of a metafile",
       older([](TWmfWriter& w) { w.PatBlt(-500, -500, 10, 10, 0x00F00021); })},
      {"pixel of a metafile", older([](TWmfWriter& w) {
         w.Record(0x041F, {0xFF, 0, 100, 100});
       }),
       metafile::kRecordWork + metafile::kPaintedRowWork},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.bytes();
    const int64_t before = metafile::PixelsWorked();
    Draw(bytes, 200);
    EXPECT_GE(metafile::PixelsWorked() - before, kRecords * c.each);
  }
}

// A metafile may delete a brush that the device context holds, or a state
// of it saved holds, and make a pen in its place of the table, as an office
// suite's drawings do: drawing goes on with the brush, as the system draws,
// whatever was made in its place (a pen drawing nothing, whose numbers
// would make a brush of a pattern of no pixels).
TEST(MetafileTest, ADeletedObjectAStateHoldsIsDrawnWithUntilLetGo) {
  using platform::testing::TWmfWriter;
  constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // red low
  TWmfWriter w;
  w.SetWindowExt(200, 200);
  w.NullPen();           // place 0
  w.SolidBrush(kRed);    // place 1
  w.Record(0x001E, {});  // saved, holding the red brush
  w.SolidBrush(kBlue);   // place 2
  w.DeleteObject(1);
  w.Record(0x02FA, {5, 0, 0, 0, 0});  // in the red brush's place
  // Deleted while it is drawn with, and a pen made in its place.
  w.DeleteObject(2);
  w.Record(0x02FA, {5, 0, 0, 0, 0});
  w.Rectangle(100, 0, 201, 201);
  w.Record(0x0127, {-1});  // the red brush again
  w.Rectangle(0, 0, 100, 201);
  // Once no state holds the brushes, their places take new objects.
  w.SolidBrush(kBlue);
  w.Rectangle(0, 150, 201, 201);
  const TDrawn d = DrawWmf(w);
  EXPECT_EQ(d.At(50, 100), kRed);
  EXPECT_EQ(d.At(150, 100), kBlue);
  EXPECT_EQ(d.At(100, 175), kBlue);
}

namespace {

// A picture of Width x Height pixels of one colour (of one index, for a
// picture of a bit a pixel) as a JPEG file of high quality or a PNG file
// packed tightly.
std::vector<uint8_t> PictureFileOf(const char* format, int width, int height, QRgb colour,
                                   QImage::Format depth = QImage::Format_RGB32) {
  QImage plain(width, height, depth);
  plain.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(plain.save(&buffer, format, std::string(format) == "PNG" ? 0 : 95));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Sets a reader of such files for the test, over the toolkit's own (the
// imaging library's are tested with it), and counts the pictures decoded.
class TTestPictureReader {
 public:
  TTestPictureReader() {
    SetMetafilePictureReader([this](TMetafilePicture kind, const uint8_t* data, size_t size,
                                    const std::function<void(int, int)>& accept) {
      QImageReader reader;
      QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
      QBuffer buffer(&bytes);
      reader.setDevice(&buffer);
      reader.setFormat(kind == TMetafilePicture::Jpeg ? "jpeg" : "png");
      const QSize s = reader.size();
      accept(s.width(), s.height());
      ++decoded;
      return reader.read();
    });
  }
  ~TTestPictureReader() { SetMetafilePictureReader(nullptr); }
  int decoded = 0;
};

}  // namespace

// A bitmap held as a JPEG or PNG file is read by the reader set for such
// files, and drawn; without one, or when the file is not of the size its
// header gives, the drawing is refused. Its pixels are counted before they
// are decoded: as many as the largest bitmap has are drawn at any size, a
// second such picture is refused without being decoded.
TEST(MetafileTest, JpegAndPngBitmapsAreReadByTheReaderSetAndCounted) {
  using platform::testing::TEmfWriter;
  constexpr QRgb kGreen = 0x00C000;
  auto drawing = [](const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& files, int w,
                    int h) {
    TEmfWriter e;
    for (size_t i = 0; i < files.size(); ++i)
      e.StretchPictureFile(int32_t(i) * 20, 0, 20, 200, w, h, files[i].first, files[i].second);
    return e.Bytes(5000, 5000);
  };
  const std::vector<uint8_t> jpeg = PictureFileOf("JPEG", 40, 30, kGreen);
  const std::vector<uint8_t> png = PictureFileOf("PNG", 40, 30, kGreen);
  const std::vector<uint8_t> both = drawing({{4, jpeg}, {5, png}}, 40, 30);
  {
    std::string refusal;
    try {
      Draw(both, 200);
    } catch (const EInvalidGraphic& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find("no reader"), std::string::npos) << refusal;
  }
  TTestPictureReader reader;
  const TDrawn d = Draw(both, 200);
  for (const int x : {10, 30}) {
    const QRgb p = d.image.pixel(x, 100);
    EXPECT_LT(qRed(p), 30);
    EXPECT_GT(qGreen(p), 170);
    EXPECT_LT(qBlue(p), 30);
  }
  EXPECT_EQ(reader.decoded, 2);
  EXPECT_THROW(Draw(drawing({{5, png}}, 40, 31), 200), EInvalidGraphic);
  // Of a bit a pixel, as no pixel of it is looked at: made and decoded at
  // 32 bits, a picture this large took seconds each time.
  const std::vector<uint8_t> largest = PictureFileOf("PNG", 4096, 4096, 1, QImage::Format_Mono);
  reader.decoded = 0;
  Draw(drawing({{5, largest}}, 4096, 4096), 32);
  EXPECT_EQ(reader.decoded, 1);
  reader.decoded = 0;
  std::string refusal;
  try {
    Draw(drawing({{5, largest}, {5, largest}}, 4096, 4096), 32);
  } catch (const EInvalidGraphic& e) {
    refusal = e.what();
  }
  EXPECT_EQ(refusal, metafile::kTooMuchWork);
  EXPECT_EQ(reader.decoded, 1);
}

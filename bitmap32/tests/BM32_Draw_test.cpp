/*
 * Checks drawing on a bitmap: fills, spans, frames, interpolated reads and lines, together with
 * the change areas they report. Simple shapes are checked by counting pixels of one colour. Lines
 * are compared over random end points and clip rectangles with slow reference versions that walk
 * the whole line and clip pixel by pixel. Blended expectations are computed through the same
 * selected routines as the drawing, so they hold for whichever variant is active.
 */
#include "bitmap32/BM32_Draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Blend.h"

namespace bm32 {
namespace {

// Records what a bitmap reports. The handlers capture this object's address, so it must not move
// or be destroyed while the bitmap may still report.
struct AreaLog {
  std::vector<std::pair<TRect, uint32_t>> areas;
  int changes = 0;
  void Attach(TBitmap32& b) {
    b.OnAreaChanged = [this](TObject*, const TRect& r, uint32_t i) { areas.push_back({r, i}); };
    b.OnChange = [this](TObject*) { ++changes; };
  }
};

// Counts over the whole bitmap whatever the clip rectangle, so pixels drawn outside the clip are
// noticed too.
int CountColor(const TBitmap32& b, TColor32 c) {
  int n = 0;
  for (int i = 0; i < b.Width() * b.Height(); ++i) n += b.Bits()[i] == c;
  return n;
}

TEST(Gamma, TableValues) {
  EXPECT_EQ(GammaTable[0], 0);
  EXPECT_EQ(GammaTable[255], 255);
  // Above the identity, so middling coverage is drawn stronger than a linear weight would make it.
  EXPECT_EQ(GammaTable[128], 157);
}

TEST(Draw, ClearAndFillAlpha) {
  TBitmap32 e;
  AreaLog elog;
  elog.Attach(e);
  e.Clear(0xFFFFFFFF);
  EXPECT_TRUE(elog.areas.empty());  // empty bitmap: not even a notification
  EXPECT_EQ(elog.changes, 0);

  TBitmap32 b;
  b.SetSize(4, 4);
  // Clear respects the clip rectangle, so the zeroing has to come before SetClipRect.
  b.Clear(0);
  b.SetClipRect({1, 1, 3, 3});
  AreaLog log;
  log.Attach(b);
  b.Clear(0xFF112233);
  EXPECT_EQ(CountColor(b, 0xFF112233), 4);
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), 0xFF112233u);
  // One Clear reports the clipped area and then the whole bitmap, although 12 of the 16 pixels
  // kept their value.
  ASSERT_EQ(log.areas.size(), 2u);
  EXPECT_EQ(log.areas[0].first, (TRect{1, 1, 3, 3}));
  EXPECT_EQ(log.areas[1].first, (TRect{0, 0, 4, 4}));

  b.FillAlpha(0x40);  // colour channels untouched, clip ignored
  EXPECT_EQ(b.GetPixelUnchecked(0, 0), 0x40000000u);
  EXPECT_EQ(b.GetPixelUnchecked(2, 2), 0x40112233u);
  b.MakeOpaque();
  EXPECT_EQ(b.GetPixelUnchecked(0, 0), 0xFF000000u);
}

TEST(Draw, SpansAndRects) {
  TBitmap32 b;
  b.SetSize(8, 3);
  b.Clear(0);
  AreaLog log;
  log.Attach(b);
  // The ends come reversed and outside the bitmap. They are ordered and clipped to columns 0 to 7,
  // both inclusive, which makes 8 pixels.
  b.HorzLineClipped(10, 0, -3, 0xFFFFFFFF);
  EXPECT_EQ(CountColor(b, 0xFFFFFFFF), 8);
  ASSERT_EQ(log.areas.size(), 1u);
  EXPECT_EQ(log.areas[0].first, (TRect{0, 0, 7, 1}));  // ends at X2, not X2 + 1
  EXPECT_EQ(log.areas[0].second, AreaInfoRect);

  log.areas.clear();
  // Right lies left of Left, so nothing is filled, yet the rectangle is still reported once with
  // its corners as given.
  b.FillRectClipped(5, 5, 2, 9, 0xFF00FF00);
  EXPECT_EQ(CountColor(b, 0xFF00FF00), 0);
  ASSERT_EQ(log.areas.size(), 1u);
  EXPECT_EQ(log.areas[0].first, (TRect{5, 5, 2, 9}));

  log.areas.clear();
  // Columns 0 to 2 and rows 1 to 2 remain after clipping: 3 * 2 = 6 pixels.
  b.FillRectClipped(-2, 1, 3, 10, 0xFF00FF00);
  EXPECT_EQ(CountColor(b, 0xFF00FF00), 6);
  ASSERT_EQ(log.areas.size(), 2u);  // filled: reported twice
  EXPECT_EQ(log.areas[1].first, (TRect{0, 1, 3, 3}));

  b.VertLineClipped(7, -4, 40, 0xFF0000FF);
  EXPECT_EQ(CountColor(b, 0xFF0000FF), 3);
  b.HorzLineClipped(0, 3, 7, 0xFF0000FF);  // row outside: nothing
  EXPECT_EQ(CountColor(b, 0xFF0000FF), 3);
}

TEST(Draw, FramesDrawEachPixelOnce) {
  // Right and Bottom are exclusive. A 3 x 3 frame leaves its centre, so 8 pixels; the one from -3
  // to 3 shows column 2 and row 2, which share a corner: 3 + 3 - 1 = 5. One-pixel-wide frames are
  // where opposite sides could coincide and blend twice.
  struct Case {
    TRect r;
    int pixels;
  } cases[] = {{{0, 0, 1, 1}, 1}, {{0, 0, 2, 2}, 4},   {{0, 0, 3, 3}, 8}, {{1, 1, 5, 2}, 4},
               {{1, 1, 2, 5}, 4}, {{-3, -3, 3, 3}, 5}, {{2, 2, 2, 5}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.r.Left << "," << c.r.Top << "," << c.r.Right << "," << c.r.Bottom);
    TBitmap32 b;
    b.SetSize(6, 6);
    b.Clear(0xFF000000);
    // Half-transparent white: a pixel blended twice comes out brighter.
    b.FrameRectBlendedClippedRect(c.r, 0x80FFFFFF);
    const TColor32 once = BlendColors(0x80FFFFFF, 0xFF000000);
    EXPECT_EQ(CountColor(b, once), c.pixels);
    // Background and once-blended pixels must add up to all 36, so no third colour can exist.
    EXPECT_EQ(CountColor(b, 0xFF000000) + c.pixels, 36);
  }
}

TEST(Draw, MeasuringTouchesNoPixel) {
  TBitmap32 b;
  b.SetSize(5, 5);
  b.Clear(0);
  AreaLog log;
  log.Attach(b);
  std::vector<TRect> measured;
  // While measuring, areas go to this handler and OnChange stays silent. The handler refers to the
  // local vector, which must live until EndMeasuring.
  b.BeginMeasuring([&](TObject*, const TRect& r, uint32_t) { measured.push_back(r); });
  b.FillRectClipped(1, 1, 3, 3, 0xFFFFFFFF);
  b.HorzLineClipped(0, 0, 4, 0xFFFFFFFF);
  b.LineBlendedClipped(0, 0, 4, 3, 0xFFFFFFFF);
  b.LineAAClipped(0, 0, 4, 1, 0xFFFFFFFF);
  b.Clear(0xFFFFFFFF);
  b.EndMeasuring();
  EXPECT_EQ(CountColor(b, 0), 25);
  // Five drawing calls give five reports, the line with its end points as passed.
  EXPECT_EQ(measured.size(), 5u);
  EXPECT_EQ(measured[2], (TRect{0, 0, 4, 3}));
  EXPECT_EQ(log.changes, 0);
}

TEST(Draw, AntiAliasedPixels) {
  TBitmap32 b;
  b.SetSize(4, 4);
  b.Clear(0xFF000000);
  // Coordinates are in 1/256 pixel. At -128 the dot straddles columns -1 and 0, while 256 is
  // exactly row 1, so the weight is (157 * 255 * 255) >> 16 = 155.
  b.SetPixelAAClipped(-128, 256, 0xFFFFFFFF);  // only column 0, horizontal factor 157
  EXPECT_EQ(b.GetPixelUnchecked(0, 1),
            CombineColors(0xFFFFFFFF, 0xFF000000, (157 * 255 * 255) >> 16));
  EXPECT_EQ(b.GetPixelUnchecked(1, 1), 0xFF000000u);
  b.Clear(0xFF000000);
  b.SetPixelAAClipped(-256, 256, 0xFFFFFFFF);  // factor GammaTable[0]: nothing visible
  EXPECT_EQ(CountColor(b, 0xFF000000), 16);
  b.SetPixelAAClipped(-257, 256, 0xFFFFFFFF);
  EXPECT_EQ(CountColor(b, 0xFF000000), 16);
  // A whole-pixel position puts (255 * 255 * 255) shr 16 on one pixel.
  b.SetPixelAA(2 * 256, 1 * 256, 0xFFFFFFFF);
  // The product shifts down to 253, so even a dot exactly on a pixel is not quite opaque.
  EXPECT_EQ(b.GetPixelUnchecked(2, 1), CombineColors(0xFFFFFFFF, 0xFF000000, 253));
  EXPECT_EQ(b.GetPixelUnchecked(3, 1), 0xFF000000u);
}

TEST(Draw, InterpolatedAndWrappedReads) {
  TBitmap32 b;
  b.SetSize(3, 2);
  const TColor32 px[] = {0xFF000000, 0xFF808080, 0xFFFFFFFF, 0xFF102030, 0xFF405060, 0xFF708090};
  std::copy(std::begin(px), std::end(px), b.Bits());
  b.SetOuterColor(0x12345678);
  EXPECT_EQ(b.GetPixelBilinearClipped(256 * 2, 0), 0xFFFFFFFFu);
  // Column 2 is the last, and a position 1/256 beyond it already yields the outer colour, as does
  // -1.
  EXPECT_EQ(b.GetPixelBilinearClipped(256 * 2 + 1, 0), 0x12345678u);
  EXPECT_EQ(b.GetPixelBilinearClipped(-1, 0), 0x12345678u);
  EXPECT_EQ(b.GetPixelBilinearClipped(0, 0), 0xFF000000u);
  EXPECT_EQ(b.GetPixelBilinearFloat(1.0f, 1.0f), 0xFF405060u);
  EXPECT_EQ(b.GetPixelBilinearFixedClipped(0x10000, 0x10000), 0xFF405060u);
  // The largest coordinates must end as the outer colour and not overflow into a valid position.
  EXPECT_EQ(b.GetPixelBilinearFixedClipped(INT32_MAX, INT32_MAX), 0x12345678u);
  b.SetWrapMode(wmMirror);
  EXPECT_EQ(b.GetPixelWrapped(-1, 0), px[0]);
  b.SetWrapMode(wmRepeat);
  EXPECT_EQ(b.GetPixelWrapped(-1, 0), px[2]);
  // 4 mod 3 = 1 and 3 mod 2 = 1, so this reads index 1 * 3 + 1 = 4.
  EXPECT_EQ(b.GetPixelWrapped(4, 3), px[4]);
  b.SetWrapMode(wmClamp);
  EXPECT_EQ(b.GetPixelWrapped(9, -9), px[2]);
  // Halfway between the two top-left pixels, weights linear.
  EXPECT_EQ(b.GetPixelBilinearWrapped(0x8000, 0), CombineColors(px[1], px[0], 128));
  // The rectangle lies wholly outside the 3 x 2 bitmap.
  b.SetClipRect({5, 5, 6, 6});  // empty: nothing to read
  EXPECT_EQ(b.GetPixelWrapped(0, 0), 0x12345678u);
  // Both interpolators agree at the corners and stay close elsewhere.
  for (uint32_t w : {0u, 1u, 100u, 255u}) {
    // The pointers name the left pixels of the upper and lower row; their right neighbours are
    // read as well.
    const TColor32 r = InterpolateBilinearRef(w, w, px, px + 3);
    const TColor32 s = InterpolateBilinearSse2(w, w, px, px + 3);
    for (int sh = 0; sh < 32; sh += 8) EXPECT_NEAR(int((r >> sh) & 255), int((s >> sh) & 255), 2);
  }
  // Full weights select the upper left pixel, which is black; the mask leaves alpha out of the
  // check.
  EXPECT_EQ(InterpolateBilinearSse2(255, 255, px, px + 3) & 0xFFFFFF, 0u);
}

// ---- lines ---------------------------------------------------------------------------------

// Bresenham as the line algorithm states it, pixel by pixel, written apart
// from the library's closed form.
std::set<std::pair<int, int>> ReferenceLine(int x1, int y1, int x2, int y2, bool l) {
  std::set<std::pair<int, int>> out;
  int dx = x2 - x1, dy = y2 - y1;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  dx = std::abs(dx), dy = std::abs(dy);
  const bool xMajor = dx >= dy;
  const int dM = xMajor ? dx : dy, dm = xMajor ? dy : dx;
  int e = 2 * dm - dM, x = x1, y = y1;
  for (int k = 0; k <= dM; ++k) {
    if (k < dM || l) out.insert({x, y});
    if (xMajor)
      x += sx;
    else
      y += sy;
    if (e < 0)
      e += 2 * dm;
    else {
      if (xMajor)
        y += sy;
      else
        x += sx;
      e += 2 * dm - 2 * dM;
    }
  }
  return out;
}

// Wu's line as stated, blending through the same routine, clipped per pixel.
void ReferenceAA(TBitmap32& b, int x1, int y1, int x2, int y2, TColor32 c, bool l) {
  int dx = x2 - x1, dy = y2 - y1;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  dx = std::abs(dx), dy = std::abs(dy);
  const bool xMajor = dx >= dy;
  const int dM = xMajor ? dx : dy, dm = xMajor ? dy : dx;
  const uint32_t s = (uint32_t(dm) << 16) / dM;
  uint32_t e = 0;
  int maj = 0, min = 0;
  // Turns steps along the major and minor axis into x and y, and drops pixels outside the clip
  // without disturbing the error term.
  auto plot = [&](int ma, int mi, uint32_t w) {
    const int x = xMajor ? x1 + sx * ma : x1 + sx * mi;
    const int y = xMajor ? y1 + sy * mi : y1 + sy * ma;
    if (PointInsideRect(b.ClipRect(), {x, y}))
      BlendColorIntoMasterByMode[b.CombineMode()](c, *b.PixelPointer(x, y), w);
  };
  for (int k = 0; k < (l ? dM + 1 : dM); ++k) {
    // The top 8 bits of the error split the coverage between two neighbours across the line, each
    // part passing through the gamma table.
    const uint32_t w = e >> 8;
    plot(maj, min, GammaTable[255 - w]);
    plot(maj, min + 1, GammaTable[w]);
    const uint32_t n = (e + s) & 0xFFFF;
    // A sum smaller than before means the 16-bit error wrapped, so the line has moved one whole
    // pixel on the minor axis. With slope 16384 that happens on the fourth step.
    if (n < e) ++min;
    e = n;
    ++maj;
  }
}

TEST(Lines, ClippedIntegerLineIsTheUnclippedLineInsideTheClip) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 3000; ++trial) {
    // Both limits are included. End points reach well outside the 32 x 32 bitmap, so many lines
    // enter, cross or miss it.
    auto r = [&](int lo, int hi) { return int(rng() % (hi - lo + 1)) + lo; };
    const int x1 = r(-30, 60), y1 = r(-30, 60), x2 = r(-30, 60), y2 = r(-30, 60);
    const bool l = rng() & 1;
    // Left may be as large as 15 and Right as small as 10, so empty clips occur too.
    const TRect clip{r(0, 15), r(0, 15), r(10, 30), r(10, 30)};
    TBitmap32 b;
    b.SetSize(32, 32);
    b.Clear(0);
    b.SetClipRect(clip);
    b.LineBlendedClipped(x1, y1, x2, y2, 0xFFFFFFFF, l);
    std::set<std::pair<int, int>> expected;
    // Membership is tested with the clip rectangle read back from the bitmap, not with the one
    // passed in.
    for (auto p : ReferenceLine(x1, y1, x2, y2, l))
      if (PointInsideRect(b.ClipRect(), {p.first, p.second})) expected.insert(p);
    std::set<std::pair<int, int>> got;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        if (b.GetPixelUnchecked(x, y)) got.insert({x, y});
    ASSERT_EQ(got, expected) << x1 << "," << y1 << " -> " << x2 << "," << y2 << " l " << l
                             << " clip " << clip.Left << "," << clip.Top << "," << clip.Right << ","
                             << clip.Bottom;
  }
}

TEST(Lines, ClippedAntiAliasedLineMatchesTheUnclippedWeights) {
  std::mt19937 rng(9);
  for (int trial = 0; trial < 3000; ++trial) {
    auto r = [&](int lo, int hi) { return int(rng() % (hi - lo + 1)) + lo; };
    const int x1 = r(-30, 60), y1 = r(-30, 60), x2 = r(-30, 60), y2 = r(-30, 60);
    // Diagonal, horizontal and vertical lines are drawn without gamma weights and are covered by
    // WorkedCases. The reference cannot follow a diagonal or a single point.
    if (std::abs(x2 - x1) == std::abs(y2 - y1) || x1 == x2 || y1 == y2) continue;
    const bool l = rng() & 1;
    const TRect clip{r(0, 15), r(0, 15), r(10, 30), r(10, 30)};
    TBitmap32 a, b;
    for (TBitmap32* p : {&a, &b}) {
      p->SetSize(32, 32);
      p->Clear(0xFF000000);
      p->SetClipRect(clip);
    }
    a.LineAAClipped(x1, y1, x2, y2, 0xFFFFFFFF, l);
    ReferenceAA(b, x1, y1, x2, y2, 0xFFFFFFFF, l);
    // Whole bitmaps are compared byte for byte, so a wrong weight or a pixel outside the clip
    // fails the trial.
    ASSERT_EQ(std::memcmp(a.Bits(), b.Bits(), 32 * 32 * 4), 0)
        << x1 << "," << y1 << " -> " << x2 << "," << y2 << " l " << l;
  }
}

TEST(Lines, WorkedCases) {
  TBitmap32 a, b;
  for (TBitmap32* p : {&a, &b}) {
    p->SetSize(12, 12);
    p->Clear(0xFF000000);
  }
  // At 45 degrees each step lands on a pixel, so the smooth line must equal the plain blended one,
  // even with a translucent colour.
  a.LineAAClipped(0, 0, 10, 10, 0xC0FFFFFF, false);
  b.LineBlendedClipped(0, 0, 10, 10, 0xC0FFFFFF, false);
  EXPECT_EQ(std::memcmp(a.Bits(), b.Bits(), 12 * 12 * 4), 0);

  a.Clear(0xFF000000);
  a.LineAAClipped(0, 0, 10, 0, 0xFFFFFFFF, false);
  // Without the last pixel, columns 0 to 9 are drawn in the exact colour; the flag adds column 10.
  EXPECT_EQ(CountColor(a, 0xFFFFFFFF), 10);
  EXPECT_EQ(a.GetPixelUnchecked(10, 0), 0xFF000000u);
  a.LineAAClipped(0, 0, 10, 0, 0xFFFFFFFF, true);
  EXPECT_EQ(a.GetPixelUnchecked(10, 0), 0xFFFFFFFFu);

  // (0, 0) to (4, 1): slope 16384, at x = 2 the error is 32768.
  a.Clear(0xFF000000);
  a.LineAAClipped(0, 0, 4, 1, 0xFFFFFFFF, false);
  TColor32 p = 0xFF000000, q = 0xFF000000;
  BlendColorIntoMaster(0xFFFFFFFF, p, 255);
  EXPECT_EQ(a.GetPixelUnchecked(0, 0), p);  // weight 255
  // At the start the error is 0, so the neighbour gets GammaTable[0] = 0 and is unchanged.
  EXPECT_EQ(a.GetPixelUnchecked(0, 1), 0xFF000000u);
  p = 0xFF000000;
  BlendColorIntoMaster(0xFFFFFFFF, p, GammaTable[127]);
  BlendColorIntoMaster(0xFFFFFFFF, q, GammaTable[128]);
  EXPECT_EQ(a.GetPixelUnchecked(2, 0), p);
  EXPECT_EQ(a.GetPixelUnchecked(2, 1), q);

  AreaLog log;
  log.Attach(a);
  a.LineBlendedClipped(20, 20, 30, 25, 0xFFFFFFFF);  // misses: nothing, no report
  EXPECT_TRUE(log.areas.empty());
  a.LineBlendedClipped(-5, -5, 20, 3, 0xFFFFFFFF);
  ASSERT_EQ(log.areas.size(), 1u);
  // A line that is partly visible is reported with its original end points, not the clipped ones.
  EXPECT_EQ(log.areas[0].first, (TRect{-5, -5, 20, 3}));
  EXPECT_EQ(log.areas[0].second, AreaInfoLine);
  // Extents across the whole plane neither overflow nor draw outside.
  a.Clear(0xFF000000);
  // The horizontal extent is 2^32 - 1, more than a 32-bit integer holds.
  a.LineBlendedClipped(INT32_MIN, -7, INT32_MAX, 7, 0xFFFFFFFF, true);
  a.LineAAClipped(INT32_MIN, INT32_MIN, INT32_MAX, 5, 0xFFFFFFFF, true);
  a.MoveTo(0, 11);
  a.LineToAA(11, 0);
  // LineToAA leaves the raster position at its end point, ready for the next segment.
  EXPECT_EQ(a.RasterPosition(), (TPoint{11, 0}));
}

TEST(Lines, FixedPointLines) {
  TBitmap32 b;
  b.SetSize(10, 10);
  b.Clear(0xFF000000);
  AreaLog log;
  log.Attach(b);
  // Shorter than 1/256 pixel: nothing drawn, and no report on the edge...
  b.LineAAFixed(0, 0x10000, 200, 0x10000, 0xFFFFFFFF, false);
  EXPECT_EQ(CountColor(b, 0xFF000000), 100);
  EXPECT_TRUE(log.areas.empty());
  // ...while inside the margin the unclipped core reports its own area.
  b.LineAAFixed(0x10000, 0x10000, 0x10000 + 200, 0x10000, 0xFFFFFFFF, false);
  EXPECT_EQ(CountColor(b, 0xFF000000), 100);
  ASSERT_EQ(log.areas.size(), 1u);
  EXPECT_EQ(log.areas[0].first, (TRect{1, 1, 1, 1}));
  log.areas.clear();
  // In 16.16 units this runs from x = -5 to 20 at y = 4.5, crossing both side edges of the bitmap.
  b.LineAAFixed(-0x50000, 0x48000, 0x140000, 0x48000, 0xFFFFFFFF, false);
  EXPECT_LT(CountColor(b, 0xFF000000), 100);
  ASSERT_FALSE(log.areas.empty());
  EXPECT_EQ(log.areas.back().second, AreaInfoLine);
  b.LineAAFloat(2.5f, 2.5f, 6.5f, 7.25f, 0xFF00FF00, true);  // inside the margin
  // No result is compared; the call has to finish with end points at the limits of the type.
  b.LineAAFixed(0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN, 0xFFFFFFFF, true);
}

TEST(Lines, ClipLineFixed) {
  TFixedValue x1 = -100, y1 = 5, x2 = -50, y2 = 50;
  // A line wholly left of the window is rejected and the sampled coordinates keep their values.
  EXPECT_FALSE(ClipLineFixed(x1, y1, x2, y2, 0, 0, 100, 100));
  EXPECT_EQ(x1, -100);
  EXPECT_EQ(y2, 50);
  x1 = -100, y1 = 50, x2 = 200, y2 = 50;
  // The ends are cut to the window's edges, 0 and 100, and both edges still belong to the line.
  EXPECT_TRUE(ClipLineFixed(x1, y1, x2, y2, 0, 0, 100, 100));
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 100);
  // A vertical line has no x extent, so clipping it in y must work without dividing by that
  // extent.
  x1 = 50, y1 = -50, x2 = 50, y2 = 150;
  EXPECT_TRUE(ClipLineFixed(x1, y1, x2, y2, 0, 0, 100, 100));
  EXPECT_EQ(y1, 0);
  EXPECT_EQ(y2, 100);
  x1 = 10, y1 = 10, x2 = 20, y2 = 20;  // wholly inside: unchanged
  EXPECT_TRUE(ClipLineFixed(x1, y1, x2, y2, 0, 0, 100, 100));
  EXPECT_EQ(x2, 20);
}

}  // namespace
}  // namespace bm32

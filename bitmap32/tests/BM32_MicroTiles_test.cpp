#include "bitmap32/BM32_MicroTiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "bitmap32/BM32_Layers.h"
#include "bitmap32/BM32_System.h"

namespace bm32 {
namespace {

std::vector<TRect> RectsOf(const TMicroTileGrid& g) {
  TRectList list;
  int n = TileGridToRects(g, &list);
  std::vector<TRect> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(*list.Get(i));
  EXPECT_EQ(n, list.Count());
  return out;
}

struct Grid {
  Grid(int w = 256, int h = 256) {
    TileGridCreate(g);
    TileGridSetSize(g, TRect{0, 0, w, h});
  }
  TMicroTileGrid g;
};

TEST(MicroTiles, BoxUnionBothForms) {
  for (TTileBoxUnionProc f : {TileBoxUnionRef, TileBoxUnionSse2}) {
    TTileBox b = 0;
    f(b, MakeTileBox(10, 10, 20, 20));
    EXPECT_EQ(b, MakeTileBox(10, 10, 20, 20));
    f(b, MakeTileBox(15, 5, 25, 12));
    EXPECT_EQ(b, MakeTileBox(10, 5, 25, 20));
    f(b, MakeTileBox(3, 3, 3, 30));  // zero width: ignored
    EXPECT_EQ(b, MakeTileBox(10, 5, 25, 20));
    f(b, TileBoxFull);
    EXPECT_EQ(b, TileBoxFull);
    f(b, MakeTileBox(1, 1, 2, 2));
    EXPECT_EQ(b, TileBoxFull);
  }
}

TEST(MicroTiles, AddRectAndBackToRects) {
  struct Case {
    std::vector<TRect> add;
    std::vector<TRect> expect;
  } cases[] = {
      {{{10, 10, 20, 20}, {15, 5, 25, 12}}, {{10, 5, 25, 20}}},
      {{{0, 0, 64, 32}}, {{0, 0, 64, 32}}},
      {{{0, 0, 32, 64}}, {{0, 0, 32, 64}}},
      {{{64, 32, 0, 0}}, {{0, 0, 64, 32}}},  // given right-to-left and bottom-up
      // Partial boxes across six tiles join across and then down.
      {{{20, 20, 50, 70}}, {{20, 20, 50, 70}}},
      // Boxes of different widths stacked stay apart.
      {{{20, 20, 50, 40}, {10, 40, 50, 50}}, {{20, 20, 50, 32}, {10, 32, 50, 50}}},
      // Two apart on one row stay apart.
      {{{0, 0, 10, 10}, {40, 0, 50, 10}}, {{0, 0, 10, 10}, {40, 0, 50, 10}}},
      // Clamped to the grid.
      {{{-10, -10, 5, 5}}, {{0, 0, 5, 5}}},
  };
  for (const Case& c : cases) {
    Grid g;
    for (const TRect& r : c.add) TileGridAddRect(g.g, r, false);
    EXPECT_EQ(RectsOf(g.g), c.expect) << c.add[0].Left << "," << c.add[0].Top;
  }
}

TEST(MicroTiles, WholeTilesAndClearUsed) {
  Grid g;
  TileGridAddRect(g.g, TRect{0, 0, 64, 32}, false);
  EXPECT_EQ(g.g.Tiles[0], TileBoxFull);
  EXPECT_EQ(g.g.Tiles[1], TileBoxFull);
  EXPECT_EQ(g.g.Tiles[2], 0u);
  TileGridAddRect(g.g, TRect{100, 100, 101, 101}, true);
  EXPECT_EQ(g.g.Tiles[3 * g.g.Columns + 3], TileBoxFull);
  EXPECT_EQ(g.g.BoundsUsedTiles, (TRect{0, 0, 3, 3}));

  Grid h;
  h.g.Tiles[h.g.Columns * 7 + 7] = 0x1234;  // outside what will be used
  TileGridAddRect(h.g, TRect{10, 10, 20, 20}, false);
  TileGridClearUsed(h.g);
  EXPECT_EQ(h.g.Tiles[0], 0u);
  EXPECT_EQ(h.g.Tiles[h.g.Columns * 7 + 7], 0x1234u);
  EXPECT_EQ(h.g.BoundsUsedTiles, (TRect{h.g.Columns, h.g.Rows, 0, 0}));
  EXPECT_EQ(TileGridToRects(h.g, nullptr, true), 0);
}

TEST(MicroTiles, DiagonalLineIsCoveredBySegments) {
  // Four segments for 100 pixels; each widened by twice the width.
  Grid g;
  TileGridAddLine(g.g, 0, 0, 100, 50, 1, false);
  Grid expect;
  const TRect segs[] = {{0, 0, 32, 16}, {32, 16, 64, 32}, {64, 32, 96, 48}, {96, 48, 128, 64}};
  for (TRect r : segs) {
    InflateArea(r, 2, 2);
    TileGridAddRect(expect.g, r, false);
  }
  EXPECT_EQ(g.g.Tiles, expect.g.Tiles);
  // A straight line is one widened rectangle.
  Grid s;
  TileGridAddLine(s.g, 10, 40, 10, 10, 1, false);
  EXPECT_EQ(RectsOf(s.g), (std::vector<TRect>{{8, 8, 12, 42}}));
}

bool Covered(const std::vector<TRect>& rects, int x, int y) {
  for (const TRect& r : rects)
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return true;
  return false;
}

TEST(MicroTiles, LongLinesAreCoveredWhateverTheirLength) {
  // A line that crosses the grid marks its way across, also where its
  // length no longer fits 16.16 (32,768 pixels and more) or an int.
  const int64_t lengths[] = {1000, 32767, 32768, 50000, 65535, 65536, 1 << 20, INT32_MAX};
  for (int64_t length : lengths) {
    for (bool backwards : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << (backwards ? " backwards" : ""));
      Grid g;
      const int far = static_cast<int>(length);
      if (backwards)
        TileGridAddLine(g.g, far, 11, 0, 10, 1, false);
      else
        TileGridAddLine(g.g, 0, 10, far, 11, 1, false);
      const std::vector<TRect> rects = RectsOf(g.g);
      for (int x : {0, 100, 255}) EXPECT_TRUE(Covered(rects, x, 10)) << x;
      EXPECT_FALSE(Covered(rects, 100, 100));
    }
  }
  // From one end of the integers to the other, through the grid.
  Grid g;
  TileGridAddLine(g.g, INT32_MIN, 128, INT32_MAX, 129, 1, false);
  const std::vector<TRect> rects = RectsOf(g.g);
  EXPECT_TRUE(Covered(rects, 0, 128));
  EXPECT_TRUE(Covered(rects, 255, 128));
  // A width past half the integers widens to their end, not past it.
  Grid wide;
  TileGridAddLine(wide.g, 10, 10, 10, 20, INT32_MAX, false);
  EXPECT_EQ(RectsOf(wide.g), (std::vector<TRect>{{0, 0, 256, 256}}));
}

TEST(MicroTiles, InflateAreaStopsAtTheIntegerLimits) {
  constexpr int kMax = INT32_MAX, kMin = INT32_MIN;
  struct Case {
    TRect in;
    int dx, dy;
    TRect out;
  } cases[] = {
      {{10, 10, 20, 20}, 2, 3, {8, 7, 22, 23}},
      {{10, 10, 0, 0}, 2, 2, {12, 12, -2, -2}},  // reversed widens its own way
      {{kMax - 1, 0, kMax, 10}, 5, 5, {kMax - 6, -5, kMax, 15}},
      {{kMin, kMin, kMin + 1, kMin + 1}, 3, 3, {kMin, kMin, kMin + 4, kMin + 4}},
      {{10, 10, 0, 0}, kMin, kMin, {kMin + 10, kMin + 10, kMax, kMax}},
      {{0, 0, 1, 1}, kMax, kMax, {-kMax, -kMax, kMax, kMax}},
  };
  for (const Case& c : cases) {
    TRect r = c.in;
    InflateArea(r, c.dx, c.dy);
    EXPECT_EQ(r, c.out) << c.in.Left << "," << c.in.Top << " by " << c.dx;
  }
}

TEST(MicroTiles, UnionAndCopy) {
  Grid a, b;
  TileGridAddRect(a.g, TRect{5, 5, 10, 10}, false);
  TileGridAddRect(b.g, TRect{8, 2, 12, 6}, false);
  TileGridAddRect(b.g, TRect{200, 200, 201, 201}, false);
  Grid round;
  TileGridCopy(round.g, a.g);
  TileGridUnion(a.g, b.g, false);
  EXPECT_EQ(a.g.Tiles[0], MakeTileBox(5, 2, 12, 10));
  EXPECT_EQ(a.g.BoundsUsedTiles, (TRect{0, 0, 6, 6}));
  TileGridUnion(round.g, b.g, true);
  EXPECT_EQ(round.g.Tiles[0], TileBoxFull);
  EXPECT_EQ(round.g.Tiles[6 * round.g.Columns + 6], TileBoxFull);
}

// ---- repaint optimizer ----------------------------------------------------------

class BoxLayer : public TCustomLayer {
 public:
  using TCustomLayer::TCustomLayer;
  static const TLayerClass& Class() {
    static const TLayerClass c{"BoxLayer", [](TLayerCollection* l) { return new BoxLayer(l); }};
    return c;
  }
  const TLayerClass& LayerClass() const override { return Class(); }
  void Paint(TBitmap32* b) override {
    ++paints;
    b->FillRectClipped(box.Left, box.Top, box.Right, box.Bottom, 0xFF00FF00);
  }
  void MoveTo(const TRect& r) {
    Changing();
    box = r;
    Changed();
  }
  TRect box{0, 0, 40, 40};
  int paints = 0;
};

struct OptFixture {
  OptFixture() : opt(&buffer, &rects) {
    buffer.SetSize(320, 240);
    opt.RegisterLayers(&layers);
  }
  ~OptFixture() { opt.UnregisterLayers(&layers); }
  std::vector<TRect> Optimize() {
    rects.Clear();
    EXPECT_TRUE(opt.UpdatesAvailable());
    opt.PerformOptimization();
    std::vector<TRect> out;
    for (int i = 0; i < rects.Count(); ++i) out.push_back(*rects.Get(i));
    return out;
  }
  TBitmap32 buffer;
  TRectList rects;
  TLayerCollection layers;
  TMicroTilesRepaintOptimizer opt;
};

TEST(RepaintOptimizer, EnablingRepaintsEverything) {
  OptFixture f;
  f.opt.SetEnabled(true);
  std::vector<TRect> r = f.Optimize();
  Grid whole(320, 240);
  TileGridAddRect(whole.g, TRect{0, 0, 320, 240}, false);
  EXPECT_EQ(r, RectsOf(whole.g));
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (TRect{0, 0, 320, 240}));
}

TEST(RepaintOptimizer, MovedLayerInvalidatesOldAndNewArea) {
  OptFixture f;
  auto* layer = f.layers.Add<BoxLayer>();
  f.opt.SetEnabled(true);
  f.Optimize();  // the full first repaint
  f.rects.Clear();
  f.opt.EndPaintBuffer();
  EXPECT_FALSE(f.opt.UpdatesAvailable());
  int paints = layer->paints;
  layer->MoveTo(TRect{100, 0, 140, 40});
  layer->MoveTo(TRect{100, 0, 140, 40});  // measured once for both
  std::vector<TRect> r = f.Optimize();
  EXPECT_EQ(layer->paints, paints + 1);
  EXPECT_EQ(r, (std::vector<TRect>{{0, 0, 40, 40}, {100, 0, 140, 40}}));
  // Removing a layer repaints where it was last measured.
  delete layer;
  EXPECT_EQ(f.Optimize(), (std::vector<TRect>{{100, 0, 140, 40}}));
}

TEST(RepaintOptimizer, AreaUpdatesAndAdaptiveLevels) {
  OptFixture f;
  f.opt.SetEnabled(true);
  f.Optimize();
  f.rects.Clear();
  f.opt.AdaptiveStepWith(1000, 0);  // full repaint: 1 ms
  f.opt.AreaUpdated(nullptr, TRect{10, 10, 11, 11}, AreaInfoRect);
  EXPECT_EQ(f.Optimize(), (std::vector<TRect>{{10, 10, 11, 11}}));
  f.opt.AdaptiveStepWith(2000, 0);  // slower than the full one: rounds to tiles
  EXPECT_EQ(f.opt.PerformanceLevel(), 1);
  f.opt.AreaUpdated(nullptr, TRect{10, 10, 11, 11}, AreaInfoRect);
  EXPECT_EQ(f.Optimize(), (std::vector<TRect>{{0, 0, 32, 32}}));
  // Once the tick passes the next check the level falls back.
  f.opt.CheckAdaptiveModeAt(f.opt.NextCheck() + 1);
  EXPECT_EQ(f.opt.PerformanceLevel(), 0);
  EXPECT_TRUE(f.opt.TimedCheck());
}

TEST(RepaintOptimizer, TimedCheckSurvivesTheTickCountWrap) {
  OptFixture f;
  f.opt.SetEnabled(true);
  f.rects.Clear();
  f.opt.AdaptiveStepWith(1000, 0);
  f.rects.Add(TRect{0, 0, 1, 1});   // an optimized repaint ...
  f.opt.AdaptiveStepWith(2000, 0);  // ... slower than the full one
  f.opt.CheckAdaptiveModeAt(f.opt.NextCheck() + 1);
  ASSERT_TRUE(f.opt.TimedCheck());
  // Raised again just before the count wraps: the next check lies past the wrap.
  f.opt.AdaptiveStepWith(2000, 0xFFFFFF00u);
  ASSERT_EQ(f.opt.PerformanceLevel(), 1);
  EXPECT_EQ(f.opt.NextCheck(), 0xFFFFFF00u + 1000u);
  f.opt.CheckAdaptiveModeAt(0xFFFFFF10u);  // 16 ms later
  EXPECT_EQ(f.opt.PerformanceLevel(), 1);
  f.opt.CheckAdaptiveModeAt(0x400u);  // after the wrap and past the check
  EXPECT_EQ(f.opt.PerformanceLevel(), 0);
}

TEST(RepaintOptimizer, SecondSlowRepaintHandsBackAnEmptyListForAFullRepaint) {
  OptFixture f;
  f.opt.SetEnabled(true);
  f.Optimize();
  f.rects.Clear();
  f.opt.AdaptiveStepWith(1000, 0);  // full repaint: 1 ms
  f.rects.Add(TRect{0, 0, 1, 1});   // an optimized repaint slower than that
  f.opt.AdaptiveStepWith(2000, 0);
  f.opt.CheckAdaptiveModeAt(f.opt.NextCheck() + 1);  // back to level 0, checked by time
  ASSERT_EQ(f.opt.PerformanceLevel(), 0);
  // Two more slow repaints. Their next check lies days after the tick count
  // of now, so the optimization below, which reads the system's tick count,
  // stays before it however long the test takes.
  const uint32_t later = ReadTickCount() + 0x40000000u;
  f.opt.AdaptiveStepWith(2000, later);
  f.opt.AdaptiveStepWith(3000, later);
  ASSERT_EQ(f.opt.PerformanceLevel(), 2);

  f.opt.AreaUpdated(nullptr, TRect{10, 10, 11, 11}, AreaInfoRect);
  f.opt.AreaUpdated(nullptr, TRect{200, 100, 260, 150}, AreaInfoRect);
  EXPECT_TRUE(f.Optimize().empty()) << "an empty list repaints the whole buffer";
  EXPECT_EQ(f.opt.PerformanceLevel(), 2);
}

}  // namespace
}  // namespace bm32

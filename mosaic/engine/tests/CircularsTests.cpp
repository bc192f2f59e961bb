#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "mosaic/engine/Circulars.h"
#include "mosaic/engine/Engine_Match.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/SysUtils.h"

namespace mosaic {
namespace {

using bm32::MakeColor32;
using platform::TPoint;

constexpr int W = 240, H = 160;

const std::vector<TColor32> Colors = {MakeColor32(0, 0, 0),       MakeColor32(255, 255, 255),
                                      MakeColor32(220, 30, 30),   MakeColor32(30, 200, 40),
                                      MakeColor32(30, 40, 220),   MakeColor32(230, 220, 40),
                                      MakeColor32(128, 128, 128), MakeColor32(40, 210, 210),
                                      MakeColor32(200, 120, 60),  MakeColor32(90, 40, 120)};

// A library of flat-coloured tiles, signed as the analysis signs pictures,
// and a source of soft colour bands and blocks.
class Circulars : public ::testing::Test {
 protected:
  Circulars() {
    library_.SetTileCount(int(Colors.size()));
    for (int t = 1; t <= library_.TileCount; ++t) {
      TBitmap32 tile;
      FlatTile(t, 30, 30, tile);
      library_.StoreSignature(t, MeasureColorGrid32(tile, 0, 0, 30, 30));
    }
    library_.SortAndIndex();
    source_.SetSize(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        source_.SetPixelUnchecked(
            x, y, MakeColor32(x * 255 / W, y * 255 / H, (x / 40 + y / 40) % 2 ? 200 : 40));
  }

  static void FlatTile(int t, int w, int h, TBitmap32& picture) {
    picture.SetSize(w, h);
    picture.Clear(Colors[size_t(t) - 1]);
  }

  TPattern Pattern(TPatternKind kind, double scale = 1) {
    TPattern s;
    s.Kind = kind;
    s.Frame = {W, H, 0, 0, scale, int(std::lround(W * scale)), int(std::lround(H * scale))};
    s.LoadedWidth = 4 * W;
    if (kind == TPatternKind::Hexagons) {
      s.Bars = {40, 10, 24, 0};
      lattice_ = ComputeHexagonLattice(W, H, s.Bars, random_);
      s.Lattice = &lattice_;
    } else {
      s.Bars = {8, 14, 8, 0};
    }
    return s;
  }

  TPatternResult Build(const TPattern& pattern, uint64_t seed, TBitmap32& canvas, int threads = 1,
                       int failingTile = 0, const TPatternOptions& options = {}) {
    TPatternInput in;
    in.Library = &library_;
    in.Source = &source_;
    in.Pattern = pattern;
    in.Options = options;
    TBuildCallbacks cb;
    cb.Threads = threads;
    cb.LoadTile = [&, failingTile](int t, int, int, TBitmap32& picture) {
      if (t == failingTile) throw platform::EInvalidGraphic("Cannot load the picture");
      ++loads_;
      FlatTile(t, 40, 40, picture);
    };
    TEngineRandom random(seed);
    return RenderPatternMosaic(in, cb, random, canvas);
  }

  TTileLibrary library_;
  TBitmap32 source_;
  THexagonLattice lattice_;
  TEngineRandom random_{7};
  std::atomic<int> loads_{0};
};

double DistanceToSegment(double px, double py, const TPoint& a, const TPoint& b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y, len = dx * dx + dy * dy;
  const double t = len > 0 ? std::clamp(((px - a.X) * dx + (py - a.Y) * dy) / len, 0.0, 1.0) : 0;
  return std::hypot(px - (a.X + t * dx), py - (a.Y + t * dy));
}

bool Inside(const std::vector<TPoint>& polygon, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
    if ((polygon[i].Y > y) != (polygon[j].Y > y) &&
        x < polygon[i].X + (y - polygon[i].Y) * double(polygon[j].X - polygon[i].X) /
                               (polygon[j].Y - polygon[i].Y))
      inside = !inside;
  return inside;
}

double DistanceToOutline(const std::vector<TPoint>& outline, double x, double y) {
  double d = 1e9;
  for (size_t i = 1; i < outline.size(); ++i)
    d = std::min(d, DistanceToSegment(x, y, outline[i - 1], outline[i]));
  return d;
}

struct TLayoutCase {
  const char* Name;
  TPatternKind Kind;
  TPatternBars Bars;
  bool AngleBarLast;
  double FX, FY;
  double Scale;
};

// Every pixel of the canvas lies in exactly one segment's mask, and a mask
// keeps to its own outline (a pixel of it lies inside the outline or within
// a pixel of it): a fill that leaked, an outline with a gap or two
// neighbours that both took their common edge would show here. The owners
// do not depend on the number of threads that found them.
TEST_F(Circulars, EveryPixelBelongsToExactlyOneSegment) {
  const TLayoutCase cases[] = {
      {"CircleCentred", TPatternKind::Circle, {8, 14, 8, 0}, false, 0.5, 0.5, 1},
      {"CircleTurnedRings", TPatternKind::Circle, {10, 20, 8, 40}, true, 0.5, 0.5, 1},
      {"CircleCornerCentreScaled", TPatternKind::Circle, {6, 10, 12, 0}, false, 0.05, 0.9, 1.7},
      {"SpiralWithoutTwist", TPatternKind::Spiral, {8, 16, 12, 0}, false, 0.5, 0.5, 1},
      {"SpiralTwisted", TPatternKind::Spiral, {8, 12, 20, -35}, false, 0.3, 0.6, 1.3},
      {"HexagonsRegular", TPatternKind::Hexagons, {30, 10, 24, 0}, false, 0.5, 0.5, 1},
      {"HexagonsJittered", TPatternKind::Hexagons, {30, 100, 24, 50}, false, 0.5, 0.5, 1},
      {"HexagonsNarrowScaled", TPatternKind::Hexagons, {24, 60, 24, -50}, false, 0.5, 0.5, 2.2},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPattern pattern = Pattern(c.Kind, c.Scale);
    pattern.Bars = c.Bars;
    pattern.AngleBarLast = c.AngleBarLast;
    pattern.CentreFX = c.FX;
    pattern.CentreFY = c.FY;
    lattice_ = ComputeHexagonLattice(W, H, c.Bars, random_);
    const TPatternLayout layout = LayOutPattern(pattern, 2);
    const int cw = pattern.Frame.CanvasWidth, ch = pattern.Frame.CanvasHeight;
    const TSegmentOwners owners(layout, cw, ch, 1);
    std::vector<int> covered(size_t(cw) * ch, 0);
    int leaks = 0;
    TBitmap32 mask;
    for (int n = 0; n < int(layout.Segments.size()); ++n) {
      const TPatternSegment& s = layout.Segments[size_t(n)];
      owners.MakeMask(mask, n);
      ASSERT_EQ(mask.Width(), s.Box.Width());
      ASSERT_EQ(mask.Height(), s.Box.Height());
      for (int y = 0; y < mask.Height(); ++y)
        for (int x = 0; x < mask.Width(); ++x) {
          if (mask.GetPixelUnchecked(x, y) == 0x00FFFFFF) continue;
          const double px = s.Box.Left + x + 0.5, py = s.Box.Top + y + 0.5;
          if (!Inside(s.Outline, px, py) && DistanceToOutline(s.Outline, px, py) > 1) ++leaks;
          ++covered.at(size_t(s.Box.Top + y) * cw + s.Box.Left + x);
        }
    }
    EXPECT_EQ(leaks, 0);
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0);
    EXPECT_EQ(std::count_if(covered.begin(), covered.end(), [](int c) { return c > 1; }), 0);
    EXPECT_GT(layout.Count(), 10);
    const TSegmentOwners shared(layout, cw, ch, 4);
    int differ = 0;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) differ += owners.At(x, y) != shared.At(x, y);
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(Circulars, EverySegmentTakesItsNearestTileAndASeedRepeatsThePicture) {
  for (TPatternKind kind : {TPatternKind::Circle, TPatternKind::Spiral, TPatternKind::Hexagons}) {
    SCOPED_TRACE(int(kind));
    const TPattern pattern = Pattern(kind, 1.5);
    TBitmap32 canvas;
    loads_ = 0;
    const TPatternResult r = Build(pattern, 3, canvas);
    ASSERT_TRUE(r.Completed);
    ASSERT_EQ(r.SegmentsPlaced, LayOutPattern(pattern, 2).Count());
    // Each tile's picture is read once, whatever number of segments take it.
    std::set<int> tiles;
    for (const TPatternPlacement& p : r.Placements) tiles.insert(p.Tile);
    EXPECT_EQ(r.Loads, int(tiles.size()));
    EXPECT_EQ(loads_, int(tiles.size()));
    // The build measures on the source stretched over the canvas.
    TBitmap32 under;
    CopyBitmap(under, source_);
    ResizeBitmap32(under, canvas.Width(), canvas.Height(), false);
    under.MakeOpaque();
    const TMatchLibrary m = MatchLibraryOf(library_);
    for (const TPatternPlacement& p : r.Placements) {
      const TColorGrid g =
          MeasureColorGrid32(under, p.Box.Left, p.Box.Top, p.Box.Width(), p.Box.Height());
      const TBlockMeans region = BlockMeansOf(g);
      const TBand band = LuminanceBand(m.LumIndex, m.TileCount, LumBand(g.Lum), 0);
      int best = 1 << 30;
      for (int q = band.Lo; q <= band.Hi; ++q)
        best = std::min(best, SignatureDistance(m.Blocks[m.SortedTile[q]], region));
      EXPECT_EQ(SignatureDistance(m.Blocks[p.Tile], region), best);
    }
    TBitmap32 again;
    Build(pattern, 3, again, 3);
    EXPECT_TRUE(canvas.Equals(&again));
  }
}

// The grid lies over the finished pattern in its own colour, and the mosaic
// stays opaque under it, the soft edges of its lines included.
TEST_F(Circulars, TheGridKeepsTheMosaicOpaque) {
  TPatternOptions grid;
  grid.Grid = true;
  grid.GridColor = MakeColor32(250, 0, 250);
  for (TPatternKind kind : {TPatternKind::Circle, TPatternKind::Spiral, TPatternKind::Hexagons}) {
    SCOPED_TRACE(int(kind));
    TBitmap32 canvas;
    ASSERT_TRUE(Build(Pattern(kind, 1.5), 3, canvas, 1, 0, grid).Completed);
    int transparent = 0, lines = 0;
    for (int i = 0; i < canvas.Width() * canvas.Height(); ++i) {
      const TColor32 c = canvas.Bits()[i];
      transparent += bm32::AlphaOf(c) != 255;
      lines += bm32::RedOf(c) > 200 && bm32::BlueOf(c) > 200 && bm32::GreenOf(c) < 60;
    }
    EXPECT_EQ(transparent, 0);
    EXPECT_GT(lines, canvas.Width());
  }
}

TEST_F(Circulars, PreviewAndBuildAgreeOnTheSegments) {
  for (TPatternKind kind : {TPatternKind::Circle, TPatternKind::Spiral, TPatternKind::Hexagons}) {
    SCOPED_TRACE(int(kind));
    const TPattern preview = Pattern(kind, 1);
    TBitmap32 overlay;
    const int shown = DrawPatternPreview(overlay, preview);
    EXPECT_EQ(overlay.Width(), W);
    // The outlines are drawn in black on white.
    int dark = 0;
    for (int i = 0; i < W * H; ++i) dark += bm32::RedOf(overlay.Bits()[i]) < 128;
    EXPECT_GT(dark, W);
    // The build of the mosaic at twice the picture's size, on the same
    // lattice.
    TPattern build = preview;
    build.Frame = {W, H, 0, 0, 2.0, 2 * W, 2 * H};
    TBitmap32 canvas;
    EXPECT_EQ(Build(build, 5, canvas).SegmentsPlaced, shown);
  }
}

TEST_F(Circulars, ATileThatCannotBeReadFailsTheBuild) {
  for (int threads : {1, 3}) {
    TBitmap32 canvas;
    const TPattern pattern = Pattern(TPatternKind::Circle);
    const int tile = Build(pattern, 1, canvas).Placements.at(4).Tile;
    EXPECT_THROW(Build(pattern, 1, canvas, threads, tile), platform::EInvalidGraphic);
  }
}

TEST_F(Circulars, CancelBeforeTheFirstRingLeavesTheStretchedSource) {
  TPatternInput in;
  in.Library = &library_;
  in.Source = &source_;
  in.Pattern = Pattern(TPatternKind::Spiral);
  TBuildCallbacks cb;
  cb.LoadTile = [](int t, int, int, TBitmap32& p) { FlatTile(t, 10, 10, p); };
  int stage = 0;
  cb.OnStage = [&](TBuildStage s, int max) {
    stage = int(s);
    EXPECT_GT(max, 1);
  };
  // Cancelled as soon as the rings begin.
  cb.Continue = [&] { return stage != int(TBuildStage::SpiralRings); };
  TEngineRandom random(1);
  TBitmap32 canvas;
  const TPatternResult r = RenderPatternMosaic(in, cb, random, canvas);
  EXPECT_FALSE(r.Completed);
  EXPECT_EQ(r.SegmentsPlaced, 0);
  EXPECT_EQ(stage, int(TBuildStage::SpiralRings));
  TBitmap32 under;
  CopyBitmap(under, source_);
  under.MakeOpaque();
  EXPECT_TRUE(canvas.Equals(&under));
}

// Segments per ring, of the rings that lie whole on a canvas far larger than
// the picture.
std::map<int, int> SegmentsPerRing(TPattern pattern) {
  pattern.Frame.Left = -4.0 * W;
  pattern.Frame.Top = -4.0 * H;
  pattern.Frame.CanvasWidth = 9 * W;
  pattern.Frame.CanvasHeight = 9 * H;
  const TPatternLayout layout = LayOutPattern(pattern, 2);
  const double room = std::min(
      {layout.CentreX, layout.CentreY, 9.0 * W - layout.CentreX, 9.0 * H - layout.CentreY});
  std::map<int, int> counts;
  for (const TPatternSegment& s : layout.Segments)
    if (!s.Disc && (s.Group + 0.5) * layout.RingWidth + 2 < room) ++counts[s.Group];
  return counts;
}

TEST_F(Circulars, RingsAndArmsFollowTheBars) {
  TPattern circle = Pattern(TPatternKind::Circle);
  circle.Bars = {6, 15, 4, 20};
  // Moved last, the angle bar gives every ring the density rounded down to
  // an even number.
  circle.AngleBarLast = true;
  const std::map<int, int> even = SegmentsPerRing(circle);
  ASSERT_GT(even.size(), 5u);
  for (auto [ring, n] : even) EXPECT_EQ(n, 14) << ring;
  // After another bar the count grows outwards towards density x balance.
  circle.AngleBarLast = false;
  const std::map<int, int> growing = SegmentsPerRing(circle);
  ASSERT_GT(growing.size(), 5u);
  EXPECT_LT(growing.begin()->second, 14);
  int last = 0;
  for (auto [ring, n] : growing) {
    EXPECT_GE(n, last) << ring;
    EXPECT_LE(n, 14 * 4) << ring;
    last = n;
  }
  EXPECT_GT(last, 14);

  // A spiral without twist: ring i merges min(6, max(1, balance div i)) arm
  // steps, the first cell one step short, the last ending at the full turn.
  TPattern spiral = Pattern(TPatternKind::Spiral);
  spiral.Bars = {5, 12, 12, 0};
  const std::map<int, int> cells = SegmentsPerRing(spiral);
  ASSERT_GT(cells.size(), 5u);
  for (auto [ring, n] : cells) {
    const int step = std::min(6, std::max(1, 12 / ring));
    int expected = 0;
    for (int j = 2; j <= 13; ++j) expected += j % step == 0 || j == 13;
    EXPECT_EQ(n, expected) << ring;
  }
}

// Where the joints between the segments of ring after ring lie on one line
// through the centre, the rings read as cut along it; with the default bars
// every ring had its joints on the horizontal through the centre, a seam
// across the whole mosaic. The inner rings are laid out large, so that
// joints that merely come close (as some must, for most pairs of segment
// counts) do not round to one pixel.
TEST_F(Circulars, NoJointOfARingMeetsAJointOfTheRingInside) {
  struct TCase {
    const char* Name;
    TPatternBars Bars;
    int PictureWidth, PictureHeight;
    double FX, FY;
  };
  const TCase cases[] = {
      {"DefaultBarsOnTheProgramsPicture", {20, 15, 8, 0}, 480, 300, 0.5, 0.5},
      {"OddCounts", {12, 11, 8, 0}, W, H, 0.5, 0.5},
      {"FewRingsGrowingFast", {10, 20, 3, 0}, W, H, 0.3, 0.7},
      {"TurnedByTheAngleBarAlternately", {16, 24, 8, 30}, W, H, 0.5, 0.5},
  };
  constexpr int Shown = 10;  // rings, the last of them partly
  constexpr double Scale = 8;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPattern pattern;
    pattern.Bars = c.Bars;
    pattern.AngleBarLast = c.Bars.Angle != 0;
    pattern.CentreFX = c.FX;
    pattern.CentreFY = c.FY;
    const double w = double(c.PictureWidth) / c.Bars.Amount, side = 2 * Shown * w;
    pattern.Frame = {c.PictureWidth,
                     c.PictureHeight,
                     c.FX * c.PictureWidth - side / 2,
                     c.FY * c.PictureHeight - side / 2,
                     Scale,
                     int(side * Scale),
                     int(side * Scale)};
    const TPatternLayout layout = LayOutPattern(pattern, 2);
    // The joints on the boundary between ring k - 1 and ring k: the outer
    // corners of ring k - 1 and the inner corners of ring k.
    std::map<int, std::set<std::pair<int, int>>> outer, inner;
    for (const TPatternSegment& s : layout.Segments) {
      if (s.Disc || s.Group >= Shown) continue;
      outer[s.Group + 1].insert({s.Corners[1].X, s.Corners[1].Y});
      inner[s.Group].insert({s.Corners[0].X, s.Corners[0].Y});
    }
    ASSERT_EQ(int(inner.size()), Shown - 1);
    for (int ring = 2; ring < Shown; ++ring)
      for (const auto& [x, y] : inner[ring])
        EXPECT_FALSE(outer[ring].count({x, y}))
            << "ring " << ring << " at " << (x - layout.CentreX) / Scale << ", "
            << (y - layout.CentreY) / Scale << " from the centre";
  }
}

TEST_F(Circulars, TheRingsReachEveryCornerOfATallPicture) {
  // A portrait picture with the centre near its top edge: the farthest
  // corner lies further than the amount rule alone would reach.
  TPattern pattern;
  pattern.Frame = {100, 400, 0, 0, 1, 100, 400};
  pattern.Bars = {10, 12, 8, 0};
  pattern.CentreFY = 0.02;
  const TRingCount rc = ComputeRingCount(pattern);
  EXPECT_GE((rc.Rings + 0.5) * rc.RingWidth, std::hypot(50.0, 392.0));
}

TEST_F(Circulars, HexagonJitterFollowsTheDensity) {
  TPatternBars bars{30, 10, 24, 0};
  TEngineRandom a(1), b(2);
  // At the density's minimum the lattice is regular, whatever the generator.
  const THexagonLattice regular = ComputeHexagonLattice(W, H, bars, a);
  EXPECT_EQ(regular.Points, ComputeHexagonLattice(W, H, bars, b).Points);
  EXPECT_TRUE(regular.MadeFor(W, H, bars));
  EXPECT_FALSE(regular.MadeFor(W, H + 1, bars));
  bars.Density = 100;
  EXPECT_FALSE(regular.MadeFor(W, H, bars));
  const THexagonLattice jittered = ComputeHexagonLattice(W, H, bars, a);
  EXPECT_NE(jittered.Points, ComputeHexagonLattice(W, H, bars, a).Points);
  // No vertex moves by more than half a pitch.
  const double e = double(W) / bars.Amount;
  for (int x = 1; x <= regular.Columns; ++x)
    for (int y = 1; y <= regular.Rows; ++y) {
      EXPECT_LE(std::abs(jittered.Points[x][y].X - regular.Points[x][y].X), e / 2 + 1);
      EXPECT_LE(std::abs(jittered.Points[x][y].Y - regular.Points[x][y].Y),
                1.5 * H / (regular.Rows - 2) / 2 + 1);
    }
  // A picture far wider than tall still gets a row of hexagons.
  const THexagonLattice strip = ComputeHexagonLattice(4000, 10, bars, a);
  EXPECT_GE(strip.Rows, 4);
}

}  // namespace
}  // namespace mosaic

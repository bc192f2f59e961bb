// The preview and the pattern build.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "bitmap32/BM32_Color.h"
#include "bitmap32/BM32_LowLevel.h"
#include "mosaic/engine/Circulars.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Engine_Match.h"
#include "mosaic/engine/Engine_TileReader.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"

namespace mosaic {

using bm32::RoundEven;
using platform::TPoint;
using std::numbers::pi;

namespace {

TBuildStage StageOf(TPatternKind kind) {
  switch (kind) {
    case TPatternKind::Spiral:
      return TBuildStage::SpiralRings;
    case TPatternKind::Hexagons:
      return TBuildStage::HexagonRows;
    default:
      return TBuildStage::CircleRings;
  }
}

// The lines of the grid through the outline's points, anti-aliased.
void DrawOutlineAA(TBitmap32& canvas, const std::vector<TPoint>& outline, TColor32 color) {
  for (size_t i = 1; i < outline.size(); ++i)
    canvas.LineAAFloat(float(outline[i - 1].X), float(outline[i - 1].Y), float(outline[i].X),
                       float(outline[i].Y), color, true);
}

// A circle of radius Q about (CX, CY) in anti-aliased pieces.
void DrawGridCircle(TBitmap32& canvas, double cx, double cy, double q) {
  const double steps = std::abs(10 * q);
  if (steps < 1) return;
  canvas.MoveTo(RoundEven(cx), RoundEven(cy + q));
  for (int i = 1, n = RoundEven(steps); i <= n; ++i) {
    const double a = 2 * pi * i / steps;
    canvas.LineToAA(RoundEven(cx + q * std::sin(a)), RoundEven(cy + q * std::cos(a)));
  }
}

// The grid over a finished circle or spiral: the circles between the rings.
void DrawCircleGridRings(TBitmap32& canvas, const TPatternLayout& layout, TColor32 color) {
  canvas.SetPenColor(color);
  // Every boundary between two rings once, the centre disc's included.
  for (int k = 1; k <= layout.Groups + 1; ++k)
    DrawGridCircle(canvas, layout.CentreX, layout.CentreY, (k - 0.5) * layout.RingWidth);
}

// The grid over finished hexagons: their outlines.
void DrawHexagonOutlines(TBitmap32& canvas, const TPatternLayout& layout, TColor32 color) {
  for (const TPatternSegment& s : layout.Segments) DrawOutlineAA(canvas, s.Outline, color);
}

// The radial edges of a ring segment placed under the grid.
void DrawSegmentRadials(TBitmap32& canvas, const TPatternSegment& segment, TColor32 color) {
  const auto& p = segment.Corners;
  canvas.LineAAClipped(p[0].X, p[0].Y, p[1].X, p[1].Y, color, true);
  canvas.LineAAClipped(p[2].X, p[2].Y, p[3].X, p[3].Y, color, true);
}

// While it lives, lines are merged into the canvas: blended, the
// anti-aliased pixels of a line lose their alpha, and the grid would show
// what lies under the mosaic instead of its colour.
class TMergedLines {
 public:
  explicit TMergedLines(TBitmap32& canvas) : canvas_(canvas), mode_(canvas.CombineMode()) {
    canvas.SetCombineMode(bm32::cmMerge);
  }
  ~TMergedLines() { canvas_.SetCombineMode(mode_); }
  TMergedLines(const TMergedLines&) = delete;
  TMergedLines& operator=(const TMergedLines&) = delete;

 private:
  TBitmap32& canvas_;
  const bm32::TCombineMode mode_;
};

}  // namespace

void PasteMaskedTile(TBitmap32& canvas, const TBitmap32& tile, int top, int left) {
  const int x0 = std::max(0, -left), x1 = std::min(tile.Width(), canvas.Width() - left);
  for (int i = std::max(0, -top); i < std::min(tile.Height(), canvas.Height() - top); ++i) {
    const TColor32* t = tile.RowPointer(i);
    TColor32* c = canvas.RowPointer(top + i) + left;
    for (int j = x0; j < x1; ++j)
      if (bm32::AlphaOf(t[j]) == 255) c[j] = t[j];
  }
}

int DrawPatternPreview(TBitmap32& canvas, const TPattern& pattern) {
  const TPatternFrame& f = pattern.Frame;
  canvas.SetSize(std::max(f.CanvasWidth, 0), std::max(f.CanvasHeight, 0));
  if (canvas.IsEmpty()) return 0;
  canvas.Clear(bm32::clWhite32);
  const TPatternLayout layout = LayOutPattern(pattern, 10);
  if (pattern.Kind == TPatternKind::Hexagons) {
    for (const TPatternSegment& s : layout.Segments)
      DrawOutlineAA(canvas, s.Outline, bm32::clBlack32);
  } else {
    platform::TCanvas& pen = canvas.Canvas();
    pen.Pen().SetColor(platform::clBlack);
    pen.Pen().SetStyle(platform::psSolid);
    pen.Pen().SetWidth(1);
    for (const TPatternSegment& s : layout.Segments)
      if (!s.Disc) pen.Polyline(s.Outline);
  }
  return layout.Count();
}

TPatternResult RenderPatternMosaic(const TPatternInput& in, const TBuildCallbacks& callbacks,
                                   TEngineRandom& random, TBitmap32& canvas) {
  const TPatternOptions& o = in.Options;
  const TPatternFrame& f = in.Pattern.Frame;
  auto goOn = [&] { return !callbacks.Continue || callbacks.Continue(); };
  TPatternResult result;

  auto stage = [&](TBuildStage s, int max) {
    if (callbacks.OnStage) callbacks.OnStage(s, std::max(max, 1));
  };
  auto progress = [&](int position) {
    if (callbacks.OnProgress) callbacks.OnProgress(position);
  };

  // The stretched source lies between the segments, and every segment is
  // measured on it: it is drawn, then copied into the canvas, a band of
  // rows at a time.
  const int width = std::max(f.CanvasWidth, 1), height = std::max(f.CanvasHeight, 1);
  stage(TBuildStage::Canvas, 2 * height);
  TBitmap32 under;
  under.SetSize(width, height);
  int done = 0;
  const auto rendered = [&](int rows) {
    progress(done + rows);
    return goOn();
  };
  if (in.Source && !in.Source->IsEmpty()) {
    TBitmap32 source;
    CopyBitmap(source, *in.Source);
    if (!ResizeInto32(source, under, under.BoundsRect(), o.HighQuality, rendered)) return result;
  } else {
    under.Clear(bm32::clWhite32);
  }
  under.MakeOpaque();
  done = height;
  if (!CopyRect32(canvas, under, under.BoundsRect(), rendered) || !rendered(height)) return result;

  // -- one best tile per segment, chosen in paste order: the segments
  // measured, then matched
  const TPatternLayout layout = LayOutPattern(in.Pattern, 2);
  const int count = static_cast<int>(layout.Segments.size());
  stage(TBuildStage::Matching, 2 * count);
  const TSegmentOwners owners(layout, canvas.Width(), canvas.Height(), callbacks.Threads);
  TMatchCells probes;
  probes.Blocks.resize(size_t(count) + 1);
  probes.Lum.resize(size_t(count) + 1);
  std::vector<TColor32> regionColors(size_t(count) + 1);
  for (int n = 1; n <= count; ++n) {
    const platform::TRect& b = layout.Segments[n - 1].Box;
    const TColorGrid grid = MeasureColorGrid32(under, b.Left, b.Top, b.Width(), b.Height());
    probes.Blocks[n] = BlockMeansOf(grid);
    probes.Lum[n] = LumBand(grid.Lum);
    regionColors[n] =
        bm32::MakeColor32(grid.SignatureMeanR, grid.SignatureMeanG, grid.SignatureMeanB);
    progress(n);
    if (!goOn()) return result;
  }
  const TMatchLibrary library = in.Library ? MatchLibraryOf(*in.Library) : TMatchLibrary{};
  const TMatchSettings settings{mmRandomTiles, std::max(o.Variety, 1), 90, o.Tolerance,
                                callbacks.Threads};
  TMatchProgress matchProgress;
  matchProgress.OnCell = [&](int n) {
    progress(count + n);
    return goOn();
  };
  const TMatchResult match = MatchCells(
      library, probes, settings, [&random](int bound) { return random.Random(bound); },
      matchProgress);
  if (!match.Completed) return result;
  std::vector<int> tileOf(size_t(count) + 1, 0);
  for (int i = 1; i <= count; ++i) tileOf[match.CellOrder[i]] = match.Chosen[i];

  // -- the tiles: each tile's picture is read once, fine enough for the
  // largest of its segments, and made into the masked tile of each, on
  // worker threads, ahead in the order the segments are pasted.
  std::vector<int> tiles;                // in order of first use
  std::vector<std::vector<int>> usedBy;  // the segments of each
  std::vector<int> jobOf(size_t(count) + 1, -1);
  {
    std::vector<int> jobOfTile(size_t(library.TileCount) + 1, -1);
    for (int n = 1; n <= count; ++n) {
      const int t = tileOf[n];
      if (t <= 0 || t > library.TileCount) continue;
      if (jobOfTile[t] < 0) {
        jobOfTile[t] = int(tiles.size());
        tiles.push_back(t);
        usedBy.emplace_back();
      }
      jobOf[n] = jobOfTile[t];
      usedBy[size_t(jobOf[n])].push_back(n);
    }
  }
  std::vector<std::unique_ptr<TBitmap32>> fitted(size_t(count) + 1);
  // Everything a segment's tile needs but the canvas is done with it: the
  // picture fitted to the box, colorized, and masked to the segment's
  // pixels.
  auto read = [&](size_t job) {
    int w = 1, h = 1;
    for (int n : usedBy[job]) {
      w = std::max(w, layout.Segments[n - 1].Box.Width());
      h = std::max(h, layout.Segments[n - 1].Box.Height());
    }
    // As the rectangular build: twice the size it is cut to resizes as finely
    // as the whole picture.
    TBitmap32 picture;
    callbacks.LoadTile(tiles[job], 2 * w, 2 * h, picture);
    for (int n : usedBy[job]) {
      const TPatternSegment& s = layout.Segments[n - 1];
      auto f = std::make_unique<TBitmap32>();
      FitBitmap32(picture, *f, s.Box.Width(), s.Box.Height(), o.HighQuality);
      f->MakeOpaque();
      if (o.Colorize) {
        const TColor32 colour = regionColors[n] | 0xFF000000u;
        if (o.KeepLuminance)
          ColorizeKeepLuminance(*f, o.ColorizeLevel, colour);
        else
          ColorizeTile(*f, o.ColorizeLevel, colour);
      }
      owners.MaskTile(*f, n - 1);
      fitted[size_t(n)] = std::move(f);
    }
  };
  TJobsAhead reader(tiles.size(), read, callbacks.Threads > 1 ? callbacks.Threads : 0);
  result.Loads = int(tiles.size());

  // -- placing, ring by ring (row by row), the bar moving by segments
  stage(StageOf(in.Pattern.Kind), count);
  const TMergedLines merged(canvas);
  for (int n = 1; n <= count; ++n) {
    const TPatternSegment& s = layout.Segments[n - 1];
    progress(n - 1);
    if (!goOn()) return result;
    if (jobOf[n] < 0) continue;
    reader.Wait(size_t(jobOf[n]));
    const std::unique_ptr<TBitmap32> tile = std::move(fitted[size_t(n)]);
    PasteMaskedTile(canvas, *tile, s.Box.Top, s.Box.Left);
    result.Placements.push_back({s.Box, tileOf[n], s.Disc});
    if (s.Disc) continue;
    ++result.SegmentsPlaced;
    if (o.Grid && in.Pattern.Kind != TPatternKind::Hexagons)
      DrawSegmentRadials(canvas, s, o.GridColor);
  }
  if (o.Grid && in.Pattern.Kind == TPatternKind::Hexagons)
    DrawHexagonOutlines(canvas, layout, o.GridColor);
  else if (o.Grid)
    DrawCircleGridRings(canvas, layout, o.GridColor);
  progress(count);
  result.Completed = true;
  return result;
}

}  // namespace mosaic

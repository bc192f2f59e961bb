// The circle, spiral and hexagon builds headless beside a rectangular build
// of about the same cell count, in one run, on the source and library of the
// rectangular benchmark (bench/mosaic-peers.sh): the photograph cropped to
// 3:2 and resized to 2400 x 1600, and a library of real photographs. Each
// pattern's bars are chosen so that its segment count on the canvas comes
// nearest the rectangular grid's 50 x 45 cells; the counts are reported.
// Every case matches with the "random tiles" rule at variety 5 and quality 8
// (the rule a pattern build has), reads the tile pictures on THREADS threads
// (0: one per processor) and is timed from the stretched source to the last
// tile placed, the canvas included, the library analysed beforehand.
//
//   bench_patterns --photo=PHOTO --library=LIST [benchmark flags]
//
// bench/patterns.sh fetches the photograph, makes the library and runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap32/BM32.h"
#include "mosaic/engine/Circulars.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Build.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Graphics.h"

namespace {

using namespace mosaic;

constexpr int Columns = 50, CellWidth = 48, Shape = 179, Variety = 5, Quality = 8;

struct TWorld {
  TTileLibrary Library;
  bm32::TBitmap32 Source;  // 2400 x 1600
  TGrid Grid;              // the rectangular grid, trimmed source
  bm32::TBitmap32 Trimmed;
  std::vector<platform::TPoint> Positions;
  std::vector<THSLColor> CellColors;
  float Aspect = 1;
  // Per pattern kind (1..3): the pattern whose segment count is nearest the
  // grid's cell count, and its hexagon lattice.
  TPattern Patterns[4];
  THexagonLattice Lattice;
};
TWorld* World = nullptr;

void LoadPicture(const std::string& name, bm32::TBitmap32& picture, int minWidth = 0,
                 int minHeight = 0) {
  platform::TBitmap read;
  if (!LoadTilePictureAtLeast(name, read, minWidth, minHeight))
    throw platform::EInvalidGraphic("cannot read " + name);
  picture.Assign(&read);
  picture.MakeOpaque();
}

TBuildCallbacks Callbacks(int threads) {
  TBuildCallbacks cb;
  cb.LoadTile = [](int t, int minWidth, int minHeight, bm32::TBitmap32& picture) {
    LoadPicture(World->Library.TileNames[t], picture, minWidth, minHeight);
  };
  cb.Threads = threads > 0 ? threads : AnalysisThreads();
  return cb;
}

// The pattern of the kind, over the whole picture, on the mosaic's canvas
// (the rectangular grid's width, the picture's aspect).
TPattern PatternOf(TPatternKind kind, const TPatternBars& bars) {
  TPattern p;
  p.Kind = kind;
  p.Bars = bars;
  const int w = World->Source.Width(), h = World->Source.Height();
  p.Frame = {w, h, 0, 0, 1, w, h};
  p.LoadedWidth = w;
  p.Lattice = &World->Lattice;
  return p;
}

// Bars whose segment count comes nearest Cells: the amount bar for the
// hexagons (columns), the amount and density bars for the rings.
void ChoosePatterns(int cells) {
  TEngineRandom random(1);
  const int w = World->Source.Width(), h = World->Source.Height();
  int best = 1 << 30;
  for (int amount = 16; amount <= 128; ++amount) {
    const TPatternBars bars{amount, 10, CellWidth, 0};
    THexagonLattice lattice = ComputeHexagonLattice(w, h, bars, random);
    World->Lattice = lattice;
    const int n = LayOutPattern(PatternOf(TPatternKind::Hexagons, bars), 2).Count();
    if (std::abs(n - cells) < best) {
      best = std::abs(n - cells);
      World->Patterns[3] = PatternOf(TPatternKind::Hexagons, bars);
    }
  }
  World->Lattice = ComputeHexagonLattice(w, h, World->Patterns[3].Bars, random);
  for (TPatternKind kind : {TPatternKind::Circle, TPatternKind::Spiral}) {
    best = 1 << 30;
    for (int amount = 10; amount <= 100; amount += 5)
      for (int density = 10; density <= 100; density += 2) {
        // The program's balance, and a twist for the spiral.
        const TPatternBars bars{amount, density, 8, kind == TPatternKind::Spiral ? 10 : 0};
        const int n = LayOutPattern(PatternOf(kind, bars), 2).Count();
        if (std::abs(n - cells) < best) {
          best = std::abs(n - cells);
          World->Patterns[int(kind)] = PatternOf(kind, bars);
        }
      }
  }
}

void Prepare(const std::string& photo, const std::string& list) {
  World = new TWorld;
  World->Aspect = CellAspectFromShapeBar(Shape);
  const std::vector<std::string> names = ReadLibraryList(list);
  World->Library.SetTileCount(int(names.size()));
  for (size_t i = 0; i < names.size(); ++i) World->Library.TileNames[i + 1] = names[i];
  const TAnalysisResult r = AnalyseLibrary(World->Library, LibraryCacheName(list), World->Aspect,
                                           AnalysisTileLoader(World->Aspect), nullptr, 0);
  if (!r.Completed) throw std::runtime_error("the library analysis did not complete");

  LoadPicture(photo, World->Source);
  CropToAspect32(World->Source, 1.5f);
  ResizeBitmap32(World->Source, 2400, 1600, true);

  // The rectangular grid as bench_mosaic builds it.
  TGridInput gi;
  gi.AmountBar = Columns;
  gi.CellsizeBar = CellWidth;
  gi.CellAspect = World->Aspect;
  gi.SourceWidth = World->Source.Width();
  gi.SourceHeight = World->Source.Height();
  World->Grid = ComputeGrid(gi);
  CopyBitmap(World->Trimmed, World->Source);
  MatchCropWithCellSize(World->Trimmed, World->Grid.Columns, World->Grid.Rows);
  TPositionInput pi;
  pi.Columns = World->Grid.Columns;
  pi.Rows = World->Grid.Rows;
  pi.CellWidth = World->Grid.CellWidth;
  pi.CellHeight = World->Grid.CellHeight;
  pi.CellAspect = World->Aspect;
  pi.ShiftMaximum = ShiftBarMaximum(World->Aspect);
  TEngineRandom random(1);
  World->Positions = GenerateCellPositions(pi, random);
  bm32::TBitmap32 colours;
  ResampleCellColors(World->Trimmed, World->Grid.Columns, World->Grid.Rows, colours);
  World->CellColors = CellColorsHSL(colours);
  ChoosePatterns(World->Grid.CellCount());
}

void Rectangular(benchmark::State& state) {
  const TOptionValues values = ComputeOptionValues(Quality, Variety, 0, 40, 0);
  TBuildInput in;
  in.Library = &World->Library;
  in.Source = &World->Trimmed;
  in.Grid = World->Grid;
  in.CellPositions = &World->Positions;
  in.CellColors = &World->CellColors;
  in.Options.Method = mmRandomTiles;
  in.Options.Variety = Variety;
  in.Options.VarietyFactor = values.VarietyFactor;
  in.Options.Tolerance = values.Tolerance;
  in.Options.CellAspect = World->Aspect;
  const TBuildCallbacks cb = Callbacks(int(state.range(0)));
  TBuildResult result;
  for (auto _ : state) {
    TCompositor compositor;
    TEngineRandom random(1);
    bm32::TBitmap32 canvas;
    result = RenderRectangularMosaic(in, cb, compositor, random, canvas);
  }
  state.counters["cells"] = World->Grid.CellCount();
  state.counters["loads"] = result.Loads;
  state.counters["threads"] = cb.Threads;
}

void Pattern(benchmark::State& state, TPatternKind kind) {
  TPatternInput in;
  in.Library = &World->Library;
  in.Source = &World->Source;
  in.Pattern = World->Patterns[int(kind)];
  in.Pattern.Frame.Scale = double(World->Grid.MosaicWidth) / World->Source.Width();
  in.Pattern.Frame.CanvasWidth = World->Grid.MosaicWidth;
  in.Pattern.Frame.CanvasHeight = int(World->Source.Height() * in.Pattern.Frame.Scale + 0.5);
  in.Options.Variety = Variety;
  in.Options.Tolerance = ComputeOptionValues(Quality, Variety, 0, 40, 0).Tolerance;
  const TBuildCallbacks cb = Callbacks(int(state.range(0)));
  TPatternResult result;
  for (auto _ : state) {
    TEngineRandom random(1);
    bm32::TBitmap32 canvas;
    result = RenderPatternMosaic(in, cb, random, canvas);
  }
  state.counters["cells"] = result.SegmentsPlaced;
  state.counters["loads"] = result.Loads;
  state.counters["threads"] = cb.Threads;
  const TPatternBars& b = in.Pattern.Bars;
  state.SetLabel("amount " + std::to_string(b.Amount) + " density " + std::to_string(b.Density) +
                 " balance " + std::to_string(b.Balance) + " angle " + std::to_string(b.Angle));
}

void Register() {
  auto configure = [](benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
    b->UseRealTime();
  };
  configure(benchmark::RegisterBenchmark("Rectangular", Rectangular));
  configure(benchmark::RegisterBenchmark("Circle", Pattern, TPatternKind::Circle));
  configure(benchmark::RegisterBenchmark("Spiral", Pattern, TPatternKind::Spiral));
  configure(benchmark::RegisterBenchmark("Hexagons", Pattern, TPatternKind::Hexagons));
}

}  // namespace

int main(int argc, char** argv) {
  std::string photo, list;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--photo=", 0) == 0)
      photo = a.substr(8);
    else if (a.rfind("--library=", 0) == 0)
      list = a.substr(10);
    else
      rest.push_back(argv[i]);
  }
  if (photo.empty() || list.empty()) {
    std::fprintf(stderr, "usage: bench_patterns --photo=PHOTO --library=LIST [benchmark flags]\n");
    return 2;
  }
  // The segment masks are drawn on the framework's canvas, which wants a
  // windowing platform even without a window.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  try {
    Prepare(photo, list);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_patterns: %s\n", e.what());
    return 1;
  }
  Register();
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

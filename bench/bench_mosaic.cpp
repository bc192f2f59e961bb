// The rectangular mosaic build, headless, as the program runs it with its
// default options but for the grid, the cell shape and the variety method;
// bench/mosaic-peers.sh sets it beside a peer program. Each step is a
// command of its own, so that the driver measures the wall time and peak
// memory of the analysis and of the build apart.
//
//   bench_mosaic source PHOTO OUT WIDTH HEIGHT
//     OUT (JPEG) := the centred crop of PHOTO to WIDTH:HEIGHT, resized
//     through the Lanczos kernel to WIDTH x HEIGHT.
//   bench_mosaic analyse LIST CACHE [--shape P] [--threads N]
//     signs every tile of LIST into CACHE (written anew), cropped to the cell
//     shape of the shape bar at P; prints "tiles N unreadable U seconds S".
//   bench_mosaic build SOURCE LIST CACHE OUT [--columns C] [--cell W]
//                [--shape P] [--method M] [--variety V] [--quality Q] [--seed S]
//                [--threads N] [--blend B]
//     the library from CACHE, then the mosaic of SOURCE with C columns of
//     cells W pixels wide, the match method M (0 random tiles, 1 optimized
//     variety, 2 force all tiles, 3 full random), the variety and quality
//     bars at V and Q, the cells ranked and the tile pictures read on N
//     threads (default: one per processor), and with --blend the source
//     blended over it at the blend bar B (as "Blend" does); writes OUT (PNG)
//     and prints "columns C rows R cells N width W height H loads L
//     neighbours E library S build S buildpeak MB write S": E the pairs of
//     cells sharing an edge that show the same tile, the peak the process's
//     largest resident size before the write. A list of more tiles than a
//     library cache holds (99,999) is refused. A second line "gaps STEP S
//     ..." gives for each step of the build the longest time in seconds
//     between two reports of progress (its start and end included), as the
//     progress window would see them: measuring (the source trimmed to
//     whole cells and its cell colours), rendering (the canvas and the
//     source under it), matching, variety, force (every tile used),
//     placing and blending, each as far as it ran.
//   bench_mosaic encode PICTURE png|jpeg SETTING [--runs N]
//     PICTURE read into a 24-bit bitmap, then written N times (default 3)
//     into memory: PNG at compression level SETTING without a row filter, or
//     JPEG at quality SETTING with 4:2:0 chroma and the standard Huffman
//     tables; prints "best MS cpu MS bytes B": the fastest write, the
//     processor time of its threads together and its size.
//   bench_mosaic psnr SOURCE MOSAIC COLUMNS ROWS
//     both pictures reduced to COLUMNS x ROWS by the mean of the area under
//     each pixel; prints "psnr DB" over the three channels.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/bench_memory.h"
#include "bench/bench_progress_gaps.h"
#include "bitmap32/BM32.h"
#include "bitmap32/BM32_Color.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "mosaic/engine/Engine.h"
#include "mosaic/engine/Engine_Blend.h"
#include "mosaic/engine/Engine_Build.h"
#include "mosaic/engine/Engine_Compose.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Graphics.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct TArgs {
  std::vector<std::string> files;
  int columns = 50, cell = 48, shape = 180, method = mosaic::mmOptimizedVariety, variety = 5;
  int quality = 8, threads = 0;
  int blend = -1;  // the blend bar; -1: no blending
  int runs = 3;
  uint64_t seed = 1;
};

// The processor time of the process, every thread together.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The process's peak resident memory so far, in megabytes.
double PeakMegabytes() {
  return benchmem::StatusMegabytes("VmHWM");
}

void LoadPicture(const std::string& name, bm32::TBitmap32& picture, int minWidth = 0,
                 int minHeight = 0) {
  platform::TBitmap read;
  if (!mosaic::LoadTilePictureAtLeast(name, read, minWidth, minHeight))
    throw std::runtime_error("cannot read " + name);
  picture.Assign(&read);
  picture.MakeOpaque();
}

// Image := the picture's rows as 24-bit pixels: the only copy of a
// poster-sized result the write makes.
void ToBitmap24(const bm32::TBitmap32& picture, imaging::TIEBitmap& image) {
  if (!image.Allocate(picture.Width(), picture.Height(), imaging::ie24RGB))
    throw std::runtime_error("no memory for a copy to write");
  for (int y = 0; y < picture.Height(); ++y) {
    const bm32::TColor32* in = picture.RowPointer(y);
    uint8_t* out = image.GetScanline(y);
    for (int x = 0; x < picture.Width(); ++x) {
      out[3 * x] = bm32::BlueOf(in[x]);
      out[3 * x + 1] = bm32::GreenOf(in[x]);
      out[3 * x + 2] = bm32::RedOf(in[x]);
    }
  }
}

void SavePicture(const bm32::TBitmap32& picture, const std::string& name, bool jpeg) {
  imaging::TIEBitmap image;
  ToBitmap24(picture, image);
  auto io = imaging::TImagingIO::CreateForBitmap(&image);
  if (jpeg) {
    io->Params().JpegQuality = 95;
    io->SaveToFileJpeg(name);
  } else {
    io->SaveToFilePNG(name);
  }
  if (io->Aborting) throw std::runtime_error("cannot write " + name);
}

int MakeSource(const TArgs& a) {
  if (a.files.size() != 4) return 2;
  const int w = std::atoi(a.files[2].c_str()), h = std::atoi(a.files[3].c_str());
  if (w <= 0 || h <= 0) return 2;
  bm32::TBitmap32 picture;
  LoadPicture(a.files[0], picture);
  mosaic::CropToAspect32(picture, static_cast<float>(w) / h);
  mosaic::ResizeBitmap32(picture, w, h, true);
  SavePicture(picture, a.files[1], true);
  return 0;
}

// The library of a list with the names only; the tables come from the
// analysis or its cache.
// A list longer than the cache holds is refused: its analysis could not be
// kept, and the build reads the library from its cache.
mosaic::TTileLibrary ListedLibrary(const std::string& list) {
  const std::vector<std::string> names = mosaic::ReadLibraryList(list);
  if (names.size() > size_t(mosaic::MaxCachedTiles))
    throw std::runtime_error(list + " holds " + std::to_string(names.size()) +
                             " tiles; a tile library holds at most " +
                             std::to_string(mosaic::MaxCachedTiles));
  mosaic::TTileLibrary library;
  library.SetTileCount(static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) library.TileNames[i + 1] = names[i];
  return library;
}

int Analyse(const TArgs& a) {
  if (a.files.size() != 2) return 2;
  const float aspect = mosaic::CellAspectFromShapeBar(a.shape);
  mosaic::TTileLibrary library = ListedLibrary(a.files[0]);
  std::remove(a.files[1].c_str());
  const auto t0 = Clock::now();
  const mosaic::TAnalysisResult r = mosaic::AnalyseLibrary(
      library, a.files[1], aspect, mosaic::AnalysisTileLoader(aspect), nullptr, a.threads);
  const double s = Since(t0);
  if (!r.Completed || r.FromCache) {
    std::fprintf(stderr, "bench_mosaic: the analysis did not run\n");
    return 1;
  }
  std::printf("tiles %d unreadable %zu seconds %.4f\n", library.TileCount, r.Unreadable.size(), s);
  return 0;
}

using benchgaps::TProgressGaps;

const char* StepName(mosaic::TBuildStage stage) {
  switch (stage) {
    case mosaic::TBuildStage::Canvas:
      return "rendering";
    case mosaic::TBuildStage::Matching:
      return "matching";
    case mosaic::TBuildStage::ForceAllTiles:
      return "force";
    case mosaic::TBuildStage::Variety:
      return "variety";
    case mosaic::TBuildStage::Placing:
      return "placing";
    default:
      return "rings";
  }
}

int Build(const TArgs& a) {
  if (a.files.size() != 4) return 2;
  const float aspect = mosaic::CellAspectFromShapeBar(a.shape);

  auto t0 = Clock::now();
  mosaic::TTileLibrary library = ListedLibrary(a.files[1]);
  const mosaic::TAnalysisResult r = mosaic::AnalyseLibrary(
      library, a.files[2], aspect, mosaic::AnalysisTileLoader(aspect), nullptr, a.threads);
  if (!r.FromCache) {
    std::fprintf(stderr, "bench_mosaic: the library cache %s was not read\n", a.files[2].c_str());
    return 1;
  }
  const double libraryTime = Since(t0);

  // -- what the main window does before the build: grid, trimmed source,
  // cell positions and colours
  t0 = Clock::now();
  TProgressGaps gaps;
  const auto reported = [&gaps](int) {
    gaps.Report();
    return true;
  };
  bm32::TBitmap32 source;
  LoadPicture(a.files[0], source);
  mosaic::TGridInput gi;
  gi.AmountBar = a.columns;
  gi.CellsizeBar = a.cell;
  gi.CellAspect = aspect;
  gi.SourceWidth = source.Width();
  gi.SourceHeight = source.Height();
  const mosaic::TGrid grid = mosaic::ComputeGrid(gi);
  gaps.Step("measuring");
  mosaic::MatchCropWithCellSize(source, grid.Columns, grid.Rows, reported);
  mosaic::TEngineRandom random(a.seed);
  mosaic::TPositionInput pi;
  pi.Columns = grid.Columns;
  pi.Rows = grid.Rows;
  pi.CellWidth = grid.CellWidth;
  pi.CellHeight = grid.CellHeight;
  pi.CellAspect = aspect;
  pi.ShiftMaximum = mosaic::ShiftBarMaximum(aspect);
  const std::vector<platform::TPoint> positions = mosaic::GenerateCellPositions(pi, random);
  bm32::TBitmap32 colours;
  mosaic::ResampleCellColors(source, grid.Columns, grid.Rows, colours, reported);
  const std::vector<mosaic::THSLColor> cellColors = mosaic::CellColorsHSL(colours);

  const mosaic::TOptionValues values = mosaic::ComputeOptionValues(a.quality, a.variety, 0, 40, 0);
  mosaic::TBuildInput in;
  in.Library = &library;
  in.Source = &source;
  in.Grid = grid;
  in.CellPositions = &positions;
  in.CellColors = &cellColors;
  mosaic::TBuildOptions& o = in.Options;
  o.Method = static_cast<mosaic::TMatchMethod>(std::clamp(a.method, 0, 3));
  o.Variety = std::max(a.variety, 1);
  o.VarietyFactor = values.VarietyFactor;
  o.Tolerance = values.Tolerance;
  o.CellAspect = aspect;

  mosaic::TBuildCallbacks callbacks;
  callbacks.LoadTile = [&library](int t, int minWidth, int minHeight, bm32::TBitmap32& picture) {
    LoadPicture(library.TileNames[t], picture, minWidth, minHeight);
  };
  callbacks.Threads = a.threads > 0 ? a.threads : mosaic::AnalysisThreads();
  callbacks.OnStage = [&gaps](mosaic::TBuildStage stage, int) { gaps.Step(StepName(stage)); };
  callbacks.OnProgress = [&gaps](int) { gaps.Report(); };
  mosaic::TCompositor compositor;
  bm32::TBitmap32 canvas;
  const mosaic::TBuildResult result =
      mosaic::RenderRectangularMosaic(in, callbacks, compositor, random, canvas);
  if (!result.Completed) {
    std::fprintf(stderr, "bench_mosaic: the build did not complete\n");
    return 1;
  }
  if (a.blend >= 0) {
    const mosaic::TShadeValues shade = mosaic::ComputeShadeValues(0, a.blend, 50, 0, 0);
    gaps.Step("blending");
    const int h = grid.MosaicHeight;
    mosaic::BlendWithSource(canvas, source, shade.BlendLevel,
                            {result.MarginX, result.MarginY, grid.MosaicWidth, grid.MosaicHeight},
                            false, false, [&gaps, h](int row) {
                              if (mosaic::ProgressDue(row, h)) gaps.Report();
                            });
  }
  gaps.Report();
  const double buildTime = Since(t0);
  const double buildPeak = PeakMegabytes();
  // Pairs of cells sharing an edge that show the same tile.
  int neighbours = 0;
  for (int n = 1; n <= grid.CellCount(); ++n) {
    const int t = result.CellTiles[size_t(n)];
    int column, row;
    mosaic::CellToColRow(column, row, n, grid.Rows);
    if (t == 0) continue;
    if (column + 1 < grid.Columns && result.CellTiles[size_t(n + grid.Rows)] == t) ++neighbours;
    if (row + 1 < grid.Rows && result.CellTiles[size_t(n + 1)] == t) ++neighbours;
  }

  t0 = Clock::now();
  SavePicture(canvas, a.files[3], false);
  const double writeTime = Since(t0);
  std::printf(
      "columns %d rows %d cells %d width %d height %d loads %d neighbours %d library %.4f build "
      "%.4f buildpeak %.0f write %.4f\n",
      grid.Columns, grid.Rows, grid.CellCount(), canvas.Width(), canvas.Height(), result.Loads,
      neighbours, libraryTime, buildTime, buildPeak, writeTime);
  gaps.Print();
  return 0;
}

int Encode(const TArgs& a) {
  if (a.files.size() != 3 || (a.files[1] != "png" && a.files[1] != "jpeg")) return 2;
  const bool jpeg = a.files[1] == "jpeg";
  const int setting = std::atoi(a.files[2].c_str());
  bm32::TBitmap32 picture;
  LoadPicture(a.files[0], picture);
  imaging::TIEBitmap image;
  ToBitmap24(picture, image);
  picture.SetSize(0, 0);
  double best = 1e30, bestCpu = 0;
  int64_t bytes = 0;
  for (int r = 0; r < std::max(a.runs, 1); ++r) {
    platform::TMemoryStream out;
    imaging::TIOParamsVals params;
    params.PngCompression = setting;
    params.PngFilter = 0;
    params.JpegQuality = setting;
    params.JpegChromaSubsampling = 1;
    params.JpegOptimalHuffman = false;
    bool aborted = false;
    imaging::TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    const auto t0 = Clock::now();
    const double c0 = CpuSeconds();
    if (jpeg)
      imaging::WriteJpegStream(out, &image, params, progress);
    else
      imaging::WritePngStream(out, &image, params, progress, nullptr);
    const double ms = Since(t0) * 1000, cpu = (CpuSeconds() - c0) * 1000;
    if (aborted) throw std::runtime_error("the write stopped");
    if (ms < best) best = ms, bestCpu = cpu;
    bytes = out.Size();
  }
  std::printf("best %.1f cpu %.1f bytes %lld\n", best, bestCpu, static_cast<long long>(bytes));
  return 0;
}

// The mean of each colour channel over the area of Picture under every pixel
// of a Columns x Rows grid laid over the whole picture, partial pixels
// weighted by their share.
std::vector<double> AreaMeans(const bm32::TBitmap32& picture, int columns, int rows) {
  const int w = picture.Width(), h = picture.Height();
  std::vector<double> means(size_t(columns) * rows * 3, 0.0);
  const double sx = double(w) / columns, sy = double(h) / rows;
  for (int gy = 0; gy < rows; ++gy) {
    const double y0 = gy * sy, y1 = (gy + 1) * sy;
    for (int gx = 0; gx < columns; ++gx) {
      const double x0 = gx * sx, x1 = (gx + 1) * sx;
      double sum[3] = {0, 0, 0}, weight = 0;
      for (int y = int(y0); y < std::min(h, int(std::ceil(y1))); ++y) {
        const double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
        const bm32::TColor32* row = picture.RowPointer(y);
        for (int x = int(x0); x < std::min(w, int(std::ceil(x1))); ++x) {
          const double wxy = wy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
          sum[0] += wxy * bm32::RedOf(row[x]);
          sum[1] += wxy * bm32::GreenOf(row[x]);
          sum[2] += wxy * bm32::BlueOf(row[x]);
          weight += wxy;
        }
      }
      for (int k = 0; k < 3; ++k) means[(size_t(gy) * columns + gx) * 3 + k] = sum[k] / weight;
    }
  }
  return means;
}

int Psnr(const TArgs& a) {
  if (a.files.size() != 4) return 2;
  const int columns = std::atoi(a.files[2].c_str()), rows = std::atoi(a.files[3].c_str());
  if (columns <= 0 || rows <= 0) return 2;
  bm32::TBitmap32 source, mosaic;
  LoadPicture(a.files[0], source);
  LoadPicture(a.files[1], mosaic);
  const std::vector<double> s = AreaMeans(source, columns, rows);
  const std::vector<double> m = AreaMeans(mosaic, columns, rows);
  double squares = 0;
  for (size_t i = 0; i < s.size(); ++i) squares += (s[i] - m[i]) * (s[i] - m[i]);
  const double mse = squares / s.size();
  std::printf("psnr %.3f\n", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_mosaic source PHOTO OUT WIDTH HEIGHT\n"
                 "       bench_mosaic analyse LIST CACHE [--shape P] [--threads N]\n"
                 "       bench_mosaic build SOURCE LIST CACHE OUT [--columns C] [--cell W]\n"
                 "                    [--shape P] [--method M] [--variety V] [--quality Q]\n"
                 "                    [--seed S] [--threads N] [--blend B]\n"
                 "       bench_mosaic encode PICTURE png|jpeg SETTING [--runs N]\n"
                 "       bench_mosaic psnr SOURCE MOSAIC COLUMNS ROWS\n");
    return 2;
  }
  const std::string command = argv[1];
  TArgs a;
  for (int i = 2; i < argc; ++i) {
    const std::string s = argv[i];
    const bool value = i + 1 < argc;
    if (s == "--columns" && value) {
      a.columns = std::atoi(argv[++i]);
    } else if (s == "--cell" && value) {
      a.cell = std::atoi(argv[++i]);
    } else if (s == "--shape" && value) {
      a.shape = std::atoi(argv[++i]);
    } else if (s == "--method" && value) {
      a.method = std::atoi(argv[++i]);
    } else if (s == "--variety" && value) {
      a.variety = std::atoi(argv[++i]);
    } else if (s == "--quality" && value) {
      a.quality = std::atoi(argv[++i]);
    } else if (s == "--runs" && value) {
      a.runs = std::atoi(argv[++i]);
    } else if (s == "--blend" && value) {
      a.blend = std::atoi(argv[++i]);
    } else if (s == "--threads" && value) {
      a.threads = std::atoi(argv[++i]);
    } else if (s == "--seed" && value) {
      a.seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      a.files.push_back(s);
    }
  }
  try {
    int rc = 2;
    if (command == "source") rc = MakeSource(a);
    if (command == "analyse") rc = Analyse(a);
    if (command == "build") rc = Build(a);
    if (command == "encode") rc = Encode(a);
    if (command == "psnr") rc = Psnr(a);
    if (rc == 2)
      std::fprintf(stderr, "bench_mosaic: wrong arguments; run it alone for its usage\n");
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_mosaic: %s\n", e.what());
    return 1;
  }
}

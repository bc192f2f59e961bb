// Times the analysis of a tile library list, headless, as the program runs
// it (the tile reader, the signature, the sort, the index and the cache),
// with the cache written into a temporary folder so that every run analyses.
//
//   bench_analysis LIST [--threads N] [--runs R] [--aspect A] [--whole]
//     prints "tiles N threads T seconds S rate R" for the fastest of R runs;
//     with --whole every JPEG is read whole instead of reduced.
//   bench_analysis --compare LIST [--aspect A]
//     compares the signature of every JPEG tile read whole with the one read
//     at 1/2, 1/4 and 1/8 of its size and reduced to a few smallest sides,
//     and each with the mean of every pixel of its blocks: the differences
//     of the block means (0..255).
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "mosaic/engine/Functions32.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Graphics.h"

namespace {

using mosaic::TColorGrid;

int Analyse(const std::string& list, int threads, int runs, float aspect, bool whole) {
  const std::vector<std::string> names = mosaic::ReadLibraryList(list);
  const auto folder =
      std::filesystem::temp_directory_path() / ("qp_bench_analysis_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string cache = (folder / "library.dat").string();
  double best = 1e30;
  size_t unreadable = 0;
  const mosaic::TTileLoader loader =
      whole ? mosaic::TTileLoader(mosaic::LoadTilePicture) : mosaic::AnalysisTileLoader(aspect);
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove(cache);
    mosaic::TTileLibrary library;
    library.SetTileCount(static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) library.TileNames[i + 1] = names[i];
    const auto t0 = std::chrono::steady_clock::now();
    const mosaic::TAnalysisResult result =
        mosaic::AnalyseLibrary(library, cache, aspect, loader, nullptr, threads);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!result.Completed || result.FromCache) {
      std::fprintf(stderr, "bench_analysis: the analysis did not run\n");
      return 1;
    }
    unreadable = result.Unreadable.size();
    best = std::min(best, s);
  }
  std::filesystem::remove_all(folder);
  if (unreadable) std::fprintf(stderr, "bench_analysis: %zu tiles unreadable\n", unreadable);
  std::printf("tiles %zu threads %d seconds %.4f rate %.1f\n", names.size(),
              threads > 0 ? threads : mosaic::AnalysisThreads(), best, names.size() / best);
  return 0;
}

// The signature of a JPEG read at 1 / 2^Scale of its size (Scale 0: whole),
// and with Exact the rounded means of every pixel of the same nine blocks.
bool SignScaled(const std::string& name, int scale, float aspect, TColorGrid& grid,
                TColorGrid* exact = nullptr) {
  imaging::TIEBitmap image;
  image.SetLocation(imaging::ieTBitmap);
  auto io = imaging::TImagingIO::CreateForBitmap(&image);
  io->Params().JpegScale = scale + 1;
  io->LoadFromFile(name);
  if (io->Aborting || !image.GetTBitmap()) return false;
  platform::TBitmap& picture = *image.GetTBitmap();
  picture.SetPixelFormat(platform::pf24bit);
  const platform::TRect r = mosaic::AspectCropRect(picture.Width(), picture.Height(), aspect);
  grid = mosaic::MeasureColorGrid(picture, r.Left, r.Top, r.Width(), r.Height());
  if (exact && grid.Valid) {
    const int bw = static_cast<int>(std::nearbyint((r.Width() - 3) / 3.0));
    const int bh = static_cast<int>(std::nearbyint((r.Height() - 3) / 3.0));
    for (int c = 1; c <= 3; ++c) {
      for (int w = 1; w <= 3; ++w) {
        double sum[3] = {0, 0, 0};
        for (int y = 0; y < bh; ++y) {
          const uint8_t* p =
              picture.ScanLine(r.Top + (w - 1) * bh + y) + 3 * (r.Left + (c - 1) * bw);
          for (int x = 0; x < bw; ++x, p += 3)
            for (int k = 0; k < 3; ++k) sum[k] += p[k];
        }
        const double n = static_cast<double>(bw) * bh;
        exact->MeanB[c][w] = static_cast<int>(std::nearbyint(sum[0] / n));
        exact->MeanG[c][w] = static_cast<int>(std::nearbyint(sum[1] / n));
        exact->MeanR[c][w] = static_cast<int>(std::nearbyint(sum[2] / n));
      }
    }
  }
  return grid.Valid;
}

struct TDifferences {
  std::vector<int> values;
  void Add(const TColorGrid& a, const TColorGrid& b) {
    for (int c = 1; c <= 3; ++c)
      for (int r = 1; r <= 3; ++r)
        for (int d : {a.MeanR[c][r] - b.MeanR[c][r], a.MeanG[c][r] - b.MeanG[c][r],
                      a.MeanB[c][r] - b.MeanB[c][r]})
          values.push_back(std::abs(d));
  }
  std::string Summary() {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (int d : values) sum += d;
    auto at = [&](double q) {
      return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
    };
    char text[128];
    std::snprintf(text, sizeof text, "mean %5.2f  median %2d  95%% %3d  99%% %3d  largest %3d",
                  sum / values.size(), at(0.5), at(0.95), at(0.99), values.back());
    return text;
  }
};

int Compare(const std::string& list, float aspect) {
  const std::vector<std::string> names = mosaic::ReadLibraryList(list);
  TDifferences fromWhole[4], fromEvery[4];
  const int minSides[] = {48, 96, mosaic::ReducedTileMinSide, 384};
  TDifferences minWhole[4], minEvery[4];
  for (const std::string& name : names) {
    TColorGrid whole, every;
    if (!SignScaled(name, 0, aspect, whole, &every)) continue;
    fromEvery[0].Add(whole, every);
    for (int scale = 1; scale <= 3; ++scale) {
      TColorGrid grid;
      if (!SignScaled(name, scale, aspect, grid)) continue;
      fromWhole[scale].Add(grid, whole);
      fromEvery[scale].Add(grid, every);
    }
    for (int m = 0; m < 4; ++m) {
      platform::TBitmap picture;
      if (!mosaic::LoadTilePictureAtLeast(name, picture, minSides[m], minSides[m])) continue;
      const platform::TRect r = mosaic::AspectCropRect(picture.Width(), picture.Height(), aspect);
      const TColorGrid grid =
          mosaic::MeasureColorGrid(picture, r.Left, r.Top, r.Width(), r.Height());
      minWhole[m].Add(grid, whole);
      minEvery[m].Add(grid, every);
    }
  }
  std::printf("%zu tiles; block means (0..255) of the signature, absolute differences\n",
              names.size());
  for (int scale = 0; scale <= 3; ++scale) {
    std::printf("read at 1/%d\n  from the whole picture's signature: %s\n", 1 << scale,
                fromWhole[scale].Summary().c_str());
    std::printf("  from the mean of every pixel of the block: %s\n",
                fromEvery[scale].Summary().c_str());
  }
  for (int m = 0; m < 4; ++m) {
    std::printf("read at the smallest scale that leaves %d x %d pixels\n", minSides[m],
                minSides[m]);
    std::printf("  from the whole picture's signature: %s\n", minWhole[m].Summary().c_str());
    std::printf("  from the mean of every pixel of the block: %s\n", minEvery[m].Summary().c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string list;
  bool compare = false;
  int threads = 0, runs = 1;
  bool whole = false;
  float aspect = 1.0f;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--compare") {
      compare = true;
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--whole") {
      whole = true;
    } else if (a == "--aspect" && i + 1 < argc) {
      aspect = static_cast<float>(std::atof(argv[++i]));
    } else {
      list = a;
    }
  }
  if (list.empty()) {
    std::fprintf(stderr,
                 "usage: bench_analysis LIST [--threads N] [--runs R] [--aspect A] [--whole]\n"
                 "       bench_analysis --compare LIST [--aspect A]\n");
    return 2;
  }
  try {
    return compare ? Compare(list, aspect) : Analyse(list, threads, runs, aspect, whole);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_analysis: %s\n", e.what());
    return 1;
  }
}

// Times the analysis of a tile library list, headless, as the program runs
// it (the tile reader, the signature, the sort, the index and the cache),
// with the cache written into a temporary folder so that every run analyses.
//
//   bench_analysis LIST [--threads N] [--runs R] [--aspect A]
//     prints "tiles N threads T seconds S rate R" for the fastest of R runs.
//   bench_analysis --compare LIST [--aspect A]
//     compares the signature of every JPEG tile read whole with the one read
//     at 1/2, 1/4 and 1/8 of its size: the differences of the block means
//     (0..255) and of the luminances (x 100).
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
#include "mosaic/Functions32.h"
#include "mosaic/LibraryMgt.h"
#include "platform/Graphics.h"

namespace {

using mosaic::TColorGrid;

int Analyse(const std::string& list, int threads, int runs, float aspect) {
  const std::vector<std::string> names = mosaic::ReadLibraryList(list);
  const auto folder =
      std::filesystem::temp_directory_path() / ("qp_bench_analysis_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string cache = (folder / "library.dat").string();
  double best = 1e30;
  size_t unreadable = 0;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove(cache);
    mosaic::TTileLibrary library;
    library.SetTileCount(static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) library.TileNames[i + 1] = names[i];
    const auto t0 = std::chrono::steady_clock::now();
    const mosaic::TAnalysisResult result =
        mosaic::AnalyseLibrary(library, cache, aspect, mosaic::LoadTilePicture, nullptr, threads);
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

// The signature of a JPEG read at 1 / 2^Scale of its size (Scale 0: whole).
bool SignScaled(const std::string& name, int scale, float aspect, TColorGrid& grid) {
  imaging::TIEBitmap image;
  image.SetLocation(imaging::ieTBitmap);
  auto io = imaging::TImagingIO::CreateForBitmap(&image);
  io->Params().JpegScale = scale + 1;
  io->LoadFromFile(name);
  if (io->Aborting || !image.GetTBitmap()) return false;
  const platform::TBitmap& picture = *image.GetTBitmap();
  const platform::TRect r = mosaic::AspectCropRect(picture.Width(), picture.Height(), aspect);
  grid = mosaic::MeasureColorGrid(picture, r.Left, r.Top, r.Width(), r.Height());
  return grid.Valid;
}

int Compare(const std::string& list, float aspect) {
  const std::vector<std::string> names = mosaic::ReadLibraryList(list);
  struct Stats {
    std::vector<int> mean, lum;
    int equalTiles = 0;
  } stats[4];
  for (const std::string& name : names) {
    TColorGrid whole;
    if (!SignScaled(name, 0, aspect, whole)) continue;
    for (int scale = 1; scale <= 3; ++scale) {
      TColorGrid grid;
      if (!SignScaled(name, scale, aspect, grid)) continue;
      bool equal = true;
      for (int c = 1; c <= 3; ++c) {
        for (int r = 1; r <= 3; ++r) {
          for (int d : {grid.MeanR[c][r] - whole.MeanR[c][r], grid.MeanG[c][r] - whole.MeanG[c][r],
                        grid.MeanB[c][r] - whole.MeanB[c][r]}) {
            stats[scale].mean.push_back(std::abs(d));
            equal = equal && d == 0;
          }
        }
      }
      stats[scale].lum.push_back(std::abs(grid.Lum - whole.Lum));
      stats[scale].equalTiles += equal;
    }
  }
  std::printf("%zu tiles; differences from the whole picture's signature\n", names.size());
  for (int scale = 1; scale <= 3; ++scale) {
    Stats& s = stats[scale];
    if (s.mean.empty()) continue;
    std::sort(s.mean.begin(), s.mean.end());
    std::sort(s.lum.begin(), s.lum.end());
    double sum = 0;
    for (int d : s.mean) sum += d;
    auto at = [](const std::vector<int>& v, double q) {
      return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
    };
    std::printf(
        "1/%d: block means mean %.2f, median %d, 95%% %d, 99%% %d, largest %d; "
        "luminance x 100 median %d, 99%% %d, largest %d; tiles equal %d of %zu\n",
        1 << scale, sum / s.mean.size(), at(s.mean, 0.5), at(s.mean, 0.95), at(s.mean, 0.99),
        s.mean.back(), at(s.lum, 0.5), at(s.lum, 0.99), s.lum.back(), s.equalTiles, s.lum.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string list;
  bool compare = false;
  int threads = 0, runs = 1;
  float aspect = 1.0f;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--compare") {
      compare = true;
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--aspect" && i + 1 < argc) {
      aspect = static_cast<float>(std::atof(argv[++i]));
    } else {
      list = a;
    }
  }
  if (list.empty()) {
    std::fprintf(stderr,
                 "usage: bench_analysis LIST [--threads N] [--runs R] [--aspect A]\n"
                 "       bench_analysis --compare LIST [--aspect A]\n");
    return 2;
  }
  try {
    return compare ? Compare(list, aspect) : Analyse(list, threads, runs, aspect);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_analysis: %s\n", e.what());
    return 1;
  }
}

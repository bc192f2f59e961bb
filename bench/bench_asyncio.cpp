// Loads the same JPEG photographs one after another on one component, then
// on worker threads spread over every processor, and prints both times and
// the speed-up, in one run.
//
//   bench_asyncio [FOLDER] [--count N] [--threads T]
//     FOLDER: JPEG photographs (default: the wallpapers of the test material);
//     those of 2 to 16.8 megapixels are loaded, in turn until N loads (200).
//     T: worker components (default: the processors this process may use).
//
// The asynchronous side runs T components, each on a bitmap of its own with
// AsyncMode on; a component runs its loads one after another, so T of them
// keep T processors busy. Both sides decode the same files with the same
// reader; the files are read once before timing so both find them cached.
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/System.h"
#include "platform/tests/TestMaterial.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of the whole process, all threads, in seconds.
double ProcessorSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<std::string> Photographs(const std::string& folder, double& megapixels) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) names.push_back(e.path());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> kept;
  megapixels = 0;
  for (const std::string& n : names) {
    imaging::TImagingIO io;
    io.ParamsFromFile(n);
    const double mp = double(io.Params().Width) * io.Params().Height / 1e6;
    if (io.Params().FileType != imaging::ioJPEG || mp < 2 || mp > 16.8) continue;
    kept.push_back(n);
    megapixels += mp;
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the components post their events to it
  std::string folder =
      platform::testing::MaterialDir("lomiri-wallpapers-16.04", "usr/share/backgrounds");
  int count = 200;
  int threads = platform::ProcessorCount();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
      count = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else
      folder = argv[i];
  }
  if (folder.empty() || count <= 0 || threads <= 0) {
    std::fprintf(stderr, "usage: bench_asyncio [FOLDER] [--count N] [--threads T]\n");
    return 2;
  }
  double setMegapixels = 0;
  const std::vector<std::string> photos = Photographs(folder, setMegapixels);
  if (photos.empty()) {
    std::fprintf(stderr, "bench_asyncio: no JPEG photographs of 2 to 16.8 megapixels in %s\n",
                 folder.c_str());
    return 1;
  }
  std::vector<std::string> loads;
  for (int i = 0; i < count; ++i) loads.push_back(photos[i % photos.size()]);
  double megapixels = 0;
  for (int i = 0; i < count; ++i) megapixels += setMegapixels / photos.size();

  // Warm-up: every file once, so both sides read from the page cache.
  {
    imaging::TImagingIO io;
    for (const std::string& n : photos) io.LoadFromFile(n);
  }

  auto t0 = Clock::now();
  double c0 = ProcessorSeconds();
  int failed = 0;
  {
    imaging::TImagingIO io;
    for (const std::string& n : loads) {
      io.LoadFromFile(n);
      failed += io.Aborting ? 1 : 0;
    }
  }
  const double sequential = Seconds(t0), sequentialCpu = ProcessorSeconds() - c0;

  std::vector<imaging::TIEBitmap> targets(static_cast<size_t>(threads));
  std::vector<std::unique_ptr<imaging::TImagingIO>> components;
  for (auto& t : targets) {
    components.push_back(imaging::TImagingIO::CreateForBitmap(&t));
    components.back()->AsyncMode = true;
  }
  t0 = Clock::now();
  c0 = ProcessorSeconds();
  for (size_t i = 0; i < loads.size(); ++i)
    components[i % components.size()]->LoadFromFile(loads[i]);
  for (auto& c : components) c->WaitThreads(false);
  const double parallel = Seconds(t0), parallelCpu = ProcessorSeconds() - c0;
  for (auto& c : components) failed += c->Aborting ? 1 : 0;

  std::printf("photos %zu (%d loads, %.1f megapixels in all), processors %d\n", photos.size(),
              count, megapixels, threads);
  // Processor time beside wall time: on a busy machine the ratio shows how
  // many processors the run actually had.
  std::printf("one after another: %.3f s (%.1f MP/s), processor time %.3f s\n", sequential,
              megapixels / sequential, sequentialCpu);
  std::printf("asynchronous:      %.3f s (%.1f MP/s), processor time %.3f s, on %d components\n",
              parallel, megapixels / parallel, parallelCpu, threads);
  std::printf("speed-up %.2f = %.2f x the processor count\n", sequential / parallel,
              sequential / parallel / threads);
  if (failed) std::fprintf(stderr, "bench_asyncio: %d loads failed\n", failed);
  return failed ? 1 : 0;
}

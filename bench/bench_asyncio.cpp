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
// AsyncMode on, as a program with a window would: each loads one photograph
// at a time and gets the next when its finish event arrives. Both sides decode the same
// files with the same reader; the files are read once before timing so both find them cached.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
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

struct Photo {
  std::string name;
  double megapixels;
};

std::vector<Photo> Photographs(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) names.push_back(e.path());
  }
  std::sort(names.begin(), names.end());
  std::vector<Photo> kept;
  for (const std::string& n : names) {
    imaging::TImagingIO io;
    io.ParamsFromFile(n);
    const double mp = double(io.Params().Width) * io.Params().Height / 1e6;
    if (io.Params().FileType != imaging::ioJPEG || mp < 2 || mp > 16.8) continue;
    kept.push_back({n, mp});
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
  const std::vector<Photo> photos = Photographs(folder);
  if (photos.empty()) {
    std::fprintf(stderr, "bench_asyncio: no JPEG photographs of 2 to 16.8 megapixels in %s\n",
                 folder.c_str());
    return 1;
  }
  std::vector<Photo> loads;
  double megapixels = 0;
  for (int i = 0; i < count; ++i) {
    loads.push_back(photos[i % photos.size()]);
    megapixels += loads.back().megapixels;
  }

  // Warm-up: every file once, so both sides read from the page cache.
  {
    imaging::TImagingIO io;
    for (const Photo& p : photos) io.LoadFromFile(p.name);
  }

  auto t0 = Clock::now();
  double c0 = ProcessorSeconds();
  int failed = 0;
  {
    imaging::TImagingIO io;
    for (const Photo& p : loads) {
      io.LoadFromFile(p.name);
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
  // Each component runs one load at a time; when its finish event arrives
  // (on this thread, from the event loop) it is given the next photograph,
  // so the components stay busy whatever each photograph costs.
  size_t next = 0, finished = 0;
  for (auto& c : components) {
    imaging::TImagingIO* io = c.get();
    io->OnFinishWork = [&, io](platform::TObject*) {
      ++finished;
      failed += io->Aborting ? 1 : 0;
      if (next < loads.size()) io->LoadFromFile(loads[next++].name);
    };
  }
  for (auto& c : components)
    if (next < loads.size()) c->LoadFromFile(loads[next++].name);
  // A load that never reported its end would keep the loop waiting for
  // events: the timer wakes it to see whether any worker is left.
  QTimer wake;
  wake.start(100);
  auto busy = [&] {
    return std::any_of(components.begin(), components.end(),
                       [](const auto& c) { return c->ThreadCount() > 0; });
  };
  while (finished < loads.size()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (busy()) continue;
    QCoreApplication::processEvents();  // the last finish events, posted before their workers left
    if (finished < loads.size() && !busy()) {
      failed += static_cast<int>(loads.size() - finished);
      break;
    }
  }
  for (auto& c : components) c->WaitThreads(false);
  const double parallel = Seconds(t0), parallelCpu = ProcessorSeconds() - c0;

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

// Opens a folder of photographs in the thumbnail grid, headless, and prints
// the time to the first screen of thumbnails, the time until every picture
// is loaded, the peak memory and the time of a paint while scrolling.
//
//   bench_thumbgrid FOLDER [--size S] [--threads T] [--width W --height H]
//     FOLDER: JPEG pictures (all of them, sorted by name).
//     S: the cell size (128, as vipsthumbnail's default).
//     T: background loads at once (default: the processors this process may use).
//   bench_thumbgrid FOLDER --show [--play]
//     shows the grid in a window of W x H for looking at it (a few pictures
//     selected, names below the pictures) until it is closed; with --play,
//     play mode once every cell is shown.
//
// The grid keeps cell-sized thumbnails (the thumbnail store), so each JPEG is
// decoded at the largest 1/2, 1/4 or 1/8 reduction that keeps the cell size,
// then reduced to the cell, as vipsthumbnail does. First screen: from the
// folder being set into the grid until every cell of a W x H window shows
// its picture. All loaded: every picture of the folder queued, until the
// last is stored (the grid loads only what is shown; this forces the rest).
// Scrolling: one paint per row step down the grid once all are loaded, with
// the display cache dropped first, so each step draws the row that came in;
// pictures the grid let go as far from view are queued by the paint, not
// waited for.
#include <sched.h>
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/imagingio.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingmview_Widget.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of the whole process so far (every thread), which a shared
// machine stretches less than the wall time.
double ProcessorSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakMegabytes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// Sleeps until the loads post a picture (or the tick comes), then runs what
// came. (Processing with a time limit would not sleep at all: the waiting
// loops would then spin, repainting, on a processor the loads need.)
void WaitForEvents() {
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

// The grid in a window, for looking at it.
int Show(const std::vector<std::string>& names, int size, int width, int height, bool play) {
  imaging::TImagingMView grid;
  imaging::TImagingMViewWidget widget(&grid);
  widget.resize(width, height);
  widget.setWindowTitle("Thumbnail grid");
  // Play mode shows whole pictures: they are kept at full size then.
  grid.StoreType = play ? imaging::ietNormal : imaging::ietThumb;
  grid.SetThumbWidth(size);
  grid.SetThumbHeight(size + 16);
  grid.SetGridWidth(-1);
  grid.SetEnableMultiSelect(true);
  grid.LockPaint();
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    grid.InsertImage(i);
    grid.SetImageFileName(i, names[i]);
    grid.SetImageBottomText(i, std::filesystem::path(names[i]).filename().string());
    grid.SetImageDelayTime(i, 1000);
  }
  grid.UnlockPaint();
  grid.SetSelectedImage(2);
  widget.show();
  widget.setFocus();
  if (play) {
    grid.OnAllDisplayed = [&](platform::TObject*) {
      if (!grid.Playing()) grid.SetPlaying(true);
    };
  }
  return QApplication::exec();
}

int main(int argc, char** argv) {
  bool show = false;
  for (int i = 1; i < argc; ++i) show = show || std::strcmp(argv[i], "--show") == 0;
  if (!show) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);  // the grid's loads post their pictures to it
  std::string folder;
  int size = 128, width = 1280, height = 800;
  bool play = false;
  // The processors this process may run on (fewer than the machine's when
  // it is pinned), so a pinned run starts no more loads than it can run.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  int threads = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                    ? CPU_COUNT(&allowed)
                    : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::max(1, threads);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (a == "--size")
      size = next();
    else if (a == "--threads")
      threads = next();
    else if (a == "--width")
      width = next();
    else if (a == "--height")
      height = next();
    else if (a == "--play")
      play = true;
    else if (a == "--show")
      continue;
    else
      folder = a;
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: bench_thumbgrid FOLDER [--size S] [--threads T]\n");
    return 2;
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".jpg" || ext == ".jpeg") names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  imaging::InitializeImageIO();
  if (show) return Show(names, size, width, height, play);

  imaging::TImagingMView grid;
  grid.SetBounds(width, height);
  grid.StoreType = imaging::ietThumb;
  grid.ThreadPoolSize = threads;
  grid.SetThumbWidth(size);
  grid.SetThumbHeight(size);
  grid.SetGridWidth(-1);
  const auto t0 = Clock::now();
  const double cpu0 = ProcessorSeconds();
  grid.LockPaint();
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    grid.InsertImage(i);
    grid.SetImageFileName(i, names[i]);
  }
  grid.UnlockPaint();
  // Wakes the waiting loops should nothing be posted for a while.
  QTimer tick;
  tick.start(50);
  bool allShown = false;
  grid.OnAllDisplayed = [&](platform::TObject*) { allShown = true; };
  int paints = 0;
  while (!allShown) {
    grid.PaintBackBuffer();
    ++paints;
    if (!allShown) WaitForEvents();
  }
  const double firstScreen = Seconds(t0);
  const double firstScreenCpu = ProcessorSeconds() - cpu0;
  int visible = 0;
  for (int i = 0; i < grid.GetImageCount(); ++i) visible += grid.IsImageVisible(i);

  const auto t1 = Clock::now();
  for (int i = 0; i < grid.GetImageCount(); ++i) grid.QueueImageLoad(i, -1);
  for (;;) {
    bool all = grid.PendingLoads() == 0;
    for (int i = 0; all && i < grid.GetImageCount(); ++i) all = grid.IsHeld(i);
    if (all) break;
    WaitForEvents();
  }
  const double allLoaded = Seconds(t0);
  const double allLoadedCpu = ProcessorSeconds() - cpu0;
  const double loading = Seconds(t1);

  // Scrolling down row by row, one paint a step.
  grid.Update();
  const int rowStep = size + grid.VertBorder();
  std::vector<double> frames;
  for (int y = rowStep; y < grid.ExtentHeight() - height && frames.size() < 300; y += rowStep) {
    grid.SetViewY(y);
    const auto f = Clock::now();
    grid.PaintBackBuffer();
    frames.push_back(Seconds(f) * 1000);
  }
  std::sort(frames.begin(), frames.end());
  double mean = 0;
  for (double f : frames) mean += f;
  mean /= std::max<size_t>(frames.size(), 1);

  std::printf("pictures: %zu, cell %d x %d, window %d x %d (%d cells), %d loads at once\n",
              names.size(), size, size, width, height, visible, threads);
  std::printf("first screen: %.3f s (%d paints), processor %.2f s\n", firstScreen, paints,
              firstScreenCpu);
  std::printf(
      "all loaded: %.2f s from the start (%.2f s after the first screen), processor %.2f s\n",
      allLoaded, loading, allLoadedCpu);
  std::printf("scrolling: %zu paints of a row step, mean %.2f ms, median %.2f ms, max %.2f ms\n",
              frames.size(), mean, frames.empty() ? 0.0 : frames[frames.size() / 2],
              frames.empty() ? 0.0 : frames.back());
  std::printf("peak memory: %.0f MB\n", PeakMegabytes());
  return 0;
}

// Each crafted video (platform/tests/CraftedVideos.h, made here) through
// each road that reads a video: the thumbnail grid's cell, the open
// dialog's preview, File > Open, a tile library's analysis, the player's
// open and the frame count. Each file on each road runs in a process of
// its own (this program started again), so that its figures are its own:
// the processor time of the road, the video helper's included (the
// process's own and its children's), the helper's peak memory (the largest
// child's), and the verdict: read, or the words the user is shown. Then, on
// File > Open, a Cancel raised while the helper works: the time from the
// Cancel to the helper's end (its process gone) and to the load's return;
// and on every road, a Cancel raised before the read begins: heard, and
// whether a helper was started.
//   bench_videocrafted [FOLDER] [--kinds a,b,...]   (files made in FOLDER or
//                                                    a temporary folder)
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingmview.h"
#include "mosaic/engine/LibraryMgt.h"
#include "platform/Graphics.h"
#include "platform/MPlayer.h"
#include "platform/MediaFile.h"
#include "platform/tests/CraftedVideos.h"
#include "platform/tests/VideoHelperProcesses.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace crafted = platform::testing::crafted;

double Ms(const timeval& t) {
  return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// Processor time of this process and of its children waited for.
double CpuMs() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return Ms(self.ru_utime) + Ms(self.ru_stime) + Ms(children.ru_utime) + Ms(children.ru_stime);
}

// The largest peak of a child waited for, in megabytes.
double ChildPeakMb() {
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  return children.ru_maxrss / 1024.0;
}

const char* const kRoads[] = {"grid", "dialog", "open", "analysis", "player", "count"};

// A verdict on one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\t') c = ' ';
  return s.empty() ? "(no words)" : s;
}

// The verdict of an io's media read.
std::string IoVerdict(imaging::TImagingIO& io, imaging::TIEBitmap& picture) {
  if (!io.Aborting && picture.Width() > 0)
    return "read " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
  return "refused: " + OneLine(io.MediaFailure());
}

// Road on File, in this process; Cancelled raises the Cancel before the
// read begins (on the roads that have one).
std::string RunRoad(const std::string& road, const std::string& file, bool cancelled) {
  imaging::TIEBitmap picture;
  if (road == "grid") {
    imaging::TImagingMView grid;
    grid.StoreType = imaging::ietThumb;
    grid.InsertImage(0);
    grid.SetImageFileName(0, file);
    if (cancelled) return "no Cancel before a cell's read";
    const bool read = grid.LoadImageNow(0);
    return read ? "read " + std::to_string(grid.GetImageOriginalWidth(0)) + "x" +
                      std::to_string(grid.GetImageOriginalHeight(0))
                : "refused: " + OneLine(grid.GetImageFailure(0));
  }
  if (road == "dialog") {
    // The open dialog's preview reads as this does (its first frame and
    // its count, on a preview's road).
    auto io = imaging::TImagingIO::CreateForBitmap(&picture);
    if (cancelled) io->Aborting.Cancel();
    if (io->OpenMediaFile(file) > 0) io->LoadMediaFrame(0);
    io->CloseMediaFile();
    return IoVerdict(*io, picture);
  }
  if (road == "open") {
    auto io = imaging::TImagingIO::CreateForBitmap(&picture);
    if (cancelled) io->Aborting.Cancel();
    try {
      io->LoadFromFile(file);
    } catch (const std::exception& e) {
      return "raised: " + OneLine(e.what());
    }
    return IoVerdict(*io, picture);
  }
  if (road == "analysis") {
    if (cancelled) {
      mosaic::TTileReadStop stop;
      stop.Stop();
      mosaic::TTileReadStopScope scope(&stop);
      platform::TBitmap tile;
      const mosaic::TTileRead r = mosaic::AnalysisTileLoader(1.0f)(file, tile);
      return r ? "read" : "refused: " + OneLine(r.Failure);
    }
    platform::TBitmap tile;
    const mosaic::TTileRead r = mosaic::AnalysisTileLoader(1.0f)(file, tile);
    return r ? "read " + std::to_string(tile.Width()) + "x" + std::to_string(tile.Height())
             : "refused: " + OneLine(r.Failure);
  }
  if (road == "player") {
    if (cancelled) return "no Cancel in the player";
    platform::TMediaPlayer player;
    player.SetFileName(file);
    try {
      player.Open();
    } catch (const std::exception& e) {
      return "refused: " + OneLine(e.what());
    }
    return "read, " + std::to_string(player.Length()) + " frames";
  }
  if (road == "count") {
    if (cancelled) return "no Cancel in a count";
    return "count " + std::to_string(imaging::GetFileFrameCount(file));
  }
  return "no such road";
}

// This program's own path, to start it again for one measure.
std::string Self() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// --one ROAD FILE: the road's processor time (helper included), the
// helper's peak, the verdict.
int One(const std::string& road, const std::string& file, bool cancelled) {
  // The helper started as a program of its own, so that its processor time
  // and peak come back to this process when it is waited for (a forked
  // helper's go to its server): the figures then include the libraries'
  // load, which a helper forked by the server does not pay.
  platform::MediaHelpersForked = false;
  const double cpu0 = CpuMs();
  const std::string verdict = RunRoad(road, file, cancelled);
  const double cpu = CpuMs() - cpu0;
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  const bool helperRan = Ms(children.ru_utime) + Ms(children.ru_stime) > 0 || children.ru_maxrss;
  std::printf("%.0f\t%.0f\t%s\t%s\n", cpu, ChildPeakMb(), helperRan ? "helper" : "none",
              verdict.c_str());
  return 0;
}

// --cancel FILE: File > Open cancelled once the helper has worked for
// 300 ms of the clock.
int CancelOpen(const std::string& file) {
  imaging::TIEBitmap picture;
  auto io = imaging::TImagingIO::CreateForBitmap(&picture);
  std::atomic<bool> returned{false};
  std::thread load([&] {
    io->LoadFromFile(file);
    returned = true;
  });
  std::vector<int> seen;
  while (seen.empty() && !returned) {
    seen = platform::testing::RunningVideoHelpers();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (seen.empty()) {
    load.join();
    std::printf("read before any Cancel\t%s\n", IoVerdict(*io, picture).c_str());
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (returned || !platform::testing::ProcessExists(seen[0])) {
    load.join();
    std::printf("ended before the Cancel\t%s\n", IoVerdict(*io, picture).c_str());
    return 0;
  }
  const auto t0 = Clock::now();
  io->Aborting.Cancel();
  double gone = -1;
  while (platform::testing::ProcessExists(seen[0]))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  gone = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  load.join();
  const double back = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::printf("helper gone %.1f ms, load returned %.1f ms after the Cancel; %zu left\n", gone, back,
              platform::testing::RunningVideoHelpers().size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc >= 4 && (std::strcmp(argv[1], "--one") == 0 || std::strcmp(argv[1], "--before") == 0)) {
    QApplication app(argc, argv);
    imaging::InitializeImageIO();
    return One(argv[2], argv[3], std::strcmp(argv[1], "--before") == 0);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--cancel") == 0) {
    QApplication app(argc, argv);
    imaging::InitializeImageIO();
    return CancelOpen(argv[2]);
  }
  std::string folder, kinds;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--kinds") == 0 && i + 1 < argc)
      kinds = "," + std::string(argv[++i]) + ",";
    else
      folder = argv[i];
  const bool temporary = folder.empty();
  if (temporary) {
    folder = (std::filesystem::temp_directory_path() / "bench_videocrafted").string();
    std::filesystem::create_directories(folder);
  }
  const std::string self = Self();
  std::printf("file\tbytes\troad\tprocessor ms (helper's included)\thelper peak MB\tverdict\n");
  for (const crafted::TCraftedKind kind : crafted::kCraftedKinds) {
    const std::string name = crafted::CraftedName(kind);
    if (!kinds.empty() && kinds.find("," + name + ",") == std::string::npos) continue;
    const std::string file = crafted::MakeCraftedVideo(kind, folder);
    if (file.empty()) {
      std::printf("%s\tcould not be made\n", name.c_str());
      continue;
    }
    const auto bytes = std::filesystem::file_size(file);
    // File > Open and a library's analysis take a video by its name's
    // ".avi" alone (any container behind it is read): the file under that
    // name as well.
    const std::string avi = file + ".avi";
    std::filesystem::remove(avi);
    std::filesystem::create_hard_link(file, avi);
    auto named = [&](const std::string& road) {
      return road == "open" || road == "analysis" ? avi : file;
    };
    for (const char* road : kRoads) {
      const std::string line =
          Capture("'" + self + "' --one " + road + " '" + named(road) + "' 2>/dev/null");
      std::printf("%s\t%ju\t%s\t%s\n", name.c_str(), uintmax_t(bytes), road, line.c_str());
      std::fflush(stdout);
    }
    std::printf("%s\tCancel of File > Open\t%s\n", name.c_str(),
                Capture("'" + self + "' --cancel '" + avi + "' 2>/dev/null").c_str());
    for (const char* road : {"dialog", "open", "analysis"})
      std::printf("%s\tCancel before the read, %s\t%s\n", name.c_str(), road,
                  Capture("'" + self + "' --before " + road + " '" + named(road) + "' 2>/dev/null")
                      .c_str());
    std::fflush(stdout);
    std::filesystem::remove(avi);
    if (temporary) std::filesystem::remove(file);
  }
  if (temporary) std::filesystem::remove_all(folder);
  return 0;
}

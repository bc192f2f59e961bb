// What a video's opening costs through the video helper, a helper forked
// for the file by the server that has the video libraries loaded, against a
// helper started as a program of its own for the file (which loads them):
// the processor time (the program's, the server's and every helper's) and
// the wall time of one opening and first frame of a small honest video on
// a thumbnail's road, and of 50 such files read as the thumbnail grid reads
// its cells (a few loader threads at once). The server's own start is shown
// apart: it is paid once. The same read in this process is shown beside.
//   bench_videofork [--threads T] [--runs N]
//     T: the grid's loader threads (default 4); N: the openings timed one
//     after another (default 30; the median is shown).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double TicksMs(double ticks) {
  return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The /proc record of process Pid after its name: state, parent, ...
std::vector<std::string> StatFields(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  std::vector<std::string> fields;
  if (!std::getline(stat, line)) return fields;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  while (rest >> field) fields.push_back(field);
  return fields;
}

// Processor time of this process, of the children it waited for, and of
// its children still running with the children they waited for (the
// server and the helpers it reaped, a helper running), in ms.
double CpuMs() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  auto ms = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  double total = ms(self) + ms(children);
  const std::string me = std::to_string(::getpid());
  std::vector<std::string> servers;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    const std::vector<std::string> f = StatFields(pid);
    // Utime, stime, cutime, cstime are the 12th to 15th after the name.
    if (f.size() < 15 || f[1] != me) continue;
    total += TicksMs(std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14]));
    servers.push_back(pid);
  }
  // Helpers of a server still running (not yet in its children's count).
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    const std::vector<std::string> f = StatFields(pid);
    if (f.size() < 13 || std::find(servers.begin(), servers.end(), f[1]) == servers.end()) continue;
    total += TicksMs(std::stod(f[11]) + std::stod(f[12]));
  }
  return total;
}

struct TCost {
  double wallMs = 0, cpuMs = 0;
};

// A thumbnail's read of Name as the grid's loader makes it: the opening on
// the preview's road and frame 0.
bool ReadCell(const std::string& name) {
  imaging::TImagingIO io;
  const bool ok = io.OpenMediaFile(name) > 0 && (io.LoadMediaFrame(0), !io.Aborting);
  io.CloseMediaFile();
  return ok;
}

TCost Measure(const std::function<void()>& work) {
  const double cpu0 = CpuMs();
  const auto t0 = Clock::now();
  work();
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return {wall, CpuMs() - cpu0};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int threads = 4, runs = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_videofork_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string small = (dir / "small.mp4").string();
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x240:r=25 -t 2 -c:v libx264 "
      "-preset veryfast -pix_fmt yuv420p " +
      small;
  if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "ffmpeg failed\n"), 1;
  std::vector<std::string> cells;
  for (int i = 0; i < 50; ++i) {
    cells.push_back((dir / ("cell" + std::to_string(i) + ".mp4")).string());
    std::filesystem::copy_file(small, cells.back());
  }
  std::printf(
      "a 320 x 240 H.264 MP4 of 50 frames (%ju bytes), thumbnail road, opening and frame 0\n",
      uintmax_t(std::filesystem::file_size(small)));
  std::printf("%-44s %10s %10s\n", "", "wall ms", "cpu ms");
  // The server's start and the first forked helper: paid once.
  platform::MediaHelpersForked = true;
  const TCost first = Measure([&] { ReadCell(small); });
  std::printf("%-44s %10.1f %10.1f\n", "first opening (server started, forked)", first.wallMs,
              first.cpuMs);
  // For reference: the same read in the program's own process, as it was
  // before the helper (no limits, no Cancel that ends the work).
  {
    platform::MediaFilesReadHere = true;
    ReadCell(small);
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
      const TCost c = Measure([&] { ReadCell(small); });
      wall.push_back(c.wallMs);
      cpu.push_back(c.cpuMs);
    }
    platform::MediaFilesReadHere = false;
    std::printf("%-44s %10.1f %10.1f\n", "one opening, in this process (median)", Median(wall),
                Median(cpu));
  }
  for (const bool forked : {false, true}) {
    platform::MediaHelpersForked = forked;
    ReadCell(small);
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
      const TCost c = Measure([&] { ReadCell(small); });
      wall.push_back(c.wallMs);
      cpu.push_back(c.cpuMs);
    }
    std::printf("%-44s %10.1f %10.1f\n",
                forked ? "one opening, forked by the server (median)"
                       : "one opening, a program per file (median)",
                Median(wall), Median(cpu));
  }
  for (const bool forked : {false, true}) {
    platform::MediaHelpersForked = forked;
    std::atomic<size_t> next{0};
    std::atomic<int> read{0};
    const TCost grid = Measure([&] {
      std::vector<std::thread> loaders;
      for (int t = 0; t < threads; ++t)
        loaders.emplace_back([&] {
          for (size_t i = next++; i < cells.size(); i = next++)
            if (ReadCell(cells[i])) ++read;
        });
      for (std::thread& t : loaders) t.join();
    });
    const std::string name = std::string("50 cells, ") + std::to_string(threads) +
                             (forked ? " threads, forked" : " threads, a program per file");
    std::printf("%-44s %10.1f %10.1f   (%d read, %.1f ms cpu a cell)\n", name.c_str(), grid.wallMs,
                grid.cpuMs, read.load(), grid.cpuMs / 50);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

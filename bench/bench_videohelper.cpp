// A frame's read through the video helper against the same read in the
// program's own process: a 1080p H.264 file read frame after frame
// (ReadFrame of each index in turn, and ReadNext), and frames read by
// seeking, the file opened before; the wall time and the processor time
// (the helper's included) of each, their ratio, and what opening the file
// costs on each road. Each figure is the best of three runs.
//   bench_videohelper [FILE]   (without FILE, ffmpeg makes 10 s of 1080p
//                               at 25 fps)
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MediaFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Processor time of this process and of its children waited for.
double CpuMs() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  auto ms = [](const rusage& u) {
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  return ms(self) + ms(children);
}

struct TCost {
  double wallMs = 0, cpuMs = 0;
};

// Processor time of the running helpers of this process (those not yet
// waited for), from their /proc records: a helper started as a program of
// its own, or the helpers' server with the helpers it forked (running, and
// those it waited for).
double RunningHelpersCpuMs() {
  double ms = 0;
  const std::string self = std::to_string(::getpid());
  auto fieldsOf = [](const std::filesystem::path& dir) {
    std::ifstream stat(dir / "stat");
    std::string line;
    std::vector<std::string> fields;
    if (!std::getline(stat, line)) return fields;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(quiltorpro-v") == std::string::npos)
      return fields;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    while (rest >> field) fields.push_back(field);
    return fields;
  };
  const double tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
  std::vector<std::string> ours;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::vector<std::string> fields = fieldsOf(e.path());
    // After the name: state, parent, ..., user time (12th), system (13th),
    // and the children's waited for (14th, 15th).
    if (fields.size() < 15 || fields[1] != self) continue;
    ms += (std::stod(fields[11]) + std::stod(fields[12]) + std::stod(fields[13]) +
           std::stod(fields[14])) *
          tick;
    ours.push_back(e.path().filename().string());
  }
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::vector<std::string> fields = fieldsOf(e.path());
    if (fields.size() < 13 || std::find(ours.begin(), ours.end(), fields[1]) == ours.end())
      continue;
    ms += (std::stod(fields[11]) + std::stod(fields[12])) * tick;
  }
  return ms;
}

// Work's best wall time of Runs, and its processor time then (the
// helper's, running or ended, included): the file opened by Open first,
// outside the measure unless the opening is what is measured.
TCost Measure(int runs, bool measureOpen,
              const std::function<std::unique_ptr<platform::TMediaFile>()>& open,
              const std::function<void(platform::TMediaFile&)>& work) {
  TCost best{1e18, 0};
  for (int i = 0; i < runs; ++i) {
    double cpu0 = CpuMs() + RunningHelpersCpuMs();
    auto t0 = Clock::now();
    std::unique_ptr<platform::TMediaFile> media = open();
    if (!measureOpen) {
      cpu0 = CpuMs() + RunningHelpersCpuMs();
      t0 = Clock::now();
    }
    work(*media);
    const double wall = Ms(Clock::now() - t0);
    const double cpu = CpuMs() + RunningHelpersCpuMs() - cpu0;
    if (wall < best.wallMs) best = {wall, cpu};
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string file = argc > 1 ? argv[1] : "";
  const std::string made =
      (std::filesystem::temp_directory_path() / "bench_videohelper_1080p.mp4").string();
  if (file.empty()) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -t 10 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p " +
        made;
    if (std::system(command.c_str()) != 0) return std::fprintf(stderr, "ffmpeg failed\n"), 1;
    file = made;
  }
  constexpr int kRuns = 3;
  const int frames = [&] {
    platform::TMediaFile media(file);
    return int(media.FrameCount());
  }();
  std::printf("file %s: %d frames\n", file.c_str(), frames);
  std::printf("%-34s %12s %12s %12s %12s\n", "", "wall ms", "cpu ms", "wall/frame", "cpu/frame");
  struct TRow {
    const char* name;
    int count;
    std::function<void(platform::TMediaFile&)> read;
  };
  std::vector<uint8_t> pixels;
  const TRow rows[] = {
      {"open only", 1, [](platform::TMediaFile&) {}},
      {"each frame by ReadFrame", frames,
       [&](platform::TMediaFile& m) {
         for (int i = 0; i < frames; ++i) m.ReadFrame(i, pixels);
       }},
      {"each frame by ReadNext", frames,
       [&](platform::TMediaFile& m) {
         int64_t time = 0;
         while (m.ReadNext(pixels, time)) {
         }
       }},
      {"every 25th frame, sought", frames / 25,
       [&](platform::TMediaFile& m) {
         for (int i = frames - 1; i >= 0; i -= 25) m.ReadFrame(i, pixels);
       }},
  };
  const std::pair<const char*, int64_t> roads[] = {{"full", platform::kMediaFramePixels},
                                                   {"preview", platform::kMediaPreviewFramePixels}};
  for (const auto& [roadName, pixelsBound] : roads) {
    for (const TRow& row : rows) {
      TCost costs[2];
      for (int here = 0; here < 2; ++here) {
        platform::MediaFilesReadHere = here == 1;
        try {
          costs[here] = Measure(
              kRuns, &row == &rows[0],
              [&] {
                return std::make_unique<platform::TMediaFile>(
                    file, [] { return false; }, pixelsBound);
              },
              row.read);
        } catch (const platform::Exception& e) {
          std::printf("%s (%s, %s): %s\n", row.name, roadName, here ? "here" : "helper",
                      e.Message().c_str());
          costs[here] = {0, 0};
        }
      }
      platform::MediaFilesReadHere = false;
      for (int here = 0; here < 2; ++here) {
        const std::string name =
            std::string(row.name) + " (" + roadName + (here ? ", here)" : ", helper)");
        std::printf("%-34s %12.1f %12.1f %12.2f %12.2f\n", name.c_str(), costs[here].wallMs,
                    costs[here].cpuMs, costs[here].wallMs / row.count,
                    costs[here].cpuMs / row.count);
      }
      std::printf("%-34s %12.2f %12.2f\n", "  helper / here", costs[0].wallMs / costs[1].wallMs,
                  costs[0].cpuMs / costs[1].cpuMs);
    }
  }
  return 0;
}

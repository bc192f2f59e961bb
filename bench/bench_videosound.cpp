// A played file's sound read through the video helper against the same
// read in the program's own process, and whether the helper's sound comes
// ahead of its need while the file plays.
//   1. The whole sound read, the file opened before timing: wall time and
//      processor time (the helper's included) for each second of sound,
//      and what the opening costs, each road; the best of three runs.
//   2. Played at its own pace as the player plays it (each piece waited
//      for until its time), its frames read beside it through their own
//      helper at the video's rate: how long before its time each piece
//      was in hand (the least and the median), how long a read waited for
//      the helper at the most, the pieces that came late, and those that
//      came after the piece before them had played out (a gap heard).
//   3. An abort while the helper opens the file: how soon the opening
//      raises EAbort, the helper ended.
//   4. The sound from near the end of ten minutes on: the time until its
//      first piece is in hand, the sound before it passed over in the
//      helper, against carried to this process and dropped there.
//   bench_videosound [FILE]   (without FILE, ffmpeg makes 10 s of 1080p
//                              H.264 at 25 fps with 48 kHz stereo AAC)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/MediaFile.h"
#include "platform/MediaSound.h"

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

// Processor time of the running helpers of this process (those not yet
// waited for), from their /proc records.
double RunningHelpersCpuMs() {
  double ms = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(quiltorpro-vid") == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    std::vector<std::string> v;
    while (fields >> f) v.push_back(f);
    // Fields from the state on: parent is 2nd, user and system time 12th, 13th.
    if (v.size() < 13 || v[1] != self) continue;
    ms += (std::stod(v[11]) + std::stod(v[12])) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
  }
  return ms;
}

struct TCost {
  double openWallMs = 0, openCpuMs = 0, readWallMs = 0, readCpuMs = 0;
  double seconds = 0;  // of sound read
};

// Reads the whole sound; the helper (when one reads it) is ended and
// waited for before the read's time is taken, so its processor time is
// counted.
TCost ReadAll(const std::string& file, bool here) {
  platform::MediaFilesReadHere = here;
  TCost c;
  double cpu = CpuMs();
  Clock::time_point t = Clock::now();
  platform::TMediaSound sound(file, "");
  c.openWallMs = Ms(Clock::now() - t);
  // The helper's share of the opening, counted again (as a child's) once
  // it is waited for.
  const double helperOpen = RunningHelpersCpuMs();
  c.openCpuMs = CpuMs() - cpu + helperOpen;
  std::vector<int16_t> samples;
  int64_t time = 0, count = 0;
  cpu = CpuMs();
  t = Clock::now();
  while (sound.ReadNext(samples, time)) count += int64_t(samples.size()) / sound.Channels();
  c.readWallMs = Ms(Clock::now() - t);
  c.readCpuMs = CpuMs() - cpu - helperOpen;
  c.seconds = double(count) / sound.SampleRate();
  platform::MediaFilesReadHere = false;
  return c;
}

TCost Best(const std::string& file, bool here) {
  TCost best;
  for (int run = 0; run < 3; ++run) {
    const TCost c = ReadAll(file, here);
    if (run == 0 || c.readWallMs < best.readWallMs) {
      const double ow = best.openWallMs, oc = best.openCpuMs;
      best = c;
      if (run > 0) best.openWallMs = std::min(ow, c.openWallMs);
      if (run > 0) best.openCpuMs = std::min(oc, c.openCpuMs);
    } else {
      best.openWallMs = std::min(best.openWallMs, c.openWallMs);
      best.openCpuMs = std::min(best.openCpuMs, c.openCpuMs);
    }
  }
  return best;
}

void Paced(const std::string& file) {
  std::atomic<bool> done{false};
  // The frames, through their own helper, at the video's rate.
  std::thread frames([&] {
    platform::TMediaFile video(file);
    const int64_t perFrame = video.AverageFrameTime() > 0 ? video.AverageFrameTime() : 400000;
    std::vector<uint8_t> pixels;
    int64_t time = 0;
    const Clock::time_point began = Clock::now();
    int64_t n = 0;
    while (!done && video.ReadNext(pixels, time))
      std::this_thread::sleep_until(began + std::chrono::microseconds(++n * perFrame / 10));
  });
  platform::TMediaSound sound(file, "");
  std::vector<int16_t> samples;
  std::vector<double> leads;
  double mostWait = 0, lastMs = 0;
  // Pieces that came after the output had played all it was given: a gap
  // heard.
  long gaps = 0;
  int64_t time = 0;
  const Clock::time_point began = Clock::now();
  for (;;) {
    const Clock::time_point asked = Clock::now();
    if (!sound.ReadNext(samples, time)) break;
    const Clock::time_point ready = Clock::now();
    mostWait = std::max(mostWait, Ms(ready - asked));
    const Clock::time_point due = began + std::chrono::microseconds(time / 10);
    leads.push_back(Ms(due - ready));
    if (leads.size() > 1 && -leads.back() > lastMs) ++gaps;
    lastMs = double(samples.size()) / sound.Channels() * 1000.0 / sound.SampleRate();
    std::this_thread::sleep_until(due);
  }
  done = true;
  frames.join();
  if (leads.empty()) return;
  // The first piece is due as the playing starts.
  const std::vector<double> after(leads.begin() + 1, leads.end());
  std::vector<double> sorted = after;
  std::sort(sorted.begin(), sorted.end());
  const long late = std::count_if(after.begin(), after.end(), [](double l) { return l < 0; });
  std::printf(
      "played at its pace beside its frames: %zu pieces; in hand before their time by at "
      "least %.2f ms (median %.2f ms); a read waited at most %.2f ms; %ld late, %ld later "
      "than the piece before them lasts (a gap)\n",
      leads.size(), sorted.empty() ? 0.0 : sorted.front(),
      sorted.empty() ? 0.0 : sorted[sorted.size() / 2], mostWait, late, gaps);
}

// The sound from Seconds into File on: the time until its first piece is
// in hand, the file opened before timing, passed over where it is read
// (PassOver) or carried here and dropped (as each piece's time says).
double FirstPieceFromMs(const std::string& file, double seconds, bool here, bool passOver) {
  platform::MediaFilesReadHere = here;
  platform::TMediaSound sound(file, "");
  const int64_t from = int64_t(seconds * 1e7);
  const Clock::time_point t = Clock::now();
  if (passOver) sound.PassOver(from);
  std::vector<int16_t> samples;
  int64_t time = 0;
  while (sound.ReadNext(samples, time))
    if (time + int64_t(samples.size()) / sound.Channels() * 10000000 / sound.SampleRate() > from)
      break;
  const double ms = Ms(Clock::now() - t);
  platform::MediaFilesReadHere = false;
  return ms;
}

// An abort raised while the helper opens the file (a tenth of a second
// in, its libraries loading or the file being looked at): the time from
// the abort to the opening's EAbort, the helper killed and waited for.
void AbortWhileOpening(const std::string& file) {
  std::vector<double> ms;
  for (int run = 0; run < 10; ++run) {
    const Clock::time_point began = Clock::now();
    Clock::time_point raised{};
    auto abort = [&] {
      if (raised == Clock::time_point{} && Clock::now() - began >= std::chrono::milliseconds(100))
        raised = Clock::now();
      return raised != Clock::time_point{};
    };
    try {
      platform::TMediaSound sound(file, "", abort);
      continue;  // opened before the abort
    } catch (const platform::EAbort&) {
    }
    ms.push_back(Ms(Clock::now() - raised));
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  std::printf("an abort during the opening: %zu of 10 stopped it, %.1f ms median, %.1f ms most\n",
              ms.size(), ms[ms.size() / 2], ms.back());
}

void FromAPosition() {
  const std::filesystem::path long_ =
      std::filesystem::temp_directory_path() / "bench_videosound_long.mp4";
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x64:rate=1:d=600 "
      "-f lavfi -i sine=f=440:sample_rate=48000:d=600 -map 0:v -map 1:a -ac 2 "
      "-c:v libx264 -pix_fmt yuv420p -c:a aac " +
      long_.string();
  if (std::system(command.c_str()) != 0) return;
  auto best = [&](bool here, bool passOver) {
    double ms = 1e9;
    for (int run = 0; run < 3; ++run)
      ms = std::min(ms, FirstPieceFromMs(long_.string(), 590, here, passOver));
    return ms;
  };
  std::printf(
      "the sound from 590 s of 600 on, its first piece in hand after: in process %.1f ms; "
      "helper, passed over there %.1f ms; helper, carried here and dropped %.1f ms\n",
      best(true, true), best(false, true), best(false, false));
  std::filesystem::remove(long_);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  std::filesystem::path made;
  if (argc > 1) {
    file = argv[1];
  } else {
    made = std::filesystem::temp_directory_path() / "bench_videosound.mp4";
    file = made.string();
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:d=10 "
        "-f lavfi -i sine=f=440:sample_rate=48000:d=10 -map 0:v -map 1:a -ac 2 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac " +
        file;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg could not make the video\n");
      return 1;
    }
  }
  const TCost here = Best(file, true);
  const TCost helper = Best(file, false);
  auto show = [](const char* road, const TCost& c) {
    std::printf(
        "%-10s open %.1f ms wall, %.1f ms processor; %.2f s of sound read in %.1f ms wall "
        "(%.2f ms a second), %.1f ms processor (%.2f ms a second)\n",
        road, c.openWallMs, c.openCpuMs, c.seconds, c.readWallMs, c.readWallMs / c.seconds,
        c.readCpuMs, c.readCpuMs / c.seconds);
  };
  show("in process", here);
  show("helper", helper);
  std::printf("helper / in process: read %.2fx wall, %.2fx processor\n",
              helper.readWallMs / here.readWallMs, helper.readCpuMs / here.readCpuMs);
  Paced(file);
  AbortWhileOpening(file);
  FromAPosition();
  if (!made.empty()) std::filesystem::remove(made);
  return 0;
}

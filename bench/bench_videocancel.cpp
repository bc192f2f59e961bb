// Cancel during the full open of a video whose frames take long to decode
// (8K H.264 intra frames): the time from raising the reader's Aborting to
// the load's return, raised at points spread over a whole load; how long the
// work given up runs on after the return; and what a read with an abort
// costs beside one without (its hand-over to a thread), on a small clip.
//   bench_videocancel [FILE]   (without FILE, ffmpeg makes the 8K file)
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "platform/MediaFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool Make(const std::string& arguments, const std::string& path) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " " + path;
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  imaging::InitializeImageIO();
  const auto dir = std::filesystem::temp_directory_path();
  std::string file = argc > 1 ? argv[1] : "";
  if (file.empty()) {
    file = (dir / "bench_videocancel_8k.avi").string();
    if (!Make("-f lavfi -i testsrc2=s=7680x4320:r=25 -frames:v 2 -c:v libx264 -preset ultrafast "
              "-g 1 -pix_fmt yuv420p",
              file))
      return std::fprintf(stderr, "ffmpeg failed\n"), 1;
  }

  // A whole load, for the span over which Cancel is raised.
  imaging::TIEBitmap picture;
  double wholeMs = 1e9, wholeCpuMs = 0;
  for (int i = 0; i < 3; ++i) {
    imaging::TImagingIO io;
    io.SetAttachedBitmap(&picture);
    const double cpu0 = ProcessCpuMs();
    const auto t0 = Clock::now();
    io.LoadFromFile(file);
    const double ms = Ms(Clock::now() - t0);
    if (io.Aborting) return std::fprintf(stderr, "load failed: %s\n", io.MediaFailure().c_str()), 1;
    platform::WaitForMediaReads();
    if (ms < wholeMs) wholeMs = ms, wholeCpuMs = ProcessCpuMs() - cpu0;
  }
  std::printf("whole load of %dx%d: %.1f ms (processor %.1f ms)\n", picture.Width(),
              picture.Height(), wholeMs, wholeCpuMs);

  // Cancel raised at 5% .. 95% of the load's span, three times each.
  std::vector<double> latencies, tails;
  for (int step = 1; step < 20; step += 2)
    for (int repeat = 0; repeat < 3; ++repeat) {
      imaging::TIEBitmap target;
      imaging::TImagingIO io;
      io.SetAttachedBitmap(&target);
      const auto delay = std::chrono::duration<double, std::milli>(wholeMs * step / 20);
      std::atomic<bool> raisedSet{false};
      Clock::time_point raised{};
      std::thread canceller([&] {
        std::this_thread::sleep_for(delay);
        raised = Clock::now();
        raisedSet = true;
        io.Aborting = true;
      });
      io.LoadFromFile(file);
      const auto returned = Clock::now();
      canceller.join();
      // Processor time, as this thread only waits: the machine's load
      // stretches the wall time of the work left behind.
      const double cpu0 = ProcessCpuMs();
      platform::WaitForMediaReads();
      const double tailCpuMs = ProcessCpuMs() - cpu0;
      // A load that ended before the raise is no measure of a Cancel.
      if (!raisedSet || returned < raised) continue;
      latencies.push_back(Ms(returned - raised));
      tails.push_back(tailCpuMs);
    }
  std::sort(latencies.begin(), latencies.end());
  std::sort(tails.begin(), tails.end());
  if (!latencies.empty())
    std::printf(
        "cancel to return over %zu loads: median %.1f ms, worst %.1f ms; work given up took "
        "a median %.1f ms of processor time after the return, at worst %.1f ms\n",
        latencies.size(), latencies[latencies.size() / 2], latencies.back(),
        tails[tails.size() / 2], tails.back());

  // The hand-over's cost: 200 frames of a small clip read on, with an abort
  // (on a thread of their own) and without.
  const std::string clip = (dir / "bench_videocancel_small.avi").string();
  if (!Make("-f lavfi -i testsrc=s=320x240:r=25 -frames:v 200 -c:v mpeg4", clip))
    return std::fprintf(stderr, "ffmpeg failed\n"), 1;
  for (const bool withAbort : {false, true}) {
    bool never = false;
    std::function<bool()> abort;
    if (withAbort) abort = [&never] { return never; };
    platform::TMediaFile media(clip, abort);
    std::vector<uint8_t> pixels;
    const double cpu0 = ProcessCpuMs();
    const auto t0 = Clock::now();
    for (int i = 0; i < 200; ++i) media.ReadFrame(i, pixels);
    std::printf("200 frames of 320x240 %s an abort: %.1f us a frame (processor %.1f us)\n",
                withAbort ? "with" : "without", Ms(Clock::now() - t0) * 1e3 / 200,
                (ProcessCpuMs() - cpu0) * 1e3 / 200);
  }
  platform::WaitForMediaReads();
  if (argc <= 1) std::filesystem::remove(file);
  std::filesystem::remove(clip);
  return 0;
}

// Each crafted file that made a library under a reader work for seconds or
// take gigabytes from under 100 KB, beside its honest twin: the time of one
// read, the peak of the process's resident memory above what it held before
// (VmHWM, reset before each), and for HD Photo the peak of the helper
// process, which decodes outside this one. A crafted file is read or
// refused in well under a second and 200 MB; its twin reads whole.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_memory.h"
#include "imaging/formats/tests/CraftedFiles.h"
#include "platform/tests/TestMaterial.h"

namespace {

// The real JPEG with a profile that the fault was found with, when the test
// material holds it.
std::vector<uint8_t> MaterialJpeg() {
  const std::string dir =
      platform::testing::MaterialDir("gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf");
  std::vector<uint8_t> bytes;
  if (dir.empty()) return bytes;
  if (FILE* f = std::fopen((dir + "/icc-profile.jpeg").c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

void ReadOnce(const crafted::Pair& pair, const crafted::Bytes& file, bool& aborted) {
  platform::TMemoryStream s;
  s.Write(file.data(), static_cast<int64_t>(file.size()));
  s.SetPosition(0);
  imaging::TIEBitmap b;
  b.SetLocation(imaging::ieMemory);
  imaging::TIOParamsVals p;
  aborted = false;
  imaging::TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  pair.read(s, b, p, progress);
  benchmark::DoNotOptimize(b.Width());
}

// The peak resident memory of the helper processes one read starts: the
// read runs in a child of this process, which asks the system for the
// largest of its own children (this process's would count the helpers that
// made the files too).
double HelperPeakMegabytes(const crafted::Pair& pair, const crafted::Bytes& file) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    bool aborted = false;
    ReadOnce(pair, file, aborted);
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    const double megabytes = r.ru_maxrss / 1024.0;
    const bool written = ::write(fds[1], &megabytes, sizeof megabytes) == sizeof megabytes;
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  double megabytes = -1;
  if (pid < 0 || ::read(fds[0], &megabytes, sizeof megabytes) != sizeof megabytes) megabytes = -1;
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return megabytes;
}

void Read(benchmark::State& state, const crafted::Pair& pair, bool crafted) {
  const crafted::Bytes& file = crafted ? pair.crafted : pair.honest;
  if (file.empty()) {
    state.SkipWithError("the file could not be made");
    return;
  }
  benchmem::ResetPeak();
  const double before = benchmem::StatusMegabytes("VmRSS");
  bool aborted = false;
  for (auto _ : state) ReadOnce(pair, file, aborted);
  if (!crafted && aborted) state.SkipWithError("the honest file was not read");
  if (crafted && aborted != pair.refused)
    state.SkipWithError(pair.refused ? "the crafted file was read"
                                     : "the crafted file was refused");
  state.counters["file_KB"] = static_cast<double>(file.size()) / 1024;
  state.counters["peak_MB"] = benchmem::StatusMegabytes("VmHWM") - before;
  if (pair.name.rfind("HD Photo", 0) == 0)
    state.counters["helper_peak_MB"] = HelperPeakMegabytes(pair, file);
  state.SetLabel(crafted ? (aborted ? "crafted, refused" : "crafted, read") : "honest twin");
}

// BM_Crafted/NAME/crafted and /honest, one pair per fault.
const bool kRegistered = [] {
  static const std::vector<crafted::Pair> pairs = crafted::Pairs(MaterialJpeg());
  for (const crafted::Pair& p : pairs)
    for (bool crafted : {true, false})
      benchmark::RegisterBenchmark(
          ("BM_Crafted/" + p.name + (crafted ? "/crafted" : "/honest")).c_str(),
          [&p, crafted](benchmark::State& s) { Read(s, p, crafted); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(3);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();

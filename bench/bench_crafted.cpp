// Each crafted file that made a library under a reader work for seconds or
// take gigabytes from under 100 KB, beside its honest twin: the time of one
// read, the peak of the process's resident memory above what it held before
// (VmHWM, reset before each), and for HD Photo the peak of the helper
// process, which decodes outside this one. A crafted file is read or
// refused in well under a second and 200 MB; its twin reads whole.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

double HelperPeakMegabytes() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return r.ru_maxrss / 1024.0;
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
  for (auto _ : state) {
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
  if (!crafted && aborted) state.SkipWithError("the honest file was not read");
  if (crafted && aborted != pair.refused)
    state.SkipWithError(pair.refused ? "the crafted file was read" : "the crafted file was refused");
  state.counters["file_KB"] = static_cast<double>(file.size()) / 1024;
  state.counters["peak_MB"] = benchmem::StatusMegabytes("VmHWM") - before;
  if (pair.name.rfind("HD Photo", 0) == 0) state.counters["helper_peak_MB"] = HelperPeakMegabytes();
  state.SetLabel(crafted ? (aborted ? "crafted, refused" : "crafted, read") : "honest twin");
}

// BM_Crafted/NAME/crafted and /honest, one pair per fault, the crafted file
// first (the helper's peak is the largest of its runs so far).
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

#include <benchmark/benchmark.h>

#include <string>

#include "imaging/formats/tests/ForgedHeaders.h"

// Each reader given a forged header at the size limit followed by a few
// bytes: it must refuse the file in well under 100 ms. The peak memory of
// the same reads is held by the formats tests (ReadLimits), where the
// sanitizer's allocator counts it.
namespace {

void Refuse(benchmark::State& state, const forged::Case& c) {
  for (auto _ : state) {
    platform::TMemoryStream s;
    s.Write(c.file.data(), static_cast<int64_t>(c.file.size()));
    s.SetPosition(0);
    imaging::TIEBitmap b;
    b.SetLocation(imaging::ieMemory);
    imaging::TIOParamsVals p;
    bool aborted = false;
    imaging::TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    c.read(s, b, p, progress);
    if (!aborted) state.SkipWithError("the forged file was read");
    benchmark::DoNotOptimize(b.Width());
  }
}

// BM_Refuse/NAME, one per forged file.
const bool kRegistered = [] {
  static const std::vector<forged::Case> cases = forged::Cases();
  for (const forged::Case& c : cases)
    benchmark::RegisterBenchmark((std::string("BM_Refuse/") + c.name).c_str(), Refuse, c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();

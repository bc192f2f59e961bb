// Colour operations of the processing library on a 24-megapixel picture
// (6000 x 4000, ie24RGB in memory), in megapixels per second.
// For the peer comparison (bench/processing-peers.sh), instead of running
// the benchmarks, "bench_processing --write-ppm FILE" writes the picture,
// "--write-adjusted FILE" our brightness-contrast-saturation of it and
// "--write-quantized FILE" our box quantizer's 256 colours of it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/bench_peer_timing.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/processing/iequantizer.h"
#include "imaging/processing/imagingproc_Color.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Smooth colour gradients with a little noise: many distinct colours, as a
// photograph has, so no quantizer can take the exact-palette shortcut.
std::unique_ptr<imaging::TIEBitmap> TestPicture() {
  auto b = std::make_unique<imaging::TIEBitmap>();
  b->SetMemoryThreshold(INT64_MAX);
  b->SetLocation(imaging::ieMemory);
  b->Allocate(kWidth, kHeight, imaging::ie24RGB);
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = b->GetScanline(y);
    for (int x = 0; x < kWidth; ++x, p += 3) {
      seed = seed * 1664525u + 1013904223u;
      const int n = static_cast<int>(seed >> 28) - 8;
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(x * 255 / kWidth + n);
      p[1] = clamp(y * 255 / kHeight + n);
      p[2] = clamp(((x + y) / 37) % 256 + n);
    }
  }
  return b;
}

void Megapixels(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

void BM_BrightnessContrastSaturation24MP(benchmark::State& state) {
  auto b = TestPicture();
  for (auto _ : state) {
    imaging::AdjustBrightnessContrastSaturationBitmap(b.get(), 20, 0, 30);
    benchmark::DoNotOptimize(b->GetScanline(0));
  }
  Megapixels(state);
}
BENCHMARK(BM_BrightnessContrastSaturation24MP)->Apply(benchtiming::PeerTimed);

// Palette of 256 colours by box splitting and every pixel mapped to it, on a
// fresh copy each time (the copy is not timed).
void BM_BoxQuantizer24MP(benchmark::State& state) {
  auto original = TestPicture();
  const int savedMethod = imaging::IEQuantizerMethod;
  imaging::IEQuantizerMethod = 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<imaging::TIEBitmap>(original.get());
    state.ResumeTiming();
    imaging::QuantizeInPlace(b.get(), 256, nullptr, nullptr);
    benchmark::DoNotOptimize(b->GetScanline(0));
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  imaging::IEQuantizerMethod = savedMethod;
  Megapixels(state);
}
BENCHMARK(BM_BoxQuantizer24MP)->Apply(benchtiming::PeerTimed);

int WritePpm(const char* name, imaging::TIEBitmap& b) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  std::unique_ptr<uint8_t[]> row(new uint8_t[kWidth * 3]);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* p = b.GetScanline(y);
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = p[x * 3 + 2];
      row[x * 3 + 1] = p[x * 3 + 1];
      row[x * 3 + 2] = p[x * 3];
    }
    std::fwrite(row.get(), 3, kWidth, f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strncmp(argv[1], "--write-", 8) == 0) {
    auto b = TestPicture();
    if (std::strcmp(argv[1], "--write-adjusted") == 0) {
      imaging::AdjustBrightnessContrastSaturationBitmap(b.get(), 20, 0, 30);
    } else if (std::strcmp(argv[1], "--write-quantized") == 0) {
      imaging::IEQuantizerMethod = 1;
      imaging::QuantizeInPlace(b.get(), 256, nullptr, nullptr);
    } else if (std::strcmp(argv[1], "--write-ppm") != 0) {
      return 2;
    }
    return WritePpm(argv[2], *b);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

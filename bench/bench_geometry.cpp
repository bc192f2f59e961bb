// Rotation, flip and crop of the processing library on a 24-megapixel
// picture (6000 x 4000, ie24RGB in memory) with every processor.
// bench/geometry-peers.sh sets them beside libvips and ImageMagick; for it,
// "bench_geometry --write-ppm FILE" writes the picture instead of running
// the benchmarks, and "--write-rotated FILE ANGLE MODE" our rotation of it.
//
// Each timed run starts from the picture as it was (the copy is made
// outside the timing) and ends with the result in memory: a new bitmap for
// the rotations and the crop, the picture itself for the flip.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_peer_timing.h"
#include "imaging/core/ieutils_Orientation.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/processing/imagingproc.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

std::unique_ptr<imaging::TIEBitmap> MemoryBitmap() {
  auto b = std::make_unique<imaging::TIEBitmap>();
  b->SetMemoryThreshold(INT64_MAX);
  b->SetLocation(imaging::ieMemory);
  return b;
}

// Smooth gradients with a little noise, as a photograph has.
std::unique_ptr<imaging::TIEBitmap> TestPicture() {
  auto b = MemoryBitmap();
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

imaging::TIEBitmap& Source() {
  static std::unique_ptr<imaging::TIEBitmap> picture = TestPicture();
  return *picture;
}

// Runs Operation on a fresh copy of the picture per iteration.
template <class F>
void OnCopy(benchmark::State& state, F operation) {
  auto work = MemoryBitmap();
  auto proc = imaging::TImagingProc::CreateFromBitmap(work.get());
  for (auto _ : state) {
    state.PauseTiming();
    work->Assign(&Source());
    state.ResumeTiming();
    operation(*proc);
    benchmark::DoNotOptimize(work->GetScanline(0));
  }
}

void BM_Rotate90(benchmark::State& s) {
  OnCopy(s, [](imaging::TImagingProc& p) { p.Rotate(90, false, 0, 0); });
}
void BM_Rotate7Bilinear(benchmark::State& s) {
  OnCopy(s, [](imaging::TImagingProc& p) { p.Rotate(7, true, 1, 0); });
}
void BM_Rotate7Bicubic(benchmark::State& s) {
  OnCopy(s, [](imaging::TImagingProc& p) { p.Rotate(7, true, 2, 0); });
}
void BM_Crop(benchmark::State& s) {
  OnCopy(s, [](imaging::TImagingProc& p) { p.Crop(1000, 500, 4999, 3499); });
}
void BM_FlipHorizontal(benchmark::State& s) {
  auto work = MemoryBitmap();
  work->Assign(&Source());
  for (auto _ : s) {
    imaging::FlipBitmap(work.get(), 0);
    benchmark::DoNotOptimize(work->GetScanline(0));
  }
}
BENCHMARK(BM_Rotate90)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Rotate7Bilinear)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Rotate7Bicubic)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_FlipHorizontal)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Crop)->Apply(benchtiming::PeerTimed);

int WritePpm(const char* name, imaging::TIEBitmap& b) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%d %d\n255\n", b.Width(), b.Height());
  std::string row(static_cast<size_t>(b.Width()) * 3, '\0');
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* p = b.GetScanline(y);
    for (int x = 0; x < b.Width(); ++x) {  // B, G, R to R, G, B
      row[3 * x] = static_cast<char>(p[3 * x + 2]);
      row[3 * x + 1] = static_cast<char>(p[3 * x + 1]);
      row[3 * x + 2] = static_cast<char>(p[3 * x]);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-ppm") == 0) return WritePpm(argv[2], Source());
  if (argc == 5 && std::strcmp(argv[1], "--write-rotated") == 0) {
    auto work = MemoryBitmap();
    work->Assign(&Source());
    imaging::TImagingProc::CreateFromBitmap(work.get())
        ->Rotate(std::stod(argv[3]), true, std::stoi(argv[4]), 0);
    return WritePpm(argv[2], *work);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Lanczos resizing through the kernel resampler, the mosaic's hottest path:
// a 24-megapixel picture to 25 % and 10 %, and 256 x 256 up to 1024 x 1024.
// "bench_resize --write-ppm FILE W H" writes the test picture for the peer
// comparison (bench/resize-peers.sh) instead of running the benchmarks, and
// "--write-resized FILE W H DW DH" our resize of it, to compare the results.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_peer_timing.h"
#include "bitmap32/BM32_Resamplers.h"
#include "bitmap32/BM32_Resamplers_p.h"

namespace {

// A deterministic picture with smooth gradients, edges and fine texture, so
// that no filter pass can shortcut flat areas.
std::unique_ptr<bm32::TBitmap32> TestPicture(int w, int h) {
  auto b = std::make_unique<bm32::TBitmap32>();
  b->SetSize(w, h);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    bm32::TColor32* row = b->RowPointer(y);
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t noise = (seed >> 24) & 31;
      const uint32_t r = (x * 255 / w + noise) & 255;
      const uint32_t g = (y * 255 / h + noise) & 255;
      const uint32_t bl = (((x / 37) ^ (y / 23)) & 1) ? 200 + noise : 40 + noise;
      row[x] = 0xFF000000u | r << 16 | g << 8 | bl;
    }
  }
  return b;
}

void Resize(benchmark::State& state, int srcW, int srcH, int dstW, int dstH) {
  auto src = TestPicture(srcW, srcH);
  bm32::CreateFor<bm32::TKernelResampler>(*src)->SetKernelClassName("TLanczosKernel");
  bm32::TBitmap32 dst;
  dst.SetSize(dstW, dstH);
  for (auto _ : state) {
    dst.DrawBitmapRect(dst.BoundsRect(), src->BoundsRect(), src.get());
    benchmark::DoNotOptimize(dst.Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{srcW} * srcH);
}

void BM_Lanczos24MpTo25Percent(benchmark::State& s) {
  Resize(s, 6000, 4000, 1500, 1000);
}
void BM_Lanczos24MpTo10Percent(benchmark::State& s) {
  Resize(s, 6000, 4000, 600, 400);
}
void BM_Lanczos256To1024(benchmark::State& s) {
  Resize(s, 256, 256, 1024, 1024);
}

// The same with the portable passes, to show what the AVX2 passes pay.
void BM_Lanczos24MpTo25PercentPortable(benchmark::State& s) {
  bm32::SelectKernelPasses(false);
  Resize(s, 6000, 4000, 1500, 1000);
  bm32::SelectKernelPasses(__builtin_cpu_supports("avx2"));
}

BENCHMARK(BM_Lanczos24MpTo25Percent)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Lanczos24MpTo10Percent)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Lanczos256To1024)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_Lanczos24MpTo25PercentPortable)->Apply(benchtiming::PeerTimed);

int WritePpm(const char* file, const bm32::TBitmap32& picture) {
  const bm32::TBitmap32* b = &picture;
  const int w = b->Width(), h = b->Height();
  FILE* f = std::fopen(file, "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::string row(static_cast<size_t>(w) * 3, '\0');
  for (int y = 0; y < h; ++y) {
    const bm32::TColor32* p = b->RowPointer(y);
    for (int x = 0; x < w; ++x) {
      row[x * 3] = static_cast<char>(p[x] >> 16);
      row[x * 3 + 1] = static_cast<char>(p[x] >> 8);
      row[x * 3 + 2] = static_cast<char>(p[x]);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write-ppm") == 0)
    return WritePpm(argv[2], *TestPicture(std::atoi(argv[3]), std::atoi(argv[4])));
  // --write-resized FILE W H DW DH: our Lanczos resize of the W x H picture.
  if (argc == 7 && std::strcmp(argv[1], "--write-resized") == 0) {
    auto src = TestPicture(std::atoi(argv[3]), std::atoi(argv[4]));
    bm32::CreateFor<bm32::TKernelResampler>(*src)->SetKernelClassName("TLanczosKernel");
    bm32::TBitmap32 dst;
    dst.SetSize(std::atoi(argv[5]), std::atoi(argv[6]));
    dst.DrawBitmapRect(dst.BoundsRect(), src->BoundsRect(), src.get());
    return WritePpm(argv[2], dst);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

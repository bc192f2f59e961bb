// JPEG (quality 90) and PNG decode and encode of a 24-megapixel picture, in
// memory, through the library's readers and writers.
// "bench_formats --write-files DIR" writes the test picture as DIR/pic.jpg,
// DIR/pic.png and DIR/pic.ppm for the peer comparison (bench/formats-peers.sh)
// instead of running the benchmarks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;

namespace {

constexpr int kW = 6000, kH = 4000;

// Gradients, edges and a little noise: neither codec finds it trivially
// compressible, like a photograph.
std::unique_ptr<TIEBitmap> TestPicture() {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(kW, kH, ie24RGB);
  uint32_t seed = 12345;
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = b->GetScanline(y);
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = (seed >> 24) & 15;
      row[x * 3] = static_cast<uint8_t>((x * 255 / kW + noise) & 255);
      row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / kH + noise) & 255);
      row[x * 3 + 2] = static_cast<uint8_t>((((x / 37) ^ (y / 23)) & 1) ? 200 + noise : 40 + noise);
    }
  }
  return b;
}

TIEBitmap& Picture() {
  static std::unique_ptr<TIEBitmap> pic = TestPicture();
  return *pic;
}

platform::TMemoryStream& Encoded(bool jpeg) {
  static platform::TMemoryStream j, p;
  platform::TMemoryStream& s = jpeg ? j : p;
  if (s.Size() == 0) {
    TIOParamsVals params;
    params.JpegQuality = 90;
    params.PngCompression = 6;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    if (jpeg)
      WriteJpegStream(s, &Picture(), params, progress);
    else
      WritePngStream(s, &Picture(), params, progress, nullptr);
  }
  return s;
}

void Decode(benchmark::State& state, bool jpeg) {
  platform::TMemoryStream& s = Encoded(jpeg);
  for (auto _ : state) {
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    s.SetPosition(0);
    if (jpeg)
      ReadJpegStream(s, nullptr, &b, params, progress, false, false, true, false, true, true, -1,
                     false);
    else
      ReadPngStream(s, &b, params, progress, false);
    if (aborted) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
}

void Encode(benchmark::State& state, bool jpeg) {
  TIEBitmap& pic = Picture();
  for (auto _ : state) {
    TNulStream s;
    TIOParamsVals params;
    params.JpegQuality = 90;
    params.PngCompression = 6;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    if (jpeg)
      WriteJpegStream(s, &pic, params, progress);
    else
      WritePngStream(s, &pic, params, progress, nullptr);
    benchmark::DoNotOptimize(s.Size());
  }
}

void BM_JpegDecode24Mp(benchmark::State& s) {
  Decode(s, true);
}
void BM_JpegEncode24Mp(benchmark::State& s) {
  Encode(s, true);
}
void BM_PngDecode24Mp(benchmark::State& s) {
  Decode(s, false);
}
void BM_PngEncode24Mp(benchmark::State& s) {
  Encode(s, false);
}
BENCHMARK(BM_JpegDecode24Mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegEncode24Mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngDecode24Mp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngEncode24Mp)->Unit(benchmark::kMillisecond)->UseRealTime();

bool WriteFiles(const std::string& dir) {
  for (bool jpeg : {true, false}) {
    platform::TMemoryStream& s = Encoded(jpeg);
    s.SaveToFile(dir + (jpeg ? "/pic.jpg" : "/pic.png"));
  }
  FILE* f = std::fopen((dir + "/pic.ppm").c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
  std::string row(kW * 3, '\0');
  for (int y = 0; y < kH; ++y) {
    const uint8_t* in = Picture().GetScanline(y);
    for (int x = 0; x < kW; ++x) {
      row[x * 3] = static_cast<char>(in[x * 3 + 2]);
      row[x * 3 + 1] = static_cast<char>(in[x * 3 + 1]);
      row[x * 3 + 2] = static_cast<char>(in[x * 3]);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-files") == 0) return WriteFiles(argv[2]) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingview.h"
#include "platform/Forms.h"

// The open dialog's preview of a 24-megapixel JPEG (6,000 x 4,000, made
// here) and of the Canon CR2 of the test material: as the dialog prepares
// it (decoded for its view's size, the raw file's preview) against the
// whole picture decoded as a plain load does it, which the preview did
// before. The CR2 cases are skipped without the material.
namespace {

std::string JpegFile() {
  static const std::string name = [] {
    const std::string path =
        (std::filesystem::temp_directory_path() / "qp-bench-opendialog.jpg").string();
    imaging::TIEBitmap b;
    b.Allocate(6000, 4000, imaging::ie24RGB);
    uint32_t seed = 7;
    for (int y = 0; y < 4000; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int x = 0; x < 6000; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x * 3] = static_cast<uint8_t>(x * 255 / 6000 + (seed >> 29));
        row[x * 3 + 1] = static_cast<uint8_t>(y * 255 / 4000 + (seed >> 30));
        row[x * 3 + 2] = static_cast<uint8_t>((x ^ y) & 255);
      }
    }
    auto io = imaging::TImagingIO::CreateForBitmap(&b);
    io->SaveToFile(path);
    return path;
  }();
  return name;
}

std::string RawFile() {
  const char* home = std::getenv("HOME");
  const char* cache = std::getenv("QP_TEST_MATERIAL");
  const std::string dir =
      cache ? cache : std::string(home ? home : "") + "/.cache/quiltorpro-test-material";
  const std::string path = dir + "/rawtran-doc/usr/share/doc/rawtran/IMG_5952.CR2";
  return std::filesystem::exists(path) ? path : std::string();
}

void Start() {
  static const bool started = [] {
    platform::EnsureWidgetApplication();
    imaging::FillLocalizedMessages();
    imaging::InitializeImageIO();
    return true;
  }();
  (void)started;
}

void WholePicture(benchmark::State& state, const std::string& file) {
  Start();
  if (file.empty()) {
    state.SkipWithError("test material missing");
    return;
  }
  for (auto _ : state) {
    imaging::TIEBitmap b;
    auto io = imaging::TImagingIO::CreateForBitmap(&b);
    io->LoadFromFileAuto(file);
    benchmark::DoNotOptimize(b.Width());
  }
}

void DialogPreview(benchmark::State& state, const std::string& file) {
  Start();
  if (file.empty()) {
    state.SkipWithError("test material missing");
    return;
  }
  imaging::TOpenImagingDialog d;
  for (auto _ : state) {
    d.PreviewFile(file);
    benchmark::DoNotOptimize(d.PreviewView()->GetIEBitmap()->Width());
  }
}

void BM_Jpeg24MegapixelWhole(benchmark::State& s) {
  WholePicture(s, JpegFile());
}
void BM_Jpeg24MegapixelPreview(benchmark::State& s) {
  DialogPreview(s, JpegFile());
}
void BM_Cr2Whole(benchmark::State& s) {
  WholePicture(s, RawFile());
}
void BM_Cr2Preview(benchmark::State& s) {
  DialogPreview(s, RawFile());
}

}  // namespace

BENCHMARK(BM_Jpeg24MegapixelWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Jpeg24MegapixelPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cr2Whole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cr2Preview)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(JpegFile());
  return 0;
}

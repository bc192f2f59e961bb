#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/bench_memory.h"
#include "imaging/core/iedefs.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_registry.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingmview.h"
#include "imaging/views/imagingvect.h"
#include "imaging/views/imagingview.h"
#include "imaging/views/tests/DeflatedZeros.h"
#include "imaging/views/tests/ManyObjects.h"
#include "platform/Forms.h"

// The open dialog's preview of a 24-megapixel JPEG (6,000 x 4,000, made
// here) and of the Canon CR2 of the test material: as the dialog prepares
// it (decoded for its view's size, the raw file's preview) against the
// whole picture decoded as a plain load does it, which the preview did
// before. The CR2 cases are skipped without the material.
// Besides, files of vector objects that a dialog may come upon: 1, 4 and
// 16 MB of alike boxes deflated at the tightest level (a thousand times as
// many bytes of records), refused by the objects reader and by the plain
// load; and files under a video's name that name other files (a list of
// files to join naming itself or a video beside it), refused by the
// dialog's preview and by the thumbnail view's frames of the file; each
// with the peak of the memory the process held meanwhile (peak_MB, from the
// kernel's high-water mark, set back before each case).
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

// The crafted objects file of Megabytes, made on first use.
std::string TightObjectsPath(int megabytes) {
  return (std::filesystem::temp_directory_path() /
          ("qp-bench-objects-" + std::to_string(megabytes) + "mb.iev"))
      .string();
}

std::string TightObjectsFile(int megabytes) {
  const std::string path = TightObjectsPath(megabytes);
  if (!std::filesystem::exists(path)) {
    const std::string bytes = imaging::crafted::ObjectsPackedTightly(
        imaging::viewtest::OneBoxRecord(), int64_t(megabytes) << 20);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  return path;
}

using benchmem::ResetPeak;
using benchmem::StatusMegabytes;

// Refuse(file) must refuse the crafted file: true when it did.
template <class Refuse>
void TightObjects(benchmark::State& state, Refuse refuse) {
  Start();
  const std::string file = TightObjectsFile(static_cast<int>(state.range(0)));
  if (!ResetPeak()) {
    state.SkipWithError("the kernel keeps its high-water mark");
    return;
  }
  const double base = StatusMegabytes("VmRSS");
  for (auto _ : state)
    if (!refuse(file)) state.SkipWithError("the crafted objects were read");
  state.counters["peak_MB"] = StatusMegabytes("VmHWM") - base;
}

void BM_TightObjectsRead(benchmark::State& s) {
  TightObjects(s, [](const std::string& file) {
    imaging::TImagingVect view;
    try {
      return !view.LoadObjectsFromFile(file);
    } catch (const std::exception&) {
      return true;
    }
  });
}
void BM_TightObjectsLoaded(benchmark::State& s) {
  TightObjects(s, [](const std::string& file) {
    imaging::TIEBitmap b;
    auto io = imaging::TImagingIO::CreateForBitmap(&b);
    try {
      io->LoadFromFile(file);
    } catch (const std::exception&) {
      return true;
    }
    const bool refused = io->Aborting;
    return refused;
  });
}

// Files under a video's name that name other files: a list of files to
// join naming itself (once, 44 bytes, and a thousand times, 28 KB) and one
// naming a video beside it, made on first use.
std::string CraftedVideoPath(int kind) {
  static const char* const kNames[] = {"qp-bench-self.avi", "qp-bench-self-1000.avi",
                                       "qp-bench-joins.avi", "qp-bench-beside.avi"};
  return (std::filesystem::temp_directory_path() / kNames[kind]).string();
}

std::string CraftedVideoFile(int kind) {
  const std::string path = CraftedVideoPath(kind);
  if (std::filesystem::exists(path)) return path;
  std::string text = "ffconcat version 1.0\n";
  const std::string self = "file " + std::filesystem::path(path).filename().string() + "\n";
  if (kind == 0) text += self;
  if (kind == 1)
    for (int i = 0; i < 1000; ++i) text += self;
  if (kind == 2) {
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x240:r=25 -frames:v 50 -c:v mpeg4 " +
        CraftedVideoPath(3);
    if (std::system(command.c_str()) != 0) return {};
    text += "file qp-bench-beside.avi\n";
  }
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Refuse(file) must refuse the crafted video: true when it did.
void CraftedVideo(benchmark::State& state, const std::function<bool(const std::string&)>& refuse) {
  const std::string file = CraftedVideoFile(static_cast<int>(state.range(0)));
  if (file.empty()) {
    state.SkipWithError("ffmpeg failed");
    return;
  }
  // The video libraries are loaded by the first video the process meets,
  // whatever it is: not counted.
  refuse(file);
  if (!ResetPeak()) {
    state.SkipWithError("the kernel keeps its high-water mark");
    return;
  }
  const double base = StatusMegabytes("VmRSS");
  for (auto _ : state)
    if (!refuse(file)) state.SkipWithError("the crafted video was read");
  state.counters["peak_MB"] = StatusMegabytes("VmHWM") - base;
}

// BM_CraftedVideo*/0: naming itself once, /1: a thousand times, /2: naming
// another video.
void BM_CraftedVideoPreview(benchmark::State& s) {
  Start();
  imaging::TOpenImagingDialog d;
  CraftedVideo(s, [&](const std::string& file) {
    d.PreviewFile(file);
    return d.FramesView()->GetImageCount() == 0;
  });
}
void BM_CraftedVideoFrames(benchmark::State& s) {
  Start();
  imaging::TImagingMView v;
  CraftedVideo(s, [&](const std::string& file) {
    v.FillWithFileFrames(file);
    const bool none = v.GetImageCount() == 0;
    v.InsertImage(0);
    v.SetImageFileName(0, file + "::0");
    const bool refused = none && !v.LoadImageNow(0);
    v.Clear();
    return refused;
  });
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
BENCHMARK(BM_TightObjectsRead)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TightObjectsLoaded)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_CraftedVideoPreview)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CraftedVideoFrames)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(JpegFile());
  for (int megabytes : {1, 4, 16}) std::filesystem::remove(TightObjectsPath(megabytes));
  for (int kind = 0; kind < 4; ++kind) std::filesystem::remove(CraftedVideoPath(kind));
  return 0;
}

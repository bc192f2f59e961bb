// Each crafted file that made a library under a reader work for seconds or
// take gigabytes from under 100 KB, beside its honest twin: the time of one
// read, the peak of the process's resident memory above what it held before
// (VmHWM, reset before each), and for JPEG 2000 and HD Photo the peak of
// the helper process, which decodes outside this one. A crafted file is read
// or refused in well under a second and 200 MB, unless it is a picture that
// codes to almost nothing (an HD Photo of forged size): that is read as the
// large picture it is, at what such a picture costs, and a Cancel ends it
// (BM_CancelDuringRead). Its twin reads whole.
// Besides: the PNG picture class's load of files of many compressed texts
// beside 300 honest texts; the open dialog's preview of an AVI and a DICOM
// file that state far more frames than they hold, beside honest ones; and
// the honest files of the test material (Pillow's texts, dcmtk's long
// sequence and large private element) where it is there.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "bench/bench_memory.h"
#include "imaging/core/iedefs.h"
#include "imaging/formats/tests/CraftedFiles.h"
#include "imaging/io/imagingio.h"
#include "imaging/views/imagingdialogs.h"
#include "imaging/views/imagingmview.h"
#include "platform/Forms.h"
#include "platform/tests/TestMaterial.h"
#include "png/PngPicture.h"

namespace {

// The bytes of a file of the test material; none when it is missing.
std::vector<uint8_t> MaterialBytes(const std::string& package, const std::string& inside,
                                   const std::string& name) {
  const std::string dir = platform::testing::MaterialDir(package, inside);
  std::vector<uint8_t> bytes;
  if (dir.empty()) return bytes;
  if (FILE* f = std::fopen((dir + "/" + name).c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// The real JPEG with a profile that the fault was found with, when the test
// material holds it.
std::vector<uint8_t> MaterialJpeg() {
  return MaterialBytes("gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf",
                       "icc-profile.jpeg");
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
  if (pair.name.rfind("HD Photo", 0) == 0 || pair.name.find("J2K") != std::string::npos ||
      pair.name.find("JPEG 2000") != std::string::npos)
    state.counters["helper_peak_MB"] = HelperPeakMegabytes(pair, file);
  state.SetLabel(crafted ? (aborted ? "crafted, refused" : "crafted, read") : "honest twin");
}

// ---- Files read by name: the PNG picture class, the open dialog's preview

std::string TempFile(const std::string& name, const crafted::Bytes& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  if (!bytes.empty())
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// Count zTXt chunks of Inflated bytes each before a 1 x 1 picture.
crafted::Bytes PngOfPackedTexts(int count, size_t inflated) {
  return crafted::PngWithTexts(1, 1, count, inflated, false);
}

// An AVI of Frames frames of 16 x 16 whose headers state Stated frames
// (0: as written); empty when ffmpeg fails.
crafted::Bytes Avi(int frames, uint32_t stated) {
  const std::string path = TempFile("qp-bench-stated.avi", {});
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=16x16:r=25 -frames:v " +
      std::to_string(frames) + " -c:v mjpeg -q:v 2 " + path;
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream f(path, std::ios::binary);
  crafted::Bytes b;
  b.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  for (const char* chunk : {"avih", "strh"}) {
    const auto at = std::search(b.begin(), b.end(), chunk, chunk + 4);
    const size_t field = std::string(chunk) == "avih" ? 16 : 32;
    if (stated && at != b.end())
      for (int k = 0; k < 4; ++k) *(at + 8 + long(field) + k) = uint8_t(stated >> (8 * k));
  }
  return b;
}

void Start() {
  static const bool started = [] {
    platform::EnsureWidgetApplication();
    imaging::FillLocalizedMessages();
    imaging::InitializeImageIO();
    png::RegisterPNGPicture();
    return true;
  }();
  (void)started;
}

// One read of the file at Path by Read, with its time and peak; Read tells
// what it kept, for the label.
void ReadByName(benchmark::State& state, const std::string& path,
                const std::function<std::string(const std::string&)>& read) {
  Start();
  if (path.empty() || !std::filesystem::exists(path)) {
    state.SkipWithError("the file could not be made or is not in the test material");
    return;
  }
  read(path);  // libraries loaded on first use are not counted
  benchmem::ResetPeak();
  const double before = benchmem::StatusMegabytes("VmRSS");
  std::string label;
  for (auto _ : state) label = read(path);
  state.counters["file_KB"] = double(std::filesystem::file_size(path)) / 1024;
  state.counters["peak_MB"] = benchmem::StatusMegabytes("VmHWM") - before;
  state.SetLabel(label);
}

std::string PictureLoad(const std::string& path) {
  platform::TPicture picture;
  try {
    picture.LoadFromFile(path);
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
  auto* png = dynamic_cast<png::TPNGPicture*>(picture.Graphic());
  int texts = 0;
  for (int i = 0; png && i < png->Chunks().Count(); ++i)
    texts += dynamic_cast<png::TChunktEXt*>(png->Chunks().Item(i)) != nullptr ||
             png->Chunks().Item(i)->Name() == png::ChunkName("iTXt");
  return std::to_string(texts) + " texts kept" +
         (png && !png->LeftOut().empty() ? ", " + png->LeftOut() : "");
}

std::string DialogPreview(const std::string& path) {
  imaging::TOpenImagingDialog d;
  d.PreviewFile(path);
  return std::to_string(d.FramesView()->GetImageCount()) + " frame records";
}

std::string ReaderLoad(const std::string& path) {
  imaging::TIEBitmap b;
  auto io = imaging::TImagingIO::CreateForBitmap(&b);
  io->LoadFromFile(path);
  if (io->Aborting) return "refused";
  const imaging::TIOParamsVals& p = io->Params();
  return std::to_string(b.Width()) + " x " + std::to_string(b.Height()) + ", " +
         std::to_string(p.PngTextKeys.Count()) + " texts, " + std::to_string(p.DICOMTags.Count()) +
         " elements" + (p.Damaged ? ", damaged" : "");
}

std::string Material(const std::string& folder, const std::string& name) {
  const std::string dir = platform::testing::MaterialDir(folder, "");
  return dir.empty() ? std::string() : dir + "/" + name;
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
  const crafted::Bytes honestTexts = crafted::PngWithTexts(640, 480, -300, 0, false);
  const crafted::Bytes honestDicom = crafted::Dicom(
      "1.2.840.10008.1.2.1", 16, 16, crafted::GreyPixels(16, 48), false, 0, false, "3");
  struct Named {
    std::string name, path;
    std::function<std::string(const std::string&)> read;
  };
  static const std::vector<Named> named = {
      {"PNG picture, 100 texts of 8 MB in 818 KB",
       TempFile("qp-bench-texts-818k.png", PngOfPackedTexts(100, size_t{8} << 20)), PictureLoad},
      {"PNG picture, 250 texts of 8 MB in 2 MB",
       TempFile("qp-bench-texts-2m.png", PngOfPackedTexts(250, size_t{8} << 20)), PictureLoad},
      {"PNG picture, 300 honest texts", TempFile("qp-bench-texts-300.png", honestTexts),
       PictureLoad},
      {"PNG picture, Pillow's 300 texts", Material("png-texts", "texts-300.png"), PictureLoad},
      {"PNG, Pillow's 300 texts", Material("png-texts", "texts-300.png"), ReaderLoad},
      {"DICOM, dcmtk's 40,000 sequence items", Material("dicom-large", "sequence.dcm"), ReaderLoad},
      {"DICOM, dcmtk's private element of 20 MB", Material("dicom-large", "private.dcm"),
       ReaderLoad},
      {"Preview, AVI of 2 frames stating 1,000,000",
       TempFile("qp-bench-stated-1m.avi", Avi(2, 1000000)), DialogPreview},
      {"Preview, AVI of 2 frames stating 2,147,483,647",
       TempFile("qp-bench-stated-2g.avi", Avi(2, 2147483647u)), DialogPreview},
      {"Preview, AVI of 25 frames", TempFile("qp-bench-honest.avi", Avi(25, 0)), DialogPreview},
      {"Preview, DICOM of 1 frame stating 999,999,999",
       TempFile("qp-bench-stated.dcm",
                crafted::Dicom("1.2.840.10008.1.2.1", 2, 1, crafted::Bytes().u8(1).u8(2), false, 0,
                               false, "999999999")),
       DialogPreview},
      {"Preview, DICOM of 3 frames", TempFile("qp-bench-frames.dcm", honestDicom), DialogPreview},
  };
  for (const Named& n : named)
    benchmark::RegisterBenchmark(("BM_ByName/" + n.name).c_str(),
                                 [&n](benchmark::State& s) { ReadByName(s, n.path, n.read); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  return true;
}();

// ---- JPEG 2000 and HD Photo: pictures that code to almost nothing

// Files whose pictures are far larger than their bytes, crafted (empty
// packets of a zero byte, zero bytes inside the coded data's count) beside
// honest ones of the same picture size class made by the encoders at set-up
// (j2k-honest), each read as the thumbnail grid reads it (256 pixels) and
// whole: the time, the processor time of this process and of the helper
// that decodes, and the peaks of both.
struct LargePicture {
  std::string name;
  crafted::Bytes bytes;
  crafted::Read read;
  bool wholeToo = true;         // false: read as a thumbnail alone
  bool refusedReduced = false;  // a thumbnail is refused as too large to show reduced
};

crafted::Bytes MaterialFile(const std::string& name) {
  const std::vector<uint8_t> bytes = MaterialBytes("j2k-honest", "", name);
  crafted::Bytes b;
  b.assign(bytes.begin(), bytes.end());
  return b;
}

std::vector<LargePicture> LargePictures() {
  using crafted::J2kHeader;
  auto j2k = [](auto change) {
    J2kHeader h;
    h.width = h.height = 8192;
    h.dataBytes = 16 << 10;
    change(h);
    return crafted::J2kCodestream(h);
  };
  auto stated = [](uint32_t side, int levels, int blockExp) {
    J2kHeader h;
    h.width = h.height = side;
    h.levels = levels;
    h.blockExp = blockExp;
    h.dataBytes = 16;
    return crafted::J2kCodestream(h);
  };
  auto asBytes = [](const std::vector<uint8_t>& from) {
    crafted::Bytes b;
    b.assign(from.begin(), from.end());
    return b;
  };
  const char* const kDicomJ2k = "1.2.840.10008.1.2.4.91";
  return {
      {"J2K crafted, 8192 x 8192 grey, 16 KB of empty packets", j2k([](J2kHeader&) {}),
       crafted::ReadJ2k},
      {"J2K crafted, the same in code blocks of 8 x 8", j2k([](J2kHeader& h) { h.blockExp = 3; }),
       crafted::ReadJ2k},
      {"J2K crafted, the same in 2700 layers", j2k([](J2kHeader& h) { h.layers = 2700; }),
       crafted::ReadJ2k},
      {"J2K crafted, 8192 x 8192 of three components, 49 KB", j2k([](J2kHeader& h) {
         h.components = 3;
         h.dataBytes = 49 << 10;
       }),
       crafted::ReadJ2k},
      {"J2K honest, blank A4 page at 600 dpi", MaterialFile("a4-blank.j2k"), crafted::ReadJ2k},
      {"J2K honest, flat 4096 x 4096 grey", MaterialFile("flat4096.j2k"), crafted::ReadJ2k},
      {"J2K honest, 1536 x 1024 photograph", MaterialFile("photo-b64.j2k"), crafted::ReadJ2k},
      {"J2K honest, 1536 x 1024 photograph in code blocks of 8 x 8", MaterialFile("photo-b8.j2k"),
       crafted::ReadJ2k},
      {"J2K honest, 1024 x 683 photograph in code blocks of 4 x 4", MaterialFile("small-b4.j2k"),
       crafted::ReadJ2k},
      {"HD Photo crafted, 8192 x 8192 from 16 KB of zeros",
       crafted::HdPhotoPadded(16, 16, 8192, 8192, 16 << 10), crafted::ReadHdp},
      {"HD Photo crafted, 16384 x 16384 from 65 KB of zeros",
       crafted::HdPhotoPadded(16, 16, 16384, 16384, 65 << 10), crafted::ReadHdp},
      {"HD Photo honest, flat 8192 x 8192 grey", MaterialFile("flat8192.jxr"), crafted::ReadHdp},
      {"HD Photo honest, 1536 x 1024 photograph", MaterialFile("photo-q0.9.jxr"), crafted::ReadHdp},
      // Code streams that cannot be reduced to a thumbnail: no decomposition
      // levels, or code blocks of 4 x 4; the same in DICOM data sets; a
      // sequential arithmetic-coded JPEG of headers alone.
      {"J2K crafted, 8192 x 8192 grey without levels", stated(8192, 0, 6), crafted::ReadJ2k, true,
       true},
      {"J2K crafted, 16384 x 16384 grey without levels", stated(16384, 0, 6), crafted::ReadJ2k,
       false, true},
      {"J2K crafted, 23170 x 23170 grey without levels", stated(23170, 0, 6), crafted::ReadJ2k,
       false, true},
      {"J2K crafted, 8192 x 8192 grey in code blocks of 4 x 4", stated(8192, 5, 2),
       crafted::ReadJ2k, false, true},
      {"DICOM crafted, JPEG 2000 of 8192 x 8192 without levels",
       crafted::Dicom(kDicomJ2k, 8192, 8192, stated(8192, 0, 6), true), crafted::ReadDicom, true,
       true},
      {"DICOM crafted, JPEG 2000 of 8192 x 8192 in 16 KB of empty packets",
       crafted::Dicom(kDicomJ2k, 8192, 8192, j2k([](J2kHeader&) {}), true), crafted::ReadDicom},
      {"JPEG crafted, arithmetic-coded headers of 23170 x 23170",
       asBytes(jpegcrafted::ArithmeticHeadersOnly(23170, 23170, false)),
       crafted::ReadJpegWithProfile, false, true},
      {"J2K honest, 2000 x 1333 photograph in code blocks of 4 x 4 (thumbnail)",
       MaterialFile("small-b4.j2k"), crafted::ReadJ2k, false},
      {"J2K honest, 1536 x 1024 photograph in code blocks of 4 x 4 in tiles of 1024",
       MaterialFile("photo-b4-tiles1024.j2k"), crafted::ReadJ2k},
      // A plain data set whose elements walk for seconds before its picture:
      // its thumbnail is refused within the walk's budget.
      {"DICOM crafted, 8 million elements of no value (64 MB)",
       crafted::Dicom("1.2.840.10008.1.2.1", 64, 48, crafted::GreyPixels(64, 48), false,
                      8'000'000 * 8, true),
       crafted::ReadDicom, true, true},
  };
}

double ChildSeconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void ReadLarge(benchmark::State& state, const LargePicture& pic, int side) {
  if (pic.bytes.empty()) {
    state.SkipWithError("the file could not be made or is not in the test material");
    return;
  }
  crafted::Pair asPair{pic.name,
                       pic.bytes,
                       pic.bytes,
                       [&pic, side](auto& s, auto& b, auto& p, auto& pr) {
                         if (side > 0) {
                           p.JpegScale = 0;
                           p.Width = p.Height = side;
                         }
                         pic.read(s, b, p, pr);
                       },
                       false,
                       nullptr};
  benchmem::ResetPeak();
  const double before = benchmem::StatusMegabytes("VmRSS");
  const double childBefore = ChildSeconds();
  bool aborted = false;
  for (auto _ : state) ReadOnce(asPair, pic.bytes, aborted);
  const bool refusalExpected = side > 0 && pic.refusedReduced;
  if (aborted && !refusalExpected) state.SkipWithError("the picture was not read");
  if (!aborted && refusalExpected) state.SetLabel("read, where it should be refused");
  if (aborted && refusalExpected) state.SetLabel("refused as too large to show reduced");
  state.counters["file_KB"] = static_cast<double>(pic.bytes.size()) / 1024;
  state.counters["peak_MB"] = benchmem::StatusMegabytes("VmHWM") - before;
  state.counters["helper_cpu_s"] =
      (ChildSeconds() - childBefore) / static_cast<double>(state.iterations());
  state.counters["helper_peak_MB"] = HelperPeakMegabytes(asPair, pic.bytes);
}

// The time from a raised abort flag to the read's end, during a long full
// read, the flag raised a second into it (the decode by then well under way).
void CancelLatency(benchmark::State& state, const LargePicture& pic) {
  const crafted::Pair asPair{pic.name, pic.bytes, pic.bytes, pic.read, false, nullptr};
  double worst = 0;
  for (auto _ : state) {
    bool aborted = false;
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point ended;
    std::thread reader([&] {
      ReadOnce(asPair, pic.bytes, aborted);
      ended = std::chrono::steady_clock::now();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const bool stillReading = !done;
    const auto raised = std::chrono::steady_clock::now();
    std::atomic_ref<bool>(aborted).store(true);
    reader.join();
    if (!stillReading) {
      state.SkipWithError("the read ended before the flag was raised");
      return;
    }
    worst = std::max(worst, std::chrono::duration<double, std::milli>(ended - raised).count());
  }
  state.counters["cancel_ms"] = worst;
}

const bool kLargeRegistered = [] {
  static const std::vector<LargePicture> pictures = LargePictures();
  for (const LargePicture& p : pictures) {
    for (int side : {256, 0})
      if (side > 0 || p.wholeToo)
        benchmark::RegisterBenchmark(
            ("BM_LargePicture/" + p.name + (side ? "/thumbnail 256" : "/whole")).c_str(),
            [&p, side](benchmark::State& s) { ReadLarge(s, p, side); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
  }
  // The crafted code streams of 8192 and 23170 pixels, the three components,
  // the HD Photo.
  for (int i : {0, 15, 3, 10})
    benchmark::RegisterBenchmark(("BM_CancelDuringRead/" + pictures[i].name).c_str(),
                                 [i](benchmark::State& s) { CancelLatency(s, pictures[i]); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();

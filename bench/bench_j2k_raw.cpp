// JPEG 2000 and camera raw decode as a whole process, for the comparison with
// the codec libraries' own command-line decoders (bench/j2k-raw-peers.sh).
// "bench_j2k_raw --write-files DIR" writes a 24-megapixel test picture as
// DIR/pic-lossless.j2k and DIR/pic-rate0.1.j2k (code streams, lossless and
// at a tenth of the uncompressed size). "bench_j2k_raw --decode IN OUT.ppm"
// reads IN (.j2k, .jp2 or a camera raw file) from disk, decodes it through
// the library's reader with its default settings and writes the picture as
// a binary PPM: the work the peers' decoders do. It prints "decode MS cpu
// MS", the wall and processor time of the in-process decode alone (file
// bytes in memory to pixels).
// "bench_j2k_raw --start" only starts and ends: the process's start-up, the
// loading of the libraries the image library links, to subtract.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "bench/bench_picture.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/iecameraraw.h"
#include "imaging/formats/iej2000.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;

namespace {

using benchpicture::kH;
using benchpicture::kW;
using benchpicture::TestPicture;

bool WriteFiles(const std::string& dir) {
  std::unique_ptr<TIEBitmap> pic = TestPicture();
  for (double rate : {1.0, 0.1}) {
    TIOParamsVals params;
    params.J2000Rate = rate;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    TIEWideFileStream f(dir + (rate < 1 ? "/pic-rate0.1.j2k" : "/pic-lossless.j2k"),
                        platform::fmCreate);
    WriteJpeg2000Stream(f, pic.get(), params, progress, j2kFormatJ2K);
    if (aborted) return false;
  }
  return true;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The processor time of the whole process so far, in milliseconds.
double ProcessorMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int Decode(const std::string& in, const std::string& out) {
  platform::TMemoryStream data;
  {
    TIEWideFileStream f(in, platform::fmOpenRead | platform::fmShareDenyWrite);
    data.LoadFromStream(f);
  }
  TIEBitmap pic;
  pic.SetLocation(ieMemory);
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = ProcessorMs();
  if (EndsWith(in, ".j2k") || EndsWith(in, ".jp2"))
    ReadJpeg2000Stream(data, &pic, params, progress, false);
  else
    ReadCameraRawStream(data, &pic, params, progress, false);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ProcessorMs() - c0;
  if (aborted || pic.IsEmpty()) {
    std::fprintf(stderr, "%s: not decoded\n", in.c_str());
    return 1;
  }
  TIEWideFileStream f(out, platform::fmCreate);
  TIOParamsVals ppm;
  WritePnmStream(f, &pic, ppm, progress);
  if (aborted) return 1;
  std::printf("decode %.1f cpu %.1f\n", ms, cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--start") return 0;
  if (argc == 3 && std::string(argv[1]) == "--write-files") return WriteFiles(argv[2]) ? 0 : 1;
  if (argc == 4 && std::string(argv[1]) == "--decode") return Decode(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s --write-files DIR | --decode IN OUT.ppm\n", argv[0]);
  return 64;
}

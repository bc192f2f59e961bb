// The whole resize pipeline as one process, for bench/resize-peers.sh to
// time beside the peers' command lines:
//   bench_pipeline IN.jpg OUT.jpg W H THREADS
// reads the JPEG file, decodes it whole, resizes it to W x H with Lanczos
// (three lobes) on THREADS workers (0: every processor) and writes it as a
// baseline JPEG of quality 90 with 4:2:0 chroma.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "imaging/core/ieutils_Bands.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/processing/imagingproc.h"

using namespace imaging;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_pipeline IN.jpg OUT.jpg W H THREADS\n");
    return 2;
  }
  try {
    platform::TMemoryStream in;
    in.LoadFromFile(argv[1]);
    TIEBitmap picture;
    picture.SetLocation(ieMemory);
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    ReadJpegStream(in, nullptr, &picture, params, progress, false, false, true, false, true, true,
                   -1, false);
    if (aborted || picture.Width() == 0) {
      std::fprintf(stderr, "bench_pipeline: cannot read %s\n", argv[1]);
      return 1;
    }
    TIEBitmap small(std::atoi(argv[3]), std::atoi(argv[4]), ie24RGB);
    BandWorkerLimit = std::atoi(argv[5]);
    ResampleBitmap(&picture, &small, rfLanczos3, nullptr, nullptr);
    platform::TMemoryStream out;
    TIOParamsVals outParams;
    outParams.JpegQuality = 90;
    WriteJpegStream(out, &small, outParams, progress);
    if (aborted) {
      std::fprintf(stderr, "bench_pipeline: cannot encode\n");
      return 1;
    }
    out.SaveToFile(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_pipeline: %s\n", e.what());
    return 1;
  }
  return 0;
}

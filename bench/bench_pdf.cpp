// A picture written as a one-page PDF, as one process, for bench/pdf-peers.sh
// to time beside the peers' command lines:
//   bench_pdf IN.ppm OUT.pdf COMPRESSION QUALITY
// reads the PPM file, writes it as a PDF with PdfCompression COMPRESSION
// (0 none, 4 JPEG of QUALITY with 4:2:0 chroma, 5 LZW) on a page of the
// picture's size in points, and writes the file.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/pdffilt.h"
#include "imaging/io/imagingio_params.h"
#include "platform/Classes.h"

using namespace imaging;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_pdf IN.ppm OUT.pdf COMPRESSION QUALITY\n");
    return 2;
  }
  try {
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    TIEBitmap picture;
    picture.SetLocation(ieMemory);
    TIOParamsVals params;
    {
      platform::TFileStream in(argv[1], platform::fmOpenRead);
      ReadPnmStream(in, &picture, params, progress, false);
    }
    if (aborted || picture.Width() == 0) {
      std::fprintf(stderr, "bench_pdf: cannot read %s\n", argv[1]);
      return 1;
    }
    params.PdfCompression = std::atoi(argv[3]);
    params.JpegQuality = std::atoi(argv[4]);
    params.JpegChromaSubsampling = 1;
    params.PdfPaperWidth = picture.Width();
    params.PdfPaperHeight = picture.Height();
    platform::TFileStream out(argv[2], platform::fmCreate);
    WritePdfStream(out, &picture, params, progress);
    if (aborted) {
      std::fprintf(stderr, "bench_pdf: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_pdf: %s\n", e.what());
    return 1;
  }
  return 0;
}

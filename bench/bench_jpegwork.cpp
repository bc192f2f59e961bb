// JPEG files crafted to make the codec work far past what their bytes hold,
// each beside its honest twin: the time and peak memory of one read of
// each, and what came of it (read, read damaged, refused).
//
//   bench_jpegwork [--repeat N]
//
// - Progressive 3000 x 3000 with 10,000 and 60,000 scans of a few bytes
//   appended (end-of-band runs over the luma), beside the codec's own
//   progression and a legal script of 100 scans; a picture of one grey
//   with 1,500 such scans (under 100 KB) beside it alone.
// - Arithmetic-coded frames of headers alone (20000 x 20000, 96 and 136
//   bytes), beside real arithmetic-coded pictures, baseline and progressive.
// - TIFF pages of 16 x 16 whose JPEG strips hold larger frames (one strip,
//   1,000 strips sharing the frame, a baseline frame), old-style pages of
//   1,000 strips each a stream of the whole page's frame (baseline and
//   progressive), beside a JPEG TIFF of 3000 x 3000 in one strip and an
//   old-style page in one strip.
// - An EMF drawing, at 100 pixels, a progressive JPEG bitmap with 60,000
//   scans appended (and one of one grey with 1,500, under 100 KB), beside
//   the same bitmaps without them.
// - A Cancel: the abort flag raised from another thread 50 ms into a read
//   of a legal 100-scan progressive 6000 x 6000 and of the crafted ones, as
//   the source loader raises it: the time until the reader returns.
//
// Each read runs in this process after the file is made; the peak is the
// resident memory's high-water mark above what it was before the read.
#include <QBuffer>
#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_memory.h"
#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tests/JpegCrafted.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/io/imagingio.h"
#include "imaging/io/imagingio_params.h"
#include "platform/tests/EmfWriter.h"

namespace {

using namespace imaging;
using jpegcrafted::Bytes;
using Clock = std::chrono::steady_clock;

struct Outcome {
  bool aborted = false, damaged = false;
  int width = 0, height = 0;
};

using Reader = std::function<Outcome(platform::TStream&, bool* abortFlag)>;

Outcome ReadJpeg(platform::TStream& s, bool* abortFlag) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  TIOParamsVals p;
  TIEProgressRecord pr;
  pr.AbortFlag = abortFlag;
  ReadJpegStream(s, nullptr, &b, p, pr, false, false, true, false, true, true, -1, false);
  return {*abortFlag, p.Damaged, b.Width(), b.Height()};
}

Outcome ReadTiff(platform::TStream& s, bool* abortFlag) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  TIOParamsVals p;
  TIEProgressRecord pr;
  pr.AbortFlag = abortFlag;
  std::unique_ptr<TIEMask> mask;
  int pages = 0;
  ReadTiffStream(&b, s, pages, &p, pr, false, mask, false, false, false);
  return {*abortFlag, p.Damaged, b.Width(), b.Height()};
}

// Drawn at 100 pixels wide through the component, as the thumbnail view draws it.
Outcome DrawEmf(platform::TStream& s, bool*) {
  TIEBitmap b;
  auto io = TImagingIO::CreateForBitmap(&b);
  Outcome o;
  try {
    io->ImportMetafileStream(s, 100, -1, false);
  } catch (const std::exception& e) {
    std::printf("    (%s)\n", e.what());
  }
  o.aborted = io->Aborting;
  o.width = b.Width();
  o.height = b.Height();
  return o;
}

void Row(const char* name, const Bytes& file, const Reader& read, int repeat) {
  double best = 1e9, peak = 0;
  Outcome o;
  for (int i = 0; i < repeat; ++i) {
    platform::TMemoryStream s;
    s.Write(file.data(), int64_t(file.size()));
    s.SetPosition(0);
    benchmem::ResetPeak();
    const double before = benchmem::StatusMegabytes("VmRSS");
    bool aborted = false;
    const auto t0 = Clock::now();
    o = read(s, &aborted);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    peak = std::max(peak, benchmem::StatusMegabytes("VmHWM") - before);
  }
  const char* what = o.aborted ? "refused" : o.damaged ? "read, damaged" : "read";
  std::printf("%-58s %9zu B  %8.3f s  %7.1f MB  %s %dx%d\n", name, file.size(), best, peak, what,
              o.width, o.height);
  std::fflush(stdout);
}

// The time from the abort flag raised, 50 ms into a read, until the reader
// returns.
void CancelRow(const char* name, const Bytes& file, const Reader& read) {
  platform::TMemoryStream s;
  s.Write(file.data(), int64_t(file.size()));
  s.SetPosition(0);
  bool aborted = false;
  std::atomic<bool> done{false};
  Clock::time_point end;
  std::thread worker([&] {
    read(s, &aborted);
    end = Clock::now();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto raised = Clock::now();
  const bool ranOut = done;
  std::atomic_ref<bool>(aborted).store(true);
  worker.join();
  if (ranOut)
    std::printf("%-58s ended before the cancel\n", name);
  else
    std::printf("%-58s cancel heard in %.4f s\n", name,
                std::chrono::duration<double>(end - raised).count());
  std::fflush(stdout);
}

Bytes Emf(const Bytes& jpeg, int w, int h) {
  platform::testing::TEmfWriter e;
  e.StretchPictureFile(0, 0, 3000, 3000, w, h, 4, jpeg);
  return e.Bytes(3000 * 2540 / 96, 3000 * 2540 / 96);
}

// A JPEG TIFF that our writer makes of the codec's own decode of Jpeg.
Bytes JpegTiff(const Bytes& jpeg) {
  platform::TMemoryStream in;
  in.Write(jpeg.data(), int64_t(jpeg.size()));
  in.SetPosition(0);
  TIEBitmap b;
  TIOParamsVals p;
  bool aborted = false;
  TIEProgressRecord pr;
  pr.AbortFlag = &aborted;
  ReadJpegStream(in, nullptr, &b, p, pr, false, false, false, false, false, false, -1, false);
  p.TiffCompression = 7;
  platform::TMemoryStream out;
  WriteTiffStream(out, false, &b, p, pr);
  return Bytes(out.Memory(), out.Memory() + out.Size());
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  QGuiApplication app(argc, argv);
  InitializeImageIO();
  using namespace jpegcrafted;

  std::printf("Progressive scans\n");
  const Bytes progressive = CodecFile(3000, 3000, 3, -1);
  Row("3000 x 3000, the codec's progression (honest)", progressive, ReadJpeg, repeat);
  Row("3000 x 3000, a legal script of 100 scans (honest)", CodecFile(3000, 3000, 3, 100), ReadJpeg,
      repeat);
  const Bytes scans10k = WithAppendedScans(progressive, 10000);
  const Bytes scans60k = WithAppendedScans(progressive, 60000);
  Row("3000 x 3000 + 10,000 scans of end-of-band runs", scans10k, ReadJpeg, repeat);
  Row("3000 x 3000 + 60,000 scans of end-of-band runs", scans60k, ReadJpeg, repeat);
  const Bytes flat = CodecFile(3000, 3000, 3, -1, false, true);
  Row("3000 x 3000 of one grey, the codec's progression (honest)", flat, ReadJpeg, repeat);
  Row("3000 x 3000 of one grey + 1,500 scans", WithAppendedScans(flat, 1500), ReadJpeg, repeat);

  std::printf("Arithmetic coding\n");
  Row("3000 x 3000, arithmetic-coded (honest)", CodecFile(3000, 3000, 3, 0, true), ReadJpeg,
      repeat);
  Row("3000 x 3000, arithmetic-coded, progressive (honest)", CodecFile(3000, 3000, 3, -1, true),
      ReadJpeg, repeat);
  Row("20000 x 20000, SOF9, headers alone", ArithmeticHeadersOnly(20000, 20000, false), ReadJpeg,
      repeat);
  Row("20000 x 20000, SOF10, four empty scans", ArithmeticHeadersOnly(20000, 20000, true), ReadJpeg,
      repeat);

  std::printf("TIFF JPEG strips\n");
  const Bytes baseline = CodecFile(3000, 3000, 3, 0);
  Row("3000 x 3000 JPEG TIFF, one strip (honest)", JpegTiff(baseline), ReadTiff, repeat);
  Row("16 x 16, a strip of a 20000 x 20000 arithmetic frame",
      TiffWithJpegStrips(16, 16, 16, ArithmeticHeadersOnly(20000, 20000, false)), ReadTiff, repeat);
  Row("16 x 1000, 1,000 strips sharing that frame",
      TiffWithJpegStrips(16, 1000, 1, ArithmeticHeadersOnly(20000, 20000, false)), ReadTiff,
      repeat);
  Row("16 x 16, a strip of a baseline 8192 x 8192 frame of 32 KB",
      TiffWithJpegStrips(16, 16, 16, HuffmanPadded(8192, 8192, 32768)), ReadTiff, repeat);
  Row("16 x 1000, 1,000 strips sharing a 3000 x 3000 baseline frame",
      TiffWithJpegStrips(16, 1000, 1, baseline), ReadTiff, repeat);

  const Bytes greyBaseline = CodecFile(1000, 1000, 3, 0, false, true);
  Row("old-style 1000 x 1000, one strip (honest)", OldStyleTiff(1000, 1000, 1000, greyBaseline),
      ReadTiff, repeat);
  Row("old-style 1000 x 1000, 1,000 strips of its frame", OldStyleTiff(1000, 1000, 1, greyBaseline),
      ReadTiff, repeat);
  Row("old-style 1000 x 1000, 1,000 strips of a progressive frame",
      OldStyleTiff(1000, 1000, 1, CodecFile(1000, 1000, 3, -1, false, true)), ReadTiff, repeat);

  std::printf("A JPEG bitmap in an EMF, drawn 100 pixels wide\n");
  Row("progressive 3000 x 3000 (honest)", Emf(progressive, 3000, 3000), DrawEmf, repeat);
  Row("progressive 3000 x 3000 + 60,000 scans", Emf(scans60k, 3000, 3000), DrawEmf, repeat);
  Row("progressive 3000 x 3000 of one grey (honest)", Emf(flat, 3000, 3000), DrawEmf, repeat);
  Row("progressive 3000 x 3000 of one grey + 1,500 scans",
      Emf(WithAppendedScans(flat, 1500), 3000, 3000), DrawEmf, repeat);

  std::printf("Cancel 50 ms into a read\n");
  CancelRow("6000 x 6000, a legal script of 100 scans", CodecFile(6000, 6000, 3, 100), ReadJpeg);
  CancelRow("6000 x 6000 + 60,000 scans of end-of-band runs",
            WithAppendedScans(CodecFile(6000, 6000, 3, -1), 60000), ReadJpeg);
  return 0;
}

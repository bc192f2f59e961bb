// JPEG files crafted to make the codec work far past what their bytes hold,
// each beside honest files of its size class: the processor time, wall time
// and peak memory of a thumbnail read (at the largest reduction keeping 256
// pixels, as the thumbnail grid reads) and of a full read, and what came of
// each (read, read damaged, refused).
//
//   bench_jpegwork [--repeat N] [--cut-short]
//
// - Cut short (alone with --cut-short): 15000 x 15000 grey frames of 98 KB
//   of the flattest data, baseline and progressive, and a colour frame said
//   to be 193 x 31423 with 40 bytes of data, beside an honest flat frame.
// - 16 megapixels (4096 x 4096, three components): the codec's progression,
//   a legal script of 100 scans, both Huffman- and arithmetic-coded, and a
//   flat picture; beside frames whose 99 scans a component (a legal script,
//   or the DC coefficient's first scan again and again) hold no byte of
//   data, arithmetic- and Huffman-coded.
// - 64 megapixels of CMYK (8192 x 8192): the codec's progression, Huffman
//   and arithmetic; beside Huffman frames of no data after 9 KB of
//   comments (the first component sampled 2 x 2; 10 and 98 scans a
//   component) and an arithmetic one of 98.
// - A blank page at 600 dpi (A4, 4961 x 7016 grey): baseline, progressive,
//   arithmetic, arithmetic progressive, and a page with two short lines;
//   arithmetic-coded frames of headers alone (20000 x 20000, 96 and 136
//   bytes).
// - Progressive 3000 x 3000 with 10,000 and 60,000 scans of a few bytes
//   appended (end-of-band runs over the luma), beside the codec's own
//   progression and a legal script of 100 scans; a picture of one grey
//   with 1,500 such scans (under 100 KB) beside it alone.
// - TIFF pages of 16 x 16 whose JPEG strips hold larger frames (one strip,
//   1,000 strips sharing the frame, a baseline frame), old-style pages of
//   1,000 strips each a stream of the whole page's frame (baseline and
//   progressive), beside a JPEG TIFF of 3000 x 3000 in one strip and an
//   old-style page in one strip.
// - An EMF drawing, at 100 pixels, a progressive JPEG bitmap with 60,000
//   scans appended (and one of one grey with 1,500, under 100 KB), beside
//   the same bitmaps without them.
// - A Cancel: the abort flag raised from another thread 50 ms into a full
//   read, as the source loader raises it: the time until the reader
//   returns, for long honest reads and the crafted ones.
//
// Each read runs in this process after the file is made; the peak is the
// resident memory's high-water mark above what it was before the read.
#include <QBuffer>
#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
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

Outcome ReadJpegAs(platform::TStream& s, bool* abortFlag, bool thumbnail) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  TIOParamsVals p;
  if (thumbnail) {
    // As the thumbnail grid asks for a cell of 256 pixels.
    p.JpegScale = 0;
    p.Width = p.Height = 256;
    p.JpegDCTMethod = 1;
    p.JpegCoefficientBudget = int64_t{96} << 20;
  }
  TIEProgressRecord pr;
  pr.AbortFlag = abortFlag;
  ReadJpegStream(s, nullptr, &b, p, pr, false, false, true, false, true, true, -1, false);
  return {*abortFlag, p.Damaged, b.Width(), b.Height()};
}

Outcome ReadJpeg(platform::TStream& s, bool* abortFlag) {
  return ReadJpegAs(s, abortFlag, false);
}

Outcome ReadJpegThumbnail(platform::TStream& s, bool* abortFlag) {
  return ReadJpegAs(s, abortFlag, true);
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

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The best processor and wall times of Repeat reads and the largest peak.
struct Measure {
  double cpu = 1e9, wall = 1e9, peak = 0;
  Outcome outcome;
};

Measure Time(const Bytes& file, const Reader& read, int repeat) {
  Measure m;
  for (int i = 0; i < repeat; ++i) {
    platform::TMemoryStream s;
    s.Write(file.data(), int64_t(file.size()));
    s.SetPosition(0);
    benchmem::ResetPeak();
    const double before = benchmem::StatusMegabytes("VmRSS");
    bool aborted = false;
    const double c0 = ProcessorSeconds();
    const auto t0 = Clock::now();
    m.outcome = read(s, &aborted);
    m.wall = std::min(m.wall, std::chrono::duration<double>(Clock::now() - t0).count());
    m.cpu = std::min(m.cpu, ProcessorSeconds() - c0);
    m.peak = std::max(m.peak, benchmem::StatusMegabytes("VmHWM") - before);
  }
  return m;
}

const char* What(const Outcome& o) {
  return o.aborted ? "refused" : o.damaged ? "damaged" : "read";
}

void Print(const char* name, size_t bytes, const Measure& m) {
  std::printf("%-62s %10zu B %7.3f s cpu %7.3f s %7.1f MB  %s %dx%d\n", name, bytes, m.cpu, m.wall,
              m.peak, What(m.outcome), m.outcome.width, m.outcome.height);
  std::fflush(stdout);
}

void Row(const char* name, const Bytes& file, const Reader& read, int repeat) {
  Print(name, file.size(), Time(file, read, repeat));
}

// A JPEG read for a thumbnail of 256 pixels and whole.
void JpegRow(const char* name, const Bytes& file, int repeat) {
  std::printf("%s\n", name);
  Print("    thumbnail", file.size(), Time(file, ReadJpegThumbnail, repeat));
  Print("    full", file.size(), Time(file, ReadJpeg, repeat));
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
    std::printf("%-62s ended before the cancel\n", name);
  else
    std::printf("%-62s cancel heard in %.4f s\n", name,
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
  int repeat = 2;
  bool cutShortOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--repeat") == 0)
      repeat = std::max(1, std::atoi(argv[i + 1]));
    cutShortOnly = cutShortOnly || std::strcmp(argv[i], "--cut-short") == 0;
  }
  QGuiApplication app(argc, argv);
  InitializeImageIO();
  using namespace jpegcrafted;

  std::printf("Cut short: 98 KB of the flattest data\n");
  JpegRow("crafted: 15000 x 15000 grey, baseline", CutShortFlat(15000, 15000, 98 << 10, false), 1);
  JpegRow("crafted: 15000 x 15000 grey, progressive", CutShortFlat(15000, 15000, 98 << 10, true),
          1);
  {
    // Headers and 40 bytes of data of a colour picture said to be 193 x 31423.
    Bytes thin = CodecFile(193, 64, 3, 0);
    const size_t sof = FrameOf(thin).sofAt;
    thin[sof + 5] = 31423 >> 8;
    thin[sof + 6] = 31423 & 255;
    for (size_t i = 0; i + 3 < thin.size(); ++i)
      if (thin[i] == 0xFF && thin[i + 1] == 0xDA) {
        thin.resize(i + 2 + size_t(thin[i + 2] << 8 | thin[i + 3]) + 40);
        break;
      }
    JpegRow("damaged: 193 x 31423 colour, 40 bytes of data", thin, repeat);
  }
  JpegRow("honest: 15000 x 4000 grey baseline, the flattest data, whole",
          HuffmanPadded(15000, 4000, 15000 / 8 * 500 / 4), 1);
  if (cutShortOnly) return 0;

  std::printf("16 megapixels, three components\n");
  JpegRow("honest: the codec's progression", CodecFile(4096, 4096, 3, -1), repeat);
  JpegRow("honest: a legal script of 100 scans", CodecFile(4096, 4096, 3, 100), repeat);
  JpegRow("honest: arithmetic, the codec's progression", CodecFile(4096, 4096, 3, -1, true),
          repeat);
  JpegRow("honest: arithmetic, a legal script of 100 scans", CodecFile(4096, 4096, 3, 100, true),
          repeat);
  JpegRow("honest: arithmetic, one grey, the codec's progression",
          CodecFile(4096, 4096, 3, -1, true, true), repeat);
  JpegRow("crafted: arithmetic, no data, legal 99 scans a component",
          ScansWithoutData(4096, 4096, 3, LegalScript(3, 99), true), repeat);
  JpegRow("crafted: arithmetic, no data, 99 DC scans a component",
          ScansWithoutData(4096, 4096, 3, RepeatedDcScript(3, 99), true), repeat);
  JpegRow("crafted: Huffman, no data, legal 99 scans a component",
          ScansWithoutData(4096, 4096, 3, LegalScript(3, 99), false), repeat);

  std::printf("64 megapixels of CMYK\n");
  JpegRow("honest: the codec's progression", CodecFile(8192, 8192, 4, -1), repeat);
  JpegRow("honest: arithmetic, the codec's progression", CodecFile(8192, 8192, 4, -1, true),
          repeat);
  JpegRow("crafted: Huffman, no data, 9 KB of comments, 10 scans a component",
          ScansWithoutData(8192, 8192, 4, LegalScript(4, 10), false, 9216, 2), repeat);
  JpegRow("crafted: Huffman, no data, 9 KB of comments, 98 scans a component",
          ScansWithoutData(8192, 8192, 4, LegalScript(4, 98), false, 9216, 2), repeat);
  JpegRow("crafted: Huffman, no data, 9 KB of comments, 98 DC scans a component",
          ScansWithoutData(8192, 8192, 4, RepeatedDcScript(4, 98), false, 9216, 2), repeat);
  JpegRow("crafted: arithmetic, no data, legal 98 scans a component",
          ScansWithoutData(8192, 8192, 4, LegalScript(4, 98), true), repeat);

  std::printf("A blank page at 600 dpi (A4, 35 megapixels of grey)\n");
  JpegRow("honest: baseline", PageFile(4961, 7016, false, false, false), repeat);
  JpegRow("honest: progressive", PageFile(4961, 7016, false, true, false), repeat);
  JpegRow("honest: arithmetic", PageFile(4961, 7016, false, false, true), repeat);
  JpegRow("honest: arithmetic, progressive", PageFile(4961, 7016, false, true, true), repeat);
  JpegRow("honest: arithmetic, two short lines", PageFile(4961, 7016, true, false, true), repeat);
  JpegRow("crafted: 20000 x 20000, SOF9, headers alone", ArithmeticHeadersOnly(20000, 20000, false),
          1);
  JpegRow("crafted: 20000 x 20000, SOF10, four empty scans",
          ArithmeticHeadersOnly(20000, 20000, true), 1);

  std::printf("Progressive scans appended\n");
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

  std::printf("Cancel 50 ms into a full read\n");
  CancelRow("6000 x 6000, a legal script of 100 scans", CodecFile(6000, 6000, 3, 100), ReadJpeg);
  CancelRow("6000 x 6000 + 60,000 scans of end-of-band runs",
            WithAppendedScans(CodecFile(6000, 6000, 3, -1), 60000), ReadJpeg);
  CancelRow("8192 x 8192 CMYK, arithmetic, the codec's progression",
            CodecFile(8192, 8192, 4, -1, true), ReadJpeg);
  CancelRow("8192 x 8192 CMYK, arithmetic, no data, legal 98 scans a component",
            ScansWithoutData(8192, 8192, 4, LegalScript(4, 98), true), ReadJpeg);
  CancelRow("20000 x 20000, SOF9, headers alone", ArithmeticHeadersOnly(20000, 20000, false),
            ReadJpeg);
  CancelRow("20000 x 20000, SOF10, four empty scans", ArithmeticHeadersOnly(20000, 20000, true),
            ReadJpeg);
  return 0;
}

// JPEG (quality 90), PNG and TIFF decode and encode of a 24-megapixel
// picture, in memory, through the library's readers and writers.
// "bench_formats --write-files DIR" writes the test picture as DIR/pic.jpg,
// DIR/pic.png, DIR/pic.ppm and DIR/pic-CODING.tif for the peer comparisons
// (bench/formats-peers.sh, bench/tiff-peers.sh) instead of running the
// benchmarks. "bench_formats --convert IN.tif OUT.tif CODE" reads a TIFF file
// and writes it again with TiffCompression CODE, the work of a TIFF copy
// program, for the comparison of whole processes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_peer_timing.h"
#include "bench/bench_picture.h"
#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;

namespace {

using benchpicture::kH;
using benchpicture::kW;
using benchpicture::TestPicture;

// The picture is built on the first call and kept until the process ends, so the runs share one
// source. Callers get a reference to that single bitmap and must leave it unchanged, or later runs
// and the cached encodings would no longer match.
TIEBitmap& Picture() {
  static std::unique_ptr<TIEBitmap> pic = TestPicture();
  return *pic;
}

// Encodes the picture on the first call for each format and hands back the same stream afterwards;
// a size of zero marks one that is still to be written. The position stays wherever the last use
// left it, so a reader has to rewind first.
platform::TMemoryStream& Encoded(bool jpeg) {
  static platform::TMemoryStream j, p;
  platform::TMemoryStream& s = jpeg ? j : p;
  if (s.Size() == 0) {
    TIOParamsVals params;
    params.JpegQuality = 90;
    params.PngCompression = 6;
    bool aborted = false;
    TIEProgressRecord progress;
    // The record holds only a pointer, so the flag must live as long as the call that is given
    // progress.
    progress.AbortFlag = &aborted;
    if (jpeg)
      WriteJpegStream(s, &Picture(), params, progress);
    else
      WritePngStream(s, &Picture(), params, progress, nullptr);
  }
  return s;
}

void Decode(benchmark::State& state, bool jpeg) {
  // Fetched ahead of the loop, which keeps the encoding of the file out of the decode time.
  platform::TMemoryStream& s = Encoded(jpeg);
  for (auto _ : state) {
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    // All passes share one stream, and the encoder or the previous decode has moved its position,
    // so each pass has to go back to byte 0.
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
  // Taken before the loop so that building the picture, if this is its first use, is not counted
  // as encoding time.
  TIEBitmap& pic = Picture();
  for (auto _ : state) {
    TNulStream s;
    TIOParamsVals params;
    // The same two settings as in Encoded, so the decode runs read the kind of file that the
    // encode runs produce. Change them in both places together.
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
// ---- GIF (8 bits through the quantizer), TGA, PCX and PNM (24 bits, the
// writers' defaults: run-length TGA and PCX, binary P6)

enum class Kind { Gif, Tga, Pcx, Pnm };

// Used for the timed encode in EncodeAs and for the cached file in EncodedAs, so both sides of a
// format work with the same default parameters.
void Write(Kind k, platform::TStream& s, TIEBitmap& pic) {
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  switch (k) {
    case Kind::Gif:
      WriteGifStream(s, &pic, params, progress);
      break;
    case Kind::Tga:
      WriteTgaStream(s, &pic, params, progress, nullptr);
      break;
    case Kind::Pcx:
      WritePcxStream(s, &pic, params, progress);
      break;
    case Kind::Pnm:
      WritePnmStream(s, &pic, params, progress);
      break;
  }
}

platform::TMemoryStream& EncodedAs(Kind k) {
  static platform::TMemoryStream files[4];
  // The enumerator value is the slot number, from 0 for Gif to 3 for Pnm. A further Kind needs a
  // longer array as well as a case in Write and one in DecodeAs.
  platform::TMemoryStream& s = files[static_cast<int>(k)];
  if (s.Size() == 0) Write(k, s, Picture());
  return s;
}

void DecodeAs(benchmark::State& state, Kind k) {
  platform::TMemoryStream& s = EncodedAs(k);
  for (auto _ : state) {
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    s.SetPosition(0);
    int frames = 0;
    switch (k) {
      case Kind::Gif:
        ReadGifStream(s, &b, frames, params, progress, false, false);
        break;
      case Kind::Tga:
        ReadTgaStream(s, &b, params, progress, false, false);
        break;
      case Kind::Pcx:
        // The length passed is that of the whole stream, since the picture starts at byte 0 and
        // nothing else is stored with it.
        ReadPcxStream(s, &b, params, s.Size(), progress, false);
        break;
      case Kind::Pnm:
        ReadPnmStream(s, &b, params, progress, false);
        break;
    }
    if (aborted) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
}

void EncodeAs(benchmark::State& state, Kind k) {
  for (auto _ : state) {
    TNulStream s;
    Write(k, s, Picture());
    benchmark::DoNotOptimize(s.Size());
  }
}

void BM_GifDecode24Mp(benchmark::State& s) {
  DecodeAs(s, Kind::Gif);
}
BENCHMARK(BM_GifDecode24Mp)->Apply(benchtiming::PeerTimed);

void BM_GifEncode24Mp(benchmark::State& s) {
  EncodeAs(s, Kind::Gif);
}
BENCHMARK(BM_GifEncode24Mp)->Apply(benchtiming::PeerTimed);

void BM_TgaDecode24Mp(benchmark::State& s) {
  DecodeAs(s, Kind::Tga);
}
BENCHMARK(BM_TgaDecode24Mp)->Apply(benchtiming::PeerTimed);

void BM_TgaEncode24Mp(benchmark::State& s) {
  EncodeAs(s, Kind::Tga);
}
BENCHMARK(BM_TgaEncode24Mp)->Apply(benchtiming::PeerTimed);

void BM_PcxDecode24Mp(benchmark::State& s) {
  DecodeAs(s, Kind::Pcx);
}
BENCHMARK(BM_PcxDecode24Mp)->Apply(benchtiming::PeerTimed);

void BM_PcxEncode24Mp(benchmark::State& s) {
  EncodeAs(s, Kind::Pcx);
}
BENCHMARK(BM_PcxEncode24Mp)->Apply(benchtiming::PeerTimed);

void BM_PnmDecode24Mp(benchmark::State& s) {
  DecodeAs(s, Kind::Pnm);
}
BENCHMARK(BM_PnmDecode24Mp)->Apply(benchtiming::PeerTimed);

void BM_PnmEncode24Mp(benchmark::State& s) {
  EncodeAs(s, Kind::Pnm);
}
BENCHMARK(BM_PnmEncode24Mp)->Apply(benchtiming::PeerTimed);

BENCHMARK(BM_JpegDecode24Mp)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_JpegEncode24Mp)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_PngDecode24Mp)->Apply(benchtiming::PeerTimed);
BENCHMARK(BM_PngEncode24Mp)->Apply(benchtiming::PeerTimed);

// ---- TIFF: uncompressed, LZW with the horizontal predictor, deflate at
// level 6 and JPEG at quality 90 (YCbCr, 4:2:0), in strips of half a megabyte.

const struct {
  const char* name;
  int code;
} kTiffCodings[] = {{"none", 0}, {"lzw", 5}, {"deflate", 9}, {"jpeg", 7}};

// Fills the caller's object and returns that same object, so the call can stand inside an argument
// list. The code is narrowed to one byte: 5 stays 5, but 256 would turn into 0. The LZW coder and
// decoder are handed over as functions, so both reading and writing go through here.
TIOParamsVals& TiffParams(TIOParamsVals& p, int code) {
  p.TiffCompression = static_cast<uint8_t>(code);
  p.TiffJpegQuality = 90;
  p.TiffZipCompression = 1;
  p.TiffLzwCompress = TiffLzwCompress;
  p.TiffLzwDecompress = TiffLzwDecompress;
  return p;
}

platform::TMemoryStream& TiffEncoded(int code) {
  static platform::TMemoryStream files[10];
  // The compression code itself is the index, so 0, 5, 7 and 9 use four of the ten slots. A code
  // of 10 or more in kTiffCodings needs a larger array.
  platform::TMemoryStream& s = files[code];
  if (s.Size() == 0) {
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    WriteTiffStream(s, false, &Picture(), TiffParams(params, code), progress);
  }
  return s;
}

bool ReadTiff(platform::TStream& s, TIEBitmap& b) {
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  std::unique_ptr<TIEMask> mask;
  int pages = 0;
  // The 0 is not the coding of the file, which a TIFF file names in its own Compression tag;
  // TiffParams is called here to supply the LZW functions. The mask and the page count are
  // required by the call and dropped afterwards.
  ReadTiffStream(&b, s, pages, &TiffParams(params, 0), progress, false, mask, false, false, false);
  return !aborted;
}

void TiffDecode(benchmark::State& state, int code) {
  platform::TMemoryStream& s = TiffEncoded(code);
  for (auto _ : state) {
    TIEBitmap b;
    b.SetLocation(ieMemory);
    s.SetPosition(0);
    if (!ReadTiff(s, b)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b.GetScanline(0));
  }
}

void TiffEncode(benchmark::State& state, int code) {
  TIEBitmap& pic = Picture();
  for (auto _ : state) {
    // Into memory, as the peers' encoders write into a buffer; the writer
    // goes back to patch its header, so no null stream will do.
    platform::TMemoryStream s;
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    WriteTiffStream(s, false, &pic, TiffParams(params, code), progress);
    if (aborted) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(s.Size());
  }
}

// BM_TiffDecode24Mp_CODING and BM_TiffEncode24Mp_CODING.
const bool kTiffRegistered = [] {
  // Runs during the initialization of the globals, before main, so the benchmarks are registered
  // by the time RunSpecifiedBenchmarks looks for them. A new row in kTiffCodings gives a decode
  // run, an encode run and a file from WriteFiles; the name "lzw", for example, becomes
  // BM_TiffDecode24Mp_lzw.
  for (const auto& c : kTiffCodings) {
    benchmark::RegisterBenchmark((std::string("BM_TiffDecode24Mp_") + c.name).c_str(), TiffDecode,
                                 c.code)
        ->Apply(benchtiming::PeerTimed);
    benchmark::RegisterBenchmark((std::string("BM_TiffEncode24Mp_") + c.name).c_str(), TiffEncode,
                                 c.code)
        ->Apply(benchtiming::PeerTimed);
  }
  return true;
}();

// Reads IN, writes OUT with TiffCompression CODE, through file streams as
// the input/output component's TIFF load and save do.
int ConvertTiff(const char* in, const char* out, int code) {
  TIEBitmap b;
  b.SetLocation(ieMemory);
  {
    // The block ends the buffered reader first and then the file beneath it, both before the
    // output is created. Only the decoded bitmap lives on.
    TIEWideFileStream file(in, platform::fmOpenRead);
    TIEBufferedReadStream reader(file, false, 8192);
    if (!ReadTiff(reader, b)) return 1;
  }
  TIEWideFileStream file(out, platform::fmCreate);
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  WriteTiffStream(file, false, &b, TiffParams(params, code), progress);
  return aborted ? 1 : 0;
}

// Saves the cached streams that the decode benchmarks read, so the peers get the same bytes. The
// PPM file is written straight from the scanlines instead of through WritePnmStream.
bool WriteFiles(const std::string& dir) {
  for (bool jpeg : {true, false}) {
    platform::TMemoryStream& s = Encoded(jpeg);
    s.SaveToFile(dir + (jpeg ? "/pic.jpg" : "/pic.png"));
  }
  for (const auto& c : kTiffCodings)
    TiffEncoded(c.code).SaveToFile(dir + "/pic-" + c.name + ".tif");
  EncodedAs(Kind::Gif).SaveToFile(dir + "/pic.gif");
  EncodedAs(Kind::Tga).SaveToFile(dir + "/pic.tga");
  EncodedAs(Kind::Pcx).SaveToFile(dir + "/pic.pcx");
  FILE* f = std::fopen((dir + "/pic.ppm").c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
  // Exactly three bytes per pixel, because P6 rows follow one another without padding.
  std::string row(kW * 3, '\0');
  for (int y = 0; y < kH; ++y) {
    const uint8_t* in = Picture().GetScanline(y);
    for (int x = 0; x < kW; ++x) {
      // Scanlines hold B, G, R and P6 wants R, G, B, so the outer bytes change places: for x = 2,
      // in[8], in[7], in[6] go to row[6], row[7], row[8].
      row[x * 3] = static_cast<char>(in[x * 3 + 2]);
      row[x * 3 + 1] = static_cast<char>(in[x * 3 + 1]);
      row[x * 3 + 2] = static_cast<char>(in[x * 3]);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  // Closing writes out what is still buffered, so an error at that point also makes the result
  // false.
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Both file modes return before the benchmark library sees the arguments. The count must match
  // exactly, 3 here and 5 for --convert with its three operands; otherwise control falls through
  // to the benchmarks.
  if (argc == 3 && std::strcmp(argv[1], "--write-files") == 0) return WriteFiles(argv[2]) ? 0 : 1;
  if (argc == 5 && std::strcmp(argv[1], "--convert") == 0)
    return ConvertTiff(argv[2], argv[3], std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

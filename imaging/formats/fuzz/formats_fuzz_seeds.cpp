// Writes the seed corpus of the format fuzz targets into the folder given:
// small pictures in every variant the writers make, the same for every target
// (each reader meets the others' files too, as detection does).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/giffilter.h"
#include "imaging/formats/iej2000.h"
#include "imaging/formats/ietgafil.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/pcxfilter.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/formats/tests/CraftedFiles.h"
#include "imaging/formats/tests/JpegCrafted.h"
#include "imaging/formats/tests/RawHeapFiles.h"
#include "imaging/formats/tiffilt.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/processing/imagingproc.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;

namespace {

void Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void Save(const std::string& dir, const std::string& name, platform::TMemoryStream& s) {
  Save(dir, name, std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()));
}

// Small files of the real test material, when it is installed.
void CopyMaterial(const std::string& dir) {
  const std::string base = platform::testing::MaterialRoot();
  if (base.empty()) return;
  const char* places[] = {
      "/golang-1.19-src/usr/share/go-1.19/src/image/testdata",
      "/golang-golang-x-image-dev/usr/share/gocode/src/golang.org/x/image/testdata",
      "/libsixel-examples/usr/share/doc/libsixel-examples/examples/images/pngsuite",
      "/libsdl2-image-tests/usr/libexec/installed-tests/SDL2_image",
      "/gdk-pixbuf-tests/usr/libexec/installed-tests/gdk-pixbuf/test-images",
      "/tiff-derived"};
  namespace fs = std::filesystem;
  int n = 0;
  for (const char* place : places) {
    std::error_code ec;
    if (!fs::is_directory(base + place, ec)) continue;
    for (const auto& e : fs::recursive_directory_iterator(base + place, ec)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || e.file_size() > 65536) continue;
      static const std::string kept[] = {".jpeg", ".jpg", ".png", ".bmp", ".gif",
                                         ".tga",  ".pcx", ".pnm", ".ppm", ".pgm",
                                         ".pbm",  ".ico", ".cur", ".tif", ".tiff"};
      if (std::find(std::begin(kept), std::end(kept), ext) == std::end(kept)) continue;
      fs::copy_file(e.path(), dir + "/material" + std::to_string(n++) + ext,
                    fs::copy_options::overwrite_existing, ec);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  TIEBitmap pic(13, 9, ie24RGB);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x)
      pic.SetPixel24(x, y, TRGB{uint8_t(x * 19), uint8_t(y * 28), uint8_t((x ^ y) & 1 ? 220 : 10)});
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  int n = 0;
  for (int cs : {1, 2, 3}) {
    for (bool prog : {false, true}) {
      TIOParamsVals p;
      p.JpegColorSpace = static_cast<uint8_t>(cs);
      p.JpegProgressive = prog;
      p.JpegQuality = 60;
      platform::TMemoryStream s;
      WriteJpegStream(s, &pic, p, progress);
      Save(dir, "jpeg" + std::to_string(n++), s);
    }
  }
  // Grey pictures that open with an extension segment holding a thumbnail
  // of their own, with and without stray bytes after the start marker and
  // junk before it.
  {
    TIOParamsVals g;
    g.JpegColorSpace = 1;
    g.JpegQuality = 60;
    TIEBitmap small(8, 8, ie24RGB);
    platform::TMemoryStream thumbnail;
    WriteJpegStream(thumbnail, &small, g, progress);
    std::vector<uint8_t> segment = {0xFF, 0xE0, 0, 0, 'J', 'F', 'X', 'X', 0, 0x10};
    segment.insert(segment.end(), thumbnail.Memory(), thumbnail.Memory() + thumbnail.Size());
    segment[2] = static_cast<uint8_t>((segment.size() - 2) >> 8);
    segment[3] = static_cast<uint8_t>(segment.size() - 2);
    for (bool prog : {false, true}) {
      g.JpegProgressive = prog;
      platform::TMemoryStream s;
      WriteJpegStream(s, &pic, g, progress);
      for (int junk : {0, 5})
        for (int stray : {0, 18}) {
          std::vector<uint8_t> file(junk, 0x11);
          file.insert(file.end(), s.Memory(), s.Memory() + 2);
          file.insert(file.end(), stray, 0x5A);
          file.insert(file.end(), segment.begin(), segment.end());
          file.insert(file.end(), s.Memory() + 2, s.Memory() + s.Size());
          Save(dir, "jpeg-thumbnail" + std::to_string(n++), file);
        }
    }
  }
  // Files that made the JPEG codec work far past their bytes: scans of a
  // few bytes appended to a progressive file, arithmetic-coded frames of
  // headers alone, TIFF JPEG strips of frames larger than the strips,
  // shared by every strip, and an old-style page of a progressive frame.
  {
    using namespace jpegcrafted;
    Save(dir, "jpeg-scans", WithAppendedScans(CodecFile(16, 16, 1, -1), 60));
    Save(dir, "jpeg-scans-colour", WithAppendedScans(CodecFile(24, 16, 3, -1), 20, 3));
    Save(dir, "jpeg-arithmetic", ArithmeticHeadersOnly(20000, 20000, false));
    Save(dir, "jpeg-arithmetic-progressive", ArithmeticHeadersOnly(20000, 20000, true));
    Save(dir, "tiff-jpeg-arithmetic",
         TiffWithJpegStrips(16, 16, 16, ArithmeticHeadersOnly(20000, 20000, false)));
    Save(dir, "tiff-jpeg-shared", TiffWithJpegStrips(16, 16, 2, CodecFile(16, 16, 3, 0)));
    Save(dir, "tiff-oldjpeg-progressive", OldStyleTiff(16, 16, 4, CodecFile(16, 16, 3, -1)));
  }
  struct B {
    int bits, samples, version, rle;
  } bmps[] = {{1, 1, 1, 0}, {4, 1, 1, 1}, {8, 1, 1, 1}, {8, 1, 2, 0}, {8, 3, 3, 0}, {4, 1, 1, 0}};
  for (const B& b : bmps) {
    TIOParamsVals p;
    p.BitsPerSample = b.bits;
    p.SamplesPerPixel = b.samples;
    p.BmpVersion = b.version;
    p.BmpCompression = b.rle;
    platform::TMemoryStream s;
    WriteBmpStream(s, &pic, p, progress, false);
    Save(dir, "bmp" + std::to_string(n++), s);
  }
  TIEBitmap alpha(13, 9, ie8g);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) alpha.GetScanline(y)[x] = uint8_t(x * 20);
  for (int kind = 0; kind < 4; ++kind) {
    TIOParamsVals p;
    p.PngInterlaced = kind & 1;
    if (kind >= 2) {
      p.SamplesPerPixel = 1;
      p.BitsPerSample = kind == 2 ? 4 : 8;
    }
    platform::TMemoryStream s;
    WritePngStream(s, &pic, p, progress, kind == 1 || kind == 3 ? &alpha : nullptr);
    Save(dir, "png" + std::to_string(n++), s);
  }
  for (int kind = 0; kind < 3; ++kind) {
    TIOParamsVals p;
    p.BitsPerSample = kind == 0 ? 8 : kind == 1 ? 4 : 1;
    p.GifInterlaced = kind == 1;
    p.GifComments.Add("seed");
    platform::TMemoryStream s;
    WriteGifStream(s, &pic, p, progress);
    Save(dir, "gif" + std::to_string(n++), s);
  }
  // TIFF in every compression, bilevel fax codings, palette, alpha, EXIF and
  // GPS directories, and a second page.
  TIEBitmap bilevel(13, 9, ie1g);
  for (int y = 0; y < 9; ++y) {
    uint8_t* row = bilevel.GetScanline(y);
    row[0] = row[1] = 0;
    for (int x = 0; x < 13; ++x)
      if ((x + y) % 3 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  struct T {
    int compression, bits, samples;
    bool alpha, exif, secondPage;
  } tiffs[] = {{0, 8, 3, false, true, false},  {5, 8, 3, false, false, true},
               {7, 8, 3, false, false, false}, {6, 8, 3, false, false, false},
               {8, 4, 1, false, false, false}, {9, 8, 3, true, false, false},
               {1, 1, 1, false, false, false}, {3, 1, 1, false, false, false},
               {4, 1, 1, false, false, false}, {5, 8, 1, false, false, false}};
  for (const T& t : tiffs) {
    TIOParamsVals p;
    p.TiffCompression = static_cast<uint8_t>(t.compression);
    p.BitsPerSample = t.bits;
    p.SamplesPerPixel = t.samples;
    p.TiffLzwCompress = TiffLzwCompress;
    if (t.exif) {
      p.HasEXIFData = true;
      p.EXIFMake = "seed";
      p.EXIFGPSVersionID = "2.2.0.0";
    }
    TIEBitmap source;
    source.Assign(t.bits == 1 ? &bilevel : &pic);
    if (t.alpha) {
      source.GetAlphaChannel()->Fill(100);
      source.GetAlphaChannel()->SetFull(false);
    }
    platform::TMemoryStream s;
    WriteTiffStream(s, false, &source, p, progress);
    if (t.secondPage) {
      s.SetPosition(0);
      p.TiffImageIndex = 1;
      WriteTiffStream(s, true, &source, p, progress);
    }
    Save(dir, "tiff" + std::to_string(n++), s);
  }
  for (int kind = 0; kind < 4; ++kind) {
    TIOParamsVals p;
    p.SamplesPerPixel = kind < 2 ? 3 : 1;
    p.BitsPerSample = kind == 3 ? 1 : 8;
    p.TgaCompressed = kind != 1;
    p.PcxCompression = kind != 1;
    platform::TMemoryStream t, x, m;
    WriteTgaStream(t, &pic, p, progress, kind == 1 ? &alpha : nullptr);
    Save(dir, "tga" + std::to_string(n++), t);
    WritePcxStream(x, &pic, p, progress);
    Save(dir, "pcx" + std::to_string(n++), x);
    WritePnmStream(m, &pic, p, progress);
    Save(dir, "pnm" + std::to_string(n++), m);
  }
  {
    TIOParamsVals p;
    platform::TMemoryStream d, w;
    WriteDcxStream(d, &pic, p, progress);
    Save(dir, "dcx" + std::to_string(n++), d);
    WriteWbmpStream(w, &pic, p, progress);
    Save(dir, "wbmp" + std::to_string(n++), w);
    platform::TMemoryStream text;
    const char kText[] = "P3\n# seed\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11 12\n";
    text.Write(kText, sizeof kText - 1);
    Save(dir, "pnm" + std::to_string(n++), text);
  }
  {
    imaging::InstallRenderResamplers();
    TIOParamsVals p;
    platform::TMemoryStream icon;
    WriteIcoStream(icon, &pic, p, progress, {{13, 9}, {8, 8}, {16, 16}}, {8, 32, 1});
    Save(dir, "ico" + std::to_string(n++), icon);
  }
  // JPEG 2000 files and code streams: lossless and lossy, grey, 1-bit, alpha.
  for (int kind = 0; kind < 5; ++kind) {
    TIOParamsVals p;
    p.J2000Rate = kind == 1 ? 0.2 : 1.0;
    p.J2000ColorSpace = kind == 2 ? 0 : 1;
    p.J2000ScalableBy = kind & 1;
    TIEBitmap source;
    source.Assign(kind == 3 ? &bilevel : &pic);
    if (kind == 4) {
      source.GetAlphaChannel()->Fill(100);
      source.GetAlphaChannel()->SetFull(false);
    }
    platform::TMemoryStream s;
    WriteJpeg2000Stream(s, &source, p, progress, kind & 1 ? j2kFormatJ2K : j2kFormatJP2);
    Save(dir, "j2k" + std::to_string(n++), s);
  }
  // An image of 63,777 x 1,028 whose data is an empty sub-block, before 6 KB
  // of comment that is no part of it, as the fuzz campaign found one.
  {
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0xF1, 0, 0};
    gif.insert(gif.end(), 12, 0xFF);
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 0x21, 0xF9, 0x04, 0x04, 0, 2, 0, 0x21, 0xFE});
    for (int i = 0; i < 24; ++i) {
      gif.push_back(255);
      gif.insert(gif.end(), 255, 'c');
    }
    gif.insert(gif.end(), {0, 0x3B});
    Save(dir, "crafted-gif-image-without-data", gif);
  }
  // Heap-structured raw files whose heaps name one heap, their own included,
  // many times over: a walk that follows every naming never ends on them.
  Save(dir, "rawheap-self", rawheaps::SelfNamingHeapFile(8));
  Save(dir, "rawheap-repeated", rawheaps::RepeatedSubHeapFile(16, 4));
  // Crafted files that made a library under a reader take seconds and
  // gigabytes, at a size for fuzzing: JPEG 2000 structure its stream cannot
  // back (alone and inside DICOM), a JPEG frame far wider than its DICOM
  // data set's columns (which the campaign found taking the codec through
  // 3.3 million pixels from 5 KB), a deflated data set whose elements claim
  // far more than its picture needs, compressed texts by the dozen, and a
  // profile text claiming 44 million records.
  {
    crafted::J2kHeader h;
    h.width = h.height = 256;
    h.dataBytes = 200;
    h.precinctExp = 1;
    const crafted::Bytes precincts = crafted::J2kCodestream(h);
    Save(dir, "crafted-j2k-precincts", precincts);
    Save(dir, "crafted-dicom-j2k-precincts",
         crafted::Dicom("1.2.840.10008.1.2.4.90", 256, 256, precincts, true));
    h.inTilePart = true;
    Save(dir, "crafted-j2k-tile-part-precincts", crafted::J2kCodestream(h));
    h.inTilePart = false;
    h.precinctExp = 15;
    h.layers = 65535;
    Save(dir, "crafted-j2k-layers", crafted::J2kCodestream(h));
    Save(dir, "crafted-dicom-jpeg-frame-wider",
         crafted::Dicom("1.2.840.10008.1.2.4.50", 100, 100, crafted::GreyJpeg(32868, 100, true),
                        true));
    Save(dir, "crafted-dicom-deflated",
         crafted::Dicom("1.2.840.10008.1.2.1.99", 1, 1, crafted::GreyPixels(1, 1), false, 1 << 20));
    Save(dir, "crafted-png-texts", crafted::PngWithTexts(1, 1, 4, 255 << 10, false));
    Save(dir, "crafted-jpeg-profile",
         crafted::JpegWithProfile(
             crafted::WithRecordCount(crafted::ProfileV4(), "cprt", 0x02AA0000), 8, 8));
  }
  CopyMaterial(dir);
  return 0;
}

#include "imaging/formats/tiffilt.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>

#include <filesystem>
#include <fstream>

#include "FormatsTestUtil.h"
#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/io/imagingio_registry.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

struct Decoded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  int pages = 0;
  bool ok = false;
};

void Decode(const std::vector<uint8_t>& file, Decoded& d, bool paramsOnly = false) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  d.params.TiffLzwDecompress = DefTiffLzwDecompress;
  ReadTiffStream(&d.bitmap, s, d.pages, &d.params, pr.rec, paramsOnly, d.mask, false, false, false);
  d.ok = !pr.aborted;
}

std::string Derived() {
  return MaterialDir("tiff-derived", "");
}

// Largest difference from libtiff's RGBA decode, our colours premultiplied
// by our alpha as libtiff gives them.
int DiffFromReference(Decoded& d, const std::string& rgbaPath) {
  int w = 0, h = 0;
  std::vector<uint8_t> ref;
  if (!ReferenceTiffRgba(rgbaPath, w, h, ref)) return -2;
  if (w != d.bitmap.Width() || h != d.bitmap.Height()) return -1;
  const bool alpha = d.mask && !d.mask->Full;
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB c = d.bitmap.GetPixelRGB(x, y);
      const int a = alpha ? d.mask->GetPixel(x, y) : 255;
      const uint8_t* r = ref.data() + (size_t(y) * w + x) * 4;
      const int ours[4] = {(c.r * a + 127) / 255, (c.g * a + 127) / 255, (c.b * a + 127) / 255, a};
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(ours[k] - r[k]));
    }
  return worst;
}

}  // namespace

TEST(TiffReader, FilesOfOtherProgramsDecodeAsLibtiffDecodesThem) {
  const std::string derived = Derived();
  QP_REQUIRE_MATERIAL(derived, "tiff-derived (made by libtiff-tools)");
  const std::string golang =
      MaterialDir("golang-golang-x-image-dev", "usr/share/gocode/src/golang.org/x/image/testdata");
  std::vector<std::string> files = ListFiles(derived, ".tif");
  for (const std::string& f : ListFiles(golang, ".tiff")) files.push_back(f);
  const std::string sdl =
      MaterialDir("libsdl2-image-tests", "usr/libexec/installed-tests/SDL2_image");
  if (!sdl.empty()) files.push_back(sdl + "/sample.tif");
  int checked = 0;
  for (const std::string& path : files) {
    const std::string name = std::filesystem::path(path).stem().string();
    SCOPED_TRACE(name);
    const std::string ref = derived + "/" + name + ".rgba";
    if (!std::filesystem::exists(ref)) continue;
    Decoded d;
    Decode(ReadFile(path), d);
    ASSERT_TRUE(d.ok);
    // Other builds of the JPEG codec may round a level apart; libtiff rounds
    // 16-bit samples to 8 bits where we take the high byte.
    const bool jpeg = name.find("jpeg") != std::string::npos;
    const bool wide = name.find("16") != std::string::npos;
    const int diff = DiffFromReference(d, ref);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, jpeg ? 2 : wide ? 1 : 0);
    ++checked;
  }
  EXPECT_GE(checked, 59);
}

// ---- Files written here

namespace {

std::vector<uint8_t> Encode(TIEBitmap* b, TIOParamsVals& p, bool expectOk = true) {
  TMemoryStream s;
  Progress pr;
  p.TiffLzwCompress = DefTiffLzwCompress;
  const int pages = WriteTiffStream(s, false, b, p, pr.rec);
  EXPECT_EQ(!pr.aborted, expectOk);
  EXPECT_EQ(pages, expectOk ? 1 : 0);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// A picture of N colours in blocks.
std::unique_ptr<TIEBitmap> FewColours(int w, int h, int n, bool grey = false) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = ((x / 3) + (y / 2) * 5) % n;
      const uint8_t v = static_cast<uint8_t>(i * 255 / std::max(1, n - 1));
      b->SetPixel24(x, y,
                    grey ? TRGB{v, v, v}
                         : TRGB{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 13),
                                static_cast<uint8_t>(i * 91)});
    }
  return b;
}

std::unique_ptr<TIEBitmap> Bilevel(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie1g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      SetBit(b->GetScanline(y), x, ((x / 5) ^ (y / 3) ^ (x * y % 7 == 0)) & 1);
  return b;
}

// Loads the first directory of a little-endian file.
bool FirstPage(const std::vector<uint8_t>& file, TTIFFDirectory& dir) {
  int pages = 0;
  return dir.LoadTiffDirectory(0, TiffU32(file.data() + 4, true), pages);
}

bool SameBits(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || b.PixelFormat() != ie1g) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if ((GetBit(a.GetScanline(y), x) != 0) != (GetBit(b.GetScanline(y), x) != 0)) return false;
  return true;
}

}  // namespace

TEST(TiffWriter, EveryCompressionRoundTripsColourPictures) {
  // TiffCompression codes: 0 none, 5 LZW, 6 old-style JPEG, 7 JPEG, 8 PackBits, 9 deflate.
  const int sizes[][2] = {{1, 1}, {7, 1}, {1, 7}, {15, 9}, {16, 16}, {123, 47}};
  for (int code : {0, 5, 8, 9, 7, 6})
    for (const auto& sz : sizes) {
      SCOPED_TRACE(testing::Message() << "compression " << code << ", " << sz[0] << "x" << sz[1]);
      auto pic = MakePicture(sz[0], sz[1], 3);
      TIOParamsVals p;
      p.TiffCompression = static_cast<uint8_t>(code);
      p.TiffJpegQuality = 90;
      Decoded d;
      Decode(Encode(pic.get(), p), d);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.params.TiffCompression, code);
      // JPEG pages decode as the same picture saved as a JPEG file does.
      TIEBitmap expected;
      expected.Assign(pic.get());
      if (code == 6 || code == 7) {
        TMemoryStream j;
        TIOParamsVals jp;
        jp.JpegQuality = 90;
        Progress pr;
        WriteJpegStream(j, pic.get(), jp, pr.rec);
        j.SetPosition(0);
        ReadJpegStream(j, nullptr, &expected, jp, pr.rec, false, false, false, false, false, false,
                       -1, false);
        ASSERT_FALSE(pr.aborted);
      }
      EXPECT_EQ(MaxDiff(expected, d.bitmap), 0);
    }
}

TEST(TiffWriter, BilevelPicturesInEveryFaxCodingAndFillOrder) {
  for (int code : {0, 1, 2, 3, 4, 5, 8, 9})
    for (int fillOrder : {1, 2})
      for (int w : {1, 9, 16, 200}) {
        SCOPED_TRACE(testing::Message()
                     << "compression " << code << " fill order " << fillOrder << " width " << w);
        auto pic = Bilevel(w, 31);
        TIOParamsVals p;
        p.BitsPerSample = 1;
        p.SamplesPerPixel = 1;
        p.TiffCompression = static_cast<uint8_t>(code);
        p.TiffFillOrder = fillOrder;
        Decoded d;
        Decode(Encode(pic.get(), p), d);
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(SameBits(*pic, d.bitmap));
        EXPECT_EQ(d.params.TiffCompression, code);
      }
}

TEST(TiffWriter, GreyAndPalettePicturesKeepHeaderAndRowsInStep) {
  const struct {
    int bits, colours;
    bool grey;
    int photometric;
  } cases[] = {{8, 200, false, 3}, {4, 16, false, 3}, {2, 4, false, 3},
               {8, 256, true, 1},  {4, 16, true, 1},  {2, 4, true, 1}};
  for (const auto& c : cases)
    for (int code : {0, 5, 8, 9}) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.colours << " colours, grey "
                                      << c.grey << ", compression " << code);
      auto pic = FewColours(37, 23, c.colours, c.grey);
      TIOParamsVals p;
      p.BitsPerSample = c.bits;
      p.SamplesPerPixel = 1;
      p.TiffCompression = static_cast<uint8_t>(code);
      const auto file = Encode(pic.get(), p);
      EXPECT_EQ(p.TiffPhotometric, c.photometric);
      Decoded d;
      Decode(file, d);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.params.BitsPerSample, c.bits);
      EXPECT_EQ(MaxDiff(*pic, d.bitmap), 0);
      if (c.photometric == 3) {
        // The map has an entry for every index the depth allows.
        TMemoryStream s = StreamOf(file);
        TTIFFDirectory dir(s, true, 0);
        ASSERT_TRUE(FirstPage(file, dir));
        const auto map = dir.ReadTiffIntegerArray(320);
        EXPECT_EQ(map.size(), 3u << c.bits);
        for (uint32_t v : map) EXPECT_EQ(v % 257, 0u);
      }
    }
}

namespace {

// Runs a command and gives what it printed on both outputs.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* f = popen((command + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

bool HaveLibtiffTools() {
  return RunCommand("command -v tiffinfo && command -v tiff2rgba").find("tiff2rgba") !=
         std::string::npos;
}

}  // namespace

// Every variant the writer makes passes libtiff's own full read without a
// word, and libtiff decodes it to the picture we decode from it.
TEST(TiffWriter, LibtiffReadsEveryVariantAsWeDo) {
  if (!HaveLibtiffTools())
    GTEST_SKIP() << "tiffinfo and tiff2rgba (libtiff-tools) are not installed";
  platform::testing::TempDir dir;
  struct Variant {
    const char* name;
    int bits, samples, compression, photometric, jpegColorSpace, fillOrder;
    TIEPixelFormat format;
    bool alpha;
  } variants[] = {
      {"rgb-none", 8, 3, 0, 2, 2, 1, ie24RGB, false},
      {"rgb-lzw", 8, 3, 5, 2, 2, 1, ie24RGB, false},
      {"rgb-packbits", 8, 3, 8, 2, 2, 1, ie24RGB, false},
      {"rgb-deflate", 8, 3, 9, 2, 2, 1, ie24RGB, false},
      {"rgb-jpeg-ycbcr", 8, 3, 7, 2, 2, 1, ie24RGB, false},
      {"rgb-jpeg-rgb", 8, 3, 7, 2, 0, 1, ie24RGB, false},
      {"rgb-jpeg-grey", 8, 3, 7, 2, 1, 1, ie24RGB, false},
      {"rgba-none", 8, 3, 0, 2, 2, 1, ie24RGB, true},
      {"rgba-lzw", 8, 3, 5, 2, 2, 1, ie24RGB, true},
      {"rgba-deflate", 8, 3, 9, 2, 2, 1, ie24RGB, true},
      {"rgb48-lzw", 16, 3, 5, 2, 2, 1, ieRGB48, false},
      {"cmyk-lzw", 8, 4, 5, 5, 2, 1, ieCMYK, false},
      {"cmyk-jpeg", 8, 4, 7, 5, 3, 1, ie24RGB, false},
      {"cielab-none", 8, 3, 0, 7, 2, 1, ie24RGB, false},
      {"grey8-lzw", 8, 1, 5, 1, 2, 1, ie8g, false},
      {"grey4-none", 4, 1, 0, 1, 2, 1, ie8g, false},
      {"grey16-deflate", 16, 1, 9, 1, 2, 1, ie16g, false},
      {"palette8-packbits", 8, 1, 8, 3, 2, 1, ie24RGB, false},
      {"palette2-none", 2, 1, 0, 3, 2, 1, ie24RGB, false},
      {"bw-none", 1, 1, 0, 1, 2, 1, ie1g, false},
      {"bw-mh", 1, 1, 1, 0, 2, 1, ie1g, false},
      {"bw-g3", 1, 1, 2, 0, 2, 1, ie1g, false},
      {"bw-g3-2d", 1, 1, 3, 0, 2, 1, ie1g, false},
      {"bw-g4", 1, 1, 4, 0, 2, 1, ie1g, false},
      {"bw-g4-lsb", 1, 1, 4, 0, 2, 2, ie1g, false},
      {"bw-g3-2d-lsb", 1, 1, 3, 0, 2, 2, ie1g, false},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::unique_ptr<TIEBitmap> pic;
    if (v.format == ie1g) {
      pic = Bilevel(211, 67);
    } else if (v.samples == 1) {
      pic = FewColours(97, 61, 1 << std::min(v.bits, 8), v.photometric == 1);
    } else {
      pic = MakePicture(97, 61, 5);
      if (v.alpha) {
        TIEBitmap* a = pic->GetAlphaChannel();
        for (int y = 0; y < 61; ++y)
          for (int x = 0; x < 97; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x * 2 + y);
        a->SetFull(false);
      }
    }
    if (v.format != ie24RGB && v.format != ie1g) {
      auto converted = std::make_unique<TIEBitmap>(pic->Width(), pic->Height(), v.format);
      converted->ConvertFrom(pic.get());
      pic = std::move(converted);
    }
    TIOParamsVals p;
    p.BitsPerSample = v.bits;
    p.SamplesPerPixel = v.samples;
    p.TiffCompression = static_cast<uint8_t>(v.compression);
    p.TiffPhotometric = static_cast<uint8_t>(v.photometric);
    p.TiffJpegColorSpace = static_cast<uint8_t>(v.jpegColorSpace);
    p.TiffFillOrder = v.fillOrder;
    p.TiffDocumentName = "document";
    p.TiffPageName = "page";
    p.DpiX = 150;
    p.DpiY = 75;
    const auto file = Encode(pic.get(), p);
    const std::string path = dir.File(std::string(v.name) + ".tif");
    {
      std::ofstream f(path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    const std::string info = RunCommand("tiffinfo -D '" + path + "' >/dev/null");
    EXPECT_EQ(info, "");
    RunCommand("tiff2rgba -c none '" + path + "' '" + path + ".rgba'");
    Decoded d;
    d.params.NativePixelFormat = false;
    Decode(file, d);
    ASSERT_TRUE(d.ok);
    // libtiff turns CMYK into RGB by the plain ink formula where we go
    // through a profile, and its CIELab conversion is its own.
    if (v.photometric == 7) continue;
    const int tolerance = v.photometric == 5 ? 8 : v.compression == 7 ? 2 : v.bits == 16 ? 1 : 0;
    const int diff = DiffFromReference(d, path + ".rgba");
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, tolerance);
  }
}

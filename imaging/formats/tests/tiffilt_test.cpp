#include "imaging/formats/tiffilt.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>
#include <cstring>

#include <filesystem>
#include <fstream>

#include "FormatsTestUtil.h"
#include "imaging/core/iemask.h"
#include "imaging/core/ieutils_Bits.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/formats/tiflzw.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/io/imagingio_registry.h"
#include "platform/tests/TempDir.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

struct TiffDecoded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  int pages = 0;
  bool ok = false;
};

void DecodeTiff(const std::vector<uint8_t>& file, TiffDecoded& d, bool paramsOnly = false) {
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
int DiffFromReference(TiffDecoded& d, const std::string& rgbaPath) {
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
    TiffDecoded d;
    DecodeTiff(ReadFile(path), d);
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

std::vector<uint8_t> EncodeTiff(TIEBitmap* b, TIOParamsVals& p, bool expectOk = true) {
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
      TiffDecoded d;
      DecodeTiff(EncodeTiff(pic.get(), p), d);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.params.TiffCompression, code);
      // JPEG pages decode as the same picture saved as a JPEG file does;
      // old-style ones with each chroma sample spread over its cell.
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
                       -1, false, code == 6);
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
        auto pic = MakeBilevel(w, 31);
        TIOParamsVals p;
        p.BitsPerSample = 1;
        p.SamplesPerPixel = 1;
        p.TiffCompression = static_cast<uint8_t>(code);
        p.TiffFillOrder = fillOrder;
        TiffDecoded d;
        DecodeTiff(EncodeTiff(pic.get(), p), d);
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(SameBits(*pic, d.bitmap));
        EXPECT_EQ(d.params.TiffCompression, code);
      }
  // Rows far wider than the blocks a blank stretch is passed by: white with
  // lone black pixels past a block's end, and a black row with one white.
  const int w = 70001;
  TIEBitmap wide(w, 4, ie1g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < w; ++x) SetBit(wide.GetScanline(y), x, y != 2 || x == 65540);
  for (int x : {0, 32768, 40000, w - 1}) SetBit(wide.GetScanline(1), x, false);
  for (int code : {2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "compression " << code << ", " << w << " wide");
    TIOParamsVals p;
    p.BitsPerSample = 1;
    p.SamplesPerPixel = 1;
    p.TiffCompression = static_cast<uint8_t>(code);
    TiffDecoded d;
    DecodeTiff(EncodeTiff(&wide, p), d);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(SameBits(wide, d.bitmap));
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
      const auto file = EncodeTiff(pic.get(), p);
      EXPECT_EQ(p.TiffPhotometric, c.photometric);
      TiffDecoded d;
      DecodeTiff(file, d);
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

// Every variant the writer makes passes libtiff's own full read without a
// word, and libtiff decodes it to the picture we decode from it.
TEST(TiffWriter, LibtiffReadsEveryVariantAsWeDo) {
  QP_REQUIRE_PROGRAMS("tiffinfo tiff2rgba", "libtiff-tools");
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
      {"rgb-old-jpeg", 8, 3, 6, 2, 2, 1, ie24RGB, false},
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
      pic = MakeBilevel(211, 67);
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
    const auto file = EncodeTiff(pic.get(), p);
    const std::string path = dir.File(std::string(v.name) + ".tif");
    {
      std::ofstream f(path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    const std::string info =
        platform::testing::CommandOutput("tiffinfo -D '" + path + "' >/dev/null");
    EXPECT_EQ(info, "");
    platform::testing::CommandOutput("tiff2rgba -c none '" + path + "' '" + path + ".rgba'");
    TiffDecoded d;
    d.params.NativePixelFormat = false;
    DecodeTiff(file, d);
    ASSERT_TRUE(d.ok);
    // libtiff turns CMYK into RGB by the plain ink formula where we go
    // through a profile, and its CIELab conversion is its own; old-style
    // JPEG's chroma is spread over its cells as libtiff spreads it, and only
    // its YCbCr conversion rounds its own way.
    if (v.photometric == 7) continue;
    const int tolerance = v.photometric == 5   ? 8
                          : v.compression == 6 ? 2
                          : v.compression == 7 ? 2
                          : v.bits == 16       ? 1
                                               : 0;
    const int diff = DiffFromReference(d, path + ".rgba");
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, tolerance);
  }
}

// ---- Files built entry by entry

namespace {

// Writes a TIFF of one or more pages: the header, then Data, then each
// page's out-of-line values and directory. Values are given as numbers and
// stored in the tag's type; Raw gives the bytes themselves.
struct Field {
  int tag, type;
  std::vector<uint32_t> values;
  std::vector<uint8_t> raw = {};
};

class TiffBuilder {
 public:
  explicit TiffBuilder(bool little = true) : little_(little) {
    out_ = {uint8_t(little ? 'I' : 'M'), uint8_t(little ? 'I' : 'M'), 0, 0, 0, 0, 0, 0};
    Put16(2, 42);
  }
  // Appends bytes (pixel data); returns their offset.
  uint32_t Data(const std::vector<uint8_t>& bytes) {
    const uint32_t at = static_cast<uint32_t>(out_.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return at;
  }
  // Appends a directory, linked after the previous one (or the header)
  // unless it is a sub-directory; returns its offset.
  uint32_t Page(std::vector<Field> fields, bool link = true) {
    std::sort(fields.begin(), fields.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    std::vector<std::vector<uint8_t>> values;
    for (const Field& f : fields) {
      std::vector<uint8_t> v = f.raw;
      if (v.empty())
        for (uint32_t x : f.values) {
          // A rational is the number over 1.
          const int size = TiffTypeSize(static_cast<uint16_t>(f.type));
          for (uint32_t word : size == 8 ? std::vector<uint32_t>{x, 1} : std::vector<uint32_t>{x})
            for (int k = 0, n = std::min(size, 4); k < n; ++k)
              v.push_back(static_cast<uint8_t>(word >> (8 * (little_ ? k : n - 1 - k))));
        }
      values.push_back(v);
    }
    std::vector<uint32_t> where(fields.size(), 0);
    for (size_t i = 0; i < fields.size(); ++i)
      if (values[i].size() > 4) {
        if (out_.size() & 1) out_.push_back(0);
        where[i] = Data(values[i]);
      }
    if (out_.size() & 1) out_.push_back(0);
    const uint32_t at = static_cast<uint32_t>(out_.size());
    Put16Append(static_cast<uint32_t>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      Put16Append(f.tag);
      Put16Append(f.type);
      const uint32_t count = f.raw.empty()
                                 ? static_cast<uint32_t>(f.values.size())
                                 : static_cast<uint32_t>(f.raw.size() / TiffTypeSize(f.type));
      Put32Append(count);
      if (values[i].size() > 4) {
        Put32Append(where[i]);
      } else {
        std::vector<uint8_t> inline4 = values[i];
        inline4.resize(4, 0);
        out_.insert(out_.end(), inline4.begin(), inline4.end());
      }
    }
    if (link) {
      Put32(link_, at);
      link_ = static_cast<uint32_t>(out_.size());
    }
    Put32Append(0);
    return at;
  }
  // Points the next-directory word of the last page at Offset.
  void LinkLastTo(uint32_t offset) { Put32(link_, offset); }
  const std::vector<uint8_t>& Bytes() const { return out_; }

 private:
  void Put16(size_t at, uint32_t v) {
    out_[at + (little_ ? 0 : 1)] = static_cast<uint8_t>(v);
    out_[at + (little_ ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
      out_[at + (little_ ? k : 3 - k)] = static_cast<uint8_t>(v >> (8 * k));
  }
  void Put16Append(uint32_t v) {
    out_.resize(out_.size() + 2);
    Put16(out_.size() - 2, v);
  }
  void Put32Append(uint32_t v) {
    out_.resize(out_.size() + 4);
    Put32(out_.size() - 4, v);
  }
  bool little_;
  std::vector<uint8_t> out_;
  uint32_t link_ = 4;
};

// The fields of a plain page of W x H pixels whose strip lies at Offset.
std::vector<Field> PlainPage(int w, int h, uint32_t offset, int samples, int bits,
                             int photometric) {
  const uint32_t bytes = static_cast<uint32_t>((int64_t(w) * samples * bits + 7) / 8 * h);
  return {{256, ttLong, {uint32_t(w)}},
          {257, ttLong, {uint32_t(h)}},
          {258, ttShort, std::vector<uint32_t>(samples, uint32_t(bits))},
          {262, ttShort, {uint32_t(photometric)}},
          {273, ttLong, {offset}},
          {277, ttShort, {uint32_t(samples)}},
          {279, ttLong, {bytes}}};
}

std::vector<Field> With(std::vector<Field> fields, std::vector<Field> more) {
  for (Field& f : more) {
    auto same = std::find_if(fields.begin(), fields.end(), [&](auto& x) { return x.tag == f.tag; });
    if (same != fields.end())
      *same = f;
    else
      fields.push_back(f);
  }
  return fields;
}

}  // namespace

TEST(TiffReader, TagValuesInBothByteOrders) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    TiffBuilder t(little);
    const uint32_t data = t.Data(std::vector<uint8_t>(4 * 3 * 2, 77));
    t.Page(With(PlainPage(4, 2, data, 3, 8, 2),
                {{297, ttShort, {3, 7}},    // PageNumber, a pair kept inline
                 {266, ttShort, {7}},       // FillOrder out of range
                 {296, ttShort, {3}},       // centimetres
                 {282, ttRational, {118}},  // 118 per cm
                 {283, ttRational, {0}},    // no usable resolution
                 {305, ttAscii, {}, {'a', 'b', 'c', 'd', 'e', 0}},
                 {269, ttAscii, {}, {'x', 'y', 0}}}));
    TiffDecoded d;
    DecodeTiff(t.Bytes(), d);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.params.TiffPageNumber, 3);
    EXPECT_EQ(d.params.TiffPageCount, 7);
    EXPECT_EQ(d.params.TiffFillOrder, 1);
    EXPECT_EQ(d.params.DpiX, 299);
    EXPECT_NEAR(d.params.EXIFXResolution, 299.72, 1e-9);
    EXPECT_EQ(d.params.DpiY, DefaultDpiY);
    EXPECT_EQ(d.params.EXIFSoftware, "abcde");
    EXPECT_EQ(d.params.TiffDocumentName, "xy");
    EXPECT_EQ(d.params.TiffByteOrder, little ? 1 : 0);
    EXPECT_EQ(d.bitmap.GetPixel24(3, 1), (TRGB{77, 77, 77}));
  }
}

TEST(TiffReader, DirectoryChains) {
  TiffBuilder t;
  const uint32_t data = t.Data(std::vector<uint8_t>(16, 1));
  const uint32_t first = t.Page(PlainPage(4, 4, data, 1, 8, 1));
  t.Page(PlainPage(2, 2, data, 1, 8, 1));
  t.Page(PlainPage(1, 1, data, 1, 8, 1));
  auto pagesOf = [](const std::vector<uint8_t>& file) {
    TMemoryStream s = StreamOf(file);
    return GetTiffPageCount(s);
  };
  EXPECT_EQ(pagesOf(t.Bytes()), 3);
  // A chain back to an earlier page ends there; so does one to itself.
  TiffBuilder loop = t;
  loop.LinkLastTo(first);
  EXPECT_EQ(pagesOf(loop.Bytes()), 3);
  TiffBuilder self;
  const uint32_t only = self.Page(PlainPage(4, 4, self.Data(std::vector<uint8_t>(16)), 1, 8, 1));
  self.LinkLastTo(only);
  EXPECT_EQ(pagesOf(self.Bytes()), 1);
  // A page of no entries ends the chain uncounted.
  TiffBuilder e;
  e.Page(PlainPage(4, 4, e.Data(std::vector<uint8_t>(16, 1)), 1, 8, 1));
  const uint32_t empty = e.Data({0, 0, 0, 0, 0, 0});
  e.LinkLastTo(empty);
  EXPECT_EQ(pagesOf(e.Bytes()), 1);
  // Pages by index; one that is not there is no picture.
  for (int page : {0, 1, 2, 3}) {
    TiffDecoded d;
    d.params.SetImageIndex(page);
    DecodeTiff(t.Bytes(), d);
    EXPECT_EQ(d.ok, page < 3);
    EXPECT_EQ(d.pages, 3);
    EXPECT_EQ(d.bitmap.Width(), page < 3 ? 4 >> page : 0);
  }
  // Counting reads no picture and needs no record.
  TIEBitmap untouched;
  TMemoryStream s = StreamOf(t.Bytes());
  Progress pr;
  std::unique_ptr<TIEMask> mask;
  int pages = 0;
  ReadTiffStream(&untouched, s, pages, nullptr, pr.rec, false, mask, false, false, false);
  EXPECT_EQ(pages, 3);
  EXPECT_TRUE(untouched.IsEmpty());
}

TEST(TiffReader, SubDirectoriesAndThumbnails) {
  // SubIFDs with one value leads to the directory at that value.
  TiffBuilder t;
  const uint32_t data = t.Data(std::vector<uint8_t>(25, 9));
  const uint32_t child = t.Page(PlainPage(3, 2, data, 1, 8, 1), false);
  t.Page(With(PlainPage(5, 5, data, 1, 8, 1), {{330, ttLong, {child}}}));
  TiffDecoded d;
  d.params.TiffSubIndex = 0;
  DecodeTiff(t.Bytes(), d);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.bitmap.Width(), 3);
  EXPECT_EQ(d.bitmap.Height(), 2);
  EXPECT_EQ(d.pages, 1);

  // Thumbnails: 400 x 400 is the largest.
  for (int w : {400, 401}) {
    TiffBuilder th;
    const uint32_t at = th.Data(std::vector<uint8_t>(size_t(w) * 400, 5));
    th.Page(PlainPage(w, 400, at, 1, 8, 1));
    TMemoryStream s = StreamOf(th.Bytes());
    TIEBitmap b;
    TIOParamsVals p;
    Progress pr;
    std::unique_ptr<TIEMask> mask;
    int pages = 0;
    ReadTiffStream(&b, s, pages, &p, pr.rec, false, mask, true, true, true);
    EXPECT_EQ(pr.aborted, w > 400);
  }
}

TEST(TiffReader, PixelLayouts) {
  struct Case {
    const char* name;
    int w, samples, bits, photometric;
    std::vector<uint8_t> data;
    std::vector<Field> more;
    std::vector<uint8_t> bgr;     // the first pixels expected, blue, green, red
    std::vector<int> alpha = {};  // the first alpha values expected; empty: no alpha
  } cases[] = {
      {"4-bit grey, odd width",
       5,
       1,
       4,
       1,
       {0x0F, 0x8A, 0xC0},
       {},
       {0, 0, 0, 255, 255, 255, 136, 136, 136, 170, 170, 170, 204, 204, 204}},
      {"7-bit grey to the full range", 2, 1, 7, 1, {0xFE, 0x08}, {}, {255, 255, 255, 4, 4, 4}},
      {"white is zero", 2, 1, 8, 0, {0, 200}, {}, {255, 255, 255, 55, 55, 55}},
      {"associated alpha",
       1,
       4,
       8,
       2,
       {100, 50, 0, 128},
       {{338, ttShort, {1}}},
       {0, 99, 199},
       {128}},
      {"unassociated alpha",
       1,
       4,
       8,
       2,
       {100, 50, 0, 128},
       {{338, ttShort, {2}}},
       {0, 50, 100},
       {128}},
      {"RGBA without extra samples", 1, 4, 8, 2, {1, 2, 3, 4}, {}, {3, 2, 1}, {4}},
      {"unspecified extra sample", 1, 4, 8, 2, {1, 2, 3, 4}, {{338, ttShort, {0}}}, {3, 2, 1}},
      {"grey and alpha", 2, 2, 8, 1, {10, 20, 30, 0}, {}, {10, 10, 10, 30, 30, 30}, {20, 0}},
      {"palette and alpha",
       2,
       2,
       8,
       3,
       {1, 0, 0, 255},
       {{320, ttShort,
         [] {
           std::vector<uint32_t> m(768, 0);
           m[1] = 65535;        // entry 1: red
           m[256 + 0] = 65535;  // entry 0: green
           return m;
         }()}},
       {0, 0, 255, 0, 255, 0},
       {0, 255}},
      {"16-bit grey of a 12-bit program",
       1,
       1,
       16,
       1,
       {0xFF, 0x0F},
       {{305,
         ttAscii,
         {},
         {'L', 'o', 'o', 'k', '@', 'M', 'o', 'l', 'l', 'i', ' ', 'v', '1', '.', '1', ' ', 'x', 0}}},
       {255, 255, 255}},
      {"16-bit grey", 1, 1, 16, 1, {0xFF, 0x0F}, {}, {15, 15, 15}},
      {"5-5-5 RGB in one sample", 1, 1, 16, 2, {0x1F, 0x7C}, {}, {248, 0, 248}},
      {"YCbCr 1 x 1", 1, 3, 8, 6, {128, 128, 128}, {{530, ttShort, {1, 1}}}, {128, 128, 128}},
      {"YCbCr 2 x 1",
       2,
       3,
       8,
       6,
       {0, 255, 128, 128},
       {{530, ttShort, {2, 1}}},
       {0, 0, 0, 255, 255, 255}},
      {"CMYK", 1, 4, 8, 5, {0, 0, 0, 0}, {}, {255, 255, 255}},
      {"bilevel RGB of a fax",
       8,
       1,
       1,
       2,
       {0x0F},
       {},
       {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t;
    const uint32_t at = t.Data(c.data);
    t.Page(With(PlainPage(c.w, 1, at, c.samples, c.bits, c.photometric), c.more));
    TiffDecoded d;
    DecodeTiff(t.Bytes(), d);
    ASSERT_TRUE(d.ok);
    for (size_t i = 0; i < c.bgr.size() / 3; ++i) {
      const TRGB p = d.bitmap.GetPixelRGB(static_cast<int>(i), 0);
      EXPECT_EQ(p, (TRGB{c.bgr[i * 3], c.bgr[i * 3 + 1], c.bgr[i * 3 + 2]})) << "pixel " << i;
    }
    const bool alpha = d.mask && !d.mask->Full;
    ASSERT_EQ(alpha, !c.alpha.empty());
    for (size_t i = 0; i < c.alpha.size(); ++i)
      EXPECT_EQ(d.mask->GetPixel(static_cast<int>(i), 0), c.alpha[i]);
  }
}

TEST(TiffReader, LayoutsItCannotDecodeAreRefused) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
  } cases[] = {
      {"samples of different depths", {{258, ttShort, {8, 8, 16}}}},
      {"floating point samples", {{339, ttShort, {3, 3, 3}}}},
      {"transparency mask", {{262, ttShort, {4}}}},
      {"unknown compression", {{259, ttShort, {34712}}}},
      {"floating point predictor", {{259, ttShort, {5}}, {317, ttShort, {3}}}},
      {"no strips", {{273, ttLong, {}, {}}}},
      {"no width", {{256, ttLong, {0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t;
    const uint32_t at = t.Data(std::vector<uint8_t>(48, 0));
    std::vector<Field> fields = With(PlainPage(4, 4, at, 3, 8, 2), c.fields);
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [](const Field& f) { return f.values.empty() && f.raw.empty(); }),
                 fields.end());
    t.Page(fields);
    TiffDecoded d;
    DecodeTiff(t.Bytes(), d);
    EXPECT_FALSE(d.ok);
  }
}

TEST(TiffReader, BrokenFilesAreRefusedWithinTheirBytes) {
  // A file of several strips, and one of tiles.
  auto pic = MakePicture(67, 45, 2);
  TIOParamsVals p;
  p.TiffCompression = 5;
  const auto strips = EncodeTiff(pic.get(), p);
  TiffBuilder t;
  const uint32_t at = t.Data(std::vector<uint8_t>(16 * 16 * 3 * 4, 100));
  t.Page(With(PlainPage(30, 20, at, 3, 8, 2), {{322, ttShort, {16}},
                                               {323, ttShort, {16}},
                                               {324, ttLong, {at, at + 768, at + 1536, at + 2304}},
                                               {325, ttLong, {768, 768, 768, 768}}}));
  const auto tiles = t.Bytes();
  for (const std::vector<uint8_t>* file : {&strips, &tiles}) {
    TiffDecoded whole;
    DecodeTiff(*file, whole);
    ASSERT_TRUE(whole.ok);
    // Cut short anywhere past the directory's start: refused, never read past.
    const size_t n = file->size();
    for (size_t keep : {size_t(7), size_t(8), n / 4, n / 2, n - 5}) {
      SCOPED_TRACE(keep);
      std::vector<uint8_t> cut(file->begin(), file->begin() + keep);
      TiffDecoded d;
      DecodeTiff(cut, d);
      EXPECT_FALSE(d.ok);
    }
  }
  // Counts and offsets that lie: each value patched in the first directory.
  TMemoryStream s = StreamOf(strips);
  TTIFFDirectory dir(s, true, 0);
  ASSERT_TRUE(FirstPage(strips, dir));
  const uint32_t ifd = TiffU32(strips.data() + 4, true);
  struct Lie {
    int tag;
    int field;  // 4 count, 8 value
    uint32_t value;
    bool refused;
  } lies[] = {
      {273, 8, 0x7FFFFFF0, true},   // the strips' offsets beyond the file
      {273, 4, 0x40000000, true},   // more offsets than the file holds
      {279, 4, 0x40000000, false},  // byte counts that cannot be: the strips are read as found
      {258, 4, 0x40000000, true},   // more depths than the file holds
      {320, 4, 0x3FFFFFFF, false},  // a colour map the file cannot hold, on an RGB page
      {33723, 4, 0x7FFFFFFF, false},
  };
  for (const Lie& l : lies) {
    SCOPED_TRACE(l.tag);
    std::vector<uint8_t> bad = strips;
    int i = dir.FindTiffTag(l.tag);
    if (i < 0) {
      // Give an absent tag the place of NewSubfileType, which every page of ours has.
      i = dir.FindTiffTag(254);
      ASSERT_GE(i, 0);
      uint8_t* e = bad.data() + ifd + 2 + i * 12;
      e[0] = static_cast<uint8_t>(l.tag);
      e[1] = static_cast<uint8_t>(l.tag >> 8);
      e[2] = ttByte;
      e[3] = 0;
    }
    uint8_t* e = bad.data() + ifd + 2 + i * 12 + l.field;
    for (int k = 0; k < 4; ++k) e[k] = static_cast<uint8_t>(l.value >> (8 * k));
    TiffDecoded d;
    DecodeTiff(bad, d);
    EXPECT_EQ(d.ok, !l.refused);
  }
}

TEST(TiffReader, AnOldStyleJpegPageReadsWhateverItsSubsamplingTagSays) {
  // The JPEG data holds its own sampling; the page's tag is not used for it,
  // and factors near the tag's limit once overflowed the reader's size check.
  auto pic = MakePicture(45, 31, 3);
  TIOParamsVals p;
  p.TiffCompression = 6;
  const auto file = EncodeTiff(pic.get(), p);
  TiffDecoded expected;
  DecodeTiff(file, expected);
  ASSERT_TRUE(expected.ok);
  TMemoryStream s = StreamOf(file);
  TTIFFDirectory dir(s, true, 0);
  ASSERT_TRUE(FirstPage(file, dir));
  const int i = dir.FindTiffTag(530);
  ASSERT_GE(i, 0);
  for (const auto& factors : {std::pair{65033, 65535}, std::pair{3, 5}}) {
    SCOPED_TRACE(testing::Message() << factors.first << " x " << factors.second);
    std::vector<uint8_t> odd = file;
    uint8_t* value = odd.data() + TiffU32(file.data() + 4, true) + 2 + i * 12 + 8;
    for (int k = 0; k < 2; ++k) {
      value[k] = static_cast<uint8_t>(factors.first >> (8 * k));
      value[2 + k] = static_cast<uint8_t>(factors.second >> (8 * k));
    }
    TiffDecoded d;
    DecodeTiff(odd, d);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(MaxDiff(expected.bitmap, d.bitmap), 0);
  }
}

// An old-style JPEG page whose interchange data state a frame larger than
// the page is refused before it is decoded: the page's corner of a frame of
// millions of pixels made up from a few bytes took seconds.
TEST(TiffReader, AnOldStyleJpegFrameLargerThanItsPageIsRefused) {
  auto pic = MakePicture(16, 16, 3);
  TMemoryStream j;
  TIOParamsVals jp;
  Progress pr;
  WriteJpegStream(j, pic.get(), jp, pr.rec);
  ASSERT_FALSE(pr.aborted);
  const std::vector<uint8_t> jpeg = BytesOf(j);
  for (const int side : {16, 2000}) {
    SCOPED_TRACE(side);
    std::vector<uint8_t> data = jpeg;
    size_t sof = 2;
    while (sof + 9 < data.size() && !(data[sof] == 0xFF && data[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 9, data.size());
    for (const size_t at : {sof + 5, sof + 7}) {
      data[at] = static_cast<uint8_t>(side >> 8);
      data[at + 1] = static_cast<uint8_t>(side);
    }
    TiffBuilder t;
    const uint32_t at = t.Data(data);
    t.Page({{256, ttLong, {16}},
            {257, ttLong, {16}},
            {258, ttShort, {8, 8, 8}},
            {259, ttShort, {6}},
            {262, ttShort, {6}},
            {277, ttShort, {3}},
            {513, ttLong, {at}},
            {514, ttLong, {uint32_t(data.size())}}});
    TiffDecoded d;
    DecodeTiff(t.Bytes(), d);
    EXPECT_EQ(d.ok, side == 16);
  }
}

namespace {

// Rows the LZW decoder has been asked for.
int gLzwRows = 0;
uint8_t* CountedLzw(const uint8_t* data, int64_t length, int rowLength, void*& state, int fill) {
  if (data) ++gLzwRows;
  return DefTiffLzwDecompress(data, length, rowLength, state, fill);
}

// One LZW stream that holds Bytes and ends.
std::vector<uint8_t> LzwOf(const std::vector<uint8_t>& bytes) {
  TMemoryStream lzw;
  void* state = nullptr;
  bool failed = false;
  TiffLzwCompress(bytes.data(), static_cast<int>(bytes.size()), lzw, state, failed);
  TiffLzwCompress(nullptr, 0, lzw, state, failed);
  EXPECT_FALSE(failed);
  return BytesOf(lzw);
}

// Reads File's first page, counting the LZW rows asked for in gLzwRows;
// answers whether it was read.
bool ReadCountingLzw(const std::vector<uint8_t>& file, TiffDecoded& d) {
  TMemoryStream s = StreamOf(file);
  d.params.TiffLzwDecompress = CountedLzw;
  Progress pr;
  gLzwRows = 0;
  ReadTiffStream(&d.bitmap, s, d.pages, &d.params, pr.rec, false, d.mask, false, false, false);
  return !pr.aborted;
}

}  // namespace

// Tiles whose rows reach far below the picture: an LZW tile whose code
// stream ends reads as zeros for as many rows as it claims, and only the
// rows that land in the picture are decoded (a few bytes of tiles claiming
// 65,536 rows each took seconds).
TEST(TiffReader, TileRowsBelowThePictureAreNotDecoded) {
  constexpr int kW = 30, kH = 20, kTileW = 16, kTileRows = 65536;
  const std::vector<uint8_t> lzw = LzwOf(std::vector<uint8_t>(kTileW * 3, 90));
  TiffBuilder t;
  const uint32_t at = t.Data(lzw);
  const uint32_t n = static_cast<uint32_t>(lzw.size());
  t.Page(With(PlainPage(kW, kH, at, 3, 8, 2), {{259, ttShort, {5}},
                                               {322, ttShort, {kTileW}},
                                               {323, ttLong, {kTileRows}},
                                               {324, ttLong, {at, at}},
                                               {325, ttLong, {n, n}}}));
  TiffDecoded d;
  ASSERT_TRUE(ReadCountingLzw(t.Bytes(), d));
  EXPECT_EQ(d.bitmap.Width(), kW);
  EXPECT_EQ(d.bitmap.Height(), kH);
  EXPECT_EQ(d.bitmap.GetPixel24(kW - 1, 0), (TRGB{90, 90, 90}));
  EXPECT_EQ(d.bitmap.GetPixel24(0, kH - 1), (TRGB{0, 0, 0}));
  EXPECT_LE(gLzwRows, 2 * kH);
}

// Tiles far wider than the picture: their columns past it are decoded with
// the rest of each row, so the page is measured against its data by whole
// tiles. A few hundred bytes of tiles 8,192 wide over a picture one pixel
// wide, each an LZW stream that ends at once, took seconds; tiles 16 wide
// over the same picture, as an encoder writes them, read.
TEST(TiffReader, TilesFarWiderThanThePictureAreMeasuredWhole) {
  constexpr int kH = 2000, kTileRows = 16, kTiles = kH / kTileRows;
  const std::vector<uint8_t> lzw = LzwOf(std::vector<uint8_t>(16, 0));
  for (const auto& [tileWidth, read] : {std::pair{16u, true}, std::pair{8192u, false}}) {
    SCOPED_TRACE(tileWidth);
    TiffBuilder t;
    const uint32_t at = t.Data(lzw);
    const std::vector<uint32_t> offsets(kTiles, at), counts(kTiles, uint32_t(lzw.size()));
    t.Page(With(PlainPage(1, kH, at, 1, 8, 1), {{259, ttShort, {5}},
                                                {322, ttLong, {tileWidth}},
                                                {323, ttShort, {kTileRows}},
                                                {324, ttLong, offsets},
                                                {325, ttLong, counts}}));
    TiffDecoded d;
    EXPECT_EQ(ReadCountingLzw(t.Bytes(), d), read);
    EXPECT_EQ(gLzwRows, read ? kH : 0);
  }
}

// A deflate strip inflates to exactly its rows whatever the stream holds
// beyond them, and one that cannot give its rows, or whose checksum says
// they are damaged, is refused.
TEST(TiffReader, DeflateStripsGiveTheirRowsOrAreRefused) {
  constexpr int kW = 30, kH = 20;
  std::vector<uint8_t> rows(kW * kH);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + i / 13);
  auto deflated = [](std::vector<uint8_t> raw) {
    uLongf n = compressBound(raw.size());
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), raw.size(), 6), Z_OK);
    out.resize(n);
    return out;
  };
  std::vector<uint8_t> longer = rows;
  longer.insert(longer.end(), 300, 99);
  const std::vector<uint8_t> whole = deflated(rows);
  std::vector<uint8_t> badSum = whole, notDeflate = whole;
  badSum.back() ^= 0xFF;
  notDeflate[0] = 0;
  const struct {
    const char* name;
    std::vector<uint8_t> strip;
    bool ok;
  } cases[] = {
      {"whole", whole, true},
      {"more than the rows", deflated(longer), true},
      {"checksum damaged", badSum, false},
      {"half the rows", deflated(std::vector<uint8_t>(rows.begin(), rows.begin() + kW * kH / 2)),
       false},
      {"cut short", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2), false},
      {"not deflate", notDeflate, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t;
    const uint32_t at = t.Data(c.strip);
    t.Page(With(PlainPage(kW, kH, at, 1, 8, 1),
                {{259, ttShort, {8}}, {279, ttLong, {uint32_t(c.strip.size())}}}));
    TiffDecoded d;
    DecodeTiff(t.Bytes(), d);
    ASSERT_EQ(d.ok, c.ok);
    if (!c.ok) continue;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(d.bitmap.GetPixelRGB(x, y).g, rows[y * kW + x]) << x << "," << y;
  }
}

TEST(TiffReader, ContentTests) {
  TiffBuilder t;
  t.Page(PlainPage(4, 4, t.Data(std::vector<uint8_t>(48)), 3, 8, 2));
  auto ii = t.Bytes();
  TMemoryStream s = StreamOf(ii);
  s.SetPosition(3);
  EXPECT_FALSE(IsTiffStream(s));
  EXPECT_EQ(s.Position(), 3);
  s.SetPosition(0);
  EXPECT_TRUE(IsTiffStream(s));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_FALSE(IsTiffCameraRawStream(s));
  // Big-endian with 0xBA after the header is another format's.
  TiffBuilder m(false);
  const uint32_t at = m.Data({0xBA, 0, 0, 0});
  m.Page(PlainPage(1, 1, at, 1, 8, 1));
  TMemoryStream ms = StreamOf(m.Bytes());
  EXPECT_FALSE(IsTiffStream(ms));
  auto fixed = m.Bytes();
  fixed[8] = 0xBB;
  TMemoryStream ms2 = StreamOf(fixed);
  EXPECT_TRUE(IsTiffStream(ms2));
  // A camera's raw file: SubIFDs, the TIFF/EP standard's tag and a small first page.
  for (int w : {160, 200}) {
    TiffBuilder r;
    r.Page(With(PlainPage(w, 120, r.Data({0}), 1, 8, 1),
                {{330, ttLong, {8}}, {37398, ttByte, {1, 0, 0, 0}}}));
    TMemoryStream rs = StreamOf(r.Bytes());
    EXPECT_EQ(IsTiffCameraRawStream(rs), w < 200);
  }
}

TEST(TiffWriter, PagesInsertedBeforeAnIndexOrAppended) {
  // Pages of widths 1, 2, 3 ... tell which page is which.
  TMemoryStream s;
  Progress pr;
  auto write = [&](int width, bool append, int index) {
    auto pic = MakePicture(width, 2);
    TIOParamsVals p;
    p.TiffImageIndex = index;
    p.TiffCompression = 5;
    p.TiffLzwCompress = DefTiffLzwCompress;
    s.SetPosition(0);
    return WriteTiffStream(s, append, pic.get(), p, pr.rec);
  };
  auto widths = [&] {
    std::vector<int> out;
    std::vector<uint8_t> file(s.Memory(), s.Memory() + s.Size());
    for (int page = 0;; ++page) {
      TiffDecoded d;
      d.params.SetImageIndex(page);
      DecodeTiff(file, d);
      if (!d.ok) break;
      out.push_back(d.bitmap.Width());
    }
    return out;
  };
  EXPECT_EQ(write(1, false, 0), 1);
  EXPECT_EQ(write(2, true, 5), 2);  // beyond the last page: appended
  EXPECT_EQ(write(3, true, 0), 3);  // before the first
  EXPECT_EQ(write(4, true, 2), 4);  // before the third
  EXPECT_EQ(widths(), (std::vector<int>{3, 1, 4, 2}));
  EXPECT_FALSE(pr.aborted);
  // A negative index names no place; a stream that is no little-endian TIFF
  // takes no page. Neither is touched.
  const auto before = std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
  EXPECT_EQ(write(5, true, -1), 0);
  EXPECT_TRUE(pr.aborted);
  EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()), before);
  pr.aborted = false;
  TMemoryStream other = StreamOf({'M', 'M', 0, 42, 0, 0, 0, 8});
  auto pic = MakePicture(2, 2);
  TIOParamsVals p;
  EXPECT_EQ(WriteTiffStream(other, true, pic.get(), p, pr.rec), 0);
  EXPECT_TRUE(pr.aborted);
  EXPECT_EQ(other.Size(), 8);
}

TEST(TiffWriter, MetadataRoundTrips) {
  auto pic = MakePicture(9, 5);
  TIOParamsVals p;
  p.TiffDocumentName = "the document";
  p.TiffPageName = "p1";
  p.TiffXPos = 12;
  p.TiffYPos = 34;
  p.TiffPageNumber = 2;
  p.TiffPageCount = 5;
  p.DpiX = 200;
  p.DpiY = 100;
  p.XMPInfo = "<x:xmpmeta>text</x:xmpmeta>";
  const char title[] = "A title";
  p.IPTCInfo.AddItem(2, 5, title, 7);
  TiffDecoded d;
  DecodeTiff(EncodeTiff(pic.get(), p), d);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.params.TiffDocumentName, "the document");
  EXPECT_EQ(d.params.TiffPageName, "p1");
  EXPECT_EQ(d.params.TiffXPos, 12);
  EXPECT_EQ(d.params.TiffYPos, 34);
  EXPECT_EQ(d.params.TiffPageNumber, 2);
  EXPECT_EQ(d.params.TiffPageCount, 5);
  EXPECT_EQ(d.params.DpiX, 200);
  EXPECT_EQ(d.params.DpiY, 100);
  EXPECT_EQ(d.params.XMPInfo, p.XMPInfo);
  // The block begins with the record version the IPTC format asks for.
  ASSERT_EQ(d.params.IPTCInfo.Count(), 2);
  EXPECT_EQ(d.params.IPTCInfo.DatasetNumber(1), 5);
  EXPECT_EQ(d.params.IPTCInfo.Data(1), std::vector<uint8_t>(title, title + 7));

  // The EXIF and GPS directories.
  TIOParamsVals e;
  e.HasEXIFData = true;
  e.EXIFMake = "Maker";
  e.EXIFModel = "Model 7";
  e.EXIFDateTime = "2024:01:02 03:04:05";
  e.EXIFXResolution = e.EXIFYResolution = 72;
  e.TiffOrientation = 6;
  e.EXIFRating = 4;
  e.EXIFXPTitle = u"Wide title";
  e.SetEXIFExposureTime(0.004);
  e.SetEXIFFNumber(2.8);
  e.SetEXIFFlash(16);
  e.EXIFISOSpeedRatings[0] = 400;
  e.EXIFExifVersion = "0230";
  e.EXIFDateTimeOriginal = "2024:01:02 03:04:05";
  e.EXIFUserComment = u"A comment";
  e.EXIFGPSVersionID = "2.2.0.0";
  e.EXIFGPSLatitudeRef = "N";
  e.EXIFGPSLatitude[0] = 51;
  e.EXIFGPSLatitude[1] = 30;
  e.EXIFGPSLatitude[2] = 12.5;
  e.EXIFGPSAltitudeRef = "1";
  e.EXIFGPSAltitude = 123.25;
  e.EXIFGPSMapDatum = "WGS-84";
  TiffDecoded x;
  DecodeTiff(EncodeTiff(pic.get(), e), x);
  ASSERT_TRUE(x.ok);
  const TIOParamsVals& q = x.params;
  EXPECT_TRUE(q.HasEXIFData);
  EXPECT_EQ(q.EXIFMake, "Maker");
  EXPECT_EQ(q.EXIFModel, "Model 7");
  EXPECT_EQ(q.EXIFDateTime, e.EXIFDateTime);
  EXPECT_EQ(q.EXIFOrientation, 6);
  EXPECT_EQ(q.EXIFRating, 4);
  EXPECT_EQ(q.EXIFXPTitle, u"Wide title");
  EXPECT_DOUBLE_EQ(q.EXIFExposureTime, 0.004);
  EXPECT_DOUBLE_EQ(q.EXIFFNumber, 2.8);
  EXPECT_EQ(q.EXIFFlash, 16);
  EXPECT_EQ(q.EXIFISOSpeedRatings[0], 400);
  EXPECT_EQ(q.EXIFExifVersion, "0230");
  EXPECT_EQ(q.EXIFDateTimeOriginal, e.EXIFDateTimeOriginal);
  EXPECT_EQ(q.EXIFUserComment, u"A comment");
  EXPECT_EQ(q.EXIFMeteringMode, -1);
  EXPECT_EQ(q.EXIFGPSVersionID, "2.2.0.0");
  EXPECT_EQ(q.EXIFGPSLatitudeRef, "N");
  EXPECT_DOUBLE_EQ(q.EXIFGPSLatitude[2], 12.5);
  EXPECT_EQ(q.EXIFGPSAltitudeRef, "1");
  EXPECT_DOUBLE_EQ(q.EXIFGPSAltitude, 123.25);
  EXPECT_EQ(q.EXIFGPSMapDatum, "WGS-84");
  EXPECT_TRUE(q.HasEXIFTag(33434));
  EXPECT_FALSE(q.HasEXIFTag(37383));
}

TEST(TiffWriter, LayoutChoices) {
  auto tagsOf = [](const std::vector<uint8_t>& file, int tag) {
    TMemoryStream s = StreamOf(file);
    TTIFFDirectory dir(s, true, 0);
    EXPECT_TRUE(FirstPage(file, dir));
    return dir.ReadTiffIntegerArray(tag);
  };
  // Strips of about half a megabyte of the picture in memory.
  for (int h : {1000, 3000}) {
    TIEBitmap big(300, h, ie24RGB);
    big.Fill(0);
    TIOParamsVals p;
    const auto file = EncodeTiff(&big, p);
    EXPECT_EQ(tagsOf(file, 278), std::vector<uint32_t>{h == 1000 ? 1000u : 600u});
    EXPECT_EQ(tagsOf(file, 273).size(), h == 1000 ? 1u : 5u);
  }
  // Alpha goes with the lossless codings, without differencing.
  auto pic = MakePicture(6, 4);
  TIEBitmap* a = pic->GetAlphaChannel();
  a->Fill(128);
  a->SetFull(false);
  for (int code : {0, 5, 9}) {
    TIOParamsVals p;
    p.TiffCompression = static_cast<uint8_t>(code);
    const auto file = EncodeTiff(pic.get(), p);
    EXPECT_EQ(tagsOf(file, 277), std::vector<uint32_t>{4});
    EXPECT_EQ(tagsOf(file, 338), std::vector<uint32_t>{2});
    EXPECT_EQ(tagsOf(file, 258), (std::vector<uint32_t>{8, 8, 8, 8}));
    EXPECT_TRUE(tagsOf(file, 317).empty());
  }
  TIOParamsVals lab;
  lab.TiffPhotometric = 7;
  EXPECT_EQ(tagsOf(EncodeTiff(pic.get(), lab), 277), std::vector<uint32_t>{3});
  // No position tags for position 0.
  TIOParamsVals zero;
  EXPECT_TRUE(tagsOf(EncodeTiff(pic.get(), zero), 286).empty());
  // Fax coding of a picture that is not bilevel, when no 1-bit picture is
  // asked for: written uncompressed.
  TIOParamsVals fax;
  fax.TiffCompression = 2;
  const auto file = EncodeTiff(pic.get(), fax);
  EXPECT_EQ(tagsOf(file, 259), std::vector<uint32_t>{1});
  EXPECT_EQ(fax.TiffCompression, 0);
  // A two-colour picture asked for at 1 bit becomes bilevel fax data.
  TIOParamsVals bw;
  bw.BitsPerSample = 1;
  bw.SamplesPerPixel = 1;
  bw.TiffCompression = 4;
  auto two = FewColours(40, 10, 2);
  TiffDecoded d;
  DecodeTiff(EncodeTiff(two.get(), bw), d);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.bitmap.PixelFormat(), ie1g);
  EXPECT_EQ(d.params.TiffCompression, 4);
}

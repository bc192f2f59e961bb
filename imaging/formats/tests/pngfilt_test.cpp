#include "imaging/formats/pngfilt.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CraftedFiles.h"
#include "FormatsTestUtil.h"
#include "imaging/core/ieutils_Bands.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

std::vector<uint8_t> EncodePng(TIEBitmap& b, TIOParamsVals& p, TIEBitmap* alpha = nullptr) {
  return Written([&](platform::TMemoryStream& s, TIEProgressRecord& rec) {
    WritePngStream(s, &b, p, rec, alpha);
  });
}

bool DecodePng(const std::vector<uint8_t>& file, TIEBitmap& b, TIOParamsVals& p,
               std::vector<int>* percents = nullptr) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  if (percents)
    pr.rec.OnProgress = [percents](platform::TObject*, int v) { percents->push_back(v); };
  ReadPngStream(s, &b, p, pr.rec, false);
  return !pr.aborted;
}

// The IHDR colour type and depth of a file.
std::pair<int, int> TypeAndDepth(const std::vector<uint8_t>& f) {
  return {f[25], f[24]};
}

// The image data of a file inflated by zlib, which checks the stream's
// header, its end and its Adler-32 sum; empty when it finds a fault.
std::vector<uint8_t> InflatedImageData(const std::vector<uint8_t>& f) {
  std::vector<uint8_t> z;
  for (size_t i = 8; i + 12 <= f.size();) {
    const size_t n = size_t(f[i]) << 24 | size_t(f[i + 1]) << 16 | size_t(f[i + 2]) << 8 | f[i + 3];
    if (std::memcmp(&f[i + 4], "IDAT", 4) == 0) z.insert(z.end(), &f[i + 8], &f[i + 8] + n);
    i += 12 + n;
  }
  std::vector<uint8_t> out(16 << 20);
  uLongf size = out.size();
  if (uncompress(out.data(), &size, z.data(), z.size()) != Z_OK) return {};
  out.resize(size);
  return out;
}

}  // namespace

TEST(PngFilter, RoundTripsOfEveryWrittenKind) {
  auto pic = MakePicture(33, 21);
  TIOParamsVals p;
  p.PngInterlaced = true;
  p.DpiX = 300;
  p.DpiY = 150;
  p.PngTextKeys.Add("Title");
  p.PngTextValues.Add("Tiles");
  auto file = EncodePng(*pic, p);
  EXPECT_EQ(TypeAndDepth(file), (std::pair<int, int>{2, 8}));
  TIEBitmap back;
  TIOParamsVals q;
  ASSERT_TRUE(DecodePng(file, back, q));
  EXPECT_EQ(MaxDiff(*pic, back), 0);
  EXPECT_TRUE(q.PngInterlaced);
  EXPECT_EQ(q.DpiX, 300);
  EXPECT_EQ(q.DpiY, 150);
  ASSERT_EQ(q.PngTextKeys.Count(), 1);
  EXPECT_EQ(q.PngTextValues.Strings(0), "Tiles");

  // RGBA from an alpha plane of 0..255.
  TIEBitmap alpha(33, 21, ie8g);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 33; ++x) alpha.GetScanline(y)[x] = static_cast<uint8_t>((x * 8 + y) & 255);
  auto rgba = EncodePng(*pic, p, &alpha);
  EXPECT_EQ(TypeAndDepth(rgba).first, 6);
  TIEBitmap ba;
  ASSERT_TRUE(DecodePng(rgba, ba, q));
  ASSERT_TRUE(ba.HasAlphaChannel());
  EXPECT_EQ(ba.GetAlphaPixel(5, 3), 43);
  EXPECT_EQ(MaxDiff(*pic, ba), 0);

  // A palette with a transparent background entry 0.
  TIOParamsVals pal;
  pal.SamplesPerPixel = 1;
  pal.BitsPerSample = 8;
  pal.PngBackground = TRGB{1, 2, 3};
  auto pf = EncodePng(*pic, pal, &alpha);
  EXPECT_EQ(TypeAndDepth(pf).first, 3);
  TIEBitmap bp;
  TIOParamsVals qp;
  ASSERT_TRUE(DecodePng(pf, bp, qp));
  EXPECT_EQ(qp.ColorMap[0], (TRGB{1, 2, 3}));
  EXPECT_EQ(bp.GetAlphaPixel(0, 0), 0);  // mask 0: transparent
  EXPECT_EQ(bp.GetAlphaPixel(31, 23 - 21), 0);

  // Grey pictures become grey files, not palettes.
  TIEBitmap grey(10, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x)
      grey.SetPixel24(x, y, TRGB{uint8_t(x * 20), uint8_t(x * 20), uint8_t(x * 20)});
  auto gf = EncodePng(grey, pal);
  EXPECT_EQ(TypeAndDepth(gf), (std::pair<int, int>{0, 8}));
  TIEBitmap bg;
  ASSERT_TRUE(DecodePng(gf, bg, qp));
  EXPECT_EQ(MaxDiff(grey, bg), 0);
}

TEST(PngFilter, SixteenBitGreyKeepsItsLowByte) {
  TIEBitmap g(5, 2, ie16g);
  for (int x = 0; x < 5; ++x) {
    g.SetPixel16(x, 0, static_cast<uint16_t>(0x1234 + x * 0x1111));
    g.SetPixel16(x, 1, static_cast<uint16_t>(0xFF01 - x));
  }
  TIOParamsVals p;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 16;
  auto f = EncodePng(g, p);
  EXPECT_EQ(TypeAndDepth(f), (std::pair<int, int>{0, 16}));
  TIEBitmap back;
  TIOParamsVals q;
  q.NativePixelFormat = true;
  ASSERT_TRUE(DecodePng(f, back, q));
  ASSERT_EQ(back.PixelFormat(), ie16g);
  EXPECT_EQ(q.BitsPerSample, 16);
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(back.GetPixel16(x, 0), g.GetPixel16(x, 0));
    EXPECT_EQ(back.GetPixel16(x, 1), g.GetPixel16(x, 1));
  }
}

TEST(PngFilter, ContentTestAndProgress) {
  auto pic = MakePicture(8, 40);
  TIOParamsVals p;
  p.PngInterlaced = true;
  auto f = EncodePng(*pic, p);
  TMemoryStream s = StreamOf(f);
  s.SetPosition(0);
  EXPECT_TRUE(IsPngStream(s));
  EXPECT_EQ(s.Position(), 0);
  TIEBitmap b;
  TIOParamsVals q;
  std::vector<int> per;
  ASSERT_TRUE(DecodePng(f, b, q, &per));
  for (size_t i = 1; i < per.size(); ++i) EXPECT_LT(per[i - 1], per[i]);
  ASSERT_FALSE(per.empty());
  EXPECT_LT(per.back(), 100);
}

TEST(PngFilter, ForgedSizesAndBrokenStreamsAbort) {
  auto pic = MakePicture(16, 16);
  TIOParamsVals p;
  auto f = EncodePng(*pic, p);
  // The IHDR's width and height set to Side, its CRC made right again.
  auto forged = [&](uint32_t side) {
    auto g = f;
    for (int at : {16, 20})
      for (int i = 0; i < 4; ++i) g[at + i] = uint8_t(side >> (24 - 8 * i));
    const uint32_t crc = static_cast<uint32_t>(crc32(0, g.data() + 12, 17));
    for (int i = 0; i < 4; ++i) g[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return g;
  };
  // Within the pixel limit, but far more than the few bytes of data could
  // inflate to: refused before the picture is allocated.
  {
    TIEBitmap out;
    TIOParamsVals q;
    EXPECT_FALSE(DecodePng(forged(20000), out, q));
    EXPECT_EQ(out.Width(), 0);
  }
  std::vector<std::vector<uint8_t>> broken = {
      forged(1u << 20),
      std::vector<uint8_t>(f.begin(), f.begin() + f.size() - 20),
      std::vector<uint8_t>(f.begin(), f.begin() + 30),
      {137, 80, 78, 71}};
  for (auto& b : broken) {
    TIEBitmap out;
    TIOParamsVals q;
    EXPECT_FALSE(DecodePng(b, out, q));
  }
}

// A file whose image data is whole but whose end is spoilt gives every row,
// marked damaged, as a picture read in part; a file cut inside its image
// data (its rows, the deflate stream's sum or the chunk's checksum) is still
// refused, never taken as whole.
TEST(PngFilter, AFaultAfterTheImageDataLeavesEveryRowMarkedDamaged) {
  auto pic = MakePicture(40, 30);
  auto spliced = [](const std::vector<uint8_t>& f, size_t at, std::vector<uint8_t> in,
                    size_t drop = 0) {
    std::vector<uint8_t> g(f.begin(), f.begin() + at);
    g.insert(g.end(), in.begin(), in.end());
    g.insert(g.end(), f.begin() + at + drop, f.end());
    return g;
  };
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    TIOParamsVals p;
    p.PngInterlaced = interlaced;
    const auto f = EncodePng(*pic, p);
    ASSERT_EQ(std::memcmp(&f[f.size() - 8], "IEND", 4), 0);
    // The image data runs from its chunk's letters to the end chunk.
    const size_t end = f.size() - 12;
    const char idat[] = "IDAT";
    const size_t data = size_t(std::search(f.begin(), f.end(), idat, idat + 4) - f.begin());
    const struct {
      const char* what;
      std::vector<uint8_t> file;
    } spoilt[] = {
        // The end chunk's length field five bytes long.
        {"a stray byte before the end chunk", spliced(f, end, {0})},
        {"no end chunk", spliced(f, end, {}, 12)},
        {"the end chunk cut short", spliced(f, f.size() - 2, {}, 2)},
        {"the end chunk's checksum wrong", spliced(f, f.size() - 1, {uint8_t(~f.back())}, 1)},
        {"a text chunk after the image data longer than the file",
         spliced(f, end, {0, 0, 0x10, 0, 't', 'E', 'X', 't', 'k', 0, 'v'})},
    };
    for (const auto& c : spoilt) {
      SCOPED_TRACE(c.what);
      TIEBitmap b;
      TIOParamsVals q;
      ASSERT_TRUE(DecodePng(c.file, b, q));
      EXPECT_TRUE(q.Damaged);
      EXPECT_EQ(MaxDiff(*pic, b), 0);
    }
    // Read again whole, the record says so.
    TIEBitmap b;
    TIOParamsVals q;
    q.Damaged = true;
    ASSERT_TRUE(DecodePng(f, b, q));
    EXPECT_FALSE(q.Damaged);
    for (const size_t cut : {end - 2, end - 6, (data + end) / 2}) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << f.size());
      TIEBitmap c;
      TIOParamsVals r;
      EXPECT_FALSE(DecodePng(std::vector<uint8_t>(f.begin(), f.begin() + cut), c, r));
      EXPECT_FALSE(r.Damaged);
    }
  }
}

// Every valid file of the PNG suite decodes as libpng itself decodes it, and
// every corrupted one is refused.
TEST(PngFilter, SuiteDecodesLikeLibpng) {
  const std::string dir =
      MaterialDir("libsixel-examples", "usr/share/doc/libsixel-examples/examples/images/pngsuite");
  QP_REQUIRE_MATERIAL(dir, "libsixel-examples");
  int n = 0, refused = 0;
  const auto files = ListFiles(dir, ".png");
  std::map<std::string, std::string> byName;
  for (const auto& path : files) byName[std::filesystem::path(path).filename().string()] = path;
  for (const auto& path : files) {
    const std::string name = std::filesystem::path(path).filename().string();
    SCOPED_TRACE(name);
    TIEBitmap b;
    TIOParamsVals p;
    const bool ok = DecodePng(ReadFile(path), b, p);
    if (name[0] == 'x') {
      EXPECT_FALSE(ok);
      ++refused;
      continue;
    }
    ASSERT_TRUE(ok);
    // libpng's simplified reader misreads 16-bit interlaced files (another
    // decoder agrees with ours); their non-interlaced twins are the reference.
    std::string refPath = path;
    if (name.size() > 4 && name[3] == 'i' && name.find("16") != std::string::npos) {
      std::string twin = name;
      twin[3] = 'n';
      if (!byName.count(twin)) twin = "basn" + name.substr(4);
      if (byName.count(twin)) refPath = byName[twin];
    }
    int w, h;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(ReferencePng(refPath, w, h, ref));
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    const bool palette1 = p.SamplesPerPixel == 1 && p.BitsPerSample == 1 && p.ColorMapCount() > 0;
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* r = ref.data() + (static_cast<size_t>(y) * w + x) * 4;
        const int a = b.HasAlphaChannel() ? b.GetAlphaPixel(x, y) : 255;
        // 1-bit palettes keep no transparency by design.
        if (!palette1) worst = std::max(worst, std::abs(a - r[3]));
        if (r[3] == 0 || (!palette1 && a == 0)) continue;
        TRGB c = b.GetPixelRGB(x, y);
        // Composited colours of partly transparent reference pixels differ
        // by rounding only.
        const int tol = r[3] == 255 ? 1 : 3;
        if (std::abs(c.b - r[0]) > tol || std::abs(c.g - r[1]) > tol || std::abs(c.r - r[2]) > tol)
          worst = std::max(worst, 100);
      }
    EXPECT_LE(worst, 1);
    ++n;
  }
  EXPECT_GT(n, 100);
  EXPECT_GE(refused, 10);
}

namespace {

void AppendData(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// A 1-bit 8 x 2 file made by libpng itself: a palette file (red, blue) or
// a grey one, with the transparency chunk given (none when empty). Pixels
// alternate 0, 1 along the rows.
std::vector<uint8_t> OneBitPng(bool palette, const std::vector<uint8_t>& trns) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendData, nullptr);
  png_set_IHDR(png, info, 8, 2, 1, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color plte[2] = {{255, 0, 0}, {0, 0, 255}};
  png_color_16 grey{};
  grey.gray = trns.empty() ? 0 : trns[0];
  if (palette) png_set_PLTE(png, info, plte, 2);
  if (!trns.empty()) {
    if (palette)
      png_set_tRNS(png, info, const_cast<png_bytep>(trns.data()), static_cast<int>(trns.size()),
                   nullptr);
    else
      png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  png_write_info(png, info);
  png_byte row[1] = {0x55};
  for (int y = 0; y < 2; ++y) png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

TEST(PngFilter, OneBitFilesKeepTheirTransparency) {
  const struct {
    const char* name;
    bool palette;
    std::vector<uint8_t> trns;
    TRGB c0, c1;
    int a0, a1;  // -1: no alpha channel
  } cases[] = {
      {"palette, index 0 clear", true, {0}, {0, 0, 255}, {255, 0, 0}, 0, 255},
      {"palette, both partly", true, {40, 200}, {0, 0, 255}, {255, 0, 0}, 40, 200},
      {"palette, no chunk", true, {}, {0, 0, 255}, {255, 0, 0}, -1, -1},
      {"grey, white clear", false, {1}, {0, 0, 0}, {255, 255, 255}, 255, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = OneBitPng(c.palette, c.trns);
    ASSERT_FALSE(file.empty());
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(DecodePng(file, b, p));
    EXPECT_EQ(b.GetPixelRGB(0, 1), c.c0);
    EXPECT_EQ(b.GetPixelRGB(1, 1), c.c1);
    EXPECT_EQ(b.HasAlphaChannel(), c.a0 >= 0);
    if (c.a0 >= 0) {
      EXPECT_EQ(b.GetAlphaPixel(0, 1), c.a0);
      EXPECT_EQ(b.GetAlphaPixel(7, 0), c.a1);
    }
  }
}

// A large picture is filtered and deflated in bands on every core, each
// band primed with the rows before it: the file reads back whole, with or
// without alpha and with each row filter, and is the same file on one
// thread or several.
TEST(PngFilter, LargePicturesInBands) {
  auto pic = MakePicture(700, 1200, 5);
  TIEBitmap alpha(700, 1200, ie8g);
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 700; ++x) alpha.GetScanline(y)[x] = static_cast<uint8_t>((x ^ y) & 255);
  const int keep = BandWorkerLimit;
  for (const auto& [withAlpha, filter] : {std::pair{false, 0}, {true, 1}, {false, 2}}) {
    SCOPED_TRACE(testing::Message() << (withAlpha ? "RGBA" : "RGB") << " filter " << filter);
    TIOParamsVals p;
    p.PngFilter = filter;
    p.PngCompression = 6;
    std::vector<uint8_t> files[2];
    for (int i = 0; i < 2; ++i) {
      BandWorkerLimit = i == 0 ? 1 : 3;
      files[i] = EncodePng(*pic, p, withAlpha ? &alpha : nullptr);
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(TypeAndDepth(files[0]), (std::pair<int, int>{withAlpha ? 6 : 2, 8}));
    EXPECT_EQ(InflatedImageData(files[0]).size(), 1200u * (1 + 700 * (withAlpha ? 4 : 3)));
    TIEBitmap back;
    TIOParamsVals q;
    ASSERT_TRUE(DecodePng(files[0], back, q));
    EXPECT_EQ(MaxDiff(*pic, back), 0);
    if (withAlpha) {
      ASSERT_TRUE(back.HasAlphaChannel());
      for (int y : {0, 499, 500, 1199})
        for (int x : {0, 1, 350, 699}) EXPECT_EQ(back.GetAlphaPixel(x, y), (x ^ y) & 255);
    }
  }
  BandWorkerLimit = keep;
}

// A few ordinary texts are kept whole, in file order, whatever their chunk
// (tEXt, zTXt, iTXt); however many a file holds, the reader keeps them while
// their total stays within kPngTextBytes, and marks the picture damaged,
// saying how many it left out, past it. The picture reads either way, and
// a save writes every text kept.
TEST(PngFilter, TextChunksAreKeptWithinATotal) {
  TIEBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(DecodePng(crafted::PngWithTexts(8, 6, 0, 0, true), b, p));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Title", "Quilt of the harbour"},
      {"Software", "Quiltor Pro 8"},
      {"Comment", "Made of 2,000 tiles, 50 x 45 cells."},
      {"Author", "Ana Quilter"}};
  ASSERT_EQ(p.PngTextKeys.Count(), static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p.PngTextKeys.Strings(static_cast<int>(i)), want[i].first);
    EXPECT_EQ(p.PngTextValues.Strings(static_cast<int>(i)), want[i].second);
  }
  // A text after the image data is the file's too, and comes last.
  const forged::Bytes ordinary = crafted::PngWithTexts(8, 6, 0, 0, true);
  forged::Bytes after;
  after.assign(ordinary.begin(), ordinary.end() - 12);
  forged::PngChunk(after, "tEXt", forged::Bytes().text("Printed").u8(0).text("2026"));
  forged::PngChunk(after, "IEND", {});
  ASSERT_TRUE(DecodePng(after, b, p));
  ASSERT_EQ(p.PngTextKeys.Count(), static_cast<int>(want.size()) + 1);
  EXPECT_EQ(p.PngTextValues.Strings(static_cast<int>(want.size())), "2026");
  EXPECT_FALSE(p.Damaged);
  // A text whose compressed data is broken, or that lacks its key's end,
  // is left out, and the picture says so; the others stay.
  forged::Bytes broken;
  broken.assign(ordinary.begin(), ordinary.end() - 12);
  forged::PngChunk(broken, "zTXt", forged::Bytes().text("Note").u8(0).u8(0).text("not zlib"));
  forged::PngChunk(broken, "tEXt", forged::Bytes().text("no end of its key"));
  forged::PngChunk(broken, "IEND", {});
  ASSERT_TRUE(DecodePng(broken, b, p));
  EXPECT_EQ(p.PngTextKeys.Count(), static_cast<int>(want.size()));
  EXPECT_EQ(b.Width(), 8);
  EXPECT_TRUE(p.Damaged);
  EXPECT_EQ(p.LeftOut, "2 of 6 texts left out: they are damaged");

  const struct {
    const char* name;
    int texts;
    size_t each;
    int kept;
  } cases[] = {
      {"300 texts of every kind", -300, 0, 300},
      {"340 texts of 1 KB", 340, 1 << 10, 340},
      {"20 texts of 200 KB", 20, 200 << 10, 20},
      // Each takes its key, its text and the room of its record.
      {"340 texts of 255 KB in 100 KB", 340, 255 << 10,
       static_cast<int>(kPngTextBytes / (64 + 7 + (255 << 10)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap many;
    TIOParamsVals q;
    ASSERT_TRUE(DecodePng(crafted::PngWithTexts(3, 2, c.texts, c.each, false), many, q));
    EXPECT_EQ(many.Width(), 3);
    const int total = std::abs(c.texts);
    EXPECT_EQ(q.PngTextKeys.Count(), c.kept);
    EXPECT_EQ(q.PngTextValues.Count(), q.PngTextKeys.Count());
    EXPECT_EQ(q.Damaged, c.kept < total);
    EXPECT_EQ(q.LeftOut.empty(), c.kept == total);
    if (c.kept < total) {
      EXPECT_EQ(q.LeftOut.rfind(std::to_string(total - c.kept) + " of " + std::to_string(total) +
                                    " texts left out",
                                0),
                0u);
    }
    if (c.kept != total || total > 300) continue;
    TIEBitmap back;
    TIOParamsVals r;
    ASSERT_TRUE(DecodePng(EncodePng(many, q), back, r));
    EXPECT_EQ(r.PngTextKeys.Count(), total);
    for (int i = 0; i < total; ++i) {
      EXPECT_EQ(r.PngTextKeys.Strings(i), q.PngTextKeys.Strings(i));
      EXPECT_EQ(r.PngTextValues.Strings(i), q.PngTextValues.Strings(i));
    }
  }
}

// PNGs with 300 texts of every kind that Pillow writes read whole: every
// text as Pillow reads it back, in file order, the picture not marked; a
// save keeps each.
TEST(PngFilter, TextsOfARealEncoderAreReadAsItReadsThem) {
  const std::string dir = MaterialDir("png-texts", "");
  QP_REQUIRE_MATERIAL(dir, "png-texts (made by python3-pil)");
  int files = 0;
  for (const std::string& path : ListFiles(dir, ".png")) {
    SCOPED_TRACE(path);
    ++files;
    std::ifstream list(path + ".texts");
    std::vector<std::pair<std::string, std::string>> want;
    for (std::string line; std::getline(list, line);) {
      const size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos);
      std::string text;
      for (size_t i = tab + 1; i + 1 < line.size(); i += 2)
        text += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
      want.emplace_back(line.substr(0, tab), text);
    }
    ASSERT_EQ(want.size(), 300u);
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(DecodePng(ReadFile(path), b, p));
    EXPECT_FALSE(p.Damaged);
    ASSERT_EQ(p.PngTextKeys.Count(), 300);
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(p.PngTextKeys.Strings(i), want[static_cast<size_t>(i)].first);
      EXPECT_EQ(p.PngTextValues.Strings(i), want[static_cast<size_t>(i)].second);
    }
    TIEBitmap back;
    TIOParamsVals q;
    ASSERT_TRUE(DecodePng(EncodePng(b, p), back, q));
    EXPECT_EQ(q.PngTextKeys.Count(), 300);
    EXPECT_EQ(q.PngTextValues.Strings(299), p.PngTextValues.Strings(299));
  }
  EXPECT_EQ(files, 2);
}

namespace {

// A text chunk of a file: its type, its key, for iTXt its compression flag,
// and its text as stored, inflated where compressed.
struct TTextChunk {
  std::string type, key;
  int flag = 0;
  std::string text;
  bool operator==(const TTextChunk&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TTextChunk& c) {
  return os << c.type << " " << c.key << " " << c.flag << " \"" << c.text << "\"";
}

std::string Inflated(const uint8_t* d, size_t n) {
  std::vector<uint8_t> out(1 << 20);
  uLongf size = out.size();
  if (uncompress(out.data(), &size, d, n) != Z_OK) return "(not zlib)";
  return std::string(out.begin(), out.begin() + static_cast<long>(size));
}

std::vector<TTextChunk> TextChunksOf(const std::vector<uint8_t>& f) {
  std::vector<TTextChunk> chunks;
  for (size_t i = 8; i + 12 <= f.size();) {
    const size_t n = size_t(f[i]) << 24 | size_t(f[i + 1]) << 16 | size_t(f[i + 2]) << 8 | f[i + 3];
    const std::string type(f.begin() + static_cast<long>(i) + 4,
                           f.begin() + static_cast<long>(i) + 8);
    const uint8_t* d = &f[i + 8];
    i += 12 + n;
    if (type != "tEXt" && type != "zTXt" && type != "iTXt") continue;
    TTextChunk c;
    c.type = type;
    c.key = reinterpret_cast<const char*>(d);
    size_t at = c.key.size() + 1;
    if (type == "tEXt") {
      c.text.assign(reinterpret_cast<const char*>(d) + at, n - at);
    } else if (type == "zTXt") {
      c.text = Inflated(d + at + 1, n - at - 1);
    } else {
      c.flag = d[at];
      at += 2;
      at += std::strlen(reinterpret_cast<const char*>(d) + at) + 1;  // language
      at += std::strlen(reinterpret_cast<const char*>(d) + at) + 1;  // translated key
      c.text = c.flag ? Inflated(d + at, n - at)
                      : std::string(reinterpret_cast<const char*>(d) + at, n - at);
    }
    chunks.push_back(c);
  }
  return chunks;
}

}  // namespace

// Texts are UTF-8 here and keys and tEXt or zTXt texts Latin-1 in a file:
// a text a program adds goes into tEXt when Latin-1 holds it, else into
// iTXt; a text read goes back into the kind of chunk it came from, unless
// it was changed to one Latin-1 cannot hold. Each reads back as it was.
TEST(PngFilter, TextsGoBackIntoTheirOwnKindOfChunk) {
  auto pic = MakePicture(5, 4);
  TIOParamsVals p;
  const std::vector<std::pair<std::string, std::string>> added = {
      {"Title", "Tiles"},
      {"Autor", "J\u00fcrgen M\u00fcller"},
      {"Kommentar", "\u65e5\u672c\u306e\u5e03"},
      {"Schl\u00fcssel", "\u00fc and \u65e5\u672c"}};
  for (const auto& [key, text] : added) {
    p.PngTextKeys.Add(key);
    p.PngTextValues.Add(text);
  }
  const std::vector<uint8_t> file = EncodePng(*pic, p);
  const std::vector<TTextChunk> written = {{"tEXt", "Title", 0, "Tiles"},
                                           {"tEXt", "Autor", 0, "J\xfcrgen M\xfcller"},
                                           {"iTXt", "Kommentar", 0, "\u65e5\u672c\u306e\u5e03"},
                                           {"iTXt", "Schl\xfcssel", 0, "\u00fc and \u65e5\u672c"}};
  EXPECT_EQ(TextChunksOf(file), written);
  TIEBitmap back;
  TIOParamsVals q;
  ASSERT_TRUE(DecodePng(file, back, q));
  ASSERT_EQ(q.PngTextKeys.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q.PngTextKeys.Strings(i), added[static_cast<size_t>(i)].first);
    EXPECT_EQ(q.PngTextValues.Strings(i), added[static_cast<size_t>(i)].second);
  }

  // Every kind read, an iTXt text that Latin-1 could hold among them.
  forged::Bytes kinds = crafted::PngWithTexts(3, 2, 0, 0, false);
  kinds.resize(kinds.size() - 12);
  const auto zlib = [](forged::Bytes head, const std::string& text) {
    const forged::Bytes z = crafted::Zlib(forged::Bytes().text(text));
    head.insert(head.end(), z.begin(), z.end());
    return head;
  };
  forged::PngChunk(kinds, "tEXt", forged::Bytes().text("Caf\xe9").u8(0).text("cr\xe8me"));
  forged::PngChunk(kinds, "zTXt", zlib(forged::Bytes().text("Note").u8(0).u8(0), "br\xfbl\xe9"));
  forged::PngChunk(kinds, "iTXt",
                   forged::Bytes().text("Plain").u8(0).u8(0).u8(0).u8(0).u8(0).text("ASCII"));
  forged::PngChunk(kinds, "iTXt",
                   zlib(forged::Bytes().text("Packed").u8(0).u8(1).u8(0).text("ja").u8(0).u8(0),
                        "\u65e5\u672c"));
  forged::PngChunk(kinds, "IEND", {});
  const std::vector<std::pair<std::string, std::string>> read = {{"Caf\u00e9", "cr\u00e8me"},
                                                                 {"Note", "br\u00fbl\u00e9"},
                                                                 {"Plain", "ASCII"},
                                                                 {"Packed", "\u65e5\u672c"}};
  TIEBitmap b;
  TIOParamsVals r;
  ASSERT_TRUE(DecodePng(kinds, b, r));
  ASSERT_EQ(r.PngTextKeys.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.PngTextKeys.Strings(i), read[static_cast<size_t>(i)].first);
    EXPECT_EQ(r.PngTextValues.Strings(i), read[static_cast<size_t>(i)].second);
  }
  const std::vector<TTextChunk> kept = {{"tEXt", "Caf\xe9", 0, "cr\xe8me"},
                                        {"zTXt", "Note", 0, "br\xfbl\xe9"},
                                        {"iTXt", "Plain", 0, "ASCII"},
                                        {"iTXt", "Packed", 1, "\u65e5\u672c"}};
  const std::vector<uint8_t> resaved = EncodePng(b, r);
  EXPECT_EQ(TextChunksOf(resaved), kept);
  TIOParamsVals again;
  ASSERT_TRUE(DecodePng(resaved, b, again));
  ASSERT_EQ(again.PngTextKeys.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(again.PngTextKeys.Strings(i), r.PngTextKeys.Strings(i));
    EXPECT_EQ(again.PngTextValues.Strings(i), r.PngTextValues.Strings(i));
  }

  // Texts read from tEXt and zTXt changed to what Latin-1 cannot hold.
  r.PngTextValues.SetStrings(0, "\u65e5");
  r.PngTextValues.SetStrings(1, "\u672c");
  const std::vector<TTextChunk> changed = {
      {"iTXt", "Caf\xe9", 0, "\u65e5"}, {"iTXt", "Note", 1, "\u672c"}, kept[2], kept[3]};
  EXPECT_EQ(TextChunksOf(EncodePng(b, r)), changed);

  // A key Latin-1 cannot hold has no chunk to go into.
  TIOParamsVals bad;
  bad.PngTextKeys.Add("\u65e5\u672c");
  bad.PngTextValues.Add("text");
  try {
    EncodePng(*pic, bad);
    ADD_FAILURE() << "written";
  } catch (const platform::EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.what()).find("\u65e5\u672c"), std::string::npos) << e.what();
  }
}

#include "imaging/formats/bmpfilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "FormatsTestUtil.h"
#include "imaging/formats/pngfilt.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

std::vector<uint8_t> EncodeBmp(TIEBitmap& b, TIOParamsVals& p, bool alpha = false) {
  return Written([&](platform::TMemoryStream& s, TIEProgressRecord& rec) {
    WriteBmpStream(s, &b, p, rec, alpha);
  });
}

bool DecodeBmp(const std::vector<uint8_t>& file, TIEBitmap& b, TIOParamsVals& p,
               bool ignoreAlpha = false) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  ReadBmpStream(s, &b, 0, p, pr.rec, false, ignoreAlpha);
  return !pr.aborted;
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A picture of N colours in blocks, so that palettes hold it exactly.
std::unique_ptr<TIEBitmap> FewColours(int w, int h, int n) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int i = ((x / 3) + (y / 2) * 5) % n;
      b->SetPixel24(x, y,
                    TRGB{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 13),
                         static_cast<uint8_t>(i * 91)});
    }
  return b;
}

}  // namespace

TEST(BmpFilter, EveryDepthVersionAndCompressionRoundTrips) {
  struct Case {
    int bits, samples, version, compression, colours;
  } cases[] = {{1, 1, 1, 0, 2},   {4, 1, 1, 0, 16}, {4, 1, 1, 1, 16}, {8, 1, 1, 0, 200},
               {8, 1, 1, 1, 200}, {8, 1, 2, 1, 50}, {4, 1, 3, 1, 9},  {8, 3, 1, 0, 0},
               {8, 3, 2, 0, 0},   {8, 3, 3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << " bits, version " << c.version << ", rle " << c.compression);
    auto pic = c.colours ? FewColours(37, 23, c.colours) : MakePicture(37, 23);
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    p.BmpVersion = c.version;
    p.BmpCompression = c.compression;
    p.DpiX = 96;
    p.DpiY = 72;
    auto file = EncodeBmp(*pic, p);
    TIEBitmap back;
    TIOParamsVals q;
    ASSERT_TRUE(DecodeBmp(file, back, q));
    if (c.bits == 1) {
      // A two-colour table stays in the record; set bits are the lighter.
      ASSERT_EQ(q.ColorMapCount(), 2);
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
          ASSERT_EQ(pic->GetPixel24(x, y), q.ColorMap[back.GetPixelRGB(x, y).r ? 1 : 0]);
    } else {
      EXPECT_EQ(MaxDiff(*pic, back), 0);
    }
    EXPECT_EQ(q.BmpVersion, c.version);
    // OS/2 files carry no compression and no resolution.
    EXPECT_EQ(q.BmpCompression, c.version == 2 ? 0 : c.compression);
    if (c.version != 2) {
      EXPECT_EQ(q.DpiX, 96);
      EXPECT_EQ(q.DpiY, 72);
      uint32_t ppm = file[14 + 24] | file[14 + 25] << 8;
      EXPECT_EQ(ppm, 3780u);
    }
  }
}

TEST(BmpFilter, AlphaAndTopDownRows) {
  auto pic = MakePicture(9, 7);
  TIEBitmap* a = pic->GetAlphaChannel();
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x * 20 + y);
  a->SetFull(false);
  TIOParamsVals p;
  auto file = EncodeBmp(*pic, p, true);
  TIEBitmap back;
  TIOParamsVals q;
  ASSERT_TRUE(DecodeBmp(file, back, q));
  ASSERT_TRUE(back.HasAlphaChannel());
  EXPECT_EQ(back.GetAlphaPixel(3, 2), 62);
  EXPECT_EQ(MaxDiff(*pic, back), 0);

  // The same rows stored top-down with a negative height.
  auto flipped = file;
  const uint32_t off = file[10] | file[11] << 8;
  const int rowLen = 9 * 4;
  for (int y = 0; y < 7; ++y)
    std::memcpy(flipped.data() + off + y * rowLen, file.data() + off + (6 - y) * rowLen, rowLen);
  Put32(flipped, 14 + 8, static_cast<uint32_t>(-7));
  TIEBitmap down;
  TIOParamsVals r;
  ASSERT_TRUE(DecodeBmp(flipped, down, r));
  EXPECT_EQ(MaxDiff(*pic, down), 0);
  EXPECT_EQ(down.GetAlphaPixel(3, 2), 62);

  // Without SaveAlpha every fourth byte is 255 and no channel comes back;
  // all-zero fourth bytes give no channel either.
  auto opaque = EncodeBmp(*pic, p, false);
  EXPECT_EQ(opaque[off + 3], 255);
  TIEBitmap o;
  ASSERT_TRUE(DecodeBmp(opaque, o, q));
  EXPECT_FALSE(o.HasAlphaChannel());
  for (int i = off + 3; i < static_cast<int>(opaque.size()); i += 4) opaque[i] = 0;
  TIEBitmap z;
  ASSERT_TRUE(DecodeBmp(opaque, z, q));
  EXPECT_FALSE(z.HasAlphaChannel());
}

TEST(BmpFilter, OneBitPalettesAndTwoColourSaves) {
  auto two = FewColours(20, 10, 2);
  TIOParamsVals p;
  p.BitsPerSample = 1;
  p.SamplesPerPixel = 1;
  auto file = EncodeBmp(*two, p);
  ASSERT_EQ(p.ColorMapCount(), 2);
  // Darker colour first.
  auto luma = [](TRGB c) { return c.r * 77 + c.g * 150 + c.b * 29; };
  EXPECT_LE(luma(p.ColorMap[0]), luma(p.ColorMap[1]));
  // Its table holds the two colours, so it reads back in them.
  TIEBitmap back;
  TIOParamsVals q;
  ASSERT_TRUE(DecodeBmp(file, back, q));
  EXPECT_EQ(back.PixelFormat(), ie24RGB);
  EXPECT_EQ(MaxDiff(back, *two), 0);

  // A white, black table turns the bits round so that set bits are white.
  TIEBitmap mono(16, 2, ie1g);
  std::memset(mono.GetScanline(0), 0xF0, 4);
  std::memset(mono.GetScanline(1), 0x0F, 4);
  auto m = EncodeBmp(mono, p);
  TIEBitmap plain;
  ASSERT_TRUE(DecodeBmp(m, plain, q));
  EXPECT_EQ(plain.GetScanline(0)[0], 0xF0);
  const uint32_t off = m[10] | m[11] << 8;
  const size_t table = off - 8;
  for (int i = 0; i < 3; ++i) {
    m[table + i] = 255;
    m[table + 4 + i] = 0;
  }
  TIEBitmap inverted;
  ASSERT_TRUE(DecodeBmp(m, inverted, q));
  EXPECT_EQ(inverted.GetScanline(0)[0], 0x0F);

  // Three colours at one bit: a black, white conversion.
  auto three = FewColours(20, 10, 3);
  EncodeBmp(*three, p);
  EXPECT_EQ(p.ColorMap[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(p.ColorMap[1], (TRGB{255, 255, 255}));
}

TEST(BmpFilter, HeaderVariantsAndBitFields) {
  // A 5-6-5 bit-field file with a 124-byte header (the masks inside it),
  // hand-made.
  const int w = 3, h = 2, rowLen = 8;
  std::vector<uint8_t> f(14 + 124 + rowLen * h, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  Put32(f, 10, 14 + 124);
  Put32(f, 14, 124);
  Put32(f, 18, w);
  Put32(f, 22, h);
  f[26] = 1;
  f[28] = 16;
  Put32(f, 30, 3);
  Put32(f, 14 + 24, 2835);
  Put32(f, 14 + 40, 0xF800);
  Put32(f, 14 + 44, 0x07E0);
  Put32(f, 14 + 48, 0x001F);
  const size_t px = 14 + 124;
  // Bottom row: pure red, pure green, pure blue.
  const uint16_t v[3] = {0xF800, 0x07E0, 0x001F};
  for (int x = 0; x < 3; ++x) {
    f[px + x * 2] = static_cast<uint8_t>(v[x]);
    f[px + x * 2 + 1] = static_cast<uint8_t>(v[x] >> 8);
  }
  TIEBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(DecodeBmp(f, b, p));
  EXPECT_EQ(p.BmpVersion, 0);
  EXPECT_EQ(p.DpiX, 72);
  EXPECT_EQ(b.GetPixel24(0, 1), (TRGB{0, 0, 255}));
  EXPECT_EQ(b.GetPixel24(1, 1), (TRGB{0, 255, 0}));
  EXPECT_EQ(b.GetPixel24(2, 1), (TRGB{255, 0, 0}));

  // Masks with bits nowhere near each other, or none at all, read safely.
  Put32(f, 14 + 40, 0x8001);
  Put32(f, 14 + 44, 0);
  Put32(f, 14 + 48, 0xFFFF);
  TIEBitmap odd;
  EXPECT_TRUE(DecodeBmp(f, odd, p));
}

// A 2 x 2 32-bit file, hand-made: Header bytes of info header (masks inside
// it from 52 on, else after it), the compression, the masks (R, G, B and,
// when four, A) and the pixels in rows from the top, as 32-bit words.
std::vector<uint8_t> Bmp32(int header, uint32_t compression, const std::vector<uint32_t>& masks,
                           const uint32_t (&pixels)[4]) {
  const size_t after = header == 40 && compression != 0 ? masks.size() * 4 : 0;
  const size_t off = 14 + header + after;
  std::vector<uint8_t> f(off + 16, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  Put32(f, 10, static_cast<uint32_t>(off));
  Put32(f, 14, header);
  Put32(f, 18, 2);
  Put32(f, 22, 2);
  f[26] = 1;
  f[28] = 32;
  Put32(f, 30, compression);
  for (size_t i = 0; i < masks.size() && (header >= 52 || after); ++i)
    Put32(f, 14 + 40 + i * 4, masks[i]);
  for (int i = 0; i < 4; ++i) Put32(f, off + (i < 2 ? 8 : 0) + (i % 2) * 4, pixels[i]);
  return f;
}

// The byte V placed under an 8-bit mask.
uint32_t Under(uint32_t mask, uint8_t v) {
  int shift = 0;
  while (mask && !((mask >> shift) & 1)) ++shift;
  return mask ? uint32_t(v) << shift : 0;
}

TEST(BmpFilter, ThirtyTwoBitChannelsFollowTheirMasks) {
  const TRGB colours[4] = {{10, 20, 30}, {200, 150, 100}, {0, 255, 7}, {90, 0, 240}};
  const uint8_t alphas[4] = {255, 0, 128, 33};
  const struct {
    const char* name;
    int header;
    uint32_t compression;
    std::vector<uint32_t> masks;
    bool alpha;
  } cases[] = {
      {"red in the low byte, 40-byte header", 40, 3, {0xFF, 0xFF00, 0xFF0000}, true},
      {"blue in the top byte, nothing left for alpha",
       40,
       3,
       {0xFF00, 0xFF0000, 0xFF000000},
       false},
      {"alpha bit fields, alpha in the low byte",
       40,
       6,
       {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
       true},
      {"v4 header, alpha in the second byte", 108, 3, {0xFF, 0xFF0000, 0xFF000000, 0xFF00}, true},
      {"v5 header, usual masks", 124, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true},
      {"v5 header, no alpha mask", 124, 3, {0xFF0000, 0xFF00, 0xFF, 0}, false},
      {"52-byte header, three masks", 52, 3, {0xFF00, 0xFF, 0xFF0000}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t px[4];
    for (int i = 0; i < 4; ++i) {
      px[i] = Under(c.masks[0], colours[i].r) | Under(c.masks[1], colours[i].g) |
              Under(c.masks[2], colours[i].b);
      // Alpha goes under the declared mask, else into the top byte, which is
      // read only when no alpha mask is declared and no colour uses it.
      const uint32_t am = c.masks.size() == 4 && c.masks[3] ? c.masks[3] : 0xFF000000u;
      if (!((c.masks[0] | c.masks[1] | c.masks[2]) & am)) px[i] |= Under(am, alphas[i]);
    }
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(DecodeBmp(Bmp32(c.header, c.compression, c.masks, px), b, p));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.GetPixel24(i % 2, i / 2), colours[i]) << i;
    ASSERT_EQ(b.HasAlphaChannel(), c.alpha);
    for (int i = 0; c.alpha && i < 4; ++i) EXPECT_EQ(b.GetAlphaPixel(i % 2, i / 2), alphas[i]);
  }

  // The usual masks declared read exactly as the same words without masks.
  const uint32_t words[4] = {0x800A141E, 0x00C89664, 0xFF00FF07, 0x215A00F0};
  TIEBitmap plain, masked;
  TIOParamsVals p;
  ASSERT_TRUE(DecodeBmp(Bmp32(40, 0, {}, words), plain, p));
  ASSERT_TRUE(DecodeBmp(Bmp32(40, 3, {0xFF0000, 0xFF00, 0xFF}, words), masked, p));
  EXPECT_EQ(MaxDiff(plain, masked), 0);
  EXPECT_EQ(plain.GetPixel24(0, 0), (TRGB{0x1E, 0x14, 0x0A}));
  ASSERT_TRUE(plain.HasAlphaChannel() && masked.HasAlphaChannel());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(plain.GetAlphaPixel(i % 2, i / 2), words[i] >> 24);
    EXPECT_EQ(masked.GetAlphaPixel(i % 2, i / 2), words[i] >> 24);
  }
}

TEST(BmpFilter, ForgedAndBrokenFilesAreRefusedOrReadSafely) {
  auto pic = FewColours(30, 20, 200);
  TIOParamsVals p;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 8;
  auto good = EncodeBmp(*pic, p);
  p.BmpCompression = 1;
  auto rle = EncodeBmp(*pic, p);

  auto negWidth = good;
  Put32(negWidth, 18, static_cast<uint32_t>(-30));
  auto huge = good;
  Put32(huge, 18, 60000);
  Put32(huge, 22, 60000);
  auto truncated = std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> notBmp = {'B', 'X', 0, 0};
  for (auto* f : {&negWidth, &huge, &truncated, &notBmp}) {
    TIEBitmap b;
    TIOParamsVals q;
    EXPECT_FALSE(DecodeBmp(*f, b, q));
  }

  // RLE codes running past rows and data, deltas past the end, and a table
  // of two colours used by indexes up to 199: nothing is read or written
  // out of bounds (the sanitizers watch), and unknown indexes read black.
  auto bad = rle;
  const uint32_t off = bad[10] | bad[11] << 8;
  bad[46] = 2;  // colours used: 2
  for (size_t i = off; i + 1 < bad.size(); i += 2) {
    bad[i] = 255;
    bad[i + 1] = 150;
  }
  bad[off + 6] = 0;
  bad[off + 7] = 2;
  TIEBitmap b;
  TIOParamsVals q;
  DecodeBmp(bad, b, q);
  EXPECT_EQ(b.GetPixel24(0, 19), (TRGB{0, 0, 0}));
  for (size_t cut = off; cut < rle.size(); cut += 7) {
    std::vector<uint8_t> c(rle.begin(), rle.begin() + cut);
    TIEBitmap cb;
    TIOParamsVals cq;
    DecodeBmp(c, cb, cq);
  }

  // Enough deltas to the right to carry a column past INT_MAX, then a pixel:
  // the column must stop at the width, not wrap to a negative one.
  // The 33 MB of deltas are copied from the first in doubling runs: pushed
  // one by one, the tests' unoptimised code took seconds over them.
  std::vector<uint8_t> far(rle.begin(), rle.begin() + off);
  const size_t deltas = (size_t(1) << 31) / 255 + 2, runBytes = deltas * 4;
  far.resize(off + runBytes + 4);
  uint8_t* run = far.data() + off;
  const uint8_t delta[4] = {0, 2, 255, 0}, pixel[4] = {1, 7, 0, 1};
  std::memcpy(run, delta, 4);
  for (size_t done = 4; done < runBytes; done *= 2)
    std::memcpy(run + done, run, std::min(done, runBytes - done));
  std::memcpy(run + runBytes, pixel, 4);
  Put32(far, 2, static_cast<uint32_t>(far.size()));
  Put32(far, 34, static_cast<uint32_t>(far.size() - off));
  TIEBitmap fb;
  TIOParamsVals fq;
  DecodeBmp(far, fb, fq);
  EXPECT_EQ(fb.Width(), 30);
}

namespace {

// A BMP with a 40-byte header, written here byte by byte: the table entries
// (B, G, R, 0 each) and the pixel rows as given, bottom row first.
std::vector<uint8_t> HandMadeBmp(int w, int h, int bits, uint32_t compression,
                                 const std::vector<uint8_t>& table,
                                 const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> f(54, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 10, static_cast<uint32_t>(54 + table.size()));
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<uint32_t>(w));
  Put32(f, 22, static_cast<uint32_t>(h));
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bits);
  Put32(f, 30, compression);
  Put32(f, 46, static_cast<uint32_t>(table.size() / 4));
  f.insert(f.end(), table.begin(), table.end());
  f.insert(f.end(), rows.begin(), rows.end());
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  return f;
}

}  // namespace

// Files of other programs that this reader once got wrong.
TEST(BmpFilter, PalettesNarrowChannelsAndUndecodableFiles) {
  // A 1-bit file whose two colours are red and blue.
  const std::vector<uint8_t> redBlue = {0, 0, 255, 0, 255, 0, 0, 0};
  auto one = HandMadeBmp(3, 1, 1, 0, redBlue, {0x40, 0, 0, 0});
  for (bool native : {false, true}) {
    TIEBitmap b;
    TIOParamsVals q;
    q.NativePixelFormat = native;
    ASSERT_TRUE(DecodeBmp(one, b, q));
    EXPECT_EQ(b.PixelFormat(), native ? ie8p : ie24RGB);
    EXPECT_EQ(b.GetPixelRGB(0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(b.GetPixelRGB(1, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(b.GetPixelRGB(2, 0), (TRGB{0, 0, 255}));
  }
  // 5-5-5 white, a mid value and black: narrow channels span 0..255.
  auto sixteen = HandMadeBmp(3, 1, 16, 0, {}, {0xFF, 0x7F, 0x10, 0x42, 0, 0, 0, 0});
  TIEBitmap b16;
  TIOParamsVals q16;
  ASSERT_TRUE(DecodeBmp(sixteen, b16, q16));
  EXPECT_EQ(b16.GetPixel24(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(b16.GetPixel24(1, 0), (TRGB{132, 132, 132}));  // 16 of 31
  EXPECT_EQ(b16.GetPixel24(2, 0), (TRGB{0, 0, 0}));

  // No picture comes of these: the load fails instead of giving 0 x 0.
  const std::vector<uint8_t> grey4 = {0,   0,   0,   0, 85,  85,  85,  0,
                                      170, 170, 170, 0, 255, 255, 255, 0};
  const struct {
    const char* name;
    std::vector<uint8_t> file;
  } refused[] = {
      {"2-bit palette", HandMadeBmp(4, 1, 2, 0, grey4, {0x1B, 0, 0, 0})},
      {"3 bits", HandMadeBmp(4, 1, 3, 0, {}, {0, 0, 0, 0})},
      {"JPEG inside", HandMadeBmp(4, 1, 24, 4, {}, {0xFF, 0xD8, 0xFF, 0xE0})},
      {"PNG inside", HandMadeBmp(4, 1, 24, 5, {}, {137, 80, 78, 71})},
      {"RLE8 on 24 bits", HandMadeBmp(4, 1, 24, 1, {}, std::vector<uint8_t>(12, 0))},
      {"no columns", HandMadeBmp(0, 1, 24, 0, {}, {0, 0, 0, 0})},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    TIOParamsVals q;
    EXPECT_FALSE(DecodeBmp(c.file, b, q));
  }
}

// Every BMP of the material decodes equal to its PNG twin.
TEST(BmpFilter, MaterialMatchesPngTwins) {
  const std::string dir =
      MaterialDir("golang-golang-x-image-dev", "usr/share/gocode/src/golang.org/x/image/testdata");
  QP_REQUIRE_MATERIAL(dir, "golang-golang-x-image-dev");
  int n = 0;
  for (const auto& path : ListFiles(dir, ".bmp")) {
    std::string twin = path.substr(0, path.size() - 4) + ".png";
    // The v5 file shares its twin with the plain one.
    const auto v5 = twin.find("-v5");
    if (v5 != std::string::npos) twin.erase(v5, 3);
    auto twinBytes = ReadFile(twin);
    if (twinBytes.empty()) continue;
    SCOPED_TRACE(path);
    TIEBitmap b, ref;
    TIOParamsVals p, rp;
    ASSERT_TRUE(DecodeBmp(ReadFile(path), b, p));
    TMemoryStream s = StreamOf(twinBytes);
    Progress pr;
    ReadPngStream(s, &ref, rp, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(MaxDiff(b, ref), 0);
    ++n;
  }
  EXPECT_GE(n, 3);
  const std::string sdl =
      MaterialDir("libsdl2-image-tests", "usr/libexec/installed-tests/SDL2_image");
  QP_REQUIRE_MATERIAL(sdl, "libsdl2-image-tests");
  for (const char* name : {"sample.bmp", "palette.bmp", "svg.bmp", "svg64.bmp", "svg-class.bmp"}) {
    SCOPED_TRACE(name);
    TIEBitmap b;
    TIOParamsVals p;
    EXPECT_TRUE(DecodeBmp(ReadFile(sdl + "/" + name), b, p));
    EXPECT_GT(b.Width(), 0);
  }
  TIEBitmap bmp, png;
  TIOParamsVals p, rp;
  ASSERT_TRUE(DecodeBmp(ReadFile(sdl + "/sample.bmp"), bmp, p));
  TMemoryStream s = StreamOf(ReadFile(sdl + "/sample.png"));
  Progress pr;
  ReadPngStream(s, &png, rp, pr.rec, false);
  EXPECT_EQ(MaxDiff(bmp, png), 0);
}

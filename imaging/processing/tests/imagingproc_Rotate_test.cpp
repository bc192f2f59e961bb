// Rotation by any angle and the component's Rotate.
#include "imaging/processing/imagingproc_Rotate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/core/ieutils_BitRows.h"
#include "imaging/processing/imagingproc_Dib.h"
#include "imaging/processing/imagingproc_p.h"
#include "imaging/processing/tests/ProcTestUtil.h"
#include "platform/System.h"

namespace imaging {
namespace {

using test::FilledBitmap;
using test::NoiseBitmap;
using test::PixelBytes;

// The smooth grey picture of the recorded fixtures below, as ie24RGB.
std::unique_ptr<TIEBitmap> Quadratic() {
  auto b = std::make_unique<TIEBitmap>(30, 20, ie24RGB);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      // The values run from 30 to 30 + 3216 / 16 = 231, so the cast never wraps. The formula
      // treats x and y differently, so a picture turned the wrong way or mirrored cannot match the
      // fixtures.
      const uint8_t v = static_cast<uint8_t>(30 + (x * x + 2 * y * y + 3 * x * y) / 16);
      b->SetPixel24(x, y, TRGB{v, v, v});
    }
  return b;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Writing i + 1 < size and not i < size - 1 matters for an empty string, where the unsigned
  // subtraction would wrap. A single digit left at the end is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The picture above turned 7 degrees counter-clockwise by ImageMagick 6.9
// onto a black background, with `-virtual-pixel background -filter point
// -interpolate bilinear|catrom -define distort:viewport=32x24-1-2 -distort
// SRT -7`: the same 32 x 24 grid and centre as ours, sampled directly.
const char* const kMagickBilinear =
    "00000000000000000000000000000000000000000000000008111a2530290000000000000000000000000000000000"
    "00"
    "060c131a222b343f43464a4e52460000000000000000000105090e13191e252c2e313336393c3f43464a4f53575600"
    "00"
    "05080c1014181d2122232426282a2c2f313336393d3f44474b4f53585c6107001e1e1e1e1f1f2022232426282a2c2f"
    "31"
    "34363a3d4144474c5054595d626714001b1e1e1f202022232526282a2c2f3234373a3d4145484c5055595d62686c23"
    "00"
    "171e1f202122232527292b2d2f3234373b3e4145494d5155595e63686e733300141f202122242527292b2d2f323538"
    "3b"
    "3f4246494d51565a5f64696e7379450011202122232527292b2d303335383b3f42464a4e52565b60646a6f747a805a"
    "00"
    "0d2122242527292b2e303336393c3f42464a4e53575c60656a70757b808670000a22242627292c2e303336393c4043"
    "47"
    "4b4f53575c61666b70757b81878d8800062426282a2c2e313336393d4044474b4f54585c61666b71767c81888e949a"
    "08"
    "0226272a2c2e313337393d4044484b5054585d62666c71767c82888e959ba21c0025292c2e3134373a3d4044484c50"
    "54"
    "595e62676c72777d82898f959ca3aa3300222c2e3134373a3d4144484c5155595e63686d73787d848a90969da3aab2"
    "4c"
    "001f2f3134373a3d4145494c51555a5e63686e73797e848a90979ea4abb2ba67001b3234373a3d4145494d51555a5f"
    "64"
    "686e74797f858b91979ea5acb3bac284001634383b3e4245494d51565a5f64696e747a80868c92989fa6adb4bbc3cb"
    "a4"
    "0011383b3e4246494d51565b60646a6f757a80868c92999fa6adb4bcc4cbd3c6000b3b3f42464a4e52575b60656a70"
    "75"
    "7b81878c939aa0a7aeb6bdc4ccd4dce400043f42464a4e52575b60656b70767b81878d939aa1a8afb6ab9985705941"
    "28"
    "00003f464a4e53575c61666b70767b82887d706152412f1b060000000000000000003a4a4e53575c60584f453a2d20"
    "12"
    "020000000000000000000000000000000000262e271e150b0000000000000000000000000000000000000000000000"
    "00";
const char* const kMagickCatrom =
    "000000000000000000000000000000000000000000000000050d1824342f0000000000000000000000000000000000"
    "00"
    "040a111a242d373f454b4f52574d0000000000000000000003080d131a20272c303436393b3d4043464a4f53585800"
    "00"
    "04070b1015191e2124252728292b2c2f313336393d3f44474b4f53585c6404002020202020202022232426282a2c2f"
    "31"
    "34363a3d4144474c5054595c626e0f001c1e1e1f202022232526282a2c2f3234373a3d4145484c5055595d6268751e"
    "00"
    "191e1f202122232527282b2c2f3234373b3e4145494d5155595e63686e7b310015201f2122242527292b2d2f323538"
    "3b"
    "3f4246494d51565a5f64696e7380470011222122232527292b2d303335383b3f42464a4e52565b6064696f747a845f"
    "00"
    "0d2322242527292b2e303336393b3f42464a4e53575c60656a70757b808977000825242627292c2e303336393c4043"
    "47"
    "4b4f53575c60666b70757b81878e8c00042625282a2c2e313336393d4043474b4f54575c61666b71767c81888d949e"
    "04"
    "012727292c2e313337393d4044484b5054585d62666c72767c82888e959bab150026292c2e313437393d4044484c50"
    "54"
    "595e62676c72777d82898f959ca3b72c00242d2e3134373a3d4144484c5154595d63686d73787d848a90969da3aabf"
    "49"
    "0020303134373a3d4145494c51555a5e63686d73797e848a90969da4abb2c569001b3434373a3d4145494d51555a5f"
    "64"
    "686e74797f858b91979ea5acb3baca8c001538373b3e4245494d51565a5f64696e747a80868b92989fa6adb4bbc2cf"
    "af"
    "000e3b3b3e4245494e51565b60646a6f757a80868c92989fa6adb4bbc3cbd4cd00083f3f42464a4e52575b60656a70"
    "75"
    "7b81878c939aa0a6aeb6c1ccd9e4edf600024142464a4e52575b60656a70767b8188919aa4adb5b9b8b2a38d735638"
    "1f"
    "000040464a4e53575c626870787f858888837867533e2713030000000000000000003f4f545a5e60605d54493b2a1a"
    "0c"
    "0100000000000000000000000000000000002b32271c11070000000000000000000000000000000000000000000000"
    "00";

TEST(RotateAntialiased, SevenDegreesMatchesImageMagickOnTheSameGrid) {
  // Ours truncates where ImageMagick rounds. Its Catmull-Rom cubic is the
  // same as ours (cubic convolution, a = -1) on smooth areas but overshoots
  // less at the edge against the background, so the bicubic comparison
  // holds where all sixteen taps lie inside the picture.
  const struct {
    int mode;
    const char* magick;
    int tolerance;
    bool insideOnly;
  } cases[] = {{1, kMagickBilinear, 1, false}, {2, kMagickCatrom, 3, true}};
  const double a = 7 * std::numbers::pi / 180;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto b = Quadratic();
    // The positive angle turns counter-clockwise, in place. The new size is the rounded bounding
    // box: 30 cos 7 + 20 sin 7 = 32.2 gives 32, and 20 cos 7 + 30 sin 7 = 23.5 gives 24.
    RotateAntialiased24(b.get(), 0, c.mode, nullptr, nullptr, 7);
    ASSERT_EQ(b->Width(), 32);
    ASSERT_EQ(b->Height(), 24);
    const std::vector<uint8_t> expected = FromHex(c.magick);
    int compared = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        // Maps a destination pixel back into the source by turning it about the centres. These are
        // (size - 1) / 2: 15.5 and 11.5 for the 32 x 24 result, 14.5 and 9.5 for the 30 x 20
        // picture.
        const double sx = (x - 15.5) * std::cos(a) - (y - 11.5) * std::sin(a) + 14.5;
        const double sy = (x - 15.5) * std::sin(a) + (y - 11.5) * std::cos(a) + 9.5;
        // The cubic reads from one pixel before the whole part of the position to two after it.
        // From 1 up, the first tap is at least 0; below 27 the last one is at most 28, inside the
        // 30 columns.
        if (c.insideOnly && (sx < 1 || sy < 1 || sx >= 27 || sy >= 17)) continue;
        const TRGB p = b->GetPixel24(x, y);
        ASSERT_EQ(p.r, p.b);
        ASSERT_NEAR(p.r, expected[y * 32 + x], c.tolerance) << x << "," << y;
        ++compared;
      }
    // Guards against a filter above that skips nearly everything. The inner area is 26 x 16, so
    // roughly 416 of the 768 pixels should be compared.
    EXPECT_GT(compared, 300);
  }
}

TEST(RotateAntialiased, BicubicOvershootIsCutNotMirrored) {
  // Taps 0, 0, 0, 255 at fraction 0.5 sum to -0.125 * 255: black, not 31.
  const uint8_t row[4] = {0, 0, 0, 255};
  const uint8_t* rows[4] = {row, row, row, row};
  const uint8_t black = 0;
  // Four equal rows make the vertical pass neutral, which leaves the horizontal weights as the one
  // thing tested.
  const TRotateSource s{rows, 4, 4, 1, &black};
  // The start value differs from both expected results, so a sampler that writes nothing is
  // noticed.
  uint8_t v = 99;
  SampleBicubic(s, 1.5, 1.0, &v);
  EXPECT_EQ(v, 0);
  // Beside it the weight 0.625 of 255 (the tap beyond the edge is black).
  SampleBicubic(s, 2.5, 1.0, &v);
  // Pixel 3 is at distance 0.5 and weighs 0.625: 159.375, cut to 159.
  EXPECT_EQ(v, 159);
}

TEST(RotateAntialiased, VectorLoopGivesThePixelsOfThePlainOne) {
  if (!platform::CpuSupportsAvx2()) GTEST_SKIP() << "no AVX2";
  // Noise over the whole range overshoots both ways; the narrow picture
  // sends the pixels near its right edge to the plain sampler.
  for (int w : {41, 7}) {
    // The height stays at 29 while the width goes from 41 to 7, where few positions leave room for
    // a full vector step.
    auto src = NoiseBitmap(w, 29, ie24RGB, w);
    for (double angle : {7.0, -33.3, 151.5}) {
      SCOPED_TRACE(testing::Message() << w << " wide, " << angle << " degrees");
      std::vector<uint8_t> plain;
      for (bool avx2 : {false, true}) {
        SelectRotateLoops(avx2);
        // Rotation replaces the picture it is given, so both loops need a fresh copy of the same
        // noise.
        auto b = std::make_unique<TIEBitmap>();
        b->Assign(src.get());
        RotateAntialiased24(b.get(), platform::RGB(10, 200, 30), 2, nullptr, nullptr, angle);
        if (!avx2)
          plain = PixelBytes(b.get());
        else
          EXPECT_EQ(PixelBytes(b.get()), plain);
      }
    }
  }
  // Leaves the vector loop selected for the tests that follow. This point is reached only on a
  // processor that has AVX2.
  SelectRotateLoops(true);
}

TEST(IsMultipleOf90, WholeQuarterTurnsOnly) {
  for (double a : {0.0, 90.0, -180.0, 360.0, 450.0}) EXPECT_TRUE(IsMultipleOf90(a)) << a;
  // The remainder of -1 by 90 is -1 and not 0, so a check that merely looked for a remainder below
  // one would wrongly accept it.
  for (double a : {90.5, 45.0, -1.0}) EXPECT_FALSE(IsMultipleOf90(a)) << a;
}

// Every path of the component's Rotate.
struct TPath {
  // One way through Rotate: the pixel format together with the two options that choose the
  // rotator. For ie24RGB with antiAlias set, mode 0 means shears, 1 bilinear and 2 bicubic.
  const char* name;
  TIEPixelFormat format;
  bool antiAlias;
  int mode;
};
const TPath kPaths[] = {{"nearest", ie24RGB, false, 0},  {"shears", ie24RGB, true, 0},
                        {"bilinear", ie24RGB, true, 1},  {"bicubic", ie24RGB, true, 2},
                        {"1-bit", ie1g, true, 0},        {"1-bit nearest", ie1g, false, 0},
                        {"grey nearest", ie8g, true, 2}, {"48-bit nearest", ieRGB48, true, 1}};

// Works on a copy, so the source can be turned again by another path and compared with the result.
// The component only refers to the bitmap and is gone when the function returns; the caller owns
// the picture.
std::unique_ptr<TIEBitmap> Turned(TIEBitmap* src, const TPath& p, double angle,
                                  platform::TColor background = 0) {
  auto b = std::make_unique<TIEBitmap>();
  b->Assign(src);
  auto proc = TImagingProc::CreateFromBitmap(b.get());
  proc->Rotate(angle, p.antiAlias, p.mode, background);
  return b;
}

TEST(Rotate, QuarterTurnsAreExactOnEveryPath) {
  for (const TPath& p : kPaths) {
    SCOPED_TRACE(p.name);
    // Unequal sides reveal swapped width and height, and 13 pixels make a 1-bit row end in the
    // middle of a byte.
    auto src = NoiseBitmap(13, 6, p.format);
    src->SetAlphaPixel(12, 0, 7);  // the top-right corner
    auto ccw = Turned(src.get(), p, 90);
    ASSERT_EQ(ccw->Width(), 6);
    ASSERT_EQ(ccw->Height(), 13);
    EXPECT_EQ(ccw->PixelFormat(), p.format);
    // The top-right corner turns into the top-left one.
    EXPECT_EQ(ccw->GetAlphaPixel(0, 0), 7);
    auto cw = Turned(src.get(), p, -90);
    EXPECT_EQ(cw->GetAlphaPixel(5, 12), 7);
    auto half = Turned(src.get(), p, 180);
    EXPECT_EQ(half->GetAlphaPixel(0, 5), 7);
    // Counter-clockwise, source pixel (x, y) moves to (y, 12 - x); clockwise it moves to (5 - y,
    // x). The marked corner (12, 0) thus goes to (0, 0) and (5, 12), as checked above.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x) {
        // A 1-bit pixel is no whole byte, so it is compared as a bit, and for the
        // counter-clockwise turn alone.
        if (p.format == ie1g) {
          ASSERT_EQ(TestRowBit(ccw->GetScanline(12 - x), y) != 0,
                    TestRowBit(src->GetScanline(y), x) != 0);
          continue;
        }
        const int n = src->BitCount() / 8;
        ASSERT_EQ(std::memcmp(ccw->GetScanline(12 - x) + y * n, src->GetScanline(y) + x * n, n), 0);
        ASSERT_EQ(std::memcmp(cw->GetScanline(x) + (5 - y) * n, src->GetScanline(y) + x * n, n), 0);
      }
    // Four quarter turns and 450 degrees.
    auto back = Turned(src.get(), p, 90);
    // One turn is already done, so three more bring the picture back to its start. The comparison
    // with the source shows that nothing was lost or shifted on the way.
    for (int i = 0; i < 3; ++i) back = Turned(back.get(), p, 90);
    EXPECT_TRUE(SameBitmapContent(back.get(), src.get()));
    EXPECT_TRUE(SameBitmapContent(Turned(src.get(), p, 450).get(), ccw.get()));
  }
}

TEST(Rotate, SizesOfEachRotator) {
  // Exact boxes are 111.6 x 93.3 for 100 x 50 at 30 degrees and 141.4 square for 100 x 100 at 45.
  // The direct rotators round these, whereas the shears come out slightly larger: 112 x 94 and 143
  // x 141.
  const struct {
    const char* name;
    int w, h;
    double angle;
    TPath path;
    int ew, eh;
  } cases[] = {
      {"shears 30", 100, 50, 30, {"", ie24RGB, true, 0}, 112, 94},
      {"bilinear 30", 100, 50, 30, {"", ie24RGB, true, 1}, 112, 93},
      {"nearest 30", 100, 50, 30, {"", ie24RGB, false, 0}, 112, 93},
      {"shears 45", 100, 100, 45, {"", ie24RGB, true, 0}, 143, 141},
      {"bicubic 45", 100, 100, 45, {"", ie24RGB, true, 2}, 141, 141},
      {"nearest 45", 100, 100, 45, {"", ie24RGB, false, 0}, 141, 141},
      {"1-bit 45", 100, 100, 45, {"", ie1g, true, 0}, 141, 141},
      // No row or column of the picture is lost at a small angle.
      {"bilinear 0.01", 100, 60, 0.01, {"", ie24RGB, true, 1}, 100, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = NoiseBitmap(c.w, c.h, c.path.format);
    auto b = Turned(src.get(), c.path, c.angle);
    EXPECT_EQ(b->Width(), c.ew);
    EXPECT_EQ(b->Height(), c.eh);
  }
}

TEST(Rotate, EveryPathTurnsTheSameWayAndCoversTheCornersWithTheBackground) {
  // A bright spot right of the centre lands above it after +30 degrees.
  auto src = FilledBitmap(61, 41, ie24RGB, 40);
  // The spot is centred on (48, 20), which is 18 pixels right of the picture's centre (30, 20). It
  // is five pixels wide so that interpolation cannot dim its middle much.
  for (int y = 18; y <= 22; ++y)
    for (int x = 46; x <= 50; ++x) src->SetPixel24(x, y, TRGB{255, 255, 255});
  for (const TPath& p : kPaths) {
    if (p.format != ie24RGB) continue;
    SCOPED_TRACE(p.name);
    auto b = Turned(src.get(), p, 30, platform::RGB(0, 0, 200));
    const double cx = (b->Width() - 1) / 2.0, cy = (b->Height() - 1) / 2.0;
    const double a = 30 * std::numbers::pi / 180;
    const int ex = static_cast<int>(std::lround(cx + 18 * std::cos(a)));
    // Rows count downwards, so a counter-clockwise turn subtracts the sine: the spot ends 15.6
    // pixels right of the centre and 9 above it. A turn the other way would find the grey of 40
    // there.
    const int ey = static_cast<int>(std::lround(cy - 18 * std::sin(a)));
    EXPECT_GT(b->GetPixel24(ex, ey).g, 200) << ex << "," << ey;
    // TRGB lists blue first while platform::RGB takes red first, so the blue of 200 appears here
    // as the first member.
    EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{200, 0, 0}));
    EXPECT_EQ(b->GetPixel24(b->Width() - 1, b->Height() - 1), (TRGB{200, 0, 0}));
  }
}

TEST(Rotate, TheAlphaChannelTurnsAlongAndItsCornersAreTransparent) {
  for (const TPath& p : kPaths) {
    SCOPED_TRACE(p.name);
    auto src = NoiseBitmap(40, 30, p.format);
    // The source is opaque throughout, so a transparent pixel in the result can only come from the
    // corners the turn has added.
    src->GetAlphaChannel()->Fill(255);
    auto b = Turned(src.get(), p, 20);
    ASSERT_TRUE(b->HasAlphaChannel());
    EXPECT_EQ(b->AlphaChannel()->Width(), b->Width());
    EXPECT_EQ(b->AlphaChannel()->Height(), b->Height());
    EXPECT_EQ(b->GetAlphaPixel(0, 0), 0);
    EXPECT_EQ(b->GetAlphaPixel(b->Width() / 2, b->Height() / 2), 255);
    // The added corners hold alpha 0, so a channel still marked as full would be wrong about its
    // own contents.
    EXPECT_FALSE(b->AlphaChannel()->Full());
  }
}

TEST(ShearRotate, BlendingKeepsAFlatAreaFlat) {
  // The blend rounds once: 101 stays 101 (a second rounding of x.5 to even
  // would turn every odd level one up).
  for (uint8_t v : {100, 101}) {
    auto flat = FilledBitmap(40, 40, ie24RGB, v);
    // The background has the same level as the picture, so the blended borders and the new corners
    // must also come out as v, and the loop below can check the whole result without exceptions.
    ShearRotateBitmap(flat.get(), true, nullptr, nullptr, TRGB{v, v, v}, 17);
    for (uint8_t got : PixelBytes(flat.get())) ASSERT_EQ(got, v);
  }
}

TEST(ShearRotate, ProgressRisesWithoutRepeatsBelowAHundred) {
  auto src = NoiseBitmap(200, 150);
  std::vector<int> seen;
  ShearRotateBitmap(
      src.get(), true, nullptr, [&](platform::TObject*, int p) { seen.push_back(p); }, TRGB{}, 33);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Equal neighbours would pass the sorted check, so repeats are looked for separately.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_LE(seen.back(), 99);
}

TEST(Rotate, ThreadCountsGiveIdenticalPixels) {
  auto src = NoiseBitmap(123, 77);
  for (const TPath& p : kPaths) {
    SCOPED_TRACE(p.name);
    std::vector<uint8_t> one;
    {
      test::WorkerLimit limit(1);
      // Seven degrees is no quarter turn, so the exact quarter-turn result cannot stand in for the
      // rotators under test. The limit of one worker ends with this scope, before five are
      // allowed.
      one = PixelBytes(Turned(src.get(), p, 7).get());
    }
    test::WorkerLimit limit(5);
    EXPECT_EQ(PixelBytes(Turned(src.get(), p, 7).get()), one);
  }
}

TEST(Rotate1Bit, AnyAngleCutsItsSinesAndFillsTheBackground) {
  auto set = FilledBitmap(100, 100, ie1g, 255);
  // The false argument asks for clear bits outside the picture, which the corner check confirms.
  // The size is 100 * 0.7071 + 100 * 0.7071 = 141.42, cut to 141.
  Rotate1Bit(set.get(), false, nullptr, nullptr, 45);
  ASSERT_EQ(set->Width(), 141);  // c and s are 0.7071
  ASSERT_EQ(set->Height(), 141);
  EXPECT_EQ(TestRowBit(set->GetScanline(0), 0), 0);
  EXPECT_NE(TestRowBit(set->GetScanline(70), 70), 0);
  auto grey = FilledBitmap(20, 10, ie8g, 9);
  // The corner takes the background level 200 given here, while the middle keeps the picture's own
  // 9.
  Rotate8Bit(grey.get(), 200, 30);
  EXPECT_EQ(grey->GetPixel8(0, 0), 200);
  EXPECT_EQ(grey->GetPixel8(grey->Width() / 2, grey->Height() / 2), 9);
  auto rgb = NoiseBitmap(4, 4);
  // Rotate8Bit refuses a 24-bit picture, and RotateAntialiased24 refuses mode 3, which is neither
  // of its modes 1 and 2. Both raise an exception instead of reading pixels in the wrong layout or
  // by an undefined rule.
  EXPECT_THROW(Rotate8Bit(rgb.get(), 0, 30), platform::EInvalidOperation);
  EXPECT_THROW(RotateAntialiased24(rgb.get(), 0, 3, nullptr, nullptr, 30),
               platform::EInvalidOperation);
}

TEST(Rotate, UndoCaptionAndBackgroundProperty) {
  auto b = NoiseBitmap(20, 10);
  platform::TObject owner;
  TImagingProc proc(&owner);
  proc.AttachIEBitmap(b.get());
  proc.SetBackground(platform::RGB(9, 8, 7));
  // An angle of 0 changes nothing and so must not leave an undo step. The background of -1 stands
  // for the component's Background property, whose colour the corner check at the end looks for.
  proc.Rotate(0, false, 0, -1);
  EXPECT_EQ(proc.UndoCount(), 0);
  proc.Rotate(12.5, true, 1, -1);
  ASSERT_EQ(proc.UndoCount(), 1);
  std::string caption;
  proc.GetUndoCaption(0, caption);
  // The angle is written with two decimals, so 12.5 becomes 12.50.
  EXPECT_EQ(caption, "Rotate 12.50");
  EXPECT_EQ(b->GetPixel24(0, 0), (TRGB{7, 8, 9}));
}

}  // namespace
}  // namespace imaging

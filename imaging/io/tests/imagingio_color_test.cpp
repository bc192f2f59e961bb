/*
 * Checks the pixel and row colour conversions and the debug log against worked values. The
 * conversions depend on the process-wide switches IECMYKThroughICC and IEColorManagementEnabled,
 * so the tests that need one set it and put it back. The plain formulas are compared exactly,
 * while colours that pass through a profile are allowed a tolerance.
 */
#include "imaging/io/imagingio_color.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_params.h"
#include "platform/tests/TempDir.h"

using namespace imaging;

namespace {

// The formulas alone, whatever the process-wide switch says outside the test.
struct PlainCMYK {
  PlainCMYK() : saved(IECMYKThroughICC) { IECMYKThroughICC = false; }
  ~PlainCMYK() { IECMYKThroughICC = saved; }
  bool saved;
};

}  // namespace

TEST(CMYK, PlainFormulas) {
  PlainCMYK plain;
  TCMYK black = RGBToCMYK(0);
  EXPECT_EQ(black, (TCMYK{0, 0, 0, 1}));
  TRGB rgb;
  CMYKToRGB(black, rgb);
  EXPECT_EQ(rgb, (TRGB{0, 0, 0}));
  // The argument packs red in the high byte. Channels are stored inverted, 255 meaning no ink, so
  // orange becomes {255, 128, 0, 255}; TRGB lists blue first, so it comes back as {0, 128, 255}.
  TCMYK orange = RGBToCMYK(255 << 16 | 128 << 8 | 0);
  EXPECT_EQ(orange, (TCMYK{255, 128, 0, 255}));
  CMYKToRGB(orange, rgb);
  EXPECT_EQ(rgb, (TRGB{0, 128, 255}));
  CMYKToRGB(TCMYK{255, 255, 255, 255}, rgb);
  EXPECT_EQ(rgb, (TRGB{255, 255, 255}));
  // A k of 0 is full black ink, so the result is black whatever the other three hold.
  CMYKToRGB(TCMYK{200, 10, 90, 0}, rgb);
  EXPECT_EQ(rgb, (TRGB{0, 0, 0}));
}

TEST(CMYK, ThroughTheBuiltInProfile) {
  ASSERT_TRUE(EnsureCMYKTransforms());
  // Saved after the ASSERT, which may return early; no ASSERT follows, so a failed check still
  // reaches the line that puts the switch back.
  bool saved = IECMYKThroughICC;
  IECMYKThroughICC = true;
  struct Case {
    uint32_t rgb;
  };
  for (uint32_t c : {0xFFFFFFu, 0x000000u, 0xC03020u, 0x2080E0u, 0x808080u}) {
    SCOPED_TRACE(c);
    TCMYK cmyk = RGBToCMYK(c);
    TRGB back;
    CMYKToRGB(cmyk, back);
    EXPECT_NEAR(back.r, int(c >> 16 & 255), 12);
    EXPECT_NEAR(back.g, int(c >> 8 & 255), 12);
    EXPECT_NEAR(back.b, int(c & 255), 12);
  }
  TCMYK white = RGBToCMYK(0xFFFFFF);
  EXPECT_GE(std::min({white.c, white.m, white.y, white.k}), 250);  // no ink
  IECMYKThroughICC = saved;
}

TEST(ConvertColorRow, FixedConversions) {
  PlainCMYK plain;
  struct Case {
    const char* name;
    std::vector<uint8_t> source;
    uint8_t from, to;
    int count;
    std::vector<uint8_t> expected;
  };
  // 16-bit samples keep their high byte, so 0x1234 becomes 0x12 in either byte order.
  const Case cases[] = {
      {"rgb to bgr", {1, 2, 3, 4, 5, 6}, iecRGB, iecBGR, 2, {3, 2, 1, 6, 5, 4}},
      {"bgr copy", {7, 8, 9}, iecBGR, iecBGR, 1, {7, 8, 9}},
      {"red to grey", {0, 0, 255}, iecBGR, iecGray, 1, {53}},
      {"white to grey", {255, 255, 255}, iecBGR, iecGray, 1, {255}},
      {"cmyk stored", {255, 128, 0, 255}, iecCMYKInv, iecBGR, 1, {0, 128, 255}},
      {"16-bit little",
       {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A},
       iecRGB48LE,
       iecBGR,
       1,
       {0x9A, 0x56, 0x12}},
      {"16-bit big",
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
       iecRGB48BE,
       iecBGR,
       1,
       {0x9A, 0x56, 0x12}},
      {"ycbcr grey", {128, 128, 128}, iecYCbCr, iecBGR, 1, {128, 128, 128}},
      {"grey has no formula", {77}, iecGray, iecBGR, 1, {0xEE, 0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 0xEE fill shows which bytes were written: a pair of layouts without a formula leaves it
    // in place.
    std::vector<uint8_t> src = c.source, dst(c.expected.size(), 0xEE);
    ConvertColorRow(src.data(), c.from, dst.data(), c.to, c.count, nullptr);
    EXPECT_EQ(dst, c.expected);
  }
}

TEST(ConvertColorRow, InkLayoutChangesTheSourceAndStepsFourBytes) {
  PlainCMYK plain;
  // Each byte is replaced in the buffer by 255 minus itself, {0, 127, 255, 0} becoming {255, 128,
  // 0, 255}, so a second call on the same buffer would start from other values.
  std::vector<uint8_t> ink = {0, 127, 255, 0, 0, 0, 0, 255};  // orange, then black
  std::vector<uint8_t> out(6);
  ConvertColorRow(ink.data(), iecCMYK, out.data(), iecBGR, 2, nullptr);
  EXPECT_EQ(ink[0], 255);  // stored form now
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 128, 255, 0, 0, 0}));
}

TEST(ConvertColorRow, ProfilesApplyOnlyWhenEnabledAndNotYetApplied) {
  TIOParamsVals p;
  p.GetInputICCProfile()->LoadStandardRGB();
  bool saved = IEColorManagementEnabled;
  IEColorManagementEnabled = true;
  std::vector<uint8_t> src = {10, 20, 30}, dst(3, 0);
  ConvertColorRow(src.data(), iecRGB, dst.data(), iecBGR, 1, &p);
  EXPECT_NEAR(dst[0], 30, 1);  // sRGB to sRGB: the same colour, reordered
  EXPECT_NEAR(dst[2], 10, 1);
  std::vector<uint8_t> grey = {90}, out(3, 0xEE);
  ConvertColorRow(grey.data(), iecGray, out.data(), iecBGR, 1, &p);
  EXPECT_EQ(out, (std::vector<uint8_t>(3, 0xEE)));  // the sRGB profile is no grey profile
  // A profile marked as applied is not used again, and the plain conversion has no formula from
  // grey, so the fill stays.
  p.GetInputICCProfile()->Applied = true;
  ConvertColorRow(grey.data(), iecGray, out.data(), iecBGR, 1, &p);
  EXPECT_EQ(out, (std::vector<uint8_t>(3, 0xEE)));
  IEColorManagementEnabled = saved;
}

TEST(DebugLog, AppendsStampedLinesOnlyWhenNamed) {
  platform::testing::TempDir dir;
  const std::filesystem::path file = dir.File("log.txt");
  IEDebugLogFile.clear();
  WriteDebugLog("ignored");
  EXPECT_FALSE(std::filesystem::exists(file));
  IEDebugLogFile = file.string();
  WriteDebugLog("first");
  WriteDebugLog("second");
  std::ifstream in(file);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_NE(a.find(" : first"), std::string::npos);
  EXPECT_NE(b.find(" : second"), std::string::npos);
  // A path below an ordinary file cannot be opened, so a log that is named but cannot be written
  // raises an error instead of being skipped.
  IEDebugLogFile = (file / "no" / "such").string();
  EXPECT_THROW(WriteDebugLog("x"), EInOutError);
  IEDebugLogFile.clear();
}

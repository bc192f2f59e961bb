/*
 * Checks small shared helpers against worked values: the ASCII85 and run-length encoders, angles
 * and size fitting, font styles, the memory query, Lab colours and number parsing. Both encoders
 * run through local wrappers that allocate the output by the helper's own bound, encode into it
 * and cut it to the length returned. Run-length output is also expanded again by a decoder written
 * here, so an error in the encoder cannot hide behind a matching one. The tests share no state.
 */
#include "imaging/core/ieutils_Helpers.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Lab.h"

namespace imaging {
namespace {

std::string A85(const std::vector<uint8_t>& in) {
  std::string out(static_cast<size_t>(ASCII85BufferBound(static_cast<int64_t>(in.size()))), '\0');
  const uint8_t* src = in.data();
  char* dst = out.data();
  int64_t total = 0;
  // The call moves src and dst forward as well as returning the count. The two checks after it
  // require that all input was consumed and that the pointer and the count agree.
  const int64_t n = ASCII85EncodeBuffer(src, static_cast<int64_t>(in.size()), dst, total);
  EXPECT_EQ(dst - out.data(), n);
  EXPECT_EQ(src, in.data() + in.size());
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(EncoderTest, ASCII85) {
  // Only a full group of four zero bytes shortens to z. A single byte is written as two
  // characters, so one zero gives "!!" instead.
  EXPECT_EQ(A85({0, 0, 0, 0}), "z~>\r\n");
  EXPECT_EQ(A85({0}), "!!~>\r\n");
  EXPECT_EQ(A85({}), "~>\r\n");
  // The four bytes form 1298230816, whose base 85 digits are 24, 73, 80, 78 and 61; adding 33 to
  // each gives the characters.
  EXPECT_EQ(A85({'M', 'a', 'n', ' '}), "9jqo^~>\r\n");
  EXPECT_EQ(A85({0xFF, 0xFF, 0xFF, 0xFF}), "s8W-!~>\r\n");
  // Line breaks after 75 characters: 16 groups of 5 make one break.
  const std::string text = A85(std::vector<uint8_t>(64, 'a'));
  EXPECT_EQ(text.find("\r\n"), 75u);
  // 80 characters of data, 2 for the break and 4 for the end mark with its line end.
  EXPECT_EQ(text.size(), 80u + 2 + 4);
}

std::vector<uint8_t> RLE(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(static_cast<size_t>(RunLengthBound(static_cast<int64_t>(in.size()))));
  out.resize(
      static_cast<size_t>(RunLengthEncode(in.data(), static_cast<int64_t>(in.size()), out.data())));
  return out;
}

// The RunLengthDecode filter, written from its definition.
std::vector<uint8_t> Unrle(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < in.size() && in[i] != 128;) {
    const int c = in[i++];
    // A count below 128 copies the next count + 1 bytes. One above 128 repeats the next byte 257 -
    // count times, and 128 itself ends the data.
    if (c < 128) {
      out.insert(out.end(), in.begin() + i, in.begin() + i + c + 1);
      i += c + 1;
    } else {
      out.insert(out.end(), 257 - c, in[i++]);
    }
  }
  return out;
}

TEST(EncoderTest, RunLength) {
  // Five equal bytes are coded as 257 - 5 = 252.
  EXPECT_EQ(RLE({7, 7, 7, 7, 7}), (std::vector<uint8_t>{252, 7, 128}));
  EXPECT_EQ(RLE({1, 2, 3}), (std::vector<uint8_t>{2, 1, 2, 3, 128}));
  EXPECT_EQ(RLE({}), (std::vector<uint8_t>{128}));
  EXPECT_EQ(RLE({1, 2, 2}), (std::vector<uint8_t>{0, 1, 255, 2, 128}));
  std::vector<uint8_t> mixed;
  for (int i = 0; i < 300; ++i) mixed.push_back(static_cast<uint8_t>(i * 7));
  // Both halves are 300 bytes long, beyond the 128 that one count can cover, so the encoder has to
  // split literals as well as runs.
  mixed.insert(mixed.end(), 300, 9);
  mixed.push_back(1);
  const auto enc = RLE(mixed);
  EXPECT_LE(enc.size(), static_cast<size_t>(RunLengthBound(static_cast<int64_t>(mixed.size()))));
  EXPECT_EQ(Unrle(enc), mixed);
  // A byte and a pair, over and over: the most the coding can grow.
  std::vector<uint8_t> worst;
  for (int i = 0; i < 100; ++i) worst.insert(worst.end(), {uint8_t(i), 200, 200});
  worst.push_back(1);
  const auto grown = RLE(worst);
  // Each group of three costs four bytes, for instance 0, 5, 255, 200. The last single byte adds 2
  // and the end mark 1.
  EXPECT_EQ(grown.size(), 100u * 4 + 2 + 1);
  EXPECT_EQ(Unrle(grown), worst);
}

TEST(GeometryTest, AnglesAndFits) {
  constexpr double pi = std::numbers::pi;
  // Since y grows downwards, a negative y points up; angles run counter-clockwise from 0 to below
  // 2 pi.
  EXPECT_DOUBLE_EQ(LineAngle(0, 0, 0, -5), pi / 2);
  EXPECT_DOUBLE_EQ(LineAngle(0, 0, -5, 0), pi);
  EXPECT_DOUBLE_EQ(LineAngle(0, 0, 0, 5), 3 * pi / 2);
  EXPECT_DOUBLE_EQ(LineAngle(0, 0, 5, 0), 0);
  EXPECT_NEAR(LineAngle(0, 0, 5, -5), pi / 4, 1e-12);
  EXPECT_NEAR(LineAngle(0, 0, -5, -5), 3 * pi / 4, 1e-12);
  EXPECT_NEAR(LineAngle(0, 0, -5, 5), 5 * pi / 4, 1e-12);
  EXPECT_NEAR(LineAngle(0, 0, 5, 5), 7 * pi / 4, 1e-12);
  EXPECT_NEAR(AngleBetweenSegments(0, 0, 1, 0, 1, 1), pi / 2, 1e-12);
  // A segment without length has no direction, so the result is 0.
  EXPECT_EQ(AngleBetweenSegments(0, 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(PointTurn(0, 0, 1, 0, 1, 1), 1);
  EXPECT_EQ(PointTurn(0, 0, 1, 0, 1, -1), -1);
  EXPECT_NEAR(VertexAngle(0, 0, 1, 0, 1, 1), pi / 2, 1e-12);
  int w = 0, h = 0;
  FitSizeKeepingAspect(400, 200, 100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  FitSizeKeepingAspect(1000, 1, 10, 10, w, h);
  // Scaling 1000 x 1 by 0.01 would leave no height at all, so the side is kept at 1.
  EXPECT_EQ(h, 1);
  platform::TRect box{0, 0, 1, 1};
  ExtendBoundsToPoint(box, -3, 5);
  EXPECT_EQ(box, (platform::TRect{-3, 0, 1, 5}));
  // Across, half of the spare 800 is left on each side; down, only a third of the spare 600 is
  // left above.
  EXPECT_EQ(CenteredWindowPosition(platform::Rect(0, 0, 1000, 700), 200, 100),
            platform::Point(400, 200));
}

TEST(SystemTest, LogFontStyles) {
  EXPECT_EQ(LogFontToFontStyles(nullptr), 0);
  TLogFont f;
  // Bold starts at a weight of exactly 700.
  f.lfWeight = 699;
  EXPECT_EQ(LogFontToFontStyles(&f), 0);
  f.lfWeight = 700;
  f.lfItalic = 1;
  f.lfStrikeOut = 1;
  EXPECT_EQ(LogFontToFontStyles(&f), platform::fsBold | platform::fsItalic | platform::fsStrikeOut);
  f.lfWeight = 400;
  f.lfItalic = f.lfStrikeOut = 0;
  f.lfUnderline = 1;
  EXPECT_EQ(LogFontToFontStyles(&f), platform::fsUnderline);
}

TEST(SystemTest, PhysicalMemory) {
  const int64_t total = GetPhysicalMemory(false);
  EXPECT_GT(total, 0);
  EXPECT_LE(GetPhysicalMemory(true), total);
}

TEST(LabTest, WorkedValues) {
  // L* from 0 to 100 is stretched over a byte, so white is 255; the mid grey below is 53.59 *
  // 2.55, rounded to 137.
  EXPECT_EQ(RGBToCIELab(TRGB{255, 255, 255}), (TCIELab{255, 0, 0}));
  EXPECT_EQ(RGBToCIELab(TRGB{0, 0, 0}), (TCIELab{0, 0, 0}));
  EXPECT_EQ(CIELabToRGB(TCIELab{255, 0, 0}), (TRGB{255, 255, 255}));
  // Mid grey: L* 53.59 is byte 137 (it was 133, and came back darker).
  EXPECT_EQ(RGBToCIELab(TRGB{128, 128, 128}), (TCIELab{137, 0, 0}));
  // Every grey comes back within one level, white and black exactly.
  for (int v = 0; v < 256; v += 5) {
    const TRGB g = CIELabToRGB(RGBToCIELab(TRGB{uint8_t(v), uint8_t(v), uint8_t(v)}));
    EXPECT_NEAR(g.r, v, 1) << v;
  }
  // Colours outside the RGB range are limited, never wrapped.
  const TRGB v = CIELabToRGB(TCIELab{200, 127, -128});
  EXPECT_TRUE(v.r == 255 || v.b == 255);
  // TRGB lists blue first, so {0, 0, 255} is red.
  const TCIELab red = RGBToCIELab(TRGB{0, 0, 255});
  EXPECT_GT(red.a, 60);
  const TCIELab blue = RGBToCIELab(TRGB{255, 0, 0});
  EXPECT_LT(blue.b, -80);
}

TEST(LabTest, FloatWithAnySeparator) {
  EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloatAnySeparator("1,5", 9)), 1.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloatAnySeparator("2.25", 9)), 2.25);
  // Comma and point each work as the decimal separator, but text holding both is no number, and
  // the default comes back.
  EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloatAnySeparator("1.234,5", 9)), 9);
  EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloatAnySeparator("", 9)), 9);
  EXPECT_EQ(GetWindowsVersionCode(), 9);
}

}  // namespace
}  // namespace imaging

/*
 * Pins exact results of small helpers for row sizes, bit masks, byte order, powers, base64 text,
 * XMP blocks, rationals and strings. The tests call them directly on fixed inputs and share no
 * state; Base64OfBytes hides the stream handling so that the base64 cases read as plain string
 * pairs. Several expectations record conventions that callers depend on, such as one-based string
 * positions and bits counted from the top of a byte.
 */
#include "imaging/core/ieutils_Bits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Classes.h"

namespace imaging {
namespace {

TEST(BitsTest, RowLengthAndMasks) {
  EXPECT_EQ(RowLength(10, 24, 32), 32);
  EXPECT_EQ(RowLength(1, 1, 32), 4);
  EXPECT_EQ(RowLength(9, 1, 8), 2);
  // 2147483647 pixels of 48 bits make 3221225470.5 units of 32 bits; rounded up to 3221225471
  // units of 4 bytes, that is the expected length.
  EXPECT_EQ(RowLength64(INT32_MAX, 48, 32), 12884901884LL) << "no wrap in 64 bits";
  EXPECT_EQ(BitMaskWidth(0x07E0), 6);
  EXPECT_EQ(BitMaskWidth(0x7C00), 5);
  EXPECT_EQ(BitMaskWidth(0xFFFFFFFF), 32);
  EXPECT_EQ(BitMaskWidth(0), 0);
  // These values follow the base 2 logarithm rounded up: 0x07E0 holds bits 5 to 10 and gives 11,
  // one past its top bit, but 0x0400 holds bit 10 alone and gives 10.
  EXPECT_EQ(BitMaskEnd(0x07E0), 11);
  EXPECT_EQ(BitMaskEnd(0x0400), 10);
  EXPECT_EQ(BitMaskEnd(16), 4);
  EXPECT_EQ(BitMaskEnd(255), 8);
  EXPECT_EQ(BitMaskEnd(3), 2);
  EXPECT_EQ(BitMaskEnd(0), -1);
  const uint8_t bytes[2] = {0x00, 0x40};
  // Bit 9 is the second from the top of the second byte. The masked value 64 comes back, not 1, so
  // callers must test for nonzero.
  EXPECT_EQ(GetBit(bytes, 9), 64);
  uint8_t b[2] = {0, 0};
  SetBit(b, 9, true);
  EXPECT_EQ(b[1], 0x40);
  SetBit(b, 9, false);
  EXPECT_EQ(b[1], 0);
}

TEST(BitsTest, ByteAndBitOrder) {
  EXPECT_EQ(SwapWord(0x12345678), 0x12347856u);
  EXPECT_EQ(SwapDWord(0x12345678), 0x78563412u);
  EXPECT_EQ(SwapWordIf(0x1234, true), 0x3412);
  EXPECT_EQ(SwapWordIf(0x1234, false), 0x1234);
  uint8_t v = 0x01;
  ReverseByteBits(v);
  EXPECT_EQ(v, 0x80);
  uint32_t d = 0x00000001;
  ReverseDWordBits(d);
  EXPECT_EQ(d, 0x80000000u);
  uint16_t words[2] = {0x1234, 0xABCD};
  SwapWordArray(words, 2);
  EXPECT_EQ(words[0], 0x3412);
  EXPECT_EQ(words[1], 0xCDAB);
  EXPECT_EQ(PowerOfTwoPower(2, 3), 64);
  EXPECT_EQ(PowerOfTwoPower(8, 0), 1);
  // The argument order differs between these helpers: IntPowerExt takes the exponent first (2 to
  // the -2 is 0.25), while FloatPower and PowerDouble take the base first (0 cubed is 0).
  EXPECT_DOUBLE_EQ(static_cast<double>(IntPowerExt(-2, 2)), 0.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(FloatPower(0, 3)), 0.0);
  EXPECT_NEAR(static_cast<double>(PowerDouble(2, 0.5)), 1.41421356, 1e-8);
}

// Every length around the five-pixel steps, into another buffer (whose
// byte past the pixels stays as it was) and in place.
TEST(BitsTest, SwapOuterBytes3) {
  for (int n : {0, 1, 2, 6, 7, 8, 11, 12, 13, 100}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> src(3 * n), expected(3 * n + 1, 0xEE);
    for (int i = 0; i < 3 * n; ++i) src[i] = static_cast<uint8_t>(i * 37 + 5);
    for (int i = 0; i < n; ++i) {
      expected[3 * i] = src[3 * i + 2];
      expected[3 * i + 1] = src[3 * i + 1];
      expected[3 * i + 2] = src[3 * i];
    }
    std::vector<uint8_t> out(3 * n + 1, 0xEE);
    SwapOuterBytes3(src.data(), out.data(), n);
    EXPECT_EQ(out, expected);
    // The in-place call comes last because it overwrites the source that the expected bytes were
    // built from.
    SwapOuterBytes3(src.data(), src.data(), n);
    EXPECT_EQ(src, std::vector<uint8_t>(expected.begin(), expected.end() - 1));
  }
}

std::string Base64OfBytes(const std::string& bytes, int lineLength = 76) {
  platform::TMemoryStream s;
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  std::string text;
  Base64EncodeStreamToText(s, text, lineLength);
  return text;
}

TEST(BitsTest, Base64Lines) {
  EXPECT_EQ(Base64OfBytes("Man"), "TWFu\n");
  EXPECT_EQ(Base64OfBytes("Ma"), "TWE=\n");
  EXPECT_EQ(Base64OfBytes("M"), "TQ==\n");
  EXPECT_EQ(Base64OfBytes(""), "");
  // 57 bytes are 19 groups of three, so 76 characters and a newline. The 58th byte starts a second
  // line of four padded characters and its own newline.
  const std::string line = Base64OfBytes(std::string(57, 'x'));
  EXPECT_EQ(line.size(), 77u);
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(Base64OfBytes(std::string(58, 'x')).size(), 77u + 5u);
}

TEST(BitsTest, XMPBlockRoundTrip) {
  const std::string block = BuildXMPBlock("<x:xmpmeta/>");
  EXPECT_EQ(block.size(), 29u + 12u);
  std::string xmp;
  ASSERT_TRUE(ReadXMPBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size(), xmp));
  EXPECT_EQ(xmp, "<x:xmpmeta/>");
  // 20 bytes cannot hold even the 29 that precede the payload, so there is nothing to point at.
  EXPECT_EQ(FindXMPPayload(reinterpret_cast<const uint8_t*>(block.data()), 20), nullptr);
  std::string other = block;
  other[0] = 'H';
  EXPECT_FALSE(ReadXMPBlock(reinterpret_cast<const uint8_t*>(other.data()), other.size(), xmp));
}

TEST(BitsTest, FloatToRational) {
  // The sign goes to the numerator, the tolerance lets 0.333333 settle on 1/3, and values too
  // small or too large stop at 999999999 in one of the terms.
  const struct {
    double value;
    int32_t n, d;
  } cases[] = {{0.5, 1, 2},  {-2, -2, 1},           {0.333333, 1, 3},
               {0.75, 3, 4}, {1e-25, 1, 999999999}, {3e9, 999999999, 1}};
  for (const auto& c : cases) {
    int32_t n = 0, d = 0;
    FloatToRational(n, d, c.value, 1e-5);
    EXPECT_EQ(n, c.n) << c.value;
    EXPECT_EQ(d, c.d) << c.value;
  }
  int32_t n = 0, d = 0;
  FloatToRational(n, d, 3.14159265358979, 1e-12);  // tolerance beyond 32 bits
  EXPECT_GT(d, 0);
  EXPECT_NEAR(static_cast<double>(n) / d, 3.14159265358979, 1e-9);
}

TEST(BitsTest, SmallConversions) {
  uint8_t p[3];
  YCbCrToBGR(p, 128, 128, 128);
  EXPECT_EQ(p[0], 128);
  EXPECT_EQ(p[1], 128);
  EXPECT_EQ(p[2], 128);
  YCbCrToBGR(p, 255, 128, 255);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(URLKind("HTTPS://x"), 2);
  EXPECT_EQ(URLKind("http://x"), 1);
  EXPECT_EQ(URLKind("ftp://x"), 3);
  EXPECT_EQ(URLKind("file://x"), 0);
  EXPECT_EQ(URLKindW(u"Ftp://x"), 3);
  std::string s;
  FloatToStrDot(s, 1.5);
  EXPECT_EQ(s, "1.5");
  IEExtractFileExt("/a/b.JPG", false, s);
  EXPECT_EQ(s, "jpg");
  IEExtractFileExt("/a/b.JPG", true, s);
  EXPECT_EQ(s, ".jpg");
  IEIntToHex(255, 4, s);
  EXPECT_EQ(s, "00FF");
  // Positions count from 1, which leaves 0 free to mean not found.
  EXPECT_EQ(IEPos("lo", "hello"), 4);
  EXPECT_EQ(IEPos("x", "hello"), 0);
  IECopy("hello", 2, 3, s);
  EXPECT_EQ(s, "ell");
  std::u16string w;
  IEExtractFilePathW(u"C:\\dir\\name.txt", w);
  EXPECT_EQ(w, u"C:\\dir\\");
  IEExtractFileNameW(u"C:\\dir\\name.txt", w);
  EXPECT_EQ(w, u"name.txt");
  IEExtractFileExtW(u"C:\\dir\\name.TXT", true, w);
  EXPECT_EQ(w, u".txt");
  IETrim("\t x \n", s);
  EXPECT_EQ(s, "x");
  // Trailing text rejects the whole string: the default 7 comes back, not the leading 12.
  EXPECT_EQ(IEStrToIntDef("12a", 7), 7);
}

}  // namespace
}  // namespace imaging

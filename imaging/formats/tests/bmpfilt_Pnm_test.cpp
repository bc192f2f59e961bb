/*
 * Builds PNM and WBMP files in memory, runs them through the readers and writers, and checks
 * pixels, comments and outcome flags. Text and DecodePnm carry a literal through a stream into a
 * bitmap and parameter record, reporting failure from the progress record's abort flag. Round
 * trips write to a stream, rewind it and read it back. The last test compares a sample picture on
 * disk with its BMP counterpart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FormatsTestUtil.h"
#include "imaging/formats/bmpfilt.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

// A plain literal converted to std::string ends at its first NUL, so callers that need zero bytes
// build them with char(0) or std::string(4, '\0').
std::vector<uint8_t> Text(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// True means only that the load was not aborted. Pixel data cut short still returns true, with
// p.Damaged set.
bool DecodePnm(const std::vector<uint8_t>& f, TIEBitmap& b, TIOParamsVals& p) {
  TMemoryStream s = StreamOf(f);
  Progress pr;
  ReadPnmStream(s, &b, p, pr.rec, false);
  return !pr.aborted;
}

}  // namespace

TEST(PnmFilter, EveryVariantReads) {
  const struct {
    const char* name;
    std::string file;
    // TRGB initialises in the order blue, green, red: the P3 samples 10 20 30 are expected as {30,
    // 20, 10}. Samples are scaled to 0..255, so 7 of 15 gives 7 * 255 / 15 = 119.
    TRGB first, last;
  } cases[] = {
      {"P1 with line breaks", "P1\n# a\n3 1\n0\n1 0", {255, 255, 255}, {255, 255, 255}},
      {"P2", "P2 2 1 15 0 15", {0, 0, 0}, {255, 255, 255}},
      {"P3", "P3 1 1 255 10 20 30", {30, 20, 10}, {30, 20, 10}},
      {"P5 maxval 15",
       std::string("P5 2 1 15\n") + char(15) + char(7),
       {255, 255, 255},
       {119, 119, 119}},
      {"P6 maxval 15",
       std::string("P6 1 1 15\n") + char(15) + char(0) + char(5),
       {85, 0, 255},
       {85, 0, 255}},
      {"P6 16 bits",
       std::string("P6 1 1 1023\n") + char(3) + char(255) + std::string(4, '\0'),
       {0, 0, 255},
       {0, 0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(DecodePnm(Text(c.file), b, p));
    EXPECT_EQ(b.GetPixelRGB(0, 0), c.first);
    EXPECT_EQ(b.GetPixelRGB(b.Width() - 1, 0), c.last);
  }
  // Comments between every token come back in the record.
  TIEBitmap b;
  TIOParamsVals p;
  // Comments may touch the magic number or follow a token on its line. Surrounding blanks are
  // trimmed, so "#  one " comes back as "one".
  ASSERT_TRUE(DecodePnm(Text("P2#x\n#  one \n2\n# two\n1 #three\n255\n1 2"), b, p));
  ASSERT_EQ(p.PnmComments.Count(), 4);
  EXPECT_EQ(p.PnmComments.Strings(1), "one");
  // 16 bits natively: every sample kept, scaled to 65535.
  TIEBitmap n;
  TIOParamsVals q;
  q.NativePixelFormat = true;
  // Two-byte samples are stored high byte first, so 0x12 0x34 is red 0x1234 and the last pair is
  // blue 0x9abc.
  ASSERT_TRUE(DecodePnm(Text(std::string("P6 1 1 65535\n") + "\x12\x34\x56\x78\x9a\xbc"), n, q));
  EXPECT_EQ(n.PixelFormat(), ieRGB48);
  EXPECT_EQ(n.GetPixel48(0, 0).r, 0x1234);
  EXPECT_EQ(n.GetPixel48(0, 0).b, 0x9abc);
}

TEST(PnmFilter, BrokenHeadersAreRefused) {
  // Refused are a maxval of zero, one that is not a number or is above 65535, an unsupported
  // magic, a zero width, a huge size backed by one byte, and an empty file.
  for (const char* f : {"P5 2 2 0\n", "P5 2 2 abc\n", "P6 2 2 70000\n", "P7 1 1 255\n",
                        "P5 0 2 255\n", "P5 99999 99999 255\n\x01", ""}) {
    SCOPED_TRACE(f);
    TIEBitmap b;
    TIOParamsVals p;
    EXPECT_FALSE(DecodePnm(Text(f), b, p));
  }
  TMemoryStream s = StreamOf(Text("P7 1 1 255"));
  EXPECT_FALSE(IsPnmStream(s));
  // A comment may come before the magic, and probing must leave the position at 0 so that a reader
  // can start there.
  TMemoryStream t = StreamOf(Text("# c\nP4 8 1\n\xff"));
  EXPECT_TRUE(IsPnmStream(t));
  EXPECT_EQ(t.Position(), 0);
  TIEBitmap cut;
  TIOParamsVals p;
  // Sixteen pixels are declared and two are present: the header is valid, so the picture loads but
  // is marked damaged.
  ASSERT_TRUE(DecodePnm(Text("P5 4 4 255\n\x01\x02"), cut, p));
  EXPECT_TRUE(p.Damaged);
}

TEST(PnmFilter, WriterAndReaderAgree) {
  auto pic = MakePicture(19, 7);
  TIEBitmap mono(19, 7, ie1g);
  // XOR with the row number makes each row different, so swapped or repeated rows would show up.
  for (int y = 0; y < 7; ++y)
    for (int i = 0; i < mono.RowLen(); ++i) mono.GetScanline(y)[i] = static_cast<uint8_t>(0x5A ^ y);
  const struct {
    const char* name;
    TIEBitmap* pic;
    int bits, samples;
    const char* magic;
  } cases[] = {
      {"P6", pic.get(), 8, 3, "P6 "},
      {"P6 16 bits", pic.get(), 16, 3, "P6 "},
      {"P5", pic.get(), 8, 1, "P5 "},
      {"P4 whatever the record says", &mono, 8, 3, "P4 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    p.PnmComments.Add("made here");
    TMemoryStream s;
    Progress pr;
    WritePnmStream(s, c.pic, p, pr.rec);
    // The same progress record serves the read below, so the flag must be clear here for the later
    // check to speak for the reader alone.
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 3), c.magic);
    TIEBitmap b;
    TIOParamsVals q;
    s.SetPosition(0);
    ReadPnmStream(s, &b, q, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(q.PnmComments.Strings(0), "made here");
    // P5 stores grey only, so the colour picture cannot come back unchanged and is left out of the
    // comparison.
    if (c.samples == 3 || c.pic == &mono) {
      EXPECT_EQ(MaxDiff(b, *c.pic), 0);
    }
  }
  TIEBitmap two(2, 1, ie24RGB);
  TIOParamsVals p;
  TMemoryStream s;
  Progress pr;
  WritePnmStream(s, &two, p, pr.rec);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 11), "P6 2 1 255\n");
  // 11 header bytes plus 2 pixels of 3 bytes make 17.
  EXPECT_EQ(s.Size(), 17);
}

TEST(WbmpFilter, WholePicturesBothWays) {
  // Both sides exceed 127, so each needs a two-byte length with 7 bits per byte: 300 = 2 * 128 +
  // 44 is stored as 0x82 0x2C.
  TIEBitmap big(300, 200, ie1g);
  for (int y = 0; y < 200; ++y)
    for (int i = 0; i < big.RowLen(); ++i) big.GetScanline(y)[i] = static_cast<uint8_t>(y * 7 + i);
  TIOParamsVals p;
  TMemoryStream s;
  Progress pr;
  WriteWbmpStream(s, &big, p, pr.rec);
  ASSERT_FALSE(pr.aborted);
  s.SetPosition(0);
  TIEBitmap b;
  TIOParamsVals q;
  ReadWbmpStream(s, &b, q, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  EXPECT_EQ(b.Width(), 300);
  EXPECT_EQ(b.Height(), 200);
  EXPECT_EQ(MaxDiff(b, big), 0);
  // In turn: a type other than 0, a width of 0, and a width of five 7-bit groups, whose 35 set
  // bits overflow 32.
  for (std::vector<uint8_t> f :
       {std::vector<uint8_t>{1, 0, 2, 2, 0}, std::vector<uint8_t>{0, 0, 0, 2},
        std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1}}) {
    TMemoryStream t = StreamOf(f);
    TIEBitmap e;
    TIOParamsVals r;
    Progress bad;
    ReadWbmpStream(t, &e, r, bad.rec, false);
    EXPECT_TRUE(bad.aborted);
  }
}

// The material's PNM reads like the same picture's BMP.
TEST(PnmFilter, MaterialMatchesItsTwin) {
  const std::string dir =
      MaterialDir("libsdl2-image-tests", "usr/libexec/installed-tests/SDL2_image");
  QP_REQUIRE_MATERIAL(dir, "libsdl2-image-tests");
  TIEBitmap pnm, bmp;
  TIOParamsVals p, q;
  ASSERT_TRUE(DecodePnm(ReadFile(dir + "/sample.pnm"), pnm, p));
  TMemoryStream s = StreamOf(ReadFile(dir + "/sample.bmp"));
  Progress pr;
  // The last argument ignores alpha, which the PNM has no counterpart for.
  ReadBmpStream(s, &bmp, 0, q, pr.rec, false, true);
  EXPECT_EQ(MaxDiff(pnm, bmp), 0);
}

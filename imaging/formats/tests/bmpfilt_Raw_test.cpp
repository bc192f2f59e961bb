/*
 * Feeds headerless pixel data to the raw reader and short byte headers to the metafile probes. For
 * raw data the bitmap's size and format and the record's Raw settings must be set before the read,
 * since the stream describes nothing itself. Results are judged by the stored scanline bytes and
 * by the abort and damage flags. The metafile test checks recognition only and decodes no picture.
 */
#include <gtest/gtest.h>

#include <string>

#include "FormatsTestUtil.h"
#include "imaging/formats/bmpfilt.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

struct RawCase {
  const char* name;
  std::string data;
  int w, h;
  TIEPixelFormat format;
  // dataFormat is 0 for binary, 1 for decimal text and 2 for hexadecimal text; align is the row
  // alignment in bits.
  int dataFormat, align;
  bool planar, bgr;
  std::vector<uint8_t> row0;  // the first row's bytes as the bitmap keeps them
};

}  // namespace

TEST(RawPixels, LayoutsAndTextForms) {
  // 24-bit rows are kept blue first, so RGB input 1 2 3 is stored as 3 2 1, while BGR input stays
  // as it is. In the planar case the planes are 1 2, 3 4 and 5 6, and pixel 0 takes the first of
  // each: 1 3 5. 16-bit words are kept low byte first: 258 is 0x0102, stored as 2, 1.
  const RawCase cases[] = {
      {"binary RGB",
       "\x01\x02\x03\x04\x05\x06",
       2,
       1,
       ie24RGB,
       0,
       8,
       false,
       false,
       {3, 2, 1, 6, 5, 4}},
      {"binary BGR",
       "\x01\x02\x03\x04\x05\x06",
       2,
       1,
       ie24RGB,
       0,
       8,
       false,
       true,
       {1, 2, 3, 4, 5, 6}},
      {"decimal, any separators",
       "1,2\n3   4;5\r\n6",
       2,
       1,
       ie24RGB,
       1,
       8,
       false,
       false,
       {3, 2, 1, 6, 5, 4}},
      {"hexadecimal", "0A FF 10", 3, 1, ie8g, 2, 8, false, false, {10, 255, 16}},
      {"lower-case letters separate", "a1b2", 2, 1, ie8g, 2, 8, false, false, {1, 2}},
      {"rows of 32 bits",
       std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8),
       3,
       2,
       ie8g,
       0,
       32,
       false,
       false,
       {1, 2, 3}},
      {"planes", "\x01\x02\x03\x04\x05\x06", 2, 1, ie24RGB, 0, 8, true, true, {1, 3, 5, 2, 4, 6}},
      {"16-bit words", "258 772", 2, 1, ie16g, 1, 8, false, false, {2, 1, 4, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b(c.w, c.h, c.format);
    TIOParamsVals p;
    p.RawDataFormat = c.dataFormat;
    p.RawRowAlign = c.align;
    p.RawPlanar = c.planar;
    p.RawBGR = c.bgr;
    TMemoryStream s = StreamOf(std::vector<uint8_t>(c.data.begin(), c.data.end()));
    Progress pr;
    ReadRawPixelStream(s, &b, p, pr.rec);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(std::vector<uint8_t>(b.GetScanline(0), b.GetScanline(0) + c.row0.size()), c.row0);
    // Three 8-bit pixels fill 24 of the 32 bits, so the fourth byte is padding and the second row
    // starts with 4.
    if (c.align == 32) {
      EXPECT_EQ(b.GetScanline(1)[0], 4);
    }
  }
  // Short data loads marked damaged; hexadecimal floats and odd alignments
  // are refused.
  TIEBitmap shortData(4, 4, ie8g);
  TIOParamsVals p;
  TMemoryStream s = StreamOf({1, 2, 3});
  Progress pr;
  ReadRawPixelStream(s, &shortData, p, pr.rec);
  EXPECT_FALSE(pr.aborted);
  EXPECT_TRUE(p.Damaged);
  // Alignments of 12 and 0 bits fail, unlike the 8 and 32 used above. Too little data would only
  // mark damage, so an abort here comes from the settings.
  for (auto [format, dataFormat, align] :
       {std::tuple{ie32f, 2, 8}, std::tuple{ie8g, 0, 12}, std::tuple{ie8g, 0, 0}}) {
    TIEBitmap b(2, 2, format);
    TIOParamsVals q;
    q.RawDataFormat = dataFormat;
    q.RawRowAlign = align;
    TMemoryStream t = StreamOf({1, 2, 3, 4, 5, 6, 7, 8});
    Progress bad;
    ReadRawPixelStream(t, &b, q, bad.rec);
    EXPECT_TRUE(bad.aborted);
  }
}

TEST(MetafileTests, HeadersAreRecognised) {
  std::vector<uint8_t> wmf = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // A placeable WMF puts a 22-byte header with its own key in front of the ordinary one.
  std::vector<uint8_t> placeable = {0xD7, 0xCD, 0xC6, 0x9A};
  placeable.resize(22, 0);
  placeable.insert(placeable.end(), wmf.begin(), wmf.end());
  auto type2 = wmf;
  type2[0] = 2;
  std::vector<uint8_t> emf(100, 0);
  emf[0] = 1;
  // The signature " EMF" sits at offset 40, after a record type of 1 at the start.
  emf[40] = 0x20, emf[41] = 0x45, emf[42] = 0x4D, emf[43] = 0x46;
  // 43 bytes end just before the signature's last letter, so the probe must refuse it without
  // relying on bytes past the end.
  std::vector<uint8_t> shortEmf(emf.begin(), emf.begin() + 43);
  for (auto [bytes, isWmf, isEmf] :
       {std::tuple{wmf, true, false}, std::tuple{placeable, true, false},
        std::tuple{type2, false, false}, std::tuple{emf, false, true},
        std::tuple{shortEmf, false, false}}) {
    TMemoryStream s = StreamOf(bytes);
    EXPECT_EQ(IsWmfStream(s), isWmf);
    EXPECT_EQ(IsEmfStream(s), isEmf);
    // Both probes ran on this one stream, and neither may leave it moved.
    EXPECT_EQ(s.Position(), 0);
  }
}

/*
 * Checks that a bitmap saved with SaveRawToStream comes back unchanged from LoadRawFromStream,
 * through a stream or through plain memory, and that a damaged block is refused. Pattern fills the
 * rows with known bytes; the tests then save, rewind, load and compare rows, settings, palette and
 * alpha. The size and refusal tests use fixed byte positions, so a change to the layout of the
 * block must be carried into both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestUtil.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "platform/Classes.h"

namespace imaging {
namespace {

constexpr TIEPixelFormat kRawFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                          ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};

// The whole row length is filled, padding included, so later row compares cover the padding too.
// Values wrap at 256: byte 43 of row 4 gets 301 + 52 = 353, stored as 97.
void Pattern(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.GetScanline(y);
    for (int i = 0; i < b.RowLen(); ++i) p[i] = static_cast<uint8_t>(i * 7 + y * 13);
  }
}

TEST(RawStreamTest, RoundTripOfEveryFormatWithAndWithoutAlpha) {
  for (TIEPixelFormat f : kRawFormats) {
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(f) << (alpha ? " alpha" : ""));
      TIEBitmap b(5, 3, f);
      Pattern(b);
      b.BlackValue = 3.5;
      b.WhiteValue = 900;
      b.ChannelOffsets[2] = -7;
      b.Adjust = true;
      b.Contrast = -4;
      b.PaletteUsed = 16;
      // Entry 200 lies beyond the PaletteUsed of 16 and must still survive the trip.
      if (f == ie8p) b.SetPaletteEntry(200, TRGB{1, 2, 3});
      if (alpha) b.SetAlphaPixel(4, 2, 99);
      platform::TMemoryStream s;
      b.SaveRawToStream(nullptr, &s);
      EXPECT_EQ(s.Size(), b.RawStreamSize());
      std::vector<uint8_t> buf(b.RawStreamSize());
      b.SaveRawToStream(buf.data(), nullptr);
      ASSERT_EQ(std::memcmp(buf.data(), s.Memory(), buf.size()), 0);

      for (int via = 0; via < 2; ++via) {
        TIEBitmap r(1, 1, ie24RGB);
        // The target starts with another size and an alpha channel of its own, so a load of a
        // picture without alpha has to drop the old channel.
        r.SetAlphaPixel(0, 0, 1);
        s.SetPosition(0);
        ASSERT_TRUE(via ? r.LoadRawFromStream(buf.data(), buf.size(), nullptr)
                        : r.LoadRawFromStream(nullptr, 0, &s));
        EXPECT_EQ(r.PixelFormat(), f);
        EXPECT_EQ(r.Width(), 5);
        EXPECT_EQ(r.Height(), 3);
        for (int y = 0; y < 3; ++y)
          EXPECT_EQ(std::memcmp(r.GetScanline(y), b.GetScanline(y), b.RowLen()), 0);
        EXPECT_EQ(r.BlackValue, 3.5);
        EXPECT_EQ(r.WhiteValue, 900);
        EXPECT_EQ(r.ChannelOffsets[2], -7);
        EXPECT_TRUE(r.Adjust);
        EXPECT_EQ(r.Contrast, -4);
        EXPECT_EQ(r.PaletteUsed, 16);
        EXPECT_EQ(r.HasAlphaChannel(), alpha);
        if (alpha) {
          EXPECT_EQ(r.GetAlphaPixel(4, 2), 99);
        }
        if (f == ie8p) {
          EXPECT_EQ(r.GetPaletteEntry(200), (TRGB{1, 2, 3}));
        }
      }
    }
  }
}

TEST(RawStreamTest, LayoutSizes) {
  TIEBitmap b(2, 2, ie24RGB);
  // Two 24-bit pixels take 6 bytes, padded to 8, so the rows are 16 of the 92 bytes.
  EXPECT_EQ(b.RawStreamSize(), 92);
  platform::TMemoryStream s;
  b.SaveRawToStream(nullptr, &s);
  EXPECT_EQ(s.Size(), 92);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.Memory()), 12), "TIEBITMAPRAW");
  b.SetAlphaPixel(0, 0, 5);
  // Alpha rows of 2 bytes are padded to 4, which makes 8 bytes, and one more byte comes with the
  // channel: 92 + 9 = 101.
  EXPECT_EQ(b.RawStreamSize(), 101);
}

TEST(RawStreamTest, RefusesBadDataAndKeepsTheBitmap) {
  TIEBitmap src(6, 4, ie24RGB);
  Pattern(src);
  src.SetAlphaPixel(1, 1, 7);
  std::vector<uint8_t> good(src.RawStreamSize());
  src.SaveRawToStream(good.data(), nullptr);

  auto check = [](const std::vector<uint8_t>& data, const char* what) {
    SCOPED_TRACE(what);
    // The target differs from the source in size, format and alpha, so anything taken over from a
    // refused block would show in the checks below.
    TIEBitmap t(3, 3, ie8g);
    t.Fill(42);
    EXPECT_FALSE(t.LoadRawFromStream(data.data(), data.size(), nullptr));
    platform::TMemoryStream s;
    s.WriteBuffer(data.data(), data.size());
    s.SetPosition(0);
    EXPECT_FALSE(t.LoadRawFromStream(nullptr, 0, &s));
    EXPECT_EQ(t.Width(), 3);
    EXPECT_EQ(t.PixelFormat(), ie8g);
    EXPECT_EQ(t.GetPixel8(2, 2), 42);
    EXPECT_FALSE(t.HasAlphaChannel());
  };
  std::vector<uint8_t> d = good;
  d[3] = 'X';
  check(d, "magic");
  d = good;
  // The version follows the 12 bytes of magic, lowest byte first, so byte 15 carries its sign.
  d[15] = 0x80;  // version negative
  check(d, "version");
  // The cuts fall in the magic, in the header before the alignment field at 71, in the pixels, and
  // twice near the end, where the alpha data lies.
  for (size_t cut : {size_t(10), size_t(50), size_t(80), good.size() - 30, good.size() - 1}) {
    d.assign(good.begin(), good.begin() + cut);
    check(d, "truncated");
  }
  // Impossible sizes: negative width, huge height, bad format, bad alignment.
  auto patch = [&](size_t at, int32_t v) {
    // Starting again from the good block leaves one damaged field at a time, so each refusal has a
    // single cause.
    d = good;
    std::memcpy(d.data() + at, &v, 4);
  };
  patch(20, -1);
  check(d, "width");
  patch(24, 0x7FFFFFFF);
  check(d, "height");
  d = good;
  d[28] = 11;
  check(d, "format");
  patch(71, 12);
  check(d, "alignment");
  patch(16, 100000);
  check(d, "palette count");
}

TEST(RawStreamTest, FileStorageRoundTrip) {
  test::TempFolder folder;
  TIEBitmap b;
  // Threshold and location are set before Allocate, so that even this small picture goes to a
  // file.
  b.SetMemoryThreshold(0);
  b.SetLocation(ieFile);
  b.Allocate(7, 5, ieRGB48);
  Pattern(b);
  ASSERT_EQ(b.Location(), ieFile);
  platform::TMemoryStream s;
  b.SaveRawToStream(nullptr, &s);
  TIEBitmap r;
  r.SetMemoryThreshold(0);
  r.SetLocation(ieFile);
  s.SetPosition(0);
  ASSERT_TRUE(r.LoadRawFromStream(nullptr, 0, &s));
  EXPECT_EQ(r.Location(), ieFile);
  for (int y = 0; y < 5; ++y) {
    const uint8_t* p = b.GetScanline(y);  // valid until the next row is asked for
    std::vector<uint8_t> row(p, p + b.RowLen());
    EXPECT_EQ(std::memcmp(r.GetScanline(y), row.data(), row.size()), 0);
  }
}

}  // namespace
}  // namespace imaging

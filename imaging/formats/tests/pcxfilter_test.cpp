/*
 * Checks the PCX and DCX readers and writers against exact bytes, by round trips and with files
 * built by hand. Pictures go through EncodePcx into a byte vector, which a test may patch or cut
 * before DecodePcx reads it back. A refused file shows as an aborted progress record, while a file
 * read in part succeeds and sets Damaged in the parameter record, so the two outcomes are checked
 * apart. Reader and writer both change the parameter record they are given, so cases start from
 * fresh ones. The DCX test grows one stream by successive inserts and then reads its pages by
 * index.
 */
#include "imaging/formats/pcxfilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FormatsTestUtil.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/io/ieviewlink.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

// The record is passed by reference because the writer may correct it: a caller can see afterwards
// what was really written.
std::vector<uint8_t> EncodePcx(TIEBitmap& b, TIOParamsVals& p) {
  return Written(
      [&](platform::TMemoryStream& s, TIEProgressRecord& rec) { WritePcxStream(s, &b, p, rec); });
}

// True means only that the read was not aborted. A damaged file also gives true, so callers that
// care must look at Damaged as well.
bool DecodePcx(const std::vector<uint8_t>& f, TIEBitmap& b, TIOParamsVals& p) {
  TMemoryStream s = StreamOf(f);
  Progress pr;
  ReadPcxStream(s, &b, p, static_cast<int64_t>(f.size()), pr.rec, false);
  return !pr.aborted;
}

// Assembles the value low byte first, the order DCX uses, whatever the byte order of the machine.
// The caller must keep at + 4 within the stream.
uint32_t U32At(TMemoryStream& s, size_t at) {
  const uint8_t* p = s.Memory() + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The buffer allows for the worst case, in which each sample takes a count byte and a value byte,
// with room for padding; it is then cut to the length the encoder returns.
std::vector<uint8_t> Line(const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 2 + 2);
  out.resize(EncodePcxLine(out.data(), samples.data(), static_cast<int>(samples.size()), 0, 1));
  return out;
}

}  // namespace

TEST(PcxFilter, LineCodes) {
  // 200 is 0xC8, whose two top bits would mark it as a run count, so it is coded as a run of one:
  // C1 C8. The closing 0 pads the odd line of one sample to two.
  EXPECT_EQ(Line({200}), (std::vector<uint8_t>{0xC1, 0xC8, 0}));
  EXPECT_EQ(Line({7, 7, 7, 7}), (std::vector<uint8_t>{0xC4, 7}));
  // A count has six bits, so a run stops at 63: 70 equal samples become 63 (FF) and 7 (C7).
  EXPECT_EQ(Line(std::vector<uint8_t>(70, 1)), (std::vector<uint8_t>{0xFF, 1, 0xC7, 1}));
  // Three pure red pixels with the defaults.
  TIEBitmap red(3, 1, ie24RGB);
  // TRGB lists blue first, so this is red; the first plane in the file is therefore the one
  // holding FF.
  for (int x = 0; x < 3; ++x) red.SetPixel24(x, 0, TRGB{0, 0, 255});
  TIOParamsVals p;
  const auto f = EncodePcx(red, p);
  EXPECT_EQ(f[1], 5);
  EXPECT_EQ(f[2], 1);
  EXPECT_EQ(f[3], 8);
  // Three planes, with the line of 3 samples rounded up to 4 bytes. Each plane's line below thus
  // ends in a padding 0, or has it absorbed as C3 0, 0.
  EXPECT_EQ(f[65], 3);
  EXPECT_EQ(f[66], 4);
  EXPECT_EQ(f[68], 0);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 128, f.end()),
            (std::vector<uint8_t>{0xC3, 0xFF, 0, 0xC3, 0, 0, 0xC3, 0, 0}));
  // C5 20 gives five bytes; C0 20 gives none; a run goes on into the next line.
  std::vector<uint8_t> g(f.begin(), f.begin() + 128);
  g[3] = 8, g[65] = 1, g[66] = 2;  // one plane of 8 bits, lines of 2 bytes
  g[8] = 1, g[10] = 2;             // 2 x 3
  // The six bytes wanted are 9 9, 9 9 and 9 4: the run of five fills two lines and starts the
  // third, and the literal 4 ends it.
  for (uint8_t b : {0xC0, 0x20, 0xC5, 0x09, 0x04}) g.push_back(b);
  // The trailing palette is a marker byte of 12 and 256 red, green, blue triples, 769 bytes in
  // all. Entry 9 gets red 90 and entry 4 green 40.
  std::vector<uint8_t> pal(769, 0);
  pal[0] = 12;
  pal[1 + 9 * 3] = 90;
  pal[1 + 4 * 3 + 1] = 40;
  g.insert(g.end(), pal.begin(), pal.end());
  TIEBitmap b;
  TIOParamsVals q;
  ASSERT_TRUE(DecodePcx(g, b, q));
  EXPECT_EQ(q.DpiX, DefaultDpiX);
  EXPECT_EQ(q.ColorMapCount(), 256);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(b.GetPixel24(x, y), (y == 2 && x == 1 ? TRGB{0, 40, 0} : TRGB{0, 0, 90}));
}

TEST(PcxFilter, WriterAndReaderAgree) {
  auto pic = MakePicture(41, 13);
  const struct {
    const char* name;
    int bits, samples, compression, tolerance;
  } cases[] = {
      {"24 bits", 8, 3, 1, 0},  {"24 bits plain", 8, 3, 0, 0}, {"8 bits", 8, 1, 1, 80},
      {"4 bits", 4, 1, 1, 120}, {"1 bit", 1, 1, 1, 255},       {"four samples", 8, 4, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    p.PcxCompression = c.compression;
    const auto f = EncodePcx(*pic, p);
    // Four samples are asked for in the last case; the writer must lower the caller's record to
    // what PCX was given.
    EXPECT_LE(p.SamplesPerPixel, 3);
    TIEBitmap b;
    TIOParamsVals q;
    ASSERT_TRUE(DecodePcx(f, b, q));
    EXPECT_FALSE(q.Damaged);
    // Palette files of 4 and 8 bits also come back as 24-bit pictures, so they can be compared
    // with the source within the loss their fewer colours cause.
    EXPECT_EQ(b.PixelFormat(), c.bits == 1 ? ie1g : ie24RGB);
    if (c.bits != 1) {
      EXPECT_LE(MaxDiff(b, *pic), c.tolerance);
    }
  }
}

TEST(PcxFilter, ForgedAndBrokenHeaders) {
  auto pic = MakePicture(16, 16);
  TIOParamsVals p;
  const auto good = EncodePcx(*pic, p);
  const struct {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"xmax below xmin", 4, {20, 0}}, {"bytes per line too short", 66, {4, 0}},
      {"two planes", 65, {2}},         {"16 bits per plane", 3, {16}},
      {"not a PCX", 0, {11}},          {"huge over little data", 8, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  // Each case overwrites header bytes in a copy of one good file, so the patched field is the sole
  // cause of the refusal. For example, an xmin of 20 lies beyond the xmax of 15 that a 16-pixel
  // width gives.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = good;
    std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + c.at);
    TIEBitmap b;
    TIOParamsVals q;
    EXPECT_FALSE(DecodePcx(f, b, q));
  }
  // A one-pixel picture of plain lines whose data is missing altogether.
  auto dot = MakePicture(1, 1);
  TIOParamsVals plain;
  plain.PcxCompression = 0;
  auto bare = EncodePcx(*dot, plain);
  // 128 bytes is the header alone. Missing data in a plausible header is damage, not a reason to
  // refuse.
  bare.resize(128);
  TIEBitmap d;
  TIOParamsVals dq;
  EXPECT_TRUE(DecodePcx(bare, d, dq));
  EXPECT_TRUE(dq.Damaged);
  auto cut = std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2);
  TIEBitmap b;
  TIOParamsVals q;
  EXPECT_TRUE(DecodePcx(cut, b, q));
  EXPECT_TRUE(q.Damaged);
}

TEST(DcxFilter, PagesInsertedReadAndRefused) {
  auto a = MakePicture(8, 6, 1), b = MakePicture(5, 4, 2), c = MakePicture(3, 3, 3);
  TMemoryStream s;
  // Inserts into the same stream each time, and tells whether the writer accepted the page.
  auto insert = [&](TIEBitmap& pic, int index) {
    TIOParamsVals p;
    p.DcxImageIndex = index;
    Progress pr;
    WriteDcxStream(s, &pic, p, pr.rec);
    return !pr.aborted;
  };
  ASSERT_TRUE(insert(*a, 0));
  EXPECT_EQ(U32At(s, 0), 0x3ADE68B1u);
  // The first page starts at 12: 4 bytes of signature, one 4-byte offset and the 4-byte zero that
  // ends the table.
  EXPECT_EQ(U32At(s, 4), 12u);
  EXPECT_EQ(U32At(s, 8), 0u);
  ASSERT_TRUE(insert(*c, 1));
  ASSERT_TRUE(insert(*b, 1));   // between the two
  ASSERT_TRUE(insert(*c, 99));  // past the end: appended
  EXPECT_FALSE(insert(*c, -1));
  s.SetPosition(0);
  ASSERT_TRUE(IsDcxStream(s));
  // Four pages, a, b, c, c: the insert at -1 left nothing behind.
  EXPECT_EQ(GetDcxPageCount(s), 4);
  const int widths[] = {8, 5, 3, 3};
  for (int i = 0; i < 4; ++i) {
    TIEBitmap page;
    TIOParamsVals p;
    p.DcxImageIndex = i;
    Progress pr;
    s.SetPosition(0);
    ReadDcxStream(s, &page, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(page.Width(), widths[i]);
  }
  // An index past the pages reads the last and says so in every index copy.
  TIEBitmap last;
  TIOParamsVals p;
  p.DcxImageIndex = 7;
  Progress pr;
  s.SetPosition(0);
  ReadDcxStream(s, &last, p, pr.rec, false);
  EXPECT_EQ(p.DcxImageIndex, 3);
  EXPECT_EQ(p.GifImageIndex, 3);
  // Pages at 16 and 600 of a 900-byte stream.
  TMemoryStream sizes;
  std::vector<uint8_t> bytes(900, 0);
  sizes.Write(bytes.data(), 900);
  // A page runs to the start of the next, 600 - 16 = 584, and the last to the end of the stream,
  // 900 - 600 = 300.
  EXPECT_EQ(GetDcxPageSizes(sizes, {16, 600}), (std::vector<int64_t>{584, 300}));
  // Nothing is written into a stream that holds something else.
  TMemoryStream other = StreamOf({1, 2, 3, 4, 5});
  TIOParamsVals q;
  Progress refused;
  WriteDcxStream(other, a.get(), q, refused.rec);
  EXPECT_TRUE(refused.aborted);
  EXPECT_EQ(other.Size(), 5);
}

// The material's PCX reads like the same picture's BMP.
TEST(PcxFilter, MaterialMatchesItsTwin) {
  const std::string dir =
      MaterialDir("libsdl2-image-tests", "usr/libexec/installed-tests/SDL2_image");
  QP_REQUIRE_MATERIAL(dir, "libsdl2-image-tests");
  TIEBitmap pcx, bmp;
  TIOParamsVals p, q;
  ASSERT_TRUE(DecodePcx(ReadFile(dir + "/sample.pcx"), pcx, p));
  TMemoryStream s = StreamOf(ReadFile(dir + "/sample.bmp"));
  Progress pr;
  ReadBmpStream(s, &bmp, 0, q, pr.rec, false, true);
  ASSERT_FALSE(pr.aborted);
  EXPECT_EQ(MaxDiff(pcx, bmp), 0);
}

// Sixteen-colour pictures stored as four planes of one bit: each pixel's
// index gathers bit 0 from the first plane to bit 3 from the fourth, and its
// colour is the header's. Line lengths of either parity, and runs that go on
// from one plane into the next, as writers of a whole line at once make them;
// a picture 21 pixels wide, and one pixel of each index.
TEST(PcxFilter, FourPlanesOfOneBitReadTheHeadersSixteenColours) {
  // Red differs for each index, so a wrongly gathered index cannot pass by giving the same colour.
  std::vector<TRGB> palette(16);
  for (int i = 0; i < 16; ++i)
    palette[i] = TRGB{static_cast<uint8_t>(255 - i * 16), static_cast<uint8_t>(i * 37 % 256),
                      static_cast<uint8_t>(i * 16)};
  struct Picture {
    int w, h;
    std::function<int(int, int)> index;
  };
  std::vector<Picture> pictures = {{21, 6, [](int x, int y) { return (x + y * 3) % 16; }}};
  for (int k = 0; k < 16; ++k) pictures.push_back({1, 1, [k](int, int) { return k; }});
  // Runs of equal bytes, as long as they go (no padding byte added).
  auto code = [](const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes.size();) {
      size_t n = 1;
      while (i + n < bytes.size() && n < 63 && bytes[i + n] == bytes[i]) ++n;
      // A lone byte of 0xC0 or more needs a count of one, or it would be read as a count itself:
      // FF becomes C1 FF, while 80 stays 80.
      if (n > 1 || bytes[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
      out.push_back(bytes[i]);
      i += n;
    }
    return out;
  };
  for (const auto& [w, h, index] : pictures) {
    // A width of 21 gives 3 and 4 bytes, a width of 1 gives 1 and 2.
    for (const int bytesPerLine : {(w + 7) / 8, (w + 7) / 8 + 1}) {
      for (const bool wholeLine : {false, true}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", index " +
                     std::to_string(index(0, 0)) + ", " + std::to_string(bytesPerLine) +
                     (wholeLine ? " bytes, runs across planes" : " bytes, runs within planes"));
        std::vector<uint8_t> f(128, 0);
        f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 1;
        f[8] = w - 1, f[10] = h - 1, f[12] = 72, f[14] = 72;
        for (int i = 0; i < 16; ++i) {
          f[16 + i * 3] = palette[i].r;
          f[17 + i * 3] = palette[i].g;
          f[18 + i * 3] = palette[i].b;
        }
        f[65] = 4, f[66] = static_cast<uint8_t>(bytesPerLine), f[68] = 1;
        for (int y = 0; y < h; ++y) {
          std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine) * 4, 0);
          // Plane p takes bit p of the index, leftmost pixel in the high bit. Index 5 at x = 9
          // sets mask 0x40 in byte 1 of planes 0 and 2.
          for (int p = 0; p < 4; ++p)
            for (int x = 0; x < w; ++x)
              if ((index(x, y) >> p) & 1)
                line[p * bytesPerLine + x / 8] |= uint8_t(0x80 >> (x % 8));
          // For one pixel of index 15 and one byte per line, the whole line codes as C4 80, but
          // plane by plane as four literal 80 bytes.
          if (wholeLine) {
            const auto coded = code(line);
            f.insert(f.end(), coded.begin(), coded.end());
          } else {
            for (int p = 0; p < 4; ++p) {
              const auto coded = code(std::vector<uint8_t>(line.begin() + p * bytesPerLine,
                                                           line.begin() + (p + 1) * bytesPerLine));
              f.insert(f.end(), coded.begin(), coded.end());
            }
          }
        }
        TIEBitmap b;
        TIOParamsVals p;
        ASSERT_TRUE(DecodePcx(f, b, p));
        // The header says 1 bit in 4 planes; the reader reports the equivalent 4-bit palette
        // picture.
        EXPECT_EQ(p.BitsPerSample, 4);
        EXPECT_EQ(p.SamplesPerPixel, 1);
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(b.GetPixelRGB(x, y), palette[index(x, y)]) << x << "," << y;
      }
    }
  }
}

/*
 * Checks icon and cursor reading and icon writing by sending pictures through the filters and
 * comparing pixels, transparency and refusals. Two helpers carry the traffic: one turns a picture
 * into the bytes of an icon file, the other reads one image of such bytes back and says whether
 * the read succeeded. Input comes from the icon writer, from small files put together byte by
 * byte, and from files made by other programs. A refusal shows only in the progress record's abort
 * flag, so each read or write that is judged gets its own record. Colours written as TRGB{...}
 * stand in the order blue, green, red.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FormatsTestUtil.h"
#include "imaging/formats/bmpfilt.h"
#include "imaging/formats/pngfilt.h"
#include "imaging/processing/imagingproc.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

// Image i of the file has size sizes[i] and depth bits[i], so the two lists run in parallel. The
// result is a copy, since the stream that holds the file ends with this call. A refused write is
// recorded with EXPECT, as ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> EncodeIco(TIEBitmap& b, const std::vector<std::array<int, 2>>& sizes,
                               const std::vector<int>& bits) {
  InstallRenderResamplers();  // the icon writer resizes through them
  TIOParamsVals p;
  TMemoryStream s;
  Progress pr;
  WriteIcoStream(s, &b, p, pr.rec, sizes, bits);
  EXPECT_FALSE(pr.aborted);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// Returns true when the reader did not abort. Each call makes a new stream over the bytes, so
// reads of the same file do not depend on each other. The settings the reader fills in, such as
// the list of sizes, are left in p for the caller to check.
bool DecodeIco(const std::vector<uint8_t>& f, TIEBitmap& b, TIOParamsVals& p, int index = 0,
               bool cursor = false) {
  TMemoryStream s = StreamOf(f);
  Progress pr;
  // Icons and cursors have an index each; setting both lets one parameter serve either reader.
  p.IcoImageIndex = p.CurImageIndex = index;
  if (cursor)
    ReadCurStream(s, &b, p, false, pr.rec, false);
  else
    ReadIcoStream(s, &b, p, false, pr.rec, false);
  return !pr.aborted;
}

// A 4 x 2 image of 1-bit pixels with the two colours given: the top row's
// bits 1 0 1 0 with its last two pixels transparent, the bottom row's 0 1 1 0.
std::vector<uint8_t> OneBitImage(TRGB c0, TRGB c1, bool cursor) {
  // The 6-byte directory header (type 1 for an icon, 2 for a cursor) and one 16-byte entry: 4 x 2
  // pixels, 2 colours, then the image's size and its offset. The size is 64 = 40 of header + 8 of
  // colour table + 8 of XOR rows + 8 of AND rows; the offset is 22 = 6 + 16. The two 16-bit fields
  // before the size, both 1, are planes and bit depth in an icon but the hotspot in a cursor.
  std::vector<uint8_t> f = {0,  0, static_cast<uint8_t>(cursor ? 2 : 1),
                            0,  1, 0,
                            4,  2, 2,
                            0,  1, 0,
                            1,  0, 64,
                            0,  0, 0,
                            22, 0, 0,
                            0};
  // The bitmap header gives the height as 4 for a picture 2 pixels high, because it counts the XOR
  // and AND rows together.
  const std::vector<uint8_t> header = {40, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 1, 0};
  f.insert(f.end(), header.begin(), header.end());
  // The remaining 24 of the header's 40 bytes stay zero, which also means no compression.
  f.resize(f.size() + 24, 0);
  f.insert(f.end(), {c0.b, c0.g, c0.r, 0, c1.b, c1.g, c1.r, 0});
  // Each row is padded to 4 bytes and the leftmost pixel is the highest bit: 0x60 starts with
  // 0110, the bottom row, and 0xA0 with 1010, the top row.
  f.insert(f.end(), {0x60, 0, 0, 0, 0xA0, 0, 0, 0});  // XOR rows, bottom first
  // A set AND bit makes a pixel transparent: 0x30 starts with 0011, so the top row's last two
  // pixels are.
  f.insert(f.end(), {0, 0, 0, 0, 0x30, 0, 0, 0});     // AND rows
  return f;
}

}  // namespace

// Six images of one picture, some scaled and some of equal size but different depth, so a reader
// that mixed up the entries would show a wrong size or too large a difference.
TEST(IcoFilter, EveryDepthRoundTripsWithItsTransparency) {
  auto pic = MakePicture(32, 32);
  pic->GetAlphaChannel()->Fill(255);
  // Row 4 is fully transparent and row 5 is not, so the alpha checks below look at both sides of
  // an edge.
  for (int x = 0; x < 32; ++x) pic->SetAlphaPixel(x, 4, 0);
  const auto f = EncodeIco(*pic, {{32, 32}, {16, 16}, {48, 40}, {32, 32}, {32, 32}, {256, 256}},
                           {32, 24, 8, 4, 1, 8});
  TMemoryStream s = StreamOf(f);
  ASSERT_TRUE(IsIcoStream(s));
  EXPECT_EQ(GetIcoImageCount(s), 6);
  // The tolerance is the largest difference allowed in a colour channel. It is used just for the
  // 32 x 32 images of 32 and 4 bits: the first must be exact, the second may lose colours to its
  // 16-entry table.
  const struct {
    int w, h, tolerance;
  } expect[] = {{32, 32, 0},   {16, 16, 255}, {48, 40, 255},
                {32, 32, 120}, {32, 32, 255}, {256, 256, 255}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(DecodeIco(f, b, p, i));
    EXPECT_EQ(b.Width(), expect[i].w);
    EXPECT_EQ(b.Height(), expect[i].h);
    EXPECT_EQ(p.IcoSizes[5][0], 256);  // every entry's size, 0 bytes read as 256
    // These images were not scaled, so their pixels can be compared one to one with the source.
    if (expect[i].w == 32) {
      ASSERT_TRUE(b.HasAlphaChannel());
      EXPECT_EQ(b.GetAlphaPixel(9, 4), 0);
      EXPECT_EQ(b.GetAlphaPixel(9, 5), 255);
      // Image 4 has one bit a pixel and cannot hold the picture's colours, so its transparency
      // alone is checked.
      if (i != 4) {
        b.RemoveAlphaChannel(false, 0);
        TIEBitmap ref;
        ref.Assign(pic.get());
        ref.RemoveAlphaChannel(false, 0);
        // The colours under transparent pixels need not survive the trip, so row 4 is made black
        // in both pictures before they are compared.
        for (int x = 0; x < 32; ++x) {
          b.SetPixel24(x, 4, TRGB{});
          ref.SetPixel24(x, 4, TRGB{});
        }
        EXPECT_LE(MaxDiff(b, ref), expect[i].tolerance);
      }
    }
  }
  // No image of that index: no success.
  TIEBitmap none;
  TIOParamsVals p;
  // The valid indexes are 0 to 5, so 6 is the first one past the end.
  EXPECT_FALSE(DecodeIco(f, none, p, 6));
  EXPECT_FALSE(DecodeIco(f, none, p, -1));
  // The same bytes are no cursor.
  EXPECT_FALSE(DecodeIco(f, none, p, 0, true));
}

// A picture whose colours the table can hold keeps every one of them; the
// transparent pixels' colour entry is black and takes no colour's place
// when the table has room for it.
TEST(IcoFilter, IndexedImagesKeepEveryColourTheTableHolds) {
  const struct {
    const char* name;
    int bits, colours;
    bool black;        // colour 0 is black
    bool transparent;  // a row of transparent pixels below the colours
    bool exact;
  } cases[] = {
      {"256 colours", 8, 256, false, false, true},
      {"16 colours", 4, 16, false, false, true},
      {"255 colours and transparency", 8, 255, false, true, true},
      {"256 colours with black and transparency", 8, 256, true, true, true},
      {"16 colours with black and transparency", 4, 16, true, true, true},
      // 257 entries would be needed: a colour goes, the transparency stays right.
      {"256 colours without black, with transparency", 8, 256, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Distinct colours (their blue differs), none black or white unless asked.
    auto colour = [&](int i) {
      // Green runs from 255 down to 128, so no colour is black by accident; it is 255 just for i
      // of 0 and 1, where blue is 0 or 1, so none is white either.
      return c.black && i == 0 ? TRGB{0, 0, 0}
                               : TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i / 2),
                                      static_cast<uint8_t>(i * 7)};
    };
    // Sixteen pixels a row, rounded up to whole rows: 255 colours take (255 + 15) / 16 = 16 rows,
    // and the one pixel left over repeats colour 0 through the remainder below. A transparent case
    // gets one row more, here the 17th.
    const int w = 16, rows = (c.colours + 15) / 16, h = rows + (c.transparent ? 1 : 0);
    TIEBitmap pic(w, h, ie24RGB);
    pic.GetAlphaChannel()->Fill(255);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (y < rows) {
          pic.SetPixel24(x, y, colour((y * w + x) % c.colours));
        } else {
          // With 255 colours, black for the transparent pixels already fills the table's 256
          // entries; were this white counted as well, a colour would be lost and the exact
          // comparison would fail.
          pic.SetPixel24(x, y, TRGB{255, 255, 255});  // unseen: takes no entry
          pic.SetAlphaPixel(x, y, 0);
        }
      }
    // A picture without an alpha channel must also come back without one, which is checked after
    // reading.
    if (!c.transparent) pic.RemoveAlphaChannel(false, 0);
    // The icon has the picture's own size, so scaling adds no new colours.
    const auto f = EncodeIco(pic, {{w, h}}, {c.bits});

    TIEBitmap back;
    TIOParamsVals p;
    ASSERT_TRUE(DecodeIco(f, back, p));
    ASSERT_EQ(back.Width(), w);
    ASSERT_EQ(back.Height(), h);
    int changed = 0;
    // Only the rows of colours are counted; the transparent row's white is not expected back.
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < w; ++x) changed += back.GetPixelRGB(x, y) != pic.GetPixelRGB(x, y);
    if (c.exact) {
      EXPECT_EQ(changed, 0);
    }
    EXPECT_EQ(back.HasAlphaChannel(), c.transparent);
    if (!c.transparent) continue;
    TIEBitmap indexes;
    TIOParamsVals native;
    // The native format keeps the indexes and their table, so the colour stored for a transparent
    // pixel can be seen instead of the background put in its place.
    native.NativePixelFormat = true;
    ASSERT_TRUE(DecodeIco(f, indexes, native));
    ASSERT_EQ(indexes.PixelFormat(), ie8p);
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(back.GetAlphaPixel(x, rows), 0) << x;
      EXPECT_EQ(back.GetAlphaPixel(x, 0), 255) << x;
      EXPECT_EQ(indexes.GetPixelRGB(x, rows), TRGB{}) << x;
    }
  }
}

TEST(IcoFilter, OneBitImagesReadInTheirTablesColours) {
  const TRGB black{0, 0, 0}, white{255, 255, 255}, red{0, 0, 200}, blue{180, 0, 0};
  auto colour = [&](char c) { return c == 'k' ? black : c == 'w' ? white : c == 'r' ? red : blue; };
  const struct {
    const char* name;
    TRGB c0, c1;
    bool cursor, native;
    TIEPixelFormat format;
    const char *top, *bottom;  // k black, w white, r red, b blue
  } cases[] = {
      // Transparent pixels over the white background show their colour turned.
      {"black, white", black, white, false, false, ie1g, "wkkw", "kwwk"},
      {"white, black", white, black, false, false, ie1g, "kwwk", "wkkw"},
      // Transparent pixels of a palette take the background.
      {"red, blue", red, blue, false, false, ie24RGB, "brww", "rbbr"},
      {"red, blue, native", red, blue, false, true, ie8p, "brbr", "rbbr"},
      {"red, blue cursor", red, blue, true, true, ie24RGB, "brww", "rbbr"},
  };
  // The top row's bits are 1 0 1 0, so with black and white it reads white, black, and its
  // transparent half, white, black again, is turned to black, white: "wkkw". The last case asks
  // for the native format too, yet a cursor is expected as 24-bit RGB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    TIOParamsVals p;
    p.NativePixelFormat = c.native;
    ASSERT_TRUE(DecodeIco(OneBitImage(c.c0, c.c1, c.cursor), b, p, 0, c.cursor));
    EXPECT_EQ(b.PixelFormat(), c.format);
    // This is the depth stored in the file, whatever format the bitmap was given.
    EXPECT_EQ(p.BitsPerSample, 1);
    ASSERT_TRUE(b.HasAlphaChannel());
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(b.GetPixelRGB(x, 0), colour(c.top[x])) << x;
      EXPECT_EQ(b.GetPixelRGB(x, 1), colour(c.bottom[x])) << x;
      EXPECT_EQ(b.GetAlphaPixel(x, 0), x < 2 ? 255 : 0) << x;
      EXPECT_EQ(b.GetAlphaPixel(x, 1), 255) << x;
    }
  }
}

// The background colour of icons and of cursors: only white turns the bits of
// a bilevel image's transparent pixels, and a palette image shows the colour
// itself there.
TEST(IcoFilter, BackgroundsOfIconsAndCursors) {
  // Pure red and the palette's red differ, 255 against 200, so a background pixel cannot pass for
  // one of the image's own.
  const TRGB black{0, 0, 0}, white{255, 255, 255}, pureRed{0, 0, 255}, blue{180, 0, 0},
      red{0, 0, 200};
  const struct {
    const char* name;
    bool cursor;
    TRGB c0, c1, background;
    std::array<TRGB, 4> top;  // the top row, its last two pixels transparent
  } cases[] = {
      {"icon, white", false, black, white, white, {white, black, black, white}},
      {"icon, pure red", false, black, white, pureRed, {white, black, white, black}},
      {"icon, black", false, black, white, black, {white, black, white, black}},
      {"cursor, white", true, black, white, white, {white, black, black, white}},
      {"cursor, pure red", true, black, white, pureRed, {white, black, white, black}},
      {"icon palette, pure red", false, red, blue, pureRed, {blue, red, pureRed, pureRed}},
      {"cursor palette, black", true, red, blue, black, {blue, red, black, black}},
  };
  // The other kind's background is a colour that no expected row contains. Reading it by mistake
  // would leave the bits unturned in the white cases and show through in the palette cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    TIOParamsVals p;
    // Each kind reads its own background and not the other's.
    (c.cursor ? p.CurBackground : p.IcoBackground) = c.background;
    (c.cursor ? p.IcoBackground : p.CurBackground) = TRGB{1, 2, 3};
    ASSERT_TRUE(DecodeIco(OneBitImage(c.c0, c.c1, c.cursor), b, p, 0, c.cursor));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixelRGB(x, 0), c.top[x]) << x;
  }
}

TEST(IcoFilter, PngImagesBitmapsUnderIconNamesAndRefusedWrites) {
  auto pic = MakePicture(20, 10);
  // A PNG file as the image of a one-entry icon.
  TMemoryStream png;
  TIOParamsVals pp;
  Progress pr;
  WritePngStream(png, pic.get(), pp, pr.rec, nullptr);
  // A directory header and one entry for 20 x 10 pixels at 32 bits, with the image at offset 22;
  // the entry's size field is still zero.
  std::vector<uint8_t> f = {0, 0, 1, 0, 1, 0, 20, 10, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  // The size field starts at byte 14, that is 8 bytes into the entry after the 6-byte header.
  // Filling its two low bytes is enough for a PNG under 65536 bytes, which so small a picture
  // stays well within.
  f[8 + 6] = static_cast<uint8_t>(png.Size());
  f[8 + 7] = static_cast<uint8_t>(png.Size() >> 8);
  f.insert(f.end(), png.Memory(), png.Memory() + png.Size());
  TIEBitmap b;
  TIOParamsVals p;
  ASSERT_TRUE(DecodeIco(f, b, p));
  EXPECT_EQ(MaxDiff(b, *pic), 0);
  // A BMP file saved as an icon.
  TMemoryStream bmp;
  WriteBmpStream(bmp, pic.get(), pp, pr.rec, false);
  TIEBitmap c;
  // The icon reader is handed a plain BMP file and must recognise it by its content.
  ASSERT_TRUE(DecodeIco(std::vector<uint8_t>(bmp.Memory(), bmp.Memory() + bmp.Size()), c, p));
  EXPECT_EQ(MaxDiff(c, *pic), 0);
  // Sizes an icon cannot hold.
  for (const auto& sizes : {std::vector<std::array<int, 2>>{}, {{257, 16}}, {{16, 0}}}) {
    TIOParamsVals q;
    TMemoryStream s;
    Progress w;
    WriteIcoStream(s, pic.get(), q, w.rec, sizes, {8});
    EXPECT_TRUE(w.aborted);
  }
}

TEST(IcoFilter, ForgedDirectoriesAndImages) {
  auto pic = MakePicture(16, 16);
  const auto good = EncodeIco(*pic, {{16, 16}}, {8});
  // Each case overwrites bytes of a valid one-image icon at a fixed place: 4 is the entry count,
  // 18 the entry's image offset, and 22 the start of the bitmap header, whose width and height are
  // at 4, bit depth at 14 and compression at 16. The numbers are little-endian, so FF FF 0 0 is
  // 65535.
  const struct {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"offset past the end", 18, {0xFF, 0xFF, 0, 0}},
      {"huge image", 22 + 4, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}},
      {"16 bits", 22 + 14, {16}},
      {"compressed", 22 + 16, {1}},
      {"many entries", 4, {0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one forgery does not carry over into the next.
    auto f = good;
    std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + c.at);
    TIEBitmap b;
    TIOParamsVals p;
    EXPECT_FALSE(DecodeIco(f, b, p));
  }
}

// Icons and a cursor made by other programs read like their references.
TEST(IcoFilter, MaterialMatchesReferences) {
  const std::string sdl =
      MaterialDir("libsdl2-image-tests", "usr/libexec/installed-tests/SDL2_image");
  QP_REQUIRE_MATERIAL(sdl, "libsdl2-image-tests");
  TIEBitmap bmp;
  {
    TMemoryStream s = StreamOf(ReadFile(sdl + "/sample.bmp"));
    TIOParamsVals q;
    Progress pr;
    ReadBmpStream(s, &bmp, 0, q, pr.rec, false, true);
  }
  for (bool cursor : {false, true}) {
    SCOPED_TRACE(cursor ? "cur" : "ico");
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(
        DecodeIco(ReadFile(sdl + (cursor ? "/sample.cur" : "/sample.ico")), b, p, 0, cursor));
    b.RemoveAlphaChannel(false, 0);
    EXPECT_EQ(MaxDiff(b, bmp), 0);
  }
  const std::string ref = MaterialDir(
      "gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf/test-images/reftests");
  QP_REQUIRE_MATERIAL(ref, "gdk-pixbuf-tests");
  for (const char* name : {"squares.ico", "bug785447.ico"}) {
    SCOPED_TRACE(name);
    int w = 0, h = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ReferencePng(ref + "/" + name + ".ref.png", w, h, expected));
    // The reference shows the largest image.
    TIEBitmap b;
    TIOParamsVals p;
    const auto f = ReadFile(ref + "/" + name);
    // Tries the images in turn until one has the reference's width, or until an index is refused;
    // the size checks after the loop catch the second outcome.
    for (int i = 0; DecodeIco(f, b, p, i) && b.Width() != w; ++i) {
    }
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Four bytes a pixel, rows without padding: blue, green, red, alpha.
        const uint8_t* e = expected.data() + (y * w + x) * 4;
        const int a = b.HasAlphaChannel() ? b.GetAlphaPixel(x, y) : 255;
        ASSERT_EQ(a, e[3]) << x << "," << y;
        // The colour under a fully transparent pixel is not visible, so programs may differ there.
        if (a > 0) {
          ASSERT_EQ(b.GetPixelRGB(x, y), (TRGB{e[0], e[1], e[2]})) << x << "," << y;
        }
      }
  }
  const std::string nsis = MaterialDir("nsis-common", "usr/share/nsis/Contrib/Graphics/Icons");
  QP_REQUIRE_MATERIAL(nsis, "nsis-common");
  int images = 0;
  for (const std::string& path : ListFiles(nsis, ".ico")) {
    SCOPED_TRACE(path);
    const auto f = ReadFile(path);
    TMemoryStream s = StreamOf(f);
    ASSERT_TRUE(IsIcoStream(s));
    for (int i = 0; i < GetIcoImageCount(s); ++i) {
      TIEBitmap b;
      TIOParamsVals p;
      ASSERT_TRUE(DecodeIco(f, b, p, i));
      EXPECT_EQ(b.Width(), p.IcoSizes[i][0]);
      ++images;
    }
  }
  // Keeps the test from passing on an empty or nearly empty list of files.
  EXPECT_GT(images, 60);
}

/*
 * Checks the TGA writer and reader against each other, against files built byte by byte and
 * against PNG references. Files stay in memory: EncodeTga gives the written bytes, and DecodeTga
 * reads bytes back and tells only whether the read ran to its end without being aborted. Damage
 * that does not stop a read shows in the Damaged flag of the params, so a true result alone does
 * not mean a whole picture. The handmade headers hold their 16-bit fields low byte first.
 */
#include "imaging/formats/ietgafil.h"

#include <gtest/gtest.h>

#include <cstring>

#include "FormatsTestUtil.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

std::vector<uint8_t> EncodeTga(TIEBitmap& b, TIOParamsVals& p, TIEBitmap* alpha = nullptr) {
  return Written([&](platform::TMemoryStream& s, TIEProgressRecord& rec) {
    WriteTgaStream(s, &b, p, rec, alpha);
  });
}

bool DecodeTga(const std::vector<uint8_t>& f, TIEBitmap& b, TIOParamsVals& p) {
  TMemoryStream s = StreamOf(f);
  Progress pr;
  ReadTgaStream(s, &b, p, pr.rec, false, false);
  return !pr.aborted;
}

}  // namespace

TEST(TgaFilter, WriterAndReaderAgree) {
  auto pic = MakePicture(45, 17);
  TIEBitmap alpha(45, 17, ie8g);
  // The largest value is 44 * 5 = 220, so no column wraps round in the byte.
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 45; ++x) alpha.GetScanline(y)[x] = static_cast<uint8_t>(x * 5);
  // The type is the header's image type byte: 1 mapped, 2 true colour and 3 grey or black and
  // white, with 8 added for run-length. Compression is asked for in the 32-bit, 4-bit and 1-bit
  // cases too, yet plain types are expected there. The tolerance grows as the map gets smaller,
  // since colours are then only approximated.
  const struct {
    const char* name;
    int bits, samples;
    bool compressed, withAlpha;
    int type, tolerance;
  } cases[] = {
      {"24 bits, run-length", 8, 3, true, false, 10, 0},
      {"24 bits, plain", 8, 3, false, false, 2, 0},
      {"32 bits", 8, 3, true, true, 2, 0},
      {"8-bit map, run-length", 8, 1, true, false, 9, 64},
      {"4-bit map", 4, 1, true, false, 1, 120},
      {"1 bit", 1, 1, true, false, 3, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    p.TgaCompressed = c.compressed;
    p.TgaAuthor = "Ann";
    p.TgaImageName = std::string(300, 'n');  // cut to what the length byte holds
    p.TgaGamma = 2.2;
    const auto f = EncodeTga(*pic, p, c.withAlpha ? &alpha : nullptr);
    EXPECT_EQ(f[2], c.type);
    EXPECT_EQ(f[0], 255);
    // The last 18 bytes are the 17 characters of the signature and a closing zero, which the range
    // leaves out.
    EXPECT_EQ(std::string(f.end() - 18, f.end() - 1), "TRUEVISION-XFILE.");
    // Both start new, so the author, name and gamma checked below cannot be left over from the
    // params that were written.
    TIEBitmap b;
    TIOParamsVals q;
    ASSERT_TRUE(DecodeTga(f, b, q));
    EXPECT_EQ(q.TgaAuthor, "Ann");
    EXPECT_EQ(q.TgaImageName, std::string(254, 'n'));
    EXPECT_DOUBLE_EQ(q.TgaGamma, 2.2);
    EXPECT_FALSE(q.Damaged);
    if (c.bits != 1) {
      EXPECT_LE(MaxDiff(b, *pic), c.tolerance);
    }
    EXPECT_EQ(b.HasAlphaChannel(), c.withAlpha);
    if (c.withAlpha) {
      // Column 7 was given 7 * 5 = 35, whatever the row.
      EXPECT_EQ(b.GetAlphaPixel(7, 3), 35);
    }
  }
}

TEST(TgaFilter, BrokenAndForgedFiles) {
  auto pic = MakePicture(30, 20);
  TIOParamsVals p;
  const auto good = EncodeTga(*pic, p);
  // A header asking for 65535 x 65535 over a few bytes.
  auto huge = good;
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
  // A colour map whose first index and length pass 256 entries.
  std::vector<uint8_t> map = {0, 1, 1, 250, 0, 20, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20};
  for (int i = 0; i < 20 * 3; ++i) map.push_back(static_cast<uint8_t>(i));
  // Two pixels: value 251 is stored entry 251 - 250 = 1, bytes 3 to 5, and 255 is entry 5, bytes
  // 15 to 17.
  map.insert(map.end(), {251, 255});
  TIEBitmap b;
  TIOParamsVals q;
  EXPECT_FALSE(DecodeTga(huge, b, q));
  TIEBitmap m;
  ASSERT_TRUE(DecodeTga(map, m, q));
  EXPECT_EQ(m.GetPixel24(0, 0), (TRGB{3, 4, 5}));
  EXPECT_EQ(m.GetPixel24(1, 0), (TRGB{15, 16, 17}));  // entries past 255 are read past
  // A colour-mapped type without a map; an unknown type; an empty file.
  for (std::vector<uint8_t> f :
       {std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 0},
        std::vector<uint8_t>{0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 0},
        std::vector<uint8_t>{}}) {
    TIEBitmap e;
    TIOParamsVals r;
    EXPECT_FALSE(DecodeTga(f, e, r));
  }
  // Every cut of a run-length file: read safely, marked damaged.
  for (size_t cut = 40; cut + 600 < good.size(); cut += 97) {
    TIEBitmap c;
    TIOParamsVals r;
    // A cut file may also be refused; only one that reads must carry the mark.
    if (DecodeTga(std::vector<uint8_t>(good.begin(), good.begin() + cut), c, r)) {
      EXPECT_TRUE(r.Damaged) << cut;
    }
  }
}

// A colour map from a first index: each stored entry k is the colour
// (3k, 3k + 1, 3k + 2), and the pixel value at that index shows it.
TEST(TgaFilter, ColourMapEntriesStayAtTheirValues) {
  // The map size expected is first + length, held to 256 for 8-bit pixels: 250 + 20 gives 256,
  // while 254 + 6 gives 260 with 16-bit ones. A pixel shows entry value - first, so 259 shows
  // entry 5.
  const struct {
    const char* name;
    int depth, first, length;
    int values[2], entries[2];  // two pixels and the stored entries they show
    size_t mapSize;
  } cases[] = {
      {"8 bits from 0", 8, 0, 2, {1, 0}, {1, 0}, 2},
      {"8 bits past value 255", 8, 250, 20, {251, 255}, {1, 5}, 256},
      {"16-bit values past 255", 16, 254, 6, {254, 259}, {0, 5}, 260},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = {0, 1, 1, 0, 0, 0, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0x20};
    f[3] = static_cast<uint8_t>(c.first), f[4] = static_cast<uint8_t>(c.first >> 8);
    f[5] = static_cast<uint8_t>(c.length);
    f[16] = static_cast<uint8_t>(c.depth);
    for (int i = 0; i < c.length * 3; ++i) f.push_back(static_cast<uint8_t>(i));
    for (int v : c.values) {
      f.push_back(static_cast<uint8_t>(v));
      // Value 259 is stored as 3, then 1.
      if (c.depth == 16) f.push_back(static_cast<uint8_t>(v >> 8));
    }
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(DecodeTga(f, b, p));
    EXPECT_EQ(p.ColorMap.size(), c.mapSize);
    for (int x = 0; x < 2; ++x) {
      const uint8_t k = static_cast<uint8_t>(c.entries[x] * 3);
      const TRGB entry{k, static_cast<uint8_t>(k + 1), static_cast<uint8_t>(k + 2)};
      EXPECT_EQ(b.GetPixel24(x, 0), entry) << x;
      // A wrong map size does not end the test above, so this keeps the index in range. With the
      // sizes expected, both values of every case are checked.
      if (static_cast<size_t>(c.values[x]) < p.ColorMap.size()) {
        EXPECT_EQ(p.ColorMap[c.values[x]], entry) << x;
      }
    }
  }
}

// The material's pictures in every depth, corner and compression read like
// their PNG references.
TEST(TgaFilter, MaterialMatchesReferences) {
  const std::string dir = MaterialDir(
      "gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf/test-images/reftests/tga");
  QP_REQUIRE_MATERIAL(dir, "gdk-pixbuf-tests");
  int n = 0;
  for (const std::string& path : ListFiles(dir, ".tga")) {
    SCOPED_TRACE(path);
    int w = 0, h = 0;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(ReferencePng(path + ".ref.png", w, h, ref));
    TIEBitmap b;
    TIOParamsVals p;
    ASSERT_TRUE(DecodeTga(ReadFile(path), b, p));
    // The sizes must agree before the loops, which index the reference by its own width and
    // height.
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* e = ref.data() + (y * w + x) * 4;
        // A bitmap without an alpha channel counts as opaque, to compare with the reference's
        // fourth byte.
        const int a = b.HasAlphaChannel() ? b.GetAlphaPixel(x, y) : 255;
        ASSERT_EQ(a, e[3]) << x << "," << y;
        // The colour under a fully transparent pixel is not seen, so it may differ from the
        // reference.
        if (a == 0) continue;
        ASSERT_EQ(b.GetPixelRGB(x, y), (TRGB{e[0], e[1], e[2]})) << x << "," << y;
      }
    ++n;
  }
  // Without this, an empty or shortened list of files would pass with little or nothing compared.
  EXPECT_GT(n, 30);
}

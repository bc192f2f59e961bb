// Decoding compared with an independent decoder, on files written by an
// independent encoder, by hand and by other programs (the PNG suite).
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <map>

#include "PngTestUtil.h"
#include "platform/tests/TestMaterial.h"
#include "png/PngPicture.h"

namespace png {
namespace {

using pngtest::Bytes;

// Colours are stored after GammaMap, so a colour key is matched by the
// colour shown: samples that GammaMap merges with the key are keyed too.
int KeyAlpha(const pngtest::Reference& ref, const std::vector<uint8_t>& gm, int x, int y) {
  for (int k = 0; k < 3; k++) {
    int s = ref.At(x, y, k), key = ref.key[k];
    // At returns 16 bits per sample, so an 8-bit sample is its high byte, while an 8-bit key is
    // taken unscaled. 16-bit samples must agree in both bytes, each mapped by itself. For 8-bit
    // ones a key above 255 matches nothing, and testing that first keeps it from indexing the
    // table.
    bool same = ref.bitDepth == 16 ? gm[size_t(s >> 8)] == gm[size_t(key >> 8)] &&
                                         gm[size_t(s & 0xFF)] == gm[size_t(key & 0xFF)]
                                   : key <= 255 && gm[size_t(s >> 8)] == gm[size_t(key)];
    if (!same) return 255;
  }
  return 0;
}

// First difference between the picture and libpng's decode, or "". Colours
// are compared after the picture's GammaMap; 16-bit samples also by their
// low bytes.
std::string Difference(TPNGPicture& pic, const pngtest::Reference& ref) {
  if (!ref.ok) return "reference failed: " + ref.error;
  if (pic.Width() != ref.width || pic.Height() != ref.height) return "size differs";
  std::vector<uint8_t> gm = pngtest::GammaTable(ref.gamma);
  QImage img = pic.ToImage();
  TChunkIHDR* h = pic.Header();
  for (int y = 0; y < ref.height; y++) {
    const uint8_t* low = h->LowByteRow(y);
    for (int x = 0; x < ref.width; x++) {
      QRgb c = img.pixel(x, y);
      int got[4] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
      for (int k = 0; k < 4; k++) {
        int want = ref.At(x, y, k) >> 8;
        if (k < 3) want = gm[size_t(want)];
        // libpng keys on the exact file sample, while the picture sees colours after GammaMap, so
        // for colour type 2 the expected alpha is worked out again by KeyAlpha. Other types keep
        // the alpha that libpng gave.
        if (k == 3 && ref.colorType == 2 && ref.hasKey) want = KeyAlpha(ref, gm, x, y);
        if (got[k] != want)
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                 std::to_string(k) + ": " + std::to_string(got[k]) + " != " + std::to_string(want);
      }
      if (ref.bitDepth == 16 && low) {
        bool gray = ref.colorType == 0 || ref.colorType == 4;
        for (int k = 0; k < (gray ? 1 : 3); k++) {
          int want = ref.At(x, y, k) & 0xFF;
          // Colour low bytes lie in blue, green, red order, hence the 2 - k: red (k = 0) of pixel
          // x = 1 is low[5], its blue is low[3].
          int stored = gray ? low[x] : low[3 * x + 2 - k];
          // Low bytes of colour samples pass through the map as bytes of their own; gray low bytes
          // are expected just as the file has them.
          if (!gray) want = gm[size_t(want)];
          if (stored != want) return "low byte at " + std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
  }
  return "";
}

// ---------------------------------------------------------------- every colour type

struct Format {
  int colorType, bitDepth;
};
const Format kFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                           {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
// Sizes that leave Adam7 passes without pixels and last bytes partly filled. At 1x1 just the first
// pass holds a pixel; at width 1 the passes starting at column 1, 2 or 4 are empty; 33 one-bit
// samples take five bytes, with one bit used in the last.
const int kSizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {15, 3}, {16, 5}, {33, 17}};

TEST(PngDecodeTest, EveryFormatMatchesLibpngPlainAndInterlaced) {
  uint32_t seed = 1;
  for (const Format& f : kFormats)
    for (bool interlaced : {false, true})
      for (auto& size : kSizes) {
        SCOPED_TRACE(testing::Message()
                     << "type " << f.colorType << " depth " << f.bitDepth
                     << (interlaced ? " Adam7 " : " plain ") << size[0] << "x" << size[1]);
        auto src =
            pngtest::RandomSource(size[0], size[1], f.colorType, f.bitDepth, interlaced, seed++);
        Bytes file = pngtest::EncodeWithLibpng(src);
        TPNGPicture pic;
        pngtest::Load(pic, file);
        EXPECT_EQ(Difference(pic, pngtest::DecodeWithLibpng(file)), "");
      }
}

TEST(PngDecodeTest, ColourKeysAndPaletteAlphaMatchLibpng) {
  struct Case {
    const char* name;
    int colorType, bitDepth;
    Bytes trns;
  };
  // The tRNS bytes follow the PNG layout: gray has one and RGB three 16-bit values, high byte
  // first, whatever the bit depth. A palette has one alpha byte per entry, and entries past the
  // end of the list are opaque, so {255, 255, 0} makes entry 2 transparent.
  const Case cases[] = {
      {"gray 8 key", 0, 8, {0, 7}},
      {"gray 2 key", 0, 2, {0, 2}},
      {"gray 16 key", 0, 16, {0x12, 0x34}},
      {"rgb 8 key", 2, 8, {0, 1, 0, 2, 0, 3}},
      {"palette simple", 3, 4, {255, 255, 0}},
      {"palette graded", 3, 8, {0, 128, 200, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = pngtest::RandomSource(9, 6, c.colorType, c.bitDepth, false, 99);
    src.trns = c.trns;
    // Make every third pixel hit the key (2-bit samples hit it by chance).
    Bytes key;
    // key holds the bytes as they stand in a row: the low byte of the tRNS value for 8-bit
    // samples, both bytes for 16-bit ones. It stays empty for 2-bit gray and palettes, which turns
    // the copy loop off.
    if (c.colorType == 0 && c.bitDepth == 8) key = {c.trns[1]};
    if (c.colorType == 0 && c.bitDepth == 16) key = c.trns;
    if (c.colorType == 2) key = {c.trns[1], c.trns[3], c.trns[5]};
    const size_t rb = size_t(src.RowBytes());
    // The step is three pixels in bytes. For 8-bit RGB the key has 3 bytes and a row of 9 pixels
    // has 27, so the key lands at 0, 9 and 18, which are pixels 0, 3 and 6. The bound on i keeps
    // the copy inside its row.
    for (size_t y = 0; !key.empty() && y < size_t(src.height); y++)
      for (size_t i = 0; i + key.size() <= rb; i += 3 * key.size())
        std::copy(key.begin(), key.end(), src.rows.begin() + ptrdiff_t(y * rb + i));
    Bytes file = pngtest::EncodeWithLibpng(src);
    TPNGPicture pic;
    pngtest::Load(pic, file);
    EXPECT_EQ(Difference(pic, pngtest::DecodeWithLibpng(file)), "");
    EXPECT_NE(pic.TransparencyMode(), ttNone);
  }
}

// ---------------------------------------------------------------- hand-made streams

uint8_t Ramp(int x, int y) {
  // Gives each pixel of the 8x4 picture a value of its own, from 0 to 7 * 16 + 3 = 115, so a
  // shifted or swapped sample shows.
  return uint8_t(x * 16 + y);
}

Bytes RampFile(const std::function<void(pngtest::RawPng&, const Bytes&)>& idat) {
  pngtest::RawPng f;
  f.Ihdr(8, 4, 8, 0);
  idat(f, pngtest::Zlib(pngtest::GrayRows(8, 4, Ramp)));
  f.Chunk("IEND", {});
  return f.bytes;
}

TEST(PngDecodeTest, SplitAndEmptyIdatChunksDecodeTheSame) {
  auto oneChunk = [](pngtest::RawPng& f, const Bytes& z) { f.Chunk("IDAT", z); };
  auto byteChunks = [](pngtest::RawPng& f, const Bytes& z) {
    for (uint8_t b : z) f.Chunk("IDAT", {b});
  };
  auto withEmpty = [](pngtest::RawPng& f, const Bytes& z) {
    // Five bytes can be taken from a zlib stream of whatever length, as its header and checksum
    // alone take six.
    f.Chunk("IDAT", Bytes(z.begin(), z.begin() + 5));
    f.Chunk("IDAT", {});
    f.Chunk("IDAT", {});
    f.Chunk("IDAT", Bytes(z.begin() + 5, z.end()));
  };
  // Bytes after the compressed stream are read through to the chunk's CRC.
  auto trailing = [](pngtest::RawPng& f, const Bytes& z) {
    Bytes padded = z;
    padded.insert(padded.end(), {0, 0, 0});
    f.Chunk("IDAT", padded);
  };
  using Layout = std::function<void(pngtest::RawPng&, const Bytes&)>;
  for (auto& layout : {Layout(oneChunk), Layout(byteChunks), Layout(withEmpty), Layout(trailing)}) {
    TPNGPicture pic;
    pngtest::Load(pic, RampFile(layout));
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 8; x++) ASSERT_EQ(pic.PixelRow(y)[x], Ramp(x, y));
  }
}

TEST(PngDecodeTest, BrokenImageDataRaisesItsError) {
  const Bytes z = pngtest::Zlib(pngtest::GrayRows(8, 4, Ramp));
  const Bytes half(z.begin(), z.begin() + ptrdiff_t(z.size() / 2));
  const Bytes rest(z.begin() + ptrdiff_t(z.size() / 2), z.end());
  struct Case {
    const char* name;
    std::function<void(pngtest::RawPng&)> idat;
    std::function<void()> expect;
  };
  // Wraps the given IDAT chunks in a valid IHDR and IEND, so an exception comes from the image
  // data. It is not caught here but passes to the caller's check.
  auto load = [](const std::function<void(pngtest::RawPng&)>& idat) {
    pngtest::RawPng f;
    f.Ihdr(8, 4, 8, 0);
    idat(f);
    f.Chunk("IEND", {});
    TPNGPicture pic;
    pngtest::Load(pic, f.bytes);
  };
  // Wrong CRC in the middle of the sequence and on the last chunk.
  EXPECT_THROW(load([&](auto& f) { f.ChunkBadCrc("IDAT", half).Chunk("IDAT", rest); }),
               EPngInvalidCRC);
  EXPECT_THROW(load([&](auto& f) { f.Chunk("IDAT", half).ChunkBadCrc("IDAT", rest); }),
               EPngInvalidCRC);
  // The sequence interrupted while rows are missing.
  EXPECT_THROW(load([&](auto& f) {
                 f.Chunk("IDAT", half).Chunk("tEXt", {'a', 0, 'b'});
               }),
               EPNGMissingMultipleIDAT);
  // The zlib stream ends before the last row (with bytes after it in the
  // chunk, which once made the reader spin).
  Bytes shortStream = pngtest::Zlib(pngtest::GrayRows(8, 2, Ramp));
  // The stream is complete in itself but inflates to 2 * 9 = 18 bytes, where the header's four
  // rows need 36. The expected error is therefore missing data and not a zlib failure.
  shortStream.insert(shortStream.end(), {1, 2, 3});
  EXPECT_THROW(load([&](auto& f) { f.Chunk("IDAT", shortStream); }), EPNGMissingMultipleIDAT);
  // Garbage inside the compressed data.
  Bytes bad = z;
  // Bytes 0 and 1 are the zlib header and stay. The low three bits of 0xFF in byte 2 then announce
  // a final block of type 3, which deflate reserves, so inflate reports a data error.
  bad[2] = 0xFF, bad[3] = 0xFF;
  try {
    load([&](auto& f) { f.Chunk("IDAT", bad); });
    ADD_FAILURE() << "no error";
  } catch (const EPNGZLIBError& e) {
    EXPECT_NE(std::string(e.what()).find(" Description: "), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("data error (-3)"), std::string::npos) << e.what();
  }
  // A stream that stops inside the image data.
  pngtest::RawPng f;
  f.Ihdr(8, 4, 8, 0).Chunk("IDAT", z);
  // f.bytes ends with the compressed data and a 4-byte CRC. Dropping four bytes plus half of z
  // removes the CRC and the tail of the data, while the chunk's length still announces the whole
  // of z.
  Bytes cut(f.bytes.begin(), f.bytes.end() - ptrdiff_t(z.size() / 2) - 4);
  TPNGPicture pic;
  EXPECT_ANY_THROW(pngtest::Load(pic, cut));
}

TEST(PngDecodeTest, UnknownFilterTypeLeavesRowAsStored) {
  Bytes rows = pngtest::GrayRows(8, 2, Ramp);
  // A row takes 1 + 8 = 9 bytes, so index 9 begins the second row. PNG defines filter types 0 to
  // 4.
  rows[9] = 5;  // second row's filter byte
  pngtest::RawPng f;
  f.Ihdr(8, 2, 8, 0).Chunk("IDAT", pngtest::Zlib(rows)).Chunk("IEND", {});
  TPNGPicture pic;
  pngtest::Load(pic, f.bytes);
  for (int x = 0; x < 8; x++) EXPECT_EQ(pic.PixelRow(1)[x], Ramp(x, 1));
}

TEST(PngDecodeTest, TwoBitGrayShowsFourLevelsPlainAndInterlaced) {
  for (bool interlaced : {false, true}) {
    pngtest::Source src;
    src.width = 4, src.height = 1, src.colorType = 0, src.bitDepth = 2;
    // With Adam7 the four pixels fall into three passes: x = 0 in pass 1, x = 2 in pass 4, x = 1
    // and 3 in pass 6.
    src.interlaced = interlaced;
    src.rows = {0x1B};  // samples 0 1 2 3
    TPNGPicture pic;
    pngtest::Load(pic, pngtest::EncodeWithLibpng(src));
    EXPECT_EQ(pic.Header()->BitsPerPixel(), 4);
    // Samples 0 to 3 are stored in four bits each as value * 5, giving 0, 5, 10, 15 and so the
    // bytes 0x05 and 0xAF. Four-bit gray shows as value * 17: 5 becomes 85 and 10 becomes 170.
    EXPECT_EQ(pic.PixelRow(0)[0], 0x05);
    EXPECT_EQ(pic.PixelRow(0)[1], 0xAF);
    const int levels[] = {0, 85, 170, 255};
    for (int x = 0; x < 4; x++)
      EXPECT_EQ(pic.GetPixelColor(x, 0), platform::RGB(levels[x], levels[x], levels[x]));
  }
}

// ---------------------------------------------------------------- the PNG suite

TEST(PngSuiteTest, EveryValidFileDecodesAsLibpngDoes) {
  std::string dir = pngtest::PngSuiteDir();
  QP_REQUIRE_MATERIAL(dir, "libsixel-examples");
  int count = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!e.is_regular_file() || e.path().extension() != ".png" || name[0] == 'x') continue;
    SCOPED_TRACE(name);
    Bytes file = pngtest::ReadFile(e.path().string());
    TPNGPicture pic;
    try {
      pngtest::Load(pic, file);
    } catch (const std::exception& ex) {
      ADD_FAILURE() << "load failed: " << ex.what();
      // A file that fails to load is recorded and the rest still run. It is left out of count, so
      // the check after the loop fails too.
      continue;
    }
    EXPECT_EQ(Difference(pic, pngtest::DecodeWithLibpng(file)), "");
    count++;
  }
  EXPECT_EQ(count, 160);
}

TEST(PngSuiteTest, EveryCorruptFileIsRejectedWithItsError) {
  std::string dir = pngtest::PngSuiteDir();
  QP_REQUIRE_MATERIAL(dir, "libsixel-examples");
  using Check = std::function<void(TPNGPicture&, const Bytes&)>;
  // The tag object serves for its type alone: decltype turns it into the exception class that the
  // returned check hands to EXPECT_THROW.
  auto expect = [](auto tag) -> Check {
    using E = decltype(tag);
    return [](TPNGPicture& pic, const Bytes& b) { EXPECT_THROW(pngtest::Load(pic, b), E); };
  };
  const std::map<std::string, Check> cases = {
      {"xc1n0g08.png", expect(EPngInvalidIHDR())},  // colour type 1
      {"xc9n2c08.png", expect(EPngInvalidIHDR())},  // colour type 9
      {"xcrn0g04.png", expect(EPNGInvalidFileHeader())},
      {"xcsn0g01.png", expect(EPngInvalidCRC())},   // IDAT checksum
      {"xd0n2c08.png", expect(EPngInvalidIHDR())},  // depth 0
      {"xd3n2c08.png", expect(EPngInvalidIHDR())},  // depth 3
      {"xd9n2c08.png", expect(EPngInvalidIHDR())},  // depth 99
      {"xdtn0g01.png", expect(EPNGNoImageData())},
      {"xhdn0g08.png", expect(EPngInvalidCRC())},  // IHDR checksum
      {"xlfn0g04.png", expect(EPNGInvalidFileHeader())},
      {"xs1n0g01.png", expect(EPNGInvalidFileHeader())},
      {"xs2n0g01.png", expect(EPNGInvalidFileHeader())},
      {"xs4n0g01.png", expect(EPNGInvalidFileHeader())},
      {"xs7n0g01.png", expect(EPNGInvalidFileHeader())},
  };
  int count = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name[0] != 'x') continue;
    SCOPED_TRACE(name);
    auto it = cases.find(name);
    // A file that the table does not list stops the test here, before the end iterator is
    // dereferenced.
    ASSERT_NE(it, cases.end());
    TPNGPicture pic;
    it->second(pic, pngtest::ReadFile(e.path().string()));
    count++;
  }
  EXPECT_EQ(count, 14);
}

}  // namespace
}  // namespace png

// Encoding: what our encoder writes must decode, by an independent decoder,
// to what was loaded; filter choice and chunk sizes follow the settings.
#include <gtest/gtest.h>

#include "PngTestUtil.h"
#include "png/PngPicture.h"

namespace png {
namespace {

using pngtest::Bytes;

struct EncodedFormat {
  int colorType, bitDepth;
};
const EncodedFormat kEncodedFormats[] = {{0, 1}, {0, 2},  {0, 4},  {0, 8}, {0, 16},
                                         {2, 8}, {2, 16}, {3, 1},  {3, 2}, {3, 4},
                                         {3, 8}, {4, 8},  {4, 16}, {6, 8}, {6, 16}};
// 0x1F sets five bits, one per PNG filter type. Single filters, a pair and the full set are
// covered, so both forced and scored choices get saved.
const TFilters kFilterSets[] = {FilterBit(flSub), FilterBit(flNone), 0x1F,
                                FilterBit(flUp) | FilterBit(flPaeth), FilterBit(flAverage)};

// Alpha keeps its high byte only; the written low byte repeats it.
bool SameSamples(const pngtest::Reference& a, const pngtest::Reference& b, std::string& where) {
  if (!a.ok || !b.ok || a.width != b.width || a.height != b.height) {
    where = "decode failed or size differs: " + b.error;
    return false;
  }
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++)
      for (int k = 0; k < 4; k++) {
        uint16_t want = a.At(x, y, k), got = b.At(x, y, k);
        // Multiplying by 0x101 puts the high byte into both halves: an alpha of 0x1234 is expected
        // back as 0x1212.
        if (k == 3) want = uint16_t((want >> 8) * 0x101);
        if (want != got) {
          where = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(k);
          return false;
        }
      }
  return true;
}

TEST(PngEncodeTest, EveryFormatSurvivesSaveUnderEverySetting) {
  uint32_t seed = 7;
  for (const EncodedFormat& f : kEncodedFormats)
    for (TInterlace out : {ilNone, ilAdam7})
      for (TFilters filters : kFilterSets) {
        SCOPED_TRACE(testing::Message() << "type " << f.colorType << " depth " << f.bitDepth
                                        << " out " << out << " filters " << int(filters));
        // The source is Adam7 when seed is even. The ten seeds per format run over 2 output
        // layouts of 5 filter sets, and as 5 is odd, each filter set meets a plain source under
        // one output layout and an interlaced source under the other.
        auto src = pngtest::RandomSource(13, 9, f.colorType, f.bitDepth, seed % 2 == 0, seed);
        seed++;
        Bytes original = pngtest::EncodeWithLibpng(src);
        TPNGPicture pic;
        pngtest::Load(pic, original);
        pic.SetInterlacing(out);
        pic.SetRowFilters(filters);
        Bytes saved = pngtest::Save(pic);
        std::string where;
        // Both files are decoded by libpng, so the result depends on our loader and encoder
        // together and not on how the picture shows its pixels.
        EXPECT_TRUE(SameSamples(pngtest::DecodeWithLibpng(original),
                                pngtest::DecodeWithLibpng(saved), where))
            << where;
      }
}

// Filter types of the rows of a plain 8-bit gray picture.
std::vector<int> RowFilterTypes(const Bytes& file, int width, int height) {
  Bytes data = pngtest::ImageData(file);
  std::vector<int> types;
  // A row is its filter byte and width samples, so at width 20 the types lie at 0, 21, 42 and so
  // on. Data that end early give a shorter list.
  for (int y = 0; y < height && size_t(y) * (width + 1) < data.size(); y++)
    types.push_back(data[size_t(y) * (width + 1)]);
  return types;
}

TEST(PngEncodeTest, FilterChoiceFollowsRowFilters) {
  auto src = pngtest::RandomSource(20, 6, 0, 8, false, 3);
  struct Case {
    TFilters filters;
    int expected;  // -1: whatever scores best
  };
  // The expected numbers are PNG's filter types. An empty set writes type 0, just as flNone does.
  const Case cases[] = {
      {FilterBit(flSub), 1}, {FilterBit(flNone), 0}, {0, 0}, {FilterBit(flPaeth), 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.filters));
    TPNGPicture pic;
    pngtest::Load(pic, pngtest::EncodeWithLibpng(src));
    pic.SetRowFilters(c.filters);
    for (int t : RowFilterTypes(pngtest::Save(pic), 20, 6)) EXPECT_EQ(t, c.expected);
  }
}

TEST(PngEncodeTest, TiesGoToTheLowerFilterType) {
  // A flat first row scores the same under every filter.
  pngtest::Source src;
  src.width = 8, src.height = 1, src.colorType = 0, src.bitDepth = 8;
  src.rows.assign(8, 77);
  TPNGPicture pic;
  pngtest::Load(pic, pngtest::EncodeWithLibpng(src));
  pic.SetRowFilters(0x1F);
  EXPECT_EQ(RowFilterTypes(pngtest::Save(pic), 8, 1), std::vector<int>{0});
}

TEST(PngEncodeTest, ImageDataIsSplitIntoChunksOfTheMaximumSize) {
  auto src = pngtest::RandomSource(300, 300, 2, 8, false, 5);
  TPNGPicture pic;
  pngtest::Load(pic, pngtest::EncodeWithLibpng(src));
  // A maximum of 1000 is raised to 65535, as the next line checks.
  pic.SetMaxDataChunkSize(1000);
  EXPECT_EQ(pic.MaxDataChunkSize(), 65535);
  // Level 0 stores the data uncompressed: 300 rows of 1 + 900 bytes make 270300, enough for more
  // than four chunks of 65535.
  pic.SetDeflateLevel(0);
  std::vector<size_t> sizes;
  for (auto& [type, data] : pngtest::ChunksOf(pngtest::Save(pic)))
    if (type == "IDAT") sizes.push_back(data.size());
  ASSERT_GE(sizes.size(), 3u);
  // Chunks before the last must be full; the last holds the remainder and may not be empty.
  for (size_t i = 0; i + 1 < sizes.size(); i++) EXPECT_EQ(sizes[i], 65535u);
  EXPECT_GT(sizes.back(), 0u);
  EXPECT_LE(sizes.back(), 65535u);
}

TEST(PngEncodeTest, TwoBitPicturesAreWrittenWithFourBits) {
  for (int type : {0, 3}) {
    auto src = pngtest::RandomSource(5, 3, type, 2, false, 11);
    Bytes original = pngtest::EncodeWithLibpng(src);
    TPNGPicture pic;
    pngtest::Load(pic, original);
    Bytes saved = pngtest::Save(pic);
    auto chunks = pngtest::ChunksOf(saved);
    ASSERT_EQ(chunks[0].first, "IHDR");
    // Byte 8 of the IHDR data, after two 4-byte sizes, is the bit depth. The samples can still
    // agree, because gray 2 of 3 and gray 10 of 15 are both shade 170.
    EXPECT_EQ(chunks[0].second[8], 4);
    std::string where;
    EXPECT_TRUE(
        SameSamples(pngtest::DecodeWithLibpng(original), pngtest::DecodeWithLibpng(saved), where))
        << where;
  }
}

TEST(PngEncodeTest, ColourSamplesGoBackThroughInverseGammaMap) {
  pngtest::RawPng f;
  // gAMA holds the gamma times 100000, so this one is 1.0.
  f.Ihdr(3, 1, 8, 2).Chunk("gAMA", pngtest::Be32(100000));
  Bytes row = {0, 10, 100, 200, 30, 60, 90, 250, 251, 252};
  f.Chunk("IDAT", pngtest::Zlib(row)).Chunk("IEND", {});
  TPNGPicture pic;
  pngtest::Load(pic, f.bytes);
  for (TInterlace il : {ilNone, ilAdam7}) {
    pic.SetInterlacing(il);
    auto ref = pngtest::DecodeWithLibpng(pngtest::Save(pic));
    ASSERT_TRUE(ref.ok);
    for (int x = 0; x < 3; x++)
      for (int k = 0; k < 3; k++) {
        uint8_t orig = row[size_t(1 + 3 * x + k)];
        // GammaMap can send several values to one, so the original byte cannot be demanded;
        // expected is the original taken through both maps. For x = 1 and k = 2 that original is
        // row[6] = 90.
        EXPECT_EQ(ref.At(x, 0, k) >> 8, pic.InverseGammaMap[pic.GammaMap[orig]]);
      }
  }
}

TEST(PngEncodeTest, SixteenBitLowBytesSurviveLoadAndSave) {
  // Palette pictures are left out, as PNG gives them no 16-bit depth.
  for (int type : {0, 2, 4, 6}) {
    SCOPED_TRACE(type);
    auto src = pngtest::RandomSource(6, 4, type, 16, false, 21);
    Bytes original = pngtest::EncodeWithLibpng(src);
    TPNGPicture pic;
    pngtest::Load(pic, original);
    auto a = pngtest::DecodeWithLibpng(original), b = pngtest::DecodeWithLibpng(pngtest::Save(pic));
    ASSERT_TRUE(b.ok);
    // Gray or colour samples keep all 16 bits.
    for (int x = 0; x < 6; x++) EXPECT_EQ(a.At(x, 2, 0), b.At(x, 2, 0));
  }
}

}  // namespace
}  // namespace png

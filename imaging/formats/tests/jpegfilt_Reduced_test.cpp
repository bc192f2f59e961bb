// Progressive JPEG files read at 1/8, where only their DC scans are decoded
// (Huffman- or arithmetic-coded), and the shared budget of whole-picture
// coefficient buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "FormatsTestUtil.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/formats/jpegfilt_Coefficients.h"
#include "imaging/formats/tests/JpegCrafted.h"

using namespace imaging;
using namespace fmttest;

namespace {

struct ReducedRead {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
  int64_t endPosition = 0;
};

void ReadAt(const std::vector<uint8_t>& file, int scale, ReducedRead& r, int64_t budget = 0) {
  platform::TMemoryStream s = StreamOf(file);
  Progress pr;
  r.params.JpegScale = scale;
  r.params.JpegCoefficientBudget = budget;
  ReadJpegStream(s, nullptr, &r.bitmap, r.params, pr.rec, false, false, true, false, true, true, -1,
                 false);
  r.aborted = pr.aborted;
  r.endPosition = s.Position();
}

// The codec's own progressive file of Picture: YCbCr with that chroma
// sampling (h x v of the luma) or grey, a restart marker every Interval
// MCUs, Huffman- or arithmetic-coded.
std::vector<uint8_t> CodecProgressive(TIEBitmap& b, bool grey, int h, int v, int interval,
                                      bool arith = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = b.Width();
  c.image_height = b.Height();
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, grey ? JCS_GRAYSCALE : JCS_YCbCr);
  jpeg_set_quality(&c, 85, TRUE);
  c.arith_code = arith ? TRUE : FALSE;
  if (!grey) {
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = v;
  }
  c.restart_interval = static_cast<unsigned>(interval);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < b.Height(); ++y) {
    JSAMPROW row = b.GetScanline(y);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> file(out, out + size);
  std::free(out);
  return file;
}

void ExpectLikeTheCodec(const std::vector<uint8_t>& file, ReducedRead& r, int denom) {
  int w = 0, h = 0;
  std::vector<uint8_t> ref;
  ASSERT_TRUE(ReferenceJpeg(file, w, h, ref, denom));
  ASSERT_EQ(r.bitmap.Width(), w);
  ASSERT_EQ(r.bitmap.Height(), h);
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(
        0, std::memcmp(r.bitmap.GetScanline(y), ref.data() + static_cast<size_t>(y) * w * 3, w * 3))
        << "row " << y;
}

}  // namespace

// Without their AC scans the pictures come out exactly as the codec makes
// them from the whole file: every chroma layout, grey, restart markers,
// Huffman and arithmetic coding, separate DC scans, a file that ends early
// but properly.
TEST(JpegFilterReduced, ProgressiveAtAnEighthDecodesLikeTheWholeFile) {
  auto pic = MakePicture(333, 250, 5);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  struct Layout {
    bool grey;
    int h, v;
  } layouts[] = {{false, 2, 2}, {false, 2, 1}, {false, 1, 1}, {true, 1, 1}};
  for (const Layout& l : layouts)
    for (int interval : {0, 3})
      for (bool arith : {false, true})
        files.push_back({"codec " + std::to_string(l.h) + "x" + std::to_string(l.v) +
                             (l.grey ? " grey" : "") + " restart " + std::to_string(interval) +
                             (arith ? " arithmetic" : ""),
                         CodecProgressive(*pic, l.grey, l.h, l.v, interval, arith)});
  // Larger than a read buffer, so the scans cross from one into the next.
  auto large = MakePicture(1600, 1200, 11);
  files.push_back({"codec 2x2 large", CodecProgressive(*large, false, 2, 2, 0)});
  ASSERT_GT(files.back().second.size(), size_t{2} << 16);
  const std::string dir = MaterialDir("golang-1.19-src", "usr/share/go-1.19/src/image/testdata");
  if (!dir.empty())
    for (const auto& path : ListFiles(dir, ".jpeg"))
      if (path.find("progressi") != std::string::npos) files.push_back({path, ReadFile(path)});
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    ReducedRead r;
    ReadAt(file, 4, r);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.params.JpegScaleUsed, 8);
    ReducedRead whole;
    ReadAt(file, 1, whole);
    EXPECT_EQ(r.params.Damaged, whole.params.Damaged);
    ExpectLikeTheCodec(file, r, 8);
    // The stream is left just past the end of the picture.
    auto trailed = file;
    trailed.insert(trailed.end(), {'t', 'a', 'i', 'l'});
    ReducedRead t;
    ReadAt(trailed, 4, t);
    EXPECT_EQ(t.endPosition, static_cast<int64_t>(file.size()));
  }
}

// A file cut off inside a scan is still read as far as it goes and marked
// damaged; one whose later scan header is broken is read as the codec reads it.
TEST(JpegFilterReduced, ProgressiveAtAnEighthKeepsDamage) {
  auto pic = MakePicture(333, 250, 5);
  const auto file = CodecProgressive(*pic, false, 2, 2, 0);
  auto cut = file;
  cut.resize(file.size() * 2 / 3);
  ReducedRead r;
  ReadAt(cut, 4, r);
  EXPECT_FALSE(r.aborted);
  EXPECT_TRUE(r.params.Damaged);
  EXPECT_EQ(r.bitmap.Width(), 42);

  // The last scan's header claims more bytes than the file has.
  auto broken = file;
  size_t lastSos = 0;
  for (size_t i = 2; i + 1 < broken.size(); ++i)
    if (broken[i] == 0xFF && broken[i + 1] == 0xDA) lastSos = i;
  ASSERT_GT(lastSos, 0u);
  broken[lastSos + 2] = 0xFF;
  ReducedRead b;
  ReadAt(broken, 4, b);
  int w = 0, h = 0;
  std::vector<uint8_t> ref;
  if (ReferenceJpeg(broken, w, h, ref, 8))
    ExpectLikeTheCodec(broken, b, 8);
  else
    EXPECT_TRUE(b.aborted || b.params.Damaged);
}

// Decodes that share a budget too small for two of them take turns, and
// every one ends with its whole picture.
TEST(JpegFilterReduced, CoefficientBudgetLetsEveryDecodeThrough) {
  auto pic = MakePicture(640, 480, 9);
  const auto file = CodecProgressive(*pic, false, 1, 1, 0);
  std::vector<ReducedRead> reads(4);
  std::vector<std::thread> threads;
  for (auto& r : reads) threads.emplace_back([&] { ReadAt(file, 1, r, 1); });
  for (auto& t : threads) t.join();
  for (auto& r : reads) {
    ASSERT_FALSE(r.aborted);
    ExpectLikeTheCodec(file, r, 1);
  }
}

// Memory one decode leaves is taken by the next, whatever it held: each
// picture still comes out as the codec makes it, at full size (where later
// scans refine what earlier ones left) and at 1/8. The memory kept stays
// within the budget and is given back once no decode uses it.
TEST(JpegFilterReduced, CoefficientMemoryPassesFromDecodeToDecode) {
  struct Case {
    int w, h;
    unsigned seed;
    bool grey;
    int hs, vs;
  } cases[] = {{1200, 900, 7, false, 2, 2},
               {333, 250, 5, false, 1, 1},
               {800, 600, 3, true, 1, 1},
               {1024, 700, 9, false, 2, 1}};
  constexpr int64_t kBudget = int64_t{16} << 20;
  ASSERT_EQ(JpegCoefficientBytesKept(), 0);
  {
    // A decompressor of its own keeps the memory while the reads come and go.
    jpeg_decompress_struct holder{};
    jpeg_error_mgr err{};
    holder.err = jpeg_std_error(&err);
    jpeg_create_decompress(&holder);
    PooledCoefficientArrays pooled;
    pooled.Install(holder, kBudget);
    for (int round = 0; round < 2; ++round)
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto pic = MakePicture(c.w, c.h, c.seed);
        const auto file = CodecProgressive(*pic, c.grey, c.hs, c.vs, 0);
        for (int scale : {1, 4}) {
          ReducedRead r;
          ReadAt(file, scale, r, kBudget);
          ASSERT_FALSE(r.aborted);
          ExpectLikeTheCodec(file, r, scale == 1 ? 1 : 8);
          EXPECT_GT(JpegCoefficientBytesKept(), 0);
          EXPECT_LE(JpegCoefficientBytesKept(), kBudget);
        }
      }
    jpeg_destroy_decompress(&holder);
  }
  EXPECT_EQ(JpegCoefficientBytesKept(), 0);
}

// At 1/8 a component the output takes at one sample a block keeps its DC
// values alone: the memory a read maps is a fraction of the whole-picture
// buffers (6 MB of luma, 18 MB for three full components, 9 MB with chroma
// at half size, whose chroma is still kept whole), and each picture comes
// out as the codec makes it, Huffman- or arithmetic-coded.
TEST(JpegFilterReduced, AnEighthKeepsOneCoefficientABlock) {
  auto pic = MakePicture(2000, 1500, 4);
  constexpr int64_t kChunk = int64_t{2} << 20;
  struct Case {
    const char* name;
    bool grey;
    int hs, vs;
    int64_t most;
    bool arith;
  } cases[] = {{"grey", true, 1, 1, kChunk, false},
               {"4:4:4", false, 1, 1, kChunk, false},
               {"4:2:0", false, 2, 2, 2 * kChunk, false},
               {"4:4:4, arithmetic", false, 1, 1, kChunk, true},
               {"4:2:0, arithmetic", false, 2, 2, 2 * kChunk, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = CodecProgressive(*pic, c.grey, c.hs, c.vs, 0, c.arith);
    // A decompressor of its own keeps what the read maps until it is checked.
    jpeg_decompress_struct holder{};
    jpeg_error_mgr err{};
    holder.err = jpeg_std_error(&err);
    jpeg_create_decompress(&holder);
    PooledCoefficientArrays pooled;
    pooled.Install(holder, int64_t{64} << 20);
    ReducedRead r;
    ReadAt(file, 4, r, int64_t{64} << 20);
    ASSERT_FALSE(r.aborted);
    ExpectLikeTheCodec(file, r, 8);
    EXPECT_GT(JpegCoefficientBytesKept(), 0);
    EXPECT_LE(JpegCoefficientBytesKept(), c.most);
    jpeg_destroy_decompress(&holder);
  }
}

// A sequential arithmetic-coded frame is entropy-decoded whole at any scale,
// and nothing bounds its blocks by its bytes: a read that shows less than
// the picture (the thumbnail grid's, the preview's, an analysis's) takes
// one only within a fixed count of blocks, and refuses the 96-byte file of
// headers stating 23170 x 23170 before decoding it. Frames within the count
// read reduced as the codec reads them, and a read at a scale asked for
// (the picture opened at a size) is not held to it.
TEST(JpegFilterReduced, ASequentialArithmeticFrameIsShownReducedWithinABlockCount) {
  auto readShown = [](const std::vector<uint8_t>& file, int side, ReducedRead& r) {
    platform::TMemoryStream s = StreamOf(file);
    Progress pr;
    r.params.JpegScale = 0;
    r.params.Width = r.params.Height = side;
    ReadJpegStream(s, nullptr, &r.bitmap, r.params, pr.rec, false, false, true, false, true, true,
                   -1, false);
    r.aborted = pr.aborted;
  };
  const auto crafted = jpegcrafted::ArithmeticHeadersOnly(23170, 23170, false);
  ASSERT_LT(crafted.size(), 100u);
  for (int side : {100, 256, 1000}) {
    ReducedRead r;
    readShown(crafted, side, r);
    EXPECT_TRUE(r.aborted);
    EXPECT_TRUE(r.bitmap.IsEmpty());
    EXPECT_TRUE(r.params.TooLargeToPreview);
    EXPECT_TRUE(r.params.CodingCannotReduce);
    // In words, for the places that show why nothing is shown.
    EXPECT_NE(r.params.PreviewRefusal.find("23170 x 23170 is too large to preview"),
              std::string::npos)
        << r.params.PreviewRefusal;
  }
  // Headers alone of a frame within the count read as the codec fills them.
  ReducedRead small;
  readShown(jpegcrafted::ArithmeticHeadersOnly(2000, 1500, false), 200, small);
  EXPECT_FALSE(small.aborted);
  EXPECT_FALSE(small.params.TooLargeToPreview);
  EXPECT_FALSE(small.params.CodingCannotReduce);
  EXPECT_EQ(small.params.PreviewRefusal, "");
  EXPECT_EQ(small.bitmap.Width(), 500);

  const std::vector<uint8_t> honest = jpegcrafted::CodecFile(640, 480, 3, 0, true);
  for (const auto& [side, denom] : {std::pair{80, 4}, std::pair{100, 4}, std::pair{200, 2}}) {
    SCOPED_TRACE(side);
    ReducedRead r;
    readShown(honest, side, r);
    ASSERT_FALSE(r.aborted);
    ExpectLikeTheCodec(honest, r, denom);
  }
}

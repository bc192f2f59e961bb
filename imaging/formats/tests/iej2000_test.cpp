#include "imaging/formats/iej2000.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "CraftedFiles.h"
#include "FormatsTestUtil.h"
#include "StalledHelper.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/formats/iej2000_p.h"
#include "imaging/io/imagingio_color.h"
#include "platform/tests/TempDir.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

std::vector<uint8_t> EncodeJ2k(TIEBitmap& b, TIOParamsVals& p, int format) {
  return Written([&](platform::TMemoryStream& s, TIEProgressRecord& rec) {
    WriteJpeg2000Stream(s, &b, p, rec, format);
  });
}

struct J2kDecoded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
};

void DecodeJ2k(const std::vector<uint8_t>& file, J2kDecoded& d, bool paramsOnly = false) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  ReadJpeg2000Stream(s, &d.bitmap, d.params, pr.rec, paramsOnly);
  d.aborted = pr.aborted;
}

// The position of the first byte of marker M (FF, M) in a code stream.
size_t FindMarker(const std::vector<uint8_t>& f, uint8_t m) {
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == m) return i;
  return std::string::npos;
}

// Where a code stream made by the codec directly puts its samples: the
// image area (X0, Y0) to (X1, Y1) of the reference grid, tiles of
// TileW x TileH from (TX0, TY0) (one tile when 0), and each component's
// steps on the grid.
struct Layout {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int tx0 = 0, ty0 = 0, tileW = 0, tileH = 0;
  std::vector<std::pair<int, int>> steps;
  OPJ_COLOR_SPACE space = OPJ_CLRSPC_GRAY;
  int resolutions = 2;
};

// A component's sample count along one side of the grid.
int Samples(int from, int to, int step) {
  return (to + step - 1) / step - (from + step - 1) / step;
}

std::vector<uint8_t> CodecCodestream(const Layout& l, int (*sample)(int comp, int x, int y)) {
  const int n = static_cast<int>(l.steps.size());
  std::vector<opj_image_cmptparm_t> cp(n);
  for (int i = 0; i < n; ++i) {
    const auto [dx, dy] = l.steps[i];
    cp[i].dx = static_cast<OPJ_UINT32>(dx);
    cp[i].dy = static_cast<OPJ_UINT32>(dy);
    cp[i].x0 = static_cast<OPJ_UINT32>((l.x0 + dx - 1) / dx);
    cp[i].y0 = static_cast<OPJ_UINT32>((l.y0 + dy - 1) / dy);
    cp[i].w = static_cast<OPJ_UINT32>(Samples(l.x0, l.x1, dx));
    cp[i].h = static_cast<OPJ_UINT32>(Samples(l.y0, l.y1, dy));
    cp[i].prec = 8;
  }
  opj_image_t* img = opj_image_create(static_cast<OPJ_UINT32>(n), cp.data(), l.space);
  img->x0 = static_cast<OPJ_UINT32>(l.x0);
  img->y0 = static_cast<OPJ_UINT32>(l.y0);
  img->x1 = static_cast<OPJ_UINT32>(l.x1);
  img->y1 = static_cast<OPJ_UINT32>(l.y1);
  for (int c = 0; c < n; ++c)
    for (OPJ_UINT32 y = 0; y < img->comps[c].h; ++y)
      for (OPJ_UINT32 x = 0; x < img->comps[c].w; ++x)
        img->comps[c].data[y * img->comps[c].w + x] = sample(c, int(x), int(y));
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.numresolution = l.resolutions;
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  if (l.tileW > 0) {
    p.tile_size_on = OPJ_TRUE;
    p.cp_tx0 = l.tx0;
    p.cp_ty0 = l.ty0;
    p.cp_tdx = l.tileW;
    p.cp_tdy = l.tileH;
  }
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qp_j2k_" + std::to_string(::getpid()) + ".j2k"))
          .string();
  opj_stream_t* out = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  EXPECT_TRUE(opj_setup_encoder(codec, &p, img) && opj_start_compress(codec, img, out) &&
              opj_encode(codec, out) && opj_end_compress(codec, out));
  opj_stream_destroy(out);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  std::vector<uint8_t> f = ReadFile(path);
  std::filesystem::remove(path);
  return f;
}

}  // namespace

TEST(Jpeg2000, LosslessRoundTripsAtAwkwardSizesInBothFormats) {
  const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {15, 16}, {16, 15}, {111, 37}};
  for (int format : {j2kFormatJP2, j2kFormatJ2K}) {
    for (const auto& sz : sizes) {
      SCOPED_TRACE(testing::Message() << "format " << format << " " << sz[0] << "x" << sz[1]);
      auto pic = MakePicture(sz[0], sz[1], 3);
      TIOParamsVals p;
      const auto file = EncodeJ2k(*pic, p, format);
      TMemoryStream s = StreamOf(file);
      EXPECT_EQ(format == j2kFormatJP2, IsJp2FileStream(s));
      EXPECT_EQ(format == j2kFormatJ2K, IsJ2kCodestreamStream(s));
      EXPECT_EQ(0, s.Position());
      J2kDecoded d;
      DecodeJ2k(file, d);
      ASSERT_FALSE(d.aborted);
      EXPECT_EQ(ie24RGB, d.bitmap.PixelFormat());
      EXPECT_EQ(0, MaxDiff(*pic, d.bitmap));
      EXPECT_EQ(sz[0], d.params.Width);
      EXPECT_EQ(sz[1], d.params.Height);
      EXPECT_EQ(8, d.params.BitsPerSample);
      EXPECT_EQ(3, d.params.SamplesPerPixel);
    }
  }
}

TEST(Jpeg2000, GreyBilevelDeepAndAlphaPictures) {
  LibraryStaticInit();
  auto pic = MakePicture(40, 30);
  {
    SCOPED_TRACE("grey from the library's weights");
    TIOParamsVals p;
    p.J2000ColorSpace = 0;
    J2kDecoded d;
    DecodeJ2k(EncodeJ2k(*pic, p, j2kFormatJ2K), d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(1, d.params.SamplesPerPixel);
    for (int y = 0; y < 30; y += 7)
      for (int x = 0; x < 40; x += 5) {
        const TRGB c = pic->GetPixel24(x, y), g = d.bitmap.GetPixel24(x, y);
        const int grey = (c.r * 21 + c.g * 71 + c.b * 8) / 100;
        EXPECT_EQ(TRGB({uint8_t(grey), uint8_t(grey), uint8_t(grey)}), g);
      }
  }
  {
    SCOPED_TRACE("1-bit grey stays 1-bit");
    TIEBitmap bw(19, 5, ie1g);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 19; ++x)
        bw.GetScanline(y)[x / 8] = static_cast<uint8_t>(
            (bw.GetScanline(y)[x / 8] & ~(0x80 >> (x % 8))) | ((x + y) % 3 ? 0x80 >> (x % 8) : 0));
    TIOParamsVals p;
    J2kDecoded d;
    DecodeJ2k(EncodeJ2k(bw, p, j2kFormatJP2), d);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(ie1g, d.bitmap.PixelFormat());
    EXPECT_EQ(1, d.params.BitsPerSample);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 19; ++x)
        EXPECT_EQ((x + y) % 3 != 0, (d.bitmap.GetScanline(y)[x / 8] >> (7 - x % 8)) & 1);
  }
  {
    SCOPED_TRACE("12 bits a sample read back as their top 8");
    TIOParamsVals p;
    p.BitsPerSample = 12;
    J2kDecoded d;
    DecodeJ2k(EncodeJ2k(*pic, p, j2kFormatJ2K), d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(12, d.params.BitsPerSample);
    // v * 4095 / 255, then the top 8 bits: never more than one level off.
    EXPECT_LE(MaxDiff(*pic, d.bitmap), 1);
  }
  {
    SCOPED_TRACE("an alpha channel that is not full is a fourth component");
    TIEBitmap withAlpha(pic.get());
    TIEBitmap* a = withAlpha.GetAlphaChannel();
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(x * 6 + y);
    a->SetFull(false);
    TIOParamsVals p;
    const auto file = EncodeJ2k(withAlpha, p, j2kFormatJP2);
    J2kDecoded d;
    DecodeJ2k(file, d);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(4, d.params.SamplesPerPixel);
    ASSERT_TRUE(d.bitmap.HasAlphaChannel());
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(a->GetScanline(y)[x], d.bitmap.GetAlphaChannel()->GetScanline(y)[x]);
    EXPECT_EQ(0, MaxDiff(*pic, d.bitmap));
  }
  LibraryStaticFinal();
}

TEST(Jpeg2000, RateAndProgressionReachTheCodeStream) {
  auto pic = MakePicture(128, 96, 2);
  TIOParamsVals lossless;
  const auto big = EncodeJ2k(*pic, lossless, j2kFormatJ2K);
  for (int prg : {0, 1}) {
    SCOPED_TRACE(prg);
    TIOParamsVals p;
    p.J2000Rate = 0.1;
    p.J2000ScalableBy = prg;
    const auto small = EncodeJ2k(*pic, p, j2kFormatJ2K);
    // 128 x 96 x 3 bytes at a tenth, headers aside.
    EXPECT_LT(small.size(), 128u * 96 * 3 / 10 + 400);
    EXPECT_LT(small.size(), big.size());
    // COD: FF 52, length (2), Scod (1), then the progression order.
    const size_t cod = FindMarker(small, 0x52);
    ASSERT_NE(std::string::npos, cod);
    EXPECT_EQ(prg == 0 ? OPJ_LRCP : OPJ_RLCP, small[cod + 5]);
    J2kDecoded d;
    DecodeJ2k(small, d);
    ASSERT_FALSE(d.aborted);
    const int diff = MaxDiff(*pic, d.bitmap);
    EXPECT_GT(diff, 0);
    EXPECT_LT(diff, 80);
  }
}

TEST(Jpeg2000, SubsampledChromaIsReadAtHalfTheSteps) {
  // Y rises along the row; Cb and Cr differ per chroma sample, so that the
  // chroma sample each pixel takes shows in its colour.
  auto sample = [](int c, int x, int y) { return c == 0 ? 100 + x : 90 + 11 * x + 23 * y; };
  // From an odd origin the first chroma cell begins a point after the
  // picture: its first column and row take the nearest chroma sample.
  for (const int origin : {0, 1}) {
    SCOPED_TRACE(origin);
    const auto file = CodecCodestream({.x0 = origin,
                                       .y0 = origin,
                                       .x1 = origin + 9,
                                       .y1 = origin + 7,
                                       .steps = {{1, 1}, {2, 2}, {2, 2}},
                                       .space = OPJ_CLRSPC_SYCC},
                                      sample);
    J2kDecoded d;
    DecodeJ2k(file, d);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(9, d.bitmap.Width());
    ASSERT_EQ(7, d.bitmap.Height());
    auto cell = [&](int at) { return std::max(0, (origin + at) / 2 - (origin + 1) / 2); };
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const int Y = 100 + x, c = 90 + 11 * cell(x) + 23 * cell(y);
        auto clamp = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
        const TRGB p = d.bitmap.GetPixel24(x, y);
        EXPECT_EQ(clamp(Y + std::lrint(1.402f * (c - 128))), p.r) << x << "," << y;
        EXPECT_EQ(clamp(Y + std::lrint(1.772f * (c - 128))), p.b) << x << "," << y;
      }
  }
}

// The picture is the first component at its own resolution, as the codec's
// own tools show it, wherever the image area and the tiles begin on the
// reference grid: a grey component that takes every 13th point of a row 76
// points long is 6 pixels wide.
TEST(Jpeg2000, PictureIsTheFirstComponentWhereverTheGridBegins) {
  auto grey = [](int, int x, int y) { return (x * 29 + y * 53) % 256; };
  const struct {
    const char* name;
    Layout layout;
    int w, h;
  } cases[] = {
      {"a sample every 13 points across", {.x1 = 76, .y1 = 13, .steps = {{13, 1}}}, 6, 13},
      {"image and tiles away from the grid's origin",
       {.x0 = 70,
        .y0 = 3,
        .x1 = 146,
        .y1 = 16,
        .tx0 = 65,
        .ty0 = 2,
        .tileW = 16,
        .tileH = 16,
        .steps = {{1, 1}},
        .resolutions = 1},
       76,
       13},
      {"origins and steps each way",
       {.x0 = 5, .y0 = 2, .x1 = 81, .y1 = 15, .steps = {{3, 2}}, .resolutions = 1},
       25,
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = CodecCodestream(c.layout, grey);
    J2kDecoded header;
    DecodeJ2k(file, header, true);
    ASSERT_FALSE(header.aborted);
    EXPECT_EQ(c.w, header.params.Width);
    EXPECT_EQ(c.h, header.params.Height);
    J2kDecoded d;
    DecodeJ2k(file, d);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(c.w, d.bitmap.Width());
    ASSERT_EQ(c.h, d.bitmap.Height());
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint8_t v = static_cast<uint8_t>(grey(0, x, y));
        ASSERT_EQ((TRGB{v, v, v}), d.bitmap.GetPixel24(x, y)) << x << "," << y;
      }
  }
}

TEST(Jpeg2000, ParametersOnlyAndBrokenData) {
  auto pic = MakePicture(30, 20);
  TIOParamsVals p;
  const auto file = EncodeJ2k(*pic, p, j2kFormatJP2);
  {
    J2kDecoded d;
    DecodeJ2k(file, d, true);
    EXPECT_FALSE(d.aborted);
    EXPECT_EQ(30, d.params.Width);
    EXPECT_EQ(20, d.params.OriginalHeight);
    EXPECT_TRUE(d.bitmap.IsEmpty());
  }
  std::vector<std::vector<uint8_t>> bad = {
      {},
      {0xFF, 0x4F, 0xFF, 0x51},
      std::vector<uint8_t>(file.begin(), file.begin() + file.size() / 2),
      std::vector<uint8_t>(file.begin(), file.begin() + 60),
  };
  // A forged size in the SIZ marker of the code stream.
  auto j2k = EncodeJ2k(*pic, p, j2kFormatJ2K);
  const size_t siz = FindMarker(j2k, 0x51);
  ASSERT_NE(std::string::npos, siz);
  for (int i = 0; i < 4; ++i) j2k[siz + 6 + i] = 0x7F;
  bad.push_back(j2k);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    J2kDecoded d;
    DecodeJ2k(bad[i], d);
    EXPECT_TRUE(d.aborted);
  }
}

TEST(Jpeg2000, RealFilesMatchTheCodecsOwnTool) {
  const std::string dir =
      MaterialDir("python3-glymur", "usr/lib/python3/dist-packages/glymur/data");
  QP_REQUIRE_MATERIAL(dir, "python3-glymur");
  const std::string ref = MaterialDir("j2k-derived", "");
  QP_REQUIRE_MATERIAL(ref, "j2k-derived (opj_decompress of python3-glymur)");
  int compared = 0;
  for (const char* name : {"goodstuff.j2k", "nemo.jp2", "heliov.jpx"}) {
    SCOPED_TRACE(name);
    J2kDecoded d;
    DecodeJ2k(ReadFile(dir + "/" + name), d);
    ASSERT_FALSE(d.aborted);
    Pnm want;
    ASSERT_TRUE(ReadPnm(ref + "/" + name + ".pnm", want));
    ASSERT_EQ(want.width, d.bitmap.Width());
    ASSERT_EQ(want.height, d.bitmap.Height());
    ASSERT_EQ(255, want.maxval);
    ASSERT_EQ(ie24RGB, d.bitmap.PixelFormat());
    // By rows: a call for each pixel costs seconds in the tests' unoptimised code.
    const int step = want.channels, green = step >= 3 ? 1 : 0, blue = step >= 3 ? 2 : 0;
    int worst = 0;
    for (int y = 0; y < want.height; ++y) {
      const uint8_t* p = d.bitmap.GetScanline(y);  // B, G, R
      const uint16_t* w = want.samples.data() + size_t(y) * want.width * step;
      for (const uint8_t* end = p + 3 * want.width; p != end; p += 3, w += step) {
        const int dr = std::abs(p[2] - w[0]), dg = std::abs(p[1] - w[green]),
                  db = std::abs(p[0] - w[blue]);
        if (dr > worst) worst = dr;
        if (dg > worst) worst = dg;
        if (db > worst) worst = db;
      }
    }
    EXPECT_EQ(0, worst);
    ++compared;
  }
  EXPECT_EQ(3, compared);
}

namespace {

// The codec's own decode of a code stream of one 8-bit component at Reduce
// halvings: its samples row by row, or nothing when it fails.
std::vector<int> CodecSamples(const std::vector<uint8_t>& stream, int reduce = 0) {
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
  } src{&stream};
  opj_stream_t* in = opj_stream_create(1 << 16, OPJ_TRUE);
  opj_stream_set_user_data(in, &src, nullptr);
  opj_stream_set_user_data_length(in, stream.size());
  opj_stream_set_read_function(in, [](void* b, OPJ_SIZE_T n, void* u) -> OPJ_SIZE_T {
    auto* s = static_cast<Source*>(u);
    if (s->at >= s->bytes->size()) return static_cast<OPJ_SIZE_T>(-1);
    n = std::min<OPJ_SIZE_T>(n, s->bytes->size() - s->at);
    std::memcpy(b, s->bytes->data() + s->at, n);
    s->at += n;
    return n;
  });
  opj_stream_set_skip_function(in, [](OPJ_OFF_T n, void* u) -> OPJ_OFF_T {
    static_cast<Source*>(u)->at += static_cast<size_t>(n);
    return n;
  });
  opj_stream_set_seek_function(in, [](OPJ_OFF_T n, void* u) -> OPJ_BOOL {
    static_cast<Source*>(u)->at = static_cast<size_t>(n);
    return OPJ_TRUE;
  });
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  dp.cp_reduce = static_cast<OPJ_UINT32>(reduce);
  opj_image_t* img = nullptr;
  std::vector<int> out;
  if (opj_setup_decoder(codec, &dp) && opj_read_header(in, codec, &img) &&
      opj_decode(codec, in, img) && opj_end_decompress(codec, in))
    out.assign(img->comps[0].data, img->comps[0].data + size_t{img->comps[0].w} * img->comps[0].h);
  if (img) opj_image_destroy(img);
  opj_destroy_codec(codec);
  opj_stream_destroy(in);
  return out;
}

}  // namespace

// Headers that ask the codec for more bookkeeping than the stream can back
// (precincts, code blocks and packets it would set aside and go through for
// a few bytes of data) are refused before the codec sees them: by the reader
// and by the decode of samples that the DICOM reader uses. The codec itself
// decodes each of them to a grey picture, in seconds for the larger ones.
TEST(Jpeg2000, StructureTheStreamCannotBackIsRefused) {
  using crafted::J2kHeader;
  auto make = [](auto change) {
    J2kHeader h;
    h.width = h.height = 256;
    change(h);
    return crafted::J2kCodestream(h);
  };
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
  } cases[] = {
      {"precincts of 2 x 2", make([](J2kHeader& h) { h.precinctExp = 1; })},
      {"32 levels in precincts of 2 x 2", make([](J2kHeader& h) {
         h.precinctExp = 1;
         h.levels = 32;
       })},
      {"65,535 layers", make([](J2kHeader& h) { h.layers = 65535; })},
      {"precincts of 2 x 2 set by the tile-part", make([](J2kHeader& h) {
         h.precinctExp = 1;
         h.inTilePart = true;
       })},
      {"tiles of 4 x 4", make([](J2kHeader& h) {
         h.tileW = h.tileH = 4;
         h.dataBytes = 4;
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    J2kDecoded d;
    DecodeJ2k(c.stream, d);
    EXPECT_TRUE(d.aborted);
    EXPECT_TRUE(d.bitmap.IsEmpty());
    TMemoryStream s = StreamOf(c.stream);
    TIEComponentSamples samples;
    EXPECT_FALSE(DecodeJpeg2000Samples(s, samples, int64_t{1} << 30));
  }
}

// What real encoders make still reads, and reads as the codec decodes it:
// many tiles, many layers, small precincts and code blocks, every
// progression order, at a low rate.
TEST(Jpeg2000, RealEncodersSettingsRead) {
  using crafted::J2kEncoding;
  auto make = [](auto change) {
    J2kEncoding e;
    e.width = 512;
    e.height = 384;
    e.components = 1;
    change(e);
    return crafted::J2kEncoded(e);
  };
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
  } cases[] = {
      {"ordinary", make([](J2kEncoding&) {})},
      {"rate 1:400", make([](J2kEncoding& e) { e.ratios = {400}; })},
      {"tiles of 64 x 64 in 5 layers", make([](J2kEncoding& e) {
         e.tileW = e.tileH = 64;
         e.ratios = {80, 40, 20, 10, 5};
       })},
      {"25 layers", make([](J2kEncoding& e) {
         e.ratios.clear();
         for (int i = 0; i < 25; ++i) e.ratios.push_back(1000.0f / (i + 1));
       })},
      {"precincts of 32 and code blocks of 16, RPCL", make([](J2kEncoding& e) {
         e.precinct = 32;
         e.blockW = e.blockH = 16;
         e.order = OPJ_RPCL;
         e.ratios = {300, 100, 30};
       })},
      // The encoder halves the precincts towards the lowest resolution, where
      // they reach a pixel.
      {"precincts of 256 and code blocks of 8, PCRL, 8 levels", make([](J2kEncoding& e) {
         e.precinct = 256;
         e.blockW = e.blockH = 8;
         e.order = OPJ_PCRL;
         e.resolutions = 9;
       })},
      {"tiles of 128, CPRL", make([](J2kEncoding& e) {
         e.tileW = e.tileH = 128;
         e.order = OPJ_CPRL;
         e.ratios = {5000, 2000, 500};
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.stream.empty());
    const std::vector<int> want = CodecSamples(c.stream);
    ASSERT_EQ(want.size(), size_t{512} * 384);
    J2kDecoded d;
    DecodeJ2k(c.stream, d);
    ASSERT_FALSE(d.aborted);
    ASSERT_EQ(d.bitmap.Width(), 512);
    ASSERT_EQ(d.bitmap.Height(), 384);
    int differ = 0;
    for (int y = 0; y < 384; ++y)
      for (int x = 0; x < 512; ++x) differ += d.bitmap.GetPixel24(x, y).g != want[y * 512 + x];
    EXPECT_EQ(differ, 0);
  }
}

namespace {

// The reader's grey picture against the codec's own decode of the stream.
int PixelsDifferingFromTheCodec(const std::vector<uint8_t>& stream, TIEBitmap& got,
                                int reduce = 0) {
  const std::vector<int> want = CodecSamples(stream, reduce);
  if (want.size() != size_t(got.Width()) * got.Height()) return -1;
  if (got.PixelFormat() != ie24RGB) return -1;
  // By rows: a call for each pixel costs seconds in the tests' unoptimised code.
  int differ = 0;
  const int* w = want.data();
  for (int y = 0; y < got.Height(); ++y) {
    const uint8_t* p = got.GetScanline(y);
    for (const uint8_t* end = p + 3 * got.Width(); p != end; p += 3, ++w) differ += p[1] != *w;
  }
  return differ;
}

}  // namespace

namespace {

// A grey picture of 4 x 3 tiles, as the codec's own encoder makes it.
constexpr int kTilesAcross = 4, kTilesDown = 3;
std::vector<uint8_t> TiledStream() {
  crafted::J2kEncoding e;
  e.width = 64 * kTilesAcross;
  e.height = 64 * kTilesDown;
  e.components = 1;
  e.tileW = e.tileH = 64;
  e.resolutions = 3;
  return crafted::J2kEncoded(e);
}

}  // namespace

// The codec decodes a whole picture in one call, but a picture of tiles
// says how far it is after each: those steps are the first half of the
// read, one a tile, before the answer and the rows take the rest. The
// pixels are the codec's own.
TEST(Jpeg2000, ATiledPictureShowsEachTileAsItIsDecoded) {
  const std::vector<uint8_t> stream = TiledStream();
  ASSERT_FALSE(stream.empty());
  TMemoryStream s = StreamOf(stream);
  J2kDecoded d;
  Progress pr;
  std::vector<int> percents;
  pr.rec.OnProgress = [&](platform::TObject*, int per) { percents.push_back(per); };
  ReadJpeg2000Stream(s, &d.bitmap, d.params, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  EXPECT_EQ(PixelsDifferingFromTheCodec(stream, d.bitmap), 0);
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::adjacent_find(percents.begin(), percents.end(), std::greater_equal<int>()) ==
              percents.end())
      << ::testing::PrintToString(percents);
  // Tile K's step: K twelfths of the first half of the read, which counts
  // four units a row.
  const int tiles = kTilesAcross * kTilesDown, rows = 64 * kTilesDown;
  std::vector<int> tileSteps;
  for (int k = 1; k <= tiles; ++k)
    tileSteps.push_back(static_cast<int>(2 * rows * k / tiles * (100.0 / (4 * rows))));
  ASSERT_GT(percents.size(), tileSteps.size());
  EXPECT_EQ(std::vector<int>(percents.begin(), percents.begin() + tiles), tileSteps);
  EXPECT_GE(tileSteps.back(), 49);
  EXPECT_LT(percents.back(), 100);  // the closing 100 is the component's
}

// A Cancel while the codec works through the tiles ends the read at once:
// here a helper that tells of its first tile and then never goes on, whose
// read is stopped from that step.
TEST(Jpeg2000, ACancelAtATileStepEndsTheRead) {
  platform::testing::TempDir tmp;
  const std::string helper = tmp.File("one-tile-helper");
  std::ofstream(helper) << "#!/bin/sh\ncat >/dev/null\necho '"
                        << j2k_p::J2kTilesLine(1, kTilesAcross * kTilesDown)
                        << "' >&2\nexec sleep 3600\n";
  ::chmod(helper.c_str(), 0755);
  IEDebugLogFile = tmp.File("debug.log");
  Jpeg2000HelperProgram = helper;
  const int timeout = Jpeg2000HelperTimeoutMs;
  Jpeg2000HelperTimeoutMs = 60000;
  const std::vector<uint8_t> stream = TiledStream();
  TMemoryStream s = StreamOf(stream);
  J2kDecoded d;
  Progress pr;
  std::vector<int> percents;
  pr.rec.OnProgress = [&](platform::TObject*, int per) {
    percents.push_back(per);
    pr.rec.Abort();
  };
  ReadJpeg2000Stream(s, &d.bitmap, d.params, pr.rec, false);
  Jpeg2000HelperProgram.clear();
  Jpeg2000HelperTimeoutMs = timeout;
  EXPECT_TRUE(pr.aborted);
  EXPECT_TRUE(d.bitmap.IsEmpty());
  EXPECT_EQ(percents, std::vector<int>{100 / (2 * kTilesAcross * kTilesDown)});
  EXPECT_TRUE(ReadFile(IEDebugLogFile).empty());
  IEDebugLogFile.clear();
}

// Only the helper's own progress lines move the progress: its standard
// error may carry anything else (a sanitizer's report, say).
TEST(Jpeg2000, OnlyWellFormedTileLinesAreProgress) {
  const struct {
    const char* line;
    bool read;
    uint32_t done, of;
  } cases[] = {
      {"tiles 3/12", true, 3, 12},        {"tiles 0/1", true, 0, 1},
      {"tiles 12/12", true, 12, 12},      {"tiles 13/12", false, 0, 0},
      {"tiles 1/0", false, 0, 0},         {"tiles 1/12 ", false, 0, 0},
      {"tiles -1/12", false, 0, 0},       {"tiles 1/4294967296", false, 0, 0},
      {"tiles 1", false, 0, 0},           {"tiles /12", false, 0, 0},
      {"==1== ERROR: leak", false, 0, 0}, {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t done = 0, of = 0;
    EXPECT_EQ(j2k_p::J2kReadTilesLine(c.line, done, of), c.read);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(of, c.of);
  }
}

// A flat picture codes to almost nothing whatever its size, and the codec's
// bookkeeping follows the picture, not its data: a picture is read however
// few bytes it takes, with code blocks as small as an encoder can ask for.
// One case a picture: each costs two decodes of 4 megapixels.
namespace {

struct TFlatPicture {
  const char* name;
  std::vector<uint8_t> (*stream)();
};

const TFlatPicture kFlatPictures[] = {
    {"one_grey_2048x2048_lossless",
     [] {
       return CodecCodestream({.x1 = 2048, .y1 = 2048, .steps = {{1, 1}}, .resolutions = 6},
                              [](int, int, int) { return 200; });
     }},
    {"empty_packets_of_code_blocks_of_4x4_2048x2048",
     []() -> std::vector<uint8_t> {
       crafted::J2kHeader small;
       small.width = small.height = 2048;
       small.blockExp = 2;
       small.dataBytes = 8;
       return crafted::J2kCodestream(small);
     }},
};

class Jpeg2000FlatPictures : public ::testing::TestWithParam<TFlatPicture> {};

}  // namespace

TEST_P(Jpeg2000FlatPictures, ReadHoweverFewBytesTheyTake) {
  const std::vector<uint8_t> stream = GetParam().stream();
  ASSERT_LT(stream.size(), 1000u);
  J2kDecoded d;
  DecodeJ2k(stream, d);
  ASSERT_FALSE(d.aborted);
  ASSERT_EQ(d.bitmap.Width(), 2048);
  ASSERT_EQ(d.bitmap.Height(), 2048);
  EXPECT_EQ(PixelsDifferingFromTheCodec(stream, d.bitmap), 0);
}

INSTANTIATE_TEST_SUITE_P(Each, Jpeg2000FlatPictures, ::testing::ValuesIn(kFlatPictures),
                         [](const ::testing::TestParamInfo<TFlatPicture>& info) {
                           return std::string(info.param.name);
                         });

// Asked for a smaller size, the reader decodes at the codec's largest
// reduction that keeps it, as far as the stream has levels to halve.
TEST(Jpeg2000, AReadAskedForLessDecodesAtAReduction) {
  crafted::J2kEncoding e;
  e.width = 512;
  e.height = 384;
  e.components = 1;
  const std::vector<uint8_t> fiveLevels = crafted::J2kEncoded(e);
  e.resolutions = 2;
  const std::vector<uint8_t> oneLevel = crafted::J2kEncoded(e);
  const struct {
    const char* name;
    const std::vector<uint8_t>& stream;
    int askW, askH, reduce;
  } cases[] = {
      {"100 x 80 of five levels", fiveLevels, 100, 80, 2},
      {"128 x 96 of five levels", fiveLevels, 128, 96, 2},
      {"129 x 96 of five levels", fiveLevels, 129, 96, 1},
      {"1 x 1 of five levels", fiveLevels, 1, 1, 5},
      {"1 x 1 of one level", oneLevel, 1, 1, 1},
      {"the whole size", fiveLevels, 512, 384, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s = StreamOf(c.stream);
    J2kDecoded d;
    d.params.JpegScale = 0;
    d.params.Width = c.askW;
    d.params.Height = c.askH;
    Progress pr;
    ReadJpeg2000Stream(s, &d.bitmap, d.params, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    EXPECT_EQ(d.bitmap.Width(), (512 + (1 << c.reduce) - 1) >> c.reduce);
    EXPECT_EQ(d.bitmap.Height(), (384 + (1 << c.reduce) - 1) >> c.reduce);
    EXPECT_EQ(d.params.Width, d.bitmap.Width());
    EXPECT_EQ(d.params.OriginalWidth, 512);
    EXPECT_EQ(d.params.OriginalHeight, 384);
    EXPECT_EQ(PixelsDifferingFromTheCodec(c.stream, d.bitmap, c.reduce), 0);
  }
}

// The codec cannot be stopped inside a decode, so it decodes in a helper
// that the read's abort flag ends: here a helper that never finishes, which
// the read ends as soon as the flag is raised (its time limit would have
// said so in the debug log).
TEST(Jpeg2000, ARaisedAbortFlagEndsTheDecode) {
  platform::testing::TempDir tmp;
  const std::string started = tmp.File("started");
  const std::string helper = StalledHelper(tmp, started);
  IEDebugLogFile = tmp.File("debug.log");
  Jpeg2000HelperProgram = helper;
  const int timeout = Jpeg2000HelperTimeoutMs;
  Jpeg2000HelperTimeoutMs = 30000;
  auto pic = MakePicture(64, 48);
  TIOParamsVals p;
  const auto file = EncodeJ2k(*pic, p, j2kFormatJ2K);
  J2kDecoded d;
  Progress pr;
  std::thread reader([&] {
    TMemoryStream s = StreamOf(file);
    ReadJpeg2000Stream(s, &d.bitmap, d.params, pr.rec, false);
  });
  WaitForFile(started);
  pr.rec.Abort();
  reader.join();
  Jpeg2000HelperProgram.clear();
  Jpeg2000HelperTimeoutMs = timeout;
  EXPECT_TRUE(pr.aborted);
  EXPECT_TRUE(d.bitmap.IsEmpty());
  EXPECT_TRUE(ReadFile(IEDebugLogFile).empty());
  IEDebugLogFile.clear();
}

namespace {

// What the reader asked of the helper, told before it starts.
std::vector<TJpeg2000HelperOrder> helperOrders;
void KeepOrder(const TJpeg2000HelperOrder& order) {
  helperOrders.push_back(order);
}

// Orders of the reads while it lives.
struct OrdersKept {
  OrdersKept() {
    helperOrders.clear();
    Jpeg2000HelperOrdered = KeepOrder;
  }
  ~OrdersKept() {
    Jpeg2000HelperOrdered = nullptr;
    Jpeg2000HelperProgram.clear();
    helperOrders.clear();
  }
};

// A read as the thumbnail grid, the open dialog's preview and a tile
// library's analysis make it: at least Side x Side.
bool ReadReduced(const std::vector<uint8_t>& stream, int side, J2kDecoded& d) {
  TMemoryStream s = StreamOf(stream);
  d.params.JpegScale = 0;
  d.params.Width = d.params.Height = side;
  Progress pr;
  ReadJpeg2000Stream(s, &d.bitmap, d.params, pr.rec, false);
  d.aborted = pr.aborted;
  return !pr.aborted;
}

crafted::Bytes Stated(uint32_t side, int levels, int blockExp, size_t dataBytes) {
  crafted::J2kHeader h;
  h.width = h.height = side;
  h.levels = levels;
  h.blockExp = blockExp;
  h.dataBytes = dataBytes;
  return crafted::J2kCodestream(h);
}

}  // namespace

// A read that shows less than the picture has a budget of its own, however
// large the picture says it is: a code stream without decomposition levels,
// or with code blocks of 4 x 4 over a large picture, cannot be reduced into
// it and is refused before the helper is started (a program that is not
// there stands for it: a read that started it would be told by the order).
// The same streams are still read whole at what their pictures cost.
TEST(Jpeg2000, AReducedReadIsRefusedPastItsBudgetWithoutTheHelper) {
  const struct {
    const char* name;
    crafted::Bytes stream;
  } cases[] = {
      {"no levels, 8192 x 8192", Stated(8192, 0, 6, 8)},
      {"no levels, 16384 x 16384", Stated(16384, 0, 6, 8)},
      {"no levels, 23170 x 23170", Stated(23170, 0, 6, 8)},
      {"code blocks of 4 x 4, 8192 x 8192", Stated(8192, 5, 2, 16)},
  };
  OrdersKept kept;
  platform::testing::TempDir tmp;
  Jpeg2000HelperProgram = tmp.File("no-helper");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.stream.size(), 200u);
    for (int side : {100, 256, 800}) {
      J2kDecoded d;
      EXPECT_FALSE(ReadReduced(c.stream, side, d));
      EXPECT_TRUE(d.bitmap.IsEmpty());
      EXPECT_TRUE(d.params.TooLargeToPreview);
      EXPECT_TRUE(d.params.CodingCannotReduce);
      EXPECT_NE(d.params.PreviewRefusal.find("is too large to preview"), std::string::npos)
          << d.params.PreviewRefusal;
      TMemoryStream s = StreamOf(c.stream);
      TIEComponentSamples samples;
      TJpeg2000SampleRequest request;
      request.width = request.height = side;
      EXPECT_FALSE(DecodeJpeg2000Samples(s, samples, int64_t{1} << 40, nullptr, request));
      EXPECT_NE(samples.previewRefusal.find("is too large to preview"), std::string::npos)
          << samples.previewRefusal;
    }
    EXPECT_TRUE(helperOrders.empty());
    // A whole read is the picture's own: it is given to the helper, limited
    // by the samples of the whole picture.
    J2kDecoded whole;
    DecodeJ2k(c.stream, whole);
    ASSERT_EQ(helperOrders.size(), 1u);
    EXPECT_EQ(helperOrders[0].reduce, 0);
    EXPECT_GE(helperOrders[0].samples, 8192.0 * 8192.0);
    helperOrders.clear();
  }
}

// Within the budget, the helper is limited by what it decodes at the
// reduction, not by the picture's stated size: a stream of 16 KB of empty
// packets stating 8192 x 8192 read as a thumbnail decodes 256 x 256 with
// the helper held to some 170 MB and a few seconds of processor time, where
// the limits of the whole picture are some 7 GB and 72 seconds.
TEST(Jpeg2000, AReducedReadsHelperIsLimitedByWhatItDecodes) {
  OrdersKept kept;
  const crafted::Bytes stream = Stated(8192, 5, 6, 16 << 10);
  J2kDecoded d;
  ASSERT_TRUE(ReadReduced(stream, 256, d));
  EXPECT_EQ(d.bitmap.Width(), 256);
  EXPECT_EQ(d.params.OriginalWidth, 8192);
  ASSERT_EQ(helperOrders.size(), 1u);
  const TJpeg2000HelperOrder& o = helperOrders[0];
  EXPECT_EQ(o.reduce, 5);
  EXPECT_EQ(o.samples, 256.0 * 256.0);
  EXPECT_LT(o.memory, uint64_t{200} << 20);
  EXPECT_LE(o.seconds, 10u);
}

// Honest pictures within the budget read at every size the program asks
// for as the codec decodes them at that reduction: without decomposition
// levels (read whole, however small the thumbnail), in code blocks of 4 x 4,
// and in 4 x 4 blocks without levels.
TEST(Jpeg2000, HonestPicturesReadReducedAsTheCodecDecodesThem) {
  auto make = [](int resolutions, int block) {
    crafted::J2kEncoding e;
    e.width = 640;
    e.height = 480;
    e.components = 1;
    e.resolutions = resolutions;
    e.blockW = e.blockH = block;
    return crafted::J2kEncoded(e);
  };
  const struct {
    const char* name;
    crafted::Bytes stream;
    int levels;
  } cases[] = {
      {"no levels", make(1, 64), 0},
      {"code blocks of 4 x 4", make(6, 4), 5},
      {"code blocks of 4 x 4, no levels", make(1, 4), 0},
  };
  OrdersKept kept;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int side : {100, 200, 640}) {
      SCOPED_TRACE(side);
      int reduce = 0;
      while (reduce < c.levels && (480 >> (reduce + 1)) >= side) ++reduce;
      J2kDecoded d;
      ASSERT_TRUE(ReadReduced(c.stream, side, d));
      EXPECT_EQ(d.bitmap.Width(), (640 + (1 << reduce) - 1) >> reduce);
      EXPECT_EQ(PixelsDifferingFromTheCodec(c.stream, d.bitmap, reduce), 0);
    }
  }
}

// ---- JPEG 2000 frames of DICOM data sets

namespace {

const char* const kDicomJ2k = "1.2.840.10008.1.2.4.91";

bool ReadDicomReduced(const crafted::Bytes& file, int side, J2kDecoded& d) {
  TMemoryStream s = StreamOf(file);
  if (side > 0) {
    d.params.JpegScale = 0;
    d.params.Width = d.params.Height = side;
  }
  Progress pr;
  crafted::ReadDicom(s, d.bitmap, d.params, pr.rec);
  d.aborted = pr.aborted;
  return !pr.aborted;
}

}  // namespace

// A DICOM frame in JPEG 2000 is read on the same budget as a JPEG 2000 file
// where less than the picture is shown: the crafted streams wrapped in a
// data set of their stated size are refused without the helper on a
// reduced read, and a whole read asks the helper for a byte a sample where
// the stream's samples take 8 bits, not the codec's 32.
TEST(Jpeg2000, DicomFramesAreReadOnTheReducedBudgetAndInBytes) {
  const struct {
    const char* name;
    uint16_t side;
    crafted::Bytes stream;
  } cases[] = {
      {"no levels, 8192 x 8192", 8192, Stated(8192, 0, 6, 8)},
      {"no levels, 16384 x 16384", 16384, Stated(16384, 0, 6, 8)},
      {"code blocks of 4 x 4, 8192 x 8192", 8192, Stated(8192, 5, 2, 16)},
  };
  OrdersKept kept;
  platform::testing::TempDir tmp;
  Jpeg2000HelperProgram = tmp.File("no-helper");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const crafted::Bytes file = crafted::Dicom(kDicomJ2k, c.side, c.side, c.stream, true);
    ASSERT_LT(file.size(), 1000u);
    for (int side : {100, 256}) {
      J2kDecoded d;
      EXPECT_FALSE(ReadDicomReduced(file, side, d));
      EXPECT_TRUE(d.bitmap.IsEmpty());
      EXPECT_TRUE(d.params.TooLargeToPreview);
      EXPECT_TRUE(d.params.CodingCannotReduce);
      EXPECT_NE(d.params.PreviewRefusal.find("is too large to preview"), std::string::npos)
          << d.params.PreviewRefusal;
    }
    EXPECT_TRUE(helperOrders.empty());
    J2kDecoded whole;
    ReadDicomReduced(file, 0, whole);
    ASSERT_EQ(helperOrders.size(), 1u);
    EXPECT_EQ(helperOrders[0].reduce, 0);
    EXPECT_EQ(helperOrders[0].bytesPerSample, 1);
    helperOrders.clear();
  }
}

// An honest frame read for a thumbnail is decoded at the codec's reduction
// and mapped as the whole frame is (stretched over the full range), its
// size told beside the frame's; the whole read gives the frame.
TEST(Jpeg2000, DicomFramesReadReducedAsTheCodecDecodesThem) {
  crafted::J2kEncoding e;
  e.width = 640;
  e.height = 480;
  e.components = 1;
  const crafted::Bytes stream = crafted::J2kEncoded(e);
  const crafted::Bytes file = crafted::Dicom(kDicomJ2k, 640, 480, stream, true);
  OrdersKept kept;
  const std::pair<int, int> sizes[] = {{100, 2}, {256, 0}, {200, 1}, {0, 0}};  // asked, halvings
  for (const auto& [side, reduce] : sizes) {
    SCOPED_TRACE(side);
    J2kDecoded d;
    ASSERT_TRUE(ReadDicomReduced(file, side, d));
    const int w = (640 + (1 << reduce) - 1) >> reduce, h = (480 + (1 << reduce) - 1) >> reduce;
    ASSERT_EQ(d.bitmap.Width(), w);
    ASSERT_EQ(d.bitmap.Height(), h);
    ASSERT_EQ(d.bitmap.PixelFormat(), ie8g);
    EXPECT_EQ(d.params.Width, w);
    EXPECT_EQ(d.params.OriginalWidth, 640);
    EXPECT_EQ(d.params.OriginalHeight, 480);
    ASSERT_FALSE(helperOrders.empty());
    EXPECT_EQ(helperOrders.back().reduce, reduce);
    EXPECT_EQ(helperOrders.back().bytesPerSample, 1);
    const std::vector<int> want = CodecSamples(stream, reduce);
    ASSERT_EQ(want.size(), size_t(w) * h);
    const auto [lo, hi] = std::minmax_element(want.begin(), want.end());
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = want[size_t(y) * w + x];
        const int mapped =
            *hi > *lo ? static_cast<int>(std::trunc(double(v - *lo) / double(*hi - *lo) * 255)) : v;
        differ += d.bitmap.GetScanline(y)[x] != mapped;
      }
    EXPECT_EQ(differ, 0);
  }
}

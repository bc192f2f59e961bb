// JPEG 2000 and HD Photo files as their own encoders write them at their
// most demanding legal settings (made at set-up: the smallest code blocks
// and precincts, 100 layers, 10 levels, tiles, every progression, and blank
// pages and flat pictures of a few hundred bytes), each read whole and
// compared with its reference decoder's picture pixel for pixel. A limit
// that refuses any of them is a fault. The sanitizer's build, in which the
// codecs run several times slower, reads a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FormatsTestUtil.h"
#include "imaging/formats/iehdphoto.h"
#include "imaging/formats/iej2000.h"
#include "imaging/io/imagingio_params.h"
#include "platform/tests/Sanitizer.h"

using namespace imaging;
using namespace fmttest;

namespace {

using platform::testing::kSanitized;

using Reader = void (*)(platform::TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&, bool);

// The largest difference of any channel from the reference decoder's
// 8-bit PNM picture (a grey one stands for all three channels); -1 when the
// sizes differ or the file is no such picture. Read here row by row: the
// references are large, tens of megapixels.
int WorstDifference(TIEBitmap& got, const std::string& pnmFile) {
  std::vector<uint8_t> f(std::filesystem::file_size(pnmFile));
  std::ifstream(pnmFile, std::ios::binary)
      .read(reinterpret_cast<char*>(f.data()), static_cast<std::streamsize>(f.size()));
  int fields[3] = {0, 0, 0};
  size_t at = 2;
  for (int& v : fields) {
    for (;;) {  // white space and comment lines
      while (at < f.size() && std::isspace(f[at])) ++at;
      if (at >= f.size() || f[at] != '#') break;
      while (at < f.size() && f[at] != '\n') ++at;
    }
    while (at < f.size() && std::isdigit(f[at])) v = v * 10 + (f[at++] - '0');
  }
  const int channels = f.size() > 2 && f[0] == 'P' && f[1] == '6' ? 3 : 1;
  ++at;  // the one space after the header
  if (f.size() < 2 || f[0] != 'P' || (f[1] != '5' && f[1] != '6') || fields[2] != 255 ||
      fields[0] != got.Width() || fields[1] != got.Height() ||
      f.size() - at != size_t(fields[0]) * fields[1] * channels)
    return -1;
  int worst = 0;
  for (int y = 0; y < got.Height(); ++y) {
    const uint8_t* row = got.GetScanline(y);
    const uint8_t* ref = f.data() + at + size_t(y) * got.Width() * channels;
    for (int x = 0; x < got.Width(); ++x)
      for (int c = 0; c < 3; ++c)  // ours B, G, R; the reference's R, G, B
        worst = std::max(
            worst, std::abs(row[3 * x + 2 - c] - ref[x * channels + (channels == 3 ? c : 0)]));
  }
  return worst;
}

struct HonestFile {
  const char* name;
  Reader read;
  bool sample;  // read under the sanitizer too
};

// One case a file, so that each costs one read and one comparison.
const HonestFile kFiles[] = {
    {"photo-b64.j2k", ReadJpeg2000Stream, false},
    {"photo-b32.j2k", ReadJpeg2000Stream, false},
    {"photo-b16.j2k", ReadJpeg2000Stream, false},
    {"photo-b8.j2k", ReadJpeg2000Stream, false},
    {"photo-b4-tiles1024.j2k", ReadJpeg2000Stream, false},
    {"photo-b4x64.j2k", ReadJpeg2000Stream, false},
    {"photo-b64x4.jp2", ReadJpeg2000Stream, true},
    {"photo-levels10.j2k", ReadJpeg2000Stream, false},
    {"photo-layers100.j2k", ReadJpeg2000Stream, false},
    {"photo-tiles256-rpcl.j2k", ReadJpeg2000Stream, false},
    {"photo-precincts-pcrl.j2k", ReadJpeg2000Stream, false},
    {"photo-cprl-layers5.jp2", ReadJpeg2000Stream, false},
    {"small-b4.j2k", ReadJpeg2000Stream, false},
    {"small-precincts8.j2k", ReadJpeg2000Stream, false},
    {"a4-blank.j2k", ReadJpeg2000Stream, false},
    {"flat4096.j2k", ReadJpeg2000Stream, false},
    {"flat8192.jxr", ReadHdPhotoStream, false},
    {"photo-q0.9.jxr", ReadHdPhotoStream, false},
    {"photo-lossless.jxr", ReadHdPhotoStream, false},
};

class HonestFiles : public ::testing::TestWithParam<HonestFile> {};

}  // namespace

TEST_P(HonestFiles, EveryOneReadsAsItsReferenceDecoderReadsIt) {
  const std::string dir = MaterialDir("j2k-honest", "");
  QP_REQUIRE_MATERIAL(dir, "j2k-honest (opj_compress, JxrEncApp and their decoders)");
  const HonestFile& f = GetParam();
  if (kSanitized && !f.sample) GTEST_SKIP() << "read in the Release build";
  platform::TMemoryStream s = StreamOf(ReadFile(dir + "/" + f.name));
  TIEBitmap b;
  b.SetLocation(ieMemory);
  TIOParamsVals p;
  Progress pr;
  f.read(s, &b, p, pr.rec, false);
  ASSERT_FALSE(pr.aborted);
  EXPECT_FALSE(p.Damaged);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(WorstDifference(b, dir + "/" + f.name + ".pnm"), 0);
}

INSTANTIATE_TEST_SUITE_P(File, HonestFiles, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<HonestFile>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

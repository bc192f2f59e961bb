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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
// sizes differ or the file is no such picture. The references are large,
// tens of megapixels, so they are read a row at a time; a row that repeats
// the one above it in both pictures differs as that one did, which spares
// the blank and flat pictures a comparison of every pixel.
int WorstDifference(TIEBitmap& got, const std::string& pnmFile) {
  std::ifstream in(pnmFile, std::ios::binary);
  std::string header(64, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  header.resize(static_cast<size_t>(in.gcount()));
  int fields[3] = {0, 0, 0};
  size_t at = 2;
  for (int& v : fields) {
    for (;;) {  // white space and comment lines
      while (at < header.size() && std::isspace(static_cast<unsigned char>(header[at]))) ++at;
      if (at >= header.size() || header[at] != '#') break;
      while (at < header.size() && header[at] != '\n') ++at;
    }
    while (at < header.size() && std::isdigit(static_cast<unsigned char>(header[at])))
      v = v * 10 + (header[at++] - '0');
  }
  ++at;  // the one space after the header
  const bool pnm = header.size() > at && header[0] == 'P' && (header[1] == '5' || header[1] == '6');
  const int channels = pnm && header[1] == '6' ? 3 : 1;
  const uint64_t pixelBytes = uint64_t(fields[0]) * uint64_t(fields[1]) * uint64_t(channels);
  if (!pnm || fields[2] != 255 || fields[0] != got.Width() || fields[1] != got.Height() ||
      std::filesystem::file_size(pnmFile) - at != pixelBytes)
    return -1;
  const size_t width = static_cast<size_t>(got.Width());
  const size_t refBytes = width * channels, ourBytes = width * 3;
  std::vector<uint8_t> ref(refBytes), above(refBytes);
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  int worst = 0;
  for (int y = 0; y < got.Height(); ++y) {
    in.read(reinterpret_cast<char*>(ref.data()), static_cast<std::streamsize>(refBytes));
    if (!in) return -1;
    const uint8_t* row = got.GetScanline(y);
    if (y > 0 && std::memcmp(row, got.GetScanline(y - 1), ourBytes) == 0 &&
        std::memcmp(ref.data(), above.data(), refBytes) == 0)
      continue;
    const uint8_t* r = ref.data();
    for (const uint8_t *p = row, *end = row + ourBytes; p != end; p += 3, r += channels) {
      // ours B, G, R; the reference's R, G, B
      const int d0 = std::abs(p[2] - r[0]);
      const int d1 = std::abs(p[1] - r[channels == 3 ? 1 : 0]);
      const int d2 = std::abs(p[0] - r[channels == 3 ? 2 : 0]);
      if (d0 > worst) worst = d0;
      if (d1 > worst) worst = d1;
      if (d2 > worst) worst = d2;
    }
    ref.swap(above);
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

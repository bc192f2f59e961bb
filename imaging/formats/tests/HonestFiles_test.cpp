// JPEG 2000 and HD Photo files as their own encoders write them at their
// most demanding legal settings (made at set-up: the smallest code blocks
// and precincts, 100 layers, 10 levels, tiles, every progression, and blank
// pages and flat pictures of a few hundred bytes), each read whole and
// compared with its reference decoder's picture pixel for pixel. A limit
// that refuses any of them is a fault. The sanitizer's build, in which the
// codecs run several times slower, reads a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "FormatsTestUtil.h"
#include "imaging/formats/iehdphoto.h"
#include "imaging/formats/iej2000.h"
#include "imaging/io/imagingio_params.h"

using namespace imaging;
using namespace fmttest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using Reader = void (*)(platform::TStream&, TIEBitmap*, TIOParamsVals&, TIEProgressRecord&, bool);

// The largest difference of any channel from the reference; -1 when the
// sizes differ. A grey reference stands for all three channels.
int WorstDifference(TIEBitmap& got, const Pnm& want) {
  if (got.Width() != want.width || got.Height() != want.height) return -1;
  const int shift = want.maxval > 255 ? 8 : 0;
  int worst = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const TRGB p = got.GetPixel24(x, y);
      const uint8_t mine[3] = {p.r, p.g, p.b};
      for (int c = 0; c < 3; ++c) {
        const int ref = want.At(x, y, want.channels >= 3 ? c : 0) >> shift;
        worst = std::max(worst, std::abs(mine[c] - ref));
      }
    }
  return worst;
}

}  // namespace

TEST(HonestFiles, EveryOneReadsAsItsReferenceDecoderReadsIt) {
  const std::string dir = MaterialDir("j2k-honest", "");
  QP_REQUIRE_MATERIAL(dir, "j2k-honest (opj_compress, JxrEncApp and their decoders)");
  const struct {
    const char* name;
    Reader read;
    bool sample;  // read under the sanitizer too
  } files[] = {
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
  int compared = 0;
  for (const auto& f : files) {
    if (kSanitized && !f.sample) continue;
    SCOPED_TRACE(f.name);
    platform::TMemoryStream s = StreamOf(ReadFile(dir + "/" + f.name));
    TIEBitmap b;
    b.SetLocation(ieMemory);
    TIOParamsVals p;
    Progress pr;
    f.read(s, &b, p, pr.rec, false);
    ASSERT_FALSE(pr.aborted);
    EXPECT_FALSE(p.Damaged);
    Pnm want;
    ASSERT_TRUE(ReadPnm(dir + "/" + f.name + ".pnm", want));
    EXPECT_EQ(WorstDifference(b, want), 0);
    ++compared;
  }
  EXPECT_GE(compared, 1);
}

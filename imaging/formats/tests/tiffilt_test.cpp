#include "imaging/formats/tiffilt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "FormatsTestUtil.h"
#include "imaging/core/iemask.h"
#include "imaging/formats/tiffilt_Directory.h"
#include "imaging/io/imagingio_registry.h"

using namespace imaging;
using namespace fmttest;
using platform::TMemoryStream;

namespace {

struct Decoded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  int pages = 0;
  bool ok = false;
};

void Decode(const std::vector<uint8_t>& file, Decoded& d, bool paramsOnly = false) {
  TMemoryStream s = StreamOf(file);
  Progress pr;
  d.params.TiffLzwDecompress = DefTiffLzwDecompress;
  ReadTiffStream(&d.bitmap, s, d.pages, &d.params, pr.rec, paramsOnly, d.mask, false, false,
                 false);
  d.ok = !pr.aborted;
}

std::string Derived() {
  return MaterialDir("tiff-derived", "");
}

// Largest difference from libtiff's RGBA decode, our colours premultiplied
// by our alpha as libtiff gives them.
int DiffFromReference(Decoded& d, const std::string& rgbaPath) {
  int w = 0, h = 0;
  std::vector<uint8_t> ref;
  if (!ReferenceTiffRgba(rgbaPath, w, h, ref)) return -2;
  if (w != d.bitmap.Width() || h != d.bitmap.Height()) return -1;
  const bool alpha = d.mask && !d.mask->Full;
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB c = d.bitmap.GetPixelRGB(x, y);
      const int a = alpha ? d.mask->GetPixel(x, y) : 255;
      const uint8_t* r = ref.data() + (size_t(y) * w + x) * 4;
      const int ours[4] = {(c.r * a + 127) / 255, (c.g * a + 127) / 255, (c.b * a + 127) / 255, a};
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(ours[k] - r[k]));
    }
  return worst;
}

}  // namespace

TEST(TiffReader, FilesOfOtherProgramsDecodeAsLibtiffDecodesThem) {
  const std::string derived = Derived();
  if (derived.empty()) GTEST_SKIP() << "no TIFF test material (scripts/fetch-test-material.sh)";
  const std::string golang = MaterialDir("golang-golang-x-image-dev",
                                         "usr/share/gocode/src/golang.org/x/image/testdata");
  std::vector<std::string> files = ListFiles(derived, ".tif");
  for (const std::string& f : ListFiles(golang, ".tiff")) files.push_back(f);
  const std::string sdl =
      MaterialDir("libsdl2-image-tests", "usr/libexec/installed-tests/SDL2_image");
  if (!sdl.empty()) files.push_back(sdl + "/sample.tif");
  int checked = 0;
  for (const std::string& path : files) {
    const std::string name = std::filesystem::path(path).stem().string();
    SCOPED_TRACE(name);
    const std::string ref = derived + "/" + name + ".rgba";
    if (!std::filesystem::exists(ref)) continue;
    Decoded d;
    Decode(ReadFile(path), d);
    ASSERT_TRUE(d.ok);
    // Other builds of the JPEG codec may round a level apart; libtiff rounds
    // 16-bit samples to 8 bits where we take the high byte.
    const bool jpeg = name.find("jpeg") != std::string::npos;
    const bool wide = name.find("16") != std::string::npos;
    const int diff = DiffFromReference(d, ref);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, jpeg ? 2 : wide ? 1 : 0);
    ++checked;
  }
  EXPECT_GE(checked, 59);
}

// Deflated data sets whose elements keep more than their total: honest ones
// of a real writer's (a multi-frame picture with per-frame functional
// groups, a set of referenced-image items) read their picture, the
// elements past the total left out, said in words and the picture marked,
// where their explicit twins read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FormatsTestUtil.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/iedicom.h"
#include "imaging/io/imagingio_params.h"
#include "platform/tests/TestMaterial.h"

using namespace imaging;
using namespace fmttest;

namespace {

struct TwinDecoded {
  TIEBitmap bitmap;
  TIOParamsVals params;
  bool aborted = false;
};

void DecodeTwin(const std::string& path, TwinDecoded& d) {
  platform::TMemoryStream s = StreamOf(ReadFile(path));
  Progress pr;
  ReadDicomStream(s, d.params, &d.bitmap, pr.rec, false);
  d.aborted = pr.aborted;
}

// The grey level of a decoded pixel on the 0..255 scale.
int TwinGrey(TIEBitmap& b, int x, int y) {
  switch (b.PixelFormat()) {
    case ie8g:
      return b.GetScanline(y)[x];
    case ie16g:
      return b.GetPixel16(x, y) >> 8;
    default:
      return b.GetPixelRGB(x, y).g;
  }
}

// The largest difference of the bitmap's grey from the reference decode's.
int TwinWorstDifference(TIEBitmap& b, const Pnm& want) {
  if (b.Width() != want.width || b.Height() != want.height) return 256;
  int worst = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      worst = std::max(worst, std::abs(TwinGrey(b, x, y) - int(want.At(x, y, 0))));
  return worst;
}

}  // namespace

// Each data set as dcmtk writes it explicit (explicit lengths) and deflated
// (undefined lengths; scripts/fetch-test-material.sh): the explicit one reads
// whole, not marked; the deflated one reads the same picture (dcmtk's
// converter's decode), lists the elements within the total, and says how
// many of how many it left out.
TEST(DicomDeflated, DataSetsPastTheElementTotalReadTheirPictureAndSaySo) {
  const std::string dir = platform::testing::MaterialDir("dicom-twins", "");
  QP_REQUIRE_MATERIAL(dir, "dicom-twins (dump2dcm, dcmconv and dcmj2pnm of dcmtk)");
  const struct {
    const char* name;
    int frames;
  } cases[] = {{"frames", 24000}, {"references", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pnm want;
    ASSERT_TRUE(ReadPnm(dir + "/" + c.name + ".dcm.pnm", want));
    TwinDecoded whole, cut;
    DecodeTwin(dir + "/" + c.name + ".dcm", whole);
    DecodeTwin(dir + "/" + c.name + "-deflated.dcm", cut);
    ASSERT_FALSE(whole.aborted);
    EXPECT_FALSE(whole.params.Damaged);
    EXPECT_TRUE(whole.params.LeftOut.empty());
    EXPECT_EQ(whole.params.ImageCount, c.frames);
    EXPECT_LE(TwinWorstDifference(whole.bitmap, want), 1);
    ASSERT_FALSE(cut.aborted);
    EXPECT_TRUE(cut.params.Damaged);
    EXPECT_EQ(cut.params.ImageCount, c.frames);
    EXPECT_LE(TwinWorstDifference(cut.bitmap, want), 1);
    // "N of M elements left out: ...": the listed and the left out are all
    // but the pixel data, and the explicit twin lists them all.
    std::istringstream words(cut.params.LeftOut);
    long long leftOut = 0, seen = 0;
    std::string of, rest;
    words >> leftOut >> of >> seen;
    std::getline(words, rest);
    EXPECT_EQ(of, "of");
    EXPECT_EQ(rest.rfind(" elements left out: they pass the 32 MB", 0), 0u) << rest;
    EXPECT_GT(leftOut, 0);
    EXPECT_EQ(cut.params.DICOMTags.Count() + leftOut + 1, seen);
    // The explicit twin has no delimiters, which the deflated one writes.
    EXPECT_LT(whole.params.DICOMTags.Count(), seen);
    // A thumbnail's read walks it within its budget.
    TwinDecoded small;
    small.params.Width = small.params.Height = 64;
    small.params.JpegScale = 0;
    DecodeTwin(dir + "/" + c.name + "-deflated.dcm", small);
    EXPECT_FALSE(small.aborted);
    EXPECT_FALSE(small.params.TooLargeToPreview);
  }
}

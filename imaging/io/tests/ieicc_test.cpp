#include "imaging/io/ieicc.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/tests/ProfileBytes.h"

using namespace imaging;

namespace {

// The bytes of a profile Little CMS makes, with our own texts when given.
std::vector<uint8_t> Bytes(cmsHPROFILE p, double version = 0, const char* desc = nullptr,
                           const char* cprt = nullptr) {
  if (version > 0) cmsSetProfileVersion(p, version);
  for (auto [sig, text] :
       {std::pair{cmsSigProfileDescriptionTag, desc}, std::pair{cmsSigCopyrightTag, cprt}}) {
    if (!text) continue;
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(p, sig, mlu);
    cmsMLUfree(mlu);
  }
  return icctest::ProfileBytes(p);
}

std::vector<uint8_t> GreyBytes() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  std::vector<uint8_t> raw = Bytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  return raw;
}

TIEICC& Load(TIEICC& icc, const std::vector<uint8_t>& raw) {
  EXPECT_TRUE(icc.LoadFromBuffer(raw.data(), static_cast<int64_t>(raw.size())));
  return icc;
}

// Black, white, red and a mid grey in a row.
void FillSample(TIEBitmap& b) {
  ASSERT_TRUE(b.Allocate(4, 2, ie24RGB));
  const TRGB px[4] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {128, 128, 128}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixel24(x, y, px[x]);
}

}  // namespace

TEST(ICCTexts, DescriptionAndCopyrightOfEachProfileVersion) {
  struct Case {
    const char* name;
    double version;
  } cases[] = {{"version 2 text tags", 2.1}, {"version 4 localized tags", 4.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEICC icc;
    Load(icc, Bytes(cmsCreate_sRGBProfile(), c.version, "Quilt proof RGB", "Made here"));
    EXPECT_EQ(icc.Description(), "Quilt proof RGB");
    EXPECT_EQ(icc.Copyright(), "Made here");
    TIEICC copy;
    copy.Assign(&icc);
    EXPECT_EQ(copy.Description(), "Quilt proof RGB");
    icc.Clear();
    EXPECT_EQ(icc.Description(), "");
    EXPECT_EQ(icc.Copyright(), "");
  }
}

TEST(ICCTexts, BytesThatAreNoProfileGiveNoTexts) {
  std::vector<uint8_t> raw = Bytes(cmsCreate_sRGBProfile(), 2.1, "Kept", "Kept");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"the header alone", std::vector<uint8_t>(raw.begin(), raw.begin() + 128)},
               {"tag table cut off", std::vector<uint8_t>(raw.begin(), raw.begin() + 140)},
               {"a tag count past the data", [&] {
                  std::vector<uint8_t> b = raw;
                  b[128] = 0xFF;
                  return b;
                }()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEICC icc;
    EXPECT_FALSE(icc.LoadFromBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size())));
    EXPECT_EQ(icc.Description(), "");
    EXPECT_EQ(icc.Copyright(), "");
    EXPECT_EQ(icc.Raw(), c.bytes);  // kept to be saved again as found
  }
}

TEST(ICCConvertBitmap, EachFormatPairThroughItsProfiles) {
  TIEICC srgb, lab, grey;
  srgb.LoadStandardRGB();
  cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
  Load(lab, Bytes(labProfile));
  Load(grey, GreyBytes());

  TIEBitmap b;
  FillSample(b);
  ASSERT_TRUE(srgb.ConvertBitmap(b, ieCIELab, lab));
  EXPECT_TRUE(srgb.Applied);
  EXPECT_FALSE(srgb.HasTransform());
  ASSERT_EQ(b.PixelFormat(), ieCIELab);
  ASSERT_EQ(b.Width(), 4);
  ASSERT_EQ(b.Height(), 2);
  auto labAt = [&](int x) {
    TCIELab v;
    std::memcpy(&v, b.GetScanline(1) + x * 3, 3);
    return v;
  };
  EXPECT_LE(labAt(0).l, 1);
  EXPECT_GE(labAt(1).l, 254);
  EXPECT_NEAR(labAt(1).a, 0, 1);
  EXPECT_NEAR(labAt(1).b, 0, 1);
  EXPECT_GT(labAt(2).a, 60);  // red: far towards +a and +b
  EXPECT_GT(labAt(2).b, 40);

  // And back: the same colours within the rounding of 8-bit Lab.
  ASSERT_TRUE(lab.ConvertBitmap(b, ie24RGB, srgb));
  TIEBitmap want;
  FillSample(want);
  for (int x = 0; x < 4; ++x) {
    TRGB got = b.GetPixel24(x, 0), exp = want.GetPixel24(x, 0);
    EXPECT_NEAR(got.r, exp.r, 6) << x;
    EXPECT_NEAR(got.g, exp.g, 6) << x;
    EXPECT_NEAR(got.b, exp.b, 6) << x;
  }

  FillSample(b);
  ASSERT_TRUE(srgb.ConvertBitmap(b, ie8g, grey));
  ASSERT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.GetScanline(0)[0], 0);
  EXPECT_GE(b.GetScanline(0)[1], 254);

  FillSample(b);
  ASSERT_TRUE(srgb.ConvertBitmap(b, ieRGB48, srgb));
  EXPECT_NEAR(b.GetPixel48(3, 1).g, 128 * 257, 300);
  EXPECT_GE(b.GetPixel48(2, 1).r, 65000);
  EXPECT_LE(b.GetPixel48(2, 1).b, 300);
}

TEST(ICCConvertBitmap, RefusesWhatItCannotConvertAndLeavesThePicture) {
  TIEICC srgb, grey, empty;
  srgb.LoadStandardRGB();
  Load(grey, GreyBytes());
  TIEBitmap b;
  FillSample(b);
  const TRGB before = b.GetPixel24(2, 0);
  // No profile to convert to, a profile that is not of the pixels' colour
  // space, and a target format that has no colour-managed form.
  EXPECT_FALSE(srgb.ConvertBitmap(b, ie24RGB, empty));
  EXPECT_FALSE(grey.ConvertBitmap(b, ie24RGB, srgb));
  EXPECT_FALSE(srgb.ConvertBitmap(b, ie1g, srgb));
  EXPECT_FALSE(srgb.Applied);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixel24(2, 0), before);

  TIEBitmap pal(2, 2, ie8p);
  EXPECT_FALSE(srgb.ConvertBitmap(pal, ie24RGB, srgb));
  EXPECT_EQ(pal.PixelFormat(), ie8p);
}

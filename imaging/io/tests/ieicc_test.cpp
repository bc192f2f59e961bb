#include "imaging/io/ieicc.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/formats/jpegfilt.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/tests/ProfileBytes.h"
#include "platform/tests/PeakMemory.h"
#include "platform/tests/TestMaterial.h"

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

namespace {

// A version 4 sRGB profile whose description holds Texts: (language,
// country, text) records in this order.
std::vector<uint8_t> LocalizedBytes(
    const std::vector<std::tuple<const char*, const char*, std::wstring>>& texts,
    cmsTagSignature sig = cmsSigProfileDescriptionTag) {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(p, 4.3);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  for (const auto& [language, country, text] : texts)
    cmsMLUsetWide(mlu, language, country, text.c_str());
  cmsWriteTag(p, sig, mlu);
  cmsMLUfree(mlu);
  return icctest::ProfileBytes(p);
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Where the tag of that signature lies: offset and size, or {0, 0}.
std::pair<uint32_t, uint32_t> TagAt(const std::vector<uint8_t>& raw, const char* sig) {
  for (uint32_t i = 0; i < Be32(raw, 128); ++i) {
    const size_t e = 132 + 12 * size_t{i};
    if (std::memcmp(raw.data() + e, sig, 4) == 0) return {Be32(raw, e + 4), Be32(raw, e + 8)};
  }
  return {0, 0};
}

void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// What Little CMS itself reads as the text (English, United States).
std::string LcmsText(const std::vector<uint8_t>& raw, cmsInfoType info) {
  cmsHPROFILE p = cmsOpenProfileFromMem(raw.data(), static_cast<cmsUInt32Number>(raw.size()));
  if (!p) return "?";
  char text[4096] = {};
  cmsGetProfileInfoASCII(p, info, "en", "US", text, sizeof text);
  cmsCloseProfile(p);
  return text;
}

std::vector<uint8_t> ProfileFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

// Version 4 texts are localized records of UTF-16 text: the record for
// English of the United States wherever it stands, else the first English
// one, else the first; any size of tag, at most 1,000 characters of text.
TEST(ICCTexts, LocalizedRecordsAreChosenByLanguage) {
  const struct {
    const char* name;
    std::vector<std::tuple<const char*, const char*, std::wstring>> records;
    std::string want;
  } cases[] = {
      {"United States after others",
       {{"de", "DE", L"Steppdecke"}, {"en", "GB", L"Quilt, British"}, {"en", "US", L"Quilt"}},
       "Quilt"},
      {"English of another country",
       {{"de", "DE", L"Steppdecke"}, {"en", "GB", L"Quilt"}},
       "Quilt"},
      {"no English", {{"fr", "FR", L"Courtepointe"}, {"de", "DE", L"Steppdecke"}}, "Courtepointe"},
      {"beyond ASCII",
       {{"en", "US", L"B\u00e4ckerei \u00a9 2024 \u6f22"}},
       "B\xc3\xa4"
       "ckerei \xc2\xa9 2024 \xe6\xbc\xa2"},
      {"a tag of many languages, over 1,000 bytes",
       [] {
         std::vector<std::tuple<const char*, const char*, std::wstring>> r;
         static const char* const kLanguages[] = {"ca", "cs", "da", "de", "el", "es", "fi",
                                                  "fr", "hu", "it", "ja", "ko", "nl", "no",
                                                  "pl", "pt", "ru", "sv", "tr", "zh"};
         for (const char* l : kLanguages) r.emplace_back(l, "", std::wstring(40, L'x'));
         r.emplace_back("en", "US", L"Free of known restrictions");
         return r;
       }(),
       "Free of known restrictions"},
      {"999 characters", {{"en", "US", std::wstring(999, L'q')}}, std::string(999, 'q')},
      {"1,000 characters", {{"en", "US", std::wstring(1000, L'q')}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> raw = LocalizedBytes(c.records);
    TIEICC icc;
    Load(icc, raw);
    EXPECT_EQ(icc.Description(), c.want);
  }
}

// The walk of the bytes: at most 1,000 tags, version 2 text tags below
// 1,000 bytes, no text that runs past the bytes, a later tag replacing an
// earlier one; a record count that the tag cannot hold is not believed.
TEST(ICCTexts, TheWalkStaysWithinTheBytes) {
  const std::vector<uint8_t> v2 =
      Bytes(cmsCreate_sRGBProfile(), 2.1, "Quilt proof RGB", "Made here");
  const auto [descAt, descSize] = TagAt(v2, "desc");
  const auto [cprtAt, cprtSize] = TagAt(v2, "cprt");
  ASSERT_GT(descAt, 0u);
  ASSERT_GT(cprtAt, 0u);
  ASSERT_EQ(std::memcmp(v2.data() + cprtAt, "text", 4), 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string desc, cprt;
  };
  std::vector<Case> cases;
  cases.push_back({"as written", v2, "Quilt proof RGB", "Made here"});
  {
    std::vector<uint8_t> b = v2;
    PutBe32(b, 128, 1001);
    cases.push_back({"1,001 tags", b, "", ""});
  }
  {
    // The copyright tag moved to the last ten bytes, its text without an
    // end, its size running past them.
    std::vector<uint8_t> b = v2;
    for (char ch : std::string("ABCDEFGHIJ")) b.push_back(static_cast<uint8_t>(ch));
    for (uint32_t i = 0; i < Be32(b, 128); ++i)
      if (std::memcmp(b.data() + 132 + 12 * i, "cprt", 4) == 0) {
        PutBe32(b, 136 + 12 * i, static_cast<uint32_t>(b.size() - 10));
        PutBe32(b, 140 + 12 * i, 20);
      }
    cases.push_back({"a text running past the bytes", b, "Quilt proof RGB", ""});
  }
  {
    std::vector<uint8_t> b = v2;
    PutBe32(b, 128, Be32(b, 128) + 1);
    b.insert(b.begin() + 132 + 12 * Be32(v2, 128), 12, 0);
    for (uint32_t i = 0; i < Be32(b, 128) - 1; ++i)
      PutBe32(b, 136 + 12 * i, Be32(b, 136 + 12 * i) + 12);
    std::memcpy(b.data() + 132 + 12 * Be32(v2, 128), "desc", 4);
    PutBe32(b, 136 + 12 * Be32(v2, 128), cprtAt + 12);
    PutBe32(b, 140 + 12 * Be32(v2, 128), cprtSize);
    cases.push_back({"a later description tag", b, "Made here", "Made here"});
  }
  cases.push_back({"a copyright tag of 1,000 bytes",
                   Bytes(cmsCreate_sRGBProfile(), 2.1, "Quilt", std::string(995, 'c').c_str()),
                   "Quilt", ""});
  cases.push_back({"a copyright tag just below 1,000 bytes",
                   Bytes(cmsCreate_sRGBProfile(), 2.1, "Quilt", std::string(980, 'c').c_str()),
                   "Quilt", std::string(980, 'c')});
  {
    std::vector<uint8_t> b = LocalizedBytes({{"en", "US", L"Quilt"}}, cmsSigCopyrightTag);
    PutBe32(b, TagAt(b, "cprt").first + 8, 0x02AA0000);
    cases.push_back({"a record count of 44 million", b, "sRGB built-in", "Quilt"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEICC icc;
    icc.LoadFromBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(icc.Description(), c.desc);
    EXPECT_EQ(icc.Copyright(), c.cprt);
  }
}

// Real profiles of both versions give the texts Little CMS reads from them:
// the system's, and those the test material's pictures embed.
TEST(ICCTexts, RealProfilesGiveWhatLittleCmsReads) {
  std::vector<std::vector<uint8_t>> profiles;
  std::vector<std::string> paths;
  std::error_code ec;
  for (const char* dir : {"/usr/share/color/icc"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
      if (e.is_regular_file() && (e.path().extension() == ".icc" || e.path().extension() == ".icm"))
        paths.push_back(e.path().string());
  const std::string gif = platform::testing::MaterialDir(
      "gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf/test-images/gif-test-suite");
  if (!gif.empty()) paths.push_back(gif + "/sRGB.icc");
  for (const std::string& path : paths) profiles.push_back(ProfileFileBytes(path));
  const std::string pixbuf =
      platform::testing::MaterialDir("gdk-pixbuf-tests", "usr/libexec/installed-tests/gdk-pixbuf");
  for (const char* name : {"icc-profile.jpeg", "issue205.jpg"}) {
    if (pixbuf.empty()) break;
    platform::TMemoryStream s;
    s.LoadFromFile(pixbuf + "/" + name);
    TIOParamsVals p;
    ReadJpegICCProfile(s, p);
    if (p.HasInputICCProfile()) profiles.push_back(p.GetInputICCProfile()->Raw());
  }
  if (profiles.empty()) GTEST_SKIP() << "no profiles in /usr/share/color/icc or the test material";
  int compared = 0;
  for (const std::vector<uint8_t>& raw : profiles) {
    SCOPED_TRACE(compared);
    TIEICC icc;
    if (!icc.LoadFromBuffer(raw.data(), static_cast<int64_t>(raw.size()))) continue;
    EXPECT_EQ(icc.Description(), LcmsText(raw, cmsInfoDescription));
    EXPECT_EQ(icc.Copyright(), LcmsText(raw, cmsInfoCopyright));
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Little CMS allocates a table as the profile's header of it says, before it
// reads the table: a lookup table of 255 grid points a side (100 MB) in a
// profile of a few kilobytes. Opening the profile and making a transform
// from it stay within the profile's allocation budget and fail: the table
// is asked for and refused, and nothing near its size is granted.
TEST(ICCProfiles, TablesLargerThanTheProfileAreNotAllocated) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 3, 3, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  std::vector<uint8_t> raw = icctest::ProfileBytes(p);
  const uint32_t at = TagAt(raw, "A2B0").first;
  ASSERT_GT(at, 0u);
  ASSERT_EQ(std::memcmp(raw.data() + at, "mft2", 4), 0);
  int64_t largestAsked = 0, largestGranted = 0;
  ICCAllocationHook = [&](int64_t bytes, bool granted) {
    largestAsked = std::max(largestAsked, bytes);
    if (granted) largestGranted = std::max(largestGranted, bytes);
  };
  // The honest table converts; the forged one is refused.
  TIEICC srgb;
  srgb.LoadStandardRGB();
  {
    TIEICC honest;
    Load(honest, raw);
    TIEBitmap b;
    FillSample(b);
    EXPECT_TRUE(honest.ConvertBitmap(b, ie24RGB, srgb));
  }
  EXPECT_GT(largestGranted, 0);
  EXPECT_EQ(largestGranted, largestAsked);
  raw[at + 10] = 255;  // grid points a side
  const int64_t table = int64_t{255} * 255 * 255 * 3 * 2;
  const bool counted = platform::testing::InstallHooks();
  bool converted = true;
  const int64_t peak = platform::testing::PeakOf([&] {
    TIEICC forged;
    Load(forged, raw);
    TIEBitmap b;
    FillSample(b);
    converted = forged.ConvertBitmap(b, ie24RGB, srgb);
  });
  ICCAllocationHook = nullptr;
  EXPECT_FALSE(converted);
  EXPECT_GE(largestAsked, table);
  EXPECT_LT(largestGranted, int64_t{40} << 20);
  if (counted) {
    EXPECT_LT(peak, int64_t{40} << 20);
  }
}

// A localized text tag whose record count claims more records than its
// size holds: only the records within the tag are looked at, whatever the
// bytes after it say. Here an English record past the tag's end would be
// taken over the German one within it.
TEST(ICCTexts, ARecordCountPastItsTagsSizeIsNotBelieved) {
  std::vector<uint8_t> b = LocalizedBytes({{"de", "DE", L"Steppdecke"}});
  const std::string kept = [&] {
    TIEICC icc;
    Load(icc, b);
    return icc.Copyright();
  }();
  while (b.size() % 4 != 0) b.push_back(0);
  const uint32_t at = static_cast<uint32_t>(b.size());
  // The tag: its head with a count of 3, one record (German, 10 bytes at
  // 28), "Decke" in UTF-16; 38 bytes, which hold one record.
  const auto append = [&](uint32_t v) {
    b.insert(b.end(), 4, 0);
    PutBe32(b, b.size() - 4, v);
  };
  b.insert(b.end(), {'m', 'l', 'u', 'c', 0, 0, 0, 0});
  append(3);
  append(12);
  b.insert(b.end(), {'d', 'e', 'D', 'E'});
  append(10);
  append(28);
  for (char c : std::string("Decke")) b.insert(b.end(), {0, static_cast<uint8_t>(c)});
  ASSERT_EQ(b.size() - at, 38u);
  // Past it, where a third record would stand: English, 6 bytes at 28.
  b.insert(b.end(), 2, 0);
  b.insert(b.end(), {'e', 'n', 'U', 'S'});
  append(6);
  append(28);
  for (uint32_t i = 0; i < Be32(b, 128); ++i)
    if (std::memcmp(b.data() + 132 + 12 * i, "desc", 4) == 0) {
      PutBe32(b, 136 + 12 * i, at);
      PutBe32(b, 140 + 12 * i, 38);
    }
  TIEICC icc;
  icc.LoadFromBuffer(b.data(), static_cast<int64_t>(b.size()));
  EXPECT_EQ(icc.Description(), "Decke");
  EXPECT_EQ(icc.Copyright(), kept);
}

// Seeds of the profile target: profiles Little CMS makes here of every
// version and colour space, with localized texts, with lookup tables, and
// the crafted ones that found faults (a localized text claiming 44 million
// records; a table claiming 255 grid points a side).
#include <lcms2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Saved(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> raw(n);
  cmsSaveProfileToMem(p, raw.data(), &n);
  cmsCloseProfile(p);
  return raw;
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The offset of the tag of that signature, 0 when there is none.
size_t TagAt(const std::vector<uint8_t>& raw, const char* sig) {
  for (uint32_t i = 0; i < Be32(raw, 128) && 144 + 12 * size_t{i} <= raw.size(); ++i)
    if (std::string(raw.begin() + 132 + 12 * i, raw.begin() + 136 + 12 * i) == sig)
      return Be32(raw, 136 + 12 * size_t{i});
  return 0;
}

cmsHPROFILE WithTexts(cmsHPROFILE p, double version) {
  cmsSetProfileVersion(p, version);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 3);
  cmsMLUsetWide(mlu, "de", "DE", L"Steppdecke");
  cmsMLUsetWide(mlu, "en", "GB", L"Quilt \u00a9");
  cmsMLUsetWide(mlu, "en", "US", L"Quilt");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsWriteTag(p, cmsSigCopyrightTag, mlu);
  cmsMLUfree(mlu);
  return p;
}

// An input profile whose perceptual table is a lookup table of 3 x 3 grid
// points (version 2: a 16-bit table).
cmsHPROFILE TableProfile(cmsColorSpaceSignature space, int channels) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigInputClass);
  cmsSetColorSpace(p, space);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(channels), 3);
  cmsPipelineInsertStage(
      lut, cmsAT_END,
      cmsStageAllocCLut16bit(nullptr, 3, static_cast<cmsUInt32Number>(channels), 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  int n = 0;
  auto save = [&](const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen((dir + "/profile" + std::to_string(n++)).c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  };
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  for (double version : {2.1, 4.3}) {
    save(Saved(WithTexts(cmsCreate_sRGBProfile(), version)));
    save(Saved(WithTexts(cmsCreateGrayProfile(cmsD50_xyY(), gamma), version)));
    save(Saved(WithTexts(cmsCreateLab4Profile(nullptr), version)));
  }
  cmsFreeToneCurve(gamma);
  save(Saved(TableProfile(cmsSigRgbData, 3)));
  save(Saved(TableProfile(cmsSigCmykData, 4)));
  // The crafted ones.
  std::vector<uint8_t> records = Saved(WithTexts(cmsCreate_sRGBProfile(), 4.3));
  if (const size_t at = TagAt(records, "cprt"))
    for (int k = 0; k < 4; ++k)
      records[at + 8 + k] = static_cast<uint8_t>(0x02AA0000u >> (24 - 8 * k));
  save(records);
  std::vector<uint8_t> grid = Saved(TableProfile(cmsSigRgbData, 3));
  if (const size_t at = TagAt(grid, "A2B0")) grid[at + 10] = 255;
  save(grid);
  return 0;
}

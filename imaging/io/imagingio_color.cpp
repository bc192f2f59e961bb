/*
 * Converts rows and single pixels between colour layouts, and appends lines to log files.
 * ConvertColorRow first tries a transform between the ICC profiles in the parameters, and falls
 * back to fixed formulas chosen by the pair of layouts. CMYK pixels go through two Little CMS
 * transforms when IECMYKThroughICC is set and they can be made, else through plain integer
 * arithmetic. Those transforms come from a profile computed in memory on first need, and live in
 * one shared state until FreeCMYKTransforms drops them.
 */
#include "imaging/io/imagingio_color.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Lab.h"
#include "imaging/core/ieutils_Startup.h"
#include "imaging/io/ieicc.h"
#include "imaging/io/imagingio_params.h"
#include "imaging/io/imagingio_registry.h"

namespace imaging {

TIEConvertColorFunction IEConvertColorFunction = ConvertColorRow;
std::string IEDebugLogFile;

namespace {

// ---- The built-in CMYK profile ----
//
// A printer profile made here with a plain ink model: CMYK ink multiplies
// out the sRGB primaries, and the way back uses full grey-component
// replacement. It is built in memory on first use, so nothing but our own
// numbers go into it.

struct CMYKState {
  std::mutex lock;
  // Set before the first build, so a failed build is not repeated for every pixel; later calls get
  // the stored answer until FreeCMYKTransforms clears it.
  bool tried = false;
  std::unique_ptr<TIEICC> cmyk, srgb;
  cmsHTRANSFORM toRGB = nullptr, toCMYK = nullptr;
};

// Never destroyed: the input/output unit's exit frees the transforms during
// the process's own exit, after statics of this file may have gone.
CMYKState& State() {
  static CMYKState* s = new CMYKState;
  return *s;
}

struct LabLinks {
  cmsHTRANSFORM rgbToLab, labToRgb;
};

// Both samplers are called by Little CMS: they compute and never raise.
int SampleInkToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const LabLinks& links = *static_cast<const LabLinks*>(cargo);
  // The 16-bit grid values are scaled to 0..1, where 1 is full ink. With c = 0.5 and k = 0.5, red
  // becomes 0.5 * 0.5 = 0.25.
  double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
  cmsCIELab lab;
  cmsDoTransform(links.rgbToLab, rgb, &lab, 1);
  // Both samplers use the version 2 Lab encoding, in step with the profile version 2.2 set in
  // BuildCMYKProfile; change one only with the other.
  cmsFloat2LabEncodedV2(out, &lab);
  return 1;
}

int SampleLabToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const LabLinks& links = *static_cast<const LabLinks*>(cargo);
  cmsCIELab lab;
  cmsLabEncoded2FloatV2(&lab, in);
  double rgb[3];
  cmsDoTransform(links.labToRgb, &lab, rgb, 1);
  // Many Lab colours lie outside sRGB and give values below 0 or above 1, which would yield ink
  // amounts out of range.
  for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
  // Black takes all the grey the three colours share. For rgb 0.5, 0.25, 0 k is 0.5 and the inks
  // are 0, 0.5 and 1.
  double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
  double inks[4] = {0, 0, 0, k};
  // Pure black has k = 1 and would divide by zero; its three colour inks stay 0.
  if (k < 1)
    for (int i = 0; i < 3; ++i) inks[i] = (1 - rgb[i] - k) / (1 - k);
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<cmsUInt16Number>(std::clamp(inks[i], 0.0, 1.0) * 65535 + 0.5);
  return 1;
}

// Returns the profile as bytes, or an empty vector when a step fails. The objects are all
// requested first and checked together, so the cleanup has to test each one for null.
std::vector<uint8_t> BuildCMYKProfile() {
  std::vector<uint8_t> bytes;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  LabLinks links{
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
      cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
  cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 4, 3);
  cmsPipeline* bToA = cmsPipelineAlloc(nullptr, 3, 4);
  // Nine grid points per ink make 9^4 = 6561 nodes; the way back has three inputs and affords 17
  // points each, 17^3 = 4913 nodes. Another point per axis raises the sampling work and the
  // profile size steeply.
  cmsStage* clutA = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStage* clutB = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
  cmsMLU* desc = cmsMLUalloc(nullptr, 1);
  bool ok = srgb && lab && p && links.rgbToLab && links.labToRgb && aToB && bToA && clutA &&
            clutB && desc;
  if (ok) {
    cmsSetProfileVersion(p, 2.2);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsMLUsetASCII(desc, "en", "US", "Quiltor built-in CMYK");
    ok = cmsStageSampleCLut16bit(clutA, SampleInkToLab, &links, 0) &&
         cmsStageSampleCLut16bit(clutB, SampleLabToInk, &links, 0) &&
         cmsPipelineInsertStage(aToB, cmsAT_END, clutA) &&
         cmsPipelineInsertStage(bToA, cmsAT_END, clutB);
    clutA = clutB = nullptr;  // owned by the pipelines from here on
    ok = ok && cmsWriteTag(p, cmsSigProfileDescriptionTag, desc) &&
         cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
         cmsWriteTag(p, cmsSigAToB0Tag, aToB) && cmsWriteTag(p, cmsSigBToA0Tag, bToA);
    cmsUInt32Number n = 0;
    // The first call, without a buffer, only reports the size needed; the second one writes the
    // bytes.
    if (ok && cmsSaveProfileToMem(p, nullptr, &n) && n > 0) {
      bytes.resize(n);
      if (!cmsSaveProfileToMem(p, bytes.data(), &n)) bytes.clear();
    }
  }
  if (clutA) cmsStageFree(clutA);
  if (clutB) cmsStageFree(clutB);
  if (aToB) cmsPipelineFree(aToB);
  if (bToA) cmsPipelineFree(bToA);
  if (desc) cmsMLUfree(desc);
  if (links.rgbToLab) cmsDeleteTransform(links.rgbToLab);
  if (links.labToRgb) cmsDeleteTransform(links.labToRgb);
  if (p) cmsCloseProfile(p);
  if (lab) cmsCloseProfile(lab);
  if (srgb) cmsCloseProfile(srgb);
  return bytes;
}

// JPEG YCbCr, the coefficients of the JPEG interchange format.
void YCbCrPixelToBGR(uint8_t* bgr, int y, int cb, int cr) {
  // Rounds, then limits to 0..255. With y = 255 and cr = 255 red comes to 433, which a bare cast
  // to a byte would wrap to 177.
  auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  bgr[2] = clamp(y + 1.402 * (cr - 128));
  bgr[1] = clamp(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128));
  bgr[0] = clamp(y + 1.772 * (cb - 128));
}

void CMYKToRGBPlainBytes(const uint8_t* cmyk, uint8_t* bgr) {
  // The bytes are stored inverted, 255 meaning no ink, so a product replaces the usual
  // subtraction. A cyan byte of 128 with a black byte of 128 gives 128 * 128 / 255 = 64.
  bgr[2] = static_cast<uint8_t>(cmyk[0] * cmyk[3] / 255);
  bgr[1] = static_cast<uint8_t>(cmyk[1] * cmyk[3] / 255);
  bgr[0] = static_cast<uint8_t>(cmyk[2] * cmyk[3] / 255);
}

}  // namespace

// ---- CMYK

bool EnsureCMYKTransforms() {
  CMYKState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.tried) return s.toRGB && s.toCMYK;
  s.tried = true;
  std::vector<uint8_t> profile = BuildCMYKProfile();
  auto cmyk = std::make_unique<TIEICC>();
  // An empty buffer from a failed build is expected to end here; callers then use the plain
  // formulas.
  if (!cmyk->LoadFromBuffer(profile.data(), static_cast<int64_t>(profile.size()))) return false;
  auto srgb = std::make_unique<TIEICC>();
  if (!srgb->LoadStandardRGB()) return false;
  auto cp = static_cast<cmsHPROFILE>(cmyk->Profile());
  auto rp = static_cast<cmsHPROFILE>(srgb->Profile());
  // The _REV formats read and write 255 as no ink, the same convention as the plain formulas, so
  // callers need not know which way was taken.
  s.toRGB = cmsCreateTransform(cp, TYPE_CMYK_8_REV, rp, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  s.toCMYK = cmsCreateTransform(rp, TYPE_BGR_8, cp, TYPE_CMYK_8_REV, INTENT_PERCEPTUAL, 0);
  s.cmyk = std::move(cmyk);
  s.srgb = std::move(srgb);
  return s.toRGB && s.toCMYK;
}

void FreeCMYKTransforms() {
  CMYKState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // The transforms go before the profiles they were made from. Clearing the tried flag at the end
  // lets a later call build everything again.
  if (s.toRGB) cmsDeleteTransform(s.toRGB);
  if (s.toCMYK) cmsDeleteTransform(s.toCMYK);
  s.toRGB = s.toCMYK = nullptr;
  s.cmyk.reset();
  s.srgb.reset();
  s.tried = false;
}

bool CMYKTransformsCreated() {
  CMYKState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.toRGB || s.toCMYK;
}

void CMYKToRGB(TCMYK cmyk, TRGB& dest) {
  // The pixel is read as four bytes in the order c, m, y, k, so the layout of TCMYK must not
  // change.
  const uint8_t* src = reinterpret_cast<const uint8_t*>(&cmyk);
  if (IECMYKThroughICC && EnsureCMYKTransforms()) {
    cmsDoTransform(State().toRGB, src, &dest, 1);
    return;
  }
  CMYKToRGBPlainBytes(src, reinterpret_cast<uint8_t*>(&dest));
}

TCMYK RGBToCMYK(uint32_t rgb) {
  const uint8_t r = static_cast<uint8_t>(rgb >> 16), g = static_cast<uint8_t>(rgb >> 8),
                b = static_cast<uint8_t>(rgb);
  TCMYK out;
  if (IECMYKThroughICC && EnsureCMYKTransforms()) {
    const uint8_t bgr[3] = {b, g, r};
    cmsDoTransform(State().toCMYK, bgr, &out, 1);
    return out;
  }
  // The largest component becomes the black byte and the others are scaled to it. RGB 200, 100, 50
  // gives k = 200, c = 255, m = 127, y = 63; the plain way back yields 200, 99, 49, as both
  // divisions cut off fractions.
  int k = std::max({r, g, b});
  // Black would divide by zero. With k = 1 the three other bytes are 0, which still converts back
  // to black.
  if (k == 0) k = 1;
  out.c = static_cast<uint8_t>(r * 255 / k);
  out.m = static_cast<uint8_t>(g * 255 / k);
  out.y = static_cast<uint8_t>(b * 255 / k);
  out.k = static_cast<uint8_t>(k);
  return out;
}

// ---- Row conversion

void ConvertColorRow(void* source, uint8_t sourceLayout, void* dest, uint8_t destLayout, int count,
                     TIOParamsVals* params) {
  if (count <= 0 || !source || !dest) return;
  if (IEColorManagementEnabled && params) {
    // A valid input profile wins, then the default one. An invalid input profile is picked only
    // when there is no default, and the validity test below then turns it down.
    TIEICC* input = nullptr;
    if (params->HasInputICCProfile() && params->GetInputICCProfile()->IsValid())
      input = params->GetInputICCProfile();
    else if (params->HasDefaultICCProfile())
      input = params->GetDefaultICCProfile();
    else if (params->HasInputICCProfile())
      input = params->GetInputICCProfile();
    // An input profile already marked as applied is skipped, so its correction is not made twice.
    // When TransformPixels answers false, the row goes on to the plain formulas.
    TIEICC* output = params->GetOutputICCProfile();
    if (input && input->IsValid() && !input->Applied && output->IsValid() &&
        input->TransformPixels(*output, sourceLayout, destLayout, count, dest, source, 0, 0))
      return;
  }
  uint8_t* s = static_cast<uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(dest);
  // Both layouts are packed into one case label; this stays unambiguous while destination codes
  // are below 16.
  switch (sourceLayout * 16 + destLayout) {
    case iecRGB * 16 + iecBGR:
      SwapOuterBytes3(s, d, count);
      break;
    case iecBGR * 16 + iecBGR:
      // memmove allows the source and destination rows to overlap.
      std::memmove(d, s, static_cast<size_t>(count) * 3);
      break;
    case iecBGR * 16 + iecCMYKInv:
      for (int i = 0; i < count; ++i, s += 3, d += 4) {
        TCMYK c = RGBToCMYK(uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0]);
        std::memcpy(d, &c, 4);
      }
      break;
    case iecBGR * 16 + iecCIELab:
      for (int i = 0; i < count; ++i, s += 3, d += 3) {
        TCIELab lab = RGBToCIELab(TRGB{s[0], s[1], s[2]});
        std::memcpy(d, &lab, 3);
      }
      break;
    case iecBGR * 16 + iecGray:
      for (int i = 0; i < count; ++i, s += 3, ++d)
        *d = static_cast<uint8_t>(
            (s[2] * GrayWeightRed + s[1] * GrayWeightGreen + s[0] * GrayWeightBlue) / 100);
      break;
    // The source row is left inverted after the call, so the same buffer cannot be converted again
    // as iecCMYK.
    case iecCMYK * 16 + iecBGR:
      // Ink bytes become stored bytes in the caller's buffer first. The pixels
      // lie 4 bytes apart, the size of one CMYK pixel.
      for (int i = 0; i < count * 4; ++i) s[i] = static_cast<uint8_t>(255 - s[i]);
      [[fallthrough]];
    case iecCMYKInv * 16 + iecBGR:
      for (int i = 0; i < count; ++i, s += 4, d += 3) {
        TCMYK c{s[0], s[1], s[2], s[3]};
        TRGB rgb;
        CMYKToRGB(c, rgb);
        std::memcpy(d, &rgb, 3);
      }
      break;
    case iecCIELab * 16 + iecBGR:
      for (int i = 0; i < count; ++i, s += 3, d += 3) {
        TCIELab lab;
        std::memcpy(&lab, s, 3);
        TRGB rgb = CIELabToRGB(lab);
        std::memcpy(d, &rgb, 3);
      }
      break;
    case iecRGB48LE * 16 + iecBGR:
      // Keeps the high byte of each 16-bit sample, which comes second in little-endian order:
      // 0x1234 is stored as 34 12 and gives 0x12.
      for (int i = 0; i < count; ++i, s += 6, d += 3) {
        d[2] = s[1];
        d[1] = s[3];
        d[0] = s[5];
      }
      break;
    case iecRGB48BE * 16 + iecBGR:
      // Here the high byte comes first, hence the even offsets.
      for (int i = 0; i < count; ++i, s += 6, d += 3) {
        d[2] = s[0];
        d[1] = s[2];
        d[0] = s[4];
      }
      break;
    case iecYCbCr * 16 + iecBGR:
      for (int i = 0; i < count; ++i, s += 3, d += 3) YCbCrPixelToBGR(d, s[0], s[1], s[2]);
      break;
    // A pair of layouts without a case leaves the destination as it was, and the caller is not
    // told.
    default:
      break;
  }
}

// ---- Debug log

void AppendLogLine(const std::string& fileName, const std::string& message,
                   const std::string& logName) {
  // The file is opened and closed for each line, so no handle stays open between calls and earlier
  // lines are kept.
  std::FILE* f = std::fopen(fileName.c_str(), "a");
  if (!f) throw EInOutError("Cannot open the " + logName + " \"" + fileName + "\"");
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The _r form fills the local struct instead of a buffer shared by all threads.
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%x %X", &local);
  bool ok = std::fprintf(f, "%s : %s\n", stamp, message.c_str()) > 0;
  // The call stands before "&& ok" here and in the next line, so the file is flushed and closed
  // even after a failed write.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw EInOutError("Cannot write the " + logName + " \"" + fileName + "\"");
}

void WriteDebugLog(const std::string& message) {
  if (!IEDebugLogFile.empty()) AppendLogLine(IEDebugLogFile, message, "debug log");
}

}  // namespace imaging

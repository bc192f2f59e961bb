#include "imaging/io/ieicc.h"

#include <lcms2.h>

#include <cstring>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

namespace {

// The Little CMS pixel type of a layout code, 0 when it has none: Lab with
// signed a and b, and YCbCr, only convert by formula.
uint32_t LcmsType(int layout) {
  switch (layout) {
    case 0:
      return TYPE_RGB_8;
    case 1:
      return TYPE_BGR_8;
    case 2:
      return TYPE_CMYK_8_REV;
    case 3:
      return TYPE_CMYK_8;
    case 5:
      return TYPE_GRAY_8;
    case 6:
      return TYPE_RGB_16;
    case 7:
      return TYPE_RGB_16_SE;
    default:
      return 0;
  }
}

// Little CMS opens the profile from the bytes; keeping them lets the profile
// be saved and copied unchanged.
cmsHPROFILE OpenProfile(const std::vector<uint8_t>& raw) {
  if (raw.empty()) return nullptr;
  return cmsOpenProfileFromMem(raw.data(), static_cast<cmsUInt32Number>(raw.size()));
}

// The Little CMS pixel type of a bitmap's format, 0 when it has none. The
// library's CIELab pixel is Little CMS's 8-bit Lab with a and b signed instead
// of offset by 128: the caller flips their top bits.
uint32_t LcmsBitmapType(TIEPixelFormat format) {
  switch (format) {
    case ie8g:
      return TYPE_GRAY_8;
    case ie24RGB:
      return TYPE_BGR_8;
    case ieCMYK:
      return TYPE_CMYK_8_REV;
    case ieRGB48:
      return TYPE_RGB_16;
    case ieCIELab:
      return TYPE_Lab_8;
    default:
      return 0;
  }
}

void FlipLabSigns(uint8_t* row, int count) {
  for (int i = 0; i < count; ++i, row += 3) {
    row[1] ^= 0x80;
    row[2] ^= 0x80;
  }
}

std::string ProfileText(cmsHPROFILE profile, cmsInfoType info) {
  cmsUInt32Number n = cmsGetProfileInfoASCII(profile, info, "en", "US", nullptr, 0);
  if (n <= 1) return {};
  std::string text(n, '\0');
  cmsGetProfileInfoASCII(profile, info, "en", "US", text.data(), n);
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

TIEICC::~TIEICC() {
  Clear();
}

void TIEICC::DropTransform() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  transform_ = nullptr;
  transformTarget_ = nullptr;
  transformIntent_ = -1;
}

void TIEICC::FreeTransform() {
  if (!transform_) return;
  DropTransform();
  Applied = true;
}

void TIEICC::Clear() {
  DropTransform();
  if (profile_) cmsCloseProfile(static_cast<cmsHPROFILE>(profile_));
  profile_ = nullptr;
  standard_ = false;
  raw_.clear();
  description_.clear();
  copyright_.clear();
  Applied = false;
}

void TIEICC::ReadProfileTexts() {
  description_.clear();
  copyright_.clear();
  if (!profile_) return;
  description_ = ProfileText(static_cast<cmsHPROFILE>(profile_), cmsInfoDescription);
  copyright_ = ProfileText(static_cast<cmsHPROFILE>(profile_), cmsInfoCopyright);
}

bool TIEICC::LoadFromBuffer(const void* data, int64_t length) {
  Clear();
  if (!data || length <= 0 || length > INT32_MAX) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  raw_.assign(p, p + length);
  profile_ = OpenProfile(raw_);
  ReadProfileTexts();
  return profile_ != nullptr;
}

bool TIEICC::LoadStandardRGB() {
  Clear();
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (!srgb) return false;
  profile_ = srgb;
  standard_ = true;
  return true;
}

void TIEICC::Assign(const TIEICC* source) {
  if (!source || source == this) return;
  Clear();
  if (source->standard_) {
    LoadStandardRGB();
  } else if (!source->raw_.empty()) {
    raw_ = source->raw_;
    profile_ = OpenProfile(raw_);
    ReadProfileTexts();
  }
  Applied = source->Applied;
}

void TIEICC::SaveToStream(platform::TStream& stream, bool raw) const {
  if (!raw) {
    int32_t n = static_cast<int32_t>(raw_.size());
    stream.WriteBuffer(&n, 4);
  }
  if (!raw_.empty()) stream.WriteBuffer(raw_.data(), static_cast<int64_t>(raw_.size()));
}

const std::vector<uint8_t>& TIEICC::BytesToEmbed() const {
  static const std::vector<uint8_t> none;
  return Applied ? none : raw_;
}

bool TIEICC::TransformPixels(TIEICC& target, int sourceLayout, int destLayout, int count,
                             void* dest, const void* source, uint32_t flags, int intent) {
  return TransformTypes(target, LcmsType(sourceLayout), LcmsType(destLayout), count, dest, source,
                        flags, intent);
}

bool TIEICC::TransformTypes(TIEICC& target, uint32_t in, uint32_t out, int count, void* dest,
                            const void* source, uint32_t flags, int intent) {
  if (!in || !out || !profile_ || !target.profile_ || count < 0) return false;
  if (!transform_ || transformTarget_ != target.profile_ || transformIn_ != in ||
      transformOut_ != out || transformIntent_ != intent) {
    // Pixels of the same picture may still follow through the new one.
    DropTransform();
    cmsHTRANSFORM t = cmsCreateTransform(static_cast<cmsHPROFILE>(profile_), in,
                                         static_cast<cmsHPROFILE>(target.profile_), out,
                                         static_cast<cmsUInt32Number>(intent), flags);
    if (!t) return false;
    transform_ = t;
    transformTarget_ = target.profile_;
    transformIn_ = in;
    transformOut_ = out;
    transformIntent_ = intent;
  }
  if (count > 0)
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), source, dest,
                   static_cast<cmsUInt32Number>(count));
  return true;
}

bool TIEICC::ConvertBitmap(TIEBitmap& bitmap, TIEPixelFormat targetFormat, TIEICC& target) {
  const TIEPixelFormat sourceFormat = bitmap.PixelFormat();
  const uint32_t in = LcmsBitmapType(sourceFormat), out = LcmsBitmapType(targetFormat);
  const int w = bitmap.Width(), h = bitmap.Height();
  if (!in || !out || w <= 0 || h <= 0) return false;
  TIEBitmap result;
  if (!result.Allocate(w, h, targetFormat)) return false;
  // The source row is copied out first: a Lab row has its signs flipped, and
  // a row of the temporary file lasts only until the next row is asked for.
  const int sourceBytes = bitmap.RowLen();
  std::vector<uint8_t> row(static_cast<size_t>(sourceBytes));
  for (int y = 0; y < h; ++y) {
    std::memcpy(row.data(), bitmap.GetScanline(y), row.size());
    if (sourceFormat == ieCIELab) FlipLabSigns(row.data(), w);
    uint8_t* d = result.GetScanline(y);
    if (!TransformTypes(target, in, out, w, d, row.data(), 0, INTENT_PERCEPTUAL)) {
      DropTransform();  // the picture stays as it was
      return false;
    }
    if (targetFormat == ieCIELab) FlipLabSigns(d, w);
  }
  FreeTransform();
  bitmap.AssignImage(&result);
  return !bitmap.IsEmpty() && bitmap.PixelFormat() == targetFormat;
}

}  // namespace imaging

#include "imaging/io/ieicc.h"

#include <lcms2.h>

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

}  // namespace

TIEICC::~TIEICC() {
  Clear();
}

void TIEICC::FreeTransform() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  transform_ = nullptr;
  transformTarget_ = nullptr;
  transformIntent_ = -1;
}

void TIEICC::Clear() {
  FreeTransform();
  if (profile_) cmsCloseProfile(static_cast<cmsHPROFILE>(profile_));
  profile_ = nullptr;
  raw_.clear();
  Applied = false;
}

bool TIEICC::LoadFromBuffer(const void* data, int64_t length) {
  Clear();
  if (!data || length <= 0 || length > INT32_MAX) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  raw_.assign(p, p + length);
  profile_ = OpenProfile(raw_);
  return profile_ != nullptr;
}

bool TIEICC::LoadStandardRGB() {
  Clear();
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (!srgb) return false;
  cmsUInt32Number n = 0;
  if (cmsSaveProfileToMem(srgb, nullptr, &n) && n > 0) {
    raw_.resize(n);
    if (!cmsSaveProfileToMem(srgb, raw_.data(), &n)) raw_.clear();
  }
  profile_ = srgb;
  return true;
}

void TIEICC::Assign(const TIEICC* source) {
  if (!source || source == this) return;
  Clear();
  if (!source->raw_.empty()) {
    raw_ = source->raw_;
    profile_ = OpenProfile(raw_);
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

bool TIEICC::TransformPixels(TIEICC& target, int sourceLayout, int destLayout, int count,
                             void* dest, const void* source, uint32_t flags, int intent) {
  uint32_t in = LcmsType(sourceLayout), out = LcmsType(destLayout);
  if (!in || !out || !profile_ || !target.profile_ || count < 0) return false;
  if (!transform_ || transformTarget_ != target.profile_ || transformIn_ != in ||
      transformOut_ != out || transformIntent_ != intent) {
    FreeTransform();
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

}  // namespace imaging

// An ICC colour profile held as bytes, opened through Little CMS, with a
// transform towards another profile prepared on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iedefs.h"
#include "platform/Classes.h"

namespace imaging {

class TIEBitmap;
struct TIEICCContext;

// Test hook: told of each block Little CMS asks a profile's context for
// (a block grown: its new size) and whether the profile's allocation budget
// granted it.
extern std::function<void(int64_t bytes, bool granted)> ICCAllocationHook;

class TIEICC {
 public:
  TIEICC() = default;
  ~TIEICC();
  TIEICC(const TIEICC&) = delete;
  TIEICC& operator=(const TIEICC&) = delete;

  // Replaces the profile by a copy of the bytes; false when they are no profile.
  bool LoadFromBuffer(const void* data, int64_t length);
  // The standard RGB (sRGB) profile, opened without bytes of its own: it is
  // the profile pixels are shown in, so nothing is saved for it.
  bool LoadStandardRGB();
  bool IsValid() const { return profile_ != nullptr; }
  void Assign(const TIEICC* source);
  void Clear();
  const std::vector<uint8_t>& Raw() const { return raw_; }
  // Raw: the profile bytes alone; otherwise preceded by their 32-bit length.
  void SaveToStream(platform::TStream& stream, bool raw) const;
  // The bytes a writer stores with the picture: none once the profile has
  // been applied to its pixels, which would otherwise be converted again by
  // whatever shows the file.
  const std::vector<uint8_t>& BytesToEmbed() const;

  bool HasTransform() const { return transform_ != nullptr; }
  // Frees the transform; one that existed has converted pixels, so the
  // profile counts as applied from then on.
  void FreeTransform();
  // Converts Count pixels from this profile to Target, between the pixel
  // layout codes of the colour-conversion hook; false when a layout has no
  // colour-managed form or the transform cannot be made.
  bool TransformPixels(TIEICC& target, int sourceLayout, int destLayout, int count, void* dest,
                       const void* source, uint32_t flags, int intent);

  // Turns the whole of Bitmap from this profile into TargetFormat under
  // Target; ie8g, ie24RGB, ieCMYK, ieRGB48 and ieCIELab on either side. False,
  // with Bitmap unchanged, for another format, a profile that does not fit
  // the pixels, or storage that cannot be had.
  bool ConvertBitmap(TIEBitmap& bitmap, TIEPixelFormat targetFormat, TIEICC& target);

  // The profile's description and copyright, read again from the bytes.
  void ReadProfileTexts();
  const std::string& Description() const { return description_; }
  const std::string& Copyright() const { return copyright_; }

  // Set once the profile has been applied to the pixels: by ConvertBitmap,
  // and by FreeTransform after pixels went through TransformPixels.
  bool Applied = false;
  void* Profile() const { return profile_; }
  void* Transform() const { return transform_; }

 private:
  void* profile_ = nullptr;  // cmsHPROFILE
  // The context a profile opened from bytes allocates in, with its budget;
  // the target's, while a transform towards it lives.
  std::shared_ptr<TIEICCContext> context_, transformTargetContext_;
  void* transform_ = nullptr;  // cmsHTRANSFORM
  void* transformTarget_ = nullptr;
  uint32_t transformIn_ = 0, transformOut_ = 0;
  int transformIntent_ = -1;
  bool standard_ = false;  // LoadStandardRGB's, which has no bytes to copy
  std::vector<uint8_t> raw_;
  std::string description_, copyright_;

  // Frees the transform without marking the profile applied.
  void DropTransform();
  bool TransformTypes(TIEICC& target, uint32_t in, uint32_t out, int count, void* dest,
                      const void* source, uint32_t flags, int intent);
};

}  // namespace imaging

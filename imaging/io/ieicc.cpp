#include "imaging/io/ieicc.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/core/ieutils_TIEBitmap.h"

namespace imaging {

std::function<void(int64_t, bool)> ICCAllocationHook;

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

// ---- What Little CMS may allocate
//
// Little CMS allocates what a profile's tags say before it reads what they
// describe: a localized text's record count, a curve's entries, a table's
// grid points. A profile of a few kilobytes whose copyright tag claimed
// 44 million records made it take 540 MB. Each profile opened from bytes gets
// a context of its own whose allocations are counted against a budget that
// follows the profile's size; past it an allocation fails, which Little CMS
// reports as a tag it cannot read (no transform). The budget is ten times
// what the profile's tables take in the file and a fixed share for what a
// transform adds whatever the profile: real profiles take a few hundred
// kilobytes to be opened and transformed both ways, a CMYK one of 187 KB
// 1.6 MB.

struct AllocationBudget {
  std::atomic<int64_t> used{0};
  int64_t limit = 0;
};

constexpr int64_t kProfileAllocationBase = int64_t{16} << 20;
constexpr int64_t kProfileAllocationPerByte = 10;

// Each block carries its size before it, for the count on release; 16
// bytes keep the block's own alignment.
constexpr size_t kBlockHeader = 16;

AllocationBudget* BudgetOf(cmsContext context) {
  return static_cast<AllocationBudget*>(cmsGetContextUserData(context));
}

bool Take(AllocationBudget* budget, int64_t bytes) {
  if (!budget || bytes <= 0) return true;
  if (budget->used.fetch_add(bytes) + bytes <= budget->limit) return true;
  budget->used.fetch_sub(bytes);
  return false;
}

void Give(AllocationBudget* budget, int64_t bytes) {
  if (budget) budget->used.fetch_sub(bytes);
}

// Takes Bytes of the budget for a block of Size, telling the test hook.
bool Grant(AllocationBudget* budget, int64_t bytes, cmsUInt32Number size) {
  const bool granted = Take(budget, bytes);
  if (ICCAllocationHook) ICCAllocationHook(size, granted);
  return granted;
}

void* CountedMalloc(cmsContext context, cmsUInt32Number size) {
  AllocationBudget* budget = BudgetOf(context);
  if (!Grant(budget, size, size)) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(size + kBlockHeader));
  if (!block) {
    Give(budget, size);
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  return block + kBlockHeader;
}

void CountedFree(cmsContext context, void* p) {
  if (!p) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kBlockHeader;
  cmsUInt32Number size = 0;
  std::memcpy(&size, block, sizeof size);
  // The context being deleted is no longer found: its budget goes with it.
  Give(BudgetOf(context), size);
  std::free(block);
}

void* CountedRealloc(cmsContext context, void* p, cmsUInt32Number size) {
  if (!p) return CountedMalloc(context, size);
  uint8_t* block = static_cast<uint8_t*>(p) - kBlockHeader;
  cmsUInt32Number old = 0;
  std::memcpy(&old, block, sizeof old);
  AllocationBudget* budget = BudgetOf(context);
  const int64_t grow = int64_t{size} - old;
  if (!Grant(budget, grow, size)) return nullptr;
  auto* moved = static_cast<uint8_t*>(std::realloc(block, size + kBlockHeader));
  if (!moved) {
    Give(budget, grow);
    return nullptr;
  }
  if (grow < 0) Give(budget, -grow);
  std::memcpy(moved, &size, sizeof size);
  return moved + kBlockHeader;
}

cmsPluginMemHandler kCountedMemory = {
    {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginMemHandlerSig, nullptr},
    CountedMalloc,
    CountedFree,
    CountedRealloc,
    nullptr,
    nullptr,
    nullptr};

}  // namespace

// A profile's own context and its budget. A transform made from another
// profile towards this one may keep pieces of this profile's tables, which
// belong to this context: the transform holds it too, so it lives until both
// are gone.
struct TIEICCContext {
  AllocationBudget budget;
  cmsContext context = nullptr;
  ~TIEICCContext() {
    if (context) cmsDeleteContext(context);
  }
};

namespace {

// Little CMS opens the profile from the bytes; keeping them lets the profile
// be saved and copied unchanged. The context must outlive the profile.
cmsHPROFILE OpenProfile(const std::vector<uint8_t>& raw, std::shared_ptr<TIEICCContext>& context) {
  if (raw.empty()) return nullptr;
  auto owned = std::make_shared<TIEICCContext>();
  owned->budget.limit =
      kProfileAllocationBase + kProfileAllocationPerByte * static_cast<int64_t>(raw.size());
  owned->context = cmsCreateContext(&kCountedMemory, &owned->budget);
  if (!owned->context) return nullptr;
  cmsHPROFILE p = cmsOpenProfileFromMemTHR(owned->context, raw.data(),
                                           static_cast<cmsUInt32Number>(raw.size()));
  if (p) context = std::move(owned);
  return p;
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

// ---- Texts
//
// Read from the bytes themselves, never through Little CMS, with every count
// bounded by the bytes that are there: at most 1,000 tags; a text tag of
// version 2 ('text' or 'desc') used only below 1,000 bytes; a text taken
// only under 1,000 characters and when it ends within the profile.
// Version 4 profiles hold their texts as localized records ('mluc', UTF-16):
// real ones reach several kilobytes with a few dozen languages, so their
// size is not limited, but only the first 1,000 records are looked at.

constexpr uint32_t kMaxTags = 1000;
constexpr uint32_t kMaxTextTagBytes = 1000;
constexpr size_t kMaxTextChars = 1000;
constexpr uint32_t kMaxLocalizedRecords = 1000;

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t Be16(const uint8_t* p) {
  return uint32_t{p[0]} << 8 | p[1];
}

// The 8-bit text from At, ending at a zero byte or at End; false when it is
// too long or runs past the bytes.
bool PlainText(const std::vector<uint8_t>& raw, uint64_t at, uint64_t end, std::string& out) {
  if (at > raw.size()) return false;
  const uint64_t stop = std::min<uint64_t>(end, raw.size());
  uint64_t i = at;
  while (i < stop && raw[i] != 0) ++i;
  if (i == stop && end > raw.size()) return false;
  if (i - at >= kMaxTextChars) return false;
  out.assign(reinterpret_cast<const char*>(raw.data() + at), static_cast<size_t>(i - at));
  return true;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A localized text tag at At, Size bytes, inside the bytes: the record for
// English of the United States, else the first English one, else the first;
// its UTF-16 text as UTF-8, up to a zero character.
bool LocalizedText(const std::vector<uint8_t>& raw, uint64_t at, uint64_t size, std::string& out) {
  if (at + size > raw.size() || size < 16) return false;
  const uint8_t* tag = raw.data() + at;
  if (Be32(tag + 12) != 12) return false;  // the record size the format fixes
  const uint64_t records =
      std::min<uint64_t>({Be32(tag + 8), (size - 16) / 12, kMaxLocalizedRecords});
  int64_t chosen = -1;
  int rank = 0;
  for (uint64_t k = 0; k < records && rank < 3; ++k) {
    const uint8_t* r = tag + 16 + 12 * k;
    const bool english = r[0] == 'e' && r[1] == 'n';
    const int here = english && r[2] == 'U' && r[3] == 'S' ? 3 : english ? 2 : 1;
    if (here > rank) {
      rank = here;
      chosen = static_cast<int64_t>(k);
    }
  }
  if (chosen < 0) return false;
  const uint8_t* r = tag + 16 + 12 * chosen;
  const uint64_t length = Be32(r + 4), offset = Be32(r + 8);
  if (offset > size || length > size - offset) return false;
  std::string text;
  size_t chars = 0;
  for (uint64_t i = 0; i + 1 < length; i += 2) {
    uint32_t c = Be16(tag + offset + i);
    if (c == 0) break;
    if (++chars >= kMaxTextChars) return false;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < length) {
      const uint32_t low = Be16(tag + offset + i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // an unpaired half
    AppendUtf8(text, c);
  }
  out = std::move(text);
  return true;
}

// The text of a description or copyright tag at Offset, Size bytes, by the
// tag's type; Fixed is where the text starts in a tag of another type.
bool TagText(const std::vector<uint8_t>& raw, uint64_t offset, uint64_t size, uint64_t fixed,
             std::string& out) {
  if (offset + 4 > raw.size()) return false;
  const uint8_t* type = raw.data() + offset;
  if (std::memcmp(type, "mluc", 4) == 0) return LocalizedText(raw, offset, size, out);
  if (size >= kMaxTextTagBytes) return false;
  if (std::memcmp(type, "text", 4) == 0) fixed = 8;
  if (std::memcmp(type, "desc", 4) == 0) fixed = 12;
  return PlainText(raw, offset + fixed, offset + size, out);
}

}  // namespace

TIEICC::~TIEICC() {
  Clear();
}

void TIEICC::DropTransform() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  transform_ = nullptr;
  transformTarget_ = nullptr;
  transformTargetContext_.reset();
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
  context_.reset();
  standard_ = false;
  raw_.clear();
  description_.clear();
  copyright_.clear();
  Applied = false;
}

void TIEICC::ReadProfileTexts() {
  description_.clear();
  copyright_.clear();
  if (raw_.size() < 132) return;  // the header, 128 bytes, and the tag count
  const uint32_t count = Be32(raw_.data() + 128);
  if (count > kMaxTags) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = 132 + uint64_t{12} * i;
    if (entry + 12 > raw_.size()) break;
    const uint8_t* e = raw_.data() + entry;
    const uint64_t offset = Be32(e + 4), size = Be32(e + 8);
    if (offset > raw_.size() || size > raw_.size()) break;
    // A later tag of the same signature replaces the text.
    std::string text;
    if (std::memcmp(e, "cprt", 4) == 0 && TagText(raw_, offset, size, 8, text))
      copyright_ = std::move(text);
    else if (std::memcmp(e, "desc", 4) == 0 && TagText(raw_, offset, size, 12, text))
      description_ = std::move(text);
  }
}

bool TIEICC::LoadFromBuffer(const void* data, int64_t length) {
  Clear();
  if (!data || length <= 0 || length > INT32_MAX) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  raw_.assign(p, p + length);
  profile_ = OpenProfile(raw_, context_);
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
    profile_ = OpenProfile(raw_, context_);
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
    transformTargetContext_ = target.context_;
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

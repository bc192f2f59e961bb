// Imaging annotations: the marks of TIFF tag 32932 read from their block,
// with every length bounded by the block, and built into a new one.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "imaging/core/ieutils_Streams.h"
#include "imaging/core/ieutils_TIEBitmap.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieviewlink.h"
#include "imaging/processing/imagingproc_Dib.h"

namespace imaging {

namespace {

// Mark types that carry data of their own.
constexpr int32_t kImageMark = 1;
bool IsLineMark(int32_t t) {
  return t == 3 || t == 4;
}
bool IsTextMark(int32_t t) {
  return t >= 7 && t <= 10;
}
// Entry types of the block.
constexpr int32_t kDefaultBlock = 2, kAttributes = 5, kMarkBlock = 6;
// The scale a text's font height is stored at by this library.
constexpr int64_t kTextScale = 7500;
// Image marks are stored at this resolution.
constexpr int kImageDpi = 200;

int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}
void Put32(std::vector<uint8_t>& out, int64_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(uint64_t(v) >> (8 * k)));
}

using TBlocks = std::map<std::string, std::vector<uint8_t>>;

// The text of a block up to its zero byte; false when the zero is not there.
bool ZeroTerminated(const std::vector<uint8_t>& data, size_t from, std::string& text) {
  if (from > data.size()) return false;
  const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(), 0);
  if (end == data.end()) return false;
  text.assign(data.begin() + static_cast<std::ptrdiff_t>(from), end);
  return true;
}

class TBlockReader {
 public:
  TBlockReader(const uint8_t* data, int64_t length) : d_(data), n_(length) {}

  void Read(TIEImagingAnnot& annot) {
    if (n_ < 8) return;
    wideHeader_ = Get32(d_ + 4) == 0;
    int64_t p = 8;
    while (p + 8 <= n_) {
      const int32_t type = Get32(d_ + p);
      p += 8;  // the entry type and its size word
      if (type == kDefaultBlock) {
        p = ReadNamed(p, defaults_);
      } else if (type == kAttributes) {
        Finish(annot);
        current_.clear();
        if (p + TIEImagingObject::kAttributeSize > n_) break;
        std::memcpy(attributes_, d_ + p, TIEImagingObject::kAttributeSize);
        pending_ = true;
        p += TIEImagingObject::kAttributeSize;
      } else if (type == kMarkBlock) {
        p = ReadNamed(p, current_);
      }
      // Any other entry type has nothing after its two words.
    }
    Finish(annot);
  }

 private:
  // A named block at P into Set (a later one of the same name replaces the
  // earlier); the position after it, past the end when its data do not fit.
  int64_t ReadNamed(int64_t p, TBlocks& set) {
    const int64_t head = 12 + (wideHeader_ ? 4 : 0);
    if (p + head > n_) return n_;
    const char* name = reinterpret_cast<const char*>(d_ + p);
    const std::string key(name, strnlen(name, 8));
    const int64_t length = static_cast<uint32_t>(Get32(d_ + p + 8));
    p += head;
    if (length > n_ - p) return n_;
    set[key].assign(d_ + p, d_ + p + length);
    return p + length;
  }

  void Finish(TIEImagingAnnot& annot) {
    if (!pending_) return;
    pending_ = false;
    const int32_t type = Get32(attributes_);
    if (type < 1) return;
    TIEImagingObject& o = annot.Add();
    std::memcpy(o.Attributes, attributes_, TIEImagingObject::kAttributeSize);
    const auto block = [this](const char* name) -> const std::vector<uint8_t>* {
      const auto it = current_.find(name);
      return it == current_.end() ? nullptr : &it->second;
    };
    if (type == kImageMark) {
      if (const auto* dib = block("OiDIB")) {
        auto image = std::make_unique<TIEBitmap>();
        if (CopyDIBToIEBitmap(dib->data(), static_cast<int64_t>(dib->size()), image.get()) > 0)
          o.Image = std::move(image);
      }
    } else if (IsLineMark(type)) {
      if (const auto* d = block("OiAnoDat"); d && d->size() >= 8) {
        const int64_t room = static_cast<int64_t>(d->size() - 8) / 8;
        const int64_t count = std::clamp<int64_t>(Get32(d->data() + 4), 0, room);
        for (int64_t i = 0; i < count; ++i)
          o.Points.push_back({Get32(d->data() + 8 + i * 8), Get32(d->data() + 12 + i * 8)});
      }
    } else if (IsTextMark(type)) {
      const auto* d = block("OiAnText");
      std::string text;
      if (d && d->size() >= 16 && ZeroTerminated(*d, 16, text)) {
        o.Text = text;
        // The height was stored at the creation scale; marks come back at
        // this library's, truncated twice as the format's readers do.
        int64_t scale = Get32(d->data() + 8);
        if (scale == 0) scale = kTextScale;
        const int64_t t = int64_t(o.FontHeight()) * 1000 / scale;
        o.SetFontHeight(
            static_cast<int32_t>(std::clamp<int64_t>(t * kTextScale / 1000, INT32_MIN, INT32_MAX)));
      }
    }
  }

  const uint8_t* d_;
  int64_t n_;
  bool wideHeader_ = false;
  bool pending_ = false;
  uint8_t attributes_[TIEImagingObject::kAttributeSize] = {};
  TBlocks defaults_, current_;  // the defaults are read, but no mark takes them
};

// A named block: entry type, size word 12, the name padded to 8 bytes, the
// data's length, the data.
void PutNamed(std::vector<uint8_t>& out, int32_t entry, const char* name, const uint8_t* data,
              size_t length) {
  Put32(out, entry);
  Put32(out, 12);
  char padded[8] = {};
  std::memcpy(padded, name, std::min<size_t>(std::strlen(name), 8));
  out.insert(out.end(), padded, padded + 8);
  Put32(out, static_cast<int64_t>(length));
  out.insert(out.end(), data, data + length);
}

void PutNamedText(std::vector<uint8_t>& out, int32_t entry, const char* name,
                  const std::string& text) {
  PutNamed(out, entry, name, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

}  // namespace

// ---- TIEImagingObject

TIEImagingObject::TIEImagingObject() = default;
TIEImagingObject::~TIEImagingObject() = default;

int32_t TIEImagingObject::MarkType() const {
  return Get32(Attributes);
}

int32_t TIEImagingObject::FontHeight() const {
  return Get32(Attributes + 48);
}

void TIEImagingObject::SetFontHeight(int32_t height) {
  for (int k = 0; k < 4; ++k)
    Attributes[48 + k] = static_cast<uint8_t>(uint32_t(height) >> (8 * k));
}

// ---- TIEImagingAnnot

TIEImagingAnnot::TIEImagingAnnot(platform::TObject* parent) : parent_(parent) {}
TIEImagingAnnot::~TIEImagingAnnot() = default;

void TIEImagingAnnot::Clear() {
  objects_.clear();
}

TIEImagingObject& TIEImagingAnnot::Add() {
  objects_.push_back(std::make_unique<TIEImagingObject>());
  return *objects_.back();
}

void TIEImagingAnnot::Assign(const TIEImagingAnnot* source) {
  if (!source || source == this) return;
  Clear();
  for (const auto& from : source->objects_) {
    TIEImagingObject& o = Add();
    std::memcpy(o.Attributes, from->Attributes, TIEImagingObject::kAttributeSize);
    o.Points = from->Points;
    o.Text = from->Text;
    if (from->Image) o.Image = std::make_unique<TIEBitmap>(from->Image.get());
  }
}

void TIEImagingAnnot::LoadFromBuffer(const void* data, int64_t length) {
  if (!data || length <= 0) return;
  TBlockReader(static_cast<const uint8_t*>(data), length).Read(*this);
}

std::vector<uint8_t> TIEImagingAnnot::SaveToBuffer() const {
  std::vector<uint8_t> out;
  if (objects_.empty()) return out;
  Put32(out, 0);
  Put32(out, 1);
  PutNamedText(out, kDefaultBlock, "OiGroup", "0");
  PutNamedText(out, kDefaultBlock, "OiIndex", "1");
  for (size_t i = 0; i < objects_.size(); ++i) {
    const TIEImagingObject& o = *objects_[i];
    Put32(out, kAttributes);
    Put32(out, TIEImagingObject::kAttributeSize);
    out.insert(out.end(), o.Attributes, o.Attributes + TIEImagingObject::kAttributeSize);
    const int32_t type = o.MarkType();
    std::vector<uint8_t> d;
    if (type == kImageMark) {
      for (int64_t v :
           {1, 1000, ScreenDpiX, ScreenDpiY, ScreenDpiX, ScreenDpiY, 0, 0, 0, 0, 0, 0, 0, 0})
        Put32(d, v);
      PutNamed(out, kMarkBlock, "OiAnoDat", d.data(), d.size());
      if (o.Image && !o.Image->IsEmpty()) {
        int64_t size = 0;
        void* dib = _CopyBitmaptoDIBEx(o.Image.get(), 0, 0, 0, 0, kImageDpi, kImageDpi, &size);
        if (dib) {
          PutNamed(out, kMarkBlock, "OiDIB", static_cast<const uint8_t*>(dib),
                   static_cast<size_t>(size));
          GlobalFreeAndNil(dib);
        }
      }
    } else if (IsLineMark(type)) {
      Put32(d, static_cast<int64_t>(o.Points.size()));
      Put32(d, static_cast<int64_t>(o.Points.size()));
      for (const TIEImagingObject::TPoint& pt : o.Points) {
        Put32(d, pt.X);
        Put32(d, pt.Y);
      }
      PutNamed(out, kMarkBlock, "OiAnoDat", d.data(), d.size());
    } else if (IsTextMark(type)) {
      for (int64_t v : {int64_t(0), int64_t(1000), kTextScale, int64_t(o.Text.size())}) Put32(d, v);
      d.insert(d.end(), o.Text.begin(), o.Text.end());
      d.push_back(0);
      PutNamed(out, kMarkBlock, "OiAnText", d.data(), d.size());
    }
    PutNamedText(out, kMarkBlock, "OiGroup", "0");
    PutNamedText(out, kMarkBlock, "OiIndex", std::to_string(i));
  }
  return out;
}

}  // namespace imaging

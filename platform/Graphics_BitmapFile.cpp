// TBitmap as a BMP file: written here, read here for uncompressed and
// bit-field pictures and through Qt's reader for run-length encoded ones.
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cstring>

#include "platform/Graphics.h"
#include "platform/Graphics_p.h"

namespace platform {

using namespace gfx;

namespace {

enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3 };
constexpr int64_t kMaxPixelsPerRleByte = 4096;

uint16_t Get16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}

[[noreturn]] void Invalid() {
  throw EInvalidGraphic("Bitmap image is not valid");
}

struct BmpHeader {
  uint32_t offBits = 0, fileSize = 0;
  int width = 0, height = 0;  // height negative for top-down rows
  int bits = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  bool core = false;      // 12-byte header, 3-byte palette entries
  int64_t headerEnd = 0;  // bytes from the file start to the palette
};

bool CheckHeaderSize(uint32_t n) {
  return n == 12 || n == 40 || n == 52 || n == 56 || n == 64 || n == 108 || n == 124;
}
bool CheckDepth(int bits, uint32_t compression) {
  switch (compression) {
    case kBiRgb:
      return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kBiRle8:
      return bits == 8;
    case kBiRle4:
      return bits == 4;
    case kBiBitFields:
      return bits == 16 || bits == 32;
    default:
      return false;
  }
}

BmpHeader ReadHeader(TStream& s) {
  uint8_t fh[18];
  s.ReadBuffer(fh, sizeof fh);
  if (fh[0] != 'B' || fh[1] != 'M') Invalid();
  BmpHeader h;
  h.fileSize = Get32(fh + 2);
  h.offBits = Get32(fh + 10);
  uint32_t size = Get32(fh + 14);
  if (!CheckHeaderSize(size)) Invalid();
  std::vector<uint8_t> ih(size);
  std::memcpy(ih.data(), fh + 14, 4);
  s.ReadBuffer(ih.data() + 4, size - 4);
  int planes;
  if (size == 12) {
    h.core = true;
    h.width = Get16(&ih[4]);
    h.height = Get16(&ih[6]);
    planes = Get16(&ih[8]);
    h.bits = Get16(&ih[10]);
  } else {
    h.width = int32_t(Get32(&ih[4]));
    h.height = int32_t(Get32(&ih[8]));
    planes = Get16(&ih[12]);
    h.bits = Get16(&ih[14]);
    if (size >= 20) h.compression = Get32(&ih[16]);
    if (size >= 36) h.colorsUsed = Get32(&ih[32]);
    if (size >= 52)
      for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) h.masks[i] = Get32(&ih[40 + 4 * i]);
  }
  h.headerEnd = 14 + int64_t(size);
  if (size == 40 && h.compression == kBiBitFields) {
    uint8_t m[12];
    s.ReadBuffer(m, sizeof m);
    for (int i = 0; i < 3; ++i) h.masks[i] = Get32(m + 4 * i);
    h.headerEnd += 12;
  }
  // The 64-byte header's compression numbers above 2 mean other things there.
  if (size == 64 && h.compression > kBiRle4) Invalid();
  if (planes != 1 || !CheckDepth(h.bits, h.compression)) Invalid();
  // The height's sign gives the row order; the most negative one has no size.
  if (h.width < 0 || h.height == INT32_MIN) Invalid();
  return h;
}

// Bit fields: a mask's position and width, to widen its value to 8 bits.
struct Field {
  int shift = 0, width = 0;
  explicit Field(uint32_t mask) {
    if (!mask) return;
    while (!(mask & 1)) mask >>= 1, ++shift;
    while (mask & 1) mask >>= 1, ++width;
  }
  uint32_t Expand(uint32_t v) const {
    if (width == 0) return 255;
    v = (v >> shift) & ((uint64_t(1) << width) - 1);
    if (width >= 8) return v >> (width - 8);
    uint32_t out = 0;
    for (int got = 0; got < 8; got += width) out = (out << width) | v;  // repeat the bits
    return (out >> ((8 + width - 1) / width * width - 8)) & 0xFF;
  }
};

}  // namespace

void TBitmap::LoadFromStream(TStream& s) {
  int64_t start = s.Position();
  BmpHeader h = ReadHeader(s);
  int height = h.height < 0 ? -h.height : h.height;
  State st;
  st.width = h.width;
  st.height = height;
  // A picture without columns may state two billion rows, all of them empty:
  // walking them would cost seconds for a file of a few bytes.
  const int rows = st.width > 0 ? height : 0;

  if (h.bits <= 8) {
    uint32_t n = h.colorsUsed ? h.colorsUsed : (1u << h.bits);
    // Files that claim more colours than the depth allows keep the usable ones.
    n = std::min(n, 1u << h.bits);
    int entry = h.core ? 3 : 4;
    // A pixel offset inside the table says the writer stored fewer colours.
    if (h.offBits >= h.headerEnd && h.offBits < h.headerEnd + int64_t(n) * entry)
      n = uint32_t((h.offBits - h.headerEnd) / entry);
    std::vector<uint8_t> raw(size_t(n) * entry);
    s.ReadBuffer(raw.data(), int64_t(raw.size()));
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = &raw[size_t(i) * entry];
      st.palette.push_back({e[2], e[1], e[0], 0});
    }
  }
  int64_t dataPos = s.Position();
  // Some writers leave the offset at zero; trust it only when it points past the palette.
  if (h.offBits >= dataPos - start) dataPos = start + h.offBits;
  int64_t available = s.Size() - dataPos;
  // Whatever its depth, a picture read must fit at every other: rows of
  // 32-bit pixels are the widest it can be converted to.
  CheckedGeometry(st.width, height, 32);

  if (h.compression == kBiRle4 || h.compression == kBiRle8) {
    int64_t length = h.fileSize > h.offBits ? int64_t(h.fileSize) - h.offBits : available;
    if (length > available) throw EReadError("Bitmap data is truncated");
    // An early end of the picture leaves any number of pixels unset, so a
    // few bytes could state hundreds of megapixels that would be set aside
    // and walked twice. Runs give 255 pixels for two bytes, and pictures
    // that skip most of their area by deltas and line ends still take more
    // than a byte for every 4,096 pixels.
    if (int64_t(st.width) * height / kMaxPixelsPerRleByte > length)
      throw EReadError("Bitmap data is too short for its size");
    s.SetPosition(start);
    QByteArray file(qsizetype(dataPos - start + length), Qt::Uninitialized);
    s.ReadBuffer(file.data(), file.size());
    // Tell Qt's reader the colour count found above, which may be fewer than
    // the header claims.
    uint32_t n = uint32_t(st.palette.size());
    for (int i = 0; i < 4; ++i) file[46 + i] = char(n >> (8 * i));
    QImage img;
    if (!img.loadFromData(file, "BMP") || img.width() != st.width || img.height() != height)
      Invalid();
    if (img.format() != QImage::Format_Indexed8) {
      AssignImage(img);
      return;
    }
    st.format = h.compression == kBiRle4 ? pf4bit : pf8bit;
    Geometry g = CheckedGeometry(st.width, height, h.bits);
    st.bits.assign(size_t(g.bytes), 0);
    for (int y = 0; y < rows; ++y) {
      uint8_t* dst = st.bits.data() + int64_t(height - 1 - y) * g.stride;
      const uint8_t* src = img.constScanLine(y);
      for (int x = 0; x < st.width; ++x) SetIndexAt(dst, x, h.bits, src[x]);
    }
    Commit(std::move(st));
    return;
  }

  Geometry fileRows = CheckedGeometry(st.width, height, h.bits);
  if (fileRows.bytes > available) throw EReadError("Bitmap data is truncated");
  s.SetPosition(dataPos);
  TPixelBytes data(size_t(fileRows.bytes));
  s.ReadBuffer(data.data(), fileRows.bytes);
  if (h.height < 0)  // top-down file: our rows lie bottom-up
    for (int y = 0; y < rows / 2; ++y)
      std::swap_ranges(data.begin() + y * fileRows.stride, data.begin() + (y + 1) * fileRows.stride,
                       data.begin() + int64_t(height - 1 - y) * fileRows.stride);

  bool plain =
      h.compression == kBiRgb ||
      (h.bits == 16 && h.masks[0] == 0x7C00 && h.masks[1] == 0x03E0 && h.masks[2] == 0x1F) ||
      (h.bits == 32 && h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF);
  if (plain) {
    switch (h.bits) {
      case 1:
        st.format = pf1bit;
        break;
      case 4:
        st.format = pf4bit;
        break;
      case 8:
        st.format = pf8bit;
        break;
      case 16:
        st.format = pf15bit;
        break;
      case 24:
        st.format = pf24bit;
        break;
      default:
        st.format = pf32bit;
        break;
    }
    st.bits = std::move(data);
    Commit(std::move(st));
    return;
  }

  // Other bit fields (5-6-5 and the like) widen to 24 or 32 bits.
  Field f[4] = {Field(h.masks[0]), Field(h.masks[1]), Field(h.masks[2]), Field(h.masks[3])};
  st.format = h.bits == 16 ? pf24bit : pf32bit;
  st.alphaUsed = h.bits == 32 && h.masks[3] != 0;
  int outBits = BitsOf(st.format);
  Geometry g = CheckedGeometry(st.width, height, outBits);
  st.bits.assign(size_t(g.bytes), 0);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* src = data.data() + y * fileRows.stride;
    uint8_t* dst = st.bits.data() + y * g.stride;
    for (int x = 0; x < st.width; ++x) {
      uint32_t v = h.bits == 16 ? Get16(src + 2 * x) : Get32(src + 4 * x);
      uint32_t a = h.masks[3] ? f[3].Expand(v) : 255;
      uint32_t argb = (a << 24) | (f[0].Expand(v) << 16) | (f[1].Expand(v) << 8) | f[2].Expand(v);
      WritePixelArgb(dst, outBits, x, argb, nullptr);
    }
  }
  Commit(std::move(st));
}

void TBitmap::SaveToStream(TStream& s) {
  FlushCanvas();
  int bits = BitsPerPixel();
  bool indexed = IsIndexed(format_);
  uint32_t colors = indexed ? uint32_t(palette_.size()) : 0;
  uint32_t offBits = 14 + 40 + 4 * colors;
  std::vector<uint8_t> head;
  head.reserve(offBits);
  head.push_back('B');
  head.push_back('M');
  Put32(head, uint32_t(offBits + bits_.size()));
  Put32(head, 0);
  Put32(head, offBits);
  Put32(head, 40);
  Put32(head, uint32_t(width_));
  Put32(head, uint32_t(height_));
  Put16(head, 1);
  Put16(head, uint32_t(bits));
  Put32(head, kBiRgb);
  Put32(head, uint32_t(bits_.size()));
  Put32(head, 3780);  // 96 dots per inch
  Put32(head, 3780);
  Put32(head, colors);
  Put32(head, 0);
  for (uint32_t i = 0; i < colors; ++i) {
    const TPaletteEntry& e = palette_[i];
    head.push_back(e.peBlue);
    head.push_back(e.peGreen);
    head.push_back(e.peRed);
    head.push_back(0);
  }
  s.WriteBuffer(head.data(), int64_t(head.size()));
  // Our rows already lie bottom-up and padded, as the file wants them.
  if (!bits_.empty()) s.WriteBuffer(bits_.data(), int64_t(bits_.size()));
}

}  // namespace platform

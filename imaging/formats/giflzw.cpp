#include "imaging/formats/giflzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxWidth = 12;

// The rows of a picture in the order its data stores them: top to bottom, or
// the four passes of interlaced data (every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1), passes without a row skipped.
class RowOrder {
 public:
  RowOrder(int height, bool interlaced) : height_(height), interlaced_(interlaced) {
    if (interlaced_) Settle();
  }
  // The row now being filled; Height() when every row is done.
  int Row() const { return row_; }
  void Next() {
    if (row_ >= height_) return;
    if (!interlaced_) {
      ++row_;
      return;
    }
    row_ += kStep[pass_];
    Settle();
  }

 private:
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  void Settle() {
    while (row_ >= height_ && pass_ < 3) row_ = kStart[++pass_];
    if (row_ >= height_) row_ = height_;
  }
  int height_;
  bool interlaced_;
  int pass_ = 0;
  int row_ = 0;
};

// Places decoded indexes into the buffer, row by row in the data's order;
// indexes past the last row are dropped.
class PixelSink {
 public:
  PixelSink(uint8_t* buffer, int width, int height, bool interlaced)
      : buffer_(buffer), width_(width), height_(height), rows_(height, interlaced) {}
  bool Full() const { return rows_.Row() >= height_; }
  void Put(const uint8_t* p, int n) {
    while (n > 0 && !Full()) {
      const int take = std::min(n, width_ - x_);
      std::memcpy(buffer_ + int64_t(rows_.Row()) * width_ + x_, p, take);
      written_ += take;
      p += take;
      n -= take;
      x_ += take;
      if (x_ == width_) {
        x_ = 0;
        rows_.Next();
      }
    }
  }
  int64_t Written() const { return written_; }

 private:
  uint8_t* buffer_;
  int width_, height_;
  RowOrder rows_;
  int x_ = 0;
  int64_t written_ = 0;
};

}  // namespace

bool GifLzwDecode(platform::TStream& stream, int height, int width, bool interlaced,
                  uint8_t* buffer, int64_t* written) {
  if (written) *written = 0;
  const int64_t entry = stream.Position();
  uint8_t m = 0;
  // Real files use code sizes up to 11 (codes of 12 bits from the start).
  if (stream.Read(&m, 1) != 1 || m < 2 || m > 11) {
    stream.SetPosition(entry);
    return false;
  }
  // Every sub-block up to the empty one (or the end of the stream).
  std::vector<uint8_t> data;
  for (;;) {
    uint8_t len = 0;
    if (stream.Read(&len, 1) != 1 || len == 0) break;
    const size_t at = data.size();
    data.resize(at + len);
    const int64_t got = stream.Read(data.data() + at, len);
    if (got < len) {
      data.resize(at + static_cast<size_t>(std::max<int64_t>(got, 0)));
      break;
    }
  }
  if (data.empty() || width <= 0 || height <= 0 || !buffer) return true;

  const int clear = 1 << m, end = clear + 1;
  std::vector<uint16_t> prefix(kMaxCodes);
  std::vector<uint8_t> suffix(kMaxCodes), first(kMaxCodes);
  std::vector<uint16_t> length(kMaxCodes);
  for (int i = 0; i < clear; ++i) {
    prefix[i] = 0;
    suffix[i] = first[i] = static_cast<uint8_t>(i);
    length[i] = 1;
  }
  std::vector<uint8_t> text(kMaxCodes + 1);
  PixelSink sink(buffer, width, height, interlaced);

  size_t byte = 0;
  uint32_t bits = 0;
  int have = 0;
  int codeWidth = m + 1, next = clear + 2, prev = -1;
  bool failed = false;
  // The string of a code written into Text, last byte at Text[len - 1].
  auto spell = [&](int code) {
    const int len = length[code];
    for (int k = len - 1; k >= 0; --k) {
      text[k] = suffix[code];
      code = prefix[code];
    }
    return len;
  };
  while (!sink.Full()) {
    while (have < codeWidth && byte < data.size()) {
      bits |= uint32_t(data[byte++]) << have;
      have += 8;
    }
    if (have < codeWidth) break;  // the data ran out: what arrived stands
    const int code = static_cast<int>(bits & ((1u << codeWidth) - 1));
    bits >>= codeWidth;
    have -= codeWidth;
    if (code == clear) {
      codeWidth = m + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev < 0) {
      // The first code after a clear names a single index; a code beyond
      // the table is taken as 0.
      const int c = code < next && code < clear ? code : 0;
      const uint8_t v = static_cast<uint8_t>(c);
      sink.Put(&v, 1);
      prev = c;
      continue;
    }
    int len = 0;
    if (code < next) {
      len = spell(code);
      if (next < kMaxCodes) {
        prefix[next] = static_cast<uint16_t>(prev);
        suffix[next] = text[0];
        first[next] = first[prev];
        length[next] = static_cast<uint16_t>(length[prev] + 1);
        ++next;
      }
    } else if (code == next && next < kMaxCodes) {
      len = spell(prev);
      text[len++] = first[prev];
      prefix[next] = static_cast<uint16_t>(prev);
      suffix[next] = first[prev];
      first[next] = first[prev];
      length[next] = static_cast<uint16_t>(len);
      ++next;
    } else {
      failed = true;  // a code that names nothing: corrupt data
      break;
    }
    sink.Put(text.data(), len);
    prev = code;
    // A full table at 12 bits keeps its codes until a clear comes (a
    // deferred clear, which the format allows).
    if (next == (1 << codeWidth) && codeWidth < kMaxWidth) ++codeWidth;
  }
  if (failed) {
    stream.SetPosition(entry);
    return false;
  }
  if (written) *written = sink.Written();
  return true;
}

bool GifLzwDecompress(platform::TStream& stream, int height, int width, bool interlaced,
                      uint8_t* buffer) {
  return GifLzwDecode(stream, height, width, interlaced, buffer, nullptr);
}

// ---- Encoding

namespace {

// Codes packed least significant bit first into sub-blocks of 254 bytes.
class CodeWriter {
 public:
  explicit CodeWriter(platform::TStream& s) : s_(s) { block_[0] = 0; }
  void Put(int code, int width) {
    bits_ |= uint32_t(code) << have_;
    have_ += width;
    while (have_ >= 8) {
      Byte(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      have_ -= 8;
    }
  }
  void Finish() {
    if (have_ > 0) Byte(static_cast<uint8_t>(bits_));
    have_ = 0;
    Flush();
    const uint8_t zero = 0;
    s_.Write(&zero, 1);
  }

 private:
  void Byte(uint8_t b) {
    block_[++block_[0]] = b;
    if (block_[0] == 254) Flush();
  }
  void Flush() {
    if (block_[0] == 0) return;
    s_.Write(block_, block_[0] + 1);
    block_[0] = 0;
  }
  platform::TStream& s_;
  uint8_t block_[256];
  uint32_t bits_ = 0;
  int have_ = 0;
};

// The string table of the encoder: (prefix code, index) keys in an open
// hash of a prime size, emptied at every clear.
class StringTable {
 public:
  StringTable() : key_(kSize), code_(kSize) { Clear(); }
  void Clear() { std::fill(key_.begin(), key_.end(), kEmpty); }
  // The code of (prefix, c), or -1; Slot receives where it would go.
  int Find(int prefix, int c, int& slot) const {
    const uint32_t key = uint32_t(c) << 12 | uint32_t(prefix);
    int i = static_cast<int>((uint32_t(c) << 4 ^ uint32_t(prefix)) % kSize);
    const int step = i == 0 ? 1 : kSize - i;
    while (key_[i] != kEmpty) {
      if (key_[i] == key) return code_[i];
      i -= step;
      if (i < 0) i += kSize;
    }
    slot = i;
    return -1;
  }
  void Add(int slot, int prefix, int c, int code) {
    key_[slot] = uint32_t(c) << 12 | uint32_t(prefix);
    code_[slot] = static_cast<uint16_t>(code);
  }

 private:
  static constexpr int kSize = 5003;
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  std::vector<uint32_t> key_;
  std::vector<uint16_t> code_;
};

}  // namespace

void GifLzwCompress(platform::TStream& stream, int height, int width, int bitsPerPixel,
                    const uint8_t* buffer, bool interlaced) {
  const int m = std::clamp(bitsPerPixel, 2, 8);
  const uint8_t mb = static_cast<uint8_t>(m);
  stream.Write(&mb, 1);
  CodeWriter out(stream);
  const int clear = 1 << m, end = clear + 1;
  const uint8_t mask = static_cast<uint8_t>(clear - 1);
  int codeWidth = m + 1, next = clear + 2;
  out.Put(clear, codeWidth);
  if (width <= 0 || height <= 0) {
    out.Put(end, codeWidth);
    out.Finish();
    return;
  }
  StringTable table;
  RowOrder rows(height, interlaced);
  int prefix = -1;
  for (; rows.Row() < height; rows.Next()) {
    const uint8_t* p = buffer + int64_t(rows.Row()) * width;
    for (int x = 0; x < width; ++x) {
      const int c = p[x] & mask;
      if (prefix < 0) {
        prefix = c;
        continue;
      }
      int slot = 0;
      const int found = table.Find(prefix, c, slot);
      if (found >= 0) {
        prefix = found;
        continue;
      }
      out.Put(prefix, codeWidth);
      if (next < kMaxCodes) {
        table.Add(slot, prefix, c, next++);
        // The decoder, one entry behind, widens once its next code needs
        // the extra bit.
        if (next > (1 << codeWidth) && codeWidth < kMaxWidth) ++codeWidth;
      } else {
        out.Put(clear, codeWidth);
        table.Clear();
        codeWidth = m + 1;
        next = clear + 2;
      }
      prefix = c;
    }
  }
  out.Put(prefix, codeWidth);
  out.Put(end, codeWidth);
  out.Finish();
}

}  // namespace imaging

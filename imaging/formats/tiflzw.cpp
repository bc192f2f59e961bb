#include "imaging/formats/tiflzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/core/ieutils_Streams.h"

namespace imaging {

namespace {

constexpr int kClear = 256;
constexpr int kEnd = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4096;

// ---- Decoder
//
// The whole strip is decoded into one buffer, a row's worth more at each
// call. Every string of the table is a stretch of that buffer (the string
// before it and the first byte after it), so a code's bytes are copied from
// where they were first written rather than walked out of the table byte by
// byte; the table keeps only where and how long.

struct LzwDecoder {
  std::vector<uint8_t> reversed;  // the data bit-reversed, for fill order 2
  const uint8_t* data = nullptr;
  int64_t length = 0;
  int64_t bytePos = 0;
  uint64_t bits = 0;  // the next bits, most significant first
  int bitCount = 0;
  int rowLength = 0;
  int64_t rows = 0;  // rows handed out
  std::vector<uint8_t> out;
  int64_t size = 0;  // bytes decoded
  int width = 9;
  int prev = -1;
  int64_t prevPos = 0;
  int prevLen = 0;
  int next = kFirstFree;
  bool ended = false;
  bool ranDry = false;  // the data ended without an end code
  // Codes of the first LZW writers: packed from the least significant bit
  // on, and widened one code later. Their strips begin with a clear code so
  // packed: a first byte of 0 and a second whose lowest bit is set, which no
  // strip of today's codes starts with.
  bool oldStyle = false;
  uint32_t start[kTableSize];
  uint16_t len[kTableSize];

  LzwDecoder(const uint8_t* d, int64_t n, int rowLen, int fillOrder) : rowLength(rowLen) {
    if (fillOrder == 2) {
      reversed.assign(d, d + n);
      for (uint8_t& b : reversed) ReverseByteBits(b);
      d = reversed.data();
    }
    data = d;
    length = n;
    oldStyle = n >= 2 && d[0] == 0 && (d[1] & 1) != 0;
  }

  // The next code, or -1 when it would lie past the end of the data.
  int ReadCode() {
    if (oldStyle) {
      while (bitCount <= 56 && bytePos < length) {
        bits |= uint64_t(data[bytePos++]) << bitCount;
        bitCount += 8;
      }
      if (bitCount < width) return -1;
      const int code = static_cast<int>(bits & ((uint64_t{1} << width) - 1));
      bits >>= width;
      bitCount -= width;
      return code;
    }
    while (bitCount <= 56 && bytePos < length) {
      bits |= uint64_t(data[bytePos++]) << (56 - bitCount);
      bitCount += 8;
    }
    if (bitCount < width) return -1;
    const int code = static_cast<int>(bits >> (64 - width));
    bits <<= width;
    bitCount -= width;
    return code;
  }

  void Reserve(int64_t more) {
    // Room for the string and for the 16-byte copies that may run past it.
    if (size + more + 16 > static_cast<int64_t>(out.size()))
      out.resize(static_cast<size_t>(std::max<int64_t>(size + more + 16, int64_t(out.size()) * 2)));
  }

  // Copies N bytes decoded earlier at From to the end of the output.
  void CopyString(int64_t from, int n) {
    uint8_t* d = out.data() + size;
    const uint8_t* s = out.data() + from;
    if (n <= 16) {
      // Both halves are loaded before either is stored: the source may reach
      // into the bytes being written.
      uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + 8, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + 8, &b, 8);
    } else {
      std::memcpy(d, s, static_cast<size_t>(n));
    }
  }

  // Strings past 4,096 entries are not kept; an encoder that forgot its
  // clear code still decodes as long as it refers to known codes.
  void Add() {
    if (next >= kTableSize) return;
    start[next] = static_cast<uint32_t>(prevPos);
    len[next] = static_cast<uint16_t>(prevLen + 1);
    ++next;
    if (next + (oldStyle ? 0 : 1) >= (1 << width) && width < 12) ++width;
  }

  // Decodes until Target bytes are there. False when the data are no LZW
  // stream.
  bool DecodeTo(int64_t target) {
    while (!ended && size < target) {
      const int c = ReadCode();
      if (c < 0) {
        ended = ranDry = true;
        break;
      }
      if (c == kEnd) {
        ended = true;
        break;
      }
      if (c == kClear) {
        next = kFirstFree;
        width = 9;
        prev = -1;
        continue;
      }
      Reserve(kTableSize);
      const int64_t pos = size;
      int n;
      if (prev < 0) {
        // The first code after a clear adds nothing and must be a byte.
        if (c >= kFirstFree) return false;
        out[size++] = static_cast<uint8_t>(c);
        n = 1;
      } else if (c < 256) {
        out[size++] = static_cast<uint8_t>(c);
        n = 1;
        Add();
      } else if (c < next) {
        n = len[c];
        CopyString(start[c], n);
        size += n;
        Add();
      } else if (c == next) {
        // The string about to be defined: the previous one and its first byte.
        n = prevLen + 1;
        CopyString(prevPos, prevLen);
        out[size + prevLen] = out[prevPos];
        size += n;
        Add();
      } else {
        ended = true;  // a code not yet defined: the rest of the strip is lost
        break;
      }
      prev = c;
      prevPos = pos;
      prevLen = n;
    }
    return true;
  }

  uint8_t* NextRow() {
    const int64_t at = rows * rowLength;
    if (!DecodeTo(at + rowLength)) return nullptr;
    // A strip cut short cannot give its rows; an end code says the encoder
    // meant to stop, and the rest reads as zero.
    if (size < at + rowLength) {
      if (ranDry) return nullptr;
      Reserve(at + rowLength - size);
      std::memset(out.data() + size, 0, static_cast<size_t>(at + rowLength - size));
      size = at + rowLength;
    }
    ++rows;
    return out.data() + at;
  }
};

// ---- Encoder

constexpr int kHashBits = 13;    // 8,192 slots for at most 4,094 strings
constexpr int kLastCode = 4093;  // a clear follows when the table holds this many

struct LzwEncoder {
  platform::TStream* stream = nullptr;
  uint8_t buffer[16384 + 16];
  int buffered = 0;
  uint64_t bits = 0;
  int bitCount = 0;
  int width = 9;
  int maxCode = 511;
  int next = kFirstFree;
  bool clearPending = false;
  int prefix = -1;
  int32_t keys[1 << kHashBits];
  uint16_t codes[1 << kHashBits];

  explicit LzwEncoder(platform::TStream& s) : stream(&s) { ClearHash(); }

  void ClearHash() { std::fill(std::begin(keys), std::end(keys), -1); }

  static uint32_t Slot(int32_t key) {
    return (static_cast<uint32_t>(key) * 2654435761u) >> (32 - kHashBits);
  }

  void Flush(bool& failed) {
    if (buffered) WriteChecked(*stream, failed, buffer, buffered);
    buffered = 0;
  }

  void Output(int code, bool& failed) {
    bits = (bits << width) | static_cast<uint64_t>(code);
    bitCount += width;
    while (bitCount >= 8) {
      bitCount -= 8;
      buffer[buffered++] = static_cast<uint8_t>(bits >> bitCount);
    }
    if (clearPending) {
      width = 9;
      maxCode = 511;
      clearPending = false;
    } else if (next >= maxCode && width < 12) {
      ++width;
      maxCode = (1 << width) - 1;
    }
    if (buffered >= 16384) Flush(failed);
  }

  void Encode(const uint8_t* data, int length, bool& failed) {
    int p = 0;
    if (prefix < 0 && length > 0) prefix = data[p++];
    for (; p < length; ++p) {
      const int k = data[p];
      const int32_t key = (prefix << 8) | k;
      uint32_t i = Slot(key);
      while (keys[i] >= 0 && keys[i] != key) i = (i + 1) & ((1u << kHashBits) - 1);
      if (keys[i] == key) {
        prefix = codes[i];
        continue;
      }
      Output(prefix, failed);
      prefix = k;
      if (next <= kLastCode) {
        codes[i] = static_cast<uint16_t>(next++);
        keys[i] = key;
      } else {
        ClearHash();
        next = kFirstFree;
        clearPending = true;
        Output(kClear, failed);
      }
    }
  }

  void Finish(bool& failed) {
    if (prefix >= 0) Output(prefix, failed);
    Output(kEnd, failed);
    if (bitCount > 0) buffer[buffered++] = static_cast<uint8_t>(bits << (8 - bitCount));
    bitCount = 0;
    Flush(failed);
  }
};

}  // namespace

uint8_t* TiffLzwDecompress(const uint8_t* data, int64_t dataLength, int rowLength, void*& state,
                           int fillOrder) {
  auto* d = static_cast<LzwDecoder*>(state);
  if (d && !data) {
    delete d;
    state = nullptr;
    return nullptr;
  }
  if (!d) {
    if (!data || dataLength < 0 || rowLength <= 0) return nullptr;
    d = new LzwDecoder(data, dataLength, rowLength, fillOrder);
    state = d;
  }
  return d->NextRow();
}

void TiffLzwCompress(const uint8_t* data, int length, platform::TStream& stream, void*& state,
                     bool& failed) {
  auto* e = static_cast<LzwEncoder*>(state);
  if (!e) {
    if (!data) return;
    e = new LzwEncoder(stream);
    state = e;
    e->Output(kClear, failed);
  }
  if (!data) {
    std::unique_ptr<LzwEncoder> owned(e);
    state = nullptr;
    e->Finish(failed);
    return;
  }
  e->Encode(data, length, failed);
}

}  // namespace imaging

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

struct LzwDecoder {
  std::vector<uint8_t> reversed;  // the data bit-reversed, for fill order 2
  const uint8_t* data = nullptr;
  int64_t bitLimit = 0;
  int64_t bitPos = 0;
  int rowLength = 0;
  // A row and the longest string that can pass its end.
  std::vector<uint8_t> out;
  int held = 0;
  int width = 9;
  int prev = -1;
  int next = kFirstFree;
  bool ended = false;
  bool ranDry = false;  // the data ended without an end code
  uint16_t prefix[kTableSize];
  uint16_t length[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t first[kTableSize];

  LzwDecoder(const uint8_t* d, int64_t n, int rowLen, int fillOrder) : rowLength(rowLen) {
    if (fillOrder == 2) {
      reversed.assign(d, d + n);
      for (uint8_t& b : reversed) ReverseByteBits(b);
      d = reversed.data();
    }
    data = d;
    bitLimit = n * 8;
    out.assign(static_cast<size_t>(rowLen) + kTableSize + 8, 0);
    for (int i = 0; i < 256; ++i) {
      prefix[i] = 0;
      length[i] = 1;
      suffix[i] = first[i] = static_cast<uint8_t>(i);
    }
  }

  // The next code, or -1 when it would lie past the end of the data.
  int ReadCode() {
    if (bitPos + width > bitLimit) return -1;
    const int64_t at = bitPos >> 3;
    const int64_t bytes = (bitLimit >> 3) - at;
    uint32_t w = uint32_t(data[at]) << 16;
    if (bytes > 1) w |= uint32_t(data[at + 1]) << 8;
    if (bytes > 2) w |= data[at + 2];
    const int shift = 24 - static_cast<int>(bitPos & 7) - width;
    bitPos += width;
    return static_cast<int>((w >> shift) & ((1u << width) - 1));
  }

  void Reset() {
    next = kFirstFree;
    width = 9;
    prev = -1;
  }

  void Put(int code) {
    const int n = length[code];
    uint8_t* base = out.data() + held;
    int k = code;
    for (int i = n - 1; i >= 0; --i, k = prefix[k]) base[i] = suffix[k];
    held += n;
  }

  // Strings past 4,096 entries are not kept; an encoder that forgot its
  // clear code still decodes as long as it refers to known codes.
  void Add(int pre, uint8_t c) {
    if (next >= kTableSize) return;
    prefix[next] = static_cast<uint16_t>(pre);
    suffix[next] = c;
    first[next] = first[pre];
    length[next] = static_cast<uint16_t>(length[pre] + 1);
    ++next;
    if (next + 1 >= (1 << width) && width < 12) ++width;
  }

  // False when the data are no LZW stream.
  bool DecodeRow() {
    if (held > rowLength) {
      std::memmove(out.data(), out.data() + rowLength, held - rowLength);
      held -= rowLength;
    } else {
      held = 0;
    }
    while (!ended && held < rowLength) {
      const int c = ReadCode();
      if (c < 0) {
        ended = ranDry = true;
      } else if (c == kEnd) {
        ended = true;
      } else if (c == kClear) {
        Reset();
      } else if (prev < 0) {
        // The first code after a clear adds nothing and must be a byte.
        if (c >= kFirstFree) return false;
        Put(c);
        prev = c;
      } else if (c < next) {
        Put(c);
        Add(prev, first[c]);
        prev = c;
      } else if (c == next) {
        const int at = held;
        Put(prev);
        out[held++] = out[at];
        Add(prev, first[prev]);
        prev = c;
      } else {
        ended = true;  // a code not yet defined: the rest of the strip is lost
      }
    }
    // A strip cut short cannot give its rows; an end code says the encoder
    // meant to stop.
    return held >= rowLength || !ranDry;
  }
};

// ---- Encoder

constexpr int kHashSize = 5003;  // prime, about 120% of the table
constexpr int kLastCode = 4093;  // a clear follows when the table holds this many

struct LzwEncoder {
  platform::TStream* stream = nullptr;
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  int bitCount = 0;
  int width = 9;
  int maxCode = 511;
  int next = kFirstFree;
  bool clearPending = false;
  int prefix = -1;
  int32_t keys[kHashSize];
  uint16_t codes[kHashSize];

  explicit LzwEncoder(platform::TStream& s) : stream(&s) {
    ClearHash();
    out.reserve(kFlush + 8);
  }
  static constexpr size_t kFlush = 16384;

  void ClearHash() { std::fill(std::begin(keys), std::end(keys), -1); }

  void Flush(bool& failed) {
    if (!out.empty()) WriteChecked(*stream, failed, out.data(), static_cast<int64_t>(out.size()));
    out.clear();
  }

  void Output(int code, bool& failed) {
    bits = (bits << width) | static_cast<uint64_t>(code);
    bitCount += width;
    while (bitCount >= 8) {
      bitCount -= 8;
      out.push_back(static_cast<uint8_t>(bits >> bitCount));
    }
    if (clearPending) {
      width = 9;
      maxCode = 511;
      clearPending = false;
    } else if (next >= maxCode && width < 12) {
      ++width;
      maxCode = (1 << width) - 1;
    }
    if (out.size() >= kFlush) Flush(failed);
  }

  void Encode(const uint8_t* data, int length, bool& failed) {
    int i0 = 0;
    if (prefix < 0 && length > 0) prefix = data[i0++];
    for (int p = i0; p < length; ++p) {
      const int k = data[p];
      const int32_t key = (k << 12) + prefix;
      int i = (k << 4) ^ prefix;
      if (keys[i] == key) {
        prefix = codes[i];
        continue;
      }
      if (keys[i] >= 0) {
        const int step = i == 0 ? 1 : kHashSize - i;
        bool found = false;
        for (;;) {
          i -= step;
          if (i < 0) i += kHashSize;
          if (keys[i] == key) {
            found = true;
            break;
          }
          if (keys[i] < 0) break;
        }
        if (found) {
          prefix = codes[i];
          continue;
        }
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
    if (bitCount > 0) out.push_back(static_cast<uint8_t>(bits << (8 - bitCount)));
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
  return d->DecodeRow() ? d->out.data() : nullptr;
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

/*
 * Unpacks data made of literals and back references, coded with an adaptive Huffman tree.
 * LZHUnpack resets the bit state, allocates the tables and decodes until the requested size is
 * reached. DecodeChar walks the tree bit by bit and lets Update adjust it after each symbol, so
 * the tree depends on all symbols before it and decoding cannot start in the middle. Symbols from
 * 256 on are match lengths, followed by a distance from DecodePosition. All input passes through
 * Refill, which supplies zeros after the end while Take records whether any were used.
 */
#include "skinning/LZH.h"

#include <algorithm>
#include <new>

namespace skinning {

using namespace lzh;

namespace {

// Prefix code of the upper six distance bits, indexed by the first byte read:
// runs of 32, 16, 8, 4, 2 and 1 byte values per upper value, with code
// lengths 3 to 8.
struct PositionTables {
  uint8_t code[256];
  uint8_t len[256];
  PositionTables() {
    static const struct {
      // The runs cover all 256 bytes and all 64 upper values. Bytes 0 to 31 mean upper value 0
      // with 3 bits, and bytes 32 to 47 mean 1 with 4 bits.
      int values, perValue, length;
    } runs[] = {{1, 32, 3}, {3, 16, 4}, {8, 8, 5}, {12, 4, 6}, {24, 2, 7}, {16, 1, 8}};
    int byte = 0, upper = 0;
    for (const auto& run : runs)
      for (int v = 0; v < run.values; ++v, ++upper)
        for (int k = 0; k < run.perValue; ++k, ++byte) {
          code[byte] = static_cast<uint8_t>(upper);
          len[byte] = static_cast<uint8_t>(run.length);
        }
  }
};

const PositionTables& Positions() {
  static const PositionTables tables;
  return tables;
}

}  // namespace

// Nodes are kept in order of rising frequency, and the two children of a node are neighbours, so
// child stores only the first. A child value of T or more is a leaf for symbol value - T, and
// parent has an extra entry per symbol to find that leaf.
struct TLZH::Tables {
  uint8_t ring[N + F - 1];
  uint16_t freq[T + 1];
  int16_t parent[T + NChar];
  int16_t child[T];
};

TLZH::TLZH(platform::TStream* input, platform::TStream* output) : input_(input), output_(output) {}

TLZH::~TLZH() = default;

void TLZH::InitTables() {
  // The nothrow form returns null, so lack of memory is reported as an ElzhException like other
  // errors of this class.
  tables_.reset(new (std::nothrow) Tables());
  if (!tables_) throw ElzhException("LZH : Cannot get memory for dictionary tables");
}

void TLZH::FreeTables() {
  tables_.reset();
}

void TLZH::ReadInput(uint8_t* buffer, uint16_t count, uint16_t& actual) {
  int64_t left = input_->Size() - input_->Position();
  // At the end of the input, or behind it, actual becomes 0, which Refill takes as the end of
  // data.
  actual = static_cast<uint16_t>(std::clamp<int64_t>(left, 0, count));
  if (actual > 0) input_->ReadBuffer(buffer, actual);
}

void TLZH::WriteOutput(const uint8_t* buffer, uint16_t count, uint16_t& actual) {
  output_->WriteBuffer(buffer, count);
  actual = count;
}

// ---- bit input: most significant bit first, zeros after the end ----------

void TLZH::Refill() {
  // Leaves at least 9 bits in the 16-bit buffer, enough for GetBit or GetByte. Once padding has
  // begun the reader is not called again.
  while (bitCount_ <= 8) {
    uint8_t byte = 0;
    uint16_t got = 0;
    if (padBits_ == 0) (*reader_)(&byte, 1, got);
    if (got == 0) {
      byte = 0;
      padBits_ += 8;
    } else {
      ++bytesRead_;
    }
    bitBuf_ = static_cast<uint16_t>(bitBuf_ | (byte << (8 - bitCount_)));
    bitCount_ = static_cast<uint8_t>(bitCount_ + 8);
  }
}

// The zero bytes come after every real byte, so they are the low bits of the
// buffer; taking more than the real bits ahead of them means the input was cut.
void TLZH::Take(int n) {
  if (padBits_ == 0) return;
  // With 12 bits buffered, 8 of them padding, taking 4 is fine but taking 8 sets the flag. As at
  // least 9 bits are present and at most 8 are taken, padBits_ never falls back to 0. Callers must
  // lower bitCount_ only after this call.
  if (n > bitCount_ - padBits_) bitsUsedPastEnd_ = true;
  padBits_ = std::min(padBits_, bitCount_ - n);
}

int TLZH::GetBit() {
  Refill();
  Take(1);
  int bit = bitBuf_ >> 15;
  bitBuf_ = static_cast<uint16_t>(bitBuf_ << 1);
  --bitCount_;
  return bit;
}

int TLZH::GetByte() {
  Refill();
  Take(8);
  int byte = bitBuf_ >> 8;
  bitBuf_ = static_cast<uint16_t>(bitBuf_ << 8);
  bitCount_ = static_cast<uint8_t>(bitCount_ - 8);
  return byte;
}

// ---- adaptive Huffman tree -------------------------------------------------

void TLZH::StartHuff() {
  Tables& t = *tables_;
  for (int s = 0; s < NChar; ++s) {
    t.freq[s] = 1;
    t.child[s] = static_cast<int16_t>(s + T);
    t.parent[s + T] = static_cast<int16_t>(s);
  }
  // Joins neighbouring nodes in pairs, which keeps the frequencies in rising order because all
  // leaves start at 1.
  for (int i = 0, j = NChar; j <= R; i += 2, ++j) {
    t.freq[j] = static_cast<uint16_t>(t.freq[i] + t.freq[i + 1]);
    t.child[j] = static_cast<int16_t>(i);
    t.parent[i] = t.parent[i + 1] = static_cast<int16_t>(j);
  }
  // The largest possible value after the last node stops the search in Update, and the zero parent
  // of the root ends its climb.
  t.freq[T] = 0xFFFF;
  t.parent[R] = 0;
}

// Halves the counts and rebuilds the tree, so that frequencies stay within 16 bits and newer
// symbols weigh more. Leaves are gathered at the front in their order, with rounding up so that
// none reaches 0.
void TLZH::Reconst() {
  Tables& t = *tables_;
  int j = 0;
  for (int i = 0; i < T; ++i)
    if (t.child[i] >= T) {
      t.freq[j] = static_cast<uint16_t>((t.freq[i] + 1) / 2);
      t.child[j] = t.child[i];
      ++j;
    }
  for (int i = 0, jj = NChar; jj < T; i += 2, ++jj) {
    uint16_t f = static_cast<uint16_t>(t.freq[i] + t.freq[i + 1]);
    // Finds the place that keeps the order; nodes from there on move up by one. The search stops
    // at the latest at the pair just added, whose frequencies do not exceed their sum.
    int k = jj - 1;
    while (f < t.freq[k]) --k;
    ++k;
    std::copy_backward(t.freq + k, t.freq + jj, t.freq + jj + 1);
    std::copy_backward(t.child + k, t.child + jj, t.child + jj + 1);
    t.freq[k] = f;
    t.child[k] = static_cast<int16_t>(i);
  }
  for (int n = 0; n < T; ++n) {
    int c = t.child[n];
    if (c >= T) {
      t.parent[c] = static_cast<int16_t>(n);
    } else {
      t.parent[c] = t.parent[c + 1] = static_cast<int16_t>(n);
    }
  }
}

void TLZH::Update(int c) {
  Tables& t = *tables_;
  if (t.freq[R] == MaxFreq) Reconst();
  int n = t.parent[c + T];
  do {
    uint16_t k = ++t.freq[n];
    // The raised node changes places with the last one of smaller frequency. In 3, 3, 3, 5 the
    // first becomes 4 and swaps with the third, giving 3, 3, 4, 5. The subtrees move along, so the
    // parent links of both are rewritten.
    if (k > t.freq[n + 1]) {
      int l = n + 1;
      while (k > t.freq[l + 1]) ++l;
      t.freq[n] = t.freq[l];
      t.freq[l] = k;
      int a = t.child[n];
      t.parent[a] = static_cast<int16_t>(l);
      if (a < T) t.parent[a + 1] = static_cast<int16_t>(l);
      int b = t.child[l];
      t.child[l] = static_cast<int16_t>(a);
      t.parent[b] = static_cast<int16_t>(n);
      if (b < T) t.parent[b + 1] = static_cast<int16_t>(n);
      t.child[n] = static_cast<int16_t>(b);
      n = l;
    }
    n = t.parent[n];
  } while (n != 0);
}

int TLZH::DecodeChar() {
  const Tables& t = *tables_;
  int n = t.child[R];
  while (n < T) n = t.child[n + GetBit()];
  int c = n - T;
  Update(c);
  return c;
}

int TLZH::DecodePosition() {
  const PositionTables& p = Positions();
  int i = GetByte();
  int upper = p.code[i] << 6;
  // A code of length L leaves 8 - L low bits in the byte, so L - 2 more complete the six. Byte 37
  // has upper value 1 and length 4; two more bits give a distance from 84 to 87.
  for (int j = p.len[i] - 2; j > 0; --j) i = (i << 1) + GetBit();
  return upper | (i & 0x3F);
}

// ---- decoding loop -----------------------------------------------------------

void TLZH::LZHUnpack(int32_t textSize, const TWriteProc& writer, const TReadProc& reader) {
  bitBuf_ = 0;
  bitCount_ = 0;
  padBits_ = 0;
  bytesRead_ = 0;
  bitsUsedPastEnd_ = false;
  if (textSize <= 0) return;
  reader_ = &reader;
  InitTables();
  try {
    Tables& t = *tables_;
    StartHuff();
    // Matches may reach back before the first output byte, so this initial content is part of the
    // format.
    std::fill(t.ring, t.ring + N - F, ' ');
    int r = N - F;
    int64_t count = 0;
    auto put = [&](uint8_t byte) {
      uint16_t actual = 0;
      writer(&byte, 1, actual);
      t.ring[r] = byte;
      // Wraps by masking, which requires N to be a power of two.
      r = (r + 1) & (N - 1);
      ++count;
    };
    while (count < textSize) {
      int c = DecodeChar();
      if (c < 256) {
        put(static_cast<uint8_t>(c));
      } else {
        // A distance of 0 means the byte written last. Copying byte by byte lets a match read its
        // own output, so distance 0 with length 5 repeats that byte five times.
        int start = (r - DecodePosition() - 1) & (N - 1);
        int length = c - 255 + Threshold;
        for (int k = 0; k < length; ++k) put(t.ring[(start + k) & (N - 1)]);
      }
    }
  } catch (...) {
    // The tables are released and the borrowed reader is forgotten before an exception from a
    // callback or stream goes on to the caller.
    FreeTables();
    reader_ = nullptr;
    throw;
  }
  FreeTables();
  reader_ = nullptr;
}

}  // namespace skinning

/*
 * Translates between rows of one-bit pixels and CCITT fax code streams. Decoding peeks at a 32-bit
 * window of the stream, matches it against a run-code tree or the mode table, and clears black
 * runs in a row preset to white. Encoding searches a row for colour changes and feeds the
 * resulting codes to a bit sink. Rows depend on their order: the caller carries the bit position
 * and reference row between decoding calls, and a TCcittEncodeState between encoding calls. The
 * run-code trees are shared by all decoding and built under a lock when first needed.
 */
#include "imaging/formats/tifccitt.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>

#include "imaging/core/ieutils_Startup.h"
#include "imaging/core/ieutils_Streams.h"

namespace imaging {

namespace {

// ---- Code tables
//
// 128 entries per colour: 0..63 the terminating codes of runs 0..63; 64..90
// the make-up codes of 64..1728; 91..103 the make-up codes of 1792..2560,
// common to both colours; 104 the end-of-line code; 105..107 runs of 8 to 10
// zero bits and a one, which carry no pixels; 108..127 the end-of-line code
// after 1 to 20 more zero bits (fill).

constexpr int kCodes = 128;
constexpr int kEolIndex = 104;
// One past the last table index, so it can never be mistaken for an entry.
constexpr int kNoCode = 128;

const char* const kWhiteCodes[104] = {
    // terminating 0..63
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100", "00111",
    "01000", "001000", "000011", "110100", "110101", "101010", "101011", "0100111", "0001100",
    "0001000", "0010111", "0000011", "0000100", "0101000", "0101011", "0010011", "0100100",
    "0011000", "00000010", "00000011", "00011010", "00011011", "00010010", "00010011", "00010100",
    "00010101", "00010110", "00010111", "00101000", "00101001", "00101010", "00101011", "00101100",
    "00101101", "00000100", "00000101", "00001010", "00001011", "01010010", "01010011", "01010100",
    "01010101", "00100100", "00100101", "01011000", "01011001", "01011010", "01011011", "01001010",
    "01001011", "00110010", "00110011", "00110100",
    // make-up 64..1728
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101",
    "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100",
    "011010101", "011010110", "011010111", "011011000", "011011001", "011011010", "011011011",
    "010011000", "010011001", "010011010", "011000", "010011011",
    // make-up 1792..2560
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011", "000000010100",
    "000000010101", "000000010110", "000000010111", "000000011100", "000000011101", "000000011110",
    "000000011111"};

const char* const kBlackCodes[104] = {
    // terminating 0..63
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100", "0000100",
    "0000101", "0000111", "00000100", "00000111", "000011000", "0000010111", "0000011000",
    "0000001000", "00001100111", "00001101000", "00001101100", "00000110111", "00000101000",
    "00000010111", "00000011000", "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
    // make-up 64..1728
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011",
    "0000001001100", "0000001001101", "0000001110010", "0000001110011", "0000001110100",
    "0000001110101", "0000001110110", "0000001110111", "0000001010010", "0000001010011",
    "0000001010100", "0000001010101", "0000001011010", "0000001011011", "0000001100100",
    "0000001100101",
    // make-up 1792..2560
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011", "000000010100",
    "000000010101", "000000010110", "000000010111", "000000011100", "000000011101", "000000011110",
    "000000011111"};

// The length is kept beside the bits because leading zeros count: "0111" and "00111" both have the
// value 7 but are different codes.
struct Code {
  uint32_t bits = 0;  // right-aligned
  int length = 0;
};

Code CodeOf(const char* text) {
  Code c;
  for (const char* p = text; *p; ++p) c.bits = (c.bits << 1) | uint32_t(*p == '1');
  c.length = static_cast<int>(std::strlen(text));
  return c;
}

// Entry I's code in the table of one colour.
Code TableCode(bool black, int i) {
  if (i < 104) return CodeOf((black ? kBlackCodes : kWhiteCodes)[i]);
  if (i == kEolIndex) return Code{1, 12};
  if (i <= 107) return Code{1, 9 + (i - 105)};  // 8, 9 or 10 zero bits and a one
  // Entry 127 is 32 bits long, exactly what BitReader::Window delivers, so the table cannot take a
  // longer fill entry without a wider window.
  return Code{1, 12 + (i - 107)};               // end of line after 1..20 more zero bits
}

// The run an entry stands for: the pixels, -3 end of line, -1 nothing.
int RunOf(int i) {
  if (i < 64) return i;
  // One formula serves both make-up ranges, as they follow on without a gap: entry 90 gives 27 *
  // 64 = 1728, entry 91 gives 28 * 64 = 1792 and entry 103 gives 2560.
  if (i < 104) return (i - 63) * 64;
  if (i == kEolIndex || i >= 108) return -3;
  return -1;
}

// ---- Decoding trees

struct Node {
  int16_t value = kNoCode;  // a leaf's table index; kNoCode for an inner node
  int32_t child[2] = {0, 0};
};

struct Trees {
  std::vector<Node> nodes[2];  // white, black; node 0 is the root
};

// Serialises building and freeing. Readers do not take it; they go through the atomic pointer
// alone.
std::mutex gTreesLock;
std::atomic<Trees*> gTrees{nullptr};

// Walks the code from its first bit down, adding the nodes that are missing, and marks the last
// one as a leaf. The root must already exist.
void Insert(std::vector<Node>& tree, Code code, int index) {
  // Nodes are addressed by index, not by pointer, because emplace_back may move the vector's
  // storage.
  int n = 0;
  for (int b = code.length - 1; b >= 0; --b) {
    const int bit = (code.bits >> b) & 1;
    // No code may be the prefix of another: the tables are prefix-free.
    assert(tree[n].value == kNoCode);
    if (!tree[n].child[bit]) {
      tree[n].child[bit] = static_cast<int32_t>(tree.size());
      tree.emplace_back();
    }
    n = tree[n].child[bit];
  }
  assert(tree[n].child[0] == 0 && tree[n].child[1] == 0);
  tree[n].value = static_cast<int16_t>(index);
}

// The acquire load pairs with the release store in CcittBuildCodeTrees, so a thread that sees the
// pointer also sees the filled nodes. The reference is used without the lock, so the trees must
// not be freed while a row is being decoded.
const Trees& GetTrees() {
  Trees* t = gTrees.load(std::memory_order_acquire);
  if (t) return *t;
  CcittBuildCodeTrees();
  return *gTrees.load(std::memory_order_acquire);
}

// ---- Reading bits

uint8_t kReversed[256];
// The flag exists to run the lambda during static initialisation. Bit b moves to bit 7 - b, so
// 0x13 becomes 0xC8.
[[maybe_unused]] const bool kReversedReady = [] {
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    kReversed[i] = static_cast<uint8_t>(r);
  }
  return true;
}();

// A view of the caller's bytes, which it does not own. Bit reversal happens as bytes are loaded,
// so the code above it sees one bit order whatever the fill order.
struct BitReader {
  const uint8_t* data;
  int64_t length;
  bool reversed;

  int64_t Limit() const { return length * 8; }
  // 32 bits from bit position Pos, the bit at Pos the most significant;
  // bytes past the data read as 0.
  uint32_t Window(int64_t pos) const {
    if (pos < 0) return 0;
    const int64_t at = pos >> 3;
    // Five bytes are gathered because 32 bits starting inside a byte reach into a fifth. At
    // position 3 the shifts drop the first 3 bits and the last 5 of the 40.
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
      uint8_t b = at + i < length ? data[at + i] : 0;
      if (reversed) b = kReversed[b];
      v = (v << 8) | b;
    }
    return static_cast<uint32_t>((v << (pos & 7)) >> 8);
  }
};

// The table index of the run code at Pos for one colour, with its length:
// the end-of-line entry past the data, kNoCode for bits that are no code.
int DecodeRunCode(const BitReader& r, int64_t pos, bool black, int& length) {
  if (pos >= r.Limit()) {
    length = 0;
    // Entry 127 reads as an end of line, and its length of 0 tells DecodeCcitt1DRow that the data
    // ran out rather than that a code was found.
    return kCodes - 1;
  }
  const std::vector<Node>& tree = GetTrees().nodes[black];
  const uint32_t w = r.Window(pos);
  int n = 0;
  for (int i = 0; i < 32; ++i) {
    n = tree[n].child[(w >> (31 - i)) & 1];
    // Child 0 means no child, since the root is never anyone's child. The length is left untouched
    // on this path.
    if (!n) return kNoCode;
    if (tree[n].value != kNoCode) {
      length = i + 1;
      return tree[n].value;
    }
  }
  return kNoCode;
}

// ---- Two-dimensional modes

enum Mode {
  // The values double as indexes into kModeCodes. Modes 3 to 9 are the vertical ones, with the
  // offset mode - 6: mode 4 puts the change 2 pixels left of b1, mode 9 puts it 3 pixels right.
  mFill = 0,
  mPass = 1,
  mHorizontal = 2,
  mVertical0 = 6,
  mExtension1 = 10,
  mExtension2 = 11,
  mEol = 12,
  mNone = 13
};
const Code kModeCodes[13] = {{0, 12}, {1, 4}, {1, 3}, {2, 7},   {2, 6},   {2, 3}, {1, 1},
                             {3, 3},  {3, 6}, {3, 7}, {15, 10}, {15, 12}, {1, 12}};

// The mode codes are prefix-free, so at most one can match and the order of the search does not
// affect the result.
int DecodeMode(const BitReader& r, int64_t pos, int& length) {
  const uint32_t w = r.Window(pos);
  for (int m = 0; m < 13; ++m) {
    const Code& c = kModeCodes[m];
    if ((w >> (32 - c.length)) == c.bits) {
      length = c.length;
      return m;
    }
  }
  // A length of 1 lets the caller step on by one bit and look for a code again.
  length = 1;
  return mNone;
}

// ---- Rows

inline int PixelBit(const uint8_t* row, int64_t x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The first whole byte of the row at or after byte Byte that is not Skip, or
// the end of the row's whole bytes. A blank row costs the page one bit
// however wide it is, so rows of millions of pixels are passed a block at a
// time.
int64_t SkipBytes(const uint8_t* row, int width, int64_t byte, uint8_t skip) {
  constexpr int kBlock = 4096;
  // Built on the first call and kept, so later calls only compare against them.
  static const std::vector<uint8_t> clear(kBlock, 0x00), set(kBlock, 0xFF);
  const uint8_t* block = skip ? set.data() : clear.data();
  // A trailing partial byte is left out because its padding bits are not pixels. With a width of
  // 20, bytes 0 and 1 are compared here and pixels 16 to 19 are left to NextOf.
  const int64_t end = width >> 3;
  while (end - byte >= kBlock && std::memcmp(row + byte, block, kBlock) == 0) byte += kBlock;
  while (byte < end && row[byte] == skip) ++byte;
  return byte;
}

// The first position at or after X whose bit is Bit, or Width. Position -1
// lies before the row and has the bit WhiteBit.
int64_t NextOf(const uint8_t* row, int width, int64_t x, int bit, int whiteBit) {
  // Returning -1 for the white bit matters to chained searches: a following search for black then
  // starts at column 0 and can report a change on the very first pixel.
  if (x < 0) {
    if (bit == whiteBit) return -1;
    x = 0;
  }
  const uint8_t skip = bit ? 0x00 : 0xFF;
  while (x < width) {
    // Whole bytes can be skipped only from a byte boundary; up to there the pixels are tested one
    // by one.
    if ((x & 7) == 0) {
      x = SkipBytes(row, width, x >> 3, skip) << 3;
      if (x >= width) break;
    }
    if (PixelBit(row, x) == bit) return x;
    ++x;
  }
  return width;
}

// Clears bits [From, To) of a decoded row (black), clipped to the row.
void DrawBlack(uint8_t* row, int width, int64_t from, int64_t to) {
  if (from < 0) from = 0;
  if (to > width) to = width;
  while (from < to && (from & 7)) {
    row[from >> 3] &= static_cast<uint8_t>(~(0x80 >> (from & 7)));
    ++from;
  }
  if (to - from >= 8) {
    std::memset(row + (from >> 3), 0, static_cast<size_t>((to - from) >> 3));
    from += (to - from) & ~int64_t(7);
  }
  for (; from < to; ++from) row[from >> 3] &= static_cast<uint8_t>(~(0x80 >> (from & 7)));
}

inline int RowBytes(int width) {
  return (width + 7) / 8;
}

// Make-up codes followed by a terminating code of one colour; -1 when the
// bits hold no such run.
int64_t DecodeFullRun(const BitReader& r, int64_t& pos, bool black) {
  int64_t total = 0;
  for (;;) {
    int length = 0;
    const int i = DecodeRunCode(r, pos, black, length);
    if (i == kNoCode) return -1;
    const int run = RunOf(i);
    if (run < 0) return -1;
    pos += length;
    total += run;
    if (i < 64) return total;
  }
}

}  // namespace

// Fills a private object and publishes it last, so no reader meets a half-built tree. A call made
// when the trees already exist changes nothing.
void CcittBuildCodeTrees() {
  std::lock_guard<std::mutex> guard(gTreesLock);
  // Looked at again under the lock, because another thread may have built the trees between
  // GetTrees finding none and this point.
  if (gTrees.load(std::memory_order_acquire)) return;
  auto t = std::make_unique<Trees>();
  for (int black = 0; black < 2; ++black) {
    // The root has to be node 0 before Insert walks the tree.
    t->nodes[black].emplace_back();
    for (int i = 0; i < kCodes; ++i) Insert(t->nodes[black], TableCode(black, i), i);
  }
  gTrees.store(t.release(), std::memory_order_release);
}

// Leaves a null pointer behind, so a second call does nothing and a later decode builds the trees
// anew. No decoder may still be running, as decoders hold references into the trees.
void CcittFreeCodeTrees() {
  std::lock_guard<std::mutex> guard(gTreesLock);
  delete gTrees.exchange(nullptr, std::memory_order_acq_rel);
}

// Reads alternating white and black runs, beginning with white, until the row is full, an
// end-of-line code follows the runs, or the data end. Bits that match no code are skipped singly.
int64_t DecodeCcitt1DRow(uint8_t* row, const uint8_t* data, int64_t dataLength, int fillOrder,
                         int64_t bitPosition, int width) {
  const BitReader r{data, dataLength, fillOrder == 2};
  std::memset(row, 0xFF, RowBytes(width));
  int64_t a0 = 0, pos = bitPosition, start = bitPosition;
  bool black = false, makeUp = false;
  // A make-up code that fills the row still owes its terminating code. For 1728 white pixels the
  // zero-length code after the make-up must be consumed here, or the next row would begin with it.
  while (a0 < width || makeUp) {
    int length = 0;
    const int i = DecodeRunCode(r, pos, black, length);
    if (i == kNoCode) {
      ++pos;
      // Start moves along with the skipped bits, so an end-of-line code after unmatched bits at
      // the head of the row still counts as leading.
      ++start;
      continue;
    }
    const int run = RunOf(i);
    if (run == -3) {
      const bool first = pos == start;
      pos += length;
      // One end-of-line code ahead of the row is passed over. Start stays put, so a second one
      // ends the row, as does the zero-length entry for exhausted data.
      if (first && length > 0) continue;
      // A row cut short is completed in the colour whose turn it is; white needs no drawing
      // because the row was preset.
      if (black) DrawBlack(row, width, a0, width);
      break;
    }
    pos += length;
    if (run == -1) continue;
    if (black) DrawBlack(row, width, a0, a0 + run);
    a0 += run;
    if (i > 63) {
      makeUp = true;
    } else {
      makeUp = false;
      black = !black;
    }
  }
  return pos;
}

// Each row starts on a byte boundary, so a row whose codes end at bit 13 uses 2 bytes.
int64_t DecodeCcittMHRow(uint8_t* row, const uint8_t* data, int64_t dataLength, int fillOrder,
                         int width) {
  return (DecodeCcitt1DRow(row, data, dataLength, fillOrder, 0, width) + 7) / 8;
}

// Keeps a0, the position reached, and the current colour, and moves both by mode codes that refer
// to colour changes in the reference row. The reference row is overwritten with the new row on
// return, so it must be separate from Row and at least as long.
int64_t DecodeCcitt2DRow(uint8_t* row, const uint8_t* data, int64_t dataLength, bool eolAllowed,
                         int fillOrder, int64_t bitPosition, uint8_t* referenceRow, int width) {
  const BitReader r{data, dataLength, fillOrder == 2};
  const int bytes = RowBytes(width);
  std::memset(row, 0xFF, bytes);
  const uint8_t* ref = referenceRow;
  // Starts on an imagined white pixel before the row, so that a change at column 0 of the
  // reference row can be found.
  int64_t a0 = -1, pos = bitPosition;
  bool black = false, first = true;
  auto cur = [&] { return black ? 0 : 1; };
  // Finds the next change in the reference row to the colour opposite the current one. The first
  // search passes over pixels already of that opposite colour: with black at 5 to 9, white current
  // and a0 at 5, it moves to 10 before looking for black.
  auto b1Of = [&] {
    const int64_t p = NextOf(ref, width, a0, cur(), 1);
    return NextOf(ref, width, p, 1 - cur(), 1);
  };
  bool ended = false;
  while (a0 < width && pos < r.Limit()) {
    const int64_t before = pos;
    int length = 0;
    int mode = DecodeMode(r, pos, length);
    pos += length;
    if (mode == mNone) continue;  // no code: skipped one bit at a time
    if (mode == mFill) {
      if (!eolAllowed) {
        first = false;
        continue;
      }
      // Fill bits before an end-of-line code.
      while (pos < r.Limit() && !(r.Window(pos) >> 31)) ++pos;
      ++pos;
      // The loop above has stepped over the zeros and the closing one, which leaves the position
      // just behind an end-of-line code.
      mode = mEol;
    }
    if (mode == mEol) {
      if (first) {
        first = false;
        // The tag bit after the code: a one hands the whole row to the one-dimensional decoder.
        const bool oneD = r.Window(pos) >> 31;
        ++pos;
        if (oneD) {
          pos = DecodeCcitt1DRow(row, data, dataLength, fillOrder, pos, width);
          std::memcpy(referenceRow, row, bytes);
          return pos;
        }
        continue;
      }
      if (black && a0 >= 0) DrawBlack(row, width, a0, width);
      // Goes back to the start of the code, including any fill before it, so that the next call
      // reads it as the end-of-line code leading its own row.
      pos = before;
      ended = true;
      break;
    }
    first = false;
    if (mode == mPass) {
      const int64_t b1 = b1Of();
      const int64_t b2 = NextOf(ref, width, b1, cur(), 1);
      if (a0 < 0) a0 = 0;
      if (black) DrawBlack(row, width, a0, b2);
      // The colour stays as it is: the run goes on beyond b2, and a later mode says where it ends.
      a0 = b2;
    } else if (mode == mHorizontal) {
      // Read through a copy: if either run fails, pos stays just behind the mode code and the
      // search for a mode resumes there.
      int64_t at = pos;
      const int64_t r1 = DecodeFullRun(r, at, black);
      const int64_t r2 = r1 < 0 ? -1 : DecodeFullRun(r, at, !black);
      if (r1 < 0 || r2 < 0) continue;
      pos = at;
      // Runs are counted from column 0, not from the imagined pixel before it.
      if (a0 < 0) a0 = 0;
      const int64_t a1 = std::min<int64_t>(a0 + r1, width);
      const int64_t a2 = std::min<int64_t>(a1 + r2, width);
      if (black)
        DrawBlack(row, width, a0, a1);
      else
        DrawBlack(row, width, a1, a2);
      a0 = a2;
    } else if (mode >= 3 && mode <= 9) {
      const int64_t b1 = b1Of();
      if (a0 < 0) a0 = 0;
      // With b1 at 40, mode 5 gives 39 and mode 8 gives 42. The clamps below keep the position
      // from moving backwards or past the row.
      int64_t a1 = b1 + (mode - mVertical0);
      if (a1 < a0) a1 = a0;
      if (a1 > width) a1 = width;
      if (black) DrawBlack(row, width, a0, a1);
      a0 = a1;
      black = !black;
    } else if (mode == mExtension1 || mode == mExtension2) {
      // Uncompressed mode: its pixels are passed over, not drawn.
      if (a0 < 0) a0 = 0;
      while (pos < r.Limit() && a0 < width) {
        const uint32_t w = r.Window(pos);
        int h = 0;
        while (h < 11 && !(w >> (31 - h) & 1)) ++h;
        if (h == 11) break;
        // Now h is the group's length in bits, its closing one included. Up to 5 bits advance h
        // pixels and 6 bits advance 5; 7 to 11 bits advance h - 7 and leave this mode, after one
        // more bit that sets the colour.
        ++h;
        pos += h;
        if (h <= 5) {
          a0 += h;
        } else if (h == 6) {
          a0 += 5;
        } else {
          black = !(r.Window(pos) >> 31);
          ++pos;
          a0 += h - 7;
          break;
        }
      }
    }
  }
  // The end of the data acts as an end-of-line code.
  if (!ended && a0 < width && pos >= r.Limit() && black && a0 >= 0)
    DrawBlack(row, width, a0, width);
  // The next row is predicted from this one, including one that was cut short.
  std::memcpy(referenceRow, row, bytes);
  return pos;
}

// ---- Encoding

namespace {

// Collects codes after the pending bits of a strip; whole bytes go to the
// stream, the last partial byte stays pending.
class BitSink {
 public:
  // The state holds its pending bits left-aligned, the accumulator right-aligned: 3 pending bits
  // in 0xA0 become 101.
  BitSink(TCcittEncodeState& s, int fillOrder) : state_(s), reversed_(fillOrder == 2) {
    acc_ = s.pendingByte >> (8 - s.pendingBits);
    count_ = s.pendingBits;
  }
  // With 101 pending, the code 000111 makes 101000111: the byte 0xA3 goes out and a single 1
  // stays. Fewer than 8 bits remain after each call, which leaves the 64-bit accumulator ample
  // room for the next code.
  void Put(Code c) {
    acc_ = (acc_ << c.length) | c.bits;
    count_ += c.length;
    while (count_ >= 8) {
      count_ -= 8;
      Emit(static_cast<uint8_t>(acc_ >> count_));
    }
    acc_ &= (uint64_t(1) << count_) - 1;
  }
  void PadToByte() {
    if (count_ > 0) Put(Code{0, 8 - count_});
  }
  // Writes make-up codes while 64 or more pixels remain, then always a terminating code, even for
  // 0. A run of 3000 becomes 2560 (entry 103), 384 (entry 69) and 56.
  void Run(int64_t run, bool black) {
    while (run >= 64) {
      const int64_t m = run <= 2560 ? run / 64 * 64 : 2560;
      Put(TableCode(black, static_cast<int>(63 + m / 64)));
      run -= m;
    }
    Put(TableCode(black, static_cast<int>(run)));
  }
  // Has to be the last call on a sink: nothing is written on destruction, so without it the
  // collected bytes and the new pending bits are lost.
  void Flush(platform::TStream& stream, bool& failed) {
    if (!bytes_.empty()) WriteChecked(stream, failed, bytes_.data(), int64_t(bytes_.size()));
    bytes_.clear();
    state_.pendingBits = count_;
    state_.pendingByte = count_ ? static_cast<uint8_t>(acc_ << (8 - count_)) : 0;
  }

 private:
  // Reversal is applied as a byte is completed; the pending bits in the state stay most
  // significant first in either fill order.
  void Emit(uint8_t b) { bytes_.push_back(reversed_ ? kReversed[b] : b); }
  TCcittEncodeState& state_;
  bool reversed_;
  uint64_t acc_ = 0;
  int count_ = 0;
  std::vector<uint8_t> bytes_;
};

const Code kEol{1, 12};

// Encoder rows: 1 bits are black.
void Encode1D(BitSink& sink, const uint8_t* row, int width) {
  int64_t x = 0;
  bool black = false;
  while (x < width) {
    const int64_t end = NextOf(row, width, x, black ? 0 : 1, 0);
    sink.Run(end - x, black);
    x = end;
    black = !black;
  }
  if (width == 0) sink.Run(0, false);
}

// The mirror of the decoder's loop, with 0 as the white bit. With a white reference row, width 20
// and black at 5 to 9, a1 is 5 and b1 is 20: horizontal mode writes white 5 and black 5, then a
// vertical code with offset 0 ends the row.
void Encode2D(BitSink& sink, const uint8_t* row, const uint8_t* ref, int width) {
  int64_t a0 = -1;
  bool black = false;
  for (;;) {
    const int cur = black ? 1 : 0, opp = 1 - cur;
    const int64_t a1 = NextOf(row, width, a0 < 0 ? 0 : a0, opp, 0);
    const int64_t b1 = NextOf(ref, width, NextOf(ref, width, a0, cur, 0), opp, 0);
    const int64_t b2 = NextOf(ref, width, b1, cur, 0);
    // This test comes first: a reference run that ends before a1 has to be passed before b1 can
    // serve as the base for a vertical code.
    if (b2 < a1) {
      sink.Put(kModeCodes[mPass]);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      // With a1 at 12 and b1 at 10 the index is 8, the code for two pixels to the right.
      sink.Put(kModeCodes[mVertical0 + (a1 - b1)]);
      a0 = a1;
      black = !black;
    } else {
      const int64_t a2 = NextOf(row, width, a1, cur, 0);
      sink.Put(kModeCodes[mHorizontal]);
      sink.Run(a1 - (a0 < 0 ? 0 : a0), black);
      sink.Run(a2 - a1, !black);
      // Two runs were written, so the colour is the same as before.
      a0 = a2;
    }
    if (a0 >= width) break;
  }
}

}  // namespace

void EncodeCcittMHRow(const uint8_t* row, int width, platform::TStream& stream, int fillOrder,
                      bool& failed) {
  // A fresh state for each row, so no bits carry over; the padding before the flush leaves none to
  // lose when it goes away.
  TCcittEncodeState s;
  BitSink sink(s, fillOrder);
  Encode1D(sink, row, width);
  sink.PadToByte();
  sink.Flush(stream, failed);
}

// The row may begin and end inside a byte, with the spare bits waiting in State for the next call.
// Unlike the two-dimensional encoders, this one does not accept a null Row.
void EncodeCcittG3Row(const uint8_t* row, int width, platform::TStream& stream, int fillOrder,
                      TCcittEncodeState& state, bool& failed) {
  BitSink sink(state, fillOrder);
  // Readers find the rows of one-dimensional group 3 by their end-of-line
  // codes, so every row gets one.
  sink.Put(kEol);
  Encode1D(sink, row, width);
  sink.Flush(stream, failed);
}

void EncodeCcittG3TwoDRow(const uint8_t* row, int width, platform::TStream& stream, int fillOrder,
                          TCcittEncodeState& state, bool& failed) {
  BitSink sink(state, fillOrder);
  const int bytes = RowBytes(width);
  if (!row) {
    // A strip without rows gets no closing code. No padding is added here either; leftover bits
    // wait for FinishCcittStrip.
    if (state.started) sink.Put(kEol);
    state.referenceRow.clear();
    state.started = false;
  } else if (!state.started) {
    sink.Put(kEol);
    sink.Put(Code{1, 1});
    Encode1D(sink, row, width);
    state.referenceRow.assign(row, row + bytes);
    state.started = true;
  } else {
    sink.Put(kEol);
    sink.Put(Code{0, 1});
    Encode2D(sink, row, state.referenceRow.data(), width);
    // Replaced only after Encode2D has read the previous row from it.
    state.referenceRow.assign(row, row + bytes);
  }
  sink.Flush(stream, failed);
}

void EncodeCcittG4Row(const uint8_t* row, int width, platform::TStream& stream, int fillOrder,
                      TCcittEncodeState& state, bool& failed) {
  BitSink sink(state, fillOrder);
  const int bytes = RowBytes(width);
  if (!row) {
    sink.Put(kEol);
    sink.Put(kEol);
    sink.PadToByte();
    state.referenceRow.clear();
    state.started = false;
  } else {
    if (!state.started) {
      // Zero bits are white in encoder rows, whereas the decoder's white reference is all ones.
      state.referenceRow.assign(bytes, 0);
      state.started = true;
    }
    Encode2D(sink, row, state.referenceRow.data(), width);
    state.referenceRow.assign(row, row + bytes);
  }
  sink.Flush(stream, failed);
}

// Writes nothing when no bits are pending, as after the null Row of EncodeCcittG4Row. The reset
// lets the same state begin another strip.
void FinishCcittStrip(platform::TStream& stream, int fillOrder, TCcittEncodeState& state,
                      bool& failed) {
  BitSink sink(state, fillOrder);
  sink.PadToByte();
  sink.Flush(stream, failed);
  state.referenceRow.clear();
  state.started = false;
}

IE_STARTUP_UNIT(iessCcitt, CcittBuildCodeTrees, CcittFreeCodeTrees);

}  // namespace imaging

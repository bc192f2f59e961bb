/*
 * Checks the CCITT fax row coders against hand-written bit strings, against each other and against
 * random data. EncodeFax and DecodeFax run a whole strip through the row functions of one coding,
 * carrying the state from row to row: the encoder's in a TCcittEncodeState, the decoder's in a
 * position and a reference row. Encoder rows hold 1 for black and decoder rows 1 for white, so the
 * two are compared through SamePixels and not byte by byte. Rows must be handled in order, since
 * the two-dimensional codings describe each row by the one above it.
 */
#include "imaging/formats/tifccitt.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "imaging/core/ieutils_Bits.h"
#include "imaging/formats/tests/FormatsTestUtil.h"

using namespace imaging;
using fmttest::BytesOf;

namespace {

// The kinds differ in how a strip is walked: kMH rows are counted in whole bytes, the others in
// bits. kG32D and kG4 also need a reference row.
enum Kind { kMH, kG31D, kG32D, kG4 };

// Bits written as text ("0100 11") to bytes, zero-padded.
std::vector<uint8_t> FromBits(const std::string& text) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    // Each eighth bit opens a new byte and the first bit goes to the top, so "0100 11" becomes
    // 0x4C, with the last two bits left 0.
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

// Encoder rows (1 = black) of a picture of blobs and stripes.
std::vector<std::vector<uint8_t>> Picture(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>((width + 7) / 8));
  const int cx = static_cast<int>(rng() % std::max(1, width)), r = 3 + static_cast<int>(rng() % 40);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool blob = (x - cx) * (x - cx) + (y - height / 2) * (y - height / 2) < r * r;
      // Stripes repeat every 35 pixels and jump 5 pixels sideways every third row. That is more
      // than the 3 pixels a vertical code can reach, so the two-dimensional codings need their
      // other modes too.
      const bool stripe = (x / 5 + y / 3) % 7 == 0;
      const bool noise = rng() % 97 == 0;
      // Exclusive or turns pixels white again where two shapes overlap, which adds short runs.
      // Bits past the width are not touched and stay 0.
      if (blob ^ stripe ^ noise) rows[y][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return rows;
}

std::vector<uint8_t> EncodeFax(Kind kind, const std::vector<std::vector<uint8_t>>& rows, int width,
                               int fillOrder) {
  platform::TMemoryStream s;
  bool failed = false;
  TCcittEncodeState st;
  for (const auto& row : rows) {
    switch (kind) {
      case kMH:
        EncodeCcittMHRow(row.data(), width, s, fillOrder, failed);
        break;
      case kG31D:
        EncodeCcittG3Row(row.data(), width, s, fillOrder, st, failed);
        break;
      case kG32D:
        EncodeCcittG3TwoDRow(row.data(), width, s, fillOrder, st, failed);
        break;
      case kG4:
        EncodeCcittG4Row(row.data(), width, s, fillOrder, st, failed);
        break;
    }
  }
  // A null row tells the two-dimensional encoders that the strip is over. It must follow the last
  // real row; for kG4 it writes the end-of-block codes.
  if (kind == kG32D) EncodeCcittG3TwoDRow(nullptr, width, s, fillOrder, st, failed);
  if (kind == kG4) EncodeCcittG4Row(nullptr, width, s, fillOrder, st, failed);
  FinishCcittStrip(s, fillOrder, st, failed);
  EXPECT_FALSE(failed);
  return BytesOf(s);
}

// Decoded rows (1 = white) as the pixel decoding reads a strip.
std::vector<std::vector<uint8_t>> DecodeFax(Kind kind, const std::vector<uint8_t>& data, int width,
                                            int height, int fillOrder) {
  const int bytes = (width + 7) / 8;
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(bytes));
  // The row above the first one counts as all white, which is 0xFF in decoder rows. The loop never
  // copies a decoded row into ref, so the decoder itself has to leave it there for the next call.
  std::vector<uint8_t> ref(bytes, 0xFF);
  int64_t pos = 0, consumed = 0;
  for (auto& row : rows) {
    const int64_t n = static_cast<int64_t>(data.size());
    switch (kind) {
      case kMH:
        // The return value is the number of bytes used, so it is added up. Both limits matter for
        // damaged data: with 5 bytes and 7 consumed, the decoder gets the end of the data and a
        // length of 0.
        consumed += DecodeCcittMHRow(row.data(), data.data() + std::min(consumed, n),
                                     std::max<int64_t>(0, n - consumed), fillOrder, width);
        break;
      case kG31D:
        // Here the whole strip is passed each time, and the returned bit position is where the
        // next row starts.
        pos = DecodeCcitt1DRow(row.data(), data.data(), n, fillOrder, pos, width);
        break;
      case kG32D:
        pos = DecodeCcitt2DRow(row.data(), data.data(), n, true, fillOrder, pos, ref.data(), width);
        break;
      case kG4:
        pos =
            DecodeCcitt2DRow(row.data(), data.data(), n, false, fillOrder, pos, ref.data(), width);
        break;
    }
  }
  return rows;
}

bool SamePixels(const std::vector<uint8_t>& black, const std::vector<uint8_t>& white, int width) {
  for (int x = 0; x < width; ++x) {
    const bool b = black[x / 8] & (0x80 >> (x % 8));
    const bool w = white[x / 8] & (0x80 >> (x % 8));
    // Equal bits mean different colours, as the two sides use opposite values. Padding bits beyond
    // the width are not compared.
    if (b == w) return false;
  }
  return true;
}

}  // namespace

TEST(Ccitt, CodeTreesAreBuiltAndFreedByTheStartUpSteps) {
  CcittFreeCodeTrees();
  CcittBuildCodeTrees();
  // Building a second time must do no harm to the trees already there.
  CcittBuildCodeTrees();
  std::vector<uint8_t> row(1);
  const auto data = FromBits("0111 11");  // white 2, black 2, white to the end
  DecodeCcitt1DRow(row.data(), data.data(), 1, 1, 0, 8);
  EXPECT_EQ(row[0], 0xCF);
  CcittFreeCodeTrees();
  // A decoder without trees builds them.
  DecodeCcitt1DRow(row.data(), data.data(), 1, 1, 0, 8);
  EXPECT_EQ(row[0], 0xCF);
}

TEST(Ccitt, LongRunsTakeMakeUpCodes) {
  // 1728 white: the make-up code of 1728 and the terminating code of 0.
  std::vector<uint8_t> white1728(1728 / 8, 0);
  platform::TMemoryStream s;
  bool failed = false;
  EncodeCcittMHRow(white1728.data(), 1728, s, 1, failed);
  EXPECT_EQ(BytesOf(s), FromBits("010011011 00110101"));
  std::vector<uint8_t> row(1728 / 8);
  auto code = BytesOf(s);
  // The codes take 9 and 8 bits, 17 in all, and the row is padded to whole bytes: 3.
  EXPECT_EQ(DecodeCcittMHRow(row.data(), code.data(), int64_t(code.size()), 1, 1728), 3);
  EXPECT_EQ(row, std::vector<uint8_t>(1728 / 8, 0xFF));

  // 3000 white: 2560 + 384 + 56.
  std::vector<uint8_t> white3000(375, 0);
  platform::TMemoryStream t;
  EncodeCcittMHRow(white3000.data(), 3000, t, 1, failed);
  EXPECT_EQ(BytesOf(t), FromBits("000000011111 00110111 01011001"));
}

TEST(Ccitt, EndOfLineCodes) {
  std::vector<uint8_t> row(2);
  // An end-of-line code first is passed over: white 4, black 2, white 10.
  auto lead = FromBits("000000000001 1011 11 00111");
  DecodeCcitt1DRow(row.data(), lead.data(), int64_t(lead.size()), 1, 0, 16);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xF3, 0xFF}));
  // After two codes it ends the row; the colour is black there, so the rest is black.
  auto mid = FromBits("1011 000000000001");
  const int64_t end = DecodeCcitt1DRow(row.data(), mid.data(), int64_t(mid.size()), 1, 0, 16);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xF0, 0x00}));
  // Bits 0 to 3 hold the white run and bits 4 to 15 the end-of-line code, so the next row would
  // start right behind it.
  EXPECT_EQ(end, 16);
  // The end of the data acts the same.
  auto cut = FromBits("1011");
  DecodeCcitt1DRow(row.data(), cut.data(), 1, 1, 0, 16);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xF0, 0x00}));
  // A two-dimensional row ends with the data.
  std::vector<uint8_t> ref(2, 0xFF), row2(2);
  auto h = FromBits("001 1011 0011");  // horizontal: white 4, black 5
  DecodeCcitt2DRow(row2.data(), h.data(), 2, false, 1, 0, ref.data(), 16);
  // The codes fill 11 of the 16 bits and the zeros after them form no code. White follows the
  // black run, so pixels 9 to 15 come out white.
  EXPECT_EQ(row2, (std::vector<uint8_t>{0xF0, 0x7F}));
}

TEST(Ccitt, GroupFourStripEndsWithTheEndOfBlockCodes) {
  std::vector<uint8_t> white(2, 0);
  platform::TMemoryStream s;
  bool failed = false;
  TCcittEncodeState st;
  EncodeCcittG4Row(white.data(), 16, s, 1, st, failed);  // V0 against the white row
  EncodeCcittG4Row(nullptr, 16, s, 1, st, failed);
  // One bit for the row and two codes of 12 bits make 25, so seven zeros fill the fourth byte.
  EXPECT_EQ(BytesOf(s), FromBits("1 000000000001 000000000001 0000000"));
  EXPECT_TRUE(st.referenceRow.empty());
}

TEST(Ccitt, EveryCodingRoundTripsInBothFillOrders) {
  // The widths lie around byte borders and around 64, where make-up codes begin; 3000 exceeds
  // 2560, the longest run a single make-up code covers.
  const int widths[] = {1, 7, 8, 15, 16, 63, 64, 65, 1728, 3000};
  for (Kind kind : {kMH, kG31D, kG32D, kG4})
    for (int width : widths) {
      const int height = width > 1000 ? 12 : 40;
      auto rows = Picture(width, height, static_cast<unsigned>(width + kind));
      auto code = EncodeFax(kind, rows, width, 1);
      auto reversed = EncodeFax(kind, rows, width, 2);
      ASSERT_EQ(code.size(), reversed.size());
      for (size_t i = 0; i < code.size(); ++i) {
        uint8_t b = code[i];
        // Fill order 2 is the same code with the bits of each byte mirrored, 0x4C becoming 0x32.
        // The reversal works in place, hence the copy.
        ReverseByteBits(b);
        ASSERT_EQ(b, reversed[i]);
      }
      for (int fillOrder : {1, 2}) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << kind << " width " << width << " fill order " << fillOrder);
        auto back = DecodeFax(kind, fillOrder == 1 ? code : reversed, width, height, fillOrder);
        for (int y = 0; y < height; ++y) ASSERT_TRUE(SamePixels(rows[y], back[y], width)) << y;
      }
    }
}

TEST(Ccitt, GarbageEndsEveryRowWithinTheData) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    // At most 64 bytes for 30 rows, so the data often runs out early and later rows start at its
    // end. No pixels are checked: the decoders only have to return without leaving their buffers.
    // The fixed seed makes a failure repeatable.
    std::vector<uint8_t> data(1 + rng() % 64);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const int width = 1 + static_cast<int>(rng() % 300);
    for (Kind kind : {kMH, kG31D, kG32D, kG4}) DecodeFax(kind, data, width, 30, 1 + round % 2);
  }
}

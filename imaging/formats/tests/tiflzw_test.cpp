#include "imaging/formats/tiflzw.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "imaging/core/ieutils_Bits.h"

using namespace imaging;

namespace {

// Codes of the given widths packed most significant bit first.
std::vector<uint8_t> Pack(const std::vector<std::pair<int, int>>& codes) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int n = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | code;
    n += width;
    while (n >= 8) {
      n -= 8;
      out.push_back(static_cast<uint8_t>(acc >> n));
    }
  }
  if (n) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  return out;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int rowLength) {
  platform::TMemoryStream s;
  void* state = nullptr;
  bool failed = false;
  for (size_t at = 0; at < data.size(); at += rowLength)
    TiffLzwCompress(data.data() + at,
                    static_cast<int>(std::min<size_t>(rowLength, data.size() - at)), s, state,
                    failed);
  TiffLzwCompress(nullptr, 0, s, state, failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(state, nullptr);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// Decodes Rows rows; a null row ends with an empty result.
std::vector<uint8_t> Decompress(const std::vector<uint8_t>& code, int rowLength, int rows,
                                int fillOrder = 1) {
  std::vector<uint8_t> out;
  void* state = nullptr;
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = TiffLzwDecompress(code.data(), static_cast<int64_t>(code.size()), rowLength,
                                     state, fillOrder);
    if (!row) {
      out.clear();
      break;
    }
    out.insert(out.end(), row, row + rowLength);
  }
  TiffLzwDecompress(nullptr, 0, 0, state, fillOrder);
  EXPECT_EQ(state, nullptr);
  return out;
}

}  // namespace

TEST(TiffLzw, CodeAboutToBeDefinedAndFirstCodeAfterClear) {
  // 256, 65, 258: the third code is the one the second defines.
  auto code = Pack({{256, 9}, {65, 9}, {258, 9}, {257, 9}});
  EXPECT_EQ(Decompress(code, 3, 1), (std::vector<uint8_t>{65, 65, 65}));
  // A string code right after a clear is no LZW data.
  EXPECT_TRUE(Decompress(Pack({{256, 9}, {300, 9}}), 4, 1).empty());
  // An end code in the middle of a row leaves the rest as it was (zero).
  EXPECT_EQ(Decompress(Pack({{256, 9}, {7, 9}, {257, 9}}), 3, 1), (std::vector<uint8_t>{7, 0, 0}));
}

TEST(TiffLzw, RoundTripsRowsOfEveryKind) {
  std::mt19937 rng(5);
  struct Case {
    const char* name;
    int size, rowLength;
    int alphabet;  // distinct byte values; 1 makes long runs
  } cases[] = {{"one byte", 1, 1, 256},      {"single row", 1000, 1000, 256},
               {"random", 150000, 777, 256}, {"few values", 200000, 3001, 3},
               {"one value", 100000, 64, 1}, {"odd rows", 9999, 13, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data(c.size);
    for (auto& b : data) b = static_cast<uint8_t>(rng() % c.alphabet);
    auto code = Compress(data, c.rowLength);
    const int rows = (c.size + c.rowLength - 1) / c.rowLength;
    auto back = Decompress(code, c.rowLength, rows);
    back.resize(data.size());
    EXPECT_EQ(back, data);
    // A run of one value shrinks to a fiftieth at least.
    EXPECT_TRUE(c.alphabet > 1 || code.size() < data.size() / 50);
  }
}

TEST(TiffLzw, FillOrderTwoReadsEveryByteReversed) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 % 251);
  auto code = Compress(data, 500);
  for (uint8_t& b : code) ReverseByteBits(b);
  EXPECT_EQ(Decompress(code, 500, 10, 2), data);
}

TEST(TiffLzw, CutDataIsNeverReadPast) {
  std::vector<uint8_t> data(4000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * i);
  auto code = Compress(data, 400);
  for (size_t keep : {size_t(0), size_t(1), size_t(2), code.size() / 3, code.size() / 2}) {
    // An exact-size copy, so a read past it is caught by the address sanitizer.
    std::vector<uint8_t> cut(code.begin(), code.begin() + keep);
    // Every row but the ones the cut data still hold fails.
    EXPECT_TRUE(Decompress(cut, 400, 10).empty());
    const int whole = static_cast<int>(keep * 2 / 3 / 400);
    EXPECT_EQ(Decompress(cut, 400, whole),
              std::vector<uint8_t>(data.begin(), data.begin() + whole * 400));
  }
}

namespace {

// The codes the first LZW writers made: a clear, the strings' codes packed
// from the least significant bit on, a code wider one code later than
// today's writers widen it, a clear when the table is full, and the end code.
std::vector<uint8_t> CompressOldStyle(const std::vector<uint8_t>& data) {
  std::vector<int> codes = {256};
  std::map<std::vector<uint8_t>, int> table;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < 256; ++i) table[{static_cast<uint8_t>(i)}] = i;
  };
  reset();
  int next = 258;
  std::vector<uint8_t> w;
  for (uint8_t c : data) {
    std::vector<uint8_t> wc = w;
    wc.push_back(c);
    if (table.count(wc)) {
      w = wc;
      continue;
    }
    codes.push_back(table[w]);
    if (next < 4093) {
      table[wc] = next++;
    } else {
      codes.push_back(256);
      reset();
      next = 258;
    }
    w = {c};
  }
  codes.push_back(table[w]);
  codes.push_back(257);
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int n = 0, width = 9, count = 0;
  for (int code : codes) {
    acc |= uint64_t(code) << n;
    n += width;
    while (n >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      n -= 8;
    }
    if (code == 256) {
      width = 9;
      count = 0;
      continue;
    }
    // The reader's table holds 258 + count - 1 strings after this code.
    if (257 + ++count > (1 << width) - 1 && width < 12) ++width;
  }
  if (n) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

}  // namespace

// Strips of the old bit order (libtiff reads them with a warning to convert
// the file) decode to their rows, through every code width and a clear.
TEST(TiffLzw, OldStyleCodesDecodeToTheirRows) {
  std::vector<uint8_t> data(30000);
  std::mt19937 random(7);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i % 97 < 60 ? (i / 300) * 3 : random() % 16);
  const auto code = CompressOldStyle(data);
  ASSERT_EQ(code[0], 0);
  ASSERT_EQ(code[1] & 1, 1);
  EXPECT_EQ(Decompress(code, 600, 50), data);
  // Today's codes of the same rows still read as before.
  EXPECT_EQ(Decompress(Compress(data, 600), 600, 50), data);
}

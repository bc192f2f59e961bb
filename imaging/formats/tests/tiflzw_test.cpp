#include "imaging/formats/tiflzw.h"

#include <gtest/gtest.h>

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

/*
 * Checks the LZH decoder against short streams worked out by hand and against data packed by
 * LZHEncode. Every test goes through Decode, which unpacks a byte vector towards a wanted text
 * size and returns the output, the bytes read and whether the input ran out. The decoder carries
 * on with zero bits after the end of its input, so a cut stream shows in pastEnd and not as a
 * failure.
 */
#include "skinning/LZH.h"

#include <gtest/gtest.h>

#include <random>

#include "skinning/tools/SkinPack.h"

using skinning::TLZH;
using skinning::pack::Bytes;
using skinning::pack::LZHEncode;

namespace {

struct Decoded {
  Bytes out;
  int64_t bytesRead = 0;
  bool pastEnd = false;
};

Decoded Decode(const Bytes& in, int32_t textSize) {
  platform::TMemoryStream input, output;
  // An empty vector may hand out a null pointer, so nothing is written for it. The write moves the
  // position on, hence the return to 0 before decoding.
  if (!in.empty()) input.WriteBuffer(in.data(), static_cast<int64_t>(in.size()));
  input.SetPosition(0);
  TLZH lzh(&input, &output);
  lzh.LZHUnpack(
      textSize, [&](const uint8_t* b, uint16_t n, uint16_t& a) { lzh.WriteOutput(b, n, a); },
      [&](uint8_t* b, uint16_t n, uint16_t& a) { lzh.ReadInput(b, n, a); });
  Decoded d;
  d.out.assign(output.Memory(), output.Memory() + output.Size());
  d.bytesRead = lzh.BytesRead();
  d.pastEnd = lzh.ReadPastEnd();
  return d;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Random(size_t n, unsigned seed, int range = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // The generator gives the same numbers for a seed on each run. A small range makes repeats
  // likelier: 4 leaves the bytes 0 to 3.
  for (auto& v : b) v = static_cast<uint8_t>(rng() % range);
  return b;
}

}  // namespace

// Streams written bit by bit from the starting tree: 'A' is 111001101,
// '@' its sibling 111001100, the length-3 match code is 10001100, and a
// distance of 0 is the prefix 000 and six zero bits.
TEST(LZHDecoder, HandMadeStreams) {
  struct Case {
    const char* name;
    Bytes in;
    int32_t textSize;
    std::string want;
    bool pastEnd;
  };
  // The first row expects pastEnd to stay false although a 9-bit code makes the decoder ask for a
  // third byte, so the flag must mean that missing bits were used, not that a refill found
  // nothing.
  const Case cases[] = {
      {"literal", {0xE6, 0x80}, 1, "A", false},
      {"literal cut after its first byte reads zeros", {0xE6}, 1, "@", true},
      {"first match copies the spaces before the text", {0x8C, 0x00, 0x00}, 3, "   ", false},
      {"last match is copied whole", {0x8C, 0x00, 0x00}, 1, "   ", false},
      {"empty input decodes the all-zero path", {}, 1, "t", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.in, c.textSize);
    EXPECT_EQ(d.out, Text(c.want));
    EXPECT_EQ(d.pastEnd, c.pastEnd);
  }
}

// The buffer is refilled while it holds 8 bits or fewer, so a 9-bit code
// makes the decoder take a third byte before its last bit.
TEST(LZHDecoder, RefillsWhileEightBitsOrFewer) {
  // Two bytes fill the buffer to 16 bits; eight bits into the code 8 are left, which calls in the
  // third byte. The fourth shows that reading stops there.
  Decoded d = Decode({0xE6, 0x80, 0xFF, 0xFF}, 1);
  EXPECT_EQ(d.out, Text("A"));
  EXPECT_EQ(d.bytesRead, 3);
}

TEST(LZHDecoder, NothingToProduceReadsNothing) {
  for (int32_t size : {0, -5}) {
    Decoded d = Decode({0xE6, 0x80}, size);
    EXPECT_TRUE(d.out.empty());
    EXPECT_EQ(d.bytesRead, 0);
  }
}

TEST(LZHRoundTrip, DecodesWhatTheEncoderWrote) {
  std::string prose;
  for (int i = 0; i < 400; ++i)
    prose += "[Buttons]\r\nLeftWidth=" + std::to_string(i % 17) + "\r\n";
  Bytes farRepeats = Random(3000, 7);
  {  // blocks copied from every distance up to the ring size
    std::mt19937 rng(11);
    while (farRepeats.size() < 60000) {
      size_t back = 1 + rng() % 4096, len = 3 + rng() % 58;
      // The start is fixed before the vector grows, so a block longer than its distance repeats
      // bytes it has just appended. While back exceeds the size, copying starts at 0.
      size_t from = farRepeats.size() - std::min(back, farRepeats.size());
      for (size_t k = 0; k < len; ++k) farRepeats.push_back(farRepeats[from + k]);
      farRepeats.push_back(static_cast<uint8_t>(rng()));
    }
  }
  struct Case {
    const char* name;
    Bytes data;
    bool matches;
  };
  const Case cases[] = {
      {"one byte", Text("x"), true},
      {"literals only", Random(5000, 1), false},
      {"overlapping matches", Text(std::string(5000, 'a') + std::string(3000, ' ')), true},
      {"period two", Text([] {
         std::string s;
         for (int i = 0; i < 2000; ++i) s += "ab";
         return s;
       }()),
       true},
      {"ini text", Text(prose), true},
      {"matches at every distance", farRepeats, true},
      // More than 0x8000 symbols: the tree is rebuilt, twice here.
      {"tree rebuilt", Random(70000, 3, 40), false},
      {"large compressible", Random(250000, 5, 4), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skinning::pack::EncodeOptions options;
    options.matches = c.matches;
    Bytes packed = LZHEncode(c.data, options);
    Decoded d = Decode(packed, static_cast<int32_t>(c.data.size()));
    EXPECT_EQ(d.out, c.data);
    EXPECT_FALSE(d.pastEnd);
    EXPECT_EQ(d.bytesRead, static_cast<int64_t>(packed.size()));
    // A single byte cannot shrink to half, so short inputs are left out.
    if (c.matches && c.data.size() > 1000) {
      EXPECT_LT(packed.size(), c.data.size() / 2);
    }
  }
}

TEST(LZHRoundTrip, CutStreamIsNoticed) {
  Bytes data = Random(20000, 9, 16);
  Bytes packed = LZHEncode(data);
  for (size_t cut : {size_t{1}, size_t{2}, packed.size() / 2}) {
    SCOPED_TRACE(cut);
    Bytes shorter(packed.begin(), packed.end() - static_cast<long>(cut));
    Decoded d = Decode(shorter, static_cast<int32_t>(data.size()));
    EXPECT_TRUE(d.pastEnd);
    // The output may be longer than asked for, since a last match is copied whole.
    EXPECT_GE(d.out.size(), data.size());
  }
}

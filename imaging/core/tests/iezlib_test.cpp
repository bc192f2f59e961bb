/*
 * Packs generated bytes with the zlib wrappers and inflates them again by three routes: a forward
 * stream over another stream, a one-call inflate into a vector under an upper bound, and a stream
 * that inflates only as far as its reader asks. SampleData makes the input and Compress packs it,
 * leaving the position at the end of the packed bytes. Tests that inflate from that stream
 * therefore set it back to 0 first, while those that pass its memory and size need not. Cut,
 * damaged or outsized data is expected to raise, or to give a short read, rather than pass as
 * whole. No state passes from one test to another.
 */
#include "imaging/core/iezlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace imaging;
using platform::TMemoryStream;

namespace {

// Draws a byte and then a run length of 1 to 9 until n bytes are filled; the last run is cut at n.
// The generator's sequence is fixed by its seed, so a test gets the same bytes on each run, and n
// = 0 gives an empty vector.
std::vector<uint8_t> SampleData(size_t n, unsigned seed = 7) {
  // Compressible but not trivial: runs of random lengths of random bytes.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n;) {
    uint8_t b = static_cast<uint8_t>(rng());
    size_t run = 1 + rng() % 9;
    for (size_t k = 0; k < run && i < n; ++k) v[i++] = b;
  }
  return v;
}

// The inner block destroys the compressor before dest is returned, since the compressor writes
// into dest until its end.
TMemoryStream Compress(const std::vector<uint8_t>& data, uint8_t level = zcDefault) {
  TMemoryStream dest;
  {
    TZCompressionStream z(dest, level);
    z.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    z.Finish();
  }
  return dest;
}

}  // namespace

TEST(ZStream, RoundTripEveryLevel) {
  auto data = SampleData(200000);
  for (uint8_t level : {zcNone, zcFastest, zcDefault, zcMax}) {
    SCOPED_TRACE(int(level));
    TMemoryStream packed = Compress(data, level);
    packed.SetPosition(0);
    TZDecompressionStream z(packed);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(z.Read(back.data(), static_cast<int64_t>(back.size())),
              static_cast<int64_t>(back.size()));
    EXPECT_EQ(back, data);
    // At the end of the data a read gives 0 bytes and does not raise.
    uint8_t extra;
    EXPECT_EQ(z.Read(&extra, 1), 0);
  }
}

// Nothing is written and Finish is not called, so the destructor alone must complete the stream.
// The 8 bytes are the 2-byte zlib header, a 2-byte empty deflate block and the 4-byte Adler-32
// check value.
TEST(ZStream, EmptyStreamIsValidAndSmall) {
  TMemoryStream dest;
  { TZCompressionStream z(dest); }
  EXPECT_EQ(dest.Size(), 8);
  dest.SetPosition(0);
  TZDecompressionStream z(dest);
  uint8_t b;
  EXPECT_EQ(z.Read(&b, 1), 0);
}

TEST(ZStream, CompressionPositionCountsInput) {
  TMemoryStream dest;
  TZCompressionStream z(dest);
  auto data = SampleData(1000);
  z.WriteBuffer(data.data(), 1000);
  EXPECT_EQ(z.Position(), 1000);
  EXPECT_EQ(z.Size(), 1000);
  EXPECT_THROW(z.Read(data.data(), 1), EZCompressionError);
}

TEST(ZStream, ByteReadsMatchBulkAndLeaveSourceAfterData) {
  auto data = SampleData(70000, 3);
  TMemoryStream packed = Compress(data);
  const int64_t packedSize = packed.Size();
  // The array counts its terminating zero, so 8 bytes follow the packed data and rest can be
  // compared as a string.
  const char trailer[] = "TRAILER";
  packed.SetPosition(packedSize);
  packed.WriteBuffer(trailer, sizeof trailer);
  packed.SetPosition(0);

  TZDecompressionStream z(packed);
  std::vector<uint8_t> back;
  uint8_t b;
  while (z.Read(&b, 1) == 1) back.push_back(b);
  EXPECT_EQ(back, data);
  // The decompressor may take in source bytes beyond its own data, so at the end it has to leave
  // the source just behind that data for whoever reads next.
  EXPECT_EQ(packed.Position(), packedSize);
  char rest[sizeof trailer];
  packed.ReadBuffer(rest, sizeof rest);
  EXPECT_STREQ(rest, trailer);
}

TEST(ZStream, SeekForwardDiscardsAndBackwardRaises) {
  auto data = SampleData(50000, 5);
  TMemoryStream packed = Compress(data);
  packed.SetPosition(0);
  TZDecompressionStream z(packed);
  EXPECT_EQ(z.Seek(20000, platform::soCurrent), 20000);
  uint8_t b;
  ASSERT_EQ(z.Read(&b, 1), 1);
  EXPECT_EQ(b, data[20000]);
  // The position is now 20001: 20000 skipped and one byte read. An absolute seek must go strictly
  // forward, so even the current position raises; offset 0 is the exception and restarts the
  // inflating, as the seek further down shows. The refused seeks leave the stream usable.
  EXPECT_THROW(z.Seek(20001, platform::soBeginning), EZDecompressionError);
  EXPECT_THROW(z.Seek(-1, platform::soCurrent), EZDecompressionError);
  EXPECT_EQ(z.Seek(30000, platform::soBeginning), 30000);
  EXPECT_EQ(z.Seek(0, platform::soBeginning), 0);
  ASSERT_EQ(z.Read(&b, 1), 1);
  EXPECT_EQ(b, data[0]);
  // The length is not known beforehand; it comes from inflating to the end.
  EXPECT_EQ(z.Seek(0, platform::soEnd), 50000);
  EXPECT_THROW(z.Write(&b, 1), EZDecompressionError);
}

TEST(ZStream, CorruptDataRaisesDecompressionError) {
  auto data = SampleData(10000);
  TMemoryStream packed = Compress(data);
  packed.Memory()[packed.Size() / 2] ^= 0xFF;
  packed.Memory()[packed.Size() / 2 + 1] ^= 0x5A;
  packed.SetPosition(0);
  TZDecompressionStream z(packed);
  std::vector<uint8_t> back(data.size());
  EXPECT_THROW(z.Read(back.data(), static_cast<int64_t>(back.size())), EZDecompressionError);

  // The first two bytes fail zlib's header check: 1 * 256 + 2 = 258 is not a multiple of 31.
  const uint8_t notZlib[] = {1, 2, 3, 4, 5, 6, 7, 8};
  platform::TReadOnlyMemoryStream bad(notZlib, sizeof notZlib);
  TZDecompressionStream z2(bad);
  EXPECT_THROW(z2.Read(back.data(), 10), EZDecompressionError);
}

TEST(ZStream, ChecksPassCodesOrRaiseWithMessage) {
  // Only negative codes are errors. The 1 is zlib's code for the end of a stream and must come
  // back to the caller unchanged.
  EXPECT_EQ(ZDecompressCheck(1), 1);
  EXPECT_EQ(ZCompressCheck(0), 0);
  try {
    ZCompressCheck(-3);
    FAIL();
  } catch (const EZCompressionError& e) {
    EXPECT_STREQ(e.what(), "data error");
  }
  EXPECT_THROW(ZDecompressCheck(-5), EZDecompressionError);
  TMemoryStream dest;
  // The constructor takes this library's own level codes, so 9 raises although zlib itself has a
  // level 9.
  EXPECT_THROW(TZCompressionStream(dest, 9), EZCompressionError);
}

TEST(ZDecompressBuffer, GrowsFromEstimateToExactSize) {
  std::vector<uint8_t> data(100000, 0x42);
  TMemoryStream packed = Compress(data, zcMax);
  // At 512 bytes or fewer the data inflates by more than 195 to 1, so with an estimate of 0 the
  // output buffer has to grow well past the packed size.
  ASSERT_LE(packed.Size(), 512);
  std::vector<uint8_t> out;
  ZDecompressBuffer(packed.Memory(), packed.Size(), out, 0, 100000);
  EXPECT_EQ(out, data);
  // The capacity must match too: growing may leave no slack behind.
  EXPECT_EQ(out.capacity(), 100000u);
}

TEST(ZDecompressBuffer, OutputBeyondBoundRaises) {
  std::vector<uint8_t> data(100000, 0x42);
  TMemoryStream packed = Compress(data);
  std::vector<uint8_t> out;
  // One byte short of the real size is enough to raise, and the output is then empty rather than
  // partly filled.
  EXPECT_THROW(ZDecompressBuffer(packed.Memory(), packed.Size(), out, 0, 99999),
               EZDecompressionError);
  EXPECT_TRUE(out.empty());
  // An estimate above the bound does not lift the bound.
  EXPECT_THROW(ZDecompressBuffer(packed.Memory(), packed.Size(), out, 200000, 1000),
               EZDecompressionError);
}

TEST(ZDecompressBuffer, TruncatedAndCorruptInputRaise) {
  auto data = SampleData(30000);
  TMemoryStream packed = Compress(data);
  std::vector<uint8_t> out;
  try {
    // Ten bytes less takes away the 4-byte check value and the last 6 bytes of deflate data. This
    // case has to run before the damage below, as both use the same packed bytes.
    ZDecompressBuffer(packed.Memory(), packed.Size() - 10, out, 0, 1 << 20);
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_STREQ(e.what(), "buffer error");
  }
  // Byte 2 is the first after the zlib header, so the flip hits the header bits of the first
  // deflate block.
  packed.Memory()[2] ^= 0xFF;
  EXPECT_THROW(ZDecompressBuffer(packed.Memory(), packed.Size(), out, 0, 1 << 20),
               EZDecompressionError);
}

// Inflating as far as the reader asks: Has proves bytes are there before a
// reader makes room for them, holding no more than what really follows.
TEST(ZMemoryDecompressionStream, HasReadAndEndsWithin) {
  const auto data = SampleData(300000);
  TMemoryStream packed = Compress(data);
  TZMemoryDecompressionStream z(packed.Memory(), packed.Size());
  // The total is unknown until everything is inflated, so Size raises while MostRemaining gives an
  // upper limit.
  EXPECT_THROW(z.Size(), EZDecompressionError);
  EXPECT_GE(z.MostRemaining(), static_cast<int64_t>(data.size()));
  ASSERT_TRUE(z.Has(10));
  EXPECT_LT(z.HeldSize(), 200000);  // a first step, not the whole block
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(z.Read(back.data(), 1000), 1000);
  EXPECT_EQ(z.Seek(5000, platform::soCurrent), 6000);
  EXPECT_THROW(z.Seek(10, platform::soBeginning), EZDecompressionError);
  // At position 6000 exactly 294,000 bytes are left. Asking for one more gives false and has
  // reached the end, so MostRemaining is then exact and equals what is held.
  ASSERT_TRUE(z.Has(static_cast<int64_t>(data.size()) - 6000));
  EXPECT_FALSE(z.Has(static_cast<int64_t>(data.size()) - 5999));
  EXPECT_EQ(z.MostRemaining(), z.HeldSize());
  EXPECT_FALSE(z.EndsWithin(100));
  z.ReadBuffer(back.data() + 6000, static_cast<int64_t>(data.size()) - 6000);
  EXPECT_TRUE(std::equal(back.begin() + 6000, back.end(), data.begin() + 6000));
  EXPECT_EQ(z.Position(), static_cast<int64_t>(data.size()));
  EXPECT_TRUE(z.EndsWithin(0));
  uint8_t b;
  EXPECT_EQ(z.Read(&b, 1), 0);
}

TEST(ZMemoryDecompressionStream, CutOrDamagedDataIsToldApart) {
  const auto data = SampleData(30000);
  TMemoryStream packed = Compress(data);
  {
    // Cut in its check value: every byte is there, the end is not.
    TZMemoryDecompressionStream z(packed.Memory(), packed.Size() - 2);
    std::vector<uint8_t> back(data.size());
    z.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_THROW(z.EndsWithin(0), EZDecompressionError);
  }
  {
    TZMemoryDecompressionStream z(packed.Memory(), packed.Size() / 2);
    std::vector<uint8_t> back(data.size());
    // Data cut in the middle gives a short count here, not an exception.
    EXPECT_LT(z.Read(back.data(), static_cast<int64_t>(back.size())),
              static_cast<int64_t>(back.size()));
  }
  // The last byte belongs to the check value. The limit below equals the whole data, so EndsWithin
  // must inflate to the end, where the mismatch raises.
  packed.Memory()[packed.Size() - 1] ^= 0xFF;
  TZMemoryDecompressionStream z(packed.Memory(), packed.Size());
  EXPECT_THROW(z.EndsWithin(static_cast<int64_t>(data.size())), EZDecompressionError);
}

// A bound of the packed bytes read: 16 MB of zeros behind 20 KB of sample
// data, packed as tightly as deflate can, outrun 128 bytes for each packed
// byte as soon as the zeros begin, and are refused there, a step past the
// bound at most; the sample data alone, which packs far less tightly, reads
// whole under it. The steps of the same block tell a writer where it would
// outrun the bound.
TEST(ZMemoryDecompressionStream, ABoundOfThePackedBytesReadRefusesDataThatOutrunsIt) {
  const auto sample = SampleData(20000);
  auto data = sample;
  data.resize(data.size() + (16 << 20), 0);
  TMemoryStream tight = Compress(data, zcMax), loose = Compress(sample, zcMax);
  // The floor of 65,536 counts up to 512 packed bytes (512 * 128); beyond that the ratio decides.
  // The 20,000 bytes of head lie under the floor and are never refused.
  const auto most = [](int64_t packedRead) { return std::max<int64_t>(65536, packedRead * 128); };
  {
    TZMemoryDecompressionStream z(tight.Memory(), tight.Size());
    z.SetInflateBound(most);
    std::vector<uint8_t> head(sample.size());
    z.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
    EXPECT_EQ(head, sample);
    // Exactly 16 MB of zeros are left, so the request could be met in full and only the bound can
    // stop it.
    EXPECT_THROW(z.Has(16 << 20), EZInflateBoundError);
    EXPECT_LE(z.Inflated(), most(z.PackedRead()) + 4096);
    EXPECT_LT(z.Inflated(), static_cast<int64_t>(data.size()) / 8);
  }
  {
    TZMemoryDecompressionStream z(loose.Memory(), loose.Size());
    z.SetInflateBound(most);
    std::vector<uint8_t> back(sample.size());
    z.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_TRUE(z.EndsWithin(0));
    EXPECT_EQ(back, sample);
  }
  // Judges each step by the packed bytes read before it: a step from 1024 may bring the total to
  // 131,072. Returning false ends the walk, and inflated then holds the total of the refused step.
  const auto within = [&](TMemoryStream& packed, int64_t& inflated) {
    int64_t lastBefore = -1;
    inflated = 0;
    return ZInflateSteps(packed.Memory(), packed.Size(), 1024, [&](int64_t before, int64_t after) {
      EXPECT_GT(before, lastBefore);
      EXPECT_GE(after, inflated);
      lastBefore = before;
      inflated = after;
      return after <= most(before);
    });
  };
  int64_t inflated = 0;
  EXPECT_TRUE(within(loose, inflated));
  EXPECT_EQ(inflated, static_cast<int64_t>(sample.size()));
  EXPECT_FALSE(within(tight, inflated));
  EXPECT_LT(inflated, static_cast<int64_t>(data.size()));
}

// Packed bytes read from a stream a piece at a time inflate as those in
// memory do, across the pieces, and the stream is read no further than a
// piece past what inflating took: a block refused by its bound leaves the
// rest unread.
TEST(ZMemoryDecompressionStream, PackedBytesReadFromAStreamAsTheyAreNeeded) {
  const auto data = SampleData(1 << 20);
  TMemoryStream packed = Compress(data, zcFastest);
  ASSERT_GT(packed.Size(), 200000);  // several pieces
  {
    packed.SetPosition(0);
    TZMemoryDecompressionStream z(packed, packed.Size());
    ASSERT_TRUE(z.Has(1000));
    EXPECT_LT(packed.Position(), 150000);
    std::vector<uint8_t> back(data.size());
    z.ReadBuffer(back.data(), static_cast<int64_t>(back.size()));
    EXPECT_TRUE(z.EndsWithin(0));
    EXPECT_EQ(back, data);
    EXPECT_EQ(z.PackedRead(), packed.Size());
  }
  {
    // Told of fewer bytes than the data takes: cut.
    packed.SetPosition(0);
    TZMemoryDecompressionStream z(packed, packed.Size() / 2);
    std::vector<uint8_t> back(data.size());
    EXPECT_LT(z.Read(back.data(), static_cast<int64_t>(back.size())),
              static_cast<int64_t>(back.size()));
    EXPECT_THROW(z.EndsWithin(0), EZDecompressionError);
    // The stream holds more bytes, but the size it was told is a hard limit on what is read from
    // it.
    EXPECT_EQ(packed.Position(), packed.Size() / 2);
  }
  auto zeros = data;
  zeros.resize(zeros.size() + (32 << 20), 0);
  TMemoryStream tight = Compress(zeros, zcMax);
  tight.SetPosition(0);
  TZMemoryDecompressionStream z(tight, tight.Size());
  // This bound has no floor, so it also holds for the sample data in front; the zeros then lift
  // the total past 16 to 1.
  z.SetInflateBound([](int64_t packedRead) { return packedRead * 16; });
  EXPECT_THROW(z.Has(static_cast<int64_t>(zeros.size())), EZInflateBoundError);
  EXPECT_LT(z.Inflated(), static_cast<int64_t>(zeros.size()) / 4);
  EXPECT_LE(tight.Position(), z.PackedRead() + 65536);
}

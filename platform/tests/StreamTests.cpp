/*
 * Exercises the memory, read-only memory and file streams through the calls they share. The tests
 * write bytes, move the position and read back, since reads and writes both start at the position
 * and advance it. They also pin down the failures: which exception a short read, a refused write
 * or a missing file raises, and what a stream holds after a failed load.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/Classes.h"
#include "platform/tests/TempDir.h"

namespace platform {
namespace {

// From position 4 of 6 bytes only 2 are left. Read hands over those 2 and says so, while
// ReadBuffer must deliver all 3 it was asked for or raise.
TEST(MemoryStreamTest, ShortReadRaisesAndPlainReadReportsCount) {
  TMemoryStream s;
  const char text[] = "abcdef";
  s.WriteBuffer(text, 6);
  EXPECT_EQ(s.Size(), 6);
  s.SetPosition(4);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2);
  s.SetPosition(4);
  EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
}

// The position may lie past the end. Writing 1 byte at 3 in an empty stream makes the size 4, with
// zeros in the gap before it, and one back from the end is 3 again.
TEST(MemoryStreamTest, WritePastEndGrowsAndSeekFromEnd) {
  TMemoryStream s;
  s.SetPosition(3);
  uint8_t b = 7;
  s.WriteBuffer(&b, 1);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(s.Memory()[0], 0);
  EXPECT_EQ(s.Seek(-1, soEnd), 3);
}

TEST(MemoryStreamTest, LargeGrowthCopiesAndMoves) {
  // Grown a row at a time past several reallocations, every byte kept.
  TMemoryStream s;
  std::vector<uint8_t> row(18000);
  for (int r = 0; r < 300; ++r) {
    std::fill(row.begin(), row.end(), static_cast<uint8_t>(r));
    s.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
  }
  ASSERT_EQ(s.Size(), 300 * 18000);
  // Row 299 is filled with 299 cast to a byte, which is 43.
  EXPECT_EQ(s.Memory()[299 * 18000 + 5], 299 % 256);
  TMemoryStream copy = s;
  EXPECT_EQ(std::memcmp(copy.Memory(), s.Memory(), static_cast<size_t>(s.Size())), 0);
  TMemoryStream moved = std::move(copy);
  EXPECT_EQ(moved.Size(), s.Size());
  s.SetSize(10);
  s.SetSize(20);
  EXPECT_EQ(s.Memory()[15], 0);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
}

// A stream that reports more bytes than it holds, as a file cut short
// while it is read does.
class CutShort : public TMemoryStream {
 public:
  // Only the reported size grows; the bytes held stay the same, so a reader that trusts the size
  // runs out 100 bytes early.
  int64_t Size() override { return TMemoryStream::Size() + 100; }
};

TEST(MemoryStreamTest, LoadFromStreamTakesEveryByteOrNone) {
  std::vector<uint8_t> bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  TMemoryStream whole;
  whole.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  TMemoryStream s;
  s.WriteBuffer("old", 3);
  // The source stands at its end after the write, so the load has to take it from the start
  // whatever its position. The "old" bytes must be gone afterwards.
  s.LoadFromStream(whole);
  ASSERT_EQ(s.Size(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(std::memcmp(s.Memory(), bytes.data(), bytes.size()), 0);

  CutShort cut;
  cut.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The source claims 70100 bytes and holds 70000. The load raises and leaves the target empty,
  // with neither its former contents nor a part of the new ones.
  EXPECT_THROW(s.LoadFromStream(cut), EReadError);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(ReadOnlyMemoryStreamTest, ReadsCallerBufferAndRefusesWrites) {
  const uint8_t data[] = {1, 2, 3};
  TReadOnlyMemoryStream s(data, 3);
  uint8_t out[3];
  s.ReadBuffer(out, 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_THROW(s.WriteBuffer(out, 1), EWriteError);
}

TEST(FileStreamTest, RoundTripAndMissingFile) {
  testing::TempDir dir;
  std::string name = dir.File("f.bin");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello", 5);
  }
  {
    // The writing stream went out of scope above, so its file is closed before this one opens it.
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), 5);
    char buf[5];
    f.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
  }
  EXPECT_THROW(TFileStream(dir.File("missing"), fmOpenRead), EFOpenError);
}

}  // namespace
}  // namespace platform

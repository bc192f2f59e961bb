/*
 * Exercises the stream classes and helpers, the temporary files, the large memory blocks and the
 * file buffer that maps parts of a file into memory. The stream tests watch positions and counts
 * closely, since the helpers treat a count of 0, a short source and a decompressor each in their
 * own way. The file buffer tests follow a region from Map through Unmap, CopyTo or Close, and
 * check what reaches the file and what remains on disk. File tests work in a TempFolder, which
 * they can inspect for leftovers.
 */
#include "imaging/core/ieutils_Streams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "TestUtil.h"
#include "imaging/core/ieutils_FileBuffer.h"
#include "imaging/core/iezlib.h"

namespace imaging {
namespace {

using test::TempFolder;

TEST(StreamsTest, NulStreamCountsOnly) {
  TNulStream s;
  char buf[10] = {};
  s.Write(buf, 10);
  s.Seek(4, platform::soBeginning);
  s.Write(buf, 2);
  // The second write covers bytes 4 and 5, inside the 10 already counted, so the size does not
  // grow.
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Seek(0, platform::soEnd), 10);
  // An offset from the end is taken off the size, 10 - 3 = 7, so callers pass it as a positive
  // number.
  EXPECT_EQ(s.Seek(3, platform::soEnd), 7);
}

// A stream that counts the reads that reach it.
class CountingStream : public platform::TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    ++reads;
    return TMemoryStream::Read(buffer, count);
  }
  int reads = 0;
};

TEST(StreamsTest, BufferedReadStreamIsRelativeAndClipped) {
  CountingStream src;
  std::vector<uint8_t> bytes(200);
  for (int i = 0; i < 200; ++i) bytes[i] = static_cast<uint8_t>(i);
  src.Write(bytes.data(), 200);
  src.SetPosition(100);
  // Position 0 of the buffered stream is where the source stood when it was wrapped, here byte
  // 100.
  TIEBufferedReadStream b(src, true, 16);
  EXPECT_EQ(b.Seek(0, platform::soBeginning), 0);
  uint8_t one = 0;
  EXPECT_EQ(b.Read(&one, 1), 1);
  EXPECT_EQ(one, 100);
  const int reads = src.reads;
  b.Seek(5, platform::soBeginning);  // inside the buffer: the source is not touched
  EXPECT_EQ(b.Read(&one, 1), 1);
  EXPECT_EQ(one, 105);
  EXPECT_EQ(src.reads, reads);
  uint8_t many[40];
  // Longer than the buffer of 16, the read continues from position 6 and ends with source byte
  // 145.
  EXPECT_EQ(b.Read(many, 40), 40);
  EXPECT_EQ(many[39], 145);
  b.Seek(96, platform::soBeginning);
  // Position 96 is source byte 196, so only 4 of the 10 bytes exist. A short read is reported by
  // its count, not by an exception.
  EXPECT_EQ(b.Read(many, 10), 4);
  EXPECT_TRUE(b.AtEnd());
  EXPECT_EQ(many[3], 199);
  EXPECT_THROW(b.Write(many, 1), platform::Exception);
}

TEST(StreamsTest, CopyStreamAndCheckedWrite) {
  platform::TMemoryStream src, dst;
  std::vector<uint8_t> bytes(300000, 7);
  bytes[299999] = 9;
  src.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  src.SetPosition(123);
  EXPECT_EQ(IECopyStream(dst, src, 0), 300000) << "0 copies everything from the start";
  EXPECT_EQ(dst.Size(), 300000);
  EXPECT_EQ(dst.Memory()[299999], 9);
  src.SetPosition(299990);
  // For a source of known size the count is cut to what is left: 300000 - 299990 = 10.
  EXPECT_EQ(IECopyStream(dst, src, 1000), 10);

  // This stream lies over the caller's memory and is read-only: the write fails, the bytes stay as
  // they were, and SetSize has no effect.
  TIEMemStream ro(bytes.data(), 4);
  bool failed = false;
  WriteChecked(ro, failed, "abcd", 4);
  EXPECT_TRUE(failed);
  WriteChecked(dst, failed, "abcd", 4);
  EXPECT_TRUE(failed) << "the flag stays set";
  EXPECT_EQ(bytes[0], 7);
  ro.SetSize(100);
  EXPECT_EQ(ro.Size(), 4);
}

// The count asked for is copied from a decompressor as from any stream, from
// where it stands, and it is never cut to a size such a stream does not know:
// too much is a read error, not a shorter copy.
TEST(StreamsTest, CopyFromADecompressorTakesTheCountAsAsked) {
  std::vector<uint8_t> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 / 13);
  const int64_t n = static_cast<int64_t>(data.size());
  struct Case {
    const char* name;
    int64_t header, readFirst, count;
    int64_t from, length;  // the inflated bytes expected; -1: a read error
  };
  // A count of 0 goes back to the first inflated byte, even after a partial read. With 7 bytes in
  // front, that means returning to where the packed data begins, not to the start of the
  // underlying stream.
  const Case cases[] = {
      {"partly read", 0, 100, 500, 100, 500},
      {"partly read, to the end", 0, 100, n - 100, 100, n - 100},
      {"all after a partial read", 0, 100, 0, 0, n},
      {"behind other data", 7, 0, 0, 0, n},
      {"behind other data, partly read", 7, 100, 500, 100, 500},
      {"behind other data, all after a partial read", 7, 100, 0, 0, n},
      {"one byte more than it holds", 0, 0, n + 1, -1, 0},
      {"more than is left", 7, 100, n, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TMemoryStream packed;
    for (int64_t i = 0; i < c.header; ++i) packed.WriteBuffer("H", 1);
    {
      // The inner scope ends the compressor before the data is read, because its last output is
      // written only when it is finished.
      TZCompressionStream z(packed);
      z.WriteBuffer(data.data(), n);
    }
    // The decompressor has to be created with the source standing at the first packed byte, behind
    // the header.
    packed.SetPosition(c.header);
    TZDecompressionStream z(packed);
    std::vector<uint8_t> first(static_cast<size_t>(c.readFirst));
    z.ReadBuffer(first.data(), c.readFirst);
    platform::TMemoryStream out;
    if (c.from < 0) {
      EXPECT_THROW(IECopyStream(out, z, c.count), platform::EReadError);
      continue;
    }
    EXPECT_EQ(IECopyStream(out, z, c.count), c.length);
    ASSERT_EQ(out.Size(), c.length);
    EXPECT_EQ(std::memcmp(out.Memory(), data.data() + c.from, static_cast<size_t>(c.length)), 0);
  }
  // A compressor cannot be read: the copy says so rather than copying nothing.
  platform::TMemoryStream packed, out;
  TZCompressionStream z(packed);
  EXPECT_THROW(IECopyStream(out, z, 10), EZCompressionError);
}

TEST(StreamsTest, LengthPrefixedStringsRefuseImpossibleLengths) {
  platform::TMemoryStream s;
  WriteStringToStream(s, "hello");
  s.SetPosition(0);
  std::string t;
  ReadStringFromStream(s, t);
  EXPECT_EQ(t, "hello");
  platform::TMemoryStream bad;
  // The first four bytes are the length, lowest first: 0x7FFFFFFF, with only two bytes behind it.
  // The reader must return those two and not reserve room for the stated length.
  const uint8_t huge[6] = {0xFF, 0xFF, 0xFF, 0x7F, 'x', 'y'};
  bad.Write(huge, 6);
  bad.SetPosition(0);
  ReadStringFromStream(bad, t);
  EXPECT_EQ(t, "xy");
}

TEST(StreamsTest, FilesAndLargeBlocks) {
  TempFolder tmp;
  std::string name;
  MakeTempFileName("IMG", tmp.Path(), name);
  // The 16 characters are the prefix with its dash, 8 that vary, and the extension. Only a name is
  // made; no file exists under it yet.
  ASSERT_EQ(name.size(), tmp.Path().size() + 16);
  EXPECT_EQ(name.substr(tmp.Path().size(), 4), "IMG-");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_FALSE(IEFileExists(name));
  EXPECT_EQ(GetFileSizeByName(name), -1);
  EXPECT_THROW(TIEWideFileStream(name, platform::fmOpenRead), platform::EFOpenError);
  {
    TIEWideFileStream f(name, platform::fmCreate);
    f.Write("abc", 3);
  }
  EXPECT_TRUE(IEFileExists(name));
  EXPECT_FALSE(IEFileExists(tmp.Path()));
  EXPECT_EQ(GetFileSizeByName(name), 3);
  EXPECT_THROW(TIEWideFileStream(tmp.Path() + "no/such/x", platform::fmCreate),
               platform::EFCreateError);

  void* big = LargeAlloc(2 << 20);
  ASSERT_NE(big, nullptr);
  // The byte just in front of a block records its kind, 1 for this large one and 0 for the small
  // one below, so it must not be overwritten.
  EXPECT_EQ(static_cast<uint8_t*>(big)[-1], 1) << "from the system, zero-filled";
  EXPECT_EQ(static_cast<uint8_t*>(big)[(2 << 20) - 1], 0);
  LargeFree(big);
  EXPECT_EQ(big, nullptr);
  void* small = LargeAlloc(100);
  EXPECT_EQ(static_cast<uint8_t*>(small)[-1], 0);
  LargeFree(small);
  // A request that cannot be met gives a null pointer instead of an exception, so callers have to
  // check.
  EXPECT_EQ(LargeAlloc(INT64_MAX), nullptr);
  void* p = nullptr;
  TryGetMem(p, INT64_MAX);
  EXPECT_EQ(p, nullptr);
}

TEST(FileBufferTest, OpenMapsAndCloses) {
  TempFolder tmp;
  TIEFileBuffer fb;
  ASSERT_TRUE(fb.Open("IMG", true, 0));
  EXPECT_EQ(fb.FileName().substr(tmp.Path().size(), 4), "IMG-");
  // The process still holds the file open, which is what keeps the data reachable for the buffer.
  EXPECT_TRUE(test::ProcessHoldsFile(fb.FileName()));
  fb.SetSize(8192);
  // Ten bytes from offset 4095 reach to 4104, across the boundary at 4096, so the buffer has to
  // hide the page alignment from its caller.
  uint8_t* r = fb.Map(iefbRead, 10, 0, 4095);  // straddles a page boundary
  r[0] = 42;
  fb.Unmap(r);
  r = fb.Map(iefbRead, 10, 0, 4095);
  EXPECT_EQ(r[0], 0) << "read-only regions are not written back";
  r[0] = 43;
  fb.Unmap(r);
  r = fb.Map(iefbRead | iefbWrite, 10, 7, 4095);
  EXPECT_EQ(fb.Region(fb.FindRegion(r)).Owner, 7);
  r[0] = 44;
  fb.Unmap(r);
  r = fb.Map(iefbRead, 10, 0, 4095);
  EXPECT_EQ(r[0], 44);
  // Only 42 of the 100 bytes lie inside the 8192 of the file, yet the mapping is granted and its
  // start can be written.
  uint8_t* past = fb.Map(iefbRead | iefbWrite, 100, 0, 8150);  // runs past the end
  past[0] = 1;
  // Two regions are left mapped on purpose: Close has to release them itself and leave no file
  // behind.
  EXPECT_EQ(fb.RegionCount(), 2);
  const std::string name = fb.FileName();
  fb.Close();
  EXPECT_FALSE(fb.IsOpen());
  EXPECT_FALSE(test::ProcessHoldsFile(name));
  EXPECT_TRUE(tmp.Files().empty());
}

TEST(FileBufferTest, CloseLeavesAFileMadeLaterUnderTheSameName) {
  TempFolder tmp;
  for (bool onDisk : {true, false}) {
    SCOPED_TRACE(onDisk);
    TIEFileBuffer fb;
    ASSERT_TRUE(fb.Open("IMG", onDisk, 16));
    const std::string name = fb.FileName();
    // Someone else takes the free name while the buffer is open.
    std::FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("theirs", f);
    std::fclose(f);
    // Close must not delete by name, since the name may by now belong to another file.
    fb.Close();
    EXPECT_TRUE(IEFileExists(name));
    std::remove(name.c_str());
  }
}

TEST(FileBufferTest, CopyToCopiesEverythingThroughOneBuffer) {
  TempFolder tmp;
  TIEFileBuffer a, b;
  const int64_t n = 2500000;
  ASSERT_TRUE(a.Open("IMG", true, n));
  ASSERT_TRUE(b.Open("IMG", false, n));
  uint8_t* last = a.Map(iefbWrite, 16, 0, n - 16);
  std::memset(last, 5, 16);  // still mapped: CopyTo writes it back first
  // The first and last bytes are marked, so a copy that stops early or misses the start is
  // noticed.
  uint8_t* first = a.Map(iefbWrite, 1, 0, 0);
  first[0] = 6;
  TIEFileBuffer closed;
  EXPECT_FALSE(a.CopyTo(closed, n, 0)) << "a closed destination copies nothing";
  ASSERT_TRUE(a.CopyTo(b, n, 0));
  // CopyTo releases the regions of the source, so the pointers last and first must not be used
  // after it.
  EXPECT_EQ(a.RegionCount(), 0);
  uint8_t* r = b.Map(iefbRead, 16, 0, n - 16);
  EXPECT_EQ(r[15], 5);
  r = b.Map(iefbRead, 1, 0, 0);
  EXPECT_EQ(r[0], 6);
}

TEST(FileBufferTest, UncreatableFileFails) {
  const std::string saved = IETempFolder;
  // The buffer takes its folder from this global, so it must be put back for later tests. The
  // checks use EXPECT, not ASSERT, so that a failure still reaches the restoring line.
  IETempFolder = "/nonexistent-folder/";
  TIEFileBuffer fb;
  EXPECT_FALSE(fb.Open("IMG", true, 10));
  EXPECT_FALSE(fb.IsOpen());
  EXPECT_THROW(TIETemporaryFileStream("/nonexistent-folder/x"), EInOutError);
  IETempFolder = saved;
}

}  // namespace
}  // namespace imaging

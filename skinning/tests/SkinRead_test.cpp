/*
 * Tests the skin archive reader by packing containers in memory, reading them back through a
 * stream and looking their members up by name. Well-formed containers must return their members
 * byte for byte, old ones must return false with a message, and damaged ones must throw and leave
 * the table read before in place. The helpers ahead of the tests can also write containers whose
 * names, sizes and data disagree, which the damage cases rely on. The message handler is shared
 * state, so a test that replaces it puts the old one back.
 */
#include "skinning/SkinRead.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/Forms.h"
#include "platform/Graphics.h"
#include "skinning/SkinMessage.h"
#include "skinning/tools/SkinPack.h"

using namespace skinning;
using skinning::pack::Bytes;

namespace {

platform::TMemoryStream Stream(const Bytes& b) {
  platform::TMemoryStream s;
  // An empty vector may have a null data pointer, so nothing is written for it. Writing leaves the
  // position at the end, and without the rewind a reader would find no bytes.
  if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(0);
  return s;
}

std::string Str(platform::TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Appends v with its lowest byte first. The unsigned cast makes the shift bring in zeros for a
// negative value too: 70000 is 0x11170 and becomes 70 11 01 00, while -1 becomes four FF bytes.
void PutInt(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A container with a names text written as given.
Bytes RawContainer(int32_t code, const std::string& names, const std::vector<int32_t>& sizes,
                   const std::string& data) {
  // The header is four integers, 16 bytes in all, so the names length lies at bytes 4 to 7, where
  // the damage cases patch it. Then come filler for the block the reader skips in some formats,
  // the names, the sizes and the data. Nothing here makes the counts agree, so a caller can build
  // a broken container.
  Bytes c;
  PutInt(c, code);
  PutInt(c, static_cast<int32_t>(names.size()));
  PutInt(c, 0);
  PutInt(c, 0);
  c.insert(c.end(), static_cast<size_t>(std::max(0, SkinSkippedBlockSize(code))), 0xEE);
  c.insert(c.end(), names.begin(), names.end());
  for (int32_t s : sizes) PutInt(c, s);
  c.insert(c.end(), data.begin(), data.end());
  return c;
}

// Catches what the reader would show the user.
struct MessageCatcher {
  std::vector<std::string> messages;
  TSkinMessageHandler old;
  MessageCatcher() {
    // The handler keeps a pointer to this object, so a catcher must stay where it was built. The
    // destructor puts the old handler back before the list of messages goes away.
    old = SetSkinMessageHandler([this](const std::string& m) { messages.push_back(m); });
  }
  ~MessageCatcher() { SetSkinMessageHandler(old); }
};

// The list holds a name in mixed case, a member of no bytes and a name used twice, so that lookups
// have to cope with all three.
const std::vector<pack::Member> kMembers = {
    {"Skin.INI", B("[Personality]\r\nLeft=left.bmp\r\n")},
    {"left.bmp", B("BMleft")},
    {"empty.bmp", {}},
    {"left.bmp", B("BMsecond")},
};

}  // namespace

TEST(SkinReader, EveryFormatCodeReadsItsOwnLayout) {
  for (int32_t code : {20000, 30000, 40000, 50000, 60000, 70000}) {
    SCOPED_TRACE(code);
    auto archive = Stream(pack::PackArchive(pack::BuildContainer(kMembers, code)));
    TSkinReader reader;
    ASSERT_TRUE(reader.ReadArchive(archive));
    EXPECT_EQ(reader.Names(),
              (std::vector<std::string>{"skin.ini", "left.bmp", "empty.bmp", "left.bmp"}));
    platform::TMemoryStream m;
    reader.GetMember("LEFT.bmp", m);  // names compare in lower case; the first wins
    EXPECT_EQ(Str(m), "BMleft");
    EXPECT_EQ(m.Position(), 0);
    // The stream still holds the six bytes of left.bmp here, so a size of 0 also shows that a
    // lookup drops what the stream held before.
    reader.GetMember("empty.bmp", m);
    EXPECT_EQ(m.Size(), 0);
    reader.GetMember("missing.bmp", m);
    EXPECT_EQ(m.Size(), 0);
    std::string found = "unchanged";
    reader.FindMember(".INI", m, found);  // found as given, never lowered
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(found, "unchanged");
    reader.FindMember(".ini", m, found);
    EXPECT_EQ(found, "skin.ini");
    EXPECT_EQ(Str(m), "[Personality]\r\nLeft=left.bmp\r\n");
  }
}

TEST(SkinReader, NamesTextRules) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  // The NUL case passes the length 8 because a string built from the literal alone would stop at
  // the NUL and lose the text that has to be ignored. C3 84 is a single UTF-8 capital letter, and
  // both of its bytes must stay as they are.
  const Case cases[] = {
      {"final CR LF adds nothing", "a\r\nb\r\n", {"a", "b"}},
      {"last line without break", "a\r\nb", {"a", "b"}},
      {"lone CR and lone LF", "a\rb\nc", {"a", "b", "c"}},
      {"empty line is an empty name", "a\r\n\r\nb", {"a", "", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"NUL ends the text", std::string("a\r\nb\0c\r\n", 8), {"a", "b"}},
      {"only A to Z are lowered", "MiXed\xC3\x84.BMP", {"mixed\xC3\x84.bmp"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitSkinMemberNames(c.text), c.want);
  }
  // An empty name takes one size entry.
  auto archive = Stream(pack::PackArchive(RawContainer(70000, "a\r\n\r\nb", {1, 2, 3}, "xyyzzz")));
  // The data splits into x for a, yy for the empty name and zzz for b. If the empty name were
  // dropped, b would take the second size and return yy.
  TSkinReader reader;
  ASSERT_TRUE(reader.ReadArchive(archive));
  platform::TMemoryStream m;
  reader.GetMember("b", m);
  EXPECT_EQ(Str(m), "zzz");
}

TEST(SkinReader, OlderFormatsAreRefusedWithTheirMessage) {
  MessageCatcher catcher;
  // The three archives hold no bytes, five bytes where the header takes 16, and a full container
  // with code 10000. They count as old files and not as damage, so the reader returns false
  // instead of throwing and shows one message for each.
  for (const Bytes& archive : {Bytes{}, pack::PackArchive(B("short")),
                               pack::PackArchive(RawContainer(10000, "a", {1}, "x"))}) {
    auto s = Stream(archive);
    TSkinReader reader;
    EXPECT_FALSE(reader.ReadArchive(s));
    EXPECT_EQ(reader.MemberCount(), 0);
  }
  ASSERT_EQ(catcher.messages.size(), 3u);
  EXPECT_EQ(catcher.messages[0], "This is Older Skin File\rPlease update to new version !");
}

// Damaged archives: each mutation is refused and the reader keeps the
// member table of the archive it read before.
TEST(SkinReader, DamagedArchivesAreRejected) {
  const Bytes good = pack::PackArchive(pack::BuildContainer(kMembers));
  // The first four bytes of an archive are its unpacked length, lowest byte first. The archive is
  // passed by value, so good stays intact for the other cases.
  auto withHeader = [](Bytes a, int32_t v) {
    for (int i = 0; i < 4; ++i) a[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
    return a;
  };
  std::string manyNames;
  for (int i = 0; i < 1002; ++i) manyNames += "m\r\n";
  struct Case {
    const char* name;
    Bytes archive;
  };
  // Some of these would slip past a plain check of the total: -1 and 2 add up to 1, which fits
  // three bytes of data, and twice 0x7FFFFFFF wraps to -2 in 32 bits. Byte 7 is the top byte of
  // the names length, so 0x80 there makes the length negative.
  const Case cases[] = {
      {"unpacked length of 2 GiB", withHeader(good, 0x7FFFFFFF)},
      {"unpacked length beyond the packed ratio",
       withHeader(good, static_cast<int32_t>(good.size() * 60))},
      {"compressed data cut short", Bytes(good.begin(), good.end() - 3)},
      {"names run past the end", pack::PackArchive([] {
         Bytes c = RawContainer(70000, "a\r\nb", {1, 1}, "xy");
         c[4] = 0xFF;  // names length 65535
         c[5] = 0xFF;
         return c;
       }())},
      {"negative names length", pack::PackArchive([] {
         Bytes c = RawContainer(70000, "a", {1}, "x");
         c[7] = 0x80;
         return c;
       }())},
      {"sizes run past the end", pack::PackArchive(RawContainer(70000, "a\r\nb\r\nc", {}, ""))},
      {"member runs past the data",
       pack::PackArchive(RawContainer(70000, "a\r\nb", {1, 5}, "xyz"))},
      {"negative member size", pack::PackArchive(RawContainer(70000, "a\r\nb", {-1, 2}, "xyz"))},
      {"sizes that overflow when summed",
       pack::PackArchive(RawContainer(70000, "a\r\nb", {0x7FFFFFFF, 0x7FFFFFFF}, "xyz"))},
      {"more than 1001 members",
       pack::PackArchive(RawContainer(70000, manyNames, std::vector<int32_t>(1002, 0), ""))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = Stream(good);
    TSkinReader reader;
    ASSERT_TRUE(reader.ReadArchive(first));
    auto bad = Stream(c.archive);
    EXPECT_THROW(reader.ReadArchive(bad), ESkinArchiveError);
    EXPECT_EQ(reader.MemberCount(), 4);
    platform::TMemoryStream m;
    reader.GetMember("left.bmp", m);
    EXPECT_EQ(Str(m), "BMleft");
  }
}

// An unpacked length beyond what the packed bytes can hold, or beyond any
// skin, is refused before a byte is unpacked: the output counts what the
// reader hands it, and stops a reader that goes on unpacking after a
// megabyte, so the verdict never waits for gigabytes.
TEST(SkinReader, ALengthBeyondReasonIsRefusedBeforeUnpacking) {
  const Bytes good = pack::PackArchive(pack::BuildContainer(kMembers));
  struct TCountingOutput : platform::TMemoryStream {
    int64_t given = 0;
    int64_t Write(const void* buffer, int64_t count) override {
      // The count goes up before the limit is tested, so a write that ends in the exception is
      // counted too. length_error is not the type the test expects, so a reader that unpacks first
      // fails the check.
      given += count;
      if (given > (int64_t{1} << 20)) throw std::length_error("unpacked past a megabyte");
      return platform::TMemoryStream::Write(buffer, count);
    }
  };
  // Packed bytes enough for 96 MB at the best ratio: only the bound of any
  // skin refuses the last.
  const size_t padding = 2 << 20;
  const struct {
    const char* name;
    int32_t length;
    size_t padding;
  } cases[] = {{"2 GiB", 0x7FFFFFFF, 0},
               {"past the packed ratio", static_cast<int32_t>(good.size() * MaxLZHRatio + 61), 0},
               {"past any skin", static_cast<int32_t>(MaxSkinUnpackedSize + 1), padding}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes archive = good;
    archive.resize(archive.size() + c.padding);
    for (int i = 0; i < 4; ++i)
      archive[i] = static_cast<uint8_t>(static_cast<uint32_t>(c.length) >> (8 * i));
    auto in = Stream(archive);
    TCountingOutput out;
    TSkinReader reader;
    EXPECT_THROW(reader.Decompress(in, out), ESkinArchiveError);
    EXPECT_EQ(out.given, 0);
  }
}

// Without a screen the message goes to standard error instead of a modal
// box that nobody could close.
TEST(SkinMessage, NeverBlocksWithoutAScreen) {
  platform::EnsureWidgetApplication();
  auto old = SetSkinMessageHandler(nullptr);
  testing::internal::CaptureStderr();
  ShowSkinMessage("This is Older Skin File");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Older Skin"), std::string::npos);
  SetSkinMessageHandler(old);
}

// Enough symbols for the decoder to rebuild its tree part-way through.
TEST(SkinReader, LargeArchive) {
  pack::Bytes big(120000);
  uint32_t x = 12345;
  for (auto& b : big) {
    // The fixed seed gives the same bytes on each run, and unsigned arithmetic wraps by
    // definition. The low bits of such a generator repeat after short cycles, so the symbol comes
    // from bit 16 upwards; % 40 leaves the values 'a' to 'a' + 39.
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>('a' + (x >> 16) % 40);
  }
  auto archive =
      Stream(pack::PackArchive(pack::BuildContainer({{"big.bmp", big}, {"skin.ini", B("[S]")}})));
  TSkinReader reader;
  ASSERT_TRUE(reader.ReadArchive(archive));
  platform::TMemoryStream m;
  reader.GetMember("big.bmp", m);
  ASSERT_EQ(m.Size(), static_cast<int64_t>(big.size()));
  EXPECT_TRUE(std::equal(big.begin(), big.end(), m.Memory()));
  reader.GetMember("skin.ini", m);
  EXPECT_EQ(Str(m), "[S]");
}

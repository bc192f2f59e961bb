/*
 * Unpacks a skin archive into memory and serves its members by name. The container holds a 16-byte
 * header, a block whose length depends on the format code, the names text, one 4-byte size for
 * each name, and then the members' bytes in the same order. ReadArchive checks each of these
 * stretches against the container's end before reading it, and fills the fields only when all
 * checks have passed. Names and sizes therefore share one index, which GetMember and FindMember
 * look up and CopyMember turns into an offset.
 */
#include "skinning/SkinRead.h"

#include <algorithm>
#include <cstring>

#include "skinning/LZH.h"
#include "skinning/SkinMessage.h"

namespace skinning {

using platform::TMemoryStream;

// Zero is a valid length, so an unknown code needs the negative result, by which ReadArchive
// refuses the container.
int SkinSkippedBlockSize(int32_t formatCode) {
  switch (formatCode) {
    case 20000:
      return 0;
    case 30000:
      return 256;
    case 40000:
      return 80;
    case 50000:
      return 48;
    case 60000:
      return 117;
    case 70000:
      return 69;
    default:
      return -1;
  }
}

std::vector<std::string> SplitSkinMemberNames(const std::string& text) {
  std::vector<std::string> names;
  std::string line;
  size_t end = text.find('\0');
  if (end == std::string::npos) end = text.size();
  size_t i = 0;
  bool pending = false;  // characters since the last break
  while (i < end) {
    char ch = text[i++];
    if (ch == '\r' || ch == '\n') {
      if (ch == '\r' && i < end && text[i] == '\n') ++i;
      // An empty line between two breaks still adds an empty name. Dropping it would shift the
      // later names against the size table.
      names.push_back(line);
      line.clear();
      pending = false;
    } else {
      line += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
      pending = true;
    }
  }
  // A last line without a break counts too: "A.BMP", CR LF, "b.ini" gives "a.bmp" and "b.ini".
  if (pending) names.push_back(line);
  return names;
}

static int32_t ReadInt32(const uint8_t* p) {
  // Lowest byte first. The top byte is made unsigned before the shift, since moving it into the
  // sign bit of an int could overflow.
  uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}

void TSkinReader::Decompress(TMemoryStream& archive, TMemoryStream& output) {
  output.Clear();
  archive.SetPosition(0);
  uint8_t header[4] = {0, 0, 0, 0};
  archive.Read(header, 4);
  const int32_t unpacked = ReadInt32(header);
  const int64_t body = std::max<int64_t>(0, archive.Size() - 4);
  // The claimed length is checked before anything is unpacked. A body of 100 bytes may claim at
  // most 100 * 48 + 60 = 4860.
  if (unpacked > MaxSkinUnpackedSize || unpacked > body * MaxLZHRatio + 60)
    throw ESkinArchiveError(platform::Format(
        "The skin archive is damaged: it claims %d unpacked bytes from %lld packed bytes", unpacked,
        static_cast<long long>(body)));
  TLZH lzh(&archive, &output);
  lzh.LZHUnpack(
      unpacked,
      [&](const uint8_t* b, uint16_t n, uint16_t& actual) { lzh.WriteOutput(b, n, actual); },
      [&](uint8_t* b, uint16_t n, uint16_t& actual) { lzh.ReadInput(b, n, actual); });
  if (lzh.ReadPastEnd())
    throw ESkinArchiveError("The skin archive is damaged: its compressed data is cut short");
}

bool TSkinReader::ReadArchive(TMemoryStream& archive) {
  TMemoryStream container;
  Decompress(archive, container);
  const int64_t size = container.Size();
  const uint8_t* c = container.Memory();

  // A container shorter than its header reads as zeros there.
  uint8_t header[16] = {};
  if (size > 0) std::memcpy(header, c, static_cast<size_t>(std::min<int64_t>(size, 16)));
  const int32_t code = ReadInt32(header);
  const int skip = SkinSkippedBlockSize(code);
  if (skip < 0) {
    ShowSkinMessage(OlderSkinMessage);
    return false;
  }
  // This throws, so the code after each check can rely on what was checked.
  auto damaged = [](const char* cause) {
    throw ESkinArchiveError(std::string("The skin archive is damaged: ") + cause);
  };
  const int32_t namesLength = ReadInt32(header + 4);
  const int64_t namesAt = 16 + skip;
  // The sum is made in 64 bits, where a huge names length cannot wrap round and pass. With a
  // skipped block of 256 the names start at 272.
  if (namesLength < 0 || namesAt + namesLength > size) damaged("its member names run past its end");
  std::vector<std::string> names = SplitSkinMemberNames(
      std::string(reinterpret_cast<const char*>(c + namesAt), static_cast<size_t>(namesLength)));
  if (names.size() > static_cast<size_t>(MaxSkinMembers)) damaged("it names too many members");
  const int64_t sizesAt = namesAt + namesLength;
  const int64_t dataAt = sizesAt + 4 * static_cast<int64_t>(names.size());
  if (dataAt > size) damaged("its member sizes run past its end");
  std::vector<int32_t> sizes(names.size());
  // Up to 1001 sizes of nearly 2^31 each would overflow 32 bits.
  int64_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    sizes[i] = ReadInt32(c + sizesAt + 4 * static_cast<int64_t>(i));
    if (sizes[i] < 0) damaged("a member has a negative size");
    total += sizes[i];
  }
  if (total > size - dataAt) damaged("its members run past its end");

  // Nothing below can reject the archive, so a refused one leaves the earlier members in place.
  formatCode_ = code;
  namesLength_ = namesLength;
  reserved1_ = ReadInt32(header + 8);
  reserved2_ = ReadInt32(header + 12);
  names_ = std::move(names);
  sizes_ = std::move(sizes);
  data_.Clear();
  if (size > dataAt) data_.WriteBuffer(c + dataAt, size - dataAt);
  return true;
}

// Members lie end to end, so the offset is the sum of the sizes before: with 10, 20 and 30, index
// 2 starts at 30. The index must be valid and Dest already cleared, as both callers see to. Dest
// is rewound for reading from its start.
void TSkinReader::CopyMember(size_t index, TMemoryStream& dest) {
  int64_t offset = 0;
  for (size_t i = 0; i < index; ++i) offset += sizes_[i];
  if (sizes_[index] > 0) dest.WriteBuffer(data_.Memory() + offset, sizes_[index]);
  dest.SetPosition(0);
}

void TSkinReader::GetMember(const std::string& name, TMemoryStream& dest) {
  dest.Clear();
  // The stored names were put in lower case when split, so the wanted one must be as well. Of
  // equal names the first wins.
  const std::string wanted = platform::LowerCase(name);
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == wanted) {
      CopyMember(i, dest);
      return;
    }
}

void TSkinReader::FindMember(const std::string& text, TMemoryStream& dest, std::string& foundName) {
  dest.Clear();
  // Text is compared as it stands with lower-case names, so a capital A to Z in it finds nothing.
  // Without a match foundName keeps its old value.
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i].find(text) != std::string::npos) {
      CopyMember(i, dest);
      foundName = names_[i];
      return;
    }
}

}  // namespace skinning

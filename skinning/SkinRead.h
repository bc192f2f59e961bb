// Reader of skin archives: the LZHUF body unpacks to a container of named
// members (one skin definition and its bitmaps), handed out by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace skinning {

// A damaged archive: cut short, a length beyond reason, or a member table
// that runs past the data.
class ESkinArchiveError : public platform::Exception {
  using platform::Exception::Exception;
};

constexpr int MaxSkinMembers = 1001;
// No skin comes near this; it keeps a forged length from asking for gigabytes.
constexpr int64_t MaxSkinUnpackedSize = 64 << 20;
// LZHUF's best case: a 60-byte match in one bit of code and nine of distance.
constexpr int64_t MaxLZHRatio = 48;

class TSkinReader : public platform::TObject {
 public:
  // Unpacks the archive and builds the member table. False (after telling
  // the user) for a container of a format this reader does not know; raises
  // ESkinArchiveError for a damaged archive. On either failure the member
  // table keeps what it held.
  bool ReadArchive(platform::TMemoryStream& archive);
  // Unpacks without looking at the container; raises ESkinArchiveError for a
  // cut stream or an unpacked length beyond reason.
  void Decompress(platform::TMemoryStream& archive, platform::TMemoryStream& output);
  // Copies the member called Name (any letter case) into Dest; Dest stays
  // empty when there is none.
  void GetMember(const std::string& name, platform::TMemoryStream& dest);
  // Copies the first member whose name contains Text (as given) into Dest.
  void FindMember(const std::string& text, platform::TMemoryStream& dest, std::string& foundName);

  const std::vector<std::string>& Names() const { return names_; }
  int MemberCount() const { return static_cast<int>(names_.size()); }
  int32_t MemberSize(int index) const { return sizes_.at(static_cast<size_t>(index)); }
  int32_t FormatCode() const { return formatCode_; }

  static constexpr const char* OlderSkinMessage =
      "This is Older Skin File\rPlease update to new version !";

 private:
  void CopyMember(size_t index, platform::TMemoryStream& dest);

  std::vector<std::string> names_;
  std::vector<int32_t> sizes_;
  platform::TMemoryStream data_;
  int32_t formatCode_ = 0, namesLength_ = 0, reserved1_ = 0, reserved2_ = 0;
};

// The block a container skips before its names, by format code; -1 when
// the code is unknown.
int SkinSkippedBlockSize(int32_t formatCode);
// Splits a names text: CR LF, CR or LF end a line, a NUL ends the text, a
// break at the very end adds no name; A to Z become lower case.
std::vector<std::string> SplitSkinMemberNames(const std::string& text);

}  // namespace skinning

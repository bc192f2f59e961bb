// libFuzzer target: any bytes as a skin archive, read as the skin data
// component reads one. A refusal must be a clean false or a platform
// exception; nothing may read or write out of bounds.
#include <cstddef>
#include <cstdint>

#include "skinning/SkinData.h"
#include "skinning/SkinIni.h"
#include "skinning/SkinMessage.h"
#include "skinning/SkinRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    skinning::SetSkinMessageHandler([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  platform::TMemoryStream archive;
  if (size > 0) archive.WriteBuffer(data, static_cast<int64_t>(size));
  try {
    skinning::TSkinReader reader;
    if (reader.ReadArchive(archive)) {
      platform::TMemoryStream member;
      for (const std::string& name : reader.Names()) reader.GetMember(name, member);
      std::string found;
      reader.FindMember(".ini", member, found);
      skinning::TQuickIni ini;
      ini.LoadFromStream(&member);
    }
    skinning::TSkinData skin;
    skin.ParseSkinStream(archive);
  } catch (const platform::Exception&) {
  }
  return 0;
}

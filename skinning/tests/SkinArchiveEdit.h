// One of our skins with lines added to its definition, packed again: for
// tests of what a skin may say that our own skins do not.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "skinning/SkinRead.h"
#include "skinning/SkinStore.h"
#include "skinning/skins/BuiltinSkins.h"
#include "skinning/tools/SkinPack.h"

namespace skintest {

// Replaced holds lines of the definition and what each becomes.
inline skinning::pack::Bytes BuiltinSkinWith(
    int index, const std::string& extraIni,
    const std::vector<std::pair<std::string, std::string>>& replaced = {}) {
  const skinning::TBuiltinSkin& skin = skinning::BuiltinSkins().at(static_cast<size_t>(index));
  platform::TMemoryStream archive;
  archive.WriteBuffer(skin.Data, static_cast<int64_t>(skin.Size));
  archive.SetPosition(0);
  skinning::TSkinReader reader;
  reader.ReadArchive(archive);
  std::vector<skinning::pack::Member> members;
  for (const std::string& name : reader.Names()) {
    platform::TMemoryStream member;
    reader.GetMember(name, member);
    const auto* bytes = static_cast<const uint8_t*>(member.Memory());
    skinning::pack::Bytes data(bytes, bytes + member.Size());
    if (name.find(".ini") != std::string::npos) {
      std::string text(data.begin(), data.end());
      for (const auto& [line, becomes] : replaced)
        if (const size_t at = text.find(line); at != std::string::npos)
          text.replace(at, line.size(), becomes);
      text += extraIni;
      data.assign(text.begin(), text.end());
    }
    members.push_back({name, std::move(data)});
  }
  return skinning::pack::PackArchive(skinning::pack::BuildContainer(members));
}

// Adds the archive to the store as its last item; answers the item's index.
inline int AddArchive(skinning::TSkinStore& store, const skinning::pack::Bytes& archive) {
  store.Store().Add().Data().WriteBuffer(archive.data(), static_cast<int64_t>(archive.size()));
  return store.Store().Count() - 1;
}

}  // namespace skintest

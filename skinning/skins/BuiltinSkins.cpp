/*
 * Copies each built-in archive into a new store item, then rewinds the stream so reading starts at
 * its beginning.
 */
#include "skinning/skins/BuiltinSkins.h"

#include "skinning/SkinStore.h"

namespace skinning {

void AddBuiltinSkins(TSkinStore& store) {
  for (const TBuiltinSkin& skin : BuiltinSkins()) {
    TSkinCollectionItem& item = store.Store().Add();
    item.SetName(skin.Name);
    item.Data().WriteBuffer(skin.Data, static_cast<int64_t>(skin.Size));
    item.Data().SetPosition(0);
  }
}

}  // namespace skinning

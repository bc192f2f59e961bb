// A skin data component with one of our skins loaded and the process's
// skin manager made for it, for tests of what a skin does to windows.
#pragma once

#include <memory>

#include "platform/Forms.h"
#include "skinning/SkinData.h"
#include "skinning/SkinManager.h"
#include "skinning/SkinStore.h"
#include "skinning/skins/BuiltinSkins.h"

namespace skintest {

// A skin data component with one of our skins loaded and a manager made
// for it; the manager goes when the fixture does.
struct ManagedSkin {
  skinning::TSkinStore store;
  std::unique_ptr<skinning::TSkinData> data;
  explicit ManagedSkin(int index = 0) {
    platform::EnsureWidgetApplication();
    skinning::RegisterSkinManager();
    skinning::AddBuiltinSkins(store);
    data = std::make_unique<skinning::TSkinData>();
    data->LoadSkinFromStore(store, index);
  }
  ~ManagedSkin() {
    skinning::DestroySkinManager();
    data.reset();
    skinning::SetSkinManagerFactory({});
  }
  skinning::TSkinManage& Manager() { return *skinning::SkinManage(); }
  // Switches on and carries out the request at once.
  void On() {
    data->SetActive(true);
    Manager().TimerTick();
  }
  void Off() {
    data->SetActive(false);
    Manager().TimerTick();
  }
};

}  // namespace skintest

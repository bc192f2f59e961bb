// The ground of the tests that make a main window: a temporary home holding
// the settings store and the data folders for the test's life, the settings
// key installed in it, and the messages the program shows collected instead
// of waiting on a box nobody can close (warning boxes apart, in boxes_).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mosaic/app/MainProgram.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Registry.h"
#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"

namespace mosaic::testing {

class InstalledHomeTest : public ::testing::Test {
 protected:
  InstalledHomeTest() {
    platform::EnsureWidgetApplication();
    platform::Application.ShowMessageHook = [this](const std::string& m) {
      messages_.push_back(m);
    };
    platform::MessageDlgHook = [this](const std::string& m, platform::TMsgDlgType,
                                      platform::TMsgDlgButtons) {
      boxes_.push_back(m);
      return platform::mrOk;
    };
    platform::TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.CloseKey();
  }
  ~InstalledHomeTest() override {
    platform::Application.ShowMessageHook = nullptr;
    platform::MessageDlgHook = nullptr;
  }

  // The source pictures File > Open offers, as the settings store keeps them.
  static std::vector<std::string> StoredSources() {
    platform::TRegistry reg;
    std::vector<std::string> out;
    if (!reg.OpenKey("Software\\Varnex\\QuiltorPro8\\Files", false)) return out;
    for (int i = 1; reg.ValueExists("File_" + std::to_string(i)); ++i)
      out.push_back(reg.ReadString("File_" + std::to_string(i)));
    reg.CloseKey();
    return out;
  }

  platform::testing::TempDir home_;
  platform::testing::ScopedEnv config_{"XDG_CONFIG_HOME", (home_.Path() + "/config").c_str()};
  platform::testing::ScopedEnv data_{"XDG_DATA_HOME", (home_.Path() + "/data").c_str()};
  std::vector<std::string> messages_, boxes_;
};

}  // namespace mosaic::testing

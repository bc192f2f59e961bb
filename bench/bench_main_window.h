// The program's main window as the window benchmarks run it: offscreen, in
// a home of its own, with no one there to answer its boxes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "mosaic/app/MainProgram.h"
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/Registry.h"

namespace benchwindow {

// A fresh folder, named by Name and the process, for the settings store and
// the data folders, removed at the end; offscreen unless QT_QPA_PLATFORM
// says otherwise. Made before the application, which reads all three then.
class TBenchHome {
 public:
  explicit TBenchHome(const std::string& name)
      : path_(std::filesystem::temp_directory_path().string() + "/" + name + "-" +
              std::to_string(::getpid())) {
    std::filesystem::create_directories(path_);
    ::setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  ~TBenchHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TBenchHome(const TBenchHome&) = delete;
  TBenchHome& operator=(const TBenchHome&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Once the application is made: boxes and messages are written to the error
// output and answered OK, and the settings key is made as the installer
// makes it (without it the window refuses to start).
inline void RunUnattended() {
  platform::MessageDlgHook = [](const std::string& m, platform::TMsgDlgType,
                                platform::TMsgDlgButtons) {
    std::fprintf(stderr, "box: %s\n", m.c_str());
    return platform::mrOk;
  };
  platform::Application.ShowMessageHook = [](const std::string& m) {
    std::fprintf(stderr, "message: %s\n", m.c_str());
  };
  platform::TRegistry reg;
  reg.OpenKey(mosaic::SettingsKey, true);
  reg.CloseKey();
}

}  // namespace benchwindow

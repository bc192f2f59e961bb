// Points the scanner service at a folder whose device list holds only its
// test device ("test:0", solid black, 80 by 100 millimetres), so no real
// device is probed.
#pragma once

#include <fstream>

#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"

namespace platform::testing {

class TestScanner {
 public:
  TestScanner() : config_("SANE_CONFIG_DIR", Folder().Path().c_str()) {
    std::ofstream(Folder().File("dll.conf")) << "test\n";
    SetDeviceCount(1);
  }
  // Devices test:0 to test:Count-1, seen once the service starts afresh.
  void SetDeviceCount(int count) {
    std::ofstream(Folder().File("test.conf")) << "number_of_devices " << count << "\n";
  }

 private:
  // One folder for the process: the service reads the variable only the
  // first time it starts, and looks there each time it starts afresh.
  static TempDir& Folder() {
    static TempDir folder;
    return folder;
  }
  ScopedEnv config_;
};

}  // namespace platform::testing

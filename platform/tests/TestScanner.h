// Points the scanner service at a folder whose device list holds only its
// test device ("test:0", solid black, 80 by 100 millimetres), so no real
// device is probed, for the life of the object.
#pragma once

#include <fstream>

#include "platform/tests/ScopedEnv.h"
#include "platform/tests/TempDir.h"

namespace platform::testing {

class TestScanner {
 public:
  TestScanner() : config_("SANE_CONFIG_DIR", temp_.Path().c_str()) {
    std::ofstream(temp_.File("dll.conf")) << "test\n";
    std::ofstream(temp_.File("test.conf")) << "number_of_devices 1\n";
  }

 private:
  TempDir temp_;
  ScopedEnv config_;
};

}  // namespace platform::testing

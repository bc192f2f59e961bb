// A stand-in for a decoding helper that never finishes, for the tests that
// stop a read while its helper works.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/tests/TempDir.h"

namespace fmttest {

// A helper in Dir that reads its input, makes the file Started and then
// waits far longer than any test runs.
inline std::string StalledHelper(const platform::testing::TempDir& dir,
                                 const std::string& started) {
  const std::string path = dir.File("stalled-helper");
  std::ofstream(path) << "#!/bin/sh\ncat >/dev/null\n: > '" << started << "'\nexec sleep 3600\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// Waits until the file exists: the event a test waits for, however long
// the machine takes to come to it.
inline void WaitForFile(const std::string& path) {
  while (!std::filesystem::exists(path)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace fmttest

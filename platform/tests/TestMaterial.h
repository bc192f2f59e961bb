// Where the real files made by other programs lie: the cache that
// scripts/fetch-test-material.sh fills from Debian's packages. Free of
// GoogleTest so that the fuzz targets' seed programs use it too.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace platform::testing {

// $QP_TEST_MATERIAL, else ~/.cache/quiltorpro-test-material ("" without a home).
inline std::string MaterialRoot() {
  if (const char* env = std::getenv("QP_TEST_MATERIAL"); env && *env) return env;
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.cache/quiltorpro-test-material" : std::string();
}

// The folder `inside` of the unpacked package, or "" when it is not there.
inline std::string MaterialDir(const std::string& package, const std::string& inside) {
  const std::string root = MaterialRoot();
  if (root.empty()) return "";
  const std::string dir = root + "/" + package + "/" + inside;
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : "";
}

// CI fetches the material before the tests, so a missing folder there is a
// fault of the run, not a reason to skip.
inline bool MaterialRequired() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// True when every program of the blank-separated list is on the PATH: the
// independent programs that tests compare with, which scripts/setup.sh installs.
inline bool ProgramsPresent(const std::string& programs) {
  const char* path = std::getenv("PATH");
  std::istringstream names(programs);
  std::string name;
  while (names >> name) {
    bool found = false;
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (!found && std::getline(dirs, dir, ':'))
      found = !dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0;
    if (!found) return false;
  }
  return true;
}

// Runs a shell command of those programs and gives what it printed on both
// outputs.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* f = popen((command + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

}  // namespace platform::testing

// Ends the test when `dir` (from MaterialDir) is empty: a skip that names the
// package, or a failure where the material is required.
#define QP_REQUIRE_MATERIAL(dir, package)                                        \
  do {                                                                           \
    if ((dir).empty()) {                                                         \
      if (::platform::testing::MaterialRequired())                               \
        GTEST_FAIL() << (package) << " is missing from the test-material cache " \
                     << ::platform::testing::MaterialRoot();                     \
      GTEST_SKIP() << (package) << " is not in the test-material cache "         \
                   << ::platform::testing::MaterialRoot()                        \
                   << "; run scripts/fetch-test-material.sh";                    \
    }                                                                            \
  } while (0)

// Ends the test when a program of the list is missing: a skip that names the
// package to install, or a failure where CI has installed it.
#define QP_REQUIRE_PROGRAMS(programs, package)                                               \
  do {                                                                                       \
    if (!::platform::testing::ProgramsPresent(programs)) {                                   \
      if (::platform::testing::MaterialRequired())                                           \
        GTEST_FAIL() << (programs) << " (" << (package) << ") should be installed "          \
                     << "by scripts/setup.sh";                                               \
      GTEST_SKIP() << (programs) << " is not installed; run scripts/setup.sh " << (package); \
    }                                                                                        \
  } while (0)

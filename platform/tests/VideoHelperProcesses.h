// The video helpers (quiltorpro-video) this test process has started, as
// the system lists them: the ones running, whether one still exists, and
// the peak of what one held.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace platform::testing {

// The video helpers this process started that are running now.
inline std::vector<int> RunningVideoHelpers() {
  std::vector<int> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream status("/proc/" + std::string(e->d_name) + "/status");
    std::string line, name;
    int parent = -1;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
    }
    // The system keeps the first 15 characters of a process's name.
    if (parent == ::getpid() && name.rfind("quiltorpro-vid", 0) == 0) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// Whether process Pid exists, running or not yet waited for.
inline bool ProcessExists(int pid) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

// The peak of what process Pid held, in bytes; 0 when it is gone.
inline uint64_t PeakBytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) << 10;
  return 0;
}

}  // namespace platform::testing
